#!/usr/bin/env bash
# Builds the LZMA benchmark in Release mode into build-bench/ and runs it; when the Windows tree
# build-win/ is configured (scripts/build.sh), the 32-bit build of our decoder is timed under
# Wine on the same streams as well.
# Usage: bench/lzma.sh [megabytes per sample] [--no-callgrind]
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOV_BENCH=ON \
  -DKESTOV_TESTS=OFF >/dev/null
cmake --build build-bench -j 8 --target lzma_bench
wine=()
if [ -f build-win/CMakeCache.txt ] && command -v wine >/dev/null; then
  cmake -S . -B build-win >/dev/null
  cmake --build build-win -j 8 --target lzma_time
  export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d"
  wine=(--wine "$PWD/build-win/bench/lzma_time.exe")
fi
build-bench/bench/lzma_bench "$@" "${wine[@]}"
