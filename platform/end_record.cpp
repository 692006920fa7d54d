#include "platform/end_record.h"

#include <cstring>

namespace {

constexpr uint32_t kRecordBytes = 22;

uint32_t CommentLength(const uint8_t* record) {
  return uint32_t(record[20] | record[21] << 8);
}

bool SignatureAt(const uint8_t* p, const uint8_t* signature) {
  return p[0] == signature[0] && std::memcmp(p, signature, 4) == 0;
}

}  // namespace

int64_t EarliestRecordReachingEnd(const uint8_t* data, uint32_t n, const uint8_t* signature) {
  if (n < kRecordBytes) return -1;
  for (uint32_t i = 0; i + kRecordBytes <= n; ++i)
    if (SignatureAt(data + i, signature) && i + kRecordBytes + CommentLength(data + i) == n)
      return i;
  return -1;
}

int64_t ScriptRecordIn(const uint8_t* data, uint32_t n, const uint8_t* signature) {
  if (n < 1 + kRecordBytes) return -1;
  int64_t reaching = EarliestRecordReachingEnd(data + 1, n - 1, signature);
  if (reaching >= 0 && CommentLength(data + 1 + reaching) != 0) return reaching + 1;
  for (uint32_t i = n - kRecordBytes; i >= 1; --i)
    if (i + kRecordBytes < n && SignatureAt(data + i, signature) && CommentLength(data + i) != 0)
      return i;
  return -1;
}
