// Times our LZMA decoder alone on one stream in its ZIP form, checking its output against the
// expected bytes: built for Windows too, so that lzma_bench can run the 32-bit module's
// decoder under Wine on the streams it times natively.
// Usage: lzma_time stream-file expected-file; prints "MB/s <speed>" of output.
#include <cstdio>

#include "bench/bench_inflate.h"
#include "codec/lzma.h"

namespace {

InputSource input;
InflateState window;
LzmaState* state = nullptr;

size_t Decode(const bench::Bytes& stream, size_t size, bench::CheckHost& host) {
  bench::BufferReader reader;
  reader.data = &stream;
  bench::StartInput(input, reader);
  if (LzmaDecode(*state, input, host, window.window, size) != 0) return 0;
  return host.written;
}

}  // namespace

int main(int argc, char** argv) {
  state = NewLzmaState();
  if (state == nullptr) {
    fprintf(stderr, "lzma_time: out of memory\n");
    return 1;
  }
  // The timed runs copy the pieces out (as lzma_bench's "ours" does).
  int result =
      bench::TimeDecoder(argc, argv, "lzma_time stream-file expected-file", 10, true, Decode);
  DeleteLzmaState(state);
  return result;
}
