// Entries of small committed archives made by 7-Zip (Deflate64, traditional encryption) and
// Info-ZIP (traditional encryption with a data descriptor), decoded through the input source
// as the extraction does; checked by size and CRC. Runs natively and under Wine.
#include <gtest/gtest.h>

#include <string>

#include "codec_test_util.h"

namespace {

Bytes Fixture(const char* name) {
  Bytes zip = ReadFileBytes(std::string(KESTOV_CODEC_DATA) + "/" + name);
  EXPECT_FALSE(zip.empty()) << name;
  return zip;
}

TEST(ZipFixtures, Deflate64From7Zip) {
  Bytes zip = Fixture("deflate64.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_EQ(entries[0].method, 9);
  Bytes out;
  EXPECT_EQ(DecodeEntry(zip, entries[0], "", &out), 0);
  EXPECT_TRUE(MatchesEntry(out, entries[0]));
  // The stream uses codes that plain Deflate does not have.
  InflateVariant deflate = DEFLATE;
  int result = DecodeEntry(zip, entries[0], "", &out, &deflate);
  EXPECT_TRUE(result != 0 || !MatchesEntry(out, entries[0]));
}

TEST(ZipFixtures, TraditionalEncryption) {
  struct Case {
    const char* archive;
    bool dataDescriptor;  // Info-ZIP checks the time byte, 7-Zip the CRC byte
  } cases[] = {
      {"zipcrypto-infozip.zip", true},
      {"zipcrypto-7zip.zip", false},
  };
  for (const auto& c : cases) {
    Bytes zip = Fixture(c.archive);
    std::vector<ZipEntry> entries = ReadZipEntries(zip);
    ASSERT_EQ(entries.size(), 2u) << c.archive;
    for (const ZipEntry& entry : entries) {
      std::string name = std::string(c.archive) + " method " + std::to_string(entry.method);
      ASSERT_EQ(entry.flags & 1, 1) << name;
      EXPECT_EQ((entry.flags & 8) != 0, c.dataDescriptor) << name;
      Bytes out;
      EXPECT_EQ(DecodeEntry(zip, entry, "pw", &out), 0) << name;
      EXPECT_TRUE(MatchesEntry(out, entry)) << name;
      for (const char* wrong : {"PW", "wrong", ""})
        EXPECT_EQ(DecodeEntry(zip, entry, wrong, &out), PASSWORD_FAILED) << name << " " << wrong;
    }
  }
}

}  // namespace
