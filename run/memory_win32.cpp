// The module's operator new and delete, over malloc and free. The C++ library's own throw
// std::bad_alloc, and linking them would bring the exception runtime (the unwinder, the
// personality routine and their tables) into a module that uses no exceptions. The module's
// code allocates with new (std::nothrow) and checks the result; a plain new (a node of a
// standard container) has no result to check, so when it finds no memory it ends the process
// through the error handler: "Not enough memory" in the information list, exit code 8.
#include <cstdlib>
#include <new>

#include "platform/error.h"

namespace {

void* Allocate(std::size_t size) {
  return std::malloc(size == 0 ? 1 : size);
}

[[noreturn]] void OutOfMemory() {
  static bool ending = false;  // the message's own allocations must not come back here
  if (!ending) {
    ending = true;
    errorHandler.NoMemoryMessage();
  }
  errorHandler.EndProcess(EXIT_NO_MEMORY);
}

}  // namespace

void* operator new(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) OutOfMemory();
  return block;
}

void* operator new[](std::size_t size) {
  return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}

void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete[](void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept {
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  std::free(block);
}
