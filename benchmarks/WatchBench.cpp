// The watchdog's monitoring, measured in one run:
//   change-to-pending: a file written in a watched folder until its name is pending (median);
//   a burst of 10,000 changed files: every name pending, then the run copies them, files per second
//   against CopyFileW of the same files;
//   100,000 and 200,000 pending names held, saved and read back (the ratio shows the growth);
//   10,000 changed names through a file filter that gives up on each, beside an ordinary filter:
//   until every name is decided, and the longest the message loop was held (medians of five runs);
//   the log box: one run's lines after 1,000 and after 200,000 logged lines, against the lines
//   appended one by one to a box that keeps them all;
//   a tree 1,000 folders deep moved into a watched folder: until every file is pending, and the
//   longest the message loop was held.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "BenchJob.h"
#include "BenchLoad.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/LogTail.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "hvwatchdog/Monitoring.h"
#include "hvwatchdog/WdSettings.h"
#include "winui/SyncCall.h"

namespace {

using namespace hv;
using Clock = std::chrono::steady_clock;

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "benchmark failed: %s (%lu)\n", what, GetLastError());
    std::exit(1);
  }
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

bool PumpUntil(const std::function<bool()>& done, double timeout) {
  const auto start = Clock::now();
  while (!done()) {
    if (Seconds(start, Clock::now()) > timeout) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    Pump();
  }
  return true;
}

// Pumps until done or timeout seconds after start; the longest one message held the loop, in seconds.
double HeldWhilePumping(const std::function<bool()>& done, Clock::time_point start, double timeout) {
  double held = 0;
  while (!done() && Seconds(start, Clock::now()) < timeout) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const auto d0 = Clock::now();
      DispatchMessageW(&msg);
      held = std::max(held, Seconds(d0, Clock::now()));
    }
  }
  return held;
}

void WriteSmall(const std::wstring& name, const std::string& data) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Check(h != INVALID_HANDLE_VALUE, "create file");
  DWORD put = 0;
  Check(WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &put, nullptr), "write file");
  CloseHandle(h);
}

void RemoveTree(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(LongPathXL(dir + L"\\*").c_str(), &fd);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring n = fd.cFileName;
      if (n == L"." || n == L"..") continue;
      std::wstring p = dir + L"\\" + n;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(p);
      else
        DeleteFileW(LongPathXL(p).c_str());
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  RemoveDirectoryW(LongPathXL(dir).c_str());
}


double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void ChangeToPending(const std::wstring& work) {
  const std::wstring src = work + L"\\latency", dest = work + L"\\latency-dest", job = work + L"\\latency.buj";
  CreateDirectoryW(src.c_str(), nullptr);
  CreateDirectoryW(dest.c_str(), nullptr);
  WriteBenchJob(job, src, dest);
  TWdMonitor m;
  m.Tasks.Add(std::make_unique<TMonTask>(job, src));
  std::wstring error;
  Check(m.StartMonitoring(error), "start monitoring");
  std::vector<double> ms;
  for (int i = 0; i < 200; ++i) {
    const size_t before = m.FileCount();
    const auto t0 = Clock::now();
    WriteSmall(src + L"\\f" + std::to_wstring(i) + L".txt", "x");
    Check(PumpUntil([&] { return m.FileCount() > before; }, 10), "change reaches the pending list");
    ms.push_back(Seconds(t0, Clock::now()) * 1000);
  }
  std::printf("change-to-pending: median %.2f ms, best %.2f ms, worst %.2f ms (200 files)\n", Median(ms),
              *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
  m.Close(false);
}

void Burst(const std::wstring& work, int files) {
  const std::wstring src = work + L"\\burst", dest = work + L"\\burst-dest", plain = work + L"\\burst-copyfile";
  const std::wstring job = work + L"\\burst.buj";
  CreateDirectoryW(src.c_str(), nullptr);
  CreateDirectoryW(dest.c_str(), nullptr);
  CreateDirectoryW(plain.c_str(), nullptr);
  WriteBenchJob(job, src, dest);
  TWdMonitor m;
  m.Tasks.Add(std::make_unique<TMonTask>(job, src));
  int overflows = 0;
  m.OnNotice = [&](const std::wstring&) { ++overflows; };
  std::wstring error;
  Check(m.StartMonitoring(error), "start monitoring");
  const std::string data(2000, 'd');
  std::vector<std::wstring> names;
  const auto t0 = Clock::now();
  for (int i = 0; i < files; ++i) {
    const std::wstring sub = L"d" + std::to_wstring(i / 1000);
    if (i % 1000 == 0) CreateDirectoryW((src + L"\\" + sub).c_str(), nullptr);
    names.push_back(sub + L"\\f" + std::to_wstring(i) + L".dat");
    WriteSmall(src + L"\\" + names.back(), data);
    if (i % 64 == 0) Pump();
  }
  const auto t1 = Clock::now();
  const bool all = PumpUntil([&] { return m.FileCount() == static_cast<size_t>(files); }, 300);
  const auto t2 = Clock::now();
  std::printf("burst: %d files written in %.2f s; %s pending %.2f s after the last write (%d watch reports)\n", files,
              Seconds(t0, t1), all ? "all" : "NOT all", Seconds(t1, t2), overflows);
  Check(all, "every name pending");

  const auto c0 = Clock::now();
  m.RunBackup(false);
  Check(PumpUntil([&] { return !m.ReleaseDoneThreads(); }, 600), "run ends");
  const double run = Seconds(c0, Clock::now());
  // A late report of the last writes may make a name pending again: what counts is the copies.
  for (const auto& n : names)
    Check(GetFileAttributesW(BackupTargetName(dest + L"\\", L"", src + L"\\" + n, 0).c_str()) != INVALID_FILE_ATTRIBUTES,
          "every file copied");
  const size_t again = m.FileCount();

  const auto p0 = Clock::now();
  for (int d = 0; d <= (files - 1) / 1000; ++d) CreateDirectoryW((plain + L"\\d" + std::to_wstring(d)).c_str(), nullptr);
  for (const auto& n : names) Check(CopyFileW((src + L"\\" + n).c_str(), (plain + L"\\" + n).c_str(), FALSE), "CopyFileW");
  const double base = Seconds(p0, Clock::now());
  // The engine alone in the same layout, one copy at a time as the backup thread did.
  const std::wstring engine = work + L"\\burst-engine";
  CreateDirectoryW(engine.c_str(), nullptr);
  const auto e0 = Clock::now();
  {
    TCopyPool pool(1);
    for (int d = 0; d <= (files - 1) / 1000; ++d)
      CreateDirectoryW((engine + L"\\d" + std::to_wstring(d)).c_str(), nullptr);
    for (const auto& n : names) {
      TWinCopyThread t(src + L"\\" + n, engine + L"\\" + n, CopyOptions({coOverwrite, coAttributes, coTimeStamp}),
                       0x80000, kPriorityNormal);
      t.RunHere(pool);
      Check(t.ErrorCode() == 0, "engine copy");
    }
  }
  const double alone = Seconds(e0, Clock::now());
  std::printf("burst run: %.0f files/s; CopyFileW %.0f files/s; ratio %.2f (%zu pending again)\n", files / run,
              files / base, base / run, again);
  std::printf("burst, engine alone one at a time: %.0f files/s; ratio to CopyFileW %.2f\n", files / alone,
              base / alone);
  m.Close(false);
}

void PendingNames(const std::wstring& work, int count) {
  std::vector<std::wstring> names;
  std::mt19937 rng(7);
  for (int i = 0; i < count; ++i)
    names.push_back(L"folder" + std::to_wstring(rng() % 500) + L"\\file" + std::to_wstring(rng()) + L".txt");
  const std::wstring job = work + L"\\names.buj", ini = work + L"\\names.ini";
  WriteBenchJob(job, work, work);
  TMonTaskList tasks;
  tasks.Add(std::make_unique<TMonTask>(job, work));
  const auto t0 = Clock::now();
  for (const auto& n : names) tasks[0].FileList.Add(n);
  const auto t1 = Clock::now();
  WriteWdSettings(ini, TWdSettings{}, tasks, L"HvWatchdog", L"1");
  const auto t2 = Clock::now();
  TWdSettings s;
  TMonTaskList back;
  ReadWdSettings(ini, s, back);
  const auto t3 = Clock::now();
  Check(back.Count() == 1 && back[0].FileList.Count() == tasks[0].FileList.Count(), "names read back");
  std::printf("%d pending names: insert %.3f s, save %.3f s, reload %.3f s\n", count, Seconds(t0, t1),
              Seconds(t1, t2), Seconds(t2, t3));
}

// Every name is searched with the whole bound, off the UI thread. The watch hands its changes over in
// one posted batch; the burst ends when every name is pending (both patterns admit all of them).
void FilterBurst(const std::wstring& work, int count, int runs) {
  const std::wstring src = work + L"\\filter", job = work + L"\\filter.buj";
  CreateDirectoryW(src.c_str(), nullptr);
  WriteBenchJob(job, src, work + L"\\filter-dest");
  std::vector<std::wstring> names;
  for (int i = 0; i < count; ++i)
    names.push_back(L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(i) + L".txt");
  struct TTimes {
    std::vector<double> Burst, Held;
    int Reports = 0;
  };
  auto burst = [&](const wchar_t* expr, TTimes& times) {
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    m.OnNotice = [&](const std::wstring&) { ++times.Reports; };
    TTextFilter& f = m.Tasks[0].MonFilter.FileFilter;
    f.SetRegular(true);
    f.SetMode(TFilterMode::fmInclude);
    f.SetFilter(expr);
    const auto t0 = Clock::now();
    Check(PostToUi([&] {
            for (const auto& n : names) m.DirChangeNotify(1, waModified, n);
          }),
          "post the batch");
    const double held = HeldWhilePumping([&] { return m.FileCount() >= names.size(); }, t0, 3600);
    times.Burst.push_back(Seconds(t0, Clock::now()));
    times.Held.push_back(held * 1000);
    Check(m.FileCount() == names.size(), "every name admitted");
  };
  TTimes slow, fast;
  std::printf("filter burst, load before: %s\n", LoadAverage().c_str());
  for (int r = 0; r < runs; ++r) {
    burst(L"(\\w+\\s?)+\\.tmp$", slow);
    burst(L"\\.txt$", fast);
  }
  std::printf("filter burst, load after: %s\n", LoadAverage().c_str());
  std::printf("filter burst: %d names through (\\w+\\s?)+\\.tmp$, which gives up on each: %.2f s, the message loop "
              "held at most %.1f ms (%d report); through \\.txt$: %.2f s, held at most %.1f ms; ratio %.0f "
              "(medians of %d)\n",
              count, Median(slow.Burst), Median(slow.Held), slow.Reports / runs, Median(fast.Burst),
              Median(fast.Held), Median(slow.Burst) / Median(fast.Burst), runs);
}

// A tree of levels folders, one file in each, moved into a watched folder: the time until every
// file is pending, and the longest the thread's message loop was held (a frozen window).
void DeepArrival(const std::wstring& work, int levels) {
  const std::wstring src = work + L"\\deep", dest = work + L"\\deep-dest", job = work + L"\\deep.buj";
  const std::wstring outside = work + L"\\deep-tree";
  CreateDirectoryW(src.c_str(), nullptr);
  CreateDirectoryW(dest.c_str(), nullptr);
  CreateDirectoryW(outside.c_str(), nullptr);
  WriteBenchJob(job, src, dest);
  std::wstring path = outside;
  int made = 0;
  for (; made < levels; ++made) {
    path += L"\\d";
    if (!CreateDirectoryW(LongPathXL(path).c_str(), nullptr)) break;
    HANDLE h = CreateFileW(LongPathXL(path + L"\\f.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) break;
    CloseHandle(h);
  }
  TWdMonitor m;
  m.Tasks.Add(std::make_unique<TMonTask>(job, src));
  std::wstring error;
  Check(m.StartMonitoring(error), "start monitoring");
  const auto t0 = Clock::now();
  Check(MoveFileW(outside.c_str(), (src + L"\\tree").c_str()), "move the tree in");
  const double held = HeldWhilePumping([&] { return m.FileCount() == static_cast<size_t>(made); }, t0, 300);
  const bool all = m.FileCount() == static_cast<size_t>(made);
  const double total = Seconds(t0, Clock::now());
  std::printf("deep folder arriving: %d levels, %s pending after %.2f s; the message loop held at most %.0f ms\n", made,
              all ? "all" : "NOT all", total, held * 1000);
  m.Close(false);
}

// An edit control as the main window's log box has it.
HWND MakeLogBox() {
  HWND box = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                             WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                                 ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL | ES_READONLY,
                             0, 0, 720, 174, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  Check(box != nullptr, "log box");
  SendMessageW(box, EM_SETLIMITTEXT, 0, 0);
  HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Courier New");
  SendMessageW(box, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return box;
}

std::wstring LogLine(size_t i) {
  return L"   => 01: C:\\Data\\Reports\\file" + std::to_wstring(1000000 + i) +
         L".txt => D:\\Backup\\Data\\ (job.buj)";
}

// A run's lines: about 260 at 3,100 changes a minute and a 5 s interval.
constexpr size_t kRunLines = 260;

void LogBox() {
  HWND box = MakeLogBox();
  TEditLogView view(box);
  TLogTail tail(view);
  size_t logged = 0;
  auto run = [&] {
    const auto t0 = Clock::now();
    for (size_t i = 0; i < kRunLines; ++i) tail.Add(LogLine(logged++));
    tail.Flush();
    Pump();
    return Seconds(t0, Clock::now()) * 1000;
  };
  while (logged < 1000) run();
  const double early = run();
  while (logged < 200000) run();
  const double late = run();
  std::printf("log box (tail of %zu lines): one run of %zu lines after 1,000 lines %.2f ms, after 200,000 lines "
              "%.2f ms (ratio %.2f)\n",
              kLogBoxLines, kRunLines, early, late, late / early);
  DestroyWindow(box);

  // The same run appended line by line to a box that keeps every line.
  auto perLine = [&](size_t before) {
    HWND all = MakeLogBox();
    std::wstring text;
    for (size_t i = 0; i < before; ++i) text += (i ? L"\r\n" : L"") + LogLine(i);
    SetWindowTextW(all, text.c_str());
    const auto t0 = Clock::now();
    for (size_t i = 0; i < kRunLines; ++i) {
      const int len = GetWindowTextLengthW(all);
      SendMessageW(all, EM_SETSEL, len, len);
      SendMessageW(all, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>((L"\r\n" + LogLine(before + i)).c_str()));
    }
    Pump();
    const double ms = Seconds(t0, Clock::now()) * 1000;
    DestroyWindow(all);
    return ms;
  };
  const double allEarly = perLine(1000), allLate = perLine(20000);
  std::printf("log box keeping every line, appended one by one: after 1,000 lines %.2f ms, after 20,000 lines %.2f ms "
              "(ratio %.2f)\n",
              allEarly, allLate, allLate / allEarly);
}

}  // namespace

// wmain [work folder [parts]]: parts is any of l (change-to-pending), b (burst and run), n (pending names),
// f (filter burst), g (the log box), d (a deep folder arriving); default lbnfg.
int wmain(int argc, wchar_t** argv) {
  // The watch reports its changes to this thread as the program's window would get them.
  hv::InitSyncCall();
  wchar_t tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::wstring work = argc > 1 && *argv[1] ? argv[1] : std::wstring(tmp) + L"hvwatchbench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring parts = argc > 2 ? argv[2] : L"lbnfg";
  auto part = [&](wchar_t c) { return parts.find(c) != std::wstring::npos; };
  while (!work.empty() && work.back() == L'\\') work.pop_back();
  CreateDirectoryW(work.c_str(), nullptr);
  if (part(L'l')) ChangeToPending(work);
  if (part(L'b')) Burst(work, 10000);
  if (part(L'n')) {
    PendingNames(work, 100000);
    PendingNames(work, 200000);
  }
  if (part(L'f')) FilterBurst(work, 10000, 5);
  if (part(L'g')) LogBox();
  if (part(L'd')) DeepArrival(work, 1000);
  RemoveTree(work);
  return 0;
}
