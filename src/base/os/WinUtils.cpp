/*
 * Logs off or shuts down Windows after an optional confirmation, and lists the system's code pages
 * sorted by display name. Shutdown goes through IShutdownApi: ShutdownApi() returns the object
 * given to SetShutdownApi, or else a built-in one that calls Windows. Each action confirms first,
 * then enables the shutdown privilege, then acts. GetCodePageList fills a temporary list through
 * file-scope pointers while EnumSystemCodePagesW runs, so calls from several threads must not
 * overlap.
 */
#include "base/os/WinUtils.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "base/text/ExtSysUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/text/StringUtils.h"
#include "winui/Handles.h"

namespace hv {

// --- shutdown

bool EnableProcessPrivilege(HANDLE process, std::wstring_view privilege) {
  TKernelHandle token;
  if (!OpenProcessToken(process, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.Put())) return false;
  TOKEN_PRIVILEGES tp{};
  tp.PrivilegeCount = 1;
  tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // AdjustTokenPrivileges can succeed without assigning the privilege and then report
  // ERROR_NOT_ALL_ASSIGNED through GetLastError, so success also requires ERROR_SUCCESS.
  return LookupPrivilegeValueW(nullptr, std::wstring(privilege).c_str(), &tp.Privileges[0].Luid) &&
         AdjustTokenPrivileges(token.Get(), FALSE, &tp, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

namespace {

class TRealShutdownApi : public IShutdownApi {
 public:
  bool EnablePrivilege() override { return EnableProcessPrivilege(GetCurrentProcess(), L"SeShutdownPrivilege"); }
  bool ExitSession(UINT flags, DWORD reason) override { return ExitWindowsEx(flags, reason); }
  bool ShutdownSystem(bool reboot, DWORD reason) override {
    DWORD flags = SHUTDOWN_FORCE_OTHERS | SHUTDOWN_FORCE_SELF | (reboot ? SHUTDOWN_RESTART : SHUTDOWN_POWEROFF);
    return InitiateShutdownW(nullptr, nullptr, 0, flags, reason) == ERROR_SUCCESS;
  }
};

IShutdownApi* gShutdownApi = nullptr;  // a test's stand-in

// An empty message asks nothing and lets the action go ahead.
bool Confirmed(std::wstring_view message) { return message.empty() || ConfirmDialog(message); }

}  // namespace

IShutdownApi& ShutdownApi() {
  static TRealShutdownApi real;
  // An api set by SetShutdownApi takes precedence; setting null brings back the built-in one.
  return gShutdownApi ? *gShutdownApi : real;
}
void SetShutdownApi(IShutdownApi* api) { gShutdownApi = api; }

bool EnableShutdownPrivilege() { return ShutdownApi().EnablePrivilege(); }

bool ExitWindowsConfirm(std::wstring_view message, UINT flags, DWORD reason) {
  // The privilege is enabled only after the user agrees, and either failure returns false without
  // calling the system.
  if (!Confirmed(message) || !EnableShutdownPrivilege()) return false;
  return ShutdownApi().ExitSession(flags, reason);
}

bool InitiateShutdownConfirm(std::wstring_view message, bool reboot, DWORD reason) {
  if (!Confirmed(message) || !EnableShutdownPrivilege()) return false;
  return ShutdownApi().ShutdownSystem(reboot, reason);
}

// --- code pages

namespace {

std::vector<std::pair<std::wstring, UINT>>* gCodePages = nullptr;  // while the enumeration runs
std::exception_ptr gCodePageError;  // what stopped it

// Keeps list sorted by text, ignoring case, and drops a text already present, so the first code
// page with a given text is kept.
void AddSorted(std::vector<std::pair<std::wstring, UINT>>& list, std::wstring text, UINT cp) {
  auto less = [](const std::pair<std::wstring, UINT>& a, const std::wstring& b) {
    return CompareStringOrdinal(a.first.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  };
  auto it = std::lower_bound(list.begin(), list.end(), text, less);
  if (it != list.end() && CompareStringOrdinal(it->first.c_str(), -1, text.c_str(), -1, TRUE) == CSTR_EQUAL) return;
  list.insert(it, {std::move(text), cp});
}

// The callback gives the code page number as text. CodePageName holds the number, a blank and a
// name often in parentheses. Taking what follows the first blank and stripping blanks and
// parentheses turns "437 (Example Name)" into "Example Name - (437)".
void AddCodePage(const wchar_t* text) {
  int64_t n = 0;
  UINT cp = TryStrToInt64(text, n) ? static_cast<UINT>(n) : 0;
  CPINFOEXW info{};
  if (!IsValidCodePage(cp) || !GetCPInfoExW(cp, 0, &info)) return;
  std::wstring name = info.CodePageName;
  size_t blank = name.find(L' ');
  name = blank == std::wstring::npos ? std::wstring() : name.substr(blank + 1);
  name = TrimLeftChar(TrimRightChar(name, L' '), L' ');
  while (!name.empty() && name.back() == L')') name.pop_back();
  size_t lead = name.find_first_not_of(L'(');
  name = lead == std::wstring::npos ? std::wstring() : name.substr(lead);
  if (name.empty()) name = std::to_wstring(cp);  // some systems give the number alone
  AddSorted(*gCodePages, SafeFormat(L"%s - (%u)", name, cp), cp);
}

// No exception crosses the enumeration: it stops it and is raised again after.
BOOL CALLBACK CodePageProc(LPWSTR text) {
  try {
    AddCodePage(text);
    return TRUE;
  } catch (...) {
    gCodePageError = std::current_exception();
    return FALSE;
  }
}

}  // namespace

bool GetCodePageList(std::vector<std::pair<std::wstring, UINT>>& list, std::wstring_view extra) {
  std::vector<std::pair<std::wstring, UINT>> temp;
  // The leading space sorts the extra entry ahead of entries that start with a letter or digit; it
  // carries code page 0.
  if (!extra.empty()) AddSorted(temp, L" " + std::wstring(extra), 0);
  gCodePages = &temp;
  gCodePageError = nullptr;
  bool ok = EnumSystemCodePagesW(CodePageProc, CP_SUPPORTED);
  gCodePages = nullptr;
  // std::exchange clears the stored error as it is thrown.
  if (gCodePageError) std::rethrow_exception(std::exchange(gCodePageError, nullptr));
  // list is replaced only when the enumeration succeeded; after a failure or an exception it is
  // left untouched.
  if (ok) list = std::move(temp);
  return ok;
}

}  // namespace hv
