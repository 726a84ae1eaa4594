#!/usr/bin/env bash
# The keyboard's input closed at every kind of wait but the menu's and a prompt's: the run ends
# with status 1 and its one-line report as soon as a key is wanted (right after the pause, in
# the pause's case), never spinning on the closed input.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

for wait in "${WAITS[@]}"; do
  [[ $wait == prompt ]] && continue
  # A case at the pause whose input may have closed after the pause ended has tested the
  # recovery's key wait instead, so it runs again.
  for attempt in 1 2 3; do
    new_case "input closed at the $wait wait"
    refused_launch_catalogue
    snapshot
    start_with_pipe_keyboard
    KEYBOARD=$HARNESS/keyboard reach_wait "$wait"
    pid=$(kelvora_pid)
    exec 3>&-
    closed=$(now_milliseconds)
    # At most the rest of the two-second pause, then at once.
    WAIT_SECONDS=4 expect_exit_status 1
    ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
    expect_stderr "kelvora: keyboard input closed"
    expect_terminal_restored
    expect_files_after_wait "$wait"
    if [[ $wait != pause ]] || sent_in_pause "$closed"; then break; fi
    ((attempt < 3)) || fail "the pause may have ended before the input closed in every attempt"
    echo "NOTE [$CASE_NAME]: the pause may have ended before the input closed; once more" >&2
  done
done
