// Start-up of the three programs against a bare Win32 window (StartHello), measured in one run: from
// CreateProcess until the program's main window is visible and it and its children have no region
// left to paint. Rounds take the programs in turn, so load changes hit every row alike. StartFloor
// shows what a window with the programs' manifest and 50 common controls takes by itself.
//   scripts/start-bench.sh [runs [program]]   (default 10 runs of all; the programs beside StartBench.exe)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchLoad.h"

namespace {

using Clock = std::chrono::steady_clock;
// Every poll asks the wineserver, which serves one request at a time: polled each millisecond, a
// program with many windows was slowed by its own measurement.
constexpr DWORD kPollMs = 4;

struct TProgramRow {
  const wchar_t* Exe;
  const wchar_t* Args;
  std::vector<double> Ms;
  int Failed = 0;
};

std::wstring BinDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  std::wstring f(buf, n);
  return f.substr(0, f.rfind(L'\\') + 1);
}

struct TFind {
  DWORD Pid;
  HWND Wnd;
};

BOOL CALLBACK FindMain(HWND wnd, LPARAM lp) {
  auto* f = reinterpret_cast<TFind*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (pid != f->Pid || !IsWindowVisible(wnd) || GetWindow(wnd, GW_OWNER)) return TRUE;
  if ((GetWindowLongW(wnd, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) return TRUE;
  f->Wnd = wnd;
  return FALSE;
}

BOOL CALLBACK CollectChild(HWND wnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(wnd);
  return TRUE;
}

bool ChildPending(HWND wnd) { return IsWindowVisible(wnd) && GetUpdateRect(wnd, nullptr, FALSE); }

// Whether the main window and all its children have painted. Checking every child at every poll
// kept the wineserver busy for a program with many controls and slowed its start: a poll resumes at
// the first child that was still to paint, and only a last pass looks at them all again.
struct TPaintWatch {
  std::vector<HWND> Children;
  size_t Next = 0;
  bool Listed = false;

  bool Painted(HWND wnd) {
    if (GetUpdateRect(wnd, nullptr, FALSE)) return false;
    if (!Listed) {
      EnumChildWindows(wnd, CollectChild, reinterpret_cast<LPARAM>(&Children));
      Listed = true;
    }
    while (Next < Children.size() && !ChildPending(Children[Next])) ++Next;
    if (Next < Children.size()) return false;
    for (size_t i = 0; i < Children.size(); ++i)
      if (ChildPending(Children[i])) {
        Next = i;
        return false;
      }
    return true;
  }
};

void WaitForEnd(const std::wstring& exe, const PROCESS_INFORMATION& pi, HWND wnd) {
  if (wnd) PostMessageW(wnd, WM_CLOSE, 0, 0);
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "%ls did not end after WM_CLOSE; terminated\n", exe.c_str());
    TerminateProcess(pi.hProcess, 1);
    WaitForSingleObject(pi.hProcess, 5000);
  }
}

// Milliseconds from start to painted main window; negative when none came within 30 s.
double StartOnce(const std::wstring& exe, const std::wstring& args) {
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  const auto t0 = Clock::now();
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %ls (%lu)\n", exe.c_str(), GetLastError());
    return -1;
  }
  TFind f{pi.dwProcessId, nullptr};
  TPaintWatch paint;
  double ms = -1;
  while (std::chrono::duration<double>(Clock::now() - t0).count() < 30) {
    if (!f.Wnd) EnumWindows(FindMain, reinterpret_cast<LPARAM>(&f));
    if (f.Wnd && paint.Painted(f.Wnd)) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    if (WaitForSingleObject(pi.hProcess, kPollMs) == WAIT_OBJECT_0) break;
  }
  WaitForEnd(exe, pi, f.Wnd);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ms;
}

// The floor's row names its number of controls.
std::wstring Label(const TProgramRow& r) {
  return r.Args[0] && r.Args[0] != L'/' ? std::wstring(r.Exe) + L" " + r.Args : std::wstring(r.Exe);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int runs = argc > 1 ? std::max(1, _wtoi(argv[1])) : 10;
  std::vector<TProgramRow> rows = {
      {L"StartHello.exe", L"", {}},
      // The floor of a window with the programs' manifest and as many controls as they have.
      {L"StartFloor.exe", L"50", {}},
      {L"QlBackup.exe", L"/lang:en", {}},
      {L"HvStarter.exe", L"/lang:en", {}},
      {L"HvWatchdog.exe", L"/lang:en", {}},
  };
  if (argc > 2) {  // the anchor and one program
    const std::wstring only = std::wstring(argv[2]) + L".exe";
    std::vector<TProgramRow> kept(rows.begin(), rows.begin() + 2);  // the anchor and the floor
    for (size_t i = 2; i < rows.size(); ++i)
      if (_wcsicmp(rows[i].Exe, only.c_str()) == 0) kept.push_back(rows[i]);
    rows = kept;
  }
  const std::wstring dir = BinDir();
  // Without the engine beside it QlBackup shows an error box instead of its main window.
  if (GetFileAttributesW((dir + L"Harvane.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "no Harvane.exe beside StartBench.exe (build the harvane_standin target)\n");
    return 2;
  }
  std::printf("load before: %s\n", LoadAverage().c_str());
  for (auto& r : rows) StartOnce(dir + r.Exe, r.Args);  // warm-up: files cached, wineserver warm
  for (int i = 0; i < runs; ++i) {
    for (auto& r : rows) {
      double ms = StartOnce(dir + r.Exe, r.Args);
      if (ms < 0)
        ++r.Failed;
      else
        r.Ms.push_back(ms);
    }
  }
  const double anchor = Median(rows[0].Ms);
  std::printf("start to painted main window, median of %d (best, worst); anchor %ls\n", runs, rows[0].Exe);
  for (const auto& r : rows) {
    if (r.Ms.empty()) {
      std::printf("%-18ls no window\n", Label(r).c_str());
      continue;
    }
    const double m = Median(r.Ms);
    std::printf("%-18ls %7.1f ms (%6.1f, %6.1f)  anchor %6.1f ms  ratio %.2f%s\n", Label(r).c_str(), m,
                *std::min_element(r.Ms.begin(), r.Ms.end()), *std::max_element(r.Ms.begin(), r.Ms.end()), anchor,
                anchor > 0 ? m / anchor : 0.0, r.Failed ? "  (some runs showed no window)" : "");
  }
  std::printf("load after: %s\n", LoadAverage().c_str());
  return 0;
}
