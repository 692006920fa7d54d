// The script check over the module's own parser (script/script_parser.h): lines, keys and
// values, fields and text blocks come from the same code the module runs.
#include "tools/kestov-pack/script_check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/strutil.h"
#include "platform/wide.h"
#include "script/script_host.h"
#include "script/path_guard.h"
#include "script/script_parser.h"
#include "script/setup_launch.h"
#include "script/shortcut.h"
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

// The environment variables that every Windows defines, and the two the module sets itself
// (sfxname, sfxcmd); a value may name any of them as %NAME%.
const char* const kKnownVariables[] = {"ALLUSERSPROFILE",
                                       "APPDATA",
                                       "CommonProgramFiles",
                                       "CommonProgramFiles(x86)",
                                       "CommonProgramW6432",
                                       "COMPUTERNAME",
                                       "ComSpec",
                                       "DriverData",
                                       "HOMEDRIVE",
                                       "HOMEPATH",
                                       "LOCALAPPDATA",
                                       "LOGONSERVER",
                                       "NUMBER_OF_PROCESSORS",
                                       "OneDrive",
                                       "OS",
                                       "Path",
                                       "PATHEXT",
                                       "PROCESSOR_ARCHITECTURE",
                                       "PROCESSOR_ARCHITEW6432",
                                       "PROCESSOR_IDENTIFIER",
                                       "PROCESSOR_LEVEL",
                                       "PROCESSOR_REVISION",
                                       "ProgramData",
                                       "ProgramFiles",
                                       "ProgramFiles(x86)",
                                       "ProgramW6432",
                                       "PROMPT",
                                       "PSModulePath",
                                       "PUBLIC",
                                       "SESSIONNAME",
                                       "SystemDrive",
                                       "SystemRoot",
                                       "TEMP",
                                       "TMP",
                                       "USERDOMAIN",
                                       "USERDOMAIN_ROAMINGPROFILE",
                                       "USERNAME",
                                       "USERPROFILE",
                                       "windir",
                                       "sfxname",
                                       "sfxcmd"};

bool IsKnownVariable(const std::string& name) {
  for (const char* known : kKnownVariables)
    if (Lower(name) == Lower(known)) return true;
  return false;
}

std::string NearestVariable(const std::string& name) {
  std::string best;
  size_t bestDistance = 3;
  for (const char* known : kKnownVariables) {
    size_t d = EditDistance(Lower(name), Lower(known));
    if (d < bestDistance && d * 3 <= std::string(known).size()) {
      best = known;
      bestDistance = d;
    }
  }
  return best;
}

// Whether name could be meant as a variable (a "%" of "50% off" pairs with the next one, as
// in "50%-70%").
bool LooksLikeVariable(const std::string& name) {
  if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
    return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && std::strchr("_()$#.-", c) == nullptr)
      return false;
  return true;
}

// Whether text starts with a variable whose value is a full path or a drive (%TEMP%, %APPDATA%).
bool StartsWithFullPathVariable(const std::string& text) {
  static const char* const kPathVariables[] = {"ALLUSERSPROFILE",
                                               "APPDATA",
                                               "CommonProgramFiles",
                                               "CommonProgramFiles(x86)",
                                               "CommonProgramW6432",
                                               "ComSpec",
                                               "DriverData",
                                               "HOMEDRIVE",
                                               "LOCALAPPDATA",
                                               "OneDrive",
                                               "ProgramData",
                                               "ProgramFiles",
                                               "ProgramFiles(x86)",
                                               "ProgramW6432",
                                               "PUBLIC",
                                               "SystemDrive",
                                               "SystemRoot",
                                               "TEMP",
                                               "TMP",
                                               "USERPROFILE",
                                               "windir",
                                               "sfxname"};
  size_t close = text.size() > 1 && text[0] == '%' ? text.find('%', 1) : std::string::npos;
  if (close == std::string::npos) return false;
  std::string name = Lower(text.substr(1, close - 1));
  for (const char* variable : kPathVariables)
    if (name == Lower(variable)) return true;
  return false;
}

bool IsFullTarget(const std::string& target) {
  return (target.size() > 1 && target[1] == ':') ||
         (!target.empty() && (target[0] == '\\' || target[0] == '/')) ||
         target.find('%') != std::string::npos;
}

// Records what the parser reads: every line (with its start in the text) and every block.
class Recorder : public ScriptParseObserver {
 public:
  struct Block {
    const WChar* start;
    const WChar* end;
    const WChar* lastLine;  // the start of the block's last line (its "}" when closed)
    bool closed, full;
  };
  std::vector<Block> blocks;
  const WChar* lastLine = nullptr;
  void OnLine(const WChar* start, const WChar*, const WChar*, const WChar*, bool, bool) override {
    lastLine = start;
  }
  void OnTextBlock(const WChar* start, const WChar* end, bool closed, bool full) override {
    blocks.push_back({start, end, lastLine, closed, full});
  }
};

using WString = std::basic_string<WChar>;

class Checker {
 public:
  explicit Checker(const CheckInput& input) : input(input) {
    text.assign(input.script.begin(), input.script.end());
    text.push_back(0);
    // Line starts as an editor counts them: CR LF, LF and CR each end a line, and so does
    // CR CR LF (a CR LF file whose CRs were doubled on the way into the comment), which the
    // parser reads as a line and an empty one.
    lineStarts.push_back(0);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
      if (text[i] == '\r' && text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n') {
        lineStarts.push_back(i + 3);
        i += 2;
        continue;
      }
      if (text[i] == '\r' && text[i + 1] == '\n') continue;
      if (text[i] == '\r' || text[i] == '\n') lineStarts.push_back(i + 1);
    }
  }

  std::vector<Finding> Run();

 private:
  // The last text block read: its command, the command's line and the line that ended it.
  struct LastBlock {
    std::string owner;
    size_t ownerLine = 0, endLine = 0;
    bool closed = false;
  };

  size_t LineOf(const WChar* p) const {
    size_t offset = size_t(p - text.data());
    return size_t(std::upper_bound(lineStarts.begin(), lineStarts.end(), offset) -
                  lineStarts.begin());
  }
  void Add(size_t line, Severity s, std::string message) {
    findings.push_back({line, s, std::move(message)});
  }
  void CheckLineEnds();
  void CheckCommand(ScriptCommand command, size_t line, const WChar* value, bool hasValue,
                    const WString& raw);
  void CheckVariables(size_t line, const std::string& name, const std::string& raw);
  void CheckBlock(ScriptCommand owner, size_t ownerLine, const Recorder::Block& block,
                  const WChar* collected);
  // launched: a Setup or Presetup program, which the module also finds with ".exe" added.
  void CheckTarget(const std::string& command, size_t line, std::string program, bool launched,
                   const std::string& hint = "");
  void CheckStrayBrace(size_t line, char brace);
  bool InArchive(std::string name) const;

  const CheckInput& input;
  std::vector<WChar> text;
  std::vector<size_t> lineStarts;
  std::vector<Finding> findings;
  size_t silentOneLine = 0, licenseLine = 0;
  bool overwriteSeen = false, tempMode = false;
  std::vector<size_t> extractedShortcuts;  // lines of shortcuts to files of the archive
  LastBlock lastBlock;
  bool braceExplained = false;  // a finding already covers the next stray "{" or "}"
};

bool Checker::InArchive(std::string name) const {
  for (char& c : name)
    if (c == '\\') c = '/';
  while (name.size() > 2 && name[0] == '.' && name[1] == '/') name.erase(0, 2);
  while (!name.empty() && name.back() == '/') name.pop_back();
  return input.archiveNames.count(Lower(name)) != 0;
}

void Checker::CheckLineEnds() {
  // The parser takes the unit behind a line's CR with it: harmless when it is the LF of CR LF
  // or another CR (CR CR LF reads as a line and an empty one), a lost character otherwise.
  size_t lone = 0, first = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\r') continue;
    WChar taken = text[i + 1];
    if (taken == 0) break;
    if (taken != '\n' && taken != '\r' && lone++ == 0) first = LineOf(text.data() + i);
    ++i;
  }
  if (lone > 0)
    Add(first, Severity::Error,
        "the line ends with a carriage return alone (" + std::to_string(lone) +
            " such line ends): the module then drops the first character of the next line; "
            "save the script with CR LF or LF line ends");
}

void Checker::CheckTarget(const std::string& command, size_t line, std::string program,
                          bool launched, const std::string& hint) {
  if (!input.haveArchive || program.empty()) return;
  if (IsFullTarget(program)) return;
  if (InArchive(program) || (launched && InArchive(program + ".exe"))) return;
  if (program.find_first_of("\\/ ") == std::string::npos && IsSystemProgram(program)) return;
  Add(line, Severity::Error,
      command + " names " + program +
          ", which is not in the archive: the program would not be found after extraction" + hint);
}

// %NAME% as Windows expands it: a known name gives its value, any other stays as it is.
void Checker::CheckVariables(size_t line, const std::string& name, const std::string& raw) {
  size_t at = raw.find('%');
  while (at != std::string::npos) {
    size_t close = raw.find('%', at + 1);
    if (close == std::string::npos) break;
    std::string variable = raw.substr(at + 1, close - at - 1);
    if (!LooksLikeVariable(variable) || IsKnownVariable(variable)) {
      at = IsKnownVariable(variable) ? raw.find('%', close + 1) : close;
      continue;
    }
    std::string near = NearestVariable(variable);
    if (!near.empty())
      Add(line, Severity::Error,
          "unknown variable %" + variable + "% in " + name + " (did you mean %" + near +
              "%?): Windows leaves it as it is, so the value holds the text %" + variable + "%");
    else
      Add(line, Severity::Warning,
          "unknown variable %" + variable + "% in " + name +
              ": neither Windows nor the module defines it; unless the machines do, the value "
              "holds the text %" +
              variable + "%");
    at = close;
  }
}

void Checker::CheckCommand(ScriptCommand command, size_t line, const WChar* value, bool hasValue,
                           const WString& raw) {
  std::string v = Narrow(value);
  std::string r = Narrow(raw.c_str());
  std::string name = Narrow(ScriptCommandName(command));
  bool takesPath = command == CMD_PATH || command == CMD_SETUP || command == CMD_PRESETUP ||
                   command == CMD_DELETE || command == CMD_SHORTCUT;
  if (hasValue) {
    CheckVariables(line, name, r);
    size_t comment = r.find(" ;") != std::string::npos ? r.find(" ;") : r.find("\t;");
    if (comment != std::string::npos)
      Add(line, takesPath ? Severity::Error : Severity::Warning,
          "a value has no comments: \"" + r.substr(comment + 1) + "\" is part of the " + name +
              " value" + (takesPath ? " (put the comment on a line of its own)" : ""));
  }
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
    case CMD_TEXT:
    case CMD_LICENSE: {
      size_t last = r.find_last_not_of(" \t");
      if (hasValue && last != std::string::npos && r[last] == '{') {
        Add(line, Severity::Error,
            command == CMD_LICENSE
                ? "\"{\" on the License line: the module makes \"" + r +
                      "\" the window title (put \"{\" on the next line)"
                : "Text= takes no block: the start text is \"" + r +
                      "\" and the lines below it up to \"}\" are read as commands (write Text "
                      "alone, and \"{\" on the next line)");
        braceExplained = command == CMD_TEXT;
      }
      if (command == CMD_LICENSE) {
        if (licenseLine != 0)
          Add(line, Severity::Error,
              "a second License: the module shows only the last License's text, never the one "
              "of line " +
                  std::to_string(licenseLine) + " (put both texts into one block)");
        licenseLine = line;
      }
      break;
    }
    case CMD_DELETE: {
      if (r.empty()) break;
      if (StartsWithFullPathVariable(r) || !StaysInsideFolder(raw.c_str()))
        Add(line, Severity::Error,
            "Delete removes only names inside the destination folder: the module ignores \"" + r +
                "\" (a full path, a drive, \"..\" or a folder variable such as %TEMP%)");
      else if (r.back() == '\\' || r.back() == '/')
        Add(line, Severity::Error,
            "Delete=" + r + " matches nothing (a name ending in \"" + r.back() +
                "\" names no file or folder): write Delete=" + r.substr(0, r.size() - 1) +
                " for the folder with its contents, or Delete=" + r + "* for its contents");
      break;
    }
    case CMD_SETUP:
    case CMD_PRESETUP: {
      if (v == "<>" && command == CMD_SETUP) break;
      if (raw.size() >= SETUP_COMMAND_LIMIT) {
        Add(line, Severity::Error,
            name + " is " + std::to_string(raw.size()) +
                " characters long; the module runs no command of more than " +
                std::to_string(SETUP_COMMAND_LIMIT - 1) + " and skips this one");
        break;
      }
      // The program as the launcher splits it (SplitSetupCommand): a quoted name, or up to a
      // blank; a "/" before any blank makes the whole line the program's name.
      WString copy = raw;
      copy.push_back(0);
      WChar* file = nullptr;
      const WChar* parameters = nullptr;
      SplitSetupCommand(copy.data(), file, parameters);
      std::string program = Narrow(file);
      if (!program.empty() && program.back() == '"') program.pop_back();
      std::string hint;
      if (raw[0] != '"' && program.find('/') != std::string::npos) {
        std::string fixed = program.substr(0, program.find(' '));
        for (char& c : fixed)
          if (c == '/') c = '\\';
        hint =
            " (a \"/\" in an unquoted program name starts its parameters, and the program "
            "is then the whole line; write the folder with \"\\\": " +
            fixed + ")";
      }
      CheckTarget(name, line, program, true, hint);
      break;
    }
    case CMD_SHORTCUT: {
      ScriptFields fields;
      const WChar* source = value;
      for (auto& field : fields.field) source = NextField(source, field);
      std::string kind = Narrow(fields.field[0]);
      std::string target = Narrow(fields.field[1]);
      if (target.empty()) {
        Add(line, Severity::Error,
            "Shortcut has no target: its fields are the kind (D, P or T), the target, a "
            "folder, a description, the name and an icon; the module makes an empty shortcut "
            "on the desktop");
        break;
      }
      if (ShortcutFolderOf(fields.field[0]) == SHORTCUT_DESKTOP &&
          !(kind.size() > 0 && (kind[0] == 'D' || kind[0] == 'd')))
        Add(line, Severity::Error,
            "the kind \"" + kind +
                "\" is not D (desktop), P (start menu programs) or T (startup): the module "
                "takes its first letter and puts the shortcut on the desktop");
      if (target[0] == '"') target.erase(0, 1);
      if (!IsFullTarget(target)) extractedShortcuts.push_back(line);
      if (!input.haveArchive) break;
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
  bool blankMatters = command == CMD_PATH || command == CMD_SETUP || command == CMD_PRESETUP ||
                      command == CMD_DELETE;
  if (blankMatters && hasValue && !v.empty() && (v.front() == ' ' || v.back() == ' '))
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
  // The block's own lines are text in every phase (each phase passes over the block whole);
  // only the line that ended it matters later.
  lastBlock = {name, ownerLine, block.closed ? LineOf(block.lastLine) : 0, block.closed};
  braceExplained = false;
}

// A "{" or "}" line outside any text block.
void Checker::CheckStrayBrace(size_t line, char brace) {
  if (braceExplained) {
    braceExplained = brace == '{';
    return;
  }
  if (brace == '{') {
    Add(line, Severity::Error,
        "a \"{\" that opens no text block: only Text (without \"=\") and License, on the line "
        "just before, take a block; the module reads the lines up to \"}\" as commands");
    braceExplained = true;
    return;
  }
  if (lastBlock.closed) {
    Add(lastBlock.endLine, Severity::Error,
        "the " + lastBlock.owner + " block of line " + std::to_string(lastBlock.ownerLine) +
            " ends here, at a line that starts with \"}\" (the module ends a block at any such "
            "line), so the lines " +
            std::to_string(lastBlock.endLine + 1) + " to " + std::to_string(line) +
            " are not part of it; begin a \"}\" of the text with a blank");
    lastBlock.closed = false;
    return;
  }
  Add(line, Severity::Warning, "a \"}\" line outside any text block");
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
  bool hasValue, cut, restOfCut = false;
  const WChar* cursor = text.data();
  for (;;) {
    const WChar* start = cursor;
    cursor = ReadScriptLine(cursor, line, value, hasValue, cut);
    if (cursor == nullptr) break;
    size_t number = LineOf(start);
    // The rest of a cut line, which the parser reads as a line of its own: reported with it.
    bool rest = restOfCut;
    restOfCut = cut;
    if (rest) continue;
    // The value as written (before any expansion), for what depends on the text itself.
    const WChar* end = start;
    while (*end != 0 && *end != '\r' && *end != '\n') ++end;
    const WChar* equals = std::find(start, end, WChar('='));
    WString raw = equals < end ? WString(equals + 1, end) : WString();
    if (cut)
      Add(number, Severity::Error,
          "this line is " + std::to_string(end - start) + " characters long; the module reads " +
              "only its first " + std::to_string(LINE_UNITS - 1) +
              " (the \"=\" aside) and the rest as a line of its own (write a long text as a "
              "Text block)");
    ScriptCommand command = FindScriptCommand(line);
    if (command != CMD_NONE) {
      CheckCommand(command, number, value, hasValue, raw);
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
    if (!key.empty() && (key[0] == '{' || key[0] == '}')) {
      CheckStrayBrace(number, key[0]);
      continue;
    }
    if (key.empty() || key[0] == ';') continue;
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
    // "Text {": a block command and its "{" on one line.
    size_t blank = trimmed.find_first_of(" \t");
    if (!hasValue && blank != std::string::npos && trimmed.back() == '{' &&
        trimmed.find_first_not_of(" \t", blank) == trimmed.size() - 1) {
      std::string word = trimmed.substr(0, blank);
      std::u16string wideWord(word.begin(), word.end());
      std::vector<WChar> wordProbe(wideWord.begin(), wideWord.end());
      wordProbe.push_back(0);
      ScriptCommand opener = FindScriptCommand(wordProbe.data());
      if (opener == CMD_TEXT || opener == CMD_LICENSE) {
        std::string n = Narrow(ScriptCommandName(opener));
        Add(number, Severity::Error,
            "\"" + trimmed +
                "\" on one line: the module ignores this line, and the text below "
                "it is no " +
                n + " block (write " + n + " alone, and \"{\" on the next line)");
        braceExplained = true;
        continue;
      }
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
  if (tempMode)
    for (size_t shortcut : extractedShortcuts)
      Add(shortcut, Severity::Error,
          "a shortcut to an extracted file in TempMode: the module removes the temporary folder "
          "with the file when it ends, so the shortcut would point to nothing");
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

}  // namespace

std::vector<Finding> CheckScript(const CheckInput& input) {
  return Checker(input).Run();
}
