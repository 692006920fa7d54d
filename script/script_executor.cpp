// RunScriptPhase and the small commands.
#include "script/script_executor.h"

#include <cstdlib>

#include "platform/error.h"
#include "platform/strutil.h"
#include "process/sfx_options.h"
#include "script/script_parser.h"

namespace {

// Appends piece to startText, behind "<br>" when there is a text already.
void AppendStartText(const WChar* piece) {
  const WChar* separator = W("<br>");
  size_t oldLength = sfxOptions.startText != nullptr ? StrLen(sfxOptions.startText) : 0;
  size_t units = oldLength + StrLen(separator) + StrLen(piece) + 5;
  auto* grown = static_cast<WChar*>(scriptRealloc(sfxOptions.startText, units * sizeof(WChar)));
  if (grown == nullptr) {
    errorHandler.MemoryError();
    return;
  }
  if (sfxOptions.startText == nullptr)
    grown[0] = 0;
  else
    AppendString(grown, separator, units);
  sfxOptions.startText = grown;
  AppendString(grown, piece, units);
}

void SetSilent(const WChar* value) {
  if (sfxOptions.silentMode == 1) return;
  sfxOptions.silentMode = IsDigit(value[0]) ? value[0] - '0' : 2;
}

void SetOverwrite(const WChar* value) {
  switch (value[0]) {
    case 0:
    case '1':
      sfxOptions.overwriteAll = true;
      sfxOptions.skipAll = false;
      break;
    case '0':
      sfxOptions.overwriteAll = false;
      sfxOptions.skipAll = false;
      break;
    case '2':
      sfxOptions.overwriteAll = false;
      sfxOptions.skipAll = true;
      break;
    default:
      break;
  }
}

void SetUpdate(const WChar* value) {
  WChar mode = UpperChar(value[0]);
  if (mode == 'F') {
    sfxOptions.freshenMode = true;
  } else if (mode == 'U') {
    sfxOptions.updateMode = true;
  } else {
    sfxOptions.updateMode = false;
    sfxOptions.freshenMode = false;
  }
}

struct PhaseBuffers {
  WChar line[LINE_UNITS];
  WChar value[LINE_UNITS];
  ScriptFields fields;
};

void RunCommands(ScriptHost& host, const WChar* text, PhaseCode phase) {
  PhaseBuffers b;
  const WChar* cursor = text;
  bool hasValue, cut;
  while ((cursor = ReadScriptLine(cursor, b.line, b.value, hasValue, cut)) != nullptr) {
    const WChar* source = b.value;
    for (auto& field : b.fields.field) source = NextField(source, field);
    const WChar* value = b.value;
    switch (FindScriptCommand(b.line)) {
      case CMD_DELETE:
        if (phase == PHASE_DELETE) host.DeleteMatches(value);
        break;
      case CMD_TEXT:
        if (hasValue) {
          if (phase == PHASE_DIALOG) AppendStartText(value);
        } else if (phase == PHASE_DIALOG) {
          WChar* block = ReadTextBlock(cursor);
          if (block != nullptr) AppendStartText(block);
          std::free(block);
        } else {
          SkipTextBlock(cursor);
        }
        break;
      case CMD_TITLE:
        if (phase == PHASE_DIALOG) host.SetTitle(value);
        break;
      case CMD_PATH:
        if (phase != PHASE_DIALOG) break;
        if (sfxOptions.commandLineDestination[0] == 0)
          host.ResolvePath(value);
        else
          host.OfferPath(value);
        break;
      case CMD_SILENT:
        SetSilent(value);
        break;
      case CMD_OVERWRITE:
        SetOverwrite(value);
        break;
      case CMD_SETUP:
        sfxOptions.hasSetupCommand = true;
        if (phase == PHASE_SETUP && StrCmp(value, W("<>")) != 0) host.LaunchSetup(value, false);
        break;
      case CMD_TEMPMODE:
        if (phase == PHASE_LOAD) {
          if (sfxOptions.silentMode == 0) sfxOptions.silentMode = 2;
          sfxOptions.tempMode = true;
        } else if (phase == PHASE_PREPARE) {
          host.PrepareTempMode(value, b.fields);
        }
        break;
      case CMD_LICENSE:
        if (phase == PHASE_LICENSE) {
          if (value[0] != 0) host.SetTitle(value);
          // A second License line replaces the first one's text.
          std::free(sfxOptions.licenseText);
          sfxOptions.licenseText = nullptr;
          sfxOptions.licenseText = ReadTextBlock(cursor);
        } else {
          SkipTextBlock(cursor);
        }
        break;
      case CMD_PRESETUP:
        sfxOptions.hasSetupCommand = true;
        if (phase == PHASE_PRESETUP) host.LaunchSetup(value, true);
        break;
      case CMD_SHORTCUT:
        if (phase == PHASE_SHORTCUT) host.CreateShortcut(b.fields);
        break;
      case CMD_SAVEPATH:
        if (phase == PHASE_LOAD) sfxOptions.savePath = true;
        break;
      case CMD_UPDATE:
        SetUpdate(value);
        break;
      case CMD_SETUPCODE:
        sfxOptions.useSetupExitCode = true;
        break;
      case CMD_NONE:
      case CMD_COUNT:
        break;
    }
  }
}

}  // namespace

// Phases run while dialogs are set up, where no stop scope is open: a text that cannot be
// allocated ends the process through the error handler, in order.
void RunScriptPhase(ScriptHost& host, const WChar* text, PhaseCode phase) {
  if (text == nullptr) return;
  RunCommands(host, text, phase);
}
