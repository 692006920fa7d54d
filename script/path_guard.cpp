// The guard of names appended to a folder.
#include "script/path_guard.h"

#include "platform/strutil.h"

bool StaysInsideFolder(const WChar* name) {
  if (name == nullptr) return false;
  const WChar* part = name;
  for (const WChar* p = name;; ++p) {
    if (*p == ':') return false;
    if (*p == 0 || IsPathSeparator(*p)) {
      // Windows drops trailing dots and blanks from a part, so "..", ". ." and "..." all name
      // a parent or the folder itself.
      bool onlyDotsAndBlanks = p > part;
      bool hasDot = false;
      for (const WChar* c = part; c < p; ++c) {
        if (*c == '.')
          hasDot = true;
        else if (*c != ' ')
          onlyDotsAndBlanks = false;
      }
      if (onlyDotsAndBlanks && hasDot) return false;
      if (*p == 0) return true;
      part = p + 1;
    }
  }
}
