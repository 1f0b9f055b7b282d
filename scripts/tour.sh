#!/usr/bin/env bash
# Drives the client through its built pages on a virtual display and saves a PNG of
# each: the welcome dialog, then the main window on its send page after signing in
# with the demo account. Prints the PNG paths. A failed step is named, everything
# the script started is stopped and the exit status is non-zero. Not run by the test
# suite: driving a GUI depends on timing.
set -euo pipefail
cd "$(dirname "$0")/.."
demo_name=tour
. scripts/lib/demo.sh

step() { echo "tour: $*"; }
fail() { echo "tour: FAILED at: $*" >&2; exit 1; }

# Waits up to $2 seconds for a visible window whose title matches $1; prints its id.
wait_window() {
  local id=""
  for _ in $(seq $(($2 * 10))); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Clicks at (x, y) inside window $1.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

demo_install_and_build
demo_start_service
demo_start_xvfb
demo_client_env
shots="$demo/tour"
mkdir -p "$shots"
step "demo service on $PARVOX_API_URL, display $DISPLAY"

"$demo_build/app/parvox-desktop" &
client=$!
demo_pids+=($client)

welcome=$(wait_window "Parvox" 20) || fail "the welcome dialog did not appear"
sleep 1
demo_screenshot "$shots/01-welcome.png" || fail "screenshot of the welcome dialog"
step "welcome dialog: $shots/01-welcome.png"

# "Je suis abonné": the first of the two large buttons under the welcome texts.
click_at "$welcome" 290 347
sleep 1
signin=$(wait_window "Parvox" 10) || fail "the sign-in dialog did not appear"
xdotool windowfocus --sync "$signin" 2>/dev/null || true
xdotool type --delay 20 "demo@parvox.example"
xdotool key Tab
xdotool type --delay 20 "demo-parvox"
xdotool key Return

for _ in $(seq 200); do
  grep -q '/getListePays' "$demo/requests.jsonl" 2>/dev/null && break
  kill -0 "$client" 2>/dev/null || fail "the client ended during the sign-in"
  sleep 0.1
done
grep -q '/getListePays' "$demo/requests.jsonl" || fail "the main window did not ask for the country list"
sleep 2
demo_screenshot "$shots/02-send-page.png" || fail "screenshot of the main window"
step "main window on its send page: $shots/02-send-page.png"
step "done"
