#!/usr/bin/env bash
# Files the program cannot open for writing: a directory in a catalogue file's place, files the
# user may only read, and files on a read-only file system. A catalogue file ends the run after
# exactly one recovery (its lines under the title, the two-second pause, one key) with a report
# that names the file and the reason; a hand-off script that cannot be emptied ends it before the
# title. The files keep their bytes and their modes.
#
#   unopenable.sh KELVORA GROUP    GROUP: directory, permission or read_only_mount
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"
group=${2:?"usage: unopenable.sh KELVORA directory|permission|read_only_mount"}

# --- How each group stands in the program's way ------------------------------------------------

# The program itself, for the groups that need nothing else.
# shellcheck disable=SC2016 # "$kelvora" is the wrapper's to expand
as_is='exec "$kelvora"'

grec_directory() { rm "$CASE_DIR/grec.dat" && mkdir "$CASE_DIR/grec.dat"; }
categ_directory() { rm "$CASE_DIR/categ.dat" && mkdir "$CASE_DIR/categ.dat"; }

grec_read_only() { chmod 444 "$CASE_DIR/grec.dat"; }
categ_read_only() { chmod 444 "$CASE_DIR/categ.dat"; }
categ_missing_in_read_only_directory() {
  rm "$CASE_DIR/categ.dat"
  chmod 555 "$CASE_DIR"
}
rzp_read_only() { chmod 444 "$CASE_DIR/rzp.bat"; }

# mount_read_only PATH: inside a private mount namespace, PATH bound over itself read-only; the
# mount comes after the pane's shell has changed into the directory, so the program changes into
# it again to see it.
if ((EUID == 0)); then
  private_mounts="unshare --mount --propagation private"
else
  private_mounts="unshare --map-root-user --mount --propagation private"
fi
# shellcheck disable=SC2016 # expanded by the shell that makes the mount
MOUNT_READ_ONLY='mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1"'
read_only_mount_of() {
  # shellcheck disable=SC2016 # $0 and $2 are the inner shell's
  echo "exec $private_mounts sh -c '$MOUNT_READ_ONLY"' && cd "$2" && exec "$0"'"'" \
    "\"\$kelvora\" '$CASE_DIR/$1' '$CASE_DIR'"
}

case $group in
  directory)
    start_as=$as_is
    # what stands in the way | how it is made | report | what the user sees, as for
    # expect_refused_run
    cases=(
      # Pressed during the pause, the key must not cut it short.
      "grec.dat is a directory|grec_directory|kelvora: cannot open grec.dat: Is a directory|early key"
      "categ.dat is a directory|categ_directory|kelvora: cannot open categ.dat: Is a directory|recovery"
    )
    ;;
  permission)
    # File modes bind every user but root, which passes them by; so root runs the program as
    # nobody, who must reach the program and the case directories.
    if ((EUID != 0)); then
      start_as=$as_is
      owner=$(id -u)
    elif command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
      start_as="exec setpriv --reuid=$(id -u nobody) --regid=$(id -g nobody) --clear-groups"
      # shellcheck disable=SC2016 # "$kelvora" is the wrapper's to expand
      start_as+=' "$kelvora"'
      owner=$(id -u nobody):$(id -g nobody)
      chmod 755 "$E2E_ROOT"
      mkdir "$E2E_ROOT/bin"
      cp "$REAL_KELVORA" "$E2E_ROOT/bin/kelvora"
      REAL_KELVORA=$E2E_ROOT/bin/kelvora
    else
      echo "SKIP: running as root with no setpriv or no user nobody to drop to" >&2
      exit "$SKIPPED"
    fi
    cases=(
      "grec.dat read-only|grec_read_only|kelvora: cannot open grec.dat: Permission denied|recovery"
      "categ.dat read-only|categ_read_only|kelvora: cannot open categ.dat: Permission denied|recovery"
      "categ.dat missing in a read-only directory|categ_missing_in_read_only_directory|kelvora: cannot open categ.dat: Permission denied|recovery"
      "rzp.bat read-only|rzp_read_only|kelvora: cannot empty rzp.bat: Permission denied|nothing"
    )
    ;;
  read_only_mount)
    probe=$E2E_ROOT/probe
    mkdir "$probe"
    # shellcheck disable=SC2086,SC2016 # the command is several words; $1 is the inner shell's
    if ! command -v unshare >/dev/null ||
      ! $private_mounts sh -c "$MOUNT_READ_ONLY"' && ! (: >"$1/written") 2>/dev/null' sh "$probe" \
        2>/dev/null; then
      echo "SKIP: no private mount namespace with a read-only bind mount allowed here" >&2
      exit "$SKIPPED"
    fi
    # The third field names what is mounted read-only: a path in the case directory, . for all.
    cases=(
      "grec.dat on a read-only mount|grec.dat|kelvora: cannot open grec.dat: Read-only file system|recovery"
      "categ.dat on a read-only mount|categ.dat|kelvora: cannot open categ.dat: Read-only file system|recovery"
      "the directory on a read-only mount|.|kelvora: cannot empty rzp.bat: Read-only file system|nothing"
    )
    ;;
  *) fail "no such group: $group" ;;
esac

# --- The runs ------------------------------------------------------------------------------------

# The program never waits at the title screen here, so the call it waits for a key in is learnt
# from a run of its own; the end of the pause is then an event to wait for, not a time.
learn_key_wait_in_a_fresh_run

for entry in "${cases[@]}"; do
  IFS='|' read -r what make report seen <<<"$entry"
  new_case "$what"
  refused_run_catalogue
  if [[ $group == read_only_mount ]]; then
    start=$(read_only_mount_of "$make")
  else
    [[ $group == permission ]] && chown -R "$owner" "$CASE_DIR"
    $make
    start=$start_as
  fi
  cp -a "$CASE_DIR" "$HARNESS/before"
  started=$(now_milliseconds)
  start_wrapped "$start"
  if [[ $seen == "early key" ]]; then
    expect_screen <<EOM
Kelvora 2.0
Press any key to open the catalogue.

$RECOVERY_LINES
EOM
    keys x
    wait_for_exit
    elapsed=$(($(now_milliseconds) - started))
    ((elapsed >= 2000)) || fail "ended ${elapsed} ms after start, within the two-second pause"
  fi
  expect_refused_run "$seen" "$report" "$HARNESS/before"
  # So that the cleanup may remove what the directory holds.
  chmod 755 "$CASE_DIR"
done
