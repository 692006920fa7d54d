// The start dialog STARTDLG: its procedure, the window's own set-up and the set-up's steps
// that need the window (the start view, the license). The start button's host and the shared
// set-up sequence are in start_host_win32.cpp, the start without a window in
// start_windowless_win32.cpp, the folder browser, the art and the window controls in
// dialog_art_win32.cpp.
#include "ui/start_dialog_win32.h"

#include <commctrl.h>
#include <richedit.h>
#include <shlobj.h>
#define NO_SHLWAPI_STRFCNS  // the platform layer has its own StrChr and StrCmp
#include <shlwapi.h>

#include "platform/error.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "platform/win32/system_functions.h"
#include "process/run_state.h"
#include "process/sfx_options.h"
#include "res/resource.h"
#include "ui/dialog_model.h"
#include "ui/dialog_script_host_win32.h"
#include "ui/license_dialog_win32.h"
#include "ui/localization_win32.h"
#include "ui/message_log_win32.h"
#include "ui/text_view_win32.h"

namespace {

HINSTANCE ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

void ShowStartText(HWND dialog, const wchar_t* text) {
  startTextView->Create(ModuleInstance(), GetDlgItem(dialog, ID_INFO_LIST), text);
}

void DestroyStartView() {
  startTextView->DestroyView();
}

// The set-up's steps over the window: the start view and the license dialog.
class DialogSetupHost : public WindowStartHost {
 public:
  explicit DialogSetupHost(HWND dialog) : WindowStartHost(dialog) {}

  // One view only: the script's start text when it has one, else the help text. Each view
  // built costs the browser control's start-up, so the help text is not shown first and
  // replaced.
  void ShowStartView() override {
    if (sfxOptions.silentMode != 0) return;
    if (sfxOptions.startText != nullptr) {
      ShowStartText(dialog, sfxOptions.startText);
    } else if (windowlessStart.helpWanted) {
      wchar_t help[2048] = {};
      BuildHelpText(sfxOptions.hasSetupCommand, help, 2048);
      ShowStartText(dialog, help);
    }
  }
  bool AcceptLicense() override {
    SetForegroundWindow(dialog);
    if (!LicenseDialogWanted(sfxOptions.silentMode, sfxOptions.elevatedCopy)) return true;
    LicenseDialogArt art;
    art.icon = moduleIcon;
    art.bitmap = moduleBitmap;
    art.scaleBitmaps = ScaleDialogBitmaps;
    return ShowLicenseDialog(ModuleInstance(), licenseTextView, art) != 0;
  }
};

WNDPROC listProcedure = nullptr;

// The information list is read-only: the dialog keeps Enter (the default button, "Close" once
// the run is over), Escape and Tab, and does not select the whole text when the list gets the
// focus.
LRESULT CALLBACK ListProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CallWindowProcW(listProcedure, list, message, wParam, lParam);
  if (message == WM_GETDLGCODE)
    result &= ~LRESULT(DLGC_HASSETSEL | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE | DLGC_WANTTAB);
  return result;
}

// Turns on file-system completion for the destination field's edit control.
void EnableAutoComplete(HWND combo) {
  HWND edit = combo;
  wchar_t className[80] = {};
  GetClassNameW(combo, className, 80);
  if (CompareNoCase(className, L"EDIT") != 0)
    edit = FindWindowExW(combo, nullptr, L"EDIT", nullptr);
  if (edit != nullptr) os::SHAutoComplete(edit, SHACF_FILESYS_ONLY);
}

// The window's own set-up, before the script: icon, bitmap, the list, the destination field
// with its first text and its completion.
void SetUpStartWindow(HWND dialog, const wchar_t* destination) {
  windowlessStart.active = false;
  messageLog.Attach(dialog);
  messageLog.destroyStartView = DestroyStartView;
  errorHandler.SetSink(&messageLog);
  if (moduleIcon != nullptr)
    SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(moduleIcon));
  if (moduleBitmap != nullptr)
    SendDlgItemMessageW(dialog, ID_BITMAP, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(moduleBitmap));
  ScaleDialogBitmaps(dialog, L"STARTDLG");
  SendDlgItemMessageW(dialog, ID_INFO_LIST, EM_EXLIMITTEXT, 0, 4194304);
  HWND list = GetDlgItem(dialog, ID_INFO_LIST);
  WNDPROC previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ListProc)));
  if (previous != ListProc) listProcedure = previous;

  SetDlgItemTextW(dialog, ID_DESTINATION, destination);
  EnableAutoComplete(GetDlgItem(dialog, ID_DESTINATION));
}

// A module without an archive offers nothing to extract: the reason in the list, and only
// Close, also in the silent modes, before any folder is made. False: the focus is set.
BOOL OfferOnlyClose(HWND dialog) {
  EnableWindow(GetDlgItem(dialog, ID_DESTINATION), FALSE);
  EnableWindow(GetDlgItem(dialog, ID_BROWSE), FALSE);
  EnableWindow(GetDlgItem(dialog, IDCANCEL), FALSE);
  SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_CLOSE));
  SetFocus(GetDlgItem(dialog, IDOK));
  return FALSE;
}

// The labels of a plain archive (no Setup or Presetup command).
void ShowExtractLabels(HWND dialog) {
  SetDlgItemTextW(dialog, ID_PROGRESS_LABEL, GetMsg(MSG_EXTRACTION_PROGRESS));
  SetDlgItemTextW(dialog, IDOK, GetMsg(MSG_EXTRACT));
}

// The dialog made at the end of a run without a window (or for a module without an archive):
// the texts the script gave, then the state the start button left it in.
BOOL InitStartDialogAfterRun(HWND dialog) {
  SetUpStartWindow(dialog, windowlessStart.destination);
  if (windowlessStart.destinationFromScript)
    DialogScriptHost(dialog).ShowDestination(windowlessStart.destination);
  if (runState.archiveMissing) {
    // Nothing to install: the label of a plain archive, not "Installation progress".
    SetDlgItemTextW(dialog, ID_PROGRESS_LABEL, GetMsg(MSG_EXTRACTION_PROGRESS));
    messageLog.ShowHeldLines();
    return OfferOnlyClose(dialog);
  }
  if (!sfxOptions.hasSetupCommand) ShowExtractLabels(dialog);
  if (windowlessStart.hasTitle) SetWindowTextW(dialog, windowlessStart.title);
  ShowWindowlessRunIn(dialog);
  return TRUE;
}

BOOL InitStartDialog(HWND dialog) {
  if (runState.archiveMissing || runState.ranWithoutWindow) return InitStartDialogAfterRun(dialog);
  // The archive check, the script and its load phase came before the window (StartWindowless).
  SetUpStartWindow(dialog, windowlessStart.destination);
  if (!sfxOptions.hasSetupCommand) ShowExtractLabels(dialog);
  DialogSetupHost host(dialog);
  RunStartSetup(host);
  return TRUE;
}

}  // namespace

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"STARTDLG");
  if (message == WM_INITDIALOG) {
    runState.dialogEnded = false;
    return InitStartDialog(dialog);
  }
  if (message == WM_WINDOWPOSCHANGING && runState.dialogEnded) {
    reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
    return FALSE;
  }
  if (message != WM_COMMAND) return FALSE;
  WindowStartHost host(dialog);
  switch (LOWORD(wParam)) {
    case IDOK:
      OnStartButton(host);
      return TRUE;
    case IDCANCEL:
      // Once the run is over, Escape and the close box mean "Close": the run's exit code
      // stands.
      if (runState.finished && !runState.extracting)
        OnStartButton(host);
      else
        OnCancelButton(host);
      return TRUE;
    case ID_BROWSE: {
      wchar_t path[PATH_UNITS] = {};
      GetDlgItemTextW(dialog, ID_DESTINATION, path, int(PATH_UNITS));
      wchar_t before[PATH_UNITS];
      CopyString(before, path, PATH_UNITS);
      if (ChooseFolder(dialog, GetMsg(MSG_SELECT_FOLDER), path)) {
        KeepProgramFolder(before, path, PATH_UNITS);
        SetDlgItemTextW(dialog, ID_DESTINATION, path);
      }
      return TRUE;
    }
  }
  return FALSE;
}
