// The model behind the dialogs, without a window: what they show (the progress percentage,
// plain decimal digits for the number format, the help text, the first information line, the
// plain form of HTML text) and how the overwrite prompt's answers are decided. The Win32 dialogs
// use it; the native tests check it without a window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/extract_ui.h"
#include "platform/wide.h"

// 0 to 100 for done of total; large values are brought down by 8 bits first.
unsigned PercentOf(uint64_t done, uint64_t total);

// value as decimal digits into out (outSize units, terminated, cut when it does not fit).
void DecimalDigits(uint64_t value, WChar* out, size_t outSize);

// The start dialog's help text from the strings 170 to 176 (170 for an installer, 171 for a
// plain archive), each behind one space.
void BuildHelpText(bool hasSetupCommand, WChar* out, size_t outSize);

// The first information line: 186 in temporary mode, otherwise 185 with the destination, which
// is quoted when it holds a space and is not quoted yet.
void FormatDestinationLine(const WChar* destination, bool tempMode, WChar* out, size_t outSize);

// Browse's result for a destination field that held before: the folder chosen, with the last
// part of before appended (the program's own folder, which Browse drops when it opens at the
// nearest folder that exists), unless the chosen folder is that folder itself or before has
// no last part. chosen holds size units.
void KeepProgramFolder(const WChar* before, WChar* chosen, size_t size);

// RENAMEDLG offers only the name part of path; the new path is path's folder with newName
// (out: size units). False when newName is empty: nothing to rename to.
bool RenamedPath(const WChar* path, const WChar* newName, WChar* out, size_t size);

// path with cut units taken from the middle of its folder part (all before the name) and an
// ellipsis in their place, so that a long path can show its name whole; the name itself is never
// cut. cut 0 gives path unchanged; a cut beyond the folder part leaves the ellipsis and the name.
// out: size units.
void ShortenFolderMiddle(const WChar* path, size_t cut, WChar* out, size_t size);

// Results of REPLACEFILEDLG.
enum ReplaceChoice : int {
  REPLACE_YES = 1,
  REPLACE_NO = 2,
  REPLACE_YES_TO_ALL = 3,
  REPLACE_RENAME = 4,
  REPLACE_CANCEL = 5,
  REPLACE_NO_TO_ALL = 6,
};

// The dialogs and the file operation behind the overwrite decision.
class OverwritePrompts {
 public:
  virtual ~OverwritePrompts() = default;
  // REPLACEFILEDLG for path: one of ReplaceChoice (or anything else).
  virtual int AskReplace(const WChar* path) = 0;
  // RENAMEDLG over path (PATH_UNITS units): true on OK, with the edited path in the buffer.
  virtual bool AskRename(WChar* path) = 0;
  virtual void ClearAttributes(const WChar* path) = 0;
};

// The overwrite answer for path: settled by overwriteAll or skipAll,
// or asked. "All" answers set the flags; Cancel raises cancelRequested. path (PATH_UNITS
// units) changes only on Rename.
OverwriteAnswer DecideOverwrite(WChar* path, bool& overwriteAll, bool& skipAll,
                                OverwritePrompts& prompts);

// True when text holds "</" followed by ">" 2 to 19 units after the "<".
bool IsHtml(const WChar* text);
// The plain form of a start or license text for a view without a browser: tags dropped
// ("</p>", "<br>" and "</tr>" become line breaks, "</td>" and "</th>" a tab; comments and the
// head, title, style, script and xml blocks are skipped). Plain text keeps its blanks and line
// breaks; in HTML text, outside <pre>, entities are dropped, line breaks turned into spaces,
// runs of spaces made single, and no line begun with a space (neither the first nor one after a
// break, a cell or a paragraph). out needs as many units as text (plus its terminator).
void HtmlToPlain(const WChar* text, WChar* out);
