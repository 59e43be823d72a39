/*
 * Finds, waits for and lists windows of another process, waits for a process to exit, searches
 * child windows by class and caption, and sends messages with a time limit. The waiting helpers
 * poll FindProcessWindow, which walks the top-level windows with one callback that carries its
 * filters and result in a TFind. The waits given a process handle stop early once that process has
 * ended.
 */
#include "support/TestWindows.h"

#include <tlhelp32.h>

namespace hvtest {
namespace {

struct TFind {
  DWORD Pid;
  const wchar_t* Class;
  bool VisibleOnly;
  HWND Skip;
  // Refers to the caller's filter, which lives for the whole walk.
  const TWindowFilter& Accept;
  HWND Wnd = nullptr;
};

BOOL CALLBACK FindWindowProc(HWND wnd, LPARAM lp) {
  auto* f = reinterpret_cast<TFind*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  // The owner process, the skipped window and visibility are checked first, before the class name
  // and the caller's filter.
  if (pid != f->Pid || wnd == f->Skip || (f->VisibleOnly && !IsWindowVisible(wnd))) return TRUE;
  wchar_t cls[64];
  // Class names compare case-sensitively; a null Class accepts any class.
  if (f->Class && (!GetClassNameW(wnd, cls, 64) || lstrcmpW(cls, f->Class) != 0)) return TRUE;
  if (f->Accept && !f->Accept(wnd)) return TRUE;
  f->Wnd = wnd;
  // Returning FALSE stops EnumWindows at the first match, so the earliest window in enumeration
  // order wins.
  return FALSE;
}

}  // namespace

HWND FindProcessWindow(DWORD pid, const wchar_t* cls, bool visibleOnly, HWND skip, const TWindowFilter& accept) {
  TFind f{pid, cls, visibleOnly, skip, accept};
  EnumWindows(FindWindowProc, reinterpret_cast<LPARAM>(&f));
  return f.Wnd;
}

HWND WaitForProcessWindow(DWORD pid, const wchar_t* cls, bool visibleOnly, HWND skip, const TWindowFilter& accept) {
  // 400 tries 50 ms apart: about 20 seconds before it gives up with null.
  for (int i = 0; i < 400; ++i) {
    if (HWND wnd = FindProcessWindow(pid, cls, visibleOnly, skip, accept)) return wnd;
    Sleep(50);
  }
  return nullptr;
}

HWND WaitForCaption(DWORD pid, const std::wstring& caption, HANDLE process) {
  const TWindowFilter hasCaption = [&](HWND wnd) {
    wchar_t text[256];
    return GetWindowTextW(wnd, text, 256) > 0 && caption == text;
  };
  // Up to 600 tries, about 30 seconds; once the process has exited the wait ends at once with
  // null.
  for (int i = 0; i < 600; ++i) {
    if (HWND wnd = FindProcessWindow(pid, nullptr, true, nullptr, hasCaption)) return wnd;
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) break;
  }
  return nullptr;
}

bool WaitHidden(HWND wnd, HANDLE process) {
  // Each pass waits up to 50 ms on the process handle, so an exited process ends the loop; the
  // result still comes from the window's own state.
  for (int i = 0; i < 600 && IsWindow(wnd) && IsWindowVisible(wnd); ++i)
    if (WaitForSingleObject(process, 50) == WAIT_OBJECT_0) break;
  return !IsWindow(wnd) || !IsWindowVisible(wnd);
}

std::wstring ProcessWindowsText(DWORD pid) {
  struct TList {
    DWORD Pid;
    std::wstring Text;
  } list{pid, {}};
  EnumWindows(
      [](HWND wnd, LPARAM lp) -> BOOL {
        auto* l = reinterpret_cast<TList*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        if (owner != l->Pid) return TRUE;
        wchar_t cls[64] = L"", caption[128] = L"";
        GetClassNameW(wnd, cls, 64);
        GetWindowTextW(wnd, caption, 128);
        // One line per top-level window of the process: class, caption in quotes, visible or
        // hidden, and "disabled" when it is.
        l->Text += std::wstring(cls) + L" \"" + caption + L"\"" + (IsWindowVisible(wnd) ? L" visible" : L" hidden") +
                   (IsWindowEnabled(wnd) ? L"" : L" disabled") + L"\n";
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&list));
  return list.Text;
}

DWORD WaitForExit(HANDLE process, DWORD pid, DWORD ms) {
  auto endChildren = [pid] {
    bool any = false;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof(e);
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
      // Only a winedbg.exe started by the process counts; its presence is taken as a crash, and
      // the debugger is ended.
      if (e.th32ParentProcessID != pid || lstrcmpiW(e.szExeFile, L"winedbg.exe") != 0) continue;
      any = true;
      if (HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID)) {
        TerminateProcess(child, 1);
        CloseHandle(child);
      }
    }
    CloseHandle(snap);
    return any;
  };
  // Polls in 100 ms steps that waited counts, so with ms at 1000 the process is ended after about
  // 1.1 seconds.
  for (DWORD waited = 0; WaitForSingleObject(process, 100) == WAIT_TIMEOUT; waited += 100) {
    const bool crashed = endChildren();
    if (crashed || waited >= ms) {
      // Exit code 99 is forced and the process gets up to 10 seconds to end; the caller receives
      // kCrashed or kTimedOut, never that code.
      TerminateProcess(process, 99);
      WaitForSingleObject(process, 10000);
      return crashed ? kCrashed : kTimedOut;
    }
  }
  // If the exit code cannot be read, kTimedOut is returned.
  DWORD code = kTimedOut;
  GetExitCodeProcess(process, &code);
  return code;
}

std::vector<HWND> FindChildWindows(HWND parent, const wchar_t* cls, const wchar_t* text) {
  struct TSearch {
    const wchar_t *Cls, *Text;
    std::vector<HWND> Found;
  } s{cls, text, {}};
  // EnumChildWindows reaches every descendant, not only direct children; the class compares
  // case-insensitively, the text exactly, and a null text matches any.
  EnumChildWindows(
      parent,
      [](HWND wnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<TSearch*>(lp);
        wchar_t c[64], t[256];
        GetClassNameW(wnd, c, 64);
        GetWindowTextW(wnd, t, 256);
        if (lstrcmpiW(c, s->Cls) == 0 && (!s->Text || lstrcmpW(t, s->Text) == 0)) s->Found.push_back(wnd);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.Found;
}

HWND FindChildWindow(HWND parent, const wchar_t* cls, const wchar_t* text) {
  const std::vector<HWND> found = FindChildWindows(parent, cls, text);
  // The first match in enumeration order, or null.
  return found.empty() ? nullptr : found.front();
}

::testing::AssertionResult SendWithin(const char* what, HWND wnd, UINT msg, WPARAM wp, LPARAM lp, DWORD ms,
                                      DWORD_PTR* answer) {
  DWORD_PTR result = 0;
  // Cleared first, so that the error read after a failed send comes from this call.
  SetLastError(0);
  if (SendMessageTimeoutW(wnd, msg, wp, lp, SMTO_NORMAL, ms, &result)) {
    // answer is optional and is written only on success.
    if (answer) *answer = result;
    return ::testing::AssertionSuccess();
  }
  const DWORD error = GetLastError();
  if (error == ERROR_TIMEOUT) return ::testing::AssertionFailure() << what << ": no answer within " << ms << " ms";
  return ::testing::AssertionFailure() << what << ": failed (error " << error << ")";
}

}  // namespace hvtest
