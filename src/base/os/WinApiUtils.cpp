/*
 * Wraps Windows calls that report the user, the computer, folders, the OS version and bitness,
 * file version resources and running processes, turning most failures into an empty string or
 * false. Functions that may be missing are found by name through Lookup. The optional set is
 * looked up once, on the first use of OptionalFunctions; the others are looked up on each call,
 * from a module loaded for that call. LoadLibrarySilent loads those DLLs with error boxes and
 * floating-point exceptions held off. AddVisibleWindow keeps exceptions inside EnumWindows, and
 * GetVisibleWindowTitles raises them again after it returns.
 */
#include "base/os/WinApiUtils.h"

#include <tlhelp32.h>

#include <cfloat>
#include <exception>
#include <iterator>
#include <vector>

#include "base/text/ExtSysUtils.h"
#include "winui/Handles.h"
#include "base/text/PathUtils.h"

namespace hv {

namespace {

// Sets fn to the exported function name, or to null when module is null or lacks that export, so
// callers only test fn. The cast through void* turns the FARPROC into the typed pointer.
template <class Fn>
void Lookup(HMODULE module, const char* name, Fn& fn) {
  fn = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// advapi32 and kernel32 are taken with GetModuleHandleW, which loads nothing, so a function of a
// module not yet loaded stays null.
TOptionalFunctions LookupOptionalFunctions() {
  TOptionalFunctions f;
  Lookup(GetModuleHandleW(L"advapi32.dll"), "CreateProcessWithLogonW", f.CreateProcessWithLogonW);
  // powrprof stays loaded for the life of the process.
  HMODULE powrprof = LoadLibrarySilent(L"powrprof.dll", SEM_NOOPENFILEERRORBOX);
  Lookup(powrprof, "SetSuspendState", f.SetSuspendState);
  Lookup(powrprof, "GetPwrCapabilities", f.GetPwrCapabilities);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  Lookup(kernel, "FindFirstStreamW", f.FindFirstStreamW);
  Lookup(kernel, "FindNextStreamW", f.FindNextStreamW);
  Lookup(kernel, "GetTickCount64", f.GetTickCount64);
  Lookup(kernel, "QueryFullProcessImageNameW", f.QueryFullProcessImageNameW);
  return f;
}

// Version strings are read at their full stored length, which can include the terminating null.
// This drops it along with trailing blanks and control characters.
std::wstring TrimRight(std::wstring s) {
  while (!s.empty() && s.back() <= L' ') s.pop_back();
  return s;
}

// Empty when expansion fails or needs more than 1024 characters; n is the size needed, counting
// the terminator.
std::wstring ExpandVariable(const wchar_t* reference) {
  wchar_t buf[1024];
  DWORD n = ExpandEnvironmentStringsW(reference, buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n > std::size(buf)) return L"";
  std::wstring s(buf);
  // An unknown variable is left as it stands.
  return s == reference ? std::wstring() : s;
}

}  // namespace

// A function-local static: the lookup runs once, on the first call, and every caller shares the
// same object, whose pointers can be changed afterwards.
TOptionalFunctions& OptionalFunctions() {
  static TOptionalFunctions functions = LookupOptionalFunctions();
  return functions;
}

std::wstring GetCurrentUserName() {
  wchar_t buf[1024];
  DWORD n = static_cast<DWORD>(std::size(buf));
  // Empty when the call fails, including when the name does not fit in 1024 characters.
  return GetUserNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

bool TryGetUserNameEx(int format, std::wstring& name) {
  // Secur32.dll is loaded and searched on every call. The result is false when the DLL or the
  // function is missing or the call fails, and name is then left as it was.
  TModule secur(LoadLibrarySilent(L"Secur32.dll", SEM_NOOPENFILEERRORBOX));
  if (!secur) return false;
  using Fn = BOOLEAN(WINAPI*)(int, LPWSTR, PULONG);
  Fn fn = nullptr;
  Lookup(secur.Get(), "GetUserNameExW", fn);
  if (!fn) return false;
  wchar_t buf[1024];
  ULONG n = static_cast<ULONG>(std::size(buf));
  if (!fn(format, buf, &n)) return false;
  name = buf;
  return true;
}

std::wstring GetQualifiedUserName() {
  std::wstring name;
  if (TryGetUserNameEx(2 /* NameSamCompatible */, name)) return name;
  return GetCurrentUserName();
}

std::wstring GetLocalComputerName() {
  wchar_t buf[1024];
  DWORD n = static_cast<DWORD>(std::size(buf));
  return GetComputerNameW(buf, &n) ? std::wstring(buf) : std::wstring();
}

std::wstring GetWindowsDir() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buf, static_cast<UINT>(std::size(buf)));
  // When it fits, n counts characters without the terminator; a value at or above the buffer size
  // is the size needed, so it is treated as a failure.
  return n && n < std::size(buf) ? std::wstring(buf, n) : std::wstring();
}

std::wstring GetAllUsersProfileDir() {
  std::wstring dir = ExpandVariable(L"%ALLUSERSPROFILE%");
  return dir.empty() ? GetWindowsDir() : dir;
}

// ExpandVariable gives empty when PUBLIC is undefined, because the unexpanded reference comes back
// equal to its input.
std::wstring GetPublicDir() { return IsNT4OrLater() ? ExpandVariable(L"%PUBLIC%") : std::wstring(); }

// Every Windows this suite runs on is of the NT platform.
bool IsNT4OrLater() { return WindowsMajorVersion() >= 4; }
bool IsWin2000OrLater() { return WindowsMajorVersion() >= 5; }
bool IsVistaOrLater() { return WindowsMajorVersion() >= 6; }

// GetNativeSystemInfo reports the machine's architecture even to a 32-bit process under WOW64.
// Systems without it count as 32-bit.
bool IsWindows64Bit() {
  decltype(&::GetNativeSystemInfo) fn = nullptr;
  Lookup(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo", fn);
  if (!fn) return false;
  SYSTEM_INFO si{};
  fn(&si);
  return si.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
}

bool IsProcess64Bit() {
  BOOL wow = FALSE;
  // A 32-bit process on 64-bit Windows runs under WOW64, so a true wow means 32-bit; a failed
  // IsWow64Process also gives false.
  return IsWindows64Bit() && IsWow64Process(GetCurrentProcess(), &wow) && !wow;
}

// False before Windows 2000, with info untouched. After that check info is cleared, so every later
// false leaves all its fields empty.
bool ReadFileVersionInfo(std::wstring_view fileName, TFileVersionInfo& info) {
  if (!IsWin2000OrLater()) return false;
  info = TFileVersionInfo{};
  const std::wstring name(fileName);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(name.c_str(), 0, size, block.data())) return false;

  void* value = nullptr;
  UINT len = 0;
  // The first translation entry holds two WORDs; printed as eight hex digits they name the string
  // table. For example, 0x0409 and 0x04B0 give the prefix \StringFileInfo\040904B0\.
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &len) || !value || len < 4) return false;
  const WORD* translation = static_cast<const WORD*>(value);
  const std::wstring prefix = SafeFormat(L"\\StringFileInfo\\%.4X%.4X\\", translation[0], translation[1]);

  // Entries with a null field are never queried; they have no place in TFileVersionInfo.
  static const struct {
    const wchar_t* key;
    std::wstring TFileVersionInfo::*field;
  } keys[] = {
      {L"CompanyName", &TFileVersionInfo::Company},
      {L"FileDescription", &TFileVersionInfo::Description},
      {L"FileVersion", &TFileVersionInfo::Version},
      {L"InternalName", &TFileVersionInfo::InternalName},
      {L"LegalCopyright", &TFileVersionInfo::Copyright},
      {L"Comments", &TFileVersionInfo::Comments},
      {L"LegalTradeMarks", nullptr},
      {L"OriginalFileName", nullptr},
      {L"ProductName", &TFileVersionInfo::ProductName},
      {L"ProductVersion", &TFileVersionInfo::ProductVersion},
      {L"PrivateBuild", nullptr},
      {L"SpecialBuild", nullptr},
  };
  for (const auto& k : keys) {
    if (!k.field) continue;
    // A key the table lacks, or an empty value, leaves its field empty.
    if (VerQueryValueW(block.data(), (prefix + k.key).c_str(), &value, &len) && value && len > 0)
      info.*k.field = TrimRight(std::wstring(static_cast<const wchar_t*>(value), len));
  }
  return true;
}

std::wstring GetFileVersionText(std::wstring_view fileName, std::wstring_view defaultText) {
  TFileVersionInfo info;
  if (!ReadFileVersionInfo(fileName, info) || info.Version.empty()) return std::wstring(defaultText);
  // Only the part after the last dot is dropped; a version without a dot is returned whole.
  size_t dot = info.Version.rfind(L'.');
  return dot == std::wstring::npos ? info.Version : info.Version.substr(0, dot);
}

// Empty when kernel32 lacks QueryFullProcessImageNameW or the process cannot be opened with
// limited query rights.
std::wstring GetProcessImagePath(DWORD processId) {
  auto query = OptionalFunctions().QueryFullProcessImageNameW;
  if (!query) return L"";
  TKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
  if (!process) return L"";
  wchar_t buf[1024];
  DWORD n = static_cast<DWORD>(std::size(buf));
  return query(process.Get(), 0, buf, &n) ? std::wstring(buf, n) : std::wstring();
}

bool IsProcessRunning(std::wstring_view name, bool byPath) {
  TFileHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  // In path mode process ID 0 is skipped. A process whose path cannot be read gives an empty
  // string and is passed over rather than matched.
  for (BOOL ok = Process32FirstW(snapshot.Get(), &entry); ok; ok = Process32NextW(snapshot.Get(), &entry)) {
    std::wstring compared;
    if (!byPath)
      compared = entry.szExeFile;
    else if (entry.th32ProcessID != 0)
      compared = GetProcessImagePath(entry.th32ProcessID);
    if (!compared.empty() && SameFileName(compared, name)) return true;
  }
  return false;
}

// Only the calling thread's error mode is changed, and the old mode is put back after the load.
HMODULE LoadLibrarySilent(std::wstring_view name, UINT errorMode) {
  const std::wstring library(name);
  // The thread's own error mode: threads loading at once cannot leave the process's mode changed.
  DWORD oldMode = 0;
  SetThreadErrorMode(errorMode, &oldMode);
  // _controlfp(0, 0) reads the control word without changing it. The load runs with these four
  // exceptions masked, and then the saved mask is restored, so code run during the load cannot
  // raise them in the caller.
  unsigned oldMask = _controlfp(0, 0);
  _controlfp(oldMask | _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW | _EM_UNDERFLOW, _MCW_EM);
  HMODULE module = LoadLibraryW(library.c_str());
  _controlfp(oldMask, _MCW_EM);
  SetThreadErrorMode(oldMode, nullptr);
  return module;
}

bool SetSystemSuspendState(bool hibernate, bool forceCritical, bool disableWakeEvent) {
  auto fn = OptionalFunctions().SetSuspendState;
  return fn && fn(hibernate, forceCritical, disableWakeEvent);
}

// user32 is loaded through LoadLibrarySilent on each call; false when ShutdownBlockReasonDestroy
// is missing or fails.
bool DestroyShutdownBlockReason(HWND window) {
  TModule user32(LoadLibrarySilent(L"user32.dll", SEM_NOOPENFILEERRORBOX));
  decltype(&::ShutdownBlockReasonDestroy) fn = nullptr;
  Lookup(user32.Get(), "ShutdownBlockReasonDestroy", fn);
  return fn && fn(window);
}

namespace {
// Carries the output list and the first exception through EnumWindows' LPARAM.
struct TVisibleWindows {
  std::vector<std::pair<std::wstring, HWND>>* List;
  std::exception_ptr Error;
};

// No exception crosses the enumeration: it stops it and is raised again after.
BOOL CALLBACK AddVisibleWindow(HWND wnd, LPARAM lp) {
  auto* e = reinterpret_cast<TVisibleWindows*>(lp);
  try {
    if (!IsWindowVisible(wnd)) return TRUE;
    HWND owner = GetWindow(wnd, GW_OWNER);
    // Windows owned by anything but the desktop are skipped, and tool windows count only when they
    // also have WS_EX_APPWINDOW.
    if (owner && owner != GetDesktopWindow()) return TRUE;
    const LONG_PTR ex = GetWindowLongPtrW(wnd, GWL_EXSTYLE);
    if ((ex & WS_EX_TOOLWINDOW) && !(ex & WS_EX_APPWINDOW)) return TRUE;
    wchar_t title[1025];
    // Titles longer than 1024 characters are cut, and windows without a title are left out.
    const int n = GetWindowTextW(wnd, title, static_cast<int>(std::size(title)));
    if (n > 0) e->List->emplace_back(std::wstring(title, static_cast<size_t>(n)), wnd);
    return TRUE;
  } catch (...) {
    e->Error = std::current_exception();
    return FALSE;
  }
}
}  // namespace

// list is appended to, not cleared. When an exception is raised again, the entries added before it
// stay in list.
bool GetVisibleWindowTitles(std::vector<std::pair<std::wstring, HWND>>& list) {
  TVisibleWindows e{&list, nullptr};
  const bool ok = EnumWindows(AddVisibleWindow, reinterpret_cast<LPARAM>(&e)) != FALSE;
  if (e.Error) std::rethrow_exception(e.Error);
  return ok;
}

}  // namespace hv
