// The 32-bit x86 assembly fast loop against the C++ loop of the same build: a long stream with
// codes of every length up to 15 bits (sub-tables in both tables), every length and distance
// code with its extra bits, window wraps and sources in the previous round, read whole and in
// small pieces; then damaged copies of it, on which every loop must give the same result and
// the same bytes. Skipped in builds without the assembly loop.
#include <gtest/gtest.h>

#include "codec/crc32.h"
#include "codec_test_util.h"

namespace {

struct Lcg {
  uint32_t seed;
  uint32_t Next(uint32_t range) {
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) % range;
  }
};

// Random code lengths of 1 to 15 bits, adjusted until they form a complete code.
std::vector<uint8_t> CompleteLengths(size_t count, uint32_t minLength, Lcg& random) {
  std::vector<uint8_t> lengths(count);
  uint32_t space = 0;  // in units of a 15-bit code
  for (auto& l : lengths) {
    l = uint8_t(minLength + random.Next(16 - minLength));
    space += 1u << (15 - l);
  }
  auto extreme = [&](bool shortest) {
    size_t best = 0;
    for (size_t i = 1; i < count; i++)
      if (shortest ? lengths[i] < lengths[best] : lengths[i] > lengths[best]) best = i;
    return best;
  };
  while (space > 32768) {  // over-subscribed: lengthen the shortest code
    size_t i = extreme(true);
    space -= 1u << (14 - lengths[i]);
    lengths[i]++;
  }
  while (space < 32768) {  // room left: shorten the longest, the smallest step
    size_t i = extreme(false);
    space += 1u << (15 - lengths[i]);
    lengths[i]--;
  }
  return lengths;
}

// Several dynamic blocks with skewed codes, a fixed one and a stored one; the output expected.
Bytes LongStream(Bytes* expected) {
  DeflateWriter w;
  Lcg random{2024};
  std::vector<uint8_t> clLengths(19, 0);
  for (int i = 0; i < 16; i++) clLengths[i] = 4;
  const int kBlocks = 8;
  for (int block = 0; block < kBlocks; block++) {
    const bool last = block == kBlocks - 1;
    if (block == 3) {
      Bytes stored = RandomBytes(3000, block);
      w.StoredBlock(false, stored);
      expected->insert(expected->end(), stored.begin(), stored.end());
    }
    if (block == 5) {
      w.FixedHeader(last);
    } else {
      std::vector<uint8_t> lit = CompleteLengths(286, 2 + block % 4, random);
      std::vector<uint8_t> dist = CompleteLengths(30, 1 + block % 5, random);
      std::vector<uint8_t> all = lit;
      all.insert(all.end(), dist.begin(), dist.end());
      w.DynamicHeader(last, 286, 30, clLengths, DeflateWriter::Plain(all), lit, dist);
    }
    for (int symbol = 0; symbol < 12000; symbol++) {
      uint32_t kind = random.Next(10);
      if (kind < 5 || expected->empty()) {
        uint8_t byte = uint8_t(random.Next(256));
        w.Literal(byte);
        expected->push_back(byte);
        continue;
      }
      uint32_t reach = std::min<uint32_t>(32768, uint32_t(expected->size()));
      uint32_t distance =
          kind == 5 ? 1 + random.Next(std::min<uint32_t>(reach, 8)) : 1 + random.Next(reach);
      uint32_t length = 3 + random.Next(kind == 6 ? 256 : 30);
      w.Match(length, distance);
      for (uint32_t i = 0; i < length; i++)
        expected->push_back((*expected)[expected->size() - distance]);
    }
    w.End();
  }
  return w.Finish();
}

// Keeps only the output's CRC and size, and stops a damaged stream that runs on (result 99).
class HashHost : public InflateHost {
 public:
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    crc = Crc32(crc, data, size);
    total += size;
    return total > (4u << 20) ? 99 : 0;
  }
  bool CancelRequested() override { return false; }
  uint32_t crc = 0;
  uint64_t total = 0;
};

struct Outcome {
  int result;
  uint32_t crc;
  uint64_t total;
  bool operator==(const Outcome&) const = default;
};

// The loops compared: the C++ one, and each build of the assembly one that the processor runs.
enum class Loop { Cxx, Assembly, AssemblyBmi2 };

Outcome InflateWith(const Bytes& stream, Loop loop, uint32_t chunk) {
  static const bool hasBmi2 = inflateUseBmi2;
  inflateUseAssembly = loop != Loop::Cxx;
  inflateUseBmi2 = loop == Loop::AssemblyBmi2 || (loop == Loop::Cxx && hasBmi2);
  HashHost host;
  int result = InflateInto(host, stream, DEFLATE, chunk);
  return {result, host.crc, host.total};
}

TEST(InflateI686, AgreesWithTheCxxLoop) {
  const bool built = inflateUseAssembly;
  if (!built) GTEST_SKIP() << "this build has no assembly loop";
  Bytes expected;
  const Bytes stream = LongStream(&expected);
  const Outcome want{0, Crc32(0, expected.data(), expected.size()), expected.size()};
  const bool bmi2 = inflateUseBmi2;
  std::vector<Loop> assemblyLoops{Loop::Assembly};
  if (bmi2) assemblyLoops.push_back(Loop::AssemblyBmi2);
  for (uint32_t chunk : {INPUT_BUFFER_SIZE, 777u}) {
    EXPECT_EQ(InflateWith(stream, Loop::Cxx, chunk), want) << "chunk " << chunk;
    for (Loop loop : assemblyLoops)
      EXPECT_EQ(InflateWith(stream, loop, chunk), want)
          << "chunk " << chunk << " loop " << int(loop);
  }
  Lcg random{7};
  for (int copy = 0; copy < 300; copy++) {
    Bytes damaged = stream;
    for (int n = 1 + int(random.Next(3)); n > 0; n--) {
      // Mostly in the first block's header and codes, where damage changes the most.
      size_t at = random.Next(4) == 0 ? random.Next(uint32_t(damaged.size())) : random.Next(400);
      damaged[at] ^= uint8_t(1u << random.Next(8));
    }
    const Outcome cxx = InflateWith(damaged, Loop::Cxx, INPUT_BUFFER_SIZE);
    for (Loop loop : assemblyLoops)
      EXPECT_EQ(InflateWith(damaged, loop, INPUT_BUFFER_SIZE), cxx)
          << "copy " << copy << " loop " << int(loop);
  }
  inflateUseAssembly = built;
  inflateUseBmi2 = bmi2;
}

}  // namespace
