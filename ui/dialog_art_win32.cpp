// What the dialogs share beside the start dialog's own work: the folder browser, the bitmap
// scaling, the module's icon and bitmap, and the window controls (OLE, rich edit, the common
// controls), made ready on the first need.
#include "ui/dialog_art_win32.h"

#include <commctrl.h>
#include <ole2.h>
#include <shlobj.h>
#define NO_SHLWAPI_STRFCNS  // the platform layer has its own StrChr and StrCmp
#include <shlwapi.h>

#include "platform/filesys.h"
#include "platform/ole.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "platform/system_library.h"
#include "platform/win32/system_functions.h"
#include "res/resource.h"
#include "ui/localization_win32.h"

HICON moduleIcon = nullptr;
HBITMAP moduleBitmap = nullptr;

namespace {

void *richEdit20 = nullptr, *richEdit32 = nullptr;
bool windowControlsPrepared = false;

}  // namespace

void PrepareDialogs() {
  if (windowControlsPrepared) return;
  windowControlsPrepared = true;
  os::StartOle();
  LoadModuleArt(GetModuleHandleW(nullptr));
  PrepareWindowControls();
}

void ReleaseDialogs() {
  if (!windowControlsPrepared) return;
  windowControlsPrepared = false;
  ReleaseWindowControls();
  ReleaseModuleArt();
}

namespace {

// Opens the browser at the folder it was given (lParam), once its tree is there.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM startFolder) {
  if (message == BFFM_INITIALIZED && startFolder != 0)
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, startFolder);
  return 0;
}

}  // namespace

bool ChooseFolder(HWND owner, const wchar_t* title, wchar_t* path) {
  wchar_t displayName[MAX_PATH] = {};
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;
  info.pszDisplayName = displayName;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  // The field's folder, or the nearest of its parents that exists, so that a folder still to
  // be created opens the tree where it will be.
  wchar_t startFolder[PATH_UNITS];
  CopyString(startFolder, path, PATH_UNITS);
  while (startFolder[0] != 0 && !FolderExists(startFolder)) {
    auto* cut = const_cast<wchar_t*>(StrRChr(startFolder, '\\'));
    if (cut == nullptr) {
      startFolder[0] = 0;
      break;
    }
    *cut = 0;
  }
  if (startFolder[0] != 0) {
    info.lpfn = BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(startFolder);
  }
  PIDLIST_ABSOLUTE items = os::SHBrowseForFolderW(&info);
  if (items == nullptr) return false;
  // The shell wants MAX_PATH units; the result is copied into the 2048-unit buffer.
  wchar_t chosen[MAX_PATH] = {};
  bool ok = os::SHGetPathFromIDListW(items, chosen) != 0;
  os::CoTaskMemFree(items);  // the shell's allocator
  if (ok) CopyString(path, chosen, PATH_UNITS);
  return ok;
}

void ScaleDialogBitmaps(HWND window, const wchar_t* dialogName) {
  // The bitmap follows its control: the screen scale, as the dialog units do, and the scale
  // LocalizeDialog gave the dialog (its translation's, lowered to fit the screen), so it neither
  // runs past the separator of a smaller dialog nor leaves a gap in a larger one.
  int widthPercent = 100, heightPercent = 100;
  if (!AppliedDialogScale(window, &widthPercent, &heightPercent))
    localization.DialogScale(dialogName, &widthPercent, &heightPercent);
  bool dialogScaled = widthPercent != 100 || heightPercent != 100;
  if (!IsHighDpi() && !dialogScaled) return;
  HWND first = GetWindow(window, GW_CHILD);
  HWND child = first;
  for (int count = 0; child != nullptr && count < 512; ++count) {
    wchar_t className[32] = {};
    GetClassNameW(child, className, 32);
    LONG style = GetWindowLongW(child, GWL_STYLE);
    if (CompareNoCase(className, L"STATIC") == 0 && (style & 0x1F) == SS_BITMAP) {
      HBITMAP bitmap =
          reinterpret_cast<HBITMAP>(SendMessageW(child, STM_GETIMAGE, IMAGE_BITMAP, 0));
      BITMAP info;
      if (bitmap != nullptr && GetObjectW(bitmap, sizeof(info), &info) != 0) {
        bool highDpi = IsHighDpi();
        int width = highDpi ? ScaleX(info.bmWidth) : info.bmWidth;
        int height = highDpi ? ScaleY(info.bmHeight) : info.bmHeight;
        width = ScalePercent(width, widthPercent);
        height = ScalePercent(height, heightPercent);
        HBITMAP scaled = ScaleBitmap(bitmap, width, height);
        if (scaled != nullptr) {
          SendMessageW(child, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled));
          if (bitmap != moduleBitmap) DeleteObject(bitmap);
        }
      }
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

void LoadModuleArt(HINSTANCE instance) {
  moduleIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_MODULE));
  moduleBitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(IDB_SIDE));
}

void ReleaseModuleArt() {
  if (moduleIcon != nullptr) DestroyIcon(moduleIcon);
  if (moduleBitmap != nullptr) DeleteObject(moduleBitmap);
  moduleIcon = nullptr;
  moduleBitmap = nullptr;
}

void PrepareWindowControls() {
  // A reference of the dialogs' own (the HTML views, the folder browser, the shell links),
  // ended by ReleaseWindowControls; start-up's reference lasts until the process ends.
  os::OleInitialize(nullptr);
  richEdit32 = os::LoadSystemLibrary(L"riched32.dll");
  richEdit20 = os::LoadSystemLibrary(L"riched20.dll");
  // The common controls from the system folder, in the version the manifest names.
  INITCOMMONCONTROLSEX controls = {};
  controls.dwSize = sizeof(controls);
  controls.dwICC = 0x7FF;
  os::InitCommonControlsEx(&controls);
}

void ReleaseWindowControls() {
  // The common controls stay: windows of their classes may still be torn down later.
  if (richEdit20 != nullptr) FreeLibrary(static_cast<HMODULE>(richEdit20));
  if (richEdit32 != nullptr) FreeLibrary(static_cast<HMODULE>(richEdit32));
  richEdit20 = richEdit32 = nullptr;
  os::OleUninitialize();
}
