// libFuzzer target for the messages section: the fuzzer's bytes as a whole module file (the
// search for the section, its two forms, the signed part's end) and as the UTF-16 units of a
// section, then every message looked up through the translation. Build with -DKESTOV_FUZZ=ON
// and clang.
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "tests/support/fuzz_paths.h"
#include "tests/support/test_util.h"
#include "ui/localization.h"

namespace {

class QuietSink : public InfoSink {
 protected:
  void WriteErrorLine(const WChar*) override {}
};

void LookUpEveryMessage() {
  for (unsigned id = 0; id < 1000; ++id) GetMsg(id);
  int width = 0, height = 0;
  localization.DialogScale(W("STARTDLG"), &width, &height);
  WChar out[256];
  localization.Translate(W("Start"), out, 256, "$", W("STARTDLG"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeFuzzerPathsAbsolute(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::basic_string<WChar> module;
  if (module.empty()) module = Wide("/dev/shm/kestov-fuzz-messages-" + std::to_string(getpid()));
  static QuietSink sink;
  errorHandler.SetSink(&sink);
  {
    File f;
    if (!f.Create(module.c_str(), File::WriteOnly)) return 0;
    if (!f.Write(data, uint32_t(size))) return 0;
    f.Close();
  }
  localization.Load(module.c_str());
  LookUpEveryMessage();
  std::vector<WChar> units(size / 2);
  for (size_t i = 0; i < units.size(); ++i) units[i] = WChar(data[2 * i] | data[2 * i + 1] << 8);
  localization.LoadUnits(units.data(), units.size());
  LookUpEveryMessage();
  localization.Clear();
  return 0;
}
