// The engine's rules one at a time: output paths from stored names, mask selection, UTF-8
// decoding, the code page rule, the exit-code mapping, and locating the end record at the
// edges of the 8192-byte blocks (archives built here in memory).
#include <gtest/gtest.h>

#include <cstring>

#include "codec/crc32.h"
#include "engine/test_seam.h"
#include "tests/engine/engine_test_util.h"

namespace {

TEST(OutputPath, StoredNamesGiveSafeRelativePaths) {
  struct Case {
    const char* stored;
    const char* output;
    bool folder;
  };
  const Case cases[] = {
      {"C:\\dir\\file", "dir\\file", false},
      {"\\\\server\\share\\dir\\file", "dir\\file", false},
      {"..\\..\\etc\\x", "etc\\x", false},
      {"a\\..\\..\\b", "b", false},
      {"..", "", false},
      {"..abc", "..abc", false},
      {".\\a", "a", false},
      {"dir\\name:stream", "dir\\name_stream", false},
      {"a:b", "b", false},
      {"dir\\", "dir", true},
      {"\\abs\\x", "abs\\x", false},
      {"...\\x", "x", false},
      {"C:x", "x", false},
  };
  // OutputPathOf rewrites the buffer in place, so each case gets its own full-size copy. The table
  // pins some close calls: "a:b" loses its first two characters as a drive, while the later colon
  // in "dir\name:stream" becomes an underscore; "..abc" keeps its dots because they are not a
  // whole component; "a\..\..\b" gives "b", not "a\b".
  for (const Case& c : cases) {
    WChar name[PATH_UNITS];
    CopyString(name, Wide(c.stored).c_str(), PATH_UNITS);
    // A null second argument means there is no central name, so the stored name itself is
    // converted. The result is true only for the name ending in a backslash, which the output path
    // loses.
    bool folder = OutputPathOf(name, nullptr);
    EXPECT_EQ(U8(name), c.output) << c.stored;
    EXPECT_EQ(folder, c.folder) << c.stored;
  }
  // The central name replaces the local one.
  WChar name[PATH_UNITS];
  CopyString(name, W("local"), PATH_UNITS);
  OutputPathOf(name, W("central\\x"));
  EXPECT_EQ(U8(name), "central\\x");
}

TEST(Selection, MasksAgainstNames) {
  struct Case {
    const char* mask;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "readme.txt", true},
      {"*", "dir\\sub\\file", true},
      {"*", "dir\\", true},
      {"*", "__zib_setup.exe", false},
      {"*", "dir\\__ZIB_data", false},
      {"*", "__zib_dir\\file", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.*", "abc", true},
      {"*.", "abc", true},
      {"*.", "a.b", false},
      {"dir", "dir\\file", true},
      {"a?c", "abc", true},
      {"?", "", false},
      {"dir\\*.txt", "DIR\\a.txt", true},
      {"dir\\*.txt", "other\\a.txt", false},
      {"*\\*.txt", "x\\y.txt", true},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  // Case is ignored and a mask naming a folder covers what lies below it. "*.*" accepts a name
  // without a dot, while "*." accepts only such names. The __zib_ exclusion looks at the last
  // component alone, so "__zib_dir\file" still matches "*".
  for (const Case& c : cases)
    EXPECT_EQ(MatchMask(Wide(c.mask).c_str(), Wide(c.name).c_str()), c.match)
        << c.mask << " / " << c.name;

  StringList masks;
  masks.AddString(W("*.bin"));
  masks.AddString(W("*"));
  // The result is the 1-based position of the first matching mask, with 0 for no match. "a.bin"
  // fits both masks and yields 1, so the order of the masks matters.
  EXPECT_EQ(SelectEntry(masks, W("a.bin")), 1u);
  EXPECT_EQ(SelectEntry(masks, W("a.txt")), 2u);
  // The longest usable name has PATH_UNITS - 1 units, leaving one for the terminator. One unit
  // more is refused with 0 even though "*" is in the list.
  WString longest(PATH_UNITS - 1, W('n')), tooLong(PATH_UNITS, W('n'));
  EXPECT_EQ(SelectEntry(masks, longest.c_str()), 2u);
  EXPECT_EQ(SelectEntry(masks, tooLong.c_str()), 0u);
}

TEST(Names, DecodeUtf8) {
  struct Case {
    const char* name;
    const char* bytes;
    size_t capacity;
    std::u16string units;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", "abc", 16, u"abc", true},
      {"two and three bytes", "\xC3\xA9\xE6\x97\xA5", 16, u"\u00e9\u65e5", true},
      {"surrogate pair", "x\xF0\x9F\x98\x80", 16, u"x\U0001F600", true},
      {"stray continuation", "ab\x80z", 16, u"ab", false},
      {"bad continuation", "a\xC3z", 16, u"a", false},
      {"above U+10FFFF dropped",
       "a\xF7\xBF\xBF\xBF"
       "b",
       16, u"ab", false},
      {"cut at capacity", "abcdef", 4, u"abc", true},
      {"pair does not fit", "ab\xF0\x9F\x98\x80", 4, u"ab", true},
  };
  // Capacity counts the terminator, so 4 leaves room for "abc"; a surrogate pair that does not fit
  // whole is left out. Cutting is not an error: the result reports only whether the bytes are
  // valid. A bad continuation ends the output there, but a value above U+10FFFF is skipped and
  // decoding goes on to the "b".
  for (const Case& c : cases) {
    // Must hold at least the largest capacity in the table, which is 16.
    WChar out[16];
    bool valid = DecodeUtf8(c.bytes, out, c.capacity);
    EXPECT_EQ(valid, c.valid) << c.name;
    std::u16string got;
    for (const WChar* p = out; *p != 0; ++p) got += char16_t(*p);
    EXPECT_EQ(got, c.units) << c.name;
    // With a null buffer and capacity 0 the call only validates, and must give the same verdict as
    // the decoding call.
    EXPECT_EQ(DecodeUtf8(c.bytes, nullptr, 0), c.valid) << c.name;
  }
}

TEST(Names, OemRuleAndExitCodes) {
  // For a first argument of 3 the second one decides: 21 gives false, 30 gives true. For 0 both
  // values tried give true.
  EXPECT_FALSE(UsesOemCodePage(3, 21));
  EXPECT_FALSE(UsesOemCodePage(11, 27));
  EXPECT_TRUE(UsesOemCodePage(3, 30));
  EXPECT_TRUE(UsesOemCodePage(0, 20));
  EXPECT_TRUE(UsesOemCodePage(0, 25));

  const std::pair<int, ZIB_EXIT> exits[] = {
      {0, EXIT_OK},          {1, EXIT_WARNING},      {2, EXIT_CORRUPT},    {3, EXIT_CORRUPT},
      {4, EXIT_NO_MEMORY},   {8, EXIT_NO_MEMORY},    {9, EXIT_OPEN_ERROR}, {10, EXIT_ENGINE_10},
      {11, EXIT_WARNING},    {50, EXIT_WRITE_ERROR}, {51, EXIT_WARNING},   {52, EXIT_CREATE_ERROR},
      {80, EXIT_USER_BREAK}, {81, EXIT_WARNING},     {82, EXIT_WARNING},   {-1, EXIT_WARNING},
  };
  // Codes such as 51, 81 and -1 must come out as EXIT_WARNING, never as EXIT_OK.
  for (const auto& [code, exit] : exits)
    EXPECT_EQ(EngineCodeToExit(EngineCode(code)), exit) << code;
}

// A stored archive with one entry of the given size, the end record at a chosen place.
std::string OneEntryArchive(size_t contentSize, const std::string& comment,
                            const std::string& prefix = "") {
  std::string name = "f.bin", content(contentSize, 'c');
  // Crc32 takes and returns the raw running value, so the caller supplies the all-ones start and
  // the final inversion.
  uint32_t crc = ~Crc32(0xFFFFFFFF, content.data(), content.size());
  auto put16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8); };
  // Low half first, each half low byte first, giving the little-endian order of the zip format.
  auto put32 = [&](std::string& s, uint32_t v) { put16(s, v & 0xFFFF), put16(s, v >> 16); };
  std::string out;
  put32(out, 0x04034B50);
  for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(out, v);
  put32(out, crc);
  put32(out, uint32_t(contentSize));
  put32(out, uint32_t(contentSize));
  put16(out, uint32_t(name.size()));
  put16(out, 0);
  out += name + content;
  // Central directory offset, 35 + contentSize: a 30-byte local header, the 5-byte name and the
  // content.
  uint32_t central = uint32_t(out.size());
  put32(out, 0x02014B50);
  for (uint32_t v : {20u, 20u, 0u, 0u, 0u, 0u}) put16(out, v);
  put32(out, crc);
  put32(out, uint32_t(contentSize));
  put32(out, uint32_t(contentSize));
  for (uint32_t v : {uint32_t(name.size()), 0u, 0u, 0u, 0u}) put16(out, v);
  put32(out, 0);
  put32(out, 0);
  out += name;
  uint32_t size = uint32_t(out.size()) - central;
  put32(out, 0x06054B50);
  for (uint32_t v : {0u, 0u, 1u, 1u}) put16(out, v);
  put32(out, size);
  put32(out, central);
  put16(out, uint32_t(comment.size()));
  return prefix + out + comment;
}

void WriteFile(const WString& path, const std::string& bytes) {
  File f;
  // ASSERT_TRUE leaves only this helper, so the calling test carries on after a failed creation.
  ASSERT_TRUE(f.Create(path.c_str(), File::WriteOnly));
  EXPECT_TRUE(f.Write(bytes.data(), uint32_t(bytes.size())));
  f.Close();
}

TEST(Locating, EndRecordAtTheEdgesOfTheBlocks) {
  struct Case {
    const char* name;
    size_t content;
    std::string comment;
    int code;
  };
  // End record start = 30 + 5 + content + 46 + 5.
  const Case cases[] = {
      {"signature across the block boundary", 16382 - 86, "", ER_OK},
      {"signature ends the block before", 16380 - 86, "", ER_OK},
      {"tail of 10 bytes not read", 16384 - 86 - 22 - 30, std::string(40, 'z'), ER_OK},
      {"longest comment", 100, std::string(65535, 'z'), ER_OK},
      {"small file", 10, "", ER_OK},
  };
  // With 16382 - 86 bytes of content the end record starts at 16382, so two signature bytes fall
  // on each side of 16384. With 16380 - 86 the signature fills the last four bytes before it. In
  // the third case the record starts at 16332, ends at 16354, and the 40-byte comment runs to
  // 16394, 10 bytes past the boundary.
  for (const Case& c : cases) {
    ScratchFolder folder(W("locate"));
    WString archive = folder.Join(W("a.zip"));
    std::string bytes = OneEntryArchive(c.content, c.comment);
    WriteFile(archive, bytes);
    ScriptedUi ui;
    RunResult r = RunEngine(archive, folder.Join(W("out")), ui);
    EXPECT_EQ(r.code, c.code) << c.name << " (length " << bytes.size() << ")\n" << r.Lines();
    EXPECT_EQ(ReadWholeFile(folder.Join(W("out/f.bin"))).size(), c.content) << c.name;
  }
}

TEST(Locating, Zip64RecordThatDisagreesIsIgnored) {
  // A Zip64 end record (and locator) before the end record, with another entry count.
  std::string plain = OneEntryArchive(50, "");
  std::string z64;
  auto put = [&](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) z64 += char((v >> (8 * i)) & 0xFF);
  };
  // An end record without a comment is 22 bytes, so here end is 158 - 22 = 136.
  size_t end = plain.size() - 22;
  // The size field holds 44 because it leaves out the signature and itself: 56 - 12. Only the
  // entry count, 7 against 1, disagrees; directory size 51 and offset 85 match the end record.
  put(0x06064B50, 4), put(44, 8), put(45, 2), put(45, 2), put(0, 4), put(0, 4);
  put(7, 8), put(7, 8), put(51, 8), put(end - 51, 8);
  put(0x07064B50, 4), put(0, 4), put(end, 8), put(1, 4);
  // The 76 inserted bytes follow the directory, so its offset stays right and the locator's 136
  // points at the Zip64 record.
  std::string archive = plain.substr(0, end) + z64 + plain.substr(end);
  ScratchFolder folder(W("zip64"));
  WriteFile(folder.Join(W("a.zip")), archive);
  ScriptedUi ui;
  RunResult r = RunEngine(folder.Join(W("a.zip")), folder.Join(W("out")), ui);
  // The 32-bit values stand; the directory then ends at the Zip64 record instead of the end
  // record, which counts as not closed.
  EXPECT_EQ(ReadWholeFile(folder.Join(W("out/f.bin"))), std::string(50, 'c')) << r.Lines();
}

TEST(Locating, ArchiveShorterThanAnEndRecord) {
  ScratchFolder folder(W("tiny"));
  // A valid signature, but only 4 of the 22 bytes an end record needs.
  WriteFile(folder.Join(W("a.zip")), "PK\x05\x06");
  ScriptedUi ui;
  RunResult r = RunEngine(folder.Join(W("a.zip")), folder.Join(W("out")), ui);
  EXPECT_EQ(r.code, ER_NO_ARCHIVE);
  EXPECT_TRUE(r.HasLine("The archive is either in unknown format or damaged")) << r.Lines();
}

}  // namespace
