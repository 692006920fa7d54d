// Shortcuts in native builds, which have no shell links: a link is a UTF-8 text file naming
// its fields.
#include "platform/file.h"
#include "platform/strutil.h"
#include "script/shortcut.h"

namespace {

class TextShortcutHost : public ShortcutHost {
 public:
  bool SpecialFolderPath(ShortcutFolder, WChar*) override { return false; }
  bool CreateShortcut(bool, const WChar* target, const WChar* link, const WChar* folder,
                      const WChar* description, const WChar* icon,
                      const WChar* arguments) override {
    File file;
    if (!file.Create(link, 0)) return false;
    const WChar* const names[] = {W("target="), W("folder="), W("description="), W("icon="),
                                  W("arguments=")};
    const WChar* const values[] = {target, folder, description, icon, arguments};
    for (int i = 0; i < 5; ++i) {
      WChar line[LINE_UNITS];
      FormatString(line, LINE_UNITS, W("%s%s\n"), names[i],
                   values[i] != nullptr ? values[i] : W(""));
      char utf8[LINE_UNITS * 3];
      size_t length = Utf16ToUtf8(line, utf8, sizeof(utf8));
      if (!file.Write(utf8, uint32_t(length))) return false;
    }
    return file.Close();
  }
  void AnnounceFolder(const WChar*) override {}
};

}  // namespace

ShortcutHost& SystemShortcutHost() {
  static TextShortcutHost host;
  return host;
}
