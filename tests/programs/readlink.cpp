// Prints the fields of a shell link file as UTF-8 lines: path=, arguments=, description=,
// folder=, icon=. Exits with 1 when the file cannot be loaded as a link.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <cstdio>

namespace {
void Print(const char* name, const wchar_t* text) {
  char utf8[8192];
  int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof(utf8), nullptr, nullptr);
  std::printf("%s=%s\n", name, length > 0 ? utf8 : "");
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  ::CoInitialize(nullptr);
  IShellLinkW* link = nullptr;
  IPersistFile* persist = nullptr;
  int result = 1;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
      SUCCEEDED(persist->Load(argv[1], STGM_READ))) {
    wchar_t text[4096];
    int index = 0;
    text[0] = 0;
    link->GetPath(text, 4096, nullptr, SLGP_RAWPATH);
    Print("path", text);
    text[0] = 0;
    link->GetArguments(text, 4096);
    Print("arguments", text);
    text[0] = 0;
    link->GetDescription(text, 4096);
    Print("description", text);
    text[0] = 0;
    link->GetWorkingDirectory(text, 4096);
    Print("folder", text);
    text[0] = 0;
    link->GetIconLocation(text, 4096, &index);
    Print("icon", text);
    result = 0;
  }
  if (persist != nullptr) persist->Release();
  if (link != nullptr) link->Release();
  ::CoUninitialize();
  std::fflush(stdout);
  return result;
}
