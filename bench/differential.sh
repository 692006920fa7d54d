#!/usr/bin/env bash
# The differential run at a larger size: archives of every archiver on the machine over more
# payload seeds, extracted with 7zz and with ours (natively with kestov-extract, and through
# the module under Wine), printed as a markdown table (writers x modes x readers: cases, same,
# differ, each documented difference) and written to build/differential.md.
# Usage: bench/differential.sh [SEEDS] [WINE_SEEDS] [--no-wine]
#   SEEDS       payload seeds natively (default 6)
#   WINE_SEEDS  how many of them also go through the module, every mode (default 2)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
seeds=6
wine_seeds=2
no_wine=0
positional=()
for arg in "$@"; do
  case "$arg" in
    --no-wine) no_wine=1 ;;
    *) positional+=("$arg") ;;
  esac
done
[ ${#positional[@]} -ge 1 ] && seeds=${positional[0]}
[ ${#positional[@]} -ge 2 ] && wine_seeds=${positional[1]}

[ -f build/CMakeCache.txt ] ||
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kestov-extract
args=(--work build/differential-bench --extract build/tools/kestov-extract/kestov-extract
      --seeds "$seeds" --table)
if [ "$no_wine" = 0 ]; then
  [ -f build-win/CMakeCache.txt ] || cmake -S . -B build-win -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
  cmake --build build-win --target kestov-sfx
  ctest --test-dir build-win -R '^wine_prefix$' >/dev/null  # boots the prefix when it is new
  export WINEPREFIX=$PWD/build-win/wineprefix WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d"
  args+=(--module build-win/run/kestov-sfx.exe --wine-seeds "$wine_seeds")
fi
# The run's exit code says whether anything differed beyond the documented differences; the
# table is the point here, so it is printed either way.
status=0
python3 tests/e2e/differential.py "${args[@]}" >build/differential.log || status=$?
sed -n '/^| writer /,$p' build/differential.log | tee build/differential.md
grep '^FAIL' build/differential.log || true
exit $status
