// The input source's positioning operations, which the archive reader moves the shared buffer
// with: block start, read offset and the bytes left stay consistent through loads, places,
// takes, drops and the return to a mark.
#include <gtest/gtest.h>

#include <cstring>

#include "codec/input.h"
#include "codec/sha1.h"
#include "codec/zipaes.h"
#include "tests/codec/codec_test_util.h"

namespace {

void FillPattern(InputSource& input, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) BlockBuffer(input)[i] = uint8_t(i);
}

TEST(InputPositioning, LoadPlaceAndTake) {
  InputSource input;
  StartInput(input, nullptr);
  EXPECT_EQ(BlockStart(input), -1);
  EXPECT_EQ(BytesAvailable(input), 0);

  FillPattern(input, 100);
  LoadBlock(input, 8192, 100);
  EXPECT_EQ(BlockStart(input), 8192);
  EXPECT_EQ(BlockLength(input), 100);

  struct Case {
    int64_t offset;
    int64_t available;
  };
  for (const Case& c : {Case{0, 100}, Case{90, 10}, Case{100, 0}, Case{140, 0}}) {
    PlaceReadOffset(input, c.offset, 100);
    EXPECT_EQ(BytesAvailable(input), c.available) << c.offset;
    EXPECT_EQ(ReadOffset(input) + BytesAvailable(input), 100) << c.offset;
  }

  PlaceReadOffset(input, 90, 100);
  EXPECT_EQ(ReadPosition(input), 8192 + 90);
  uint8_t out[32];
  EXPECT_EQ(TakeBytes(input, out, sizeof(out)), 10u);  // no more than the block holds
  EXPECT_EQ(out[0], 90);
  EXPECT_EQ(out[9], 99);
  EXPECT_EQ(TakeBytes(input, out, sizeof(out)), 0u);
  EXPECT_EQ(BlockLength(input), 100);  // taking moves the position, not the block

  LoadNextBlock(input, 50);
  EXPECT_EQ(BlockStart(input), 2 * 8192);
  EXPECT_EQ(ReadOffset(input), 0);
  EXPECT_EQ(BytesAvailable(input), 50);

  DropBlock(input);
  EXPECT_EQ(BlockStart(input), -1);
  EXPECT_EQ(BytesAvailable(input), 0);
}

TEST(InputPositioning, ReturnToMarkNeedsTheMarkedBytesBack) {
  InputSource input;
  StartInput(input, nullptr);
  LoadBlock(input, 0, 200);
  PlaceReadOffset(input, 150, 200);
  InputMark mark = MarkPosition(input);
  DropBlock(input);  // the buffer serves something else meanwhile

  struct Case {
    int64_t valid;
    int64_t available;
  };
  for (const Case& c : {Case{200, 50}, Case{8192, 50}, Case{199, 0}}) {
    ReturnToMark(input, mark, c.valid);
    EXPECT_EQ(BlockStart(input), 0) << c.valid;
    EXPECT_EQ(ReadOffset(input), 150) << c.valid;
    EXPECT_EQ(BytesAvailable(input), c.available) << c.valid;
  }
}

// Stored data is taken in large pieces straight from the reader; whatever the entry's place
// and length, the bytes are the entry's, the reads are few, and after it the buffer holds the
// file's bytes at its block start with the read position right behind the entry.
TEST(InputEntryBytes, LargePiecesKeepTheBlockInvariants) {
  const uint32_t B = INPUT_BUFFER_SIZE;
  Bytes file = RandomBytes(40 * B + 123, 7);
  struct Case {
    uint32_t offset;  // of the entry's first byte
    uint32_t length;
  };
  for (const Case& c : {Case{0, 0}, Case{10, 5}, Case{100, B - 100}, Case{100, B - 99},
                        Case{0, 2 * B}, Case{0, 2 * B + 1}, Case{4000, 20 * B},
                        Case{4000, 20 * B + 1}, Case{B - 1, 39 * B + 124}, Case{5, 30 * B - 3}}) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.length);
    MemoryReader reader(file, 0, 1u << 20);
    InputSource input;
    StartInput(input, &reader);
    LoadBlock(input, 0, reader.ReadInput(BlockBuffer(input), B));
    PlaceReadOffset(input, c.offset, BlockLength(input));
    SetEntryLength(input, c.length);
    DeferLeftover(input);
    Bytes taken;
    static uint8_t window[65536];
    while (uint32_t n = TakeEntryBytes(input, window, sizeof(window)))
      taken.insert(taken.end(), window, window + n);
    ASSERT_EQ(taken.size(), c.length);
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), file.begin() + c.offset));
    EXPECT_LE(reader.reads, 3 + c.length / sizeof(window));
    UndeferLeftover(input);
    EXPECT_EQ(ReadPosition(input), c.offset + c.length);
    ASSERT_GE(BlockStart(input), 0);
    ASSERT_LE(BlockStart(input) + BlockLength(input), int64_t(file.size()));
    EXPECT_EQ(std::memcmp(BlockBuffer(input), file.data() + BlockStart(input),
                          size_t(BlockLength(input))),
              0);
  }
}

// With either decryption on, every byte passes through the buffer (to be decrypted there).
TEST(InputEntryBytes, DecryptedDataComesThroughTheBuffer) {
  Bytes file = RandomBytes(10 * INPUT_BUFFER_SIZE, 3);
  for (bool aes : {false, true}) {
    SCOPED_TRACE(aes ? "AES" : "traditional");
    MemoryReader reader(file, 0, 1u << 20);
    InputSource input;
    StartInput(input, &reader);
    LoadBlock(input, 0, 0);
    SetEntryLength(input, int64_t(file.size()));
    DeferLeftover(input);
    Bytes expected = file;
    if (aes) {
      // Keys for strength 1 from a fixed password and salt; the verifier is taken from them.
      const uint8_t password[] = {'p', 'w'};
      const uint8_t salt[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      uint8_t derived[2 * 16 + AES_VERIFIER_SIZE];
      Pbkdf2HmacSha1(password, sizeof(password), salt, sizeof(salt), AES_KEY_ITERATIONS, derived,
                     sizeof(derived));
      ASSERT_EQ(ZipAesSetUp(input.aes, 1, password, sizeof(password), salt, derived + 32), 0);
      ZipAesDecryptor reference;
      ASSERT_EQ(ZipAesSetUp(reference, 1, password, sizeof(password), salt, derived + 32), 0);
      ZipAesDecrypt(reference, expected.data(), expected.size());
      input.aesDecrypt = true;
    } else {
      input.decrypt = true;
    }
    static uint8_t window[65536];
    Bytes taken;
    while (uint32_t n = TakeEntryBytes(input, window, sizeof(window))) {
      EXPECT_LE(n, INPUT_BUFFER_SIZE);
      taken.insert(taken.end(), window, window + n);
    }
    EXPECT_EQ(taken.size(), file.size());
    EXPECT_EQ(reader.reads, 10);
    if (aes) {
      EXPECT_TRUE(taken == expected);
    }
  }
}

}  // namespace
