// The script host as a recorder.
#include "tests/script/recording_host.h"

#include "tests/support/test_util.h"

std::vector<std::string> hookCalls;

namespace {
std::string Fields(const ScriptFields& fields) {
  std::string out;
  for (int i = 0; i < SCRIPT_FIELD_COUNT; ++i) {
    if (i > 0) out += '|';
    out += U8(fields.field[i]);
  }
  return out;
}
}  // namespace

void RecordingScriptHost::SetTitle(const WChar* title) {
  hookCalls.push_back(std::string("title:") + (withWindow ? "w" : "-") + "|" + U8(title));
}
void RecordingScriptHost::ResolvePath(const WChar* value) {
  hookCalls.push_back("path:" + U8(value));
}
void RecordingScriptHost::OfferPath(const WChar* value) {
  hookCalls.push_back("offer:" + U8(value));
}
void RecordingScriptHost::LaunchSetup(const WChar* command, bool isPresetup) {
  hookCalls.push_back(std::string(isPresetup ? "presetup:" : "setup:") + U8(command));
}
void RecordingScriptHost::PrepareTempMode(const WChar*, const ScriptFields& fields) {
  hookCalls.push_back("tempmode:" + Fields(fields));
}
void RecordingScriptHost::CreateShortcut(const ScriptFields& fields) {
  hookCalls.push_back("shortcut:" + Fields(fields));
}
void RecordingScriptHost::DeleteMatches(const WChar* value) {
  hookCalls.push_back("delete:" + U8(value));
}
