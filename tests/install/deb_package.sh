#!/usr/bin/env bash
# The Debian package: exactly the files of layout.txt under /usr with their modes and the
# directories that hold them, the control fields a user's package manager acts on, and an
# unpacked copy of the program that starts.
# Arguments: the cpack program, the build directory.
set -euo pipefail
cpack_command=$1
build_dir=$2
layout=$(dirname "$0")/layout.txt

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvora-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# 77 tells CTest the test was skipped: without dpkg there is no Debian package to check.
for tool in dpkg dpkg-deb; do
  command -v "$tool" >/dev/null || {
    echo "SKIP: $tool is not installed"
    exit 77
  }
done

if ! "$cpack_command" -G DEB -B "$work/out" --config "$build_dir/CPackConfig.cmake" \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  fail "cpack -G DEB failed (log above)"
fi
packages=("$work"/out/*.deb)
[[ ${#packages[@]} == 1 && -f ${packages[0]} ]] || fail "expected one .deb, found: ${packages[*]}"
deb=${packages[0]}

# 755 -> -rwxr-xr-x, as dpkg-deb -c shows modes.
symbolic_mode() {
  local bits=(--- --x -w- -wx r-- r-x rw- rwx)
  echo "-${bits[${1:0:1}]}${bits[${1:1:1}]}${bits[${1:2:1}]}"
}
expected_files=$(while read -r mode path; do
  echo "$(symbolic_mode "$mode") root/root ./$path"
done <"$layout" | sort)
expected_dirs=$(while read -r _ path; do
  dir=$(dirname "$path")
  until [[ $dir == . ]]; do
    echo "./$dir/"
    dir=$(dirname "$dir")
  done
done <"$layout" | sort -u)

listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c cannot list $deb"
actual_files=$(awk '$1 !~ /^d/ { print $1, $2, $6 }' <<<"$listing" | sort)
actual_dirs=$(awk '$1 ~ /^d/ { print $6 }' <<<"$listing" | sort)
if [[ $actual_files != "$expected_files" ]]; then
  diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
  fail "package files differ from layout.txt (diff above: < expected, > actual)"
fi
if [[ $actual_dirs != "$expected_dirs" ]]; then
  diff <(echo "$expected_dirs") <(echo "$actual_dirs") >&2 || true
  fail "package directories differ (diff above: < expected, > actual)"
fi

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == kelvora ]] || fail "Package is '$(field Package)', expected kelvora"
architecture=$(dpkg --print-architecture)
[[ $(field Architecture) == "$architecture" ]] ||
  fail "Architecture is '$(field Architecture)', expected $architecture"
# kelvora-catalogue reads and writes archives itself: the package needs no unzip or zip.
[[ -z $(field Recommends) ]] || fail "Recommends is '$(field Recommends)', expected none"
depends=$(field Depends)
# "libc6 (>= 2.34), libstdc++6 (>= 11)" -> one package name a line. libansilove1 is loaded only
# when a picture is drawn, so no tool finds it in the binaries.
depended_on=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for library in libc6 libstdc++6 libansilove1; do
  grep -qxF "$library" <<<"$depended_on" || fail "Depends '$depends' does not name $library"
done
[[ -n $(field Maintainer) ]] || fail "no Maintainer field"
[[ -n $(field Description) ]] || fail "no Description field"

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x cannot unpack $deb"
mkdir "$work/catalogue"
cd "$work/catalogue"
status=0
printf 'xq' | "$work/root/usr/games/kelvora" >/dev/null 2>"$work/stderr" || status=$?
[[ $status == 0 ]] || fail "unpacked kelvora ended with status $status: $(<"$work/stderr")"
[[ ! -s $work/stderr ]] || fail "unpacked kelvora wrote to stderr: $(<"$work/stderr")"
for file in categ.dat grec.dat rzp.bat; do
  [[ -f $file && ! -s $file ]] || fail "unpacked kelvora left no empty $file"
done
echo "PASS"
