#!/usr/bin/env bash
# The README's first run, as a newcomer does it: its commands copied in order into a shell, in a
# copy of the checkout as a fresh clone has it, with a home directory of its own. The placeholders
# /path/to/ name this test's fixtures, and KELVORA_GAME a stand-in game; nothing else is changed.
# Arguments: the source directory, the end-to-end helpers (lib.sh), the stand-in game (a Python
# script that behaves as ZZT does: tests/wrapper/zzt_like_game.py).
set -euo pipefail
source_dir=$1
e2e_lib=$2
game=$3

# shellcheck source=../e2e/lib.sh
source "$e2e_lib" /bin/true
new_case "the README's first run"
# The first command builds the whole project from nothing.
BUILD_WAIT_SECONDS=${KELVORA_BUILD_WAIT_SECONDS:-900}

clone=$E2E_ROOT/checkout
home=$E2E_ROOT/home
fixtures=$E2E_ROOT/fixtures
mkdir -p "$clone" "$home" "$fixtures"
# What a clone would hold: the tracked files and the new ones git does not ignore, as they are.
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar --no-recursion -cf - 2>/dev/null) | tar -xf - -C "$clone"

# TOWN.ZIP holds TOWN.ZZT, whose stored name "Town of ZZT" is no DOS name: the game can reload it
# only from the copy the launch makes.
python3 - "$fixtures" <<'PY'
import struct, sys, zipfile
name = b"Town of ZZT"
header = struct.pack("<hh", -1, 0) + bytes(0x19) + bytes([len(name)]) + name.ljust(20, b"\0")
world = header.ljust(512, b"\0")[:0x32] + b"the town's first board" + bytes(480)
with zipfile.ZipFile(sys.argv[1] + "/TOWN.ZIP", "w") as archive:
    archive.writestr("TOWN.ZZT", world)
PY
printf 'stand-in for ZZT.EXE\n' >"$fixtures/ZZT.EXE"
printf 'stand-in for ZZT.DAT\n' >"$fixtures/ZZT.DAT"

# The commands of the README's "First run" block, /path/to/ made this test's fixtures.
mapfile -t commands < <(awk '
  /^## First run/ { section = 1; next }
  section && /^```sh/ { block = 1; next }
  block && /^```/ { exit }
  block { print }' "$clone/README.md" | sed "s#/path/to/#$fixtures/#g")
((${#commands[@]} > 0)) || fail "no commands in the README's First run section"

# What the numbered steps after the block say the screen shows, in one line, as the README's
# lines break where they like.
steps=$(awk '
  /^## First run/ { section = 1; next }
  section && /^## / { exit }
  section && /^[0-9]+\. / { steps = 1 }
  steps { print }' "$clone/README.md" | tr -s ' \n' '  ')
step() { sed -n "s/.*\b$1\. \(.*\)/\1/p" <<<"$steps" | sed "s/ $(($1 + 1))\. .*//"; }
step4=$(step 4)
# The number the README says New Category shows, and the address it says to link it with.
number=$(sed -n 's/.*"Created as category number \([0-9]*\)".*/\1/p' <<<"$step4")
[[ -n $number ]] || fail "step 4 names no category number: $step4"
[[ $step4 == *"\`%c$number\`"* ]] || fail "step 4 does not link category $number with %c$number"

# The pane's shell records each command's exit status, one line each, before its next prompt.
cat >"$HARNESS/shell.sh" <<SH
export HOME='$home' KELVORA_GAME='python3 $game'
cd '$clone'
PROMPT_COMMAND='echo \$? >> "$HARNESS/statuses"'
PS1='$ '
SH
: >"$HARNESS/statuses"
tmx -f /dev/null new-session -d -s e2e -x 80 -y 25 \
  "bash --noprofile --rcfile '$HARNESS/shell.sh' -i 2>'$HARNESS/stderr'"
SOCKET_PATH=$(tmx display-message -p '#{socket_path}')

statuses() { wc -l <"$HARNESS/statuses"; }
# A line of the screen (scrolled-off lines included) that matches the extended regular
# expression $1.
screen_matches() { screen -S - | grep -qE -- "$1"; }
wait_for_match() { wait_until "the screen to show /$1/" screen_matches "$1"; }
no_text() { ! screen_has "$1"; }
CATEGORY_NAME='Imported [0-9]{4}-[0-9]{2}-[0-9]{2}'
MY_CATEGORY='My favourites'
# What the stand-in game loaded by the world's stored name, from where it was started.
loaded() { cat "$home"/zzt/.play/*/LOADED.TXT 2>/dev/null | tr -d '\0'; }
played() { [[ -n $(loaded) ]]; }
finished() { (($(statuses) >= $1)); }
# The first prompt writes a status of its own.
wait_until "the shell's first prompt" finished 1

# run_command N: types command N as the README writes it and answers the catalogue where it
# starts one; waits until the shell has its status.
done_count=1
for command in "${commands[@]}"; do
  # The shell's prompts and echo go to a file: the screen shows what the commands print, and
  # from a cleared screen only this command's.
  tmx send-keys -R -t e2e \; clear-history -t e2e
  type_text "$command"
  keys Enter
  case $command in
  scripts/run*)
    WAIT_SECONDS=$BUILD_WAIT_SECONDS wait_for_text "Kelvora 2.0"
    keys Space
    wait_for_text "Category Empty"
    keys q
    ;;
  tovka*)
    # Step 2: the title, then the main category listing the import's category.
    wait_for_text "Kelvora 2.0"
    keys Space
    wait_for_match "║»$CATEGORY_NAME"
    # Step 3: the world by its stored name; played, the catalogue back at its title, and
    # Recently played in the main category.
    keys Right
    wait_for_text "Town of ZZT"
    keys Right
    wait_until "the stand-in game to run" played
    wait_for_text "Kelvora 2.0"
    keys Space
    wait_for_text "$(entry_row "Recently played")"
    # Step 4: the category number the README says, a link to it last in the main category.
    keys 5
    wait_for_text "New Category Name :"
    type_text "$MY_CATEGORY"
    keys Enter
    wait_for_text "Created as category number $number"
    keys Space
    wait_until "the main category after New Category" no_text "Created as category number"
    keys 3
    wait_for_text "Link Name :"
    type_text "$MY_CATEGORY"
    keys Enter
    wait_for_text "Address (use %c then number for a category) :"
    type_text "%c$number"
    keys Enter
    wait_for_text "$(entry_row "$MY_CATEGORY")"
    keys Down Down
    wait_for_text "$(marked_row "$MY_CATEGORY")"
    keys Right
    wait_for_text "$(name_column "$MY_CATEGORY") (Category $number)"
    wait_for_text "Category Empty"
    keys Left
    wait_for_text "Main Category"
    # Step 5.
    keys q
    ;;
  esac
  done_count=$((done_count + 1))
  WAIT_SECONDS=$BUILD_WAIT_SECONDS wait_until "'$command' to end" finished "$done_count"
  status=$(sed -n "${done_count}p" "$HARNESS/statuses")
  [[ $status == 0 ]] || fail "'$command' ended with status $status"
  case $command in
  kelvora-catalogue\ import*)
    # Step 1: what the import printed names the category it added.
    wait_until "the import to list the category it added" screen_matches "$CATEGORY_NAME"
    ;;
  esac
done

[[ $(loaded) == "the town's first board"* ]] || fail "the game loaded '$(loaded)', not the world"
end_case
echo "PASS: the README's first run"
