# shellcheck shell=bash disable=SC2034 # the constants are for the scripts that source this file
# Helpers for the end-to-end tests. A test script sets -euo pipefail and sources this file with the
# kelvora binary as its argument; every case then gets its own directory and its own tmux server.

KELVORA=$(realpath "$1")
E2E_ROOT=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-e2e.XXXXXX")
# Generous, since the tests run in parallel on a loaded machine; a healthy wait ends far sooner.
WAIT_SECONDS=${KELVORA_E2E_WAIT_SECONDS:-15}
CASE_NUMBER=0
CASE_NAME=
SOCKET=
SOCKET_PATH=
unset TMUX

command -v tmux >/dev/null || { echo "FAIL: the end-to-end tests need tmux" >&2; exit 1; }

end_case() {
  if [[ -n $SOCKET ]]; then
    tmux -L "$SOCKET" kill-server 2>/dev/null || true
    # A killed server leaves its socket file behind.
    [[ -n $SOCKET_PATH ]] && rm -f "$SOCKET_PATH"
    SOCKET=
    SOCKET_PATH=
  fi
}

cleanup() {
  end_case
  rm -rf "$E2E_ROOT"
}
trap cleanup EXIT

# new_case NAME: CASE_DIR is the fresh directory the program will run in; HARNESS holds what the
# pane's shell records about the run (stty settings, exit status, stderr), apart from the catalogue.
new_case() {
  end_case
  CASE_NUMBER=$((CASE_NUMBER + 1))
  CASE_NAME=$1
  CASE_DIR=$E2E_ROOT/$CASE_NUMBER/dir
  HARNESS=$E2E_ROOT/$CASE_NUMBER/harness
  mkdir -p "$CASE_DIR" "$HARNESS"
  SOCKET=kelvora-e2e-$$-$CASE_NUMBER
}

tmx() { tmux -L "$SOCKET" "$@"; }

screen() { tmx capture-pane -p -t e2e "$@"; }

fail() {
  echo "FAIL [$CASE_NAME]: $*" >&2
  if [[ -n $SOCKET ]] && tmx has-session -t e2e 2>/dev/null; then
    echo "--- screen ---" >&2
    screen >&2 || true
  fi
  if [[ -s $HARNESS/stderr ]]; then
    echo "--- program stderr ---" >&2
    cat "$HARNESS/stderr" >&2
  fi
  exit 1
}

# shellcheck source=../poll.sh
source "$(dirname "${BASH_SOURCE[0]}")/../poll.sh"

# wait_until DESCRIPTION COMMAND...: poll COMMAND until it succeeds, failing after WAIT_SECONDS.
wait_until() {
  local description=$1
  shift
  poll_until "$@" || fail "timed out waiting for $description"
}

# What the pane's shell writes once the program has ended, in the colours the program left.
ENDED_MARK="kelvora ended"

# start_kelvora: run the program in CASE_DIR inside a new 80x25 tmux session. SETUP (shell
# commands run just before the program) and INPUT (a file for the program's standard input) may
# be set for the call. The pane's shell outlives the program and records how it ended.
start_kelvora() {
  local input=
  [[ -n ${INPUT:-} ]] && input="< '$INPUT'"
  cat >"$HARNESS/run.sh" <<EOF
# A Ctrl-C or Ctrl-\\ typed in the pane reaches this shell too; it must survive to report.
trap : INT QUIT
ulimit -c 0
cd '$CASE_DIR'
stty -g > '$HARNESS/stty-before'
${SETUP:-}
'$KELVORA' $input 2> '$HARNESS/stderr'
status=\$?
echo "$ENDED_MARK"
stty -g > '$HARNESS/stty-after'
echo \$status > '$HARNESS/status'
EOF
  tmx -f /dev/null new-session -d -s e2e -x 80 -y 25 "bash '$HARNESS/run.sh'" \; \
    set-option -t e2e remain-on-exit on
  SOCKET_PATH=$(tmx display-message -p '#{socket_path}')
}

# start_with_pipe_keyboard: start_kelvora with a fifo for its standard input, which this script
# holds open on descriptor 3 until it closes the program's input with exec 3>&-.
start_with_pipe_keyboard() {
  mkfifo "$HARNESS/keyboard"
  INPUT=$HARNESS/keyboard start_kelvora
  # Opened only now, so the tmux server does not inherit it and keep the input open. Reading and
  # writing, so this end never waits for the program's end to appear.
  exec 3<>"$HARNESS/keyboard"
}

keys() { tmx send-keys -t e2e "$@"; }

# repeat_key COUNT NAME: the key NAME pressed COUNT times, sent as one send-keys.
repeat_key() {
  local names=() i
  for ((i = 0; i < $1; i++)); do names+=("$2"); done
  ((${#names[@]} == 0)) || keys "${names[@]}"
}

# type_text TEXT: TEXT typed literally, as UTF-8.
type_text() { tmx send-keys -t e2e -l "$1"; }

screen_has() { [[ $(screen) == *"$1"* ]]; }

wait_for_text() { wait_until "the screen to show '$1'" screen_has "$1"; }

# final_screen: once the pane's shell has ended, the screen with the lines scrolled off its top
# (capture-pane -S -): tmux writes "Pane is dead" below the last line, which scrolls the first
# one off.
final_screen() { screen -S -; }

final_screen_has() { [[ $(final_screen) == *"$1"* ]]; }

# wait_for_final_screen: final_screen holds all the program drew. The pane's shell writes
# ENDED_MARK only after the program has ended, and tmux draws a pane's output in order; a
# recorded exit status alone says nothing of what tmux has drawn so far.
wait_for_final_screen() {
  wait_until "the screen to show '$ENDED_MARK'" final_screen_has "$ENDED_MARK"
}

# screen_is TEXT: the screen, trailing empty lines left out, reads TEXT; SCREEN_SEEN keeps what
# it read, for a failure to show.
SCREEN_SEEN=
screen_is() {
  SCREEN_SEEN=$(screen) || fail "cannot read the screen"
  [[ $SCREEN_SEEN == "$1" ]]
}

# expect_screen: the screen, trailing empty lines left out, must come to equal standard input.
expect_screen() {
  local expected
  expected=$(cat)
  if ! poll_until screen_is "$expected"; then
    diff <(echo "$expected") <(echo "$SCREEN_SEEN") >&2 || true
    fail "the screen differs from the expected one (diff above: < expected, > actual)"
  fi
}

line_is() { [[ $(screen -N | sed -n "$1p") == "$2" ]]; }

# expect_line N TEXT: screen line N must come to read exactly TEXT, trailing blanks included.
expect_line() {
  poll_until line_is "$1" "$2" ||
    fail "line $1 reads '$(screen -N | sed -n "$1p")', expected '$2'"
}

# kelvora_pid: the program's process, the one child of the pane's shell.
kelvora_pid() {
  local shell_pid
  shell_pid=$(tmx display-message -p -t e2e '#{pane_pid}')
  poll_until pgrep -P "$shell_pid" -x kelvora || fail "no kelvora process under the pane's shell"
}

# The settings of the pane's terminal as they are now, in the form of stty -g.
pane_stty() { stty -g -F "$(tmx display-message -p -t e2e '#{pane_tty}')"; }

# The fatal signals, each as: how it is sent | the signal | the exit status the shell sees.
FATAL_SIGNALS=(
  "kill|TERM|143"
  "kill|HUP|129"
  "kill|QUIT|131"
  "key C-c|INT|130"
)

# send_fatal_signal HOW SIGNAL PID: SIGNAL to the program, sent as HOW from FATAL_SIGNALS says.
send_fatal_signal() {
  if [[ $1 == kill ]]; then
    kill -s "$2" "$3"
  else
    keys "${1#key }"
  fi
}

exited() { [[ -s $HARNESS/status ]]; }

# wait_for_exit: wait until the program has ended and the shell has recorded it.
wait_for_exit() { wait_until "the program to exit" exited; }

expect_exit_status() {
  wait_for_exit
  local status
  status=$(<"$HARNESS/status")
  [[ $status == "$1" ]] || fail "exit status $status, expected $1"
}

expect_terminal_restored() {
  wait_for_exit
  cmp -s "$HARNESS/stty-before" "$HARNESS/stty-after" ||
    fail "terminal settings not restored: before '$(<"$HARNESS/stty-before")'," \
      "after '$(<"$HARNESS/stty-after")'"
}

expect_stderr() {
  wait_for_exit
  local actual
  actual=$(<"$HARNESS/stderr")
  [[ $actual == "$1" ]] || fail "stderr was '$actual', expected '$1'"
}

file_size() { stat -c %s "$1"; }

# snapshot: copies of both catalogue files, for expect_catalogue_unchanged after the run.
snapshot() {
  cp "$CASE_DIR/categ.dat" "$HARNESS/categ.before"
  cp "$CASE_DIR/grec.dat" "$HARNESS/grec.before"
}

expect_size() {
  [[ -f $1 ]] || fail "$1 is missing"
  local size
  size=$(file_size "$1")
  [[ $size == "$2" ]] || fail "$(basename "$1") is $size bytes long, expected $2"
}

# expect_same_bytes ACTUAL EXPECTED: byte for byte, with a hex diff when they differ.
expect_same_bytes() {
  if ! cmp -s "$1" "$2"; then
    diff <(xxd "$2") <(xxd "$1") >&2 || true
    fail "$(basename "$1") differs from the expected bytes (hex diff above: < expected, > actual)"
  fi
}

expect_catalogue_unchanged() {
  expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.before"
  expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.before"
}

# stale_handoff_script: an rzp.bat as a launch leaves it, which the program must empty as it
# starts.
stale_handoff_script() { printf 'zzt.exe MAZE.ZZT\r\ntovka.bat\r\n' >"$CASE_DIR/rzp.bat"; }

# Record builders. Text is given as printf %b text, so "Caf\x82" is a code page 437 é; it is
# blank-padded (or cut) to the field width counted in bytes.
text_field() {
  local LC_ALL=C width=$1 text
  text=$(printf '%b' "$2")
  printf '%-*.*s' "$width" "$width" "$text"
}

# A 16-bit signed number, low byte first.
int16_field() {
  local value=$(($1 & 0xFFFF))
  printf '%b' "\\x$(printf %02x $((value & 0xFF)))\\x$(printf %02x $((value >> 8)))"
}

FREE_SLOT=-1

# link_record NAME CATEGORY ADDRESS: one 72-byte record of grec.dat.
link_record() {
  text_field 30 "$1"
  int16_field "$2"
  text_field 40 "$3"
}

# category_record NAME: one 30-byte record of categ.dat.
category_record() { text_field 30 "$1"; }

# CPU time of a process in milliseconds: utime + stime, fields 14 and 15 of /proc/PID/stat.
cpu_milliseconds() {
  local stat fields
  stat=$(<"/proc/$1/stat") || fail "process $1 has ended, so its CPU time cannot be read"
  # The command name in field 2 may hold blanks; the fields after it start at field 3.
  read -ra fields <<<"${stat##*) }"
  echo $(((fields[11] + fields[12]) * 1000 / $(getconf CLK_TCK)))
}

# Milliseconds since an arbitrary start, for measuring elapsed time.
now_milliseconds() { echo $(($(date +%s%N) / 1000000)); }

# The most CPU time a waiting program may use in a measured window, in milliseconds; a wait that
# spins uses nearly all of the window.
CPU_LIMIT_MS=50

# cpu_over SECONDS PID: the CPU time in milliseconds process PID uses over a wait of SECONDS,
# which is what is measured, so the wait is a fixed one. Fails when the process has ended.
cpu_over() {
  local before after
  # The substitutions run without errexit, so a failure must be passed on by hand.
  before=$(cpu_milliseconds "$2") || return 1
  sleep "$1"
  after=$(cpu_milliseconds "$2") || return 1
  echo $((after - before))
}

cursor_position() { tmx display-message -p -t e2e '#{cursor_x},#{cursor_y}'; }
cursor_at_line() { [[ $(cursor_position) == "0,$(($1 - 1))" ]]; }

# expect_cursor_line N: the text cursor comes to stand at the start of screen line N (counted
# from 1).
expect_cursor_line() {
  poll_until cursor_at_line "$1" ||
    fail "text cursor at column,row $(cursor_position) (from 0), expected the start of line $1"
}

# Pieces of the menu screen, for writing expected screens.
repeat_text() { local out='' i; for ((i = 0; i < $2; i++)); do out+=$1; done; echo "$out"; }
BOX_TOP="╔$(repeat_text ═ 32)╗"
BOX_BOTTOM="╚$(repeat_text ═ 32)╝"
FILLER="║ $(repeat_text ▓ 30) ║"

# The name blank-padded to 30 columns; a UTF-8 character takes one column.
name_column() {
  local LC_ALL=C
  local ascii_width=${1//[$'\x80'-$'\xbf']/}
  printf '%s%*s' "$1" $((30 - ${#ascii_width})) ''
}
entry_row() { echo "║ $(name_column "$1") ║"; }
marked_row() { echo "║»$(name_column "$1") ║"; }

# Everything below the box or the empty-category block, starting with its empty line.
MENU_OPTIONS="
1. Rename Category
2. Rename Link
3. New Link
4. Delete Link
5. New Category
6. Change Address
Q. Exit

M to return to Main Menu
Use arrow keys to move up and down
Right arrow key to go into a category, Left for back one"

EMPTY_BLOCK="

Category Empty

"
