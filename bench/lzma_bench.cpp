// Decodes the same LZMA streams (liblzma's encoder, in their ZIP form) with our decoder and
// liblzma's and prints the speed of each in MB/s of output, with ours relative to liblzma, and
// beside them our inflater on the same sample deflated by zlib (LZMA against Deflate). The
// samples are those of inflate_bench: the system's C headers and shared libraries. Then, when
// valgrind is installed, the instructions per output byte of ours and liblzma's on a fixed
// 4 MiB slice of each sample with callgrind (the bench runs itself under it, collecting around
// one decode only). With --wine, the 32-bit Windows build of our decoder (lzma_time.exe) under
// Wine on the same streams, in turns with native runs of ours and liblzma's.
// Usage: lzma_bench [megabytes per sample, default 16] [--no-callgrind] [--wine EXE]
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_driver.h"
#include "bench/bench_inflate.h"
#include "codec/lzma.h"

namespace {

using bench::Bytes;
using bench::Decoder;

// The ZIP form of the sample's LZMA stream (no end marker) at the liblzma preset.
Bytes ZipLzma(const Bytes& data, uint32_t preset) {
  lzma_options_lzma opt = {};
  lzma_lzma_preset(&opt, preset);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(data.size() + data.size() / 2 + 1024);
  size_t written = 9;
  lzma_ret r = lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(),
                                      &written, out.size());
  if (r != LZMA_OK) {
    fprintf(stderr, "liblzma could not encode the sample (%d)\n", int(r));
    exit(1);
  }
  out.resize(written);
  const uint8_t header[9] = {16,
                             4,
                             5,
                             0,
                             uint8_t(opt.lc + 9 * (opt.lp + 5 * opt.pb)),
                             uint8_t(opt.dict_size),
                             uint8_t(opt.dict_size >> 8),
                             uint8_t(opt.dict_size >> 16),
                             uint8_t(opt.dict_size >> 24)};
  std::copy(header, header + 9, out.begin());
  return out;
}

InputSource input;
InflateState window;
LzmaState* state = nullptr;
size_t expectedSize = 0;

// Ours copies every flushed piece to out, as liblzma writes its output buffer.
size_t OursDecode(const Bytes& stream, Bytes& out) {
  bench::BufferReader reader;
  reader.data = &stream;
  bench::BufferHost host;
  host.out = out.data();
  bench::StartInput(input, reader);
  if (LzmaDecode(*state, input, host, window.window, expectedSize) != 0) return 0;
  return host.written;
}

size_t LiblzmaDecode(const Bytes& stream, Bytes& out) {
  lzma_options_lzma opt = {};
  uint8_t properties = stream[4];
  opt.lc = properties % 9;
  opt.lp = properties / 9 % 5;
  opt.pb = properties / 45;
  opt.dict_size = uint32_t(stream[5]) | uint32_t(stream[6]) << 8 | uint32_t(stream[7]) << 16 |
                  uint32_t(stream[8]) << 24;
  lzma_set_ext_size(opt, expectedSize);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  size_t in = 9, n = 0;
  lzma_ret r = lzma_raw_buffer_decode(filters, nullptr, stream.data(), &in, stream.size(),
                                      out.data(), &n, out.size());
  return r == LZMA_OK ? n : 0;
}

// Our inflater (on the zlib stream of the sample), for Deflate's speed beside LZMA's.
size_t OursInflate(const Bytes& compressed, Bytes& out) {
  bench::BufferReader reader;
  reader.data = &compressed;
  bench::BufferHost host;
  host.out = out.data();
  if (bench::InflateAll(window, input, reader, host) != 0) return 0;
  return host.written;
}

// One batch of decodes of the sample being timed (expectedSize bytes of output).
double TimeBatch(Decoder decode, const Bytes& stream, Bytes& out) {
  return bench::TimeBatch(decode, stream, out, expectedSize);
}

void Report(const char* name, const Bytes& data, uint32_t preset) {
  Bytes stream = ZipLzma(data, preset);
  Bytes deflated = bench::RawDeflate(data, 6);
  Bytes out(data.size());
  expectedSize = data.size();
  for (Decoder decode : {OursDecode, LiblzmaDecode, OursInflate}) {
    std::fill(out.begin(), out.end(), 0);
    if (decode(decode == OursInflate ? deflated : stream, out) != data.size() || out != data) {
      fprintf(stderr, "%s: decoder %d output differs\n", name,
              decode == OursDecode      ? 0
              : decode == LiblzmaDecode ? 1
                                        : 2);
      exit(1);
    }
  }
  // The decoders take turns, so that a change in the machine's load hits all of them; the best
  // batch of each counts.
  double ours = 0, liblzma = 0, inflate = 0;
  for (int round = 0; round < 10; round++) {
    ours = std::max(ours, TimeBatch(OursDecode, stream, out));
    liblzma = std::max(liblzma, TimeBatch(LiblzmaDecode, stream, out));
    inflate = std::max(inflate, TimeBatch(OursInflate, deflated, out));
  }
  printf(
      "%-7s %5.1f MB preset %u  LZMA %5.1f%%  ours %6.1f MB/s  liblzma %6.1f MB/s  "
      "time ours/liblzma %.2f  |  Deflate-6 %5.1f%%  our inflater %7.1f MB/s  LZMA/Deflate "
      "speed %.2f\n",
      name, data.size() / 1e6, preset, 100.0 * stream.size() / data.size(), ours, liblzma,
      liblzma / ours, 100.0 * deflated.size() / data.size(), inflate, ours / inflate);
  fflush(stdout);
}

// The child under callgrind: one decode of the stream in path with the named decoder.
int CallgrindChild(const char* decoderName, const char* path, size_t size) {
  expectedSize = size;
  Decoder decode = strcmp(decoderName, "ours") == 0 ? OursDecode : LiblzmaDecode;
  return bench::CountedDecode(decode, path, size, size);
}

void ReportInstructions(const char* self, const char* name, const Bytes& sample) {
  Bytes slice(sample.begin(), sample.begin() + std::min(size_t(4) << 20, sample.size()));
  double perByte[2];
  if (!bench::InstructionsPerByte(self, name, bench::TempPath("lzma_bench_" + std::string(name)),
                                  ZipLzma(slice, 6), slice.size(), {"ours", "liblzma"}, perByte))
    return;
  double ours = perByte[0], theirs = perByte[1];
  printf(
      "%-7s %5.1f MiB preset 6 callgrind  ours %6.2f instr/B  liblzma %6.2f instr/B  "
      "ours/liblzma %.2f\n",
      name, slice.size() / 1048576.0, ours, theirs, ours / theirs);
  fflush(stdout);
}

// The 32-bit build under Wine, in turns with native batches of ours and liblzma's.
void ReportWine(const char* exe, const char* name, const Bytes& data) {
  Bytes stream = ZipLzma(data, 6);
  Bytes out(data.size());
  expectedSize = data.size();
  double ours = 0, liblzma = 0;
  double speed = bench::WineSpeed(
      "", exe, bench::TempPath("lzma_bench_" + std::string(name)), stream, data, 2, [&] {
        for (int round = 0; round < 5; round++) {
          ours = std::max(ours, TimeBatch(OursDecode, stream, out));
          liblzma = std::max(liblzma, TimeBatch(LiblzmaDecode, stream, out));
        }
      });
  if (speed == 0) {
    printf("%-7s preset 6: the 32-bit build under Wine failed\n", name);
    return;
  }
  printf(
      "%-7s preset 6  ours i686 under Wine %6.1f MB/s  ours x86-64 %6.1f MB/s  liblzma x86-64 "
      "%6.1f MB/s  i686/x86-64 %.2f  time i686/liblzma %.2f\n",
      name, speed, ours, liblzma, speed / ours, liblzma / speed);
  fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  state = NewLzmaState();
  if (argc == 5 && strcmp(argv[1], "--callgrind-child") == 0)
    return CallgrindChild(argv[2], argv[3], size_t(atoll(argv[4])));
  bench::Options options = bench::ParseOptions(argc, argv, 16);
  Bytes text = bench::Gather("/usr/include", {".h"}, options.sampleSize);
  Bytes binary = bench::Gather("/usr/lib/x86_64-linux-gnu", {".so"}, options.sampleSize);
  for (uint32_t preset : {6u, 9u}) {
    Report("text", text, preset);
    Report("binary", binary, preset);
  }
  if (options.wineExe != nullptr) {
    ReportWine(options.wineExe, "text", text);
    ReportWine(options.wineExe, "binary", binary);
  }
  if (options.callgrind) {
    ReportInstructions(argv[0], "text", text);
    ReportInstructions(argv[0], "binary", binary);
  }
  ReleaseFixedTables(window);
  DeleteLzmaState(state);
  return 0;
}
