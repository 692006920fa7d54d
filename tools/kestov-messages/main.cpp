// kestov-messages: keys of texts, messages sections for translators, and adding a section to a
// module. Usage is printed without arguments; the input format is in docs/messages-format.md.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/strutil.h"
#include "tools/kestov-messages/main.h"
#include "tools/kestov-messages/messages_writer.h"
#include "tools/kestov-messages/module_texts.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  kestov-messages key s TEXT            key of a string-table message\n"
    "  kestov-messages key $ DIALOG [TEXT]   key of a dialog text (no TEXT: the scale key)\n"
    "  kestov-messages build INPUT OUTPUT [--ansi]\n"
    "                                        write a messages section (UTF-16 by default)\n"
    "  kestov-messages append INPUT MODULE [--ansi] [--replace]\n"
    "                                        add a section to the end of a module; --replace\n"
    "                                        cuts the module at a section it already has\n"
    "  kestov-messages find FILE             where a file's messages section starts\n"
    "  kestov-messages template MESSAGES_TXT [DIALOGS_RC...]\n"
    "                                        input lines for every string-table text and\n"
    "                                        every dialog text (default: dialogs.rc and\n"
    "                                        license.rc beside MESSAGES_TXT)\n"
    "  kestov-messages list MODULE           input lines for every text of a module (its\n"
    "                                        string table and dialogs), with their keys\n"
    "TEXT takes the escapes \\n \\r \\t \\\\ of the input format.\n";

std::string ToUtf8(const WString& text) {
  std::string out(text.size() * 3 + 1, '\0');
  out.resize(Utf16ToUtf8(text.c_str(), out.data(), out.size()));
  return out;
}

int Fail(const std::string& message) {
  // After a failure that stopped the run only RunCaught reports, once.
  if (!errorHandler.Stopped()) fprintf(stderr, "kestov-messages: %s\n", message.c_str());
  return 1;
}

bool ReadWholeFile(const WString& name, std::string& bytes) {
  File file;
  if (!file.Open(name.c_str(), 0)) return false;
  int64_t length = file.FileLength();
  bytes.assign(size_t(length), '\0');
  size_t done = 0;
  while (done < bytes.size()) {
    FileRead n = file.Read(bytes.data() + done, uint32_t(bytes.size() - done));
    if (!n.ok) return false;
    if (n.count == 0) break;
    done += n.count;
  }
  bytes.resize(done);
  return true;
}

bool MakeSection(const WString& inputName, bool ansi, std::string& bytes, std::string& error) {
  std::string input;
  if (!ReadWholeFile(inputName, input)) {
    error = "cannot read " + ToUtf8(inputName);
    return false;
  }
  std::vector<MessageEntry> entries;
  WString text;
  return ParseMessagesInput(input, entries, error) && BuildSectionText(entries, text, error) &&
         EncodeSection(text, ansi ? MessagesForm::Ansi : MessagesForm::Utf16, bytes, error);
}

int Run(const std::vector<WString>& args) {
  auto has = [&](const WChar* option) {
    for (const WString& a : args)
      if (a == option) return true;
    return false;
  };
  if (args.empty()) return fputs(kUsage, stderr), 2;
  const WString& command = args[0];

  if (command == W("key") && args.size() >= 3) {
    WString kind = args[1];
    WChar key[9];
    if (kind == W("s") && args.size() == 3) {
      MessageKeyText("s", nullptr, UnescapeInput(args[2]).c_str(), key);
    } else if (kind == W("$") && args.size() <= 4) {
      WString text = args.size() == 4 ? UnescapeInput(args[3]) : WString();
      MessageKeyText("$", args[2].c_str(), text.c_str(), key);
    } else {
      return fputs(kUsage, stderr), 2;
    }
    printf("%s\n", ToUtf8(key).c_str());
    return 0;
  }

  if (command == W("build") && args.size() >= 3) {
    std::string bytes, error;
    if (!MakeSection(args[1], has(W("--ansi")), bytes, error)) return Fail(error);
    File out;
    if (!out.Create(args[2].c_str(), 0)) return Fail("cannot create " + ToUtf8(args[2]));
    // A failed write or close stops the run, which RunCaught reports; after a failed write out
    // is destroyed open, which removes what it created.
    if (out.Write(bytes.data(), uint32_t(bytes.size()))) out.Close();
    return 0;
  }

  if (command == W("append") && args.size() >= 3) {
    std::string bytes, error;
    if (!MakeSection(args[1], has(W("--ansi")), bytes, error)) return Fail(error);
    if (!AppendSection(args[2], bytes, has(W("--replace")), error)) return Fail(error);
    return 0;
  }

  if (command == W("find") && args.size() == 2) {
    MessagesLocation found = FindMessagesSection(args[1].c_str());
    if (found.form == MessagesForm::None) return printf("none\n"), 1;
    printf("%s %lld\n", found.form == MessagesForm::Ansi ? "ansi" : "utf16",
           static_cast<long long>(found.offset));
    return 0;
  }

  if (command == W("template") && args.size() >= 2) {
    std::string table;
    if (!ReadWholeFile(args[1], table)) return Fail("cannot read " + ToUtf8(args[1]));
    std::vector<WString> scripts(args.begin() + 2, args.end());
    if (scripts.empty()) {
      // The module's own sources: its dialog templates beside its string table.
      size_t slash = args[1].find_last_of(W("/\\"));
      WString folder = slash == WString::npos ? WString() : args[1].substr(0, slash + 1);
      for (const WChar* name : {W("dialogs.rc"), W("license.rc")}) {
        WString path = folder + name;
        File probe;
        if (probe.Open(path.c_str(), 0)) scripts.push_back(path);
      }
    }
    std::string out = TemplateFromStringTable(table);
    for (const WString& script : scripts) {
      std::string text;
      if (!ReadWholeFile(script, text)) return Fail("cannot read " + ToUtf8(script));
      out += TemplateFromDialogs(text);
    }
    fputs(out.c_str(), stdout);
    return 0;
  }
  if (command == W("list") && args.size() == 2) {
    std::string module, listing, error;
    if (!ReadWholeFile(args[1], module)) return Fail("cannot read " + ToUtf8(args[1]));
    if (!ListModuleTexts(module, listing, error)) return Fail(ToUtf8(args[1]) + ": " + error);
    fputs(listing.c_str(), stdout);
    return 0;
  }
  return fputs(kUsage, stderr), 2;
}

int RunCaught(const std::vector<WString>& args) {
  int code;
  bool stopped;
  {
    StopScope scope;
    code = Run(args);
    stopped = scope.Stopped();
  }
  return stopped ? Fail("a read, write or seek failed") : code;
}

}  // namespace

int RunMessagesTool(const std::vector<WString>& args) {
  return RunCaught(args);
}
