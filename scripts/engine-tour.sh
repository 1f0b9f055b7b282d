#!/usr/bin/env bash
# Shows a backup coming back, with the backup engine driven by korbu-demo-run on a
# virtual display: a configuration with a local task "Docs[L]" (into a folder of the
# run) and, as root, a remote task "Docs" (over the loopback SFTP demo server); a small
# tree backed up, changed (a file rewritten, one added in a new folder, one deleted) and
# backed up again; one stored file deleted by the engine's delete thread; the whole
# store restored by its restore thread into a new folder, the progress dialog shown.
# The restored bytes are compared with the expected tree: the second run's files, the
# deleted file as the first run stored it (deleted files stay stored), less the file
# deleted from the store. Then the log browser on this week's log, searched, the newest
# run's summary open, and the page dialog of that run's "upload" rows. Saves the dialogs
# and the browser as PNGs and prints their paths; each call's output stays in the run's
# folder "output/". A failed step is named, everything the script started is stopped and
# the exit status is non-zero.
# Not run by the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
demo_name=engine-tour
. scripts/lib/demo.sh

step() { echo "engine-tour: $*"; }
fail() { echo "engine-tour: FAILED at: $*" >&2; exit 1; }

start=$SECONDS
demo_install_and_build korbu-demo-run parvox-demo-sshd parvox-fake-service
driver="$demo_build/tests/support/enginerun/korbu-demo-run"
demo_client_env
demo_start_sftp
demo_start_service
# Whatever the engine asks of its service goes to the demo service.
export PARVOX_BACKUP_URL="$PARVOX_API_URL"
demo_start_xvfb
shots="$demo/engine-tour"
# Each call's output, kept under a name of its own.
output="$demo/output"
mkdir -p "$shots" "$output"
# A task's name as a file name takes it: "Docs[L]" -> "docs-l".
slug_of() { echo "$1" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9\n' '-' | sed 's/-$//'; }
tasks=("Docs[L]")
setup_options=()
if [ -n "$demo_sftp_chroot" ]; then
  tasks+=("Docs")
  setup_options=(--port "$PARVOX_SFTP_PORT" --known-hosts "$PARVOX_SFTP_KNOWN_HOSTS"
    --settings "$XDG_CONFIG_HOME/Tessaline/Parvox Desktop.conf")
else
  [ "$(id -u)" -eq 0 ] && fail "the SFTP demo server did not start"
  step "not root: the local task only"
fi
step "display $DISPLAY, data folder $XDG_DATA_HOME"

# The tree to back up.
documents="$demo/Documents"
mkdir -p "$documents/Notes/Archives" "$documents/Photos"
printf 'Rapport annuel, première version\n' > "$documents/Rapport annuel.txt"
printf 'Idées pour l'"'"'été\n' > "$documents/Notes/été 2026.md"
printf 'Un vieux brouillon\n' > "$documents/Notes/Archives/brouillon.txt"
head -c 200000 /dev/urandom > "$documents/Photos/IMG_0001.jpg"
: > "$documents/vide.txt"
run1="$demo/run1"
cp -a "$documents" "$run1"

"$driver" setup "${setup_options[@]}" "$documents" > "$output/setup.log" 2>&1 \
  || fail "setup ($(cat "$output/setup.log"))"
sed 's/^/  /' "$output/setup.log"
destination=$(sed -n 's/^task Docs\[L\]: .* -> \(.*\)\/votrecompte\/docs\[l\]$/\1/p' "$output/setup.log")
[ -d "$destination" ] || fail "setup named no destination folder"

backup() {
  local task log
  for task in "${tasks[@]}"; do
    log="$output/$(slug_of "$1")-$(slug_of "$task").log"
    "$driver" run "$task" > "$log" 2>&1 || fail "$1 of $task ($(cat "$log"))"
    step "$1 of $task: $(grep -E '^(result|files backed up)' "$log" | paste -sd ';')"
  done
}
backup "backup 1"

# Two seconds later: a file rewritten, one added in a new folder, one deleted.
sleep 2
printf 'Rapport annuel, deuxième version, relue\n' > "$documents/Rapport annuel.txt"
mkdir -p "$documents/Nouveau dossier"
printf 'Ajouté après la première sauvegarde\n' > "$documents/Nouveau dossier/ajout.txt"
rm "$documents/Notes/Archives/brouillon.txt"
backup "backup 2"

# Expected back: what the folder holds now, the deleted file as run 1 stored it, less the
# photo, whose stored copy the delete thread removes.
expected="$demo/expected"
cp -a "$documents" "$expected"
cp -a "$run1/Notes/Archives/brouillon.txt" "$expected/Notes/Archives/"
rm "$expected/Photos/IMG_0001.jpg"
rmdir "$expected/Photos"

# Where a task's store lies on this machine.
store_of() {
  if [ "$1" = "Docs" ]; then echo "$demo_sftp_chroot"; else echo "$destination"; fi
}

n=0
for task in "${tasks[@]}"; do
  n=$((n + 1))
  slug=$(slug_of "$task")
  store=$(store_of "$task")
  photo=$(cd "$store" && find votrecompte -name 'DATET*-IMG_0001.jpg.zip' | head -n 1)
  [ -n "$photo" ] || fail "the photo of $task is not in its store"
  log="$output/delete-$slug.log"
  "$driver" delete --png "$shots/$n-$slug-delete.png" "$task" "$photo" > "$log" 2>&1 \
    || fail "delete of $photo in $task ($(cat "$log"))"
  [ ! -e "$store/$photo" ] || fail "delete of $photo in $task: still stored"
  step "delete thread of $task: $(grep -E '^(deleted|not deleted)' "$log" | paste -sd ';')"

  target="$demo/restored-$slug"
  log="$output/restore-$slug.log"
  "$driver" restore --png "$shots/$n-$slug-restore.png" "$task" "$target" > "$log" 2>&1 \
    || fail "restore of $task ($(cat "$log"))"
  step "restore thread of $task: $(grep -E '^(restored|failed)' "$log" | paste -sd ';' | sed 's/;/; /g')"
  # Everything comes back below the target at the tree's own path, and nothing else.
  log="$output/diff-$slug.log"
  diff -r "$expected" "$target$documents" > "$log" 2>&1 \
    || fail "restore of $task: the bytes differ ($(head -n 5 "$log"))"
  others=$(cd "$target" && find . -type f | grep -v "^\.$documents/" || true)
  [ -z "$others" ] || fail "restore of $task: more than the tree came back ($others)"
  step "restore of $task: identical to the expected tree ($(find "$expected" -type f | wc -l) files)"
done

n=$((n + 1))
"$driver" logs --png "$shots/$n-log-browser.png" --pages-png "$shots/$n-log-upload-pages.png" \
  > "$output/logs.log" 2>&1 || fail "log browser ($(cat "$output/logs.log"))"
step "log browser on this week's log, the newest run's summary open"

for png in "$shots"/*.png; do
  [ -s "$png" ] || fail "no picture $png"
  step "picture: $png"
done
step "done in $((SECONDS - start)) s"
