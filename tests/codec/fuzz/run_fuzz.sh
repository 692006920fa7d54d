#!/usr/bin/env bash
# Builds the inflater (or the LZMA decoder) with clang's libFuzzer, AddressSanitizer and UBSan
# into build-fuzz/ and fuzzes it for the given number of seconds (default 60), starting from
# the committed archives' streams and a few zlib streams (for LZMA, liblzma's streams of a few
# texts through xz). Crashes land in build-fuzz/crashes/. i686 builds the inflater's target
# with -m32, where it also has the two assembly loops and checks them against the C++ loop;
# where no 32-bit libFuzzer build can be made (no multilib headers or i386 runtime) it says so
# and exits 0.
# Usage: tests/codec/fuzz/run_fuzz.sh [seconds] [inflate|lzma|i686]
set -euo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
out="$root/build-fuzz"
mkdir -p "$out/corpus" "$out/crashes"
# The MessageId enum that platform/error.h includes, as the CMake build generates it.
python3 - "$root/res/messages.txt" "$out/message_ids.h" <<'PY'
import re, sys
ids = []
for line in open(sys.argv[1], encoding="utf-8"):
    m = re.match(r"([0-9]+)\t([A-Z][A-Z0-9_]*)\t", line)
    if m:
        ids.append("  MSG_%s = %s,\n" % (m.group(2), m.group(1)))
open(sys.argv[2], "w").write("#pragma once\n\nenum MessageId : unsigned {\n" + "".join(ids) + "};\n")
PY
flags="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"
if [ "${2:-inflate}" = lzma ]; then
  mkdir -p "$out/corpus-lzma"
  clang++ $flags -I"$root" -I"$out" -o "$out/lzma_fuzz" "$root/tests/codec/fuzz/lzma_fuzz.cpp" \
    "$root/codec/lzma.cpp" "$root/codec/inflate.cpp" "$root/codec/inflate_i686.cpp" \
    "$root/codec/input.cpp" "$root/codec/cpu.cpp" "$root/tests/codec/fuzz/fuzz_support.cpp" -llzma
  # Seeds: raw LZMA1 streams of liblzma (xz --format=raw) in their ZIP form, behind the
  # control byte and the entry's 3-byte size.
  python3 - "$root" "$out/corpus-lzma" <<'PY'
import lzma, os, random, struct, sys
root, corpus = sys.argv[1], sys.argv[2]
random.seed(2)
words = ["window", "table", "code", "bits", "match", "literal"]
samples = [b"", b"a", open(os.path.join(root, "codec", "lzma.cpp"), "rb").read()[:20000],
           " ".join(random.choice(words) for _ in range(4000)).encode(), bytes(range(256)) * 40,
           bytes(random.getrandbits(8) for _ in range(3000))]
for i, data in enumerate(samples):
    for lc, lp, pb, dictionary in ((3, 0, 2, 1 << 16), (0, 2, 0, 4096), (4, 0, 4, 1 << 20)):
        f = {"id": lzma.FILTER_LZMA1, "lc": lc, "lp": lp, "pb": pb, "dict_size": dictionary}
        stream = lzma.compress(data, format=lzma.FORMAT_RAW, filters=[f])
        props = bytes([lc + 9 * (lp + 5 * pb)]) + struct.pack("<I", dictionary)
        entry = bytes([i * 37 & 0xFF]) + struct.pack("<I", len(data))[:3]
        open(os.path.join(corpus, "s%d-%d-%d-%d" % (i, lc, lp, pb)), "wb").write(
            entry + b"\x10\x04\x05\x00" + props + stream)
PY
  cd "$out"
  ./lzma_fuzz -max_total_time="${1:-60}" -max_len=65536 -artifact_prefix=crashes/ corpus-lzma
  exit 0
fi
target=inflate_fuzz
if [ "${2:-inflate}" = i686 ]; then
  target=inflate_fuzz_i686
  flags="$flags -m32 -msse2"
  probe="$out/probe_i686"
  if ! printf '#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, unsigned) { return 0; }\n' |
    clang++ $flags -x c++ - -o "$probe" >/dev/null 2>&1; then
    echo "run_fuzz.sh: skipping the 32-bit inflater target: clang++ -m32 cannot build a libFuzzer" \
      "binary here (g++-multilib and libclang-rt-dev's i386 runtime are needed)"
    exit 0
  fi
  rm -f "$probe"
fi
clang++ $flags -I"$root" -I"$out" -o "$out/$target" \
  "$root/tests/codec/fuzz/inflate_fuzz.cpp" "$root/codec/inflate.cpp" "$root/codec/inflate_i686.cpp" \
  "$root/codec/input.cpp" "$root/codec/crc32.cpp" "$root/codec/crc32_clmul.cpp" "$root/codec/cpu.cpp" \
  "$root/tests/codec/fuzz/fuzz_support.cpp"
python3 - "$root/tests/codec/data" "$out/corpus" <<'PY'
import os, struct, sys, zlib, random
data_dir, corpus = sys.argv[1], sys.argv[2]
def entries(path):
    z = open(path, "rb").read()
    end = z.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", z, end + 10)
    at, = struct.unpack_from("<I", z, end + 16)
    for _ in range(count):
        method, = struct.unpack_from("<H", z, at + 10)
        csize, = struct.unpack_from("<I", z, at + 20)
        n, m, k = struct.unpack_from("<HHH", z, at + 28)
        local, = struct.unpack_from("<I", z, at + 42)
        ln, lm = struct.unpack_from("<HH", z, local + 26)
        start = local + 30 + ln + lm
        yield method, z[start:start + csize]
        at += 46 + n + m + k
for method, stream in entries(os.path.join(data_dir, "deflate64.zip")):
    open(os.path.join(corpus, "d64"), "wb").write(b"\x80" + stream)
random.seed(1)
text = " ".join(random.choice(["window", "table", "code", "bits"]) for _ in range(3000)).encode()
for level in (0, 1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    open(os.path.join(corpus, "zlib%d" % level), "wb").write(b"\x00" + c.compress(text) + c.flush())
PY
cd "$out"
./$target -max_total_time="${1:-60}" -max_len=65536 -artifact_prefix=crashes/ corpus
