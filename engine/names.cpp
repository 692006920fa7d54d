// Entry names: raw header bytes to UTF-16 (UTF-8, or the OEM or ANSI code page of older
// archivers), the Unicode path extra field, and the final safe output path relative to the
// destination folder, with the parts Windows cannot hold mapped to names it can.
#include <cstring>

#include "codec/crc32.h"
#include "engine/extract_state.h"
#include "platform/error.h"
#include "platform/os.h"
#include "platform/strutil.h"

namespace {

void SlashesToBackslashes(WChar* name) {
  for (; *name != 0; ++name)
    if (*name == '/') *name = '\\';
}

// Characters no Windows name may hold: < > " | ? * and the controls 1 to 31; a colon would
// name a stream.
bool IsForbiddenInName(WChar c) {
  return (c >= 1 && c <= 31) || c == '<' || c == '>' || c == '"' || c == '|' || c == '?' ||
         c == '*' || c == ':';
}

// Whether the part [part, part + length) opens a device on Windows: CON, PRN, AUX, NUL,
// COM1-9, LPT1-9 (also with the superscript digits), CONIN$ or CONOUT$, case-insensitively,
// with any extension and with spaces before it.
bool IsDeviceName(const WChar* part, size_t length) {
  size_t base = 0;
  while (base < length && part[base] != '.') ++base;
  while (base > 0 && part[base - 1] == ' ') --base;
  WChar upper[8];
  if (base < 3 || base > 7) return false;
  for (size_t i = 0; i < base; ++i) upper[i] = UpperChar(part[i]);
  upper[base] = 0;
  static const WChar* const kPlain[] = {W("CON"), W("PRN"),    W("AUX"),
                                        W("NUL"), W("CONIN$"), W("CONOUT$")};
  for (const WChar* device : kPlain)
    if (StrCmp(upper, device) == 0) return true;
  if (base != 4 ||
      (CompareNoCaseN(upper, W("COM"), 3) != 0 && CompareNoCaseN(upper, W("LPT"), 3) != 0))
    return false;
  WChar digit = upper[3];
  return (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

}  // namespace

bool MapToWindowsName(WChar* name, bool trailingDotsLost) {
  bool changed = false;
  WChar mapped[PATH_UNITS];
  size_t out = 0;
  for (const WChar* part = name; *part != 0;) {
    size_t length = 0;
    while (part[length] != 0 && part[length] != '\\') ++length;
    bool device = IsDeviceName(part, length);
    if (device && out + 1 < PATH_UNITS) mapped[out++] = '_';
    changed |= device;
    for (size_t i = 0; i < length && out + 1 < PATH_UNITS; ++i) {
      bool forbidden = IsForbiddenInName(part[i]);
      changed |= forbidden;
      mapped[out++] = forbidden ? WChar('_') : part[i];
    }
    // Where the system drops a part's trailing dots and spaces, "notes.txt." would open
    // "notes.txt": a '_' behind them keeps the name apart from that one and from
    // "notes.txt " ("." and ".." are no names).
    bool dotName = part[0] == '.' && (length == 1 || (length == 2 && part[1] == '.'));
    if (trailingDotsLost && !dotName && length > 0 &&
        (part[length - 1] == '.' || part[length - 1] == ' ') && out + 1 < PATH_UNITS) {
      mapped[out++] = '_';
      changed = true;
    }
    part += length;
    if (*part == '\\') {
      if (out + 1 < PATH_UNITS) mapped[out++] = '\\';
      ++part;
    }
  }
  mapped[out] = 0;
  if (changed) CopyString(name, mapped, PATH_UNITS);
  return changed;
}

bool DecodeUtf8(const char* bytes, WChar* target, size_t capacity) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes);
  bool valid = true;
  size_t stored = 0;
  size_t room = target != nullptr && capacity > 0 ? capacity - 1 : 0;
  while (*p != 0) {
    uint32_t cp = *p++;
    int more = 0;
    if (cp >= 0x80) {
      if ((cp & 0xE0) == 0xC0) {
        cp &= 0x1F, more = 1;
      } else if ((cp & 0xF0) == 0xE0) {
        cp &= 0x0F, more = 2;
      } else if ((cp & 0xF8) == 0xF0) {
        cp &= 0x07, more = 3;
      } else {
        valid = false;
        break;
      }
      for (; more > 0; --more) {
        if ((*p & 0xC0) != 0x80) break;
        cp = (cp << 6) | (*p++ & 0x3F);
      }
      if (more > 0) {
        valid = false;
        break;
      }
    }
    if (cp > 0x10FFFF) {
      valid = false;
      continue;
    }
    if (target == nullptr) continue;
    size_t units = cp > 0xFFFF ? 2 : 1;
    if (stored + units > room) break;
    if (units == 1) {
      target[stored++] = WChar(cp);
    } else {
      target[stored++] = WChar(0xD800 + ((cp - 0x10000) >> 10));
      target[stored++] = WChar(0xDC00 + (cp & 0x3FF));
    }
  }
  if (target != nullptr && capacity > 0) target[stored] = 0;
  return valid;
}

bool UsesOemCodePage(uint32_t hostSystem, uint32_t madeByVersion) {
  bool ansiHost =
      hostSystem == HOST_UNIX || hostSystem == HOST_NTFS || hostSystem == HOST_NTFS_INFO_ZIP;
  return !(madeByVersion >= 21 && madeByVersion <= 27 && ansiHost);
}

EngineCode ReadEntryName(ExtractRun& run, uint32_t length, uint16_t& flags, uint8_t hostByte) {
  run.entryName[0] = 0;
  run.nameCrc = 0;
  run.nameTooLong = length >= RAW_NAME_BYTES;
  if (length == 0) return ER_OK;
  char raw[RAW_NAME_BYTES];
  uint32_t rest = 0;
  EngineCode code = ER_OK;
  if (length >= RAW_NAME_BYTES) {
    rest = length - (RAW_NAME_BYTES - 1);
    length = RAW_NAME_BYTES - 1;
    code = ER_WARNING;
  }
  if (ReadArchiveBytes(run, raw, length) < length) return ER_END_OF_ARCHIVE;
  run.nameCrc = ~Crc32(0xFFFFFFFF, raw, length);
  raw[length] = 0;
  // A zero byte inside the name ends it: the decoders below read up to it.
  bool flagged = (flags & GP_UTF8_NAME) != 0;
  // Decoded once, into the name: a byte gives at most one unit, so the whole raw name fits and
  // is checked to its end.
  static_assert(RAW_NAME_BYTES <= PATH_UNITS);
  bool utf8 = (flagged || hostByte == HOST_UNIX) && DecodeUtf8(raw, run.entryName, PATH_UNITS);
  if (!flagged && hostByte == HOST_UNIX && utf8) flags |= GP_UTF8_NAME;
  // A name flagged as UTF-8 that is not (Latin-1 bytes, say) is read like an unflagged one:
  // decoded up to its first bad byte it would be cut short, or empty, and could replace
  // another entry's file.
  if (!utf8 && UsesOemCodePage(run.entry->hostSystem, run.centralHeader.madeByVersion)) {
    // Straight to UTF-16: a detour through the ANSI page loses what it lacks (box drawing).
    OemToWide(raw, run.entryName, PATH_UNITS);
    run.entryName[PATH_UNITS - 1] = 0;
  } else if (!utf8) {
    AnsiToWide(raw, run.entryName, PATH_UNITS);
    run.entryName[PATH_UNITS - 1] = 0;
  }
  SlashesToBackslashes(run.entryName);
  if (rest > 0 && !SkipArchiveBytes(run, rest)) return ER_END_OF_ARCHIVE;
  return code;
}

void ApplyUnicodePath(ExtractRun& run, const uint8_t* extra, uint32_t length) {
  static char utf8[UNICODE_NAME_BYTES];
  if (!FindUnicodePath(extra, length, run.nameCrc, utf8, UNICODE_NAME_BYTES)) return;
  static WChar whole[UNICODE_NAME_BYTES];  // UTF-8 never takes fewer bytes than units
  DecodeUtf8(utf8, whole, UNICODE_NAME_BYTES);
  run.nameTooLong = StrLen(whole) >= PATH_UNITS;
  DecodeUtf8(utf8, run.entryName, PATH_UNITS);
  SlashesToBackslashes(run.entryName);
}

bool FinalizeOutputPath(ExtractRun& run, const WChar* centralName) {
  WChar* name = run.entryName;
  if (centralName != nullptr && centralName[0] != 0) CopyString(name, centralName, PATH_UNITS);
  bool isFolder = false;
  size_t n = StrLen(name);
  if (n > 0 && name[n - 1] == '\\') {
    name[--n] = 0;
    isFolder = true;
  }
  if (n >= 2)
    for (size_t i = 2; i < n; ++i)
      if (name[i] == ':') name[i] = '_';
  WChar* safe = MakeSafePath(name);
  if (safe != name) std::memmove(name, safe, (StrLen(safe) + 1) * sizeof(WChar));
  WChar stored[PATH_UNITS];
  CopyString(stored, name, PATH_UNITS);
  if (MapToWindowsName(name, os::NamesLoseTrailingDots()))
    errorHandler.Notice(GetMsg(MSG_NAME_CHANGED), stored, name);
  return isFolder;
}
