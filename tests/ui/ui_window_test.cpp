// The Win32 halves of the information list and the prompts, in real windows: line formats in
// the rich-edit control, the status and progress controls, the number format, and the modal
// prompts answered by a thread timer that presses their buttons.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/strutil.h"
#include "tests/support/test_util.h"
#include "ui/localization.h"
#include "ui/message_log_win32.h"
#include "ui/prompts_win32.h"
#include "ui/start_dialog_win32.h"
#include "ui/dialog_model.h"

namespace {

// TRUE for WM_INITDIALOG lets the system set the first focus; FALSE for the rest leaves the
// messages to the default dialog handling.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// STARTDLG from the module's resources, with a procedure that does nothing, as the window of
// the information list.
class StartWindow {
 public:
  // The controls are prepared first, because CreateDialogParamW fails when a class named in the
  // template, such as the rich-edit one, is not registered. messageLog, errorHandler and
  // cancelRequested are shared by the whole program, so they are put into a known state before
  // each test.
  StartWindow() {
    PrepareWindowControls();
    window =
        CreateDialogParamW(GetModuleHandleW(nullptr), L"STARTDLG", nullptr, QuietDialogProc, 0);
    previousSink = errorHandler.GetSink();
    messageLog.Attach(window);
    messageLog.logStarted = false;
    messageLog.errorCount = 0;
    errorHandler.SetSink(&messageLog);
    errorHandler.ResetForTest();
    cancelRequested = false;
  }
  // The sink goes back before the window is destroyed, so that later reports do not reach the log
  // of this window.
  ~StartWindow() {
    errorHandler.SetSink(previousSink);
    errorHandler.ResetForTest();
    cancelRequested = false;
    messageLog.destroyStartView = nullptr;
    DestroyWindow(window);
  }
  std::string ListText() const {
    wchar_t text[4096] = {};
    GetDlgItemTextW(window, ID_INFO_LIST, text, 4096);
    return U8(text);
  }
  // The format of the units [start, start + 1) of the list.
  CHARFORMAT2W FormatAt(int start) const {
    // EM_GETCHARFORMAT with SCF_SELECTION describes the selected text, so the unit is selected
    // first. This moves the selection of the control.
    HWND list = GetDlgItem(window, ID_INFO_LIST);
    SendMessageW(list, EM_SETSEL, start, start + 1);
    CHARFORMAT2W format = {};
    // The control tells the structure's version by its size, so cbSize must be set before the
    // call.
    format.cbSize = sizeof(format);
    SendMessageW(list, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return format;
  }
  HWND window;

 private:
  InfoSink* previousSink;
};

// The mask bit says that the attribute is the same across the selection; without it the effect bit
// has no clear meaning.
bool IsBold(const CHARFORMAT2W& format) {
  return (format.dwMask & CFM_BOLD) != 0 && (format.dwEffects & CFE_BOLD) != 0;
}
// crTextColor counts only while CFE_AUTOCOLOR is clear; with it set, the text has the system's
// colour.
bool IsDarkRed(const CHARFORMAT2W& format) {
  return (format.dwEffects & CFE_AUTOCOLOR) == 0 && format.crTextColor == RGB(160, 0, 0);
}

// At file level because CountDestroyedView takes no argument that could carry a counter.
int startViewsDestroyed = 0;
void CountDestroyedView() {
  ++startViewsDestroyed;
}

}  // namespace

TEST(MessageLogWindow, LinesAndTheirFormats) {
  StartWindow start;
  ASSERT_NE(start.window, nullptr);
  // Stands for the text shown before a run; the first log line must remove it.
  SetDlgItemTextW(start.window, ID_INFO_LIST, L"start text");
  startViewsDestroyed = 0;
  messageLog.destroyStartView = CountDestroyedView;

  messageLog.AddLogLine(L"Plain line", false);
  EXPECT_TRUE(messageLog.logStarted);
  EXPECT_EQ(startViewsDestroyed, 1);
  // Goes through the sink that StartWindow set, so it reaches the same list, formatted, marked as
  // an error and counted.
  errorHandler.Report(L"Error %s", L"one");
  messageLog.AddLogLine(L"After", false);
  EXPECT_EQ(startViewsDestroyed, 1);  // only before the first line
  EXPECT_EQ(messageLog.errorCount, 1u);

  // The control counts a line end as one unit (CR); its text has CR LF.
  std::string text = start.ListText();
  EXPECT_NE(text.find("Plain line\r\nError one\r\nAfter\r\n"), std::string::npos) << text;
  // Without the line feeds, offsets in the string match positions in the control: "Plain line" and
  // its CR take 11 units, so "Error one" starts at 11 in both. The text is plain ASCII, so bytes
  // and units agree too.
  std::erase(text, '\n');
  EXPECT_NE(text.find("Plain line"), std::string::npos) << text;
  EXPECT_EQ(text.find("start text"), std::string::npos) << text;
  int plainAt = 0;
  int errorAt = int(text.find("Error one"));
  // "Error one" has 9 characters, so this is the position of its CR. The bold red must cover the
  // last letter and stop before the line end, or it would run on into the next line.
  int errorEnd = errorAt + 9;
  int afterAt = int(text.find("After"));
  ASSERT_GT(errorAt, 0);
  ASSERT_GT(afterAt, errorAt);
  EXPECT_FALSE(IsBold(start.FormatAt(plainAt)));
  EXPECT_TRUE(IsBold(start.FormatAt(errorAt))) << text;
  EXPECT_TRUE(IsDarkRed(start.FormatAt(errorAt)));
  EXPECT_TRUE(IsBold(start.FormatAt(errorEnd - 1)));
  EXPECT_FALSE(IsBold(start.FormatAt(errorEnd)));  // the line end
  EXPECT_FALSE(IsDarkRed(start.FormatAt(errorEnd)));
  EXPECT_FALSE(IsBold(start.FormatAt(afterAt)));
  EXPECT_FALSE(IsDarkRed(start.FormatAt(afterAt)));
}

TEST(MessageLogWindow, ErrorLineCounting) {
  StartWindow start;
  // A null text still counts as an error but does not start the log, while an empty string is
  // ignored altogether.
  messageLog.AddErrorLine(nullptr);  // counted, nothing shown
  EXPECT_EQ(messageLog.errorCount, 1u);
  EXPECT_FALSE(messageLog.logStarted);
  messageLog.AddErrorLine(L"");  // neither
  EXPECT_EQ(messageLog.errorCount, 1u);
  EXPECT_FALSE(messageLog.logStarted);
  messageLog.AddErrorLine(L"Cannot open %s", L"a.txt");
  EXPECT_EQ(messageLog.errorCount, 2u);
  EXPECT_NE(start.ListText().find("Cannot open a.txt"), std::string::npos);
  cancelRequested = true;  // after Cancel, reports add nothing
  errorHandler.Report(L"late");
  EXPECT_EQ(messageLog.errorCount, 2u);
  EXPECT_EQ(start.ListText().find("late"), std::string::npos);
}

TEST(MessageLogWindow, StatusAndProgress) {
  StartWindow start;
  EXPECT_TRUE(ShowStatus(L"dir\\a&b.txt"));
  wchar_t status[256] = {};
  GetDlgItemTextW(start.window, ID_STATUS_LABEL, status, 256);
  // The name's ampersand is kept as a single character in the label's text.
  EXPECT_EQ(U8(status), "Extracting dir\\a&b.txt");
  // 1000001 of 2000000 is just over 50 percent, and the position is the whole number 50.
  SetProgress(1000001, 2000000);
  EXPECT_EQ(SendDlgItemMessageW(start.window, ID_PROGRESS, PBM_GETPOS, 0, 0), 50);
  // A total of 0 gives position 0 instead of a division by zero.
  SetProgress(5, 0);
  EXPECT_EQ(SendDlgItemMessageW(start.window, ID_PROGRESS, PBM_GETPOS, 0, 0), 0);
  cancelRequested = true;
  // The result tells the caller whether to go on, so it turns false once the run is cancelled.
  EXPECT_FALSE(ShowStatus(L"b.txt"));
}

TEST(MessageLogWindow, TheRunEndsWithTheLastEntryInTheLabel) {
  // Entries that come faster than the label is drawn: the first is drawn, the rest wait; the
  // run's end draws the last one, in the window and into the state held without one.
  for (bool withWindow : {true, false}) {
    StartWindow start;
    // Takes the window away again, so the names go into the held state and must be brought out by
    // ShowHeldProgress.
    if (!withWindow) messageLog.Attach(nullptr);
    for (const wchar_t* name : {L"first.txt", L"second.txt", L"last.txt"})
      EXPECT_TRUE(ShowStatus(name));
    wchar_t status[256] = {};
    if (withWindow) {
      GetDlgItemTextW(start.window, ID_STATUS_LABEL, status, 256);
      // The loop takes far less time than the label's drawing interval, so only the first name has
      // been drawn. ShowLastStatus must bring out the newest one, not the next in line.
      EXPECT_EQ(U8(status), "Extracting first.txt");
    }
    ShowLastStatus();
    if (!withWindow) {
      messageLog.Attach(start.window);
      ShowHeldProgress();
    }
    GetDlgItemTextW(start.window, ID_STATUS_LABEL, status, 256);
    EXPECT_EQ(U8(status), "Extracting last.txt") << withWindow;
  }
}

TEST(MessageLogWindow, HeldWithoutAWindowUntilOneIsAttached) {
  StartWindow start;
  messageLog.Attach(nullptr);  // silent mode 1 before the dialog is made
  messageLog.AddLogLine(L"First line", false);
  errorHandler.Report(L"Error %s", L"one");
  EXPECT_TRUE(messageLog.logStarted);
  EXPECT_EQ(messageLog.errorCount, 1u);
  EXPECT_TRUE(ShowStatus(L"held.txt"));
  SetProgress(3, 4);
  EXPECT_EQ(start.ListText(), "");  // nothing drawn

  // Attaching a window draws nothing by itself in this sequence; the held lines and the held
  // progress are each brought out by their own call.
  messageLog.Attach(start.window);
  messageLog.ShowHeldLines();
  ShowHeldProgress();
  std::string text = start.ListText();
  EXPECT_EQ(text, "First line\r\nError one\r\n");
  std::erase(text, '\n');
  int errorAt = int(text.find("Error one"));
  EXPECT_FALSE(IsBold(start.FormatAt(0)));
  EXPECT_TRUE(IsBold(start.FormatAt(errorAt)));
  EXPECT_TRUE(IsDarkRed(start.FormatAt(errorAt)));
  wchar_t status[256] = {};
  GetDlgItemTextW(start.window, ID_STATUS_LABEL, status, 256);
  EXPECT_EQ(U8(status), "Extracting held.txt");
  // 3 of 4 is 75 percent, kept from the call made without a window.
  EXPECT_EQ(SendDlgItemMessageW(start.window, ID_PROGRESS, PBM_GETPOS, 0, 0), 75);
  // A second call must not add the lines again, so showing them has to empty the store.
  messageLog.ShowHeldLines();  // once only
  EXPECT_EQ(start.ListText(), "First line\r\nError one\r\n");
}

// The expected texts are built with the separator of the current user, so the test holds on
// systems with different regional settings.
TEST(NumberFormat, UserSeparator) {
  wchar_t separator[100] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 100);
  // Only the first unit of the locale's separator is used, as FormatNumber puts one character
  // between the groups.
  std::string sep = U8(std::wstring(1, separator[0]).c_str());
  struct Case {
    uint64_t value;
    std::string expected;
  };
  // The last value does not fit in 32 bits, so it would come out wrong if the number were narrowed
  // on the way.
  const Case cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1" + sep + "000"},
      {1234567, "1" + sep + "234" + sep + "567"},
      {5000000000ull, "5" + sep + "000" + sep + "000" + sep + "000"},
  };
  for (const Case& c : cases) {
    wchar_t out[50];
    FormatNumber(c.value, out, 50);
    EXPECT_EQ(U8(out), c.expected) << c.value;
  }
  if (separator[0] == ',') {
    wchar_t out[50];
    FormatNumber(1234567, out, 50);
    EXPECT_EQ(U8(out), "1,234,567");
  }
  // Room for three characters and the terminator: with a comma as separator, the result is "1,2".
  wchar_t small[4];
  FormatNumber(1234567, small, 4);
  EXPECT_EQ(StrLen(small), 3u);  // cut and terminated
}

namespace {

// Answers modal dialogs of this thread: each step waits for a dialog with its title, then acts.
struct Step {
  const wchar_t* title;
  std::function<void(HWND)> act;
};
// At file level because a timer callback has no parameter for data of its own. For the same reason
// only one DialogAnswers can be active at a time.
std::vector<Step> steps;
size_t nextStep = 0;
std::vector<std::string> seen;  // what each dialog showed, by its step's reader
// Optional; when set, it runs before the step acts, while the dialog is still there to be read.
std::function<std::string(HWND)> reader;

// A thread timer is dispatched by whichever message loop is running, including the one inside a
// modal dialog, so the test can answer a call that has not returned yet. #32770 is the window
// class of dialogs and message boxes.
void CALLBACK AnswerDialogs(HWND, UINT, UINT_PTR, DWORD) {
  if (nextStep >= steps.size()) return;
  HWND dialog = FindWindowW(L"#32770", steps[nextStep].title);
  // Not there yet, or not shown yet: the step stays pending and the next tick tries again.
  if (dialog == nullptr || !IsWindowVisible(dialog)) return;
  if (reader) seen.push_back(reader(dialog));
  // The step is advanced before it acts. Pressing Rename opens a second dialog inside act, and
  // this callback then runs again and must already find the following step.
  Step step = steps[nextStep++];
  step.act(dialog);
}

class DialogAnswers {
 public:
  // Resets the script and the records before the timer starts. The reader is left as it is, so a
  // test sets it first.
  explicit DialogAnswers(std::vector<Step> script) {
    steps = std::move(script);
    nextStep = 0;
    seen.clear();
    // Without a window the system picks the timer's id and returns it; KillTimer needs that value.
    timer = SetTimer(nullptr, 0, 20, AnswerDialogs);
  }
  // Clears the reader too, so it must be set anew for each script. The seen list is kept, and
  // tests may still look at it after the scope has ended.
  ~DialogAnswers() {
    KillTimer(nullptr, timer);
    steps.clear();
    reader = nullptr;
  }
  size_t Answered() const { return nextStep; }

 private:
  UINT_PTR timer;
};

// Sends the command that a click would send. SendMessageW returns after the dialog has handled it,
// including any nested dialog it opened.
std::function<void(HWND)> Press(int id) {
  return [id](HWND dialog) { SendMessageW(dialog, WM_COMMAND, id, 0); };
}

// Keeps the text pointer and not a copy, so the text must live until the step has run; the callers
// pass literals.
std::function<void(HWND)> TypeAndPress(int edit, const wchar_t* text, int id) {
  return [edit, text, id](HWND dialog) {
    SetDlgItemTextW(dialog, edit, text);
    SendMessageW(dialog, WM_COMMAND, id, 0);
  };
}

std::string Text(HWND dialog, int id) {
  wchar_t text[2048] = {};
  GetDlgItemTextW(dialog, id, text, 2048);
  return U8(text);
}

const wchar_t* REPLACE = L"Confirm file replace";

}  // namespace

TEST(OverwritePrompt, EachButton) {
  StartWindow start;
  ScratchFolder folder(W("overwrite_prompt"));
  std::basic_string<WChar> existing = folder.Join(W("old.txt"));
  File file;
  ASSERT_TRUE(file.Create(existing.c_str(), 0));
  EXPECT_TRUE(file.Write("12345", 5));
  file.Close();
  struct Case {
    const char* name;
    std::vector<Step> steps;
    char expected;
    bool overwriteAll, skipAll, cancel;
    const char* newName;  // the path's name on return
  };
  const Case cases[] = {
      {"yes", {{REPLACE, Press(108)}}, 'Y', false, false, false, "old.txt"},
      {"no", {{REPLACE, Press(109)}}, 'N', false, false, false, "old.txt"},
      {"yes to all", {{REPLACE, Press(111)}}, 'Y', true, false, false, "old.txt"},
      {"no to all", {{REPLACE, Press(112)}}, 'N', false, true, false, "old.txt"},
      {"cancel", {{REPLACE, Press(113)}}, 'C', false, false, true, "old.txt"},
      {"escape", {{REPLACE, Press(IDCANCEL)}}, 'C', false, false, true, "old.txt"},
      {"rename",
       {{REPLACE, Press(110)}, {L"Rename", TypeAndPress(102, L"renamed.txt", IDOK)}},
       'R',
       false,
       false,
       false,
       "renamed.txt"},
      {"rename cancelled asks again",
       {{REPLACE, Press(110)}, {L"Rename", Press(IDCANCEL)}, {REPLACE, Press(109)}},
       'N',
       false,
       false,
       false,
       "old.txt"},
  };
  for (const Case& c : cases) {
    // The cancel rows leave the flag set, so it is cleared before each case.
    cancelRequested = false;
    // Set again for each case, because a yes answer removes both attributes.
    SetFileAttributesW(existing.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    bool overwriteAll = false, skipAll = false;
    // A writable copy, since a rename puts the new name into the caller's buffer.
    wchar_t path[PATH_UNITS];
    CopyString(path, existing.c_str(), PATH_UNITS);
    DialogAnswers answers(c.steps);
    wchar_t answer = AskOverwrite(path, 1234567, 0x5A215C00, overwriteAll, skipAll);
    EXPECT_EQ(char(answer), c.expected) << c.name;
    // Shows that the whole script was used. When Rename is cancelled this means three dialogs, the
    // last one being the replace question again.
    EXPECT_EQ(answers.Answered(), c.steps.size()) << c.name;
    EXPECT_EQ(overwriteAll, c.overwriteAll) << c.name;
    EXPECT_EQ(skipAll, c.skipAll) << c.name;
    EXPECT_EQ(cancelRequested, c.cancel) << c.name;
    EXPECT_EQ(U8(PointToName(path)), c.newName) << c.name;
    // Rename offers and changes only the name: the folder stays.
    const wchar_t* existingName = PointToName(existing.c_str());
    EXPECT_EQ(std::wstring(path, size_t(PointToName(path) - path)),
              std::wstring(existing.c_str(), size_t(existingName - existing.c_str())))
        << c.name;
    DWORD attributes = GetFileAttributesW(existing.c_str());
    bool cleared = (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)) == 0;
    // A read-only or hidden file has its attributes cleared only when it is to be replaced; the
    // other answers leave it as it was.
    EXPECT_EQ(cleared, c.expected == 'Y') << c.name;
  }
  // The last case answers no and leaves the file read-only, which would stop Windows from deleting
  // it.
  SetFileAttributesW(existing.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(OverwritePrompt, AllSettingsAnswerWithoutADialog) {
  StartWindow start;
  // An empty script presses nothing, so a dialog that did appear would stay open and hold up the
  // test.
  DialogAnswers none({});
  wchar_t path[PATH_UNITS] = L"missing.txt";
  bool overwriteAll = true, skipAll = false;
  EXPECT_EQ(char(AskOverwrite(path, 1, 0, overwriteAll, skipAll)), 'Y');
  overwriteAll = false;
  skipAll = true;
  EXPECT_EQ(char(AskOverwrite(path, 1, 0, overwriteAll, skipAll)), 'N');
  EXPECT_EQ(none.Answered(), 0u);
}

TEST(OverwritePrompt, WhatItShows) {
  StartWindow start;
  ScratchFolder folder(W("overwrite_shown"));
  std::basic_string<WChar> existing = folder.Join(W("data.bin"));
  File file;
  ASSERT_TRUE(file.Create(existing.c_str(), 0));
  EXPECT_TRUE(file.Write("0123456789", 10));
  file.Close();
  // The prompt must show the path with backslashes, so the expected text uses the original form.
  std::basic_string<WChar> withSlashes = existing;
  for (WChar& c : withSlashes)
    if (c == '\\') c = '/';
  std::basic_string<WChar> subfolder = folder.Join(W("sub"));
  CreateDirectoryW(subfolder.c_str(), nullptr);

  wchar_t separator[100] = {};
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, 100);
  std::string sep = U8(std::wstring(1, separator[0]).c_str());
  struct Case {
    const char* name;
    std::basic_string<WChar> path;
    uint64_t newSize;
    std::string expected;
  };
  // The parts are the path, the size on disk, the new size and the two times. A folder has no size
  // on disk, and beside a folder a new size of 0 stays blank as well. If nothing is found at the
  // path, only the path is shown.
  const Case cases[] = {
      {"file, path with slashes", withSlashes, 1234567,
       U8(existing.c_str()) + "|10 bytes|1" + sep + "234" + sep +
           "567 bytes|modified on |modified on "},
      {"folder and an empty new file", subfolder, 0,
       U8(subfolder.c_str()) + "|||modified on |modified on "},
      {"folder and a new file", subfolder, 7,
       U8(subfolder.c_str()) + "||7 bytes|modified on |modified on "},
      {"path no longer there", folder.Join(W("gone.txt")), 7,
       U8(folder.Join(W("gone.txt")).c_str()) + "||||"},
  };
  for (const Case& c : cases) {
    // "modified on " is 12 characters long, so the cut leaves out the date and time, whose form
    // depends on the system. The reader is set inside the loop because DialogAnswers drops it at
    // the end of each round.
    reader = [](HWND dialog) {
      return Text(dialog, 101) + "|" + Text(dialog, 104) + "|" + Text(dialog, 105) + "|" +
             Text(dialog, 106).substr(0, 12) + "|" + Text(dialog, 107).substr(0, 12);
    };
    wchar_t path[PATH_UNITS];
    CopyString(path, c.path.c_str(), PATH_UNITS);
    bool overwriteAll = false, skipAll = false;
    DialogAnswers answers({{REPLACE, Press(109)}});
    AskOverwrite(path, c.newSize, 0x5A215C00, overwriteAll, skipAll);
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0], c.expected) << c.name;
  }
  // The engine's path is relative to the destination, the current folder: the prompt shows
  // the full path on disk, and the caller's path stays as it was.
  wchar_t previous[PATH_UNITS];
  // The current folder belongs to the whole process, so it is put back before the checks that
  // could end the test early.
  GetCurrentDirectoryW(PATH_UNITS, previous);
  SetCurrentDirectoryW(folder.path);
  reader = [](HWND dialog) { return Text(dialog, 101) + "|" + Text(dialog, 104); };
  wchar_t path[PATH_UNITS] = L"data.bin";
  bool overwriteAll = false, skipAll = false;
  {
    DialogAnswers answers({{REPLACE, Press(109)}});
    AskOverwrite(path, 1, 0x5A215C00, overwriteAll, skipAll);
  }
  SetCurrentDirectoryW(previous);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], U8(existing.c_str()) + "|10 bytes");
  EXPECT_EQ(U8(path), "data.bin");
}

TEST(PasswordPrompt, AskedOnceThenRemembered) {
  StartWindow start;
  SecPassword commandLine, out;
  {
    reader = [](HWND dialog) { return Text(dialog, 102); };
    DialogAnswers answers({{L"Enter password", TypeAndPress(101, L"typed secret", IDOK)}});
    EXPECT_TRUE(AskPassword(L"dir\\first.txt", out, commandLine));
    EXPECT_EQ(answers.Answered(), 1u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], "dir\\first.txt");
  }
  wchar_t plain[PASSWORD_UNITS];
  // The typed password must arrive in three places: the caller's output, the command-line password
  // that later calls look at, and typedPassword.
  out.Get(plain, PASSWORD_UNITS);
  EXPECT_EQ(U8(plain), "typed secret");
  commandLine.Get(plain, PASSWORD_UNITS);
  EXPECT_EQ(U8(plain), "typed secret");
  typedPassword.Get(plain, PASSWORD_UNITS);
  EXPECT_EQ(U8(plain), "typed secret");
  {
    // The second entry is answered from commandLine; with an empty script, a new prompt would have
    // nobody to press its button.
    DialogAnswers none({});
    SecPassword second;
    EXPECT_TRUE(AskPassword(L"second.txt", second, commandLine));  // no dialog again
    second.Get(plain, PASSWORD_UNITS);
    EXPECT_EQ(U8(plain), "typed secret");
  }
  EXPECT_FALSE(cancelRequested);
  WipeMemory(plain, sizeof(plain));
}

// After a wrong password: message 201, then the prompt again, whose password is remembered.
TEST(PasswordPrompt, AskedAgainAfterMessage201) {
  StartWindow start;
  SecPassword commandLine, out;
  // A password is already set, and AskPassword would accept it without a dialog. AskPasswordAgain
  // has to discard it and ask.
  commandLine.Set(L"wrong one");
  // 0xFFFF is the id of the text in a message box. The same reader also serves the password
  // dialog, where the part before the bar does not matter and is cut off in the check.
  reader = [](HWND dialog) { return Text(dialog, 0xFFFF) + "|" + Text(dialog, 102); };
  {
    DialogAnswers answers(
        {{L"Error", Press(IDOK)}, {L"Enter password", TypeAndPress(101, L"right one", IDOK)}});
    EXPECT_TRUE(AskPasswordAgain(L"a.txt", out, commandLine));
    EXPECT_EQ(answers.Answered(), 2u);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "The specified password is incorrect.|");
    EXPECT_EQ(seen[1].substr(seen[1].find('|')), "|a.txt");
  }
  wchar_t plain[PASSWORD_UNITS];
  commandLine.Get(plain, PASSWORD_UNITS);
  EXPECT_EQ(U8(plain), "right one");
  {
    // commandLine now holds "right one", yet the prompt must come again, and cancelling it cancels
    // the run.
    DialogAnswers answers({{L"Error", Press(IDOK)}, {L"Enter password", Press(IDCANCEL)}});
    EXPECT_FALSE(AskPasswordAgain(L"a.txt", out, commandLine));
    EXPECT_TRUE(cancelRequested);
  }
  cancelRequested = false;
  WipeMemory(plain, sizeof(plain));
}

TEST(PasswordPrompt, CancelAndEmpty) {
  StartWindow start;
  {
    SecPassword commandLine, out;
    // A value left in the output must not survive a cancel, or the caller could go on with an old
    // password.
    out.Set(L"stale");
    DialogAnswers answers({{L"Enter password", Press(IDCANCEL)}});
    EXPECT_FALSE(AskPassword(L"a.txt", out, commandLine));
    EXPECT_FALSE(out.IsSet());
    EXPECT_TRUE(cancelRequested);
    EXPECT_FALSE(commandLine.IsSet());
  }
  cancelRequested = false;
  {
    SecPassword commandLine, out;
    // OK on an empty field asks once more; empty again: no password, no cancel.
    DialogAnswers answers({{L"Enter password", TypeAndPress(101, L"", IDOK)},
                           {L"Enter password", TypeAndPress(101, L"", IDOK)}});
    EXPECT_FALSE(AskPassword(L"a.txt", out, commandLine));
    EXPECT_EQ(answers.Answered(), 2u);
    EXPECT_FALSE(cancelRequested);
    EXPECT_FALSE(commandLine.IsSet());
  }
  {
    SecPassword commandLine, out;
    // The second chance after an empty entry counts like the first: the password typed there is
    // accepted and remembered.
    DialogAnswers answers({{L"Enter password", TypeAndPress(101, L"", IDOK)},
                           {L"Enter password", TypeAndPress(101, L"typed late", IDOK)}});
    EXPECT_TRUE(AskPassword(L"a.txt", out, commandLine));
    EXPECT_EQ(answers.Answered(), 2u);
    EXPECT_TRUE(commandLine.IsSet());
  }
  {
    SecPassword commandLine, out;
    // A password set beforehand is used without a dialog, even though none was typed.
    commandLine.Set(L"from -p");
    DialogAnswers none({});
    EXPECT_TRUE(AskPassword(L"a.txt", out, commandLine));
    EXPECT_EQ(none.Answered(), 0u);
  }
}

namespace {
int screenDpi = 96;
int ScreenDpi(bool) {
  return screenDpi;
}
}  // namespace

// The side bitmap follows its control: the screen scale and the scale of a translation.
TEST(DialogBitmaps, FollowTheScreenAndTheDialogScale) {
  LoadModuleArt(GetModuleHandleW(nullptr));
  ASSERT_NE(moduleBitmap, nullptr);
  BITMAP original;
  GetObjectW(moduleBitmap, sizeof(original), &original);
  // The expected sizes come from the bitmap itself, so the test does not depend on particular
  // artwork.
  const int bw = original.bmWidth, bh = original.bmHeight;
  struct Case {
    int dpi;
    const wchar_t* scale;  // the STARTDLG scale line; null: none
    int width, height;
  };
  // The width follows the control; the height keeps the proportions but may not exceed the
  // control's. For a bitmap of 101 by 200 at 144 dpi, the width is 151, and the height is the
  // smaller of 151 * 200 / 101 = 299 and 300. The divisions drop fractions in this order, so
  // regrouping them can change a result by a pixel.
  const Case cases[] = {
      {96, nullptr, bw, bh},  // left alone
      {144, nullptr, bw * 3 / 2, std::min(bw * 3 / 2 * bh / bw, bh * 3 / 2)},
      {96, L"80*80", bw * 80 / 100, std::min(bw * 80 / 100 * bh / bw, bh * 80 / 100)},
      {96, L"150*150", bw * 3 / 2, std::min(bw * 3 / 2 * bh / bw, bh * 3 / 2)},
      {96, L"120*100", bw * 120 / 100, bh},  // wider only: the height stays
      {144, L"80*80", bw * 3 / 2 * 80 / 100,
       std::min(bw * 3 / 2 * 80 / 100 * bh / bw, bh * 3 / 2 * 80 / 100)},
  };
  const std::wstring marker = std::wstring(L"**") + L"*messages**";
  for (const Case& c : cases) {
    std::wstring section = marker + L"\r\n";
    // Without a scale the section holds just its marker line, and the dialog keeps its own size.
    if (c.scale != nullptr) {
      wchar_t key[9];
      MessageKeyText("$", L"STARTDLG", L"", key);
      section += std::wstring(key) + L"=\"" + c.scale + L"\"\r\n";
    }
    // Loaded before the window is made, so the dialog is created with this scale; cleared again
    // after the bitmap has been fitted.
    localization.LoadUnits(section.data(), section.size());
    StartWindow start;
    // Puts the unscaled bitmap into the control first, so a changed size afterwards comes from
    // ScaleDialogBitmaps.
    SendDlgItemMessageW(start.window, 108, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(moduleBitmap));
    screenDpi = c.dpi;
    // Replaces the screen's real scale with the one of the case; the null below ends that before
    // the next test.
    SetScreenDpiReader(ScreenDpi);
    ScaleDialogBitmaps(start.window, L"STARTDLG");
    SetScreenDpiReader(nullptr);
    localization.Clear();
    HBITMAP shown = reinterpret_cast<HBITMAP>(
        SendDlgItemMessageW(start.window, 108, STM_GETIMAGE, IMAGE_BITMAP, 0));
    BITMAP info = {};
    // If the control has no bitmap, the size stays 0 by 0 and the comparison fails with a readable
    // message.
    if (shown != nullptr) GetObjectW(shown, sizeof(info), &info);
    EXPECT_EQ(std::make_pair(int(info.bmWidth), int(info.bmHeight)),
              std::make_pair(c.width, c.height))
        << c.dpi << " " << (c.scale != nullptr ? U8(c.scale) : "");
  }
  // The module's own bitmap is kept for the license dialog.
  BITMAP still = {};
  // GetObjectW returns 0 for a deleted handle, so this shows that the scaling freed only bitmaps
  // of its own.
  EXPECT_NE(GetObjectW(moduleBitmap, sizeof(still), &still), 0);
  ReleaseModuleArt();
}
