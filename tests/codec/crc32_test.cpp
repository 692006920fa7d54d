// Crc32 and each of its paths (tables, the carry-less multiply forms) against known values, the
// byte-at-a-time definition and, natively, zlib's crc32: every length up to several hundred
// bytes at every start alignment, split calls and large buffers.
#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#ifdef KESTOV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

using CrcFunction = uint32_t (*)(uint32_t, const void*, size_t);

struct Path {
  const char* name;
  CrcFunction function;
  bool (*supported)();
};

void PrintTo(const Path& path, std::ostream* os) {
  *os << path.name;
}

bool Always() {
  return true;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> data(size);
  for (auto& b : data) {
    seed = seed * 1103515245 + 12345;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return data;
}

std::string AllBytes() {
  std::string s(256, '\0');
  for (int i = 0; i < 256; i++) s[i] = static_cast<char>(i);
  return s;
}

uint32_t ByteByByte(uint32_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; i++) crc = CrcByte(GetCrcTables().t[0], crc, data[i]);
  return crc;
}

class CrcPath : public testing::TestWithParam<Path> {
 protected:
  void SetUp() override {
    if (!GetParam().supported()) GTEST_SKIP() << "this processor lacks the instructions";
  }
  uint32_t Crc(const void* data, size_t size) {
    return ~GetParam().function(0xFFFFFFFF, data, size);
  }
  uint32_t Update(uint32_t crc, const void* data, size_t size) {
    return GetParam().function(crc, data, size);
  }
};

TEST_P(CrcPath, KnownValues) {
  struct Case {
    const char* name;
    std::string text;
    uint32_t crc;
  } cases[] = {
      {"empty", "", 0x00000000},
      {"digits", "123456789", 0xCBF43926},
      {"abc", "abc", 0x352441C2},
      {"fox", "The quick brown fox jumps over the lazy dog", 0x414FA339},
      // Long enough for every path's block loops.
      {"32 zeros", std::string(32, '\0'), 0x190A55AD},
      {"32 x FF", std::string(32, '\xFF'), 0xFF6CAB0B},
      {"bytes 0 to 255", AllBytes(), 0x29058C73},
      {"1000 x a", std::string(1000, 'a'), 0x9A38DA03},
      {"4096 zeros", std::string(4096, '\0'), 0xC71C0011},
  };
  for (const auto& c : cases) EXPECT_EQ(Crc(c.text.data(), c.text.size()), c.crc) << c.name;
}

TEST_P(CrcPath, ZeroLengthKeepsValue) {
  EXPECT_EQ(Update(0x12345678, "x", 0), 0x12345678u);
  EXPECT_EQ(Update(0xFFFFFFFF, nullptr, 0), 0xFFFFFFFFu);
}

// Every length up to 600 at every start offset within 16 bytes, from a register that is not
// the usual start value, against the byte-at-a-time definition.
TEST_P(CrcPath, EveryLengthAndAlignment) {
  std::vector<uint8_t> data = Pattern(600 + 16, 7);
  for (size_t offset = 0; offset < 16; offset++) {
    for (size_t size = 0; size <= 600; size++) {
      const uint8_t* p = data.data() + offset;
      uint32_t start = 0xFFFFFFFF ^ static_cast<uint32_t>(size * 0x9E3779B9u);
      ASSERT_EQ(Update(start, p, size), ByteByByte(start, p, size))
          << "offset " << offset << " size " << size;
    }
  }
}

// Feeding a buffer in pieces gives the value of one call, whatever the piece sizes.
TEST_P(CrcPath, SplitsGiveOneValue) {
  std::vector<uint8_t> data = Pattern(5000, 11);
  uint32_t whole = ByteByByte(0xFFFFFFFF, data.data(), data.size());
  for (size_t split = 0; split <= 300; split += 7) {
    uint32_t crc = Update(0xFFFFFFFF, data.data(), split);
    crc = Update(crc, data.data() + split, data.size() - split);
    EXPECT_EQ(crc, whole) << "split " << split;
  }
  for (size_t piece : {1, 15, 16, 17, 63, 64, 65, 127, 128, 129, 1000, 4095}) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += piece)
      crc = Update(crc, data.data() + at, std::min(piece, data.size() - at));
    EXPECT_EQ(crc, whole) << "piece " << piece;
  }
}

TEST_P(CrcPath, LargeBuffers) {
  std::vector<uint8_t> data = Pattern((3 << 20) + 64, 42);
  for (size_t offset : {0, 1, 8, 13}) {
    for (size_t size : {size_t{1} << 20, (size_t{3} << 20) - 5}) {
      const uint8_t* p = data.data() + offset;
      EXPECT_EQ(Update(0xFFFFFFFF, p, size), ByteByByte(0xFFFFFFFF, p, size))
          << "offset " << offset << " size " << size;
    }
  }
}

#ifdef KESTOV_HAVE_ZLIB
TEST_P(CrcPath, MatchesZlib) {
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

INSTANTIATE_TEST_SUITE_P(
    Crc32, CrcPath,
    testing::Values(Path{"Chosen", Crc32, Always}, Path{"Tables", Crc32Portable, Always},
                    Path{"Clmul", Crc32Clmul, CrcClmulSupported},
                    Path{"ClmulAvx", Crc32ClmulAvx, CrcClmulAvxSupported},
                    Path{"ClmulAvx2", Crc32ClmulAvx2, CrcClmulAvx2Supported},
                    Path{"ClmulAvx512", Crc32ClmulAvx512, CrcClmulAvx512Supported}),
    [](const testing::TestParamInfo<Path>& info) { return info.param.name; });

TEST(Crc32, ByteTable) {
  EXPECT_EQ(GetCrcTables().t[0][1], 0x77073096u);
  EXPECT_EQ(GetCrcTables().t[0][255], 0x2D02EF8Du);
  uint32_t copy[256] = {};
  BuildCrcTable(copy);
  EXPECT_EQ(memcmp(copy, GetCrcTables().t[0], sizeof(copy)), 0);
  copy[2] = 0;  // an already built table (entry 1 set) is left alone
  BuildCrcTable(copy);
  EXPECT_EQ(copy[2], 0u);
}

// Table k is table k-1 advanced by one zero byte: the byte i followed by k zero bytes.
TEST(Crc32, AdvancedTables) {
  for (int k = 1; k < 16; k++) {
    for (uint32_t i : {1u, 0x80u, 0xFFu}) {
      std::vector<uint8_t> bytes(k + 1, 0);
      bytes[0] = static_cast<uint8_t>(i);
      EXPECT_EQ(GetCrcTables().t[k][i], ByteByByte(0, bytes.data(), bytes.size()))
          << "table " << k << " entry " << i;
    }
  }
}

}  // namespace
