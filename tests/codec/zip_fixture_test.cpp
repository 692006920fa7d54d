// Entries of small committed archives made by 7-Zip (Deflate64, LZMA, traditional encryption) and
// Info-ZIP (traditional encryption with a data descriptor), decoded through the input source
// as the extraction does; checked by size and CRC. AES entries from 7-Zip (AE-2, no CRC) and
// libarchive (AE-1) of the same file, decrypted in both the portable and the hardware form.
// Runs natively and under Wine.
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

// 7-Zip's LZMA entries, with the end marker (bit 1) and without, one larger than the window;
// cut short by a byte, the larger one no longer decodes to its size.
TEST(ZipFixtures, LzmaFrom7Zip) {
  Bytes zip = Fixture("lzma-7zip.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 2u);
  for (const ZipEntry& entry : entries) {
    ASSERT_EQ(entry.method, 14) << entry.name;
    Bytes out;
    EXPECT_EQ(DecodeEntry(zip, entry, "", &out), 0) << entry.name;
    EXPECT_TRUE(MatchesEntry(out, entry)) << entry.name;
  }
  EXPECT_EQ(entries[0].flags & 2, 2);
  EXPECT_EQ(entries[1].flags & 2, 0);
  EXPECT_GT(entries[0].size, WINDOW_SIZE);
  ZipEntry cut = entries[0];
  cut.compressedSize -= 8;  // the marker's bytes and more
  Bytes out;
  EXPECT_EQ(DecodeEntry(zip, cut, "", &out), INFLATE_BAD_DATA);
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

TEST(ZipFixtures, AesEncryption) {
  // libarchive's AE-1 entry carries the CRC of text.txt, which 7-Zip's AE-2 entry leaves 0.
  Bytes libarchiveZip = Fixture("aes-libarchive.zip");
  std::vector<ZipEntry> libarchiveEntries = ReadZipEntries(libarchiveZip);
  ASSERT_EQ(libarchiveEntries.size(), 1u);
  const ZipEntry& ae1 = libarchiveEntries[0];
  EXPECT_EQ(ReadAesExtra(libarchiveZip, ae1).vendorVersion, 1);
  EXPECT_EQ(ReadAesExtra(libarchiveZip, ae1).strength, 1);
  Bytes text;
  ASSERT_EQ(DecodeAesEntry(libarchiveZip, ae1, "pw", &text), AES_DECODED);
  EXPECT_TRUE(MatchesEntry(text, ae1));
  // Through the input source; behind the data comes the data descriptor.
  Bytes out;
  for (uint32_t chunk : {uint32_t(INPUT_BUFFER_SIZE), 100u}) {
    EXPECT_EQ(DecodeAesThroughSource(libarchiveZip, ae1, "pw", &out, chunk), AES_DECODED);
    EXPECT_TRUE(out == text);
  }

  Bytes zip = Fixture("aes-7zip.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 2u);
  std::string small;
  for (int i = 0; i < 20; i++) small += "stored, encrypted and short\n";
  struct Expected {
    const char* name;
    int strength;
    uint16_t method;
    Bytes data;
  } expected[] = {{"text.txt", 3, 8, text}, {"small.txt", 1, 0, ToBytes(small)}};
  for (const Expected& e : expected) {
    const ZipEntry* entry = nullptr;
    for (const ZipEntry& candidate : entries)
      if (candidate.name == e.name) entry = &candidate;
    ASSERT_NE(entry, nullptr) << e.name;
    AesExtra aes = ReadAesExtra(zip, *entry);
    EXPECT_EQ(aes.vendorVersion, 2) << e.name;
    EXPECT_EQ(aes.strength, e.strength) << e.name;
    EXPECT_EQ(aes.method, e.method) << e.name;
    EXPECT_EQ(entry->crc, 0u) << e.name;
    for (bool hardware : {false, true}) {
      Bytes out;
      EXPECT_EQ(DecodeAesEntry(zip, *entry, "pw", &out, {1, 16, 4000, 17}, hardware), AES_DECODED)
          << e.name << " hardware " << hardware;
      EXPECT_TRUE(out == e.data) << e.name << " hardware " << hardware;
    }
    Bytes out;
    EXPECT_EQ(DecodeAesThroughSource(zip, *entry, "pw", &out, 300), AES_DECODED) << e.name;
    EXPECT_TRUE(out == e.data) << e.name;
    EXPECT_EQ(DecodeAesEntry(zip, *entry, "PW", &out), AES_WRONG_PASSWORD) << e.name;
    EXPECT_EQ(DecodeAesThroughSource(zip, *entry, "PW", &out), AES_WRONG_PASSWORD) << e.name;
    Bytes damaged = zip;
    damaged[entry->dataOffset + entry->compressedSize / 2] ^= 1;
    EXPECT_EQ(DecodeAesEntry(damaged, *entry, "pw", &out), AES_BAD_CODE) << e.name;
    EXPECT_NE(DecodeAesThroughSource(damaged, *entry, "pw", &out), AES_DECODED) << e.name;
  }
}

// A reader that stops early (here after 10 bytes) leaves encrypted bytes in the buffer and in
// the archive; the code still covers all of them, and the source ends up behind the code.
TEST(ZipFixtures, AesCodeCoversBytesTheReaderLeft) {
  Bytes zip = Fixture("aes-libarchive.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 1u);
  for (uint32_t chunk : {uint32_t(INPUT_BUFFER_SIZE), 64u}) {
    for (bool damage : {false, true}) {
      Bytes archive = zip;
      if (damage) archive[entries[0].dataOffset + entries[0].compressedSize - 20] ^= 4;
      static InputSource input;
      MemoryReader reader(archive);
      OpenEntry(input, reader, entries[0].dataOffset, int64_t(entries[0].compressedSize));
      reader.chunk = chunk;
      AesHeader header;
      ASSERT_EQ(ReadAesHeader(input, 1, header), 0);
      ASSERT_EQ(TryAesPasswordForms(input, header, "pw"), 0);
      DeferLeftover(input);
      for (int i = 0; i < 10; i++) NextByte(input);
      UndeferLeftover(input);
      EXPECT_EQ(FinishAesEntry(input), !damage) << "reads of " << chunk;
      input.compressedLeft = 4;
      DeferLeftover(input);
      EXPECT_EQ(NextByte(input), 'P');
      EXPECT_EQ(NextByte(input), 'K');
      UndeferLeftover(input);
    }
  }
}

// Salt, verifier and code must fit in the entry's data: 20 bytes for AES-128.
TEST(ZipAes, DataTooShortForTheHeaderIsRefused) {
  Bytes zip = Fixture("aes-libarchive.zip");
  std::vector<ZipEntry> entries = ReadZipEntries(zip);
  ASSERT_EQ(entries.size(), 1u);
  for (int64_t size : {int64_t(0), int64_t(9), int64_t(19), int64_t(20)}) {
    static InputSource input;
    MemoryReader reader(zip);
    OpenEntry(input, reader, entries[0].dataOffset, size);
    AesHeader header;
    EXPECT_EQ(ReadAesHeader(input, 1, header), size == 20 ? 0 : -1) << size;
    EXPECT_FALSE(input.aesDecrypt);
  }
}

TEST(ZipAes, StrengthOutsideOneToThreeIsRefused) {
  ZipAesDecryptor aes;
  const uint8_t salt[16] = {}, verifier[2] = {};
  for (int strength : {0, 4, -1})
    EXPECT_EQ(ZipAesSetUp(aes, strength, reinterpret_cast<const uint8_t*>("pw"), 2, salt, verifier),
              -2);
}

}  // namespace
