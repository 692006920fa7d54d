// Runs one decoder or CRC once over a fixed slice of a file, for instruction counts under
// callgrind: the work sits in kestov_measured_run alone, so
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=kestov_measured_run ...
// counts exactly that call (reading the file, compressing the slice and checking the result
// stay outside). Usage: slice_probe inflate|crc ours|zlib|libdeflate FILE MEGABYTES
// Prints the slice's size in bytes (the divisor for instructions per byte).
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_inflate.h"
#include "codec/crc32.h"

namespace {

using bench::Bytes;
using bench::RawDeflate;
using bench::ZlibInflate;

InputSource input;
InflateState state;
bench::BufferReader reader;

// Every flushed window is copied into the output buffer, as the other decoders write theirs.
size_t OursInflate(const Bytes& compressed, Bytes& out) {
  reader.data = &compressed;
  bench::BufferHost host;
  host.out = out.data();
  if (bench::InflateAll(state, input, reader, host) != 0) return 0;
  return host.written;
}

size_t LibdeflateInflate(const Bytes& compressed, Bytes& out) {
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  size_t n = 0;
  if (libdeflate_deflate_decompress(decompressor, compressed.data(), compressed.size(), out.data(),
                                    out.size(), &n) != LIBDEFLATE_SUCCESS)
    n = 0;
  libdeflate_free_decompressor(decompressor);
  return n;
}

uint32_t OursCrc(const Bytes& data) {
  return ~Crc32(0xFFFFFFFFu, data.data(), data.size());
}
uint32_t ZlibCrc(const Bytes& data) {
  return uint32_t(crc32(0, data.data(), uInt(data.size())));
}
uint32_t LibdeflateCrc(const Bytes& data) {
  return libdeflate_crc32(0, data.data(), data.size());
}

struct Job {
  bool inflate = false;
  int which = 0;  // 0 ours, 1 zlib, 2 libdeflate
  const Bytes* input = nullptr;
  Bytes* output = nullptr;
  size_t produced = 0;
  uint32_t crc = 0;
};

}  // namespace

// The measured call; kept out of line and with C linkage so callgrind's toggle finds it by name.
extern "C" __attribute__((noinline)) void kestov_measured_run(Job* job) {
  if (job->inflate) {
    using Decoder = size_t (*)(const Bytes&, Bytes&);
    const Decoder decoders[3] = {OursInflate, ZlibInflate, LibdeflateInflate};
    job->produced = decoders[job->which](*job->input, *job->output);
  } else {
    using Checker = uint32_t (*)(const Bytes&);
    const Checker checkers[3] = {OursCrc, ZlibCrc, LibdeflateCrc};
    job->crc = checkers[job->which](*job->input);
  }
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: slice_probe inflate|crc ours|zlib|libdeflate FILE MEGABYTES\n");
    return 2;
  }
  Job job;
  job.inflate = strcmp(argv[1], "inflate") == 0;
  const std::string who = argv[2];
  job.which = who == "ours" ? 0 : who == "zlib" ? 1 : who == "libdeflate" ? 2 : -1;
  if ((!job.inflate && strcmp(argv[1], "crc") != 0) || job.which < 0) {
    fprintf(stderr, "slice_probe: unknown mode %s %s\n", argv[1], argv[2]);
    return 2;
  }
  size_t size = size_t(atof(argv[4]) * 1048576.0);
  Bytes data(size);
  std::ifstream in(argv[3], std::ios::binary);
  in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size));
  data.resize(size_t(in.gcount()));
  if (data.empty()) {
    fprintf(stderr, "slice_probe: cannot read %s\n", argv[3]);
    return 1;
  }
  Bytes compressed, out(data.size() + 65536);
  if (job.inflate) {
    compressed = RawDeflate(data, 6);
    job.input = &compressed;
    job.output = &out;
  } else {
    job.input = &data;
  }
  kestov_measured_run(&job);
  if (job.inflate) {
    if (job.produced != data.size() || memcmp(out.data(), data.data(), data.size()) != 0) {
      fprintf(stderr, "slice_probe: decoder output differs\n");
      return 1;
    }
    ReleaseFixedTables(state);
  } else if (job.crc != uint32_t(crc32(0, data.data(), uInt(data.size())))) {
    fprintf(stderr, "slice_probe: CRC differs\n");
    return 1;
  }
  printf("%zu\n", data.size());
  return 0;
}
