#!/usr/bin/env bash
# kelvora-catalogue show on a real 80x25 terminal in tmux: the heading on the top line, the board
# in the rows below it and the shell's next line on the last, nothing scrolled off the top; for a
# ZZT board of 25 rows and a Super ZZT board of 80. The argument is the kelvora-catalogue binary.
set -euo pipefail
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh" "$1"

WORLDS=$(dirname "$0")/../../../shared/zzt-worlds/whole
if [[ ! -d $WORLDS ]]; then
  echo "SKIP: no real worlds at $WORLDS" >&2
  exit 77
fi

# show_in_pane ARGS...: show ARGS in CASE_DIR on a new 80x25 pane, whose shell then writes
# ENDED_MARK on the line below.
show_in_pane() {
  local args
  printf -v args "%q " "$@"
  cat >"$HARNESS/run.sh" <<EOF2
cd '$CASE_DIR'
'$KELVORA' show $args 2> '$HARNESS/stderr'
echo \$? > '$HARNESS/status'
printf '%s' "$ENDED_MARK"
EOF2
  tmx -f /dev/null new-session -d -s e2e -x 80 -y 25 "bash '$HARNESS/run.sh'; sleep 600"
  # shellcheck disable=SC2034 # lib.sh's end_case removes the socket
  SOCKET_PATH=$(tmx display-message -p '#{socket_path}')
  wait_until "the screen to show '$ENDED_MARK'" screen_has "$ENDED_MARK"
}

# expect_fitted HEADING: the top line begins with HEADING, the last is the shell's, and no line
# went into the pane's history.
expect_fitted() {
  [[ $(<"$HARNESS/status") == 0 ]] || fail "show ended with status $(<"$HARNESS/status")"
  local history
  history=$(tmx display-message -p -t e2e '#{history_size}')
  [[ $history == 0 ]] || fail "$history lines scrolled off the top"
  [[ $(screen | sed -n 1p) == "$1"* ]] || fail "the top line is not the heading '$1'"
  [[ $(screen -N | sed -n 25p) == "$ENDED_MARK"* ]] || fail "the last line is not the shell's"
}

new_case "a ZZT board of 25 rows under its heading"
cp "$WORLDS/ruzzt_DEFAULT.ZZT" "$CASE_DIR/DEFAULT.ZZT"
show_in_pane DEFAULT.ZZT
expect_fitted "DEFAULT (DEFAULT.ZZT), board 0 of 0-1: Title screen [rows 1-23 of 25]"

new_case "a Super ZZT board of 96 by 80, cut around the player"
cp "$WORLDS/szt_MONSTER.SZT" "$CASE_DIR/MONSTER.SZT"
show_in_pane --board 3 MONSTER.SZT
expect_fitted "MONSTER (MONSTER.SZT), board 3 of 0-7: Level 3 [rows "
[[ $(screen) == *"☻"* ]] || fail "the player is not in the view"

echo "PASS: show on a terminal"
