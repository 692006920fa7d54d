// Whether a name that the script appends to a folder stays inside that folder: the guard of
// the Delete masks and of the shortcut subfolders.
#pragma once

#include "platform/wide.h"

// True when name is relative and none of its parts leads out of the folder it is appended to:
// no drive, no stream or device colon, no part made of dots and blanks only ("..", "...",
// ". ."). Empty parts (doubled separators) and a leading separator stay inside.
bool StaysInsideFolder(const WChar* name);
