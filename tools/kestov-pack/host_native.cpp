// kestov-pack's system layer for native (POSIX) builds: stdio positions,
// stat and statx, iconv, and fork and exec for osslsigncode.
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/pack_error.h"

namespace {

constexpr uint32_t ATTR_READONLY = 0x01;
constexpr uint32_t ATTR_DIRECTORY = 0x10;
constexpr uint32_t ATTR_ARCHIVE = 0x20;

uint64_t ToNtfs(int64_t seconds, int64_t nanoseconds) {
  constexpr int64_t kUnixEpochSeconds = 11644473600;
  if (seconds < -kUnixEpochSeconds) return 0;
  return uint64_t(seconds + kUnixEpochSeconds) * 10000000 + uint64_t(nanoseconds / 100);
}

}  // namespace

FILE* OpenFile(const std::filesystem::path& path, const char* mode) {
  return fopen(path.c_str(), mode);
}

bool SeekFile(FILE* file, uint64_t position) {
  return fseeko(file, off_t(position), SEEK_SET) == 0;
}

uint64_t TellFile(FILE* file) {
  return uint64_t(ftello(file));
}

bool TruncateFile(FILE* file, uint64_t length) {
  return fflush(file) == 0 && ftruncate(fileno(file), off_t(length)) == 0;
}

bool DescribeFile(const std::filesystem::path& path, EntryInfo& info, std::string& problem) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    problem = std::strerror(errno);
    return false;
  }
  info.times.modified = ToNtfs(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  info.times.accessed = ToNtfs(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  info.times.created = info.times.modified;
#ifdef STATX_BTIME
  struct statx sx;
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
    info.times.created = ToNtfs(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
#endif
  info.size = info.isFolder ? 0 : uint64_t(st.st_size);
  info.dosAttributes = info.isFolder ? ATTR_DIRECTORY : ATTR_ARCHIVE;
  if ((st.st_mode & S_IWUSR) == 0) info.dosAttributes |= ATTR_READONLY;
  return true;
}

bool LocalTime(time_t moment, tm& local) {
  return localtime_r(&moment, &local) != nullptr;
}

bool EncodeInCodePage(unsigned codePage, const char16_t* units, size_t count, std::string& bytes) {
  std::string name = "CP" + std::to_string(codePage);
  iconv_t converter = iconv_open(name.c_str(), "UTF-16LE");
  if (converter == iconv_t(-1))
    throw PackError("code page " + std::to_string(codePage) + " is not known here");
  char source[4];
  for (size_t k = 0; k < count && k < 2; ++k) {
    source[2 * k] = char(units[k] & 0xFF);
    source[2 * k + 1] = char(units[k] >> 8);
  }
  char buffer[16];
  char* in = source;
  char* out = buffer;
  size_t inLeft = count * 2, outLeft = sizeof(buffer);
  size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (result != 0 || inLeft != 0) return false;
  bytes.assign(buffer, sizeof(buffer) - outLeft);
  return true;
}

bool StderrIsTerminal() {
  return isatty(2) != 0;
}

int RunProgram(const std::vector<std::string>& arguments, std::string& output) {
  output.clear();
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipeEnds[0], buffer, sizeof(buffer))) > 0) output.append(buffer, size_t(got));
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
}

const char* SignerInstallHint() {
  return "Debian: apt-get install osslsigncode";
}
