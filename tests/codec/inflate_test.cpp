// Inflate on hand-made streams: block kinds, the Deflate64 codes, window wrap and flushes,
// input that ends early, bad headers and codes, cancel; and BuildCodeTable on its own.
// Runs natively and under Wine (no zlib needed).
#include "codec/inflate.h"

#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"

namespace {

// A fixed block of literals.
void FixedLiterals(DeflateWriter& w, bool last, const Bytes& data) {
  w.FixedHeader(last);
  for (uint8_t b : data) w.Literal(b);
  w.End();
}

TEST(Inflate, StoredBlocks) {
  Bytes full = RandomBytes(65535, 1);
  struct Case {
    const char* name;
    std::vector<Bytes> blocks;
    std::vector<uint32_t> flushes;
  } cases[] = {
      {"empty stored block", {{}}, {}},
      {"one byte", {{7}}, {1}},
      {"65535 bytes fill the window without a flush", {full}, {65535}},
      {"two blocks cross the window end", {full, RandomBytes(10, 2)}, {65536, 9}},
      {"empty block between", {{1, 2}, {}, {3}}, {3}},
  };
  for (const auto& c : cases) {
    DeflateWriter w;
    Bytes expected;
    for (size_t i = 0; i < c.blocks.size(); i++) {
      w.StoredBlock(i + 1 == c.blocks.size(), c.blocks[i]);
      expected.insert(expected.end(), c.blocks[i].begin(), c.blocks[i].end());
    }
    InflateRun run = InflateAll(w.Finish(), DEFLATE);
    EXPECT_EQ(run.result, 0) << c.name;
    EXPECT_TRUE(run.output == expected) << c.name;
    EXPECT_EQ(run.flushes, c.flushes) << c.name;
  }
}

// A stored block after a fixed block starts at the next byte boundary, also when the bit
// buffer holds whole bytes beyond it.
TEST(Inflate, StoredAfterFixed) {
  DeflateWriter w;
  FixedLiterals(w, false, ToBytes("abc"));
  Bytes stored = RandomBytes(300, 3);
  w.StoredBlock(false, stored);
  FixedLiterals(w, true, ToBytes("z"));
  Bytes expected = ToBytes("abc");
  expected.insert(expected.end(), stored.begin(), stored.end());
  expected.push_back('z');
  InflateRun run = InflateAll(w.Finish(), DEFLATE);
  EXPECT_EQ(run.result, 0);
  EXPECT_TRUE(run.output == expected);
}

struct MatchCase {
  const char* name;
  InflateVariant variant;
  Bytes prefix;                                        // sent as literals (stored blocks when long)
  std::vector<std::pair<uint32_t, uint32_t>> matches;  // length, distance
  int result;
};

const Bytes kTail = RandomBytes(48, 99);

// Builds the expected output of literals followed by matches (and the tail of literals).
Bytes Expand(const Bytes& prefix, const std::vector<std::pair<uint32_t, uint32_t>>& matches) {
  Bytes out = prefix;
  for (auto [length, distance] : matches)
    for (uint32_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
  out.insert(out.end(), kTail.begin(), kTail.end());
  return out;
}

Bytes MatchStream(const MatchCase& c, bool fixedPrefix) {
  DeflateWriter w;
  w.deflate64 = c.variant == DEFLATE64;
  if (fixedPrefix) {
    w.FixedHeader(false);
    for (uint8_t b : c.prefix) w.Literal(b);
    w.End();
  } else {
    for (size_t at = 0; at < c.prefix.size(); at += 65535) {
      size_t n = c.prefix.size() - at < 65535 ? c.prefix.size() - at : 65535;
      w.StoredBlock(false, Bytes(c.prefix.begin() + at, c.prefix.begin() + at + n));
    }
  }
  w.FixedHeader(true);
  for (auto [length, distance] : c.matches) w.Match(length, distance);
  // Enough input behind the matches that the fast loop, not only the byte-wise path,
  // decodes them.
  for (uint8_t b : kTail) w.Literal(b);
  w.End();
  return w.Finish();
}

TEST(Inflate, Matches) {
  Bytes big = RandomBytes(70000, 4);
  MatchCase cases[] = {
      {"distance 1 repeats the last byte", DEFLATE, ToBytes("x"), {{10, 1}}, 0},
      {"overlapping pattern", DEFLATE, ToBytes("abc"), {{20, 3}, {258, 7}}, 0},
      {"each short distance",
       DEFLATE,
       ToBytes("0123456789"),
       {{9, 2},
        {11, 3},
        {13, 4},
        {17, 5},
        {19, 6},
        {23, 7},
        {29, 8},
        {31, 9},
        {40, 2},
        {41, 3},
        {42, 4},
        {43, 5},
        {44, 6},
        {45, 7},
        {258, 2},
        {258, 5}},
       0},
      {"Deflate64 short distances",
       DEFLATE64,
       ToBytes("0123456789"),
       {{40, 2}, {41, 3}, {42, 4}, {43, 5}, {44, 6}, {45, 7}, {258, 3}, {257, 7}},
       0},
      {"longest Deflate length", DEFLATE, ToBytes("ab"), {{258, 2}, {258, 258}}, 0},
      {"distance 32768", DEFLATE, big, {{100, 32768}}, 0},
      {"Deflate64 length 65538", DEFLATE64, ToBytes("q"), {{65538, 1}}, 0},
      {"Deflate64 long match from far back", DEFLATE64, big, {{60000, 65536}, {65538, 40000}}, 0},
      {"Deflate64 distance code 30", DEFLATE64, big, {{300, 32769}, {40, 49152}}, 0},
      {"Deflate64 distance code 31", DEFLATE64, big, {{300, 49153}, {5, 65536}}, 0},
      {"distance before the first byte", DEFLATE, ToBytes("abc"), {{5, 4}}, 1},
      {"Deflate64 distance before the first byte",
       DEFLATE64,
       RandomBytes(40000, 5),
       {{5, 40001}},
       1},
  };
  for (const auto& c : cases) {
    for (bool fixedPrefix : {false, true}) {
      if (fixedPrefix && c.prefix.size() > 1000) continue;
      InflateRun run = InflateAll(MatchStream(c, fixedPrefix), c.variant);
      std::string name = std::string(c.name) + (fixedPrefix ? " (fixed prefix)" : "");
      ASSERT_EQ(run.result, c.result) << name;
      if (c.result == 0) {
        Bytes expected = Expand(c.prefix, c.matches);
        ASSERT_EQ(run.output.size(), expected.size()) << name;
        EXPECT_TRUE(run.output == expected) << name;
      }
    }
  }
}

// Length code 285 with extra bits 65535: Deflate64 copies 65538 bytes (3 + 65535), Deflate
// reads no extra bits and copies 258.
TEST(Inflate, LengthCode285PerVariant) {
  for (InflateVariant variant : {DEFLATE, DEFLATE64}) {
    DeflateWriter w;
    w.FixedHeader(true);
    w.Literal('z');
    w.LengthCode(285, variant == DEFLATE64 ? 65535 : 0, variant == DEFLATE64 ? 16 : 0);
    w.DistanceCode(0, 0, 0);
    w.End();
    InflateRun run = InflateAll(w.Finish(), variant);
    size_t expected = variant == DEFLATE64 ? 65539 : 259;
    EXPECT_EQ(run.result, 0) << variant;
    EXPECT_EQ(run.output, Bytes(expected, 'z')) << variant;
  }
}

// Distance codes 30 and 31 (and length codes 286, 287) are invalid in Deflate data.
TEST(Inflate, CodesInvalidInDeflate) {
  struct Case {
    const char* name;
    int lengthCode, distanceCode;
    int deflate, deflate64;
  } cases[] = {
      {"distance code 30", 257, 30, 1, 0},
      {"distance code 31", 257, 31, 1, 0},
      {"length code 286", 286, 0, 1, 1},
      {"length code 287", 287, 0, 1, 1},
  };
  for (const auto& c : cases) {
    for (InflateVariant variant : {DEFLATE, DEFLATE64}) {
      DeflateWriter w;
      w.StoredBlock(false, RandomBytes(50000, 5));
      w.FixedHeader(true);
      w.Symbol(c.lengthCode);
      w.DistanceCode(c.distanceCode, 0, variant == DEFLATE64 && c.distanceCode >= 30 ? 14 : 0);
      w.End();
      InflateRun run = InflateAll(w.Finish(), variant);
      EXPECT_EQ(run.result, variant == DEFLATE ? c.deflate : c.deflate64)
          << c.name << " variant " << variant;
    }
  }
}

// A match that crosses the window end flushes the full window and goes on at 0.
TEST(Inflate, CopyAcrossWindowEnd) {
  for (InflateVariant variant : {DEFLATE, DEFLATE64}) {
    Bytes prefix = RandomBytes(65500, 6);
    MatchCase c = {"", variant, prefix, {{100, 3000}, {258, 30000}}, 0};
    InflateRun run = InflateAll(MatchStream(c, false), variant);
    ASSERT_EQ(run.result, 0);
    EXPECT_TRUE(run.output == Expand(c.prefix, c.matches)) << variant;
    EXPECT_EQ(run.flushes, (std::vector<uint32_t>{65536, 65858 + 48 - 65536})) << variant;
  }
}

// Lengths for a dynamic block: literals 'a' to 'd', end of block, length codes 257 and 258;
// distance codes 0 and 1.
std::vector<uint8_t> SmallLiteralLengths(uint32_t nl) {
  std::vector<uint8_t> lit(nl, 0);
  lit['a'] = lit['b'] = lit['c'] = lit['d'] = 3;
  lit[256] = 2;
  lit[257] = lit[258] = 3;
  return lit;
}

// A code-length code where every symbol 0 to 18 has a code (lengths 4 and 5: 13*16 + 6*...).
std::vector<uint8_t> AllCodeLengthSymbols() {
  std::vector<uint8_t> cl(19, 5);
  for (int i = 0; i < 13; i++) cl[i] = 4;  // 13/16 + 6/32 = 1
  return cl;
}

TEST(Inflate, DynamicHeaders) {
  std::vector<uint8_t> cl = AllCodeLengthSymbols();
  struct Case {
    const char* name;
    uint32_t nl, nd;
    std::vector<std::pair<int, int>> symbols;  // empty: the lengths sent plainly
    std::vector<uint8_t> lit, dist;
    int result;
  } cases[] = {
      {"plain lengths", 259, 2, {}, SmallLiteralLengths(259), {1, 1}, 0},
      {"288 literal/length and 32 distance codes",
       288,
       32,
       {},
       SmallLiteralLengths(288),
       std::vector<uint8_t>(32, 5),
       0},
      {"repeat code 16 first repeats length 0",
       259,
       2,
       {{16, 3},
        {16, 3},
        {18, 74},
        {3, 0},
        {3, 0},
        {3, 0},
        {3, 0},
        {18, 127},
        {17, 7},
        {17, 4},
        {2, 0},
        {3, 0},
        {3, 0},
        {1, 0},
        {1, 0}},
       SmallLiteralLengths(259),
       {1, 1},
       0},
      {"repeat past the end",
       259,
       2,
       {{16, 3},
        {16, 3},
        {18, 74},
        {3, 0},
        {3, 0},
        {3, 0},
        {3, 0},
        {18, 127},
        {17, 7},
        {17, 4},
        {2, 0},
        {3, 0},
        {3, 0},
        {1, 0},
        {16, 0}},
       SmallLiteralLengths(259),
       {1, 1},
       1},
      {"over-subscribed literal/length code", 259, 2, {}, std::vector<uint8_t>(259, 1), {1, 1}, 2},
      {"incomplete literal/length code",
       259,
       2,
       {},
       [] {
         auto lit = SmallLiteralLengths(259);
         lit[258] = 0;
         return lit;
       }(),
       {1, 1},
       1},
      {"no literal/length codes", 259, 2, {}, std::vector<uint8_t>(259, 0), {1, 1}, 1},
      {"length codes without distance codes", 259, 2, {}, SmallLiteralLengths(259), {0, 0}, 1},
      {"incomplete distance code is accepted", 259, 2, {}, SmallLiteralLengths(259), {1, 0}, 0},
      {"over-subscribed distance code", 259, 3, {}, SmallLiteralLengths(259), {1, 1, 1}, 2},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> all = c.lit;
    all.insert(all.end(), c.dist.begin(), c.dist.end());
    DeflateWriter w;
    w.DynamicHeader(true, c.nl, c.nd, cl, c.symbols.empty() ? DeflateWriter::Plain(all) : c.symbols,
                    c.lit, c.dist);
    Bytes expected;
    if (c.result == 0) {
      for (char ch : std::string("abcd")) w.Literal(uint8_t(ch));
      w.LengthCode(257, 0, 0);  // length 3, distance 1
      w.DistanceCode(0, 0, 0);
      w.End();
      expected = ToBytes("abcdddd");
    }
    InflateRun run = InflateAll(w.Finish(), DEFLATE);
    EXPECT_EQ(run.result, c.result) << c.name;
    if (c.result == 0) {
      EXPECT_TRUE(run.output == expected) << c.name;
    }
  }
}

TEST(Inflate, BadCodeLengthCodes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> cl;
    int result;
  } cases[] = {
      {"incomplete code-length code",
       [] {
         auto cl = AllCodeLengthSymbols();
         cl[18] = 0;
         return cl;
       }(),
       1},
      {"over-subscribed code-length code", std::vector<uint8_t>(19, 1), 2},
      {"no code-length codes", std::vector<uint8_t>(19, 0), 1},
  };
  for (const auto& c : cases) {
    DeflateWriter w;
    w.bits.Put(1, 1);
    w.bits.Put(2, 2);
    w.bits.Put(2, 5);
    w.bits.Put(1, 5);
    w.bits.Put(15, 4);
    static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                      11, 4,  12, 3, 13, 2, 14, 1, 15};
    for (int i = 0; i < 19; i++) w.bits.Put(c.cl[order[i]], 3);
    w.bits.Put(0, 32);
    EXPECT_EQ(InflateAll(w.Finish(), DEFLATE).result, c.result) << c.name;
  }
}

TEST(Inflate, BadBlocks) {
  struct Case {
    const char* name;
    Bytes stream;
    int result;
  } cases[] = {
      {"block type 3", {0x07, 0x00}, 2},
      {"stored length and complement disagree", {0x01, 0x05, 0x00, 0xFA, 0xFE, 1, 2, 3, 4, 5}, 1},
      {"no data at all", {}, 2},
      {"end inside a block header",
       [] {
         DeflateWriter w;
         w.StoredBlock(false, {1, 2, 3});
         return w.Finish();
       }(),
       2},
  };
  for (const auto& c : cases) EXPECT_EQ(InflateAll(c.stream, DEFLATE).result, c.result) << c.name;
}

// Input that ends inside a block: in the last block decoding stops after the symbol that ran
// past the end and keeps what it has; in an earlier block the next header fails.
TEST(Inflate, InputEndsInsideBlock) {
  Bytes text = ToBytes("the quick brown fox jumps over the lazy dog; the quick brown fox");
  DeflateWriter last;
  FixedLiterals(last, true, text);
  Bytes lastStream = last.Finish();
  DeflateWriter notLast;
  FixedLiterals(notLast, false, text);
  FixedLiterals(notLast, true, ToBytes("!"));
  Bytes notLastStream = notLast.Finish();
  for (size_t cut = 20; cut < 40; cut += 7) {
    InflateRun run = InflateAll(Bytes(lastStream.begin(), lastStream.begin() + cut), DEFLATE);
    EXPECT_EQ(run.result, 0) << "last block cut at " << cut;
    ASSERT_GE(run.output.size(), cut - 1) << "last block cut at " << cut;
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + (cut - 1), text.begin()))
        << "last block cut at " << cut;
    run = InflateAll(Bytes(notLastStream.begin(), notLastStream.begin() + cut), DEFLATE);
    EXPECT_EQ(run.result, 2) << "earlier block cut at " << cut;
  }
  // A stored block cut short ends the same way.
  DeflateWriter stored;
  stored.StoredBlock(true, RandomBytes(1000, 7));
  Bytes storedStream = stored.Finish();
  InflateRun run = InflateAll(Bytes(storedStream.begin(), storedStream.begin() + 500), DEFLATE);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.output.size(), 495u);
}

// The last symbols of a stream sit in its final bits. A first-level lookup wants 9 bits
// while the 1- and 2-bit literals and the 3-bit end code that close the stream have fewer
// left; none of them may be lost, whether the fast or the byte-wise path reads them.
TEST(Inflate, LastSymbolsInFinalBits) {
  std::vector<uint8_t> lit(257, 0), dist = {1};
  const char* symbols = "abcdefghi";
  for (int i = 0; i < 9; i++)
    lit[uint8_t(symbols[i])] = uint8_t(i < 7 ? (i < 2 ? i + 1 : i + 2) : 9);
  lit[256] = 3;  // lengths 1, 2, 3 (end), 4 ... 9, 9: a complete code
  for (int n : {1, 2, 3, 5, 8, 13, 40, 100, 300}) {
    DeflateWriter w;
    std::vector<uint8_t> all = lit;
    all.push_back(1);
    w.DynamicHeader(true, 257, 1, AllCodeLengthSymbols(), DeflateWriter::Plain(all), lit, dist);
    Bytes expected;
    for (int i = 0; i < n; i++) {
      expected.push_back(uint8_t(i % 5 == 4 ? 'i' : 'a' + (i % 3 == 2)));
      w.Literal(expected.back());
    }
    w.End();
    InflateRun run = InflateAll(w.Finish(), DEFLATE);
    EXPECT_EQ(run.result, 0) << n << " literals";
    EXPECT_TRUE(run.output == expected) << n << " literals";
  }
}

TEST(Inflate, CancelBetweenBlocks) {
  DeflateWriter w;
  FixedLiterals(w, false, ToBytes("one"));
  FixedLiterals(w, false, ToBytes("two"));
  FixedLiterals(w, true, ToBytes("three"));
  Bytes stream = w.Finish();
  static InputSource input;
  static InflateState state;
  struct Case {
    const char* name;
    int cancelAfter, result, progress;
    size_t flushed;
  } cases[] = {
      {"no cancel", 0, 0, 3, 11},
      {"cancel after the first block", 1, 1, 1, 0},
      {"cancel after the second block", 2, 1, 2, 0},
  };
  for (const auto& c : cases) {
    MemoryReader reader(stream);
    ResetInput(input);
    input.reader = &reader;
    input.compressedLeft = int64_t(stream.size());
    DeferLeftover(input);
    CollectHost host;
    host.cancelAfterBlocks = c.cancelAfter;
    EXPECT_EQ(Inflate(state, input, host, DEFLATE), c.result) << c.name;
    EXPECT_EQ(host.progress, c.progress) << c.name;
    EXPECT_EQ(host.output.size(), c.flushed) << c.name;
  }
  ReleaseFixedTables(state);
}

// A non-zero FlushOutput result ends inflation with it.
TEST(Inflate, FlushResultEndsInflation) {
  DeflateWriter w;
  w.StoredBlock(false, RandomBytes(65535, 8));
  w.StoredBlock(true, RandomBytes(65535, 9));
  Bytes stream = w.Finish();
  MemoryReader reader(stream);
  static InputSource input;
  static InflateState state;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(stream.size());
  DeferLeftover(input);
  CollectHost host;
  host.flushResult = 7;
  EXPECT_EQ(Inflate(state, input, host, DEFLATE), 7);
  EXPECT_EQ(host.flushes, std::vector<uint32_t>{65536});
}

// A long stream of random literals and matches (fixed blocks of a few thousand symbols,
// Deflate64 lengths up to 65538 and distances up to 65536): every window end is crossed
// inside matches and literal runs, and sources lie in the previous round of the window.
// Both builds of the fast loop (portable and, where the processor has it, BMI2) give the
// bytes the stream was made from.
TEST(Inflate, FastLoopsOnLongStreams) {
  for (InflateVariant variant : {DEFLATE, DEFLATE64}) {
    const uint32_t maxDistance = variant == DEFLATE64 ? 65536 : 32768;
    DeflateWriter w;
    w.deflate64 = variant == DEFLATE64;
    Bytes expected;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
      seed = seed * 1103515245 + 12345;
      return (seed >> 8) % range;
    };
    for (int block = 0; block < 120; block++) {
      w.FixedHeader(block == 119);
      for (int symbol = 0; symbol < 2000; symbol++) {
        uint32_t kind = next(8);
        if (kind < 3 || expected.empty()) {
          uint8_t byte = uint8_t(next(4) == 0 ? next(256) : 'a' + next(6));
          w.Literal(byte);
          expected.push_back(byte);
          continue;
        }
        uint32_t reach = std::min<uint32_t>(maxDistance, uint32_t(expected.size()));
        uint32_t distance = kind == 3   ? 1 + next(std::min<uint32_t>(reach, 8))
                            : kind == 7 ? reach - next(std::min<uint32_t>(reach, 64))
                                        : 1 + next(reach);
        uint32_t length = 3 + next(kind == 4 ? 256 : 40);
        if (variant == DEFLATE64 && next(200) == 0) length = 258 + next(65538 - 258 + 1);
        w.Match(length, distance);
        for (uint32_t i = 0; i < length; i++)
          expected.push_back(expected[expected.size() - distance]);
      }
      w.End();
    }
    Bytes stream = w.Finish();
    const bool processorHasBmi2 = inflateUseBmi2;
    for (bool bmi2 : {false, true}) {
      if (bmi2 && !processorHasBmi2) continue;
      inflateUseBmi2 = bmi2;
      for (uint32_t chunk : {INPUT_BUFFER_SIZE, 1000u}) {
        InflateRun run = InflateAll(stream, variant, chunk);
        EXPECT_EQ(run.result, 0) << variant << " bmi2 " << bmi2 << " chunk " << chunk;
        EXPECT_TRUE(run.output == expected) << variant << " bmi2 " << bmi2 << " chunk " << chunk;
      }
    }
    inflateUseBmi2 = processorHasBmi2;
  }
}

// A distance before the entry's first byte is invalid also after a match that the fast loop
// hands to the general copy (a Deflate64 length above 258) and in the portable loop.
TEST(Inflate, DistanceBeforeEntryAfterLongMatch) {
  DeflateWriter w;
  w.deflate64 = true;
  w.FixedHeader(true);
  w.Literal('a');
  w.Match(300, 1);
  w.Match(3, 1000);
  for (int i = 0; i < 200; i++) w.Literal('b');  // keeps the fast loop going
  w.End();
  Bytes stream = w.Finish();
  const bool processorHasBmi2 = inflateUseBmi2;
  for (bool bmi2 : {false, true}) {
    inflateUseBmi2 = bmi2 && processorHasBmi2;
    EXPECT_EQ(InflateAll(stream, DEFLATE64).result, INFLATE_BAD_DATA) << "bmi2 " << bmi2;
  }
  inflateUseBmi2 = processorHasBmi2;
}

// The fixed tables of a variant are built once per run and kept until ReleaseFixedTables.
TEST(Inflate, FixedTablesKeptPerVariant) {
  DeflateWriter w;
  FixedLiterals(w, true, ToBytes("fixed"));
  Bytes stream = w.Finish();
  static InputSource input;
  static InflateState state;
  ResetInflate(state);
  for (InflateVariant variant : {DEFLATE, DEFLATE, DEFLATE64}) {
    MemoryReader reader(stream);
    ResetInput(input);
    input.reader = &reader;
    input.compressedLeft = int64_t(stream.size());
    DeferLeftover(input);
    CollectHost host;
    EXPECT_EQ(Inflate(state, input, host, variant), 0);
    EXPECT_EQ(host.output, ToBytes("fixed"));
  }
  EXPECT_TRUE(state.fixedTablesBuilt[DEFLATE]);
  EXPECT_TRUE(state.fixedTablesBuilt[DEFLATE64]);
  EXPECT_NE(state.tables, nullptr);
  ReleaseFixedTables(state);
  EXPECT_FALSE(state.fixedTablesBuilt[DEFLATE]);
  EXPECT_FALSE(state.fixedTablesBuilt[DEFLATE64]);
  EXPECT_EQ(state.tables, nullptr);
  ReleaseFixedTables(state);  // a second call is harmless
}

// The source hands out the entry's bytes only; what follows is set aside and handed back.
TEST(InputSource, DeferAndUndefer) {
  Bytes archive = ToBytes("HEADERentry-dataNEXT");
  MemoryReader reader(archive);
  static InputSource input;
  OpenEntry(input, reader, 6, 10);
  DeferLeftover(input);
  std::string read;
  for (int c; (c = NextByte(input)) >= 0;) read.push_back(char(c));
  EXPECT_EQ(read, "entry-data");
  EXPECT_EQ(NextByte(input), -1);
  UndeferLeftover(input);
  ASSERT_EQ(input.inputCount, 4);
  EXPECT_EQ(std::string(input.inputPtr, input.inputPtr + 4), "NEXT");
}

// Entry data across several buffer refills, starting in the middle of a block.
TEST(InputSource, RefillsAcrossBlocks) {
  Bytes archive = RandomBytes(3 * INPUT_BUFFER_SIZE + 100, 10);
  for (size_t offset : {size_t(0), size_t(5000), size_t(INPUT_BUFFER_SIZE - 1)}) {
    int64_t size = int64_t(2 * INPUT_BUFFER_SIZE + 17);
    MemoryReader reader(archive);
    static InputSource input;
    OpenEntry(input, reader, offset, size);
    int64_t start = input.bufferStart;
    DeferLeftover(input);
    Bytes read;
    for (int c; (c = NextByte(input)) >= 0;) read.push_back(uint8_t(c));
    EXPECT_TRUE(read == Bytes(archive.begin() + offset, archive.begin() + offset + size))
        << "offset " << offset;
    EXPECT_EQ(input.bufferStart - start, int64_t(reader.reads - 1) * INPUT_BUFFER_SIZE)
        << "offset " << offset;
    UndeferLeftover(input);
    EXPECT_EQ(*input.inputPtr, archive[offset + size]) << "offset " << offset;
  }
}

// Decodes every symbol of a code through the table the way the inflater does.
int DecodeWithTable(const CodeEntry* table, uint32_t rootBits, uint32_t code, uint32_t length,
                    uint32_t* used) {
  uint32_t bits = 0;  // the code, first bit lowest
  for (uint32_t i = 0; i < length; i++) bits |= ((code >> (length - 1 - i)) & 1) << i;
  CodeEntry e = table[bits & ((1u << rootBits) - 1)];
  *used = 0;
  if (EntryIsLink(e)) {
    *used += EntryDropBits(e);
    bits >>= EntryDropBits(e);
    e = table[EntryValue(e) + (bits & ((1u << EntryCodeBits(e)) - 1))];
  }
  *used += EntryDropBits(e);
  return e & ENTRY_LITERAL ? int(EntryValue(e)) : -1;
}

TEST(BuildCodeTable, DecodesEveryCode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> lengths;
    uint32_t rootBits;
    CodeTableResult result;
  } cases[] = {
      {"all equal", std::vector<uint8_t>(256, 8), 9, TABLE_MADE},
      {"first level below the shortest", {3, 3, 3, 3, 3, 3, 3, 3}, 1, TABLE_MADE},
      {"one code of length 1", {0, 1}, 9, TABLE_MADE},
      {"incomplete", {1, 2}, 9, TABLE_INCOMPLETE},
      {"long codes below a 6-bit table",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15},
       6,
       TABLE_MADE},
      {"16-bit codes", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, 9, TABLE_MADE},
      {"a spread of lengths",
       [] {
         std::vector<uint8_t> l(200);
         for (int i = 0; i < 200; i++)
           l[i] = uint8_t(i < 2 ? 3 : i < 20 ? 6 : i < 56 ? 8 : i < 120 ? 10 : 11);
         return l;
       }(),
       9, TABLE_INCOMPLETE},
  };
  for (const auto& c : cases) {
    std::vector<CodeEntry> table(4096);
    uint32_t size = 0;
    CodeTableResult result =
        BuildCodeTable(c.lengths.data(), uint32_t(c.lengths.size()), uint32_t(c.lengths.size()),
                       nullptr, nullptr, c.rootBits, table.data(), uint32_t(table.size()), &size);
    ASSERT_EQ(result, c.result) << c.name;
    EXPECT_GE(size, 1u << c.rootBits) << c.name;
    std::vector<uint32_t> codes = CanonicalCodes(c.lengths);
    for (size_t s = 0; s < c.lengths.size(); s++) {
      if (c.lengths[s] == 0) continue;
      uint32_t used;
      EXPECT_EQ(DecodeWithTable(table.data(), c.rootBits, codes[s], c.lengths[s], &used), int(s))
          << c.name << " symbol " << s;
      EXPECT_EQ(used, c.lengths[s]) << c.name << " symbol " << s;
    }
    if (c.result == TABLE_INCOMPLETE) {
      // The code space left over (at its top, the codes of all ones) decodes as invalid.
      uint32_t used;
      EXPECT_EQ(DecodeWithTable(table.data(), c.rootBits, 0xFFFF, 16, &used), -1) << c.name;
    }
  }
}

// A table that does not fit in the space given is refused, not written past its end.
TEST(BuildCodeTable, CapacityExceeded) {
  std::vector<uint8_t> lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 15};
  std::vector<CodeEntry> table(64 + 1, 0xDEADBEEF);
  uint32_t size = 0;
  EXPECT_EQ(BuildCodeTable(lengths.data(), uint32_t(lengths.size()), 16, nullptr, nullptr, 6,
                           table.data(), 64, &size),
            TABLE_TOO_LARGE);
  EXPECT_EQ(table[64], 0xDEADBEEFu);
}

TEST(BuildCodeTable, NoTable) {
  struct Case {
    const char* name;
    std::vector<uint8_t> lengths;
    CodeTableResult result;
  } cases[] = {
      {"all lengths zero", std::vector<uint8_t>(30, 0), TABLE_MADE},
      {"over-subscribed", {1, 1, 1}, TABLE_OVERSUBSCRIBED},
      {"over-subscribed at a longer length", {2, 2, 2, 3, 3, 3}, TABLE_OVERSUBSCRIBED},
  };
  for (const auto& c : cases) {
    std::vector<CodeEntry> table(512);
    uint32_t size = 1;
    EXPECT_EQ(BuildCodeTable(c.lengths.data(), uint32_t(c.lengths.size()), 0, nullptr, nullptr, 9,
                             table.data(), uint32_t(table.size()), &size),
              c.result)
        << c.name;
    EXPECT_EQ(size, 0u) << c.name;
  }
}

}  // namespace
