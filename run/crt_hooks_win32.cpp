// The module's own versions of two hooks of MinGW's C runtime start-up code, each in place of
// a default that the module has no use for and that links more than itself (about 4 KB).
#include <cstdlib>

struct _exception;

extern "C" {

// Math errors: MinGW's default _matherr writes a report to standard error, which the GUI
// module does not have, and links fprintf for it. Returning 0 leaves the result and errno to
// the runtime's default handling, which is what the default does after its report.
int __cdecl _matherr(struct _exception*) {
  return 0;
}

// The linker's list of pseudo-relocations: places in the image that refer to data imported
// from a library, which the default relocator (with its section walker) patches at start-up.
// The module imports only functions, so the list is empty; should an import of data ever
// appear, the module stops at start-up here instead of running unpatched.
extern char __RUNTIME_PSEUDO_RELOC_LIST__;
extern char __RUNTIME_PSEUDO_RELOC_LIST_END__;

void _pei386_runtime_relocator() {
  const char* start = &__RUNTIME_PSEUDO_RELOC_LIST__;
  const char* end = &__RUNTIME_PSEUDO_RELOC_LIST_END__;
  // Two symbols may share an address (the compiler would assume not): the linker decides.
  asm("" : "+r"(start));
  if (start != end) std::abort();
}

}  // extern "C"
