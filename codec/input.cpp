// The input byte source: refills, the entry limit with its leftover, positioning, decryption.
#include "codec/input.h"

#include <cstring>

void ResetInput(InputSource& input) {
  input.compressedLeft = 0;
  input.inputPtr = input.inputBuffer;
  input.inputCount = 0;
  input.bufferStart = 0;
  input.leftoverCount = 0;
  input.leftoverPtr = input.inputBuffer;
  input.decrypt = false;
  input.keys = ZipKeys();
  input.aesDecrypt = false;
  ZipAesWipe(input.aes);
}

bool FillInput(InputSource& input) {
  if (input.compressedLeft <= 0) {
    input.compressedLeft--;
    input.inputCount = 0;
    return false;
  }
  uint32_t read = input.reader->ReadInput(input.inputBuffer, INPUT_BUFFER_SIZE);
  if (read == 0) {
    input.inputCount = 0;
    return false;
  }
  LoadNextBlock(input, read);
  DeferLeftover(input);
  if (input.decrypt) DecryptBuffer(input.keys, input.inputPtr, size_t(input.inputCount));
  if (input.aesDecrypt) ZipAesDecrypt(input.aes, input.inputPtr, size_t(input.inputCount));
  return true;
}

int RefillInput(InputSource& input) {
  if (!FillInput(input)) return -1;
  input.inputCount--;
  return *input.inputPtr++;
}

void DeferLeftover(InputSource& input) {
  int64_t left = input.compressedLeft < 0 ? 0 : input.compressedLeft;
  if (input.inputCount > left) {
    input.leftoverPtr = input.inputPtr + left;
    input.leftoverCount = input.inputCount - left;
    input.inputCount = left;
  } else {
    input.leftoverCount = 0;
  }
  input.compressedLeft -= input.inputCount;
}

void UndeferLeftover(InputSource& input) {
  // Asking past the end of the entry consumed nothing: the bytes set aside stay where they are.
  if (input.compressedLeft < 0) input.compressedLeft = 0;
  if (input.inputCount > 0) input.compressedLeft += input.inputCount;
  if (input.leftoverCount > 0) {
    input.inputCount = input.leftoverCount + input.compressedLeft;
    input.inputPtr = input.leftoverPtr - input.compressedLeft;
    input.leftoverCount = 0;
  } else if (input.inputCount < 0) {
    input.inputCount = 0;
  }
}

void StartInput(InputSource& input, InputReader* reader) {
  std::memset(input.inputBuffer, 0, sizeof(input.inputBuffer));
  input.reader = reader;
  input.bufferStart = -1;
}

void LoadBlock(InputSource& input, int64_t start, int64_t valid) {
  input.bufferStart = start;
  input.inputPtr = input.inputBuffer;
  input.inputCount = valid;
}

void LoadNextBlock(InputSource& input, int64_t valid) {
  LoadBlock(input, input.bufferStart + INPUT_BUFFER_SIZE, valid);
}

void DropBlock(InputSource& input) {
  LoadBlock(input, -1, 0);
}

void PlaceReadOffset(InputSource& input, int64_t offset, int64_t valid) {
  if (offset > valid) offset = valid;  // beyond the end of the data: nothing to read there
  input.inputPtr = input.inputBuffer + offset;
  input.inputCount = valid - offset;
}

uint32_t TakeBytes(InputSource& input, uint8_t* target, uint32_t count) {
  if (input.inputCount <= 0) return 0;
  if (int64_t(count) > input.inputCount) count = uint32_t(input.inputCount);
  std::memcpy(target, input.inputPtr, count);
  input.inputPtr += count;
  input.inputCount -= count;
  return count;
}

uint32_t TakeEntryBytes(InputSource& input, uint8_t* target, uint32_t count) {
  if (input.inputCount <= 0) {
    // Whole blocks, and never the entry's last byte: that block is read into the buffer, so
    // that the bytes behind the entry are there for the next header as usual.
    int64_t direct = input.compressedLeft - 1;
    if (direct > int64_t(count)) direct = count;
    direct &= ~int64_t(INPUT_BUFFER_SIZE - 1);
    if (input.inputCount == 0 && !input.decrypt && !input.aesDecrypt && direct > 0) {
      uint32_t read = input.reader->ReadInput(target, uint32_t(direct));
      if (read == 0) return 0;
      input.compressedLeft -= read;
      if (read == uint32_t(direct)) {
        std::memcpy(input.inputBuffer, target + read - INPUT_BUFFER_SIZE, INPUT_BUFFER_SIZE);
        input.bufferStart += read;
        input.inputPtr = input.inputBuffer + INPUT_BUFFER_SIZE;
      } else {
        // A short read (the archive's end): no block is held that a later positioning could
        // take for the file's bytes.
        DropBlock(input);
      }
      return read;
    }
    if (!FillInput(input)) return 0;
  }
  return TakeBytes(input, target, count);
}

void ReturnToMark(InputSource& input, const InputMark& mark, int64_t valid) {
  input.bufferStart = mark.blockStart;
  input.inputPtr = input.inputBuffer + mark.offset;
  input.inputCount = valid < mark.offset + mark.available ? 0 : mark.available;
}
