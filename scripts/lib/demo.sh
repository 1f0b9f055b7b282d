# Shared set-up of scripts/run.sh and scripts/tour.sh: installs and builds the release,
# starts the demo service (the fake service on 127.0.0.1, seeded with the demo account)
# and, when asked, a virtual display. Everything started is stopped when the calling
# script exits. Source it from a script that did `set -euo pipefail` and `cd` to the top.

demo_top=$(pwd)

# A script started with SIGINT ignored (as a background job of a non-interactive shell)
# cannot trap it, while Xvfb sets its own handler: an interrupt would end the display
# under the client and leave the rest running. Such a script runs again with the default
# handling, so that its trap below stops everything in order.
if [ -n "$(trap -p INT)" ]; then
  exec env --default-signal=INT "$demo_top/scripts/${0##*/}" "$@"
fi

demo_build=build/release
demo=$(mktemp -d)
demo_pids=()

# Whether process $1 still runs (a child that ended but is not reaped yet does not).
demo_alive() {
  kill -0 "$1" 2>/dev/null || return 1
  ! grep -q '^[^)]*) Z' "/proc/$1/stat" 2>/dev/null
}

# Stops every started process, newest first, each gone before the next is asked: the
# client before its display and the servers it talks to (the SFTP demo server removes its
# chroot on the way out). One still there after 10 s is killed. A second interrupt does not
# cut this short.
demo_cleanup() {
  local i pid
  trap '' INT TERM
  for ((i = ${#demo_pids[@]} - 1; i >= 0; i--)); do
    pid=${demo_pids[i]}
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      demo_alive "$pid" || break
      sleep 0.1
    done
    if demo_alive "$pid"; then
      echo "$demo_name: process $pid did not stop; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
    wait "$pid" 2>/dev/null || true
  done
  demo_pids=()
  rm -rf "$demo/runtime"
}
trap demo_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Builds the given targets (the client and the demo servers unless told) with DEMO_JOBS jobs
# (default: one per core).
demo_install_and_build() {
  local targets=("$@")
  [ ${#targets[@]} -gt 0 ] || targets=(parvox-desktop parvox-fake-service parvox-demo-sshd)
  if [ "$(id -u)" -eq 0 ]; then
    scripts/install-deps.sh
  else
    sudo scripts/install-deps.sh
  fi
  cmake -S . -B "$demo_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPARVOX_SANITIZE=OFF \
    -DPARVOX_BUILD_TESTS=ON
  cmake --build "$demo_build" --parallel "${DEMO_JOBS:-$(nproc)}" --target "${targets[@]}"
}

# Starts the demo service and points the client's origins at it. Started after the SFTP
# demo server, the service measures the files announced to it in that server's folder.
demo_start_service() {
  local storage=()
  [ -n "${demo_sftp_chroot:-}" ] && storage=(--sftp-root "$demo_sftp_chroot")
  "$demo_build/tests/support/parvox-fake-service" --port 0 \
    --fixture "$demo_top/tests/support/fixtures/demo.json" \
    --log "$demo/requests.jsonl" "${storage[@]}" > "$demo/port" 2> "$demo/service.log" &
  local service=$!
  demo_pids+=("$service")
  for _ in $(seq 50); do
    [ -s "$demo/port" ] && break
    if ! kill -0 "$service" 2>/dev/null; then
      echo "$demo_name: the demo service did not start ($(cat "$demo/service.log"))" >&2
      exit 1
    fi
    sleep 0.1
  done
  local port
  port=$(head -n 1 "$demo/port")
  [ -n "$port" ] || { echo "$demo_name: the demo service gave no port" >&2; exit 1; }
  export PARVOX_API_URL="http://127.0.0.1:$port"
  export PARVOX_SITE_URL="http://127.0.0.1:$port/site"
  export PARVOX_SITE_HOST="127.0.0.1"
  # A given-up upload's report goes to the demo service, nowhere outside.
  [ -z "${demo_sftp_chroot:-}" ] || export PARVOX_BACKUP_URL="$PARVOX_API_URL"
}

# Starts the loopback SFTP front-end (root only, like the SFTP tests) and points the
# client at it; its account goes into the run's own settings file (0600), never into
# the output. Another user gets no sending and the run goes on. Needs demo_client_env;
# comes before demo_start_service.
demo_start_sftp() {
  demo_sftp_chroot=""
  if [ "$(id -u)" -ne 0 ]; then
    echo "$demo_name: not root: no SFTP demo server, sending files is unavailable"
    return 0
  fi
  local settings="$XDG_CONFIG_HOME/Tessaline/Parvox Desktop.conf"
  mkdir -p -m 700 "$(dirname "$settings")"
  "$demo_build/tests/support/sshd/parvox-demo-sshd" --settings "$settings" \
    > "$demo/sftp" 2> "$demo/sftp.log" &
  local server=$!
  demo_pids+=("$server")
  for _ in $(seq 300); do
    grep -q '^chroot ' "$demo/sftp" 2>/dev/null && break
    if ! demo_alive "$server"; then
      echo "$demo_name: the SFTP demo server did not start ($(cat "$demo/sftp.log")):" \
        "sending files is unavailable"
      return 0
    fi
    sleep 0.1
  done
  export PARVOX_SFTP_HOST=127.0.0.1
  PARVOX_SFTP_PORT=$(sed -n 's/^port //p' "$demo/sftp")
  PARVOX_SFTP_KNOWN_HOSTS=$(sed -n 's/^known_hosts //p' "$demo/sftp")
  export PARVOX_SFTP_PORT PARVOX_SFTP_KNOWN_HOSTS
  demo_sftp_chroot=$(sed -n 's/^chroot //p' "$demo/sftp")
  demo_sftp_chroot=${demo_sftp_chroot%/}
}

# Starts Xvfb on a free display number and exports DISPLAY. It runs in a session of its
# own, so that an interrupt of the script's process group (Ctrl-C) does not end it before
# the cleanup has stopped the client on it.
demo_start_xvfb() {
  local display=":$((90 + RANDOM % 100))"
  setsid Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > "$demo/xvfb.log" 2>&1 &
  demo_pids+=($!)
  export DISPLAY="$display"
  for _ in $(seq 50); do
    [ -e "/tmp/.X11-unix/X${display#:}" ] && return 0
    sleep 0.1
  done
  echo "$demo_name: Xvfb did not start on $display" >&2
  exit 1
}

# The client keeps its session apart from the account's own settings.
demo_client_env() {
  export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
  mkdir -p -m 700 "$demo/runtime"
  export XDG_RUNTIME_DIR="$demo/runtime"
}

# Saves the whole virtual display as a PNG; a window appearing meanwhile can fail the
# capture, so it is tried again. With a window id as $2, that window's own contents are
# pasted over its place: without a compositor Xvfb leaves some dialogs black in the
# display's image (the screen stays black where they are), while the window itself
# reads right.
demo_screenshot() {
  local x="" y=""
  if [ -n "${2:-}" ]; then
    eval "$(xdotool getwindowgeometry --shell "$2" 2>/dev/null | grep -E '^[XY]=')"
    x=${X:-}; y=${Y:-}
  fi
  for _ in 1 2 3; do
    if xwd -root -silent 2>/dev/null | xwdtopnm > "$1.root.pnm" 2>/dev/null; then
      if [ -z "$x" ]; then
        pnmtopng < "$1.root.pnm" > "$1" 2>/dev/null
      else
        xwd -id "$2" -silent 2>/dev/null | xwdtopnm > "$1.window.pnm" 2>/dev/null \
          && pnmpaste "$1.window.pnm" "$x" "$y" "$1.root.pnm" 2>/dev/null | pnmtopng > "$1" 2>/dev/null
      fi
      rm -f "$1.root.pnm" "$1.window.pnm"
      [ -s "$1" ] && return 0
    fi
    sleep 0.5
  done
  rm -f "$1.root.pnm" "$1.window.pnm"
  return 1
}
