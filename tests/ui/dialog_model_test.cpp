// The dialogs' model without a window: progress percentage, digits, help text, the first
// information line and the overwrite answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/strutil.h"
#include "tests/support/test_util.h"
#include "ui/dialog_model.h"

TEST(PercentOf, Table) {
  struct Case {
    uint64_t done, total;
    unsigned expected;
  };
  const Case cases[] = {
      {0, 0, 0},
      {5, 0, 0},
      {0, 10, 0},
      {5, 10, 50},
      {10, 10, 100},
      {11, 10, 100},  // beyond the total
      {1000000, 2000000, 50},
      {1000001, 2000000, 50},        // both shifted by 8 bits first
      {3ull << 32, 6ull << 32, 50},  // above 4 GiB
      {(6ull << 32) - 1, 6ull << 32, 99},
      {999999, 1000000, 99},
      {~0ull, ~0ull, 100},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PercentOf(c.done, c.total), c.expected) << c.done << " of " << c.total;
}

TEST(DecimalDigits, Table) {
  struct Case {
    uint64_t value;
    size_t size;
    const char* expected;
  };
  const Case cases[] = {
      {0, 50, "0"},
      {7, 50, "7"},
      {1234567, 50, "1234567"},
      {18446744073709551615ull, 50, "18446744073709551615"},
      {1234567, 4, "123"},  // cut, terminated
      {42, 1, ""},
  };
  for (const Case& c : cases) {
    WChar out[50];
    DecimalDigits(c.value, out, c.size);
    EXPECT_EQ(U8(out), c.expected) << c.value << " into " << c.size;
  }
}

TEST(HelpText, InstallerAndArchive) {
  WChar text[2048];
  BuildHelpText(true, text, 2048);
  std::string installer = U8(text);
  EXPECT_EQ(installer.rfind(" <ul><li>Press <b>Install</b>", 0), 0u) << installer;
  EXPECT_EQ(installer.find("<b>Extract</b>"), std::string::npos);
  EXPECT_NE(installer.find(" created automatically before extraction.</li></ul>"),
            std::string::npos);

  BuildHelpText(false, text, 2048);
  std::string archive = U8(text);
  EXPECT_EQ(archive.rfind(" <ul><li>Press <b>Extract</b>", 0), 0u) << archive;
  EXPECT_EQ(archive.find("<b>Install</b>"), std::string::npos);
  // Each of the six pieces stands behind one space.
  EXPECT_NE(archive.find("destination folder from the folders tree. It can be also entered "
                         "manually.</li><br><br> <li>If"),
            std::string::npos)
      << archive;
}

TEST(DestinationLine, Quoting) {
  struct Case {
    const char* destination;
    bool tempMode;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\Apps", false, "Extracting files to C:\\Apps folder"},
      {"C:\\My Apps", false, "Extracting files to \"C:\\My Apps\" folder"},
      {"\"C:\\My Apps\"", false, "Extracting files to \"C:\\My Apps\" folder"},  // already quoted
      {"\"C:\\My Apps", false, "Extracting files to \"\"C:\\My Apps\" folder"},  // only half
      {"C:\\My Apps", true, "Extracting files to temporary folder"},
  };
  for (const Case& c : cases) {
    WChar out[2176];
    FormatDestinationLine(Wide(c.destination).c_str(), c.tempMode, out, 2176);
    EXPECT_EQ(U8(out), c.expected) << c.destination;
  }
}

TEST(DestinationLine, LongDestinationIsCut) {
  std::basic_string<WChar> destination(2100, 'a');
  destination[10] = ' ';
  WChar out[2176];
  FormatDestinationLine(destination.c_str(), false, out, 2176);
  std::string line = U8(out);
  // The quoted destination is cut to 2047 units, closing quote included in the cut.
  EXPECT_EQ(line.size(), std::string("Extracting files to  folder").size() + 2047);
}

namespace {

// Answers the prompts from two scripts and records what was asked.
class ScriptedPrompts : public OverwritePrompts {
 public:
  std::vector<int> replaceAnswers;
  std::vector<bool> renameAnswers;
  std::string renameTo;
  int replaceAsked = 0, renameAsked = 0, cleared = 0;
  std::vector<std::string> shownPaths;

  int AskReplace(const WChar* path) override {
    shownPaths.push_back(U8(path));
    return replaceAnswers.at(replaceAsked++);
  }
  bool AskRename(WChar* path) override {
    bool ok = renameAnswers.at(renameAsked++);
    if (ok && !renameTo.empty()) CopyString(path, Wide(renameTo).c_str(), PATH_UNITS);
    return ok;
  }
  void ClearAttributes(const WChar*) override { ++cleared; }
};

}  // namespace

TEST(DecideOverwrite, Answers) {
  struct Case {
    const char* name;
    bool overwriteAll, skipAll;
    std::vector<int> replaceAnswers;
    std::vector<bool> renameAnswers;
    const char* renameTo;
    WChar expected;
    bool overwriteAllAfter, skipAllAfter, cancelAfter;
    int cleared;
    const char* pathAfter;
  };
  const Case cases[] = {
      {"yes", false, false, {REPLACE_YES}, {}, "", 'Y', false, false, false, 1, "a.txt"},
      {"yes to all",
       false,
       false,
       {REPLACE_YES_TO_ALL},
       {},
       "",
       'Y',
       true,
       false,
       false,
       1,
       "a.txt"},
      {"no", false, false, {REPLACE_NO}, {}, "", 'N', false, false, false, 0, "a.txt"},
      {"no to all", false, false, {REPLACE_NO_TO_ALL}, {}, "", 'N', false, true, false, 0, "a.txt"},
      {"cancel", false, false, {REPLACE_CANCEL}, {}, "", 'C', false, false, true, 0, "a.txt"},
      {"unknown result", false, false, {0}, {}, "", 'N', false, false, false, 0, "a.txt"},
      {"rename ok",
       false,
       false,
       {REPLACE_RENAME},
       {true},
       "b.txt",
       'R',
       false,
       false,
       false,
       0,
       "b.txt"},
      {"rename ok unchanged",
       false,
       false,
       {REPLACE_RENAME},
       {true},
       "",
       'R',
       false,
       false,
       false,
       0,
       "a.txt"},
      {"rename cancelled asks again",
       false,
       false,
       {REPLACE_RENAME, REPLACE_NO},
       {false},
       "",
       'N',
       false,
       false,
       false,
       0,
       "a.txt"},
      {"overwrite all set", true, false, {}, {}, "", 'Y', true, false, false, 1, "a.txt"},
      {"skip all set", false, true, {}, {}, "", 'N', false, true, false, 0, "a.txt"},
      {"overwrite all wins over skip all",
       true,
       true,
       {},
       {},
       "",
       'Y',
       true,
       true,
       false,
       1,
       "a.txt"},
  };
  for (const Case& c : cases) {
    SinkScope scope;
    ScriptedPrompts prompts;
    prompts.replaceAnswers = c.replaceAnswers;
    prompts.renameAnswers = c.renameAnswers;
    prompts.renameTo = c.renameTo;
    bool overwriteAll = c.overwriteAll, skipAll = c.skipAll;
    WChar path[PATH_UNITS];
    CopyString(path, W("a.txt"), PATH_UNITS);
    WChar answer = DecideOverwrite(path, overwriteAll, skipAll, prompts);
    EXPECT_EQ(char(answer), char(c.expected)) << c.name;
    EXPECT_EQ(overwriteAll, c.overwriteAllAfter) << c.name;
    EXPECT_EQ(skipAll, c.skipAllAfter) << c.name;
    EXPECT_EQ(cancelRequested, c.cancelAfter) << c.name;
    EXPECT_EQ(prompts.cleared, c.cleared) << c.name;
    EXPECT_EQ(U8(path), c.pathAfter) << c.name;
    EXPECT_EQ(prompts.replaceAsked, int(c.replaceAnswers.size())) << c.name;
    for (const std::string& shown : prompts.shownPaths) EXPECT_EQ(shown, "a.txt") << c.name;
  }
}

TEST(DecideOverwrite, AllAnswersHoldForLaterConflicts) {
  SinkScope scope;
  ScriptedPrompts prompts;
  prompts.replaceAnswers = {REPLACE_YES_TO_ALL};
  bool overwriteAll = false, skipAll = false;
  WChar path[PATH_UNITS];
  for (int i = 0; i < 3; ++i) {
    CopyString(path, W("x"), PATH_UNITS);
    EXPECT_EQ(char(DecideOverwrite(path, overwriteAll, skipAll, prompts)), 'Y');
  }
  EXPECT_EQ(prompts.replaceAsked, 1);
  EXPECT_EQ(prompts.cleared, 3);

  ScriptedPrompts skipping;
  skipping.replaceAnswers = {REPLACE_NO_TO_ALL};
  overwriteAll = skipAll = false;
  for (int i = 0; i < 3; ++i) {
    CopyString(path, W("x"), PATH_UNITS);
    EXPECT_EQ(char(DecideOverwrite(path, overwriteAll, skipAll, skipping)), 'N');
  }
  EXPECT_EQ(skipping.replaceAsked, 1);
  EXPECT_EQ(skipping.cleared, 0);
}

TEST(KeepProgramFolder, AppendsTheFieldsLastPartUnlessChosen) {
  struct Case {
    const char* before;
    const char* chosen;
    const char* result;
  } cases[] = {
      {"C:\\Program Files\\Not Yet\\App", "C:\\Program Files", "C:\\Program Files\\App"},
      {"C:\\Program Files\\App", "D:\\Tools", "D:\\Tools\\App"},
      {"C:\\Program Files\\App\\", "D:\\", "D:\\App"},
      {"C:\\Program Files\\App", "D:\\Apps\\app", "D:\\Apps\\app"},
      {"C:\\Program Files\\App", "C:\\Program Files\\App", "C:\\Program Files\\App"},
      {"", "D:\\Tools", "D:\\Tools"},
      {"C:\\", "D:\\Tools", "D:\\Tools"},
      {"C:", "D:\\Tools", "D:\\Tools"},
  };
  for (const Case& c : cases) {
    WChar chosen[PATH_UNITS];
    CopyString(chosen, Wide(c.chosen).c_str(), PATH_UNITS);
    KeepProgramFolder(Wide(c.before).c_str(), chosen, PATH_UNITS);
    EXPECT_EQ(U8(chosen), c.result) << c.before << " + " << c.chosen;
  }
  // A result that would not fit leaves the choice as it is.
  WChar small[12];
  CopyString(small, W("D:\\Tools"), 12);
  KeepProgramFolder(W("C:\\Program Files\\Application"), small, 12);
  EXPECT_EQ(U8(small), "D:\\Tools");
}

TEST(RenamedPath, KeepsTheFolder) {
  struct Case {
    const char* path;
    const char* name;
    bool renamed;
    const char* result;
  } cases[] = {
      {"d1\\d2\\f.txt", "g.txt", true, "d1\\d2\\g.txt"},
      {"f.txt", "g.txt", true, "g.txt"},
      {"d1/f.txt", "g.txt", true, "d1/g.txt"},
      {"d1\\f.txt", "sub\\g.txt", true, "d1\\sub\\g.txt"},
      {"d1\\f.txt", "", false, "unchanged"},
  };
  for (const Case& c : cases) {
    WChar out[PATH_UNITS];
    CopyString(out, W("unchanged"), PATH_UNITS);
    EXPECT_EQ(RenamedPath(Wide(c.path).c_str(), Wide(c.name).c_str(), out, PATH_UNITS), c.renamed);
    EXPECT_EQ(U8(out), c.result) << c.path << " + " << c.name;
  }
}

TEST(ShortenFolderMiddle, KeepsTheNameWhole) {
  struct Case {
    const char* path;
    size_t cut;
    const char* expected;
  } cases[] = {
      {"C:\\abcdef\\f.txt", 0, "C:\\abcdef\\f.txt"},
      {"C:\\abcdef\\f.txt", 2, "C:\\a\u2026def\\f.txt"},  // the folder's middle
      {"C:\\abcdef\\f.txt", 3, "C:\\\u2026def\\f.txt"},
      {"C:\\abcdef\\f.txt", 9, "\u2026\\f.txt"},
      {"C:\\abcdef\\f.txt", 10, "\u2026f.txt"},  // the whole folder
      {"C:\\abcdef\\f.txt", 50, "\u2026f.txt"},
      {"f.txt", 3, "f.txt"},  // no folder: nothing to cut
  };
  for (const Case& c : cases) {
    WChar out[PATH_UNITS];
    ShortenFolderMiddle(Wide(c.path).c_str(), c.cut, out, PATH_UNITS);
    EXPECT_EQ(U8(out), c.expected) << c.path << " cut " << c.cut;
  }
  WChar small[8];  // a buffer too small gets the front, cut and terminated
  ShortenFolderMiddle(W("C:\\abcdef\\f.txt"), 2, small, 8);
  EXPECT_EQ(U8(small), "C:\\a\u2026de");
}

TEST(HtmlText, IsHtml) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"plain text", false},
      {"<b>bold</b>", true},
      {"a </>", true},  // ">" right behind "</"
      {"a <>", false},
      {"a </x>", true},                    // 2 units after the "<"
      {"a </123456789012345678>", false},  // 20 units after: too far
      {"a </12345678901234567>", true},    // 19 units after
      {"a </b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHtml(Wide(c.text).c_str()), c.expected) << c.text;
}

TEST(HtmlText, ToPlain) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"", ""},
      {"Hello  World", "Hello  World"},  // plain text keeps its blanks (a table's columns)
      {"Name      Licence\r\n  zlib    zlib", "Name      Licence\r\n  zlib    zlib"},
      {"Hello  World</b>", "Hello World"},   // HTML text makes a run one space
      {"Hello\r\nWorld", "Hello\r\nWorld"},  // plain text keeps its lines
      {"<b>Bold</b>\r\nnext", "Bold next"},  // HTML text joins them
      {"one</p>two<br>three</b>", "one\r\n\r\ntwo\r\nthree"},
      {"<style>b{x:1}</style>Text</b>", "Text"},
      {"a&nbsp;b&amp;c</b>", "abc"},
      {"AT&T</b>", "AT&T"},  // no ";" within 20 units
      {"<STYLE>x</Style>Y</b>", "Y"},
      {"unclosed <tag", "unclosed "},
      // No line starts with a space: not the first, nor one after a break or a paragraph.
      {" <ul><li>Press <b>Install</b> button.</li><br><br>", "Press Install button.\r\n\r\n"},
      {"<p>One</p>\r\n<p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
      {"a<br>\r\n  b<br> c</b>", "a\r\nb\r\nc"},
      {"Hello\r\n  World</b>", "Hello World"},
      // <pre> keeps its blanks and line breaks; a table's cells end with a tab, rows with a break.
      {"<p>A</p><pre>x  1\r\n  y 2</pre> z  w", "A\r\n\r\nx  1\r\n  y 2 z w"},
      {"<table><tr><td>zlib</td><td>1.3</td></tr>\r\n<tr><td>a</td><td>b</td></tr></table>",
       "zlib\t1.3\t\r\na\tb\t\r\n"},
      // What a word processor puts into its HTML: comments, metadata, a head with a title and
      // styles with attributes are no text.
      {"<html><head><title>Doc1</title><!--[if gte mso 9]><xml><o:DocumentProperties>"
       "<o:Author>me</o:Author></o:DocumentProperties></xml><![endif]-->"
       "<style type=\"text/css\">p {x:1}</style></head><body><p>Text</p></body></html>",
       "Text\r\n\r\n"},
      {"a<!-- hidden -->b<xml>meta</xml>c<script>x()</script>d</b>", "abcd"},
      {"<preface>a  b</preface>", "a b"},  // only <pre> itself keeps blanks
  };
  for (const Case& c : cases) {
    std::basic_string<WChar> text = Wide(c.text);
    std::basic_string<WChar> out(text.size() + 1, 0);
    HtmlToPlain(text.c_str(), out.data());
    EXPECT_EQ(U8(out.c_str()), c.expected) << c.text;
  }
}
