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
trap 'rm -rf "$work"' EXIT

fresh() { rm -rf "$work/t" "$work/g" "$work/i"; mkdir "$work/t" "$work/g" "$work/i"; }
run_tavrik() { (cd "$work/t" && exec "$tool" "$dll" >/dev/null); }
run_icoutils() {
  wrestool -x -t 14 -o "$work/g" "$dll" 2>/dev/null || true
  wrestool -x -t 12 -o "$work/g" "$dll" 2>/dev/null || true
  shopt -s nullglob
  local groups=("$work"/g/*)
  ((${#groups[@]})) && icotool -x -o "$work/i" "${groups[@]}" >/dev/null 2>&1 || true
}

TIMEFORMAT='%R %U %S'
measure() { { time "$@" ; } 2>&1 | tail -n 1; }

fresh; run_tavrik; run_icoutils  # warm the page cache
: > "$work/ours"; : > "$work/theirs"
for ((r = 0; r < rounds; r++)); do
  fresh
  measure run_tavrik >> "$work/ours"
  measure run_icoutils >> "$work/theirs"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall_o=$(awk '{print $1}' "$work/ours" | median)
wall_t=$(awk '{print $1}' "$work/theirs" | median)
cpu_o=$(awk '{print $2 + $3}' "$work/ours" | median)
cpu_t=$(awk '{print $2 + $3}' "$work/theirs" | median)
echo "All icon and cursor groups of $dll"
echo "($(ls "$work/t" | wc -l) files by tavrik; $(ls "$work/g" | wc -l) groups and" \
     "$(ls "$work/i" | wc -l) files by wrestool + icotool), medians of $rounds runs:"
awk -v a="$wall_o" -v b="$wall_t" -v c="$cpu_o" -v d="$cpu_t" 'BEGIN {
  printf "                        wall ms   cpu ms\n"
  printf "  tavrik              : %7.1f  %7.1f\n", a*1e3, c*1e3
  printf "  wrestool + icotool  : %7.1f  %7.1f\n", b*1e3, d*1e3
  printf "  speed-up (icoutils / tavrik): wall %.2fx, cpu %.2fx\n", b/a, (c > 0 ? d/c : 0) }'
