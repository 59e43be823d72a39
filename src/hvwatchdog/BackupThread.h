#pragma once
// The backup thread of one monitored directory: copies its pending files with the copy engine and
// keeps older versions (".bak-1" newest).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "hvwatchdog/CopyTempJournal.h"
#include "hvwatchdog/TextFilter.h"
#include "hvwatchdog/copy/ExtFileTools.h"
#include "hvwatchdog/copy/FileErrors.h"

namespace hv {

// The copy's name below the destination: T of a source file, "%hour%" replaced by hour.
std::wstring BackupTargetName(std::wstring_view dest, std::wstring_view drvId, std::wstring_view source, int hour);

// Copy options and name suffix of a source file for a compression mode (0 none, 1 gzip, 2 zip).
struct TCopyMode {
  uint32_t Options;
  std::wstring Suffix;
};
TCopyMode BackupCopyMode(std::wstring_view source, int compress, const TMatchList& noCompList);

// What the backup of a directory holds, as the re-read after an overflow asks it: whether a source
// file has a copy of its size and last-write time (within the 2 s a FAT destination keeps). A
// shortcut that only chooses which names to hand on; the copy itself is judged by its content.
// Made for one re-read, so it answers from the backup as it is then: the copies of a destination
// folder are listed when the first file of its source folder is asked, for that folder's files.
class TBackupCopies {
 public:
  TBackupCopies(std::wstring_view destDir, std::wstring_view drvId, std::wstring_view sourceDir, int compress,
                std::wstring_view noComp);
  // name relative to the source directory; writeTime a file time (UTC).
  bool Holds(const std::wstring& name, uint64_t size, uint64_t writeTime);

 private:
  struct TLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
  };
  std::wstring FDest, FDrv, FBase;
  int FCompress;
  TMatchList FNoCompList;
  // The source folder and hour whose destination folder was listed last.
  std::wstring FFolder;
  int FHour = -1;
  std::wstring FDestResolved;
  bool FDestFound = false;
  // Name -> size and last-write time of the files in that destination folder.
  std::map<std::wstring, std::pair<uint64_t, uint64_t>, TLess> FCopies;
};

// One step of making room for a new version.
struct TRotationStep {
  enum TKind { rsDelete, rsRename } Kind;
  std::wstring From, To;  // To only for renames
};
// T's versions (T with ".bak-k" before its extension, plus suffix): the oldest kept version is
// dropped only when all are there, a gap is filled instead; the current copy becomes ".bak-1".
std::vector<TRotationStep> PlanRotation(std::wstring_view target, std::wstring_view suffix, int retain,
                                        const std::function<bool(const std::wstring&)>& exists);

// Copy-error code of a failed rotation step: "Error deleting file".
constexpr int32_t kRotationError = CopyError(TCopySeverity::csError, TCopyErrorNo::enDelete);
// "Could not rename temporary file".
constexpr int32_t kRenameError = copyerr::kRename;

// The log line of a copied file; errorText empty on success.
std::wstring BackupFileLine(int id, std::wstring_view source, std::wstring_view dest, int renames,
                            std::wstring_view task, std::wstring_view errorText);

class TBackupThread {
 public:
  // Called on the backup thread with each finished log line.
  using TStringMsg = std::function<void(const std::wstring&)>;

  // journal, when given, records the temporary folders and files of the copies; the run first puts
  // right what an earlier run left below destDir, and its own when it ends.
  TBackupThread(int id, std::wstring_view task, std::wstring_view destDir, std::wstring_view sourceDir,
                std::wstring_view drvId, std::wstring_view noComp, const TMatchList& fileList, int compress,
                int retain, TStringMsg sendMsg, std::shared_ptr<TCopyTempJournal> journal = nullptr);
  ~TBackupThread();
  TBackupThread(const TBackupThread&) = delete;
  TBackupThread& operator=(const TBackupThread&) = delete;

  // The thread has marked itself done.
  bool Done() const { return FDone.load(std::memory_order_acquire); }
  // Stops the copies and compares in hand at once; they and the rest stay unfinished.
  void Cancel() { FStop.request_stop(); }
  void WaitFor();
  // After Done: names that were not copied (failed or not reached); they stay pending.
  std::vector<std::wstring> Unfinished() const;
  // At any time: the names not copied so far (failed, in hand or not reached).
  std::vector<std::wstring> NotDone() const;
  size_t CopiedCount() const { return FCopied; }

  // Test seam: the engine's copy of one file (source, destination, options) -> copy-error code.
  static std::function<int32_t(const std::wstring&, const std::wstring&, uint32_t, std::wstring&)>& CopySeam();

 private:
  void Execute() noexcept;
  int32_t BackupFile(const std::wstring& name, int& renames, std::wstring& errText);
  int32_t BackupFileSafe(const std::wstring& name, int& renames, std::wstring& errText) noexcept;
  // The outcome of one file: pending list, count and log line.
  void Report(const std::wstring& name, int32_t e, int renames, const std::wstring& errText);

  static constexpr unsigned kCopiesAtOnce = 4;

  TMatchList FFileList;
  TMatchList FNoCompList;
  int FId;
  int FCompress;
  int FRetain;
  std::wstring FTask, FDest, FBase, FDrv;
  TStringMsg FOnStringMsg;
  std::atomic<bool> FDone{false};
  std::stop_source FStop;
  mutable std::mutex FLock;
  // Failed names, then (once the thread ends) those not reached. FLock guards it and FReported.
  std::vector<std::wstring> FUnfinished;
  bool FTailAdded = false;
  size_t FCopied = 0;
  // Names are reported in list order: the first FReported have their outcome.
  size_t FReported = 0;
  // Destination folders known to exist in this run.
  std::unordered_set<std::wstring> FFolders;
  std::mutex FFoldersLock;
  std::shared_ptr<TCopyTempJournal> FJournal;
  // What the pool recorded in the journal, released when the run ends.
  std::vector<std::wstring> FRecorded;
  std::mutex FRecordedLock;
  // Runs the copies and keeps their temporary folders.
  TCopyPool FPool{kCopiesAtOnce};
  std::thread FThread;
};

}  // namespace hv
