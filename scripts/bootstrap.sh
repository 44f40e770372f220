#!/usr/bin/env bash
# Installs what is missing of what Tavrik needs on a Debian machine.
#   TAVRIK_SET=build  the build set: compiler, CMake, ninja, zlib (what the
#                     tool and the library need, and all scripts/demo.sh asks)
#   TAVRIK_SET=test   (the default) the build set, GoogleTest, and the
#                     independent programs the tests use as oracles and the
#                     benchmarks as peers, and the 32-bit x86 toolchain
#   TAVRIK_WINDOWS=1  adds the mingw-w64 cross compilers, their zlib, and
#                     wine64 (for either set)
# Installs only what is missing.
set -euo pipefail

packages=(cmake g++ ninja-build zlib1g-dev)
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
    # and qemu-user to run 32-bit programs where the kernel cannot
    g++-multilib lib32z1-dev googletest qemu-user
  )
fi
if [[ "${TAVRIK_WINDOWS:-0}" == 1 ]]; then
  packages+=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             libz-mingw-w64-dev wine64 wine)
  [[ "${TAVRIK_SET:-test}" == test ]] && packages+=(googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  [[ $(id -u) == 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
