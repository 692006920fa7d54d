// kestov-pack's script check on the mistakes publishers make: each row is a script, the archive
// it is packed with, and every finding with its line and severity (an error where the install
// breaks, a warning where the line may be meant). The module's own parser and launcher rules are
// the judge; a row with no findings is a script the module reads as meant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/kestov-pack/script_check.h"

namespace {

struct Expected {
  size_t line;
  Severity severity;
  const char* words;  // a part of the message
};

struct Row {
  const char* name;
  std::string script;
  std::vector<Expected> findings;
};

const Severity E = Severity::Error;
const Severity W = Severity::Warning;

std::string StyledText() {
  return "Text\n{\n<style>\np {\n  color: navy;\n}\n</style>\n<p>Welcome.</p>\n}\n";
}

std::vector<Row> Rows() {
  std::string longLine = "Text=" + std::string(4683, 'x') + "\nTitle=ok\n";
  return {
      // What an install breaks on.
      {"misspelt variable",
       "Path=%ProgramFile%\\Harbour Tides\n",
       {{1, E, "did you mean %ProgramFiles%"}}},
      {"comment behind a value",
       "Path=.\\inst ; default folder\nSetup=setup.exe ; run the installer\n",
       {{1, E, "no comments"}, {2, E, "no comments"}}},
      {"text block ended by a CSS brace",
       StyledText(),
       {{6, E, "ends here, at a line that starts with \"}\""}}},
      {"shortcut without a kind", "Shortcut=index.html\n", {{1, E, "no target"}}},
      {"shortcut kinds spelt out",
       "Shortcut=Start Menu, index.html, Tides, , Tides\nShortcut=Startup, index.html, , , T\n",
       {{1, E, "the kind \"Start Menu\""}, {2, E, "the kind \"Startup\""}}},
      {"slash in the setup program",
       "Setup=tools/hostname.exe /s\n",
       {{1, E, "write the folder with \"\\\": tools\\hostname.exe"}}},
      {"two licenses",
       "License=A\n{\nFirst.\n}\nLicense=B\n{\nSecond.\n}\n",
       {{5, E, "a second License"}}},
      {"Text and brace on one line", "Text {\nWelcome.\n}\n", {{1, E, "on one line"}}},
      {"brace on the License line",
       "License=Licence {\nFree to use.\n}\n",
       {{1, E, "the window title"}}},
      {"Delete of a folder with its separator", "Delete=cache\\\n", {{1, E, "matches nothing"}}},
      {"Delete outside the destination",
       "Delete=%TEMP%\\harbour-old\nDelete=..\\old\n",
       {{1, E, "only names inside the destination"}, {2, E, "only names inside"}}},
      {"line longer than the parser's", longLine, {{1, E, "characters long"}}},
      {"setup command longer than the launcher runs",
       "Setup=setup.exe " + std::string(2100, 'a') + "\n",
       {{1, E, "runs no command of more than 2037"}}},
      {"shortcut to an extracted file in TempMode",
       "TempMode\nSetup=setup.exe\nShortcut=D, index.html, , , Tides\n",
       {{3, E, "TempMode"}}},
      {"Text= with a block", "Text=\n{\nWelcome.\n}\n", {{2, E, "opens no text block"}}},
      {"unknown command",
       "Titel=x\nColour=red\n",
       {{1, E, "did you mean Title"}, {2, E, "unknown command \"Colour\""}}},
      {"misspelt command without a value", "SetupCod\n", {{1, E, "did you mean SetupCode"}}},
      {"blank before =", "Path = C:\\App\n", {{1, E, "blank between Path and"}}},
      {"blank before the command", "Overwrite=1\n Silent=1\n", {{2, E, "blank before"}}},
      {"Silent value", "Silent=yes\nOverwrite=1\n", {{1, E, "Silent takes 0, 1 or 2"}}},
      {"Overwrite value", "Overwrite=3\n", {{1, E, "Overwrite takes 0"}}},
      {"Update value", "Update=x\n", {{1, E, "Update takes U"}}},
      {"empty license", "Title=x\nLicense=L\n", {{2, E, "License has no text"}}},
      {"CR-only line ends",
       "Title=x\rPath=C:\\A\r",
       {{1, E, "carriage return alone"}, {2, E, "\"ath\" (did you mean Path?)"}}},
      {"setup program not in the archive",
       "Setup=install.exe /s\n",
       {{1, E, "Setup names install.exe"}}},
      {"shortcut target not in the archive",
       "Shortcut=P, bin\\app.exe -x, App, , App\n",
       {{1, E, "Shortcut names bin\\app.exe"}}},
      // What may be meant.
      {"variable of the deployment",
       "Path=%HARBOUR_ROOT%\\Tides\n",
       {{1, W, "unknown variable %HARBOUR_ROOT%"}}},
      {"comment behind a title", "Title=Harbour Tides ; 2027\n", {{1, W, "no comments"}}},
      {"unclosed block", "Title=x\nText\n{\nHello\n", {{2, W, "no closing \"}\""}}},
      {"silent without Overwrite", "Silent=1\n", {{1, W, "without an Overwrite line"}}},
      {"blank at the end of a path", "Path=Tides \n", {{1, W, "ends with a blank"}}},
      // What the module reads as meant.
      {"CR CR LF line ends", "Title=x\r\r\nPath=Tides\r\r\nText\r\r\n{\r\r\nHi\r\r\n}\r\r\n", {}},
      {"command-shaped lines in a block", "License=L\n{\nTitle=Oops\nSilent=1\n}\n", {}},
      {"variables of Windows and the module",
       "Path=%LOCALAPPDATA%\\Tides\nSetup=\"%ProgramFiles(x86)%\\x.exe\" %sfxname%\n"
       "Title=50% off, 20% more\nText=save 50%-70%\nShortcut=D, %windir%\\notepad.exe, , , Pad\n",
       {}},
      {"indented brace inside a block", "Text\n{\np {\n }\n}\n", {}},
      {"the kinds",
       "Shortcut=D, index.html, , , A\nShortcut=p, index.html, F, , B\n"
       "Shortcut=Programs, index.html, F, , C\nShortcut=T, setup.exe, , , D\n",
       {}},
      {"Delete inside the destination", "Delete=cache\\*.tmp\nDelete=old tables\n", {}},
      {"quoted setup program with a slash argument", "Setup=\"tools\\hostname.exe\" /s\n", {}},
  };
}

const char* SeverityName(Severity s) {
  return s == Severity::Error ? "error" : "warning";
}

TEST(ScriptCheck, PublishersMistakes) {
  for (const Row& row : Rows()) {
    CheckInput input;
    input.script.assign(row.script.begin(), row.script.end());
    input.commentBytes = row.script.size();
    input.haveArchive = true;
    input.archiveNames = {"setup.exe", "index.html", "readme.txt", "tools", "tools/hostname.exe"};
    std::vector<Finding> found = CheckScript(input);
    std::string listing;
    for (const Finding& f : found)
      listing += "\n  " + std::to_string(f.line) + ": " + SeverityName(f.severity) + ": " + f.text;
    ASSERT_EQ(found.size(), row.findings.size()) << row.name << listing;
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].line, row.findings[i].line) << row.name << listing;
      EXPECT_EQ(found[i].severity, row.findings[i].severity) << row.name << listing;
      EXPECT_NE(found[i].text.find(row.findings[i].words), std::string::npos)
          << row.name << ": wants \"" << row.findings[i].words << "\"" << listing;
    }
  }
}

}  // namespace
