#!/usr/bin/env bash
# Installer size and time per compression method on one payload folder: kestov-pack with
# --method deflate, lzma and auto beside 7-Zip's LZMA ZIP (-mx9, with its threads and with one)
# and Info-ZIP's zip -9; then the silent installation of the Deflate and the LZMA file under
# Wine beside 7zz x of 7-Zip's archive (natively: there is no Windows 7-Zip here). Uses the
# trees of scripts/build.sh (the native kestov-pack, the Windows module). Prints a markdown table.
# Usage: bench/pack_methods.sh PAYLOAD_FOLDER [WORK_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
payload=$(cd "$1" && pwd)
work=${2:-$(mktemp -d)}
mkdir -p "$work"
pack=$root/build/tools/kestov-pack/kestov-pack
module=$root/build-win/run/kestov-sfx.exe
[ -x "$pack" ] && [ -f "$module" ] || { echo "run scripts/build.sh first"; exit 1; }

# Seconds of one command (its output dropped).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  python3 -c "print('%.1f' % ($end - $start))"
}
row() { printf '| %s | %s | %s |\n' "$1" "$(python3 -c "print('{:,} bytes'.format($2))")" "$3 s"; }

cd "$work"
rm -f deflate.exe lzma.exe auto.exe 7z-lzma.zip 7z-lzma-1.zip zip9.zip
echo "payload: $payload, $(du -sb "$payload" | cut -f1) bytes, $(find "$payload" -type f | wc -l) files"
echo
echo "| made by | size | time |"
echo "|---|---|---|"
for m in deflate lzma auto; do
  t=$(seconds "$pack" --module "$module" --out $m.exe --quiet --method $m "$payload")
  row "kestov-pack --method $m (with the module, read back)" "$(stat -c %s $m.exe)" "$t"
done
t=$(seconds 7zz a -bd -bso0 -tzip -mm=LZMA -mx9 7z-lzma.zip "$payload/.")
row "7zz a -tzip -mm=LZMA -mx9" "$(stat -c %s 7z-lzma.zip)" "$t"
t=$(seconds 7zz a -bd -bso0 -tzip -mm=LZMA -mx9 -mmt=1 7z-lzma-1.zip "$payload/.")
row "7zz a -tzip -mm=LZMA -mx9 -mmt=1" "$(stat -c %s 7z-lzma-1.zip)" "$t"
t=$(cd "$payload" && seconds zip -q -9 -r "$work/zip9.zip" .)
row "zip -9 -r" "$(stat -c %s zip9.zip)" "$t"

echo
echo "| installation | time |"
echo "|---|---|"
export WINEPREFIX="$root/build-win/wineprefix" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,ieframe,shdocvw=;winemenubuilder.exe=d"
for m in deflate lzma; do
  rm -rf "$work/installed-$m"
  t=$(seconds timeout 900 xvfb-run -a wine $m.exe -s1 "-dZ:${work//\//\\}\\installed-$m")
  diff -r "$work/installed-$m" "$payload" >/dev/null || echo "the $m installation differs"
  printf '| %s | %s |\n' "$m.exe -s1 under Wine" "$t s"
done
rm -rf "$work/7zz-x"
t=$(seconds 7zz x -bd -bso0 -o"$work/7zz-x" 7z-lzma.zip)
printf '| %s | %s |\n' "7zz x of 7-Zip's LZMA ZIP (native)" "$t s"
