#!/usr/bin/env bash
# Writes that do not fit: past a file size limit, with SIGXFSZ at its default so that the program
# itself must turn the limit into a failed write rather than die of the signal, and on a file
# system that is really full. Each failure goes to the recovery path, which returns to the start
# of the main category; the files keep the whole records they held and no temporary hand-off
# script is left behind. Which bytes reach the file is for the unit tests; these are the screens.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

if ! env --default-signal=XFSZ true 2>/dev/null; then
  echo "SKIP: env cannot reset SIGXFSZ to its default here" >&2
  exit "$SKIPPED"
fi
# limited KIB: the program under a file size limit of KIB (bash counts ulimit -f in blocks of 1024
# bytes), SIGXFSZ at its default whatever the harness left it at.
# shellcheck disable=SC2016 # "$kelvora" is the wrapper's to expand
limited() { echo "ulimit -f $1; exec env --default-signal=XFSZ \"\$kelvora\""; }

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

# --- Past a file size limit ---------------------------------------------------------------------

# 9 KiB is exactly 128 links: a way from the main category through category 2 into the empty
# category 1, a world, and fillers in category 3, which has no record and is listed nowhere.
size_limit_catalogue() {
  {
    category_record "Adventures"
    category_record "Puzzles"
  } >"$CASE_DIR/categ.dat"
  {
    link_record "Puzzles" 0 "%c2"
    link_record "Swamp Trek" 0 "SWAMP.ZZT"
    link_record "Adventures" 2 "%c1"
    for ((record = 4; record <= 128; record++)); do
      link_record "Filler $record" 3 "FILL.ZZT"
    done
  } >"$CASE_DIR/grec.dat"
  expect_size "$CASE_DIR/grec.dat" $((9 * 1024))
}

MENU_END='Right arrow key to go into a category, Left for back one\n'
LINK_PROMPTS='Link Name : Lost Maze\nAddress (use %c then number for a category) :\nLOST.ZZT'

# what fails | limit in KiB | steps from the main category | the screen above the recovery lines,
# as printf %b text
cases=(
  # In category 1 by way of category 2, so the recovery has a previous category to forget.
  "a new link, under its prompts|9|key Right; see »Adventures; key Right; see Category Empty; key 3; type Lost Maze; key Enter; type LOST.ZZT; key Enter|$LINK_PROMPTS"
  # The one write without a size check of its own: the kernel sends SIGXFSZ.
  "a launch, under the menu|0|key Down; see »Swamp Trek; key Right|$MENU_END"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r what limit steps above <<<"$entry"
  printf -v above '%b' "$above"
  new_case "$what, with a size limit of $limit KiB"
  size_limit_catalogue
  snapshot
  start_wrapped "$(limited "$limit")"
  wait_for_text "Press any key"
  keys x
  main_screen
  play "$steps"
  expect_screen_ends "$above
$RECOVERY_LINES"
  keys x
  main_screen
  # Back to the start of the main category with no history: Left stays there.
  keys Down
  wait_for_text "║»Swamp Trek"
  keys Left
  main_screen
  keys q
  expect_quit_left_catalogue_alone
done

# --- A file system that is full -----------------------------------------------------------------

if ((EUID == 0)); then
  private_mounts="unshare --mount --propagation private"
else
  private_mounts="unshare --map-root-user --mount --propagation private"
fi
# shellcheck disable=SC2086,SC2016 # the command is several words; $1 is the inner shell's
if ! command -v unshare >/dev/null ||
  ! $private_mounts sh -c 'mount -t tmpfs -o size=16k tmpfs "$1"' sh "$E2E_ROOT" 2>/dev/null; then
  echo "NOTE: no private mount namespace with a tmpfs allowed here, so no case on a full disk" >&2
  exit 0
fi

new_case "new links until the file system is full"
# 55 records take most of one 4 KiB page, and a filler takes every other page of a 16 KiB tmpfs:
# a few new links fit, and then one lies across the page boundary, which a full disk cuts short.
FIRST_RECORDS=55
staged=$HARNESS/staged
mkdir "$staged" "$HARNESS/after"
: >"$staged/categ.dat"
{
  link_record "Start" 0 "START.ZZT"
  for ((record = 2; record <= FIRST_RECORDS; record++)); do
    link_record "Filler $record" 3 "FILL.ZZT"
  done
} >"$staged/grec.dat"
# The tmpfs is mounted over the case directory inside the program's own mount namespace and goes
# away with it, so the files are copied out for the checks once the program has ended.
# shellcheck disable=SC2016 # expanded by the shell inside the namespace
start_wrapped "exec $private_mounts sh -c '"'
  mount -t tmpfs -o size=16k tmpfs "$1" && cd "$1" && cp "$2/categ.dat" "$2/grec.dat" . &&
    { dd if=/dev/zero of=filler bs=4096 2>/dev/null || :; } || exit 99
  "$0"
  status=$?
  cp categ.dat grec.dat rzp.bat "$3"
  exit $status'"' \"\$kelvora\" '$CASE_DIR' '$staged' '$HARNESS/after'"
wait_for_text "Press any key"
keys x
wait_for_text "»Start"
prompt_settled() { recovery_shown || ! screen_has "$1"; }
added=0
for ((link = 1; link <= 20; link++)); do
  keys 3
  type_text "Link $link"
  wait_for_text "Link Name : Link $link"
  keys Enter
  type_text "LINK$link.ZZT"
  wait_for_text "LINK$link.ZZT"
  keys Enter
  wait_until "the new link to be listed or the recovery lines" prompt_settled "Link Name : Link $link"
  recovery_shown && break
  added=$link
done
recovery_shown || fail "20 new links fitted on a 16 KiB file system"
((added >= 1)) || fail "not even the first new link fitted, so the disk was full from the start"
keys x
expect_line 1 "Main Category"
expect_line 5 "$(marked_row "Start")"
keys q
expect_exit_status 0
expect_stderr ""
expect_terminal_restored
{
  cat "$staged/grec.dat"
  for ((link = 1; link <= added; link++)); do link_record "Link $link" 0 "LINK$link.ZZT"; done
} >"$HARNESS/grec.expected"
# Whole records only: what the full disk let through of the failed one is gone again.
expect_same_bytes "$HARNESS/after/grec.dat" "$HARNESS/grec.expected"
expect_size "$HARNESS/after/categ.dat" 0
expect_size "$HARNESS/after/rzp.bat" 0
