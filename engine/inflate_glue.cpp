// The decoders as the engine calls them. No inflater is linked in yet, so compressed entries
// are reported as an unknown method.
#include "engine/engine_codec.h"

int InflateEntry(bool /*deflate64*/) {
  return -1;
}

void ReleaseDecoderTables() {}
