// Lines, keys and values, fields, text blocks and the command table of the setup script.
#include "script/script_parser.h"

#include <cstdlib>
#include <cstring>

#include "platform/error.h"
#include "platform/os.h"
#include "platform/strutil.h"

ScriptReallocator scriptRealloc = std::realloc;
ScriptParseObserver* scriptParseObserver = nullptr;

const WChar* ReadScriptLine(const WChar* cursor, WChar* line, WChar* value, bool& hasValue,
                            bool& cut, size_t capacity) {
  hasValue = false;
  cut = false;
  if (cursor == nullptr || *cursor == 0) return nullptr;
  size_t length = 0, valueStart = 0;
  const WChar* p = cursor;
  for (;;) {
    WChar c = *p;
    if (c == 0) break;
    ++p;
    if (c == '\n') break;
    if (c == '\r') {
      // The unit behind a carriage return is taken with it: the LF of CR LF, or in a text of
      // CR-only line ends the first character of the next line.
      if (*p != 0) ++p;
      break;
    }
    if (c == '=' && value != nullptr && !hasValue) {
      hasValue = true;
      valueStart = length;
      continue;
    }
    line[length++] = c;
    if (length + 1 >= capacity) {
      cut = true;
      break;
    }
  }
  line[length] = 0;
  if (value != nullptr) {
    value[0] = 0;
    if (hasValue) {
      os::ExpandEnvironment(line + valueStart, value, LINE_UNITS);
      line[valueStart] = 0;
    }
  }
  if (scriptParseObserver != nullptr)
    scriptParseObserver->OnLine(cursor, p, line, value, hasValue, cut);
  return p;
}

const WChar* NextField(const WChar* source, WChar* field) {
  if (source == nullptr || *source == 0) {
    field[0] = 0;
    return nullptr;
  }
  bool quoted = false;
  size_t length = 0;
  const WChar* p = source;
  auto store = [&](WChar c) {
    if (length + 1 < LINE_UNITS) field[length++] = c;
  };
  while (*p != 0) {
    WChar c = *p;
    if (c == '"' && p[1] == '"') {
      // A field of exactly two quotes is an empty quoted field, not a quote character.
      bool emptyQuoted = !quoted && p == source && (p[2] == ',' || p[2] == 0);
      if (!emptyQuoted) {
        store('"');
        p += 2;
        continue;
      }
    }
    if (c == '"') {
      ++p;
      if (quoted)
        quoted = false;
      else if (StrChr(p, '"') != nullptr)
        quoted = true;
      else
        store(c);  // a lone quote is an ordinary character
      continue;
    }
    if (c == ',' && !quoted) {
      field[length] = 0;
      ++p;
      while (*p == ' ' || *p == '\t') ++p;
      return p;
    }
    store(c);
    ++p;
  }
  field[length] = 0;
  return p;
}

namespace {

// Walks the text block at cursor and moves cursor behind it; with a text buffer (TEXT_UNITS
// units) the block's lines are collected into it. Reading and skipping share this walk, so a
// phase that skips a block ends it on the very line where the owning command's reading ends.
void WalkTextBlock(const WChar*& cursor, WChar* text) {
  if (text != nullptr) text[0] = 0;
  size_t collected = 0;       // the text's length without its trailing blanks
  size_t end = 0;             // where the next line is appended; 0 while the text is empty
  size_t trailingBlanks = 0;  // space characters at the end of the text so far
  WChar line[LINE_UNITS];
  bool hasValue, cut;
  const WChar* start = cursor;
  bool closed = false, full = false;
  for (;;) {
    const WChar* next = ReadScriptLine(cursor, line, nullptr, hasValue, cut);
    if (next == nullptr) break;
    cursor = next;
    if (end == 0 && line[0] == '{') continue;
    if (line[0] == '}') {
      closed = true;
      break;
    }
    size_t lineLength = StrLen(line);
    // The limit counts the collected text; the second test keeps the line, its line break and
    // the terminator inside the block even when cut lines left blanks behind the count.
    if (collected + lineLength > TEXT_BLOCK_LIMIT || end + lineLength + 3 > TEXT_UNITS) {
      full = true;
      break;
    }
    size_t lineBlanks = 0;
    while (lineBlanks < lineLength && line[lineLength - 1 - lineBlanks] == ' ') ++lineBlanks;
    trailingBlanks = lineBlanks == lineLength ? trailingBlanks + lineLength : lineBlanks;
    if (text != nullptr) std::memcpy(text + end, line, lineLength * sizeof(WChar));
    end += lineLength;
    collected = end - trailingBlanks;
    if (!cut) {
      if (text != nullptr) {
        text[collected] = '\r';
        text[collected + 1] = '\n';
      }
      end = collected + 2;
      trailingBlanks = 0;
    }
    if (text != nullptr) text[end] = 0;
  }
  if (scriptParseObserver != nullptr) scriptParseObserver->OnTextBlock(start, cursor, closed, full);
}

}  // namespace

WChar* ReadTextBlock(const WChar*& cursor) {
  WChar* text = static_cast<WChar*>(scriptRealloc(nullptr, TEXT_UNITS * sizeof(WChar)));
  if (text == nullptr) errorHandler.MemoryError();  // the block is passed over
  WalkTextBlock(cursor, text);
  return text;
}

void SkipTextBlock(const WChar*& cursor) {
  WalkTextBlock(cursor, nullptr);
}

namespace {
const WChar* const kCommandNames[CMD_COUNT] = {
    W("Delete"),    W("Text"),     W("Title"),    W("Path"),     W("Silent"),
    W("Overwrite"), W("Setup"),    W("TempMode"), W("License"),  W("Presetup"),
    W("Shortcut"),  W("SavePath"), W("Update"),   W("SetupCode")};
}  // namespace

ScriptCommand FindScriptCommand(const WChar* key) {
  for (int i = 0; i < CMD_COUNT; ++i)
    if (CompareNoCase(key, kCommandNames[i]) == 0) return ScriptCommand(i);
  return CMD_NONE;
}

const WChar* ScriptCommandName(ScriptCommand command) {
  return command >= 0 && command < CMD_COUNT ? kCommandNames[command] : W("");
}
