// The destination folder from the script: the Path command's resolution rules (a folder
// relative to the current folder, a full folder, or a name under the program-files folder),
// and the folders that SavePath remembers per archive location in the current user's
// registry key "Software\Kestov SFX".
#pragma once

#include <cstddef>

#include "platform/wide.h"
#include "script/script_host.h"

// The registry key of the saved folders, under the current user.
extern const WChar* const SAVED_PATH_KEY;

// The value name for folder: every backslash, slash and colon replaced by "%".
void SavedPathName(const WChar* folder, WChar* out, size_t size);

// The folder that a Path value names, into result (PATH_UNITS units); false when the command
// is to be ignored (a value of 2048 or more characters, or ".\" alone).
bool ResolvePathValue(const WChar* value, WChar* result);

// When savePath is set and a folder is stored for the folder in buffer, replaces the text in
// buffer (capacity units) with the stored folder.
void LoadSavedPath(WChar* buffer, size_t capacity);

// Stores destination for scriptPath, when savePath is set and a Path command gave scriptPath
// (the start button's, before its access check, outside the elevated copy).
void WriteSavedPath(const WChar* destination);

// The folders a Path value offers in the destination field's list: the script's folder and,
// when SavePath stored one for it, the stored folder (else an empty string), each PATH_UNITS
// units. False when the value is to be ignored.
bool PathChoices(const WChar* value, WChar* scriptFolder, WChar* savedFolder);

// The Path command: sets scriptPath, loads a saved folder and shows the result in the
// destination field (into fieldText, PATH_UNITS units, as well). False when it was ignored
// and the field stays as it was.
bool ApplyPathCommand(const WChar* value, WChar* fieldText);
