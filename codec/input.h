// The input byte source: hands out exactly the compressed bytes of the current entry from the
// archive reader's 8192-byte buffer, refilling it from the archive and decrypting on the way.
//
// The engine embeds one InputSource in its run state and shares its buffer with header
// reading. Outside an entry's data ("undeferred") inputCount is the number of bytes at
// inputPtr and compressedLeft the entry's compressed bytes not yet handed out. DeferLeftover
// limits the source to the entry: bytes beyond it are set aside, compressedLeft becomes the
// entry bytes still in the archive. UndeferLeftover restores the set-aside bytes afterwards,
// so reading goes on with whatever follows the entry's data:
//   SetEntryLength(input, entry's compressed size);   // with the buffer at its first byte
//   DeferLeftover(input);
//   ... Inflate or NextByte ...
//   UndeferLeftover(input);
// Refills call reader->ReadInput, which reads across volume files; a read failure stops the
// run and reads as the end of the data. When decrypt is set, every refill is decrypted with keys;
// when aesDecrypt is set, every refill is authenticated and decrypted with aes (the entry's
// part of it only: the limit above keeps the authentication code that follows out).
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/zipaes.h"
#include "codec/zipcrypto.h"

constexpr uint32_t INPUT_BUFFER_SIZE = 8192;
// Bytes behind the buffer that refills never touch (the engine's backward signature search
// keeps the first bytes of the previous block there).
constexpr uint32_t INPUT_BUFFER_SPARE = 4;

class InputReader {
 public:
  virtual ~InputReader() = default;
  // Up to size bytes of the archive from the current position; 0 at its end.
  virtual uint32_t ReadInput(uint8_t* buffer, uint32_t size) = 0;
};

struct InputSource {
  int64_t compressedLeft = 0;  // negative once asked past the end of the entry
  uint8_t* inputPtr = inputBuffer;
  int64_t inputCount = 0;   // bytes at inputPtr belonging to the current entry
  int64_t bufferStart = 0;  // grows by INPUT_BUFFER_SIZE with every refill
  int64_t leftoverCount = 0;
  uint8_t* leftoverPtr = inputBuffer;
  bool decrypt = false;  // the entry is encrypted and its keys are set up
  ZipKeys keys;
  bool aesDecrypt = false;  // the entry is AES-encrypted and aes is set up
  ZipAesDecryptor aes;
  InputReader* reader = nullptr;
  uint8_t inputBuffer[INPUT_BUFFER_SIZE + INPUT_BUFFER_SPARE];

  InputSource() = default;
  InputSource(const InputSource&) = delete;
  InputSource& operator=(const InputSource&) = delete;
};

// Back to the state of a new run (empty buffer, no keys, AES keys wiped); the reader stays.
void ResetInput(InputSource& input);

// The slow half of NextByte: refills the buffer and hands out its first byte, or -1.
int RefillInput(InputSource& input);

// Refills an empty buffer without taking a byte; false at the end of the entry's data.
bool FillInput(InputSource& input);

// The next compressed byte (0 to 255), or -1 at the end of the entry's data.
inline int NextByte(InputSource& input) {
  if (--input.inputCount >= 0) return *input.inputPtr++;
  return RefillInput(input);
}

void DeferLeftover(InputSource& input);
void UndeferLeftover(InputSource& input);

// The entry whose data follows: its compressed size, and what is left of it.
inline void SetEntryLength(InputSource& input, int64_t compressedSize) {
  input.compressedLeft = compressedSize;
}
inline int64_t EntryBytesLeft(const InputSource& input) {
  return input.compressedLeft;
}
// The next entry starts undecrypted, until its password step turns decryption on.
inline void StopDecrypting(InputSource& input) {
  input.decrypt = false;
  input.aesDecrypt = false;
}

// Positioning, for the archive reader that shares the buffer with header reading. The buffer
// holds one block of the archive, the valid bytes of which start at file offset BlockStart;
// the read position is an offset into them. These keep inputPtr, inputCount and bufferStart
// consistent, so the reader never sets them by hand.

// Ready for a new run: an empty buffer that refills through reader, no block held.
void StartInput(InputSource& input, InputReader* reader);
// The buffer, for filling a block or searching it; INPUT_BUFFER_SIZE bytes and the spare.
inline uint8_t* BlockBuffer(InputSource& input) {
  return input.inputBuffer;
}
// File offset of the block held, -1 when none is.
inline int64_t BlockStart(const InputSource& input) {
  return input.bufferStart;
}
// Valid bytes of the block held (those read already included); outside an entry's data.
inline int64_t BlockLength(const InputSource& input) {
  return input.inputCount + (input.inputPtr - input.inputBuffer);
}
// The read position: its offset in the block, and the bytes left behind it.
inline int64_t ReadOffset(const InputSource& input) {
  return input.inputPtr - input.inputBuffer;
}
inline int64_t BytesAvailable(const InputSource& input) {
  return input.inputCount;
}
// File offset of the next byte to read.
inline int64_t ReadPosition(const InputSource& input) {
  return input.bufferStart + ReadOffset(input);
}
// Takes the block just read into the buffer: valid bytes at file offset start, read from its
// first byte.
void LoadBlock(InputSource& input, int64_t start, int64_t valid);
// Takes the block that follows the one held (a sequential read), valid bytes long.
void LoadNextBlock(InputSource& input, int64_t valid);
// Forgets the block held: the next positioning must read again.
void DropBlock(InputSource& input);
// Moves the read position to offset within the block's valid bytes; past them nothing is left
// to read.
void PlaceReadOffset(InputSource& input, int64_t offset, int64_t valid);
// Copies up to count bytes from the read position and passes over them; the bytes copied.
uint32_t TakeBytes(InputSource& input, uint8_t* target, uint32_t count);
// Up to count bytes of the entry's data into target, refilling as needed; 0 at its end. When
// the buffer is used up and nothing is decrypted, whole blocks are read straight into target
// (the last of them is also kept in the buffer, so that the block invariants hold as if each
// had passed through it); the entry's last bytes always come through the buffer.
uint32_t TakeEntryBytes(InputSource& input, uint8_t* target, uint32_t count);

// A read position kept while the buffer serves something else, and the return to it once the
// block has been read into the buffer again (valid bytes of it).
struct InputMark {
  int64_t blockStart;
  int64_t offset;
  int64_t available;
};
inline InputMark MarkPosition(const InputSource& input) {
  return {input.bufferStart, ReadOffset(input), input.inputCount};
}
void ReturnToMark(InputSource& input, const InputMark& mark, int64_t valid);
