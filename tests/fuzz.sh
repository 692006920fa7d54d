#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UBSan into build-fuzz/ and runs
# each for the given number of seconds (default 120) from the folder it is started in, seeded
# with the test fixtures. Crash inputs land in build-fuzz/crashes/<target>/; keep each one as a
# test case. The inflater's own target is tests/codec/fuzz/run_fuzz.sh; its 32-bit build, which
# checks the assembly loops against the C++ loop, runs here too (inflate_i686; run_fuzz.sh says
# so and goes on where it cannot be built).
# Usage: tests/fuzz.sh [seconds] [target...]
#   (targets: fuzz_extract fuzz_script fuzz_messages inflate_i686)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
seconds="${1:-120}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_extract fuzz_script fuzz_messages inflate_i686)
i686=0
cmake_targets=()
for target in "${targets[@]}"; do
  if [ "$target" = inflate_i686 ]; then i686=1; else cmake_targets+=("$target"); fi
done
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=undefined"
if [ ${#cmake_targets[@]} -gt 0 ]; then
  cmake -S "$root" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTOV_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$sanitizers" -DCMAKE_EXE_LINKER_FLAGS="$sanitizers" >/dev/null
  cmake --build "$out" --target "${cmake_targets[@]}" engine_fixtures script_fixtures
fi

# Seeds: the engine's archives, the script's module files, a messages section in both forms.
seed() {
  local target=$1 corpus="$out/corpus/$1"
  mkdir -p "$corpus" "$out/crashes/$target"
  case $target in
    fuzz_extract) find "$out/tests/engine/fixtures" -type f \( -name '*.zip' -o -name '*.exe' \) \
                    -size -200k -exec cp -n {} "$corpus/" \; ;;
    fuzz_script) for f in "$out"/tests/script/fixtures/*.exe; do
                   { printf '\001'; cat "$f"; } > "$corpus/$(basename "$f")"
                 done
                 printf '\000Title=T\r\nText\r\n{\r\nDelete=*\r\n}\r\nLicense=L\r\nA\r\n}\r\nSetup=x.exe\r\nTempMode=q?,t\r\nShortcut=D,x.exe,,d,n\r\n' \
                   > "$corpus/script" ;;
    fuzz_messages) cp "$root/docs/messages-de-example.txt" "$corpus/" ;;
  esac
}
for target in "${cmake_targets[@]}"; do
  seed "$target"
  binary=$(find "$out/tests" -name "$target" -type f -perm -u+x | head -n 1)
  echo "== $target for ${seconds}s"
  "$binary" -max_total_time="$seconds" -max_len=131072 -timeout=20 -rss_limit_mb=4096 \
    -artifact_prefix="$out/crashes/$target/" "$out/corpus/$target" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|==[0-9]+==ERROR|SUMMARY|artifact_prefix)' || true
done
if [ "$i686" = 1 ]; then
  echo "== inflate_i686 for ${seconds}s"
  "$root/tests/codec/fuzz/run_fuzz.sh" "$seconds" i686 2>&1 |
    grep -E '^(#[0-9]+ +DONE|Done [0-9]+ runs|==[0-9]+==ERROR|SUMMARY|run_fuzz.sh:)' || true
fi
ls -1 "$out"/crashes/*/ 2>/dev/null | grep -v '^$' || true
