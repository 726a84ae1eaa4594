#!/usr/bin/env bash
# An install into a staging directory: exactly the files of layout.txt with their modes, the
# installed program and wrapper run from there, and every manual page formats cleanly.
# Arguments: the cmake program, the build directory, the end-to-end helpers (lib.sh).
set -euo pipefail
cmake_command=$1
build_dir=$2
e2e_lib=$3
layout=$(dirname "$0")/layout.txt

staging=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-install.XXXXXX")
trap 'rm -rf "$staging"' EXIT
destdir=$staging/destdir
if ! DESTDIR=$destdir "$cmake_command" --install "$build_dir" --prefix /usr \
  >"$staging/install.log" 2>&1; then
  cat "$staging/install.log" >&2
  echo "FAIL: cmake --install into a staging directory failed (log above)" >&2
  exit 1
fi

# shellcheck source=../e2e/lib.sh
source "$e2e_lib" "$destdir/usr/games/kelvora"
trap 'cleanup; rm -rf "$staging"' EXIT
# Sockets named after this test, so a leftover server says where it came from.
install_case() {
  new_case "$1"
  # shellcheck disable=SC2034 # lib.sh's tmx and end_case use it
  SOCKET=kelvora-inst-$$-$CASE_NUMBER
}

install_case "installed files"
# Anything that is not a plain file (a symbolic link, say) shows up with a mode of its own.
actual=$(cd "$destdir" && find . ! -type d -printf '%m %P\n' | sort)
expected=$(sort "$layout")
if [[ $actual != "$expected" ]]; then
  diff <(echo "$expected") <(echo "$actual") >&2 || true
  fail "installed files differ from layout.txt (diff above: < expected, > actual)"
fi
empty_dirs=$(find "$destdir" -type d -empty)
[[ -z $empty_dirs ]] || fail "empty directories installed: $empty_dirs"

install_case "installed kelvora runs"
start_kelvora
wait_for_text "Kelvora 2.0"
keys x
wait_for_text "Main Category"
wait_for_text "Category Empty"
keys q
expect_exit_status 0
expect_stderr ""
expect_size "$CASE_DIR/categ.dat" 0
expect_size "$CASE_DIR/grec.dat" 0
expect_size "$CASE_DIR/rzp.bat" 0

tovka=$destdir/usr/games/tovka
install_case "installed tovka -h"
usage=$("$tovka" -h 2>"$HARNESS/stderr") || fail "tovka -h ended with status $?"
[[ $usage == *"Usage: tovka"* ]] || fail "tovka -h printed no usage: $usage"
[[ ! -s $HARNESS/stderr ]] || fail "tovka -h wrote to stderr: $(<"$HARNESS/stderr")"

install_case "installed tovka runs the kelvora beside it"
# A kelvora earlier on PATH that fails loudly: the wrapper must prefer the one installed with it.
mkdir "$HARNESS/decoy"
printf '#!/bin/sh\necho "decoy kelvora ran" >&2\nexit 97\n' >"$HARNESS/decoy/kelvora"
chmod +x "$HARNESS/decoy/kelvora"
# start_kelvora runs what KELVORA names, and the tmux server it starts inherits the variable,
# which the wrapper would take as the program to run: the pane's shell drops it.
SETUP="unset KELVORA KELVORA_GAME; export PATH='$HARNESS/decoy':\$PATH" KELVORA=$tovka \
  start_kelvora
wait_for_text "Kelvora 2.0"
keys x
wait_for_text "Main Category"
keys q
expect_exit_status 0
expect_stderr ""

# Every page that layout.txt lists, such as usr/share/man/man1/kelvora.1.gz.
for page in $(awk '$2 ~ /^usr\/share\/man\// { print $2 }' "$layout"); do
  name=$(basename "$page" .gz)
  name=${name%.*}
  install_case "manual page $name"
  file=$destdir/$page
  gzip -t "$file" || fail "not a gzip file"
  warnings=$(gzip -dc "$file" | groff -ww -z -man 2>&1) || fail "groff failed: $warnings"
  [[ -z $warnings ]] || fail "groff warns: $warnings"
  # The C locale keeps the rendering ASCII, so a byte is a column.
  rendered=$(LC_ALL=C MANWIDTH=80 man -P cat -l "$file" 2>"$HARNESS/stderr") ||
    fail "man -l failed: $(<"$HARNESS/stderr")"
  [[ ! -s $HARNESS/stderr ]] || fail "man -l complains: $(<"$HARNESS/stderr")"
  grep -qx "NAME" <<<"$rendered" || fail "man -l rendered no NAME section"
  grep -q "^ *$name - " <<<"$rendered" || fail "man -l rendered no '$name - ' name line"
  too_wide=$(awk 'length > 80' <<<"$rendered")
  [[ -z $too_wide ]] || fail "lines wider than 80 columns: $too_wide"
done
echo "PASS"
