#!/usr/bin/env bash
# Start-up: the hand-off script is emptied and the catalogue files created before the title
# screen waits, the title is green, and a quit leaves the terminal and the script as they were.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

for previous_script in launch missing; do
  new_case "start with rzp.bat $previous_script"
  if [[ $previous_script == launch ]]; then
    stale_handoff_script
  fi
  start_kelvora

  wait_for_text "Press any key to open the catalogue."
  title=$(screen -e)
  [[ $title == $'\e[32mKelvora 2.0\nPress any key to open the catalogue.' ]] ||
    fail "title screen not exactly the two green lines: $(printf %q "$title")"
  # The third title line is empty, so the text cursor stands below it.
  expect_cursor_line 4
  catalogue_created() { [[ -f $CASE_DIR/categ.dat && -f $CASE_DIR/grec.dat ]]; }
  wait_until "categ.dat and grec.dat to be created" catalogue_created
  expect_size "$CASE_DIR/rzp.bat" 0
  expect_size "$CASE_DIR/categ.dat" 0
  expect_size "$CASE_DIR/grec.dat" 0
  exited && fail "the program ended on the title screen"

  # Any key leaves the title, q included: it is not taken as the quit command there.
  keys q
  expect_screen <<EOM
Main Category
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
  expect_cursor_line 20
  [[ $(screen -e | head -1) == $'\e[32mMain Category' ]] || fail "menu heading not green"

  keys q
  expect_exit_status 0
  wait_for_final_screen
  after=$(screen -e -S - | grep -F "$ENDED_MARK") ||
    fail "no line holds '$ENDED_MARK' once the screen showed it"
  [[ $after == $'\e['*m"$ENDED_MARK" && $after != *$'\e[32m'* ]] ||
    fail "text after the program is still green: $(printf %q "$after")"
  expect_terminal_restored
  expect_stderr ""
  expect_size "$CASE_DIR/rzp.bat" 0
  expect_size "$CASE_DIR/categ.dat" 0
  expect_size "$CASE_DIR/grec.dat" 0
done
