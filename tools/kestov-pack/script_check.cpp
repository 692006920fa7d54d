// The script check over the module's own parser (script/script_parser.h): lines, keys and
// values, fields and text blocks come from the same code the module runs.
#include "tools/kestov-pack/script_check.h"

#include <algorithm>
#include <cstdlib>

#include "platform/strutil.h"
#include "platform/wide.h"
#include "script/script_hooks.h"
#include "script/script_parser.h"
#include "tools/kestov-pack/script_text.h"

namespace {

// Edits (insertions, deletions, changes and swaps of neighbours) that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1] ? 1 : 0)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The command name nearest to key, when it is near enough to be a misspelling.
std::string NearestCommand(const std::string& key) {
  std::string best;
  size_t bestDistance = 3;
  for (int i = 0; i < CMD_COUNT; ++i) {
    std::string name = Narrow(ScriptCommandName(ScriptCommand(i)));
    size_t d = EditDistance(Lower(key), Lower(name));
    if (d < bestDistance && d * 3 <= name.size()) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

// Programs that Windows itself provides, which a Setup line may name without shipping them.
bool IsSystemProgram(std::string name) {
  name = Lower(name);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0)
    name.resize(name.size() - 4);
  static const char* const kPrograms[] = {
      "cmd",      "msiexec",    "notepad", "explorer", "rundll32", "regedit", "reg",
      "regsvr32", "powershell", "wscript", "cscript",  "control",  "mshta",   "start"};
  for (const char* p : kPrograms)
    if (name == p) return true;
  return false;
}

// Records what the parser reads: every line (with its start in the text) and every block.
class Recorder : public ScriptParseObserver {
 public:
  struct Block {
    const WChar* start;
    const WChar* end;
    bool closed, full;
  };
  std::vector<Block> blocks;
  void OnLine(const WChar*, const WChar*, const WChar*, const WChar*, bool, bool) override {}
  void OnTextBlock(const WChar* start, const WChar* end, bool closed, bool full) override {
    blocks.push_back({start, end, closed, full});
  }
};

class Checker {
 public:
  explicit Checker(const CheckInput& input) : input(input) {
    text.assign(input.script.begin(), input.script.end());
    text.push_back(0);
    // Line starts by the same rule as the parser's: CR LF, LF and CR each end a line.
    lineStarts.push_back(0);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r' && text[i + 1] == '\n') continue;
      if (text[i] == '\r' || text[i] == '\n') lineStarts.push_back(i + 1);
    }
  }

  std::vector<Finding> Run();

 private:
  size_t LineOf(const WChar* p) const {
    size_t offset = size_t(p - text.data());
    return size_t(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) -
                  lineStarts.begin());
  }
  void Add(size_t line, Severity s, std::string message) {
    findings.push_back({line, s, std::move(message)});
  }
  void CheckLineEnds();
  void CheckCommand(ScriptCommand command, size_t line, const WChar* value, bool hasValue);
  void CheckBlock(ScriptCommand owner, size_t ownerLine, const Recorder::Block& block,
                  const WChar* collected);
  // launched: a Setup or Presetup program, which the module also finds with ".exe" added.
  void CheckTarget(const std::string& command, size_t line, std::string program, bool launched);
  bool InArchive(std::string name) const;

  const CheckInput& input;
  std::vector<WChar> text;
  std::vector<size_t> lineStarts;
  std::vector<Finding> findings;
  size_t silentOneLine = 0;
  bool overwriteSeen = false, tempMode = false;
};

bool Checker::InArchive(std::string name) const {
  for (char& c : name)
    if (c == '\\') c = '/';
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') name.erase(0, 2);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return input.archiveNames.count(Lower(name)) != 0;
}

void Checker::CheckLineEnds() {
  size_t lone = 0, first = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '\r' && text[i + 1] != '\n') {
      if (lone++ == 0) first = LineOf(text.data() + i);
    }
  if (lone > 0)
    Add(first, Severity::Error,
        "the line ends with a carriage return alone (" + std::to_string(lone) +
            " such line ends): the module then drops the first character of the next line; "
            "save the script with CR LF or LF line ends");
}

void Checker::CheckTarget(const std::string& command, size_t line, std::string program,
                          bool launched) {
  if (!input.haveArchive || program.empty()) return;
  bool full = (program.size() > 1 && program[1] == ':') || program[0] == '\\' ||
              program[0] == '/' || program.find('%') != std::string::npos;
  if (full) return;
  if (InArchive(program) || (launched && InArchive(program + ".exe"))) return;
  if (program.find_first_of("\\/") == std::string::npos && IsSystemProgram(program)) return;
  Add(line, Severity::Error,
      command + " names " + program +
          ", which is not in the archive: the program would not be found after extraction");
}

void Checker::CheckCommand(ScriptCommand command, size_t line, const WChar* value, bool hasValue) {
  std::string v = Narrow(value);
  std::string name = Narrow(ScriptCommandName(command));
  switch (command) {
    case CMD_SILENT:
      if (!v.empty() && !(v[0] >= '0' && v[0] <= '2'))
        Add(line, Severity::Error,
            "Silent takes 0, 1 or 2 (or nothing); the module reads \"" + v + "\" as " +
                (v[0] >= '0' && v[0] <= '9' ? std::string(1, v[0]) : "2"));
      if (!v.empty() && v[0] == '1' && silentOneLine == 0) silentOneLine = line;
      break;
    case CMD_OVERWRITE:
      if (!v.empty() && !(v[0] >= '0' && v[0] <= '2'))
        Add(line, Severity::Error,
            "Overwrite takes 0 (ask), 1 (replace) or 2 (keep); the module ignores \"" + v + "\"");
      else
        overwriteSeen = true;
      break;
    case CMD_UPDATE:
      if (!v.empty() && std::string("UuFf").find(v[0]) == std::string::npos)
        Add(line, Severity::Error,
            "Update takes U (newer files only) or F (existing files only); \"" + v +
                "\" switches both off");
      break;
    case CMD_TEMPMODE:
      tempMode = true;
      break;
    case CMD_SETUP:
    case CMD_PRESETUP: {
      if (v == "<>" && command == CMD_SETUP) break;
      // The program as the launcher splits it: a quoted name, or up to a blank or a slash.
      std::string program;
      if (!v.empty() && v[0] == '"') {
        size_t close = v.find('"', 1);
        program = v.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      } else {
        program = v.substr(0, v.find(' '));
        size_t slash = program.find('/');
        if (slash != std::string::npos && slash > 0) program.resize(slash);
      }
      CheckTarget(name, line, program, true);
      break;
    }
    case CMD_SHORTCUT: {
      ScriptFields fields;
      const WChar* source = value;
      for (auto& field : fields.field) source = NextField(source, field);
      std::string target = Narrow(fields.field[1]);
      if (!input.haveArchive || target.empty()) break;
      if (target[0] == '"') target.erase(0, 1);
      // As the shortcut does: the whole text, else the longest head that exists.
      bool found = InArchive(target);
      for (size_t i = 0; !found && i < target.size(); ++i)
        if ((target[i] == ' ' || target[i] == '/' || target[i] == '"') &&
            InArchive(target.substr(0, i)))
          found = true;
      if (!found) CheckTarget("Shortcut", line, target.substr(0, target.find(' ')), false);
      break;
    }
    default:
      break;
  }
  bool takesPath = command == CMD_PATH || command == CMD_SETUP || command == CMD_PRESETUP ||
                   command == CMD_DELETE;
  if (takesPath && hasValue && !v.empty() && (v.front() == ' ' || v.back() == ' '))
    Add(line, Severity::Warning,
        "the value of " + name + " " + (v.front() == ' ' ? "begins" : "ends") +
            " with a blank, which becomes part of the name");
}

void Checker::CheckBlock(ScriptCommand owner, size_t ownerLine, const Recorder::Block& block,
                         const WChar* collected) {
  std::string name = Narrow(ScriptCommandName(owner));
  if (block.full)
    Add(LineOf(block.end), Severity::Error,
        "the " + name + " text of line " + std::to_string(ownerLine) +
            " is longer than 65531 characters; the module ends it here and reads the lines after "
            "it "
            "as commands");
  else if (!block.closed && collected != nullptr && collected[0] != 0)
    Add(ownerLine, Severity::Warning,
        "the " + name + " text has no closing \"}\": it runs to the end of the script");
  if (owner == CMD_LICENSE && (collected == nullptr || collected[0] == 0))
    Add(ownerLine, Severity::Error,
        "License has no text: the user would have to accept an empty license (put the text "
        "between \"{\" and \"}\" lines below it)");
  // In every other phase the block's lines are read as commands.
  WChar line[LINE_UNITS], value[LINE_UNITS];
  bool hasValue, cut;
  const WChar* cursor = block.start;
  ScriptParseObserver* saved = scriptParseObserver;
  scriptParseObserver = nullptr;
  while (cursor != nullptr && cursor < block.end) {
    const WChar* start = cursor;
    cursor = ReadScriptLine(cursor, line, value, hasValue, cut);
    if (cursor == nullptr) break;
    ScriptCommand c = FindScriptCommand(line);
    if (c != CMD_NONE)
      Add(LineOf(start), Severity::Warning,
          "this line of the " + name + " text reads as the command " +
              Narrow(ScriptCommandName(c)) + ", which the module carries out in its other phases");
  }
  scriptParseObserver = saved;
}

std::vector<Finding> Checker::Run() {
  if (input.commentBytes > SCRIPT_COMMENT_LIMIT)
    Add(0, Severity::Error,
        "the script is " + std::to_string(input.commentBytes) +
            " bytes in the archive comment; the module finds at most " +
            std::to_string(SCRIPT_COMMENT_LIMIT) + " and would run without any script");
  CheckLineEnds();

  Recorder recorder;
  ScriptParseObserver* saved = scriptParseObserver;
  scriptParseObserver = &recorder;
  WChar line[LINE_UNITS], value[LINE_UNITS];
  bool hasValue, cut;
  const WChar* cursor = text.data();
  for (;;) {
    const WChar* start = cursor;
    cursor = ReadScriptLine(cursor, line, value, hasValue, cut);
    if (cursor == nullptr) break;
    size_t number = LineOf(start);
    ScriptCommand command = FindScriptCommand(line);
    if (command != CMD_NONE) {
      CheckCommand(command, number, value, hasValue);
      if (command == CMD_LICENSE || (command == CMD_TEXT && !hasValue)) {
        size_t before = recorder.blocks.size();
        WChar* block = ReadTextBlock(cursor);
        if (recorder.blocks.size() > before)
          CheckBlock(command, number, recorder.blocks.back(), block);
        std::free(block);
      }
      continue;
    }
    std::string key = Narrow(line);
    if (key.empty() || key[0] == ';' || key[0] == '{' || key[0] == '}') continue;
    size_t first = key.find_first_not_of(" \t"), last = key.find_last_not_of(" \t");
    std::string trimmed = first == std::string::npos ? "" : key.substr(first, last - first + 1);
    std::u16string wideTrimmed(trimmed.begin(), trimmed.end());
    std::vector<WChar> probe(wideTrimmed.begin(), wideTrimmed.end());
    probe.push_back(0);
    ScriptCommand meant = FindScriptCommand(probe.data());
    if (meant != CMD_NONE) {
      std::string name = Narrow(ScriptCommandName(meant));
      if (first > 0)
        Add(number, Severity::Error,
            "a blank before the command " + name + ": the module ignores this line");
      else
        Add(number, Severity::Error,
            "a blank between " + name + " and \"=\": the module ignores this line (write " + name +
                "=...)");
      continue;
    }
    std::string near = NearestCommand(trimmed);
    if (!near.empty())
      Add(number, Severity::Error,
          "unknown command \"" + trimmed + "\" (did you mean " + near +
              "?): the module ignores this line");
    else if (hasValue)
      Add(number, Severity::Error,
          "unknown command \"" + trimmed + "\": the module ignores this line");
  }
  scriptParseObserver = saved;
  if (silentOneLine != 0 && !overwriteSeen && !tempMode)
    Add(silentOneLine, Severity::Warning,
        "Silent=1 without an Overwrite line: a file that already exists still brings up the "
        "replace prompt in the silent install (add Overwrite=1 to replace or Overwrite=2 to keep)");
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace

std::vector<Finding> CheckScript(const CheckInput& input) {
  return Checker(input).Run();
}
