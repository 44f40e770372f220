#!/usr/bin/env bash
# Installs the build tree into a scratch prefix and builds a program against
# it twice: with pkg-config and with find_package(tavrik).
#   check_install.sh BUILD_DIR SOURCE_DIR CXX "EXTRA_FLAGS"
set -euo pipefail
build=$1 src=$2 cxx=$3 flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/tavrik"
test -f "$work/prefix/include/tavrik/tavrik.hpp"
# The manual page where man finds it, and the completion bash-completion loads
# on demand for the command "tavrik".
MANPATH="$work/prefix/share/man" man -w tavrik | grep -qx "$work/prefix/share/man/man1/tavrik.1"
cmp "$work/prefix/share/man/man1/tavrik.1" "$src/docs/tavrik.1"
bash --norc --noprofile -c 'source "$1" && complete -p tavrik' _ \
  "$work/prefix/share/bash-completion/completions/tavrik" | grep -q ' tavrik$'

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig:$work/prefix/lib64/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++20 $flags "$src/tests/install/consumer.cpp" -o "$work/pc-consumer" \
  $(pkg-config --cflags --libs tavrik)
"$work/pc-consumer" "$work/a.png" | grep -qx 'file.png'
head -c 4 "$work/a.png" | od -An -c | grep -q 'P   N   G'

mkdir "$work/cm"
cp "$src/tests/install/consumer.cpp" "$work/cm/"
cp "$src/tests/install/CMakeLists.txt.in" "$work/cm/CMakeLists.txt"
cmake -S "$work/cm" -B "$work/cm/build" -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$work/cm/build" >/dev/null
"$work/cm/build/consumer" "$work/b.png" | grep -qx 'file.png'
echo "install tree works with pkg-config and find_package"
