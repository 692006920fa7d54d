// File and the file-system operations, on real files: long paths, searches, times.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/file.h"
#include "platform/filesys.h"
#include "tests/support/test_util.h"

namespace {

constexpr uint64_t kTime2020 = 132223104000000000ULL;  // 2020-01-01 00:00:00 UTC

// A folder path of more than 300 characters below root, created level by level.
std::basic_string<WChar> MakeDeepFolder(const WChar* root) {
  std::basic_string<WChar> path = root;
  while (path.size() < 300) {
    path += W("\\");
    path += std::basic_string<WChar>(60, W('d'));
    EXPECT_TRUE(CreateFolder(path.c_str())) << path.size();
  }
  return path;
}

std::string Content(const std::basic_string<WChar>& name) {
  File f;
  if (!f.Open(name.c_str(), 0)) return "<missing>";
  char bytes[64];
  return std::string(bytes, f.Read(bytes, sizeof(bytes)).count);
}

}  // namespace

TEST(FileAccess, LongPathCreateWriteSeekReadAndTimes) {
  SinkScope scope;
  ScratchFolder folder(W("longpath"));
  std::basic_string<WChar> deep = MakeDeepFolder(folder.path);
  std::basic_string<WChar> name = deep + W("\\data.bin");
  ASSERT_GT(name.size(), 260u);
  {
    File f;
    ASSERT_TRUE(f.Create(name.c_str(), File::WriteOnly | File::ShareRead));
    std::vector<char> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    EXPECT_TRUE(f.Write(bytes.data(), uint32_t(bytes.size())));
    FileTime modified{kTime2020};
    EXPECT_TRUE(f.SetTimes(&modified, nullptr, nullptr));
    ASSERT_TRUE(f.Close());
  }
  File f;
  ASSERT_TRUE(f.Open(name.c_str(), 0));
  f.Seek(1000, os::SEEK_FROM_START);
  EXPECT_EQ(f.FileLength(), 4096);
  EXPECT_EQ(f.Tell(), 1000);  // FileLength leaves the position alone
  f.Seek(-16, os::SEEK_FROM_END);
  EXPECT_EQ(f.Tell(), 4080);
  f.Seek(-1, os::SEEK_FROM_CURRENT);
  EXPECT_EQ(f.Tell(), 4079);
  char byte = 0;
  EXPECT_EQ(f.Read(&byte, 1).count, 1u);
  EXPECT_EQ(byte, char(4079 * 7));
  f.Seek(0, os::SEEK_FROM_END);
  EXPECT_EQ(f.Read(&byte, 1).count, 0u);  // end of file
  f.Close();

  FindData data;
  ASSERT_TRUE(FastFind(name.c_str(), data));
  EXPECT_EQ(data.size, 4096u);
  EXPECT_EQ(data.lastWriteTime.value, kTime2020);
  EXPECT_FALSE(data.isDirectory);
  EXPECT_NE(GetAttributes(name.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);
  EXPECT_TRUE(DeleteFileByName(name.c_str()));
  EXPECT_EQ(GetAttributes(name.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);
  EXPECT_TRUE(scope.sink.lines.empty());
}

TEST(FileAccess, OpenCreateAndDestroy) {
  ScratchFolder folder(W("lifetime"));
  std::basic_string<WChar> missing = folder.Join(W("missing"));
  File none;
  EXPECT_FALSE(none.Open(missing.c_str(), 0));
  EXPECT_FALSE(none.IsOpened());
  EXPECT_TRUE(none.Close());

  std::basic_string<WChar> probe = folder.Join(W("probe"));
  {
    File f;
    ASSERT_TRUE(f.Create(probe.c_str(), File::Update | File::ShareRead));
  }  // destroyed open after Create: the file is removed
  EXPECT_EQ(GetAttributes(probe.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);

  std::basic_string<WChar> kept = folder.Join(W("kept"));
  {
    File f;
    ASSERT_TRUE(f.Create(kept.c_str(), File::WriteOnly));
    f.Close();
    File g;
    ASSERT_TRUE(g.Open(kept.c_str(), 0));
  }  // destroyed open after Open: the file stays
  EXPECT_NE(GetAttributes(kept.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);

  std::basic_string<WChar> longName(3000, W('n'));
  File cut;
  EXPECT_FALSE(cut.Create(longName.c_str(), File::WriteOnly));
  EXPECT_EQ(StrLen(cut.GetName()), 2047u);  // remembered cut, even on failure
}

// NewOnly creates where nothing is and otherwise fails in the same call, leaving what is there
// as it was, also once the File that failed is destroyed.
TEST(FileAccess, NewOnlyNeverTouchesWhatIsThere) {
  ScratchFolder folder(W("only_new"));
  std::basic_string<WChar> file = folder.Join(W("old.txt")), sub = folder.Join(W("sub"));
  {
    File f;
    ASSERT_TRUE(f.Create(file.c_str(), File::WriteOnly));
    EXPECT_TRUE(f.Write("old", 3));
    f.Close();
  }
  ASSERT_TRUE(CreateFolder(sub.c_str()));
  for (const std::basic_string<WChar>& taken : {file, sub}) {
    {
      File f;
      EXPECT_FALSE(f.Create(taken.c_str(), File::WriteOnly | File::NewOnly)) << U8(taken.c_str());
      if (&taken == &file) {
        uint32_t error = os::LastError();
        EXPECT_TRUE(error == os::ERR_FILE_EXISTS || error == os::ERR_ALREADY_EXISTS) << error;
      }
    }
    EXPECT_NE(GetAttributes(taken.c_str()), INVALID_FILE_ATTRIBUTES_VALUE) << U8(taken.c_str());
  }
  EXPECT_EQ(Content(file), "old");
  EXPECT_TRUE(IsDirectory(GetAttributes(sub.c_str())));

  std::basic_string<WChar> fresh = folder.Join(W("new.txt"));
  File f;
  ASSERT_TRUE(f.Create(fresh.c_str(), File::WriteOnly | File::ShareRead | File::NewOnly));
  EXPECT_TRUE(f.Write("new", 3));
  EXPECT_TRUE(f.Close());
  EXPECT_EQ(Content(fresh), "new");
}

TEST(FindFiles, MaskResultsWithoutDotEntries) {
  ScratchFolder folder(W("find"));
  for (const WChar* name : {W("a.txt"), W("b.TXT"), W("c.log")}) {
    File f;
    ASSERT_TRUE(f.Create(folder.Join(name).c_str(), File::WriteOnly));
    EXPECT_TRUE(f.Write("12345", 5));
    f.Close();
  }
  ASSERT_TRUE(CreateFolder(folder.Join(W("sub")).c_str()));

  struct Case {
    const WChar* mask;
    std::set<std::string> names;
  };
  const Case cases[] = {
      {W("*"), {"a.txt", "b.TXT", "c.log", "sub"}},
      {W("*.*"), {"a.txt", "b.TXT", "c.log", "sub"}},
      {W("*.txt"), {"a.txt", "b.TXT"}},
      {W("?.log"), {"c.log"}},
      {W("none*"), {}},
  };
  std::string prefix = U8(folder.path) + "\\";
  for (const Case& c : cases) {
    FindFile find;
    find.SetMask(folder.Join(c.mask).c_str());
    FindData data;
    std::set<std::string> found;
    while (find.Next(data)) {
      std::string full = U8(data.name);
      ASSERT_EQ(full.substr(0, prefix.size()), prefix);
      std::string bare = full.substr(prefix.size());
      found.insert(bare);
      EXPECT_EQ(data.isDirectory, bare == "sub") << bare;
      if (!data.isDirectory) {
        EXPECT_EQ(data.size, 5u) << bare;
      }
    }
    EXPECT_EQ(found, c.names) << U8(c.mask);
  }
  FindData data;
  EXPECT_FALSE(FastFind(folder.Join(W("*.txt")).c_str(), data));
  EXPECT_TRUE(FastFind(folder.Join(W("sub")).c_str(), data));
  EXPECT_TRUE(data.isDirectory);
}

// Times are set through a write handle, which a read-only file refuses: the attribute is
// lifted for the call and put back. (Wine keeps no read-only flag on folders of a Unix file
// system, so the folder case is checked where the flag sticks.)
// Attributes set through the open handle of a new file, before it is closed, are the file's
// afterwards, the read-only one included, and leave the times just set alone.
TEST(FileAttributes, SetThroughTheHandleBeforeClosing) {
  ScratchFolder folder(W("attributes"));
  for (uint32_t attributes : {0u, ATTRIBUTE_READONLY, ATTRIBUTE_ARCHIVE | ATTRIBUTE_READONLY}) {
    SCOPED_TRACE(attributes);
    std::basic_string<WChar> name = folder.Join(W("a.txt"));
    File f;
    ASSERT_TRUE(f.Create(name.c_str(), File::WriteOnly | File::ShareRead));
    EXPECT_TRUE(f.Write("data", 4));
    FileTime modified{kTime2020};
    ASSERT_TRUE(f.SetTimes(&modified, nullptr, nullptr));
    ASSERT_TRUE(f.SetAttributes(attributes));
    EXPECT_TRUE(f.Close());
    uint32_t found = GetAttributes(name.c_str());
    EXPECT_EQ(found & ATTRIBUTE_READONLY, attributes & ATTRIBUTE_READONLY);
    FindData data;
    ASSERT_TRUE(FastFind(name.c_str(), data));
    EXPECT_EQ(data.lastWriteTime.value, kTime2020);
    EXPECT_EQ(data.size, 4u);
    ASSERT_TRUE(SetAttributes(name.c_str(), 0));
    ASSERT_TRUE(DeleteFileByName(name.c_str()));
  }
  File closed;
  EXPECT_FALSE(closed.SetAttributes(0));  // no handle: nothing to set
}

TEST(FileTimes, ReadOnlyItemsKeepTheirAttributes) {
  ScratchFolder folder(W("times"));
  std::basic_string<WChar> file = folder.Join(W("ro.txt"));
  {
    File f;
    ASSERT_TRUE(f.Create(file.c_str(), File::WriteOnly));
    f.Close();
  }
  std::basic_string<WChar> sub = folder.Join(W("ro"));
  ASSERT_TRUE(CreateFolder(sub.c_str()));
  for (const std::basic_string<WChar>& item : {file, sub}) {
    uint32_t before = GetAttributes(item.c_str()) | ATTRIBUTE_READONLY;
    ASSERT_TRUE(SetAttributes(item.c_str(), before));
    if (GetAttributes(item.c_str()) != before) continue;
    FileTime modified{kTime2020};
    SetTimesByName(item.c_str(), &modified, nullptr, nullptr);
    EXPECT_EQ(GetAttributes(item.c_str()), before) << U8(item.c_str());
    FindData data;
    ASSERT_TRUE(FastFind(item.c_str(), data));
    EXPECT_EQ(data.lastWriteTime.value, kTime2020) << U8(item.c_str());
  }
}

TEST(LongPathForm, Rules) {
  struct Case {
    const char* path;
    const char* current;  // null: the current folder cannot be read
    size_t size;
    const char* result;  // null: no long form
  };
  const Case cases[] = {
      {"", "C:\\cur", 2048, nullptr},
      {"C:\\dir\\x", nullptr, 2048, "\\\\?\\C:\\dir\\x"},
      {"c:/dir", nullptr, 2048, "\\\\?\\c:/dir"},
      {"\\\\srv\\share\\x", nullptr, 2048, "\\\\?\\UNC\\srv\\share\\x"},
      {"\\dir\\x", "D:\\cur", 2048, "\\\\?\\D:\\dir\\x"},
      {"sub\\..\\x", "D:\\cur", 2048, "\\\\?\\D:\\cur\\sub\\..\\x"},
      {"x", "D:\\", 2048, "\\\\?\\D:\\x"},
      {"x", nullptr, 2048, nullptr},
      {"C:\\abc", nullptr, 10, nullptr},  // 6 + 4 does not fit into 10
      {"C:\\abc", nullptr, 11, "\\\\?\\C:\\abc"},
      {"\\\\s\\t", nullptr, 11, nullptr},  // 5 + 6
      {"\\\\s\\t", nullptr, 12, "\\\\?\\UNC\\s\\t"},
  };
  for (const Case& c : cases) {
    WChar buffer[PATH_UNITS];
    std::basic_string<WChar> current = c.current ? Wide(c.current) : std::basic_string<WChar>();
    bool made =
        BuildLongPath(Wide(c.path).c_str(), c.current ? current.c_str() : nullptr, buffer, c.size);
    EXPECT_EQ(made, c.result != nullptr) << c.path;
    if (made && c.result) {
      EXPECT_EQ(U8(buffer), c.result) << c.path;
    }
  }
  std::basic_string<WChar> drive = W("C:\\") + std::basic_string<WChar>(2040, W('x'));
  WChar buffer[PATH_UNITS];
  EXPECT_TRUE(BuildLongPath(drive.c_str(), nullptr, buffer, PATH_UNITS));  // 2043 characters
  drive += W('x');
  EXPECT_FALSE(BuildLongPath(drive.c_str(), nullptr, buffer, PATH_UNITS));
}

TEST(DosTime, ConvertsFieldsAndRejectsInvalidOnes) {
  struct Case {
    const char* name;
    uint16_t date, time;
    bool valid;
    uint64_t local;
  };
  // 2020-01-01 00:00:00 and 2021-03-04 05:06:08 as FILETIMEs of the same clock reading.
  const Case cases[] = {
      {"2020-01-01", uint16_t((40 << 9) | (1 << 5) | 1), 0, true, kTime2020},
      {"2021-03-04 05:06:08", uint16_t((41 << 9) | (3 << 5) | 4),
       uint16_t((5 << 11) | (6 << 5) | 4), true, 132593079680000000ULL},
      {"leap day", uint16_t((40 << 9) | (2 << 5) | 29), 0, true, 132274080000000000ULL},
      {"month 0", uint16_t((40 << 9) | (0 << 5) | 1), 0, false, 0},
      {"day 0", uint16_t((40 << 9) | (1 << 5) | 0), 0, false, 0},
      {"Feb 30", uint16_t((40 << 9) | (2 << 5) | 30), 0, false, 0},
      {"hour 24", uint16_t((40 << 9) | (1 << 5) | 1), uint16_t(24 << 11), false, 0},
      {"seconds 60", uint16_t((40 << 9) | (1 << 5) | 1), 30, false, 0},
  };
  for (const Case& c : cases) {
    FileTime local;
    EXPECT_EQ(os::DosDateTimeToFileTime(c.date, c.time, &local), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(local.value, c.local) << c.name;
    }
  }
  // The local-to-UTC step keeps the sub-second part and moves by whole minutes only.
  FileTime local{kTime2020 + 1234567}, utc;
  ASSERT_TRUE(os::LocalFileTimeToFileTime(&local, &utc));
  EXPECT_EQ((utc.value - local.value) % 600000000ULL, 0u);
}

TEST(ProgramPath, NamesThisTestProgramAndGivesNothingWhenItDoesNotFit) {
  WChar path[PATH_UNITS];
  size_t length = os::GetProgramPath(path, PATH_UNITS);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(StrLen(path), length);
  EXPECT_TRUE(IsDriveLetter(path) || IsPathSeparator(path[0])) << U8(path);  // from the root
  EXPECT_EQ(U8(PointToName(path)).rfind("platform_tests", 0), 0u) << U8(path);
  uint32_t attributes = GetAttributes(path);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES_VALUE) << U8(path);
  EXPECT_EQ(attributes & ATTRIBUTE_DIRECTORY, 0u);

  WChar small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(os::GetProgramPath(small, 4), 0u);
  EXPECT_EQ(small[0], 0);
}
