// The script's window work on the dialogs, and without a window.
#include "ui/dialog_script_host_win32.h"

#include "platform/strutil.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"

namespace {

// Both hosts' Ask end here. Only IDYES counts as yes, so a box that could not be shown
// (MessageBoxW gives 0) reads as no.
bool AskYesNo(HWND owner, const WChar* question, const WChar* title) {
  return ::MessageBoxW(owner, question, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

}  // namespace

void DialogScriptHost::SetTitle(const WChar* title) {
  ::SetWindowTextW(dialog, title);
}
void DialogScriptHost::ShowDestination(const WChar* text) {
  ::SetDlgItemTextW(dialog, ID_DESTINATION, text);
  // The script's own path goes in before the shown one; when both name the same folder, the second
  // call finds the first's entry and adds nothing.
  OfferDestination(sfxOptions.scriptPath);
  OfferDestination(text);
}
void DialogScriptHost::OfferDestination(const WChar* folder) {
  HWND field = ::GetDlgItem(dialog, ID_DESTINATION);
  // A dialog without this control, or an empty folder, leaves the list alone, so no blank row
  // appears.
  if (field == nullptr || folder[0] == 0) return;
  // The search ignores case, as the file system does.
  if (::SendMessageW(field, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>(folder)) !=
      CB_ERR)
    return;
  ::SendMessageW(field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(folder));
}
// Changes the field's text alone; unlike ShowDestination it adds nothing to the list.
void DialogScriptHost::SetDestination(WindowHandle, const WChar* folder) {
  ::SetDlgItemTextW(dialog, ID_DESTINATION, folder);
}
bool DialogScriptHost::Ask(WindowHandle, const WChar* question, const WChar* title) {
  return AskYesNo(dialog, question, title);
}
void DialogScriptHost::EndStartDialog(WindowHandle, int result) {
  ::EndDialog(dialog, result);
}

void WindowlessScriptHost::SetTitle(const WChar* title) {
  if (!windowlessStart.active) return;
  CopyString(windowlessStart.title, title, LINE_UNITS);
  windowlessStart.hasTitle = true;
}
// With no windowless start active the text is dropped. Otherwise the flag records that the script
// gave the destination, which SetDestination leaves as it was.
void WindowlessScriptHost::ShowDestination(const WChar* text) {
  if (!windowlessStart.active) return;
  CopyString(windowlessStart.destination, text, PATH_UNITS);
  windowlessStart.destinationFromScript = true;
}
void WindowlessScriptHost::SetDestination(WindowHandle, const WChar* folder) {
  if (windowlessStart.active) CopyString(windowlessStart.destination, folder, PATH_UNITS);
}
// Asks even when no windowless start is active; the box then simply has no owner window.
bool WindowlessScriptHost::Ask(WindowHandle, const WChar* question, const WChar* title) {
  return AskYesNo(nullptr, question, title);
}
