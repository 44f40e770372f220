#!/usr/bin/env bash
# Every peer comparison the project has, in one run, and one table of them:
# job, ours, peer, the ratio ours / peer (time: below 1 means Tavrik is
# faster), the target where the project has one, and whether it is met.
#
#   bench/run_all.sh [TREE_OR_BUILD]
#
# Without an argument the release preset of this checkout is configured and
# built (build-release/). A source tree (another checkout, an older commit)
# is built the same way in its own build-release/; a build folder (one that
# holds CMakeCache.txt) is used as it is. The comparison scripts and the
# icon sets are always this checkout's, so two runs (old code, new code)
# measure the same jobs; a benchmark program the measured build does not have
# is reported as absent.
#
# Environment: TAVRIK_BENCH_ROUNDS (rounds of the whole-process comparisons,
# default 10), TAVRIK_CORPUS_DIR (default ../shared/corpus beside this
# checkout), TAVRIK_BENCH_LOG (folder for each benchmark's full output,
# default a new temporary folder; its name is printed at the end).
#
# The jobs:
#   tool, 200 icons    the first 200 icon groups (byte order of their names)
#                      that `wrestool -x -t 14` writes from the 64-bit
#                      programs and libraries of wine (*.dll, *.exe in its
#                      x86_64-windows folder), made into a temporary folder at
#                      the start; `tavrik` against `icotool -x` on all of them
#   tool, corpus       the corpus's icons that icotool reads whole
#   tool, shell32      wine's shell32.dll against wrestool -x + icotool -x
#   tool, --create     a 7-size icon from a picture against ImageMagick
#   DEFLATE            the bitmaps of the 200 icons: the PNG writer's
#                      compressor against zlib level 6 (sizes in the notes)
#   codecs             PNG write and load against libpng and libspng, JPEG
#                      encode and decode against libjpeg-turbo, GIF writing
#                      against Pillow and ImageMagick, resampling against
#                      Pillow, GBK/UTF-8 against iconv, MD5 against OpenSSL
set -uo pipefail
# The whole script is one function, read before it runs, and the line that
# calls it also ends the script: editing the file while a run goes on cannot
# change that run.
main() {
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=${TAVRIK_BENCH_ROUNDS:-10}
corpus=$(realpath -m "${TAVRIK_CORPUS_DIR:-$here/../shared/corpus}")
log=${TAVRIK_BENCH_LOG:-$(mktemp -d "${TMPDIR:-/tmp}/tavrik-bench-log.XXXXXX")}
mkdir -p "$log"
work=$(mktemp -d "${TMPDIR:-/tmp}/tavrik-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
wine_dir=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows

# --- the build ---------------------------------------------------------------
target=$(realpath "${1:-$here}")
if [[ -f $target/CMakeCache.txt ]]; then
  build=$target
elif [[ -f $target/CMakeLists.txt && -f $target/CMakePresets.json ]]; then
  echo "building the release preset of $target (log: $log/build.txt)"
  if ! (cd "$target" && cmake --preset release && cmake --build --preset release) \
      >"$log/build.txt" 2>&1; then
    echo "the build failed; see $log/build.txt"
    exit 1
  fi
  build=$target/build-release
else
  echo "usage: bench/run_all.sh [SOURCE_TREE | BUILD_FOLDER]"
  exit 2
fi
tool=$build/app/tavrik
bench=$build/bench
[[ -x $tool ]] || { echo "no tool at $tool"; exit 1; }

# --- the table ---------------------------------------------------------------
rows=()
notes=()
# row JOB OURS PEER RATIO [TARGET]: OURS and PEER are shown as given; RATIO is
# ours / peer in time ("" when unknown); met when RATIO <= TARGET.
row() {
  local job=$1 ours=$2 peer=$3 ratio=$4 target=${5:-} met=""
  if [[ -n $target ]]; then
    if [[ -z $ratio ]]; then
      met="?"
    elif awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then
      met="yes"
    else
      met="NO"
    fi
  fi
  rows+=("$job"$'\t'"$ours"$'\t'"$peer"$'\t'"$ratio"$'\t'"$target"$'\t'"$met")
}
absent() { row "$1" "absent" "" "" "${2:-}"; }
failed() { row "$1" "failed (see $2)" "" "" "${3:-}"; }
ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b }'; }
have() { [[ -x $1 ]]; }

# --- whole-process jobs --------------------------------------------------------
# The two measured lines of bench/whole_process.sh's table: "NAME: WALL CPU".
whole_rows() {  # whole_rows LOG JOB WALL_TARGET CPU_TARGET
  local out=$1 job=$2 wt=${3:-} ct=${4:-} lines
  mapfile -t lines < <(grep -E '^  [^ ].*: +[0-9.]+ +[0-9.]+$' "$out" | sed 's/.*: *//')
  if ((${#lines[@]} < 2)); then failed "$job" "$out" "$wt"; return; fi
  local ow oc pw pc
  read -r ow oc <<<"${lines[0]}"
  read -r pw pc <<<"${lines[1]}"
  row "$job, wall" "$ow ms" "$pw ms" "$(ratio_of "$ow" "$pw")" "$wt"
  row "$job, CPU" "$oc ms" "$pc ms" "$(ratio_of "$oc" "$pc")" "$ct"
}

echo "making the 200-icon set from $wine_dir (wrestool -x -t 14)"
mkdir -p "$work/groups" "$work/icons200"
if command -v wrestool >/dev/null && [[ -d $wine_dir ]]; then
  for f in "$wine_dir"/*.dll "$wine_dir"/*.exe; do
    wrestool -x -t 14 -o "$work/groups" "$f" 2>/dev/null
  done
  (cd "$work/groups" && ls | LC_ALL=C sort | head -n 200 | xargs -r cp -t "$work/icons200")
fi
icons200=$(ls "$work/icons200" | wc -l)

echo "tool: 200 icons against icotool -x"
if ((icons200 == 200)); then
  bash "$here/bench/tool_vs_icotool.sh" "$tool" "$work/icons200" "$rounds" >"$log/tool_200_icons.txt" 2>&1
  images=$(sed -n 's/^(\([0-9]*\) files by tavrik.*/\1/p' "$log/tool_200_icons.txt")
  whole_rows "$log/tool_200_icons.txt" "tool: 200 wine icons (${images:-?} images) vs icotool -x" "" 0.30
else
  row "tool: 200 wine icons vs icotool -x" "no set: wine or icoutils missing" "" "" 0.30
fi

echo "tool: corpus icons against icotool -x"
if [[ -d $corpus/ico ]]; then
  bash "$here/bench/tool_vs_icotool.sh" "$tool" "$corpus/ico" "$rounds" >"$log/tool_corpus.txt" 2>&1
  n=$(sed -n 's/^Extracting \([0-9]*\) icons.*/\1/p' "$log/tool_corpus.txt")
  whole_rows "$log/tool_corpus.txt" "tool: ${n:-?} corpus icons vs icotool -x" 0.5 0.7
else
  row "tool: corpus icons vs icotool -x" "no corpus at $corpus" "" "" 0.5
fi

echo "tool: shell32.dll against wrestool -x + icotool -x"
bash "$here/bench/tool_vs_wrestool.sh" "$tool" "$wine_dir/shell32.dll" "$rounds" \
  >"$log/tool_shell32.txt" 2>&1
whole_rows "$log/tool_shell32.txt" "tool: shell32.dll vs wrestool + icotool" 0.17 ""

echo "tool: --create against ImageMagick convert"
bash "$here/bench/create_vs_convert.sh" "$tool" "$rounds" >"$log/tool_create.txt" 2>&1
for pic in photo drawing; do
  sed -n "/^$pic:/,/speed-up/p" "$log/tool_create.txt" >"$work/create_$pic.txt"
  whole_rows "$work/create_$pic.txt" "tool: 7-size icon from a $pic vs convert" "" ""
done

# --- DEFLATE on the 200 icons' bitmaps ---------------------------------------
echo "DEFLATE: the 200 icons' bitmaps"
if have "$bench/bench_png_deflate" && ((icons200 == 200)); then
  mkdir -p "$work/bitmaps"
  (cd "$work/bitmaps" && "$tool" -q "$work"/icons200/*.ico >/dev/null 2>&1)
  # Bitmaps only: the files named ..._Dbpp_P.png (embedded PNGs have no _P),
  # moved into a folder of their own that the program reads whole.
  mkdir -p "$work/bitmaps_only"
  find "$work/bitmaps" -name '*bpp_*.png' -exec mv -t "$work/bitmaps_only" {} +
  "$bench/bench_png_deflate" --rounds 5 "$work/bitmaps_only" >"$log/png_deflate.txt" 2>&1
  out=$log/png_deflate.txt
  zl=$(awk '/^  zlib level 6/ {print $(NF-3), $(NF-2)}' "$out")
  ours=$(awk '/^  this build.s writer/ {print $(NF-3), $(NF-2)}' "$out")
  if [[ -n $zl && -n $ours ]]; then
    read -r zb zt <<<"$zl"
    read -r ob ot <<<"$ours"
    nb=$(sed -n 's/^DEFLATE of \([0-9]*\) bitmaps.*/\1/p' "$out")
    row "DEFLATE: $nb bitmaps of the 200 icons, writer vs zlib level 6" "$ot ms" "$zt ms" \
      "$(ratio_of "$ot" "$zt")"
    notes+=("DEFLATE sizes on those bitmaps: writer $ob bytes, zlib level 6 $zb bytes ($(awk -v a="$ob" -v b="$zb" 'BEGIN { printf "%.4f", a / b }') of zlib's); every libdeflate level in $out")
  else
    failed "DEFLATE: bitmaps of the 200 icons, writer vs zlib level 6" "$out"
  fi
else
  absent "DEFLATE: bitmaps of the 200 icons, writer vs zlib level 6"
fi

# --- codecs --------------------------------------------------------------------
echo "PNG write against libpng"
if have "$bench/bench_png_write"; then
  "$bench/bench_png_write" >"$log/png_write.txt" 2>&1
  o=$(awk '/tavrik image_save/ {print $(NF-3)}' "$log/png_write.txt")
  p=$(awk '/^  libpng / {print $(NF-3)}' "$log/png_write.txt")
  if [[ -n $o && -n $p ]]; then
    row "PNG write 255x255 RGBA (image_save) vs libpng" "$o ms" "$p ms" "$(ratio_of "$o" "$p")" 0.6
  else
    failed "PNG write 255x255 RGBA (image_save) vs libpng" "$log/png_write.txt" 0.6
  fi
else
  absent "PNG write 255x255 RGBA (image_save) vs libpng" 0.6
fi

echo "PNG decode against libpng and libspng"
if have "$bench/bench_png_decode"; then
  out=$log/png_decode.txt
  "$bench/bench_png_decode" >"$out" 2>&1
  # The per-kind table: "  KIND  BYTES  OURS_MS  LIBPNG_MS  RATIO".
  awk '/^  kind / {t = 1; next}
       t && NF >= 5 && $(NF-3) ~ /^[0-9]+$/ && $NF ~ /^[0-9.]+$/ {
         k = $1; for (i = 2; i <= NF - 4; i++) k = k " " $i
         print k "|" $(NF-2) "|" $(NF-1); next }
       t {t = 0}' "$out" >"$work/png_kinds"
  while IFS='|' read -r kind o p; do
    row "PNG load to RGBA, $kind, vs libpng" "$o ms" "$p ms" "$(ratio_of "$o" "$p")"
  done <"$work/png_kinds"
  # The summary blocks: "tavrik ... : N ms" followed by the peer's line.
  awk '/^RGBA 8-bit rows as stored/ {s = "rows as stored (png_get_data)"}
       /^RGBA 8-bit, fresh output memory/ {s = "RGBA into fresh memory (image_decode_memory)"}
       /^  tavrik / {o = $(NF-1)}
       /^  libpng [0-9]/ || /^  libpng, fresh/ {print s "|libpng|" o "|" $(NF-1)}
       /^  libspng [0-9]/ {print s "|libspng|" o "|" $(NF-1)}' "$out" >"$work/png_decode_rows"
  while IFS='|' read -r what peer o p; do
    row "PNG load, $what, vs $peer" "$o ms" "$p ms" "$(ratio_of "$o" "$p")"
  done <"$work/png_decode_rows"
else
  absent "PNG load vs libpng and libspng"
fi

# JPEG: the benchmark programs' summary lines are read here and only here.
jpeg_encode_rows() {  # "LABEL ours X MP/s (Y ms, ...)  libjpeg-turbo X MP/s (Y ms, ...)"
  local out=$1 simd="with SIMD"
  while IFS= read -r line; do
    if [[ $line == jpeg_encode* ]]; then
      [[ $line == *"SIMD OFF"* ]] && simd="without SIMD"
      continue
    fi
    [[ $line == *" ours "*"libjpeg-turbo"* ]] || continue
    local label=${line%% ours *} o p target=""
    label=$(sed 's/ *$//' <<<"$label")
    o=$(sed -E 's/.* ours +[0-9.]+ MP\/s \( *([0-9.]+) ms.*/\1/' <<<"$line")
    p=$(sed -E 's/.*libjpeg-turbo +[0-9.]+ MP\/s \( *([0-9.]+) ms.*/\1/' <<<"$line")
    [[ $label == "RGB (jpeg_encode)" && $simd == "with SIMD" ]] && target=1.0
    row "JPEG encode 12 MP 4:4:4 q90, $label, vs libjpeg-turbo $simd" "$o ms" "$p ms" \
      "$(ratio_of "$o" "$p")" "$target"
  done <"$out"
}
jpeg_decode_rows() {  # "KIND: N bytes" then "  WHAT ours X ms ... | peer Y ms ... | ratio R"
  local out=$1 kind=""
  while IFS= read -r line; do
    if [[ $line =~ ^([a-z0-9:\ ]+):\ [0-9]+\ bytes ]]; then kind=${BASH_REMATCH[1]}; continue; fi
    [[ $line == *" ours "*"| peer "* ]] || continue
    local what o p target=""
    what=$(sed -E 's/^ +(.*[^ ]) +ours .*/\1/' <<<"$line")
    o=$(sed -E 's/.* ours +([0-9.]+) ms.*/\1/' <<<"$line")
    p=$(sed -E 's/.*\| peer +([0-9.]+) ms.*/\1/' <<<"$line")
    [[ $kind == "progressive 4:2:0" && $what == "fresh memory, both with SIMD" ]] && target=1.0
    row "JPEG decode 12 MP $kind, $what, vs libjpeg-turbo" "$o ms" "$p ms" "$(ratio_of "$o" "$p")" \
      "$target"
  done <"$out"
}
echo "JPEG encode and decode against libjpeg-turbo"
if have "$bench/bench_jpeg_encode"; then
  "$bench/bench_jpeg_encode" >"$log/jpeg_encode.txt" 2>&1
  jpeg_encode_rows "$log/jpeg_encode.txt"
else
  absent "JPEG encode 12 MP 4:4:4 q90 vs libjpeg-turbo" 1.0
fi
if have "$bench/bench_jpeg_decode"; then
  "$bench/bench_jpeg_decode" >"$log/jpeg_decode.txt" 2>&1
  jpeg_decode_rows "$log/jpeg_decode.txt"
else
  absent "JPEG decode 12 MP progressive 4:2:0, fresh memory, vs libjpeg-turbo" 1.0
fi

echo "GIF writing against Pillow and ImageMagick"
if have "$bench/bench_gif_write"; then
  # Debian's python, which has Pillow, whatever else is first on PATH.
  py=/usr/bin/python3
  [[ -x $py ]] || py=python3
  "$py" "$here/bench/gif_write.py" "$bench/bench_gif_write" "$corpus" >"$log/gif_write.txt" 2>&1
  # "WRITER MODE WALL_FPS CPU_FPS ...": time ratio = peer fps / our fps (CPU).
  awk '$1 == "tavrik" {o[$2] = $4} $1 != "tavrik" && ($2 == "plain" || $2 == "dithered") && NF >= 4 {
         print $1, $2, o[$2], $4 }' "$log/gif_write.txt" >"$work/gif_rows"
  while read -r peer mode o p; do
    row "GIF write, 30 frames 256x256, $mode, vs $peer (CPU)" "$o fps" "$p fps" "$(ratio_of "$p" "$o")"
  done <"$work/gif_rows"
else
  absent "GIF write vs Pillow and ImageMagick"
fi

echo "resampling against Pillow"
if have "$bench/bench_image_resize"; then
  "$bench/bench_image_resize" >"$log/image_resize.txt" 2>&1
  while IFS='|' read -r what o p; do
    row "resize 1024x1024 RGBA to 7 icon sizes, $what, vs Pillow" "$o ms" "$p ms" "$(ratio_of "$o" "$p")"
  done < <(sed -nE 's/^  (.*[^ ]) +tavrik +([0-9.]+) ms +Pillow +([0-9.]+) ms.*/\1|\2|\3/p' \
             "$log/image_resize.txt")
else
  absent "resize vs Pillow"
fi

echo "GBK/UTF-8 against iconv"
if have "$bench/bench_text_convert"; then
  "$bench/bench_text_convert" >"$log/text_convert.txt" 2>&1
  # Per direction: our CPU MB/s and each iconv line's; time ratio = peer MB/s / ours.
  awk '/^(GBK|UTF-8) -> / {d = $1 " -> " $3}
       /^  tavrik / {o = $(NF-2)}
       /^  iconv / {n = $1 " " $2 " " $3 " " $4; print d "|" n "|" o "|" $(NF-2)}' \
    "$log/text_convert.txt" >"$work/text_rows"
  while IFS='|' read -r dir peer o p; do
    row "text $dir vs $peer (CPU)" "$o MB/s" "$p MB/s" "$(ratio_of "$p" "$o")"
  done <"$work/text_rows"
else
  absent "text conversion vs iconv"
fi

echo "MD5 against OpenSSL"
if have "$bench/bench_md5"; then
  "$bench/bench_md5" >"$log/md5.txt" 2>&1
  o=$(sed -nE 's/^tavrik md5_buffer +: +[0-9.]+ \( *([0-9.]+)\).*/\1/p' "$log/md5.txt")
  p=$(sed -nE 's/^OpenSSL EVP_md5 +: +[0-9.]+ \( *([0-9.]+)\).*/\1/p' "$log/md5.txt")
  if [[ -n $o && -n $p ]]; then
    row "MD5 of 256 MiB vs OpenSSL (median)" "$o MB/s" "$p MB/s" "$(ratio_of "$p" "$o")"
  else
    failed "MD5 of 256 MiB vs OpenSSL" "$log/md5.txt"
  fi
else
  absent "MD5 of 256 MiB vs OpenSSL"
fi

# --- the table ---------------------------------------------------------------
echo
echo "Tavrik benchmarks: $build ($("$tool" --version 2>/dev/null | tr '\n' ';' | sed 's/;$//; s/;/; /g'))"
echo "$(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; whole-process jobs: medians of $rounds rounds"
echo "ratio = ours / peer in time (below 1: Tavrik faster); target: the highest ratio allowed"
{
  printf 'job\tours\tpeer\tratio\ttarget\tmet\n'
  printf '%s\n' "${rows[@]}"
} | awk -F'\t' '{ for (i = 1; i <= NF; i++) { c[NR, i] = $i; if (length($i) > w[i]) w[i] = length($i) }
                  n = NR; if (NF > m) m = NF }
     END { for (r = 1; r <= n; r++) { line = ""
             for (i = 1; i <= m; i++) line = line sprintf(i == 1 ? "%-*s" : "  %*s", w[i], c[r, i])
             sub(/ +$/, "", line); print line } }'
for n in "${notes[@]}"; do echo "note: $n"; done
echo "full outputs: $log"
}
main "$@"; exit
