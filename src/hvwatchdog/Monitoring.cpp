#include "hvwatchdog/Monitoring.h"

#include <iterator>
#include <utility>

#include "base/app/HvUtils.h"
#include "base/os/FileUtils.h"
#include "base/os/WinDevUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Forms.h"
#include "winui/SyncCall.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// Milliseconds between two notices of new log lines from the backup threads.
constexpr ULONGLONG kLinesInterval = 100;

std::wstring Pos2(size_t pos) {
  wchar_t buf[16];
  swprintf(buf, std::size(buf), L"%.2u", static_cast<unsigned>(pos));
  return buf;
}

std::wstring NameOnly(const std::wstring& path) { return path.substr(path.find_last_of(L"\\:") + 1); }

std::wstring NowText() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return DateTimeText(st);
}

bool IsRemoval(TWatchAction action) { return action == waRemoved || action == waRenamedOld; }

std::wstring WithThousands(size_t n) {
  std::wstring digits = std::to_wstring(n), out;
  const wchar_t sep = FormatSettings().ThousandSeparator;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

}  // namespace

std::wstring FileCountText(size_t count) {
  if (count == 0) return _(L"No files");
  if (count == 1) return _(L"1 file");
  if (count <= 9999) return SafeFormat(_(L"%u files"), static_cast<unsigned>(count));
  std::wstring pattern = _(L"%u files");
  size_t p = pattern.find(L"%u");
  if (p == std::wstring::npos) return SafeFormat(pattern, static_cast<unsigned>(count));
  return pattern.substr(0, p) + WithThousands(count) + pattern.substr(p + 2);
}

std::wstring CountdownText(bool periodic, int t) {
  if (!periodic) return _(L"on demand");
  if (t < 0) t = 0;
  if (t >= 3600) return std::to_wstring(t / 3600) + L" h" + std::to_wstring(t % 3600 / 60) + L" m";
  if (t >= 600) return std::to_wstring(t / 60) + L" m";
  if (t >= 60) return std::to_wstring(t / 60) + L" m " + std::to_wstring(t % 60) + L" s";
  return std::to_wstring(t) + L" s";
}

std::wstring DailyLogName(std::wstring_view logDir, const SYSTEMTIME& st) {
  wchar_t name[64];
  swprintf(name, std::size(name), L"HvWatchdog %.4u-%.2u-%.2u.log", st.wYear, st.wMonth, st.wDay);
  return AddPath(logDir, name);
}

TWdMonitor::TWdMonitor() : FLines(std::make_shared<TLines>()) { FLines->Owner = this; }

TWdMonitor::~TWdMonitor() {
  for (auto& t : Tasks) {
    t->DirWatch.reset();
    if (t->BuThread) t->BuThread->Cancel();
  }
  for (auto& t : Tasks) {
    t->BuThread.reset();
    t->FilterThread.reset();
  }
  FLines->Owner = nullptr;  // posted calls still queued find no owner
}

size_t TWdMonitor::FileCount() const {
  size_t n = 0;
  for (size_t i = 0; i < Tasks.Count(); ++i) n += Tasks[i].FileList.Count();
  return n;
}

bool TWdMonitor::AnyBackupRunning() const {
  for (size_t i = 0; i < Tasks.Count(); ++i)
    if (Tasks[i].BuThread) return true;
  return false;
}

void TWdMonitor::CheckTasks() {
  auto log = [this](const std::wstring& s) { AddLogLine(s); };
  size_t pos = 0;
  for (auto& t : Tasks) {
    ++pos;
    // A directory being backed up is not judged by a job file that may be in the middle of an edit.
    if (t->BuThread) continue;
    if (!FileExistsXL(t->BuTask, true)) {
      AddLogLine(_(L"Task not found") + L": " + t->BuTask);
      t->MonStatus = TMonTaskStatus::mtInvalid;
    } else if (IsDirectory(t->Dir)) {
      if (CheckTaskFile(t->BuTask, nullptr) != 0) t->MonStatus = TMonTaskStatus::mtInvalid;
      LoadTaskSettings(*t, Defaults, log);
      if (t->MonStatus == TMonTaskStatus::mtInvalid)
        AddLogLine(SafeFormat(_(L"The backup task \"%s\" has invalid settings!"), t->BuTask));
      else if (t->MonStatus == TMonTaskStatus::mtEnabled)
        DecideStoredNames(pos);
    } else {
      AddLogLine(SafeFormat(_(L"Directory \"%s\" not found!"), t->Dir));
      t->MonStatus = TMonTaskStatus::mtInvalid;
    }
  }
}

bool TWdMonitor::StartMonitoring(std::wstring& error) {
  if (FInFinalWait || FSessionEnded) return false;
  auto log = [this](const std::wstring& s) { AddLogLine(s); };
  bool any = false;
  for (auto& t : Tasks) {
    if (t->MonStatus != TMonTaskStatus::mtEnabled) continue;
    if (CheckTaskFile(t->BuTask, nullptr) != 0) {
      t->MonStatus = TMonTaskStatus::mtInvalid;
      AddLogLine(SafeFormat(_(L"The backup task \"%s\" has invalid settings!"), t->BuTask));
    } else if (LoadTaskSettings(*t, Defaults, log) == 0) {
      t->MonStatus = TMonTaskStatus::mtEnabled;
    }
    if (t->MonStatus == TMonTaskStatus::mtEnabled) any = true;
  }
  if (!any) {
    error = _(L"Please specify at least one directory to be monitored!");
    return false;
  }
  TimeCount = BuInterval;
  // Shown once every watch is in place: a notice may let the session end in.
  std::vector<std::wstring> failures;
  size_t pos = 0;
  for (auto& t : Tasks) {
    ++pos;
    if (t->MonStatus != TMonTaskStatus::mtEnabled || !IsDirectory(t->Dir)) continue;
    auto watch = std::make_unique<TDirectoryWatch>(static_cast<int>(pos));
    watch->SetDirectory(t->Dir);
    watch->SetWatchSubTree(true);
    watch->SetWatchActions(kAllWatchActions);
    watch->SetWatchOptions(t->Watches);
    watch->SetBufferSize(WatchBufferRecords);
    watch->SetRereadSince(t->RereadSince);
    watch->SetArrivedDue(t->ArrivedFolders);
    watch->SetLacksCopy([dest = t->DestDir, drv = t->DrvId, dir = t->Dir, compress = t->Compress,
                         noComp = t->NoCompCommaText]() -> TDirectoryWatch::TLacksCopy {
      auto copies = std::make_shared<TBackupCopies>(dest, drv, dir, compress, noComp);
      return [copies](const std::wstring& name, const TFolderEntry& f) {
        return !copies->Holds(name, f.Size, f.LastWriteTime);
      };
    });
    watch->OnNotify = [this](TDirectoryWatch&, int id, TWatchAction a, const std::wstring& name) {
      DirChangeNotify(id, a, name);
    };
    TMonTask* task = t.get();
    watch->OnError = [this, task, pos](TDirectoryWatch&, int code, const std::wstring& text) {
      WatchError(*task, pos, code, text);
    };
    watch->OnChange = [this, task](TDirectoryWatch&) { WatchChanged(*task); };
    try {
      watch->Start();
    } catch (const Exception& e) {
      AddLogLine(L" *** " + NowText() + L" - " + Pos2(pos) + L": " + e.Message());
      failures.push_back(e.Message());
    }
    t->DirWatch = std::move(watch);
    DecideStoredNames(pos);
  }
  FMonitoring = true;
  if (OnNotice)
    for (const auto& f : failures) OnNotice(f);
  return true;
}

void TWdMonitor::DisableTask(size_t index) {
  TMonTask& t = Tasks[index];
  t.MonStatus = TMonTaskStatus::mtDisabled;
  t.ErrCount = 0;
  // The thread ends after the name in hand; what it has decided or still holds goes with it.
  t.FilterThread.reset();
  t.UndecidedQueued = false;
  t.FileList.Clear();
  t.Undecided.Clear();
  t.RereadSince = 0;
  t.ArrivedFolders.clear();
}

void TWdMonitor::ReleaseWatch(TMonTask& task) {
  if (!task.DirWatch) return;
  try {
    task.DirWatch->Stop();
  } catch (...) {
    Application().HandleException();
  }
  task.RereadSince = task.DirWatch->RereadDue();
  task.ArrivedFolders = task.DirWatch->ArrivedDue();
  task.DirWatch.reset();
}

void TWdMonitor::DecideStoredNames(size_t pos) {
  TMonTask& task = Tasks[pos - 1];
  if (task.UndecidedQueued || task.Undecided.Empty()) return;
  task.UndecidedQueued = true;
  for (const auto& name : task.Undecided.ToVector()) {
    // A name pending again since needs no decision; a stored name that would leave the directory
    // gets none either.
    if (task.FileList.Contains(name) || !IsNameBelow(name))
      task.Undecided.Remove(name);
    else
      DirChangeNotify(static_cast<int>(pos), waModified, name);
  }
}

void TWdMonitor::LogEvent(const std::wstring& line) {
  const bool wasOpen = LogOpen();
  OpenLog();
  AddLogLine(line);
  if (!wasOpen) CloseLog();
}

void TWdMonitor::WatchError(TMonTask& task, size_t pos, int code, const std::wstring& text) {
  std::wstring line = L" *** " + NowText() + L" - " + Pos2(pos) + L": " + task.Dir + L": " + text;
  if (code == kWatchOverflow) line += L" " + _(L"(the directory is read again)");
  LogEvent(line);
  if (OnNotice) OnNotice(line.substr(5));
}

void TWdMonitor::WatchChanged(TMonTask& task) {
  if (!FMonitoring || !task.DirWatch || task.DirWatch->Running()) return;
  const std::wstring text = SafeFormat(_(L"The monitoring of \"%s\" has stopped!"), task.Dir);
  LogEvent(L" *** " + NowText() + L" - " + text);
  if (OnNotice) OnNotice(text);
}

void TWdMonitor::DirChangeNotify(int id, TWatchAction action, const std::wstring& fileName) {
  if (id <= 0 || static_cast<size_t>(id) > Tasks.Count()) return;
  TMonTask& task = Tasks[static_cast<size_t>(id - 1)];
  const bool removed = IsRemoval(action);
  // A pending name needs no decision unless a change before it still waits for one.
  if (!removed && task.FileList.Contains(fileName) && !(task.FilterThread && task.FilterThread->Busy())) return;
  // A pattern may search a name for tens of milliseconds: the filters decide off this thread.
  if (!task.FilterThread)
    task.FilterThread = std::make_unique<TFilterThread>(
        task.Dir, task.MonFilter, task.FilterLock, [owner = std::weak_ptr<TLines>(FLines)] {
          return PostToUi([owner] {
            if (auto o = owner.lock(); o && o->Owner) o->Owner->TakeDecisions();
          });
        });
  task.FilterThread->Add(action, fileName);
}

void TWdMonitor::TakeDecisions() {
  TTakeReports reports;
  for (size_t i = 0; i < Tasks.Count(); ++i) {
    TMonTask& task = Tasks[i];
    if (!task.FilterThread) continue;
    auto changes = task.FilterThread->Take();
    size_t k = 0;
    try {
      for (; k < changes.size(); ++k) ApplyChange(task, i + 1, changes[k], reports.GaveUp);
    } catch (...) {
      // The change that failed and those after it are taken again.
      task.FilterThread->PutBack({std::make_move_iterator(changes.begin() + static_cast<ptrdiff_t>(k)),
                                  std::make_move_iterator(changes.end())});
      reports.Failed = std::current_exception();
      break;
    }
  }
  Report(reports);
}

void TWdMonitor::ApplyChange(TMonTask& task, size_t pos, TDecidedChange& change, std::vector<TGiveUpNotice>& gaveUp) {
  // Reported once, also when the change fails and is taken again.
  for (auto& g : change.GaveUp) gaveUp.push_back({task.Dir, pos, std::move(g)});
  change.GaveUp.clear();
  if (IsRemoval(change.Action)) {
    // A folder that goes takes its pending files along: their copies could only fail, run after run.
    for (TMatchList* list : {&task.FileList, &task.Undecided}) {
      list->Remove(change.Name);
      list->RemovePrefix(change.Name + L"\\");
    }
  } else {
    task.Undecided.Remove(change.Name);
    if (change.Admitted) task.FileList.Add(change.Name);
  }
}

void TWdMonitor::Report(TTakeReports& reports) {
  const auto gaveUp = std::move(reports.GaveUp);
  reports.GaveUp.clear();
  for (const auto& g : gaveUp) FilterGaveUp(g);
  if (const auto failed = std::exchange(reports.Failed, nullptr)) std::rethrow_exception(failed);
}

void TWdMonitor::ReportHandled(TTakeReports& reports) {
  try {
    Report(reports);
  } catch (...) {
    Application().HandleException();
  }
}

void TWdMonitor::TakeUndecided(TTakeReports& reports) {
  // Each thread finishes the name in hand while the others do the same.
  for (auto& t : Tasks)
    if (t->FilterThread) t->FilterThread->RequestStop();
  for (size_t i = 0; i < Tasks.Count(); ++i) {
    TMonTask& task = Tasks[i];
    if (!task.FilterThread) continue;
    for (auto& change : task.FilterThread->StopAndTakeRest()) {
      try {
        // A name not decided is neither copied against the filters nor lost: the next start decides it.
        if (change.Decided || IsRemoval(change.Action))
          ApplyChange(task, i + 1, change, reports.GaveUp);
        else if (!task.FileList.Contains(change.Name))
          task.Undecided.Add(change.Name);
      } catch (...) {
        if (!reports.Failed) reports.Failed = std::current_exception();
      }
    }
    task.FilterThread.reset();
    task.UndecidedQueued = false;
  }
}

void TWdMonitor::SettleChanges() {
  TFlagScope waiting(FInFinalWait);
  while (!FSessionEnded) {
    try {
      TakeDecisions();
    } catch (...) {
      Application().HandleException();
    }
    bool busy = false;
    for (const auto& t : Tasks) busy = busy || (t->FilterThread && t->FilterThread->Busy());
    if (!busy) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    if (ProcessMessages) ProcessMessages();
  }
}

void TWdMonitor::FilterGaveUp(const TGiveUpNotice& notice) {
  const std::wstring text =
      notice.Dir + L": " +
      SafeFormat(_(L"Filter error: \"%s\" takes too long on \"%s\". Names on which it takes too long are backed "
                   L"up; all others are still filtered."),
                 notice.GiveUp.Filter, notice.GiveUp.Text);
  LogEvent(L" *** " + NowText() + L" - " + Pos2(notice.Pos) + L": " + text);
  if (OnNotice) OnNotice(text);
}

void TWdMonitor::AddLogLine(const std::wstring& line) { AddLogLines({line}); }

void TWdMonitor::AddLogLines(const std::vector<std::wstring>& lines) {
  if (lines.empty()) return;
  if (FLog) {
    // One write for all lines at hand.
    std::wstring text;
    for (const auto& l : lines) text += l + L"\r\n";
    const std::string bytes = WideToUtf8(text);
    DWORD written = 0;
    if (!WriteFile(FLog.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      const DWORD e = GetLastError();
      // The run goes on without the log.
      FLog.Reset();
      LogFailed(e);
    }
  }
  if (OnLog)
    for (const auto& l : lines) OnLog(l);
}

void TWdMonitor::DrainLines() {
  std::vector<std::wstring> lines;
  {
    std::lock_guard<std::mutex> g(FLines->Lock);
    lines.swap(FLines->Items);
    FLines->Posted = false;
  }
  AddLogLines(lines);
}

void TWdMonitor::OpenLog() {
  if (FLog || !WriteLog) return;
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::wstring name = DailyLogName(LogDir, st);
  if (!FileExistsXL(name, true) && CreateUtf8BomFile(name) != 0) return;
  FLog.Reset(CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
}

void TWdMonitor::CloseLog() {
  if (const DWORD e = FLog.Close()) LogFailed(e);
}

void TWdMonitor::LogFailed(DWORD error) {
  const std::wstring msg = _(L"Could not write to the log file") + L": " + SystemErrorText(error);
  if (OnLog) OnLog(msg);
  if (OnNotice) OnNotice(msg);
}

bool TWdMonitor::ReleaseDoneThreads() {
  bool running = false;
  for (auto& t : Tasks) {
    if (!t->BuThread) continue;
    if (!t->BuThread->Done()) {
      running = true;
      continue;
    }
    t->BuThread->WaitFor();
    // Failed and unreached names stay pending for the next run.
    for (const auto& n : t->BuThread->Unfinished()) t->FileList.Add(n);
    t->BuThread.reset();
    FRunEnded = true;
  }
  DrainLines();
  return running;
}

void TWdMonitor::RunBackup(bool final) {
  if (FInFinalWait || FSessionEnded) return;
  // The directories this run copies: a directory still copying keeps its names for the next run.
  bool busy = false, started = false;
  size_t files = 0;
  for (auto& t : Tasks) {
    if (t->MonStatus != TMonTaskStatus::mtEnabled || t->FileList.Empty()) continue;
    if (t->BuThread)
      busy = true;
    else
      files += t->FileList.Count();
  }
  if (files > 0) {
    OpenLog();
    AddLogLine(NowText() + L"  ==> " + SafeFormat(_(L"%s need to be backed up"), FileCountText(files)));
    size_t pos = 0;
    for (auto& t : Tasks) {
      ++pos;
      if (t->MonStatus != TMonTaskStatus::mtEnabled || t->FileList.Empty() || t->BuThread) continue;
      std::wstring dest = t->DestDir, label;
      const int resolved = ResolveVolumePath(dest, label, false);
      if (resolved != 2 && GetPathType(dest) != TPathType::ptUnknown) {
        auto lines = FLines;
        t->BuThread = std::make_unique<TBackupThread>(
            static_cast<int>(pos), NameOnly(t->BuTask), dest, t->Dir, t->DrvId, t->NoCompCommaText,
            t->FileList, t->Compress, t->RetainBak, [lines](const std::wstring& line) {
              {
                std::lock_guard<std::mutex> g(lines->Lock);
                lines->Items.push_back(line);
                // At most one notice per interval: a post per file would cost the copy a server call
                // each. What comes after the last notice is taken by the timer.
                const ULONGLONG now = GetTickCount64();
                if (lines->Posted || now - lines->LastPost < kLinesInterval) return;
                lines->Posted = true;
                lines->LastPost = now;
              }
              // Posted without the lock, which DrainLines on the window's thread takes.
              if (!PostToUi([weak = std::weak_ptr<TLines>(lines)] {
                    if (auto l = weak.lock(); l && l->Owner) l->Owner->DrainLines();
                  })) {
                std::lock_guard<std::mutex> g(lines->Lock);
                lines->Posted = false;
              }
            },
            CopyTempJournal);
        // The names stay in the saved settings until the thread has copied them (TMonTask::InHandDue).
        t->FileList.Clear();
        t->ErrCount = 0;
        started = true;
      } else {
        // A volume-label path names its label, any other its drive.
        std::wstring shown = ExtractDrivePart(dest);
        if (!t->DestDir.empty() && t->DestDir[0] == L':')
          shown = t->DestDir.substr(1, t->DestDir.find(L':', 1) == std::wstring::npos ? std::wstring::npos
                                                                                       : t->DestDir.find(L':', 1) - 1);
        AddLogLine(L" *** " + NowText() + L" - " + Pos2(pos) + L": " +
                   SafeFormat(_(L"Drive \"%s\" not ready!"), shown));
        ++t->ErrCount;
      }
    }
  }
  if (final) {
    if (started) {
      // The names in hand are saved before they are waited for: the process may be ended meanwhile.
      TFlagScope waiting(FInFinalWait);
      SaveSettings();
    }
    WaitForBackupThreads(false);
    // The session ended while the copies were waited for: it has kept what was left.
    if (FSessionEnded) return;
    // A final run leaves nothing behind for a next run that does not come.
    if (busy) return RunBackup(true);
  }
  SaveSettings();
}

void TWdMonitor::SaveSettings() {
  FRunEnded = false;
  if (OnSaveSettings) OnSaveSettings();
}

void TWdMonitor::WaitForBackupThreads(bool cancel) {
  TFlagScope waiting(FInFinalWait);
  if (cancel)
    for (auto& t : Tasks)
      if (t->BuThread) t->BuThread->Cancel();
  while (ReleaseDoneThreads()) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    if (ProcessMessages) ProcessMessages();
  }
  CloseLog();
}

bool TWdMonitor::Tick() {
  if (FInFinalWait || !FMonitoring) return false;
  // Changes that no post brought, or that a failed handler left queued, are taken here.
  for (auto& t : Tasks) {
    if (!t->DirWatch) continue;
    try {
      t->DirWatch->ProcessPending();
    } catch (...) {
      Application().HandleException();
    }
  }
  try {
    TakeDecisions();
  } catch (...) {
    Application().HandleException();
  }
  if (TimeCount > 0) --TimeCount;
  if (!ReleaseDoneThreads() && LogOpen()) CloseLog();
  if (TimeCount == 0) {
    TimeCount = BuInterval;
    RunBackup(false);
    InstantBackup = false;
    return true;
  }
  if (InstantBackup) {
    RunBackup(false);
    InstantBackup = false;
    return true;
  }
  // The names a run has copied leave the saved settings: after a hard end they are not copied again.
  if (FRunEnded) SaveSettings();
  return false;
}

void TWdMonitor::StopMonitoring() {
  if (FInFinalWait || FSessionEnded) return;
  for (auto& t : Tasks)
    if (t->DirWatch) {
      // A watch stopped on purpose is not reported as one that has stopped by itself.
      t->DirWatch->OnChange = nullptr;
      t->DirWatch->Stop();
    }
  // A stop copies what is pending: it waits for every decision.
  SettleChanges();
  if (FSessionEnded) return;
  for (auto& t : Tasks) {
    t->FilterThread.reset();
    t->UndecidedQueued = false;
  }
  if (FileCount() > 0)
    RunBackup(true);
  else
    WaitForBackupThreads(false);
  if (FSessionEnded) return;
  for (auto& t : Tasks) ReleaseWatch(*t);
  FMonitoring = false;
}

void TWdMonitor::Close(bool endSession) {
  if (endSession) return EndSession();
  if (FInFinalWait || FSessionEnded) return;
  FMonitoring = false;
  for (auto& t : Tasks) ReleaseWatch(*t);
  // A quit does not wait for the filters: what they have not decided is decided at the next start.
  TTakeReports reports;
  TakeUndecided(reports);
  ReportHandled(reports);
  WaitForBackupThreads(false);
}

void TWdMonitor::EndSession() {
  // Whatever waits (a stop, a quit, a copy) finds the work done when it goes on, and starts nothing.
  if (FSessionEnded) return;
  FSessionEnded = true;
  FMonitoring = false;
  for (auto& t : Tasks) {
    ReleaseWatch(*t);
    if (t->BuThread) t->BuThread->Cancel();
  }
  // Reported once the settings are saved.
  TTakeReports reports;
  TakeUndecided(reports);
  // Saved with the names in hand before those are waited for: Windows may end the process first.
  SaveSettings();
  ReportHandled(reports);
  // Unfinished names come back as pending; those the copies in hand have done go.
  WaitForBackupThreads(true);
}

}  // namespace hv
