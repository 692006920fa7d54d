// Portable half of the path and string utilities; the locale- and code-page-dependent
// operations live in the backends.
#include "platform/strutil.h"

#include <cstring>

#include "platform/divide.h"

size_t StrLen(const WChar* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

int StrCmp(const WChar* a, const WChar* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  return int(uint16_t(*a)) - int(uint16_t(*b));
}

const WChar* StrChr(const WChar* text, WChar c) {
  for (; *text != 0; ++text)
    if (*text == c) return text;
  return c == 0 ? text : nullptr;
}

const WChar* StrRChr(const WChar* text, WChar c) {
  const WChar* found = nullptr;
  for (; *text != 0; ++text)
    if (*text == c) found = text;
  return found;
}

// ---- Formatting ----

namespace {

struct Output {
  WChar* buffer;
  size_t size;
  size_t length = 0;
  void Put(WChar c) {
    if (length + 1 < size) buffer[length++] = c;
  }
};

void PutPadded(Output& out, const WChar* text, size_t length, int width, bool left, WChar pad) {
  int padCount = width > int(length) ? width - int(length) : 0;
  if (!left)
    for (int i = 0; i < padCount; ++i) out.Put(pad);
  for (size_t i = 0; i < length; ++i) out.Put(text[i]);
  if (left)
    for (int i = 0; i < padCount; ++i) out.Put(W(' '));
}

}  // namespace

size_t FormatStringV(WChar* buffer, size_t size, const WChar* format, va_list args) {
  if (size == 0) return 0;
  Output out{buffer, size};
  for (const WChar* f = format; *f != 0; ++f) {
    if (*f != '%') {
      out.Put(*f);
      continue;
    }
    ++f;
    bool left = false, zero = false;
    for (;; ++f) {
      if (*f == '-')
        left = true;
      else if (*f == '0')
        zero = true;
      else
        break;
    }
    int width = 0, precision = -1;
    if (*f == '*') {
      width = va_arg(args, int);
      ++f;
    } else {
      while (IsDigit(*f)) width = width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
      ++f;
      precision = 0;
      if (*f == '*') {
        precision = va_arg(args, int);
        ++f;
      } else {
        while (IsDigit(*f)) precision = precision * 10 + (*f++ - '0');
      }
    }
    int longCount = 0;
    bool narrowText = false;
    for (;; ++f) {
      if (*f == 'l')
        ++longCount;
      else if (*f == 'h')
        narrowText = true;
      else if (f[0] == 'I' && f[1] == '6' && f[2] == '4')
        longCount = 2, f += 2;
      else
        break;
    }
    WChar digits[72];
    switch (*f) {
      case 's': {
        size_t n = 0;
        if (narrowText) {
          const char* text = va_arg(args, const char*);
          if (text == nullptr) text = "(null)";
          WChar converted[LINE_UNITS];
          for (; text[n] != 0 && n + 1 < LINE_UNITS; ++n) converted[n] = WChar(uint8_t(text[n]));
          if (precision >= 0 && size_t(precision) < n) n = size_t(precision);
          PutPadded(out, converted, n, width, left, W(' '));
        } else {
          const WChar* text = va_arg(args, const WChar*);
          if (text == nullptr) text = W("(null)");
          while (text[n] != 0 && (precision < 0 || n < size_t(precision))) ++n;
          PutPadded(out, text, n, width, left, W(' '));
        }
        break;
      }
      case 'c': {
        WChar c = WChar(va_arg(args, int));
        PutPadded(out, &c, 1, width, left, W(' '));
        break;
      }
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        bool isSigned = *f == 'd' || *f == 'i';
        uint64_t value;
        bool negative = false;
        if (isSigned) {
          int64_t v = longCount >= 2   ? va_arg(args, long long)
                      : longCount == 1 ? va_arg(args, long)
                                       : va_arg(args, int);
          negative = v < 0;
          value = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
        } else {
          value = longCount >= 2   ? va_arg(args, unsigned long long)
                  : longCount == 1 ? va_arg(args, unsigned long)
                                   : va_arg(args, unsigned);
        }
        unsigned base = (*f == 'x' || *f == 'X') ? 16 : 10;
        const char* set = *f == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
        size_t n = 0;
        do {
          uint32_t digit;
          value = DivideSmall(value, base, &digit);
          digits[sizeof(digits) / sizeof(digits[0]) - 1 - n++] = WChar(set[digit]);
        } while (value != 0);
        WChar* start = digits + sizeof(digits) / sizeof(digits[0]) - n;
        if (negative) {
          if (zero && !left) {
            out.Put(W('-'));
            --width;
          } else {
            *--start = W('-');
            ++n;
          }
        }
        PutPadded(out, start, n, width, left, zero && !left ? W('0') : W(' '));
        break;
      }
      case '%':
        out.Put(W('%'));
        break;
      case 0:
        --f;  // a lone '%' at the end
        break;
      default:
        out.Put(W('%'));
        out.Put(*f);
        break;
    }
  }
  buffer[out.length] = 0;
  return out.length;
}

size_t FormatString(WChar* buffer, size_t size, const WChar* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatStringV(buffer, size, format, args);
  va_end(args);
  return n;
}

// ---- Path tests ----

bool IsPathSeparator(WChar c) {
  return c == '\\' || c == '/';
}

bool IsDriveLetter(const WChar* path) {
  WChar letter = UpperChar(path[0]);
  return letter >= 'A' && letter <= 'Z' && path[1] == ':';
}

bool IsFullPath(const WChar* path) {
  return (path[0] == '\\' && path[1] == '\\') || (IsDriveLetter(path) && IsPathSeparator(path[2]));
}

bool IsWildcard(const WChar* text) {
  return text != nullptr && (StrChr(text, '*') != nullptr || StrChr(text, '?') != nullptr);
}

// ---- Path parts ----

WChar* PointToName(const WChar* path) {
  const WChar* name = nullptr;
  for (const WChar* p = path; *p != 0; ++p)
    if (IsPathSeparator(*p)) name = p + 1;
  if (name == nullptr) name = (path[0] != 0 && path[1] == ':') ? path + 2 : path;
  return const_cast<WChar*>(name);
}

WChar* PointToLastChar(const WChar* text) {
  size_t n = StrLen(text);
  return const_cast<WChar*>(n > 0 ? text + n - 1 : text);
}

WChar* GetExt(const WChar* path) {
  if (path == nullptr) return nullptr;
  return const_cast<WChar*>(StrRChr(PointToName(path), '.'));
}

void GetFilePath(const WChar* path, WChar* buffer, size_t size) {
  if (size == 0) return;
  size_t length = size_t(PointToName(path) - path);
  if (length > size - 1) length = size - 1;
  std::memmove(buffer, path, length * sizeof(WChar));
  buffer[length] = 0;
}

void RemoveNameFromPath(WChar* path) {
  WChar* p = PointToName(path);
  if (p - path >= 2 && (path[1] != ':' || p - path >= 4)) --p;
  *p = 0;
}

void GetPathRoot(const WChar* path, WChar* buffer, size_t size) {
  if (size == 0) return;
  buffer[0] = 0;
  if (IsDriveLetter(path)) {
    if (size > 3) FormatString(buffer, size, W("%c:\\"), path[0]);
    return;
  }
  if (path[0] == '\\' && path[1] == '\\') {
    const WChar* server = StrChr(path + 2, '\\');
    if (server == nullptr) return;
    const WChar* share = StrChr(server + 1, '\\');
    size_t length = share != nullptr ? size_t(share - path) + 1 : StrLen(path);
    if (length < size) {
      std::memcpy(buffer, path, length * sizeof(WChar));
      buffer[length] = 0;
    }
  }
}

// ---- Path building ----

void AddEndSlash(WChar* path, size_t size) {
  size_t length = StrLen(path);
  if (length > 0 && path[length - 1] != '\\' && length + 1 < size) {
    path[length] = '\\';
    path[length + 1] = 0;
  }
}

void MakeName(const WChar* folder, const WChar* name, WChar* buffer, size_t size) {
  WChar full[PATH_UNITS];
  CopyString(full, folder, PATH_UNITS);
  AddEndSlash(full, PATH_UNITS);
  AppendString(full, name, PATH_UNITS);
  CopyString(buffer, full, size);
}

void SetName(WChar* path, const WChar* name, size_t size) {
  WChar* namePart = PointToName(path);
  size_t prefix = size_t(namePart - path);
  if (prefix < size) CopyString(namePart, name, size - prefix);
}

void SetExt(WChar* path, const WChar* extension) {
  if (path[0] == 0) return;
  WChar* dot = GetExt(path);
  if (extension == nullptr) {
    if (dot != nullptr) *dot = 0;
    return;
  }
  if (dot != nullptr) {
    CopyString(dot + 1, extension, PATH_UNITS - size_t(dot + 1 - path));
  } else {
    AppendString(path, W("."), PATH_UNITS);
    AppendString(path, extension, PATH_UNITS);
  }
}

void UnixSlashToDos(WChar* source, WChar* target, size_t size) {
  if (target == nullptr || target == source) {
    for (WChar* p = source; *p != 0; ++p)
      if (*p == '/') *p = '\\';
    return;
  }
  if (size == 0) return;
  size_t length = StrLen(source);
  if (length >= size) {
    target[0] = 0;
    return;
  }
  for (size_t i = 0; i <= length; ++i) target[i] = source[i] == '/' ? WChar('\\') : source[i];
}

WChar* MakeSafePath(WChar* path) {
  // Everything up to the last "\..\" group is dropped: nothing may climb above the start.
  WChar* start = path;
  for (WChar* p = path; *p != 0; ++p)
    if (IsPathSeparator(p[0]) && p[1] == '.' && p[2] == '.' && IsPathSeparator(p[3])) start = p + 4;
  while (*start != 0) {
    WChar* before = start;
    if (start[1] == ':') start += 2;             // drive prefix
    if (start[0] == '\\' && start[1] == '\\') {  // network prefix: server and share
      WChar* server = StrChr(start + 2, '\\');
      WChar* share = server != nullptr ? StrChr(server + 1, '\\') : nullptr;
      if (share != nullptr) start = share + 1;
    }
    WChar* lastSeparator = nullptr;  // a leading run of separators and dots
    for (WChar* p = start; IsPathSeparator(*p) || *p == '.'; ++p)
      if (IsPathSeparator(*p)) lastSeparator = p;
    if (lastSeparator != nullptr) start = lastSeparator + 1;
    if (start == before) break;
  }
  if (start[0] == '.' && start[1] == '.' && start[2] == 0) start += 2;
  return start;
}

// ---- Bounded copies ----

void CopyString(WChar* target, const WChar* source, size_t size) {
  if (size == 0) return;
  size_t n = 0;
  for (; n + 1 < size && source[n] != 0; ++n) target[n] = source[n];
  target[n] = 0;
}

void AppendString(WChar* target, const WChar* source, size_t size) {
  size_t length = StrLen(target);
  if (length + 1 < size) CopyString(target + length, source, size - length);
}

void GetWideName(const char* narrow, const WChar* wide, WChar* target, size_t size) {
  if (size == 0) return;
  if (wide != nullptr && wide[0] != 0) {
    if (wide != target) CopyString(target, wide, size);
  } else if (narrow != nullptr) {
    AnsiToWide(narrow, target, size);
  } else {
    target[0] = 0;
  }
  target[size - 1] = 0;
}

// ---- Numbers ----

bool IsDigit(WChar c) {
  return c >= '0' && c <= '9';
}
bool IsSpace(WChar c) {
  return c == ' ' || c == '\t';
}

uint64_t ParseDecimal(const WChar* text) {
  uint64_t value = 0;
  for (; IsDigit(*text); ++text) value = value * 10 + uint64_t(*text - '0');
  return value;
}

// ---- UTF-8 ----

size_t Utf16ToUtf8(const WChar* source, char* target, size_t size) {
  if (size == 0) return 0;
  size_t n = 0;
  auto put = [&](uint32_t cp) {
    char bytes[4];
    size_t count;
    if (cp < 0x80) {
      bytes[0] = char(cp), count = 1;
    } else if (cp < 0x800) {
      bytes[0] = char(0xC0 | (cp >> 6)), bytes[1] = char(0x80 | (cp & 0x3F)), count = 2;
    } else if (cp < 0x10000) {
      bytes[0] = char(0xE0 | (cp >> 12)), bytes[1] = char(0x80 | ((cp >> 6) & 0x3F));
      bytes[2] = char(0x80 | (cp & 0x3F)), count = 3;
    } else {
      bytes[0] = char(0xF0 | (cp >> 18)), bytes[1] = char(0x80 | ((cp >> 12) & 0x3F));
      bytes[2] = char(0x80 | ((cp >> 6) & 0x3F)), bytes[3] = char(0x80 | (cp & 0x3F));
      count = 4;
    }
    if (n + count >= size) return false;
    std::memcpy(target + n, bytes, count);
    n += count;
    return true;
  };
  for (const WChar* p = source; *p != 0; ++p) {
    uint32_t cp = uint16_t(*p);
    if (cp >= 0xD800 && cp < 0xDC00 && uint16_t(p[1]) >= 0xDC00 && uint16_t(p[1]) < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (uint16_t(p[1]) - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      cp = 0xFFFD;
    }
    if (!put(cp)) break;
  }
  target[n] = 0;
  return n;
}

size_t Utf8ToUtf16(const char* source, WChar* target, size_t size) {
  if (size == 0) return 0;
  size_t n = 0;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  while (*p != 0) {
    uint32_t cp = *p;
    int extra = cp < 0x80 ? 0 : cp >= 0xF0 && cp < 0xF8 ? 3 : cp >= 0xE0 ? 2 : cp >= 0xC0 ? 1 : -1;
    if (extra < 0 || cp >= 0xF8) {
      cp = 0xFFFD, extra = 0;
      ++p;
    } else {
      cp &= extra == 0 ? 0x7F : (0x3F >> extra);
      ++p;
      int i = 0;
      for (; i < extra && (*p & 0xC0) == 0x80; ++i, ++p) cp = (cp << 6) | (*p & 0x3F);
      if (i < extra) cp = 0xFFFD;
    }
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      if (n + 2 >= size) break;
      target[n++] = WChar(0xD800 + ((cp - 0x10000) >> 10));
      target[n++] = WChar(0xDC00 + (cp & 0x3FF));
    } else {
      if (n + 1 >= size) break;
      target[n++] = WChar(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  target[n] = 0;
  return n;
}
