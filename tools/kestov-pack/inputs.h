// The files to pack: folders and files named on the command line, walked and described (name
// in the archive, size, times, attributes) before anything is written, so that a missing or
// unreadable input stops the run before the output file exists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tools/kestov-pack/zip_writer.h"

struct InputItem {
  std::filesystem::path path;  // on disk
  EntryInfo info;
};

// A folder contributes its contents (the folder itself is not a level of the archive); a file
// contributes itself under its own name. The files of skip are left out wherever they appear
// (the script, the output of an earlier run).
// Throws PackError for a missing, unreadable or special input, a name Windows cannot hold, or
// two inputs with the same name in the archive.
std::vector<InputItem> CollectInputs(const std::vector<std::filesystem::path>& arguments,
                                     const std::vector<std::filesystem::path>& skip);

// The same refusals for the entries of an archive taken whole (--zip): names that differ only in
// letter case, and names the module would have to write under another name on Windows.
void CheckArchiveNames(const std::filesystem::path& archive,
                       const std::vector<CentralRecord>& records);

// Reads one input file for the writer and notices when it changes while it is read.
class InputSource : public EntrySource {
 public:
  explicit InputSource(const InputItem& item);
  ~InputSource() override;
  size_t Read(uint8_t* buffer, size_t size) override;
  void Rewind() override;

 private:
  const InputItem& item;
  FILE* file = nullptr;
};

// The text of a path for messages (UTF-8).
std::string PathText(const std::filesystem::path& path);
