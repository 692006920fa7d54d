// Deflate for the archive writer: libdeflate for entries that fit in memory, zlib's stream for
// larger ones, and stored data where neither library was built in (the Windows build without
// a zlib).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entries up to this size are compressed in one piece.
constexpr uint64_t WHOLE_BUFFER_LIMIT = 64ull << 20;

// Compresses data whole into out; false when the result would not be smaller (store it then)
// or no compressor is built in.
bool DeflateWhole(const uint8_t* data, size_t size, std::vector<uint8_t>& out);

// A raw Deflate stream over pieces of input. Available() is false without a stream library.
class DeflateStream {
 public:
  DeflateStream();
  ~DeflateStream();
  DeflateStream(const DeflateStream&) = delete;
  DeflateStream& operator=(const DeflateStream&) = delete;
  static bool Available();
  // Compresses one piece (finish on the last one) and appends the output to out.
  void Compress(const uint8_t* data, size_t size, bool finish, std::vector<uint8_t>& out);

 private:
  void* state = nullptr;
};

// The compression level, 0 (store every entry) to 12: libdeflate takes it as it is for whole
// entries, zlib's stream at most 9. Without a call whole entries get 9 and streams 6.
constexpr int DEFLATE_LEVEL_MAX = 12;
void SetDeflateLevel(int level);

// The name of the compressor built in, for --version.
const char* DeflateLibrary();
