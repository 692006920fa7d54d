#!/usr/bin/env bash
# Builds everything and runs every test: natively, then the Windows executables under Wine.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh
echo "== native tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"
echo "== Windows tests under Wine"
# One at a time: the Wine tests share one prefix (registry, desktop, start menu) and their
# xvfb-run displays.
ctest --test-dir build-win --output-on-failure
