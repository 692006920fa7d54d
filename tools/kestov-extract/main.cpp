// kestov-extract: the extraction engine as a console program. Extracts ARCHIVE (a ZIP archive
// or a self-extracting module) into DEST, prints the status lines and the information-list
// lines, and exits with the exit code the module would have.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "tools/kestov-extract/main.h"

namespace {

const char kUsage[] =
    "usage: kestov-extract ARCHIVE DEST [-p PASSWORD] [-o replace|skip|ask]\n"
    "  Extracts every entry of ARCHIVE (a ZIP archive, or one appended to a module) into\n"
    "  DEST, which is created when missing.\n"
    "  -p PASSWORD  password for encrypted entries (asked on the terminal when missing)\n"
    "  -o MODE      existing files: replace (default), skip, or ask on the terminal\n"
    "The exit code is that of the module: 0 success, 1 warning, 3 corrupt data, 6 archive\n"
    "not opened, 8 no memory, 9 file not created, 255 cancelled.\n";

std::string ToUtf8(const WChar* text) {
  std::string out(StrLen(text) * 3 + 1, '\0');
  out.resize(Utf16ToUtf8(text, out.data(), out.size()));
  return out;
}

// A line to stream; flushed at once unless it is a status line (those are many, one per
// entry, and reach a terminal line by line anyway; into a file or pipe they go in blocks).
void PrintLine(FILE* stream, const WChar* text, bool flush = true) {
  std::string line = ToUtf8(text);
  line += '\n';
  fwrite(line.data(), 1, line.size(), stream);
  if (flush) fflush(stream);
}

// One line from the terminal (without its line end); false at the end of the input.
bool ReadLine(std::string& line, bool hidden) {
  bool echoOff = hidden && BeginHiddenInput();
  line.clear();
  int c;
  bool any = false;
  while ((c = fgetc(stdin)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') line += char(c);
  }
  if (echoOff) EndHiddenInput();
  return any;
}

enum class OverwriteMode { Replace, Skip, Ask };

class ConsoleUi : public ExtractUi {
 public:
  OverwriteMode mode = OverwriteMode::Replace;
  bool havePassword = false;
  SecPassword password;

  bool ShowStatus(const WChar* name) override {
    WChar line[PATH_UNITS + MSG_UNITS];
    FormatString(line, PATH_UNITS + MSG_UNITS, GetMsg(MSG_EXTRACTING), name);
    PrintLine(stdout, line, false);
    return !cancelRequested;
  }

  void SetProgress(uint64_t, uint64_t) override {}

  OverwriteAnswer AskOverwrite(WChar* path, uint64_t newSize, uint32_t) override {
    if (mode == OverwriteMode::Replace || all == OVERWRITE_REPLACE) return OVERWRITE_REPLACE;
    if (mode == OverwriteMode::Skip || all == OVERWRITE_SKIP) return OVERWRITE_SKIP;
    for (;;) {
      printf(
          "Replace %s (%llu bytes from the archive)?\n"
          "  [y]es, [n]o, [A]ll, [N]one, [r]ename, [c]ancel: ",
          ToUtf8(path).c_str(), static_cast<unsigned long long>(newSize));
      fflush(stdout);
      std::string answer;
      bool ended = !ReadLine(answer, false);
      if (answer == "y") return OVERWRITE_REPLACE;
      if (answer == "n") return OVERWRITE_SKIP;
      if (answer == "A") return all = OVERWRITE_REPLACE;
      if (answer == "N") return all = OVERWRITE_SKIP;
      if (ended || answer == "c") {
        cancelRequested = true;
        return OVERWRITE_CANCEL;
      }
      if (answer == "r") {
        printf("New name: ");
        fflush(stdout);
        std::string name;
        if (!ReadLine(name, false) || name.empty()) continue;
        Utf8ToUtf16(name.c_str(), path, PATH_UNITS);
        return OVERWRITE_RENAMED;
      }
    }
  }

  bool AskPassword(const WChar* name, SecPassword& out) override {
    if (havePassword) {
      out = password;
      return true;
    }
    if (!Interactive()) {
      cancelRequested = true;
      return false;
    }
    printf("Password for %s: ", ToUtf8(name).c_str());
    fflush(stdout);
    std::string typed;
    if (!ReadLine(typed, true)) {
      cancelRequested = true;
      return false;
    }
    WChar wide[PASSWORD_UNITS];
    Utf8ToUtf16(typed.c_str(), wide, PASSWORD_UNITS);
    out.Set(wide);
    WipeMemory(wide, sizeof(wide));
    WipeMemory(typed.data(), typed.size());
    return true;
  }

 private:
  // OVERWRITE_REPLACE or OVERWRITE_SKIP after an "all" answer, 0 before one.
  OverwriteAnswer all = OverwriteAnswer(0);
};

class ConsoleSink : public InfoSink {
 protected:
  void WriteErrorLine(const WChar* text) override {
    fflush(stdout);  // the status lines before it come first where both streams meet
    PrintLine(stderr, text);
  }
};

int Usage(const char* problem) {
  if (problem != nullptr && problem[0] != 0) fprintf(stderr, "kestov-extract: %s\n", problem);
  fputs(kUsage, problem != nullptr ? stderr : stdout);
  return EXIT_FATAL;
}

int Run(int argc, WChar** argv) {
  const WChar* positional[2] = {nullptr, nullptr};
  int count = 0;
  ConsoleUi ui;
  for (int i = 1; i < argc; ++i) {
    const WChar* arg = argv[i];
    if (StrCmp(arg, W("-h")) == 0 || StrCmp(arg, W("--help")) == 0) {
      Usage(nullptr);
      return 0;
    }
    if (StrCmp(arg, W("-p")) == 0) {
      if (++i >= argc) return Usage("-p needs a password");
      ui.password.Set(argv[i]);
      ui.havePassword = true;
    } else if (StrCmp(arg, W("-o")) == 0) {
      if (++i >= argc) return Usage("-o needs replace, skip or ask");
      if (StrCmp(argv[i], W("replace")) == 0)
        ui.mode = OverwriteMode::Replace;
      else if (StrCmp(argv[i], W("skip")) == 0)
        ui.mode = OverwriteMode::Skip;
      else if (StrCmp(argv[i], W("ask")) == 0)
        ui.mode = OverwriteMode::Ask;
      else
        return Usage("-o takes replace, skip or ask");
    } else if (arg[0] == '-' && arg[1] != 0) {
      fprintf(stderr, "kestov-extract: unknown option %s\n", ToUtf8(arg).c_str());
      return Usage("");
    } else if (count < 2) {
      positional[count++] = arg;
    } else {
      return Usage("too many arguments");
    }
  }
  if (count < 2) return Usage("ARCHIVE and DEST are needed");

  WChar archive[PATH_UNITS], destination[PATH_UNITS];
  GetFullPath(positional[0], archive, PATH_UNITS);
  GetFullPath(positional[1], destination, PATH_UNITS);
  PathInfo info;
  if (!LookUpPath(archive, &info)) {
    fprintf(stderr, "kestov-extract: cannot open the archive %s: no such file\n",
            ToUtf8(positional[0]).c_str());
    return EXIT_OPEN_ERROR;
  }
  if (info.isFolder) {
    fprintf(stderr, "kestov-extract: %s is a folder, not an archive\n",
            ToUtf8(positional[0]).c_str());
    return EXIT_OPEN_ERROR;
  }
  if (!FolderExists(destination)) {
    CreateParentFolders(destination, false);
    if (!FolderExists(destination)) {
      fprintf(stderr, "kestov-extract: cannot create the folder %s\n", ToUtf8(destination).c_str());
      return EXIT_CREATE_ERROR;
    }
  }
  if (!os::SetCurrentFolder(destination)) {
    fprintf(stderr, "kestov-extract: cannot enter the folder %s\n", ToUtf8(destination).c_str());
    return EXIT_OPEN_ERROR;
  }

  ConsoleSink sink;
  errorHandler.SetSink(&sink);
  ExtractRequest request;
  CopyString(request.archivePath, archive, PATH_UNITS);
  request.includeMasks.AddString(W("*"));
  ExtractResult result = RunExtraction(request, ui);
  errorHandler.SetSink(nullptr);
  return result.exitCode;
}

}  // namespace

int RunExtractTool(int argc, WChar** argv) {
  return Run(argc, argv);
}
