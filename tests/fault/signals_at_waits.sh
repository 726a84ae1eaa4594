#!/usr/bin/env bash
# A fatal signal at every kind of wait but the menu's: at the title screen, a prompt, the key
# wait after a new category, the recovery pause and the recovery's key wait, the terminal is
# restored, the exit status tells the signal, and the program is gone at once.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

for wait in "${WAITS[@]}"; do
  for entry in "${FATAL_SIGNALS[@]}"; do
    IFS='|' read -r how signal status <<<"$entry"
    # A case at the pause whose signal may have come after the pause ended has tested the
    # recovery's key wait instead, so it runs again.
    for attempt in 1 2 3; do
      new_case "SIG$signal by $how at the $wait wait"
      refused_launch_catalogue
      snapshot
      start_kelvora
      reach_wait "$wait"
      [[ $(pane_stty) != "$(<"$HARNESS/stty-before")" ]] ||
        fail "the terminal is in its normal mode while the program waits"
      pid=$(kelvora_pid)
      send_fatal_signal "$how" "$signal" "$pid"
      sent=$(now_milliseconds)
      WAIT_SECONDS=3 expect_exit_status "$status"
      ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
      expect_terminal_restored
      expect_stderr ""
      expect_files_after_wait "$wait"
      if [[ $wait != pause ]] || sent_in_pause "$sent"; then break; fi
      ((attempt < 3)) || fail "the pause may have ended before the signal in every attempt"
      echo "NOTE [$CASE_NAME]: the pause may have ended before the signal; once more" >&2
    done
  done
done
