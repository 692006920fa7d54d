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

void ShortenFolderMiddle(const WChar* path, size_t cut, WChar* out, size_t size) {
  if (size == 0) return;
  size_t folder = size_t(PointToName(path) - path);
  if (cut == 0 || folder == 0) {
    CopyString(out, path, size);
    return;
  }
  size_t kept = cut < folder ? folder - cut : 0;
  size_t front = kept / 2, back = kept - front;
  WChar joined[PATH_UNITS];
  CopyString(joined, path, front + 1 < PATH_UNITS ? front + 1 : PATH_UNITS);
  AppendString(joined, W("\u2026"), PATH_UNITS);
  AppendString(joined, path + folder - back, PATH_UNITS);
  CopyString(out, joined, size);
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

namespace {

// Whether text begins with the tag "<name" followed by ">" or a blank (attributes).
bool StartsWithTag(const WChar* text, const WChar* name) {
  if (text[0] != '<' || !StartsWith(text + 1, name)) return false;
  WChar after = text[1 + StrLen(name)];
  return after == '>' || after == ' ' || after == '\t' || after == '\r' || after == '\n';
}

}  // namespace

void HtmlToPlain(const WChar* text, WChar* out) {
  bool isHtml = IsHtml(text);
  // Plain text keeps its blanks and line breaks as they are (a table of columns stays one);
  // HTML text only inside <pre>.
  bool keepBlanks = !isHtml;
  size_t n = 0;
  // Outside a kept part no line of the result starts with a space, and no two spaces follow
  // each other: a space is written only after some other unit of the same line.
  auto spaceFits = [&]() {
    return n != 0 && out[n - 1] != ' ' && out[n - 1] != '\n' && out[n - 1] != '\t';
  };
  // Blocks whose content is no text to read: a Word document's metadata, styles, scripts.
  static const WChar* const kSkipped[] = {W("head"), W("title"), W("style"), W("script"), W("xml")};
  const WChar* p = text;
  while (*p != 0) {
    if (*p == '<') {
      const WChar* end = nullptr;
      if (StartsWith(p, W("<!--"))) {
        end = FindNoCase(p + 4, W("-->"));
        p = end == nullptr ? p + StrLen(p) : end + 3;
        continue;
      }
      if (StartsWith(p, W("</p>"))) {
        for (const WChar* s = W("\r\n\r\n"); *s != 0; ++s) out[n++] = *s;
      } else if (StartsWith(p, W("<br>")) || StartsWith(p, W("</tr>"))) {
        out[n++] = '\r';
        out[n++] = '\n';
      } else if (StartsWith(p, W("</td>")) || StartsWith(p, W("</th>"))) {
        out[n++] = '\t';
      } else if (isHtml && StartsWithTag(p, W("pre"))) {
        keepBlanks = true;
      } else if (isHtml && StartsWith(p, W("</pre>"))) {
        keepBlanks = false;
      }
      for (const WChar* name : kSkipped) {
        if (!StartsWithTag(p, name)) continue;
        WChar closing[12];
        CopyString(closing, W("</"), 12);
        AppendString(closing, name, 12);
        AppendString(closing, W(">"), 12);
        end = FindNoCase(p, closing);
        p = end == nullptr ? p + StrLen(p) : end + StrLen(closing);
        break;
      }
      if (end != nullptr || *p == 0) continue;
      end = StrChr(p, '>');
      p = end == nullptr ? p + StrLen(p) : end + 1;
      continue;
    }
    if (isHtml && !keepBlanks && (*p == '\r' || *p == '\n')) {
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
    if (*p == ' ' && !keepBlanks) {
      if (spaceFits()) out[n++] = ' ';
      ++p;
      continue;
    }
    out[n++] = *p++;
  }
  out[n] = 0;
}
