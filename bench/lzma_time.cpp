// Times our LZMA decoder alone on one stream in its ZIP form, checking its output against the
// expected bytes: built for Windows too, so that lzma_bench can run the 32-bit module's
// decoder under Wine on the streams it times natively.
// Usage: lzma_time stream-file expected-file; prints "MB/s <speed>" of output.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "bench/bench_inflate.h"
#include "codec/lzma.h"

namespace {

using bench::Bytes;

// Compares the pieces with the expected bytes on the checking run, and copies them out on the
// timed ones (as lzma_bench's "ours" does).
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
InflateState window;

size_t Decode(LzmaState& state, const Bytes& stream, size_t size, CheckHost& host) {
  bench::BufferReader reader;
  reader.data = &stream;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(stream.size());
  DeferLeftover(input);
  if (LzmaDecode(state, input, host, window.window, size) != 0) return 0;
  return host.written;
}

}  // namespace

int main(int argc, char** argv) {
  Bytes stream, expected;
  if (argc != 3 || !bench::ReadAll(argv[1], &stream) || !bench::ReadAll(argv[2], &expected)) {
    fprintf(stderr, "usage: lzma_time stream-file expected-file\n");
    return 2;
  }
  LzmaState* state = NewLzmaState();
  CheckHost check;
  check.expected = &expected;
  if (state == nullptr || Decode(*state, stream, expected.size(), check) != expected.size() ||
      !check.same) {
    fprintf(stderr, "output differs\n");
    return 1;
  }
  Bytes out(expected.size());
  // The best of 10 batches of at least 50 ms each.
  double best = 0;
  for (int round = 0; round < 10; round++) {
    auto start = std::chrono::steady_clock::now();
    int runs = 0;
    double seconds;
    do {
      CheckHost host;
      host.out = out.data();
      Decode(*state, stream, expected.size(), host);
      runs++;
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < 0.05);
    best = std::max(best, double(expected.size()) * runs / seconds / 1e6);
  }
  DeleteLzmaState(state);
  printf("MB/s %.1f\n", best);
  return 0;
}
