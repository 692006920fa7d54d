// Corrupt streams end with a result code: never a crash, a hang or an out-of-memory result.
// Streams from the committed Deflate64 archive (and, natively, from zlib) are damaged in many
// seeded ways and inflated as both variants; so are the committed LZMA archive's streams.
#include <gtest/gtest.h>

#include <string>

#include "codec/lzma.h"
#include "codec_test_util.h"

#ifdef KESTOV_HAVE_ZLIB
#include <zlib.h>
#endif

namespace {

// Counts the output without keeping it; stops a runaway stream after 64 MB.
class CountingHost : public InflateHost {
 public:
  int FlushOutput(const uint8_t*, uint32_t size) override {
    total += size;
    return total > (64u << 20) ? 99 : 0;
  }
  bool CancelRequested() override { return false; }
  uint64_t total = 0;
};

Bytes Damage(const Bytes& stream, uint32_t seed) {
  Bytes out = stream;
  auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return seed >> 8;
  };
  switch (next() % 4) {
    case 0:  // a few flipped bits
      for (uint32_t i = 0, n = 1 + next() % 4; i < n; i++)
        out[next() % out.size()] ^= uint8_t(1 << (next() % 8));
      break;
    case 1:  // a run of random bytes
      for (size_t at = next() % out.size(), i = 0, n = 1 + next() % 64;
           i < n && at + i < out.size(); i++)
        out[at + i] = uint8_t(next());
      break;
    case 2:  // cut short
      out.resize(next() % out.size());
      break;
    default: {  // bytes dropped from the middle
      size_t at = next() % out.size();
      size_t n = 1 + next() % (out.size() - at);
      out.erase(out.begin() + long(at), out.begin() + long(at + n));
      break;
    }
  }
  return out;
}

void InflateDamaged(const char* name, const Bytes& stream, int count) {
  static InputSource input;
  static InflateState state;
  ResetInflate(state);
  for (int seed = 0; seed < count; seed++) {
    Bytes damaged = Damage(stream, uint32_t(seed) * 7919u + 1);
    for (InflateVariant variant : {DEFLATE, DEFLATE64}) {
      MemoryReader reader(damaged, 0, 1 + uint32_t(seed) % INPUT_BUFFER_SIZE);
      ResetInput(input);
      input.reader = &reader;
      input.compressedLeft = int64_t(damaged.size());
      DeferLeftover(input);
      CountingHost host;
      int result = Inflate(state, input, host, variant);
      ASSERT_TRUE(result >= 0 && result <= 2) << name << " seed " << seed << " result " << result;
    }
  }
  ReleaseFixedTables(state);
}

TEST(CorruptStreams, Deflate64Fixture) {
  Bytes zip = ReadFileBytes(std::string(KESTOV_CODEC_DATA) + "/deflate64.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 1u);
  Bytes stream(zip.begin() + long(entries[0].dataOffset),
               zip.begin() + long(entries[0].dataOffset + entries[0].compressedSize));
  InflateDamaged("deflate64.zip", stream, 1500);
}

// The LZMA entries of the committed 7-Zip archive, damaged the same ways (the 9 header bytes
// are left whole so that the stream itself is damaged), decoded to the entry's size.
TEST(CorruptStreams, LzmaFixture) {
  static InputSource input;
  static InflateState window;
  static LzmaState* state = NewLzmaState();
  ASSERT_NE(state, nullptr);
  Bytes zip = ReadFileBytes(std::string(KESTOV_CODEC_DATA) + "/lzma-7zip.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 2u);
  for (const ZipEntry& entry : entries) {
    Bytes header(zip.begin() + long(entry.dataOffset), zip.begin() + long(entry.dataOffset + 9));
    Bytes stream(zip.begin() + long(entry.dataOffset + 9),
                 zip.begin() + long(entry.dataOffset + entry.compressedSize));
    for (int seed = 0; seed < 600; seed++) {
      Bytes damaged = header;
      Bytes body = Damage(stream, uint32_t(seed) * 7919u + 1);
      damaged.insert(damaged.end(), body.begin(), body.end());
      MemoryReader reader(damaged, 0, 1 + uint32_t(seed) % INPUT_BUFFER_SIZE);
      ResetInput(input);
      input.reader = &reader;
      input.compressedLeft = int64_t(damaged.size());
      DeferLeftover(input);
      CountingHost host;
      int result = LzmaDecode(*state, input, host, window.window, entry.size);
      ASSERT_TRUE(result >= 0 && result <= 2) << entry.name << " seed " << seed;
      ASSERT_LE(host.total, entry.size) << entry.name << " seed " << seed;
    }
  }
}

TEST(CorruptStreams, HandMade) {
  DeflateWriter w;
  w.StoredBlock(false, TextBytes(3000, 1));
  w.FixedHeader(false);
  w.Match(200, 2000);
  w.Literal('x');
  w.End();
  std::vector<uint8_t> lit(259, 0);
  lit['a'] = lit['b'] = lit['c'] = lit['d'] = 3;
  lit[256] = 2;
  lit[257] = lit[258] = 3;
  std::vector<uint8_t> all = lit;
  all.insert(all.end(), {1, 1});
  std::vector<uint8_t> cl(19, 5);
  for (int i = 0; i < 13; i++) cl[i] = 4;
  w.DynamicHeader(true, 259, 2, cl, DeflateWriter::Plain(all), lit, {1, 1});
  for (int i = 0; i < 100; i++) w.Literal(uint8_t('a' + i % 4));
  w.LengthCode(258, 0, 0);
  w.DistanceCode(1, 0, 0);
  w.End();
  InflateDamaged("hand-made", w.Finish(), 1500);
}

#ifdef KESTOV_HAVE_ZLIB
TEST(CorruptStreams, Zlib) {
  struct Case {
    const char* name;
    Bytes data;
    int level;
  } cases[] = {
      {"text level 9", TextBytes(40000, 2), 9},
      {"binary level 6", BinaryBytes(40000, 3), 6},
      {"text level 1", TextBytes(20000, 4), 1},
  };
  for (const auto& c : cases) {
    uLongf size = compressBound(uLong(c.data.size()));
    Bytes compressed(size);
    z_stream z = {};
    deflateInit2(&z, c.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    z.next_in = const_cast<Bytef*>(c.data.data());
    z.avail_in = uInt(c.data.size());
    z.next_out = compressed.data();
    z.avail_out = uInt(compressed.size());
    deflate(&z, Z_FINISH);
    compressed.resize(z.total_out);
    deflateEnd(&z);
    InflateDamaged(c.name, compressed, 1000);
  }
}
#endif

}  // namespace
