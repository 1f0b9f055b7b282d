#!/usr/bin/env bash
# Drives the client through its built pages on a virtual display and saves a PNG of
# each: the welcome dialog, the main window on its send page after signing in with
# the demo account, the send page filled (two files handed over by a second start, a
# recipient, an encryption key) and the confirmation of that sending, whose files are
# then checked on the SFTP demo server, the sendings page with that sending opened (the
# service's list checked: its files' sizes as stored, its expiry dates) and its details,
# the details of sending 10, the contacts page and the groups dialog, the reception page,
# the same page with the end of the download of a received sending (checked against the
# fixture), the personal space page, and after a fresh start the guest window with the
# sending of the demo download code. Prints the PNG paths. Each picture must differ from
# the one before it. A failed step is named, everything the script started is stopped
# and the exit status is non-zero. Needs root for the SFTP demo server, like
# scripts/run.sh. Not run by the test suite: driving a GUI depends on timing.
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

# Waits up to $3 seconds for a visible window of $1 x $2 pixels; prints its id.
wait_window_sized() {
  local id
  for _ in $(seq $(($3 * 10))); do
    for id in $(xdotool search --onlyvisible --name "" 2>/dev/null); do
      xdotool getwindowgeometry "$id" 2>/dev/null | grep -q "Geometry: $1x$2\$" \
        && { echo "$id"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# The ids of the visible windows, one a line.
visible_windows() {
  xdotool search --onlyvisible --name "" 2>/dev/null | sort || true
}

# Waits up to $2 seconds for a visible window not among the ids $1; prints its id.
wait_new_window() {
  local id
  for _ in $(seq $(($2 * 10))); do
    id=$(comm -13 <(echo "$1") <(visible_windows) | tail -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Whether window $1 is still mapped.
window_shown() {
  xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable'
}

# Waits up to $2 seconds until no visible window's title matches $1.
wait_window_gone() {
  for _ in $(seq $(($2 * 10))); do
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds until window $1 is no longer mapped.
wait_window_closed() {
  for _ in $(seq $(($2 * 10))); do
    window_shown "$1" || return 0
    sleep 0.1
  done
  return 1
}

# Clicks at (x, y) inside window $1.
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" click 1
}

# Saves the whole display as $shots/$1 and prints its path after what it shows ($2); a
# dialog's window id as $3 has its contents taken from the window itself. A picture the
# same as the one before it shows that the step changed nothing on the screen: it fails.
previous_shot=""
shot() {
  demo_screenshot "$shots/$1" "${3:-}" || fail "screenshot of the $2"
  if [ -n "$previous_shot" ] && cmp -s "$previous_shot" "$shots/$1"; then
    fail "the $2: $1 is the same picture as $(basename "$previous_shot")"
  fi
  previous_shot="$shots/$1"
  step "$2: $shots/$1"
}

# How many requests to $1 the demo service logged.
requests() {
  grep -c "$1" "$demo/requests.jsonl" 2>/dev/null || true
}

# Waits up to $3 seconds (10 unless given) for a request to $1 beyond the $2 already logged.
wait_request() {
  for _ in $(seq $((${3:-10} * 10))); do
    [ "$(requests "$1")" -gt "$2" ] && return 0
    kill -0 "$client" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

start=$SECONDS
demo_install_and_build
demo_client_env
demo_start_sftp
demo_start_service
if [ -z "$demo_sftp_chroot" ]; then
  [ "$(id -u)" -eq 0 ] && fail "the SFTP demo server did not start"
  step "not root: the sending steps are left out"
fi
demo_start_xvfb
shots="$demo/tour"
mkdir -p "$shots"
step "demo service on $PARVOX_API_URL, display $DISPLAY"

"$demo_build/app/parvox-desktop" > "$demo/parvox-desktop.log" 2>&1 &
client=$!
demo_pids+=($client)

welcome=$(wait_window "Parvox" 20) || fail "the welcome dialog did not appear"
sleep 1
shot 01-welcome.png "welcome dialog"

# "Je suis abonné": the first of the two large buttons under the welcome texts.
click_at "$welcome" 290 347
sleep 1
signin=$(wait_window "Parvox" 10) || fail "the sign-in dialog did not appear"
xdotool windowfocus --sync "$signin" 2>/dev/null || true
xdotool type --delay 20 "demo@parvox.example"
xdotool key Tab
xdotool type --delay 20 "demo-parvox"
xdotool key Return

wait_request '/getListePays' 0 20 || fail "the main window did not ask for the country list"
sleep 2
shot 02-send-page.png "main window on its send page"
main=$(wait_window "Parvox Desktop 2\\.2" 10) || fail "the main window is not visible"

if [ -n "$demo_sftp_chroot" ]; then
  # Two files handed over by a second start, as a file manager's "Open with" does.
  files="$demo/files"
  mkdir -p "$files"
  head -c 300000 /dev/urandom > "$files/rapport été.pdf"
  head -c 70000 /dev/urandom > "$files/plans-v3.zip"
  timeout 20 "$demo_build/app/parvox-desktop" "$files/rapport été.pdf" "$files/plans-v3.zip" \
    > "$demo/second-start.log" 2>&1 || [ $? -ne 124 ] || fail "the second start did not end"
  sleep 1
  # A recipient in "Destinataires", taken by Return.
  click_at "$main" 610 173
  sleep 0.3
  xdotool type --delay 20 "louis.durand@example.org"
  xdotool key Return
  # "Crypter les nouveaux fichiers", then the key and its confirmation below it.
  click_at "$main" 617 509
  sleep 0.5
  # ASCII only: xdotool types other characters by remapping a key, which can drop one.
  key="demo-key+1"
  click_at "$main" 765 549
  sleep 0.3
  xdotool type --delay 30 "$key"
  click_at "$main" 765 569
  sleep 0.3
  xdotool type --delay 30 "$key"
  sleep 1
  shot 03-send-filled.png "send page filled"

  before=$(requests '/envoiDesktop')
  click_at "$main" 730 635
  wait_request '/envoiDesktop' "$before" 60 || fail "ENVOYER did not create the sending (no /envoiDesktop; a box may have refused it)"
  # The confirmation has no title: it is found by its size.
  confirmation=$(wait_window_sized 400 300 10) || fail "the confirmation did not appear"
  sleep 1
  shot 04-send-confirmation.png "confirmation of the sending" "$confirmation"

  shopt -s nullglob
  stored=("$demo_sftp_chroot"/data/56/*)
  shopt -u nullglob
  [ "${#stored[@]}" -eq 2 ] || fail "data/56/ on the SFTP demo server holds ${#stored[@]} files, not 2"
  for file in "${stored[@]}"; do
    name=$(basename "$file")
    [[ $name =~ ^DATET-[0-9]{14}_1234_(.+)$ ]] || fail "a stored name: $name"
    [ "$(head -c 8 "$file")" = "Salted__" ] || fail "$name is not encrypted"
    printf '%s' "$key" | openssl enc -d -aes-256-cbc -md md5 -pass stdin -in "$file" 2>/dev/null \
      | cmp -s - "$files/${BASH_REMATCH[1]}" || fail "$name does not decrypt to the file sent"
  done
  step "data/56/ on the SFTP demo server: $(basename -a "${stored[@]}" | tr '\n' ' ')"
  # "Retour"
  click_at "$confirmation" 277 246
  wait_window_closed "$confirmation" 5 || fail "the confirmation did not close"
fi

# Opens the details of sending $1 by its "Détails" button at height $2 of the sendings
# page, saves them as $3 and closes them.
details_of() {
  local before dialog
  before=$(requests '/detailsEnvoi')
  click_at "$main" 661 "$2"
  wait_request '/detailsEnvoi' "$before" || fail "Détails did not ask for the details of sending $1"
  grep '/detailsEnvoi' "$demo/requests.jsonl" | tail -n 1 | grep -q "\"idEnvoi\",\"$1\"" \
    || fail "Détails asked for another sending than $1"
  dialog=$(wait_window "^D.*tails$" 10) || fail "the details dialog of sending $1 did not appear"
  sleep 1
  shot "$3" "details of sending $1" "$dialog"
  # Escape, else "Retour".
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key Escape
  if ! wait_window_gone "^D.*tails$" 3; then
    click_at "$dialog" 69 745
    wait_window_gone "^D.*tails$" 5 || fail "the details dialog of sending $1 did not close"
  fi
}

# "MES ENVOIS", the fourth button of the navigation bar. Rows are 31 pixels high, the
# first at 210: sendings 100, 12, 10 and 9, under the sending made above.
before=$(requests '/getListeEnvois')
click_at "$main" 650 90
wait_request '/getListeEnvois' "$before" || fail "MES ENVOIS did not ask for the sendings list"
sleep 1
if [ -n "$demo_sftp_chroot" ]; then
  # The sending made above, as the service lists it: sizes as stored, expiry dates.
  made=$(scripts/lib/check-sending.py "$demo/requests.jsonl" "$PARVOX_API_URL" \
    "$demo_sftp_chroot/data/56" 2>&1) || fail "the sendings list: $made"
  step "$made"
  made_id=${made#sending }
  made_id=${made_id%%:*}
  # Its "+" opens its two file rows under it.
  click_at "$main" 8 210
  sleep 1
  shot 05-sendings.png "sendings page, the sending made above opened"
  details_of "$made_id" 210 06-sending-details.png
  row_10=365
else
  shot 05-sendings.png "sendings page"
  row_10=272
fi
details_of 10 "$row_10" 07-details.png

# "MES CONTACTS": the last button of the navigation bar; the page asks for the groups last.
before=$(requests '/getListeGroupeContacts')
click_at "$main" 775 90
wait_request '/getListeGroupeContacts' "$before" || fail "the contacts page did not ask for the groups"
sleep 1
shot 08-contacts-page.png "contacts page"

# "Groupes de contacts", under the contacts page's search field.
click_at "$main" 90 219
groups=$(wait_window "Gestion des groupes" 10) || fail "the groups dialog did not appear"
xdotool mousemove --window "$groups" 300 200 2>/dev/null || true
sleep 2
shot 09-groups-dialog.png "groups dialog" "$groups"
# "Fermer"
click_at "$groups" 567 351
wait_window_gone "Gestion des groupes" 5 || fail "the groups dialog did not close"

# "RECEPTION", the second button of the navigation bar: the received sendings, one page.
before=$(requests '/listDownload')
click_at "$main" 400 90
wait_request '/listDownload' "$before" || fail "RECEPTION did not ask for the received sendings"
sleep 1
shot 10-reception.png "reception page"

# "Télécharger l'ensemble" of the third sending (marc.leroy@example.org): a plain file and
# two encrypted under the demo key the README gives (typed here, never printed).
received="$demo/received"
mkdir -p "$received"
before=$(requests '/streamFile')
shown=$(visible_windows)
click_at "$main" 770 284
prompt=$(wait_new_window "$shown" 10) || fail "the key prompt did not appear"
xdotool windowfocus --sync "$prompt" 2>/dev/null || true
sleep 0.5
demo_key="recu-demo-2026"
xdotool type --delay 30 "$demo_key"
xdotool key Return
chooser=$(wait_window "Dossier de destination" 10) || fail "the folder chooser did not appear"
xdotool windowfocus --sync "$chooser" 2>/dev/null || true
sleep 0.5
xdotool key ctrl+a
xdotool type --delay 20 "$received"
xdotool key Return
shown=$(visible_windows)
wait_request '/streamFile' $((before + 2)) 30 || fail "the three files were not asked for"
end_popup=$(wait_new_window "$shown" 20) || fail "the end popup did not appear"
sleep 1
shot 11-reception-downloaded.png "reception page with the end of the download" "$end_popup"
# Escape closes it without opening the folder in a file browser.
xdotool windowfocus --sync "$end_popup" 2>/dev/null || true
xdotool key Escape
wait_window_closed "$end_popup" 5 || fail "the end popup did not close"
# Each file equals the fixture's plain bytes (the encrypted ones decrypted here).
fixture_file() {
  python3 -c 'import base64, json, sys
for s in json.load(open(sys.argv[1]))["receptions"]:
    for f in s["lesFichiers"]:
        if f["nom"] == sys.argv[2]:
            sys.stdout.buffer.write(base64.b64decode(f["contenu_base64"]))' \
    tests/support/fixtures/demo.json "$1"
}
fixture_file lisezmoi.txt | cmp -s - "$received/lisezmoi.txt" \
  || fail "lisezmoi.txt differs from the fixture"
fixture_file plan-v2.txt \
  | openssl enc -d -aes-256-cbc -md md5 -pass file:<(printf '%s' "$demo_key") 2>/dev/null \
  | cmp -s - "$received/plan-v2.txt" || fail "plan-v2.txt differs from the fixture"
fixture_file notes-v1.txt \
  | openssl enc -d -a -aes-256-cbc -md md5 -pass file:<(printf '%s' "$demo_key") 2>/dev/null \
  | cmp -s - "$received/notes-v1.txt" || fail "notes-v1.txt differs from the fixture"
[ "$(ls -A "$received" | wc -l)" -eq 3 ] || fail "$received holds more than the three files"
step "received into $received: $(ls "$received" | tr '\n' ' ')"

# "MES FICHIERS": the third button of the navigation bar; the page opens "Mes fichiers" last.
before=$(requests '/childrenFolder')
click_at "$main" 525 90
wait_request '/childrenFolder' "$before" || fail "the my-files page did not open its root folder"
sleep 1
shot 12-my-files.png "personal space page"

# A guest on a fresh start: no settings, no session. The subscriber's client goes first.
demo_download_code=7003
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true
export XDG_CONFIG_HOME="$demo/config-guest" XDG_DATA_HOME="$demo/data-guest"
export XDG_RUNTIME_DIR="$demo/runtime/guest"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
"$demo_build/app/parvox-desktop" > "$demo/parvox-desktop-guest.log" 2>&1 &
client=$!
demo_pids+=($client)
welcome=$(wait_window "Parvox" 20) || fail "the welcome dialog did not come back"
sleep 1
# "Je ne suis pas abonné": the second large button, under the first.
before=$(requests '/doLoginInvite')
click_at "$welcome" 290 418
sleep 1
invite=$(wait_window "Parvox" 10) || fail "the guest dialog did not appear"
xdotool windowfocus --sync "$invite" 2>/dev/null || true
xdotool type --delay 20 "guest.visitor@example.org"
xdotool key Return
wait_request '/doLoginInvite' "$before" || fail "the guest dialog sent no guest sign-in"
sleep 2
guest=$(wait_window "Parvox Desktop 2\\.2" 10) || fail "the guest window is not visible"
# The code field and "OK" after the prompt of the reception page's top bar.
before=$(requests '/listDownloadInvite')
click_at "$guest" 379 172
xdotool type --delay 30 "$demo_download_code"
click_at "$guest" 444 172
wait_request '/listDownloadInvite' "$before" || fail "the guest window sent no download code"
sleep 1
shot 13-guest-window.png "guest window with the sending of code $demo_download_code"

step "done in $((SECONDS - start)) s"
