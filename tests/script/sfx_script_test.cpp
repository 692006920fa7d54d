// ReadSfxScript on module files made by make_modules.py.
#include <gtest/gtest.h>

#include "script/sfx_script.h"
#include "tests/support/test_util.h"

namespace {

struct ModuleCase {
  const char* file;
  const char* script;  // null: no script
  uint32_t length;     // the comment bytes taken
};

TEST(ReadSfxScript, ModuleFiles) {
  const ModuleCase cases[] = {
      {"small.exe", "Title=Small\r\nSilent=1", 21},
      {"large.exe", "Title=Large", 11},
      {"outer-empty.exe", "Title=Inner", 11},
      {"two-archives.exe", "Title=Outer", 11},
      {"cut.exe", "Title=Cut", 9},
      {"no-comment.exe", nullptr, 0},
      {"window-past.exe", nullptr, 0},
      {"missing.exe", nullptr, 0},
      {"ansi.exe", "Title=Caf\xc3\xa9", 10},
      {"false-record.exe", "Title=Real\r\nPK\x05\x06", 40},
      {"signed.exe", "Title=Signed", 12},
      {"signed-past-end.exe", nullptr, 0},
      {"signed-in-head.exe", nullptr, 0},
      {"unsigned-pe.exe", "Title=Unsigned", 14},
  };
  for (const ModuleCase& c : cases) {
    SCOPED_TRACE(c.file);
    SinkScope scope;
    ReadSfxScript(Wide(std::string("fixtures/") + c.file).c_str());
    EXPECT_EQ(sfxScript.length, c.length);
    if (c.script == nullptr) {
      EXPECT_EQ(sfxScript.text, nullptr);
    } else {
      ASSERT_NE(sfxScript.text, nullptr);
      EXPECT_EQ(U8(sfxScript.text), c.script);
    }
    EXPECT_TRUE(scope.sink.lines.empty());
    FreeSfxScript();
  }
}

// A module file that fails under the reader gives no script; the failure's exit code stays
// recorded, and no stop is left behind for the rest of the set-up.
TEST(ReadSfxScript, FailingFileGivesNoScriptAndLeavesNoStop) {
  const WChar* failing;
  if (!FailingFile(&failing)) GTEST_SKIP() << "no failing file on this system";
  SinkScope scope;
  ReadSfxScript(failing);
  EXPECT_EQ(sfxScript.text, nullptr);
  EXPECT_EQ(errorHandler.GetExitCode(), EXIT_FATAL);
  EXPECT_FALSE(errorHandler.Stopped());
  ReadSfxScript(W("fixtures/small.exe"));
  ASSERT_NE(sfxScript.text, nullptr);
  EXPECT_EQ(U8(sfxScript.text), "Title=Small\r\nSilent=1");
  FreeSfxScript();
}

TEST(ReadSfxScript, CommentFillingTheWindow) {
  ReadSfxScript(W("fixtures/window-edge.exe"));
  ASSERT_EQ(sfxScript.length, 65513u);
  EXPECT_EQ(std::string(U8(sfxScript.text)), std::string(65513, 'a'));
  FreeSfxScript();
}

}  // namespace
