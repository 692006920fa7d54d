// Parsing of the setup script: lines split into key and expanded value, values split into
// comma-separated fields, the free text blocks of Text and License, and the command table.
// Parsing never changes the script text; every phase reads it again from the start, and
// passes over every text block whole.
#pragma once

#include <cstddef>

#include "platform/wide.h"

// Reads one line at cursor into line (capacity units). With a value buffer (LINE_UNITS units),
// the first "=" splits the line: line keeps the key and value gets the rest with environment
// variables expanded; without one "=" is an ordinary character and nothing is expanded.
// A line of capacity - 1 characters is cut (cut set) and its rest is read as the next line.
// Gives the position behind the line, or null when cursor is null or at the end of the text.
const WChar* ReadScriptLine(const WChar* cursor, WChar* line, WChar* value, bool& hasValue,
                            bool& cut, size_t capacity = LINE_UNITS);

// Copies the field starting at source into field (LINE_UNITS units), handling quotes, and
// gives the start of the next field; null (and an empty field) when source is null or empty.
const WChar* NextField(const WChar* source, WChar* field);

// The most units a text block collects, its line breaks aside.
constexpr size_t TEXT_BLOCK_LIMIT = 65531;

// Collects the text block behind a Text or License line into a new heap text of TEXT_UNITS
// units (the caller frees it with std::free) and moves cursor behind it. When the block cannot
// be allocated the error handler's MemoryError records exit code 8 (outside a stop scope it
// ends the process); the block is then passed over and the result is null.
WChar* ReadTextBlock(const WChar*& cursor);

// Moves cursor behind the text block at it, collecting nothing. Every phase in which the
// owning command does not read its block skips it: lines of a block are text, never commands.
void SkipTextBlock(const WChar*& cursor);

// The script commands, in the order in which names are compared.
enum ScriptCommand : int {
  CMD_NONE = -1,
  CMD_DELETE = 0,
  CMD_TEXT,
  CMD_TITLE,
  CMD_PATH,
  CMD_SILENT,
  CMD_OVERWRITE,
  CMD_SETUP,
  CMD_TEMPMODE,
  CMD_LICENSE,
  CMD_PRESETUP,
  CMD_SHORTCUT,
  CMD_SAVEPATH,
  CMD_UPDATE,
  CMD_SETUPCODE,
  CMD_COUNT
};

// The command whose name equals key without regard to case (user locale), or CMD_NONE.
ScriptCommand FindScriptCommand(const WChar* key);
// The command's name as the table spells it.
const WChar* ScriptCommandName(ScriptCommand command);

// Sees every line that ReadScriptLine reads and every text block that ReadTextBlock collects,
// so that the script checker reads a script with the module's own parser. Null in the module.
class ScriptParseObserver {
 public:
  virtual ~ScriptParseObserver() = default;
  // One line, from start up to next in the script text, after it was split into key (line)
  // and value (null when read without a value buffer).
  virtual void OnLine(const WChar* start, const WChar* next, const WChar* line, const WChar* value,
                      bool hasValue, bool cut) = 0;
  // One text block, from start up to end in the script text; closed when a "}" line ended it,
  // full when the size limit ended it.
  virtual void OnTextBlock(const WChar* start, const WChar* end, bool closed, bool full) = 0;
};
// Not in process/: a seam of the parser for kestov-pack's checker, no record of a run.
extern ScriptParseObserver* scriptParseObserver;

// Heap functions of the script texts (std::realloc by default); tests make them fail.
// Not in process/: a test seam of the parser's heap, no record of a run.
using ScriptReallocator = void* (*)(void* block, size_t bytes);
extern ScriptReallocator scriptRealloc;
