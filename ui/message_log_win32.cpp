// The information list, the status line, the progress bar and the message pump.
#include "ui/message_log_win32.h"

#include <commctrl.h>
#include <richedit.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/strutil.h"
#include "process/sfx_options.h"
#include "ui/run_log.h"
#include "ui/dialog_model.h"

MessageLog messageLog;

namespace {

constexpr size_t ERROR_LINE_UNITS = 5120;
constexpr size_t STATUS_UNITS = 2560;
constexpr COLORREF ERROR_COLOUR = RGB(160, 0, 0);

void MoveCaretToEnd(HWND list) {
  SendMessageW(list, EM_SETSEL, 100000000, 100000000);
}

}  // namespace

void MessageLog::AddLogLine(const wchar_t* text, bool isError) {
  if (!replaying) runLog.Line(text, isError);
  if (window == nullptr) {
    size_t length = StrLen(text);
    size_t needed = heldUnits + length + 2;
    if (needed > heldCapacity) {
      size_t capacity = heldCapacity == 0 ? 4096 : heldCapacity;
      while (capacity < needed) capacity *= 2;
      auto* grown = static_cast<wchar_t*>(std::realloc(held, capacity * sizeof(wchar_t)));
      if (grown == nullptr) return;
      held = grown;
      heldCapacity = capacity;
    }
    held[heldUnits++] = isError ? 'E' : 'P';
    std::memcpy(held + heldUnits, text, (length + 1) * sizeof(wchar_t));
    heldUnits += length + 1;
    logStarted = true;
    return;
  }
  HWND list = GetDlgItem(window, ID_INFO_LIST);
  if (!logStarted) {
    if (destroyStartView != nullptr) destroyStartView();
    ShowWindow(list, SW_SHOW);
    SendMessageW(list, EM_SETSEL, 0, -1);
    SendMessageW(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
    logStarted = true;
  }
  MoveCaretToEnd(list);
  CHARFORMAT2W format = {};
  format.cbSize = sizeof(format);
  SendMessageW(list, EM_GETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
  format.dwMask = CFM_BOLD;
  if (isError) {
    format.dwEffects |= CFE_BOLD;
    format.dwEffects &= ~CFE_AUTOCOLOR;
    format.crTextColor = ERROR_COLOUR;
    format.dwMask = CFM_BOLD | CFM_COLOR;
  }
  SendMessageW(list, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  SendMessageW(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text));
  MoveCaretToEnd(list);
  if (isError) {
    format.dwEffects &= ~CFE_BOLD;
    format.dwEffects |= CFE_AUTOCOLOR;
    SendMessageW(list, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
  }
  SendMessageW(list, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
}

void MessageLog::ShowHeldLines() {
  if (window == nullptr) return;
  wchar_t* lines = held;
  size_t units = heldUnits;
  held = nullptr;
  heldUnits = heldCapacity = 0;
  // The first line shown replaces the (never shown) start text, as in a run with a window.
  logStarted = false;
  replaying = true;  // the log file has them already
  for (size_t at = 0; at < units; at += StrLen(lines + at + 1) + 2)
    AddLogLine(lines + at + 1, lines[at] == 'E');
  replaying = false;
  std::free(lines);
}

HWND MessageLog::PromptOwner() {
  if (window == nullptr && prepareWindows != nullptr) prepareWindows();
  return window;
}

bool MessageLog::Unattended() {
  if (sfxOptions.quietMode) return true;
  if (window != nullptr || sfxOptions.silentMode != 1 || windowsProbed) return false;
  windowsProbed = true;
  // A hidden window of the system's plainest class: made only where a question would need
  // one, so that a clean run still makes no window at all.
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (probe != nullptr) {
    DestroyWindow(probe);
    return false;
  }
  noWindowError = GetLastError();
  if (noWindowError == 0) noWindowError = ERROR_INVALID_WINDOW_HANDLE;
  sfxOptions.quietMode = true;
  return true;
}

void MessageLog::ForEachHeldLine(void (*each)(const wchar_t* text, bool isError, void* context),
                                 void* context) const {
  for (size_t at = 0; at < heldUnits; at += StrLen(held + at + 1) + 2)
    each(held + at + 1, held[at] == 'E', context);
}

void MessageLog::AddErrorLine(const wchar_t* format, ...) {
  if (format == nullptr) {
    ++errorCount;
    return;
  }
  if (format[0] == 0) return;
  wchar_t line[ERROR_LINE_UNITS];
  va_list args;
  va_start(args, format);
  FormatStringV(line, ERROR_LINE_UNITS, format, args);
  va_end(args);
  InfoSink::AddErrorLine(line);
}

bool MessageLog::AskRetry(const WChar* text, const WChar* caption) {
  if (Unattended()) {
    AddLogLine(GetMsg(MSG_QUIET_NO_RETRY), false);
    return false;
  }
  return MessageBoxW(PromptOwner(), text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

void PumpMessage() {
  MSG message;
  if (!PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) return;
  if (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // The dialog's keys: Escape cancels, Tab moves the focus, Space presses a button.
    HWND dialog = messageLog.Window();
    if (dialog != nullptr && IsDialogMessageW(dialog, &message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

namespace {

// The engine reports after every Deflate block, stored piece and file: thousands of times a
// second on small files. The window is drawn and its messages handled about 30 times a second
// (often enough for a smooth bar and a Cancel that answers at once), and the bar's position
// is sent only when it changes.
constexpr DWORD REDRAW_INTERVAL_MS = 33;
// Messages handled at one turn at most, so that a flood of them cannot hold the run.
constexpr int MESSAGES_PER_TURN = 64;

// The pace of one window (a new dialog starts afresh).
struct ProgressPace {
  HWND window = nullptr;
  bool statusShown = false;
  DWORD lastStatus = 0;
  bool pumped = false;
  DWORD lastPump = 0;
  unsigned shownPercent = ~0u;
  // The last entry named, and whether the label shows it (or a later state).
  wchar_t lastName[PATH_UNITS] = {};
  bool lastShown = true;
} pace;

// Without a window: the last status line due and the last percentage, for the dialog made
// later.
wchar_t heldStatus[STATUS_UNITS] = {};
// The entry name behind heldStatus (empty when it holds an end state), shortened to the label
// when it is shown.
wchar_t heldName[PATH_UNITS] = {};
unsigned heldPercent = 0;

ProgressPace& PaceOfWindow() {
  if (pace.window != messageLog.Window()) {
    pace = ProgressPace{};
    pace.window = messageLog.Window();
  }
  return pace;
}

bool Due(bool done, DWORD last, DWORD now) {
  return !done || now - last >= REDRAW_INTERVAL_MS;
}

void PumpWhenDue(DWORD now) {
  if (!Due(pace.pumped, pace.lastPump, now)) return;
  pace.pumped = true;
  pace.lastPump = now;
  MSG message;
  for (int i = 0; i < MESSAGES_PER_TURN && PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE); ++i)
    PumpMessage();
}

}  // namespace

namespace {

// Whether text fits on one line of the label.
bool FitsLabel(HWND label, HDC dc, const wchar_t* text) {
  RECT area = {};
  GetClientRect(label, &area);
  RECT need = {0, 0, 0, 0};
  DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return need.right <= area.right - area.left;
}

// The status line "Extracting %s" for name, its folder shortened in the middle when the line is
// wider than the label: the sentence and the name stay whole.
void SetStatusLine(HWND window, const wchar_t* name) {
  wchar_t status[STATUS_UNITS];
  FormatString(status, STATUS_UNITS, GetMsg(MSG_EXTRACTING), name);
  HWND label = GetDlgItem(window, ID_STATUS_LABEL);
  HDC dc = GetDC(label);
  HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  if (!FitsLabel(label, dc, status)) {
    // The least cut that fits, found by halving: the width shrinks as the cut grows.
    size_t low = 1, high = size_t(PointToName(name) - name);
    wchar_t shorter[PATH_UNITS], line[STATUS_UNITS];
    while (low < high) {
      size_t cut = low + (high - low) / 2;
      ShortenFolderMiddle(name, cut, shorter, PATH_UNITS);
      FormatString(line, STATUS_UNITS, GetMsg(MSG_EXTRACTING), shorter);
      if (FitsLabel(label, dc, line))
        high = cut;
      else
        low = cut + 1;
    }
    if (high > 0) {
      ShortenFolderMiddle(name, high, shorter, PATH_UNITS);
      FormatString(status, STATUS_UNITS, GetMsg(MSG_EXTRACTING), shorter);
    }
  }
  SelectObject(dc, oldFont);
  ReleaseDC(label, dc);
  SetWindowTextW(label, status);
}

}  // namespace

bool ShowStatus(const wchar_t* name) {
  PaceOfWindow();
  CopyString(pace.lastName, name, PATH_UNITS);
  pace.lastShown = false;
  DWORD now = GetTickCount();
  if (Due(pace.statusShown, pace.lastStatus, now)) {
    pace.lastShown = true;
    pace.statusShown = true;
    pace.lastStatus = now;
    wchar_t shown[PATH_UNITS];
    CopyString(shown, name, PATH_UNITS);
    wchar_t status[STATUS_UNITS];
    FormatString(status, STATUS_UNITS, GetMsg(MSG_EXTRACTING), shown);
    if (pace.window == nullptr) {
      CopyString(heldStatus, status, STATUS_UNITS);
      CopyString(heldName, shown, PATH_UNITS);
      return !cancelRequested;
    }
    SetStatusLine(pace.window, shown);
  }
  // Without a window there is nothing to draw and no message to handle.
  if (pace.window != nullptr) PumpWhenDue(now);
  return !cancelRequested;
}

void SetProgress(uint64_t position, uint64_t total) {
  PaceOfWindow();
  unsigned percent = PercentOf(position, total);
  if (pace.window == nullptr) {
    heldPercent = percent;
    return;
  }
  if (percent != pace.shownPercent) {
    pace.shownPercent = percent;
    SendDlgItemMessageW(pace.window, ID_PROGRESS, PBM_SETPOS, percent, 0);
  }
  PumpWhenDue(GetTickCount());
}

void ShowStatusNow(const wchar_t* name) {
  PaceOfWindow();
  CopyString(pace.lastName, name, PATH_UNITS);
  pace.lastShown = true;
  wchar_t status[STATUS_UNITS];
  FormatString(status, STATUS_UNITS, GetMsg(MSG_EXTRACTING), name);
  if (pace.window == nullptr) {
    CopyString(heldStatus, status, STATUS_UNITS);
    CopyString(heldName, name, PATH_UNITS);
  } else
    SetStatusLine(pace.window, name);
}

void ShowLastStatus() {
  PaceOfWindow();
  if (pace.lastShown || pace.lastName[0] == 0) return;
  ShowStatusNow(pace.lastName);
}

void ShowEndStatus(const wchar_t* text, bool complete) {
  PaceOfWindow();
  if (text == nullptr)
    ShowLastStatus();
  else
    pace.lastShown = true;
  if (complete) heldPercent = 100;
  if (pace.window == nullptr) {
    if (text == nullptr) return;
    CopyString(heldStatus, text, STATUS_UNITS);
    heldName[0] = 0;
    return;
  }
  if (text != nullptr) SetDlgItemTextW(pace.window, ID_STATUS_LABEL, text);
  if (complete) {
    pace.shownPercent = 100;
    SendDlgItemMessageW(pace.window, ID_PROGRESS, PBM_SETPOS, 100, 0);
  }
}

void ShowHeldProgress() {
  HWND window = messageLog.Window();
  if (window == nullptr) return;
  if (heldName[0] != 0)
    SetStatusLine(window, heldName);
  else if (heldStatus[0] != 0)
    SetDlgItemTextW(window, ID_STATUS_LABEL, heldStatus);
  SendDlgItemMessageW(window, ID_PROGRESS, PBM_SETPOS, heldPercent, 0);
}
