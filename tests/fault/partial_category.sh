#!/usr/bin/env bash
# A categ.dat that ends in a partial record, reached by category links whose number carries a
# fraction: one that rounds into the partial record shows its bytes and then blanks in the
# heading, one past the fraction of a record that exists is refused, and none of it changes a
# file.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

LINKS=("Into 2.6" "Into 2.7" "Into 2.5")

# main_screen CURSOR: the main category with the cursor on link CURSOR.
main_screen() {
  local rows=("$FILLER" "$FILLER") link
  for link in "${LINKS[@]}"; do rows+=("$(entry_row "$link")"); done
  rows+=("$FILLER" "$FILLER")
  rows[$1 + 1]=$(marked_row "${LINKS[$1 - 1]}")
  expect_screen <<EOM
Main Category
$BOX_TOP
$(printf '%s\n' "${rows[@]:$(($1 - 1)):5}")
$BOX_BOTTOM
$MENU_OPTIONS
EOM
}

# cursor | heading after the right arrow, or "refused"
cases=(
  "1|$(name_column "Half Written Categor") (Category 2.6)"
  "2|refused"
  "3|$(name_column "Puzzles") (Category 2.5)"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r cursor heading <<<"$entry"
  new_case "right arrow on ${LINKS[cursor - 1]}"
  # Two records and 20 bytes: 80/30, about 2.67 categories.
  {
    category_record "Adventures"
    category_record "Puzzles"
    printf '%s' "Half Written Categor"
  } >"$CASE_DIR/categ.dat"
  expect_size "$CASE_DIR/categ.dat" 80
  for link in "${LINKS[@]}"; do link_record "$link" 0 "%c${link#Into }"; done >"$CASE_DIR/grec.dat"
  snapshot
  start_kelvora
  wait_for_text "Press any key"
  keys x
  repeat_key $((cursor - 1)) Down
  main_screen "$cursor"
  keys Right
  if [[ $heading == refused ]]; then
    # A refusal shows nothing; the key after it shows that the main category is still current.
    keys Up
    main_screen $((cursor - 1))
  else
    # A number with a fraction lists no link.
    expect_screen <<EOM
$heading
$EMPTY_BLOCK
$MENU_OPTIONS
EOM
  fi
  keys q
  expect_exit_status 0
  expect_stderr ""
  expect_terminal_restored
  expect_catalogue_unchanged
done
