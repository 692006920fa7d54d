// The module's end when the C++ runtime calls std::terminate. The module throws no exceptions,
// but should a piece of the runtime that can terminate be linked, the library's default handler
// would come with it: it writes the exception's demangled type to standard error, which the GUI
// module does not have, and links the demangler and a full printf for it (about 60 KB); ending
// the process is all that is left to do at that point.
#include <cstdlib>

namespace __gnu_cxx {
[[noreturn]] void __verbose_terminate_handler() {
  std::abort();
}
}  // namespace __gnu_cxx
