#!/usr/bin/env bash
# Installs what is missing of what Tavrik needs on a Debian machine.
#   TAVRIK_SET=build  the build set: compiler, CMake, ninja, zlib, libdeflate
#                     (what the tool and the library need, and all
#                     scripts/demo.sh asks; a build without libdeflate
#                     compresses its PNGs with zlib)
#   TAVRIK_SET=test   (the default) the build set, GoogleTest, and the
#                     independent programs the tests use as oracles and the
#                     benchmarks as peers, and the 32-bit x86 toolchain
#   TAVRIK_WINDOWS=1  adds the mingw-w64 cross compilers, their zlib, and
#                     wine64 (for either set)
# Installs only what is missing.
set -euo pipefail

packages=(cmake g++ ninja-build zlib1g-dev libdeflate-dev)
if [[ "${TAVRIK_SET:-test}" == test ]]; then
  packages+=(
    # tests
    pkg-config libgtest-dev clang
    # oracles and benchmark peers
    python3 python3-pil python3-numpy pngcheck icoutils libpng-dev libspng-dev
    libjpeg-turbo-progs libturbojpeg0-dev giflib-tools imagemagick sox
    libssl-dev unicode-data python3-pefile
    # the gallery page's checks: a real browser, run headless
    chromium
    # the 32-bit x86 build: multilib compiler, 32-bit zlib, GoogleTest's source,
    # and qemu-user to run 32-bit programs where the kernel cannot. It has no
    # libdeflate (Debian ships none for multilib; the i386 package would need
    # the machine's package architecture list changed) and compresses with zlib.
    g++-multilib lib32z1-dev googletest qemu-user
  )
fi
if [[ "${TAVRIK_WINDOWS:-0}" == 1 ]]; then
  packages+=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             libz-mingw-w64-dev wine64 wine)
  # locales: Wine takes a program's ANSI code page from the locale it starts
  # in; the tests run the tool under code pages 936 and 1252.
  [[ "${TAVRIK_SET:-test}" == test ]] && packages+=(googletest locales)
fi

sudo=""
[[ $(id -u) == 0 ]] || sudo="sudo"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The locales the Windows tests start Wine in (zh_CN.UTF-8: code page 936,
# en_US.UTF-8: 1252), generated when missing.
if [[ "${TAVRIK_WINDOWS:-0}" == 1 && "${TAVRIK_SET:-test}" == test ]]; then
  for l in zh_CN en_US; do
    locale -a 2>/dev/null | grep -qix "$l.utf-\?8" && continue
    echo "bootstrap: generating the locale $l.UTF-8"
    $sudo localedef -i "$l" -f UTF-8 "$l.UTF-8"
  done
fi
