#!/usr/bin/env bash
# scripts/deps on a machine that has what building needs and nothing more: `scripts/deps run`
# (what scripts/run calls) asks for nothing the tests alone use, and names what playing would
# want without failing; the whole set still holds the test tools. Run as a user without root, so
# that nothing is installed: an apt-get that records its call stands in for the real one.
# Argument: the source directory.
set -euo pipefail
source_dir=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/deps-test.XXXXXX")
trap 'rm -rf "$root"' EXIT

failures=0
fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# A PATH of the building tools named and the shell, an id that says "not root", an apt-get that
# records.
make_bin() {
  local bin=$1 tool
  shift
  mkdir -p "$bin"
  for tool in bash "$@"; do ln -s "$(type -P "$tool")" "$bin/$tool"; done
  printf '#!/bin/sh\necho 1000\n' >"$bin/id"
  printf '#!/bin/sh\necho "$@" >>"%s/apt-get.log"\n' "$root" >"$bin/apt-get"
  chmod +x "$bin/id" "$bin/apt-get"
}

# expect NAME STATUS STEP TOOLS MESSAGE [ABSENT...]: scripts/deps STEP with only TOOLS ends with
# STATUS, its stderr holds MESSAGE (nothing at all for an empty one) and none of ABSENT.
expect() {
  case_name=$1
  local status=$2 step=$3 tools=$4 message=$5 absent actual=0
  shift 5
  local bin=$root/bin.$RANDOM
  # shellcheck disable=SC2086 # a list of names
  make_bin "$bin" $tools
  env -i PATH="$bin" bash "$source_dir/scripts/deps" ${step:+"$step"} 2>"$root/err" || actual=$?
  [[ $actual == "$status" ]] || fail "status $actual, expected $status: $(cat "$root/err")"
  if [[ -z $message ]]; then
    [[ ! -s $root/err ]] || fail "unexpected stderr: $(cat "$root/err")"
  else
    grep -qF -- "$message" "$root/err" || fail "stderr lacks \"$message\": $(cat "$root/err")"
  fi
  for absent in "$@"; do
    ! grep -qw -- "$absent" "$root/err" || fail "asks for $absent: $(cat "$root/err")"
  done
  [[ ! -e $root/apt-get.log ]] || fail "apt-get ran without root: $(cat "$root/apt-get.log")"
}

building='cmake ninja g++ pkg-config gzip'
# The headers come from the machine: scripts/test has installed them.
expect 'run: what building needs is there' 0 run "$building" \
  'not installed: dosbox (to play a world; or zeta86, or KELVORA_GAME), fzf (for pick), man-db' \
  clang valgrind lintian nasm tmux libgtest-dev libbenchmark-dev
expect 'run: an engine and the finder there' 0 run "$building dosbox fzf man" ''
expect 'run: no compiler' 1 run 'cmake ninja pkg-config gzip' 'missing packages: g++' clang
expect 'test: the test tools too' 1 '' "$building" 'valgrind groff-base dosbox nasm lintian'

if ((failures > 0)); then
  echo "$failures failed" >&2
  exit 1
fi
echo "all passed"
