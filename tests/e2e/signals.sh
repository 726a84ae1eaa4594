#!/usr/bin/env bash
# Ending from outside: a fatal signal or closed input while the program waits for a key leaves
# the terminal as it found it and ends the program the way the cause calls for.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

for entry in "${FATAL_SIGNALS[@]}"; do
  IFS='|' read -r how signal status <<<"$entry"
  new_case "SIG$signal by $how"
  start_kelvora
  wait_for_text "Press any key"
  keys x
  wait_for_text "Main Category"
  # Only a terminal the program has changed makes the restore worth checking.
  [[ $(pane_stty) != "$(<"$HARNESS/stty-before")" ]] ||
    fail "the program left the terminal in its normal mode while waiting for a key"
  pid=$(kelvora_pid)
  send_fatal_signal "$how" "$signal" "$pid"
  expect_exit_status "$status"
  expect_terminal_restored
  expect_size "$CASE_DIR/rzp.bat" 0
done

# keys typed before the input closes | screen text to wait for
cases=(
  "x|Main Category"
  "x5ab|New Category Name : ab"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r typed awaited <<<"$entry"
  new_case "input closed after '$typed'"
  start_with_pipe_keyboard
  printf '%s' "$typed" >&3
  wait_for_text "$awaited"
  exec 3>&-
  # Closed input ends the program at once, not at some later timeout.
  WAIT_SECONDS=3 wait_for_exit
  expect_exit_status 1
  expect_stderr "kelvora: keyboard input closed"
  expect_terminal_restored
  expect_size "$CASE_DIR/categ.dat" 0
done
