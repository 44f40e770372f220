#!/usr/bin/env bash
# Whole-tool comparison: extracts the same folder of icons with tavrik and
# with `icotool -x` (icoutils), alternating, and prints the median wall time
# and the median CPU time (user + system) of each, and the ratios. Each run
# writes into an emptied output folder; emptying it is not timed.
#
#   bench/tool_vs_icotool.sh [TAVRIK] [ICON_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build-rel/app/tavrik}")
icons=$(realpath "${2:-$here/../shared/corpus/ico}")
rounds=${3:-20}
command -v icotool >/dev/null || { echo "icotool (icoutils) is not installed"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Only icons icotool extracts completely: it stops at the first icon it
# cannot read, and both tools must do the same job.
files=()
for f in "$icons"/*.ico; do
  rm -rf "$work/probe"; mkdir "$work/probe"
  if icotool -x -o "$work/probe" "$f" >/dev/null 2>&1; then files+=("$f"); fi
done

fresh() { rm -rf "$work/t" "$work/i"; mkdir "$work/t" "$work/i"; }
run_tavrik() { (cd "$work/t" && exec "$tool" "${files[@]}" >/dev/null); }
run_icotool() { icotool -x -o "$work/i" "${files[@]}" >/dev/null 2>&1 || true; }

# `time` prints "wall user sys" in seconds on stderr.
TIMEFORMAT='%R %U %S'
measure() { { time "$@" ; } 2>&1 | tail -n 1; }

fresh; run_tavrik; run_icotool  # warm the page cache
: > "$work/ours"; : > "$work/theirs"
for ((r = 0; r < rounds; r++)); do
  fresh
  measure run_tavrik >> "$work/ours"
  measure run_icotool >> "$work/theirs"
done
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall_o=$(awk '{print $1}' "$work/ours" | median)
wall_t=$(awk '{print $1}' "$work/theirs" | median)
cpu_o=$(awk '{print $2 + $3}' "$work/ours" | median)
cpu_t=$(awk '{print $2 + $3}' "$work/theirs" | median)
echo "Extracting ${#files[@]} icons (those icotool reads) from $icons"
echo "($(ls "$work/t" | wc -l) files by tavrik, $(ls "$work/i" | wc -l) by icotool), medians of $rounds runs:"
awk -v a="$wall_o" -v b="$wall_t" -v c="$cpu_o" -v d="$cpu_t" 'BEGIN {
  printf "               wall ms   cpu ms\n"
  printf "  tavrik     : %7.1f  %7.1f\n", a*1e3, c*1e3
  printf "  icotool -x : %7.1f  %7.1f\n", b*1e3, d*1e3
  printf "  speed-up (icotool / tavrik): wall %.2fx, cpu %.2fx\n", b/a, (c > 0 ? d/c : 0) }'
