// An in-memory registry for native builds: keys and value names are compared without regard
// to case, values keep their bytes, and everything lives until the process ends.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/strutil.h"

namespace os {

namespace {

using Name = std::basic_string<WChar>;
using Values = std::map<Name, std::vector<uint8_t>>;

Name Folded(const WChar* text) {
  Name name(text);
  for (WChar& c : name) c = UpperChar(c);
  return name;
}

std::map<std::pair<int, Name>, Values>& Keys() {
  static std::map<std::pair<int, Name>, Values> keys;
  return keys;
}

}  // namespace

bool ReadRegistryValue(RegistryRoot root, const WChar* key, const WChar* name, void* data,
                       uint32_t* bytes) {
  auto found = Keys().find({root, Folded(key)});
  if (found == Keys().end()) return false;
  auto value = found->second.find(Folded(name));
  if (value == found->second.end() || value->second.size() > *bytes) return false;
  std::memcpy(data, value->second.data(), value->second.size());
  *bytes = uint32_t(value->second.size());
  return true;
}

bool WriteRegistryString(RegistryRoot root, const WChar* key, const WChar* name,
                         const WChar* text) {
  size_t size = (StrLen(text) + 1) * sizeof(WChar);
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), text, size);
  Keys()[{root, Folded(key)}][Folded(name)] = std::move(bytes);
  return true;
}

bool DeleteRegistryKey(RegistryRoot root, const WChar* key) {
  return Keys().erase({root, Folded(key)}) > 0;
}

}  // namespace os
