#!/usr/bin/env bash
# Whole-tool comparison of icon making: one 1024 x 1024 picture to a 7-size
# icon (256, 128, 64, 48, 32, 24, 16) with `tavrik --create --sizes` and with
# ImageMagick's `convert in.png -define icon:auto-resize=... out.ico`,
# alternating, for two pictures: a photograph (RGB PNG) and a drawing on
# transparency (RGBA PNG). Prints the median wall and CPU (user + system)
# times of each side and the ratios. Both sides read the same PNG and write a
# new file each run; removing it is not timed. Both store the 256 entry as
# PNG and the smaller ones as 32-bit bitmaps.
#
#   bench/create_vs_convert.sh [TAVRIK] [ROUNDS]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
tool=$(realpath "${1:-$here/build-release/app/tavrik}")
rounds=${2:-15}
# ImageMagick's own program, not whatever else is first on PATH under the name.
convert=/usr/bin/convert
[[ -x $convert ]] || { echo "ImageMagick's convert is not installed"; exit 1; }
corpus=$(realpath "$here/../shared/corpus")

work=$(mktemp -d)
. "$here/bench/whole_process.sh"
trap 'rm -rf "$work"' EXIT

# The pictures, made once with ImageMagick (not timed): the corpus photograph
# scaled to 1024 x 1024, and the project's 256 sample picture enlarged to
# 1024 x 1024 (rounded corners on transparency).
"$convert" "$corpus/jpeg/baseline/pillow-junk_jpeg_header.jpg" -resize '1024x1024!' \
  "$work/photo.png" 2>/dev/null
(cd "$work" && "$tool" "$here/examples/tavrik.ico" >/dev/null)
"$convert" "$work/tavrik.ico.256x256_32bpp.png" -resize '1024x1024' "PNG32:$work/drawing.png"

sizes=256,128,64,48,32,24,16
for pic in photo drawing; do
  in="$work/$pic.png"
  fresh() { rm -f "$work/t.ico" "$work/m.ico"; }
  run_tavrik() { "$tool" --create "$work/t.ico" --sizes "$sizes" "$in"; }
  run_peer() { "$convert" "$in" -define icon:auto-resize="$sizes" "$work/m.ico"; }
  table=$(compare_rounds "ImageMagick convert")
  echo "$pic: $(identify -format '%wx%h %[channels]' "$in") to a 7-size icon, medians of $rounds runs"
  echo "  (tavrik: $(stat -c %s "$work/t.ico") bytes, convert: $(stat -c %s "$work/m.ico") bytes;"
  echo "   $(identify "$work/m.ico" | awk '{print $2}' | sort | uniq -c | xargs) from convert)"
  echo "$table"
done
