// Registry values through the Win32 registry functions.
#include <windows.h>

#include "platform/registry.h"
#include "platform/strutil.h"

namespace os {

namespace {
HKEY RootKey(RegistryRoot root) {
  return root == REGISTRY_LOCAL_MACHINE ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}
}  // namespace

bool ReadRegistryValue(RegistryRoot root, const WChar* key, const WChar* name, void* data,
                       uint32_t* bytes) {
  HKEY opened;
  if (::RegOpenKeyExW(RootKey(root), key, 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS)
    return false;
  DWORD size = *bytes;
  bool read = ::RegQueryValueExW(opened, name, nullptr, nullptr, static_cast<BYTE*>(data), &size) ==
              ERROR_SUCCESS;
  ::RegCloseKey(opened);
  if (read) *bytes = size;
  return read;
}

bool WriteRegistryString(RegistryRoot root, const WChar* key, const WChar* name,
                         const WChar* text) {
  HKEY opened;
  if (::RegCreateKeyExW(RootKey(root), key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                        &opened, nullptr) != ERROR_SUCCESS)
    return false;
  DWORD size = DWORD(StrLen(text) * 2 + 2);
  bool written = ::RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  size) == ERROR_SUCCESS;
  ::RegCloseKey(opened);
  return written;
}

bool DeleteRegistryKey(RegistryRoot root, const WChar* key) {
  return ::RegDeleteKeyW(RootKey(root), key) == ERROR_SUCCESS;
}

}  // namespace os
