#!/usr/bin/env bash
# Installs what the project needs, builds the release and starts the client
# against the local demo service (the fake service on 127.0.0.1, seeded with
# the demo account). Stops the demo service when the client exits.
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

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display (DISPLAY and WAYLAND_DISPLAY are empty)." >&2
  echo "run: start this from a desktop session, or under xvfb-run, or set QT_QPA_PLATFORM." >&2
  exit 1
fi

demo=$(mktemp -d)
cleanup() {
  [ -n "${service_pid:-}" ] && kill "$service_pid" 2>/dev/null || true
  rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$build/tests/support/parvox-fake-service" --port 0 \
  --fixture "$top/tests/support/fixtures/demo.json" \
  --log "$demo/requests.jsonl" > "$demo/port" &
service_pid=$!
for _ in $(seq 50); do
  [ -s "$demo/port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the demo service did not start" >&2; exit 1; }
  sleep 0.1
done
port=$(head -n 1 "$demo/port")
[ -n "$port" ] || { echo "run: the demo service gave no port" >&2; exit 1; }

export PARVOX_API_URL="http://127.0.0.1:$port"
export PARVOX_SITE_URL="http://127.0.0.1:$port/site"
export PARVOX_SITE_HOST="127.0.0.1"
echo "run: demo service on $PARVOX_API_URL (requests logged to $demo/requests.jsonl)"
echo "run: demo account demo@parvox.example / demo-parvox"

status=0
"$build/app/parvox-desktop" "$@" || status=$?
echo "run: parvox-desktop exited with status $status"
exit "$status"
