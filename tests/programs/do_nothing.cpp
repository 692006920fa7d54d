// A GUI program that imports the known system libraries the module imports (kernel32, user32,
// gdi32, advapi32, msvcrt), restricts the library search to the system folder as its first
// step, as the module does, and then does nothing: what it loads from its own folder all the
// same is the system's doing, before any code of a program runs (Wine's user32 and gdi32 pull
// some libraries through the application folder, and Wine lets a planted copy of a known
// library stand in for it), not the module's.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // One harmless call into each library keeps it in the import table.
  ::RegCloseKey(nullptr);
  return ::GetSystemMetrics(SM_CXSCREEN) < 0 && ::GetStockObject(WHITE_BRUSH) == nullptr ? 1 : 0;
}
