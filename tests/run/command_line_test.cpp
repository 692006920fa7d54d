// NextToken and ParseCommandLine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process/sfx_options.h"
#include "run/command_line.h"
#include "tests/support/test_util.h"

namespace {

std::vector<std::string> Tokens(const std::string& line) {
  std::basic_string<WChar> text = Wide(line);
  std::vector<std::string> tokens;
  WChar token[TOKEN_UNITS];
  const WChar* p = text.c_str();
  while ((p = NextToken(p, token, TOKEN_UNITS)) != nullptr) tokens.push_back(U8(token));
  return tokens;
}

TEST(NextToken, SplitsAtBlanksOutsideQuotes) {
  struct Case {
    std::string line;
    std::vector<std::string> tokens;
  } cases[] = {
      {"a b\tc", {"a", "b", "c"}},
      {"  \t ", {}},
      {"", {}},
      {"\"C:\\My Folder\\sfx.exe\" -s", {"C:\\My Folder\\sfx.exe", "-s"}},
      {"-d\"C:\\My Folder\"", {"-dC:\\My Folder"}},
      {"\"-dC:\\My Folder\"", {"-dC:\\My Folder"}},
      {"\"-sp/S /D=x\"", {"-sp/S /D=x"}},
      {"\"-pa\"\"b\"", {"-pa\"b"}},
      {"-pa\"\"b", {"-pa\"b"}},
      {"\"\"", {"\""}},
      {"a\"b c\"d e", {"ab cd", "e"}},
      {"\"open quote runs to the end", {"open quote runs to the end"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens(c.line), c.tokens) << c.line;
}

TEST(NextToken, LongTokenKeepsItsStartAndIsPassedWhole) {
  std::string line = std::string(1500, 'x') + " next";
  std::vector<std::string> tokens = Tokens(line);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0], std::string(1023, 'x'));
  EXPECT_EQ(tokens[1], "next");
}

TEST(NextToken, WithoutBufferOnlyPasses) {
  const WChar* line = W("\"a b\" c");
  const WChar* p = NextToken(line, nullptr, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(U8(p), " c");
  EXPECT_EQ(NextToken(nullptr, nullptr, 0), nullptr);
}

struct Parsed {
  std::string destination = "";
  bool elevatedCopy = false;
  std::string password = "";
  int silentMode = 0;
  bool silentFromCommandLine = false;
  std::string parameters = "";
  bool quiet = false;
  std::string log = "";
  bool operator==(const Parsed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Parsed& p) {
  return out << "{d=" << p.destination << " el=" << p.elevatedCopy << " p=" << p.password
             << " s=" << p.silentMode << "/" << p.silentFromCommandLine << " sp=" << p.parameters
             << " sq=" << p.quiet << " log=" << p.log << "}";
}

Parsed Parse(const std::string& line) {
  sfxOptions = SfxOptions();
  ParseCommandLine(Wide(line).c_str());
  WChar password[PASSWORD_UNITS];
  sfxOptions.commandLinePassword.Get(password, PASSWORD_UNITS);
  Parsed p{U8(sfxOptions.commandLineDestination),
           sfxOptions.elevatedCopy,
           U8(password),
           sfxOptions.silentMode,
           sfxOptions.silentFromCommandLine,
           U8(sfxOptions.setupParameters),
           sfxOptions.quietMode,
           U8(sfxOptions.logPath)};
  sfxOptions = SfxOptions();
  return p;
}

TEST(ParseCommandLine, Switches) {
  struct Case {
    std::string line;
    Parsed parsed;
  } cases[] = {
      {"sfx.exe", {}},
      {"sfx.exe -d\"C:\\My Folder\"", {.destination = "C:\\My Folder"}},
      {"sfx.exe \"-dC:\\My Folder\"", {.destination = "C:\\My Folder"}},
      {"sfx.exe /DC:\\x", {.destination = "C:\\x"}},
      {"sfx.exe -dC:\\x -d", {}},
      {"sfx.exe -dC:\\a -dC:\\b", {.destination = "C:\\b"}},
      {"sfx.exe -el", {.elevatedCopy = true}},
      {"sfx.exe -EL", {.elevatedCopy = true}},
      {"sfx.exe /el", {.elevatedCopy = true}},
      {"sfx.exe -elx", {}},
      {"sfx.exe -e", {}},
      {"sfx.exe -psecret", {.password = "secret"}},
      {"sfx.exe \"-pa\"\"b\"", {.password = "a\"b"}},
      {"sfx.exe -pfirst -p", {}},
      {"sfx.exe -s", {.silentMode = 1, .silentFromCommandLine = true}},
      {"sfx.exe -s1", {.silentMode = 1, .silentFromCommandLine = true}},
      {"sfx.exe -s1x", {.silentMode = 1, .silentFromCommandLine = true}},
      {"sfx.exe /S2", {.silentMode = 2, .silentFromCommandLine = true}},
      {"sfx.exe -s2 -s1", {.silentMode = 1, .silentFromCommandLine = true}},
      {"sfx.exe -s3", {}},
      {"sfx.exe -sx", {}},
      {"sfx.exe \"-sp/S /D=x\"", {.parameters = "/S /D=x"}},
      {"sfx.exe -SP", {}},
      {"sfx.exe -sq", {.silentMode = 1, .silentFromCommandLine = true, .quiet = true}},
      {"sfx.exe /SQ -s2", {.silentMode = 2, .silentFromCommandLine = true}},
      {"sfx.exe -s2 -Sq", {.silentMode = 1, .silentFromCommandLine = true, .quiet = true}},
      {"sfx.exe -log\"C:\\Logs\\run 1.txt\"", {.log = "C:\\Logs\\run 1.txt"}},
      {"sfx.exe /LOGrun.txt -log", {}},
      {"sfx.exe -lo -l -lg", {}},
      {"-s2 -s1", {.silentMode = 1, .silentFromCommandLine = true}},
      {"\"-dC:\\x\"", {}},
      {"sfx.exe s1 d:\\x -x -", {}},
      {"sfx.exe -el -s2 \"-dC:\\Program Files\\App\" \"-p\" \"-sp\"",
       {.destination = "C:\\Program Files\\App",
        .elevatedCopy = true,
        .silentMode = 2,
        .silentFromCommandLine = true}},
  };
  for (const Case& c : cases) EXPECT_EQ(Parse(c.line), c.parsed) << c.line;
}

TEST(DescribeSwitches, ListsSwitchesWithoutThePassword) {
  struct Case {
    std::string line, described;
  } cases[] = {
      {"sfx.exe", ""},
      {"\"C:\\My Files\\sfx.exe\" readme -sq", "-sq"},
      {"sfx.exe -sq \"-dC:\\Program Files\\App\" -log\"C:\\a b.txt\" -psecret /P -s2",
       "-sq \"-dC:\\Program Files\\App\" \"-logC:\\a b.txt\" -p*** /P -s2"},
      {"sfx.exe \"-pwith space\"", "-p***"},
  };
  for (const Case& c : cases) {
    WChar out[TOKEN_UNITS];
    DescribeSwitches(Wide(c.line).c_str(), out, TOKEN_UNITS);
    EXPECT_EQ(U8(out), c.described) << c.line;
  }
  WChar small[8];
  DescribeSwitches(W("sfx.exe -dC:\\a\\long\\folder"), small, 8);
  EXPECT_EQ(U8(small), "-dC:\\a\\");
}

TEST(ParseCommandLine, LongSwitchValuesAreCut) {
  Parsed d = Parse("sfx.exe -d" + std::string(1500, 'f'));
  EXPECT_EQ(d.destination, std::string(1021, 'f'));
  Parsed sp = Parse("sfx.exe -sp" + std::string(1500, 'p') + " -s2");
  EXPECT_EQ(sp.parameters, std::string(1020, 'p'));
  EXPECT_EQ(sp.silentMode, 2);
}

}  // namespace
