// The run's log file.
#include "ui/run_log.h"

#include "platform/strutil.h"
#include "process/sfx_options.h"

// Turns messages into single timestamped UTF-8 lines of one log file and words the run's options
// as text. Until Open succeeds, Line and Close do nothing.
RunLog runLog;

bool RunLog::Open(const WChar* path) {
  // Closing first keeps an earlier handle from leaking; a null or empty path thus also ends the
  // log that was open.
  Close();
  if (path == nullptr || path[0] == 0) return false;
  handle = os::OpenFile(path, os::ACCESS_WRITE, os::SHARE_READ, os::CREATE_OR_EMPTY);
  return IsOpen();
}

void RunLog::Line(const WChar* text, bool isError, const LogTime& time) {
  if (!IsOpen()) return;
  constexpr size_t LINE_LIMIT = 5120;
  WChar line[LINE_LIMIT];
  size_t n = size_t(FormatString(line, LINE_LIMIT, W("%04u-%02u-%02u %02u:%02u:%02u.%03u %s "),
                                 time.year, time.month, time.day, time.hour, time.minute,
                                 time.second, time.millisecond, isError ? W("error") : W("info")));
  for (const WChar* p = text; *p != 0 && n + 4 < LINE_LIMIT; ++p) {
    // The CR of a pair is dropped and its LF writes the separator: "a\r\nb" gives "a / b", with
    // one separator.
    if (*p == '\r' && p[1] == '\n') continue;
    if (*p == '\r' || *p == '\n') {
      for (const WChar* s = W(" / "); *s != 0; ++s) line[n++] = *s;
    } else {
      line[n++] = *p;
    }
  }
  line[n++] = '\r';
  line[n++] = '\n';
  line[n] = 0;
  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for two units.
  char bytes[LINE_LIMIT * 3];
  size_t length = Utf16ToUtf8(line, bytes, sizeof(bytes));
  uint32_t done = 0;
  os::WriteFile(handle, bytes, uint32_t(length), &done);
}

void RunLog::Close() {
  if (!IsOpen()) return;
  os::CloseFile(handle);
  // The reset makes a second Close, such as the destructor's, a no-op.
  handle = os::INVALID_HANDLE;
}

void DescribeRunOptions(const SfxOptions& options, WChar* out, size_t outSize) {
  // The first flag set wins: overwriteAll with quietMode gives "replace", quietMode alone "keep
  // (unattended)".
  const WChar* existing = options.overwriteAll ? W("replace")
                          : options.skipAll    ? W("keep")
                          : options.quietMode  ? W("keep (unattended)")
                                               : W("ask");
  FormatString(out, outSize, W("silent mode %d%s, existing files: %s%s%s%s%s"), options.silentMode,
               options.quietMode ? W(", unattended") : W(""), existing,
               options.updateMode ? W(", update") : W(""),
               options.freshenMode ? W(", freshen") : W(""),
               options.tempMode ? W(", temporary folder") : W(""),
               options.hasSetupCommand ? W(", setup program") : W(""));
}
