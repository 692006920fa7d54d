// ReadSfxScript: the archive comment at the end of the module file as the setup script.
#include "script/sfx_script.h"

#include <cstdlib>

#include "platform/end_record.h"
#include "platform/error.h"
#include "platform/file.h"
#include "platform/signed_file.h"
#include "platform/strutil.h"

SfxScript sfxScript;

namespace {

// The position of the end record whose comment is the script, or -1.
int64_t FindScriptRecord(const uint8_t* data, uint32_t n) {
  // The signature's numbers come through volatile reads, so that the code holds no whole
  // signature: the window searched may reach into the module's own bytes.
  static const volatile uint8_t kEndNumbers[2] = {5, 6};
  const uint8_t signature[4] = {'P', 'K', kEndNumbers[0], kEndNumbers[1]};
  return ScriptRecordIn(data, n, signature);
}

struct WindowBuffer {
  // One unit more than the window, for the terminator of a comment that ends with it.
  uint8_t* data = static_cast<uint8_t*>(std::malloc(SCRIPT_WINDOW_BYTES + 1));
  ~WindowBuffer() { std::free(data); }
};

}  // namespace

void ReadSfxScript(const WChar* path) {
  File file;
  if (!file.Open(path, 0)) return;
  WindowBuffer buffer;
  if (buffer.data == nullptr) return;
  uint32_t n;
  {
    // A read, seek or close failure (reported by the File, its exit code recorded) gives no
    // script, and leaves no stop behind for the rest of the dialog's set-up.
    StopScope scope;
    file.Seek(0, os::SEEK_FROM_END);
    // In a signed module the script is searched for only in front of the certificate table,
    // which the signature does not cover; a table with impossible bounds gives no script.
    SearchEnd signedEnd = FindSearchEnd(file, file.Tell());
    if (scope.Stopped() || signedEnd.kind == SignedEnd::Inconsistent) return;
    int64_t fileLength = signedEnd.end;
    file.Seek(fileLength >= SCRIPT_WINDOW_BYTES ? fileLength - SCRIPT_WINDOW_BYTES : 0,
              os::SEEK_FROM_START);
    n = file.Read(buffer.data,
                  uint32_t(fileLength < SCRIPT_WINDOW_BYTES ? fileLength : SCRIPT_WINDOW_BYTES))
            .count;
    file.Close();
    if (scope.Stopped()) return;
  }
  int64_t record = FindScriptRecord(buffer.data, n);
  if (record < 0) return;
  uint32_t stored = buffer.data[record + 20] | buffer.data[record + 21] << 8;
  uint32_t present = n - uint32_t(record) - 22;
  uint32_t length = stored < present ? stored : present;
  auto* text = static_cast<WChar*>(std::malloc(2 * size_t(length) + 2));
  if (text == nullptr) return;
  char* comment = reinterpret_cast<char*>(buffer.data + record + 22);
  comment[length] = 0;
  // The text ends at the comment's first NUL for every later use; the conversion stops there.
  AnsiToWide(comment, text, size_t(length) + 1);
  sfxScript.text = text;
  sfxScript.length = length;
}

void FreeSfxScript() {
  if (sfxScript.length > 0) std::free(sfxScript.text);
  sfxScript.text = nullptr;
  sfxScript.length = 0;
}
