// Deflate through libdeflate (whole buffers) and zlib (streams), whichever this build has.
#include "tools/kestov-pack/deflate.h"

#include "tools/kestov-pack/pack_error.h"

#if KESTOV_PACK_LIBDEFLATE
#include <libdeflate.h>
#endif
#if KESTOV_PACK_ZLIB
#include <zlib.h>
#endif

bool DeflateWhole(const uint8_t* data, size_t size, int level, std::vector<uint8_t>& out) {
  if (size == 0) return false;
#if KESTOV_PACK_LIBDEFLATE
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level < 0 ? 9 : level);
  if (compressor == nullptr) throw PackError("out of memory for the compressor");
  // Output that is not smaller than the input is of no use: the entry is then stored.
  out.resize(size);
  size_t written = libdeflate_deflate_compress(compressor, data, size, out.data(), size - 1);
  libdeflate_free_compressor(compressor);
  out.resize(written);
  return written != 0;
#elif KESTOV_PACK_ZLIB
  DeflateStream stream(level);
  out.clear();
  stream.Compress(data, size, true, out);
  return out.size() < size;
#else
  (void)data;
  (void)level;
  (void)out;
  return false;
#endif
}

#if KESTOV_PACK_ZLIB
DeflateStream::DeflateStream(int level) {
  auto* z = new z_stream{};
  if (deflateInit2(z,
                   level < 0   ? 6
                   : level > 9 ? 9
                               : level,
                   Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete z;
    throw PackError("out of memory for the compressor");
  }
  state = z;
}
DeflateStream::~DeflateStream() {
  auto* z = static_cast<z_stream*>(state);
  deflateEnd(z);
  delete z;
}
bool DeflateStream::Available() {
  return true;
}
void DeflateStream::Compress(const uint8_t* data, size_t size, bool finish,
                             std::vector<uint8_t>& out) {
  auto* z = static_cast<z_stream*>(state);
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = uInt(size);
  uint8_t chunk[65536];
  int result;
  do {
    z->next_out = chunk;
    z->avail_out = sizeof(chunk);
    result = deflate(z, finish ? Z_FINISH : Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof(chunk) - z->avail_out));
  } while (z->avail_out == 0 || (finish && result != Z_STREAM_END));
}
#else
DeflateStream::DeflateStream(int) {}
DeflateStream::~DeflateStream() {}
bool DeflateStream::Available() {
  return false;
}
void DeflateStream::Compress(const uint8_t*, size_t, bool, std::vector<uint8_t>&) {}
#endif

const char* DeflateLibrary() {
#if KESTOV_PACK_LIBDEFLATE && KESTOV_PACK_ZLIB
  return "libdeflate " LIBDEFLATE_VERSION_STRING ", zlib " ZLIB_VERSION;
#elif KESTOV_PACK_LIBDEFLATE
  return "libdeflate " LIBDEFLATE_VERSION_STRING;
#elif KESTOV_PACK_ZLIB
  return "zlib " ZLIB_VERSION;
#else
  return "none (entries are stored)";
#endif
}
