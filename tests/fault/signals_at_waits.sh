#!/usr/bin/env bash
# A fatal signal at every kind of wait but the menu's: at the title screen, a prompt, the key
# wait after a new category, the recovery pause and the recovery's key wait, the terminal is
# restored, the exit status tells the signal, and the program is gone at once.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

# how the signal is sent | signal | exit status the shell sees
signals=(
  "kill|TERM|143"
  "kill|HUP|129"
  "kill|QUIT|131"
  "key C-c|INT|130"
)
for wait in "${WAITS[@]}"; do
  for entry in "${signals[@]}"; do
    IFS='|' read -r how signal status <<<"$entry"
    new_case "SIG$signal by $how at the $wait wait"
    refused_launch_catalogue
    snapshot
    start_kelvora
    reach_wait "$wait"
    [[ $(pane_stty) != "$(<"$HARNESS/stty-before")" ]] ||
      fail "the terminal is in its normal mode while the program waits"
    pid=$(kelvora_pid)
    if [[ $how == kill ]]; then
      kill -s "$signal" "$pid"
    else
      keys "${how#key }"
    fi
    WAIT_SECONDS=3 expect_exit_status "$status"
    ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
    expect_terminal_restored
    expect_stderr ""
    expect_files_after_wait "$wait"
  done
done
