# shellcheck shell=bash disable=SC2034 # the constants are for the scripts that source this file
# Helpers the fault scripts need beyond the end-to-end ones, which this file sources: the program
# started under changed limits, another user or other mounts; fields holding any byte; telling
# which wait the program is in; and the whole-screen checks for data nobody chose.
# shellcheck source=../e2e/lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"

REAL_KELVORA=$KELVORA
# A skip, in the CTest sense; the script says why before it exits with it.
SKIPPED=77

# start_wrapped TEXT: start_kelvora, with the program started by the shell text TEXT, which runs
# just before it in a process of its own and ends by exec'ing "$kelvora". Limits, a dropped user
# or a private mount then apply to the program alone, not to the pane's shell that records how
# it ended. The process keeps its id through the exec, so kelvora_pid still finds it.
start_wrapped() {
  local wrapper=$HARNESS/start-kelvora
  cat >"$wrapper" <<EOF
#!/usr/bin/env bash
set -e
kelvora='$REAL_KELVORA'
$1
EOF
  chmod 755 "$wrapper"
  KELVORA=$wrapper start_kelvora
}

# bash counts ulimit -f in blocks of 1024 bytes. Ignoring SIGXFSZ, which stays ignored across
# exec, turns a write past the limit into an EFBIG error instead of the end of the program.
size_limited() { echo "ulimit -f $1; trap '' XFSZ; exec \"\$kelvora\""; }

# raw_field WIDTH TEXT: TEXT as printf %b text that may hold any byte, NUL included (which no
# bash variable can), cut or blank-padded to WIDTH bytes.
raw_field() {
  local length
  length=$(printf '%b' "$2" | wc -c)
  printf '%b' "$2" | head -c "$1"
  ((length < $1)) && printf '%*s' $(($1 - length)) ''
  return 0
}

# raw_link_record NAME CATEGORY ADDRESS: link_record with any bytes in the text fields.
raw_link_record() {
  raw_field 30 "$1"
  int16_field "$2"
  raw_field 40 "$3"
}

# expect_directory_holds NAME...: the case directory holds exactly these entries, so nothing a
# failed write began (a temporary hand-off script) was left behind.
expect_directory_holds() {
  local expected actual
  expected=$(printf '%s ' "$@" | tr ' ' '\n' | sort | tr '\n' ' ')
  actual=$(find "$CASE_DIR" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort | tr '\n' ' ')
  [[ $actual == "$expected" ]] || fail "the directory holds '$actual', expected '$expected'"
}

RECOVERY_LINES="Error
Program will return to main menu"

# The bottom of the screen ends with the two recovery lines.
recovery_shown() { [[ $(screen) == *"$RECOVERY_LINES" ]]; }
wait_for_recovery() { wait_until "the recovery lines at the bottom" recovery_shown; }

MAIN_EMPTY="Main Category
$EMPTY_BLOCK
$MENU_OPTIONS"

# play STEPS: drive the program by steps separated by ';', each a verb and what it takes:
#   key NAMES   tmux key names, as for send-keys
#   type TEXT   TEXT typed literally
#   see TEXT    wait until the screen shows TEXT
#   line N TEXT wait until screen line N reads exactly TEXT
play() {
  local steps step verb argument
  IFS=';' read -ra steps <<<"$1"
  for step in "${steps[@]}"; do
    step=${step#"${step%%[! ]*}"}
    verb=${step%% *}
    argument=${step#* }
    # shellcheck disable=SC2086 # key names are one a word
    case $verb in
      key) keys $argument ;;
      type) type_text "$argument" ;;
      see) wait_for_text "$argument" ;;
      line) expect_line "${argument%% *}" "${argument#* }" ;;
      *) fail "no such step: '$step'" ;;
    esac
  done
}

# expect_screen_ends TEXT: the screen, trailing empty lines left out, comes to end with TEXT.
screen_ends_with() { [[ $(screen) == *"$1" ]]; }
expect_screen_ends() {
  if ! poll_until screen_ends_with "$1"; then
    diff <(echo "$1") <(tail -n "$(wc -l <<<"$1")" <<<"$(screen)") >&2 || true
    fail "the screen does not end as expected (diff above: < expected, > actual)"
  fi
}

# --- Which wait the program is in ---------------------------------------------------------------
# /proc/PID/syscall names the system call a blocked process sleeps in ("running" while it runs).
# The wait for a key is learnt at the title screen, so nothing here depends on the architecture's
# numbering or on which call the C library makes; any other call the program sleeps in is the
# recovery pause.

blocked_call() {
  local fields
  read -ra fields 2>/dev/null <"/proc/$1/syscall" || return 1
  [[ ${fields[0]} =~ ^[0-9]+$ ]] || return 1
  echo "${fields[0]}"
}

KEY_WAIT_CALL=
CALL=

# sleeps_in_call PID: true once the program sleeps in a system call, which CALL then names.
sleeps_in_call() { CALL=$(blocked_call "$1"); }

# learn_key_wait: call once the title screen is shown; KEY_WAIT_CALL is then the call it sleeps
# in, or stays empty where /proc does not tell (the checks below then trust the screen and the
# clock alone, and say so once).
SYSCALL_FALLBACK_TOLD=
learn_key_wait() {
  local pid first
  KEY_WAIT_CALL=
  pid=$(kelvora_pid)
  if ! { read -r first <"/proc/$pid/syscall" && [[ -n $first ]]; } 2>/dev/null; then
    if [[ -z $SYSCALL_FALLBACK_TOLD ]]; then
      echo "NOTE: /proc/$pid/syscall cannot be read here, so the recovery pause and the key" \
        "waits are told apart by the screen and the clock alone" >&2
      SYSCALL_FALLBACK_TOLD=yes
    fi
    return 0
  fi
  # The program may be running at any one look, so look until it sleeps.
  wait_until "the program to sleep at the title screen" sleeps_in_call "$pid"
  KEY_WAIT_CALL=$CALL
}

in_key_wait() {
  [[ -z $KEY_WAIT_CALL ]] && return 0
  local call
  call=$(blocked_call "$1") && [[ $call == "$KEY_WAIT_CALL" ]]
}

# learn_key_wait_in_a_fresh_run: KEY_WAIT_CALL learnt from a run of its own in an empty
# directory, for cases whose program never waits at the title screen.
learn_key_wait_in_a_fresh_run() {
  new_case "the call the program waits for a key in"
  start_kelvora
  wait_for_text "Press any key"
  learn_key_wait
  keys q
  wait_for_text "Main Category"
  keys q
  expect_exit_status 0
}

# expect_recovery_below_title: start-up failed after the title, the recovery lines stand below
# it with the text cursor under them, the program goes on to wait for a key once the pause is
# over, and a key ends that wait.
expect_recovery_below_title() {
  expect_screen <<EOM
Kelvora 2.0
Press any key to open the catalogue.

$RECOVERY_LINES
EOM
  expect_cursor_line 6
  wait_for_key_wait
  keys x
}

# expect_quit_left_catalogue_alone: the run ended by a quit, silently, with the terminal back as
# it was, the catalogue files as they were snapshotted, rzp.bat empty and nothing else left.
expect_quit_left_catalogue_alone() {
  expect_exit_status 0
  expect_stderr ""
  expect_terminal_restored
  expect_catalogue_unchanged
  expect_size "$CASE_DIR/rzp.bat" 0
  expect_directory_holds categ.dat grec.dat rzp.bat
}

# expect_waiting_after_pause: call as the recovery lines appear, where /proc cannot tell the
# waits apart. The pause lasts two seconds from before they were seen, so a program still running
# half a second after that waits for its key rather than ending, or recovering again, by itself.
expect_waiting_after_pause() {
  local until=$(($(now_milliseconds) + 2500))
  while (($(now_milliseconds) < until)); do
    exited && fail "the program ended after the recovery pause without waiting for a key"
    sleep 0.05
  done
}

# wait_for_key_wait: the program has gone on to wait for a key after the recovery pause; where
# /proc does not tell, the pause is waited out by the clock instead.
wait_for_key_wait() {
  if [[ -z $KEY_WAIT_CALL ]]; then
    expect_waiting_after_pause
    return
  fi
  local pid
  pid=$(kelvora_pid)
  wait_until "the program to wait for a key" in_key_wait "$pid"
}

# --- The whole screen, whatever the names ------------------------------------------------------

# Columns a line takes, one per character; the glyphs drawn for code page 437 are all narrow.
columns() {
  local LC_ALL=C.UTF-8
  echo "${#1}"
}

# menu_layout_problem: nothing when the screen is a menu screen whatever the names on it: one
# heading line, then either the empty block or a box whose every line is 34 columns between its
# borders, then exactly the option lines; else what is wrong. A stray line feed, carriage return
# or erase sequence breaks this.
menu_layout_problem() {
  local lines row line
  mapfile -t lines <<<"$(screen)"
  if [[ ${lines[1]:-} == "" ]]; then
    [[ $(printf '%s\n' "${lines[@]:1}") == "$EMPTY_BLOCK
$MENU_OPTIONS" ]] || echo "no empty-category block and option lines under the heading"
    return 0
  fi
  [[ ${lines[1]} == "$BOX_TOP" ]] ||
    { echo "line 2 is '${lines[1]}', not the box's top"; return 0; }
  [[ ${lines[7]:-} == "$BOX_BOTTOM" ]] ||
    { echo "line 8 is '${lines[7]:-}', not the box's bottom"; return 0; }
  for row in 2 3 4 5 6; do
    line=${lines[row]}
    [[ $(columns "$line") == 34 && $line == ║*║ ]] ||
      { echo "line $((row + 1)) '$line' is not a 34-column row of the box"; return 0; }
  done
  [[ $(printf '%s\n' "${lines[@]:8}") == "$MENU_OPTIONS" ]] ||
    echo "the option lines under the box are not as they should be"
}

# menu_layout_holds: the screen is a menu screen; LAYOUT_PROBLEM keeps what was wrong with it.
LAYOUT_PROBLEM=
menu_layout_holds() {
  LAYOUT_PROBLEM=$(menu_layout_problem)
  [[ -z $LAYOUT_PROBLEM ]]
}

# expect_menu_layout: the screen comes to be a menu screen (see menu_layout_problem).
expect_menu_layout() { poll_until menu_layout_holds || fail "not a menu screen: $LAYOUT_PROBLEM"; }

# Pane state that control sequences change: the title, the alternate screen, the cursor's
# visibility, keypad, mouse and wrap modes, the scroll region's absence.
PANE_STATE_FORMAT='#{pane_title}|#{alternate_on}|#{cursor_flag}|#{insert_flag}'
PANE_STATE_FORMAT+='|#{keypad_cursor_flag}|#{keypad_flag}|#{mouse_any_flag}|#{wrap_flag}'
PANE_STATE_FORMAT+='|#{origin_flag}|#{scroll_region_upper}-#{scroll_region_lower}'
pane_state() { tmx display-message -p -t e2e "$PANE_STATE_FORMAT"; }

# expect_pane_state STATE: the pane state equals one taken earlier.
expect_pane_state() {
  local now
  now=$(pane_state)
  [[ $now == "$1" ]] || fail "the pane's state changed from '$1' to '$now'"
}

# expect_only_green: every attribute sequence on the screen is the green foreground the program
# sets, or a reset; a byte that reached the terminal as a control sequence would show others.
expect_only_green() {
  local sequences
  sequences=$(screen -e | grep -o $'\e\\[[0-9;]*m' | sort -u | tr -d $'\e' | tr '\n' ' ') ||
    fail "no attribute sequence on the screen, not even the program's green"
  local green_or_reset='^(\[(32|39|0|)m )*$'
  [[ $sequences =~ $green_or_reset ]] ||
    fail "attributes other than green on the screen: $sequences"
}

# --- Runs that cannot work with their files ----------------------------------------------------

# refused_run_catalogue: a category, a link and the hand-off script of an earlier launch, so that
# expect_refused_run can tell an emptied script from one left alone.
refused_run_catalogue() {
  category_record "Adventures" >"$CASE_DIR/categ.dat"
  link_record "Swamp Trek" 0 "SWAMP.ZZT" >"$CASE_DIR/grec.dat"
  stale_handoff_script
}

# expect_refused_run SEEN REPORT BEFORE: a run that cannot work with its files. SEEN is what the
# user gets: "recovery" (the recovery lines under the title, the pause, then one key ends the
# run), "early key" (the same, but the caller has pressed the key during the pause already) or
# "nothing" (the run ends before the title, since the hand-off script cannot be emptied).
# Either way: exit status 1, the one-line REPORT, the terminal restored, and every file as in the
# copy of the case directory BEFORE, mode included, except that a recovery found rzp.bat emptied.
expect_refused_run() {
  local seen=$1 report=$2 before=$3 errors name
  if [[ $seen == recovery ]]; then
    expect_recovery_below_title
  fi
  expect_exit_status 1
  expect_stderr "$report"
  expect_terminal_restored
  wait_for_final_screen
  errors=$(final_screen | grep -c '^Error$' || true)
  case $seen in
    nothing) [[ $(final_screen) != *"Kelvora 2.0"* && $errors == 0 ]] ||
      fail "the title or recovery lines were shown although the run could not begin" ;;
    *) ((errors == 1)) || fail "the recovery lines were shown $errors times, not once" ;;
  esac
  for name in categ.dat grec.dat rzp.bat; do
    if [[ $name == rzp.bat && $seen != nothing ]]; then
      expect_size "$CASE_DIR/rzp.bat" 0
    elif [[ -d $before/$name ]]; then
      [[ -d $CASE_DIR/$name ]] || fail "$name is no longer the directory it was"
    elif [[ -e $before/$name ]]; then
      expect_same_bytes "$CASE_DIR/$name" "$before/$name"
    else
      [[ ! -e $CASE_DIR/$name ]] || fail "$name was created"
    fi
    [[ ! -e $CASE_DIR/$name ]] ||
      [[ $(stat -c %a "$CASE_DIR/$name") == $(stat -c %a "$before/$name") ]] ||
      fail "the mode of $name changed"
  done
}

# --- Reaching each kind of wait -----------------------------------------------------------------

# press TEXT: the bytes of printf %b TEXT, as typed: into the pipe that stands in for the
# keyboard when the case opened one on descriptor 3 (KEYBOARD set), else into the pane.
press() {
  if [[ -n ${KEYBOARD:-} ]]; then
    printf '%b' "$1" >&3
  else
    # shellcheck disable=SC2046 # one hex byte per word
    tmx send-keys -t e2e -H $(printf '%b' "$1" | xxd -p -c1)
  fi
}

RIGHT='\e[C'

# The recovery pause lasts PAUSE_MS from a moment after PAUSE_ASKED_MS, when recover_again last
# pressed the key that brings it on, so it cannot end before PAUSE_ASKED_MS + PAUSE_MS.
PAUSE_MS=2000
PAUSE_ASKED_MS=

# pause_not_over_by MS: the pause last asked for cannot have ended by the time MS.
pause_not_over_by() { [[ -n $PAUSE_ASKED_MS ]] && (($1 - PAUSE_ASKED_MS < PAUSE_MS)); }

# current_wait PID: "key" or "pause", once the program sleeps in a system call. Where /proc does
# not tell, "pause" while the recovery lines are shown and the pause cannot have ended yet.
current_wait() {
  if [[ -z $KEY_WAIT_CALL ]]; then
    if recovery_shown && pause_not_over_by "$(now_milliseconds)"; then echo pause; else echo key; fi
    return
  fi
  wait_until "the program to sleep" sleeps_in_call "$1"
  if [[ $CALL == "$KEY_WAIT_CALL" ]]; then echo key; else echo pause; fi
}

# A signal takes effect when kill returns, but a key or a closed pipe only once tmux or the
# program's read has passed it on; this much time is left for that.
DELIVERY_MARGIN_MS=500

# sent_in_pause SENT_MS: what was sent just before SENT_MS reached the program inside the pause
# last asked for, since that pause cannot have ended by then. A loaded machine can stretch the
# time from seeing the program in the pause to sending, so a case at the pause checks this after
# sending.
sent_in_pause() { pause_not_over_by $(($1 + DELIVERY_MARGIN_MS)); }

recovery_gone() { ! recovery_shown; }

# A main-category link whose launch is refused, since its address holds a line break: a failure
# that can be had again and again.
refused_launch_catalogue() {
  : >"$CASE_DIR/categ.dat"
  raw_link_record "Broken" 0 'BAD\nWORLD.ZZT' >"$CASE_DIR/grec.dat"
}

# recover_again: from the menu, the refused launch and its recovery lines.
recover_again() {
  PAUSE_ASKED_MS=$(now_milliseconds)
  press "$RIGHT"
  wait_for_recovery
}

# reach_pause: recover_again until the program is seen inside the recovery pause; a loaded
# machine may show the lines only after the two seconds have passed.
reach_pause() {
  local attempt pid
  pid=$(kelvora_pid)
  for attempt in 1 2 3; do
    recover_again
    [[ $(current_wait "$pid") == pause ]] && return
    press x
    wait_until "the recovery to end" recovery_gone
  done
  fail "never saw the program inside the recovery pause"
}

# The kinds of wait, as reach_wait names them.
WAITS=(title menu prompt created pause "recovery key")

# reach_wait WAIT: from a just started program on refused_launch_catalogue, bring it to WAIT:
# the title screen, the menu, the New Link name prompt, the key wait after a new category, the
# recovery pause, or the recovery's key wait. KEY_WAIT_CALL is learnt on the way.
reach_wait() {
  PAUSE_ASKED_MS=
  wait_for_text "Press any key"
  learn_key_wait
  [[ $1 == title ]] && return
  press x
  wait_for_text "»Broken"
  case $1 in
    menu) ;;
    prompt)
      press 3ab
      wait_for_text "Link Name : ab"
      ;;
    created)
      press '5Riddles\r'
      wait_for_text "Created as category number 1"
      ;;
    pause) reach_pause ;;
    "recovery key")
      recover_again
      wait_for_key_wait
      ;;
    *) fail "no such wait: $1" ;;
  esac
}

# retried_at_the_pause WAIT WHAT COMMAND...: runs COMMAND, a whole case that sets SENT_MS to when
# it sent WHAT to the program. At the pause that may have come after the pause had ended, and the
# case then tested the recovery's key wait instead: it runs again, three times at most.
SENT_MS=
retried_at_the_pause() {
  local wait=$1 what=$2 attempt
  shift 2
  for attempt in 1 2 3; do
    "$@"
    if [[ $wait != pause ]] || sent_in_pause "$SENT_MS"; then return 0; fi
    ((attempt < 3)) || fail "the pause may have ended before $what in every attempt"
    echo "NOTE [$CASE_NAME]: the pause may have ended before $what; once more" >&2
  done
}

# expect_files_after_wait WAIT: the catalogue as refused_launch_catalogue made it, but for the
# category that the key wait after a new category shows was written.
expect_files_after_wait() {
  if [[ $1 == created ]]; then
    category_record "Riddles" >"$HARNESS/categ.expected"
  else
    : >"$HARNESS/categ.expected"
  fi
  expect_same_bytes "$CASE_DIR/categ.dat" "$HARNESS/categ.expected"
  expect_same_bytes "$CASE_DIR/grec.dat" "$HARNESS/grec.before"
  expect_size "$CASE_DIR/rzp.bat" 0
}
