// Shortcuts through the shell link object (IShellLinkW, IPersistFile), the special folders
// of the shell and its change notification.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include "platform/ole.h"
#include "platform/win32/system_functions.h"
#include "script/shortcut.h"

namespace {

class ShellShortcutHost : public ShortcutHost {
 public:
  bool SpecialFolderPath(ShortcutFolder folder, WChar* out) override {
    LPITEMIDLIST items = nullptr;
    if (FAILED(os::SHGetSpecialFolderLocation(nullptr, int(folder), &items)) || items == nullptr)
      return false;
    bool named = os::SHGetPathFromIDListW(items, out) != FALSE;
    os::CoTaskMemFree(items);  // the shell's allocator
    if (!named) out[0] = 0;
    return named;
  }

  bool CreateShortcut(bool load, const WChar* target, const WChar* link, const WChar* folder,
                      const WChar* description, const WChar* icon,
                      const WChar* arguments) override {
    os::StartOle();
    IShellLinkW* shellLink = nullptr;
    if (FAILED(os::CoCreateInstance(__uuidof(ShellLink), nullptr, CLSCTX_INPROC_SERVER,
                                    __uuidof(IShellLinkW), reinterpret_cast<void**>(&shellLink))))
      return false;
    IPersistFile* persist = nullptr;
    if (FAILED(shellLink->QueryInterface(__uuidof(IPersistFile),
                                         reinterpret_cast<void**>(&persist)))) {
      shellLink->Release();
      return false;
    }
    if (load) persist->Load(link, STGM_READWRITE);
    shellLink->SetPath(target);
    if (description != nullptr) shellLink->SetDescription(description);
    shellLink->SetIconLocation(icon != nullptr ? icon : L"", 0);
    if (arguments != nullptr) shellLink->SetArguments(arguments);
    if (folder != nullptr) shellLink->SetWorkingDirectory(folder);
    bool saved = SUCCEEDED(persist->Save(link, TRUE));
    persist->Release();
    shellLink->Release();
    return saved;
  }

  void AnnounceFolder(const WChar* folder) override {
    os::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, folder, nullptr);
  }
};

}  // namespace

ShortcutHost& SystemShortcutHost() {
  static ShellShortcutHost host;
  return host;
}
