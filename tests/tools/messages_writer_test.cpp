// The messages tool's writer: input parsing, section text, both byte forms and the limits, read
// back through Load.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "tests/support/test_util.h"
#include "tools/kestov-messages/messages_writer.h"
#include "ui/localization.h"

namespace {

void WriteBytes(const WString& name, const std::string& bytes) {
  File f;
  ASSERT_TRUE(f.Create(name.c_str(), 0));
  EXPECT_TRUE(f.Write(bytes.data(), uint32_t(bytes.size())));
  ASSERT_TRUE(f.Close());
}

WString TranslatedBy(const char* kind, const WChar* context, const WChar* text) {
  WChar out[512];
  localization.Translate(text, out, 512, kind, context);
  return out;
}

}  // namespace

TEST(MessagesWriter, RoundTripThroughLoadInBothForms) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_writer"));
  const std::string input =
      "\xEF\xBB\xBF# German\r\n"
      "s\tError\tFehler\r\n"
      "\n"
      "$LICENSEDLG\tAccept\tAnnehmen\n"
      "$STARTDLG\t&Install\t&Installieren\n"
      "s\tLine\\none\tZeile\\neins mit \\\\ und \"Zitat\" und\\tTab\n"
      "scale\tREPLACEFILEDLG\t120*100\n"
      "rtl\n"
      "s\tUmlaut\tSchlie\xC3\x9F"
      "en\n";
  std::vector<MessageEntry> entries;
  std::string error;
  ASSERT_TRUE(ParseMessagesInput(input, entries, error)) << error;
  ASSERT_EQ(entries.size(), 7u);
  WString text;
  ASSERT_TRUE(BuildSectionText(entries, text, error)) << error;

  struct Check {
    const char* kind;
    const WChar* context;
    const WChar* text;
    WString expected;
  } checks[] = {
      {"s", nullptr, W("Error"), W("Fehler")},
      {"$", W("LICENSEDLG"), W("Accept"), W("Annehmen")},
      {"$", W("STARTDLG"), W("&Install"), W("&Installieren")},
      {"s", nullptr, W("Line\none"), W("Zeile\neins mit \\ und \"Zitat\" und\tTab")},
      {"$", W("REPLACEFILEDLG"), W(""), W("120*100")},
      {"$", W("LTR"), W("LTR"), W("RTL")},
      {"s", nullptr, W("Umlaut"),
       Wide("Schlie\xC3\x9F"
            "en")},
  };
  for (MessagesForm form : {MessagesForm::Utf16, MessagesForm::Ansi}) {
    const char* formName = form == MessagesForm::Ansi ? "ansi" : "utf16";
    std::string bytes;
    ASSERT_TRUE(EncodeSection(text, form, bytes, error)) << formName << ": " << error;
    // Behind a stand-in module and followed by other data (an archive would come here).
    WString name = folder.Join(W("module.bin"));
    WriteBytes(name, std::string(3000, 'M') + bytes + "PK\x03\x04\x14" + std::string(1, '\0'));
    EXPECT_EQ(int(FindMessagesSection(name.c_str()).form), int(form)) << formName;
    localization.Load(name.c_str());
    for (const Check& c : checks)
      EXPECT_EQ(U8(TranslatedBy(c.kind, c.context, c.text).c_str()), U8(c.expected.c_str()))
          << formName << " " << U8(c.text);
    localization.CheckRtl();
    EXPECT_TRUE(localization.rtl) << formName;
    int sx = 0, sy = 0;
    EXPECT_TRUE(localization.DialogScale(W("REPLACEFILEDLG"), &sx, &sy));
    EXPECT_EQ(sx, 120);
    EXPECT_EQ(sy, 100);
    localization.Clear();
  }
}

TEST(MessagesWriter, BadInputLines) {
  struct Case {
    const char* input;
    const char* error;  // expected start of the message
  } cases[] = {
      {"s\tError\n", "line 1:"},
      {"# c\ns\tError\tFehler\tmore\n", "line 2:"},
      {"x\tError\tFehler\n", "line 1:"},
      {"$\tError\tFehler\n", "line 1:"},
      {"\n\nscale\t\t120*100\n", "line 3:"},
  };
  for (const Case& c : cases) {
    std::vector<MessageEntry> entries;
    std::string error;
    EXPECT_FALSE(ParseMessagesInput(c.input, entries, error)) << c.input;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.input << " gave " << error;
  }
  std::vector<MessageEntry> entries;
  std::string error;
  ASSERT_TRUE(
      ParseMessagesInput("s\tError\tA\x0C"
                         "B\n",
                         entries, error));
  WString text;
  EXPECT_FALSE(BuildSectionText(entries, text, error));
}

TEST(MessagesWriter, EncodingLimits) {
  char marker[14];
  GetMessagesMarker(marker);
  WString head;
  for (int i = 0; marker[i] != 0; ++i) head += WChar(marker[i]);
  struct Case {
    size_t units;
    MessagesForm form;
    bool ok;
  } cases[] = {
      {MESSAGES_MAX_UNITS, MessagesForm::Utf16, true},
      {MESSAGES_MAX_UNITS + 1, MessagesForm::Utf16, false},
      {MESSAGES_MAX_UNITS, MessagesForm::Ansi, true},
      {MESSAGES_MAX_UNITS + 1, MessagesForm::Ansi, false},
  };
  for (const Case& c : cases) {
    WString text = head + WString(c.units - head.size(), 'x');
    std::string bytes, error;
    EXPECT_EQ(EncodeSection(text, c.form, bytes, error), c.ok) << c.units << " " << error;
    if (c.ok) {
      EXPECT_EQ(bytes.size(), c.form == MessagesForm::Utf16 ? 2 * c.units + 2 : c.units + 1);
    }
  }
  // A character without an ANSI form cannot be written as ANSI, but as UTF-16.
  WString cyrillic = head + W("\r\n") + WChar(0x0414);
  std::string bytes, error;
  EXPECT_FALSE(EncodeSection(cyrillic, MessagesForm::Ansi, bytes, error));
  EXPECT_TRUE(EncodeSection(cyrillic, MessagesForm::Utf16, bytes, error));
}

TEST(MessagesWriter, TrailingEndRecordAndTemplate) {
  std::string record = std::string("PK\x05\x06", 4) + std::string(16, '\0');
  struct Case {
    std::string tail;
    int64_t expected;
  } cases[] = {
      {"xx" + record + std::string(2, '\0'), 2},
      {"xx" + record + std::string("\x03\0abc", 5), 2},
      {"xx" + record + std::string("\x03\0ab", 4), -1},  // comment runs past the end
      {"xx" + record + std::string(2, '\0') + "y", -1},
      {"short", -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindTrailingEndRecord(c.tail, 100), c.expected < 0 ? -1 : 100 + c.expected);

  EXPECT_EQ(TemplateFromStringTable("# c\n150\tError\n151\tA\\nB\n"),
            "# 150\ns\tError\tError\n# 151\ns\tA\\nB\tA\\nB\n");
  // The named form of res/messages.txt; an id without a text has no line.
  EXPECT_EQ(TemplateFromStringTable("150\tERROR\tError\n516\tSEEK_ERROR\t\n"),
            "# 150\ns\tError\tError\n");
  // The dialog texts of a resource script: title and controls in order, empty and repeated
  // texts left out, "" as a quote, and each dialog's scale line.
  EXPECT_EQ(
      TemplateFromDialogs("// c\r\nSTARTDLG DIALOGEX 0, 0, 10, 10\r\nCAPTION \"Setup\"\r\n"
                          "BEGIN\r\n  CONTROL \"\", 1, CLASS_STATIC, 0, 0, 0, 1, 1\r\n"
                          "  CONTROL \"&Install\", IDOK, CLASS_BUTTON, 0, 0, 0, 1, 1\r\n"
                          "  CONTROL \"&Install\", 3, CLASS_BUTTON, 0, 0, 0, 1, 1\r\n"
                          "END\r\nLICENSEDLG DIALOG 0, 0, 9, 9\r\nBEGIN\r\n"
                          "  CONTROL \"Say \"\"yes\"\"\", 2, CLASS_STATIC, 0, 0, 0, 1, 1\r\n"
                          "END\r\n"),
      "\n# ---- STARTDLG ----\n# STARTDLG title\n$STARTDLG\tSetup\tSetup\n"
      "# STARTDLG control\n$STARTDLG\t&Install\t&Install\n"
      "# scale of STARTDLG (width*height in percent)\n# scale\tSTARTDLG\t100*100\n"
      "\n# ---- LICENSEDLG ----\n# LICENSEDLG control\n$LICENSEDLG\tSay \"yes\"\tSay \"yes\"\n"
      "# scale of LICENSEDLG (width*height in percent)\n# scale\tLICENSEDLG\t100*100\n");
}

TEST(MessagesWriter, AppendToModule) {
  SinkScope scope;
  ScratchFolder folder(W("l10n_append"));
  auto section = [](const char* translation) {
    std::vector<MessageEntry> entries;
    std::string error, bytes;
    WString text;
    EXPECT_TRUE(ParseMessagesInput(std::string("s\tError\t") + translation + "\n", entries, error));
    EXPECT_TRUE(BuildSectionText(entries, text, error));
    EXPECT_TRUE(EncodeSection(text, MessagesForm::Utf16, bytes, error));
    return bytes;
  };
  WString module = folder.Join(W("module.exe"));
  WriteBytes(module, std::string(5000, 'M'));
  std::string error;
  ASSERT_TRUE(AppendSection(module, section("Fehler"), false, error)) << error;
  EXPECT_EQ(FindMessagesSection(module.c_str()).offset, 5000);
  // A second section needs --replace, which cuts the module at the first one.
  EXPECT_FALSE(AppendSection(module, section("Erreur"), false, error));
  EXPECT_NE(error.find("--replace"), std::string::npos) << error;
  ASSERT_TRUE(AppendSection(module, section("Erreur"), true, error)) << error;
  localization.Load(module.c_str());
  EXPECT_EQ(U8(GetMsg(MSG_ERROR)), "Erreur");
  localization.Clear();
  // A module that already ends with an archive is left alone.
  WString withArchive = folder.Join(W("witharchive.exe"));
  std::string archive = std::string("PK\x05\x06", 4) + std::string(16, '\0') + "\x02\0hi";
  WriteBytes(withArchive, std::string(100, 'M') + std::string(archive.data(), 24));
  EXPECT_FALSE(AppendSection(withArchive, section("Fehler"), false, error));
  EXPECT_EQ(int(FindMessagesSection(withArchive.c_str()).form), int(MessagesForm::None));
  EXPECT_FALSE(AppendSection(folder.Join(W("missing.exe")), section("x"), false, error));
}
