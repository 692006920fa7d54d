// System libraries from the system folder only: the default search restricted at start-up where
// the system offers it (SetDefaultDllDirectories), and each library of ours loaded with the
// system-folder flag, or by its full path in the system folder on systems without the flag.
#include <windows.h>

#include "platform/strutil.h"
#include "platform/system_library.h"

namespace os {

namespace {

// Whether LoadLibraryExW knows the LOAD_LIBRARY_SEARCH_* flags: exactly the systems that have
// SetDefaultDllDirectories.
bool searchFlagsKnown = false;

FARPROC KernelFunction(const char* name) {
  HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr ? ::GetProcAddress(kernel, name) : nullptr;
}

}  // namespace

void RestrictLibrarySearch() {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFunction = BOOL(WINAPI*)(LPCWSTR);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(KernelFunction("SetDefaultDllDirectories")));
  if (setDefault != nullptr && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32)) searchFlagsKnown = true;
  // Older systems search the module's folder first whatever is done, but the current folder
  // can still be left out.
  auto setDllDirectory = reinterpret_cast<SetDllDirectoryFunction>(
      reinterpret_cast<void*>(KernelFunction("SetDllDirectoryW")));
  if (setDllDirectory != nullptr) setDllDirectory(L"");
  // The visual styles load msimg32 by name when the first window is drawn, also where the
  // search cannot be restricted: from the system folder now, it is found loaded then. Small,
  // and needing nothing that is not loaded already.
  LoadSystemLibrary(L"msimg32.dll");
}

void* LoadSystemLibrary(const WChar* name) {
  if (searchFlagsKnown) return ::LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // A manifest's redirection applies to a bare name before any search: the common controls
  // of the manifest come from the system's side-by-side store.
  if (::GetModuleHandleW(name) != nullptr) return ::LoadLibraryW(name);
  wchar_t path[MAX_PATH];
  UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  AppendString(path, L"\\", MAX_PATH);
  AppendString(path, name, MAX_PATH);
  // The library's own imports are then searched for from the system folder too.
  return ::LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void* LibraryFunction(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void* SystemFunction(SystemLibrary library, const char* name) {
  static const wchar_t* const names[] = {L"ole32.dll", L"oleaut32.dll", L"shell32.dll",
                                         L"shlwapi.dll", L"comctl32.dll"};
  constexpr int COUNT = int(sizeof(names) / sizeof(names[0]));
  static void* libraries[COUNT];
  static bool tried[COUNT];
  int index = int(library);
  if (!tried[index]) {
    tried[index] = true;
    // The shell libraries load OLE on their own first need, by name: from the system folder
    // first, with what it loads (combase, rpcrt4), so that theirs finds it loaded.
    bool shell = library == SystemLibrary::Shell || library == SystemLibrary::ShellLight;
    if (shell) SystemFunction(SystemLibrary::Ole, "CoInitializeEx");
    libraries[index] = LoadSystemLibrary(names[index]);
  }
  return LibraryFunction(libraries[index], name);
}

void* LateAddress::Address() {
  if (!resolved) {
    resolved = true;
    address = SystemFunction(library, name);
  }
  return address;
}

}  // namespace os
