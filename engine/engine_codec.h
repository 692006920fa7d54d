// The engine's side of the decoders: the entry's compressed data through Inflate (method 8)
// or Deflate64 (method 9), and the end-of-run release of the decoders' tables.
#pragma once

// Decodes the current entry into FlushOutput. Gives 0, ER_ERROR for bad data (or a cancel
// seen between blocks), ER_DECODER_MEMORY when a table could not be allocated, or -1 when
// this build has no decoder for the method.
int InflateEntry(bool deflate64);
void ReleaseDecoderTables();
