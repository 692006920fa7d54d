#!/usr/bin/env bash
# The main job: packs samples/hello with its setup script into a self-extracting file and
# runs it under Wine (silently, into out/hello-installed), then lists what was extracted.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh
scripts/build.sh

mkdir -p out
rm -rf out/hello.zip out/hello-sfx.exe out/hello-installed
(cd samples/hello && zip -q -r -X ../../out/hello.zip .)
zip -q -z out/hello.zip < samples/hello.script
cat build-win/run/kestov-sfx.exe out/hello.zip > out/hello-sfx.exe
zip -q -A out/hello-sfx.exe

export WINEPREFIX="$PWD/build-win/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw="
[ -f "$WINEPREFIX/system.reg" ] || wineboot -i
echo "== running out/hello-sfx.exe -s1 -d out/hello-installed"
set +e
timeout -k 5 120 xvfb-run -a wine out/hello-sfx.exe -s1 "-dZ:$PWD/out/hello-installed"
code=$?
set -e
echo "exit code: $code"
[ -d out/hello-installed ] && find out/hello-installed -type f | sort
exit $code
