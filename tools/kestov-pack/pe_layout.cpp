// Reading the DOS stub pointer, the file header, the optional header's data directory and the
// section table of a PE file.
#include "tools/kestov-pack/pe_layout.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kestov_version.h"
#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/inputs.h"
#include "tools/kestov-pack/pack_error.h"

namespace {
uint32_t Load16(const uint8_t* p) {
  return uint32_t(p[0] | p[1] << 8);
}
uint32_t Load32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
}  // namespace

PeLayout ReadPeLayout(const std::filesystem::path& path, const std::string& what) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw PackError("cannot read the " + what + " " + PathText(path) + ": no such file");
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) throw PackError("cannot read the " + what + " " + PathText(path));
  std::vector<uint8_t> head(4096);
  size_t got = fread(head.data(), 1, head.size(), file);
  PeLayout layout;
  fseek(file, 0, SEEK_END);
  layout.fileSize = TellFile(file);
  fclose(file);
  head.resize(got);
  auto notPe = [&](const char* why) {
    throw PackError("the " + what + " " + PathText(path) + " is not a Windows program (" + why +
                    ")");
  };
  if (got < 64 || head[0] != 'M' || head[1] != 'Z') notPe("no MZ header");
  uint32_t pe = Load32(&head[60]);
  if (pe + 24 > got || Load32(&head[pe]) != 0x00004550) notPe("no PE header");
  layout.machine = uint16_t(Load16(&head[pe + 4]));
  uint32_t sections = Load16(&head[pe + 6]);
  uint32_t optionalSize = Load16(&head[pe + 20]);
  uint32_t optional = pe + 24;
  if (optional + optionalSize > got || optionalSize < 2) notPe("cut optional header");
  uint32_t magic = Load16(&head[optional]);
  uint32_t directoryStart;
  if (magic == 0x10B)
    directoryStart = optional + 96;
  else if (magic == 0x20B)
    directoryStart = optional + 112;
  else
    notPe("unknown optional header");
  layout.subsystem = uint16_t(Load16(&head[optional + 68]));
  uint32_t headersSize = Load32(&head[optional + 60]);
  uint32_t directoryCount = Load32(&head[directoryStart - 4]);
  if (directoryCount > 4 && directoryStart + 5 * 8 <= optional + optionalSize) {
    layout.certOffset = Load32(&head[directoryStart + 4 * 8]);
    layout.certSize = Load32(&head[directoryStart + 4 * 8 + 4]);
  }
  layout.imageEnd = headersSize;
  uint32_t table = optional + optionalSize;
  if (table + sections * 40 > got) notPe("cut section table");
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* s = &head[table + i * 40];
    uint64_t end = uint64_t(Load32(s + 20)) + Load32(s + 16);
    if (Load32(s + 16) != 0 && end > layout.imageEnd) layout.imageEnd = end;
  }
  if (layout.imageEnd > layout.fileSize) notPe("sections run past the end of the file");
  return layout;
}

std::string ReadModuleMarker(const std::filesystem::path& path, const PeLayout& layout) {
  FILE* file = OpenFile(path, "rb");
  if (file == nullptr) return "";
  std::vector<uint8_t> image(
      size_t(layout.imageEnd < layout.fileSize ? layout.imageEnd : layout.fileSize));
  size_t got = fread(image.data(), 1, image.size(), file);
  fclose(file);
  image.resize(got);
  // The resource's strings are UTF-16LE.
  std::string prefix = KESTOV_MODULE_MARKER_PREFIX;
  std::vector<uint8_t> pattern;
  for (char c : prefix) {
    pattern.push_back(uint8_t(c));
    pattern.push_back(0);
  }
  auto at = std::search(image.begin(), image.end(), pattern.begin(), pattern.end());
  if (at == image.end()) return "";
  std::string text;
  for (auto p = at + long(pattern.size()); p + 1 < image.end() && (p[0] != 0 || p[1] != 0);
       p += 2) {
    if (p[1] != 0 || p[0] < 0x20 || p[0] > 0x7E || text.size() > 64) return "";
    text += char(p[0]);
  }
  return text;
}
