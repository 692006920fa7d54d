// What the inflate and LZMA benchmarks share: a byte vector as the archive reader, a host that
// collects or only counts the flushed windows, one decoding run set up as the engine sets up an
// entry, timed batches, the timing programs that also run under Wine (inflate_time,
// lzma_time), and (where the benchmark links zlib) the raw Deflate stream of a sample and
// zlib's inflation.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "codec/inflate.h"
#include "codec/input.h"

#ifdef KESTOV_BENCH_ZLIB
#include <zlib.h>
#endif

namespace bench {

using Bytes = std::vector<uint8_t>;

// The archive reader reduced to a byte vector, handed out from position on.
class BufferReader : public InputReader {
 public:
  const Bytes* data = nullptr;
  size_t position = 0;
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override {
    size_t n = std::min<size_t>(size, data->size() - position);
    memcpy(buffer, data->data() + position, n);
    position += n;
    return uint32_t(n);
  }
};

// Copies every flushed window to out, as the other decoders write their output buffers, or
// (out null) only counts it: in an extraction the pieces go from the window to the CRC and the
// file, so a copy of them is the bench's own cost.
class BufferHost : public InflateHost {
 public:
  uint8_t* out = nullptr;
  size_t written = 0;
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    if (out != nullptr) memcpy(out + written, data, size);
    written += size;
    return 0;
  }
  bool CancelRequested() override { return false; }
};

// Sets input up to hand out all of reader's bytes from their start, as the engine sets it up
// for an entry's data.
inline void StartInput(InputSource& input, BufferReader& reader) {
  reader.position = 0;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(reader.data->size());
  DeferLeftover(input);
}

// Inflates all of reader's bytes (Deflate) from their start through input into host, as the
// engine does an entry's data; the inflater's result.
inline int InflateAll(InflateState& state, InputSource& input, BufferReader& reader,
                      InflateHost& host) {
  StartInput(input, reader);
  return Inflate(state, input, host, DEFLATE);
}

// One batch: repeats decodeOnce() for at least 50 ms; gives MB/s of output, size bytes a run.
template <typename DecodeOnce>
double BatchSpeed(size_t size, DecodeOnce decodeOnce) {
  auto start = std::chrono::steady_clock::now();
  int runs = 0;
  double seconds;
  do {
    decodeOnce();
    runs++;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } while (seconds < 0.05);
  return double(size) * runs / seconds / 1e6;
}

// The whole file, or false when it cannot be read.
inline bool ReadAll(const char* path, Bytes* data) {
  FILE* f = fopen(path, "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
    data->insert(data->end(), buffer, buffer + n);
  fclose(f);
  return true;
}

// Compares the pieces with the expected bytes (when set), then writes or counts them as
// BufferHost does.
class CheckHost : public BufferHost {
 public:
  const Bytes* expected = nullptr;
  bool same = true;
  int FlushOutput(const uint8_t* data, uint32_t size) override {
    if (expected != nullptr)
      same = same && written + size <= expected->size() &&
             memcmp(expected->data() + written, data, size) == 0;
    return BufferHost::FlushOutput(data, size);
  }
};

// The whole of a timing program (inflate_time, lzma_time), which is built for Windows too so
// that the benchmarks can time the 32-bit module's decoder under Wine on the streams they time
// natively. Usage: <program> stream-file expected-file. Checks one decode against the expected
// bytes, then prints "MB/s <speed>" of output, the best of `batches` batches; the timed decodes
// copy their output out (copyOut, as the benchmark's "ours" does) or only count it.
// decode(stream, expected size, host) gives the bytes written to host, 0 on an error.
template <typename Decode>
int TimeDecoder(int argc, char** argv, const char* usage, int batches, bool copyOut,
                Decode decode) {
  Bytes stream, expected;
  if (argc != 3 || !ReadAll(argv[1], &stream) || !ReadAll(argv[2], &expected)) {
    fprintf(stderr, "usage: %s\n", usage);
    return 2;
  }
  CheckHost check;
  check.expected = &expected;
  if (decode(stream, expected.size(), check) != expected.size() || !check.same) {
    fprintf(stderr, "output differs\n");
    return 1;
  }
  Bytes out(copyOut ? expected.size() : 0);
  double best = 0;
  for (int round = 0; round < batches; round++)
    best = std::max(best, BatchSpeed(expected.size(), [&] {
                      CheckHost host;
                      if (copyOut) host.out = out.data();
                      decode(stream, expected.size(), host);
                    }));
  printf("MB/s %.1f\n", best);
  return 0;
}

#ifdef KESTOV_BENCH_ZLIB
// The raw Deflate stream (no zlib header) of data at the zlib level.
inline Bytes RawDeflate(const Bytes& data, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, uLong(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's inflation of a raw Deflate stream into out; the bytes written, 0 on an error.
inline size_t ZlibInflate(const Bytes& compressed, Bytes& out) {
  z_stream z = {};
  inflateInit2(&z, -15);
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = uInt(compressed.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = inflate(&z, Z_FINISH);
  size_t n = z.total_out;
  inflateEnd(&z);
  return r == Z_STREAM_END ? n : 0;
}
#endif

}  // namespace bench
