#!/usr/bin/env bash
# Waiting costs nothing: at the title screen, the menu, a prompt, the key wait after a new
# category, the recovery pause and the recovery's key wait the program uses under 50 ms of CPU in
# a second, and is still in that same wait at the end of the second.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

for wait in "${WAITS[@]}"; do
  new_case "CPU at the $wait wait"
  refused_launch_catalogue
  start_kelvora
  reach_wait "$wait"
  pid=$(kelvora_pid)
  kind=$(current_wait "$pid")
  # A loaded machine may let the pause run out within the second: then measure a fresh one.
  for attempt in 1 2 3; do
    used=$(cpu_over 1 "$pid")
    exited && fail "the program ended while it waited"
    [[ $(current_wait "$pid") == "$kind" ]] && break
    [[ $wait == pause ]] || fail "the program left the $wait wait by itself"
    ((attempt < 3)) || fail "the recovery pause never lasted the measured second"
    press x
    wait_until "the recovery to end" recovery_gone
    reach_pause
  done
  ((used < CPU_LIMIT_MS)) || fail "used $used ms of CPU in 1 s at the $wait wait"
done
