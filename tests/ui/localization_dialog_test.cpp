// The Win32 half on real dialog windows made from in-memory templates: translation of the title
// and the controls, the scale lines (120*100, a smaller one that keeps a label's line, a larger
// one than the screen), right-to-left layout, and bitmap stretching.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/localization_win32.h"

namespace {

const std::wstring kMarker = std::wstring(L"**") + L"*messages**";  // never one literal

// The result is eight characters plus the ending zero, made from the kind "$", the context and the
// text. An empty text gives the key of the dialog's scale line.
std::wstring Key(const wchar_t* context, const wchar_t* text) {
  wchar_t key[9];
  MessageKeyText("$", context, text, key);
  return key;
}

// A dialog template with a button "Yes", a static "Question", a one-line label and a combo box
// with its drop-down list, in dialog units.
class Template {
 public:
  // The words are pushed in the exact order in which Windows reads a DLGTEMPLATE, so no call can
  // be moved. The header takes 33 words, so the first item gets one padding word and starts at
  // word 34.
  Template() {
    Dword(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    Dword(0);
    // Must equal the number of Item calls below, since the dialog manager reads that many items.
    words.push_back(4);  // items
    Rect(0, 0, 200, 100);
    words.push_back(0);  // no menu
    words.push_back(0);  // standard class
    Text(L"Replace");
    // Point size, followed by the face name. Both are there only because the style has DS_SETFONT;
    // without that bit they would be read as the first item.
    words.push_back(8);
    Text(L"MS Shell Dlg");
    Item(0x0080, L"Yes", 101, 10, 70, 50, 14, BS_PUSHBUTTON);
    Item(0x0082, L"Question", 102, 10, 10, 180, 20, SS_LEFT);
    Item(0x0082, L"Folder gyp", 103, 10, 36, 180, 8, SS_LEFT);
    Item(0x0085, L"", 104, 10, 46, 120, 60, CBS_DROPDOWN);
  }
  // Points into the vector, so it holds only while this object lives and nothing more is pushed.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words.data()); }

 private:
  // Low word first, as a DWORD lies in memory: 0x00C00000 becomes 0x0000, 0x00C0.
  void Dword(DWORD v) { words.push_back(WORD(v & 0xFFFF)), words.push_back(WORD(v >> 16)); }
  void Rect(short x, short y, short cx, short cy) {
    words.push_back(WORD(x)), words.push_back(WORD(y)), words.push_back(WORD(cx));
    words.push_back(WORD(cy));
  }
  void Text(const wchar_t* text) {
    for (; *text; ++text) words.push_back(WORD(*text));
    words.push_back(0);
  }
  void Item(WORD atom, const wchar_t* text, WORD id, short x, short y, short cx, short cy,
            DWORD style) {
    if (words.size() % 2 != 0) words.push_back(0);  // DWORD alignment
    Dword(WS_CHILD | WS_VISIBLE | style);
    Dword(0);
    Rect(x, y, cx, cy);
    words.push_back(id);
    // Announces that the next word is the atom of a predefined class rather than the first letter
    // of a class name.
    words.push_back(0xFFFF);
    words.push_back(atom);
    Text(text);
    words.push_back(0);  // no creation data
  }
  std::vector<WORD> words;
};

// The hook sees each message before the result is chosen. The name passed here is the context the
// tests must use in their keys, or no line matches this dialog.
INT_PTR CALLBACK ReplaceDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogHook(dialog, message, wParam, lParam, L"REPLACEFILEDLG");
  return message == WM_INITDIALOG ? TRUE : FALSE;
}

// A copy of what was measured, usable after the window is gone. It stays all zero and empty if the
// dialog could not be created.
struct Layout {
  RECT client{}, window{};
  RECT yes{}, question{}, label{};  // in client coordinates
  int labelLine = 0;                // the height of a line of the label's font
  int comboHeight = 0, droppedHeight = 0;
  int appliedX = 0, appliedY = 0;  // AppliedDialogScale
  std::wstring title, yesText, questionText;
  LONG_PTR exStyle = 0;
};

int LineHeightOf(HWND control) {
  HDC dc = GetDC(control);
  // A device context from GetDC does not carry the control's own font, so the font is selected
  // before measuring and the old one is put back before release.
  HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return metrics.tmHeight;
}

RECT ChildRect(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  // The count of 2 converts both corners at once and lets Windows treat them as a rectangle, which
  // keeps left below right in a mirrored dialog.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring TextOf(HWND window) {
  wchar_t text[256];
  GetWindowTextW(window, text, 256);
  return text;
}

// No message loop runs here, so what is measured is the state left by creation, including
// WM_INITDIALOG. Load the section before calling.
Layout ShowReplaceDialog() {
  Layout layout;
  static Template dialogTemplate;
  HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), dialogTemplate.Get(), nullptr,
                                           ReplaceDialogProc, 0);
  EXPECT_NE(dialog, nullptr);
  // EXPECT_NE only records the failure and goes on, so the null window has to be caught here.
  if (dialog == nullptr) return layout;
  GetClientRect(dialog, &layout.client);
  GetWindowRect(dialog, &layout.window);
  layout.yes = ChildRect(dialog, 101);
  layout.question = ChildRect(dialog, 102);
  layout.label = ChildRect(dialog, 103);
  layout.labelLine = LineHeightOf(GetDlgItem(dialog, 103));
  RECT combo = ChildRect(dialog, 104), dropped{};
  layout.comboHeight = combo.bottom - combo.top;
  // This rectangle is in screen coordinates, but only its height is used, so it needs no mapping.
  SendDlgItemMessageW(dialog, 104, CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&dropped));
  layout.droppedHeight = dropped.bottom - dropped.top;
  EXPECT_TRUE(AppliedDialogScale(dialog, &layout.appliedX, &layout.appliedY));
  layout.title = TextOf(dialog);
  layout.yesText = TextOf(GetDlgItem(dialog, 101));
  layout.questionText = TextOf(GetDlgItem(dialog, 102));
  layout.exStyle = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
  DestroyWindow(dialog);
  return layout;
}

class DialogTest : public ::testing::Test {
 protected:
  // The localization object is shared by the whole process; lines left in it would translate the
  // dialogs of the next test.
  void TearDown() override { localization.Clear(); }
  // The marker line must come first, and CheckRtl runs last because it sets the rtl flag from the
  // lines just loaded.
  void LoadSection(const std::wstring& lines) {
    std::wstring section = kMarker + L"\r\n" + lines;
    localization.LoadUnits(section.data(), section.size());
    localization.CheckRtl();
  }
};

}  // namespace

TEST_F(DialogTest, TranslatesAndScalesTheDialog) {
  // Measured before any section is loaded, as the baseline for the comparisons below.
  Layout plain = ShowReplaceDialog();
  EXPECT_EQ(plain.title, L"Replace");
  EXPECT_EQ(plain.yesText, L"Yes");
  EXPECT_EQ(plain.exStyle & WS_EX_LAYOUTRTL, 0);

  LoadSection(Key(L"REPLACEFILEDLG", L"") + L"=\"120*100\"\r\n" + Key(L"REPLACEFILEDLG", L"Yes") +
              L"=\"Ja\"\r\n" + Key(L"REPLACEFILEDLG", L"Replace") + L"=\"Ersetzen\"\r\n" +
              Key(L"STARTDLG", L"Question") + L"=\"Other dialog\"\r\n");
  Layout scaled = ShowReplaceDialog();
  EXPECT_EQ(scaled.title, L"Ersetzen");
  EXPECT_EQ(scaled.yesText, L"Ja");
  EXPECT_EQ(scaled.questionText, L"Question");

  // The client area is 20 percent wider; heights stay (the layout arithmetic counts both edges
  // of a rectangle, which may add one pixel).
  auto Within = [](long actual, long expected) {
    // Two pixels either way also absorb rounding to whole pixels: for an expected 300, 298 to 302
    // pass.
    return actual >= expected - 2 && actual <= expected + 2;
  };
  EXPECT_TRUE(Within(scaled.client.right, plain.client.right * 120 / 100))
      << scaled.client.right << " from " << plain.client.right;
  EXPECT_TRUE(Within(scaled.client.bottom, plain.client.bottom)) << scaled.client.bottom;
  for (auto [before, after] :
       {std::pair{plain.yes, scaled.yes}, {plain.question, scaled.question}}) {
    EXPECT_TRUE(Within(after.left, before.left * 120 / 100))
        << after.left << " from " << before.left;
    long widthBefore = before.right - before.left, widthAfter = after.right - after.left;
    EXPECT_TRUE(Within(widthAfter, widthBefore * 120 / 100))
        << widthAfter << " from " << widthBefore;
    EXPECT_TRUE(Within(after.bottom - after.top, before.bottom - before.top));
    EXPECT_TRUE(Within(after.top, before.top)) << after.top << " from " << before.top;
  }
  EXPECT_EQ(scaled.exStyle & WS_EX_LAYOUTRTL, 0);
}

// A smaller scale keeps a line of the label's font and the combo box's list; a scale too large
// for the screen is lowered to fit the work area, both sides alike.
TEST_F(DialogTest, ScaledDialogKeepsLinesAndFitsTheWorkArea) {
  Layout plain = ShowReplaceDialog();
  EXPECT_EQ(std::make_pair(plain.appliedX, plain.appliedY), std::make_pair(100, 100));
  EXPECT_GE(plain.label.bottom - plain.label.top, plain.labelLine);
  EXPECT_GT(plain.droppedHeight, plain.comboHeight * 2);

  LoadSection(Key(L"REPLACEFILEDLG", L"") + L"=\"70*70\"\r\n");
  Layout smaller = ShowReplaceDialog();
  EXPECT_EQ(std::make_pair(smaller.appliedX, smaller.appliedY), std::make_pair(70, 70));
  EXPECT_LT(smaller.client.right, plain.client.right);
  EXPECT_GE(smaller.label.bottom - smaller.label.top, smaller.labelLine);
  // The upper bound shows that the label did shrink and stopped at one line, instead of keeping
  // its old height.
  EXPECT_LE(smaller.label.bottom - smaller.label.top, smaller.labelLine + 1);
  // The combo box's list still opens below the smaller box.
  EXPECT_GT(smaller.droppedHeight, smaller.comboHeight * 2);

  localization.Clear();
  LoadSection(Key(L"REPLACEFILEDLG", L"") + L"=\"900*900\"\r\n");
  Layout larger = ShowReplaceDialog();
  RECT area;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_GE(larger.window.left, area.left);
  EXPECT_GE(larger.window.top, area.top);
  EXPECT_LE(larger.window.right, area.right);
  EXPECT_LE(larger.window.bottom, area.bottom);
  // Both sides are lowered by the same factor, so equal requests stay equal. The result lies
  // strictly between 100 and 900, which presumes a work area with room for more than the plain
  // dialog.
  EXPECT_EQ(larger.appliedX, larger.appliedY);
  EXPECT_GT(larger.appliedX, 100);
  EXPECT_LT(larger.appliedX, 900);
  // The client area keeps its aspect.
  double plainAspect = double(plain.client.right) / plain.client.bottom;
  double largerAspect = double(larger.client.right) / larger.client.bottom;
  // Scales and pixels are whole numbers, so the aspect can drift slightly; 2 percent is allowed.
  EXPECT_NEAR(largerAspect, plainAspect, plainAspect * 0.02);
}

TEST_F(DialogTest, RtlTranslationMirrorsTheDialog) {
  // The direction line has "LTR" as both context and text, and only the exact value "RTL" turns
  // mirroring on.
  LoadSection(Key(L"LTR", L"LTR") + L"=\"RTL\"\r\n");
  ASSERT_TRUE(localization.rtl);
  Layout mirrored = ShowReplaceDialog();
  EXPECT_NE(mirrored.exStyle & WS_EX_LAYOUTRTL, 0);
  EXPECT_FALSE(ModuleHasRtlDialog());
}

TEST(ScreenScaleWin32, ScaleBitmapAndScreenDpi) {
  HBITMAP source = CreateBitmap(40, 20, 1, 32, nullptr);
  ASSERT_NE(source, nullptr);
  struct Case {
    // The height follows the 40 x 20 source until maxHeight cuts it: width 80 gives 40, but a
    // limit of 30 gives 80 x 30, with the width kept and the aspect lost.
    int width, maxHeight, expectedW, expectedH;
  } cases[] = {{80, 1000, 80, 40}, {80, 30, 80, 30}, {20, 1000, 20, 10}, {60, 45, 60, 30}};
  for (const Case& c : cases) {
    HBITMAP scaled = ScaleBitmap(source, c.width, c.maxHeight);
    ASSERT_NE(scaled, nullptr) << c.width;
    BITMAP info;
    ASSERT_NE(GetObjectW(scaled, sizeof(info), &info), 0);
    EXPECT_EQ(info.bmWidth, c.expectedW) << c.width << " " << c.maxHeight;
    EXPECT_EQ(info.bmHeight, c.expectedH) << c.width << " " << c.maxHeight;
    // Each result is a separate bitmap owned by the caller; the source stays valid for the next
    // case.
    DeleteObject(scaled);
  }
  EXPECT_EQ(ScaleBitmap(nullptr, 80, 80), nullptr);
  EXPECT_EQ(ScaleBitmap(source, 0, 80), nullptr);
  DeleteObject(source);

  int dpi = ReadScreenDpi(true);
  EXPECT_GT(dpi, 0);
  // 96 dpi is the unscaled size, and the division drops the fraction: 100 becomes 125 at 120 dpi
  // and 123 at 119.
  EXPECT_EQ(ScaleX(100), dpi * 100 / 96);
}
