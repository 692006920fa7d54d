// The Path command's resolution rules and the folders saved by SavePath.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "script/destination.h"
#include "tests/script/destination_test.h"

namespace {

// The program-files folder as the module reads it.
std::string ProgramFiles() {
  SeedProgramFilesFolder();
  WChar data[PATH_UNITS] = {};
  uint32_t bytes = sizeof(data) - sizeof(WChar);
  os::ReadRegistryValue(os::REGISTRY_LOCAL_MACHINE, kCurrentVersion, W("ProgramFilesDir"), data,
                        &bytes);
  data[bytes / 2] = 0;
  return U8(data);
}

std::string Expand(const std::string& pattern, const std::string& programFiles) {
  std::string out = pattern;
  size_t at = out.find("{PF}");
  if (at != std::string::npos) out.replace(at, 4, programFiles);
  return out;
}

TEST_F(DestinationTest, SavedPathNameReplacesSeparatorsAndColons) {
  struct Case {
    const WChar* folder;
    const char* name;
  } cases[] = {
      {W("C:\\Program Files\\App"), "C%%Program Files%App"},
      {W("C:\\App"), "C%%App"},
      {W("\\\\server\\share/dir"), "%%server%share%dir"},
      {W("plain"), "plain"},
  };
  for (const Case& c : cases) {
    WChar name[PATH_UNITS];
    SavedPathName(c.folder, name, PATH_UNITS);
    EXPECT_EQ(U8(name), c.name) << U8(c.folder);
  }
}

TEST_F(DestinationTest, PathValuesResolveByTheirForm) {
  std::string programFiles = ProgramFiles();
  ASSERT_FALSE(programFiles.empty());
  std::string base = programFiles.back() == '\\' ? programFiles : programFiles + "\\";
  std::string longName(2047, 'n');
  struct Case {
    std::string value;
    bool taken;
    std::string expected;  // {PF} is the program-files folder with its backslash
  } cases[] = {
      {"App", true, "{PF}App"},
      {"Kestov\\App, Two", true, "{PF}Kestov\\App, Two"},
      {"\"C:\\My Apps\"", true, "C:\\My Apps"},
      {"C:\\App", true, "C:\\App"},
      {"D:relative", true, "D:relative"},
      {"\\\\server\\share\\dir", true, "\\\\server\\share\\dir"},
      {"\\Top", true, "\\Top"},
      {".\\Sub", true, "Sub"},
      {"\".\\Sub\"", true, "Sub"},
      {".\\", false, ""},
      {"App\"", true, "{PF}App"},
      {"A\"pp", true, "{PF}A\"pp"},
      {longName, true, "{PF}"},
      {longName + "n", false, ""},
      {"\"" + longName, true, "{PF}"},
  };
  for (const Case& c : cases) {
    WChar result[PATH_UNITS];
    bool taken = ResolvePathValue(Wide(c.value).c_str(), result);
    EXPECT_EQ(taken, c.taken) << c.value.substr(0, 40);
    if (taken && c.taken) {
      EXPECT_EQ(U8(result), Expand(c.expected, base)) << c.value.substr(0, 40);
    }
  }
}

TEST_F(DestinationTest, SavePathStoresTheChosenFolderAndTheNextRunStartsWithIt) {
  sfxOptions.savePath = true;
  WChar field[PATH_UNITS];
  ASSERT_TRUE(ApplyPathCommand(W("C:\\App"), field));
  EXPECT_EQ(U8(field), "C:\\App");
  EXPECT_EQ(U8(sfxOptions.scriptPath), "C:\\App");

  WriteSavedPath(W("D:\\Games"));
  WChar data[PATH_UNITS] = {};
  uint32_t bytes = sizeof(data);
  ASSERT_TRUE(
      os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, W("C%%App"), data, &bytes));
  EXPECT_EQ(bytes, 18u);
  EXPECT_EQ(U8(data), "D:\\Games");

  // The next run: the field shows the saved folder, scriptPath keeps the script's.
  sfxOptions.scriptPath[0] = 0;
  ASSERT_TRUE(ApplyPathCommand(W("C:\\App"), field));
  EXPECT_EQ(U8(field), "D:\\Games");
  EXPECT_EQ(U8(sfxOptions.scriptPath), "C:\\App");
}

TEST_F(DestinationTest, PathChoicesAreTheScriptsFolderAndTheSavedOneOnce) {
  os::WriteRegistryString(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, W("C%%App"), W("D:\\Games"));
  os::WriteRegistryString(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, W("C%%Same"), W("C:\\Same"));
  struct Case {
    bool savePath;
    const WChar* value;
    const char* scriptFolder;
    const char* savedFolder;
  } cases[] = {
      {true, W("C:\\App"), "C:\\App", "D:\\Games"},
      {false, W("C:\\App"), "C:\\App", ""},     // nothing loaded without SavePath
      {true, W("C:\\Same"), "C:\\Same", ""},    // the saved folder is the script's
      {true, W("C:\\Other"), "C:\\Other", ""},  // nothing saved for it
  };
  for (const Case& c : cases) {
    sfxOptions.savePath = c.savePath;
    WChar scriptFolder[PATH_UNITS], savedFolder[PATH_UNITS];
    ASSERT_TRUE(PathChoices(c.value, scriptFolder, savedFolder)) << U8(c.value);
    EXPECT_EQ(U8(scriptFolder), c.scriptFolder);
    EXPECT_EQ(U8(savedFolder), c.savedFolder) << U8(c.value);
    EXPECT_EQ(sfxOptions.scriptPath[0], 0);  // only offered: the saved value's key is unchanged
  }
  WChar scriptFolder[PATH_UNITS], savedFolder[PATH_UNITS];
  EXPECT_FALSE(PathChoices(W(".\\"), scriptFolder, savedFolder));
  EXPECT_EQ(savedFolder[0], 0);
}

TEST_F(DestinationTest, NothingIsStoredOrLoadedWithoutSavePathOrPath) {
  struct Case {
    bool savePath;
    const WChar* scriptPath;
  } cases[] = {{false, W("C:\\App")}, {true, W("")}};
  for (const Case& c : cases) {
    sfxOptions.savePath = c.savePath;
    CopyString(sfxOptions.scriptPath, c.scriptPath, PATH_UNITS);
    WriteSavedPath(W("D:\\Games"));
    WChar data[PATH_UNITS];
    uint32_t bytes = sizeof(data);
    EXPECT_FALSE(os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, W("C%%App"), data,
                                       &bytes));
  }
  // A stored folder is not loaded without SavePath.
  os::WriteRegistryString(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, W("C%%App"), W("D:\\G"));
  sfxOptions.savePath = false;
  WChar buffer[PATH_UNITS] = W("C:\\App");
  LoadSavedPath(buffer, PATH_UNITS);
  EXPECT_EQ(U8(buffer), "C:\\App");
  sfxOptions.savePath = true;
  LoadSavedPath(buffer, 4);
  EXPECT_EQ(U8(buffer), "D:\\");  // cut to the capacity
}

TEST_F(DestinationTest, IgnoredPathLeavesEverythingAsItWas) {
  CopyString(sfxOptions.scriptPath, W("before"), PATH_UNITS);
  WChar field[PATH_UNITS] = W("field");
  EXPECT_FALSE(ApplyPathCommand(W(".\\"), field));
  EXPECT_EQ(U8(field), "field");
  EXPECT_EQ(U8(sfxOptions.scriptPath), "before");
}

}  // namespace
