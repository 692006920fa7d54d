// What the inflater needs from the rest of the system when it is fuzzed on its own: the run's
// cancel flag, the error handler's stop and the decryption of refills (the fuzzed source is
// never encrypted).
#include <cstddef>
#include <cstdint>

#include "codec/zipaes.h"
#include "codec/zipcrypto.h"
#include "platform/error.h"

bool cancelRequested = false;
ErrorHandler errorHandler;
uint32_t keyCrcTable[256];

void DecryptBuffer(ZipKeys&, uint8_t*, size_t) {}
void ZipAesDecrypt(ZipAesDecryptor&, uint8_t*, size_t) {}
void ZipAesWipe(ZipAesDecryptor&) {}
