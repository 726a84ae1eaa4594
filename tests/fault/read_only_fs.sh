#!/usr/bin/env bash
# Files on a read-only file system: a catalogue file there ends the run after exactly one
# recovery with a report naming the file and the reason, a whole directory there ends it before
# the title since the hand-off script cannot be emptied. The read-only bind mount lives in a
# mount namespace of the program's own and goes away with it; the files themselves stay as they
# were.
set -euo pipefail
# shellcheck source=fault_lib.sh
source "$(dirname "$0")/fault_lib.sh" "$1"

if ((EUID == 0)); then
  private_mounts="unshare --mount --propagation private"
else
  private_mounts="unshare --map-root-user --mount --propagation private"
fi
# mount_read_only PATH: bind PATH over itself and make that binding read-only.
# shellcheck disable=SC2016 # expanded by the shell that makes the mount
MOUNT_READ_ONLY='mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" "$1"'

probe=$E2E_ROOT/probe
mkdir "$probe"
# shellcheck disable=SC2086,SC2016 # the command is several words; $1 is the inner shell's
if ! command -v unshare >/dev/null ||
  ! $private_mounts sh -c "$MOUNT_READ_ONLY"' && ! (: >"$1/written") 2>/dev/null' sh "$probe" \
    2>/dev/null; then
  echo "SKIP: no private mount namespace with a read-only bind mount allowed here" >&2
  exit "$SKIPPED"
fi

# what is read-only (a path in the case directory, . for all of it) | report | what the user
# sees, as for expect_refused_run
cases=(
  "grec.dat|kelvora: cannot open grec.dat: Read-only file system|recovery"
  "categ.dat|kelvora: cannot open categ.dat: Read-only file system|recovery"
  ".|kelvora: cannot empty rzp.bat: Read-only file system|nothing"
)
for entry in "${cases[@]}"; do
  IFS='|' read -r target report seen <<<"$entry"
  new_case "$target on a read-only mount"
  refused_run_catalogue
  cp -a "$CASE_DIR" "$HARNESS/before"
  # The mount comes after the pane's shell has changed into the directory, so the program changes
  # into it again to see the mount.
  # shellcheck disable=SC2016 # $0 and $2 are the inner shell's
  start_wrapped "exec $private_mounts sh -c '$MOUNT_READ_ONLY"' && cd "$2" && exec "$0"'"' \
    \"\$kelvora\" '$CASE_DIR/$target' '$CASE_DIR'"
  expect_refused_run "$seen" "$report" "$HARNESS/before"
done
