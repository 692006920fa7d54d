// Inflates the same raw Deflate streams with our inflater, zlib and libdeflate and prints the
// speed of each in MB/s of output, with ours relative to the other two. The text sample is
// made of the system's C headers, the binary sample of its shared libraries (generated data
// stands in when those are missing). Then, when valgrind is installed, it counts the
// instructions per output byte of ours and libdeflate's on a fixed 20 MiB slice of each
// sample (level 6) with callgrind, which stays stable on a noisy machine: the bench runs
// itself under callgrind with collection switched on around one decode only.
// With --wine, the same level-6 streams go to the 32-bit Windows build of our inflater
// (inflate_time.exe) under Wine, in turns with native runs of ours and libdeflate's.
// Usage: inflate_bench [megabytes per sample, default 32] [--no-callgrind] [--wine EXE]
#include <libdeflate.h>
#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_driver.h"
#include "bench/bench_inflate.h"

namespace {

using bench::Bytes;
using bench::Decoder;
using bench::RawDeflate;
using bench::TimeBatch;
using bench::ZlibInflate;

// Stands in for a sample the system's files do not give.
Bytes Generated(size_t size, bool text) {
  Bytes data;
  uint32_t seed = text ? 1 : 2;
  static const char* const words[] = {"inflate ", "window ", "the ",  "of ",    "code\n",
                                      "table ",   "length ", "bits ", "entry ", "data, "};
  while (data.size() < size) {
    seed = seed * 1664525 + 1013904223;
    if (text) {
      const char* w = words[(seed >> 16) % 10];
      data.insert(data.end(), w, w + strlen(w));
    } else {
      uint32_t v[3] = {uint32_t(data.size()), seed >> 24, 0x401000u + (seed >> 28) * 4};
      data.insert(data.end(), reinterpret_cast<uint8_t*>(v), reinterpret_cast<uint8_t*>(v) + 12);
    }
  }
  data.resize(size);
  return data;
}

InputSource input;
InflateState state;
bench::BufferReader reader;

// Ours only counts the flushed windows, or (out set) copies them as the other decoders write.
size_t OursInflateTo(const Bytes& compressed, uint8_t* out) {
  reader.data = &compressed;
  bench::BufferHost host;
  host.out = out;
  if (bench::InflateAll(state, input, reader, host) != 0) return 0;
  return host.written;
}

size_t OursInflate(const Bytes& compressed, Bytes&) {
  return OursInflateTo(compressed, nullptr);
}

size_t OursCopyingInflate(const Bytes& compressed, Bytes& out) {
  return OursInflateTo(compressed, out.data());
}

libdeflate_decompressor* decompressor = nullptr;

size_t LibdeflateInflate(const Bytes& compressed, Bytes& out) {
  size_t n = 0;
  if (libdeflate_deflate_decompress(decompressor, compressed.data(), compressed.size(), out.data(),
                                    out.size(), &n) != LIBDEFLATE_SUCCESS)
    return 0;
  return n;
}

// The child under callgrind: one decode of the stream in path with the named decoder.
int CallgrindChild(const char* decoderName, const char* path, size_t size) {
  Decoder decode = strcmp(decoderName, "ours") == 0           ? OursInflate
                   : strcmp(decoderName, "ours-copying") == 0 ? OursCopyingInflate
                                                              : LibdeflateInflate;
  return bench::CountedDecode(decode, path, size, size + 65536);
}

void ReportInstructions(const char* self, const char* name, const Bytes& sample) {
  constexpr size_t SLICE = size_t(20) << 20;
  Bytes slice(sample.begin(), sample.begin() + std::min(SLICE, sample.size()));
  double perByte[3];
  if (!bench::InstructionsPerByte(self, name, bench::TempPath("inflate_bench_" + std::string(name)),
                                  RawDeflate(slice, 6), slice.size(),
                                  {"ours", "ours-copying", "libdeflate"}, perByte))
    return;
  double ours = perByte[0], copying = perByte[1], theirs = perByte[2];
  printf(
      "%-7s %5.1f MiB level 6 callgrind  ours %5.2f instr/B (copying out %5.2f)  "
      "libdeflate %5.2f instr/B  libdeflate/ours %.2f\n",
      name, slice.size() / 1048576.0, ours, copying, theirs, theirs / ours);
  fflush(stdout);
}

void Report(const char* name, const Bytes& data) {
  const Decoder decoders[4] = {OursInflate, OursCopyingInflate, ZlibInflate, LibdeflateInflate};
  Bytes out(data.size() + 65536);
  for (int level : {1, 6, 9}) {
    Bytes compressed = RawDeflate(data, level);
    for (Decoder decode : decoders) {
      if (decode(compressed, out) != data.size() ||
          (decode != OursInflate && memcmp(out.data(), data.data(), data.size()) != 0)) {
        fprintf(stderr, "decoder output differs\n");
        exit(1);
      }
    }
    // The decoders take turns, so a change in the machine's load hits all of them; the best
    // batch of each counts.
    double best[4] = {};
    for (int round = 0; round < 30; round++)
      for (int d = 0; d < 4; d++)
        best[d] = std::max(best[d], TimeBatch(decoders[d], compressed, out, data.size()));
    printf(
        "%-7s %5.1f MB level %d ratio %5.1f%%  ours %7.1f MB/s (copying out %7.1f)  "
        "zlib %7.1f MB/s  libdeflate %7.1f MB/s  ours/zlib %.2f  ours/libdeflate %.2f\n",
        name, data.size() / 1e6, level, 100.0 * compressed.size() / data.size(), best[0], best[1],
        best[2], best[3], best[0] / best[2], best[0] / best[3]);
    fflush(stdout);
  }
}

// The 32-bit Windows build of our inflater (inflate_time.exe under Wine) on the level-6
// stream of the sample. Its runs take turns with native batches of ours and libdeflate's on
// the same stream and processor, so that a change in the machine's load (the Wine runs come
// well after the figures above) hits all three; the best of each counts.
void ReportWine(const char* exe, const char* name, const Bytes& data) {
  Bytes compressed = RawDeflate(data, 6);
  // The bench and the Wine process share one processor, so that neither gets a quieter core.
  std::string pin;
  int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu >= 0 && sched_setaffinity(0, sizeof(one), &one) == 0 &&
      system("taskset -V >/dev/null 2>&1") == 0)
    pin = "taskset -c " + std::to_string(cpu) + " ";
  Bytes out(data.size() + 65536);
  double ours = 0, libdeflate = 0;
  double speed = bench::WineSpeed(
      pin, exe, bench::TempPath("inflate_bench_" + std::string(name)), compressed, data, 3, [&] {
        for (int round = 0; round < 10; round++) {
          ours = std::max(ours, TimeBatch(OursInflate, compressed, out, data.size()));
          libdeflate =
              std::max(libdeflate, TimeBatch(LibdeflateInflate, compressed, out, data.size()));
        }
      });
  if (speed == 0) {
    printf("%-7s level 6: the 32-bit build under Wine failed\n", name);
    return;
  }
  printf(
      "%-7s level 6  ours i686 under Wine %7.1f MB/s  ours x86-64 %7.1f MB/s  libdeflate x86-64 "
      "%7.1f MB/s  i686/x86-64 %.2f  i686/libdeflate %.2f\n",
      name, speed, ours, libdeflate, speed / ours, speed / libdeflate);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  decompressor = libdeflate_alloc_decompressor();
  if (argc == 5 && strcmp(argv[1], "--callgrind-child") == 0)
    return CallgrindChild(argv[2], argv[3], size_t(atoll(argv[4])));
  bench::Options options = bench::ParseOptions(argc, argv, 32);
  size_t size = options.sampleSize;
  Bytes text = bench::Gather("/usr/include", {".h"}, size);
  if (text.size() < size / 2) text = Generated(size, true);
  Bytes binary = bench::Gather("/usr/lib/x86_64-linux-gnu", {".so", ".a"}, size);
  if (binary.size() < size / 2) binary = Generated(size, false);
  Report("text", text);
  Report("binary", binary);
  if (options.wineExe != nullptr) {
    ReportWine(options.wineExe, "text", text);
    ReportWine(options.wineExe, "binary", binary);
  }
  if (options.callgrind) {
    ReportInstructions(argv[0], "text", text);
    ReportInstructions(argv[0], "binary", binary);
  }
  ReleaseFixedTables(state);
  libdeflate_free_decompressor(decompressor);
  return 0;
}
