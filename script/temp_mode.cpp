// TempMode and Delete.
#include "script/temp_mode.h"

#include "platform/cleanup.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/strutil.h"
#include "process/sfx_options.h"
#include "script/path_guard.h"
#include "script/script_parser.h"

namespace {

const WChar* const kTempPrefix = W("ZibSFX");
constexpr size_t kTempPrefixLength = 6;
constexpr size_t kQuestionLimit = 2048;

// Limits the numbers tried, so a temporary folder full of names ends the search.
constexpr unsigned kTempNumbers = 100000;

WChar chosenTempFolder[PATH_UNITS];
WChar chosenFullPath[PATH_UNITS];  // the same, as a full path; empty unless this run created it

bool Exists(const WChar* path) {
  return GetAttributes(path) != INVALID_FILE_ATTRIBUTES_VALUE;
}

// "\n" as a line break and "\\" as one backslash; other backslashes stay.
void Unescape(WChar* text) {
  WChar* out = text;
  for (const WChar* p = text; *p != 0; ++p) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      ++p;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      ++p;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}

}  // namespace

bool CreateTempFolder(WChar* out) {
  WChar folder[PATH_UNITS] = {};
  size_t length = os::GetTempFolder(folder, PATH_UNITS);
  if (length > 0 && !IsPathSeparator(folder[length - 1])) AddEndSlash(folder, PATH_UNITS);
  for (unsigned n = 0; length > 0 && n < kTempNumbers; ++n) {
    if (FormatString(out, PATH_UNITS, W("%s%s%d"), folder, kTempPrefix, n) >= PATH_UNITS - 1) break;
    // Creation fails for a name that is taken (a folder, a file or a link): the next number.
    if (CreateFolder(out)) return true;
    if (!Exists(out)) break;  // not taken, yet it cannot be created
  }
  out[0] = 0;
  return false;
}

void TempModeQuestion(const WChar* value, WChar* question, WChar* title) {
  question[0] = 0;
  title[0] = 0;
  const WChar* at = StrChr(value, '@');
  if (StrChr(value, ',') == nullptr && at != nullptr && at[1] != 0) {
    size_t length = size_t(at - value);
    CopyString(question, value, length + 1 < LINE_UNITS ? length + 1 : LINE_UNITS);
    CopyString(title, at + 1, LINE_UNITS);
  } else {
    NextField(NextField(value, question), title);
  }
  Unescape(question);
  if (StrLen(question) > kQuestionLimit) question[kQuestionLimit] = 0;
}

void PrepareTemporaryFolder(TempModeHost& host, WindowHandle window, const WChar* value) {
  // The folder is made here, fresh: one that existed before the run is never used, and so
  // never removed at its end. When none can be made the destination stays empty, which the
  // start button reports as a folder it cannot use.
  chosenFullPath[0] = 0;
  if (CreateTempFolder(chosenTempFolder)) GetFullPath(chosenTempFolder, chosenFullPath, PATH_UNITS);
  host.SetDestination(window, chosenTempFolder);
  if (value[0] == 0) return;
  WChar question[LINE_UNITS], title[LINE_UNITS];
  TempModeQuestion(value, question, title);
  if (sfxOptions.silentFromCommandLine) {
    sfxOptions.tempQuestionUnasked = true;
    return;
  }
  if (host.Ask(window, question, title)) return;
  sfxOptions.tempQuestionDeclined = true;
  cancelRequested = true;
  host.EndStartDialog(window, 1);
}

const WChar* ChosenTempFolder() {
  return chosenTempFolder;
}

void RemoveOwnTempFolder() {
  // Only the folder this run created; a run that ended before extracting (the question
  // declined, a cancel) leaves nothing behind either.
  if (chosenFullPath[0] == 0) return;
  if (CompareNoCaseN(PointToName(chosenFullPath), kTempPrefix, kTempPrefixLength) != 0) return;
  WChar current[PATH_UNITS];
  if (os::GetCurrentFolder(current, PATH_UNITS) != 0 && CompareNoCase(current, chosenFullPath) == 0)
    os::SetCurrentFolder(W(".."));
  os::DeleteTree(chosenFullPath);
  chosenFullPath[0] = 0;
}

bool DeleteStopsAtFolders(const WChar* current, const WChar* value) {
  WChar root[PATH_UNITS];
  GetPathRoot(current, root, PATH_UNITS);
  AddEndSlash(root, PATH_UNITS);
  size_t length = StrLen(current);
  return (length < 4 || length <= StrLen(root)) && IsWildcard(value);
}

void DeleteScriptMatches(const WChar* value) {
  if (value[0] == 0 || !StaysInsideFolder(value)) return;
  WChar current[PATH_UNITS], mask[PATH_UNITS];
  if (os::GetCurrentFolder(current, PATH_UNITS) == 0) return;
  MakeName(current, value, mask, PATH_UNITS);

  FindFile find;
  find.SetMask(mask);
  FindData data;
  while (find.Next(data)) {
    const WChar* name = data.name;
    SetAttributes(name, 0);
    if (data.isDirectory) {
      if (DeleteStopsAtFolders(current, value)) return;
      os::DeleteTree(name);
    }
    if (!Exists(name)) continue;
    if (DeleteFileByName(name)) continue;
    WChar renamed[PATH_UNITS];
    bool free = false;
    for (unsigned n = 0; !free; ++n) {
      if (FormatString(renamed, PATH_UNITS, W("%s.%d.tmp"), name, n) >= PATH_UNITS - 1) break;
      free = !Exists(renamed);
    }
    if (free && RenameFile(name, renamed)) os::DeleteAtRestart(renamed);
  }
}
