#include "hvwatchdog/DirectoryWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <vector>

#include "WdTestJobs.h"
#include "base/text/ExtSysUtils.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "support/TestSupport.h"
#include "winui/Forms.h"
#include "winui/Handles.h"
#include "winui/Unicode.h"

namespace {

using namespace hv;
using hvtest::TempDir;
using hvtest::WriteBytes;
using wdtest::PumpUntil;

struct TRecorder {
  std::vector<std::pair<TWatchAction, std::wstring>> Changes;
  std::vector<int> Errors;
  int ChangeEvents = 0;
  void Attach(TDirectoryWatch& w) {
    w.OnNotify = [this](TDirectoryWatch&, int id, TWatchAction a, const std::wstring& n) {
      EXPECT_EQ(id, 7);
      Changes.emplace_back(a, n);
    };
    w.OnError = [this](TDirectoryWatch&, int code, const std::wstring& text) {
      EXPECT_FALSE(text.empty());
      Errors.push_back(code);
    };
    w.OnChange = [this](TDirectoryWatch&) { ++ChangeEvents; };
  }
  // What was reported, for a failure's message.
  std::string Text() const {
    std::string t = "reported:";
    for (const auto& [a, n] : Changes) {
      t += ' ';
      t += std::to_string(a);
      t += ':';
      t += WideToUtf8(n);
    }
    for (int e : Errors) {
      t += " error ";
      t += std::to_string(e);
    }
    return t;
  }
  bool Has(TWatchAction a, const std::wstring& n) const {
    for (const auto& c : Changes)
      if (c.first == a && c.second == n) return true;
    return false;
  }
};

// Wine keeps its record of a watched folder that was deleted while other watches of the wineserver
// went on, and sets no watch on a later folder with the same inode number. A test's folder may get
// such a number: a watch of that folder alone drops the record when it ends, and leaves nothing watched.
void ForgetEarlierWatches(std::initializer_list<std::wstring> folders) {
  for (const auto& f : folders) {
    TDirectoryWatch w(0);
    w.SetWatchSubTree(false);
    w.SetDirectory(f);
    w.Start();
    w.Stop();
  }
}

TEST(ParseNotifyBuffer, WalksRecordsAndStopsAtTheEdge) {
  alignas(4) unsigned char buf[64] = {};
  auto put = [&](size_t at, DWORD next, DWORD action, const wchar_t* name) {
    DWORD len = static_cast<DWORD>(wcslen(name) * 2);
    memcpy(buf + at, &next, 4);
    memcpy(buf + at + 4, &action, 4);
    memcpy(buf + at + 8, &len, 4);
    memcpy(buf + at + 12, name, len);
  };
  put(0, 20, 1, L"ab");
  put(20, 0, 5, L"c\\d");
  auto r = ParseNotifyBuffer(buf, 38);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].Action, 1u);
  EXPECT_EQ(r[0].Name, L"ab");
  EXPECT_EQ(r[1].Name, L"c\\d");
  // A record that leaves the buffer is not read.
  EXPECT_EQ(ParseNotifyBuffer(buf, 30).size(), 1u);
}

TEST(TDirectoryWatch, StartStopAndSettings) {
  TempDir tmp;
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  try {
    w.Start();
    FAIL() << "started without a directory";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), L"Please specify a directory to watch");
  }
  w.SetDirectory(tmp / L"missing");
  EXPECT_THROW(w.Start(), Exception);
  EXPECT_FALSE(w.Started());
  const int before = rec.ChangeEvents;
  w.SetDirectory(L"  " + tmp.Path() + L" ");
  EXPECT_EQ(w.Directory(), tmp.Path());
  w.Start();
  EXPECT_TRUE(w.Running());
  const int started = rec.ChangeEvents;
  EXPECT_GT(started, before);
  w.Start();
  EXPECT_EQ(rec.ChangeEvents, started);
  // The same folder in other case changes nothing.
  std::wstring upper = tmp.Path();
  CharUpperW(upper.data());
  w.SetDirectory(upper);
  EXPECT_EQ(rec.ChangeEvents, started);
  w.Stop();
  EXPECT_FALSE(w.Started());
  EXPECT_FALSE(w.Running());
}

TEST(TDirectoryWatch, ReportsChangesInTheTree) {
  TempDir tmp;
  ASSERT_TRUE(CreateDirectoryW((tmp / L"sub").c_str(), nullptr));
  ForgetEarlierWatches({tmp / L"sub"});
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(tmp.Path());
  w.SetWatchActions(kAllWatchActions & ~(1u << waRemoved));
  w.Start();
  ASSERT_TRUE(WriteBytes(tmp / L"sub\\a.txt", "x"));
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waAdded, L"sub\\a.txt") || rec.Has(waModified, L"sub\\a.txt"); }))
      << "a file made in a subfolder was not reported; " << rec.Text();
  ASSERT_TRUE(MoveFileW((tmp / L"sub\\a.txt").c_str(), (tmp / L"b.txt").c_str()));
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waRenamedNew, L"b.txt"); }))
      << "the move out of the subfolder was not reported; " << rec.Text();
  EXPECT_TRUE(rec.Has(waRenamedOld, L"sub\\a.txt"));
  ASSERT_TRUE(DeleteFileW((tmp / L"b.txt").c_str()));
  ASSERT_TRUE(WriteBytes(tmp / L"c.txt", "y"));
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waAdded, L"c.txt") || rec.Has(waModified, L"c.txt"); }))
      << "a file made in the watched folder was not reported; " << rec.Text();
  // Removals are not asked for.
  EXPECT_FALSE(rec.Has(waRemoved, L"b.txt"));
  w.Stop();
}

// A tree moved in reports only its top folder: the watch reads it and reports its files as added.
TEST(TDirectoryWatch, AFolderThatArrivesReportsItsFiles) {
  TempDir tmp;
  const std::wstring watched = tmp / L"w", outside = tmp / L"outside";
  for (const auto& d : {watched, outside, outside + L"\\in", outside + L"\\in\\deeper"})
    ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
  for (auto f : {L"\\x.txt", L"\\in\\y.txt", L"\\in\\deeper\\z.txt"}) ASSERT_TRUE(WriteBytes(outside + f, "f"));
  ForgetEarlierWatches({outside, outside + L"\\in", outside + L"\\in\\deeper"});
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(watched);
  w.Start();
  ASSERT_TRUE(MoveFileW(outside.c_str(), (watched + L"\\moved").c_str()));
  ASSERT_TRUE(PumpUntil([&] {
    return rec.Has(waAdded, L"moved\\x.txt") && rec.Has(waAdded, L"moved\\in\\y.txt") &&
           rec.Has(waAdded, L"moved\\in\\deeper\\z.txt");
  })) << "the files of the folder that arrived were not all reported; " << rec.Text();
  // Changes inside the folder that arrived are watched.
  ASSERT_TRUE(WriteBytes(watched + L"\\moved\\in\\deeper\\later.txt", "l"));
  ASSERT_TRUE(PumpUntil([&] {
    return rec.Has(waAdded, L"moved\\in\\deeper\\later.txt") || rec.Has(waModified, L"moved\\in\\deeper\\later.txt");
  })) << "a file made inside the folder that arrived was not reported; " << rec.Text();
  w.Stop();
}

// A mover may still hold the folder, with delete access and not shared for deleting, when the watch
// reads it.
TEST(TDirectoryWatch, AFolderStillHeldByItsMoverIsRead) {
  TempDir tmp;
  const std::wstring watched = tmp / L"w", outside = tmp / L"outside";
  for (const auto& d : {watched, outside, outside + L"\\in"}) ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(outside + L"\\in\\y.txt", "f"));
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(watched);
  w.Start();
  TFileHandle mover(CreateFileW(outside.c_str(), DELETE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(mover);
  const std::wstring target = L"\\??\\" + watched + L"\\moved";
  std::vector<unsigned char> rename(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(rename.data());
  info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, target.data(), info->FileNameLength);
  ASSERT_TRUE(SetFileInformationByHandle(mover.Get(), FileRenameInfo, info, static_cast<DWORD>(rename.size())));
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waAdded, L"moved\\in\\y.txt"); }))
      << "the files of a folder held by its mover were not reported; " << rec.Text();
  w.Stop();
}

TEST(TDirectoryWatch, OverflowIsReportedAndWhatMayHaveChangedReadAgain) {
  TempDir tmp;
  CreateDirectoryW((tmp / L"d").c_str(), nullptr);
  ASSERT_TRUE(WriteBytes(tmp / L"d\\recent.txt", "r"));
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(tmp.Path());
  w.Start();
  w.SimulateFailure(kWatchOverflow);
  ASSERT_TRUE(WriteBytes(tmp / L"new.txt", "n"));
  // Written moments before the watch went blind: within the margin the re-read takes in.
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waModified, L"d\\recent.txt") && rec.Has(waModified, L"new.txt"); }))
      << rec.Text();
  ASSERT_EQ(rec.Errors.size(), 1u);
  EXPECT_EQ(rec.Errors[0], kWatchOverflow);
  EXPECT_TRUE(PumpUntil([&] { return w.RereadDue() == 0; })) << "the re-read that ended is still due";
  EXPECT_TRUE(w.Running());
  // Watching goes on after the overflow.
  ASSERT_TRUE(WriteBytes(tmp / L"later.txt", "l"));
  ASSERT_TRUE(PumpUntil([&] { return rec.Has(waAdded, L"later.txt") || rec.Has(waModified, L"later.txt"); }));
  w.Stop();
}

// A re-read left due by an earlier run is made once the watch catches changes: only what may have
// changed since it went blind is reported.
TEST(TDirectoryWatch, AReReadLeftDueReportsWhatChangedSince) {
  TempDir tmp;
  for (const auto& d : {tmp / L"w", tmp / L"w\\old", tmp / L"outside"})
    ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
  for (const auto& f : {tmp / L"w\\old\\same.txt", tmp / L"w\\to rename.txt", tmp / L"outside\\moved.txt"})
    ASSERT_TRUE(WriteBytes(f, "before"));
  Sleep(200);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const uint64_t since = static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  Sleep(200);
  ASSERT_TRUE(WriteBytes(tmp / L"w\\old\\new.txt", "n"));
  ASSERT_TRUE(MoveFileW((tmp / L"w\\to rename.txt").c_str(), (tmp / L"w\\renamed.txt").c_str()));
  ASSERT_TRUE(MoveFileW((tmp / L"outside\\moved.txt").c_str(), (tmp / L"w\\old\\moved.txt").c_str()));
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(tmp / L"w");
  w.SetRereadSince(since);
  EXPECT_EQ(w.RereadDue(), since);
  w.Start();
  ASSERT_TRUE(PumpUntil([&] { return w.RereadDue() == 0; })) << "the re-read did not end";
  w.Stop();
  for (const auto* name : {L"old\\new.txt", L"renamed.txt", L"old\\moved.txt"})
    EXPECT_TRUE(rec.Has(waModified, name)) << WideToUtf8(name) << " was not reported; " << rec.Text();
  EXPECT_FALSE(rec.Has(waModified, L"old\\same.txt")) << rec.Text();
  EXPECT_EQ(w.RereadDue(), 0u);
}

// Folders w0, w1 ... in tmp, each with the subfolders and an old.txt older than what a re-read takes
// in before the watch went blind.
void MakeOldFolders(const TempDir& tmp, size_t count, std::initializer_list<const wchar_t*> subfolders) {
  for (size_t i = 0; i < count; ++i) {
    const std::wstring dir = tmp / (L"w" + std::to_wstring(i));
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
    for (const wchar_t* sub : subfolders) ASSERT_TRUE(CreateDirectoryW((dir + L"\\" + sub).c_str(), nullptr));
    ASSERT_TRUE(WriteBytes(dir + L"\\old.txt", "old"));
  }
  Sleep(static_cast<DWORD>(kRereadMargin / 10'000) + 1000);
}

// The wall clock set back while the watch is blind: what changed then carries times from before the
// last read. A clock set back by more than the margin makes the re-read take every file; one that
// keeps its time takes what changed only.
TEST(TDirectoryWatch, AClockSetBackWhileBlindMakesTheReReadTakeEveryFile) {
  constexpr int64_t kSecond = 10'000'000;
  const struct {
    const char* Why;
    int64_t Back;  // how far the clock is set back, in file-time units
    bool EveryFile;
  } rows[] = {
      {"the clock kept", 0, false},
      {"set back 10 s", 10 * kSecond, true},
      {"set back 1 h", 3600 * kSecond, true},
  };
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeOldFolders(tmp, std::size(rows), {}));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"w" + std::to_wstring(i));
    // The clock runs ahead by the amount it is set back later.
    std::atomic<int64_t> ahead{row.Back};
    TDirectoryWatch w(7);
    TRecorder rec;
    rec.Attach(w);
    w.SetDirectory(dir);
    w.SetClock([&ahead] { return static_cast<uint64_t>(static_cast<int64_t>(UtcNowFileTime()) + ahead.load()); });
    w.Start();
    ahead = 0;
    w.SimulateFailure(kWatchOverflow);
    if (!WriteBytes(dir + L"\\changed.txt", "c")) {
      ADD_FAILURE() << "cannot write";
      continue;
    }
    EXPECT_TRUE(PumpUntil([&] { return !rec.Errors.empty() && w.RereadDue() == 0; })) << "no re-read; " << rec.Text();
    w.Stop();
    EXPECT_TRUE(rec.Has(waModified, L"changed.txt")) << rec.Text();
    EXPECT_EQ(rec.Has(waModified, L"old.txt"), row.EveryFile) << rec.Text();
  }
}

// A clock step during a walk (a re-read, here after a first overflow, slowed to 0.3 s a folder) is
// seen as one during a wait. Set back while a file is written (and moved in: one notice, which the
// next read loses by an overflow) and forward again 1 s later, both within the walk: the file
// carries a time an hour before the last read, and the next re-read takes every file.
TEST(TDirectoryWatch, AClockStepDuringAWalkIsSeenAsOneDuringAWait) {
  constexpr int64_t kHour = 3600 * 10'000'000ll;
  const struct {
    const char* Why;
    bool Back, Forward;
  } rows[] = {
      {"the clock kept", false, false},
      {"set back and kept", true, false},
      {"set back and forward again within the walk", true, true},
  };
  TempDir tmp;
  ASSERT_NO_FATAL_FAILURE(MakeOldFolders(tmp, std::size(rows), {L"s1", L"s2", L"s3"}));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.Why);
    const std::wstring dir = tmp / (L"w" + std::to_wstring(i));
    // The clock runs an hour ahead of the files' times while it is not set back.
    std::atomic<int64_t> ahead{row.Back ? kHour : 0};
    std::atomic<bool> stepped{false}, written{false};
    TDirectoryWatch w(7);
    TRecorder rec;
    rec.Attach(w);
    w.SetDirectory(dir);
    w.SetClock([&ahead] { return static_cast<uint64_t>(static_cast<int64_t>(UtcNowFileTime()) + ahead.load()); });
    w.SetWalkLister([&](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      if (!stepped) Sleep(300);
      if (!stepped && folder.ends_with(L"\\s1")) {
        if (row.Back) ahead = 0;
        // The next read ends in an overflow.
        w.SimulateFailure(kWatchOverflow);
        written = WriteBytes(dir + L"-changed.txt", "c") &&
                  MoveFileW((dir + L"-changed.txt").c_str(), (dir + L"\\changed.txt").c_str());
      } else if (!stepped && folder.ends_with(L"\\s3")) {
        Sleep(400);
        if (row.Forward) ahead = kHour;
        stepped = true;
      }
      return ListFolder(folder, entries);
    });
    w.Start();
    w.SimulateFailure(kWatchOverflow);
    if (!WriteBytes(dir + L"-first.txt", "f") ||
        !MoveFileW((dir + L"-first.txt").c_str(), (dir + L"\\first.txt").c_str())) {
      ADD_FAILURE() << "cannot write";
      continue;
    }
    EXPECT_TRUE(PumpUntil([&] { return rec.Errors.size() >= 2 && w.RereadDue() == 0; }))
        << "no second re-read; " << rec.Text();
    w.Stop();
    EXPECT_TRUE(written && stepped) << "the clock was not stepped within the walk";
    EXPECT_TRUE(rec.Has(waModified, L"changed.txt")) << rec.Text();
    EXPECT_EQ(rec.Has(waModified, L"old.txt"), row.Back) << rec.Text();
  }
}

TEST(TDirectoryWatch, AWatchThatDiesIsShownStopped) {
  TempDir tmp;
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  w.SetDirectory(tmp.Path());
  w.Start();
  const int started = rec.ChangeEvents;
  w.SimulateFailure(ERROR_ACCESS_DENIED);
  ASSERT_TRUE(WriteBytes(tmp / L"x.txt", "x"));
  ASSERT_TRUE(PumpUntil([&] { return !w.Running() && rec.ChangeEvents > started; }));
  ASSERT_EQ(rec.Errors.size(), 1u);
  EXPECT_EQ(rec.Errors[0], static_cast<int>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(w.Started());
  w.Stop();
  EXPECT_FALSE(w.Started());
}

// A change reported just before the stop whose handler throws: the stop reports it, hands the
// change over again and still ends the watch.
TEST(TDirectoryWatch, AHandlerThatThrowsAtTheStopIsReportedAndTheChangeKept) {
  hvtest::TExpectedErrors errors;
  std::vector<std::wstring> reports;
  Application().OnLog = [&](const std::wstring& m) { reports.push_back(m); };
  struct TReset {
    ~TReset() { Application().OnLog = nullptr; }
  } reset;
  TempDir tmp;
  TDirectoryWatch w(7);
  TRecorder rec;
  rec.Attach(w);
  auto notify = w.OnNotify;
  w.OnNotify = [&, failed = false](TDirectoryWatch& s, int id, TWatchAction a, const std::wstring& n) mutable {
    if (!failed) {
      failed = true;
      throw Exception(L"busy");
    }
    notify(s, id, a, n);
  };
  w.SetDirectory(tmp.Path());
  w.Start();
  ASSERT_TRUE(WriteBytes(tmp / L"a.txt", "a"));
  // The change is reported: the call posted to the UI thread (WM_APP + 0xF10) waits in the queue.
  const DWORD start = GetTickCount();
  MSG msg;
  while (!PeekMessageW(&msg, nullptr, WM_APP + 0xF10, WM_APP + 0xF10, PM_NOREMOVE)) {
    ASSERT_LT(GetTickCount() - start, 30000u) << "the change was not reported";
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_POSTMESSAGE);
  }
  w.Stop();
  EXPECT_FALSE(w.Started());
  EXPECT_EQ(reports, std::vector<std::wstring>{L"busy"});
  EXPECT_EQ(errors.Texts(), reports);
  EXPECT_TRUE(rec.Has(waAdded, L"a.txt") || rec.Has(waModified, L"a.txt"));
}

}  // namespace
