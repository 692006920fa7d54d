// LZMA entries through liblzma's raw LZMA1 encoder, without the end marker.
#include "tools/kestov-pack/lzma_encoder.h"

#include "tools/kestov-pack/pack_error.h"

#if KESTOV_PACK_LZMA
#include <lzma.h>

namespace {

// The preset's options with the dictionary cut down to the entry (liblzma allocates all of it,
// and so does the module, up to the entry's size): at least 4 KiB, a power of two.
lzma_options_lzma Options(int level, uint64_t size) {
  lzma_options_lzma opt = {};
  if (lzma_lzma_preset(&opt, uint32_t(level))) throw PackError("LZMA level out of range");
  uint32_t dictionary = 4096;
  while (dictionary < size && dictionary < opt.dict_size) dictionary <<= 1;
  if (dictionary < opt.dict_size) opt.dict_size = dictionary;
  opt.ext_flags = 0;  // no end marker
  return opt;
}

// Version, properties size and properties of the entry's data.
std::vector<uint8_t> Header(const lzma_options_lzma& opt) {
  uint32_t d = opt.dict_size;
  return {uint8_t(LZMA_VERSION_MAJOR),
          uint8_t(LZMA_VERSION_MINOR),
          5,
          0,
          uint8_t(opt.lc + 9 * (opt.lp + 5 * opt.pb)),
          uint8_t(d),
          uint8_t(d >> 8),
          uint8_t(d >> 16),
          uint8_t(d >> 24)};
}

}  // namespace

bool LzmaAvailable() {
  return true;
}

bool LzmaWhole(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out) {
  lzma_options_lzma opt = Options(level, size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  out = Header(opt);
  size_t written = out.size();
  // Output that is not smaller than the input is of no use: the entry is then stored. An entry
  // no larger than the header cannot get smaller (and liblzma takes an output position past
  // the buffer's end for a programming error).
  if (size <= written) return false;
  out.resize(size);
  lzma_ret r = lzma_raw_buffer_encode(filters, nullptr, data, size, out.data(), &written, size);
  if (r == LZMA_BUF_ERROR) return false;
  if (r == LZMA_MEM_ERROR) throw PackError("out of memory for the LZMA compressor");
  if (r != LZMA_OK) throw PackError("the LZMA compressor failed (" + std::to_string(r) + ")");
  out.resize(written);
  return written < size;
}

LzmaStream::LzmaStream(int level, uint64_t size) {
  lzma_options_lzma opt = Options(level, size);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  auto* s = new lzma_stream(LZMA_STREAM_INIT);
  if (lzma_raw_encoder(s, filters) != LZMA_OK) {
    delete s;
    throw PackError("out of memory for the LZMA compressor");
  }
  state = s;
  header = Header(opt);
}

LzmaStream::~LzmaStream() {
  auto* s = static_cast<lzma_stream*>(state);
  lzma_end(s);
  delete s;
}

void LzmaStream::Compress(const uint8_t* data, size_t size, bool finish,
                          std::vector<uint8_t>& out) {
  auto* s = static_cast<lzma_stream*>(state);
  out.insert(out.end(), header.begin(), header.end());
  header.clear();
  s->next_in = data;
  s->avail_in = size;
  uint8_t chunk[65536];
  lzma_ret r;
  do {
    s->next_out = chunk;
    s->avail_out = sizeof(chunk);
    r = lzma_code(s, finish ? LZMA_FINISH : LZMA_RUN);
    if (r != LZMA_OK && r != LZMA_STREAM_END) throw PackError("the LZMA compressor failed");
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - s->avail_out));
  } while (s->avail_out == 0 || (finish && r != LZMA_STREAM_END));
}

const char* LzmaLibrary() {
  return "liblzma " LZMA_VERSION_STRING;
}

#else

bool LzmaAvailable() {
  return false;
}
bool LzmaWhole(const uint8_t*, size_t, int, std::vector<uint8_t>&) {
  return false;
}
LzmaStream::LzmaStream(int, uint64_t) {}
LzmaStream::~LzmaStream() {}
void LzmaStream::Compress(const uint8_t*, size_t, bool, std::vector<uint8_t>&) {}
const char* LzmaLibrary() {
  return "";
}

#endif
