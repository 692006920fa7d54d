// Array: a growable array of plain elements (moved byte for byte, new elements not
// initialized). StringList: an ordered list of wide strings kept in one Array of characters.
// When memory runs out, the error handler's MemoryError stops the run and the array stays as
// it was: Add gives false, Push and AddString add nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "platform/error.h"
#include "platform/strutil.h"

template <class T>
class Array {
  static_assert(std::is_trivially_copyable_v<T>, "Array holds plain data only");

 public:
  Array() = default;
  explicit Array(uint32_t n) { Add(n); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  ~Array() { std::free(data); }

  // Makes n more elements available at the end; their contents are undefined. False (memory
  // error reported, nothing changed) when they cannot be had.
  bool Add(uint32_t n) {
    if (n > UINT32_MAX - count) return OutOfMemory();
    uint32_t newCount = count + n;
    if (newCount > capacity) {
      uint64_t grown = uint64_t(capacity) + capacity / 4 + 32;
      uint64_t newCapacity = newCount > grown ? newCount : grown;
      if (newCapacity > UINT32_MAX) newCapacity = UINT32_MAX;
      // A size beyond the address space is out of memory too, never a wrapped size.
      if (newCapacity > SIZE_MAX / sizeof(T)) return OutOfMemory();
      void* storage = std::realloc(data, size_t(newCapacity) * sizeof(T));
      if (storage == nullptr) return OutOfMemory();
      data = static_cast<T*>(storage);
      capacity = uint32_t(newCapacity);
    }
    count = newCount;
    return true;
  }
  bool SetSize(uint32_t n) {
    if (n > capacity) return Add(n - count);
    count = n;
    return true;
  }
  void Push(const T& value) {
    if (Add(1)) data[count - 1] = value;
  }
  void Reset() {
    std::free(data);
    data = nullptr;
    count = capacity = 0;
  }

  T& operator[](uint32_t index) { return data[index]; }
  const T& operator[](uint32_t index) const { return data[index]; }
  T* Data() { return data; }
  uint32_t Size() const { return count; }
  uint32_t Capacity() const { return capacity; }

 private:
  static bool OutOfMemory() {
    errorHandler.MemoryError();
    return false;
  }

  T* data = nullptr;
  uint32_t count = 0;
  uint32_t capacity = 0;
};

class StringList {
 public:
  // Appends the string with its terminator; an absent string is added as an empty one.
  void AddString(const WChar* text) {
    if (text == nullptr) text = W("");
    uint32_t start = storage.Size();
    uint32_t units = uint32_t(StrLen(text)) + 1;
    if (!storage.Add(units)) return;
    std::memcpy(&storage[start], text, units * sizeof(WChar));
    ++stringCount;
  }
  // The next string, or null at the end.
  const WChar* GetString() {
    if (readPos >= storage.Size()) return nullptr;
    const WChar* text = &storage[readPos];
    readPos += uint32_t(StrLen(text)) + 1;
    return text;
  }
  bool GetString(WChar* buffer, size_t size) {
    const WChar* text = GetString();
    if (text == nullptr) return false;
    CopyString(buffer, text, size);
    return true;
  }
  // The string at offset, moving offset past it; null at the end. Walks a list it may not
  // change, without the read position (start with offset 0).
  const WChar* NextString(uint32_t& offset) const {
    if (offset >= storage.Size()) return nullptr;
    const WChar* text = &storage[offset];
    offset += uint32_t(StrLen(text)) + 1;
    return text;
  }
  void Rewind() { readPos = 0; }
  void Reset() {
    storage.Reset();
    readPos = stringCount = 0;
  }
  uint32_t ItemsCount() const { return stringCount; }
  // The units stored: the offset at which the next string will begin (for NextString).
  uint32_t Units() const { return storage.Size(); }

 private:
  Array<WChar> storage;
  uint32_t readPos = 0;
  uint32_t stringCount = 0;
};
