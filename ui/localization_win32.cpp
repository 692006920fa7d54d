// Dialog hook, dialog translation and layout, screen dots per inch and bitmap stretching.
#include "ui/localization_win32.h"

#include "platform/strutil.h"

namespace {

constexpr int TEXT_UNITS_DIALOG = 1024;
constexpr int MAX_CHILDREN = 512;

LayoutRect ToLayout(const RECT& r) {
  return {int32_t(r.left), int32_t(r.top), int32_t(r.right), int32_t(r.bottom)};
}

void TranslateWindowText(HWND window, const wchar_t* dialogName, bool skipEmpty) {
  wchar_t text[TEXT_UNITS_DIALOG];
  text[0] = 0;
  GetWindowTextW(window, text, TEXT_UNITS_DIALOG);
  if (skipEmpty && text[0] == 0) return;
  localization.Translate(text, text, TEXT_UNITS_DIALOG, "$", dialogName);
  SetWindowTextW(window, text);
}

// The window property that keeps the percentages LocalizeDialog applied (AppliedDialogScale).
const wchar_t* const kScaleProperty = L"KestovDialogScale";

// The work area of the monitor the window is on, or of the primary monitor.
LayoutRect WorkAreaOf(HWND window) {
  RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  if (monitor != nullptr && GetMonitorInfoW(monitor, &info))
    area = info.rcWork;
  else
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return ToLayout(area);
}

// A static control that shows text (not a picture, frame or line).
bool IsTextStatic(HWND control) {
  wchar_t className[16] = {};
  GetClassNameW(control, className, 16);
  if (CompareNoCase(className, L"STATIC") != 0) return false;
  LONG type = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
  return type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP;
}

}  // namespace

int LineHeight(HWND control) {
  HDC dc = GetDC(control);
  if (dc == nullptr) return 0;
  HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
  HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  TEXTMETRICW metrics = {};
  int height = GetTextMetricsW(dc, &metrics) ? int(metrics.tmHeight) : 0;
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(control, dc);
  return height;
}

bool ModuleHasRtlDialog() {
  return FindResourceW(GetModuleHandleW(nullptr), L"RTL", RT_DIALOG) != nullptr;
}

int ReadScreenDpi(bool horizontal) {
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return 0;
  int dpi = GetDeviceCaps(screen, horizontal ? LOGPIXELSX : LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
}

void DialogHook(HWND dialog, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/,
                const wchar_t* dialogName) {
  if (message == WM_SETFONT) {
    if (localization.rtl) {
      LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
      SetWindowLongPtrW(dialog, GWL_EXSTYLE, style | WS_EX_LAYOUTRTL);
    }
  } else if (message == WM_INITDIALOG) {
    LocalizeDialog(dialog, dialogName);
  } else if (message == WM_DESTROY) {
    RemovePropW(dialog, kScaleProperty);
  }
}

bool AppliedDialogScale(HWND dialog, int* widthPercent, int* heightPercent) {
  auto packed = reinterpret_cast<uintptr_t>(GetPropW(dialog, kScaleProperty));
  if (packed == 0) return false;
  *widthPercent = int(packed >> 16);
  *heightPercent = int(packed & 0xFFFF);
  return true;
}

void LocalizeDialog(HWND dialog, const wchar_t* dialogName) {
  int sx = 100, sy = 100;
  localization.DialogScale(dialogName, &sx, &sy);

  RECT window, client;
  GetWindowRect(dialog, &window);
  GetClientRect(dialog, &client);
  int32_t frameW = int32_t(window.right - window.left + 1 - client.right);
  int32_t frameH = int32_t(window.bottom - window.top + 1 - client.bottom);
  // A scale, or a screen too small for the dialog, is kept within the monitor's work area.
  LayoutRect area = WorkAreaOf(dialog);
  FitScaleToArea(ToLayout(client), frameW, frameH, area.right - area.left, area.bottom - area.top,
                 &sx, &sy);
  bool active = sx != 100 || sy != 100;
  if (active) {
    LayoutBox box = ScaleDialogRect(ToLayout(window), ToLayout(client), sx, sy);
    if ((GetWindowLongPtrW(dialog, GWL_STYLE) & DS_CENTER) == 0) {
      box.x = int32_t(window.left);
      box.y = int32_t(window.top);
    }
    box = KeepInArea(box, area);
    SetWindowPos(dialog, nullptr, box.x, box.y, box.width, box.height,
                 SWP_NOZORDER | SWP_NOOWNERZORDER);
    GetWindowRect(dialog, &window);
  }
  // Two 16-bit halves; a larger percentage (one no screen fits) is kept as 65535.
  auto half = [](int percent) { return uintptr_t(percent < 0xFFFF ? percent : 0xFFFF); };
  SetPropW(dialog, kScaleProperty, reinterpret_cast<HANDLE>(half(sx) << 16 | half(sy)));

  TranslateWindowText(dialog, dialogName, false);

  int32_t dy = frameH - GetSystemMetrics(SM_CYDLGFRAME);
  HWND first = GetWindow(dialog, GW_CHILD);
  HWND child = first;
  for (int n = 0; child != nullptr && n < MAX_CHILDREN; ++n) {
    TranslateWindowText(child, dialogName, true);
    if (active) {
      RECT r;
      GetWindowRect(child, &r);
      LayoutBox box = ScaleChildRect(ToLayout(r), ToLayout(window), frameW, dy, sx, sy);
      // A smaller scale must not cut a text's descenders: one line of its font at least.
      if (IsTextStatic(child)) {
        int line = LineHeight(child);
        if (box.height < line) box.height = line;
      }
      SetWindowPos(child, nullptr, box.x, box.y, box.width, box.height,
                   SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
    child = GetWindow(child, GW_HWNDNEXT);
    if (child == first) break;
  }
}

HBITMAP ScaleBitmap(HBITMAP bitmap, int width, int maxHeight) {
  BITMAP info;
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 ||
      width <= 0)
    return nullptr;
  // In double, which holds the product of two ints exactly up to 2^53 (a 64-bit integer
  // division would link the compiler's helper for it into the 32-bit module).
  double scaled = double(width) * info.bmHeight / info.bmWidth;
  int height = scaled > double(INT32_MAX) ? INT32_MAX : int(scaled);
  if (maxHeight < height) height = maxHeight;
  if (height <= 0) return nullptr;

  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return nullptr;
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP result = CreateCompatibleBitmap(screen, width, height);
  if (source != nullptr && target != nullptr && result != nullptr) {
    HGDIOBJ oldSource = SelectObject(source, bitmap);
    HGDIOBJ oldTarget = SelectObject(target, result);
    StretchBlt(target, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(source, oldSource);
    SelectObject(target, oldTarget);
  } else if (result != nullptr) {
    DeleteObject(result);
    result = nullptr;
  }
  if (source != nullptr) DeleteDC(source);
  if (target != nullptr) DeleteDC(target);
  ReleaseDC(nullptr, screen);
  return result;
}
