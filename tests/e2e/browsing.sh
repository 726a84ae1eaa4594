#!/usr/bin/env bash
# Browsing a catalogue: the menu screen line by line while moving the cursor, entering categories
# by their links and going back; browsing changes no file.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

new_case "browse a fixture catalogue"
{
  category_record "Adventures"
  category_record "Puzzles"
  category_record "Arcade"
} >"$CASE_DIR/categ.dat"
{
  link_record "Swamp Trek" 0 "SWAMP.ZZT"
  link_record "Puzzle Box" 2 "BOX.ZZT"
  link_record "Puzzles" 0 "%c2"
  link_record "Old Puzzle" $FREE_SLOT "OLD.ZZT"
  link_record "Ice Maze" 2 "ICE.ZZT"
  link_record "Town" 0 "TOWN.ZZT"
  link_record "Arcade" 0 "%c3"
  link_record "Lost" 0 "%c4"
} >"$CASE_DIR/grec.dat"
snapshot
start_kelvora
wait_for_text "Press any key"
keys x

main_on_first() {
  expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Swamp Trek")
$(entry_row "Puzzles")
$(entry_row "Town")
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}
main_on_first
expect_cursor_line 22

# Up on the first link stays there, so one Down reaches the second.
keys Up
keys Down
expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$(entry_row "Swamp Trek")
$(marked_row "Puzzles")
$(entry_row "Town")
$(entry_row "Arcade")
$BOX_BOTTOM
$MENU_OPTIONS
EOM

# The free record between the two links of category 2 is not listed.
puzzles_on_first() {
  expect_screen <<EOM
$(name_column "Puzzles") (Category 2)
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Puzzle Box")
$(entry_row "Ice Maze")
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}
keys Right
puzzles_on_first

# Down stops on the last link: a second Down changes nothing, so one Up is back on the first.
keys Down
expect_screen <<EOM
$(name_column "Puzzles") (Category 2)
$BOX_TOP
$FILLER
$(entry_row "Puzzle Box")
$(marked_row "Ice Maze")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
keys Down
keys Up
puzzles_on_first

# Left swaps with the previous category, cursor on the first link each time.
keys Left
main_on_first
keys Left
puzzles_on_first

keys m
main_on_first
keys Down Down Down
expect_screen <<EOM
Main Category
$BOX_TOP
$(entry_row "Puzzles")
$(entry_row "Town")
$(marked_row "Arcade")
$(entry_row "Lost")
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
keys Right
arcade_empty() {
  expect_screen <<EOM
$(name_column "Arcade") (Category 3)
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
}
arcade_empty
expect_cursor_line 20

# A link to category 4, beyond the three of categ.dat, is refused and changes nothing, so Left
# still leads back to category 3, the one before the main category.
keys m
keys Down Down Down Down
expect_screen <<EOM
Main Category
$BOX_TOP
$(entry_row "Town")
$(entry_row "Arcade")
$(marked_row "Lost")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
keys Right
keys Left
arcade_empty

keys q
expect_exit_status 0
expect_terminal_restored
expect_size "$CASE_DIR/rzp.bat" 0
expect_catalogue_unchanged
