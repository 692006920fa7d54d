// libFuzzer target: one extraction run over an archive made of the fuzzer's bytes, written to
// a file in a scratch folder and extracted into another one, which is emptied after each run.
// The run makes the output folder current; the fuzzer's own paths are made absolute first and
// the starting folder is current again after each run, so it works from any folder, in fork
// mode too. Build with -DKESTOV_FUZZ=ON and clang; seed it with the fixture archives.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/filesys.h"
#include "platform/os.h"
#include "tests/support/fuzz_paths.h"
#include "tests/support/test_util.h"

namespace {

class YesUi : public ExtractUi {
 public:
  bool ShowStatus(const WChar*) override { return !cancelRequested; }
  void SetProgress(uint64_t, uint64_t) override {}
  OverwriteAnswer AskOverwrite(WChar*, uint64_t, uint32_t) override { return OVERWRITE_REPLACE; }
  bool AskPassword(const WChar*, SecPassword& out) override {
    out.Set(W("password"));
    return true;
  }
};

class QuietSink : public InfoSink {
 protected:
  void WriteErrorLine(const WChar*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeFuzzerPathsAbsolute(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::basic_string<WChar> root, archive, out;
  static WChar start[PATH_UNITS];
  if (root.empty()) {
    os::GetCurrentFolder(start, PATH_UNITS);
    root = Wide("/dev/shm/kestov-fuzz-" + std::to_string(getpid()));
    CreateFolder(root.c_str());
    archive = root + W("/archive.zip");
    out = root + W("/out");
  }
  {
    File f;
    if (!f.Create(archive.c_str(), File::WriteOnly)) return 0;
    if (!f.Write(data, uint32_t(size))) return 0;
    f.Close();
  }
  RemoveTree(out.c_str());
  CreateFolder(out.c_str());
  os::SetCurrentFolder(out.c_str());
  static YesUi ui;
  static QuietSink sink;
  errorHandler.SetSink(&sink);
  errorHandler.ResetForTest();
  cancelRequested = false;
  ExtractRequest request;
  CopyString(request.archivePath, archive.c_str(), PATH_UNITS);
  request.includeMasks.AddString(W("*"));
  RunExtraction(request, ui);
  os::SetCurrentFolder(start);
  return 0;
}
