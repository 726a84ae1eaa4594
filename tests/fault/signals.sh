#!/usr/bin/env bash
# Ending from outside, at a key wait and in the recovery pause: a fatal signal restores the
# terminal and ends the program at once by that same signal, so the exit status tells which;
# closed input ends the run with status 1 and its one-line report as soon as a key is wanted
# (right after the pause, in the pause's case), never spinning on it. Either way the files stay
# as they were. Every wait for a key is the same wait underneath; the in-process session tests
# close the keyboard at each of them.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

# fatal_signal_case HOW SIGNAL STATUS: SIGNAL, sent as HOW says, while the program waits.
fatal_signal_case() {
  local how=$1 signal=$2 status=$3 pid
  new_case "SIG$signal by $how at the $wait wait"
  refused_launch_catalogue
  snapshot
  start_kelvora
  reach_wait "$wait"
  # Only a terminal the program has changed makes the restore worth checking.
  [[ $(pane_stty) != "$(<"$HARNESS/stty-before")" ]] ||
    fail "the terminal is in its normal mode while the program waits"
  pid=$(kelvora_pid)
  send_fatal_signal "$how" "$signal" "$pid"
  SENT_MS=$(now_milliseconds)
  WAIT_SECONDS=3 expect_exit_status "$status"
  ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
  expect_terminal_restored
  expect_stderr ""
  expect_files_after_wait "$wait"
}

closed_input_case() {
  local pid
  new_case "input closed at the $wait wait"
  refused_launch_catalogue
  snapshot
  start_with_pipe_keyboard
  KEYBOARD=$HARNESS/keyboard reach_wait "$wait"
  pid=$(kelvora_pid)
  exec 3>&-
  SENT_MS=$(now_milliseconds)
  # At most the rest of the two-second pause, then at once.
  WAIT_SECONDS=4 expect_exit_status 1
  ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
  expect_stderr "kelvora: keyboard input closed"
  expect_terminal_restored
  expect_files_after_wait "$wait"
}

for wait in menu pause; do
  for entry in "${FATAL_SIGNALS[@]}"; do
    IFS='|' read -r how signal status <<<"$entry"
    retried_at_the_pause "$wait" "SIG$signal" fatal_signal_case "$how" "$signal" "$status"
  done
  retried_at_the_pause "$wait" "the input closed" closed_input_case
done
