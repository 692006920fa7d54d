// The module's end when an exception escapes every handler. The C++ library's default handler
// writes the exception's demangled type to standard error, which the GUI module does not have,
// and links the demangler and a full printf for it (about 60 KB of the module); ending the
// process is all that is left to do at that point.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx
