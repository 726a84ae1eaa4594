#!/usr/bin/env bash
# Files the user may read but not write: a catalogue file that cannot be opened for writing or
# created ends the run after exactly one recovery (its lines, the pause, one key) with a report
# that names the file and the reason; a hand-off script that cannot be emptied ends it before the
# title screen. The files keep their bytes and their modes.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

# File modes bind every user but root, which passes them by; so root runs the program as nobody.
# shellcheck disable=SC2016 # "$kelvora" is the wrapper's to expand
if ((EUID != 0)); then
  as_user='exec "$kelvora"'
  owner=$(id -u)
elif command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_user="exec setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
  as_user+=' "$kelvora"'
  owner=$(id -u nobody):$(id -g nobody)
else
  echo "SKIP: running as root with no setpriv or no user nobody to drop to" >&2
  exit "$SKIPPED"
fi
# That user must reach the program and the case directories.
chmod 755 "$E2E_ROOT"
mkdir "$E2E_ROOT/bin"
cp "$REAL_KELVORA" "$E2E_ROOT/bin/kelvora"
REAL_KELVORA=$E2E_ROOT/bin/kelvora

grec_read_only() { chmod 444 "$CASE_DIR/grec.dat"; }
categ_read_only() { chmod 444 "$CASE_DIR/categ.dat"; }
categ_missing_in_read_only_directory() {
  rm "$CASE_DIR/categ.dat"
  chmod 555 "$CASE_DIR"
}
rzp_read_only() { chmod 444 "$CASE_DIR/rzp.bat"; }

# what stands in the way | how it is made | report | what the user sees: "recovery" (the lines
# under the title, then one key) or "nothing" (the run ends before the title)
cases=(
  "grec.dat read-only|grec_read_only|kelvora: cannot open grec.dat: Permission denied|recovery"
  "categ.dat read-only|categ_read_only|kelvora: cannot open categ.dat: Permission denied|recovery"
  "categ.dat missing in a read-only directory|categ_missing_in_read_only_directory|kelvora: cannot open categ.dat: Permission denied|recovery"
  "rzp.bat read-only|rzp_read_only|kelvora: cannot empty rzp.bat: Permission denied|nothing"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what make report seen <<<"$entry"
  new_case "$what"
  refused_run_catalogue
  chown -R "$owner" "$CASE_DIR"
  $make
  snapshot_dir=$HARNESS/before
  cp -a "$CASE_DIR" "$snapshot_dir"
  start_wrapped "$as_user"

  expect_refused_run "$seen" "$report" "$snapshot_dir"
  # So that the cleanup may remove what the directory holds.
  chmod 755 "$CASE_DIR"
done
