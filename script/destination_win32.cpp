// The destination field of the start dialog, for the Path command.
#include <windows.h>

#include "platform/strutil.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"
#include "script/destination.h"

void ShowDestination(WindowHandle window, const WChar* text) {
  if (window == nullptr) {
    if (!windowlessStart.active) return;
    CopyString(windowlessStart.destination, text, PATH_UNITS);
    windowlessStart.destinationFromScript = true;
    return;
  }
  HWND dialog = static_cast<HWND>(window);
  ::SetDlgItemTextW(dialog, ID_DESTINATION, text);
  HWND field = ::GetDlgItem(dialog, ID_DESTINATION);
  if (field == nullptr) return;
  ::SendMessageW(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(sfxOptions.scriptPath));
  if (StrCmp(text, sfxOptions.scriptPath) != 0)
    ::SendMessageW(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
