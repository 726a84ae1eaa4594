#!/usr/bin/env bash
# Waiting costs nothing: neither the wait for a key in the menu nor the two-second recovery pause
# may spin.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

# expect_idle_for_3s: the program's CPU time over a fixed 3 s wait stays under the limit, and the
# program is still running afterwards.
expect_idle_for_3s() {
  local pid used
  pid=$(kelvora_pid)
  used=$(cpu_over 3 "$pid")
  exited && fail "the program ended during the 3 s wait for a key"
  ((used < CPU_LIMIT_MS)) || fail "used $used ms of CPU in 3 s while waiting $1"
}

new_case "waiting in the menu"
start_kelvora
wait_for_text "Press any key"
keys x
wait_for_text "Main Category"
expect_idle_for_3s "for a key in the menu"
keys q
expect_exit_status 0

new_case "recovery pause"
mkdir "$CASE_DIR/grec.dat"
start_kelvora
wait_for_text "Program will return to main menu"
# The 3 s cover the rest of the pause and then the wait for the key that ends it.
expect_idle_for_3s "in the recovery pause"
keys x
expect_exit_status 1
