// The model behind the dialogs: their texts and the overwrite decision, without a window.
#include "ui/dialog_model.h"

#include "platform/divide.h"
#include "platform/error.h"
#include "platform/strutil.h"

unsigned PercentOf(uint64_t done, uint64_t total) {
  if (done > 1000000) {
    done >>= 8;
    total >>= 8;
  }
  // Both cut to 25 bits, so that the rest is 32-bit arithmetic (no 64-bit division helper).
  while (total >= (1u << 25)) {
    done >>= 1;
    total >>= 1;
  }
  if (total == 0) return 0;
  if (total < done) return 100;
  return uint32_t(done) * 100 / uint32_t(total);
}

void DecimalDigits(uint64_t value, WChar* out, size_t outSize) {
  if (outSize == 0) return;
  WChar digits[24];
  size_t count = 0;
  do {
    uint32_t digit;
    value = DivideSmall(value, 10, &digit);
    digits[count++] = WChar('0' + digit);
  } while (value != 0);
  size_t n = 0;
  while (count > 0 && n + 1 < outSize) out[n++] = digits[--count];
  out[n] = 0;
}

void BuildHelpText(bool hasSetupCommand, WChar* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  for (unsigned id = MSG_HELP_INSTALL; id <= MSG_HELP_CREATE2; ++id) {
    if (id == MSG_HELP_INSTALL && !hasSetupCommand) continue;
    if (id == MSG_HELP_EXTRACT && hasSetupCommand) continue;
    AppendString(out, W(" "), outSize);
    AppendString(out, GetMsg(id), outSize);
  }
}

void FormatDestinationLine(const WChar* destination, bool tempMode, WChar* out, size_t outSize) {
  if (tempMode) {
    CopyString(out, GetMsg(MSG_EXTRACTING_TO_TEMP), outSize);
    return;
  }
  WChar shown[PATH_UNITS];
  size_t length = StrLen(destination);
  bool quoted = length >= 2 && destination[0] == '"' && destination[length - 1] == '"';
  if (StrChr(destination, ' ') != nullptr && !quoted)
    FormatString(shown, PATH_UNITS, W("\"%s\""), destination);
  else
    CopyString(shown, destination, PATH_UNITS);
  FormatString(out, outSize, GetMsg(MSG_EXTRACTING_TO), shown);
}

void KeepProgramFolder(const WChar* before, WChar* chosen, size_t size) {
  WChar last[PATH_UNITS];
  CopyString(last, before, PATH_UNITS);
  size_t length = StrLen(last);
  while (length > 0 && IsPathSeparator(last[length - 1])) last[--length] = 0;
  const WChar* name = PointToName(last);
  // Nothing to keep: an empty field, a drive or its root.
  if (name[0] == 0 || StrChr(name, ':') != nullptr) return;
  WChar picked[PATH_UNITS];
  CopyString(picked, chosen, PATH_UNITS);
  length = StrLen(picked);
  while (length > 0 && IsPathSeparator(picked[length - 1])) picked[--length] = 0;
  if (CompareNoCase(PointToName(picked), name) == 0) return;
  if (length + 1 + StrLen(name) >= size) return;  // it would not fit: the choice as it is
  AddEndSlash(chosen, size);
  AppendString(chosen, name, size);
}

bool RenamedPath(const WChar* path, const WChar* newName, WChar* out, size_t size) {
  if (newName[0] == 0 || size == 0) return false;
  size_t folder = size_t(PointToName(path) - path);
  WChar joined[PATH_UNITS];
  CopyString(joined, path, folder + 1 < PATH_UNITS ? folder + 1 : PATH_UNITS);
  AppendString(joined, newName, PATH_UNITS);
  CopyString(out, joined, size);
  return true;
}

OverwriteAnswer DecideOverwrite(WChar* path, bool& overwriteAll, bool& skipAll,
                                OverwritePrompts& prompts) {
  WChar work[PATH_UNITS];
  CopyString(work, path, PATH_UNITS);
  OverwriteAnswer answer = OVERWRITE_SKIP;
  for (;;) {
    int choice = overwriteAll ? REPLACE_YES : skipAll ? REPLACE_NO : prompts.AskReplace(work);
    if (choice == REPLACE_YES || choice == REPLACE_YES_TO_ALL) {
      if (choice == REPLACE_YES_TO_ALL) overwriteAll = true;
      prompts.ClearAttributes(work);
      answer = OVERWRITE_REPLACE;
    } else if (choice == REPLACE_NO_TO_ALL) {
      skipAll = true;
      answer = OVERWRITE_SKIP;
    } else if (choice == REPLACE_CANCEL) {
      cancelRequested = true;
      answer = OVERWRITE_CANCEL;
    } else if (choice == REPLACE_RENAME) {
      if (!prompts.AskRename(work)) continue;  // the replace question comes again
      answer = OVERWRITE_RENAMED;
    } else {
      answer = OVERWRITE_SKIP;
    }
    break;
  }
  CopyString(path, work, PATH_UNITS);
  return answer;
}

bool IsHtml(const WChar* text) {
  for (const WChar* p = text; *p != 0; ++p) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (size_t i = 2; i <= 19; ++i) {
      if (p[i] == 0) break;
      if (p[i] == '>') return true;
    }
  }
  return false;
}

namespace {

bool StartsWith(const WChar* text, const WChar* tag) {
  return CompareNoCaseN(text, tag, StrLen(tag)) == 0;
}

// The first occurrence of tag (ignoring case) in text, or null.
const WChar* FindNoCase(const WChar* text, const WChar* tag) {
  for (; *text != 0; ++text)
    if (StartsWith(text, tag)) return text;
  return nullptr;
}

}  // namespace

void HtmlToPlain(const WChar* text, WChar* out) {
  bool isHtml = IsHtml(text);
  size_t n = 0;
  // No line of the result starts with a space, and no two spaces follow each other: a space
  // is written only after some other unit of the same line.
  auto spaceFits = [&]() { return n != 0 && out[n - 1] != ' ' && out[n - 1] != '\n'; };
  const WChar* p = text;
  while (*p != 0) {
    if (*p == '<') {
      if (StartsWith(p, W("</p>"))) {
        for (const WChar* s = W("\r\n\r\n"); *s != 0; ++s) out[n++] = *s;
      } else if (StartsWith(p, W("<br>"))) {
        out[n++] = '\r';
        out[n++] = '\n';
      }
      const WChar* end;
      if (StartsWith(p, W("<style>"))) {
        end = FindNoCase(p, W("</style>"));
        p = end == nullptr ? p + StrLen(p) : end + 8;
      } else {
        end = StrChr(p, '>');
        p = end == nullptr ? p + StrLen(p) : end + 1;
      }
      continue;
    }
    if (isHtml && (*p == '\r' || *p == '\n')) {
      if (spaceFits()) out[n++] = ' ';
      ++p;
      continue;
    }
    if (isHtml && *p == '&') {
      const WChar* semicolon = nullptr;
      for (size_t i = 0; i < 20 && p[i] != 0; ++i)
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    if (*p == ' ') {
      if (spaceFits()) out[n++] = ' ';
      ++p;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = 0;
}
