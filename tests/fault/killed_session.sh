#!/usr/bin/env bash
# The program killed outright (SIGKILL, which nothing can catch) after a session of edits, while
# it waits at the menu, at a prompt or after a new category: the files hold, byte for byte, the
# whole records of every command that finished and nothing of the one that was cut short.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

# A new link, a renamed link, a deleted one, a new category, then inside category 1 a renamed
# category and a changed address. Each step waits for the screen that shows it done.
SESSION="key 3; type Town; key Enter; type TOWN.ZZT; key Enter; see ║ Town;
  key Down; see »Swamp Trek; key 2; type Swamp Walk; key Enter; see »Swamp Walk;
  key Down; see »Town; key 4; line 5 $FILLER;
  key 5; type Riddles; key Enter; see Created as category number 2; key x;
  key Up Up; see »Adventures; key Right; see (Category 1);
  key 1; type Quests; key Enter; line 1 $(name_column Quests) (Category 1);
  key 6; type MAZE2.ZZT; key Enter"
SESSION=${SESSION//$'\n'/}

categories_after() {
  category_record "Quests"
  category_record "Riddles"
}
with_third() {
  categories_after
  category_record "Third"
}
links_after() {
  link_record "Adventures" 0 "%c1"
  link_record "Swamp Walk" 0 "SWAMP.ZZT"
  link_record "Old Maze" 1 "MAZE2.ZZT"
  link_record "Town" "$FREE_SLOT" "TOWN.ZZT"
}

CATEGORY_1="$(name_column Quests) (Category 1)
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Old Maze")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS"

# where it waits | steps that bring it there after the session | categ.dat then
cases=(
  "the menu||categories_after"
  "new link's name prompt|key 3; type Half; see Link Name : Half|categories_after"
  "new link's address prompt|key 3; type Half; key Enter; type HALF.ZZT; see HALF.ZZT|categories_after"
  "rename link's prompt|key 2; type Partial; see New Link Name : Partial|categories_after"
  "the new category's key wait|key 5; type Third; key Enter; see Created as category number 3|with_third"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r where steps expected_categories <<<"$entry"
  new_case "killed at $where"
  category_record "Adventures" >"$CASE_DIR/categ.dat"
  {
    link_record "Adventures" 0 "%c1"
    link_record "Swamp Trek" 0 "SWAMP.ZZT"
    link_record "Old Maze" 1 "MAZE.ZZT"
  } >"$CASE_DIR/grec.dat"
  start_kelvora
  wait_for_text "Press any key"
  keys x
  wait_for_text "»Adventures"
  play "$SESSION"
  # The last command of the session has finished once its redraw shows no prompt.
  expect_screen <<<"$CATEGORY_1"
  [[ -n $steps ]] && play "$steps"
  pid=$(kelvora_pid)
  kill -KILL "$pid"
  expect_exit_status 137
  expect_stderr ""
  $expected_categories >"$HARNESS/categ.expected"
  expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.expected"
  links_after >"$HARNESS/grec.expected"
  expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.expected"
  expect_size "$CASE_DIR/rzp.bat" 0
  expect_directory_holds categ.dat grec.dat rzp.bat
done
