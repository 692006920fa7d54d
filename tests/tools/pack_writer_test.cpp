// The archive writer of kestov-pack with its Zip64 threshold lowered to 100 bytes, so that small
// archives carry every Zip64 record (entry sizes, local offsets, the Zip64 end record and locator):
// the module's engine extracts them through the tool's read-back, behind a stand-in for the module.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/kestov-pack/host.h"
#include "tools/kestov-pack/pack_error.h"
#include "tools/kestov-pack/readback.h"
#include "tools/kestov-pack/zip_writer.h"

namespace fs = std::filesystem;

namespace {

class MemorySource : public EntrySource {
 public:
  explicit MemorySource(std::string data) : data(std::move(data)) {}
  size_t Read(uint8_t* buffer, size_t size) override {
    size_t n = std::min(size, data.size() - at);
    std::copy(data.begin() + long(at), data.begin() + long(at + n), buffer);
    at += n;
    return n;
  }
  void Rewind() override { at = 0; }

 private:
  std::string data;
  size_t at = 0;
};

std::string Noise(size_t n) {
  std::string out(n, '\0');
  uint32_t x = 12345;
  for (char& c : out) c = char((x = x * 1103515245 + 12345) >> 24);
  return out;
}

std::string FileBytes(const fs::path& path) {
  FILE* f = OpenFile(path, "rb");
  std::string out;
  char piece[4096];
  size_t got;
  while ((got = fread(piece, 1, sizeof(piece), f)) != 0) out.append(piece, got);
  fclose(f);
  return out;
}

size_t Count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  for (size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + 1))
    ++n;
  return n;
}

}  // namespace

TEST(ZipWriter, Zip64RecordsAreReadByTheEngine) {
  fs::path folder = fs::temp_directory_path() / "kestov-zip-writer-test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::path archive = folder / "zip64.exe";
  struct Entry {
    const char* name;
    std::string data;
    bool folder;
  } entries[] = {
      {"docs/", "", true},
      {"docs/notes.txt", std::string(3000, 'n'), false},  // deflated, sizes above 100
      {"noise.bin", Noise(700), false},                   // stored: Deflate does not pay
      {"small.txt", "tiny", false},                       // below the threshold, offset above
      {"empty.txt", "", false},
      {"Gr\xc3\xbc\xc3\x9f"
       "e.txt",
       "UTF-8 name", false},
  };
  FILE* file = OpenFile(archive, "w+b");
  ASSERT_NE(file, nullptr);
  {
    OutputFile out(file, "zip64.exe");
    std::string stub = "MZ" + std::string(998, 'm');  // stands in for the module
    out.Write(stub.data(), stub.size());
    ZipWriter writer(out, 100);
    for (const Entry& e : entries) {
      EntryInfo info;
      info.name = e.name;
      info.isFolder = e.folder;
      info.size = e.data.size();
      info.times.modified = info.times.accessed = info.times.created = 133000000000000000ull;
      MemorySource source(e.data);
      writer.AddEntry(info, e.folder ? nullptr : &source, nullptr);
    }
    writer.Finish("Title=Zip64");
    ASSERT_EQ(fclose(file), 0);

    std::string bytes = FileBytes(archive);
    EXPECT_EQ(Count(bytes, std::string("PK\x06\x06", 4)), 1u) << "Zip64 end record";
    EXPECT_EQ(Count(bytes, std::string("PK\x06\x07", 4)), 1u) << "Zip64 locator";
    // The end record points to the Zip64 one with all-ones values.
    size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(bytes.substr(end + 8, 12), std::string(12, '\xff'));
    EXPECT_EQ(bytes.substr(end + 22), "Title=Zip64");

    fs::path scratch = folder / "out";
    ReadBackResult result;
    try {
      result = ReadBack(archive, scratch, writer.Records(), u"Title=Zip64", "");
    } catch (const PackError& e) {
      FAIL() << e.what();
    }
    EXPECT_EQ(result.filesChecked, 5u);
    EXPECT_EQ(result.bytesChecked, 3000u + 700 + 4 + 10);
    EXPECT_FALSE(fs::exists(scratch));
  }
  fs::remove_all(folder);
}
