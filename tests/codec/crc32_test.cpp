// Crc32 against known values and, natively, against zlib's crc32 on varied inputs.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef KESTOV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

uint32_t Crc(const void* data, size_t size) {
  return ~Crc32(0xFFFFFFFF, data, size);
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (auto& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"empty", "", 0x00000000},
      {"digits", "123456789", 0xCBF43926},
      {"abc", "abc", 0x352441C2},
      {"fox", "The quick brown fox jumps over the lazy dog", 0x414FA339},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc(c.text.data(), c.text.size()), c.crc) << c.name;
}

TEST(Crc32, ByteTable) {
  EXPECT_EQ(crcTables.t[0][1], 0x77073096u);
  EXPECT_EQ(crcTables.t[0][255], 0x2D02EF8Du);
  uint32_t copy[256] = {};
  BuildCrcTable(copy);
  EXPECT_EQ(memcmp(copy, crcTables.t[0], sizeof(copy)), 0);
  copy[2] = 0;  // an already built table (entry 1 set) is left alone
  BuildCrcTable(copy);
  EXPECT_EQ(copy[2], 0u);
}

TEST(Crc32, ZeroLengthKeepsValue) {
  EXPECT_EQ(Crc32(0x12345678, "x", 0), 0x12345678u);
  EXPECT_EQ(Crc32(0xFFFFFFFF, nullptr, 0), 0xFFFFFFFFu);
}

// Every alignment and every split point gives the value of the byte-at-a-time definition.
TEST(Crc32, SplitsAndAlignments) {
  std::vector<uint8_t> data = Pattern(300, 7);
  uint32_t reference = 0xFFFFFFFF;
  for (uint8_t b : data) reference = CrcByte(crcTables.t[0], reference, b);
  for (size_t offset = 0; offset < 16; offset++) {
    std::vector<uint8_t> shifted(offset, 0xAA);
    shifted.insert(shifted.end(), data.begin(), data.end());
    EXPECT_EQ(Crc32(0xFFFFFFFF, shifted.data() + offset, data.size()), reference)
        << "offset " << offset;
  }
  for (size_t split = 0; split <= data.size(); split += 7) {
    uint32_t crc = Crc32(0xFFFFFFFF, data.data(), split);
    crc = Crc32(crc, data.data() + split, data.size() - split);
    EXPECT_EQ(crc, reference) << "split " << split;
  }
}

#ifdef KESTOV_HAVE_ZLIB
TEST(Crc32, MatchesZlib) {
  struct Case {
    const char* name;
    size_t offset, size;
  } cases[] = {
      {"one byte", 0, 1},
      {"seven bytes", 1, 7},
      {"eight aligned", 0, 8},
      {"nine unaligned", 3, 9},
      {"odd length", 5, 1001},
      {"page", 0, 4096},
      {"page unaligned", 7, 4095},
      {"one megabyte", 0, 1 << 20},
      {"one megabyte odd", 1, (1 << 20) - 3},
  };
  std::vector<uint8_t> data = Pattern((1 << 20) + 16, 42);
  for (const auto& c : cases) {
    const uint8_t* p = data.data() + c.offset;
    uint32_t expected = static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(c.size)));
    EXPECT_EQ(Crc(p, c.size), expected) << c.name;
  }
}
#endif

}  // namespace
