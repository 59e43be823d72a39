#pragma once
// Monitoring of the watchdog without its window: watches, pending names, the interval, backup runs
// and the daily log. The main form drives it with its timer and shows what it reports.
#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hvwatchdog/CopyTempJournal.h"
#include "hvwatchdog/FilterThread.h"
#include "hvwatchdog/MonTask.h"
#include "winui/Handles.h"

namespace hv {

// "No files", "1 file", "%u files" with thousands separators above 9999.
std::wstring FileCountText(size_t count);
// The countdown to the next run: "1 h2 m", "12 m", "2 m 5 s", "59 s"; "on demand" when not periodic.
std::wstring CountdownText(bool periodic, int timeCount);
// "HvWatchdog yyyy-mm-dd.log" in logDir.
std::wstring DailyLogName(std::wstring_view logDir, const SYSTEMTIME& st);

class TWdMonitor {
 public:
  TWdMonitor();
  ~TWdMonitor();
  TWdMonitor(const TWdMonitor&) = delete;
  TWdMonitor& operator=(const TWdMonitor&) = delete;

  TMonTaskList Tasks;
  TTaskDefaults Defaults;
  std::wstring LogDir;
  bool WriteLog = false;
  // Seconds; -1 only on request.
  int BuInterval = 1800;
  int TimeCount = 0;
  bool InstantBackup = false;

  // A line for the log memo (also written to the daily log while it is open).
  std::function<void(const std::wstring&)> OnLog;
  // Something the user must see at once (a watch error, a stopped watch, a log that failed).
  std::function<void(const std::wstring&)> OnNotice;
  // After every run starts and ends, and before a stop or a session end waits for copies: the
  // settings with the names not copied yet (TMonTask::InHandDue, DecidingDue).
  std::function<void()> OnSaveSettings;
  // Processes the main thread's messages during waits.
  std::function<void()> ProcessMessages;
  // Watch buffer in records.
  int WatchBufferRecords = 120;
  // Where the backup runs record the temporary folders of their copies (none: not recorded).
  std::shared_ptr<TCopyTempJournal> CopyTempJournal;

  size_t FileCount() const;
  bool Monitoring() const { return FMonitoring; }
  bool InFinalWait() const { return FInFinalWait; }
  bool LogOpen() const { return static_cast<bool>(FLog); }

  // Checks the enabled directories and starts their watches; false (with the message) when none
  // is left to monitor.
  bool StartMonitoring(std::wstring& error);
  // Stops the watches, copies what is pending and waits for the backup threads.
  void StopMonitoring();
  // The one-second timer. Returns true when a run was made.
  bool Tick();
  void RunBackup(bool final);
  // Frees the backup threads that are done, their unfinished names pending again; true while
  // one still runs.
  bool ReleaseDoneThreads();
  // Program end: stops the watches and the filter threads after the name in hand (the changes they
  // have not decided are kept for the next start) and waits for running backup threads; their
  // unfinished names stay pending. endSession (Windows ends the session, and may end the process
  // once this returns) also works while a stop, a quit or a copy waits: the backup threads end
  // after the files in hand, and the waits return without starting anything.
  void Close(bool endSession);
  bool SessionEnded() const { return FSessionEnded; }

  // A change reported by a watch. The directory's filter thread decides on it; its name is pending
  // (or no longer) once the decision is taken, in the order the changes came.
  void DirChangeNotify(int chgNotId, TWatchAction action, const std::wstring& fileName);
  // Waits, processing messages, until every change handed to DirChangeNotify is decided and taken
  // (or the session ends).
  void SettleChanges();
  void AddLogLine(const std::wstring& line);
  void AddLogLines(const std::vector<std::wstring>& lines);
  // Hands the lines of the backup threads to the log.
  void DrainLines();
  bool AnyBackupRunning() const;
  // Start-up check of the job files; directories with a running backup are left alone. The names
  // an earlier run left undecided go to the filters of each usable directory.
  void CheckTasks();
  // The user unchecked a directory: its pending and undecided names (and a re-read due) go for
  // good, also those its filter thread is still deciding.
  void DisableTask(size_t index);

 private:
  void WaitForBackupThreads(bool cancel);
  void EndSession();
  void SaveSettings();
  // Stops and frees the directory's watch; a re-read it has not finished stays due.
  void ReleaseWatch(TMonTask& task);
  // Hands the names an earlier run left undecided to the filters (once).
  void DecideStoredNames(size_t pos);
  // A line for the daily log also between runs, when it is closed.
  void LogEvent(const std::wstring& line);
  void OpenLog();
  // A close that fails is reported as a failed write.
  void CloseLog();
  void LogFailed(DWORD error);
  void WatchError(TMonTask& task, size_t pos, int code, const std::wstring& text);
  void WatchChanged(TMonTask& task);
  // A filter that gave up, with what its report needs: its directory may go before the report.
  struct TGiveUpNotice {
    std::wstring Dir;
    size_t Pos;
    TFilterGiveUp GiveUp;
  };
  // What a batch of changes leaves to report once every name is where the session end looks: a
  // report may let a sent message in (a balloon waits for the shell).
  struct TTakeReports {
    std::vector<TGiveUpNotice> GaveUp;
    std::exception_ptr Failed;
  };
  // Hands the decided changes of every directory to its pending list.
  void TakeDecisions();
  // Stops the filter threads (all are told first, then each is joined): their decided changes are
  // taken, the others kept undecided.
  void TakeUndecided(TTakeReports& reports);
  void ApplyChange(TMonTask& task, size_t pos, TDecidedChange& change, std::vector<TGiveUpNotice>& gaveUp);
  // Reports each filter that gave up (in the log and as a notice), then raises a failure kept.
  void Report(TTakeReports& reports);
  // Report, with a failure kept reported through the application.
  void ReportHandled(TTakeReports& reports);
  // A filter gave up on a name for the first time: reported once, in the log and as a notice.
  void FilterGaveUp(const TGiveUpNotice& notice);

  // Also what the filter threads' posts find through Owner.
  struct TLines {
    std::mutex Lock;
    std::vector<std::wstring> Items;
    TWdMonitor* Owner = nullptr;  // read and written on the UI thread only
    bool Posted = false;
    ULONGLONG LastPost = 0;
  };
  std::shared_ptr<TLines> FLines;
  TFileHandle FLog;
  bool FMonitoring = false;
  bool FInFinalWait = false;
  bool FSessionEnded = false;
  // A backup thread was released since the settings were last saved.
  bool FRunEnded = false;
};

}  // namespace hv
