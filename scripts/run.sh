#!/usr/bin/env bash
# Installs what the project needs, builds the release and starts the client
# against the local demo service (the fake service on 127.0.0.1, seeded with
# the demo account). Without a display it starts a virtual one (Xvfb) and
# saves a screenshot. Ctrl-C, or "Quitter" in the tray menu, stops everything
# this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

if [ "$(id -u)" -eq 0 ]; then
  scripts/install-deps.sh
else
  sudo scripts/install-deps.sh
fi

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVOX_SANITIZE=OFF -DPARVOX_BUILD_TESTS=ON
cmake --build "$build" --parallel "$(nproc)" --target parvox-desktop parvox-fake-service

demo=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$demo/runtime"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The demo service.
"$build/tests/support/parvox-fake-service" --port 0 \
  --fixture "$top/tests/support/fixtures/demo.json" \
  --log "$demo/requests.jsonl" > "$demo/port" &
pids+=($!)
for _ in $(seq 50); do
  [ -s "$demo/port" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "run: the demo service did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n 1 "$demo/port")
[ -n "$port" ] || { echo "run: the demo service gave no port" >&2; exit 1; }
export PARVOX_API_URL="http://127.0.0.1:$port"
export PARVOX_SITE_URL="http://127.0.0.1:$port/site"
export PARVOX_SITE_HOST="127.0.0.1"
echo "run: demo service on $PARVOX_API_URL (requests logged to $demo/requests.jsonl)"
echo "run: demo account demo@parvox.example / demo-parvox"
echo "run: no SFTP demo server is started: sending files is not built yet"

# A display: the session's own, else a virtual one.
screenshot=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$demo/xvfb.log" 2>&1 &
  pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && break
    sleep 0.1
  done
  screenshot="$demo/parvox-desktop.png"
  echo "run: no display; started Xvfb on $DISPLAY"
fi

# The client keeps its session apart from the account's own settings.
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
mkdir -p -m 700 "$demo/runtime"
export XDG_RUNTIME_DIR="$demo/runtime"

"$build/app/parvox-desktop" "$@" &
client=$!
pids+=($client)
if [ -n "$screenshot" ]; then
  sleep 5
  if kill -0 "$client" 2>/dev/null; then
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > "$screenshot"
    echo "run: screenshot of the virtual display: $screenshot"
  fi
fi
echo "run: parvox-desktop is running (pid $client); Ctrl-C stops it"
status=0
wait "$client" || status=$?
echo "run: parvox-desktop exited with status $status"
exit "$status"
