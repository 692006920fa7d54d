// Inflate against zlib: raw Deflate streams at every level and strategy, on text, binary and
// incompressible data, must come back byte for byte; also with input that arrives in small
// reads and with bytes of the next record behind the entry. Native only (zlib).
#include <gtest/gtest.h>
#include <zlib.h>

#include "codec/crc32.h"
#include "codec/inflate.h"
#include "codec_test_util.h"

namespace {

Bytes RawDeflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY,
                 int memLevel = 8) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, memLevel, strategy), Z_OK);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct DataKind {
  const char* name;
  Bytes data;
};

std::vector<DataKind> Kinds() {
  Bytes runs;
  for (int i = 0; i < 4000; i++) runs.insert(runs.end(), size_t(1 + i % 300), uint8_t(i * 7));
  Bytes shortPeriods;
  for (int i = 0; i < 300000; i++)
    shortPeriods.push_back(uint8_t("abcabcdxyzxyzw"[i % 14] + (i >> 12 & 1)));
  // Patterns of 2 to 7 bytes repeated for a while: matches at short distances.
  Bytes patterns;
  for (uint32_t i = 0; patterns.size() < 300000; i++) {
    Bytes pattern = RandomBytes(2 + i % 6, i);
    for (uint32_t n = 0; n < 20 + (i * 37) % 300; n++)
      patterns.push_back(pattern[n % pattern.size()]);
  }
  return {
      {"empty", {}},
      {"short patterns", patterns},
      {"one byte", {0x42}},
      {"text", TextBytes(300000, 1)},
      {"binary", BinaryBytes(300000, 2)},
      {"incompressible", RandomBytes(200000, 3)},
      {"runs", runs},
      {"short periods", shortPeriods},
  };
}

TEST(InflateZlib, EveryLevelAndKind) {
  for (const auto& kind : Kinds()) {
    for (int level = 0; level <= 9; level++) {
      Bytes compressed = RawDeflate(kind.data, level);
      InflateRun run = InflateAll(compressed, DEFLATE);
      ASSERT_EQ(run.result, 0) << kind.name << " level " << level;
      ASSERT_TRUE(run.output == kind.data) << kind.name << " level " << level;
    }
  }
}

TEST(InflateZlib, Strategies) {
  struct Case {
    const char* name;
    int strategy, memLevel;
  } cases[] = {
      {"fixed codes", Z_FIXED, 8},
      {"huffman only", Z_HUFFMAN_ONLY, 8},
      {"run length", Z_RLE, 8},
      {"filtered", Z_FILTERED, 8},
      {"small blocks", Z_DEFAULT_STRATEGY, 1},
  };
  Bytes data = TextBytes(150000, 4);
  Bytes binary = BinaryBytes(150000, 5);
  data.insert(data.end(), binary.begin(), binary.end());
  for (const auto& c : cases) {
    InflateRun run = InflateAll(RawDeflate(data, 6, c.strategy, c.memLevel), DEFLATE);
    ASSERT_EQ(run.result, 0) << c.name;
    ASSERT_TRUE(run.output == data) << c.name;
  }
}

// The output is the same whatever pieces the archive reads come in, and the source stops at
// the entry's end even when the archive goes on behind it.
TEST(InflateZlib, ReadSizesAndTrailingBytes) {
  Bytes data = TextBytes(100000, 6);
  Bytes binary = BinaryBytes(60000, 7);
  data.insert(data.end(), binary.begin(), binary.end());
  Bytes compressed = RawDeflate(data, 9);
  for (uint32_t chunk : {1u, 3u, 31u, 32u, 33u, 100u, 4096u, 8192u}) {
    InflateRun run = InflateAll(compressed, DEFLATE, chunk, 5000);
    ASSERT_EQ(run.result, 0) << "chunk " << chunk;
    ASSERT_TRUE(run.output == data) << "chunk " << chunk;
  }
}

// Full windows are flushed as 65536-byte pieces, the rest once at the end.
TEST(InflateZlib, FlushPieces) {
  Bytes data = TextBytes(3 * 65536 + 100, 8);
  InflateRun run = InflateAll(RawDeflate(data, 6), DEFLATE);
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.flushes, (std::vector<uint32_t>{65536, 65536, 65536, 100}));
  EXPECT_GT(run.progress, 0);
}

// One entry of 100 MB, compressed on the fly; checked by CRC.
TEST(InflateZlib, HundredMegabytes) {
  const size_t size = 100u << 20;
  Bytes data = BinaryBytes(size, 9);
  Bytes text = TextBytes(size / 2, 10);
  memcpy(data.data() + size / 4, text.data(), text.size());
  Bytes compressed = RawDeflate(data, 1);
  uint32_t expected = uint32_t(crc32(0, data.data(), uInt(data.size())));
  data = Bytes();

  struct CrcHost : CollectHost {
    int FlushOutput(const uint8_t* p, uint32_t n) override {
      crc = Crc32(crc, p, n);
      total += n;
      return 0;
    }
    uint32_t crc = 0xFFFFFFFF;
    uint64_t total = 0;
  } host;
  MemoryReader reader(compressed);
  static InputSource input;
  static InflateState state;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(compressed.size());
  DeferLeftover(input);
  ASSERT_EQ(Inflate(state, input, host, DEFLATE), 0);
  ReleaseFixedTables(state);
  EXPECT_EQ(host.total, size);
  EXPECT_EQ(~host.crc, expected);
}

}  // namespace
