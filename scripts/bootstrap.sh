#!/usr/bin/env bash
# Installs what building and testing Tavrik need on a Debian machine: the
# toolchain, zlib, GoogleTest, Google Benchmark, and the independent programs
# the tests use as oracles. Installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake g++ ninja-build pkg-config zlib1g-dev libgtest-dev libbenchmark-dev clang
  # oracles and benchmark peers
  python3 python3-pil python3-numpy pngcheck icoutils libpng-dev libspng-dev
  libjpeg-turbo-progs libturbojpeg0-dev giflib-tools imagemagick sox
  libssl-dev unicode-data python3-pefile
  # the manual page is rendered with groff and man
  groff-base man-db
  # the 32-bit x86 build: multilib compiler, 32-bit zlib, GoogleTest's source,
  # and qemu-user to run 32-bit programs where the kernel cannot
  g++-multilib lib32z1-dev googletest qemu-user
)
if [[ "${TAVRIK_WINDOWS:-0}" == 1 ]]; then
  packages+=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
             libz-mingw-w64-dev googletest wine64 wine)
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
