#!/usr/bin/env bash
# Names holding control bytes and whole control sequences (an erase, a window title) are drawn
# as their code page 437 glyphs, so the layout, the colours and the pane's title stay intact; an
# address holding a line break, which would add a command to the hand-off script, is refused at
# launch and leaves the script empty.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

new_case "control bytes in names and an address"
raw_field 30 'Hacked\e]0;pwned\aCat' >"$CASE_DIR/categ.dat"
{
  raw_link_record 'Esc\e[2JClear' 0 "ESC.ZZT"
  raw_link_record 'Bell\aRing' 0 "BELL.ZZT"
  raw_link_record 'CR\rLF\nEnd' 0 "CRLF.ZZT"
  raw_link_record 'Nul\0Byte' 0 "NUL.ZZT"
  raw_link_record 'Title\e]0;x\a' 0 '%zGAMES.ZIP\r\nDEL *.*'
  raw_link_record 'Del\x7fNbsp\xff' 0 "%c1"
} >"$CASE_DIR/grec.dat"
expect_size "$CASE_DIR/grec.dat" $((6 * 72))
snapshot

# As drawn: ESC is ←, BEL •, CR ♪, LF ◙, NUL a blank, DEL ⌂ and 0xFF a no-break space.
ESC_ROW="Esc←[2JClear"
BELL_ROW="Bell•Ring"
CRLF_ROW="CR♪LF◙End"
NUL_ROW="Nul Byte"
TITLE_ROW="Title←]0;x•"
DEL_ROW="Del⌂Nbsp"$'\u00a0'

# main_window ROWS...: the main category with these five rows, the middle one under the cursor;
# "-" is a filler row.
main_window() {
  local number=0 name rows=()
  for name in "$@"; do
    number=$((number + 1))
    if [[ $name == - ]]; then
      rows+=("$FILLER")
    elif ((number == 3)); then
      rows+=("$(marked_row "$name")")
    else
      rows+=("$(entry_row "$name")")
    fi
  done
  expect_screen <<EOM
Main Category
$BOX_TOP
$(printf '%s\n' "${rows[@]}")
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}

start_kelvora
wait_for_text "Press any key"
PANE_STATE=$(pane_state)
keys x
main_window - - "$ESC_ROW" "$BELL_ROW" "$CRLF_ROW"
keys Down Down
main_window "$ESC_ROW" "$BELL_ROW" "$CRLF_ROW" "$NUL_ROW" "$TITLE_ROW"
expect_only_green
expect_pane_state "$PANE_STATE"
keys Down Down
main_window "$CRLF_ROW" "$NUL_ROW" "$TITLE_ROW" "$DEL_ROW" -
keys Right
expect_screen_ends "Right arrow key to go into a category, Left for back one

$RECOVERY_LINES"
keys x
main_window - - "$ESC_ROW" "$BELL_ROW" "$CRLF_ROW"
keys Down Down Down Down Down
main_window "$NUL_ROW" "$TITLE_ROW" "$DEL_ROW" - -
keys Right
expect_screen <<EOM
$(name_column "Hacked←]0;pwned•Cat") (Category 1)
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
expect_only_green
expect_pane_state "$PANE_STATE"
keys q
expect_quit_left_catalogue_alone
