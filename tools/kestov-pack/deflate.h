// Deflate for the archive writer: libdeflate for entries that fit in memory, zlib's stream for
// larger ones, and stored data where neither library was built in (the Windows build without
// a zlib).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Entries up to this size are compressed in one piece.
constexpr uint64_t WHOLE_BUFFER_LIMIT = 64ull << 20;

// The level when none is given: libdeflate's 9 for whole entries, zlib's 6 for streams.
constexpr int DEFAULT_LEVEL = -1;

// Compresses data whole into out at the level (libdeflate's 1-12, zlib's 1-9); false when the
// result would not be smaller (store it then) or no compressor is built in.
bool DeflateWhole(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out);

// A compressed stream over pieces of input.
class CompressStream {
 public:
  CompressStream() = default;
  virtual ~CompressStream() = default;
  CompressStream(const CompressStream&) = delete;
  CompressStream& operator=(const CompressStream&) = delete;
  // Compresses one piece (finish on the last one) and appends the output to out.
  virtual void Compress(const uint8_t* data, size_t size, bool finish,
                        std::vector<uint8_t>& out) = 0;
};

// A raw Deflate stream over pieces of input. Available() is false without a stream library.
class DeflateStream : public CompressStream {
 public:
  explicit DeflateStream(int level = DEFAULT_LEVEL);
  ~DeflateStream() override;
  static bool Available();
  void Compress(const uint8_t* data, size_t size, bool finish, std::vector<uint8_t>& out) override;

 private:
  void* state = nullptr;
};

// The name of the compressor built in, for --version.
const char* DeflateLibrary();
