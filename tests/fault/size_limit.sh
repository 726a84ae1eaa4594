#!/usr/bin/env bash
# Files that may not grow or be written past a size limit, for the commands that write a record
# in place and for a launch: each failed write goes to the recovery path, which returns to the
# main category after one key; the files keep exactly what was written before the failure, and
# the hand-off script is never left partial or stray.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

categories() {
  category_record "Adventures"
  category_record "Puzzles"
}

# The last main-category link, record 16, lies at bytes 1080 to 1151, wholly past a limit of
# 1 KiB, while record 1 lies wholly within it.
links() {
  link_record "${1:-Puzzles}" 0 "%c2"
  link_record "Swamp Trek" 0 "SWAMP.ZZT"
  link_record "Lost Maze" 2 "MAZE.ZZT"
  for ((record = 4; record <= 15; record++)); do
    link_record "Filler $record" 3 "FILL.ZZT"
  done
  link_record "Far Town" 0 "TOWN.ZZT"
}
links_with_quests() { links Quests; }

main_screen() {
  expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$(marked_row "${1:-Puzzles}")
$(entry_row "Swamp Trek")
$(entry_row "Far Town")
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}

MENU_END='Right arrow key to go into a category, Left for back one\n'
ADDRESS_PROMPT="New Link Address (use %c then number for a category) :"

# what fails | limit in KiB | steps from the main category | screen above the recovery lines, as
# printf %b text | grec.dat afterwards | first main-category link after the recovery
cases=(
  "rename category|0|key Right; see (Category 2); key 1; type Riddles; key Enter|New Name : Riddles|links|Puzzles"
  "rename link|0|key 2; type Quests; key Enter|New Link Name : Quests|links|Puzzles"
  "change address|0|key 6; type %c1; key Enter|$ADDRESS_PROMPT\\n%c1|links|Puzzles"
  "delete link|0|key 4|$MENU_END|links|Puzzles"
  "launch|0|key Down; see »Swamp Trek; key Right|$MENU_END|links|Puzzles"
  "rename past the limit after one within it|1|key 2; type Quests; key Enter; see »Quests; key Down Down; see »Far Town; key 2; type Faraway; key Enter|New Link Name : Faraway|links_with_quests|Quests"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what limit steps above expected_links first_link <<<"$entry"
  printf -v above '%b' "$above"
  new_case "$what with a size limit of $limit KiB"
  categories >"$CASE_DIR/categ.dat"
  links >"$CASE_DIR/grec.dat"
  snapshot
  start_wrapped "$(size_limited "$limit")"
  wait_for_text "Press any key"
  keys x
  main_screen
  play "$steps"
  expect_screen_ends "$above
$RECOVERY_LINES"
  keys x
  main_screen "$first_link"
  keys q
  expect_exit_status 0
  expect_terminal_restored
  expect_stderr ""
  expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.before"
  $expected_links >"$HARNESS/grec.expected"
  expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"
  expect_size "$CASE_DIR/rzp.bat" 0
  expect_directory_holds categ.dat grec.dat rzp.bat
done
