#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test; then
# builds for 32-bit x86 Linux (g++ -m32 -msse2 -mfpmath=sse) and runs every
# suite through qemu-i386, with the tool's files compared byte for byte with
# the first build's; then cross-builds for 64-bit Windows and runs the same suites under wine64 (plus
# the Windows-only ones and a comparison of both tools' outputs), and builds
# the library and the tool for 32-bit Windows (compiled and linked only: this
# machine cannot run 32-bit Windows code, so its test programs would only be
# compiled; every suite's 32-bit build is run in the 32-bit Linux leg).
# Prints each leg's time and the total.
set -euo pipefail
cd "$(dirname "$0")/.."
TAVRIK_WINDOWS=1 bash scripts/bootstrap.sh
jobs=$(nproc)

echo "== Linux (ASan + UBSan)"
all_start=$(date +%s)
start=$all_start
cmake --preset dev -DTAVRIK_TESTS=ON >/dev/null
cmake --build --preset dev -j"$jobs"
ctest --preset dev -j"$jobs"
echo "Linux leg took $(( $(date +%s) - start )) s"

echo "== Linux x86 (32-bit, tests under qemu-i386)"
start=$(date +%s)
cmake --preset linux-x86 -DTAVRIK_TESTS=ON -DTAVRIK_HOST_TOOL="$PWD/build-test/app/tavrik" >/dev/null
cmake --build --preset linux-x86 -j"$jobs"
ctest --preset linux-x86 -j"$jobs"
echo "32-bit Linux leg took $(( $(date +%s) - start )) s"

echo "== Windows x64 (mingw-w64, tests under wine64)"
start=$(date +%s)
export WINEDEBUG=-all WINEPREFIX="$PWD/build-win64/wineprefix"
cmake --preset windows-x64 -DTAVRIK_TESTS=ON -DTAVRIK_HOST_TOOL="$PWD/build-test/app/tavrik" >/dev/null
cmake --build --preset windows-x64 -j"$jobs"
# Tests run two at a time. Debian's wine records where a prefix's server lives
# in a file of the prefix; two programs that start together on a prefix that
# does not exist yet each start a server, and one of them then looks for the
# other's server and fails. So the prefix is made first, alone.
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" wineboot --init >/dev/null 2>&1
wineserver -w
# A test program that wine fails to start (seen once: a suite ended in 0.02 s
# with no output, and passed alone and in a full rerun) is run once more; a
# real failure fails twice.
ctest --preset windows-x64 -j"$jobs" --repeat until-pass:2
echo "Windows x64 leg took $(( $(date +%s) - start )) s"

echo "== Windows x86 (mingw-w64, library and tool built only)"
start=$(date +%s)
cmake --preset windows-x86 -DTAVRIK_TESTS=OFF >/dev/null
cmake --build --preset windows-x86 -j"$jobs" --target tavrik tavrik_tool
echo "Windows x86 leg took $(( $(date +%s) - start )) s"
echo "All legs took $(( $(date +%s) - all_start )) s"
