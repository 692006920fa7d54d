// Walking the inputs and reading their sizes, times and attributes, natively and on Windows.
#include "tools/kestov-pack/inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <system_error>

#include "engine/extract.h"
#include "platform/strutil.h"
#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/script_text.h"

namespace fs = std::filesystem;

namespace {

// Characters that no Windows file name may hold.
bool BadWindowsName(const std::string& name, std::string& why) {
  for (unsigned char c : name) {
    if (c < 32) {
      why = "a control character";
      return true;
    }
    if (std::strchr("\\:*?\"<>|", c) != nullptr) {
      why = std::string("the character ") + char(c);
      return true;
    }
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (!part.empty() && (part.back() == ' ' || part.back() == '.')) {
      why = "a name part ending in a blank or a dot";
      return true;
    }
    start = end + 1;
  }
  return false;
}

// The name in UTF-16 with the module's separators.
std::vector<WChar> WindowsForm(const std::string& name) {
  std::vector<WChar> wide(PATH_UNITS);
  Utf8ToUtf16(name.c_str(), wide.data(), PATH_UNITS);
  for (WChar& c : wide)
    if (c == '/') c = '\\';
  return wide;
}

// Refuses a name that the module would have to write under another name on Windows
// (MapToWindowsName, the engine's own rule: device names such as CON, AUX or LPT1, with any
// extension, forbidden characters, a part that ends in a dot or a space).
void CheckMappedName(const std::string& label, const std::string& name) {
  std::vector<WChar> mapped = WindowsForm(name);
  if (!MapToWindowsName(mapped.data(), true)) return;
  throw PackError("cannot pack " + label + ": Windows cannot hold this name (a " +
                  "device name such as CON, PRN, AUX, NUL, COM1 or LPT1 with any extension, " +
                  "a character such as : * ? \" < > |, or a trailing dot or space), so the " +
                  "module would write it as " + Narrow(mapped.data()) + "; rename it");
}

// A name of the archive, and how messages call it.
struct NamedEntry {
  std::string name;  // in the archive, a folder's with its '/'
  bool isFolder;
  std::string label;
};

// Refuses two names that differ only in letter case: Windows takes them for one, and one file
// would replace the other. Folders of the same name are one folder there, which is fine.
void CheckCaseCollisions(const std::vector<NamedEntry>& entries) {
  std::map<std::u16string, const NamedEntry*> seen;
  for (const NamedEntry& entry : entries) {
    std::vector<WChar> upper = WindowsForm(entry.name);
    UpperString(upper.data());
    std::u16string key(upper.begin(), upper.begin() + StrLen(upper.data()));
    if (!key.empty() && key.back() == '\\') key.pop_back();
    auto [place, added] = seen.emplace(key, &entry);
    if (added || (place->second->isFolder && entry.isFolder)) continue;
    throw PackError("cannot pack " + place->second->label + " and " + entry.label +
                    ": their names differ only in letter case, which " +
                    "Windows takes for one name (one file would replace the other)");
  }
}

void AddItem(std::map<std::string, InputItem>& items, const fs::path& path, std::string name,
             bool isFolder) {
  std::string why;
  if (BadWindowsName(name, why))
    throw PackError("cannot pack " + PathText(path) + ": its name holds " + why +
                    ", which Windows file names cannot");
  CheckMappedName(PathText(path), name);
  InputItem item;
  item.path = path;
  item.info.name = isFolder ? name + "/" : name;
  item.info.isFolder = isFolder;
  std::string problem;
  if (!DescribeFile(path, item.info, problem))
    throw PackError("cannot read " + PathText(path) + ": " + problem);
  if (!isFolder) {
    FILE* probe = OpenFile(path, "rb");
    if (probe == nullptr)
      throw PackError("cannot read " + PathText(path) + ": " + std::strerror(errno));
    fclose(probe);
  }
  auto [place, added] = items.emplace(item.info.name, item);
  if (!added && !isFolder)
    throw PackError("two inputs give the archive name " + name + ": " +
                    PathText(place->second.path) + " and " + PathText(path));
}

}  // namespace

std::string PathText(const fs::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::vector<InputItem> CollectInputs(const std::vector<fs::path>& arguments,
                                     const std::vector<fs::path>& skip) {
  std::map<std::string, InputItem> items;
  std::error_code ec;
  auto skipped = [&](const fs::path& p) {
    std::error_code e;
    for (const fs::path& s : skip)
      if (!s.empty() && fs::equivalent(p, s, e)) return true;
    return false;
  };
  for (const fs::path& argument : arguments) {
    fs::file_status status = fs::status(argument, ec);
    if (ec || !fs::exists(status))
      throw PackError("cannot read " + PathText(argument) + ": no such file or folder");
    if (fs::is_regular_file(status)) {
      if (!skipped(argument)) AddItem(items, argument, PathText(argument.filename()), false);
      continue;
    }
    if (!fs::is_directory(status))
      throw PackError("cannot pack " + PathText(argument) + ": not a file or folder");
    fs::recursive_directory_iterator walk(argument, ec), end;
    if (ec) throw PackError("cannot read the folder " + PathText(argument) + ": " + ec.message());
    for (; walk != end; walk.increment(ec)) {
      if (ec) throw PackError("cannot read the folder " + PathText(argument) + ": " + ec.message());
      const fs::path& path = walk->path();
      std::string name = PathText(path.lexically_relative(argument).generic_u8string());
      fs::file_status s = walk->status(ec);
      if (walk->is_symlink(ec) && fs::is_directory(s))
        throw PackError("cannot pack " + PathText(path) +
                        ": a link to a folder (name the folder itself instead)");
      if (fs::is_directory(s)) {
        AddItem(items, path, name, true);
      } else if (fs::is_regular_file(s)) {
        if (!skipped(path)) AddItem(items, path, name, false);
      } else {
        throw PackError("cannot pack " + PathText(path) + ": not a regular file");
      }
    }
  }
  std::vector<NamedEntry> named;
  for (const auto& [name, item] : items)
    named.push_back({name, item.info.isFolder, PathText(item.path)});
  CheckCaseCollisions(named);
  std::vector<InputItem> result;
  result.reserve(items.size());
  for (auto& [name, item] : items) result.push_back(std::move(item));
  return result;
}

InputSource::InputSource(const InputItem& item) : item(item) {
  file = OpenFile(item.path, "rb");
  if (file == nullptr)
    throw PackError("cannot read " + PathText(item.path) + ": " + std::strerror(errno));
}

InputSource::~InputSource() {
  if (file != nullptr) fclose(file);
}

size_t InputSource::Read(uint8_t* buffer, size_t size) {
  size_t got = fread(buffer, 1, size, file);
  if (got == 0 && ferror(file))
    throw PackError("cannot read " + PathText(item.path) + ": read error");
  if (got == 0) {
    // At the end: the file must still be what it was when the inputs were listed.
    EntryInfo now;
    std::string problem;
    if (!DescribeFile(item.path, now, problem) || now.size != item.info.size ||
        now.times.modified != item.info.times.modified)
      throw PackError(PathText(item.path) + " changed while it was read");
  }
  return got;
}

void InputSource::Rewind() {
  rewind(file);
}

void CheckArchiveNames(const fs::path& archive, const std::vector<CentralRecord>& records) {
  std::vector<NamedEntry> named;
  for (const CentralRecord& record : records) {
    std::string label = PathText(archive) + "'s " + record.name;
    bool isFolder = !record.name.empty() && record.name.back() == '/';
    std::string name = isFolder ? record.name.substr(0, record.name.size() - 1) : record.name;
    if (!name.empty()) CheckMappedName(label, name);
    named.push_back({record.name, isFolder, label});
  }
  CheckCaseCollisions(named);
}
