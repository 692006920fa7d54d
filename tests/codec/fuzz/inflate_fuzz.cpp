// libFuzzer entry for the inflater: the first byte picks the variant and the size of the
// archive reads, the rest is the compressed stream. The stream is inflated by every fast loop
// the build and the processor have (the C++ loop, its BMI2 build, and in a 32-bit x86 build
// the two assembly loops), which must agree on the result and every output byte. Built by
// run_fuzz.sh (clang only; `run_fuzz.sh SECONDS i686` builds it with -m32).
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec/input.h"
#include "tests/codec/fuzz/fuzz_support.h"

namespace {

class Host : public InflateHost {
 public:
  uint64_t total = 0;
  uint32_t crc = 0;  // of the output
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    crc = Crc32(crc, data, size);
    total += size;
    return total > (8u << 20) ? 99 : 0;  // stops streams that only repeat
  }
  bool CancelRequested() override { return false; }
};

InputSource input;
InflateState state;

// One inflation of the stream; gives the result and the output's hash and size.
int InflateOnce(const uint8_t* data, size_t size, uint8_t control, Host* host) {
  ChunkedReader reader;
  StartChunkedInput(input, reader, data + 1, size - 1,
                    (control & 0x40) ? 1u + (control & 0x3F) : INPUT_BUFFER_SIZE);
  int result = Inflate(state, input, *host, (control & 0x80) ? DEFLATE64 : DEFLATE);
  if (result < 0 || (result > 2 && result != 99)) __builtin_trap();
  UndeferLeftover(input);
  if ((control & 7) == 0) ReleaseFixedTables(state);  // also keep tables across inputs
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // As set at start-up: the processor's BMI2, and the assembly where the build has it.
  static const bool processorHasBmi2 = inflateUseBmi2;
  static const bool buildHasAssembly = inflateUseAssembly;
  uint8_t control = data[0];
  Host first;
  int result = 0;
  bool haveFirst = false;
  for (bool assembly : {false, true}) {
    if (assembly && !buildHasAssembly) continue;
    for (bool bmi2 : {false, true}) {
      if (bmi2 && !processorHasBmi2) continue;
      inflateUseAssembly = assembly;
      inflateUseBmi2 = bmi2;
      Host host;
      int r = InflateOnce(data, size, control, &host);
      if (!haveFirst) {
        first = host;
        result = r;
        haveFirst = true;
      } else if (r != result || host.total != first.total || host.crc != first.crc) {
        __builtin_trap();
      }
    }
  }
  return 0;
}
