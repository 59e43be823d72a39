#include "hvwatchdog/Monitoring.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <thread>

#include "WdTestJobs.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/FolderWalk.h"
#include "hvwatchdog/WdSettings.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "support/TestSupport.h"
#include "winui/Forms.h"
#include "winui/SyncCall.h"
#include "winui/Translate.h"

namespace {

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::WriteBytes;
using wdtest::PumpUntil;

TEST(CountTexts, FilesAndCountdown) {
  EXPECT_EQ(FileCountText(0), L"No files");
  EXPECT_EQ(FileCountText(1), L"1 file");
  EXPECT_EQ(FileCountText(9999), L"9999 files");
  EXPECT_EQ(FileCountText(12345).size(), std::wstring(L"12,345 files").size());
  struct {
    int t;
    const wchar_t* text;
  } cases[] = {{3725, L"1 h2 m"}, {3600, L"1 h0 m"}, {754, L"12 m"}, {125, L"2 m 5 s"}, {59, L"59 s"}, {0, L"0 s"}};
  for (const auto& c : cases) EXPECT_EQ(CountdownText(true, c.t), c.text);
  EXPECT_EQ(CountdownText(false, 100), L"on demand");
}

enum TSessionEndWait { wStopDeciding, wStopCopying, wQuitCopying, wEverythingAtOnce, wAfterAQuit };

struct TSessionEndRow {
  const char* Why;
  TSessionEndWait Wait;
  bool Undecided;  // names are left to the next start
};

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Src = Tmp / L"src";
    Dest = Tmp / L"dest";
    Job = Tmp / L"job.buj";
    CreateDirectoryW(Src.c_str(), nullptr);
    CreateDirectoryW(Dest.c_str(), nullptr);
    wdtest::WriteJob(Job, Src, Dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
    M.Tasks.Add(std::make_unique<TMonTask>(Job, Src));
    ASSERT_EQ(LoadTaskSettings(M.Tasks[0], {}, nullptr), 0);
    M.LogDir = Tmp.Path();
    M.BuInterval = -1;
    M.OnLog = [this](const std::wstring& l) { Memo.push_back(l); };
    M.OnNotice = [this](const std::wstring& n) { Notices.push_back(n); };
  }
  void TearDown() override {
    SetEvent(Gate);
    TBackupThread::CopySeam() = nullptr;
    CloseHandle(Gate);
  }
  // Copies wait for Gate; Copies counts them.
  void BlockCopies() {
    TBackupThread::CopySeam() = [this](const std::wstring&, const std::wstring&, uint32_t, std::wstring&) {
      ++Copies;
      WaitForSingleObject(Gate, 20000);
      return 0;
    };
  }
  // An include filter for ".tmp" that gives up on a name of many words (each after the whole bound);
  // returns such a name's stem.
  std::wstring IncludeTmpThatGivesUp() {
    M.Tasks[0].MonFilter.ExtList.Clear();
    TTextFilter& filter = M.Tasks[0].MonFilter.FileFilter;
    filter.SetRegular(true);
    filter.SetMode(TFilterMode::fmInclude);
    filter.SetFilter(L"(\\w+\\s?)+\\.tmp$");
    return L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 ";
  }
  void FinishRuns() {
    ASSERT_TRUE(PumpUntil([&] { return !M.ReleaseDoneThreads(); }));
  }
  std::wstring Target(const std::wstring& name) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return BackupTargetName(AddPathDelimiter(Dest), L"", AddPath(Src, name), st.wHour);
  }
  // One row of the session-end table, judged on its own: an assertion that fails ends the row only.
  void RunSessionEndRow(const TSessionEndRow& row);
  TempDir Tmp;
  std::wstring Src, Dest, Job;
  TWdMonitor M;
  std::vector<std::wstring> Memo, Notices;
  HANDLE Gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> Copies{0};
};

TEST_F(MonitorTest, ChangedFilesArePendingAndCopiedWithTheDailyLog) {
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error)) << error;
  M.WriteLog = true;
  WriteBytes(Src + L"\\a.txt", "a");
  WriteBytes(Src + L"\\skip.tmp", "t");
  CreateDirectoryW((Src + L"\\sub").c_str(), nullptr);
  WriteBytes(Src + L"\\sub\\b.txt", "b");
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() == 2; }));
  EXPECT_TRUE(M.Tasks[0].FileList.Contains(L"sub\\b.txt"));
  EXPECT_FALSE(M.Tasks[0].FileList.Contains(L"skip.tmp"));

  M.InstantBackup = true;
  EXPECT_TRUE(M.Tick());
  EXPECT_EQ(M.FileCount(), 0u);
  FinishRuns();
  EXPECT_TRUE(M.LogOpen());
  M.Tick();
  EXPECT_FALSE(M.LogOpen());
  EXPECT_EQ(ReadBytes(Target(L"sub\\b.txt")), "b");

  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::string log = ReadBytes(DailyLogName(Tmp.Path(), st));
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  const std::wstring text = Utf8ToWide(log.substr(3));
  EXPECT_TRUE(std::regex_search(text, std::wregex(L"^.+  ==> 2 files need to be backed up\r\n"))) << text;
  EXPECT_NE(text.find(L"   => 01: " + Src + L"\\a.txt => " + Dest + L"\\ (job.buj)\r\n"), std::wstring::npos) << text;
  EXPECT_NE(text.find(L"   => 01: " + Src + L"\\sub\\b.txt => "), std::wstring::npos);
  M.StopMonitoring();
  EXPECT_FALSE(M.Monitoring());
  // A stop on request is no failure of the watch.
  EXPECT_TRUE(Notices.empty()) << Notices.front();
  for (const auto& line : Memo) EXPECT_EQ(line.find(L" *** "), std::wstring::npos) << line;
}

TEST_F(MonitorTest, AChangeReportedJustBeforeTheStopIsCopied) {
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error)) << error;
  WriteBytes(Src + L"\\late.txt", "late");
  // The watch has reported the change, but its call posted to the UI thread (WM_APP + 0xF10) still
  // waits in the queue.
  const DWORD start = GetTickCount();
  MSG msg;
  while (!PeekMessageW(&msg, nullptr, WM_APP + 0xF10, WM_APP + 0xF10, PM_NOREMOVE)) {
    ASSERT_LT(GetTickCount() - start, 30000u) << "the change was not reported";
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
  }
  M.StopMonitoring();
  EXPECT_EQ(ReadBytes(Target(L"late.txt")), "late");
  EXPECT_EQ(M.FileCount(), 0u);
}

// A handler that throws on the change-report path is reported, and its name stays with the watch
// until the next tick takes it; a name that fails again goes, so that it cannot hold up the others.
TEST_F(MonitorTest, AChangeWhoseReportFailsStaysPending) {
  hvtest::TExpectedErrors errors;
  std::vector<std::wstring> reports;
  Application().OnLog = [&](const std::wstring& m) { reports.push_back(m); };
  struct TReset {
    ~TReset() { Application().OnLog = nullptr; }
  } reset;
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error)) << error;
  TDirectoryWatch& watch = *M.Tasks[0].DirWatch;
  auto notify = watch.OnNotify;
  watch.OnNotify = [&, failed = false](TDirectoryWatch& w, int id, TWatchAction a, const std::wstring& n) mutable {
    if (n == L"bad.txt") throw Exception(L"always");
    if (!failed) {
      failed = true;
      throw Exception(L"out of memory");
    }
    notify(w, id, a, n);
  };
  WriteBytes(Src + L"\\kept.txt", "kept");
  ASSERT_TRUE(PumpUntil([&] { return !reports.empty(); }));
  EXPECT_EQ(reports[0], L"out of memory");
  M.Tick();  // unless a later report of the thread took it already
  EXPECT_TRUE(PumpUntil([&] { return M.Tasks[0].FileList.Contains(L"kept.txt"); }));

  WriteBytes(Src + L"\\bad.txt", "bad");
  ASSERT_TRUE(PumpUntil([&] { return reports.size() > 1; }));
  WriteBytes(Src + L"\\good.txt", "good");
  ASSERT_TRUE(PumpUntil([&] {
    M.Tick();
    return M.Tasks[0].FileList.Contains(L"good.txt");
  }));
  EXPECT_EQ(reports.back(), L"always");
  M.StopMonitoring();
  EXPECT_EQ(ReadBytes(Target(L"kept.txt")), "kept");
  EXPECT_EQ(ReadBytes(Target(L"good.txt")), "good");
  EXPECT_EQ(errors.Texts(), reports);
}

TEST_F(MonitorTest, AdmissionOfChanges) {
  TMonTask& t = M.Tasks[0];
  CreateDirectoryW((Src + L"\\d").c_str(), nullptr);
  WriteBytes(Src + L"\\d\\in.txt", "x");
  M.DirChangeNotify(2, waAdded, L"a.txt");
  M.DirChangeNotify(0, waAdded, L"a.txt");
  M.SettleChanges();
  EXPECT_EQ(M.FileCount(), 0u);
  M.DirChangeNotify(1, waModified, L"a.txt");
  M.DirChangeNotify(1, waModified, L"A.TXT");
  M.SettleChanges();
  EXPECT_EQ(M.FileCount(), 1u);
  // A folder is never pending; its watch reports the files of one that arrives.
  M.DirChangeNotify(1, waRenamedNew, L"d");
  M.SettleChanges();
  EXPECT_FALSE(t.FileList.Contains(L"d"));
  M.DirChangeNotify(1, waAdded, L"d\\in.txt");
  M.DirChangeNotify(1, waRemoved, L"a.txt");
  M.DirChangeNotify(1, waRemoved, L"never.txt");
  // Changes take effect in the order they came, also while the ones before still wait for a decision.
  M.DirChangeNotify(1, waAdded, L"gone.txt");
  M.DirChangeNotify(1, waRemoved, L"gone.txt");
  M.SettleChanges();
  EXPECT_EQ(t.FileList.CommaText(), L"d\\in.txt");
  // A folder moved away or deleted as a whole takes its pending files along, and only them.
  for (auto n : {L"d\\sub\\x.txt", L"d.txt", L"dd\\y.txt"}) t.FileList.Add(n);
  M.DirChangeNotify(1, waRenamedOld, L"D");
  M.SettleChanges();
  EXPECT_EQ(t.FileList.CommaText(), L"d.txt,dd\\y.txt");
  M.DirChangeNotify(1, waRemoved, L"dd");
  M.SettleChanges();
  EXPECT_EQ(t.FileList.CommaText(), L"d.txt");
}

// A tree moved into the watched folder, deeper than MAX_PATH: its files are pending once each, and
// the window's thread never reads the tree.
TEST_F(MonitorTest, AFolderThatArrivesBringsItsFiles) {
  const std::wstring outside = Tmp / L"outside";
  std::vector<std::wstring> folders{outside}, files;
  ASSERT_TRUE(CreateDirectoryW(outside.c_str(), nullptr));
  std::wstring rel;
  for (int i = 0; i < 40; ++i) {
    rel += L"level-" + std::to_wstring(100 + i);
    folders.push_back(outside + L"\\" + rel);
    ASSERT_TRUE(CreateDirectoryW(LongPathXL(folders.back()).c_str(), nullptr)) << i;
    rel += L"\\";
    if (i % 10 == 9 || i == 0) files.push_back(L"moved\\" + rel + L"f" + std::to_wstring(i) + L".txt");
  }
  ASSERT_GT((Src + L"\\" + files.back()).size(), static_cast<size_t>(MAX_PATH));
  for (const auto& f : files) {
    HANDLE h = CreateFileW(LongPathXL(outside + f.substr(5)).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << f;
    CloseHandle(h);
  }
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error)) << error;
  ASSERT_TRUE(MoveFileW(outside.c_str(), (Src + L"\\moved").c_str()));
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() == files.size(); })) << M.Tasks[0].FileList.CommaText();
  for (const auto& f : files) EXPECT_TRUE(M.Tasks[0].FileList.Contains(f)) << f;
  M.Close(false);
  for (const auto& f : files) DeleteFileW(LongPathXL(Src + L"\\" + f).c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it)
    RemoveDirectoryW(LongPathXL(Src + L"\\moved" + it->substr(outside.size())).c_str());
}

// A filter that gives up admits the name and is reported once, with the pattern and the name, in the
// daily log, the memo and as a notice; it goes on deciding the names after it, and one it gives up on
// again is admitted without a further report.
TEST_F(MonitorTest, AFilterThatGivesUpIsReportedOnceAndAdmits) {
  M.WriteLog = true;
  TTextFilter& filter = M.Tasks[0].MonFilter.FileFilter;
  filter.SetRegular(true);
  filter.SetMode(TFilterMode::fmInclude);
  filter.SetFilter(L".(a|a)*(?!)");
  const std::wstring name(178, L'a');
  for (const auto& n : {name, name + L".txt", std::wstring(L"b.txt")}) M.DirChangeNotify(1, waAdded, n);
  M.SettleChanges();
  EXPECT_EQ(M.Tasks[0].FileList.CommaText(), name + L"," + name + L".txt");
  ASSERT_EQ(Notices.size(), 1u);
  EXPECT_NE(Notices[0].find(L"Filter error: \".(a|a)*(?!)\" takes too long on \"" + name + L"\""), std::wstring::npos)
      << Notices[0];
  ASSERT_EQ(Memo.size(), 1u);
  EXPECT_NE(Memo[0].find(L" - 01: " + Notices[0]), std::wstring::npos) << Memo[0];
  EXPECT_FALSE(M.LogOpen());
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::string log = ReadBytes(DailyLogName(Tmp.Path(), st));
  EXPECT_NE(Utf8ToWide(log).find(Memo[0] + L"\r\n"), std::wstring::npos);
}

// The filter thread's wake-up post may take long (tens of milliseconds under load): the window's
// thread takes the decided changes meanwhile, without waiting for it.
TEST(FilterThread, TakeDoesNotWaitForTheWakeUpPost) {
  TempDir tmp;
  TMonFilter filter;
  std::mutex filterLock;
  TKernelHandle posting(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  TKernelHandle release(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::atomic<int> posts{0};
  std::atomic<bool> postDone{false};
  TFilterThread thread(tmp.Path(), filter, filterLock, [&] {
    ++posts;
    SetEvent(posting.Get());
    WaitForSingleObject(release.Get(), 10000);
    postDone = true;
    return true;
  });
  thread.Add(waAdded, L"a.txt");
  ASSERT_EQ(WaitForSingleObject(posting.Get(), 30000), WAIT_OBJECT_0);
  const auto taken = thread.Take();
  EXPECT_FALSE(postDone) << "Take waited for the post";
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Name, L"a.txt");
  EXPECT_TRUE(taken[0].Admitted);
  EXPECT_FALSE(thread.Busy());
  SetEvent(release.Get());
  // After a Take, the next decision wakes the window's thread again.
  thread.Add(waAdded, L"b.txt");
  ASSERT_TRUE(PumpUntil([&] { return posts == 2; }));
  const auto next = thread.Take();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].Name, L"b.txt");
}

// A burst of names that a pattern gives up on, each after the whole bound: the window's thread hands
// them over and goes on answering while another thread decides, and the ordinary names between
// them are decided as without a bound.
TEST_F(MonitorTest, ABurstOfSlowNamesIsDecidedOffTheWindowThread) {
  const std::wstring slow = IncludeTmpThatGivesUp();
  constexpr size_t kNames = 40;
  for (size_t i = 0; i < kNames; ++i) {
    M.DirChangeNotify(1, waAdded, slow + std::to_wstring(i) + L".txt");
    M.DirChangeNotify(1, waAdded, L"Meeting notes " + std::to_wstring(i) + L".docx");
    M.DirChangeNotify(1, waAdded, L"Notes " + std::to_wstring(i) + L".tmp");
  }
  EXPECT_EQ(M.FileCount(), 0u) << "decided on the window's thread";
  // A call from another thread is answered while the names are being decided.
  std::atomic<bool> answered{false};
  size_t pendingWhenAnswered = 0;
  std::thread caller([&] {
    Synchronize([&] {
      pendingWhenAnswered = M.FileCount();
      answered = true;
    });
  });
  const bool done = PumpUntil([&] { return answered.load(); });
  caller.join();
  ASSERT_TRUE(done);
  EXPECT_LT(pendingWhenAnswered, 2 * kNames);
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() >= 2 * kNames; }, 120000)) << M.FileCount();
  for (size_t i = 0; i < kNames; ++i) {
    EXPECT_TRUE(M.Tasks[0].FileList.Contains(slow + std::to_wstring(i) + L".txt")) << i;
    EXPECT_FALSE(M.Tasks[0].FileList.Contains(L"Meeting notes " + std::to_wstring(i) + L".docx")) << i;
    EXPECT_TRUE(M.Tasks[0].FileList.Contains(L"Notes " + std::to_wstring(i) + L".tmp")) << i;
  }
  EXPECT_EQ(Notices.size(), 1u);
}

// The burst of the session-end cases: per round a name the pattern gives up on (admitted after the
// whole bound), a name it rejects and a name it admits.
struct TBurstName {
  std::wstring Name;
  bool Admitted;
};

// Windows ends the session, and may end the process once WM_ENDSESSION is answered, whatever the
// program is waiting for. What then counts is what was copied and what the saved settings keep:
// every admitted name is one of them or kept undecided, no rejected name is copied or pending, and
// the next start decides the undecided ones with the filters.
TEST_F(MonitorTest, ASessionEndDuringAStopAQuitOrACopyLosesNothing) {
  const TSessionEndRow rows[] = {
      {"a stop that waits for the filters' backlog", wStopDeciding, true},
      {"a stop that waits for its final copies", wStopCopying, false},
      {"a quit that waits for a run's copies", wQuitCopying, true},
      {"a second stop and a quit during a stop's copies", wEverythingAtOnce, false},
      {"a quit that has returned", wAfterAQuit, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    RunSessionEndRow(row);
  }
}

void MonitorTest::RunSessionEndRow(const TSessionEndRow& row) {
  Copies = 0;
  TempDir tmp;
  const std::wstring src = tmp / L"src", job = tmp / L"job.buj", ini = tmp / L"HvWatchdog.ini";
  CreateDirectoryW(src.c_str(), nullptr);
  // An include filter for ".tmp" that gives up on a name of many words.
  wdtest::WriteJob(job, src, tmp / L"dest", {{L"DestMode", L"1"}},
                   {{L"BackupMode", L"1"}, {L"Regular", L"1"}, {L"FilterMode", L"1"}, {L"Filter", L"(\\w+\\s?)+\\.tmp$"}});
  std::mutex lock;
  std::set<std::wstring> copied;
  ResetEvent(Gate);
  auto monitor = std::make_unique<TWdMonitor>();
  // However the row ends, the copies it holds are let go before the monitor waits for them.
  struct TOpenGate {
    HANDLE Gate;
    ~TOpenGate() { SetEvent(Gate); }
  } openGate{Gate};
  TWdMonitor& m = *monitor;
  m.Tasks.Add(std::make_unique<TMonTask>(job, src));
  ASSERT_EQ(LoadTaskSettings(m.Tasks[0], {}, nullptr), 0);
  m.BuInterval = -1;

  TBackupThread::CopySeam() = [&](const std::wstring& source, const std::wstring&, uint32_t, std::wstring&) {
    ++Copies;
    WaitForSingleObject(Gate, 20000);
    std::lock_guard<std::mutex> g(lock);
    copied.insert(source.substr(src.size() + 1));
    return 0;
  };
  std::vector<TBurstName> names;
  auto burst = [&](size_t rounds) {
    const size_t first = names.size() / 3;
    for (size_t i = first; i < first + rounds; ++i) {
      names.push_back({L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(i) + L".txt", true});
      names.push_back({L"Meeting notes " + std::to_wstring(i) + L".docx", false});
      names.push_back({L"Notes " + std::to_wstring(i) + L".tmp", true});
    }
    for (size_t k = names.size() - 3 * rounds; k < names.size(); ++k) m.DirChangeNotify(1, waAdded, names[k].Name);
  };

  // What Windows leaves: the copies made and the settings saved when the session end returns, or
  // when it saves them first, as the process may be ended before the copies in hand are done.
  bool ended = false;
  std::set<std::wstring> copiedAtEnd, copiedAtFirstSave;
  const std::wstring firstSave = tmp / L"first.ini";
  auto save = [&](const std::wstring& name, std::set<std::wstring>& copiedThen) {
    WriteWdSettings(name, {}, m.Tasks, L"HvWatchdog", L"1");
    std::lock_guard<std::mutex> g(lock);
    copiedThen = copied;
  };
  m.OnSaveSettings = [&] {
    if (ended && GetFileAttributesW(firstSave.c_str()) == INVALID_FILE_ATTRIBUTES) save(firstSave, copiedAtFirstSave);
  };
  auto endSession = [&] {
    ended = true;
    m.Close(true);
    save(ini, copiedAtEnd);
  };
  m.ProcessMessages = [&] {
    if (ended) {
      SetEvent(Gate);
      return;
    }
    const bool copying = Copies > 0;
    switch (row.Wait) {
      case wStopDeciding: endSession(); break;
      case wStopCopying:
      case wQuitCopying:
        if (copying) endSession();
        break;
      case wEverythingAtOnce:
        if (!copying) break;
        m.StopMonitoring();
        m.Close(false);
        endSession();
        break;
      case wAfterAQuit: break;
    }
  };
  switch (row.Wait) {
    case wStopDeciding:
      burst(20);
      m.StopMonitoring();
      break;
    case wStopCopying:
    case wEverythingAtOnce:
      burst(3);
      m.SettleChanges();
      burst(20);
      m.StopMonitoring();
      break;
    case wQuitCopying:
      burst(3);
      m.SettleChanges();
      m.RunBackup(false);
      ASSERT_TRUE(PumpUntil([&] { return Copies > 0; }));
      burst(20);
      m.Close(false);
      break;
    case wAfterAQuit:
      burst(20);
      m.Close(false);
      endSession();
      break;
  }
  ASSERT_TRUE(ended);
  EXPECT_TRUE(m.SessionEnded());
  {
    SCOPED_TRACE("saved before the copies in hand were done");
    TWdSettings settings;
    TMonTaskList saved;
    ReadWdSettings(firstSave, settings, saved);
    ASSERT_EQ(saved.Count(), 1u);
    for (const auto& n : names) {
      const bool copiedThen = copiedAtFirstSave.contains(n.Name), pending = saved[0].FileList.Contains(n.Name);
      if (n.Admitted)
        EXPECT_TRUE(copiedThen || pending || saved[0].Undecided.Contains(n.Name)) << "lost: " << WideToUtf8(n.Name);
      else
        EXPECT_FALSE(copiedThen || pending) << "against the filter: " << WideToUtf8(n.Name);
    }
  }
  EXPECT_FALSE(m.AnyBackupRunning());
  monitor.reset();

  // The next start reads the settings and decides what was left undecided off the window's thread.
  TWdMonitor next;
  TWdSettings settings;
  ReadWdSettings(ini, settings, next.Tasks);
  ASSERT_EQ(next.Tasks.Count(), 1u);
  TMonTask& task = next.Tasks[0];
  const TMatchList savedPending = task.FileList, savedUndecided = task.Undecided;
  EXPECT_EQ(!savedUndecided.Empty(), row.Undecided);
  next.CheckTasks();
  EXPECT_EQ(task.MonStatus, TMonTaskStatus::mtEnabled);
  ASSERT_TRUE(PumpUntil([&] { return task.Undecided.Empty() && !(task.FilterThread && task.FilterThread->Busy()); },
                        120000));
  for (const auto& n : names) {
    SCOPED_TRACE(WideToUtf8(n.Name));
    const bool copiedThen = copiedAtEnd.contains(n.Name);
    if (n.Admitted) {
      EXPECT_TRUE(copiedThen || savedPending.Contains(n.Name) || savedUndecided.Contains(n.Name)) << "lost";
      EXPECT_TRUE(copiedThen || task.FileList.Contains(n.Name)) << "not pending after the next start";
    } else {
      EXPECT_FALSE(copiedThen) << "copied against the filter";
      EXPECT_FALSE(savedPending.Contains(n.Name) || task.FileList.Contains(n.Name)) << "pending against the filter";
    }
  }
}

// The session end saves first what a run has not copied: a copy that failed earlier in that run
// too, not only the names in hand and those not reached.
TEST_F(MonitorTest, ASessionEndSavesTheCopiesThatFailedInItsRun) {
  WriteBytes(Src + L"\\a.txt", "held open by another program");
  TBackupThread::CopySeam() = [this](const std::wstring& source, const std::wstring&, uint32_t, std::wstring&) {
    ++Copies;
    if (source.ends_with(L"\\a.txt")) return WithOperation(copyerr::kOpen, TCopyOperation::opCopy);
    WaitForSingleObject(Gate, 20000);
    return 0;
  };
  for (auto n : {L"a.txt", L"b.txt", L"c.txt"}) M.Tasks[0].FileList.Add(n);
  M.RunBackup(false);
  ASSERT_TRUE(PumpUntil([&] { return Copies == 2; }));  // a.txt has failed, b.txt is in hand
  std::wstring firstSave;
  M.OnSaveSettings = [&] {
    if (!firstSave.empty()) return;
    const std::wstring ini = Tmp / L"HvWatchdog.ini";
    WriteWdSettings(ini, {}, M.Tasks, L"HvWatchdog", L"1");
    TWdSettings settings;
    TMonTaskList saved;
    ReadWdSettings(ini, settings, saved);
    firstSave = saved.Count() == 1 ? saved[0].FileList.CommaText() : L"no directory";
  };
  M.ProcessMessages = [&] { SetEvent(Gate); };
  M.Close(true);
  EXPECT_EQ(firstSave, L"a.txt,b.txt,c.txt");
  // b.txt is copied during the wait; the cancelled run never reached c.txt.
  EXPECT_EQ(M.Tasks[0].FileList.CommaText(), L"a.txt,c.txt");
}

// A report may let a sent message in (a balloon waits for the shell's window), and the session end
// comes in then: it must find every name of the batch being handed over, and save it.
TEST_F(MonitorTest, ASessionEndInsideAReportFindsEveryName) {
  enum TPlace { pTake, pQuit, pWatch };
  const struct {
    const char* Why;
    TPlace Place;
  } rows[] = {
      {"a give-up reported while a posted take applies its batch", pTake},
      {"a give-up reported while a quit takes what the filter holds", pQuit},
      {"a watch error reported before the names that came with it", pWatch},
  };
  auto run = [this](TPlace place) {
    TempDir tmp;
    const std::wstring src = tmp / L"src", job = tmp / L"job.buj", ini = tmp / L"HvWatchdog.ini";
    CreateDirectoryW(src.c_str(), nullptr);
    wdtest::WriteJob(job, src, tmp / L"dest", {{L"DestMode", L"1"}},
                     {{L"BackupMode", L"1"}, {L"Regular", L"1"}, {L"FilterMode", L"1"}, {L"Filter", L"(\\w+\\s?)+\\.tmp$"}});
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    ASSERT_EQ(LoadTaskSettings(m.Tasks[0], {}, nullptr), 0);
    m.BuInterval = -1;
    // As the window's handler of WM_ENDSESSION does it.
    bool ended = false;
    m.OnNotice = [&](const std::wstring&) {
      if (ended) return;
      ended = true;
      m.Close(true);
      WriteWdSettings(ini, {}, m.Tasks, L"HvWatchdog", L"1");
    };
    std::vector<std::wstring> admitted;
    for (int k = 0; k < 200; ++k) admitted.push_back(L"Notes " + std::to_wstring(k) + L".tmp");
    if (place == pWatch) {
      for (const auto& n : admitted) ASSERT_TRUE(WriteBytes(src + L"\\" + n, "n"));
      std::wstring error;
      ASSERT_TRUE(m.StartMonitoring(error)) << WideToUtf8(error);
      // The overflow is reported, and the directory read again, at the next change.
      m.Tasks[0].DirWatch->SimulateFailure(kWatchOverflow);
      admitted.push_back(L"Notes trigger.tmp");
      ASSERT_TRUE(WriteBytes(src + L"\\" + admitted.back(), "t"));
    } else {
      // The first name is one the filter gives up on: reported before the others are applied.
      const std::wstring slow = L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 0.txt";
      m.DirChangeNotify(1, waAdded, slow);
      for (const auto& n : admitted) m.DirChangeNotify(1, waAdded, n);
      admitted.push_back(slow);
    }
    // Nothing takes them meanwhile: they come as one batch.
    Sleep(2000);
    if (place == pQuit)
      m.Close(false);
    else
      ASSERT_TRUE(PumpUntil([&] { return ended; }));
    ASSERT_TRUE(ended);
    TWdSettings settings;
    TMonTaskList saved;
    ReadWdSettings(ini, settings, saved);
    ASSERT_EQ(saved.Count(), 1u);
    size_t lost = 0;
    for (const auto& n : admitted) lost += !saved[0].FileList.Contains(n) && !saved[0].Undecided.Contains(n);
    EXPECT_EQ(lost, 0u) << "of " << admitted.size() << " admitted names";
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    run(row.Place);
  }
}

// Unchecking a directory drops its names for good, also those its filter thread is still deciding
// (the start's check hands it the names an earlier run left undecided).
TEST_F(MonitorTest, UncheckingDropsTheNamesItsFilterIsStillDeciding) {
  wdtest::WriteJob(Job, Src, Dest, {{L"DestMode", L"1"}},
                   {{L"BackupMode", L"1"}, {L"Regular", L"1"}, {L"FilterMode", L"1"}, {L"Filter", L"(\\w+\\s?)+\\.tmp$"}});
  TMonTask& task = M.Tasks[0];
  for (int k = 0; k < 60; ++k) {
    task.Undecided.Add(L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(k) + L".txt");
    task.Undecided.Add(L"Notes " + std::to_wstring(k) + L".tmp");
  }
  M.CheckTasks();
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() > 0; }));
  M.DisableTask(0);
  EXPECT_TRUE(PumpUntil([&] { return M.FileCount() > 0 || !task.Undecided.Empty(); }, 1000) == false)
      << "refilled: " << M.FileCount() << " pending, " << task.Undecided.Count() << " undecided";
  M.Close(false);
  EXPECT_EQ(M.FileCount(), 0u);
  EXPECT_TRUE(task.Undecided.Empty()) << task.Undecided.Count() << " undecided after the quit";
  // Checked again: nothing is left to decide or to copy.
  task.MonStatus = TMonTaskStatus::mtEnabled;
  M.CheckTasks();
  EXPECT_FALSE(PumpUntil([&] { return M.FileCount() > 0; }, 500));
}

// At a session end every filter thread is told to stop before any is waited for, so each decides at
// most the name in hand however many directories are busy (a folder filter that gives up on each of
// 25 folders takes about half a second a name).
TEST_F(MonitorTest, EveryFilterThreadStopsAfterTheNameInHand) {
  constexpr size_t kDirs = 6, kNames = 4;
  for (size_t i = 1; i < kDirs; ++i) {
    const std::wstring src = Tmp / (L"src" + std::to_wstring(i)), job = Tmp / (L"job" + std::to_wstring(i) + L".buj");
    CreateDirectoryW(src.c_str(), nullptr);
    wdtest::WriteJob(job, src, Dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}});
    ASSERT_EQ(M.Tasks.Add(std::make_unique<TMonTask>(job, src)), TMonTaskList::arAdded);
    ASSERT_EQ(LoadTaskSettings(M.Tasks[i], {}, nullptr), 0);
  }
  std::wstring deep;
  for (int level = 0; level < 25; ++level) deep += L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9\\";
  for (size_t i = 0; i < kDirs; ++i) {
    TTextFilter& folders = M.Tasks[i].MonFilter.SubDirFilter;
    folders.SetRegular(true);
    folders.SetMode(TFilterMode::fmExclude);
    folders.SetFilter(L"(\\w+\\s?)+\\.tmp$");
  }
  for (size_t i = 0; i < kDirs; ++i)
    for (size_t k = 0; k < kNames; ++k) M.DirChangeNotify(static_cast<int>(i + 1), waAdded, deep + std::to_wstring(k) + L".txt");
  M.Close(true);
  for (size_t i = 0; i < kDirs; ++i) {
    EXPECT_GE(M.Tasks[i].Undecided.Count(), kNames - 1) << "directory " << i + 1;
    EXPECT_EQ(M.Tasks[i].Undecided.Count() + M.Tasks[i].FileList.Count(), kNames) << "directory " << i + 1;
  }
}

TEST_F(MonitorTest, AMissingDestinationKeepsTheFilesPending) {
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error));
  M.Tasks[0].DestDir = L":NoSuchVolume:\\Backup\\";
  M.Tasks[0].FileList.Add(L"a.txt");
  for (int i = 1; i <= 2; ++i) {
    M.RunBackup(false);
    EXPECT_EQ(M.Tasks[0].ErrCount, i);
  }
  EXPECT_EQ(M.FileCount(), 1u);
  EXPECT_NE(Memo.back().find(L" - 01: Drive \"NoSuchVolume\" not ready!"), std::wstring::npos) << Memo.back();
  EXPECT_EQ(Memo.back().substr(0, 5), L" *** ");
}

// A tick that finds the directory still copying starts no run, and the log says of none.
TEST_F(MonitorTest, ADirectoryStillBeingCopiedIsSkipped) {
  BlockCopies();
  M.Tasks[0].FileList.Add(L"a.txt");
  M.RunBackup(false);
  ASSERT_TRUE(M.Tasks[0].BuThread);
  M.Tasks[0].FileList.Add(L"b.txt");
  M.RunBackup(false);
  EXPECT_TRUE(M.Tasks[0].FileList.Contains(L"b.txt"));
  SetEvent(Gate);
  FinishRuns();
  M.RunBackup(false);
  FinishRuns();
  EXPECT_EQ(Copies, 2);
  EXPECT_EQ(M.FileCount(), 0u);
  std::vector<std::wstring> runs;
  for (const auto& line : Memo)
    if (line.find(L"  ==> ") != std::wstring::npos) runs.push_back(line.substr(line.find(L"  ==> ")));
  EXPECT_EQ(runs, (std::vector<std::wstring>{L"  ==> 1 file need to be backed up", L"  ==> 1 file need to be backed up"}));
}

TEST_F(MonitorTest, StoppingCopiesTheNamesOfADirectoryThatWasStillBusy) {
  BlockCopies();
  M.Tasks[0].FileList.Add(L"a.txt");
  M.RunBackup(false);
  ASSERT_TRUE(PumpUntil([&] { return Copies == 1; }));
  M.Tasks[0].FileList.Add(L"b.txt");
  M.ProcessMessages = [&] { SetEvent(Gate); };
  M.StopMonitoring();
  EXPECT_EQ(Copies, 2);
  EXPECT_EQ(M.FileCount(), 0u);
  EXPECT_FALSE(M.AnyBackupRunning());
}

TEST_F(MonitorTest, ClosingDuringARunWaitsAndKeepsUnfinishedNames) {
  BlockCopies();
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error));
  for (auto n : {L"a.txt", L"b.txt", L"c.txt"}) M.Tasks[0].FileList.Add(n);
  M.RunBackup(false);
  ASSERT_TRUE(PumpUntil([&] { return Copies == 1; }));
  int waits = 0;
  M.ProcessMessages = [&] {
    ++waits;
    // Nothing re-enters while the final wait runs.
    EXPECT_TRUE(M.InFinalWait());
    M.InstantBackup = true;
    EXPECT_FALSE(M.Tick());
    M.StopMonitoring();
    M.Close(false);
    SetEvent(Gate);
  };
  M.Close(true);
  EXPECT_GE(waits, 1);
  EXPECT_FALSE(M.AnyBackupRunning());
  EXPECT_FALSE(M.Monitoring());
  EXPECT_EQ(Copies, 1);
  EXPECT_EQ(M.Tasks[0].FileList.CommaText(), L"b.txt,c.txt");
}

TEST_F(MonitorTest, FailedCopiesStayPendingForTheNextRun) {
  int failures = 1;
  // A file that was deleted after its change has nothing to copy: it is not kept pending.
  TBackupThread::CopySeam() = [&](const std::wstring& src, const std::wstring&, uint32_t, std::wstring&) {
    return (src.ends_with(L"a.txt") && failures-- > 0) || src.ends_with(L"gone.txt")
               ? WithOperation(copyerr::kOpen, TCopyOperation::opCopy)
               : 0;
  };
  WriteBytes(Src + L"\\a.txt", "a");
  for (auto n : {L"a.txt", L"b.txt", L"gone.txt"}) M.Tasks[0].FileList.Add(n);
  M.RunBackup(false);
  FinishRuns();
  EXPECT_EQ(M.Tasks[0].FileList.CommaText(), L"a.txt");
  M.RunBackup(false);
  FinishRuns();
  EXPECT_EQ(M.FileCount(), 0u);
}

// Between runs too: the daily log, closed then, has each watch error and re-read with its directory.
TEST_F(MonitorTest, WatchErrorsAreLoggedAndShown) {
  M.WriteLog = true;
  std::wstring error;
  ASSERT_TRUE(M.StartMonitoring(error));
  WriteBytes(Src + L"\\old.txt", "o");
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() == 1; }));
  M.Tasks[0].FileList.Clear();
  M.Tasks[0].DirWatch->SimulateFailure(kWatchOverflow);
  WriteBytes(Src + L"\\new.txt", "n");
  // After the overflow the directory is read again: nothing is lost.
  ASSERT_TRUE(PumpUntil([&] { return M.FileCount() == 2; }));
  ASSERT_FALSE(Notices.empty());
  EXPECT_EQ(M.Tasks[0].GetRunStatus(), 1);

  M.Tasks[0].DirWatch->SimulateFailure(ERROR_ACCESS_DENIED);
  WriteBytes(Src + L"\\x.txt", "x");
  ASSERT_TRUE(PumpUntil([&] { return M.Tasks[0].GetRunStatus() == 0; }));
  ASSERT_TRUE(PumpUntil([&] { return Notices.back().find(L"has stopped") != std::wstring::npos; }));
  M.StopMonitoring();
  EXPECT_FALSE(M.LogOpen());
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::wstring log = Utf8ToWide(ReadBytes(DailyLogName(Tmp.Path(), st)));
  std::vector<std::wstring> events;
  for (const auto& line : Memo)
    if (line.starts_with(L" *** ")) {
      events.push_back(line);
      EXPECT_NE(log.find(line + L"\r\n"), std::wstring::npos) << "not in the daily log: " << WideToUtf8(line);
    }
  ASSERT_EQ(events.size(), 3u);
  EXPECT_NE(events[0].find(Src + L": "), std::wstring::npos);
  EXPECT_NE(events[0].find(_(L"(the directory is read again)")), std::wstring::npos);
  EXPECT_NE(events[2].find(SafeFormat(_(L"The monitoring of \"%s\" has stopped!"), Src)), std::wstring::npos);
}

// Two versions kept. After two real changes of a file its name comes again without a change: by the
// re-read after overflows (the file was written moments before it went blind, so the re-read takes
// it in), or by a second notice. None of them pushes a version out.
TEST_F(MonitorTest, AFileThatDidNotChangePushesNoVersionOut) {
  const struct {
    const char* Why;
    int Overflows;
    bool SecondNotice;
  } rows[] = {
      {"no overflow", 0, false},
      {"one overflow", 1, false},
      {"two overflows", 2, false},
      {"a second notice of the unchanged file", 0, true},
  };
  auto run = [](int overflows, bool secondNotice) {
    TempDir tmp;
    const std::wstring src = tmp / L"src", dest = tmp / L"dest", job = tmp / L"job.buj";
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW(dest.c_str(), nullptr);
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    ASSERT_EQ(LoadTaskSettings(m.Tasks[0], {}, nullptr), 0);
    m.Tasks[0].RetainBak = 2;
    m.BuInterval = -1;
    size_t notices = 0;
    m.OnNotice = [&](const std::wstring&) { ++notices; };
    std::wstring error;
    ASSERT_TRUE(m.StartMonitoring(error)) << WideToUtf8(error);
    TMonTask& task = m.Tasks[0];
    auto copyOnceNamed = [&] {
      ASSERT_TRUE(PumpUntil([&] { return task.FileList.Contains(L"keep.txt"); }));
      m.RunBackup(false);
      ASSERT_TRUE(PumpUntil([&] { return !m.ReleaseDoneThreads(); }));
    };
    for (const char* v : {"v1", "v2"}) {
      ASSERT_TRUE(WriteBytes(src + L"\\keep.txt", v));
      copyOnceNamed();
    }
    for (int k = 0; k < overflows; ++k) {
      task.DirWatch->SimulateFailure(kWatchOverflow);
      ASSERT_TRUE(WriteBytes(src + L"\\trigger " + std::to_wstring(k) + L".tmp", "t"));
      ASSERT_TRUE(PumpUntil([&] { return notices == static_cast<size_t>(k) + 1; }));
      copyOnceNamed();
    }
    if (secondNotice) {
      m.DirChangeNotify(1, waModified, L"keep.txt");
      copyOnceNamed();
    }
    m.StopMonitoring();
    SYSTEMTIME st;
    GetLocalTime(&st);
    const std::wstring target = BackupTargetName(AddPathDelimiter(dest), L"", src + L"\\keep.txt", st.wHour);
    EXPECT_EQ(ReadBytes(target), "v2");
    EXPECT_EQ(ReadBytes(InsertNameSuffix(target, L".bak-1")), "v1");
    EXPECT_EQ(GetFileAttributesW(InsertNameSuffix(target, L".bak-2").c_str()), INVALID_FILE_ATTRIBUTES)
        << "holds " << ReadBytes(InsertNameSuffix(target, L".bak-2"));
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    run(row.Overflows, row.SecondNotice);
  }
}

// A session end stops the compare or the copy in hand at once (Windows waits for it only briefly):
// the file's reads end with the block in hand, its name stays pending for the next start, and the
// copy the backup holds stays as it was. The read is held after its second block until the session
// end waits.
TEST(MonitorSessionEnd, StopsTheCompareOrTheCopyInHand) {
  const struct {
    const char* Why;
    bool Compare;
    bool Gzip;
  } rows[] = {
      {"the compare with the kept copy", true, false},
      {"the compare with the kept gzip copy", true, true},
      {"the copy", false, false},
      {"the gzip copy", false, true},
  };
  // 12 blocks of the compare, 6 of the copy.
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + (i * 13 + i / 4096) % 26);
  auto run = [&](bool compare, bool gzip) {
    TempDir tmp;
    const std::wstring src = tmp / L"src", dest = tmp / L"dest", job = tmp / L"job.buj";
    CreateDirectoryW(src.c_str(), nullptr);
    CreateDirectoryW(dest.c_str(), nullptr);
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}, {L"Compress", gzip ? L"1" : L"0"}}, {{L"BackupMode", L"1"}});
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    ASSERT_EQ(LoadTaskSettings(m.Tasks[0], {}, nullptr), 0);
    TMonTask& task = m.Tasks[0];
    task.RetainBak = compare ? 1 : 0;
    m.BuInterval = -1;
    ASSERT_TRUE(WriteBytes(src + L"\\big.txt", data));
    if (compare) {
      task.FileList.Add(L"big.txt");
      m.RunBackup(false);
      ASSERT_TRUE(PumpUntil([&] { return !m.ReleaseDoneThreads(); }));
    }
    SYSTEMTIME st;
    GetLocalTime(&st);
    const std::wstring folder = GetParentDir(BackupTargetName(AddPathDelimiter(dest), L"", src + L"\\big.txt", st.wHour));
    const auto files = [&] {
      std::map<std::wstring, std::string> found;
      std::vector<TFolderEntry> entries;
      if (ListFolder(folder, entries))
        for (const auto& e : entries)
          if (!(e.Attributes & FILE_ATTRIBUTE_DIRECTORY)) found[e.Name] = ReadBytes(folder + L"\\" + e.Name);
      return found;
    };
    const auto kept = files();
    ASSERT_EQ(kept.size(), compare ? 1u : 0u);
    struct TGate {
      HANDLE Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      ~TGate() {
        SetEvent(Event);
        CloseHandle(Event);
      }
    } gate;
    {
      wdtest::THeldSource held(L"big.txt", 2, [&] { WaitForSingleObject(gate.Event, 20000); });
      task.FileList.Add(L"big.txt");
      m.RunBackup(false);
      ASSERT_TRUE(PumpUntil([&] { return held.Held(); }));
      m.ProcessMessages = [&] { SetEvent(gate.Event); };
      m.Close(true);
      EXPECT_FALSE(m.AnyBackupRunning());
      EXPECT_EQ(held.Reads(), 2) << "blocks read after the session end";
    }
    EXPECT_TRUE(task.FileList.Contains(L"big.txt")) << "the name is not kept";
    EXPECT_TRUE(files() == kept) << "the backup's folder changed";
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    run(row.Compare, row.Gzip);
  }
}

// A re-read after an overflow that a session end, a quit or a stop cuts short stays due, and is made
// at the next start: the file changed in the folder it had not reached is copied then, and nothing
// that did not change. 8 folders of 1,500 files; the re-read holds in the first folder it reads
// until the cut has begun, and the file is changed in the folder it reads last.
TEST(MonitorReread, AReReadCutShortIsMadeAtTheNextStart) {
  enum TCut { cSessionEnd, cQuit, cStop };
  const struct {
    const char* Why;
    TCut Cut;
  } rows[] = {
      {"a session end inside the overflow's notice", cSessionEnd},
      {"a quit right after the notice", cQuit},
      {"a stop right after the notice", cStop},
  };
  TempDir tmp;
  const std::wstring src = tmp / L"src";
  ASSERT_TRUE(CreateDirectoryW(src.c_str(), nullptr));
  for (int f = 0; f < 8; ++f) {
    const std::wstring folder = src + L"\\f" + std::to_wstring(f);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(WriteBytes(folder + L"\\file " + std::to_wstring(i) + L".txt", "same"));
  }
  // In the order the walk reads them.
  std::vector<TFolderEntry> folders;
  ASSERT_TRUE(ListFolder(src, folders));
  ASSERT_EQ(folders.size(), 8u);
  const std::wstring first = src + L"\\" + folders.front().Name, changed = folders.back().Name + L"\\changed.txt";
  // There before: a file made in a folder changes the folder, whose files the backup does not hold.
  ASSERT_TRUE(WriteBytes(src + L"\\" + changed, "before"));
  // Older than what a re-read takes in before the watch went blind.
  Sleep(static_cast<DWORD>(kRereadMargin / 10'000) + 1000);

  auto run = [&](TCut cut, int n) {
    const std::wstring dest = tmp / (L"dest" + std::to_wstring(n)), job = tmp / (L"job" + std::to_wstring(n) + L".buj"),
                       ini = tmp / (L"HvWatchdog" + std::to_wstring(n) + L".ini");
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
    const std::string content = "changed in row " + std::to_string(n);
    ASSERT_TRUE(WriteBytes(src + L"\\" + changed, content));
    HANDLE cutting = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct TClose {
      HANDLE H;
      ~TClose() { CloseHandle(H); }
    } closeCutting{cutting};
    auto monitor = std::make_unique<TWdMonitor>();
    TWdMonitor* m = monitor.get();
    m->Tasks.Add(std::make_unique<TMonTask>(job, src));
    m->BuInterval = -1;
    bool noticed = false;
    m->OnNotice = [&](const std::wstring&) {
      if (noticed) return;
      noticed = true;
      if (cut != cSessionEnd) return;
      // As the window's handler of WM_ENDSESSION does it.
      SetEvent(cutting);
      m->Close(true);
      WriteWdSettings(ini, {}, m->Tasks, L"HvWatchdog", L"1");
    };
    std::wstring error;
    ASSERT_TRUE(m->StartMonitoring(error)) << WideToUtf8(error);
    m->Tasks[0].DirWatch->SetWalkLister([&](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      if (folder == first && WaitForSingleObject(cutting, 20000) == WAIT_OBJECT_0) Sleep(300);
      return ListFolder(folder, entries);
    });
    m->Tasks[0].DirWatch->SimulateFailure(kWatchOverflow);
    ASSERT_TRUE(WriteBytes(src + L"\\trigger.tmp", "t"));
    ASSERT_TRUE(PumpUntil([&] { return noticed; }));
    if (cut == cQuit) {
      SetEvent(cutting);
      m->Close(false);
      WriteWdSettings(ini, {}, m->Tasks, L"HvWatchdog", L"1");
    } else if (cut == cStop) {
      SetEvent(cutting);
      m->StopMonitoring();
    }
    auto copies = [&] {
      std::vector<std::wstring> files;
      WalkFolder(dest, L"", {.OnFile = [&](const std::wstring& name) { files.push_back(name); }});
      return files;
    };
    ASSERT_FALSE(m->Tasks[0].FileList.Contains(changed) || m->Tasks[0].Undecided.Contains(changed) ||
                 !copies().empty())
        << "the re-read was not cut short";

    // The next start: the same monitor after a stop, else one that reads the settings saved.
    std::unique_ptr<TWdMonitor> next;
    if (cut != cStop) {
      monitor.reset();
      next = std::make_unique<TWdMonitor>();
      TWdSettings settings;
      ReadWdSettings(ini, settings, next->Tasks);
      ASSERT_EQ(next->Tasks.Count(), 1u);
      next->BuInterval = -1;
      m = next.get();
    }
    ASSERT_TRUE(m->StartMonitoring(error)) << WideToUtf8(error);
    EXPECT_TRUE(PumpUntil([&] { return m->Tasks[0].FileList.Contains(changed); })) << "not found again";
    m->StopMonitoring();
    const std::vector<std::wstring> copied = copies();
    ASSERT_EQ(copied.size(), 1u) << "copied " << copied.size() << " files";
    EXPECT_TRUE(copied[0].ends_with(changed));
    EXPECT_EQ(ReadBytes(dest + L"\\" + copied[0]), content);
    EXPECT_EQ(m->Tasks[0].RereadDue(), 0u);
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    run(row.Cut, n++);
  }
}

// A plain copy of src\name where a backup of dest holds it now, with the source's times.
std::wstring PlainTarget(const std::wstring& src, const std::wstring& dest, const std::wstring& name) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return BackupTargetName(AddPathDelimiter(dest), L"", AddPath(src, name), st.wHour);
}

// The names of files below dir, relative to it.
std::vector<std::wstring> FilesBelow(const std::wstring& dir) {
  std::vector<std::wstring> files;
  WalkFolder(dir, L"", {.OnFile = [&](const std::wstring& name) { files.push_back(name); }});
  return files;
}

// What the re-read after an overflow finds of a folder whose entry changed while the watch was blind.
// Moved in (or renamed) and then written into or thinned, a folder looks like one only written into,
// while its older files keep their times: each of them is copied all the same. A file whose copy is
// current is not handed on, so it costs no copy and pushes no version out. The first change ends the
// read with the overflow; the re-read is held at the top until the rest are made.
TEST(MonitorReread, AFolderChangedWhileTheWatchWasBlindHidesNoneOfItsFiles) {
  enum TStep { sMoveIn, sRenameKept, sWriteIntoTree, sDeleteFromTree, sWriteIntoRenamed, sWriteIntoKept, sRenameFile };
  const struct {
    const char* Why;
    std::vector<TStep> Steps;
    std::vector<std::wstring> Copied;  // besides them, only the copies that were there before
  } rows[] = {
      {"a folder moved in, then written into", {sMoveIn, sWriteIntoTree},
       {L"tree\\a.txt", L"tree\\b.txt", L"tree\\in\\c.txt", L"tree\\new.txt"}},
      {"a folder moved in, then a file deleted from it", {sMoveIn, sDeleteFromTree},
       {L"tree\\b.txt", L"tree\\in\\c.txt"}},
      {"a folder renamed within the tree, then written into", {sRenameKept, sWriteIntoRenamed},
       {L"renamed\\x.txt", L"renamed\\y.txt", L"renamed\\new.txt"}},
      {"a folder moved in", {sMoveIn}, {L"tree\\a.txt", L"tree\\b.txt", L"tree\\in\\c.txt"}},
      {"a folder renamed within the tree", {sRenameKept}, {L"renamed\\x.txt", L"renamed\\y.txt"}},
      {"a file renamed", {sRenameFile}, {L"kept\\z.txt"}},
      {"a file made beside files whose copies are current", {sWriteIntoKept}, {L"kept\\new.txt"}},
  };
  TempDir tmp;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::wstring row = tmp / (L"row" + std::to_wstring(i)), src = row + L"\\src", out = row + L"\\outside";
    for (const auto& d : {row, src, src + L"\\kept", out, out + L"\\tree", out + L"\\tree\\in", row + L"\\dest"})
      ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
    for (const auto& f : {src + L"\\kept\\x.txt", src + L"\\kept\\y.txt", out + L"\\tree\\a.txt",
                          out + L"\\tree\\b.txt", out + L"\\tree\\in\\c.txt"})
      ASSERT_TRUE(WriteBytes(f, "older " + WideToUtf8(f)));
    // The backup holds current copies of the files that were there.
    for (const auto& name : {L"kept\\x.txt", L"kept\\y.txt"}) {
      const std::wstring target = PlainTarget(src, row + L"\\dest", name);
      ASSERT_TRUE(ForceDirectoriesXL(GetParentDir(target)));
      ASSERT_TRUE(CopyFileW((src + L"\\" + name).c_str(), target.c_str(), FALSE));
    }
  }
  // Older than what a re-read takes in before the watch went blind.
  Sleep(static_cast<DWORD>(kRereadMargin / 10'000) + 1000);

  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"row" + std::to_wstring(i)), src = dir + L"\\src", dest = dir + L"\\dest",
                       job = dir + L"\\job.buj";
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    m.Tasks[0].RetainBak = 2;
    m.BuInterval = -1;
    size_t overflows = 0;
    m.OnNotice = [&](const std::wstring&) { ++overflows; };
    std::wstring error;
    if (!m.StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m.Tasks[0].DirWatch->SetWalkLister([&](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      if (folder == src) {
        SetEvent(held);
        WaitForSingleObject(release, 20000);
      }
      return ListFolder(folder, entries);
    });
    m.Tasks[0].DirWatch->SimulateFailure(kWatchOverflow);
    bool changed = true;
    for (size_t k = 0; k < row.Steps.size(); ++k) {
      switch (row.Steps[k]) {
        case sMoveIn: changed &= MoveFileW((dir + L"\\outside\\tree").c_str(), (src + L"\\tree").c_str()) != 0; break;
        case sRenameKept: changed &= MoveFileW((src + L"\\kept").c_str(), (src + L"\\renamed").c_str()) != 0; break;
        case sWriteIntoTree: changed &= WriteBytes(src + L"\\tree\\new.txt", "new"); break;
        case sDeleteFromTree: changed &= DeleteFileW((src + L"\\tree\\a.txt").c_str()) != 0; break;
        case sWriteIntoRenamed: changed &= WriteBytes(src + L"\\renamed\\new.txt", "new"); break;
        case sWriteIntoKept: changed &= WriteBytes(src + L"\\kept\\new.txt", "new"); break;
        case sRenameFile: changed &= MoveFileW((src + L"\\kept\\x.txt").c_str(), (src + L"\\kept\\z.txt").c_str()) != 0; break;
      }
      // The first change ends the read; the re-read waits for the others.
      if (k == 0) changed &= PumpUntil([&] { return WaitForSingleObject(held, 0) == WAIT_OBJECT_0; });
    }
    SetEvent(release);
    EXPECT_TRUE(changed) << "a change could not be made, or the read did not end";
    EXPECT_TRUE(PumpUntil([&] { return overflows == 1 && m.Tasks[0].RereadDue() == 0; })) << "no re-read ended";
    // What the watch reported meanwhile reaches the list.
    PumpUntil([&] { return false; }, 1000);
    // Handed on: the files of the row, none whose copy is current (a folder's name, or one a rename
    // left behind, would only fail to copy).
    std::set<std::wstring> handedOn;
    for (const TMatchList* list : {&m.Tasks[0].FileList, &m.Tasks[0].Undecided})
      for (const auto& name : *list) {
        const int32_t attr = FileGetAttrXL(src + L"\\" + name, false);
        if (attr != -1 && !(attr & FILE_ATTRIBUTE_DIRECTORY)) handedOn.insert(name);
      }
    EXPECT_EQ(handedOn, std::set<std::wstring>(row.Copied.begin(), row.Copied.end())) << "the names handed on";
    m.StopMonitoring();
    CloseHandle(held);
    CloseHandle(release);
    std::vector<std::wstring> expected = row.Copied;
    expected.insert(expected.end(), {L"kept\\x.txt", L"kept\\y.txt"});
    std::vector<std::wstring> copies;
    for (const auto& f : FilesBelow(dest)) copies.push_back(f.substr(f.find(L"\\src\\") + 5));
    // What each file held when it was made, by the name it was made with.
    auto made = [&](const std::wstring& name) -> std::string {
      if (name.ends_with(L"new.txt")) return "new";
      if (name.starts_with(L"tree\\")) return "older " + WideToUtf8(dir + L"\\outside\\" + name);
      if (name.starts_with(L"renamed\\")) return "older " + WideToUtf8(src + L"\\kept\\" + name.substr(8));
      return "older " + WideToUtf8(src + L"\\" + (name == L"kept\\z.txt" ? L"kept\\x.txt" : name));
    };
    for (const auto& name : expected)
      EXPECT_EQ(ReadBytes(PlainTarget(src, dest, name)), made(name)) << "the copy of " << WideToUtf8(name);
    std::string list;
    for (const auto& c : copies) list += " " + WideToUtf8(c);
    EXPECT_EQ(copies.size(), expected.size()) << "copies:" << list;
  }
}

// A re-read asks the backup as it is then, not as an earlier re-read found it. No versions kept:
// X\f.txt has a copy of version 1; an overflow whose blind spell wrote into X reads X's copies;
// version 2 is copied by its own notice; then a saved X holding version 1 with its old times is
// moved in and written into during a second overflow within the same hour: version 1 is copied.
TEST(MonitorReread, AReReadAsksTheBackupAsItIsThen) {
  TempDir tmp;
  const std::wstring src = tmp / L"src", dest = tmp / L"dest", job = tmp / L"job.buj", saved = tmp / L"saved";
  for (const auto& d : {src, src + L"\\X", dest, saved, saved + L"\\X"})
    ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
  const std::wstring f = src + L"\\X\\f.txt", target = PlainTarget(src, dest, L"X\\f.txt");
  ASSERT_TRUE(WriteBytes(f, "version 1"));
  ASSERT_TRUE(CopyFileW(f.c_str(), (saved + L"\\X\\f.txt").c_str(), FALSE));
  ASSERT_TRUE(ForceDirectoriesXL(GetParentDir(target)));
  ASSERT_TRUE(CopyFileW(f.c_str(), target.c_str(), FALSE));
  // Older than what a re-read takes in before the watch went blind.
  Sleep(static_cast<DWORD>(kRereadMargin / 10'000) + 1000);
  // Both re-reads within one hour of the day.
  SYSTEMTIME st;
  GetLocalTime(&st);
  if (st.wMinute == 59 && st.wSecond >= 30) Sleep((61 - st.wSecond) * 1000);

  wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
  TWdMonitor m;
  m.Tasks.Add(std::make_unique<TMonTask>(job, src));
  ASSERT_EQ(LoadTaskSettings(m.Tasks[0], {}, nullptr), 0);
  m.Tasks[0].RetainBak = 0;
  m.BuInterval = -1;
  size_t overflows = 0;
  m.OnNotice = [&](const std::wstring&) { ++overflows; };
  std::wstring error;
  ASSERT_TRUE(m.StartMonitoring(error)) << WideToUtf8(error);
  TMonTask& task = m.Tasks[0];
  auto copyPending = [&](const std::wstring& name) {
    ASSERT_TRUE(PumpUntil([&] { return task.FileList.Contains(name); })) << WideToUtf8(name) << " not handed on";
    m.RunBackup(false);
    ASSERT_TRUE(PumpUntil([&] { return !m.ReleaseDoneThreads(); }));
  };

  task.DirWatch->SimulateFailure(kWatchOverflow);
  ASSERT_TRUE(WriteBytes(src + L"\\X\\g.txt", "g"));
  ASSERT_TRUE(PumpUntil([&] { return overflows == 1 && task.RereadDue() == 0; })) << "no first re-read";
  PumpUntil([&] { return false; }, 500);
  EXPECT_FALSE(task.FileList.Contains(L"X\\f.txt")) << "the first re-read handed on a file whose copy is current";
  ASSERT_NO_FATAL_FAILURE(copyPending(L"X\\g.txt"));
  ASSERT_TRUE(WriteBytes(f, "version 2"));
  ASSERT_NO_FATAL_FAILURE(copyPending(L"X\\f.txt"));
  ASSERT_EQ(ReadBytes(target), "version 2");

  // X goes while the watch sees it; the saved X comes in blind, and the re-read waits at the top
  // until it is written into.
  ASSERT_TRUE(MoveFileW((src + L"\\X").c_str(), (tmp / L"old X").c_str()));
  ASSERT_TRUE(WriteBytes(src + L"\\seen.txt", "seen"));
  ASSERT_TRUE(PumpUntil([&] { return task.FileList.Contains(L"seen.txt"); }));
  HANDLE held = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  task.DirWatch->SetWalkLister([&](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
    if (folder == src) {
      SetEvent(held);
      WaitForSingleObject(release, 20000);
    }
    return ListFolder(folder, entries);
  });
  task.DirWatch->SimulateFailure(kWatchOverflow);
  const bool changed = MoveFileW((saved + L"\\X").c_str(), (src + L"\\X").c_str()) &&
                       PumpUntil([&] { return WaitForSingleObject(held, 0) == WAIT_OBJECT_0; }) &&
                       WriteBytes(src + L"\\X\\new.txt", "new");
  SetEvent(release);
  EXPECT_TRUE(changed) << "X could not be moved in and written into, or the read did not end";
  EXPECT_TRUE(PumpUntil([&] { return overflows == 2 && task.RereadDue() == 0; })) << "no second re-read";
  PumpUntil([&] { return false; }, 1000);
  EXPECT_TRUE(task.FileList.Contains(L"X\\f.txt")) << "version 1 not handed on";
  m.StopMonitoring();
  CloseHandle(held);
  CloseHandle(release);
  EXPECT_EQ(ReadBytes(target), "version 1");
}

// A folder that arrives is read whole even when its walk is cut short by a stop, a quit or a session
// end, after a file was written into it and one deleted from it, which make it look written into
// rather than arrived: the next start reads it again, and every file is copied.
TEST(MonitorReread, AnArrivedFolderWhoseWalkIsCutShortIsReadWholeAtTheNextStart) {
  enum TCut { cStop, cQuit, cSessionEnd };
  const struct {
    const char* Why;
    TCut Cut;
  } rows[] = {{"a stop", cStop}, {"a quit", cQuit}, {"a session end", cSessionEnd}};
  constexpr int kFolders = 10, kFiles = 10;
  TempDir tmp;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const std::wstring row = tmp / (L"row" + std::to_wstring(i)), tree = row + L"\\outside\\tree";
    for (const auto& d : {row, row + L"\\src", row + L"\\dest", row + L"\\outside", tree})
      ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(tree + L"\\gone.txt", "gone"));
    for (int f = 0; f < kFolders; ++f) {
      const std::wstring folder = tree + L"\\s" + std::to_wstring(f);
      ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
      for (int k = 0; k < kFiles; ++k)
        ASSERT_TRUE(WriteBytes(folder + L"\\f" + std::to_wstring(k) + L".txt", "older " + std::to_string(f * 100 + k)));
    }
  }
  Sleep(static_cast<DWORD>(kRereadMargin / 10'000) + 1000);

  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"row" + std::to_wstring(i)), src = dir + L"\\src", dest = dir + L"\\dest",
                       job = dir + L"\\job.buj", ini = dir + L"\\HvWatchdog.ini";
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}, {L"Exclude", L"tmp"}});
    auto monitor = std::make_unique<TWdMonitor>();
    TWdMonitor* m = monitor.get();
    m->Tasks.Add(std::make_unique<TMonTask>(job, src));
    m->BuInterval = -1;
    std::wstring error;
    if (!m->StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    // The walk of the folder that arrives takes 0.1 s a folder.
    HANDLE walking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m->Tasks[0].DirWatch->SetWalkLister([&](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      if (folder.starts_with(src + L"\\tree")) {
        SetEvent(walking);
        Sleep(100);
      }
      return ListFolder(folder, entries);
    });
    bool made = MoveFileW((dir + L"\\outside\\tree").c_str(), (src + L"\\tree").c_str()) &&
                PumpUntil([&] { return WaitForSingleObject(walking, 0) == WAIT_OBJECT_0; }) &&
                WriteBytes(src + L"\\tree\\new.txt", "new") && DeleteFileW((src + L"\\tree\\gone.txt").c_str());
    CloseHandle(walking);
    EXPECT_TRUE(made) << "the folder could not be moved in and changed, or its walk did not begin";
    switch (row.Cut) {
      case cStop: m->StopMonitoring(); break;
      case cQuit: m->Close(false); break;
      case cSessionEnd: m->Close(true); break;
    }
    if (row.Cut != cStop) WriteWdSettings(ini, {}, m->Tasks, L"HvWatchdog", L"1");
    const size_t before = FilesBelow(dest).size() + m->Tasks[0].FileList.Count() + m->Tasks[0].Undecided.Count();
    EXPECT_LT(before, static_cast<size_t>(kFolders * kFiles)) << "the walk was not cut short";

    std::unique_ptr<TWdMonitor> next;
    if (row.Cut != cStop) {
      monitor.reset();
      next = std::make_unique<TWdMonitor>();
      TWdSettings settings;
      ReadWdSettings(ini, settings, next->Tasks);
      if (next->Tasks.Count() != 1) {
        ADD_FAILURE() << "the settings hold " << next->Tasks.Count() << " directories";
        continue;
      }
      next->BuInterval = -1;
      m = next.get();
    }
    if (!m->StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    const TMonTask& task = m->Tasks[0];
    PumpUntil([&] { return task.FileList.Count() + FilesBelow(dest).size() >= kFolders * kFiles + 1; }, 20000);
    m->StopMonitoring();
    std::vector<std::wstring> missed;
    for (int f = 0; f < kFolders; ++f)
      for (int k = 0; k < kFiles; ++k) {
        const std::wstring name = L"tree\\s" + std::to_wstring(f) + L"\\f" + std::to_wstring(k) + L".txt";
        if (ReadBytes(PlainTarget(src, dest, name)) != "older " + std::to_string(f * 100 + k)) missed.push_back(name);
      }
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << kFolders * kFiles << " older files not copied, first "
                                << WideToUtf8(missed.empty() ? L"" : missed[0]);
    EXPECT_EQ(ReadBytes(PlainTarget(src, dest, L"tree\\new.txt")), "new");
  }
}

TEST_F(MonitorTest, StartupCheckLeavesARunningDirectoryAlone) {
  BlockCopies();
  M.Tasks[0].FileList.Add(L"a.txt");
  M.RunBackup(false);
  DeleteFileW(Job.c_str());
  M.CheckTasks();
  EXPECT_EQ(M.Tasks[0].MonStatus, TMonTaskStatus::mtEnabled);
  SetEvent(Gate);
  FinishRuns();
  M.CheckTasks();
  EXPECT_EQ(M.Tasks[0].MonStatus, TMonTaskStatus::mtInvalid);
  std::wstring error;
  EXPECT_FALSE(M.StartMonitoring(error));
  EXPECT_EQ(error, L"Please specify at least one directory to be monitored!");
}

// The moments of a hard end that the settings saved then must outlast.
enum THardEnd { hRunCopying, hStopCopying, hArrivedQueued, hArrivedDeciding, hRereadQueued, hRereadDeciding };

// The process may be ended hard at any moment (a crash, a power cut): the settings the program last
// saved must let the next start copy every file whose copy was not done. The moments: copies held
// in a run, and in a stop's final run; the files of a folder that arrived, or of a re-read after an
// overflow, whose walk has ended while their names were still queued by the watch, or still with the
// filters. The settings are those the monitor saves itself (as the window does); a run's save comes
// at the moment of the end. The next start, from those settings and the backup as the end left it,
// copies every file byte-equal.
TEST(MonitorHardEnd, TheSettingsSavedAtAnyMomentLetTheNextStartCopyEveryFile) {
  const struct {
    const char* Why;
    THardEnd End;
  } rows[] = {
      {"a run's copies in hand", hRunCopying},
      {"a stop's final copies in hand", hStopCopying},
      {"the names of a folder that arrived, queued by the watch", hArrivedQueued},
      {"the names of a folder that arrived, with the filters", hArrivedDeciding},
      {"the names of a re-read, queued by the watch", hRereadQueued},
      {"the names of a re-read, with the filters", hRereadDeciding},
  };
  constexpr int kFiles = 8;
  TempDir tmp;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const THardEnd end = rows[i].End;
    SCOPED_TRACE(rows[i].Why);
    const std::wstring dir = tmp / (L"row" + std::to_wstring(i)), src = dir + L"\\src", dest = dir + L"\\dest",
                       job = dir + L"\\job.buj", ini = dir + L"\\HvWatchdog.ini", saved = dir + L"\\saved.ini";
    const bool arrives = end == hArrivedQueued || end == hArrivedDeciding;
    const std::wstring folder = arrives ? L"tree\\" : L"";
    for (const auto& d : {dir, src, dest, dir + L"\\tree"}) CreateDirectoryW(d.c_str(), nullptr);
    // Names the include pattern gives up on, each after the whole bound: admitted, slowly.
    std::vector<std::wstring> names;
    bool made = true;
    for (int k = 0; k < kFiles; ++k) {
      names.push_back(folder + L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(k) + L".txt");
      made = WriteBytes((arrives ? dir : src) + L"\\" + names.back(), "content " + std::to_string(i * 100 + k)) && made;
    }
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}},
                     {{L"BackupMode", L"1"}, {L"Regular", L"1"}, {L"FilterMode", L"1"}, {L"Filter", L"(\\w+\\s?)+\\.tmp$"}});
    if (!made) {
      ADD_FAILURE() << "the fixture could not be made";
      continue;
    }
    {
      auto m = std::make_unique<TWdMonitor>();
      m->Tasks.Add(std::make_unique<TMonTask>(job, src));
      m->BuInterval = -1;
      TMonTask& task = m->Tasks[0];
      if (LoadTaskSettings(task, {}, nullptr) != 0) {
        ADD_FAILURE() << "the job was refused";
        continue;
      }
      m->OnSaveSettings = [&] { WriteWdSettings(ini, {}, m->Tasks, L"HvWatchdog", L"1"); };
      // What the end leaves: the settings as last saved.
      bool ended = false;
      auto endHard = [&] {
        ended = true;
        CopyFileW(ini.c_str(), saved.c_str(), FALSE);
      };
      std::wstring error;
      if (end == hRunCopying || end == hStopCopying) {
        // The first file's read is held after its first block until the end has come.
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        wdtest::THeldSource held(names[0], 1, [&] { WaitForSingleObject(release, 20000); });
        for (const auto& n : names) task.FileList.Add(n);
        if (end == hRunCopying) {
          m->RunBackup(false);
          if (PumpUntil([&] { return held.Held(); })) endHard();
        } else {
          // The end comes while the stop waits for the copy in hand; the copies stop with the process.
          m->ProcessMessages = [&] {
            if (ended || !held.Held()) return;
            endHard();
            if (task.BuThread) task.BuThread->Cancel();
            SetEvent(release);
          };
          m->StopMonitoring();
        }
        if (task.BuThread) task.BuThread->Cancel();
        SetEvent(release);
        m->OnSaveSettings = nullptr;
        m.reset();
        CloseHandle(release);
      } else {
        if (!m->StartMonitoring(error)) {
          ADD_FAILURE() << WideToUtf8(error);
          continue;
        }
        // The walk is seen to begin; nothing is taken from the watch until its due walks have ended.
        HANDLE walking = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        task.DirWatch->SetWalkLister([&, top = arrives ? src + L"\\tree" : src](const std::wstring& f,
                                                                                std::vector<TFolderEntry>& entries) {
          if (f == top) SetEvent(walking);
          return ListFolder(f, entries);
        });
        if (arrives) {
          made = MoveFileW((dir + L"\\tree").c_str(), (src + L"\\tree").c_str()) != 0;
        } else {
          // Written before the overflow, within what the re-read takes in.
          task.DirWatch->SimulateFailure(kWatchOverflow);
          made = WriteBytes(src + L"\\trigger.tmp", "t");
        }
        bool walked = made && WaitForSingleObject(walking, 20000) == WAIT_OBJECT_0;
        for (int k = 0; walked && k < 2000 && !(task.RereadDue() == 0 && task.ArrivedDue().empty()); ++k) Sleep(10);
        walked = walked && task.RereadDue() == 0 && task.ArrivedDue().empty();
        CloseHandle(walking);
        EXPECT_TRUE(walked) << "the walk did not begin or did not end";
        if (end == hArrivedDeciding || end == hRereadDeciding) {
          // The watch hands the names on; the filters take a while for each.
          PumpUntil([&] { return task.FilterThread && task.FilterThread->Busy(); }, 5000);
          EXPECT_TRUE(task.FileList.Count() < static_cast<size_t>(kFiles) && task.FilterThread &&
                      task.FilterThread->Busy())
              << "the filters had decided every name";
        } else {
          EXPECT_TRUE(task.FileList.Empty() && !task.FilterThread) << "the watch had handed on the names";
        }
        // The interval's run saves, and the process ends.
        m->RunBackup(false);
        endHard();
        m->OnSaveSettings = nullptr;
        if (task.BuThread) task.BuThread->Cancel();
        m.reset();
      }
      if (!ended) {
        ADD_FAILURE() << "the moment of the end was not reached";
        continue;
      }
    }

    // The next start.
    TWdMonitor next;
    TWdSettings settings;
    ReadWdSettings(saved, settings, next.Tasks);
    if (next.Tasks.Count() != 1) {
      ADD_FAILURE() << "the saved settings hold " << next.Tasks.Count() << " directories";
      continue;
    }
    next.BuInterval = -1;
    std::wstring error;
    if (!next.StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    TMonTask& task = next.Tasks[0];
    EXPECT_TRUE(PumpUntil([&] { return task.RereadDue() == 0 && task.ArrivedDue().empty(); }))
        << "the walks due did not end";
    next.StopMonitoring();
    std::vector<std::wstring> missed;
    for (int k = 0; k < kFiles; ++k)
      if (ReadBytes(PlainTarget(src, dest, names[k])) != "content " + std::to_string(i * 100 + k))
        missed.push_back(names[k]);
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << kFiles << " files not in the backup, first "
                                << WideToUtf8(missed.empty() ? L"" : missed[0]);
  }
}

// Names the monitor takes from an earlier run are read back from the settings, so they are input:
// a folder beside the watched directory, holding a file, is neither walked nor handed on nor copied,
// whichever stored list names it (the lists are given as they stand, past the settings' own check).
TEST(MonitorStoredNames, NothingOutsideTheDirectoryIsWalkedHandedOnOrCopied) {
  enum TList { lArrived, lPending, lUndecided };
  const struct {
    const char* Why;
    TList List;
    const wchar_t* Name;
  } rows[] = {
      {"an arrived folder beside", lArrived, L"..\\outside"},
      {"an arrived folder down and up past the top", lArrived, L"sub\\..\\..\\outside"},
      {"the directory itself as an arrived folder", lArrived, L"."},
      {"a pending file beside", lPending, L"..\\outside\\secret.txt"},
      {"an undecided file beside", lUndecided, L"..\\outside\\secret.txt"},
  };
  TempDir tmp;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"row" + std::to_wstring(i)), src = dir + L"\\src", dest = dir + L"\\dest",
                       job = dir + L"\\job.buj";
    bool made = true;
    for (const auto& d : {dir, src, src + L"\\sub", dest, dir + L"\\outside"})
      made = CreateDirectoryW(d.c_str(), nullptr) && made;
    made = WriteBytes(dir + L"\\outside\\secret.txt", "secret") && WriteBytes(src + L"\\here.txt", "here") && made;
    if (!made) {
      ADD_FAILURE() << "the fixture could not be made";
      continue;
    }
    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}});
    TWdMonitor m;
    m.Tasks.Add(std::make_unique<TMonTask>(job, src));
    m.BuInterval = -1;
    TMonTask& t = m.Tasks[0];
    switch (row.List) {
      case lArrived: t.ArrivedFolders = {row.Name}; break;
      case lPending: t.FileList.Add(row.Name); break;
      case lUndecided: t.Undecided.Add(row.Name); break;
    }
    std::wstring error;
    if (!m.StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    // The walks due are made once the watch catches changes; what they report is decided.
    EXPECT_TRUE(PumpUntil([&] { return t.DirWatch->ArrivedDue().empty(); })) << "the walks due did not end";
    t.DirWatch->ProcessPending();
    m.SettleChanges();
    if (row.List != lPending) {
      EXPECT_TRUE(t.FileList.Empty()) << "handed on: " << WideToUtf8(t.FileList.CommaText());
    }
    m.StopMonitoring();
    const auto copied = FilesBelow(dest);
    EXPECT_TRUE(copied.empty()) << copied.size() << " copied, first " << WideToUtf8(copied.empty() ? L"" : copied[0]);
    EXPECT_TRUE(t.FileList.Empty() && t.Undecided.Empty() && t.ArrivedFolders.empty())
        << "kept for the next start: " << WideToUtf8(t.FileList.CommaText() + L" | " + t.Undecided.CommaText());
  }
}

// A name may reach the watchdog in its short form ("PROGRA~1\x.txt"): stored by an earlier run, or
// carried by a change notice, which may give either form. Whichever way it comes, its file is
// pending once, by its long name, and copied once, under it; nothing is copied under a short name.
TEST(MonitorShortNames, AFileIsPendingAndCopiedOnceByItsLongName) {
  enum TForm { fFile, fFolder, fBoth };
  enum TWay {
    wStored,           // pending in the settings
    wStoredTwice,      // pending in the settings in both forms
    wStoredUndecided,  // undecided in the settings
    wStoredArrived,    // its folder arrived, in the settings
    wAway,             // pending in the settings, read while the directory was out of reach
    wAwayTwice,        // the same, in both forms
    wNotice,           // a notice of its change
    wNoticeTwice,      // notices in both forms
    wMovedIn,          // its folder moved in, the notice in the short form
    wRemoved,          // pending, then deleted, the notice with its folder in the short form
  };
  const struct {
    const char* Why;
    TWay Way;
    TForm Form;
  } rows[] = {
      {"a file pending in the settings", wStored, fFile},
      {"a folder pending in the settings", wStored, fFolder},
      {"both pending in the settings", wStored, fBoth},
      {"pending in the settings in both forms", wStoredTwice, fBoth},
      {"undecided in the settings", wStoredUndecided, fBoth},
      {"an arrived folder in the settings", wStoredArrived, fFolder},
      {"pending in the settings, read while out of reach", wAway, fBoth},
      {"pending in both forms, read while out of reach", wAwayTwice, fBoth},
      {"a file in a notice", wNotice, fFile},
      {"a folder in a notice", wNotice, fFolder},
      {"both in a notice", wNotice, fBoth},
      {"notices in both forms", wNoticeTwice, fBoth},
      {"a folder moved in", wMovedIn, fFolder},
      {"a deleted file, its folder in the short form", wRemoved, fFolder},
  };
  const std::wstring folder = L"Long Folder Name", file = L"Long File Name.txt";
  TempDir tmp;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"row" + std::to_wstring(i)), src = dir + L"\\src", dest = dir + L"\\dest",
                       job = dir + L"\\job.buj", ini = dir + L"\\HvWatchdog.ini";
    bool made = true;
    for (const auto& d : {dir, src, src + L"\\" + folder, src + L"\\plain", dest, dir + L"\\outside"})
      made = CreateDirectoryW(d.c_str(), nullptr) && made;
    for (const auto& f : {folder + L"\\" + file, folder + L"\\plain.txt", L"plain\\" + file})
      made = WriteBytes(src + L"\\" + f, WideToUtf8(f)) && made;
    const std::wstring sFolder = wdtest::ShortPart(src + L"\\" + folder);
    const std::wstring sFile = wdtest::ShortPart(src + L"\\plain\\" + file);
    const std::wstring sFileInFolder = wdtest::ShortPart(src + L"\\" + folder + L"\\" + file);
    if (!made || sFolder.find(L'~') == std::wstring::npos || sFile.find(L'~') == std::wstring::npos) {
      ADD_FAILURE() << "the fixture could not be made";
      continue;
    }
    const bool wholeFolder = row.Way == wStoredArrived || row.Way == wMovedIn;
    // The name the row hands on in both forms, and the files it must bring.
    std::wstring name, shortName;
    if (wholeFolder) {
      name = folder;
      shortName = sFolder;
    } else if (row.Form == fFile) {
      name = L"plain\\" + file;
      shortName = L"plain\\" + sFile;
    } else if (row.Form == fFolder) {
      name = folder + L"\\plain.txt";
      shortName = sFolder + L"\\plain.txt";
    } else {
      name = folder + L"\\" + file;
      shortName = sFolder + L"\\" + sFileInFolder;
    }
    std::vector<std::wstring> expected{L"marker.txt"};
    if (wholeFolder)
      expected.insert(expected.end(), {folder + L"\\" + file, folder + L"\\plain.txt"});
    else if (row.Way != wRemoved)
      expected.push_back(name);

    wdtest::WriteJob(job, src, dest, {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}});
    {
      auto settings = TUnicodeIniFile::CreateForWrite(ini, true);
      settings.WriteString(L"Config", L"Count", L"1");
      settings.WriteString(L"Monitor00", L"BackupTask", job);
      settings.WriteString(L"Monitor00", L"Directory", src);
      settings.WriteString(L"Undecided00", L"BackupTask", job);
      settings.WriteString(L"Undecided00", L"Directory", src);
      const std::wstring section = row.Way == wStoredUndecided ? L"Undecided00" : L"Monitor00";
      std::vector<std::wstring> stored;
      if (row.Way == wStored || row.Way == wStoredTwice || row.Way == wStoredUndecided || row.Way == wAway ||
          row.Way == wAwayTwice)
        stored.push_back(shortName);
      if (row.Way == wStoredTwice || row.Way == wAwayTwice || row.Way == wRemoved) stored.push_back(name);
      settings.WriteString(section, L"Count", std::to_wstring(stored.size()));
      for (size_t j = 0; j < stored.size(); ++j) settings.WriteString(section, L"File00" + std::to_wstring(j), stored[j]);
      if (row.Way == wStoredArrived) {
        settings.WriteString(L"Undecided00", L"FolderCount", L"1");
        settings.WriteString(L"Undecided00", L"Folder000", shortName);
      }
      settings.UpdateFile();
    }
    if (row.Way == wMovedIn && !MoveFileW((src + L"\\" + folder).c_str(), (dir + L"\\outside\\" + folder).c_str())) {
      ADD_FAILURE() << "the folder could not be moved out";
      continue;
    }
    const bool away = row.Way == wAway || row.Way == wAwayTwice;
    std::vector<std::wstring> memo;
    TWdMonitor m;
    TWdSettings settings;
    if (away && !MoveFileW(src.c_str(), (dir + L"\\away").c_str())) {
      ADD_FAILURE() << "the directory could not be moved away";
      continue;
    }
    ReadWdSettings(ini, settings, m.Tasks);
    if (away && !MoveFileW((dir + L"\\away").c_str(), src.c_str())) {
      ADD_FAILURE() << "the directory could not be moved back";
      continue;
    }
    if (m.Tasks.Count() != 1) {
      ADD_FAILURE() << "the settings were not read";
      continue;
    }
    TMonTask& t = m.Tasks[0];
    m.BuInterval = -1;
    m.OnLog = [&](const std::wstring& l) { memo.push_back(l); };
    std::wstring error;
    if (!m.StartMonitoring(error)) {
      ADD_FAILURE() << WideToUtf8(error);
      continue;
    }
    // The system gives the row's name in its short form.
    auto given = std::make_shared<std::atomic<int>>(0);
    const bool notice = row.Way == wNotice || row.Way == wNoticeTwice || row.Way == wMovedIn || row.Way == wRemoved;
    if (notice)
      t.DirWatch->SetRecordHook([=, twice = row.Way == wNoticeTwice](std::vector<TRawChange>& records) {
        std::vector<TRawChange> out;
        for (auto& r : records) {
          if (SameFileName(r.Name, name)) {
            if (twice) out.push_back(r);
            r.Name = shortName;
            ++*given;
          }
          out.push_back(std::move(r));
        }
        records = std::move(out);
      });
    if (row.Way == wNotice || row.Way == wNoticeTwice) WriteBytes(src + L"\\" + name, WideToUtf8(name));
    if (row.Way == wMovedIn) MoveFileW((dir + L"\\outside\\" + folder).c_str(), (src + L"\\" + folder).c_str());
    if (row.Way == wRemoved) DeleteFileW((src + L"\\" + name).c_str());
    EXPECT_TRUE(PumpUntil([&] { return t.DirWatch->ArrivedDue().empty() && (*given > 0) == notice; }))
        << "the change was not given";
    // Whatever came before it has been decided once the marker is pending.
    WriteBytes(src + L"\\marker.txt", "marker.txt");
    EXPECT_TRUE(PumpUntil([&] { return t.FileList.Contains(L"marker.txt") && t.DirWatch->ArrivedDue().empty(); }));
    t.DirWatch->ProcessPending();
    m.SettleChanges();
    // Read while out of reach, a name stays as it was stored until the run.
    if (!away) {
      TMatchList pending;
      for (const auto& e : expected) pending.Add(e);
      EXPECT_EQ(t.FileList.CommaText(), pending.CommaText()) << "pending";
    }
    m.StopMonitoring();
    std::vector<std::wstring> copies;
    for (const auto& f : FilesBelow(dest)) copies.push_back(f.substr(f.find(L"\\src\\") + 5));
    std::sort(copies.begin(), copies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(copies, expected) << "copied " << WideToUtf8(copies.empty() ? L"" : copies[0]);
    for (const auto& e : expected) EXPECT_EQ(ReadBytes(PlainTarget(src, dest, e)), WideToUtf8(e)) << WideToUtf8(e);
    size_t lines = 0;
    for (const auto& l : memo) {
      EXPECT_EQ(l.find(L" *** "), std::wstring::npos) << WideToUtf8(l);
      if (l.find(L" => 01: " + src + L"\\") != std::wstring::npos) ++lines;
    }
    EXPECT_EQ(lines, expected.size()) << "a line for each copy";
  }
}

}  // namespace
