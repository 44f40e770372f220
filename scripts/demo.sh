#!/usr/bin/env bash
# Installs what is missing, builds the tool, and takes the project's sample
# icons apart into a folder: demo-output/ (or the folder given as argument).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target tavrik_tool
out=$(realpath -m "${1:-demo-output}")
mkdir -p "$out"
tool=$(realpath build-release/app/tavrik)
icons=()
for f in examples/*.ico; do icons+=("$(realpath "$f")"); done
(cd "$out" && "$tool" "${icons[@]}")
echo
echo "Extracted $(ls "$out" | wc -l) images from ${#icons[@]} icons into $out"
