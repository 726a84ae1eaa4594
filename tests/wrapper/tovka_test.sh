#!/usr/bin/env bash
# Tests of wrapper/tovka, the POSIX stand-in for the DOS command interpreter that runs the
# rzp.bat kelvora leaves behind.
#
#   tovka_test.sh GROUP KELVORA TOVKA
#
# GROUP "cycle" drives the real kelvora in a private tmux server with the real zip and unzip.
# The other groups need no terminal: they give the wrapper a fake kelvora through $KELVORA,
# since the real one empties rzp.bat as it starts and so could never hand over a crafted
# script. The fake's first run puts the case's script in place as rzp.bat; every later run
# empties it, as the real one does on a quit. Scripts run with a PATH of only the tools the
# wrapper needs, so that a zeta86 or dosbox installed here cannot change what is played.
set -euo pipefail

group=$1
kelvora=$2
tovka=$3

# CTest reads this status as "skipped".
SKIPPED=77
# timeout's status when the command ran out of time.
TIMED_OUT=124
for tool in zip unzip awk; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit "$SKIPPED"; }
done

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
# archive ARCHIVE (a path) holding maze.zzt. Its world is dated long ago: zip -u compares times
# only to two seconds, and a fake game plays within the same second as the extraction.
make_archive() {
  local archive=$1 dir
  dir=$(dirname "$archive")
  mkdir -p "$dir"
  printf 'world\n' >"$dir/maze.zzt"
  touch -t 200001010000 "$dir/maze.zzt"
  (cd "$dir" && zip -q "${archive##*/}" maze.zzt && rm maze.zzt)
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
# a game would, it changes the world, its last argument when that is a file, and it ends with
# the status FAKE_GAME_STATUS.
fake_game() {
  fake "$1" <<'EOF'
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >>"$FAKE_LOG/game.log"
for world in "$@"; do :; done
if [ $# -gt 0 ] && [ -f "$world" ]; then echo played >>"$world"; fi
exit "${FAKE_GAME_STATUS:-0}"
EOF
}

# A kelvora-catalogue that records each call, one line: its arguments in brackets. With a
# FAKE_HISTORY_STATUS other than 0 it fails with that status and two lines on stderr.
fake_catalogue() {
  fake "$1" <<'EOF'
{ printf '%s' "${0##*/}"; for a in "$@"; do printf ' [%s]' "$a"; done; echo; } >>"$FAKE_LOG/history.log"
[ "${FAKE_HISTORY_STATUS:-0}" -eq 0 ] && exit 0
printf 'kelvora-catalogue: another kelvora-catalogue is changing this catalogue\nsecond line\n' >&2
exit "$FAKE_HISTORY_STATUS"
EOF
}

# A directory for PATH holding the system tools the wrapper and the fakes call, and nothing
# else, plus a recording "game", any fake tools named (zeta86, dosbox) and the real programs
# that REAL names.
make_bin() {
  local bin=$1 tool
  shift
  mkdir -p "$bin"
  for tool in awk cat dirname false mv rm sed tr unzip wc zip ${real-}; do
    ln -s "$(type -P "$tool")" "$bin/$tool"
  done
  fake_game "$bin/game"
  for tool in "$@"; do fake_game "$bin/$tool"; done
}

# Contents of a file, or nothing when it is missing.
contents() { if [[ -e $1 ]]; then cat "$1"; fi; }

# One row of a table of scripts. The fake kelvora hands over the given rzp.bat lines; then the
# wrapper's status, its stderr (containing MESSAGE, or empty when MESSAGE is empty), what the
# game was called with (the recorder's lines, @DIR@ standing for the case's directory) and how
# often kelvora ran are checked, and that no file named pwned appeared. The catalogue
# directory holds games.zip (maze.zzt inside) and town.zzt; case_dir is the case's directory,
# for further checks.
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
#   history         when set, a recording kelvora-catalogue on PATH that ends with this status;
#                   its calls must then be those in `recorded`
#   history_setting KELVORA_HISTORY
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
  if [[ -n ${history-} ]]; then fake_catalogue "$dir/bin/kelvora-catalogue"; fi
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

  # DOSBox keeps its settings in HOME and, with no display or sound card, draws and plays into
  # nothing.
  local -a environment=(PATH="$dir/bin" FAKE_LOG="$dir" KELVORA="$dir/kelvora"
    FAKE_KELVORA_STATUS="${kelvora_status:-0}" FAKE_GAME_STATUS="${game_status:-0}"
    HOME="$dir" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
    FAKE_HISTORY_STATUS="${history:-0}")
  if [[ -n ${game-game} ]]; then environment+=(KELVORA_GAME="${game-game}"); fi
  if [[ -n ${history_setting-} ]]; then environment+=(KELVORA_HISTORY="$history_setting"); fi
  local actual=0
  # The deadline ends a game that never exits, with everything it started.
  (cd "$dir/cat" && timeout -k 5 "$WAIT_SECONDS" env -i "${environment[@]}" "$tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") || actual=$?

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
  local expected_log=${game_log//@DIR@/$dir/cat}
  [[ $(contents "$dir/game.log") == "$expected_log" ]] ||
    fail "game called as \"$(contents "$dir/game.log")\", expected \"$expected_log\""
  local ran
  ran=$(contents "$dir/kelvora.log" | wc -l)
  ((ran == runs)) || fail "kelvora ran $ran times, expected $runs"
  [[ -z $(find "$dir" -name pwned) ]] || fail "a script word was run as a command"
  if [[ -n ${history-} ]]; then
    [[ $(contents "$dir/history.log") == "${recorded-}" ]] ||
      fail "kelvora-catalogue called as \"$(contents "$dir/history.log")\", expected \"${recorded-}\""
  fi
  if [[ ${archived-} == unchanged ]]; then
    cmp -s "$archive" "$dir/archive.before" || fail "the archive was changed"
  elif [[ -n ${archived-} ]]; then
    [[ $(unzip -p "$archive" maze.zzt) == "$archived" ]] ||
      fail "the archive holds \"$(unzip -p "$archive" maze.zzt)\", expected \"$archived\""
  fi
}

# Every word of a line reaches the game as it stands: no shell sees it. Each world is there,
# since a missing one is not played.
# shellcheck disable=SC2016 # the words are meant to stay unexpanded
test_literal_words() {
  local payload
  for payload in 'W;>pwned' '$(>pwned)' '`>pwned`' 'W|>pwned' 'W&>pwned' 'W&&>pwned' \
    '>pwned' '*' '?.zzt' '[t]own.zzt' '$HOME' '~' "W'>pwned'" 'W">pwned"' 'W\>pwned'; do
    files=$payload \
    expect_script "zzt.exe $payload" 0 '' "game [$payload]" 2 "zzt.exe $payload" 'tovka.bat'
  done
  files='W;touch' \
  expect_script 'blank inside the world' 0 '' 'game [W;touch]' 2 \
    'zzt.exe W;touch pwned' 'tovka.bat'
  expect_script 'archive name' 0 'no archive $(>pwned).zip' '' 2 \
    'pkunzip $(>pwned).zip MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'tovka.bat'
  expect_script 'option as a name' 2 'may not begin with "-"' '' 1 \
    'pkzip -u -exx GAMES.ZIP -TT=>pwned' 'tovka.bat'
  # unzip and zip read names as patterns; a world's name stands only for itself. "M*.ZZT" must
  # not take maze.zzt out (over a world of that name here), nor "m?ze.zzt" put it back.
  archived=unchanged \
  expect_script 'pattern for unzip' 0 'unzip failed on games.zip M*.ZZT' '' 2 \
    'pkunzip GAMES.ZIP M*.ZZT' 'zzt.exe M*.ZZT' 'tovka.bat'
  [[ ! -e $case_dir/cat/maze.zzt ]] || fail "unzip took maze.zzt for M*.ZZT"
  files='maze.zzt' archived=unchanged \
  expect_script 'pattern for zip' 0 '' '' 2 'pkzip -u -exx GAMES.ZIP m?ze.zzt' 'tovka.bat'
  # A control byte from the catalogue is refused, and no message sends it to the terminal.
  expect_script 'control byte in a name' 2 'may not hold a control character' '' 1 \
    $'zzt.exe \e]0;pwned\aX.ZZT' 'tovka.bat'
  if grep -q $'\e' "$case_dir/err"; then fail "an escape reached the terminal"; fi
}

# What the wrapper carries out, what it refuses and how it plays a world.
test_scripts() {
  local dosbox_call='dosbox [-noautoexec] [-c] [mount c "@DIR@"] [-c] [c:] [-c] [zzt.exe town.zzt] [-c] [exit]'
  #             name                           st. message                              game called as                  runs lines
  expect_script 'plain world'                  0   ''                                   'game [town.zzt]'               2   'zzt.exe town.zzt' 'tovka.bat'
  expect_script 'names ignore case'            0   ''                                   'game [town.zzt]'               2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  expect_script 'blank lines are skipped'      0   ''                                   'game [town.zzt]'               2   '' '    ' 'zzt.exe town.zzt' '' 'tovka.bat'
  archived=$'world\nplayed' \
  expect_script 'trailing blanks'              0   ''                                   'game [maze.zzt]'               2   'pkunzip GAMES.ZIP MAZE.ZZT          ' 'zzt.exe MAZE.ZZT     ' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT       ' 'tovka.bat'
  expect_script 'archive only'                 0   ''                                   'game'                          2   'pkunzip GAMES.ZIP' 'zzt.exe' 'pkzip -u -exx GAMES.ZIP' 'tovka.bat'
  expect_script 'no restart without tovka'     0   ''                                   'game [town.zzt]'               1   'zzt.exe town.zzt'
  expect_script 'nothing read after tovka'     0   ''                                   ''                              2   'tovka.bat' 'zzt.exe town.zzt'
  expect_script 'unknown command'              2   'unknown command "del"'              ''                              1   'del *.*' 'tovka.bat'
  expect_script 'checked before anything runs' 2   'line 2: unknown command "echo"'     ''                              1   'zzt.exe town.zzt' 'echo hi' 'tovka.bat'
  expect_script 'commands keep their case'     2   'unknown command "ZZT.EXE"'          ''                              1   'ZZT.EXE town.zzt' 'tovka.bat'
  expect_script 'other pkzip options'          2   'pkzip is known only as'             ''                              1   'pkzip -d GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  expect_script 'tovka.bat with arguments'     2   'tovka.bat takes no arguments'       ''                              1   'tovka.bat again'
  game='game --fast -x' \
  expect_script 'game command of words'        0   ''                                   'game [--fast] [-x] [town.zzt]' 2   'zzt.exe town.zzt' 'tovka.bat'
  game='' tools='zeta86 dosbox' files='ZZT.EXE' \
  expect_script 'zeta86 by default'            0   ''                                   'zeta86 [-t] [town.zzt]'        2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe' \
  expect_script 'dosbox without zeta86'        0   ''                                   "$dosbox_call"                  2   'zzt.exe TOWN.ZZT' 'tovka.bat'
  tools='zeta86 dosbox' files='zzt.exe' \
  expect_script 'KELVORA_GAME wins'            0   ''                                   'game [town.zzt]'               2   'zzt.exe town.zzt' 'tovka.bat'
}

# A failed step is reported and the catalogue comes back, as under DOS, where the script goes
# on to its last line; only a script that is not kelvora's, no kelvora and kelvora's own
# failure end the cycle.
test_failures() {
  #             name                           st. message                              game called as                  runs lines
  archived=unchanged \
  expect_script 'missing archive'              0   'no archive NONE.ZIP in'             ''                              2   'pkunzip NONE.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  # unzip would take the name for a pattern that opens a1.zip.
  archive='a1.zip' archived=unchanged \
  expect_script 'archive name unzip cannot take' 0 'unzip cannot be given the archive a[1].zip' '' 2 'pkunzip a[1].zip MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'tovka.bat'
  [[ ! -e $case_dir/cat/maze.zzt ]] || fail "a1.zip was opened for a[1].zip"
  # A copy of the world left by an earlier launch is neither played nor zipped back.
  files='MAZE.ZZT' archived=unchanged \
  expect_script 'world not in the archive'     0   'unzip failed on games.zip NONE.ZZT' ''                              2   'pkunzip GAMES.ZIP NONE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  expect_script 'missing world'                0   'no world NONE.ZZT in'               ''                              2   'zzt.exe NONE.ZZT' 'tovka.bat'
  # A save made before the crash is kept.
  game_status=3 archived=$'world\nplayed' \
  expect_script 'failing game'                 0   'the game failed on maze.zzt (status 3)' 'game [maze.zzt]'           2   'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  files='BAD.ZIP' \
  expect_script 'failing zip'                  0   'zip failed on BAD.ZIP town.zzt (status 3)' 'game [town.zzt]'        2   'zzt.exe town.zzt' 'pkzip -u -exx BAD.ZIP TOWN.ZZT' 'tovka.bat'
  game='' tools='zeta86 dosbox' archived=unchanged \
  expect_script 'no zzt.exe to emulate'        0   'set KELVORA_GAME'                   ''                              2   'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  game='' \
  expect_script 'no game at all'               0   'set KELVORA_GAME'                   ''                              2   'zzt.exe town.zzt' 'tovka.bat'
  game='   ' \
  expect_script 'KELVORA_GAME of blanks'       0   'set KELVORA_GAME'                   ''                              2   'zzt.exe game' 'tovka.bat'
  game_status=1 \
  expect_script 'failing game, no restart'     4   'the game failed on town.zzt'        'game [town.zzt]'               1   'zzt.exe town.zzt'
  expect_script 'failing unzip, no restart'    3   'unzip failed on games.zip NONE.ZZT' ''                              1   'pkunzip GAMES.ZIP NONE.ZZT' 'zzt.exe NONE.ZZT'
  # What ends the cycle: a script that is not kelvora's runs not at all; kelvora's failure
  # status is passed on. (No kelvora at all is among test_finds_kelvora's rows.)
  expect_script 'a line kelvora never writes'  2   'line 3: unknown command "rm"'       ''                              1   'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'rm MAZE.ZZT' 'tovka.bat'
  kelvora_status=5 \
  expect_script 'failing kelvora'              5   ''                                   ''                              1   'zzt.exe town.zzt' 'tovka.bat'
}

# Each world played goes to the history, with the address kelvora took the script from, also
# when the game failed; the history's own failure, or its absence, never ends the cycle.
test_history() {
  # As kelvora writes them: the address's trailing blanks stay on the lines.
  local zipped=('pkunzip GAMES.ZIP MAZE.ZZT                    ' 'zzt.exe MAZE.ZZT                    '
    'pkzip -u -exx GAMES.ZIP MAZE.ZZT                    ' 'tovka.bat')
  local plain=('zzt.exe town.zzt                                ' 'tovka.bat')
  local to_zipped='kelvora-catalogue [played] [--] [%zGAMES.ZIP MAZE.ZZT]'
  local to_plain='kelvora-catalogue [played] [--] [town.zzt]'
  #             name                           st. message                              game called as                  runs lines
  history=0 recorded=$to_zipped \
  expect_script 'zipped world recorded'        0   ''                                   'game [maze.zzt]'               2   "${zipped[@]}"
  history=0 recorded=$to_plain \
  expect_script 'plain world recorded'         0   ''                                   'game [town.zzt]'               2   "${plain[@]}"
  history=0 recorded=$to_zipped game_status=3 \
  expect_script 'failed game recorded'         0   'the game failed on maze.zzt (status 3)' 'game [maze.zzt]'           2   "${zipped[@]}"
  history=0 recorded='' \
  expect_script 'a world not played is not'    0   'no world NONE.ZZT'                  ''                              2   'zzt.exe NONE.ZZT' 'tovka.bat'
  history=0 recorded='' history_setting=0 \
  expect_script 'KELVORA_HISTORY=0'            0   ''                                   'game [town.zzt]'               2   "${plain[@]}"
  history=1 recorded=$to_plain \
  expect_script 'failing history warns'        0   'tovka: warning: town.zzt was not recorded as played: another kelvora-catalogue is changing this catalogue (status 1)' 'game [town.zzt]' 2 "${plain[@]}"
  if grep -q 'second line' "$case_dir/err"; then fail "more than one line of the history's failure"; fi
  expect_script 'no kelvora-catalogue'         0   ''                                   'game [town.zzt]'               2   "${plain[@]}"

  # Beside the wrapper wins over PATH, as for kelvora.
  case_name='kelvora-catalogue beside tovka'
  local dir
  dir=$(mktemp -d "$root/case.XXXXXX")
  mkdir -p "$dir/beside" "$dir/cat"
  cp "$tovka" "$dir/beside/tovka"
  make_bin "$dir/bin"
  fake_kelvora "$dir/beside/kelvora"
  fake_catalogue "$dir/beside/kelvora-catalogue"
  ln -s "$(type -P false)" "$dir/bin/kelvora-catalogue"
  printf 'town\n' >"$dir/cat/town.zzt"
  dos_lines 'zzt.exe TOWN.ZZT' 'tovka.bat' >"$dir/next.bat"
  (cd "$dir/cat" && env -i PATH="$dir/bin" FAKE_LOG="$dir" KELVORA_GAME=game "$dir/beside/tovka" \
    </dev/null >"$dir/out" 2>"$dir/err") || fail "status $?: $(cat "$dir/err")"
  [[ $(contents "$dir/history.log") == 'kelvora-catalogue [played] [--] [TOWN.ZZT]' ]] ||
    fail "history called as \"$(contents "$dir/history.log")\""
  [[ ! -s $dir/err ]] || fail "unexpected stderr: $(cat "$dir/err")"
}

# Addresses with a path in the catalogue directory, as an import of a collection writes them:
# each part matched without regard to case, nothing outside the directory.
test_subdirectories() {
  local dosbox_call='dosbox [-noautoexec] [-c] [mount c "@DIR@"] [-c] [c:] [-c] [zzt.exe Worlds\sub\town.zzt] [-c] [exit]'
  #             name                           st. message                              game called as                  runs lines
  # The world is played from the catalogue directory, as every zipped world is.
  archive='Collection/Sub/games.zip' archived=$'world\nplayed' \
  expect_script 'zipped world in a subdirectory' 0 ''                                   'game [maze.zzt]'               2   'pkunzip collection/SUB/GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx collection/SUB/GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  files='Worlds/sub/town.zzt' \
  expect_script 'loose world in a subdirectory' 0 ''                                    'game [Worlds/sub/town.zzt]'    2   'zzt.exe worlds/SUB/TOWN.ZZT' 'tovka.bat'
  game='' tools='zeta86' files='zzt.exe Worlds/sub/town.zzt' \
  expect_script 'zeta86 in a subdirectory'     0   ''                                   'zeta86 [-t] [Worlds/sub/town.zzt]' 2 'zzt.exe worlds/sub/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe Worlds/sub/town.zzt' \
  expect_script 'dosbox in a subdirectory'     0   ''                                   "$dosbox_call"                  2   'zzt.exe worlds/sub/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe Collection/town.zzt' \
  expect_script 'dosbox and a long name'       0   '"Collection" is not a DOS name'     ''                              2   'zzt.exe Collection/town.zzt' 'tovka.bat'
  game='' tools='dosbox' files='zzt.exe' \
  expect_script 'dosbox and a symbol'          0   '"W;X.ZZT" is not a DOS name'        ''                              2   'zzt.exe W;X.ZZT' 'tovka.bat'
  expect_script 'parent directory'             2   'may not lead out of the catalogue'  ''                              1   'zzt.exe worlds/../../town.zzt' 'tovka.bat'
  expect_script 'parent directory of an archive' 2 'may not lead out of the catalogue'  ''                              1   'pkunzip ../GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'tovka.bat'
  expect_script 'zipping up a file outside'    2   'may not lead out of the catalogue'  ''                              1   'pkzip -u -exx GAMES.ZIP ../kelvora.log' 'tovka.bat'
  expect_script 'absolute path'                2   'may not be an absolute path'        ''                              1   'zzt.exe /etc/passwd' 'tovka.bat'
}

# The real DOSBox, headless, playing a stand-in ZZT.EXE that records its command tail in
# TAIL.TXT and changes the world it is given. Each row: name, the tail DOS hands over, then the
# rzp.bat lines. The wrapper must end by itself (DOSBox quitting once the game has), with the
# world played, put back where it came from, and the catalogue started again.
expect_dosbox() {
  local name=$1 tail=$2
  shift 2
  game='' real=dosbox zzt=$root/ZZT.EXE noisy=yes expect_script "DOSBox: $name" 0 '' '' 2 "$@"
  [[ $(contents "$case_dir/cat/TAIL.TXT") == "$tail" ]] ||
    fail "ZZT.EXE was given \"$(contents "$case_dir/cat/TAIL.TXT")\", expected \"$tail\""
}

test_dosbox() {
  local tool
  # Not skipped: scripts/deps installs both, so a machine without them is a broken set-up.
  for tool in dosbox nasm; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (see scripts/deps)" >&2; exit 1; }
  done
  nasm -f bin -o "$root/ZZT.EXE" "$(dirname "$0")/zzt_stand_in.asm"
  #                                                      tail                   lines
  archived=$'world\nplayed' \
  expect_dosbox 'zipped world'                            ' maze.zzt'            'pkunzip GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  archive='Collection/Sub/games.zip' archived=$'world\nplayed' \
  expect_dosbox 'zipped world in a subdirectory'          ' maze.zzt'            'pkunzip collection/sub/GAMES.ZIP MAZE.ZZT' 'zzt.exe MAZE.ZZT' 'pkzip -u -exx collection/sub/GAMES.ZIP MAZE.ZZT' 'tovka.bat'
  files='Worlds/sub/town.zzt' \
  expect_dosbox 'loose world in a subdirectory'           ' Worlds\sub\town.zzt' 'zzt.exe worlds/SUB/TOWN.ZZT' 'tovka.bat'
  [[ $(contents "$case_dir/cat/Worlds/sub/town.zzt") == played ]] ||
    fail "the world holds \"$(contents "$case_dir/cat/Worlds/sub/town.zzt")\""
}

# The wrapper copied beside (or not beside) a kelvora, and kelvoras elsewhere: which one runs.
# Each row: name, what is installed (any of beside, path, own: a fake kelvora beside the
# wrapper, on PATH, or named by KELVORA), KELVORA as given, the wrapper's argument, then the
# status and what kelvora.log should hold or, for a failure, a part of stderr. @DIR@ stands
# for the case's directory, which is also where the wrapper is started.
expect_kelvora() {
  case_name=$1
  local installed=$2 given=$3 argument=$4 status=$5 expected=$6
  local dir
  dir=$(mktemp -d "$root/case.XXXXXX")
  mkdir -p "$dir/beside" "$dir/path" "$dir/own" "$dir/cat"
  cp "$tovka" "$dir/beside/tovka"
  make_bin "$dir/bin"
  local where
  for where in $installed; do fake_kelvora "$dir/$where/kelvora"; done
  : >"$dir/own/not-a-program"

  local -a environment=(PATH="$dir/path:$dir/bin" FAKE_LOG="$dir")
  if [[ -n $given ]]; then environment+=(KELVORA="${given//@DIR@/$dir}"); fi
  local actual=0
  (cd "$dir" && env -i "${environment[@]}" "$dir/beside/tovka" ${argument:+"$argument"} \
    </dev/null >"$dir/out" 2>"$dir/err") || actual=$?

  expected=${expected//@DIR@/$dir}
  [[ $actual == "$status" ]] || fail "status $actual, expected $status; stderr: $(cat "$dir/err")"
  if ((status == 0)); then
    [[ $(contents "$dir/kelvora.log") == "$expected" ]] ||
      fail "ran \"$(contents "$dir/kelvora.log")\", expected \"$expected\""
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
  expect_kelvora 'none at all'         ''                 ''                  ''  2 'kelvora not found'
  expect_kelvora 'KELVORA not a program' 'beside'         'own/not-a-program' ''  2 'not an executable file'
  expect_kelvora 'KELVORA missing'     'beside'           'nowhere'           ''  2 'KELVORA=nowhere: no such program'
  expect_kelvora 'DIR missing'         'beside'           ''                  nowhere 2 'cannot enter nowhere'
}

test_usage() {
  local -a rows=(
    # status  stream  arguments
    '0 out -h'
    '0 out --help'
    '2 err -x'
    '2 err one two'
  )
  local row status stream arguments dir actual
  for row in "${rows[@]}"; do
    read -r status stream arguments <<<"$row"
    case_name="tovka $arguments"
    dir=$(mktemp -d "$root/case.XXXXXX")
    actual=0
    # shellcheck disable=SC2086 # the row's arguments are words
    (cd "$dir" && env -i PATH=/usr/bin:/bin KELVORA=/nonexistent "$tovka" $arguments \
      </dev/null >"$dir/out" 2>"$dir/err") || actual=$?
    [[ $actual == "$status" ]] || fail "status $actual, expected $status"
    grep -q '^Usage: tovka' "$dir/$stream" || fail "no usage on std$stream"
    [[ $stream == err || ! -s $dir/err ]] || fail "unexpected stderr: $(cat "$dir/err")"
  done
}

# The real kelvora in tmux: launch the zipped world that is the main category's first link,
# let the wrapper unpack it, play it with a fake game, put it back and restart the catalogue;
# then launch the second link, whose world is missing, read why, press a key to come back, and
# quit.
test_cycle() {
  command -v tmux >/dev/null || { echo "skipped: tmux is not installed"; exit "$SKIPPED"; }
  case_name='whole cycle'
  local dir=$root/cycle
  mkdir -p "$dir/cat"
  # A link record: 30-byte name, category 0 as two bytes little-endian, 40-byte address.
  printf '%-30s\0\0%-40s' 'Maze' '%zGAMES.ZIP MAZE.ZZT' 'Lost' 'LOST.ZZT' >"$dir/cat/grec.dat"
  : >"$dir/cat/categ.dat"
  make_archive "$dir/cat/games.zip"
  fake "$dir/play" <<'EOF'
printf '%s\n' "$*" >>"$FAKE_LOG/game.log"
echo played >>"$1"
EOF
  {
    echo '#!/usr/bin/env bash'
    printf 'cd %q || exit 99\n' "$dir/cat"
    printf 'stty -g >%q\n' "$dir/stty-before"
    printf 'FAKE_LOG=%q KELVORA=%q KELVORA_GAME=%q %q\n' "$dir" "$kelvora" "$dir/play" "$tovka"
    # shellcheck disable=SC2016 # for the run script to expand
    printf 'status=$?\n'
    printf 'stty -g >%q\n' "$dir/stty-after"
    # shellcheck disable=SC2016
    printf 'echo $status >%q\n' "$dir/status"
  } >"$dir/run"
  chmod +x "$dir/run"

  socket=kelvora-wrap-$$
  screen() { tmux -L "$socket" capture-pane -p -t cycle 2>/dev/null; }
  shows() { screen | grep -qF -- "$1"; }
  ended() { [[ -s $dir/status ]]; }
  or_ended() { "$@" || ended; }
  # Waits until the command succeeds, giving up at once when the wrapper has ended instead.
  await() {
    local what=$1
    shift
    poll_until or_ended "$@" || true
    if ! "$@"; then
      fail "$what$(ended && echo " (the wrapper ended with status $(cat "$dir/status"))")"
      echo 'the screen:' >&2
      screen >&2 || true
      exit 1
    fi
  }
  env -u TMUX tmux -L "$socket" -f /dev/null new-session -d -s cycle -x 80 -y 25 "$dir/run"
  socket_path=$(tmux -L "$socket" display-message -p '#{socket_path}') || true

  await 'no title' shows 'Kelvora 2.0'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu' shows 'Main Category'
  tmux -L "$socket" send-keys -t cycle Right
  await 'the game never ran' test -s "$dir/game.log"
  # The menu of the first run stays on the screen until the second run clears it.
  await 'kelvora was not restarted' shows 'Kelvora 2.0'
  [[ ! -s $dir/cat/rzp.bat ]] || fail 'rzp.bat not emptied by the restarted kelvora'
  tmux -L "$socket" send-keys -t cycle Space
  await 'no menu after the restart' shows 'Main Category'
  tmux -L "$socket" send-keys -t cycle Down Right
  await 'no reason for the failure' shows 'tovka: no world LOST.ZZT in'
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
  [[ $(cat "$dir/game.log") == maze.zzt ]] ||
    fail "game called as \"$(cat "$dir/game.log")\", expected the file on disk, maze.zzt"
  [[ $(unzip -p "$dir/cat/games.zip" maze.zzt) == $'world\nplayed' ]] ||
    fail "archive holds \"$(unzip -p "$dir/cat/games.zip" maze.zzt)\""
  local files
  files=$(cd "$dir/cat" && ls)
  [[ $files == $'categ.dat\ngames.zip\ngrec.dat\nmaze.zzt\nrzp.bat' ]] ||
    fail "unexpected files in the catalogue: ${files//$'\n'/ }"
}

case $group in
cycle) test_cycle ;;
literal_words) test_literal_words ;;
scripts) test_scripts ;;
failures) test_failures ;;
history) test_history ;;
subdirectories) test_subdirectories ;;
dosbox) test_dosbox ;;
finds_kelvora) test_finds_kelvora ;;
usage) test_usage ;;
*)
  echo "unknown group $group" >&2
  exit 2
  ;;
esac

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"
