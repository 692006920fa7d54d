// The Path command's resolution and the saved folders of SavePath.
#include "script/destination.h"

#include <cstdint>

#include "platform/registry.h"
#include "platform/strutil.h"
#include "process/sfx_options.h"

const WChar* const SAVED_PATH_KEY = W("Software\\Kestov SFX");

namespace {

const WChar* const kProgramFilesKey = W("Software\\Microsoft\\Windows\\CurrentVersion");

// A registry string value read into 4096 bytes and terminated at half the returned byte count,
// or at 2047 units when that is more.
bool ReadFolderValue(os::RegistryRoot root, const WChar* key, const WChar* name,
                     WChar* data /*PATH_UNITS*/) {
  uint32_t bytes = PATH_UNITS * sizeof(WChar);
  if (!os::ReadRegistryValue(root, key, name, data, &bytes)) return false;
  size_t end = bytes / sizeof(WChar);
  data[end < PATH_UNITS - 1 ? end : PATH_UNITS - 1] = 0;
  return true;
}

}  // namespace

void SavedPathName(const WChar* folder, WChar* out, size_t size) {
  CopyString(out, folder, size);
  for (WChar* p = out; *p != 0; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') *p = '%';
}

bool ResolvePathValue(const WChar* value, WChar* result) {
  const WChar* p = value[0] == '"' ? value + 1 : value;
  result[0] = 0;
  size_t length = StrLen(p);
  if (length >= PATH_UNITS) return false;
  if (p[0] == '.' && p[1] == '\\') {
    if (p[2] == 0) return false;
    CopyString(result, p + 2, PATH_UNITS);
  } else if (p[0] == '\\' || (p[0] != 0 && p[1] == ':')) {
    CopyString(result, p, PATH_UNITS);
  } else {
    // A name under the program-files folder. Without the key the folder part stays empty.
    if (!ReadFolderValue(os::REGISTRY_LOCAL_MACHINE, kProgramFilesKey, W("ProgramFilesDir"),
                         result))
      result[0] = 0;
    size_t folderLength = StrLen(result);
    if (folderLength > 0 && result[folderLength - 1] != '\\') {
      AppendString(result, W("\\"), PATH_UNITS);
      ++folderLength;
    }
    if (length + folderLength < PATH_UNITS - 1) AppendString(result, p, PATH_UNITS);
  }
  // The closing quote of a quoted value.
  const WChar* lastQuote = StrRChr(result, '"');
  if (lastQuote != nullptr && lastQuote[1] == 0) result[lastQuote - result] = 0;
  return true;
}

void LoadSavedPath(WChar* buffer, size_t capacity) {
  if (!sfxOptions.savePath) return;
  WChar name[PATH_UNITS], data[PATH_UNITS];
  SavedPathName(buffer, name, PATH_UNITS);
  if (ReadFolderValue(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, name, data))
    CopyString(buffer, data, capacity);
}

void WriteSavedPath(const WChar* destination) {
  if (!sfxOptions.savePath || sfxOptions.scriptPath[0] == 0) return;
  WChar name[PATH_UNITS];
  SavedPathName(sfxOptions.scriptPath, name, PATH_UNITS);
  os::WriteRegistryString(os::REGISTRY_CURRENT_USER, SAVED_PATH_KEY, name, destination);
}

bool PathChoices(const WChar* value, WChar* scriptFolder, WChar* savedFolder) {
  savedFolder[0] = 0;
  if (!ResolvePathValue(value, scriptFolder)) return false;
  CopyString(savedFolder, scriptFolder, PATH_UNITS);
  LoadSavedPath(savedFolder, PATH_UNITS);
  if (StrCmp(savedFolder, scriptFolder) == 0) savedFolder[0] = 0;
  return true;
}

bool ApplyPathCommand(const WChar* value, WChar* fieldText) {
  WChar result[PATH_UNITS];
  if (!ResolvePathValue(value, result)) return false;
  CopyString(sfxOptions.scriptPath, result, PATH_UNITS);
  LoadSavedPath(result, PATH_UNITS);
  CopyString(fieldText, result, PATH_UNITS);
  return true;
}
