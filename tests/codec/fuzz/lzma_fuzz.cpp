// libFuzzer entry for the LZMA decoder: the first byte sets the size of the archive reads, the
// next three the entry's size, the rest is the entry's data (the ZIP form: version, properties
// size, properties, stream). Where liblzma decodes the same stream to that size too, both
// outputs must agree byte for byte. Built by run_fuzz.sh lzma (clang only).
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/lzma.h"
#include "tests/codec/fuzz/fuzz_support.h"

namespace {

class Host : public InflateHost {
 public:
  std::vector<uint8_t> output;
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    if (size > WINDOW_SIZE) __builtin_trap();
    output.insert(output.end(), data, data + size);
    return 0;
  }
  bool CancelRequested() override { return false; }
};

InputSource input;
InflateState window;
LzmaState* state = NewLzmaState();

// liblzma's decoding of the stream to size; false where it refuses it.
bool Liblzma(const uint8_t* data, size_t length, uint64_t size, std::vector<uint8_t>& out) {
  if (length < 9 || data[2] != 5 || data[3] != 0 || data[4] >= 225) return false;
  lzma_options_lzma opt = {};
  opt.lc = data[4] % 9;
  opt.lp = data[4] / 9 % 5;
  opt.pb = data[4] / 45;
  opt.dict_size = uint32_t(data[5]) | uint32_t(data[6]) << 8 | uint32_t(data[7]) << 16 |
                  uint32_t(data[8]) << 24;
  // No more than the entry needs (liblzma allocates all of it), no less than it takes.
  if (opt.dict_size > size) opt.dict_size = uint32_t(size);
  if (opt.dict_size < 4096) opt.dict_size = 4096;
  opt.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(opt, size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  out.assign(size_t(size), 0);
  size_t in = 9, n = 0;
  lzma_ret r = lzma_raw_buffer_decode(filters, nullptr, data, &in, length, out.data(), &n, size);
  return r == LZMA_OK && n == size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || state == nullptr) return 0;
  uint8_t control = data[0];
  uint64_t entrySize = uint64_t(data[1]) | uint64_t(data[2]) << 8 | uint64_t(data[3] & 0x1F) << 16;
  ChunkedReader reader;
  StartChunkedInput(input, reader, data + 4, size - 4,
                    (control & 0x80) ? 1u + (control & 0x7F) : INPUT_BUFFER_SIZE);
  Host host;
  int result = LzmaDecode(*state, input, host, window.window, entrySize);
  UndeferLeftover(input);
  if (result < 0 || result > INFLATE_NO_MEMORY) __builtin_trap();
  if (host.output.size() > entrySize) __builtin_trap();
  if (result == INFLATE_OK && host.output.size() != entrySize) __builtin_trap();
  std::vector<uint8_t> theirs;
  if (result == INFLATE_OK && Liblzma(data + 4, size - 4, entrySize, theirs) &&
      theirs != host.output)
    __builtin_trap();
  return 0;
}
