#!/usr/bin/env bash
# The keyboard's input closed at every kind of wait but the menu's and a prompt's: the run ends
# with status 1 and its one-line report as soon as a key is wanted (right after the pause, in
# the pause's case), never spinning on the closed input.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

for wait in "${WAITS[@]}"; do
  [[ $wait == prompt ]] && continue
  new_case "input closed at the $wait wait"
  refused_launch_catalogue
  snapshot
  mkfifo "$HARNESS/keyboard"
  INPUT=$HARNESS/keyboard start_kelvora
  # Opened only now, so the tmux server does not inherit it and keep the input open. Reading and
  # writing, so this end never waits for the program's end to appear.
  exec 3<>"$HARNESS/keyboard"
  KEYBOARD=$HARNESS/keyboard reach_wait "$wait"
  pid=$(kelvora_pid)
  exec 3>&-
  # At most the rest of the two-second pause, then at once.
  WAIT_SECONDS=4 expect_exit_status 1
  ! kill -0 "$pid" 2>/dev/null || fail "the program is still there after its exit was recorded"
  expect_stderr "kelvora: keyboard input closed"
  expect_terminal_restored
  expect_files_after_wait "$wait"
done
