// Times our inflater alone on one raw Deflate stream, checking its output against the
// expected bytes: built for Windows too, so that inflate_bench can run the 32-bit module's
// inflater under Wine on the streams it times natively.
// Usage: inflate_time compressed-file expected-file; prints "MB/s <speed>" of output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_inflate.h"

namespace {

using bench::Bytes;

// Compares the pieces with the expected bytes on the checking run, and only counts them on
// the timed ones (as inflate_bench's "ours" does).
class CheckHost : public bench::BufferHost {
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

InputSource input;
InflateState state;

size_t Decode(const Bytes& compressed, CheckHost& host) {
  bench::BufferReader reader;
  reader.data = &compressed;
  if (bench::InflateAll(state, input, reader, host) != 0) return 0;
  return host.written;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes compressed, expected;
  if (argc != 3 || !bench::ReadAll(argv[1], &compressed) || !bench::ReadAll(argv[2], &expected)) {
    fprintf(stderr, "usage: inflate_time compressed-file expected-file\n");
    return 2;
  }
  CheckHost check;
  check.expected = &expected;
  if (Decode(compressed, check) != expected.size() || !check.same) {
    fprintf(stderr, "output differs\n");
    return 1;
  }
  // The best of 30 batches of at least 50 ms each.
  double best = 0;
  for (int round = 0; round < 30; round++) {
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    double seconds;
    do {
      CheckHost host;
      Decode(compressed, host);
      runs++;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.05);
    best = std::max(best, double(expected.size()) * runs / seconds / 1e6);
  }
  ReleaseFixedTables(state);
  printf("MB/s %.1f\n", best);
  return 0;
}
