// What the native comparison programs (inflate_bench, lzma_bench) share: their arguments, the
// samples gathered from the system's files, timed batches of a decoder, the instruction counts
// of one decode under callgrind (the program runs itself as the child) and the runs of the
// 32-bit Windows timing program (inflate_time.exe, lzma_time.exe) under Wine.
#pragma once

#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "bench/bench_inflate.h"

namespace bench {

// A decoder under comparison: decodes the stream into out; the bytes written, 0 on an error.
using Decoder = size_t (*)(const Bytes& stream, Bytes& out);

// Usage: <bench> [megabytes per sample] [--no-callgrind] [--wine EXE]
struct Options {
  size_t sampleSize = 0;
  bool callgrind = true;
  const char* wineExe = nullptr;  // the Windows timing program, or null for no Wine runs
};

inline Options ParseOptions(int argc, char** argv, size_t defaultMegabytes) {
  Options options;
  options.sampleSize = defaultMegabytes << 20;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--no-callgrind") == 0)
      options.callgrind = false;
    else if (strcmp(argv[i], "--wine") == 0 && i + 1 < argc)
      options.wineExe = argv[++i];
    else
      options.sampleSize = size_t(atoi(argv[i])) << 20;
  }
  return options;
}

// Files below root whose name ends in one of the suffixes, in name order, concatenated up to
// size bytes.
inline Bytes Gather(const char* root, std::initializer_list<const char*> suffixes, size_t size) {
  namespace fs = std::filesystem;
  Bytes data;
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = it->path().filename().string();
    for (std::string s : suffixes)
      if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0)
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

// A file of that name in the temporary directory.
inline std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

inline void WriteAll(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// One batch of decodes of stream into out, each giving size bytes; MB/s of output.
inline double TimeBatch(Decoder decode, const Bytes& stream, Bytes& out, size_t size) {
  return BatchSpeed(size, [&] { decode(stream, out); });
}

// The child under callgrind (bench --callgrind-child DECODER FILE SIZE): one decode of the
// stream in path into a buffer of outSize bytes, with instruction counting on for that decode
// only; 0 when it gives the size bytes expected.
inline int CountedDecode(Decoder decode, const char* path, size_t size, size_t outSize) {
  Bytes stream;
  if (!ReadAll(path, &stream)) return 1;
  Bytes out(outSize);
  CALLGRIND_TOGGLE_COLLECT;
  size_t n = decode(stream, out);
  CALLGRIND_TOGGLE_COLLECT;
  return n == size ? 0 : 1;
}

// Instructions the named decoder takes for the stream in path (0 when callgrind fails), with
// self, the bench, run under callgrind as the child.
inline double CountInstructions(const char* self, const char* decoderName, const std::string& path,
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
  std::filesystem::remove(out);
  return total;
}

// The instructions per output byte of each named decoder on stream, which decodes to size
// bytes, into perByte; false (and says so on the sample's line) when callgrind fails.
inline bool InstructionsPerByte(const char* self, const char* sampleName, const std::string& path,
                                const Bytes& stream, size_t size,
                                std::initializer_list<const char*> decoders, double* perByte) {
  WriteAll(path, stream);
  bool counted = true;
  for (const char* decoder : decoders) {
    *perByte = CountInstructions(self, decoder, path, size) / double(size);
    counted = counted && *perByte++ != 0;
  }
  std::filesystem::remove(path);
  if (!counted) printf("%-7s callgrind failed (is valgrind installed?)\n", sampleName);
  return counted;
}

// The Windows timing program exe under Wine, behind prefix (e.g. a taskset pin), on stream
// and the data it decodes to, `turns` times, each run followed by native(): its runs take
// turns with native batches on the same stream, so that a change in the machine's load (the
// Wine runs come well after the other figures) hits all of them. The best "MB/s" figure it
// printed, 0 when no run printed one.
inline double WineSpeed(const std::string& prefix, const char* exe, const std::string& base,
                        const Bytes& stream, const Bytes& data, int turns,
                        const std::function<void()>& native) {
  WriteAll(base + ".stream", stream);
  WriteAll(base + ".out", data);
  std::string command =
      prefix + "wine " + exe + " " + base + ".stream " + base + ".out 2>/dev/null";
  double speed = 0;
  for (int turn = 0; turn < turns; turn++) {
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char line[256];
      while (fgets(line, sizeof(line), pipe) != nullptr)
        if (strncmp(line, "MB/s ", 5) == 0) speed = std::max(speed, strtod(line + 5, nullptr));
      pclose(pipe);
    }
    native();
  }
  std::filesystem::remove(base + ".stream");
  std::filesystem::remove(base + ".out");
  return speed;
}

}  // namespace bench
