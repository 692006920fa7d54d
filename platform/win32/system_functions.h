// The functions the module takes from ole32, oleaut32, shell32, shlwapi and the common controls,
// resolved on their first call (os::SystemFunction) instead of imported: a run that makes no
// window and no shell call, such as a plain silent extraction, never loads those libraries and
// what they pull in. The common controls are no known system library either: imported, a
// comctl32.dll planted beside the module would be loaded before any code of ours runs (the
// manifest's version still applies to the name loaded here).
// Each is called as os::Name with the signature of the system's ::Name; one whose library or
// entry cannot be found returns the function's failure value, as a failed call would.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <type_traits>

#include "platform/system_library.h"

namespace os {

template <typename Function, auto failure>
class LateFunction;

template <typename Result, typename... Params, auto failure>
class LateFunction<Result(WINAPI*)(Params...), failure> : LateAddress {
 public:
  constexpr LateFunction(SystemLibrary library, const char* name) : LateAddress{library, name} {}

  Result operator()(Params... params) {
    if (auto function = reinterpret_cast<Result(WINAPI*)(Params...)>(Address()))
      return function(params...);
    if constexpr (!std::is_void_v<Result>) return Result(failure);
  }
};

// decltype(&::name) only names the system's declaration: nothing is imported.
#define KESTOV_SYSTEM_FUNCTION(library, name, failure) \
  inline LateFunction<decltype(&::name), failure> name{SystemLibrary::library, #name};

KESTOV_SYSTEM_FUNCTION(Ole, CoCreateInstance, E_FAIL)
KESTOV_SYSTEM_FUNCTION(Ole, CoTaskMemFree, 0)
KESTOV_SYSTEM_FUNCTION(Ole, CreateStreamOnHGlobal, E_FAIL)
KESTOV_SYSTEM_FUNCTION(Ole, OleInitialize, E_FAIL)
KESTOV_SYSTEM_FUNCTION(Ole, OleUninitialize, 0)
KESTOV_SYSTEM_FUNCTION(OleAutomation, SysAllocString, nullptr)
KESTOV_SYSTEM_FUNCTION(OleAutomation, SysFreeString, 0)
KESTOV_SYSTEM_FUNCTION(Shell, SHBrowseForFolderW, nullptr)
KESTOV_SYSTEM_FUNCTION(Shell, SHChangeNotify, 0)
KESTOV_SYSTEM_FUNCTION(Shell, SHGetFileInfoW, 0)
KESTOV_SYSTEM_FUNCTION(Shell, SHGetPathFromIDListW, FALSE)
KESTOV_SYSTEM_FUNCTION(Shell, SHGetSpecialFolderLocation, E_FAIL)
KESTOV_SYSTEM_FUNCTION(Shell, ShellExecuteExW, FALSE)
KESTOV_SYSTEM_FUNCTION(ShellLight, SHAutoComplete, E_FAIL)
KESTOV_SYSTEM_FUNCTION(CommonControls, InitCommonControlsEx, FALSE)

#undef KESTOV_SYSTEM_FUNCTION

}  // namespace os
