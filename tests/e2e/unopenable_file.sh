#!/usr/bin/env bash
# A catalogue file that cannot be opened: the recovery lines appear under the title, the pause
# lasts two seconds, and after one key the program ends with a report and the terminal restored.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

# file made a directory | report on stderr, naming the cause rather than the failed rebuild
cases=(
  "grec.dat|kelvora: cannot open grec.dat: Is a directory"
  "categ.dat|kelvora: cannot open categ.dat: Is a directory"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r blocked report <<<"$entry"
  new_case "$blocked is a directory"
  mkdir "$CASE_DIR/$blocked"
  stale_handoff_script
  started=$(now_milliseconds)
  start_kelvora

  expect_screen <<EOM
Kelvora 2.0
Press any key to open the catalogue.

Error
Program will return to main menu
EOM
  expect_cursor_line 6
  # Pressed during the pause, the key must not cut it short.
  keys x
  wait_for_exit
  elapsed=$(($(now_milliseconds) - started))
  ((elapsed >= 2000)) || fail "ended ${elapsed} ms after start, within the two-second pause"

  expect_exit_status 1
  expect_terminal_restored
  expect_stderr "$report"
  expect_size "$CASE_DIR/rzp.bat" 0
  [[ -d $CASE_DIR/$blocked ]] || fail "$blocked is no longer the directory it was"
done
