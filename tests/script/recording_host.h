// A recording ScriptHost for the executor tests: each call is kept as one line
// "name:argument|argument...".
#pragma once

#include <string>
#include <vector>

#include "script/script_host.h"

extern std::vector<std::string> hookCalls;

class RecordingScriptHost : public ScriptHost {
 public:
  // withWindow: whether the host stands for a window ("w" in a title's line) or none ("-").
  explicit RecordingScriptHost(bool withWindow) : withWindow(withWindow) {}

  void SetTitle(const WChar* title) override;
  void ResolvePath(const WChar* value) override;
  void OfferPath(const WChar* value) override;
  void LaunchSetup(const WChar* command, bool isPresetup) override;
  void PrepareTempMode(const WChar* value, const ScriptFields& fields) override;
  void CreateShortcut(const ScriptFields& fields) override;
  void DeleteMatches(const WChar* value) override;

 private:
  bool withWindow;
};
