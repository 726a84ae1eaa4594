#!/usr/bin/env bash
# What the world around the program does to it: standard descriptors it was started without, a
# stop and resume from the shell, and keys typed before it took the terminal.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

# A catalogue whose bytes would do damage if read as keys ('4' deletes the link) or written over
# by the screen.
catalogue() {
  category_record "Top 4" >"$CASE_DIR/categ.dat"
  link_record "Maze" 0 "MAZE.ZZT" >"$CASE_DIR/grec.dat"
  snapshot
}

for closed in 'standard input' 'standard output'; do
  new_case "started with $closed closed"
  catalogue
  status=0
  if [[ $closed == 'standard input' ]]; then
    (cd "$CASE_DIR" && "$KELVORA" <&- >/dev/null 2>"$HARNESS/stderr") || status=$?
    ((status == 1)) || fail "exit status $status, expected 1 for a keyboard that is not there"
    grep -qx 'kelvora: keyboard input closed' "$HARNESS/stderr" ||
      fail "report: $(cat "$HARNESS/stderr")"
  else
    (cd "$CASE_DIR" && printf 'xq' | "$KELVORA" >&- 2>"$HARNESS/stderr") || status=$?
    ((status == 0)) || fail "exit status $status, expected 0; stderr: $(cat "$HARNESS/stderr")"
  fi
  expect_catalogue_unchanged
done

new_case "stopped with Ctrl-Z and resumed"
catalogue
# Job control needs an interactive shell in the pane. Not bash: it puts back terminal settings
# of its own when a job stops, which would hide a program that left the terminal raw.
command -v dash >/dev/null || fail "the stop and resume case needs dash"
tmx -f /dev/null new-session -d -s e2e -x 80 -y 25 "PS1='shell> ' dash -i"
SOCKET_PATH=$(tmx display-message -p '#{socket_path}')
wait_until "the shell to start" screen_has 'shell>'
stty_before=$(pane_stty)
type_text "cd '$CASE_DIR' && '$KELVORA'"
keys Enter
wait_for_text "Kelvora 2.0"
keys x
wait_for_text "Main Category"
keys C-z
wait_for_text "Stopped"
[[ $(pane_stty) == "$stty_before" ]] || fail "the terminal stayed raw while the program was stopped"
type_text "fg"
keys Enter
keys Down
# The whole screen, not just a heading: the menu from before the stop may still be in view above
# the shell's lines, and only a redraw clears those away.
expect_screen <<EOM
Main Category
$BOX_TOP
$FILLER
$FILLER
$(marked_row "Maze")
$FILLER
$FILLER
$BOX_BOTTOM
$MENU_OPTIONS
EOM
[[ $(screen -e | head -1) == $'\e[32mMain Category' ]] ||
  fail "the menu was not drawn again in green"
keys q
# The menu cleared the screen, so the prompt below it is the shell's after the quit.
shell_prompt_shown() { (($(screen | grep -c '^shell>') >= 1)); }
wait_until "the shell prompt after the quit" shell_prompt_shown
[[ $(pane_stty) == "$stty_before" ]] || fail "the terminal was not restored after the quit"

new_case "a key typed before the program took the terminal"
catalogue
SETUP="read -r -t 30 _ < '$HARNESS/go'"
mkfifo "$HARNESS/go"
start_kelvora
# The key is typed while the shell still holds the terminal in its ordinary mode; then the
# program starts and finds it waiting. The terminal echoes a byte once it is in the input queue.
keys y
wait_for_text y
echo >"$HARNESS/go"
wait_for_text "Main Category"
keys q
expect_exit_status 0

new_case "a hang-up it was started to ignore"
catalogue
SETUP="trap '' HUP"
start_kelvora
wait_for_text "Kelvora 2.0"
kill -HUP "$(kelvora_pid)"
keys x
wait_for_text "Main Category"
keys q
expect_exit_status 0

new_case "piped input with CR LF line ends, a pair cut between two reads"
# The fifo lets the test hold the LF back until the CR has been read and has ended the name.
mkfifo "$HARNESS/keys"
(cd "$CASE_DIR" && "$KELVORA" <"$HARNESS/keys" >"$HARNESS/screen" 2>"$HARNESS/stderr"
  echo $? >"$HARNESS/status") &
exec 3>"$HARNESS/keys"
printf 'x3name\r' >&3
address_prompt() { grep -qF 'Address (use %c' "$HARNESS/screen"; }
wait_until "the address prompt" address_prompt
printf '\naddr\r\nq' >&3
exec 3>&-
wait_until "the program to exit" exited
[[ $(cat "$HARNESS/status") == 0 ]] || fail "exit status $(cat "$HARNESS/status"): $(cat "$HARNESS/stderr")"
link_record "name" 0 "addr" >"$HARNESS/expected"
expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/expected"
