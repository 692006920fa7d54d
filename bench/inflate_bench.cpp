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

namespace {

using bench::Bytes;
using bench::RawDeflate;
using bench::ZlibInflate;
namespace fs = std::filesystem;

// Files below root whose name ends in one of the suffixes, concatenated up to size bytes.
Bytes Gather(const char* root, const std::vector<std::string>& suffixes, size_t size) {
  Bytes data;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    for (const auto& s : suffixes)
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
        files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    Bytes content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.insert(data.end(), content.begin(), content.end());
    if (data.size() >= size) break;
  }
  if (data.size() > size) data.resize(size);
  return data;
}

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

using Decoder = size_t (*)(const Bytes&, Bytes&);

// One batch: repeats the decode for at least 50 ms; gives MB/s of output.
double TimeBatch(Decoder decode, const Bytes& compressed, Bytes& out, size_t size) {
  auto start = std::chrono::steady_clock::now();
  int runs = 0;
  double seconds;
  do {
    decode(compressed, out);
    runs++;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.05);
  return double(size) * runs / seconds / 1e6;
}

// The child under callgrind: one decode of the stream in path with the named decoder, with
// instruction counting on for that decode only.
int CallgrindChild(const char* decoderName, const char* path, size_t size) {
  Bytes compressed;
  if (!bench::ReadAll(path, &compressed)) return 1;
  Bytes out(size + 65536);
  Decoder decode = strcmp(decoderName, "ours") == 0           ? OursInflate
                   : strcmp(decoderName, "ours-copying") == 0 ? OursCopyingInflate
                                                              : LibdeflateInflate;
  CALLGRIND_TOGGLE_COLLECT;
  size_t n = decode(compressed, out);
  CALLGRIND_TOGGLE_COLLECT;
  return n == size ? 0 : 1;
}

// Instructions the named decoder takes for the stream in path (0 when callgrind fails).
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
  constexpr size_t SLICE = size_t(20) << 20;
  Bytes slice(sample.begin(), sample.begin() + std::min(SLICE, sample.size()));
  std::string path = (fs::temp_directory_path() / ("inflate_bench_" + std::string(name))).string();
  Bytes compressed = RawDeflate(slice, 6);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(compressed.data()), std::streamsize(compressed.size()));
  double ours = CountInstructions(self, "ours", path, slice.size()) / double(slice.size());
  double copying =
      CountInstructions(self, "ours-copying", path, slice.size()) / double(slice.size());
  double theirs = CountInstructions(self, "libdeflate", path, slice.size()) / double(slice.size());
  fs::remove(path);
  if (ours == 0 || copying == 0 || theirs == 0) {
    printf("%-7s callgrind failed (is valgrind installed?)\n", name);
    return;
  }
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
  std::string base = (fs::temp_directory_path() / ("inflate_bench_" + std::string(name))).string();
  Bytes compressed = RawDeflate(data, 6);
  std::ofstream(base + ".raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(compressed.data()), std::streamsize(compressed.size()));
  std::ofstream(base + ".out", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // The bench and the Wine process share one processor, so that neither gets a quieter core.
  std::string pin;
  int cpu = sched_getcpu();
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  if (cpu >= 0 && sched_setaffinity(0, sizeof(one), &one) == 0 &&
      system("taskset -V >/dev/null 2>&1") == 0)
    pin = "taskset -c " + std::to_string(cpu) + " ";
  std::string command = pin + "wine " + exe + " " + base + ".raw " + base + ".out 2>/dev/null";
  Bytes out(data.size() + 65536);
  double speed = 0, ours = 0, libdeflate = 0;
  for (int turn = 0; turn < 3; turn++) {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof(line), pipe) != nullptr)
        if (strncmp(line, "MB/s ", 5) == 0) speed = std::max(speed, strtod(line + 5, nullptr));
      pclose(pipe);
    }
    for (int round = 0; round < 10; round++) {
      ours = std::max(ours, TimeBatch(OursInflate, compressed, out, data.size()));
      libdeflate = std::max(libdeflate, TimeBatch(LibdeflateInflate, compressed, out, data.size()));
    }
  }
  fs::remove(base + ".raw");
  fs::remove(base + ".out");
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
  size_t size = size_t(32) << 20;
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
  Bytes text = Gather("/usr/include", {".h"}, size);
  if (text.size() < size / 2) text = Generated(size, true);
  Bytes binary = Gather("/usr/lib/x86_64-linux-gnu", {".so", ".a"}, size);
  if (binary.size() < size / 2) binary = Generated(size, false);
  Report("text", text);
  Report("binary", binary);
  if (wineExe != nullptr) {
    ReportWine(wineExe, "text", text);
    ReportWine(wineExe, "binary", binary);
  }
  if (callgrind) {
    ReportInstructions(argv[0], "text", text);
    ReportInstructions(argv[0], "binary", binary);
  }
  ReleaseFixedTables(state);
  libdeflate_free_decompressor(decompressor);
  return 0;
}
