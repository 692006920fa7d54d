// Writing messages sections: the translators' input format (tab-separated lines, see
// docs/messages-format.md), the section text with its keys, and its two byte forms.
#pragma once

#include <string>
#include <vector>

#include "platform/wide.h"
#include "ui/localization.h"

using WString = std::basic_string<WChar>;

// One translation: kind "s" (string-table message, no context) or "$" (dialog text, context the
// dialog's resource name), the untranslated text and its translation.
struct MessageEntry {
  std::string kind;
  WString context;
  WString text;
  WString translation;
  int line = 0;  // in the input, for messages
};

// Replaces the escapes \n \r \t \\ of the input format; any other backslash stays.
WString UnescapeInput(const WString& field);

// Parses the UTF-8 input. Gives false with error naming the line on the first bad line.
bool ParseMessagesInput(const std::string& utf8, std::vector<MessageEntry>& entries,
                        std::string& error);

// The section text: the marker line, then one line key="translation" per entry, each ended by
// CR LF. Gives false when a translation holds a form feed, which cannot be written.
bool BuildSectionText(const std::vector<MessageEntry>& entries, WString& text, std::string& error);

// The bytes of a section in the ANSI code page or UTF-16 little-endian, followed by a 0 unit
// that ends the section before whatever comes after it in the file. Gives false when a text
// cannot be written in the ANSI code page or the section exceeds the limits Load reads.
bool EncodeSection(const WString& text, MessagesForm form, std::string& bytes, std::string& error);

// Translator input lines for every text of a string table in the res/messages.txt form (id, tab,
// name, tab, text; or id, tab, text), each with the English text as its translation, preceded by
// a comment with the id. Ids without a text are left out.
std::string TemplateFromStringTable(const std::string& utf8);

// Translator input lines for the title and control texts of every dialog template of a resource
// script (UTF-8; "NAME DIALOGEX" or "NAME DIALOG", then its CAPTION and CONTROL lines), in
// template order, a text repeated in one dialog once; each dialog ends with its scale line as a
// comment, as "list" gives them from a module.
std::string TemplateFromDialogs(const std::string& utf8);

// The position of the ZIP end record when the file's bytes end with one (its comment reaching
// the end exactly); -1 otherwise. tail holds the last bytes of the file, tailOffset the file
// position of tail[0].
int64_t FindTrailingEndRecord(const std::string& tail, int64_t tailOffset);

// Adds section bytes to the end of a module file. Refuses a module that already ends with a ZIP
// archive (the archive must stay last) and one that already has a section unless replace is
// set, which cuts the module at the old section first. Gives false with error on failure.
bool AppendSection(const WString& moduleName, const std::string& bytes, bool replace,
                   std::string& error);
