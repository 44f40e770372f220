#!/usr/bin/env bash
# Whole-process comparison on a library's icons: every icon and cursor group
# of one DLL (wine's shell32.dll by default) taken apart by one tavrik run,
# against icoutils' two-step way: `wrestool -x` writing every group as an
# .ico / .cur (one run per resource type, all groups at once), then
# `icotool -x` of every file it wrote (one run). Rounds alternate the two;
# each writes into an emptied folder (emptying is not timed). Prints the
# median wall and CPU (user + system) times and the ratios.
#
#   bench/tool_vs_wrestool.sh [TAVRIK] [DLL] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build-release/app/tavrik}")
dll=$(realpath "${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/shell32.dll}")
rounds=${3:-15}
command -v wrestool >/dev/null && command -v icotool >/dev/null ||
  { echo "wrestool and icotool (icoutils) are not installed"; exit 1; }
[[ -f $dll ]] || { echo "$dll not found"; exit 1; }

work=$(mktemp -d)
. "$here/bench/whole_process.sh"
trap 'rm -rf "$work"' EXIT

fresh() { rm -rf "$work/t" "$work/g" "$work/i"; mkdir "$work/t" "$work/g" "$work/i"; }
run_tavrik() { (cd "$work/t" && exec "$tool" "$dll" >/dev/null); }
run_peer() {
  wrestool -x -t 14 -o "$work/g" "$dll" 2>/dev/null || true
  wrestool -x -t 12 -o "$work/g" "$dll" 2>/dev/null || true
  shopt -s nullglob
  local groups=("$work"/g/*)
  ((${#groups[@]})) && icotool -x -o "$work/i" "${groups[@]}" >/dev/null 2>&1 || true
}

table=$(compare_rounds "wrestool + icotool")
echo "All icon and cursor groups of $dll"
echo "($(ls "$work/t" | wc -l) files by tavrik; $(ls "$work/g" | wc -l) groups and" \
     "$(ls "$work/i" | wc -l) files by wrestool + icotool), medians of $rounds runs:"
echo "$table"
