// The portable core of the localization: section search and loading, keys, lookup, dialog scale
// and screen-scale arithmetic.
#include "ui/localization.h"

#include <cstring>
#include <new>

#include "codec/crc32.h"
#include "platform/divide.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/signed_file.h"
#include "platform/strutil.h"

Localization localization;

namespace {

constexpr WChar FORM_FEED = 0x0C;

// The archive signature at which the marker search gives up, stored with every byte raised by
// one so that this file's code does not contain it (the search runs over the module itself).
constexpr uint8_t kStopSignatureRaised[6] = {'Z' + 1, 'i' + 1,  'b' + 1,
                                             '!' + 1, 0x1A + 1, 0x07 + 1};

bool IsStopSignature(const uint8_t* bytes) {
  for (int i = 0; i < 6; ++i)
    if (bytes[i] + 1 != kStopSignatureRaised[i]) return false;
  return true;
}

// The first index from start below limit where bytes holds value; limit when there is none.
size_t FindByte(const uint8_t* bytes, int value, size_t start, size_t limit) {
  if (start >= limit) return limit;
  const void* hit = memchr(bytes + start, value, limit - start);
  return hit != nullptr ? size_t(static_cast<const uint8_t*>(hit) - bytes) : limit;
}

void TranslateMessage(WChar* text, size_t capacity) {
  localization.Translate(text, text, capacity, "s", nullptr);
}

int32_t Clamp32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

int32_t ClampPercent(uint64_t value) {
  return value > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(value);
}

}  // namespace

void GetMessagesMarker(char marker[14]) {
  // Two asterisks in front of the first 11 characters of "*messages***"; the volatile read keeps
  // the compiler from folding the result into a constant.
  static const char tail[] = "*messages***";
  volatile char star = '*';
  marker[0] = star;
  marker[1] = star;
  for (int i = 0; i < 11; ++i) marker[2 + i] = tail[i];
  marker[13] = 0;
}

uint32_t MessageKey(const char* kind, const WChar* context, const WChar* text) {
  char ansi[KEY_TEXT_BYTES];
  uint32_t crc = Crc32(0xFFFFFFFF, kind, strlen(kind));
  if (context != nullptr) {
    WideToAnsi(context, ansi, KEY_TEXT_BYTES);
    crc = Crc32(crc, ansi, strlen(ansi));
  }
  WideToAnsi(text, ansi, KEY_TEXT_BYTES);
  crc = Crc32(crc, ansi, strlen(ansi));
  return ~crc;
}

void MessageKeyText(const char* kind, const WChar* context, const WChar* text, WChar keyText[9]) {
  uint32_t key = MessageKey(kind, context, text);
  for (int i = 7; i >= 0; --i, key >>= 4) keyText[i] = WChar("0123456789abcdef"[key & 0xF]);
  keyText[8] = 0;
}

size_t UnescapeMessages(WChar* units, size_t count) {
  size_t w = 0;
  for (size_t r = 0; r < count && units[r] != 0; ++r) {
    WChar c = units[r];
    if (c == '\\' && r + 1 < count) {
      WChar e = units[r + 1];
      WChar escaped = e == '"'    ? '"'
                      : e == '\\' ? '\\'
                      : e == 'n'  ? '\n'
                      : e == 'r'  ? '\r'
                      : e == 't'  ? '\t'
                                  : 0;
      if (escaped != 0) {
        units[w++] = escaped;
        ++r;
        continue;
      }
    }
    units[w++] = c == '\r' || c == '\n' ? FORM_FEED : c;
  }
  units[w] = 0;
  return w;
}

MessagesLocation FindMessagesSection(const WChar* fileName) {
  MessagesLocation found;
  File file;
  if (!file.Open(fileName, File::ShareWrite)) return found;
  char marker[14];
  GetMessagesMarker(marker);
  uint8_t wideMarker[26];
  for (int i = 0; i < 13; ++i) wideMarker[2 * i] = uint8_t(marker[i]), wideMarker[2 * i + 1] = 0;

  // Blocks advance by MESSAGES_BLOCK_BYTES - 16. Each read takes 16 bytes more than a block, so
  // a UTF-16 marker (26 bytes) that starts near the end of a block is seen whole.
  constexpr size_t step = MESSAGES_BLOCK_BYTES - MESSAGES_BLOCK_OVERLAP;
  static uint8_t block[MESSAGES_BLOCK_BYTES + MESSAGES_BLOCK_OVERLAP];
  // A read or seek failure of the module file gives no section (and leaves no stop behind).
  StopScope scope;
  SearchEnd signedEnd = FindSearchEnd(file, file.FileLength());
  if (scope.Stopped() || signedEnd.kind == SignedEnd::Inconsistent) return found;
  int64_t position = 0;
  for (int b = 0; b < MESSAGES_MAX_BLOCKS; ++b) {
    file.Seek(position, os::SEEK_FROM_START);
    size_t read = 0;
    while (read < sizeof(block)) {
      FileRead done = file.Read(block + read, uint32_t(sizeof(block) - read));
      if (!done.ok || done.count == 0) break;
      read += done.count;
    }
    if (scope.Stopped()) return found;
    // Nothing behind the start of a certificate table is looked at.
    if (int64_t(read) > signedEnd.end - position) read = size_t(signedEnd.end - position);
    size_t last = read < MESSAGES_BLOCK_BYTES ? read : MESSAGES_BLOCK_BYTES;
    // Positions tested: i + MESSAGES_BLOCK_OVERLAP <= last and i <= step. Only a '*' can
    // start a marker and only the signature's first byte can start it, so the positions are
    // visited in order from one such byte to the next (found with memchr) instead of one by one.
    size_t limit = last < MESSAGES_BLOCK_OVERLAP ? 0 : last - MESSAGES_BLOCK_OVERLAP;
    limit = limit < step ? limit + 1 : step + 1;
    size_t star = FindByte(block, '*', 0, limit);
    size_t stop = FindByte(block, kStopSignatureRaised[0] - 1, 0, limit);
    while (star < limit || stop < limit) {
      if (star < stop) {
        size_t i = star;
        if (i + 13 <= read && memcmp(block + i, marker, 13) == 0) {
          found = {MessagesForm::Ansi, position + int64_t(i), signedEnd.end};
          return found;
        }
        if (i + 26 <= read && memcmp(block + i, wideMarker, 26) == 0) {
          found = {MessagesForm::Utf16, position + int64_t(i), signedEnd.end};
          return found;
        }
        star = FindByte(block, '*', i + 1, limit);
      } else {
        if (IsStopSignature(block + stop)) return found;
        stop = FindByte(block, kStopSignatureRaised[0] - 1, stop + 1, limit);
      }
    }
    // The next block would only repeat positions already tested.
    if (read <= MESSAGES_BLOCK_BYTES) break;
    position += int64_t(step);
  }
  return found;
}

Localization::~Localization() {
  Clear();
}

void Localization::Clear() {
  if (data != nullptr) SetMessageTranslator(nullptr);
  delete[] data;
  data = nullptr;
  count = 0;
  rtl = false;
}

void Localization::Adopt(WChar* buffer, size_t units) {
  if (units > MESSAGES_MAX_UNITS) units = MESSAGES_MAX_UNITS;
  buffer[units] = 0;
  count = UnescapeMessages(buffer, units);
  data = buffer;
  SetMessageTranslator(TranslateMessage);
}

void Localization::LoadUnits(const WChar* units, size_t unitCount) {
  Clear();
  if (unitCount > MESSAGES_MAX_UNITS) unitCount = MESSAGES_MAX_UNITS;
  WChar* buffer = new (std::nothrow) WChar[unitCount + 1];
  if (buffer == nullptr) return;
  if (unitCount > 0) memcpy(buffer, units, unitCount * sizeof(WChar));  // units may be null then
  Adopt(buffer, unitCount);
}

void Localization::Load(const WChar* fileName) {
  Clear();
  MessagesLocation location = FindMessagesSection(fileName);
  if (location.form == MessagesForm::None) return;
  File file;
  if (!file.Open(fileName, File::ShareWrite)) return;
  uint8_t* bytes = new (std::nothrow) uint8_t[MESSAGES_MAX_BYTES + 2];
  if (bytes == nullptr) return;
  size_t read = 0;
  {
    StopScope scope;  // a failure gives no section, and no stop for what follows
    file.Seek(location.offset, os::SEEK_FROM_START);
    int64_t available = location.end - location.offset;
    size_t limit = available < int64_t(MESSAGES_MAX_BYTES) ? size_t(available) : MESSAGES_MAX_BYTES;
    while (read < limit) {
      FileRead done = file.Read(bytes + read, uint32_t(limit - read));
      if (!done.ok || done.count == 0) break;
      read += done.count;
    }
    if (scope.Stopped()) {
      delete[] bytes;
      return;
    }
  }

  WChar* units = nullptr;
  size_t unitCount = 0;
  if (location.form == MessagesForm::Utf16) {
    unitCount = read / 2;
    units = new (std::nothrow) WChar[unitCount + 1];
    if (units != nullptr)
      for (size_t i = 0; i < unitCount; ++i)
        units[i] = WChar(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  } else {
    bytes[read] = 0;
    unitCount = read;
    units = new (std::nothrow) WChar[unitCount + 1];
    if (units != nullptr) AnsiToWide(reinterpret_cast<const char*>(bytes), units, unitCount + 1);
  }
  delete[] bytes;
  if (units != nullptr) Adopt(units, unitCount);
}

void Localization::Translate(const WChar* text, WChar* out, size_t outSize, const char* kind,
                             const WChar* context) const {
  if (outSize == 0) return;
  if (data == nullptr) {
    if (out != text) CopyString(out, text, outSize);
    return;
  }
  WChar key[9];
  MessageKeyText(kind, context, text, key);

  size_t p = 0;
  while (p < count) {
    if (p + 10 <= count && memcmp(data + p, key, 8 * sizeof(WChar)) == 0 && data[p + 8] == '=' &&
        data[p + 9] == '"')
      break;
    while (p < count && data[p] != FORM_FEED) ++p;
    while (p < count && data[p] == FORM_FEED) ++p;
  }
  if (p >= count) {
    if (out != text) CopyString(out, text, outSize);
    return;
  }

  size_t start = p + 10, end = start;
  while (end < count && data[end] != FORM_FEED) ++end;
  size_t length = end - start;
  // The last line has no form feed after it; its value is taken up to 255 units.
  if (end == count && length > 255) length = 255;
  if (length > outSize - 1) length = outSize - 1;
  memcpy(out, data + start, length * sizeof(WChar));
  out[length] = 0;
  for (size_t i = length; i > 0; --i)
    if (out[i - 1] == '"') {
      out[i - 1] = 0;
      break;
    }
}

void Localization::CheckRtl() {
  rtl = ModuleHasRtlDialog();
  if (!rtl) {
    WChar value[512];
    Translate(W("LTR"), value, 512, "$", W("LTR"));
    rtl = StrCmp(value, W("RTL")) == 0;
  }
}

bool Localization::DialogScale(const WChar* dialogName, int* widthPercent,
                               int* heightPercent) const {
  WChar value[512];
  Translate(W(""), value, 512, "$", dialogName);
  int sx = 100, sy = 100;
  if (const WChar* star = StrChr(value, '*')) {
    sx = ClampPercent(ParseDecimal(value));
    sy = ClampPercent(ParseDecimal(star + 1));
  }
  *widthPercent = sx;
  *heightPercent = sy;
  return sx != 100 || sy != 100;
}

// ---- Screen scale ----

namespace {
int (*dpiReader)(bool horizontal) = ReadScreenDpi;
int screenDpiX = 0, screenDpiY = 0;
}  // namespace

namespace {

// value * factor / divisor, rounded toward zero like `/`, in 32-bit divisions.
int32_t Scale(int32_t value, int32_t factor, uint32_t divisor) {
  int64_t product = int64_t(value) * factor;
  uint64_t magnitude = product < 0 ? 0 - uint64_t(product) : uint64_t(product);
  int64_t quotient = int64_t(DivideSmall(magnitude, divisor));
  return Clamp32(product < 0 ? -quotient : quotient);
}

}  // namespace

int32_t ScalePercent(int32_t value, int32_t percent) {
  return Scale(value, percent, 100);
}

int32_t ScaleByDpi(int32_t value, int32_t dpi) {
  return Scale(value, dpi, 96);
}

void SetScreenDpiReader(int (*reader)(bool horizontal)) {
  dpiReader = reader != nullptr ? reader : ReadScreenDpi;
  screenDpiX = screenDpiY = 0;
}

int32_t ScaleX(int32_t value) {
  if (screenDpiX == 0) screenDpiX = dpiReader(true);
  return ScaleByDpi(value, screenDpiX);
}

int32_t ScaleY(int32_t value) {
  if (screenDpiY == 0) screenDpiY = dpiReader(false);
  return ScaleByDpi(value, screenDpiY);
}

bool IsHighDpi() {
  return ScaleX(100) >= 125 || ScaleY(100) >= 125;
}

// ---- Dialog layout ----

LayoutBox ScaleDialogRect(const LayoutRect& window, const LayoutRect& client, int32_t sx,
                          int32_t sy) {
  int64_t outerW = int64_t(window.right) - window.left + 1;
  int64_t outerH = int64_t(window.bottom) - window.top + 1;
  int64_t frameW = outerW - client.right, frameH = outerH - client.bottom;
  LayoutBox box;
  box.width = Clamp32(ScalePercent(client.right, sx) + frameW);
  box.height = Clamp32(ScalePercent(client.bottom, sy) + frameH);
  int64_t x = window.left + (outerW - box.width) / 2;
  int64_t y = window.top + (outerH - box.height) / 2;
  box.x = x < 0 ? 0 : Clamp32(x);
  box.y = y < 0 ? 0 : Clamp32(y);
  return box;
}

void FitScaleToArea(const LayoutRect& client, int32_t frameW, int32_t frameH, int32_t areaWidth,
                    int32_t areaHeight, int* sx, int* sy) {
  // In double: the products need more than 32 bits, and a 64-bit division would link the
  // compiler's helper for it into the 32-bit module.
  double roomW = double(areaWidth) - frameW, roomH = double(areaHeight) - frameH;
  double scaledW = double(client.right) * *sx / 100, scaledH = double(client.bottom) * *sy / 100;
  if (roomW <= 0 || roomH <= 0 || scaledW <= 0 || scaledH <= 0) return;
  double factor = roomW / scaledW < roomH / scaledH ? roomW / scaledW : roomH / scaledH;
  if (factor >= 1) return;
  // Rounded down, so that the dialog fits.
  *sx = int(*sx * factor) > 0 ? int(*sx * factor) : 1;
  *sy = int(*sy * factor) > 0 ? int(*sy * factor) : 1;
}

LayoutBox KeepInArea(LayoutBox box, const LayoutRect& area) {
  if (int64_t(box.x) + box.width > area.right) box.x = Clamp32(int64_t(area.right) - box.width);
  if (int64_t(box.y) + box.height > area.bottom) box.y = Clamp32(int64_t(area.bottom) - box.height);
  if (box.x < area.left) box.x = area.left;
  if (box.y < area.top) box.y = area.top;
  return box;
}

LayoutBox ScaleChildRect(const LayoutRect& child, const LayoutRect& window, int32_t frameW,
                         int32_t dy, int32_t sx, int32_t sy) {
  LayoutBox box;
  box.x = ScalePercent(Clamp32(int64_t(child.left) - frameW / 2 - window.left), sx);
  box.y = ScalePercent(Clamp32(int64_t(child.top) - dy - window.top), sy);
  box.width = ScalePercent(Clamp32(int64_t(child.right) - child.left + 1), sx);
  box.height = ScalePercent(Clamp32(int64_t(child.bottom) - child.top + 1), sy);
  return box;
}
