#!/usr/bin/env bash
# Whole-tool comparison: extracts the same folder of icons with tavrik and
# with `icotool -x` (icoutils), alternating, and prints the median wall time
# and the median CPU time (user + system) of each, and the ratios. Each run
# writes into an emptied output folder; emptying it is not timed.
#
#   bench/tool_vs_icotool.sh [TAVRIK] [ICON_DIR] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build-release/app/tavrik}")
icons=$(realpath "${2:-$here/../shared/corpus/ico}")
rounds=${3:-20}
command -v icotool >/dev/null || { echo "icotool (icoutils) is not installed"; exit 1; }

work=$(mktemp -d)
. "$here/bench/whole_process.sh"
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
run_peer() { icotool -x -o "$work/i" "${files[@]}" >/dev/null 2>&1 || true; }

table=$(compare_rounds "icotool -x")
echo "Extracting ${#files[@]} icons (those icotool reads) from $icons"
echo "($(ls "$work/t" | wc -l) files by tavrik, $(ls "$work/i" | wc -l) by icotool), medians of $rounds runs:"
echo "$table"
