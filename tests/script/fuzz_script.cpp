// libFuzzer target for the setup script: the reader over a module file and every phase over
// the script it finds, with the commands' work recorded instead of done (recording_host.cpp).
// The first byte chooses the file: odd, the fuzzer's bytes are the whole module file (the
// reader's own search); even, the rest of the bytes become the comment of an archive behind a
// module head (arbitrary scripts). Build with -DKESTOV_FUZZ=ON and clang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/error.h"
#include "platform/file.h"
#include "process/sfx_options.h"
#include "script/script_executor.h"
#include "script/sfx_script.h"
#include "tests/script/recording_host.h"
#include "tests/support/fuzz_paths.h"
#include "tests/support/test_util.h"

namespace {

class QuietSink : public InfoSink {
 protected:
  void WriteErrorLine(const WChar*) override {}
};

// A module head, then an end record with no entries whose comment is comment (cut to 65535
// bytes, its stated length).
std::string ModuleWithComment(const uint8_t* comment, size_t size) {
  if (size > 0xFFFF) size = 0xFFFF;
  std::string file = "MZ" + std::string(200, 'x');
  std::string record("PK\x05\x06", 4);
  record += std::string(16, '\0');
  record += char(size & 0xFF);
  record += char(size >> 8);
  return file + record + std::string(reinterpret_cast<const char*>(comment), size);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  MakeFuzzerPathsAbsolute(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static std::basic_string<WChar> module;
  if (module.empty()) module = Wide("/dev/shm/kestov-fuzz-script-" + std::to_string(getpid()));
  std::string bytes = (data[0] & 1) ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                    : ModuleWithComment(data + 1, size - 1);
  {
    File f;
    if (!f.Create(module.c_str(), File::WriteOnly)) return 0;
    if (!f.Write(bytes.data(), uint32_t(bytes.size()))) return 0;
    f.Close();
  }
  static QuietSink sink;
  errorHandler.SetSink(&sink);
  errorHandler.ResetForTest();
  ReadSfxScript(module.c_str());
  RecordingScriptHost host(false);
  for (PhaseCode phase : {PHASE_LOAD, PHASE_DIALOG, PHASE_PREPARE, PHASE_LICENSE, PHASE_DELETE,
                          PHASE_PRESETUP, PHASE_SETUP, PHASE_SHORTCUT})
    RunScriptPhase(host, sfxScript.text, phase);
  FreeSfxScript();
  std::free(sfxOptions.startText);
  std::free(sfxOptions.licenseText);
  sfxOptions = SfxOptions();
  hookCalls.clear();
  return 0;
}
