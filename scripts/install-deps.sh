#!/usr/bin/env bash
# Installs the Debian packages that building and testing need; does nothing when all are there.
# g++-mingw-w64-i686-win32 is the compiler's Win32 thread model twin: the module links its
# smaller C++ runtime when it is there (run/CMakeLists.txt) and builds without it otherwise.
# default-jdk-headless gives jar, one of the archivers of the differential test. clang,
# libclang-rt-dev (its i386 libFuzzer runtime, libclang_rt.fuzzer-i386.a, comes with it) and
# g++-multilib (32-bit C++ headers and libraries) build the 32-bit inflater fuzz target.
set -euo pipefail

packages=(cmake ninja-build g++ googletest zip unzip 7zip python3 zlib1g-dev libdeflate-dev liblzma-dev
          libarchive-tools time g++-mingw-w64-i686 g++-mingw-w64-i686-win32 libz-mingw-w64-dev
          valgrind osslsigncode openssl wine wine32:i386 xvfb xdotool imagemagick x11-utils
          default-jdk-headless clang libclang-rt-dev g++-multilib)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
