#!/usr/bin/env bash
# Building a catalogue by keys alone: a category, a link to it, and links inside it that are
# renamed, deleted and replaced; each step is in the files at once, byte for byte, and typed
# accented letters are stored in code page 437 and drawn back as typed.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

new_case "edit from an empty catalogue"
start_kelvora
wait_for_text "Press any key"
keys x
empty_main() {
  expect_screen <<EOM
Main Category
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
}
empty_main

# Prompts stand below the menu: line 20 under an empty category, 22 under a box.
keys 5
expect_line 20 "New Category Name : "
type_text "Puzzles"
keys Enter
expect_line 21 "Created as category number 1 "
category_record "Puzzles" >"$HARNESS/categ.expected"
expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.expected"
# The key that ends the message is no command: q here must not quit.
keys q
empty_main
exited && fail "the key after the new-category message was taken as a command"

# The address prompt and its 40 columns do not fit on one line, so the response gets its own.
keys 3
expect_line 20 "Link Name : "
type_text "Puzzles"
keys Enter
expect_line 21 "Address (use %c then number for a category) : "
type_text "%c1"
expect_line 22 "%c1"
keys Enter
expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Puzzles")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
link_record "Puzzles" 0 "%c1" >"$HARNESS/grec.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"

keys Right
puzzles_heading="$(name_column "Puzzles") (Category 1)"
puzzles_with() {
  expect_screen <<EOM
$puzzles_heading
$BOX_TOP
$FILLER
$FILLER
$(marked_row "$1")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}
puzzles_empty() {
  expect_screen <<EOM
$puzzles_heading
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
}
puzzles_empty

# Backspace takes back the last typed letter.
keys 3
type_text "Mazz"
keys BSpace
type_text "e"
expect_line 20 "Link Name : Maze"
keys Enter
type_text "MAZE.ZZT"
keys Enter
puzzles_with "Maze"
link_record "Maze" 1 "MAZE.ZZT" >>"$HARNESS/grec.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"

# Renaming keeps the category and the address of the record.
keys 2
expect_line 22 "New Link Name : "
type_text "Town"
keys Enter
puzzles_with "Town"
{
  link_record "Puzzles" 0 "%c1"
  link_record "Town" 1 "MAZE.ZZT"
} >"$HARNESS/grec.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"

# Deleting only marks the record free; name and address stay in the file.
keys 4
puzzles_empty
{
  link_record "Puzzles" 0 "%c1"
  link_record "Town" $FREE_SLOT "MAZE.ZZT"
} >"$HARNESS/grec.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"

# The next new link takes the free record instead of growing the file. Backspace takes back a
# whole accented letter, not one of its UTF-8 bytes.
keys 3
type_text "Caféé"
keys BSpace
type_text " Noir"
expect_line 20 "Link Name : Café Noir"
keys Enter
type_text "CAFE.ZZT"
keys Enter
puzzles_with "Café Noir"
{
  link_record "Puzzles" 0 "%c1"
  link_record "Caf\x82 Noir" 1 "CAFE.ZZT"
} >"$HARNESS/grec.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"

keys q
expect_exit_status 0
expect_terminal_restored
expect_stderr ""
expect_size "$CASE_DIR/rzp.bat" 0
expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"
