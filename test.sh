#!/usr/bin/env bash
# Builds everything and runs every test: natively, natively with the sanitizers, then the
# Windows executables under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
echo "== native tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"
echo "== the 32-bit inflater's assembly loops against its C++ loop (libFuzzer, 25 s)"
# A bounded run; run_fuzz.sh says why and exits 0 where the 32-bit target cannot be built.
tests/codec/fuzz/run_fuzz.sh 25 i686 2>&1 | grep -E '^(Done [0-9]+ runs|==[0-9]+==|SUMMARY|run_fuzz.sh:)'
echo "== native tests with AddressSanitizer and UBSan"
# A third tree: the same native tests, where any memory error or undefined behaviour fails them.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOV_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$(nproc)"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
echo "== Windows tests under Wine"
# One at a time: the Wine tests share one prefix (registry, desktop, start menu) and their
# xvfb-run displays.
ctest --test-dir build-win --output-on-failure
