#!/usr/bin/env bash
# Includes run one way. Each program includes the libraries, never the other program; the
# libraries include nothing of either; the world library includes the catalogue's format at
# most. Inside kelvora-catalogue: commands -> import, play -> index -> catalogue -> world, format,
# and import and play never include each other. Each folder below names the folders its files may
# include from (a pattern matched against the included file's folder); a quoted include from any
# other folder fails this test, naming the file and the line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

libraries="format world"
declare -A allowed=(
  [src/format]="format"
  [src/world]="format world"
  [src/terminal]="format terminal"
  [src/menu]="format terminal menu"
  [src/tool/catalogue]="$libraries tool/catalogue"
  [src/tool/index]="$libraries tool/catalogue tool/index"
  [src/tool/import]="$libraries tool/catalogue tool/index tool/import"
  [src/tool/play]="$libraries tool/catalogue tool/index tool/play"
  [src/tool/commands]="$libraries tool/catalogue tool/index tool/import tool/play tool/commands"
  [tests/format]="format"
  [tests/world]="format world"
  [tests/terminal]="format terminal"
  [tests/menu]="format terminal menu"
  [tests/tool]="$libraries tool tool/*"
  [tests/fuzz]="format world terminal menu tool tool/*"
)

status=0
# Every source file of kelvora-catalogue stands in one of its layers.
for file in src/tool/*.h src/tool/*.cc; do
  [ -e "$file" ] || continue
  echo "$file: kelvora-catalogue's files stand in its layers, not at the top of src/tool" >&2
  status=1
done
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || { echo "include_direction: no folder $folder" >&2; status=1; continue; }
  while IFS=: read -r file line text; do
    included=${text#*\"}
    included=${included%%\"*}
    from=${included%/*}
    [ "$from" != "$included" ] || continue  # a file beside the includer
    permitted=false
    for pattern in ${allowed[$folder]}; do
      # shellcheck disable=SC2053 # the pattern is meant to match as a pattern
      [[ $from == $pattern ]] && permitted=true
    done
    if ! $permitted; then
      echo "$file:$line: $folder may not include from $from/: $text" >&2
      status=1
    fi
  done < <(grep -rn --include='*.h' --include='*.cc' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$folder" || true)
done
# A benchmark measures one program, and a fuzz target fuzzes one: none includes from both.
for file in bench/*.cc tests/fuzz/*.cc; do
  if grep -q '#include "menu/' "$file" && grep -q '#include "tool/' "$file"; then
    echo "$file: includes from both menu/ and tool/" >&2
    status=1
  fi
done
exit "$status"
