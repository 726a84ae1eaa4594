#!/usr/bin/env bash
# The Debian package as a package build makes it (Release, with the hardening flags of
# dpkg-buildflags) passes lintian: not one tag, informational ones included.
# Arguments: the cmake program, the cpack program, the source directory.
set -euo pipefail
cmake_command=$1
cpack_command=$2
source_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-lintian.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# run LOG COMMAND...: COMMAND with its output in LOG, shown only when it fails.
run() {
  local log=$work/$1
  shift
  "$@" >"$log" 2>&1 || {
    cat "$log" >&2
    fail "$* failed (output above)"
  }
}

# Not skipped: scripts/deps installs it, so a machine without it is a broken set-up.
command -v lintian >/dev/null || fail "lintian is not installed (see scripts/deps)"

run configure.log "$cmake_command" -S "$source_dir" -B "$work/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DKELVORA_HARDENING=ON -DKELVORA_TESTS=OFF -DKELVORA_BENCH=OFF
run build.log "$cmake_command" --build "$work/build"
# The override of hardening-no-fortify-functions holds only while every source is compiled with
# the flag that lintian cannot see in the binary.
unfortified=$(python3 -c '
import json, sys
for c in json.load(open(sys.argv[1])):
    if "-D_FORTIFY_SOURCE" not in c["command"]: print(c["file"])' "$work/build/compile_commands.json")
[[ -z $unfortified ]] || fail "compiled without -D_FORTIFY_SOURCE: $unfortified"
run cpack.log "$cpack_command" -G DEB -B "$work/out" --config "$work/build/CPackConfig.cmake"
packages=("$work"/out/*.deb)
[[ ${#packages[@]} == 1 && -f ${packages[0]} ]] || fail "expected one .deb, found: ${packages[*]}"

# lintian warns on stderr that it runs as root, which CI does; the tags go to stdout.
status=0
tags=$(lintian --info --display-info "${packages[0]}" 2>"$work/lintian.err") || status=$?
[[ -z $tags ]] || fail "lintian reports:"$'\n'"$tags"
((status == 0)) || fail "lintian ended with status $status: $(<"$work/lintian.err")"
echo "PASS"
