#!/usr/bin/env bash
# Catalogue files of random bytes: browsing them never ends the program, never lets a stored
# byte reach the terminal as a control (the layout holds, no attribute but green appears, and the
# pane's title and modes stay as they were), and changes no file when no editing key is pressed.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

if ! command -v python3 >/dev/null; then
  echo "SKIP: python3 makes the random files" >&2
  exit "$SKIPPED"
fi

# generate MODE: a grec.dat of 1 MiB (14563 records and 40 bytes) and a categ.dat of 607 bytes
# (20 records and 7 bytes), from Python's generator seeded with 1, whose getrandbits sequence is
# the same in every Python 3. "noise" keeps every byte random: with this seed no record belongs
# to the main category. "listed" fixes only the category fields: every 97th record belongs to the
# main category and every 97th from record 50 on to category 7, 150 each, more than a list
# holds; the 21st main-category link leads to category 7, and the premise of the refused launch
# below is checked here.
generate() {
  python3 - "$1" "$CASE_DIR" <<'EOF'
import random
import struct
import sys

mode, directory = sys.argv[1:]
rng = random.Random(1)
size = 1 << 20
links = bytearray(rng.getrandbits(8 * size).to_bytes(size, "little"))
names = rng.getrandbits(8 * 607).to_bytes(607, "little")


def address(record):
    return slice((record - 1) * 72 + 32, record * 72)


if mode == "listed":
    for record in range(1, size // 72 + 1):
        at = (record - 1) * 72 + 30
        (category,) = struct.unpack_from("<h", links, at)
        if record % 97 == 0:
            category = 0
        elif record % 97 == 50:
            category = 7
        elif category in (0, 7):
            category ^= 0x100
        struct.pack_into("<h", links, at, category)
    start = address(21 * 97).start
    links[start:start + 4] = b"%c7 "
    fourth = links[address(4 * 97)]
    assert any(b in b"\r\n\0\x1a" for b in fourth), "the 4th link's address breaks no line"
    assert not fourth.startswith(b"%c"), "the 4th link's address is a category link"
with open(directory + "/grec.dat", "wb") as out:
    out.write(links)
with open(directory + "/categ.dat", "wb") as out:
    out.write(names)
EOF
}

line_of() { screen | sed -n "$1p"; }
row_is_filler() { [[ $(line_of "$1") == "$FILLER" ]]; }
row_is_marked() { [[ $(line_of "$1") == ║»* ]]; }
row_is_entry() { [[ $(line_of "$1") == "║ "* && $(line_of "$1") != "$FILLER" ]]; }

# window_is KINDS: the five rows of the box, top to bottom, are of these kinds (filler, marked,
# entry); the screen is polled until they are.
window_matches() {
  local row=3 kind
  for kind in "$@"; do
    "row_is_$kind" "$row" || return 1
    row=$((row + 1))
  done
}
expect_window() { wait_until "the window to show $*" window_matches "$@"; }

heading_is_category_7() {
  local heading
  heading=$(line_of 1)
  [[ $heading == *" (Category 7)" && $(columns "$heading") == 43 ]]
}

# Every check of a screen that random names may have drawn.
expect_clean_screen() {
  expect_menu_layout
  expect_only_green
  expect_pane_state "$PANE_STATE"
}

for mode in noise listed; do
  new_case "browse $mode"
  generate "$mode"
  snapshot
  start_kelvora
  wait_for_text "Press any key"
  PANE_STATE=$(pane_state)
  keys x
  if [[ $mode == noise ]]; then
    expect_screen <<<"$MAIN_EMPTY"
    # Down x20, right, left, m, up: nothing to enter or launch in an empty category.
    repeat_key 20 Down
    keys Right Left m Up
    expect_screen <<<"$MAIN_EMPTY"
    expect_only_green
    expect_pane_state "$PANE_STATE"
    keys q
  else
    expect_window filler filler marked entry entry
    expect_clean_screen
    repeat_key 20 Down
    expect_window entry entry marked entry entry
    expect_clean_screen
    keys Right
    wait_until "the heading of category 7, 43 columns wide" heading_is_category_7
    expect_window filler filler marked entry entry
    expect_clean_screen
    # Far past the end: the cursor stops on the last link the list holds.
    repeat_key 120 Down
    expect_window entry entry marked filler filler
    expect_clean_screen
    keys Left
    expect_line 1 "Main Category"
    expect_window filler filler marked entry entry
    keys m Up Down Down Down
    expect_window entry entry marked entry entry
    expect_clean_screen
    # The fourth link's address holds a byte that would break the hand-off script's line: its
    # launch is refused.
    keys Right
    wait_for_recovery
    expect_only_green
    expect_pane_state "$PANE_STATE"
    keys x
    expect_window filler filler marked entry entry
    expect_clean_screen
    keys q
  fi
  expect_quit_left_catalogue_alone
done
