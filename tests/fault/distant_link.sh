#!/usr/bin/env bash
# A link listed at a record number a list cannot hold (above 32767): the list build fails and
# goes to the recovery path. In the main category at start-up that recovery's own rebuild fails
# too, so after one key the run ends with a one-line report; inside another category the
# recovery returns to the main category. The record just below the limit lists as any other.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

# fillers COUNT: COUNT links of a category listed nowhere, made by doubling one record.
fillers() {
  local file=$HARNESS/fillers
  link_record "Filler" 5 "FILL.ZZT" >"$file"
  while (($(file_size "$file") < $1 * 72)); do
    cat "$file" "$file" >"$file.twice"
    mv "$file.twice" "$file"
  done
  head -c $(($1 * 72)) "$file"
}

# links RECORD CATEGORY: record 1 is "Way In", a main-category link into category 1; fillers up to
# "Deep", of CATEGORY, at RECORD; three more fillers after it.
links() {
  link_record "Way In" 0 "%c1"
  fillers $(($1 - 2))
  link_record "Deep" "$2" "DEEP.ZZT"
  fillers 3
}

# record of "Deep" | its category | what the user sees | exit status | report
cases=(
  "32767|0|listed in the main category|0|"
  "32768|0|recovery at start-up, then the report|1|kelvora: cannot list grec.dat record 32768: a list holds records up to 32767"
  "40000|0|recovery at start-up, then the report|1|kelvora: cannot list grec.dat record 40000: a list holds records up to 32767"
  "32767|1|listed in category 1|0|"
  "32768|1|recovery on entering category 1, back in the main category|0|"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r record category seen status report <<<"$entry"
  new_case "link of category $category at record $record"
  category_record "Deep Places" >"$CASE_DIR/categ.dat"
  links "$record" "$category" >"$CASE_DIR/grec.dat"
  expect_size "$CASE_DIR/grec.dat" $(((record + 3) * 72))
  snapshot
  start_kelvora
  wait_for_text "Press any key"
  learn_key_wait
  keys x
  way_in_row=$(marked_row "Way In")
  case $seen in
    "listed in the main category")
      expect_line 5 "$way_in_row"
      expect_line 6 "$(entry_row "Deep")"
      keys q
      ;;
    "recovery at start-up, then the report")
      expect_recovery_below_title
      ;;
    "listed in category 1")
      expect_line 5 "$way_in_row"
      keys Right
      expect_line 1 "$(name_column "Deep Places") (Category 1)"
      expect_line 5 "$(marked_row "Deep")"
      keys q
      ;;
    "recovery on entering category 1, back in the main category")
      expect_line 5 "$way_in_row"
      keys Right
      expect_screen_ends "Right arrow key to go into a category, Left for back one

$RECOVERY_LINES"
      keys x
      expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$way_in_row
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
      keys q
      ;;
  esac
  expect_exit_status "$status"
  expect_stderr "$report"
  expect_terminal_restored
  expect_catalogue_unchanged
  expect_size "$CASE_DIR/rzp.bat" 0
done
