#!/usr/bin/env bash
# CRC-32 figures in one run: MB/s of our paths beside zlib and libdeflate natively
# (Release build in build-bench/), callgrind instructions per byte on a fixed 16 MiB slice,
# and the same timing of the 32-bit Windows build under Wine (build-win/, made by
# scripts/build.sh; there is no libdeflate for mingw, so compare its figure with the native
# libdeflate line). Each timing runs on a 1 MiB buffer (in cache, like data the inflater has
# just written) and on a 64 MiB one (streamed from memory).
set -euo pipefail
cd "$(dirname "$0")/.."
slice_mib=16

cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTOV_BENCH=ON \
  -DKESTOV_TESTS=OFF >/dev/null
cmake --build build-bench --target crc_bench >/dev/null
native=build-bench/bench/crc_bench

echo "== native"
"$native" --mib 1 --rounds 301
"$native" --mib 64

echo
echo "== callgrind, ${slice_mib} MiB slice in 64 KiB pieces (instructions per byte)"
if command -v valgrind >/dev/null; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
  for name in ours ours-portable ours-pclmul ours-avx ours-avx2 ours-avx512 zlib libdeflate; do
    if ! valgrind --tool=callgrind --toggle-collect=MeasuredPass \
        --callgrind-out-file="$out/$name" "$native" --once "$name" --mib "$slice_mib" \
        >/dev/null 2>"$out/$name.log"; then
      printf '%-14s %s\n' "$name" "n/a (not on valgrind's virtual processor)"
      continue
    fi
    instructions=$(awk '/^(summary|totals):/ {print $2; exit}' "$out/$name")
    awk -v n="$name" -v i="$instructions" -v b=$((slice_mib << 20)) \
      'BEGIN {printf "%-14s %6.3f instr/B\n", n, i / b}'
  done
else
  echo "valgrind is not installed"
fi

echo
echo "== Windows build under Wine"
if [ -d build-win ] && command -v wine >/dev/null; then
  cmake --build build-win --target crc_bench >/dev/null
  export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d"
  timeout 300 wine build-win/bench/crc_bench.exe --mib 1 --rounds 301
  timeout 300 wine build-win/bench/crc_bench.exe --mib 64
else
  echo "build-win/ or wine is missing (run scripts/build.sh)"
fi
