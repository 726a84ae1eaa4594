#!/usr/bin/env bash
# Catalogue files of random bytes, in names of every byte value and more links to a category than
# a list holds: browsing them never ends the program, never lets a stored byte reach the terminal
# as a control (the layout holds, no attribute but green appears, and the pane's title and modes
# stay as they were), and changes no file when no editing key is pressed. The chosen control
# bytes, and an address that would break the hand-off script, are control_bytes.sh's.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

if ! command -v python3 >/dev/null; then
  echo "SKIP: python3 makes the random files" >&2
  exit "$SKIPPED"
fi

# generate: a grec.dat of 1 MiB (14563 records and 40 bytes) and a categ.dat of 607 bytes (20
# records and 7 bytes), from Python's generator seeded with 1, whose getrandbits sequence is the
# same in every Python 3. Only the category fields are fixed: every 97th record belongs to the
# main category and every 97th from record 50 on to category 7, 150 each, more than a list holds;
# the 21st main-category link leads to category 7.
generate() {
  python3 - "$CASE_DIR" <<'EOF'
import random
import struct
import sys

directory = sys.argv[1]
rng = random.Random(1)
size = 1 << 20
links = bytearray(rng.getrandbits(8 * size).to_bytes(size, "little"))
names = rng.getrandbits(8 * 607).to_bytes(607, "little")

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
start = (21 * 97 - 1) * 72 + 32
links[start:start + 4] = b"%c7 "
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

new_case "browse random names"
generate
snapshot
start_kelvora
wait_for_text "Press any key"
PANE_STATE=$(pane_state)
keys x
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
keys q
expect_quit_left_catalogue_alone
