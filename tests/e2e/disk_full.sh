#!/usr/bin/env bash
# A catalogue file that cannot grow: the failed write goes to the recovery path, which returns to
# the main category, and the files keep exactly the whole records they held.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

# bash counts ulimit -f in blocks of 1024 bytes. SIGXFSZ is left as the shell has it: the program
# itself must turn a write past the limit into a failure instead of dying of the signal.
limit_file_size() { echo "ulimit -f $1"; }

main_screen() {
  expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Puzzles")
$(entry_row "Swamp Trek")
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}

new_case "new link with grec.dat at the size limit"
{
  category_record "Adventures"
  category_record "Puzzles"
} >"$CASE_DIR/categ.dat"
# 9 KiB is exactly 128 links: a way from the main category through category 2 into the empty
# category 1, and fillers in category 3, which has no record and is listed nowhere.
{
  link_record "Puzzles" 0 "%c2"
  link_record "Swamp Trek" 0 "SWAMP.ZZT"
  link_record "Adventures" 2 "%c1"
  for ((record = 4; record <= 128; record++)); do
    link_record "Filler $record" 3 "FILL.ZZT"
  done
} >"$CASE_DIR/grec.dat"
expect_size "$CASE_DIR/grec.dat" $((9 * 1024))
snapshot
SETUP=$(limit_file_size 9) start_kelvora
wait_for_text "Press any key"
keys x
main_screen
# In category 1 by way of category 2, so the previous category is not the main one.
keys Right
wait_for_text "║»Adventures"
keys Right
wait_for_text "Category Empty"
keys 3
type_text "Lost Maze"
keys Enter
type_text "LOST.ZZT"
keys Enter
expect_screen <<EOM
$(name_column "Adventures") (Category 1)
$EMPTY_BLOCK
$MENU_OPTIONS

Link Name : Lost Maze
Address (use %c then number for a category) :
LOST.ZZT
Error
Program will return to main menu
EOM
keys x
main_screen
# Back to the main category with no history: Left stays there and only resets the cursor.
keys Down
wait_for_text "║»Swamp Trek"
keys Left
main_screen
keys q
expect_exit_status 0
expect_terminal_restored
expect_size "$CASE_DIR/rzp.bat" 0
expect_catalogue_unchanged

new_case "new category with categ.dat at the size limit"
# 15 KiB is exactly 512 categories.
for ((record = 1; record <= 512; record++)); do
  category_record "Category $record"
done >"$CASE_DIR/categ.dat"
expect_size "$CASE_DIR/categ.dat" $((15 * 1024))
: >"$CASE_DIR/grec.dat"
snapshot
SETUP=$(limit_file_size 15) start_kelvora
wait_for_text "Press any key"
keys x
wait_for_text "Category Empty"
keys 5
type_text "One Too Many"
keys Enter
expect_screen <<EOM
Main Category
$EMPTY_BLOCK
$MENU_OPTIONS

New Category Name : One Too Many
Error
Program will return to main menu
EOM
keys x
expect_screen <<EOM
Main Category
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
keys q
expect_exit_status 0
expect_terminal_restored
expect_catalogue_unchanged
expect_size "$CASE_DIR/grec.dat" 0
