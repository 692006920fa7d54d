// Translators' input, section text and section bytes for kestov-messages.
#include "tools/kestov-messages/messages_writer.h"

#include <cstring>
#include <set>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/strutil.h"

namespace {

WString FromUtf8(const std::string& utf8) {
  WString out(utf8.size() + 1, 0);
  out.resize(Utf8ToUtf16(utf8.c_str(), out.data(), out.size()));
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The section's own escapes: only what Load turns back; quotation marks may stand as they are,
// since the lookup cuts the value at the last one.
void AppendEscaped(WString& out, const WString& text) {
  for (WChar c : text) {
    switch (c) {
      case '\\':
        out += W("\\\\");
        break;
      case '\n':
        out += W("\\n");
        break;
      case '\r':
        out += W("\\r");
        break;
      case '\t':
        out += W("\\t");
        break;
      default:
        out += c;
        break;
    }
  }
}

}  // namespace

WString UnescapeInput(const WString& field) {
  WString out;
  for (size_t i = 0; i < field.size(); ++i) {
    WChar c = field[i];
    if (c == '\\' && i + 1 < field.size()) {
      WChar e = field[i + 1];
      WChar escaped = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e == '\\' ? '\\' : 0;
      if (escaped != 0) {
        out += escaped;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

bool ParseMessagesInput(const std::string& utf8, std::vector<MessageEntry>& entries,
                        std::string& error) {
  size_t start = utf8.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  int lineNumber = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;

    std::vector<std::string> fields = SplitTabs(line);
    MessageEntry entry;
    entry.line = lineNumber;
    const std::string& head = fields[0];
    if (head == "rtl" && fields.size() == 1) {
      entry.kind = "$";
      entry.context = W("LTR");
      entry.text = W("LTR");
      entry.translation = W("RTL");
    } else if (fields.size() != 3) {
      error = "line " + std::to_string(lineNumber) + ": expected three fields separated by tabs";
      return false;
    } else if (head == "s") {
      entry.kind = "s";
      entry.text = UnescapeInput(FromUtf8(fields[1]));
      entry.translation = UnescapeInput(FromUtf8(fields[2]));
    } else if (head == "scale") {
      if (fields[1].empty()) {
        error = "line " + std::to_string(lineNumber) + ": scale needs a dialog name";
        return false;
      }
      entry.kind = "$";
      entry.context = FromUtf8(fields[1]);
      entry.translation = FromUtf8(fields[2]);
    } else if (head.size() > 1 && head[0] == '$') {
      entry.kind = "$";
      entry.context = FromUtf8(head.substr(1));
      entry.text = UnescapeInput(FromUtf8(fields[1]));
      entry.translation = UnescapeInput(FromUtf8(fields[2]));
    } else {
      error = "line " + std::to_string(lineNumber) + ": the first field must be s, $DIALOG, " +
              "scale or rtl";
      return false;
    }
    entries.push_back(entry);
  }
  return true;
}

bool BuildSectionText(const std::vector<MessageEntry>& entries, WString& text, std::string& error) {
  char marker[14];
  GetMessagesMarker(marker);
  text.clear();
  for (int i = 0; marker[i] != 0; ++i) text += WChar(marker[i]);
  text += W("\r\n");
  for (const MessageEntry& entry : entries) {
    if (entry.translation.find(WChar(0x0C)) != WString::npos) {
      error = "line " + std::to_string(entry.line) + ": a translation cannot hold a form feed";
      return false;
    }
    WChar key[9];
    MessageKeyText(entry.kind.c_str(), entry.context.empty() ? nullptr : entry.context.c_str(),
                   entry.text.c_str(), key);
    text += key;
    text += W("=\"");
    AppendEscaped(text, entry.translation);
    text += W("\"\r\n");
  }
  return true;
}

bool EncodeSection(const WString& text, MessagesForm form, std::string& bytes, std::string& error) {
  if (text.size() > MESSAGES_MAX_UNITS) {
    error = "the section has " + std::to_string(text.size()) + " UTF-16 units; at most " +
            std::to_string(MESSAGES_MAX_UNITS) + " are read";
    return false;
  }
  bytes.clear();
  if (form == MessagesForm::Utf16) {
    for (WChar c : text) bytes += char(c & 0xFF), bytes += char(c >> 8);
    bytes.append(2, '\0');
  } else {
    std::string ansi(text.size() * 2 + 1, '\0');
    WideToAnsi(text.c_str(), ansi.data(), ansi.size());
    ansi.resize(strlen(ansi.c_str()));
    WString back(ansi.size() + 1, 0);
    AnsiToWide(ansi.c_str(), back.data(), back.size());
    back.resize(StrLen(back.c_str()));
    if (back != text) {
      error = "the translations hold characters outside the ANSI code page; write UTF-16";
      return false;
    }
    bytes = ansi;
    bytes += '\0';
  }
  if (bytes.size() - (form == MessagesForm::Utf16 ? 2 : 1) > MESSAGES_MAX_BYTES) {
    error = "the section has more than " + std::to_string(MESSAGES_MAX_BYTES) + " bytes";
    return false;
  }
  return true;
}

std::string TemplateFromStringTable(const std::string& utf8) {
  std::string out;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    std::string id = line.substr(0, tab), text = line.substr(tab + 1);
    // res/messages.txt names each id in a second field; an empty text has no table entry.
    size_t nameEnd = text.find('\t');
    if (nameEnd != std::string::npos) {
      text = text.substr(nameEnd + 1);
      if (text.empty()) continue;
    }
    out += "# " + id + "\ns\t" + text + "\t" + text + "\n";
  }
  return out;
}

namespace {

// The quoted text at the start of rest (after blanks), "" inside it standing for one quote;
// false when rest does not start with a quote.
bool QuotedText(const std::string& rest, std::string& text) {
  size_t at = rest.find_first_not_of(" \t");
  if (at == std::string::npos || rest[at] != '"') return false;
  text.clear();
  for (size_t i = at + 1; i < rest.size(); ++i) {
    if (rest[i] != '"') {
      text += rest[i];
    } else if (i + 1 < rest.size() && rest[i + 1] == '"') {
      text += '"';
      ++i;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string TemplateFromDialogs(const std::string& utf8) {
  std::string out, dialog;
  std::set<std::string> seen;
  auto endDialog = [&] {
    if (!dialog.empty())
      out +=
          "# scale of " + dialog + " (width*height in percent)\n# scale\t" + dialog + "\t100*100\n";
    dialog.clear();
    seen.clear();
  };
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t blank = line.find(' ');
    if (!line.empty() && line[0] != ' ' && blank != std::string::npos) {
      std::string word = line.substr(blank + 1, line.find(' ', blank + 1) - blank - 1);
      if (word == "DIALOGEX" || word == "DIALOG") {
        endDialog();
        dialog = line.substr(0, blank);
        out += "\n# ---- " + dialog + " ----\n";
        continue;
      }
    }
    if (dialog.empty()) continue;
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    std::string rest = line.substr(first);
    std::string text;
    const char* where = rest.compare(0, 8, "CAPTION ") == 0   ? "title"
                        : rest.compare(0, 8, "CONTROL ") == 0 ? "control"
                                                              : nullptr;
    if (where == nullptr || !QuotedText(rest.substr(8), text) || text.empty() ||
        !seen.insert(text).second)
      continue;
    out += "# " + dialog + " " + where + "\n$" + dialog + "\t" + text + "\t" + text + "\n";
  }
  endDialog();
  return out;
}

int64_t FindTrailingEndRecord(const std::string& tail, int64_t tailOffset) {
  if (tail.size() < 22) return -1;
  for (size_t p = tail.size() - 22 + 1; p-- > 0;) {
    const auto* b = reinterpret_cast<const unsigned char*>(tail.data() + p);
    if (b[0] == 'P' && b[1] == 'K' && b[2] == 5 && b[3] == 6) {
      size_t commentLength = b[20] | (b[21] << 8);
      if (p + 22 + commentLength == tail.size()) return tailOffset + int64_t(p);
    }
  }
  return -1;
}

bool AppendSection(const WString& moduleName, const std::string& bytes, bool replace,
                   std::string& error) {
  std::string name(moduleName.size() * 3 + 1, '\0');
  name.resize(Utf16ToUtf8(moduleName.c_str(), name.data(), name.size()));
  MessagesLocation old = FindMessagesSection(moduleName.c_str());
  StopScope scope;
  // Nothing more is done to the module once a read, write or seek of it failed.
  auto failed = [&] {
    error = "a read, write or seek of " + name + " failed";
    return false;
  };
  File module;
  if (!module.Open(moduleName.c_str(), File::Update)) {
    error = "cannot open " + name;
    return false;
  }
  int64_t length = module.FileLength();
  if (scope.Stopped()) return failed();
  int64_t tailStart = length > 65557 ? length - 65557 : 0;  // end record and longest comment
  std::string tail(size_t(length - tailStart), '\0');
  module.Seek(tailStart, os::SEEK_FROM_START);
  FileRead read = module.Read(tail.data(), uint32_t(tail.size()));
  if (!read.ok) return failed();
  tail.resize(read.count);
  if (FindTrailingEndRecord(tail, tailStart) >= 0) {
    error = name + " already ends with an archive; add the section before the archive";
    return false;
  }
  if (old.form != MessagesForm::None) {
    if (!replace) {
      error = name + " already has a messages section at " + std::to_string(old.offset) +
              "; use --replace";
      return false;
    }
    module.Seek(old.offset, os::SEEK_FROM_START);
    if (scope.Stopped()) return failed();
    if (!module.Truncate()) {
      error = "cannot cut " + name;
      return false;
    }
  }
  module.Seek(0, os::SEEK_FROM_END);
  if (scope.Stopped()) return failed();
  if (!module.Write(bytes.data(), uint32_t(bytes.size()))) return failed();
  bool closed = module.Close();
  if (scope.Stopped()) return failed();
  if (!closed) {
    error = "cannot write " + name;
    return false;
  }
  return true;
}
