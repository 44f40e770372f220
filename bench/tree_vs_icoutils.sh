#!/usr/bin/env bash
# Whole-process comparison on a folder of programs and libraries (wine's
# 64-bit PE folder by default): one `tavrik -r -o OUT FOLDER` run, which finds
# the files and takes every icon and cursor group apart, against icoutils'
# two-step way over the same files: `wrestool -x` writing every group of
# every file as an .ico / .cur (one run per resource type, all files at once),
# then `icotool -x` of every file it wrote (one run for the icons, one for the
# cursors). Rounds alternate the two
# after an untimed warm-up; each writes into an emptied folder (emptying is not
# timed). Prints the median wall and CPU (user + system) times and the ratios.
#
#   bench/tree_vs_icoutils.sh [TAVRIK] [FOLDER] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build-release/app/tavrik}")
folder=$(realpath "${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}")
rounds=${3:-5}
command -v wrestool >/dev/null && command -v icotool >/dev/null ||
  { echo "wrestool and icotool (icoutils) are not installed"; exit 1; }
[[ -d $folder ]] || { echo "$folder not found"; exit 1; }

work=$(mktemp -d)
. "$here/bench/whole_process.sh"
trap 'rm -rf "$work"' EXIT
# The files the walk takes: every regular file below the folder.
mapfile -d '' files < <(find "$folder" -type f -print0 | sort -z)

fresh() { rm -rf "$work/t" "$work/g" "$work/i"; mkdir "$work/t" "$work/g" "$work/i"; }
run_tavrik() { "$tool" -r -o "$work/t" "$folder" >/dev/null 2>&1 || true; }
run_peer() {
  wrestool -x -t 14 -o "$work/g" "${files[@]}" 2>/dev/null || true
  wrestool -x -t 12 -o "$work/g" "${files[@]}" 2>/dev/null || true
  # icotool gives up a run at the first file it rejects (some of wine's
  # cursors), so the icons and the cursors are two runs: the cursors' failure
  # cannot cost the icons their images.
  shopt -s nullglob
  local icons=("$work"/g/*.ico) cursors=("$work"/g/*.cur)
  ((${#icons[@]})) && icotool -x -o "$work/i" "${icons[@]}" >/dev/null 2>&1 || true
  ((${#cursors[@]})) && icotool -x -o "$work/i" "${cursors[@]}" >/dev/null 2>&1 || true
}

table=$(compare_rounds "wrestool + icotool")
echo "Every icon and cursor group of the ${#files[@]} files under $folder"
echo "($(ls "$work/t" | wc -l) files by tavrik; $(ls "$work/g" | wc -l) groups and" \
     "$(ls "$work/i" | wc -l) files by wrestool + icotool), medians of $rounds runs:"
echo "$table"
