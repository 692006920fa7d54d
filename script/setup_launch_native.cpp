// Setup programs in native builds, which start none: the shell is a Windows service.
#include "script/setup_launch.h"

namespace {

class NoLaunchHost : public LaunchHost {
 public:
  bool Start(const WChar*, const WChar*, const WChar*, void**) override { return false; }
  bool FindSystemProgram(const WChar*, WChar*, size_t) override { return false; }
  bool HideWindow(WindowHandle) override { return false; }
  void ShowWindow(WindowHandle) override {}
  void WaitForEnd(void*) override {}
  bool ExitCode(void*, uint32_t*) override { return false; }
  void Close(void*) override {}
};

}  // namespace

LaunchHost& SystemLaunchHost() {
  static NoLaunchHost host;
  return host;
}
