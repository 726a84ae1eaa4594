#!/usr/bin/env bash
# Launching: the right arrow on a world link writes exactly the hand-off script for the link under
# the cursor and ends the program with the terminal restored.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

zipped_script() {
  printf 'pkunzip %s\r\nzzt.exe %s\r\npkzip -u -exx %s\r\ntovka.bat\r\n' \
    "$(text_field 38 'GAMES.ZIP MAZE.ZZT')" "$(text_field 28 'MAZE.ZZT')" \
    "$(text_field 38 'GAMES.ZIP MAZE.ZZT')"
}
plain_script() { printf 'zzt.exe %s\r\ntovka.bat\r\n' "$(text_field 40 "$1")"; }

# keys before the launch | expected script | its length
cases=(
  "Right|zipped_script|151"
  "Down Right|plain_script MAZE.ZZT|61"
  "Down Down Right|plain_script %ZGAMES.ZIP|61"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r launch_keys script length <<<"$entry"
  new_case "launch after $launch_keys"
  category_record "Unused" >"$CASE_DIR/categ.dat"
  {
    link_record "Zipped Maze" 0 "%zGAMES.ZIP MAZE.ZZT"
    link_record "Plain Maze" 0 "MAZE.ZZT"
    link_record "Capital Z" 0 "%ZGAMES.ZIP"
  } >"$CASE_DIR/grec.dat"
  snapshot
  $script >"$HARNESS/rzp.expected"
  expect_size "$HARNESS/rzp.expected" "$length"

  start_kelvora
  wait_for_text "Press any key"
  keys x
  wait_for_text "Zipped Maze"
  # shellcheck disable=SC2086 # one tmux key name per word
  keys $launch_keys
  expect_exit_status 0
  expect_terminal_restored
  expect_stderr ""
  expect_same_bytes "$CASE_DIR/rzp.bat" "$HARNESS/rzp.expected"
  expect_catalogue_unchanged
done
