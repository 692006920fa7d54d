// The localization core: keys, unescaping, lookup over well-formed and malformed sections, the
// section search in files (both forms, limits, block boundaries), GetMsg translation, the dialog
// scale line and the screen-scale arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/os.h"
#include "tests/support/signed_pe.h"
#include "tests/support/test_util.h"
#include "ui/localization.h"

namespace {

using WString = std::basic_string<WChar>;

const std::string kMarker = std::string("**") + "*messages**";  // never one literal
const WChar FF = 0x0C;

WString Key(const char* kind, const WChar* context, const WChar* text) {
  WChar key[9];
  MessageKeyText(kind, context, text, key);
  return key;
}

std::string Narrow(const WString& text) {
  std::string out;
  for (WChar c : text) out += char(c);
  return out;
}

WString Translated(const WChar* text, const char* kind = "s", const WChar* context = nullptr,
                   size_t outSize = 512) {
  WChar out[512];
  localization.Translate(text, out, outSize, kind, context);
  return out;
}

// Resets the process-wide object after each test.
class LocalizationTest : public ::testing::Test {
 protected:
  void TearDown() override { localization.Clear(); }
  void LoadSection(const WString& units) { localization.LoadUnits(units.data(), units.size()); }
};

void WriteBytes(const WString& name, const std::string& bytes) {
  File f;
  ASSERT_TRUE(f.Create(name.c_str(), 0));
  EXPECT_TRUE(f.Write(bytes.data(), uint32_t(bytes.size())));
  ASSERT_TRUE(f.Close());
}

std::string Utf16Bytes(const WString& text) {
  std::string out;
  for (WChar c : text) out += char(c & 0xFF), out += char(c >> 8);
  return out;
}

}  // namespace

TEST(MessageKeys, KnownTexts) {
  struct Case {
    const char* kind;
    const WChar* context;
    const WChar* text;
    const char* key;
  } cases[] = {
      {"s", nullptr, W("Error"), "664abaa4"},
      {"$", W("LICENSEDLG"), W("Accept"), "05d8c9ea"},
      // The scale key is "$" and the name alone; the empty text adds nothing.
      {"$", W("STARTDLG"), W(""), ""},
  };
  for (const Case& c : cases) {
    WString key = Key(c.kind, c.context, c.text);
    EXPECT_EQ(key.size(), 8u) << c.key;
    if (c.key[0] != 0) {
      EXPECT_EQ(Narrow(key), c.key) << U8(c.text);
    }
  }
  // Context and text are one byte string: "$" + "LICENSEDLGAccept" split anywhere is the same.
  EXPECT_EQ(Key("$", W("LICENSEDLGAcc"), W("ept")), Key("$", W("LICENSEDLG"), W("Accept")));
  EXPECT_EQ(Key("$", W("STARTDLG"), W("")), Key("$", W("START"), W("DLG")));
  EXPECT_NE(Key("s", nullptr, W("Error")), Key("$", nullptr, W("Error")));
}

TEST(Unescape, EscapesAndLineBreaks) {
  struct Case {
    const WChar* in;
    WString out;
  } cases[] = {
      {W("a\\\"b"), W("a\"b")},
      {W("\\\\"), W("\\")},
      {W("x\\ny"), W("x\ny")},
      {W("x\\ry"), W("x\ry")},
      {W("x\\ty"), W("x\ty")},
      {W("\\x"), W("\\x")},        // other letters: the backslash stays
      {W("\\\\n"), W("\\n")},      // escaped backslash, then a plain n
      {W("\\\\\\\""), W("\\\"")},  // \\ then \"
      {W("\\"), W("\\")},          // a backslash at the very end
      {W("a\r\nb\nc"), WString(W("a")) + FF + FF + W("b") + FF + W("c")},
  };
  for (const Case& c : cases) {
    WString units = c.in;
    units.push_back(0);
    size_t n = UnescapeMessages(units.data(), units.size() - 1);
    EXPECT_EQ(WString(units.data(), n), c.out) << U8(c.in);
    EXPECT_EQ(units[n], 0) << U8(c.in);
  }
  // A 0 unit ends the text, and count ends it even without one.
  WString units = WString(W("ab")) + WChar(0) + W("cd");
  EXPECT_EQ(UnescapeMessages(units.data(), units.size()), 2u);
  WString cut = W("abcd");
  EXPECT_EQ(UnescapeMessages(cut.data(), 3), 3u);
  EXPECT_EQ(cut[3], 0);
}

TEST_F(LocalizationTest, LookupOverWellFormedAndMalformedLines) {
  WString err = Key("s", nullptr, W("Error"));
  WString accept = Key("$", W("LICENSEDLG"), W("Accept"));
  WString upper = Narrow(err) == "664abaa4" ? W("664ABAA4") : W("");
  WString section = (Wide(kMarker) + W("\r\n")) +
                    // malformed: uppercase key, no '=', no quotation mark, key not at line start
                    upper + W("=\"Upper\"\r\n") + err + W("\"NoEquals\"\r\n") + err +
                    W("=NoQuote\r\n") + W(" ") + err + W("=\"Indented\"\r\n") +
                    // the first well-formed line of a key wins
                    err + W("=\"Fehler\"\r\n\r\n\n") + err + W("=\"Second\"\r\n") + accept +
                    W("=\"Sage \\\"ja\\\" \"dazu\" \"\n") + Key("s", nullptr, W("Esc")) +
                    W("=\"a\\\\b\\nc\\td\\r\\x\"\n") + Key("s", nullptr, W("Open")) +
                    W("=\"No closing quote\n") + Key("s", nullptr, W("Empty")) + W("=\"\"\n");
  LoadSection(section);
  ASSERT_TRUE(localization.HasSection());

  struct Case {
    const char* kind;
    const WChar* context;
    const WChar* text;
    WString expected;
  } cases[] = {
      {"s", nullptr, W("Error"), W("Fehler")},
      {"$", W("LICENSEDLG"), W("Accept"), W("Sage \"ja\" \"dazu\" ")},  // all but the last quote
      {"s", nullptr, W("Esc"), W("a\\b\nc\td\r\\x")},
      {"s", nullptr, W("Open"), W("No closing quote")},
      {"s", nullptr, W("Empty"), W("")},
      {"s", nullptr, W("Missing"), W("Missing")},
      {"$", W("STARTDLG"), W("Error"), W("Error")},  // same text, other kind and context
  };
  for (const Case& c : cases)
    EXPECT_EQ(Translated(c.text, c.kind, c.context), c.expected) << U8(c.text);
}

TEST_F(LocalizationTest, OutputBufferAndInPlace) {
  WString err = Key("s", nullptr, W("Error"));
  LoadSection((Wide(kMarker) + W("\n")) + err + W("=\"Fehlermeldung\"\n"));
  EXPECT_EQ(Translated(W("Error"), "s", nullptr, 6), W("Fehle"));
  EXPECT_EQ(Translated(W("Error"), "s", nullptr, 1), W(""));
  WChar inPlace[64] = W("Error");
  localization.Translate(inPlace, inPlace, 64, "s", nullptr);
  EXPECT_EQ(WString(inPlace), W("Fehlermeldung"));
  // Without a match the text is copied, cut to the buffer.
  EXPECT_EQ(Translated(W("Other"), "s", nullptr, 3), W("Ot"));
}

TEST_F(LocalizationTest, LastLineIsTakenUpTo255UnitsAndNeverPastTheEnd) {
  WString err = Key("s", nullptr, W("Error"));
  struct Case {
    WString value;  // after the opening quotation mark, at the very end of the section
    WString expected;
  } cases[] = {
      {W("Fehler"), W("Fehler")},  // no closing quote, no line end: up to the end only
      {W("Fehler\""), W("Fehler")},
      {WString(300, 'x'), WString(255, 'x')},
      {WString(254, 'x') + W("\""), WString(254, 'x')},
  };
  for (const Case& c : cases) {
    LoadSection((Wide(kMarker) + W("\n")) + err + W("=\"") + c.value);
    EXPECT_EQ(Translated(W("Error")), c.expected) << c.value.size();
  }
  // A line cut inside its key or right after it never matches or overruns.
  LoadSection((Wide(kMarker) + W("\n")) + err.substr(0, 5));
  EXPECT_EQ(Translated(W("Error")), W("Error"));
  LoadSection((Wide(kMarker) + W("\n")) + err + W("="));
  EXPECT_EQ(Translated(W("Error")), W("Error"));
  LoadSection((Wide(kMarker) + W("\n")) + err + W("=\""));
  EXPECT_EQ(Translated(W("Error")), W(""));
}

TEST_F(LocalizationTest, GetMsgGoesThroughTheSection) {
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Error");
  LoadSection((Wide(kMarker) + W("\n")) + W("664abaa4=\"Fehler\"\n"));
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Fehler");
  EXPECT_EQ(U8(GetMsg(MSG_CLOSE)), U8(W("Close")));  // no line: unchanged
  localization.Clear();
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Error");
}

TEST_F(LocalizationTest, CheckRtl) {
  struct Case {
    const WChar* value;
    bool rtl;
  } cases[] = {{W("RTL"), true}, {W("RTLX"), false}, {W("rtl"), false}, {W("LTR"), false}};
  WString key = Key("$", W("LTR"), W("LTR"));
  for (const Case& c : cases) {
    LoadSection((Wide(kMarker) + W("\n")) + key + W("=\"") + c.value + W("\"\n"));
    localization.CheckRtl();
    EXPECT_EQ(localization.rtl, c.rtl) << U8(c.value);
  }
  localization.Clear();
  localization.CheckRtl();
  EXPECT_FALSE(localization.rtl);
}

TEST_F(LocalizationTest, DialogScaleLine) {
  struct Case {
    const WChar* value;  // null: no scale line
    int sx, sy;
    bool active;
  } cases[] = {
      {nullptr, 100, 100, false},
      {W("120*100"), 120, 100, true},
      {W("100*100"), 100, 100, false},
      {W("100*130"), 100, 130, true},
      {W("150"), 100, 100, false},
      {W("*150"), 0, 150, true},
      {W("90*"), 90, 0, true},
      {W(" 120*100"), 0, 100, true},
      {W("99999999999*5"), INT32_MAX, 5, true},
  };
  WString key = Key("$", W("REPLACEFILEDLG"), W(""));
  for (const Case& c : cases) {
    WString section = Wide(kMarker) + W("\n");
    if (c.value != nullptr) section += key + W("=\"") + c.value + W("\"\n");
    LoadSection(section);
    int sx = -1, sy = -1;
    bool active = localization.DialogScale(W("REPLACEFILEDLG"), &sx, &sy);
    const char* name = c.value ? "value" : "none";
    EXPECT_EQ(sx, c.sx) << name << " " << (c.value ? U8(c.value) : "");
    EXPECT_EQ(sy, c.sy) << name;
    EXPECT_EQ(active, c.active) << name;
    // Other dialogs have no scale.
    EXPECT_FALSE(localization.DialogScale(W("STARTDLG"), &sx, &sy));
  }
}

// ---- Sections in files ----

TEST_F(LocalizationTest, LoadsAnsiAndUtf16SectionsFromFiles) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_load"));
  std::string line = "664abaa4=\"Fehler \\\"x\\\"\"\r\n";
  struct Case {
    const char* name;
    std::string bytes;
    MessagesForm form;
    int64_t offset;
  } cases[] = {
      {"ansi", std::string(1000, 'M') + kMarker + "\r\n" + line, MessagesForm::Ansi, 1000},
      {"utf16", std::string(1001, 'M') + Utf16Bytes(Wide(kMarker + "\r\n" + line)),
       MessagesForm::Utf16, 1001},
      // The marker at the start of a file; a first line straight after it.
      {"start", kMarker + "\n" + line, MessagesForm::Ansi, 0},
      // A UTF-16 marker starting 22 bytes before the end of the first block.
      {"utf16-edge", std::string(8170, 'M') + Utf16Bytes(Wide(kMarker + "\r\n" + line)),
       MessagesForm::Utf16, 8170},
  };
  for (const Case& c : cases) {
    WString name = folder.Join(Wide(c.name).c_str());
    WriteBytes(name, c.bytes);
    MessagesLocation where = FindMessagesSection(name.c_str());
    EXPECT_EQ(int(where.form), int(c.form)) << c.name;
    EXPECT_EQ(where.offset, c.offset) << c.name;
    localization.Load(name.c_str());
    EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Fehler \"x\"") << c.name;
    localization.Clear();
  }
  // Missing file, no marker, and an archive signature before the marker: no section.
  localization.Load(folder.Join(W("missing")).c_str());
  EXPECT_FALSE(localization.HasSection());
  WriteBytes(folder.Join(W("none")), std::string(20000, 'M'));
  localization.Load(folder.Join(W("none")).c_str());
  EXPECT_FALSE(localization.HasSection());
  std::string signature = std::string("Zib") + "!\x1A\x07";
  WriteBytes(folder.Join(W("sig")),
             std::string(100, 'M') + signature + std::string(100, 'M') + kMarker + "\n" + line);
  localization.Load(folder.Join(W("sig")).c_str());
  EXPECT_FALSE(localization.HasSection());
  WriteBytes(folder.Join(W("sig-after")), kMarker + "\n" + line + signature);
  localization.Load(folder.Join(W("sig-after")).c_str());
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Fehler \"x\"");
}

// A module file that fails under the search gives no section; the failure's exit code stays
// recorded, and no stop is left behind for the rest of the start-up.
TEST_F(LocalizationTest, FailingFileGivesNoSectionAndLeavesNoStop) {
  const WChar* failing;
  if (!FailingFile(&failing)) GTEST_SKIP() << "no failing file on this system";
  SinkScope scope;
  EXPECT_EQ(int(FindMessagesSection(failing).form), int(MessagesForm::None));
  localization.Load(failing);
  EXPECT_FALSE(localization.HasSection());
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_FATAL);
  EXPECT_FALSE(errorHandler.Stopped());
  ScratchFolder folder(W("l10n_after_failure"));
  WString name = folder.Join(W("module"));
  WriteBytes(name, kMarker + "\n664abaa4=\"Fehler\"\r\n");
  localization.Load(name.c_str());
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Fehler");
}

// Found by the messages fuzz target: no units at all (a null pointer with a count of 0).
TEST_F(LocalizationTest, NoUnitsGiveAnEmptySection) {
  localization.LoadUnits(nullptr, 0);
  EXPECT_EQ(localization.Count(), 0u);
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Error");
  localization.Clear();
}

// In a signed module the section is looked for, and read, only in front of the certificate
// table, which the signature does not cover.
TEST_F(LocalizationTest, SignedModuleSectionEndsAtTheCertificateTable) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_signed"));
  std::string section = kMarker + "\n664abaa4=\"Fehler\"\n";
  std::string planted = kMarker + "\n664abaa4=\"Planted\"\n";
  std::string table = std::string(8, 'T') + planted;
  WriteBytes(folder.Join(W("planted")), SignedPeHead(1024, uint32_t(table.size())) + table);
  localization.Load(folder.Join(W("planted")).c_str());
  EXPECT_FALSE(localization.HasSection());

  // A section cut by the table: its line inside the table is not read.
  uint32_t tableAt = uint32_t(1024 + section.size());
  std::string cut = "664abaa4=\"Planted\"\n";
  WriteBytes(folder.Join(W("cut")),
             SignedPeHead(tableAt, uint32_t(8 + cut.size())) + section + std::string(8, 'T') + cut);
  localization.Load(folder.Join(W("cut")).c_str());
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Fehler");

  WriteBytes(folder.Join(W("bad")), SignedPeHead(1024, 1 << 20) + section);
  localization.Load(folder.Join(W("bad")).c_str());
  EXPECT_FALSE(localization.HasSection());
  localization.Clear();
}

TEST_F(LocalizationTest, AnsiSectionUsesTheAnsiCodePage) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_ansi"));
  std::string value =
      "Schlie\xDF"
      "en \xE4";
  WriteBytes(folder.Join(W("ansi")), kMarker + "\n664abaa4=\"" + value + "\"\n");
  localization.Load(folder.Join(W("ansi")).c_str());
  WChar expected[64];
  AnsiToWide(value.c_str(), expected, 64);
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), U8(expected));
}

TEST_F(LocalizationTest, SearchCoversExactly128Blocks) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_blocks"));
  // Blocks of 8192 bytes start every 8176 bytes; the last position tested is 128 * 8176.
  const int64_t lastTested = 128 * 8176;
  struct Case {
    int64_t offset;
    bool utf16;
    bool found;
  } cases[] = {
      {lastTested, false, true},    {lastTested + 1, false, false}, {lastTested, true, true},
      {lastTested - 8, true, true}, {lastTested + 1, true, false},  {8176 * 5 + 8175, false, true},
  };
  for (const Case& c : cases) {
    std::string body = kMarker + "\n664abaa4=\"Fehler\"\n";
    std::string bytes =
        std::string(size_t(c.offset), 'M') + (c.utf16 ? Utf16Bytes(Wide(body)) : body);
    WString name = folder.Join(W("big"));
    WriteBytes(name, bytes);
    MessagesLocation where = FindMessagesSection(name.c_str());
    EXPECT_EQ(where.form != MessagesForm::None, c.found) << c.offset << (c.utf16 ? " utf16" : "");
    if (c.found) {
      EXPECT_EQ(where.offset, c.offset) << c.offset;
    }
  }
}

TEST_F(LocalizationTest, UnitLimitAtTheBoundary) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_limit"));
  // A filler line, then the line of "Error" whose 10-unit start (key, '=', quotation mark) ends
  // exactly at the last kept unit (shift 0) or one unit later (shift 1).
  for (bool utf16 : {false, true}) {
    for (int shift : {0, 1}) {
      std::string head = kMarker + "\n";
      size_t keyStart = MESSAGES_MAX_UNITS - 10 + size_t(shift);
      std::string filler(keyStart - head.size() - 1, 'f');
      std::string body = head + filler + "\n664abaa4=\"Fehler\"\n";
      std::string bytes = utf16 ? Utf16Bytes(Wide(body)) : body;
      WString name = folder.Join(W("limit"));
      WriteBytes(name, bytes);
      localization.Load(name.c_str());
      ASSERT_TRUE(localization.HasSection());
      EXPECT_LE(localization.Count(), MESSAGES_MAX_UNITS);
      // Shift 0: the value is empty (cut right after the quotation mark); shift 1: no match.
      EXPECT_EQ(U8(GetMsg(MSG_ERROR)), shift == 0 ? "" : "Error")
          << (utf16 ? "utf16 " : "ansi ") << shift;
      localization.Clear();
    }
  }
  // A 0 unit ends the section: lines after it are not seen.
  WString name = folder.Join(W("zero"));
  WriteBytes(name, kMarker + "\n" + std::string(1, '\0') + "664abaa4=\"Fehler\"\n");
  localization.Load(name.c_str());
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Error");
}

TEST(MessagesSearch, TheModuleCodeHoldsNoMarkerOrSignature) {
  // The search runs over the module file itself, so the code that searches must not contain
  // the marker or the archive signature it looks for.
  WChar self[PATH_UNITS];
  ASSERT_NE(os::GetProgramPath(self, PATH_UNITS), 0u);
  EXPECT_EQ(int(FindMessagesSection(self).form), int(MessagesForm::None));
}

// ---- Screen scale ----

namespace {
int fakeDpiX = 96, fakeDpiY = 96, dpiReads = 0;
int FakeDpi(bool horizontal) {
  ++dpiReads;
  return horizontal ? fakeDpiX : fakeDpiY;
}
}  // namespace

TEST(ScreenScale, Arithmetic) {
  struct Case {
    int32_t value, dpi, expected;
  } cases[] = {
      {100, 96, 100},
      {100, 144, 150},
      {100, 120, 125},
      {100, 119, 123},
      {-7, 144, -10},
      {100, 0, 0},
      {INT32_MAX, 192, INT32_MAX},
      {INT32_MIN, 192, INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaleByDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  EXPECT_EQ(ScalePercent(391, 120), 469);
  EXPECT_EQ(ScalePercent(-55, 120), -66);
  EXPECT_EQ(ScalePercent(INT32_MAX, INT32_MAX), INT32_MAX);
}

TEST(ScreenScale, HighDpiAndReading) {
  struct Case {
    int x, y;
    bool high;
  } cases[] = {
      {96, 96, false}, {119, 96, false}, {120, 96, true}, {96, 120, true}, {144, 144, true}};
  for (const Case& c : cases) {
    fakeDpiX = c.x, fakeDpiY = c.y;
    SetScreenDpiReader(FakeDpi);
    EXPECT_EQ(IsHighDpi(), c.high) << c.x << "x" << c.y;
    EXPECT_EQ(ScaleX(100), ScaleByDpi(100, c.x));
    EXPECT_EQ(ScaleY(100), ScaleByDpi(100, c.y));
  }
  // Read once and kept; a value that could not be read (0) is read again.
  fakeDpiX = 144;
  SetScreenDpiReader(FakeDpi);
  dpiReads = 0;
  EXPECT_EQ(ScaleX(100), 150);
  fakeDpiX = 96;
  EXPECT_EQ(ScaleX(100), 150);
  EXPECT_EQ(dpiReads, 1);
  fakeDpiY = 0;
  EXPECT_EQ(ScaleY(100), 0);
  fakeDpiY = 120;
  EXPECT_EQ(ScaleY(100), 125);
  EXPECT_EQ(dpiReads, 3);
  SetScreenDpiReader(nullptr);
}

TEST(DialogLayout, DialogAndChildRectangles) {
  // Outer 400 x 200 at (100, 100), client 390 x 170: frame 10 x 30.
  LayoutRect window{100, 100, 499, 299}, client{0, 0, 390, 170};
  struct Case {
    LayoutRect window;
    int sx, sy;
    LayoutBox box;
  } cases[] = {
      {window, 120, 100, {61, 100, 478, 200}},
      {window, 100, 150, {100, 58, 400, 285}},
      {{10, 5, 409, 204}, 120, 150, {0, 0, 478, 285}},  // raised to 0 when negative
      {window, 100, 100, {100, 100, 400, 200}},
  };
  for (const Case& c : cases) {
    LayoutBox box = ScaleDialogRect(c.window, client, c.sx, c.sy);
    EXPECT_EQ(box.x, c.box.x) << c.sx << "*" << c.sy;
    EXPECT_EQ(box.y, c.box.y) << c.sx << "*" << c.sy;
    EXPECT_EQ(box.width, c.box.width) << c.sx << "*" << c.sy;
    EXPECT_EQ(box.height, c.box.height) << c.sx << "*" << c.sy;
  }
  // A control at screen (120, 150)-(219, 174) in the resized dialog at (61, 100).
  LayoutBox child = ScaleChildRect({120, 150, 219, 174}, {61, 100, 538, 299}, 10, 27, 120, 100);
  EXPECT_EQ(child.x, 64);  // (120 - 5 - 61) * 1.2 = 64.8
  EXPECT_EQ(child.y, 23);
  EXPECT_EQ(child.width, 120);
  EXPECT_EQ(child.height, 25);
}

// A scaled dialog larger than the work area is made smaller by one factor for both sides, and
// moved into the area.
TEST(DialogLayout, ScaleFitsTheWorkArea) {
  // Client 850 x 545, frame 8 x 30 (the start dialog at 144 dpi).
  LayoutRect client{0, 0, 850, 545};
  struct Case {
    int sx, sy;        // the scale line's
    int areaW, areaH;  // the work area
    int fitX, fitY;
  } cases[] = {
      {150, 150, 1280, 1024, 149, 149},  // 1275 + 8 wide: (1280 - 8) / 1275 of 150
      {100, 100, 1280, 1024, 100, 100},  // fits: unchanged
      {80, 80, 1280, 1024, 80, 80},
      {300, 100, 1280, 1024, 149, 49},  // too wide only, and both sides shrink alike
      {100, 300, 1280, 800, 47, 141},   // too high: (800 - 30) / 1635 of both
      {150, 150, 0, 0, 150, 150},       // no area: left alone
      {150, 150, 8, 1024, 150, 150},    // no room beside the frame
  };
  for (const Case& c : cases) {
    int sx = c.sx, sy = c.sy;
    FitScaleToArea(client, 8, 30, c.areaW, c.areaH, &sx, &sy);
    EXPECT_EQ(std::make_pair(sx, sy), std::make_pair(c.fitX, c.fitY))
        << c.sx << "*" << c.sy << " in " << c.areaW << "x" << c.areaH;
    if (c.areaW > 8 && c.areaH > 30) {
      EXPECT_LE(ScalePercent(client.right, sx) + 8, c.areaW);
      EXPECT_LE(ScalePercent(client.bottom, sy) + 30, c.areaH);
    }
  }

  LayoutRect area{0, 0, 1280, 984};  // a task bar below
  struct Move {
    LayoutBox box, moved;
  } moves[] = {
      {{-100, -20, 800, 600}, {0, 0, 800, 600}},
      {{700, 500, 800, 600}, {480, 384, 800, 600}},
      {{100, 100, 800, 600}, {100, 100, 800, 600}},
      {{100, 100, 1400, 1000}, {0, 0, 1400, 1000}},  // larger than the area: its corner
  };
  for (const Move& m : moves) {
    LayoutBox box = KeepInArea(m.box, area);
    EXPECT_EQ(std::make_pair(box.x, box.y), std::make_pair(m.moved.x, m.moved.y))
        << m.box.x << "," << m.box.y;
    EXPECT_EQ(std::make_pair(box.width, box.height), std::make_pair(m.box.width, m.box.height));
  }
}
