// Times our inflater alone on one raw Deflate stream, checking its output against the
// expected bytes: built for Windows too, so that inflate_bench can run the 32-bit module's
// inflater under Wine on the streams it times natively.
// Usage: inflate_time compressed-file expected-file; prints "MB/s <speed>" of output.
#include "bench/bench_inflate.h"

namespace {

InputSource input;
InflateState state;

size_t Decode(const bench::Bytes& compressed, size_t, bench::CheckHost& host) {
  bench::BufferReader reader;
  reader.data = &compressed;
  if (bench::InflateAll(state, input, reader, host) != 0) return 0;
  return host.written;
}

}  // namespace

int main(int argc, char** argv) {
  // The timed runs only count the pieces (as inflate_bench's "ours" does).
  int result = bench::TimeDecoder(argc, argv, "inflate_time compressed-file expected-file", 30,
                                  false, Decode);
  ReleaseFixedTables(state);
  return result;
}
