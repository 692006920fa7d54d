#!/usr/bin/env bash
# The main job: builds everything, packs examples/demo/app with examples/demo/setup.txt into
# out/harbour-tides-setup.exe with kestov-pack, checks the script inside it, runs it under
# Wine silently into a fresh folder, and prints the extracted tree and the exit code. Fails
# when the run fails or any file of examples/demo/app did not arrive.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh

pack=build/tools/kestov-pack/kestov-pack
setup=out/harbour-tides-setup.exe
target=out/harbour-tides-installed
mkdir -p out
rm -rf "$setup" "$target"

echo "== packing examples/demo/app into $setup"
"$pack" --module build-win/run/kestov-sfx.exe --script examples/demo/setup.txt --out "$setup" \
  examples/demo/app
echo "== checking the script inside $setup"
"$pack" --check "$setup"

export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d"
[ -f "$WINEPREFIX/system.reg" ] || echo "== creating the Wine prefix $WINEPREFIX"
# Booted with Wine's menu builder off, its Desktop and other user folders made real folders:
# the demo's shortcuts stay inside the prefix.
scripts/wine-prefix.sh

echo "== running $setup -s1 -dZ:$PWD/$target"
set +e
timeout -k 5 120 xvfb-run -a wine "$setup" -s1 "-dZ:$PWD/$target"
code=$?
set -e
echo "exit code: $code"
if [ -d "$target" ]; then
  (cd "$target" && find . -mindepth 1 | sort | sed 's|^\./||')
fi

missing=0
while IFS= read -r -d '' file; do
  relative=${file#examples/demo/app/}
  if ! cmp -s "$file" "$target/$relative"; then
    echo "missing or different: $relative" >&2
    missing=1
  fi
done < <(find examples/demo/app -type f -print0)
if [ "$code" -ne 0 ]; then
  echo "demo failed: the self-extracting file ended with exit code $code" >&2
  exit 1
fi
if [ "$missing" -ne 0 ]; then
  echo "demo failed: files of examples/demo/app were not extracted" >&2
  exit 1
fi
echo "demo passed: every file of examples/demo/app was extracted"
