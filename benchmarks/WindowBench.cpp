// HvWatchdog's window under a load of changes, as a process: about 3,100 changed files every 5 s in
// two watched folders, a run every 5 s, and the window asked with WM_NULL every 0.5 s. Each run starts
// the program twice on fresh folders, once with its window shown and once hidden in the tray, and
// prints the longest answer and the answers over 0.5 s of each; the medians over the runs at the end.
//   wine build/bin/WindowBench.exe [seconds per start (30) [runs (5)]]
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "BenchJob.h"
#include "BenchLoad.h"
#include "base/settings/IniFileUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Ends the benchmark with exit code 1 and the last error for any setup step it cannot go on
// without.
void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s (%lu)\n", what, GetLastError());
    std::exit(1);
  }
}

// Depth first: each folder is emptied before RemoveDirectoryW, and failures are ignored.
void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      const std::wstring p = dir + L"\\" + n;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(p);
      } else {
        // Clears attributes such as read-only that would make DeleteFileW fail.
        SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(p.c_str());
      }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(dir.c_str());
}

// The suite's settings folder, pointed at the benchmark's and put back afterwards.
class TSettingsFolder {
 public:
  explicit TSettingsFolder(const std::wstring& dir) {
    Check(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\HarvaneSix", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &FKey,
                          nullptr) == ERROR_SUCCESS,
          "settings key");
    wchar_t old[MAX_PATH] = L"";
    DWORD size = sizeof(old);
    // The value is kept only when it was read; otherwise the destructor deletes IniPath instead of
    // restoring it.
    FHadOld = RegQueryValueExW(FKey, L"IniPath", nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == 0;
    if (FHadOld) FOld = old;
    Set(dir);
  }
  // Puts the user's IniPath back as it was, whether or not the benchmark ended cleanly.
  ~TSettingsFolder() {
    if (FHadOld)
      Set(FOld);
    else
      RegDeleteValueW(FKey, L"IniPath");
    RegCloseKey(FKey);
  }

 private:
  void Set(const std::wstring& dir) {
    // The size is in bytes and includes the terminating null: a 10-character path gives 22.
    RegSetValueExW(FKey, L"IniPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                   static_cast<DWORD>((dir.size() + 1) * 2));
  }
  HKEY FKey = nullptr;
  std::wstring FOld;
  bool FHadOld = false;
};

// Two watched folders, plain copies, a run every 5 s, the daily log written.
void WriteSettings(const std::wstring& work, const std::wstring (&src)[2]) {
  // Writes Harvane.ini with the log folder and HvWatchdog.ini with a 5 s interval, logging on and
  // two monitors, each with its own job, source and destination.
  const std::wstring settings = work + L"\\settings", logs = work + L"\\logs";
  CreateDirectoryW(settings.c_str(), nullptr);
  CreateDirectoryW(logs.c_str(), nullptr);
  auto main = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\Harvane.ini", true);
  main.WriteString(L"Config", L"ProtDir", logs);
  main.UpdateFile();
  auto ini = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\HvWatchdog.ini", true);
  ini.WriteString(L"Config", L"Interval", L"5");
  ini.WriteString(L"Config", L"WriteLog", L"1");
  ini.WriteString(L"Config", L"Count", L"2");
  for (int i = 0; i < 2; ++i) {
    const std::wstring dest = work + L"\\dest" + std::to_wstring(i), job = work + L"\\job" + std::to_wstring(i) + L".buj";
    CreateDirectoryW(src[i].c_str(), nullptr);
    CreateDirectoryW(dest.c_str(), nullptr);
    WriteBenchJob(job, src[i], dest);
    // Gives Monitor00 and Monitor01.
    const std::wstring section = L"Monitor0" + std::to_wstring(i);
    ini.WriteString(section, L"BackupTask", job);
    ini.WriteString(section, L"Directory", src[i]);
  }
  ini.UpdateFile();
}

// Returns the first top-level window of the process with class HvForm whose title holds the
// monitoring text; the callback returns FALSE once one is found, which stops EnumWindows.
HWND FindMainWindow(DWORD pid) {
  struct TSeek {
    DWORD Pid;
    HWND Found = nullptr;
  } seek{pid};
  EnumWindows(
      [](HWND wnd, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<TSeek*>(lp);
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        wchar_t cls[32] = L"", text[256] = L"";
        GetClassNameW(wnd, cls, 32);
        GetWindowTextW(wnd, text, 256);
        if (owner == s->Pid && lstrcmpW(cls, L"HvForm") == 0 &&
            std::wstring(text).find(L"File change monitoring") != std::wstring::npos)
          s->Found = wnd;
        return s->Found == nullptr;
      },
      reinterpret_cast<LPARAM>(&seek));
  return seek.Found;
}

// Count is every probe, Slow those over 0.5 s, Longest in seconds (60 for an unanswered probe),
// Changes the files the load thread attempted.
struct TAnswers {
  size_t Count = 0, Slow = 0, Changes = 0;
  double Longest = 0;
};

// Changes about 3,100 files every 5 s, in steps of 100 ms, half in each folder; new files in folders
// of 500, so that the tree grows as the run goes on.
void WriteLoad(const std::wstring (&src)[2], const std::atomic<bool>& stop, size_t& written) {
  const std::string data(2000, 'd');
  auto next = Clock::now();
  while (!stop) {
    // 31 files per 100 ms step, about 310 a second. Even counts go to src0 and odd to src1; n is
    // the index within that folder, so written 1001 gives src1, n 500, new subfolder d1.
    for (int k = 0; k < 31; ++k, ++written) {
      const std::wstring& dir = src[written % 2];
      const size_t n = written / 2;
      const std::wstring sub = dir + L"\\d" + std::to_wstring(n / 500);
      if (n % 500 == 0) CreateDirectoryW(sub.c_str(), nullptr);
      const std::wstring name = sub + L"\\f" + std::to_wstring(n) + L".dat";
      HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      // A failed create still advances written, so that name is never retried.
      if (h == INVALID_HANDLE_VALUE) continue;
      DWORD put = 0;
      WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr);
      CloseHandle(h);
    }
    // Steps follow a fixed schedule, so the time the writes took does not add up; a late step
    // makes sleep_until return at once.
    next += std::chrono::milliseconds(100);
    std::this_thread::sleep_until(next);
  }
}

TAnswers RunOnce(const std::wstring& exe, const std::wstring& work, bool shown, double seconds) {
  CreateDirectoryW(work.c_str(), nullptr);
  const std::wstring src[2] = {work + L"\\src0", work + L"\\src1"};
  WriteSettings(work, src);
  // Must outlive the process: it is restored only when RunOnce returns.
  TSettingsFolder folder(work + L"\\settings");
  std::wstring cmd = L"\"" + exe + L"\" /lang:en /force" + (shown ? L"" : L" /hide");
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  Check(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi),
        "start HvWatchdog");
  HWND main = nullptr;
  // Waits up to 60 s; a shown start counts only once the window is visible.
  for (int i = 0; i < 600 && !main; ++i) {
    Sleep(100);
    main = FindMainWindow(pi.dwProcessId);
    if (main && shown && !IsWindowVisible(main)) main = nullptr;
  }
  Check(main != nullptr, "the main window");
  Sleep(1000);  // monitoring has started

  TAnswers a;
  std::atomic<bool> stop = false;
  // Changes is written only by the load thread and read only after join.
  std::thread load([&] { WriteLoad(src, stop, a.Changes); });
  const auto start = Clock::now();
  while (Seconds(start, Clock::now()) < seconds) {
    const auto t0 = Clock::now();
    DWORD_PTR result = 0;
    // Blocks until the window's thread handles WM_NULL, so the time is how long its message loop
    // was busy.
    const bool answered = SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result) != 0;
    const double d = answered ? Seconds(t0, Clock::now()) : 60;
    ++a.Count;
    if (d > 0.5) ++a.Slow;
    a.Longest = std::max(a.Longest, d);
    // Probes are 0.5 s apart plus the answer time, so slow answers mean fewer probes.
    Sleep(500);
  }
  stop = true;
  load.join();
  // Ended without WM_CLOSE, so it writes nothing on exit into the folder about to be removed.
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  RemoveTree(work);
  return a;
}

// Takes the upper middle for an even count: {1, 2, 3, 4} gives 3.
template <class T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const double seconds = argc > 1 ? _wtof(argv[1]) : 30;
  const int runs = argc > 2 ? _wtoi(argv[2]) : 5;
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring exe = path;
  // HvWatchdog.exe is expected beside WindowBench.exe.
  exe = exe.substr(0, exe.rfind(L'\\')) + L"\\HvWatchdog.exe";
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  // One folder name for every start; RunOnce removes it at its end, so each start begins on fresh
  // folders.
  const std::wstring work = std::wstring(tmp) + L"hvwindowbench-" + std::to_wstring(GetCurrentProcessId());
  std::printf("window answers under load: %.0f s per start, %d runs; load before: %s\n", seconds, runs,
              LoadAverage().c_str());
  std::vector<double> longest[2];
  std::vector<size_t> slow[2];
  const char* look[2] = {"shown", "hidden"};
  for (int r = 0; r < runs; ++r)
    for (int s = 0; s < 2; ++s) {
      const TAnswers a = RunOnce(exe, work, s == 0, seconds);
      longest[s].push_back(a.Longest);
      slow[s].push_back(a.Slow);
      std::printf("run %d, window %s: %zu answers, %zu over 0.5 s, longest %.2f s (%zu changes; load %s)\n", r + 1,
                  look[s], a.Count, a.Slow, a.Longest, a.Changes, LoadAverage().c_str());
      // Each run's line appears at once while the next start runs.
      std::fflush(stdout);
    }
  for (int s = 0; s < 2; ++s)
    std::printf("window %s: longest answer %.2f s, %zu answers over 0.5 s (medians of %d runs)\n", look[s],
                Median(longest[s]), Median(slow[s]), runs);
  std::printf("load after: %s\n", LoadAverage().c_str());
  return 0;
}
