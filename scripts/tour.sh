#!/usr/bin/env bash
# Drives the client through its built pages on a virtual display and saves a PNG of
# each: the welcome dialog, the main window on its send page after signing in with
# the demo account, the sendings page and the details of sending 10. Prints the PNG paths. A failed step is named, everything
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

# Waits up to 10 s for a request to $1 beyond the $2 already logged.
wait_request() {
  for _ in $(seq 100); do
    [ "$(grep -c "$1" "$demo/requests.jsonl" 2>/dev/null || true)" -gt "$2" ] && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

main=$(wait_window "Parvox Desktop 2\\.2" 10) || fail "the main window is not visible"
# "MES ENVOIS", the fourth button of the navigation bar.
before=$(grep -c '/getListeEnvois' "$demo/requests.jsonl" || true)
click_at "$main" 650 90
wait_request '/getListeEnvois' "$before" || fail "MES ENVOIS did not ask for the sendings list"
sleep 1
demo_screenshot "$shots/03-sendings.png" || fail "screenshot of the sendings page"
step "sendings page: $shots/03-sendings.png"

# "Détails" of sending 10, the third row (100, 12, 10, 9).
click_at "$main" 661 275
wait_request '/detailsEnvoi' 0 || fail "Détails did not ask for the details of sending 10"
sleep 1
demo_screenshot "$shots/04-details.png" || fail "screenshot of the details dialog"
step "details of sending 10: $shots/04-details.png"

# "MES CONTACTS": the last button of the navigation bar; the page asks for the groups last.
click_at "$main" 775 90
for _ in $(seq 100); do
  grep -q '/getListeGroupeContacts' "$demo/requests.jsonl" 2>/dev/null && break
  sleep 0.1
done
grep -q '/getListeGroupeContacts' "$demo/requests.jsonl" || fail "the contacts page did not ask for the groups"
sleep 1
demo_screenshot "$shots/05-contacts-page.png" || fail "screenshot of the contacts page"
step "contacts page: $shots/05-contacts-page.png"

# "Groupes de contacts", under the contacts page's search field.
click_at "$main" 90 219
groups=$(wait_window "Gestion des groupes" 10) || fail "the groups dialog did not appear"
xdotool mousemove --window "$groups" 300 200 2>/dev/null || true
sleep 2
demo_screenshot "$shots/06-groups-dialog.png" || fail "screenshot of the groups dialog"
step "groups dialog: $shots/06-groups-dialog.png"
# "Fermer"
click_at "$groups" 567 351
for _ in $(seq 50); do
  xdotool search --onlyvisible --name "Gestion des groupes" >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name "Gestion des groupes" >/dev/null 2>&1 \
  && fail "the groups dialog did not close"

step "done"
