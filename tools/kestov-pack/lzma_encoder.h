// LZMA (ZIP method 14) for the archive writer, through liblzma where the build found it: the
// entry's data begins with liblzma's version, the properties' size and the 5-byte properties,
// and the stream has no end marker (general-purpose bit 1 stays clear: the size ends it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/kestov-pack/deflate.h"

constexpr int LZMA_DEFAULT_LEVEL = 9;

// Whether this build can write LZMA entries.
bool LzmaAvailable();

// Compresses data whole into out at the preset level (0-9), with a dictionary no larger than
// the data needs; false when the result would not be smaller than the data.
bool LzmaWhole(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out);

// An LZMA stream over pieces of input of an entry of size bytes (for entries too large to
// compress whole); its first output holds the header.
class LzmaStream : public CompressStream {
 public:
  LzmaStream(int level, uint64_t size);
  ~LzmaStream() override;
  void Compress(const uint8_t* data, size_t size, bool finish, std::vector<uint8_t>& out) override;

 private:
  void* state = nullptr;
  std::vector<uint8_t> header;
};

// The name and version of the library, for --version ("" without one).
const char* LzmaLibrary();
