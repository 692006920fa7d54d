// Shared helpers for the unit tests: UTF-8 views of wide strings, a recording information
// sink, and a scratch folder that is removed again.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/strutil.h"

inline std::string U8(const WChar* text) {
  std::string out(StrLen(text) * 3 + 1, '\0');
  out.resize(Utf16ToUtf8(text, out.data(), out.size()));
  return out;
}

inline std::basic_string<WChar> Wide(const std::string& utf8) {
  std::basic_string<WChar> out(utf8.size() + 1, 0);
  out.resize(Utf8ToUtf16(utf8.c_str(), out.data(), out.size()));
  return out;
}

// Collects error lines; optionally answers the write-retry question.
class RecordingSink : public InfoSink {
 public:
  std::vector<std::string> lines;
  int retryAnswers = 0;  // how many AskRetry calls answer Retry
  int retryQuestions = 0;
  bool AskRetry(const WChar*, const WChar*) override {
    ++retryQuestions;
    return retryAnswers-- > 0;
  }

 protected:
  void WriteErrorLine(const WChar* text) override { lines.push_back(U8(text)); }
};

// Installs a RecordingSink and a clean error state for the duration of a test.
class SinkScope {
 public:
  SinkScope() {
    previous = errorHandler.GetSink();
    errorHandler.SetSink(&sink);
    errorHandler.ResetForTest();
    cancelRequested = false;
  }
  ~SinkScope() {
    errorHandler.SetSink(previous);
    errorHandler.ResetForTest();
    cancelRequested = false;
  }
  RecordingSink sink;

 private:
  InfoSink* previous;
};

// A file that opens but fails under a File at once: a seek to its end is refused (Linux's
// memory file of the process). False where the system has none.
inline bool FailingFile(const WChar** path) {
  *path = W("/proc/self/mem");
  File probe;
  return probe.Open(*path, 0);
}

// Removes a folder with everything in it (long paths included).
inline void RemoveTree(const WChar* path) {
  WChar mask[PATH_UNITS];
  MakeName(path, W("*"), mask, PATH_UNITS);
  FindFile find;
  find.SetMask(mask);
  FindData data;
  while (find.Next(data)) {
    if (data.isDirectory) {
      RemoveTree(data.name);
    } else {
      SetAttributes(data.name, ATTRIBUTE_NORMAL);
      DeleteFileByName(data.name);
    }
  }
  SetAttributes(path, ATTRIBUTE_DIRECTORY);
  RemoveFolder(path);
}

// A fresh folder below the current folder, as a full path, removed when the test ends.
class ScratchFolder {
 public:
  explicit ScratchFolder(const WChar* name) {
    WChar current[PATH_UNITS];
    os::GetCurrentFolder(current, PATH_UNITS);
    MakeName(current, name, path, PATH_UNITS);
    RemoveTree(path);
    CreateFolder(path);
  }
  ~ScratchFolder() { RemoveTree(path); }
  std::basic_string<WChar> Join(const WChar* name) const {
    WChar full[PATH_UNITS];
    MakeName(path, name, full, PATH_UNITS);
    return full;
  }
  WChar path[PATH_UNITS];
};
