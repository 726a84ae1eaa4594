#!/usr/bin/env bash
# A record whose write is cut off part-way by a size limit that falls inside it: the failure goes
# to the recovery path, and the record file must not keep the part that was written, neither as a
# torn record nor as a partial record at its end (a partial category record would count as a
# category of its own and move the number of the next new one).
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

one_category() { category_record "Adventures"; }
# 136 categories end at byte 4080, so record 137 would straddle a 4 KiB limit by 14 bytes.
many_categories() {
  for ((record = 1; record <= 136; record++)); do category_record "Category $record"; done
}
# 14 links end at byte 1008, so a new record 15 would straddle a 1 KiB limit.
fourteen_links() {
  link_record "Swamp Trek" 0 "SWAMP.ZZT"
  for ((record = 2; record <= 14; record++)); do link_record "Filler $record" 3 "FILL.ZZT"; done
}
# The one main-category link is record 15, at bytes 1008 to 1079, across a 1 KiB limit.
edge_link() {
  for ((record = 1; record <= 14; record++)); do link_record "Filler $record" 3 "FILL.ZZT"; done
  link_record "Edge Link" 0 "EDGE.ZZT"
}
no_links() { :; }

# what is written | limit in KiB | categ.dat | grec.dat | steps from the main category |
# the line above the recovery lines
cases=(
  "new link|1|one_category|fourteen_links|key 3; type Lost Maze; key Enter; type LOST.ZZT; key Enter|LOST.ZZT"
  "new category|4|many_categories|no_links|key 5; type Riddles; key Enter|New Category Name : Riddles"
  "renamed link|1|one_category|edge_link|key 2; type A Much Longer Link Name; key Enter|New Link Name : A Much Longer Link Name"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what limit categ_builder grec_builder steps above <<<"$entry"
  new_case "$what across a size limit of $limit KiB"
  $categ_builder >"$CASE_DIR/categ.dat"
  $grec_builder >"$CASE_DIR/grec.dat"
  snapshot
  start_wrapped "$(size_limited "$limit")"
  wait_for_text "Press any key"
  keys x
  wait_for_text "Q. Exit"
  play "$steps"
  expect_screen_ends "$above
$RECOVERY_LINES"
  keys x
  expect_line 1 "Main Category"
  expect_menu_layout
  keys q
  expect_exit_status 0
  expect_terminal_restored
  expect_catalogue_unchanged
  expect_size "$CASE_DIR/rzp.bat" 0
done
