// The Win32 half of script_hooks.cpp: the script commands' window work.
#include <windows.h>

#include "platform/strutil.h"
#include "process/run_state.h"
#include "script/script_hooks.h"

void SetScriptWindowTitle(WindowHandle window, const WChar* title) {
  if (window != nullptr) {
    ::SetWindowTextW(static_cast<HWND>(window), title);
  } else if (windowlessStart.active) {
    CopyString(windowlessStart.title, title, LINE_UNITS);
    windowlessStart.hasTitle = true;
  }
}
