// Running the engine and the script reader on the packed file.
#include "tools/kestov-pack/readback.h"

#include <system_error>

#include "engine/extract.h"
#include "platform/error.h"
#include "platform/os.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "script/sfx_script.h"
#include "tools/kestov-pack/inputs.h"
#include "tools/kestov-pack/pack_error.h"
#include "tools/kestov-pack/script_text.h"

namespace fs = std::filesystem;

namespace {

// Answers the engine without asking anyone: replace, and the given password.
class QuietUi : public ExtractUi {
 public:
  QuietUi(const std::string& password, ProgressSink* progress)
      : password(password), progress(progress) {}
  bool ShowStatus(const WChar*) override { return true; }
  void SetProgress(uint64_t position, uint64_t) override {
    if (progress != nullptr && position > reported) {
      progress->Advance(position - reported);
      reported = position;
    }
  }
  OverwriteAnswer AskOverwrite(WChar*, uint64_t, uint32_t) override { return OVERWRITE_REPLACE; }
  bool AskPassword(const WChar*, SecPassword& out) override {
    if (password.empty()) return false;
    WChar wide[PASSWORD_UNITS];
    Utf8ToUtf16(password.c_str(), wide, PASSWORD_UNITS);
    out.Set(wide);
    WipeMemory(wide, sizeof(wide));
    return true;
  }

 private:
  const std::string& password;
  ProgressSink* progress;
  uint64_t reported = 0;
};

// Keeps the engine's first error line for the message.
class FirstLineSink : public InfoSink {
 public:
  std::string first;

 protected:
  void WriteErrorLine(const WChar* text) override {
    if (!first.empty()) return;
    std::string line(StrLen(text) * 3 + 1, '\0');
    line.resize(Utf16ToUtf8(text, line.data(), line.size()));
    first = line;
  }
};

void WidePath(const fs::path& path, WChar* out) {
  Utf8ToUtf16(PathText(path).c_str(), out, PATH_UNITS);
}

struct ScratchFolder {
  fs::path path;
  ~ScratchFolder() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto& item : fs::recursive_directory_iterator(path, ec))
      fs::permissions(item.path(), fs::perms::owner_read | fs::perms::owner_write,
                      fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
};

}  // namespace

std::u16string ReadModuleScript(const fs::path& file) {
  WChar wide[PATH_UNITS];
  WidePath(file, wide);
  ReadSfxScript(wide);
  std::u16string text;
  if (sfxScript.length > 0 && sfxScript.text != nullptr)
    for (const WChar* p = sfxScript.text; *p != 0; ++p) text += char16_t(*p);
  FreeSfxScript();
  return text;
}

ReadBackResult ReadBack(const fs::path& file, const fs::path& scratch,
                        const std::vector<CentralRecord>& expected,
                        const std::u16string& expectedScript, const std::string& password,
                        ProgressSink* progress) {
  std::u16string script = ReadModuleScript(file);
  if (script != expectedScript)
    throw PackError(script.empty() ? "read-back: the module finds no script in the new file"
                                   : "read-back: the module reads another script than was packed");

  std::error_code ec;
  if (fs::exists(scratch, ec) || !fs::create_directories(scratch, ec))
    throw PackError("read-back: cannot create the scratch folder " + PathText(scratch));
  ScratchFolder cleanup{scratch};

  fs::path archive = fs::absolute(file);
  WChar previous[PATH_UNITS];
  os::GetCurrentFolder(previous, PATH_UNITS);
  WChar folder[PATH_UNITS];
  WidePath(fs::absolute(scratch), folder);
  if (!os::SetCurrentFolder(folder))
    throw PackError("read-back: cannot enter the scratch folder " + PathText(scratch));
  FirstLineSink sink;
  QuietUi ui(password, progress);
  errorHandler.ResetForTest();
  errorHandler.SetSink(&sink);
  ExtractRequest request;
  WidePath(archive, request.archivePath);
  request.includeMasks.AddString(W("*"));
  int code = RunExtraction(request, ui).exitCode;
  errorHandler.SetSink(nullptr);
  os::SetCurrentFolder(previous);
  if (code != 0)
    throw PackError("read-back: the engine ends with exit code " + std::to_string(code) +
                    (sink.first.empty() ? std::string() : " (" + sink.first + ")"));

  ReadBackResult result;
  for (const CentralRecord& r : expected) {
    // A name in the archive's old code page (no UTF-8 flag) comes out as the engine decodes it;
    // the engine's clean exit stands for such entries.
    bool ascii = true;
    for (unsigned char c : r.name) ascii = ascii && c < 0x80;
    if (!ascii && (r.flags & 0x0800) == 0) continue;
    std::string name = r.name;
    for (char& c : name)
      if (c == '\\') c = '/';
    fs::path out = scratch / fs::path(std::u8string(name.begin(), name.end()));
    if (r.isFolder) {
      if (!fs::is_directory(out, ec))
        throw PackError("read-back: the folder " + name + " is missing");
      continue;
    }
    if (!fs::is_regular_file(out, ec)) throw PackError("read-back: " + name + " was not extracted");
    uint64_t size = fs::file_size(out, ec);
    if (size != r.uncompressedSize)
      throw PackError("read-back: " + name + " came out with " + std::to_string(size) +
                      " bytes instead of " + std::to_string(r.uncompressedSize));
    ++result.filesChecked;
    result.bytesChecked += size;
  }
  return result;
}
