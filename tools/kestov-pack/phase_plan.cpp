// What the module will do, phase by phase: the script run through the module's own executor
// (RunScriptPhase) with the host below in place of the module's, which only records what would
// be done.
#include <cstdlib>
#include <string>
#include <vector>

#include "script/path_guard.h"
#include "script/script_executor.h"
#include "script/script_host.h"
#include "process/sfx_options.h"
#include "tools/kestov-pack/script_check.h"
#include "tools/kestov-pack/script_text.h"

namespace {

std::vector<std::string> planned;

std::string Quoted(const WChar* text) {
  std::string quoted(1, '"');
  quoted += Narrow(text);
  quoted += '"';
  return quoted;
}

size_t TextLength(const WChar* text) {
  size_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

}  // namespace

namespace {

// The module's script host, recording into planned instead of acting.
class PlanHost : public ScriptHost {
 public:
  // Set for the license phase, where a title is the license dialog's.
  bool license = false;

  void SetTitle(const WChar* title) override {
    planned.push_back(std::string(license ? "license title " : "window title ") + Quoted(title));
  }
  void ResolvePath(const WChar* value) override {
    planned.push_back("destination folder " + Quoted(value) + " (unless -d gives one)");
  }
  void LaunchSetup(const WChar* command, bool isPresetup) override {
    bool waits = isPresetup || sfxOptions.tempMode || sfxOptions.useSetupExitCode;
    planned.push_back(
        std::string("runs ") + Quoted(command) +
        (waits ? ", waits for it" : ", does not wait for it") +
        (sfxOptions.useSetupExitCode ? ", its exit code + 1000 becomes the module's" : ""));
  }
  void PrepareTempMode(const WChar* value, const ScriptFields&) override {
    planned.push_back(std::string("extracts into a new temporary folder, removed at the end") +
                      (value[0] != 0 ? "; asks first: " + Quoted(value) : ""));
  }
  void CreateShortcut(const ScriptFields& fields) override {
    WChar kind = fields.field[0][0];
    const char* where = (kind == 'P' || kind == 'p')   ? "start menu programs"
                        : (kind == 'T' || kind == 't') ? "startup folder"
                                                       : "desktop";
    std::string name = Narrow(fields.field[4][0] != 0 ? fields.field[4] : fields.field[1]);
    size_t slash = name.find_last_of("\\/");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::string folder = Narrow(fields.field[2]);
    planned.push_back(std::string("shortcut ") + "\"" + name + "\" on the " + where +
                      (folder.empty() ? "" : " in " + folder) + " to " + Quoted(fields.field[1]));
  }
  void DeleteMatches(const WChar* value) override {
    // As DeleteScriptMatches: nothing outside the folder, and a name ending in a separator
    // matches nothing.
    size_t length = TextLength(value);
    if (length == 0) return;
    if (!StaysInsideFolder(value) || value[length - 1] == '\\' || value[length - 1] == '/')
      planned.push_back("deletes nothing for " + Quoted(value));
    else
      planned.push_back("deletes " + Quoted(value) + " in the destination folder");
  }
};

}  // namespace

std::vector<std::string> DescribePhases(const std::u16string& script) {
  std::vector<std::string> out;
  if (script.empty()) {
    out.push_back("no script: the start dialog, then every file is extracted");
    return out;
  }
  std::vector<WChar> text(script.begin(), script.end());
  text.push_back(0);
  struct Step {
    PhaseCode phase;
    const char* name;
  };
  const Step steps[] = {{PHASE_LOAD, "load"},         {PHASE_DIALOG, "start dialog"},
                        {PHASE_LICENSE, "license"},   {PHASE_PREPARE, "prepare"},
                        {PHASE_PRESETUP, "presetup"}, {PHASE_DELETE, "delete"},
                        {PHASE_SHORTCUT, "shortcut"}, {PHASE_SETUP, "setup"}};
  PlanHost host;
  for (const Step& step : steps) {
    planned.clear();
    if (step.phase == PHASE_LICENSE && sfxOptions.silentMode == 1) {
      // The licence dialog, which runs this phase, does not open in silent mode 1.
      out.push_back(std::string(step.name) + ": not shown in silent mode 1");
      continue;
    }
    host.license = step.phase == PHASE_LICENSE;
    RunScriptPhase(host, text.data(), step.phase);
    if (sfxOptions.startText != nullptr) {
      planned.push_back("start text, " + std::to_string(TextLength(sfxOptions.startText)) +
                        " characters");
      std::free(sfxOptions.startText);
      sfxOptions.startText = nullptr;
    }
    if (sfxOptions.licenseText != nullptr) {
      planned.push_back("license text, " + std::to_string(TextLength(sfxOptions.licenseText)) +
                        " characters, to accept");
      std::free(sfxOptions.licenseText);
      sfxOptions.licenseText = nullptr;
    }
    if (step.phase == PHASE_LOAD) {
      int mode = sfxOptions.silentMode;
      planned.push_back(mode == 0   ? "silent mode 0: the start dialog waits for the user"
                        : mode == 1 ? "silent mode 1: no window unless errors occur"
                                    : "silent mode 2: the start dialog starts by itself");
      if (sfxOptions.savePath) planned.push_back("remembers the destination for the next run");
    }
    if (step.phase == PHASE_DELETE) {
      planned.push_back(sfxOptions.overwriteAll ? "existing files are replaced without asking"
                        : sfxOptions.skipAll    ? "existing files are kept without asking"
                                                : "asks before replacing an existing file");
      if (sfxOptions.updateMode) planned.push_back("only files newer than those on disk");
      if (sfxOptions.freshenMode) planned.push_back("only files that exist already");
      planned.push_back("extracts the archive");
    }
    for (const std::string& line : planned) out.push_back(std::string(step.name) + ": " + line);
  }
  planned.clear();
  return out;
}
