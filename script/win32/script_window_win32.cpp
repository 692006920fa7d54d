// The Win32 half of the script commands' window work.
#include <windows.h>

#include "script/script_hooks.h"

void SetScriptWindowTitle(WindowHandle window, const WChar* title) {
  if (window != nullptr) ::SetWindowTextW(static_cast<HWND>(window), title);
}
