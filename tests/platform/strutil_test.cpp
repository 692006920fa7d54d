// Path and string utilities: safe entry paths, path parts, bounded copies, case, code pages;
// and the 32-bit long division of platform/divide.h.
#include <gtest/gtest.h>

#include "platform/array.h"
#include "platform/divide.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "tests/support/test_util.h"

TEST(MakeSafePath, NamesNeverLeaveTheDestination) {
  struct Case {
    const char* stored;
    const char* safe;
  };
  const Case cases[] = {
      {"C:\\dir\\file", "dir\\file"},
      {"C:/dir/file", "dir/file"},
      {"\\\\server\\share\\dir\\file", "dir\\file"},
      {"..\\..\\etc\\x", "etc\\x"},
      {"../../x", "x"},
      {"a\\..\\..\\b", "b"},
      {"..", ""},
      {"..abc", "..abc"},
      {".\\a", "a"},
      {"\\abs\\x", "abs\\x"},
      {"/abs", "abs"},
      {"a:b", "b"},
      {"C:..\\..\\x", "x"},
      {"C:\\\\server\\share\\x", "x"},
      {"\\\\server", "server"},
      {"dir\\file", "dir\\file"},
      {"...\\x", "x"},
  };
  for (const Case& c : cases) {
    std::basic_string<WChar> path = Wide(c.stored);
    EXPECT_EQ(U8(MakeSafePath(path.data())), c.safe) << c.stored;
  }
}

TEST(PathParts, NameExtensionAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* ext;  // null: none
    const char* folder;
    const char* withoutName;
  };
  const Case cases[] = {
      {"C:\\dir\\file.txt", "file.txt", ".txt", "C:\\dir\\", "C:\\dir"},
      {"C:file", "file", nullptr, "C:", "C:"},
      {"C:\\file", "file", nullptr, "C:\\", "C:\\"},
      {"a/b\\c", "c", nullptr, "a/b\\", "a/b"},
      {"dir.d\\name", "name", nullptr, "dir.d\\", "dir.d"},
      {"name", "name", nullptr, "", ""},
      {"\\name", "name", nullptr, "\\", "\\"},
      {"dir\\file", "file", nullptr, "dir\\", "dir"},
  };
  for (const Case& c : cases) {
    std::basic_string<WChar> path = Wide(c.path);
    EXPECT_EQ(U8(PointToName(path.c_str())), c.name) << c.path;
    const WChar* ext = GetExt(path.c_str());
    EXPECT_EQ(ext ? U8(ext) : "(none)", c.ext ? c.ext : "(none)") << c.path;
    WChar folder[PATH_UNITS];
    GetFilePath(path.c_str(), folder, PATH_UNITS);
    EXPECT_EQ(U8(folder), c.folder) << c.path;
    RemoveNameFromPath(path.data());
    EXPECT_EQ(U8(path.c_str()), c.withoutName) << c.path;
  }
}

TEST(PathParts, Roots) {
  struct Case {
    const char* path;
    size_t size;
    const char* root;
  };
  const Case cases[] = {
      {"c:\\dir\\x", 10, "c:\\"},
      {"\\\\server\\share\\dir", 100, "\\\\server\\share\\"},
      {"\\\\server\\share", 100, "\\\\server\\share"},
      {"\\\\server", 100, ""},
      {"\\\\server\\share\\dir", 10, ""},  // does not fit
      {"dir\\x", 100, ""},
  };
  for (const Case& c : cases) {
    WChar root[PATH_UNITS];
    GetPathRoot(Wide(c.path).c_str(), root, c.size);
    EXPECT_EQ(U8(root), c.root) << c.path;
  }
  EXPECT_TRUE(IsFullPath(W("\\\\s\\x")));
  EXPECT_TRUE(IsFullPath(W("c:/x")));
  EXPECT_FALSE(IsFullPath(W("c:x")));
  EXPECT_FALSE(IsFullPath(W("\\x")));
}

TEST(PathBuilding, SlashesNamesAndExtensions) {
  WChar path[PATH_UNITS] = W("dir/");
  AddEndSlash(path, PATH_UNITS);  // a trailing slash is not the end separator
  EXPECT_EQ(U8(path), "dir/\\");
  WChar empty[4] = {};
  AddEndSlash(empty, 4);
  EXPECT_EQ(U8(empty), "");
  WChar small[4] = W("abc");
  AddEndSlash(small, 4);  // no room
  EXPECT_EQ(U8(small), "abc");

  MakeName(W("C:\\dir"), W("x.txt"), path, PATH_UNITS);
  EXPECT_EQ(U8(path), "C:\\dir\\x.txt");
  SetExt(path, W("log"));
  EXPECT_EQ(U8(path), "C:\\dir\\x.log");
  SetExt(path, nullptr);
  EXPECT_EQ(U8(path), "C:\\dir\\x");
  SetExt(path, W("tmp"));
  EXPECT_EQ(U8(path), "C:\\dir\\x.tmp");
  SetName(path, W("other"), PATH_UNITS);
  EXPECT_EQ(U8(path), "C:\\dir\\other");

  WChar source[11] = W("a/b/c/d/ef");
  WChar target[10] = W("unchanged");
  UnixSlashToDos(source, target, 10);  // 10 characters do not fit into 10 units
  EXPECT_EQ(U8(target), "");
  UnixSlashToDos(source, nullptr, 0);
  EXPECT_EQ(U8(source), "a\\b\\c\\d\\ef");
}

TEST(BoundedCopies, CutAndTerminate) {
  WChar target[8] = W("xxxxxxx");
  CopyString(target, W("abc"), 1);
  EXPECT_EQ(U8(target), "");
  CopyString(target, W("abcdefghij"), 8);
  EXPECT_EQ(U8(target), "abcdefg");
  CopyString(target, W("ab"), 8);
  AppendString(target, W("cdefghij"), 8);
  EXPECT_EQ(U8(target), "abcdefg");
  AppendString(target, W("z"), 8);  // full: unchanged
  EXPECT_EQ(U8(target), "abcdefg");
}

TEST(CaseInsensitive, CompareAndUpper) {
  EXPECT_EQ(CompareNoCase(W("ÄÖÜ Straße"), W("äöü STRAßE")), 0);
  EXPECT_EQ(CompareNoCase(W("Привет"), W("пРИВЕТ")), 0);
  EXPECT_EQ(CompareNoCase(W("Éclair"), W("éCLAIR")), 0);
  EXPECT_NE(CompareNoCase(W("Éclair"), W("Eclair")), 0);
  EXPECT_LT(CompareNoCase(W("abc"), W("ABD")), 0);
  EXPECT_GT(CompareNoCase(W("abd"), W("ABC")), 0);
  EXPECT_EQ(CompareNoCaseN(W("abc"), W("ABCD"), 3), 0);
  EXPECT_LT(CompareNoCaseN(W("abc"), W("abcd"), 10), 0);
  EXPECT_EQ(UpperChar(W('i')), W('I'));
  EXPECT_EQ(UpperChar(W('é')), W('É'));
  WChar text[] = W("setup.exe ÿ");
  UpperString(text);
  EXPECT_EQ(U8(text), "SETUP.EXE Ÿ");
}

TEST(CodePages, AnsiOemAndWide) {
  // é is 0xE9 in Windows-1252 and 0x82 in code page 437.
  char text[] = "caf\xE9";
  CharToOemBuffer(text, sizeof(text));
  EXPECT_EQ(std::string(text), "caf\x82");
  OemToCharBuffer(text, sizeof(text));
  EXPECT_EQ(std::string(text), "caf\xE9");

  WChar wide[16];
  ASSERT_TRUE(AnsiToWide("\x80 caf\xE9", wide, 16));
  EXPECT_EQ(U8(wide), "€ café");
  char narrow[16];
  ASSERT_TRUE(WideToAnsi(W("€ café"), narrow, 16));
  EXPECT_EQ(std::string(narrow), "\x80 caf\xE9");

  // Box drawing and Greek letters straight from code page 437 (Windows-1252 has none of them).
  ASSERT_TRUE(OemToWide("\xC9\xCD\xBB \xE0\xE2\xE4 caf\x82", wide, 16));
  EXPECT_EQ(U8(wide), "╔═╗ αΓΣ café");

  GetWideName("caf\xE9", nullptr, wide, 16);
  EXPECT_EQ(U8(wide), "café");
  GetWideName("ignored", W("wide"), wide, 16);
  EXPECT_EQ(U8(wide), "wide");
}

TEST(Numbers, ParseDecimal) {
  EXPECT_EQ(ParseDecimal(W("123abc")), 123u);
  EXPECT_EQ(ParseDecimal(W("x123")), 0u);
  EXPECT_EQ(ParseDecimal(W("18446744073709551615")), UINT64_MAX);
  EXPECT_TRUE(IsSpace(W('\t')));
  EXPECT_FALSE(IsSpace(W('\n')));
}

TEST(Format, PrintfSubset) {
  WChar out[64];
  FormatString(out, 64, W("%s|%d|%u|%x|%05d|%-3s|%c|%%|%ls"), W("a"), -42, 7u, 255u, -12, W("b"),
               W('z'), W("w"));
  EXPECT_EQ(U8(out), "a|-42|7|ff|-0012|b  |z|%|w");
  FormatString(out, 64, W("%I64u %lld %hs"), 1ULL << 40, -(1LL << 40), "n");
  EXPECT_EQ(U8(out), "1099511627776 -1099511627776 n");
  FormatString(out, 5, W("%s"), W("abcdefgh"));
  EXPECT_EQ(U8(out), "abcd");
}

TEST(Utf, RoundTripWithSurrogates) {
  const char* text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  WChar wide[16];
  EXPECT_EQ(Utf8ToUtf16(text, wide, 16), 5u);
  EXPECT_EQ(uint16_t(wide[3]), 0xD83D);
  EXPECT_EQ(U8(wide), text);
}

TEST(ArrayGrowth, CapacityRule) {
  Array<int> a;
  a.Add(1);
  EXPECT_EQ(a.Capacity(), 32u);
  a.SetSize(32);
  EXPECT_EQ(a.Capacity(), 32u);
  a.Push(7);
  EXPECT_EQ(a.Capacity(), 72u);
  EXPECT_EQ(a[32], 7);
  Array<int> b;
  b.Add(1000);
  EXPECT_EQ(b.Capacity(), 1000u);
  Array<int> c(64);
  c.SetSize(10);
  EXPECT_EQ(c.Capacity(), 64u);
  EXPECT_EQ(c.Size(), 10u);
  c.Reset();
  EXPECT_EQ(c.Capacity(), 0u);
}

TEST(StringListOrder, ReadsBackWithEmptyStrings) {
  StringList list;
  list.AddString(W("a"));
  list.AddString(W(""));
  list.AddString(nullptr);
  list.AddString(W("bc"));
  EXPECT_EQ(list.ItemsCount(), 4u);
  std::vector<std::string> read;
  while (const WChar* s = list.GetString()) read.push_back(U8(s));
  EXPECT_EQ(read, (std::vector<std::string>{"a", "", "", "bc"}));
  list.Rewind();
  WChar buffer[2];
  ASSERT_TRUE(list.GetString(buffer, 2));
  EXPECT_EQ(U8(buffer), "a");
}

TEST(Passwords, ProtectedRoundTripAndCut) {
  SecPassword password;
  EXPECT_FALSE(password.IsSet());
  password.Set(W("secret"));
  EXPECT_TRUE(password.IsSet());
  WChar out[PASSWORD_UNITS];
  SecPassword copy = password;  // copies stay readable in the process
  copy.Get(out, PASSWORD_UNITS);
  EXPECT_EQ(U8(out), "secret");
  std::basic_string<WChar> longText(200, W('p'));
  password.Set(longText.c_str());
  password.Get(out, PASSWORD_UNITS);
  EXPECT_EQ(StrLen(out), 127u);
  password.Clean();
  password.Get(out, PASSWORD_UNITS);
  EXPECT_EQ(U8(out), "");
}

TEST(DivideSmall, MatchesTheOperators) {
  const uint64_t values[] = {0,
                             1,
                             9999,
                             10000,
                             0xFFFFFFFFull,
                             0x100000000ull,
                             123456789012345678ull,
                             0x8000000000000000ull,
                             ~0ull};
  const uint32_t divisors[] = {1, 3, 10, 96, 100, 10000, 65535};
  for (uint64_t value : values) {
    for (uint32_t divisor : divisors) {
      uint32_t remainder = ~0u;
      EXPECT_EQ(DivideSmall(value, divisor, &remainder), value / divisor)
          << value << " " << divisor;
      EXPECT_EQ(remainder, value % divisor) << value << " " << divisor;
    }
  }
}
