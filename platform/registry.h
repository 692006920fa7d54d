// Registry values of the current user and of the machine: the saved destination folders and
// the program-files folder. The Windows backend uses the system registry; the POSIX backend
// keeps an in-memory registry for the life of the process, so the portable code that reads
// and writes values runs and is tested natively.
#pragma once

#include <cstdint>

#include "platform/wide.h"

namespace os {

enum RegistryRoot { REGISTRY_CURRENT_USER, REGISTRY_LOCAL_MACHINE };

// Opens key under root for reading and queries the value name into data (capacity bytes in
// *bytes; on success *bytes is the count returned). The value's type is not looked at.
// False when the key cannot be opened or the value cannot be read.
bool ReadRegistryValue(RegistryRoot root, const WChar* key, const WChar* name, void* data,
                       uint32_t* bytes);
// Creates or opens key under root for writing and sets the value name to text as a string
// (REG_SZ, terminator included). False when the key or the value cannot be written.
bool WriteRegistryString(RegistryRoot root, const WChar* key, const WChar* name, const WChar* text);
// Removes key under root with its values (a key without subkeys); false when there was none.
bool DeleteRegistryKey(RegistryRoot root, const WChar* key);

}  // namespace os
