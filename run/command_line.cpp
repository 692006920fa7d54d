// NextToken and ParseCommandLine.
#include "run/command_line.h"

#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "process/sfx_options.h"

const WChar* NextToken(const WChar* position, WChar* token, size_t capacity) {
  if (position == nullptr) return nullptr;
  const WChar* p = position;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == 0) return nullptr;
  bool quoted = false;
  size_t length = 0;
  auto store = [&](WChar c) {
    if (token != nullptr && length + 1 < capacity) token[length++] = c;
  };
  while (*p != 0 && (quoted || (*p != ' ' && *p != '\t'))) {
    if (p[0] == '"' && p[1] == '"') {
      store('"');
      p += 2;
    } else if (*p == '"') {
      quoted = !quoted;
      ++p;
    } else {
      store(*p++);
    }
  }
  if (token != nullptr && capacity > 0) token[length] = 0;
  return p;
}

namespace {

void ApplySwitch(const WChar* token) {
  if (token[0] != '/' && token[0] != '-') return;
  switch (UpperChar(token[1])) {
    case 'D':
      CopyString(sfxOptions.commandLineDestination, token + 2, PATH_UNITS);
      break;
    case 'E':
      if (UpperChar(token[2]) == 'L' && token[3] == 0) sfxOptions.elevatedCopy = true;
      if (UpperChar(token[2]) == 'K') {
        // A key too long for its field is no key: cut, it could name another block.
        bool fits = StrLen(token + 3) < RELAUNCH_KEY_UNITS;
        CopyString(sfxOptions.relaunchKey, fits ? token + 3 : W(""), RELAUNCH_KEY_UNITS);
      }
      break;
    case 'L':
      if (UpperChar(token[2]) == 'O' && UpperChar(token[3]) == 'G')
        CopyString(sfxOptions.logPath, token + 4, PATH_UNITS);
      break;
    case 'P':
      sfxOptions.commandLinePassword.Set(token + 2);  // an empty rest clears it
      break;
    case 'S':
      switch (UpperChar(token[2])) {
        case 0:
        case '1':
          sfxOptions.silentMode = 1;
          sfxOptions.silentFromCommandLine = true;
          sfxOptions.quietMode = false;  // the later silent switch wins
          break;
        case '2':
          sfxOptions.silentMode = 2;
          sfxOptions.silentFromCommandLine = true;
          sfxOptions.quietMode = false;
          break;
        case 'Q':
          sfxOptions.silentMode = 1;
          sfxOptions.silentFromCommandLine = true;
          sfxOptions.quietMode = true;
          break;
        case 'P':
          CopyString(sfxOptions.setupParameters, token + 3, PATH_UNITS);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

}  // namespace

void ParseCommandLine(const WChar* commandLine) {
  WChar token[TOKEN_UNITS];
  const WChar* p = NextToken(commandLine, nullptr, 0);  // the program's own name
  while ((p = NextToken(p, token, TOKEN_UNITS)) != nullptr) ApplySwitch(token);
  // The token buffer may have held the -p password.
  WipeMemory(token, sizeof(token));
}

void DescribeSwitches(const WChar* commandLine, WChar* out, size_t outSize) {
  if (outSize == 0) return;
  out[0] = 0;
  WChar token[TOKEN_UNITS];
  const WChar* p = NextToken(commandLine, nullptr, 0);
  while ((p = NextToken(p, token, TOKEN_UNITS)) != nullptr) {
    if (token[0] != '/' && token[0] != '-') continue;
    if (out[0] != 0) AppendString(out, W(" "), outSize);
    bool quote = StrChr(token, ' ') != nullptr || StrChr(token, '\t') != nullptr;
    if (UpperChar(token[1]) == 'P' && token[2] != 0) {
      token[2] = 0;  // the password itself stays out of the log
      AppendString(token, W("***"), TOKEN_UNITS);
      quote = false;
    }
    if (quote) AppendString(out, W("\""), outSize);
    AppendString(out, token, outSize);
    if (quote) AppendString(out, W("\""), outSize);
  }
  WipeMemory(token, sizeof(token));
}
