#!/usr/bin/env bash
# Installs what the project needs, builds the release and starts the client
# against the local demo service (the fake service on 127.0.0.1, seeded with
# the demo account). Without a display it starts a virtual one (Xvfb) and
# saves a screenshot. Ctrl-C, or "Quitter" in the tray menu, stops everything
# this script started.
set -euo pipefail
cd "$(dirname "$0")/.."
demo_name=run
. scripts/lib/demo.sh

demo_install_and_build
demo_client_env
demo_start_sftp
demo_start_service
echo "run: demo service on $PARVOX_API_URL (requests logged to $demo/requests.jsonl)"
echo "run: demo account demo@parvox.example / demo-parvox"
echo "run: guest access: any e-mail address, then the demo download code 7003"
if [ -n "$demo_sftp_chroot" ]; then
  echo "run: SFTP demo server on 127.0.0.1:$PARVOX_SFTP_PORT; sent files land in" \
    "$demo_sftp_chroot/data/"
fi

# A display: the session's own, else a virtual one.
screenshot=""
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  demo_start_xvfb
  screenshot="$demo/parvox-desktop.png"
  echo "run: no display; started Xvfb on $DISPLAY"
fi
demo_client_env

"$demo_build/app/parvox-desktop" "$@" &
client=$!
demo_pids+=($client)
if [ -n "$screenshot" ]; then
  sleep 5
  if kill -0 "$client" 2>/dev/null; then
    demo_screenshot "$screenshot"
    echo "run: screenshot of the virtual display: $screenshot"
  fi
fi
echo "run: parvox-desktop is running (pid $client); Ctrl-C stops it"
status=0
wait "$client" || status=$?
echo "run: parvox-desktop exited with status $status"
exit "$status"
