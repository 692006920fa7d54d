// The HTML document of the start and license texts, its UTF-8 stream, the plain form shown
// without a browser control, and when the license dialog is shown.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/test_util.h"
#include "ui/html_view.h"
#include "ui/license_dialog.h"
#include "ui/dialog_model.h"

namespace {

const std::string kHead =
    "<html><head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string Document(const std::string& text) {
  WChar* document = BuildHtmlDocument(Wide(text).c_str());
  EXPECT_NE(document, nullptr);
  std::string result = document != nullptr ? U8(document) : "";
  std::free(document);
  return result;
}

TEST(HtmlDocument, PlainAndHtmlTexts) {
  struct Case {
    const char* name;
    std::string text, document;
  } cases[] = {
      {"plain text gets the style and Arial 12", "Hello", kStyle + kHead + "Hello</html>"},
      {"blank line becomes a break", "Hello\r\n\r\nWorld",
       kStyle + kHead + "Hello<br>World</html>"},
      {"a single line break stays", "a\r\nb", kStyle + kHead + "a\r\nb</html>"},
      {"three blank lines", "a\r\n\r\n\r\n\r\nb", kStyle + kHead + "a<br><br><br>b</html>"},
      {"runs of spaces keep their width", "a  b   c",
       kStyle + kHead + "a &nbsp;b &nbsp;&nbsp;c</html>"},
      {"leading spaces kept", "  x", kStyle + kHead + " &nbsp;x</html>"},
      {"empty text", "", kStyle + kHead + "</html>"},
      {"closing bold tag counts as HTML", "<b>bold</b>  x\r\n\r\ny",
       kHead + "<b>bold</b>  x\r\n\r\ny</html>"},
      {"own opening tag after spaces", "   <HTML><body>x</body></HTML>",
       kHead + "<body>x</body></HTML>"},
      {"own opening tag, plain text", "<html>plain", kStyle + kHead + "plain"},
      {"'>' 19 units after '<'", "</" + std::string(17, 'a') + ">",
       kHead + "</" + std::string(17, 'a') + "></html>"},
      {"'>' 20 units after '<' is not HTML", "</" + std::string(18, 'a') + ">",
       kStyle + kHead + "</" + std::string(18, 'a') + "></html>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Document(c.text), c.document) << c.name;
}

TEST(HtmlDocument, NullTextCountsAsEmpty) {
  WChar* document = BuildHtmlDocument(nullptr);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(U8(document), kStyle + kHead + "</html>");
  std::free(document);
}

TEST(HtmlDocument, WorstCaseExpansionStaysInsideItsBuffer) {
  // Every space after the first becomes six units: the largest growth the conversion knows.
  std::string spaces(5000, ' ');
  std::string expected = kStyle + kHead + " ";
  for (int i = 1; i < 5000; ++i) expected += "&nbsp;";
  EXPECT_EQ(Document(spaces), expected + "</html>");
}

TEST(HtmlStream, Utf8BehindTheByteOrderMark) {
  const WChar* document = W("<p>\u00e9\u4e2d\U0001F600</p>");
  size_t size = HtmlStreamBytes(StrLen(document));
  std::vector<uint8_t> block(size, 0);
  EncodeHtmlStream(document, block.data(), size);
  std::vector<uint8_t> expected = {0xEF, 0xBB, 0xBF, '<',  'p',  '>', 0xC3, 0xA9, 0xE4, 0xB8,
                                   0xAD, 0xF0, 0x9F, 0x98, 0x80, '<', '/',  'p',  '>',  0};
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + expected.size()), expected);
  for (size_t i = expected.size(); i < size; ++i) ASSERT_EQ(block[i], 0);
}

std::string Plain(const std::string& text) {
  std::basic_string<WChar> wide = Wide(text);
  std::vector<WChar> out(wide.size() + 1);
  HtmlToPlain(wide.c_str(), out.data());
  return U8(out.data());
}

TEST(PlainFallback, WhatThePlaceholderShows) {
  struct Case {
    const char* name;
    std::string text, plain;
  } cases[] = {
      {"two paragraphs", "One</p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
      {"entity dropped from HTML", "<b>A</b> &amp; B", "A B"},
      {"'&' without ';' in 20 units stays", "<b>A</b> & " + std::string(20, 'b') + ";",
       "A & " + std::string(20, 'b') + ";"},
      {"line breaks of HTML become spaces", "<b>a</b>\r\n\r\nb", "a b"},
      {"line breaks of plain text stay", "a\r\n\r\nb", "a\r\n\r\nb"},
      {"style block skipped", "<style>p{x:1}</style>Text</p>", "Text\r\n\r\n"},
      {"break tag", "a<br>b</p>", "a\r\nb\r\n\r\n"},
      {"spaces of HTML made single", "<b>a</b>    b", "a b"},
      {"spaces of plain text kept", "a    b", "a    b"},
      {"spaces of a <pre> kept", "<pre>a    b</pre>", "a    b"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(c.text), c.plain) << c.name;
}

TEST(LicenseDialog, ShownUnlessSilentOneOrTheElevatedCopy) {
  struct Case {
    int silentMode;
    bool elevatedCopy;
    bool shown;
  } cases[] = {
      {0, false, true}, {2, false, true}, {1, false, false},
      {0, true, false}, {2, true, false}, {1, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(LicenseDialogWanted(c.silentMode, c.elevatedCopy), c.shown)
        << c.silentMode << " " << c.elevatedCopy;
}

}  // namespace
