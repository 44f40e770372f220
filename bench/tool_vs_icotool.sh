#!/usr/bin/env bash
# Whole-tool comparison: extracts the same folder of icons with tavrik and
# with `icotool -x` (icoutils), alternating, and prints the median time of
# each and the ratio. Each run writes into an emptied output folder.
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

now() { date +%s%N; }
run_tavrik() { rm -rf "$work/t"; mkdir "$work/t"; (cd "$work/t" && "$tool" "${files[@]}" >/dev/null); }
run_icotool() { rm -rf "$work/i"; mkdir "$work/i"; icotool -x -o "$work/i" "${files[@]}" >/dev/null 2>&1 || true; }

run_tavrik; run_icotool  # warm the page cache
ours=(); theirs=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now); run_tavrik; t1=$(now); run_icotool; t2=$(now)
  ours+=($((t1 - t0))); theirs+=($((t2 - t1)))
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
echo "Extracting ${#files[@]} icons (those icotool reads) from $icons ($(ls "$work/t" | wc -l) files by tavrik, $(ls "$work/i" | wc -l) by icotool), median of $rounds runs:"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN {
  printf "  tavrik     : %8.2f ms\n  icotool -x : %8.2f ms\n  speed-up (icotool time / tavrik time): %.2fx\n", a/1e6, b/1e6, b/a }'
