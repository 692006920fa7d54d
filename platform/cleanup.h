// Removal of what the module leaves behind: the user's temporary folder, the deletion of a
// folder with everything in it, and the deletion of a file at the next restart.
#pragma once

#include "platform/wide.h"

namespace os {

// The user's temporary folder, ending with a separator; gives its length, 0 when it cannot be
// read or does not fit into size units.
size_t GetTempFolder(WChar* buffer, size_t size);

// Deletes the folder path with its whole contents, silently and without asking (nothing goes
// to a recycle bin). A link to a folder elsewhere (a junction or symbolic link) is removed
// itself, never what it points to. False when the folder is still there.
bool DeleteTree(const WChar* path);

// Registers path for deletion when the system restarts; false when the system refuses (no
// such service, or no right to use it).
bool DeleteAtRestart(const WChar* path);

}  // namespace os
