#!/usr/bin/env bash
# Makes the small archives that the decoder tests read (also under Wine, where no archiver
# runs). Run it from anywhere; it rewrites the .zip files beside it. The tests check the
# decoded data against the sizes and CRCs in the archives, so new random headers are fine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import random
random.seed(20240601)
r = bytes(random.randrange(256) for _ in range(3000))
words = ["entry", "window", "table", "block", "stream", "length", "distance", "code"]
text = " ".join(random.choice(words) for _ in range(2000)).encode()
# Repeats 43000 and more bytes apart and runs far longer than 258 bytes: Deflate64 codes.
open("far.bin", "wb").write(r + bytes(40000) + r + text[:10000] + b"z" * 70000 + r)
open("text.txt", "wb").write(text * 2)
open("small.txt", "wb").write(b"stored, encrypted and short\n" * 20)
PY
rm -f "$here"/*.zip
7zz a -tzip -mm=Deflate64 -mx=9 "$here/deflate64.zip" far.bin >/dev/null
zip -q -e -P pw "$here/zipcrypto-infozip.zip" text.txt
zip -q -0 -e -P pw "$here/zipcrypto-infozip.zip" small.txt
7zz a -tzip -mem=ZipCrypto -ppw "$here/zipcrypto-7zip.zip" text.txt >/dev/null
7zz a -tzip -mem=ZipCrypto -mx=0 -ppw "$here/zipcrypto-7zip.zip" small.txt >/dev/null
# LZMA: far.bin with the end marker (7-Zip's default), text.txt without it, in a 64 KiB
# dictionary.
7zz a -tzip -mm=LZMA -mx=9 "$here/lzma-7zip.zip" far.bin >/dev/null
7zz a -tzip -mm=LZMA:eos=off:d=64k "$here/lzma-7zip.zip" text.txt >/dev/null
# AES: 7-Zip writes AE-2 (no CRC), libarchive AE-1 with a data descriptor.
7zz a -tzip -mem=AES256 -ppw "$here/aes-7zip.zip" text.txt >/dev/null
7zz a -tzip -mem=AES128 -mx=0 -ppw "$here/aes-7zip.zip" small.txt >/dev/null
bsdtar -a -cf "$here/aes-libarchive.zip" --options zip:encryption=aes128 --passphrase pw text.txt
ls -l "$here"/*.zip
