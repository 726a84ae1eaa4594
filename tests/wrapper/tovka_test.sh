#!/usr/bin/env bash
# Tests of wrapper/tovka, the POSIX stand-in for the DOS command interpreter that runs the
# rzp.bat kelvora leaves behind.
#
#   tovka_test.sh GROUP KELVORA TOVKA KELVORA_CATALOGUE
#
# GROUP "cycle" drives the real kelvora in a private tmux server. The other groups need no
# terminal: they give the wrapper a fake kelvora through $KELVORA, since the real one empties
# rzp.bat as it starts and so could never hand over a crafted script. The fake's first run puts
# the case's script in place as rzp.bat; every later run empties it, as the real one does on a
# quit. Scripts run with a PATH of only the tools the wrapper needs (no unzip, no zip) and the
# real kelvora-catalogue, which plays the world, so that a zeta86 or dosbox installed here
# cannot change what is played.
set -euo pipefail

group=$1
kelvora=$2
tovka=$3
catalogue=$4
here=$(cd "$(dirname "$0")" && pwd)

# CTest reads this status as "skipped".
SKIPPED=77
# timeout's status when the command ran out of time.
TIMED_OUT=124
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit "$SKIPPED"; }

root=$(mktemp -d "${TMPDIR:-/tmp}/tovka-test.XXXXXX")
socket=
socket_path=
cleanup() {
  if [[ -n $socket ]]; then tmux -L "$socket" kill-server 2>/dev/null || true; fi
  # A server that ended with its last pane leaves its socket file behind.
  if [[ -n $socket_path ]]; then rm -f "$socket_path"; fi
  rm -rf "$root"
}
trap cleanup EXIT

failures=0
case_name=
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# shellcheck disable=SC2034 # poll_until reads it
WAIT_SECONDS=20
# shellcheck source=../poll.sh
source "$(dirname "$0")/../poll.sh"

# Writes its arguments as lines ended by CR LF, as kelvora does.
dos_lines() {
  local line
  for line in "$@"; do printf '%s\r\n' "$line"; done
}

# A world archive as DOS users kept them, but with the lower-case names of a Unix disk: the
# archive ARCHIVE (a path) holding maze.zzt.
make_archive() {
  local archive=$1
  printf 'world\n' >"$root/maze.zzt"
  python3 "$here/worlds.py" zip "$archive" maze.zzt="$root/maze.zzt"
}

# Writes the executable sh script $1, its body from stdin.
fake() {
  { echo '#!/bin/sh'; cat; } >"$1"
  chmod +x "$1"
}

# The fake kelvora described at the top. A run past the fifth fails, so that a wrapper that
# restarts it for ever fails the case instead of timing it out.
fake_kelvora() {
  fake "$1" <<'EOF'
echo "$0 in $PWD" >>"$FAKE_LOG/kelvora.log"
[ "$(wc -l <"$FAKE_LOG/kelvora.log")" -le 5 ] || exit 99
if [ -e "$FAKE_LOG/next.bat" ]; then mv "$FAKE_LOG/next.bat" rzp.bat; else : >rzp.bat; fi
exit "${FAKE_KELVORA_STATUS:-0}"
EOF
}

# Records how it was called, one line per run: its name, then each argument in brackets. As
# a game would, it changes the world, its last argument when that is a file, saves a game
# beside it and ends with the status FAKE_GAME_STATUS.
fake_game() {
  fake "$1" <<'EOF'
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >>"$FAKE_LOG/game.log"
for world in "$@"; do :; done
if [ $# -gt 0 ] && [ -f "$world" ]; then echo played >>"$world"; fi
: >SAVED.SAV
# DOSBox talks on both streams at every start.
[ "${0##*/}" != dosbox ] || { echo 'DOSBox version 0.74-3'; echo 'ALSA:Cannot open' >&2; }
# A game still being played, for an interrupt to reach.
[ -z "${FAKE_GAME_SECONDS:-}" ] || exec sleep "$FAKE_GAME_SECONDS"
exit "${FAKE_GAME_STATUS:-0}"
EOF
}

# A kelvora-catalogue that records each call, one line: its arguments in brackets. With a
# FAKE_TOOL_STATUS other than 0 it fails with that status and a line on stderr.
fake_catalogue() {
  fake "$1" <<'EOF'
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >>"$FAKE_LOG/history.log"
[ "${FAKE_TOOL_STATUS:-0}" -eq 0 ] && exit 0
printf 'kelvora-catalogue: warning: it failed\n' >&2
exit "$FAKE_TOOL_STATUS"
EOF
}

# A directory for PATH holding the system tools the wrapper and the fakes call, and nothing
# else, plus a recording "game", any fake tools named (zeta86, dosbox), the real programs
# that REAL names, and kelvora-catalogue: the real one, or with fake_tool set the recording one.
make_bin() {
  local bin=$1 tool
  shift
  mkdir -p "$bin"
  for tool in awk cat cut dirname false mv rm sleep tr wc ${real-}; do
    ln -s "$(type -P "$tool")" "$bin/$tool"
  done
  if [[ -n ${fake_tool-} ]]; then
    fake_catalogue "$bin/kelvora-catalogue"
  else
    ln -s "$catalogue" "$bin/kelvora-catalogue"
  fi
  fake_game "$bin/game"
  for tool in "$@"; do fake_game "$bin/$tool"; done
}

# Contents of a file, or nothing when it is missing.
contents() { if [[ -e $1 ]]; then cat "$1"; fi; }

# One row of a table of scripts. The fake kelvora hands over the given rzp.bat lines; then the
# wrapper's status, its stderr (containing MESSAGE, or empty when MESSAGE is empty), what the
# game was called with (the recorder's lines) and how often kelvora ran are checked, and that
# no file named pwned appeared. The catalogue directory holds games.zip (maze.zzt inside) and
# town.zzt; case_dir is the case's directory, for further checks.
# Optional settings for a row, given as variables before the call:
#   game            KELVORA_GAME (default "game", the recorder; empty to leave it unset)
#   game_status     the status the recorder ends with
#   tools           fake programs put on PATH beside the recorder (zeta86, dosbox)
#   files           empty files put in the catalogue directory, paths with "/" between parts
#   archive         where games.zip is instead, a path in the catalogue directory
#   archived        what the archive must hold as maze.zzt afterwards, or "unchanged"
#   kelvora_status  the fake kelvora's exit status
#   real            real programs put on PATH (dosbox)
#   zzt             a file copied into the catalogue directory as ZZT.EXE
#   noisy           when set, the tools may write to stderr, but the wrapper must report nothing
#   fake_tool       when set, a recording kelvora-catalogue on PATH that ends with this status;
#                   its calls must then be those in `recorded`
#   history_setting KELVORA_HISTORY
#   interrupt       when set, the game goes on until SIGINT reaches the wrapper's process group,
#                   as Ctrl-C on its terminal would send it
expect_script() {
  case_name=$1
  local status=$2 message=$3 game_log=$4 runs=$5
  shift 5
  local dir
  dir=$(mktemp -d "$root/case.XXXXXX")
  case_dir=$dir
  mkdir "$dir/cat"
  # shellcheck disable=SC2086 # a list of names
  make_bin "$dir/bin" ${tools-}
  if [[ -n ${zzt-} ]]; then cp "$zzt" "$dir/cat/ZZT.EXE"; fi
  fake_kelvora "$dir/kelvora"
  local archive=$dir/cat/${archive:-games.zip}
  make_archive "$archive"
  cp "$archive" "$dir/archive.before"
  printf 'town\n' >"$dir/cat/town.zzt"
  local file
  # The names are the words of the list, as they stand: "*" is a file name.
  local -a names
  read -ra names <<<"${files-}"
  for file in "${names[@]}"; do
    mkdir -p "$(dirname "$dir/cat/$file")"
    : >"$dir/cat/$file"
  done
  dos_lines "$@" >"$dir/next.bat"
  python3 "$here/worlds.py" links "$dir/cat/grec.dat" <"$dir/next.bat"
  cp "$dir/cat/grec.dat" "$dir/grec.before"

  # DOSBox keeps its settings in HOME and, with no display or sound card, draws and plays into
  # nothing.
  local -a environment=(PATH="$dir/bin" FAKE_LOG="$dir" KELVORA="$dir/kelvora"
    FAKE_KELVORA_STATUS="${kelvora_status:-0}" FAKE_GAME_STATUS="${game_status:-0}"
    HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    FAKE_TOOL_STATUS="${fake_tool:-0}")
  if [[ -n ${game-game} ]]; then environment+=(KELVORA_GAME="${game-game}"); fi
  if [[ -n ${history_setting-} ]]; then environment+=(KELVORA_HISTORY="$history_setting"); fi
  local actual=0
  if [[ -n ${interrupt-} ]]; then
    run_interrupted "$dir" "${environment[@]}" || actual=$?
  else
    # The deadline ends a game that never exits, with everything it started.
    (cd "$dir/cat" && timeout -k 5 "$WAIT_SECONDS" env -i "${environment[@]}" "$tovka" \
      </dev/null >"$dir/out" 2>"$dir/err") || actual=$?
  fi

  if ((actual == TIMED_OUT)); then
    fail "the wrapper did not end within $WAIT_SECONDS s (a game that never exits?)"
  elif [[ $actual != "$status" ]]; then
    fail "status $actual, expected $status; stderr: $(cat "$dir/err")"
  fi
  if [[ -n ${noisy-} ]]; then
    ! grep -q "^tovka:" "$dir/err" || fail "the wrapper reports: $(grep "^tovka:" "$dir/err")"
  elif [[ -z $message ]]; then
    [[ ! -s $dir/err ]] || fail "unexpected stderr: $(cat "$dir/err")"
  else
    grep -qF -- "$message" "$dir/err" || fail "stderr lacks \"$message\": $(cat "$dir/err")"
  fi
  [[ $(contents "$dir/game.log") == "$game_log" ]] ||
    fail "game called as \"$(contents "$dir/game.log")\", expected \"$game_log\""
  local ran
  ran=$(contents "$dir/kelvora.log" | wc -l)
  ((ran == runs)) || fail "kelvora ran $ran times, expected $runs"
  [[ -z $(find "$dir" -name pwned) ]] || fail "a script word was run as a command"
  if [[ -n ${fake_tool-} ]]; then
    [[ $(contents "$dir/history.log") == "${recorded-}" ]] ||
      fail "kelvora-catalogue called as \"$(contents "$dir/history.log")\", expected \"${recorded-}\""
  fi
  if [[ ${archived-} == unchanged ]]; then
    cmp -s "$archive" "$dir/archive.before" || fail "the archive was changed"
  elif [[ -n ${archived-} ]]; then
    # Read by exact name: unzip would take "a[1].zip" for a pattern.
    local held
    held=$(python3 "$here/worlds.py" read "$archive" maze.zzt)
    [[ $held == "$archived" ]] || fail "the archive holds \"$held\", expected \"$archived\""
  fi
}

# run_interrupted DIR ENVIRONMENT...: runs the wrapper in DIR/cat as the leader of a process
# group of its own, sends SIGINT to that group once the game has started and ends with the
# wrapper's status (TIMED_OUT when it never ended).
run_interrupted() {
  local dir=$1 pid watchdog status=0
  shift
  # setsid runs in place here: a child of a shell without job control leads no group.
  (cd "$dir/cat" && exec setsid env -i FAKE_GAME_SECONDS="$WAIT_SECONDS" "$@" "$tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") &
  pid=$!
  (sleep "$WAIT_SECONDS" && touch "$dir/timed_out" && kill -KILL -- "-$pid") 2>/dev/null &
  watchdog=$!
  if poll_until test -s "$dir/game.log"; then
    kill -INT -- "-$pid"
  else
    fail "the game never started"
  fi
  wait "$pid" || status=$?
  kill "$watchdog" 2>/dev/null || true
  wait "$watchdog" 2>/dev/null || true
  if [[ -e $dir/timed_out ]]; then return "$TIMED_OUT"; fi
  return "$status"
}

# Every word of a line reaches kelvora-catalogue as it stands: no shell sees it.
# shellcheck disable=SC2016 # the words are meant to stay unexpanded
test_literal_words() {
  local payload
  for payload in 'W;>pwned' '$(>pwned)' '`>pwned`' 'W|>pwned' 'W&>pwned' 'W&&>pwned' \
    '>pwned' '*' '?.zzt' '[t]own.zzt' '$HOME' '~' "W'>pwned'" 'W">pwned"' 'W\>pwned'; do
    fake_tool=0 recorded="kelvora-catalogue [play] [--] [$payload]" \
    expect_script "zzt.exe $payload" 0 '' '' 2 "zzt.exe $payload" 'tovka.bat'
    fake_tool=0 recorded="kelvora-catalogue [play] [--] [%zGAMES.ZIP $payload]" \
    expect_script "pkunzip GAMES.ZIP $payload" 0 '' '' 2 "pkunzip GAMES.ZIP $payload" \
      "zzt.exe $payload" "pkzip -u -exx GAMES.ZIP $payload" 'tovka.bat'
  done
  # An entry's name may hold blanks: play is given all after the archive.
  fake_tool=0 recorded="kelvora-catalogue [play] [--] [%zGAMES.ZIP MY  GAME.ZZT]" \
  expect_script 'blank in an entry' 0 '' '' 2 'pkunzip GAMES.ZIP MY  GAME.ZZT' \
    'zzt.exe MY  GAME.ZZT' 'pkzip -u -exx GAMES.ZIP MY  GAME.ZZT' 'tovka.bat'
  # The game is given the DOS name play made, whatever the file is called.
  files='W;touch' \
  expect_script 'blank inside the world' 0 '' 'game [WTOUCH.ZZT]' 2 \
    'zzt.exe W;touch pwned' 'tovka.bat'
  expect_script 'archive name' 0 'no such archive: $(>pwned).zip' '' 2 \
    'pkunzip $(>pwned).zip MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'tovka.bat'
  expect_script 'option as a name' 2 'may not begin with "-"' '' 1 \
    'pkzip -u -exx GAMES.ZIP -TT=>pwned' 'tovka.bat'
  # No name is a pattern: "M*.ZZT" is no entry of the archive, and maze.zzt stays in it.
  archived=unchanged \
  expect_script 'no pattern for an entry' 0 'GAMES.ZIP holds no M*.ZZT' '' 2 \
    'pkunzip GAMES.ZIP M*.ZZT' 'zzt.exe M*.ZZT' 'tovka.bat'
  files='maze.zzt' archived=unchanged \
  expect_script 'pkzip alone writes nothing' 0 '' '' 2 'pkzip -u -exx GAMES.ZIP m?ze.zzt' 'tovka.bat'
  # A control byte from the catalogue is refused, and no message sends it to the terminal.
  expect_script 'control byte in a name' 2 'may not hold a control character' '' 1 \
    $'zzt.exe \e]0;pwned\aX.ZZT' 'tovka.bat'
  if grep -q $'\e' "$case_dir/err"; then fail "an escape reached the terminal"; fi
}

# A line of rzp.bat is shown as kelvora-catalogue shows a name: each control character (an
# escape, and the C1 controls many terminals obey as escapes) as \xNN, cut with "..." at the
# end, whatever a hand-made script holds.
test_shown_lines() {
  local long
  long=$(head -c 10000000 /dev/zero | tr '\0' A)
  #             name                  st. message                                  game runs lines
  expect_script 'an escape in a line' 2   'unknown command "del\x1B[2J"'             ''   1    $'del\e[2J *.*' 'tovka.bat'
  expect_script 'a C1 control'        2   'unknown command "del\xC2\x9B2J"'         ''   1    $'del\xC2\x9B2J' 'tovka.bat'
  expect_script 'bytes of no UTF-8'   2   'unknown command "caf\xE9"'               ''   1    $'caf\xE9' 'tovka.bat'
  expect_script 'UTF-8 kept'          2   'unknown command "├ärger"'                ''   1    '├ärger' 'tovka.bat'
  local err
  for err in "$root"/case.*/err; do
    if grep -q $'\e\|\xC2\x9B' "$err"; then fail "a control character reached the terminal: $err"; fi
  done
  expect_script 'a 10 MB line'        2   "unknown command \"${long:0:29}...\""   ''   1    "$long" 'tovka.bat'
  (($(wc -c <"$case_dir/err") <= 81)) || fail "a message of $(wc -c <"$case_dir/err") bytes"
}

# What the wrapper carries out, what it refuses and how it plays a world.
test_scripts() {
  local dosbox_call='dosbox [-conf] [dosbox.conf] [-noautoexec] [-c] [mount c .] [-c] [c:] [-c] [zzt.exe TOWN.ZZT] [-c] [exit]'
  #             name                           st. message                              game called as                  runs lines
  expect_script 'plain world'                  0   ''                                   'game [TOWN.ZZT]'               2   'zzt.exe town.zzt' 'tovka.bat'
  expect_script 'names ignore case'            0   ''                                   'game [TOWN.ZZT]'               2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  expect_script 'blank lines are skipped'      0   ''                                   'game [TOWN.ZZT]'               2   '' '    ' 'zzt.exe town.zzt' '' 'tovka.bat'
  archived=$'world\nplayed' \
  expect_script 'trailing blanks'              0   ''                                   'game [MAZE.ZZT]'               2   'pkunzip GAMES.ZIP MAZE.ZZT          ' 'zzt.exe MAZE.ZZT     ' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT       ' 'tovka.bat'
  archived=$'world\nplayed' \
  expect_script 'archive only'                 0   ''                                   'game [MAZE.ZZT]'               2   'pkunzip GAMES.ZIP' 'zzt.exe' 'pkzip -u -exx GAMES.ZIP' 'tovka.bat'
  expect_script 'address of blanks'            0   'address names no world'             ''                              2   'zzt.exe      ' 'tovka.bat'
  files='worlds/town.zzt' \
  expect_script 'a directory named so'         0   'worlds is a directory, not a world' ''                              2   'zzt.exe worlds' 'tovka.bat'
  expect_script 'no restart without tovka'     0   ''                                   'game [TOWN.ZZT]'               1   'zzt.exe town.zzt'
  expect_script 'nothing read after tovka'     0   ''                                   ''                              2   'tovka.bat' 'zzt.exe town.zzt'
  expect_script 'unknown command'              2   'unknown command "del"'              ''                              1   'del *.*' 'tovka.bat'
  expect_script 'checked before anything runs' 2   'line 2: unknown command "echo"'     ''                              1   'zzt.exe town.zzt' 'echo hi' 'tovka.bat'
  expect_script 'commands keep their case'     2   'unknown command "ZZT.EXE"'          ''                              1   'ZZT.EXE town.zzt' 'tovka.bat'
  expect_script 'other pkzip options'          2   'pkzip is known only as'             ''                              1   'pkzip -d GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  expect_script 'tovka.bat with arguments'     2   'tovka.bat takes no arguments'       ''                              1   'tovka.bat again'
  game='game --fast -x' \
  expect_script 'game command of words'        0   ''                                   'game [--fast] [-x] [TOWN.ZZT]' 2   'zzt.exe town.zzt' 'tovka.bat'
  game='' tools='zeta86 dosbox' files='ZZT.EXE' \
  expect_script 'zeta86 by default'            0   ''                                   'zeta86 [-t] [TOWN.ZZT]'        2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe' \
  expect_script 'dosbox without zeta86'        0   ''                                   "$dosbox_call"                  2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  tools='zeta86 dosbox' files='zzt.exe' \
  expect_script 'KELVORA_GAME wins'            0   ''                                   'game [TOWN.ZZT]'               2   'zzt.exe town.zzt' 'tovka.bat'
}

# A failed step is reported and the catalogue comes back, as under DOS, where the script goes
# on to its last line; only a script that is not kelvora's, no kelvora and kelvora's own
# failure end the cycle.
test_failures() {
  #             name                           st. message                              game called as                  runs lines
  archived=unchanged \
  expect_script 'missing archive'              0   'no such archive: NONE.ZIP' ''                  2   'pkunzip NONE.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  # Once read by unzip as a pattern that opens a1.zip; an empty a1.zip here would fail.
  archive='a[1].zip' files='a1.zip' archived=$'world\nplayed' \
  expect_script 'archive name with [ and ]'    0   ''                                   'game [MAZE.ZZT]'               2   'pkunzip a[1].zip MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx a[1].zip MAZE.ZZT' 'tovka.bat'
  # A copy of a world left here by the launch before play directories is neither played nor
  # changed.
  files='MAZE.ZZT' archived=unchanged \
  expect_script 'world not in the archive'     0   'GAMES.ZIP holds no NONE.ZZT'        ''                              2   'pkunzip GAMES.ZIP NONE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  [[ ! -s $case_dir/cat/MAZE.ZZT ]] || fail "the loose MAZE.ZZT was written"
  expect_script 'missing world'                0   'no such world: NONE.ZZT' ''                    2   'zzt.exe NONE.ZZT' 'tovka.bat'
  # What a failed game changed stays in its play directory, not written back.
  game_status=3 archived=unchanged \
  expect_script 'failing game'                 0   'the game ended with status 3'       'game [MAZE.ZZT]'               2   'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  game='' tools='zeta86 dosbox' archived=unchanged \
  expect_script 'no zzt.exe to emulate'        0   'zeta86 is on PATH, but the catalogue has no zzt.exe' '' 2 'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  game='' tools='dosbox' \
  expect_script 'dosbox but no zzt.exe'        0   'dosbox is on PATH, but the catalogue has no zzt.exe' '' 2 'zzt.exe town.zzt' 'tovka.bat'
  # DOSBox's own output is kept, out of the terminal, for a game that failed.
  game='' tools='dosbox' files='zzt.exe' game_status=3 \
  expect_script 'failing dosbox'               0   "DOSBox's output is in .play/town-"  'dosbox [-conf] [dosbox.conf] [-noautoexec] [-c] [mount c .] [-c] [c:] [-c] [zzt.exe TOWN.ZZT] [-c] [exit]' 2 'zzt.exe town.zzt' 'tovka.bat'
  grep -q 'DOSBox version' "$case_dir"/cat/.play/*/dosbox.log || fail "no DOSBox output in its log"
  ! grep -q 'DOSBox version' "$case_dir/err" || fail "DOSBox's output reached the terminal"
  game='' \
  expect_script 'no game at all'               0   'no game: set KELVORA_GAME, or put zeta86 or dosbox on PATH' ''                          2   'zzt.exe town.zzt' 'tovka.bat'
  game='   ' \
  expect_script 'KELVORA_GAME of blanks'       0   'no game: set KELVORA_GAME, or put zeta86 or dosbox on PATH' ''                          2   'zzt.exe town.zzt' 'tovka.bat'
  game='no-such-game' \
  expect_script 'game not found'               0   'cannot start no-such-game: No such file or directory' ''            2   'zzt.exe town.zzt' 'tovka.bat'
  game_status=1 \
  expect_script 'failing game, no restart'     3   'the game ended with status 1'       'game [TOWN.ZZT]'               1   'zzt.exe town.zzt'
  expect_script 'missing entry, no restart'    4   'GAMES.ZIP holds no NONE.ZZT'        ''                              1   'pkunzip GAMES.ZIP NONE.ZZT' 'zzt.exe NONE.ZZT'
  fake_tool=3 recorded='kelvora-catalogue [play] [--] [town.zzt]' \
  expect_script 'not written back, no restart' 3   'warning: it failed'                 ''                              1   'zzt.exe town.zzt'
  fake_tool=139 recorded='kelvora-catalogue [play] [--] [town.zzt]' \
  expect_script 'play crashing'                4   'kelvora-catalogue play failed on town.zzt (status 139)' ''          1   'zzt.exe town.zzt'
  # Ctrl-C ends the game, not the cycle: the catalogue comes back, or the script ends as usual.
  interrupt=yes \
  expect_script 'interrupted game'             0   'the game ended with status 130'     'game [TOWN.ZZT]'               2   'zzt.exe town.zzt' 'tovka.bat'
  interrupt=yes \
  expect_script 'interrupted, no restart'      3   'the game ended with status 130'     'game [TOWN.ZZT]'               1   'zzt.exe town.zzt'
  # What ends the cycle: a script that is not kelvora's runs not at all; kelvora's failure
  # status is passed on. (No kelvora at all is among test_finds_kelvora's rows.)
  expect_script 'a line kelvora never writes'  2   'line 3: unknown command "rm"'       ''                              1   'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'rm MAZE.ZZT' 'tovka.bat'
  kelvora_status=5 \
  expect_script 'failing kelvora'              5   ''                                   ''                              1   'zzt.exe town.zzt' 'tovka.bat'
}

# Each world played is handed to kelvora-catalogue play with the address kelvora took the
# script from; play records it in "Recently played", unless KELVORA_HISTORY is 0.
test_history() {
  # As kelvora writes them: the address's trailing blanks stay on the lines.
  local zipped=('pkunzip GAMES.ZIP MAZE.ZZT                    ' 'zzt.exe MAZE.ZZT                    '
    'pkzip -u -exx GAMES.ZIP MAZE.ZZT                    ' 'tovka.bat')
  local plain=('zzt.exe town.zzt                                ' 'tovka.bat')
  local to_zipped='kelvora-catalogue [play] [--] [%zGAMES.ZIP MAZE.ZZT]'
  local to_plain='kelvora-catalogue [play] [--] [town.zzt]'
  #             name                           st. message                              game called as                  runs lines
  fake_tool=0 recorded=$to_zipped \
  expect_script 'zipped world handed over'     0   ''                                   ''                              2   "${zipped[@]}"
  fake_tool=0 recorded=$to_plain \
  expect_script 'plain world handed over'      0   ''                                   ''                              2   "${plain[@]}"
  # The warning is play's own line; on a terminal tovka waits for a key after it (the cycle).
  fake_tool=5 recorded=$to_plain \
  expect_script 'history warning'              0   'kelvora-catalogue: warning: it failed' ''                           2   "${plain[@]}"
  [[ $(wc -l <"$case_dir/err") == 1 ]] || fail "more than play's line: $(cat "$case_dir/err")"
  expect_script 'recorded by play'             0   ''                                   'game [TOWN.ZZT]'               2   "${plain[@]}"
  "$catalogue" -C "$case_dir/cat" tree | grep -qF 'town.zzt' ||
    fail "town.zzt not in the history: $("$catalogue" -C "$case_dir/cat" tree)"
  history_setting=0 \
  expect_script 'KELVORA_HISTORY=0'            0   ''                                   'game [TOWN.ZZT]'               2   "${plain[@]}"
  cmp -s "$case_dir/cat/grec.dat" "$case_dir/grec.before" ||
    fail "a history was written with KELVORA_HISTORY=0"

  # Beside the wrapper wins over PATH, as for kelvora; and none at all is said at once.
  case_name='kelvora-catalogue beside tovka'
  local dir
  dir=$(mktemp -d "$root/case.XXXXXX")
  mkdir -p "$dir/beside" "$dir/cat"
  cp "$tovka" "$dir/beside/tovka"
  fake_tool=0 make_bin "$dir/bin"
  fake_kelvora "$dir/beside/kelvora"
  fake_catalogue "$dir/beside/kelvora-catalogue"
  ln -sf "$(type -P false)" "$dir/bin/kelvora-catalogue"
  dos_lines 'zzt.exe TOWN.ZZT' 'tovka.bat' >"$dir/next.bat"
  (cd "$dir/cat" && env -i PATH="$dir/bin" FAKE_LOG="$dir" KELVORA_GAME=game "$dir/beside/tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") || fail "status $?: $(cat "$dir/err")"
  [[ $(contents "$dir/history.log") == 'kelvora-catalogue [play] [--] [TOWN.ZZT]' ]] ||
    fail "kelvora-catalogue called as \"$(contents "$dir/history.log")\""
  [[ ! -s $dir/err ]] || fail "unexpected stderr: $(cat "$dir/err")"

  case_name='no kelvora-catalogue'
  rm "$dir/beside/kelvora-catalogue" "$dir/bin/kelvora-catalogue"
  local status=0
  (cd "$dir/cat" && env -i PATH="$dir/bin" FAKE_LOG="$dir" "$dir/beside/tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") || status=$?
  [[ $status == 2 ]] || fail "status $status, expected 2"
  grep -qF 'tovka: kelvora-catalogue is neither beside tovka nor on PATH' "$dir/err" || fail "stderr: $(cat "$dir/err")"
}

# Addresses with a path in the catalogue directory, as an import of a collection writes them:
# each part matched without regard to case, nothing outside the directory.
test_subdirectories() {
  local dosbox_call='dosbox [-conf] [dosbox.conf] [-noautoexec] [-c] [mount c .] [-c] [c:] [-c] [zzt.exe TOWN.ZZT] [-c] [exit]'
  #             name                           st. message                              game called as                  runs lines
  archive='Collection/Sub/games.zip' archived=$'world\nplayed' \
  expect_script 'zipped world in a subdirectory' 0 ''                                   'game [MAZE.ZZT]'               2   'pkunzip collection/SUB/GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx collection/SUB/GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  files='Worlds/sub/town.zzt' \
  expect_script 'loose world in a subdirectory' 0 ''                                    'game [TOWN.ZZT]'               2   'zzt.exe worlds/SUB/TOWN.ZZT' 'tovka.bat'
  [[ $(contents "$case_dir/cat/Worlds/sub/town.zzt") == played ]] ||
    fail "the world holds \"$(contents "$case_dir/cat/Worlds/sub/town.zzt")\""
  game='' tools='zeta86' files='zzt.exe Worlds/sub/town.zzt' \
  expect_script 'zeta86 in a subdirectory'     0   ''                                   'zeta86 [-t] [TOWN.ZZT]'        2   'zzt.exe worlds/sub/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe Worlds/sub/town.zzt' \
  expect_script 'dosbox in a subdirectory'     0   ''                                   "$dosbox_call"                  2   'zzt.exe worlds/sub/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe Collection/town.zzt' \
  expect_script 'dosbox and a long name'       0   ''                                   "$dosbox_call"                  2   'zzt.exe Collection/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe W;X.ZZT' \
  expect_script 'dosbox and a symbol'          0   ''                                   "${dosbox_call/TOWN/WX}"        2   'zzt.exe W;X.ZZT' 'tovka.bat'
  expect_script 'parent directory'             2   'may not lead out of the catalogue'  ''                              1   'zzt.exe worlds/../../town.zzt' 'tovka.bat'
  expect_script 'parent directory of an archive' 2 'may not lead out of the catalogue'  ''                              1   'pkunzip ../GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'tovka.bat'
  expect_script 'zipping up a file outside'    2   'may not lead out of the catalogue'  ''                              1   'pkzip -u -exx GAMES.ZIP ../kelvora.log' 'tovka.bat'
  expect_script 'absolute path'                2   'may not be an absolute path'        ''                              1   'zzt.exe /etc/passwd' 'tovka.bat'
}

# Real worlds played as the game plays them, through the wrapper and kelvora-catalogue play:
# with ENGINE "game" by zzt_like_game.py as KELVORA_GAME, with "dosbox" by the real DOSBox,
# headless, running zzt_stand_in.asm as ZZT.EXE. Both load "<stored name>.ZZT" from the current
# directory, write what they loaded to LOADED.TXT, save SAVED.SAV and change a world whose body
# begins with "!".
world() { python3 "$here/worlds.py" world "$@"; }
zip_of() { python3 "$here/worlds.py" zip "$@"; }
entries() { python3 "$here/worlds.py" entries "$1"; }
entry() { python3 "$here/worlds.py" read "$1" "$2"; }
play_dir() { python3 "$here/worlds.py" playdir "$1" "$2"; }

# Plays ADDRESS in the case's catalogue directory as kelvora hands it over, and checks that
# neither tovka nor play reported anything.
play_address() {
  local address=$1
  local -a lines
  if [[ $address == %z* ]]; then
    lines=("pkunzip ${address#%z}" "zzt.exe ${address#* }" "pkzip -u -exx ${address#%z}" 'tovka.bat')
  else
    lines=("zzt.exe $address" 'tovka.bat')
  fi
  dos_lines "${lines[@]}" >"$dir/next.bat"
  python3 "$here/worlds.py" links "$dir/cat/grec.dat" <"$dir/next.bat"
  rm -f "$dir/kelvora.log"
  local status=0
  (cd "$dir/cat" && timeout -k 5 "$WAIT_SECONDS" env -i "${environment[@]}" "$tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") || status=$?
  ((status == 0)) || fail "$address: status $status; stderr: $(cat "$dir/err")"
  if grep -E '^(tovka|kelvora-catalogue):' "$dir/err" >&2; then fail "$address: reported"; fi
}

# Checks that playing ADDRESS (world file NAME) loaded and saved BODY, in its play directory.
expect_loaded() {
  local address=$1 name=$2 body=$3 folder
  folder=$dir/cat/.play/$(play_dir "$address" "$name")
  [[ $(contents "$folder/LOADED.TXT") == "$body" ]] ||
    fail "$address loaded \"$(contents "$folder/LOADED.TXT")\", expected \"$body\""
  [[ $(contents "$folder/SAVED.SAV") == "$body" ]] ||
    fail "$address saved \"$(contents "$folder/SAVED.SAV")\" in ${folder#"$dir/cat/"}"
}

same_file() { cmp -s "$1" "$2" || fail "$1 changed"; }

# Checks that ENTRY of ARCHIVE is the world FILE as the game changed it, "played" appended.
expect_played_entry() {
  { cat "$3"; echo played; } >"$dir/expected"
  entry "$1" "$2" >"$dir/actual"
  cmp -s "$dir/expected" "$dir/actual" || fail "$2 of $1 is not $3 played: $(cat -v "$dir/actual")"
}

test_worlds_with() {
  local engine=$1
  dir=$(mktemp -d "$root/case.XXXXXX")
  mkdir -p "$dir/cat" "$dir/keep"
  make_bin "$dir/bin"
  fake_kelvora "$dir/kelvora"
  environment=(PATH="$dir/bin" FAKE_LOG="$dir" KELVORA="$dir/kelvora" HOME="$dir"
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null)
  if [[ $engine == game ]]; then
    # The interpreter itself: a shim on PATH would need a PATH the game does not have.
    environment+=(KELVORA_GAME="$(python3 -c "import sys; print(sys.executable)") $here/zzt_like_game.py")
  else
    nasm -f bin -o "$dir/cat/ZZT.EXE" "$here/zzt_stand_in.asm"
  fi
  cd "$dir/cat"

  case_name="$engine: a world in a subfolder"
  world worlds/AOZ/CAVES.ZZT CAVES caves
  cp worlds/AOZ/CAVES.ZZT "$dir/keep/"
  play_address 'worlds/aoz/caves.zzt'
  expect_loaded 'worlds/aoz/caves.zzt' caves.zzt caves
  same_file worlds/AOZ/CAVES.ZZT "$dir/keep/CAVES.ZZT"
  if [[ $engine == dosbox ]]; then
    # Linked, not copied: DOSBox runs ZZT.EXE through the link.
    [[ -L .play/$(play_dir 'worlds/aoz/caves.zzt' caves.zzt)/ZZT.EXE ]] ||
      fail "ZZT.EXE is not a link in the play directory"
  fi

  case_name="$engine: a stored name that is not the file name"
  world worlds/CAVES32.ZZT CAVES caves32
  play_address 'worlds/CAVES32.ZZT'
  expect_loaded 'worlds/CAVES32.ZZT' CAVES32.ZZT caves32

  # Each placed under its file name with the copy's stored name to match; the rename alone is
  # no change, so neither the loose world nor its archive is written.
  local row file stored body
  for row in 'NONAME.ZZT||nameless' 'LONG.ZZT|ABCDEFGHIJKLMNOPQRST|twenty' 'COLON.ZZT|A:B|colon' \
    'DEVICE.ZZT|CON|device'; do
    IFS='|' read -r file stored body <<<"$row"
    case_name="$engine: stored name \"$stored\""
    world "worlds/$file" "$stored" "$body"
    cp "worlds/$file" "$dir/keep/$file"
    zip_of "NAMES-$body.ZIP" "$file=worlds/$file"
    cp "NAMES-$body.ZIP" "$dir/keep/"
    play_address "worlds/$file"
    expect_loaded "worlds/$file" "$file" "$body"
    play_address "%zNAMES-$body.ZIP $file"
    expect_loaded "%zNAMES-$body.ZIP $file" "$file" "$body"
    same_file "worlds/$file" "$dir/keep/$file"
    same_file "NAMES-$body.ZIP" "$dir/keep/NAMES-$body.ZIP"
  done

  case_name="$engine: two worlds storing one name, in two archives"
  world a.zzt TOWN 'from a'
  world b.zzt TOWN 'from b'
  zip_of A.ZIP TOWN.ZZT=a.zzt
  zip_of B.ZIP TOWN.ZZT=b.zzt
  play_address '%zA.ZIP TOWN.ZZT'
  play_address '%zB.ZIP TOWN.ZZT'
  expect_loaded '%zA.ZIP TOWN.ZZT' TOWN.ZZT 'from a'
  expect_loaded '%zB.ZIP TOWN.ZZT' TOWN.ZZT 'from b'

  case_name="$engine: a loose ROBOT.ZZT and a zipped one"
  world ROBOT.ZZT ROBOT 'loose robot'
  cp ROBOT.ZZT "$dir/keep/"
  world robot-zipped ROBOT '!zipped robot'
  zip_of sub/ROBOT.ZIP ROBOT.ZZT=robot-zipped
  play_address '%zsub/robot.zip robot.zzt'
  expect_loaded '%zsub/robot.zip robot.zzt' robot.zzt '!zipped robot'
  same_file ROBOT.ZZT "$dir/keep/ROBOT.ZZT"
  expect_played_entry sub/ROBOT.ZIP ROBOT.ZZT robot-zipped

  case_name="$engine: a changed world goes back, every other entry as it was"
  world edit.zzt EDIT '!edit me'
  world other.zzt OTHER 'other'
  printf 'read me\n' >readme.txt
  zip_of PACK.ZIP README.TXT=readme.txt EDIT.ZZT=edit.zzt OTHER.ZZT=other.zzt
  entries PACK.ZIP | grep -v '^EDIT.ZZT ' >"$dir/keep/others"
  play_address '%zPACK.ZIP EDIT.ZZT'
  [[ $(entries PACK.ZIP | grep -v '^EDIT.ZZT ') == "$(cat "$dir/keep/others")" ]] ||
    fail "other entries changed: $(entries PACK.ZIP)"
  expect_played_entry PACK.ZIP EDIT.ZZT edit.zzt

  case_name="$engine: an unchanged world leaves its archive alone"
  zip_of SAME.ZIP OTHER.ZZT=other.zzt
  touch -d '2001-02-03 04:05:06' SAME.ZIP
  cp -p SAME.ZIP "$dir/keep/"
  play_address '%zSAME.ZIP OTHER.ZZT'
  same_file SAME.ZIP "$dir/keep/SAME.ZIP"
  [[ $(stat -c %Y SAME.ZIP) == "$(stat -c %Y "$dir/keep/SAME.ZIP")" ]] || fail "its time changed"

  case_name="$engine: [t]own.zzt is that entry and no other"
  world bracket.zzt BRACKET '!bracket'
  world town.zzt TOWN 'plain town'
  cp town.zzt "$dir/keep/"
  zip_of T.ZIP '[t]own.zzt=bracket.zzt' town.zzt=town.zzt
  entries T.ZIP | grep '^town.zzt ' >"$dir/keep/town"
  play_address '%zT.ZIP [t]own.zzt'
  expect_loaded '%zT.ZIP [t]own.zzt' '[t]own.zzt' '!bracket'
  [[ $(entries T.ZIP | grep '^town.zzt ') == "$(cat "$dir/keep/town")" ]] || fail "town.zzt changed"
  expect_played_entry T.ZIP '[t]own.zzt' bracket.zzt
  same_file town.zzt "$dir/keep/town.zzt"

  case_name="$engine: an archive-only link to a world in a folder"
  world folder.zzt INFOLDER '!in a folder'
  zip_of W.ZIP README.TXT=readme.txt WORLDS/A.ZZT=folder.zzt
  play_address '%zW.ZIP'
  expect_loaded '%zW.ZIP' A.ZZT '!in a folder'
  expect_played_entry W.ZIP WORLDS/A.ZZT folder.zzt

  if [[ $engine == dosbox ]]; then
    case_name="dosbox: its own settings, its output out of the terminal"
    [[ ! -e $dir/.dosbox ]] || fail "DOSBox wrote into HOME: $(ls -A "$dir/.dosbox")"
    if grep -l 'DOSBox' "$dir/err" "$dir/out"; then fail "DOSBox's output reached the terminal"; fi
    [[ -z $(find .play -name dosbox.log) ]] || fail "a log left by games that ended well"
  fi

  case_name="$engine: nothing but worlds and the catalogue outside the play directories"
  local stray
  stray=$(find . -type f ! -path './.play/*' ! -iname '*.zip' ! -iname '*.zzt' ! -name grec.dat \
    ! -name categ.dat ! -name rzp.bat ! -name readme.txt ! -name robot-zipped ! -name ZZT.EXE)
  [[ -z $stray ]] || fail "files written outside .play: $stray"
  cd "$root"
}

test_worlds() { test_worlds_with game; }

test_dosbox() {
  local tool
  # Not skipped: scripts/deps installs both, so a machine without them is a broken set-up.
  for tool in dosbox nasm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (see scripts/deps)" >&2; exit 1; }
  done
  real=dosbox test_worlds_with dosbox
}

# The wrapper copied beside (or not beside) a kelvora, and kelvoras elsewhere: which one runs.
# Each row: name, what is installed (any of beside, path, own: a fake kelvora beside the
# wrapper, on PATH, or named by KELVORA), KELVORA as given, the wrapper's argument, then the
# status and what kelvora.log should hold or, for a failure, a part of stderr (all of it after
# a "="). @DIR@ stands for the case's directory, which is also where the wrapper is started.
expect_kelvora() {
  case_name=$1
  local installed=$2 given=$3 argument=$4 status=$5 expected=$6
  local dir
  dir=$(mktemp -d "$root/case.XXXXXX")
  mkdir -p "$dir/beside" "$dir/path" "$dir/own" "$dir/cat" "$dir/cdpath/elsewhere"
  cp "$tovka" "$dir/beside/tovka"
  make_bin "$dir/bin"
  local where
  for where in $installed; do fake_kelvora "$dir/$where/kelvora"; done
  : >"$dir/own/not-a-program"

  local -a environment=(PATH="$dir/path:$dir/bin" FAKE_LOG="$dir")
  if [[ -n $given ]]; then environment+=(KELVORA="${given//@DIR@/$dir}"); fi
  if [[ -n ${cdpath-} ]]; then environment+=(CDPATH="${cdpath//@DIR@/$dir}"); fi
  local actual=0
  (cd "$dir" && env -i "${environment[@]}" "$dir/beside/tovka" ${argument:+"$argument"} \
    </dev/null >"$dir/out" 2>"$dir/err") || actual=$?

  expected=${expected//@DIR@/$dir}
  [[ $actual == "$status" ]] || fail "status $actual, expected $status; stderr: $(cat "$dir/err")"
  if ((status == 0)); then
    [[ $(contents "$dir/kelvora.log") == "$expected" ]] ||
      fail "ran \"$(contents "$dir/kelvora.log")\", expected \"$expected\""
  elif [[ $expected == =* ]]; then
    # The whole of stderr: tovka's own line and nothing the shell says besides.
    [[ $(cat "$dir/err") == "${expected#=}" ]] ||
      fail "stderr is \"$(cat "$dir/err")\", expected \"${expected#=}\""
  else
    grep -qF -- "$expected" "$dir/err" || fail "stderr lacks \"$expected\": $(cat "$dir/err")"
  fi
}

test_finds_kelvora() {
  #               name                 installed          KELVORA              argument status expected
  expect_kelvora 'KELVORA first'       'beside path own'  "@DIR@/own/kelvora" ''  0 '@DIR@/own/kelvora in @DIR@'
  expect_kelvora 'then beside'         'beside path'      ''                  ''  0 '@DIR@/beside/kelvora in @DIR@'
  expect_kelvora 'then on PATH'        'path'             ''                  ''  0 '@DIR@/path/kelvora in @DIR@'
  expect_kelvora 'KELVORA on PATH'     'path'             'kelvora'           ''  0 '@DIR@/path/kelvora in @DIR@'
  expect_kelvora 'DIR argument'        'beside'           ''                  cat 0 '@DIR@/beside/kelvora in @DIR@/cat'
  expect_kelvora 'relative KELVORA'    'own'              'own/kelvora'       cat 0 '@DIR@/own/kelvora in @DIR@/cat'
  expect_kelvora 'none at all'         ''                 ''                  ''  2 'kelvora is neither beside tovka nor on PATH'
  expect_kelvora 'KELVORA not a program' 'beside'         'own/not-a-program' ''  2 'not an executable file'
  expect_kelvora 'KELVORA missing'     'beside'           'nowhere'           ''  2 'KELVORA=nowhere: no such program'
  expect_kelvora 'DIR missing'         'beside'           ''                  nowhere 2 '=tovka: cannot enter nowhere: no such directory'
  expect_kelvora 'DIR a file'          'beside'           ''                  own/not-a-program 2 '=tovka: cannot enter own/not-a-program: not a directory'
  # The directory named, never one of the same name that CDPATH leads to.
  cdpath=@DIR@/cdpath \
  expect_kelvora 'DIR not through CDPATH' 'beside'        ''                  elsewhere 2 '=tovka: cannot enter elsewhere: no such directory'
}

test_usage() {
  local -a rows=(
    # status|stream|stderr's first line|arguments
    '0|out||-h'
    '0|out||--help'
    '2|err|tovka: unknown option --hlep|--hlep'
    '2|err|tovka: unknown option -x|-x ignored'
    '2|err|tovka: one directory at most|one two'
  )
  local row status stream first arguments dir actual
  for row in "${rows[@]}"; do
    IFS='|' read -r status stream first arguments <<<"$row"
    case_name="tovka $arguments"
    dir=$(mktemp -d "$root/case.XXXXXX")
    actual=0
    # shellcheck disable=SC2086 # the row's arguments are words
    (cd "$dir" && env -i PATH=/usr/bin:/bin KELVORA=/nonexistent "$tovka" $arguments \
      </dev/null >"$dir/out" 2>"$dir/err") || actual=$?
    [[ $actual == "$status" ]] || fail "status $actual, expected $status"
    grep -q '^Usage: tovka' "$dir/$stream" || fail "no usage on std$stream"
    if awk 'length > 80 { exit 1 }' "$dir/$stream"; then :; else fail "usage wider than 80 columns"; fi
    if [[ $stream == err ]]; then
      # What was wrong comes first, and where to read more; not the whole text, which would
      # scroll the line that says what was wrong off a small screen.
      [[ $(head -n 1 "$dir/err") == "$first" ]] ||
        fail "stderr begins \"$(head -n 1 "$dir/err")\", expected \"$first\""
      grep -qF '"tovka -h"' "$dir/err" || fail "stderr does not point to tovka -h"
      (($(wc -l <"$dir/err") <= 5)) || fail "the whole usage on stderr: $(wc -l <"$dir/err") lines"
    else
      [[ ! -s $dir/err ]] || fail "unexpected stderr: $(cat "$dir/err")"
      # All of it on an 80 by 25 screen, the prompt's line left over.
      (($(wc -l <"$dir/out") <= 24)) || fail "the help takes $(wc -l <"$dir/out") lines"
    fi
  done
  expect_pages_name_what_runs
}

# The manual pages of kelvora and tovka send a reader to no program the cycle does not run: one
# of ours, or a way to play that tovka -h names.
expect_pages_name_what_runs() {
  local help page name
  help=$(env -i PATH=/usr/bin:/bin "$tovka" -h)
  for page in kelvora tovka; do
    case_name="SEE ALSO of $page(1)"
    # ".BR name (1)," lines, the roff escape of a hyphen taken back.
    for name in $(sed -n '/^\.SH SEE ALSO/,/^\.SH/s/^\.BR \([^ ]*\) (1).*/\1/p' \
      "$(dirname "$tovka")/../man/$page.1" | sed 's/\\-/-/g'); do
      case $name in
      kelvora | kelvora-catalogue | tovka) ;;
      *) grep -qw -- "$name" <<<"$help" || fail "$name(1), which the cycle never runs" ;;
      esac
    done
  done
}

# start_cycle DIR: the real kelvora and kelvora-catalogue through the wrapper in DIR/cat, in a
# private tmux server, the game DIR/play; the pane's script records the terminal's settings
# before and after, and the wrapper's status in DIR/status.
start_cycle() {
  cycle_dir=$1
  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 99\n' "$cycle_dir/cat"
    printf 'stty -g >%q\n' "$cycle_dir/stty-before"
    printf 'PATH=%q:"$PATH" FAKE_LOG=%q KELVORA=%q KELVORA_GAME=%q %q\n' "$(dirname "$catalogue")" \
      "$cycle_dir" "$kelvora" "$cycle_dir/play" "$tovka"
    # shellcheck disable=SC2016 # for the run script to expand
    printf 'status=$?\n'
    printf 'stty -g >%q\n' "$cycle_dir/stty-after"
    # shellcheck disable=SC2016
    printf 'echo $status >%q\n' "$cycle_dir/status"
  } >"$cycle_dir/run"
  chmod +x "$cycle_dir/run"
  socket=kelvora-wrap-$$
  env -u TMUX tmux -L "$socket" -f /dev/null new-session -d -s cycle -x 80 -y 25 "$cycle_dir/run"
  socket_path=$(tmux -L "$socket" display-message -p '#{socket_path}') || true
}
screen() { tmux -L "$socket" capture-pane -p -t cycle 2>/dev/null; }
shows() { screen | grep -qF -- "$1"; }
ended() { [[ -s $cycle_dir/status ]]; }
or_ended() { "$@" || ended; }
# await WHAT COMMAND...: waits until the command succeeds, giving up at once when the wrapper
# has ended instead; WHAT says what never came. A game still waiting ends with the tmux server,
# which cleanup kills.
await() {
  local what=$1
  shift
  poll_until or_ended "$@" || true
  if ! "$@"; then
    fail "$what$(ended && echo " (the wrapper ended with status $(cat "$cycle_dir/status"))")"
    echo 'the screen:' >&2
    screen >&2 || true
    exit 1
  fi
}

# Through the title into the main category, and the right arrow on its first link.
launch_first_link() {
  await 'no title' shows 'Kelvora 2.0'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu' shows 'Main Category'
  tmux -L "$socket" send-keys -t cycle Right
}

# The real kelvora and kelvora-catalogue in tmux: launch the zipped world that is the main
# category's first link, let play place it, play it with a fake game and write it back; the
# main category is full, so the history cannot be made, and the warning waits for a key before
# the catalogue restarts. Then launch the second link, whose world is missing, read why, press
# a key to come back, and quit.
test_cycle() {
  command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit "$SKIPPED"; }
  case_name='whole cycle'
  local dir=$root/cycle
  mkdir -p "$dir/cat"
  # A link record: 30-byte name, category 0 as two bytes little-endian, 40-byte address.
  printf '%-30s\0\0%-40s' 'Maze' '%zGAMES.ZIP MAZE.ZZT' 'Lost' 'LOST.ZZT' >"$dir/cat/grec.dat"
  local i
  for ((i = 3; i <= 100; i++)); do printf '%-30s\0\0%-40s' "Filler $i" 'F.ZZT'; done >>"$dir/cat/grec.dat"
  : >"$dir/cat/categ.dat"
  make_archive "$dir/cat/games.zip"
  fake "$dir/play" <<'EOF'
printf '%s\n' "$*" >>"$FAKE_LOG/game.log"
echo played >>"$1"
EOF
  start_cycle "$dir"
  launch_first_link
  await 'the game never ran' test -s "$dir/game.log"
  await 'no warning about the history' shows 'warning: not recorded in "Recently played"'
  await 'no prompt for a key after the warning' shows 'Press a key to return to the catalogue.'
  ! shows 'Kelvora 2.0' || fail 'kelvora restarted without waiting for a key after the warning'
  tmux -L "$socket" send-keys -t cycle Space
  # The menu of the first run stays on the screen until the second run clears it.
  await 'kelvora was not restarted' shows 'Kelvora 2.0'
  [[ ! -s $dir/cat/rzp.bat ]] || fail 'rzp.bat not emptied by the restarted kelvora'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu after the restart' shows 'Main Category'
  tmux -L "$socket" send-keys -t cycle Down Right
  await 'no reason for the failure' shows 'kelvora-catalogue: no such world: LOST.ZZT'
  await 'no prompt for a key' shows 'Press a key to return to the catalogue.'
  ! shows 'Kelvora 2.0' || fail 'kelvora restarted without waiting for a key'
  # Delete sends ESC [ 3 ~: what the prompt does not take would reach the catalogue, where "3"
  # is New Link.
  tmux -L "$socket" send-keys -t cycle DC
  await 'kelvora was not restarted after the failure' shows 'Kelvora 2.0'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu after the failure' shows 'Main Category'
  ! shows 'Link Name' || fail 'the rest of the key at the prompt reached the catalogue'
  tmux -L "$socket" send-keys -t cycle q
  await 'the wrapper did not stop after the quit' ended

  [[ $(cat "$dir/status") == 0 ]] || fail "wrapper status $(cat "$dir/status")"
  cmp -s "$dir/stty-before" "$dir/stty-after" ||
    fail "terminal settings not restored: $(cat "$dir/stty-before") became $(cat "$dir/stty-after")"
  [[ -e $dir/cat/rzp.bat && ! -s $dir/cat/rzp.bat ]] || fail 'rzp.bat is not empty after the quit'
  [[ $(cat "$dir/game.log") == MAZE.ZZT ]] ||
    fail "game called as \"$(cat "$dir/game.log")\", expected the copy in its play directory"
  local held
  held=$(python3 "$here/worlds.py" read "$dir/cat/games.zip" maze.zzt)
  [[ $held == $'world\nplayed' ]] || fail "archive holds \"$held\""
  # Nothing taken out of the archive beside it: the world was played in .play.
  local files
  files=$(cd "$dir/cat" && ls -A)
  [[ $files == $'.play\ncateg.dat\ngames.zip\ngrec.dat\nrzp.bat' ]] ||
    fail "unexpected files in the catalogue: ${files//$'\n'/ }"
}

# Keys typed in the terminal while the game plays in a window of its own are the game's, not the
# catalogue's: the real kelvora, started again by the wrapper, must not take them as commands.
# The game waits for a fifo, so the keys are typed while it runs; their echo says that the
# terminal holds them before the game ends.
test_typed_ahead() {
  command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit "$SKIPPED"; }
  case_name='keys typed during the game'
  local dir=$root/typed_ahead
  mkdir -p "$dir/cat"
  printf '%-30s\0\0%-40s' 'Maze' '%zGAMES.ZIP MAZE.ZZT' >"$dir/cat/grec.dat"
  : >"$dir/cat/categ.dat"
  make_archive "$dir/cat/games.zip"
  mkfifo "$dir/game-ends"
  fake "$dir/play" <<'EOF'
echo 'the game is running'
read -r _ <"$FAKE_LOG/game-ends"
EOF
  start_cycle "$dir"
  launch_first_link
  await 'the game never ran' shows 'the game is running'
  # Taken by the catalogue, these would end its title, move the cursor off the first link and
  # open New Category's prompt.
  tmux -L "$socket" send-keys -t cycle x Down 5
  await 'the terminal did not echo the keys' shows 'x^[[B5'
  echo >"$dir/game-ends"
  await 'the keys typed during the game ended the title' shows 'Kelvora 2.0'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu after the game' shows 'Recently played'
  shows '»Maze' || fail 'the cursor is not on the first link'
  ! shows 'New Category Name' || fail 'a key typed during the game opened a prompt'
  tmux -L "$socket" send-keys -t cycle q
  await 'the wrapper did not stop after the quit' ended
  [[ $(cat "$dir/status") == 0 ]] || fail "wrapper status $(cat "$dir/status")"
}

case $group in
cycle) test_cycle ;;
typed_ahead) test_typed_ahead ;;
literal_words) test_literal_words ;;
shown_lines) test_shown_lines ;;
scripts) test_scripts ;;
failures) test_failures ;;
history) test_history ;;
subdirectories) test_subdirectories ;;
dosbox) test_dosbox ;;
worlds) test_worlds ;;
finds_kelvora) test_finds_kelvora ;;
usage) test_usage ;;
*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

# Every message of tovka and kelvora-catalogue fits a terminal of 80 columns.
for dir in "$root"/case.*; do
  [[ -e $dir/err ]] || continue
  wide=$(awk '/^(tovka|kelvora-catalogue):/ && length > 80' "$dir/err")
  if [[ -n $wide ]]; then
    case_name=${dir##*/}
    fail "a message wider than 80 columns: $wide"
  fi
done

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"
