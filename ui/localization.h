// Localization of messages and dialogs from a messages section stored in the module file, and
// the screen-scale arithmetic. This is the portable core: finding and unescaping the section,
// the CRC-32 keys, the lookup, the dialog scale and the dots-per-inch scaling. The Win32 half
// (DialogHook, LocalizeDialog, ScaleBitmap) is declared in ui/localization_win32.h.
//
// Start-up calls LoadModuleLocalization(modulePath) once. After a successful Load every GetMsg
// text goes through Translate with kind "s".
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

// Limits of a messages section: bytes read from the file and UTF-16 units kept.
constexpr size_t MESSAGES_MAX_BYTES = 524288;
constexpr size_t MESSAGES_MAX_UNITS = 262144;
// The marker search reads this many blocks of MESSAGES_BLOCK_BYTES, overlapping by 16 bytes.
constexpr int MESSAGES_MAX_BLOCKS = 128;
constexpr size_t MESSAGES_BLOCK_BYTES = 8192;
constexpr size_t MESSAGES_BLOCK_OVERLAP = 16;
// Bytes of the ANSI forms of context and text when a key is computed (longer ones are cut).
constexpr size_t KEY_TEXT_BYTES = 4096;

// Form of a messages section found in a file.
enum class MessagesForm { None, Ansi, Utf16 };

// Where the section marker stands in a file. Used by Load and by the messages tool.
struct MessagesLocation {
  MessagesForm form = MessagesForm::None;
  int64_t offset = 0;  // of the marker's first asterisk
  int64_t end = 0;     // where the file's signed part ends: the section is read only in front
};

// The 13 characters of the section marker (three asterisks, "messages", two asterisks), built at
// run time so that the module's own code never contains the marker. Writes 13 bytes and a 0.
void GetMessagesMarker(char marker[14]);

// The key of a text: the CRC-32 of kind ("s" or "$"), then context and text in the ANSI code
// page (context may be null). keyText receives the 8 lowercase hexadecimal digits and a 0.
uint32_t MessageKey(const char* kind, const WChar* context, const WChar* text);
void MessageKeyText(const char* kind, const WChar* context, const WChar* text, WChar keyText[9]);

// Unescapes units in place, up to a 0 unit or count units: \" \\ \n \r \t become their unit, CR
// and LF become form feed, any other backslash stays. Gives the number of units written and
// terminates after them (units must hold count + 1 units).
size_t UnescapeMessages(WChar* units, size_t count);

// Searches a file for the section marker as Load does. The search stops at the archive
// signature "Zib!" 0x1A 0x07, after MESSAGES_MAX_BLOCKS blocks and, in a signed file, where its
// certificate table starts (no section when that table's bounds are impossible).
MessagesLocation FindMessagesSection(const WChar* fileName);

class Localization {
 public:
  Localization() = default;
  Localization(const Localization&) = delete;
  Localization& operator=(const Localization&) = delete;
  ~Localization();

  // Loads the messages section of fileName; without one (or on any failure) everything stays
  // untranslated. A successful load installs the GetMsg translator. Nothing is reported.
  void Load(const WChar* fileName);
  // Uses the given UTF-16 units (count of them; a 0 unit ends them earlier) as the section, as
  // if read from a file in UTF-16 form; the units are copied and unescaped.
  void LoadUnits(const WChar* units, size_t count);
  // Back to "no section" (the GetMsg translator is removed, rtl cleared).
  void Clear();

  // Writes the translation of text into out (outSize units), or text itself when there is no
  // section or no line for its key. out may be text's own buffer. kind is "s" for a string-table
  // message (context null) or "$" for a dialog text (context the dialog's resource name).
  void Translate(const WChar* text, WChar* out, size_t outSize, const char* kind,
                 const WChar* context) const;

  // Sets rtl: the module has a dialog resource "RTL", or "LTR" translates to exactly "RTL".
  void CheckRtl();

  // The width and height percentages of dialogName from its scale line ("120*100"); both are
  // 100 without one. Gives true when scaling is active (not both 100).
  bool DialogScale(const WChar* dialogName, int* widthPercent, int* heightPercent) const;

  bool HasSection() const { return data != nullptr; }
  size_t Count() const { return count; }
  const WChar* Data() const { return data; }

  bool rtl = false;

 private:
  // Takes ownership of buffer (count units plus room for a terminator) and unescapes it.
  void Adopt(WChar* buffer, size_t units);

  WChar* data = nullptr;
  size_t count = 0;
};

// Not in process/: only ui/ uses it; start-up loads it through LoadModuleLocalization.
extern Localization localization;

// Start-up's load: the messages section of the module file, then the reading direction.
inline void LoadModuleLocalization(const WChar* modulePath) {
  localization.Load(modulePath);
  localization.CheckRtl();
}

// True when the running module has a dialog resource named "RTL" (false outside Windows).
bool ModuleHasRtlDialog();

// ---- Screen scale ----

// value * percent / 100 and value * dpi / 96 with a 64-bit intermediate, truncated toward zero
// and kept within the signed 32-bit range.
int32_t ScalePercent(int32_t value, int32_t percent);
int32_t ScaleByDpi(int32_t value, int32_t dpi);

// Dots per inch of the screen, horizontally or vertically; 0 when it cannot be read. Windows
// reads GetDeviceCaps of the screen; other builds have no screen and give 96.
int ReadScreenDpi(bool horizontal);
// Replaces the reader (tests); null restores ReadScreenDpi. Forgets the values read so far.
void SetScreenDpiReader(int (*reader)(bool horizontal));

// value scaled by the screen's horizontal or vertical dots per inch (96 is unscaled). Each value
// is read at its first use and kept; one that could not be read (0) is tried again next time.
int32_t ScaleX(int32_t value);
int32_t ScaleY(int32_t value);
// True when ScaleX(100) or ScaleY(100) is 125 or more.
bool IsHighDpi();

// ---- Dialog layout arithmetic (used by LocalizeDialog) ----

struct LayoutRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct LayoutBox {
  int32_t x = 0, y = 0, width = 0, height = 0;
};

// The new position and size of a dialog with window rectangle window and client size
// (client.right, client.bottom) when its client area is scaled by the percentages: centred on
// the old rectangle, x and y raised to 0 when negative.
LayoutBox ScaleDialogRect(const LayoutRect& window, const LayoutRect& client, int32_t sx,
                          int32_t sy);
// The percentages lowered by one factor, so that a dialog of client size (client.right,
// client.bottom) and frame frameW x frameH, scaled by them, fits an area of areaWidth x
// areaHeight with its aspect kept; unchanged when it fits already or the area is empty.
void FitScaleToArea(const LayoutRect& client, int32_t frameW, int32_t frameH, int32_t areaWidth,
                    int32_t areaHeight, int* sx, int* sy);
// box moved into area (right and bottom exclusive) as far as it fits; a box larger than the area
// keeps its top-left corner at the area's.
LayoutBox KeepInArea(LayoutBox box, const LayoutRect& area);
// The new position (in the dialog's client coordinates) and size of a child control from its
// screen rectangle, the dialog's window rectangle after resizing, frameW (outer width - client
// width), dy (vertical frame - one dialog frame) and the percentages.
LayoutBox ScaleChildRect(const LayoutRect& child, const LayoutRect& window, int32_t frameW,
                         int32_t dy, int32_t sx, int32_t sy);
