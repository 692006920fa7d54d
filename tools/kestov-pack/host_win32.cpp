// kestov-pack's system layer for Windows: wide file names, 64-bit stdio
// positions, file attributes and times, WideCharToMultiByte, and _wspawnvp for osslsigncode.
#include <windows.h>

#include <io.h>
#include <process.h>

#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/pack_error.h"

namespace {

constexpr uint32_t kKeptAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                     FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                     FILE_ATTRIBUTE_DIRECTORY;

std::wstring Wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace

FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return _wfopen(path.c_str(), Wide(mode).c_str());
}

bool SeekFile(FILE* file, uint64_t position) {
  return _fseeki64(file, int64_t(position), SEEK_SET) == 0;
}

uint64_t TellFile(FILE* file) {
  return uint64_t(_ftelli64(file));
}

bool TruncateFile(FILE* file, uint64_t length) {
  return fflush(file) == 0 && _chsize_s(_fileno(file), int64_t(length)) == 0;
}

bool DescribeFile(const std::filesystem::path& path, EntryInfo& info, std::string& problem) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    problem = "cannot read its attributes (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  auto ntfs = [](const FILETIME& t) { return uint64_t(t.dwHighDateTime) << 32 | t.dwLowDateTime; };
  info.times.modified = ntfs(data.ftLastWriteTime);
  info.times.accessed = ntfs(data.ftLastAccessTime);
  info.times.created = ntfs(data.ftCreationTime);
  info.size = info.isFolder ? 0 : uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
  info.dosAttributes = data.dwFileAttributes & kKeptAttributes;
  return true;
}

bool LocalTime(time_t moment, tm& local) {
  return localtime_s(&local, &moment) == 0;
}

bool EncodeInCodePage(unsigned codePage, const char16_t* units, size_t count, std::string& bytes) {
  if (!IsValidCodePage(codePage))
    throw PackError("code page " + std::to_string(codePage) + " is not known here");
  char buffer[16];
  BOOL usedDefault = FALSE;
  int n =
      WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(units),
                          int(count), buffer, sizeof(buffer), nullptr, &usedDefault);
  if (n <= 0 || usedDefault) return false;
  bytes.assign(buffer, size_t(n));
  return true;
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}

int RunProgram(const std::vector<std::string>& arguments, std::string& output) {
  output.clear();
  // _wspawnvp joins the arguments into one command line: each is quoted.
  std::vector<std::wstring> quoted;
  for (const std::string& a : arguments) quoted.push_back(L"\"" + Wide(a) + L"\"");
  std::vector<const wchar_t*> argv;
  for (const std::wstring& w : quoted) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  std::wstring program = Wide(arguments[0]);
  intptr_t code = _wspawnvp(_P_WAIT, program.c_str(), argv.data());
  return code < 0 ? -1 : int(code);
}

const char* SignerInstallHint() {
  return "Windows: osslsigncode.exe from its releases, or MSYS2: pacman -S "
         "mingw-w64-x86_64-osslsigncode; put it on the PATH";
}
