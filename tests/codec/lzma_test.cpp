// The LZMA decoder against liblzma: streams of several kinds of data, with and without the end
// marker, over the range of lc/lp/pb and dictionary sizes (the run's window, a window that
// wraps, a dictionary buffer of its own, one that wraps) must come back byte for byte, also
// through small reads; headers that are not LZMA, end markers and sizes that disagree, truncated
// and damaged streams end with a result code. Native only (liblzma).
#include <gtest/gtest.h>
#include <lzma.h>

#include <string>

#include "codec/lzma.h"
#include "codec_test_util.h"

namespace {

struct Options {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  uint32_t preset = 6;
  bool endMarker = false;
};

// The ZIP form of an LZMA stream: version, properties size, properties, raw stream.
Bytes ZipLzma(const Bytes& data, const Options& o) {
  lzma_options_lzma opt = {};
  EXPECT_FALSE(lzma_lzma_preset(&opt, o.preset));
  opt.lc = o.lc;
  opt.lp = o.lp;
  opt.pb = o.pb;
  opt.dict_size = o.dictionary;
  opt.ext_flags = o.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(data.size() + data.size() / 2 + 1024);
  size_t written = 9;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &written,
                                   out.size()),
            LZMA_OK);
  out.resize(written);
  out[0] = 16;  // the encoder's version, 16.4
  out[1] = 4;
  out[2] = 5;
  out[3] = 0;
  out[4] = uint8_t(o.lc + 9 * (o.lp + 5 * o.pb));
  for (int i = 0; i < 4; i++) out[5 + i] = uint8_t(o.dictionary >> (8 * i));
  return out;
}

struct LzmaRun {
  int result = -100;
  Bytes output;
  std::vector<uint32_t> flushes;
  int progress = 0;
  int trailingByte = -2;  // the source's next byte after the entry
};

LzmaState* SharedState() {
  static LzmaState* state = NewLzmaState();
  return state;
}

template <class Host>
int DecodeInto(Host& host, const Bytes& stream, uint64_t size, uint32_t chunk = INPUT_BUFFER_SIZE,
               int* trailingByte = nullptr) {
  Bytes archive = stream;
  archive.push_back(0xA5);  // the next record's first byte
  MemoryReader reader(archive, 0, chunk);
  static InputSource input;
  static InflateState window;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(stream.size());
  DeferLeftover(input);
  int result = LzmaDecode(*SharedState(), input, host, window.window, size);
  UndeferLeftover(input);
  if (trailingByte != nullptr) {
    input.compressedLeft = 1;
    DeferLeftover(input);
    *trailingByte = NextByte(input);
  }
  return result;
}

LzmaRun Decode(const Bytes& stream, uint64_t size, uint32_t chunk = INPUT_BUFFER_SIZE) {
  CollectHost host;
  LzmaRun run;
  run.result = DecodeInto(host, stream, size, chunk, &run.trailingByte);
  run.output = std::move(host.output);
  run.flushes = std::move(host.flushes);
  run.progress = host.progress;
  return run;
}

Bytes ShortPatterns(size_t size) {
  Bytes patterns;
  for (uint32_t i = 0; patterns.size() < size; i++) {
    Bytes pattern = RandomBytes(2 + i % 6, i);
    for (uint32_t n = 0; n < 20 + (i * 37) % 300; n++)
      patterns.push_back(pattern[n % pattern.size()]);
  }
  patterns.resize(size);
  return patterns;
}

struct DataKind {
  const char* name;
  Bytes data;
};

std::vector<DataKind> Kinds() {
  Bytes runs;
  for (int i = 0; i < 3000; i++) runs.insert(runs.end(), size_t(1 + i % 300), uint8_t(i * 7));
  // Text repeated at a distance beyond a small dictionary and the window.
  Bytes far = TextBytes(150000, 9);
  Bytes again(far.begin(), far.begin() + 100000);
  far.insert(far.end(), again.begin(), again.end());
  return {
      {"empty", {}},
      {"one byte", {0x42}},
      {"text", TextBytes(200000, 1)},
      {"binary", BinaryBytes(200000, 2)},
      {"incompressible", RandomBytes(100000, 3)},
      {"runs", runs},
      {"short patterns", ShortPatterns(150000)},
      {"far repeats", far},
  };
}

TEST(Lzma, KindsAndPropertiesComeBackWhole) {
  const Options cases[] = {
      {},
      {.endMarker = true},
      {.lc = 0, .lp = 0, .pb = 0},
      {.lc = 4, .lp = 0, .pb = 0, .endMarker = true},
      {.lc = 0, .lp = 4, .pb = 4},
      {.lc = 1, .lp = 2, .pb = 1, .endMarker = true},
      {.lc = 2, .lp = 2, .pb = 3},
      // Dictionaries: one that wraps in the window, a buffer of its own that wraps.
      {.dictionary = 4096},
      {.dictionary = 65536, .endMarker = true},
      {.dictionary = 100000},
      {.dictionary = 1u << 26, .preset = 9, .endMarker = true},
      {.preset = 0},
      {.preset = 1 | LZMA_PRESET_EXTREME},
  };
  for (const auto& kind : Kinds()) {
    for (const Options& o : cases) {
      SCOPED_TRACE(std::string(kind.name) + " lc " + std::to_string(o.lc) + " lp " +
                   std::to_string(o.lp) + " pb " + std::to_string(o.pb) + " dict " +
                   std::to_string(o.dictionary) + (o.endMarker ? " marker" : ""));
      Bytes stream = ZipLzma(kind.data, o);
      LzmaRun run = Decode(stream, kind.data.size());
      ASSERT_EQ(run.result, INFLATE_OK);
      ASSERT_TRUE(run.output == kind.data);
      EXPECT_EQ(run.trailingByte, 0xA5);
      for (uint32_t f : run.flushes) EXPECT_LE(f, WINDOW_SIZE);
    }
  }
}

TEST(Lzma, SmallReadsAndDecryptingSourceSizes) {
  Bytes data = TextBytes(120000, 5);
  for (bool marker : {false, true}) {
    Bytes stream = ZipLzma(data, {.dictionary = 8192, .endMarker = marker});
    for (uint32_t chunk : {1u, 7u, 63u, 64u, 65u, 1000u, 8191u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk));
      LzmaRun run = Decode(stream, data.size(), chunk);
      ASSERT_EQ(run.result, INFLATE_OK);
      ASSERT_TRUE(run.output == data);
      EXPECT_EQ(run.trailingByte, 0xA5);
    }
  }
}

TEST(Lzma, EntriesOneAfterAnotherShareTheState) {
  // A large dictionary first, then smaller ones, then a model with more literal bits.
  const Options sequence[] = {{.dictionary = 1u << 22},
                              {.dictionary = 4096},
                              {.lc = 1, .lp = 3},
                              {.dictionary = 300000, .endMarker = true},
                              {}};
  for (uint32_t i = 0; i < std::size(sequence); i++) {
    Bytes data = i % 2 ? BinaryBytes(90000 + i * 1000, i) : TextBytes(90000 + i * 1000, i);
    LzmaRun run = Decode(ZipLzma(data, sequence[i]), data.size());
    ASSERT_EQ(run.result, INFLATE_OK) << i;
    ASSERT_TRUE(run.output == data) << i;
  }
}

// The dictionary is no larger than the entry: a 4 GiB dictionary in the header of a small entry
// (as a fuzzed input had) needs no more memory than the entry.
TEST(Lzma, DictionaryFieldLargerThanTheEntry) {
  for (size_t size : {size_t(1), size_t(60000), size_t(150000)}) {
    Bytes data = TextBytes(size, 3);
    Bytes stream = ZipLzma(data, {.dictionary = 1u << 20});
    for (int i = 5; i < 9; i++) stream[size_t(i)] = 0xFF;
    LzmaRun run = Decode(stream, data.size());
    EXPECT_EQ(run.result, INFLATE_OK) << size;
    EXPECT_TRUE(run.output == data) << size;
  }
}

TEST(Lzma, HeadersThatAreNotLzma) {
  Bytes good = ZipLzma(TextBytes(1000, 1), {});
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } cases[] = {
      {"properties size 4", 2, 4},
      {"properties size 261", 3, 1},
      {"lc/lp/pb 225", 4, 225},
      {"lc/lp/pb 255", 4, 255},
  };
  for (const Case& c : cases) {
    Bytes bad = good;
    bad[c.at] = c.value;
    EXPECT_EQ(Decode(bad, 1000).result, INFLATE_BAD_HEADER) << c.name;
  }
  for (size_t n = 0; n < 9; n++)
    EXPECT_EQ(Decode(Bytes(good.begin(), good.begin() + long(n)), 1000).result, INFLATE_BAD_HEADER)
        << n;
  // The range decoder's first byte is always zero.
  Bytes bad = good;
  bad[9] = 1;
  EXPECT_EQ(Decode(bad, 1000).result, INFLATE_BAD_DATA);
}

// Decoding stops at the entry's size whether or not the end marker follows; a marker or the
// stream's end before the size is damage.
TEST(Lzma, TheSizeEndsTheData) {
  Bytes data = TextBytes(70000, 4);
  Bytes marked = ZipLzma(data, {.endMarker = true});
  Bytes plain = ZipLzma(data, {});
  struct Case {
    const char* name;
    const Bytes& stream;
    uint64_t size;
    int result;
  } cases[] = {
      {"marker behind the size", marked, data.size(), INFLATE_OK},
      {"no marker", plain, data.size(), INFLATE_OK},
      {"marker before the size", marked, data.size() + 1, INFLATE_BAD_DATA},
      {"stream ends before the size", plain, data.size() + 1, INFLATE_BAD_DATA},
  };
  for (const Case& c : cases) {
    LzmaRun run = Decode(c.stream, c.size);
    EXPECT_EQ(run.result, c.result) << c.name;
    if (c.result == INFLATE_OK) {
      EXPECT_TRUE(run.output == data) << c.name;
    }
  }
  // A stream that goes on past the size stops there, or in a match that would pass it.
  for (uint64_t size = data.size() - 1000; size < data.size() - 900; size++) {
    LzmaRun run = Decode(plain, size);
    if (run.result == INFLATE_OK) {
      EXPECT_EQ(run.output.size(), size);
    } else {
      EXPECT_EQ(run.result, INFLATE_BAD_DATA);
      EXPECT_LE(run.output.size(), size);
    }
  }
}

TEST(Lzma, FlushesProgressCancelAndFlushResult) {
  Bytes data = TextBytes(300000, 6);
  Bytes stream = ZipLzma(data, {.dictionary = 1u << 20});
  LzmaRun run = Decode(stream, data.size());
  ASSERT_EQ(run.result, INFLATE_OK);
  EXPECT_EQ(run.flushes, (std::vector<uint32_t>{65536, 65536, 65536, 65536, 37856}));
  EXPECT_EQ(run.progress, 5);

  CollectHost cancel;
  cancel.cancelAfterBlocks = 2;
  EXPECT_EQ(DecodeInto(cancel, stream, data.size()), INFLATE_BAD_DATA);
  EXPECT_EQ(cancel.output.size(), 3u * 65536);  // the flag is seen after the next piece

  CollectHost refuse;
  refuse.flushResult = 7;
  EXPECT_EQ(DecodeInto(refuse, stream, data.size()), 7);
  EXPECT_EQ(refuse.flushes.size(), 1u);
}

// Every cut of a stream fails, except cuts of the last bytes the decoder never needs (the end
// marker, the range coder's last byte), which give the whole data.
TEST(Lzma, TruncatedStreamsFail) {
  for (bool marker : {false, true}) {
    Bytes data = ShortPatterns(3000);
    Bytes stream = ZipLzma(data, {.dictionary = 4096, .endMarker = marker});
    for (size_t n = 9; n < stream.size(); n++) {
      LzmaRun run = Decode(Bytes(stream.begin(), stream.begin() + long(n)), data.size(),
                           1 + uint32_t(n % 97));
      if (run.result == INFLATE_OK) {
        EXPECT_TRUE(run.output == data) << n;
        EXPECT_GE(n + (marker ? 8 : 2), stream.size()) << n;  // the marker is not read
      } else {
        EXPECT_EQ(run.result, INFLATE_BAD_DATA) << n;
      }
    }
  }
}

// Flipped bits end with a result code and never give more than the size.
TEST(Lzma, DamagedStreamsEndWithACode) {
  Bytes data = TextBytes(100000, 7);
  for (uint32_t dictionary : {4096u, 1u << 20}) {
    for (bool marker : {false, true}) {
      Bytes stream = ZipLzma(data, {.dictionary = dictionary, .endMarker = marker});
      uint32_t seed = dictionary + marker;
      int failed = 0;
      for (int i = 0; i < 300; i++) {
        Bytes damaged = stream;
        seed = seed * 1664525 + 1013904223;
        size_t at = 9 + (seed >> 8) % (stream.size() - 9);
        damaged[at] ^= uint8_t(1u << (seed % 8));
        if (i % 3 == 0) damaged[(at * 7) % stream.size()] ^= 0x10;
        CollectHost host;
        int result = DecodeInto(host, damaged, data.size());
        ASSERT_TRUE(result >= INFLATE_OK && result <= INFLATE_BAD_HEADER) << i;
        EXPECT_LE(host.output.size(), data.size());
        if (result != INFLATE_OK || host.output != data) failed++;
      }
      EXPECT_GT(failed, 250);  // a flip rarely leaves the output as it was
    }
  }
}

}  // namespace
