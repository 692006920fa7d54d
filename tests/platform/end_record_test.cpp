// EarliestRecordReachingEnd and ScriptRecordIn: which end record of a file's tail is the
// archive's, and which one carries the setup script.
#include <gtest/gtest.h>

#include <string>

#include "platform/end_record.h"

namespace {

const uint8_t kSignature[4] = {'P', 'K', 5, 6};

// A 22-byte end record with a comment of commentLength (its bytes are not part of it).
std::string Record(uint16_t commentLength) {
  std::string r = "PK\x05\x06" + std::string(16, '\0');
  r += char(commentLength & 0xFF);
  r += char(commentLength >> 8);
  return r;
}

struct Found {
  int64_t reaching, script;
};

Found Scan(const std::string& tail) {
  auto data = reinterpret_cast<const uint8_t*>(tail.data());
  auto n = uint32_t(tail.size());
  return {EarliestRecordReachingEnd(data, n, kSignature), ScriptRecordIn(data, n, kSignature)};
}

TEST(EndRecord, WhichRecordIsTheArchives) {
  const std::string lead = "MZ module bytes";  // what lies in front of the archive's record
  const std::string script = "Silent=1\r\n";
  // A comment holding a record of its own (with a comment that does not reach the end).
  const std::string inner = Record(3) + "abc";
  const std::string hidden = "x" + inner + "tail";
  struct Case {
    const char* name;
    std::string tail;
    int64_t reaching, script;
  } cases[] = {
      {"a script", lead + Record(10) + script, 15, 15},
      {"no comment", lead + Record(0), 15, -1},
      {"a record inside the script", lead + Record(uint16_t(hidden.size())) + hidden, 15, 15},
      {"an empty-comment record, then one that reaches the end",
       lead + Record(0) + "zz" + Record(2) + "ok", 39, 39},
      {"a comment cut short: the nearest record with a comment", lead + Record(50) + script, -1,
       15},
      {"the record at position 0 is no script's", Record(10) + script, 0, -1},
      {"too short", "PK\x05\x06", -1, -1},
  };
  for (const Case& c : cases) {
    Found found = Scan(c.tail);
    EXPECT_EQ(found.reaching, c.reaching) << c.name;
    EXPECT_EQ(found.script, c.script) << c.name;
  }
}

}  // namespace
