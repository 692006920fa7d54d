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
#include <valgrind/callgrind.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_inflate.h"
#include "codec/lzma.h"

namespace {

using bench::Bytes;
namespace fs = std::filesystem;

// Files below root whose name ends in suffix, concatenated up to size bytes.
Bytes Gather(const char* root, const char* suffix, size_t size) {
  Bytes data;
  std::vector<fs::path> files;
  std::error_code ec;
  std::string s = suffix;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (it->is_regular_file(ec) && name.size() > s.size() &&
        name.compare(name.size() - s.size(), s.size(), s) == 0)
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (data.size() >= size) break;
  }
  if (data.size() > size) data.resize(size);
  return data;
}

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
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(stream.size());
  DeferLeftover(input);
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

using Decoder = size_t (*)(const Bytes&, Bytes&);

// One batch: repeats the decode for at least 50 ms; gives MB/s of output.
double TimeBatch(Decoder decode, const Bytes& stream, Bytes& out) {
  auto start = std::chrono::steady_clock::now();
  int runs = 0;
  double seconds;
  do {
    decode(stream, out);
    runs++;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.05);
  return double(expectedSize) * runs / seconds / 1e6;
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

// The child under callgrind: one decode of the stream in path, counting that decode only.
int CallgrindChild(const char* decoderName, const char* path, size_t size) {
  Bytes stream;
  if (!bench::ReadAll(path, &stream)) return 1;
  Bytes out(size);
  expectedSize = size;
  Decoder decode = strcmp(decoderName, "ours") == 0 ? OursDecode : LiblzmaDecode;
  CALLGRIND_TOGGLE_COLLECT;
  size_t n = decode(stream, out);
  CALLGRIND_TOGGLE_COLLECT;
  return n == size ? 0 : 1;
}

double CountInstructions(const char* self, const char* decoderName, const std::string& path,
                         size_t size) {
  std::string out = path + "." + decoderName + ".callgrind";
  std::string command = std::string("valgrind --tool=callgrind --collect-atstart=no ") +
                        "--callgrind-out-file=" + out + " " + self + " --callgrind-child " +
                        decoderName + " " + path + " " + std::to_string(size) + " >/dev/null 2>&1";
  if (system(command.c_str()) != 0) return 0;
  std::ifstream in(out);
  std::string line;
  double total = 0;
  while (std::getline(in, line))
    if (line.rfind("totals:", 0) == 0 || line.rfind("summary:", 0) == 0)
      total = strtod(line.c_str() + line.find(':') + 1, nullptr);
  fs::remove(out);
  return total;
}

void ReportInstructions(const char* self, const char* name, const Bytes& sample) {
  Bytes slice(sample.begin(), sample.begin() + std::min(size_t(4) << 20, sample.size()));
  std::string path = (fs::temp_directory_path() / ("lzma_bench_" + std::string(name))).string();
  Bytes stream = ZipLzma(slice, 6);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  double ours = CountInstructions(self, "ours", path, slice.size()) / double(slice.size());
  double theirs = CountInstructions(self, "liblzma", path, slice.size()) / double(slice.size());
  fs::remove(path);
  if (ours == 0 || theirs == 0) {
    printf("%-7s callgrind failed (is valgrind installed?)\n", name);
    return;
  }
  printf(
      "%-7s %5.1f MiB preset 6 callgrind  ours %6.2f instr/B  liblzma %6.2f instr/B  "
      "ours/liblzma %.2f\n",
      name, slice.size() / 1048576.0, ours, theirs, ours / theirs);
  fflush(stdout);
}

// The 32-bit build under Wine, in turns with native batches of ours and liblzma's.
void ReportWine(const char* exe, const char* name, const Bytes& data) {
  std::string base = (fs::temp_directory_path() / ("lzma_bench_" + std::string(name))).string();
  Bytes stream = ZipLzma(data, 6);
  std::ofstream(base + ".lzma", std::ios::binary)
      .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
  std::ofstream(base + ".out", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  std::string command =
      "wine " + std::string(exe) + " " + base + ".lzma " + base + ".out 2>/dev/null";
  Bytes out(data.size());
  expectedSize = data.size();
  double speed = 0, ours = 0, liblzma = 0;
  for (int turn = 0; turn < 2; turn++) {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof(line), pipe) != nullptr)
        if (strncmp(line, "MB/s ", 5) == 0) speed = std::max(speed, strtod(line + 5, nullptr));
      pclose(pipe);
    }
    for (int round = 0; round < 5; round++) {
      ours = std::max(ours, TimeBatch(OursDecode, stream, out));
      liblzma = std::max(liblzma, TimeBatch(LiblzmaDecode, stream, out));
    }
  }
  fs::remove(base + ".lzma");
  fs::remove(base + ".out");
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
  size_t size = size_t(16) << 20;
  bool callgrind = true;
  const char* wineExe = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--no-callgrind") == 0)
      callgrind = false;
    else if (strcmp(argv[i], "--wine") == 0 && i + 1 < argc)
      wineExe = argv[++i];
    else
      size = size_t(atoi(argv[i])) << 20;
  }
  Bytes text = Gather("/usr/include", ".h", size);
  Bytes binary = Gather("/usr/lib/x86_64-linux-gnu", ".so", size);
  for (uint32_t preset : {6u, 9u}) {
    Report("text", text, preset);
    Report("binary", binary, preset);
  }
  if (wineExe != nullptr) {
    ReportWine(wineExe, "text", text);
    ReportWine(wineExe, "binary", binary);
  }
  if (callgrind) {
    ReportInstructions(argv[0], "text", text);
    ReportInstructions(argv[0], "binary", binary);
  }
  ReleaseFixedTables(window);
  DeleteLzmaState(state);
  return 0;
}
