#include "codec/input.h"

void ResetInput(InputSource& input) {
  input.compressedLeft = 0;
  input.inputPtr = input.inputBuffer;
  input.inputCount = 0;
  input.bufferStart = 0;
  input.leftoverCount = 0;
  input.leftoverPtr = input.inputBuffer;
  input.decrypt = false;
  input.keys = ZipKeys();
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
  input.bufferStart += INPUT_BUFFER_SIZE;
  input.inputPtr = input.inputBuffer;
  input.inputCount = read;
  DeferLeftover(input);
  if (input.decrypt) DecryptBuffer(input.keys, input.inputPtr, size_t(input.inputCount));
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
