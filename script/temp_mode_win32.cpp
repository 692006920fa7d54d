// TempMode's work on the start dialog: the destination field, the question, the dialog's end.
#include <windows.h>

#include "platform/strutil.h"
#include "process/run_state.h"
#include "res/resource.h"
#include "script/temp_mode.h"

namespace {

class DialogTempModeHost : public TempModeHost {
 public:
  void SetDestination(WindowHandle window, const WChar* folder) override {
    if (window != nullptr)
      ::SetDlgItemTextW(static_cast<HWND>(window), ID_DESTINATION, folder);
    else if (windowlessStart.active)
      CopyString(windowlessStart.destination, folder, PATH_UNITS);
  }
  bool Ask(WindowHandle window, const WChar* question, const WChar* title) override {
    return ::MessageBoxW(static_cast<HWND>(window), question, title, MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
  }
  void EndStartDialog(WindowHandle window, int result) override {
    if (window != nullptr) ::EndDialog(static_cast<HWND>(window), result);
  }
};

}  // namespace

TempModeHost& SystemTempModeHost() {
  static DialogTempModeHost host;
  return host;
}
