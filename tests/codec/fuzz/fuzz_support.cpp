// The fuzz targets' reader, and what the decoders need from the rest of the system when they
// are fuzzed on their own: the run's cancel flag, the error handler's stop and the decryption
// of refills (the fuzzed source is never encrypted).
#include "tests/codec/fuzz/fuzz_support.h"

#include <cstring>

#include "codec/zipaes.h"
#include "codec/zipcrypto.h"
#include "platform/error.h"

bool cancelRequested = false;
ErrorHandler errorHandler;
uint32_t keyCrcTable[256];

void DecryptBuffer(ZipKeys&, uint8_t*, size_t) {}
void ZipAesDecrypt(ZipAesDecryptor&, uint8_t*, size_t) {}
void ZipAesWipe(ZipAesDecryptor&) {}

uint32_t ChunkedReader::ReadInput(uint8_t* buffer, uint32_t size) {
  size_t n = size < chunk ? size : chunk;
  if (n > left) n = left;
  memcpy(buffer, data, n);
  data += n;
  left -= n;
  return uint32_t(n);
}

void StartChunkedInput(InputSource& input, ChunkedReader& reader, const uint8_t* data, size_t size,
                       uint32_t chunk) {
  reader.data = data;
  reader.left = size;
  reader.chunk = chunk;
  ResetInput(input);
  input.reader = &reader;
  input.compressedLeft = int64_t(size);
  DeferLeftover(input);
}
