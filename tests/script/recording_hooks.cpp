// The script hooks as recorders (linked instead of the module's defaults).
#include "tests/script/recording_hooks.h"

#include "script/script_hooks.h"
#include "tests/support/test_util.h"

std::vector<std::string> hookCalls;

namespace {
std::string Window(WindowHandle window) {
  return window == nullptr ? "-" : "w";
}
std::string Fields(const ScriptFields& fields) {
  std::string out;
  for (int i = 0; i < SCRIPT_FIELD_COUNT; ++i) {
    if (i > 0) out += '|';
    out += U8(fields.field[i]);
  }
  return out;
}
}  // namespace

void SetScriptWindowTitle(WindowHandle window, const WChar* title) {
  hookCalls.push_back("title:" + Window(window) + "|" + U8(title));
}
void ResolveScriptPath(WindowHandle, const WChar* value) {
  hookCalls.push_back("path:" + U8(value));
}
void StoreSavedPath(const WChar* destination) {
  hookCalls.push_back("storesavedpath:" + U8(destination));
}
void LaunchSetupProgram(const WChar* command, WindowHandle, bool isPresetup) {
  hookCalls.push_back(std::string(isPresetup ? "presetup:" : "setup:") + U8(command));
}
void PrepareTempMode(WindowHandle, const WChar*, const ScriptFields& fields) {
  hookCalls.push_back("tempmode:" + Fields(fields));
}
void CreateScriptShortcut(const ScriptFields& fields) {
  hookCalls.push_back("shortcut:" + Fields(fields));
}
void DeleteMatches(const WChar* value) {
  hookCalls.push_back("delete:" + U8(value));
}
void RemoveTempFolder() {
  hookCalls.push_back("removetemp");
}
