#!/usr/bin/env bash
# Includes run one way: each program includes the file format, never the other program, and the
# format includes nothing of either. Each folder below names the folders its files may include
# from; a quoted include from any other folder fails this test, naming the file and the line.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

declare -A allowed=(
  [src/format]="format"
  [src/terminal]="format terminal"
  [src/menu]="format terminal menu"
  [src/tool]="format tool"
  [tests/format]="format"
  [tests/terminal]="format terminal"
  [tests/menu]="format terminal menu"
  [tests/tool]="format tool"
  [tests/fuzz]="format terminal menu tool"
)

status=0
for folder in "${!allowed[@]}"; do
  [ -d "$folder" ] || { echo "include_direction: no folder $folder" >&2; status=1; continue; }
  while IFS=: read -r file line text; do
    included=${text#*\"}
    top=${included%%/*}
    [ "$top" != "$included" ] || continue  # a file beside the includer
    case " ${allowed[$folder]} " in
    *" $top "*) ;;
    *)
      echo "$file:$line: $folder may not include from $top/: $text" >&2
      status=1
      ;;
    esac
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
