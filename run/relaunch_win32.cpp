// The Win32 half of relaunch.cpp: the shared memory of the block, its security, and the start
// of the elevated copy with "runas".
#include "run/relaunch_win32.h"

#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <initializer_list>

#include "platform/ole.h"
#include "platform/secpassword.h"
#include "platform/strutil.h"
#include "platform/win32/system_functions.h"
#include "process/run_state.h"
#include "process/sfx_options.h"

namespace {

// The path of a special folder of the user into field; empty when the lookup fails.
void StoreSpecialFolder(int folder, WChar* field) {
  StoreRelaunchText(field, PATH_UNITS, nullptr);
  PIDLIST_ABSOLUTE items = nullptr;
  if (FAILED(os::SHGetSpecialFolderLocation(nullptr, folder, &items)) || items == nullptr) return;
  wchar_t path[MAX_PATH] = {};
  if (os::SHGetPathFromIDListW(items, path)) StoreRelaunchText(field, PATH_UNITS, path);
  os::CoTaskMemFree(items);  // the shell's allocator
}

// The token information of one class, in a heap block to free with LocalFree.
void* TokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  ::GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return nullptr;
  void* data = ::LocalAlloc(LMEM_FIXED, size);
  if (data != nullptr && !::GetTokenInformation(token, kind, data, size, &size)) {
    ::LocalFree(data);
    data = nullptr;
  }
  return data;
}

// The descriptor of the shared memory: once made it can only be read, by the user of this
// process, administrators (the elevated copy, which may run under another account) and the
// system; the owner's implicit right to change the descriptor is taken away as well (OW), and
// processes of a lower integrity level may not read it even as the same user. The handle that
// creates the mapping keeps its full access. Null when the descriptor cannot be built;
// withLabel false leaves the integrity label out.
PSECURITY_DESCRIPTOR MakeMappingSecurity(bool withLabel) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
  auto* user = static_cast<TOKEN_USER*>(TokenInformation(token, TokenUser));
  ::CloseHandle(token);
  if (user == nullptr) return nullptr;
  wchar_t* sidText = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  if (::ConvertSidToStringSidW(user->User.Sid, &sidText)) {
    wchar_t text[256];
    FormatString(text, 256, L"D:P(A;;GR;;;OW)(A;;GR;;;%s)(A;;GR;;;BA)(A;;GR;;;SY)%s", sidText,
                 withLabel ? L"S:(ML;;NWNR;;;ME)" : L"");
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &security,
                                                                nullptr))
      security = nullptr;
    ::LocalFree(sidText);
  }
  ::LocalFree(user);
  return security;
}

// Creates the shared memory of the block under name; null when it cannot be created or when
// some other process made one of that name first (its contents and its readers would not be
// ours).
HANDLE CreateBlockMapping(const wchar_t* name) {
  for (bool withLabel : {true, false}) {
    PSECURITY_DESCRIPTOR security = MakeMappingSecurity(withLabel);
    if (security == nullptr) continue;
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), security, FALSE};
    HANDLE mapping =
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE | SEC_COMMIT, 0,
                             DWORD(RELAUNCH_BLOCK_BYTES), name);
    DWORD error = ::GetLastError();
    ::LocalFree(security);
    if (mapping != nullptr && error == ERROR_ALREADY_EXISTS) {
      ::CloseHandle(mapping);
      return nullptr;
    }
    if (mapping != nullptr) return mapping;
  }
  return nullptr;
}

// Whether the token of process has sid as its user or as the owner of what it creates.
bool ProcessHasSid(DWORD processId, PSID sid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return false;
  HANDLE token = nullptr;
  bool match = false;
  if (::OpenProcessToken(process, TOKEN_QUERY, &token)) {
    if (auto* user = static_cast<TOKEN_USER*>(TokenInformation(token, TokenUser))) {
      match = ::EqualSid(user->User.Sid, sid) != FALSE;
      ::LocalFree(user);
    }
    if (auto* owner = static_cast<TOKEN_OWNER*>(TokenInformation(token, TokenOwner))) {
      match = match || ::EqualSid(owner->Owner, sid) != FALSE;
      ::LocalFree(owner);
    }
    ::CloseHandle(token);
  }
  ::CloseHandle(process);
  return match;
}

// The id of the process that started this one, or 0.
DWORD ParentProcessId() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  DWORD self = ::GetCurrentProcessId(), parent = 0;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

// The block is taken only from shared memory owned by the user of the process that started
// this copy: the first process of the relaunch.
bool MadeByParentUser(HANDLE mapping) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR security = nullptr;
  if (::GetSecurityInfo(mapping, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &security) != ERROR_SUCCESS)
    return false;
  DWORD parent = ParentProcessId();
  bool made = owner != nullptr && parent != 0 && ProcessHasSid(parent, owner);
  ::LocalFree(security);
  return made;
}

bool SystemRandom(uint8_t* bytes, size_t count) {
  return ::RtlGenRandom(bytes, ULONG(count)) != FALSE;
}

// Makes a fresh key and the shared memory it names; a name that is taken already is never
// used, and a few new keys are tried instead. Null (and an empty key) when no mapping could be
// made: the copy then gets no key and reads no block.
HANDLE CreateFreshMapping(wchar_t* key) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    uint8_t random[RELAUNCH_KEY_BYTES];
    if (!relaunchRandom(random, sizeof(random))) break;
    FormatRelaunchKey(random, key);
    WipeMemory(random, sizeof(random));
    wchar_t name[RELAUNCH_NAME_UNITS];
    if (!RelaunchMappingName(key, name)) break;
    if (HANDLE mapping = CreateBlockMapping(name)) return mapping;
  }
  key[0] = 0;
  return nullptr;
}

}  // namespace

RelaunchRandom relaunchRandom = SystemRandom;

bool RelaunchElevated(HWND owner, const wchar_t* destination) {
  if (sfxOptions.elevatedCopy) return false;  // an elevated copy never starts another one
  // The shell's special folders and its "runas" verb.
  os::StartOle();
  wchar_t module[PATH_UNITS] = {};
  DWORD length = ::GetModuleFileNameW(nullptr, module, PATH_UNITS);
  if (length == 0 || length >= PATH_UNITS) return false;

  wchar_t password[PASSWORD_UNITS];
  sfxOptions.commandLinePassword.Get(password, PASSWORD_UNITS);
  // The block comes first: the copy is told its key only when this process made the block.
  wchar_t key[RELAUNCH_KEY_UNITS] = {};
  HANDLE mapping = CreateFreshMapping(key);
  static wchar_t switches[RELAUNCH_SWITCH_UNITS];
  FormatRelaunchSwitches(switches, RELAUNCH_SWITCH_UNITS, key, destination, password,
                         sfxOptions.setupParameters);

  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = owner;
  info.lpVerb = L"runas";
  info.lpFile = module;
  info.lpParameters = switches;
  info.lpDirectory = L".";
  info.nShow = SW_SHOWNORMAL;

  if (mapping != nullptr) {
    const wchar_t* commandLine = ::GetCommandLineW();
    if (commandLine != nullptr)
      StoreRelaunchText(relaunchBlock.commandLine, RELAUNCH_COMMAND_UNITS, commandLine);
    StoreSpecialFolder(CSIDL_STARTUP, relaunchBlock.startupFolder);
    StoreSpecialFolder(CSIDL_PROGRAMS, relaunchBlock.programsFolder);
    StoreSpecialFolder(CSIDL_DESKTOPDIRECTORY, relaunchBlock.desktopFolder);
    void* view = ::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, RELAUNCH_BLOCK_BYTES);
    if (view != nullptr) {
      WriteRelaunchBytes(relaunchBlock, static_cast<uint8_t*>(view));
      ::UnmapViewOfFile(view);
    }
  }

  bool started = os::ShellExecuteExW(&info) != FALSE;
  WipeMemory(password, sizeof(password));
  WipeMemory(switches, sizeof(switches));
  if (started && info.hProcess != nullptr) {
    ::WaitForInputIdle(info.hProcess, 10000);
    ::Sleep(500);
    runState.elevatedProcess = info.hProcess;
  }
  if (mapping != nullptr) ::CloseHandle(mapping);
  return started;
}

bool Relaunch(const wchar_t* destination) {
  return RelaunchElevated(::GetActiveWindow(), destination);
}

bool ReadRelaunchBlock() {
  wchar_t name[RELAUNCH_NAME_UNITS];
  if (!RelaunchMappingName(sfxOptions.relaunchKey, name)) return false;
  HANDLE mapping = ::OpenFileMappingW(FILE_MAP_READ | READ_CONTROL, FALSE, name);
  if (mapping == nullptr) return false;
  bool read = false;
  if (MadeByParentUser(mapping)) {
    const void* view = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, RELAUNCH_BLOCK_BYTES);
    if (view != nullptr) {
      read = ReadRelaunchBytes(static_cast<const uint8_t*>(view), relaunchBlock);
      ::UnmapViewOfFile(view);
    }
  }
  ::CloseHandle(mapping);
  if (read) ::SetEnvironmentVariableW(L"sfxcmd", relaunchBlock.commandLine);
  return read;
}
