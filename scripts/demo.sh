#!/usr/bin/env bash
# Installs what is missing, builds the tool, and takes the project's sample
# icons apart into a folder: demo-output/ (or the folder given as argument).
#   scripts/demo.sh [--windows] [DIR]
# With --windows the 64-bit Windows build does the job, under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [[ "${1:-}" == "--windows" ]]; then windows=1; shift; fi
out=$(realpath -m "${1:-demo-output}")
mkdir -p "$out"

icons=()
if ((windows)); then
  TAVRIK_SET=build TAVRIK_WINDOWS=1 bash scripts/bootstrap.sh
  cmake --preset windows-x64 -DTAVRIK_TESTS=OFF >/dev/null
  cmake --build --preset windows-x64 --target tavrik_tool
  export WINEDEBUG=-all WINEPREFIX="$PWD/build-win64/wineprefix"
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  exe=$(realpath build-win64/app/tavrik.exe)
  # Windows paths: wine shows the host's root as drive Z:.
  for f in examples/*.ico; do p=$(realpath "$f"); icons+=("Z:${p//\//\\}"); done
  (cd "$out" && "$wine" "$exe" "${icons[@]}")
else
  TAVRIK_SET=build bash scripts/bootstrap.sh
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_TESTS=OFF >/dev/null
  cmake --build build-release -j"$(nproc)" --target tavrik_tool
  tool=$(realpath build-release/app/tavrik)
  for f in examples/*.ico; do icons+=("$(realpath "$f")"); done
  (cd "$out" && "$tool" "${icons[@]}")
fi
echo
echo "Extracted $(ls "$out" | wc -l) images from ${#icons[@]} icons into $out"
