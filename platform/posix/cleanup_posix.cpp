// Temporary folder and tree deletion for native builds. There is no restart service here.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cleanup.h"
#include "platform/strutil.h"

namespace os {

namespace {

// Removes one item; folders are walked, links are removed and never followed.
bool RemoveItem(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return true;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  if (DIR* folder = opendir(path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      RemoveItem(path + "/" + entry->d_name);
    }
    closedir(folder);
  }
  return rmdir(path.c_str()) == 0;
}

}  // namespace

size_t GetTempFolder(WChar* buffer, size_t size) {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == 0) folder = "/tmp";
  size_t length = Utf8ToUtf16(folder, buffer, size);
  if (length == 0 || length + 2 > size) {
    if (size > 0) buffer[0] = 0;
    return 0;
  }
  if (buffer[length - 1] != '/') {
    buffer[length++] = '/';
    buffer[length] = 0;
  }
  return length;
}

bool DeleteTree(const WChar* path) {
  char native[PATH_UNITS * 3];
  Utf16ToUtf8(path, native, sizeof(native));
  for (char* p = native; *p != 0; ++p)
    if (*p == '\\') *p = '/';
  return RemoveItem(native);
}

bool DeleteAtRestart(const WChar*) {
  return false;
}

}  // namespace os
