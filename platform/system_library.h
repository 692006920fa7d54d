// Loading system libraries so that none can be planted: a self-extracting file is often started
// from a Downloads folder, where any file may lie beside it. The module's static import table
// holds only libraries the system always takes from its own folder; every other library is
// loaded at run time through LoadSystemLibrary. Windows only (system_library_win32.cpp).
#pragma once

#include "platform/wide.h"

namespace os {

// The first step of start-up: libraries loaded from now on, by the module or by the system
// libraries on its behalf, come from the system folder only (where the system can restrict
// its search so); otherwise the current folder at least is taken out of the search. The
// libraries that system libraries load by name behind the module's back are loaded from the
// system folder before them: msimg32 here, before any window; OLE before the shell.
void RestrictLibrarySearch();

// The system library name (a file name such as "comctl32.dll") from the system folder, never
// from the module's folder or the current folder; null when it cannot be loaded. A name the
// module's manifest redirects (the common controls) keeps that redirection.
void* LoadSystemLibrary(const WChar* name);

// The function name of a library LoadSystemLibrary gave; null when it has none.
void* LibraryFunction(void* library, const char* name);

// The system libraries whose functions the module takes on first need (win32/system_functions.h).
enum class SystemLibrary { Ole, OleAutomation, Shell, ShellLight, CommonControls };

// The function name of library, which is loaded from the system folder on the first call and
// kept to the end of the process; null when either cannot be found.
void* SystemFunction(SystemLibrary library, const char* name);

// One function of a library as SystemFunction gives it, looked up on the first Address only.
class LateAddress {
 public:
  void* Address();

  SystemLibrary library;
  const char* name;
  bool resolved = false;
  void* address = nullptr;
};

}  // namespace os
