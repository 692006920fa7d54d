// The moves that put a checked file in place, in a held folder: os::MoveNewFileAt only onto a
// free name, os::ReplaceFileAt over a file but never a folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "tests/support/test_util.h"

namespace {

using WString = std::basic_string<WChar>;

void Put(const WString& path, const char* text) {
  File f;
  ASSERT_TRUE(f.Create(path.c_str(), File::WriteOnly));
  EXPECT_TRUE(f.Write(text, uint32_t(std::strlen(text))));
  EXPECT_TRUE(f.Close());
}

std::string Content(const WString& path) {
  File f;
  if (!f.Open(path.c_str(), 0)) return "<missing>";
  char bytes[64];
  FileRead read = f.Read(bytes, sizeof(bytes));
  return read.ok ? std::string(bytes, read.count) : "<unreadable>";
}

#if !defined(_WIN32)
std::string Native(const WString& path) {
  std::string text = U8(path.c_str());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}
bool IsLink(const WString& path) {
  struct stat st;
  return lstat(Native(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}
#endif

// What may have the name of the move's target, and how to tell that it is still there.
struct Target {
  const char* what;
  void (*make)(const WString& path);
  bool (*stays)(const WString& path);
};

const Target kTargets[] = {
    {"nothing", [](const WString&) {}, nullptr},
    {"a file", [](const WString& path) { Put(path, "old"); },
     [](const WString& path) { return Content(path) == "old"; }},
    {"a folder", [](const WString& path) { EXPECT_TRUE(CreateFolder(path.c_str())); },
     [](const WString& path) { return IsDirectory(GetAttributes(path.c_str())); }},
#if !defined(_WIN32)
    {"a dangling link",
     [](const WString& path) { EXPECT_EQ(symlink("missing.txt", Native(path).c_str()), 0); },
     [](const WString& path) { return IsLink(path); }},
#endif
};

}  // namespace

TEST(HeldFolderMoves, MoveNewFileAtMovesOnlyOntoAFreeName) {
  for (const Target& target : kTargets) {
    ScratchFolder folder(W("move_new"));
    WString from = folder.Join(W("data.~0.tmp")), to = folder.Join(W("data.txt"));
    Put(from, "new");
    target.make(to);
    os::Handle held = os::OpenFolder(folder.path);
    ASSERT_NE(held, os::INVALID_HANDLE);
    bool moved = os::MoveNewFileAt(held, W("data.~0.tmp"), W("data.txt"));
    os::CloseFile(held);
    if (target.stays == nullptr) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(Content(to), "new");
      EXPECT_EQ(Content(from), "<missing>");
    } else {
      EXPECT_FALSE(moved) << target.what;
      EXPECT_TRUE(target.stays(to)) << target.what;
      EXPECT_EQ(Content(from), "new") << target.what;
    }
  }
}

TEST(HeldFolderMoves, ReplaceFileAtReplacesAFileButNeverAFolder) {
  for (const Target& target : kTargets) {
    ScratchFolder folder(W("replace_at"));
    WString from = folder.Join(W("data.~0.tmp")), to = folder.Join(W("data.txt"));
    Put(from, "new");
    target.make(to);
    os::Handle held = os::OpenFolder(folder.path);
    ASSERT_NE(held, os::INVALID_HANDLE);
    bool replaced = os::ReplaceFileAt(held, W("data.~0.tmp"), W("data.txt"));
    uint32_t error = os::LastError();
    os::CloseFile(held);
    if (std::strcmp(target.what, "a folder") == 0) {
      EXPECT_FALSE(replaced);
      EXPECT_EQ(error, os::ERR_ACCESS_DENIED);
      EXPECT_TRUE(target.stays(to));
      EXPECT_EQ(Content(from), "new");
    } else {
      EXPECT_TRUE(replaced) << target.what;
      EXPECT_EQ(Content(to), "new") << target.what;
#if !defined(_WIN32)
      EXPECT_FALSE(IsLink(to)) << target.what;  // a link is replaced itself
#endif
    }
  }
}
