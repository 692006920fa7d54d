// Helpers for the engine tests: the fixture folder, a scripted ExtractUi, a run of the engine
// into a destination folder, and a comparison of two folder trees.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine/extract.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "tests/support/test_util.h"

using WString = std::basic_string<WChar>;

// A fixture file made by make_fixtures.py: "case/name", as a path of the system the tests run
// on (fixture_path_win32.cpp, fixture_path_native.cpp).
WString Fixture(const std::string& relative);

// Answers the engine's questions from scripts and records what it was shown.
class ScriptedUi : public ExtractUi {
 public:
  std::vector<std::string> statusNames;
  std::deque<OverwriteAnswer> overwriteAnswers;  // empty: replace
  std::deque<std::string> renameTargets;
  std::deque<std::string> passwords;  // empty: no password
  std::vector<std::string> passwordRequests;
  bool emptyFieldConfirmed = false;        // no password means OK on an empty field, not Cancel
  std::deque<std::string> passwordsAgain;  // answers after a wrong password; empty: none
  std::vector<std::string> againRequests;
  int overwriteQuestions = 0;
  int progressCalls = 0;
  int cancelAtStatus = -1;  // raise the cancel flag at this status call (0-based)
  uint64_t lastPosition = 0, lastTotal = 0;

  bool ShowStatus(const WChar* name) override {
    if (int(statusNames.size()) == cancelAtStatus) cancelRequested = true;
    statusNames.push_back(U8(name));
    return !cancelRequested;
  }
  void SetProgress(uint64_t position, uint64_t total) override {
    ++progressCalls;
    lastPosition = position;
    lastTotal = total;
  }
  OverwriteAnswer AskOverwrite(WChar* path, uint64_t, uint32_t) override {
    ++overwriteQuestions;
    OverwriteAnswer answer = OVERWRITE_REPLACE;
    if (!overwriteAnswers.empty()) {
      answer = overwriteAnswers.front();
      overwriteAnswers.pop_front();
    }
    if (answer == OVERWRITE_RENAMED && !renameTargets.empty()) {
      CopyString(path, Wide(renameTargets.front()).c_str(), PATH_UNITS);
      renameTargets.pop_front();
    }
    if (answer == OVERWRITE_CANCEL) cancelRequested = true;
    return answer;
  }
  bool AskPassword(const WChar* name, SecPassword& out) override {
    passwordRequests.push_back(U8(name));
    if (passwords.empty()) {
      if (!emptyFieldConfirmed) cancelRequested = true;
      return false;
    }
    out.Set(Wide(passwords.front()).c_str());
    passwords.pop_front();
    return true;
  }
  bool AskPasswordAgain(const WChar* name, SecPassword& out) override {
    againRequests.push_back(U8(name));
    if (passwordsAgain.empty()) return false;
    out.Set(Wide(passwordsAgain.front()).c_str());
    passwordsAgain.pop_front();
    return true;
  }
};

// Result of one run: the engine code, the exit code the error handler got, the error lines.
struct RunResult {
  EngineCode code = ER_OK;
  ZIB_EXIT exitCode = EXIT_OK;
  WString archivePath;             // as the run left it (the last volume of a split archive)
  std::vector<std::string> lines;  // errors and notices
  unsigned errors = 0;             // the lines counted as errors
  bool HasLine(const std::string& text) const {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
  }
  std::string Lines() const {
    std::string all;
    for (const std::string& l : lines) all += "  " + l + "\n";
    return all;
  }
};

// Extracts archive into destination (made current for the run, created when missing).
inline RunResult RunEngine(const WString& archive, const WString& destination, ScriptedUi& ui,
                           bool update = false, bool freshen = false) {
  SinkScope scope;
  WChar previous[PATH_UNITS];
  os::GetCurrentFolder(previous, PATH_UNITS);
  CreateFolder(destination.c_str());
  EXPECT_TRUE(os::SetCurrentFolder(destination.c_str()));
  ExtractRequest request;
  CopyString(request.archivePath, archive.c_str(), PATH_UNITS);
  request.includeMasks.AddString(W("*"));
  request.updateMode = update;
  request.freshenMode = freshen;
  RunResult result;
  ExtractResult run = RunExtraction(request, ui);
  EXPECT_FALSE(errorHandler.Stopped());  // a run that was stopped leaves no stop behind
  result.code = run.code;
  result.archivePath = run.archivePath;
  result.exitCode = run.exitCode;
  result.lines = scope.sink.lines;
  result.errors = scope.sink.errorCount;
  os::SetCurrentFolder(previous);
  return result;
}

inline std::string ReadWholeFile(const WString& path) {
  File f;
  if (!f.Open(path.c_str(), 0)) return "<missing>";
  std::string content(size_t(f.FileLength()), '\0');
  if (!content.empty()) content.resize(f.Read(content.data(), uint32_t(content.size())).count);
  return content;
}

inline bool Exists(const WString& path) {
  return GetAttributes(path.c_str()) != INVALID_FILE_ATTRIBUTES_VALUE;
}

// Every item below root as "relative/path" (folders end with '/'), sorted.
inline void ListTree(const WString& root, const std::string& prefix,
                     std::vector<std::string>& items) {
  WChar mask[PATH_UNITS];
  MakeName(root.c_str(), W("*"), mask, PATH_UNITS);
  FindFile find;
  find.SetMask(mask);
  FindData data;
  while (find.Next(data)) {
    std::string name = prefix + U8(PointToName(data.name));
    if (data.isDirectory) {
      items.push_back(name + "/");
      ListTree(data.name, name + "/", items);
    } else {
      items.push_back(name);
    }
  }
  std::sort(items.begin(), items.end());
}

// Differences between two trees (names, kinds and file contents); empty when equal.
// Every file and folder under root (folders with a trailing '/'), sorted.
inline std::vector<std::string> Tree(const WString& root) {
  std::vector<std::string> items;
  ListTree(root, "", items);
  return items;
}

inline std::string CompareTrees(const WString& expected, const WString& actual) {
  std::vector<std::string> a, b;
  ListTree(expected, "", a);
  ListTree(actual, "", b);
  std::string diff;
  for (const std::string& item : a)
    if (!std::binary_search(b.begin(), b.end(), item)) diff += "missing: " + item + "\n";
  for (const std::string& item : b)
    if (!std::binary_search(a.begin(), a.end(), item)) diff += "unexpected: " + item + "\n";
  for (const std::string& item : a) {
    if (item.back() == '/' || !std::binary_search(b.begin(), b.end(), item)) continue;
    WString rel = Wide(item);
    WChar p1[PATH_UNITS], p2[PATH_UNITS];
    MakeName(expected.c_str(), rel.c_str(), p1, PATH_UNITS);
    MakeName(actual.c_str(), rel.c_str(), p2, PATH_UNITS);
    if (ReadWholeFile(p1) != ReadWholeFile(p2)) diff += "content differs: " + item + "\n";
  }
  return diff;
}

inline FindData Stat(const WString& path) {
  FindData data;
  EXPECT_TRUE(FastFind(path.c_str(), data)) << U8(path.c_str());
  return data;
}
