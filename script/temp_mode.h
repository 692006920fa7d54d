// TempMode and Delete. TempMode extracts into a new folder "ZibSFX<n>" in the user's temporary
// folder, may first ask whether to go on, and removes that folder with everything in it when
// the process ends. Delete removes files and folders of the destination folder before
// extraction; a file that cannot be deleted is renamed to "<name>.<n>.tmp" and left for
// deletion at the next restart.
#pragma once

#include "platform/wide.h"
#include "script/script_host.h"

// What TempMode needs from the start dialog: the module's script hosts implement it
// (module_script_host.h).
class TempModeHost {
 public:
  virtual ~TempModeHost() = default;
  virtual void SetDestination(WindowHandle window, const WChar* folder) = 0;
  // A Yes/No question with a question icon; true for Yes.
  virtual bool Ask(WindowHandle window, const WChar* question, const WChar* title) = 0;
  virtual void EndStartDialog(WindowHandle window, int result) = 0;
};

// The question and its title from TempMode's value (each LINE_UNITS units): "question@title"
// when the value holds no comma, otherwise the first two fields. "\n" in the question becomes
// a line break and "\\" one backslash.
void TempModeQuestion(const WChar* value, WChar* question, WChar* title);

// Creates the first "<temporary folder>ZibSFX<n>" that does not exist yet into out
// (PATH_UNITS units): a name already taken is passed over, never used. False (out empty) when
// no folder can be created.
bool CreateTempFolder(WChar* out);

// TempMode in the prepare phase: the destination becomes a temporary folder that this run
// creates (CreateTempFolder), and the question, when the value asks one and no -s switch was
// given, may cancel the run.
void PrepareTemporaryFolder(TempModeHost& host, WindowHandle window, const WChar* value);

// The temporary folder chosen in this process, or empty.
const WChar* ChosenTempFolder();

// At shutdown: removes the temporary folder that this run created, with what was extracted
// into it (leaving it first when it is the current folder). Links inside it are removed, never
// followed. Nothing else is ever removed.
void RemoveOwnTempFolder();

// Whether Delete leaves every folder it finds alone (and stops at the first): the destination
// current is a drive or share root and value holds a wildcard.
bool DeleteStopsAtFolders(const WChar* current, const WChar* value);

// The Delete command: removes what value (relative, wildcards in its last part) names in the
// current (destination) folder. Values that lead out of the folder are ignored.
void DeleteScriptMatches(const WChar* value);
