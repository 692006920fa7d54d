// What the fuzz targets share: the archive reader over the fuzzed bytes, handing them out in
// reads of a chosen size so that refills fall at every position of a stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/input.h"

class ChunkedReader : public InputReader {
 public:
  const uint8_t* data = nullptr;
  size_t left = 0;
  uint32_t chunk = INPUT_BUFFER_SIZE;  // the most one read hands out
  uint32_t ReadInput(uint8_t* buffer, uint32_t size) override;
};

// Sets input up to hand out the size bytes at data through reader, in reads of at most chunk
// bytes, as the engine sets it up for an entry's data.
void StartChunkedInput(InputSource& input, ChunkedReader& reader, const uint8_t* data, size_t size,
                       uint32_t chunk);
