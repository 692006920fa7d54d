// The registry values and the clean-up primitives under the script commands.
#include <gtest/gtest.h>

#include "platform/cleanup.h"
#include "platform/registry.h"
#include "tests/support/test_util.h"

namespace {

const WChar* const kKey = W("Software\\Kestov SFX Test");

TEST(Registry, WritesReadsAndDeletesStrings) {
  os::DeleteRegistryKey(os::REGISTRY_CURRENT_USER, kKey);
  WChar data[PATH_UNITS];
  uint32_t bytes = sizeof(data);
  EXPECT_FALSE(os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, kKey, W("a"), data, &bytes));

  ASSERT_TRUE(os::WriteRegistryString(os::REGISTRY_CURRENT_USER, kKey, W("C%%App"), W("D:\\G")));
  bytes = sizeof(data);
  ASSERT_TRUE(os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, kKey, W("c%%app"), data, &bytes));
  EXPECT_EQ(bytes, 10u);  // four units and the terminator
  EXPECT_EQ(U8(data), "D:\\G");

  bytes = sizeof(data);
  EXPECT_FALSE(os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, kKey, W("other"), data, &bytes));
  EXPECT_TRUE(os::DeleteRegistryKey(os::REGISTRY_CURRENT_USER, kKey));
  bytes = sizeof(data);
  EXPECT_FALSE(os::ReadRegistryValue(os::REGISTRY_CURRENT_USER, kKey, W("C%%App"), data, &bytes));
}

TEST(Cleanup, TempFolderEndsWithSeparator) {
  WChar folder[PATH_UNITS];
  size_t length = os::GetTempFolder(folder, PATH_UNITS);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(IsPathSeparator(folder[length - 1]));
  EXPECT_TRUE(IsDirectory(GetAttributes(folder)));
  EXPECT_EQ(os::GetTempFolder(folder, 2), 0u);
}

TEST(Cleanup, DeleteTreeRemovesEverythingBelow) {
  ScratchFolder scratch(W("cleanup_tree"));
  auto tree = scratch.Join(W("tree"));
  auto sub = scratch.Join(W("tree\\sub"));
  auto file = scratch.Join(W("tree\\sub\\f.txt"));
  auto keep = scratch.Join(W("keep.txt"));
  ASSERT_TRUE(CreateFolder(tree.c_str()));
  ASSERT_TRUE(CreateFolder(sub.c_str()));
  for (auto* name : {&file, &keep}) {
    File f;
    ASSERT_TRUE(f.Create(name->c_str(), 0));
    EXPECT_TRUE(f.Write("x", 1));
    f.Close();
  }
  SetAttributes(file.c_str(), ATTRIBUTE_READONLY);

  EXPECT_TRUE(os::DeleteTree(tree.c_str()));
  EXPECT_EQ(GetAttributes(tree.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);
  EXPECT_NE(GetAttributes(keep.c_str()), INVALID_FILE_ATTRIBUTES_VALUE);
  EXPECT_NE(GetAttributes(scratch.path), INVALID_FILE_ATTRIBUTES_VALUE);
}

}  // namespace
