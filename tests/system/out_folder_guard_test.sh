#!/bin/bash
# run-system.sh writes only into an --out folder that is new, empty or its own: any other is
# refused with one line before anything is touched. An empty --bin makes every accepted run
# stop at its first program, right after the folder was prepared.
set -u
SCRIPT="$(cd "$(dirname "$0")/../.." && pwd)/scripts/run-system.sh"
WORK=$(mktemp -d /tmp/out-guard-XXXXXX)
mkdir "$WORK/bin"
FAILED=0
check() { if ! eval "$2"; then echo "FAILED: $1 ($2)"; FAILED=1; fi; }
run() { "$SCRIPT" --bin "$WORK/bin" --out "$1" > "$WORK/stdout" 2> "$WORK/stderr"; echo $?; }

# Refused: a folder with a user's file, and a file where the folder should be.
mkdir "$WORK/user"; echo keep > "$WORK/user/notes.txt"
echo keep > "$WORK/plain-file"
for out in "$WORK/user" "$WORK/plain-file"; do
  status=$(run "$out")
  check "refusal of $out exits 2" '[ "$status" = 2 ]'
  check "refusal of $out is one line" '[ "$(wc -l < "$WORK/stderr")" = 1 ] && grep -q "new or empty folder" "$WORK/stderr"'
  check "refusal of $out prints nothing else" '[ ! -s "$WORK/stdout" ]'
done
check "the user's folder is untouched" '[ "$(ls -A "$WORK/user")" = notes.txt ] && [ "$(cat "$WORK/user/notes.txt")" = keep ]'
check "the file is untouched" '[ "$(cat "$WORK/plain-file")" = keep ]'

# Accepted: a new folder, an empty one, and one the script made before (its old files go).
mkdir "$WORK/empty"
mkdir -p "$WORK/own/run/old"; touch "$WORK/own/.run-system-output" "$WORK/own/run/old/stdout.log"
for out in "$WORK/new/deeper" "$WORK/empty" "$WORK/own"; do
  run "$out" > /dev/null
  check "$out is marked as the script's own" '[ -f "$out/.run-system-output" ]'
  check "$out got the run's folders" '[ -d "$out/run" ] && [ -d "$out/scene" ]'
done
check "the old output of the script's own folder is gone" '[ ! -e "$WORK/own/run/old" ]'

rm -rf "$WORK"
exit $FAILED
