// The Win32 half of the license dialog: LICENSEDLG, its set-up and its buttons.
#include "ui/license_dialog_win32.h"

#include <cstdlib>

#include "platform/strutil.h"
#include "process/sfx_options.h"
#include "script/script_executor.h"
#include "script/sfx_script.h"
#include "ui/dialog_script_host_win32.h"
#include "ui/localization_win32.h"
#include "ui/dialog_model.h"

namespace {

struct LicenseContext {
  HINSTANCE instance;
  TextView* view;
  const LicenseDialogArt* art;
};

// The text in its plain form straight into the placeholder, for a caller without a view.
void ShowPlain(HWND placeholder, const wchar_t* text) {
  auto* plain = static_cast<wchar_t*>(std::malloc((StrLen(text) + 1) * sizeof(wchar_t)));
  if (plain == nullptr) return;
  HtmlToPlain(text, plain);
  SetWindowTextW(placeholder, plain);
  std::free(plain);
}

// Set when the dialog ends in its own set-up (the script gave no license text): it must never
// appear, though some dialog managers still show it once before they destroy it.
bool endedInSetUp = false;

BOOL InitLicenseDialog(HWND dialog, const LicenseContext& context) {
  const LicenseDialogArt& art = *context.art;
  if (art.icon != nullptr)
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(art.icon));
  if (art.bitmap != nullptr)
    SendDlgItemMessageW(dialog, ID_LICENSE_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(art.bitmap));
  if (art.scaleBitmaps != nullptr) art.scaleBitmaps(dialog, L"LICENSEDLG");

  DialogScriptHost scriptHost(dialog);
  RunScriptPhase(scriptHost, sfxScript.text, PHASE_LICENSE);
  if (sfxOptions.licenseText == nullptr) {
    endedInSetUp = true;
    EndDialog(dialog, 1);
    return TRUE;
  }
  SetForegroundWindow(dialog);
  HWND placeholder = GetDlgItem(dialog, ID_LICENSE_TEXT);
  if (context.view != nullptr)
    context.view->Create(context.instance, placeholder, sfxOptions.licenseText);
  else
    ShowPlain(placeholder, sfxOptions.licenseText);
  std::free(sfxOptions.licenseText);
  sfxOptions.licenseText = nullptr;
  // The focus on Accept, not in the text, which would show all of it selected.
  SetFocus(GetDlgItem(dialog, IDOK));
  return FALSE;
}

INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"LICENSEDLG");
  switch (message) {
    case WM_INITDIALOG:
      endedInSetUp = false;
      return InitLicenseDialog(dialog, *reinterpret_cast<const LicenseContext*>(lParam));
    case WM_WINDOWPOSCHANGING:
      if (endedInSetUp) reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

int ShowLicenseDialog(HINSTANCE instance, TextView* view, const LicenseDialogArt& art) {
  LicenseContext context = {instance, view, &art};
  INT_PTR result = DialogBoxParamW(instance, L"LICENSEDLG", nullptr, LicenseDialogProc,
                                   reinterpret_cast<LPARAM>(&context));
  return result == 1 ? 1 : 0;
}
