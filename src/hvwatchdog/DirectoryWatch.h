#pragma once
// Reports the changes in a directory tree to the main thread: a watch thread per directory waits
// for the file system's change notifications with overlapped reads.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "hvwatchdog/FolderWalk.h"

namespace hv {

enum TWatchOption : uint32_t {
  woFileName = 0x1, woDirName = 0x2, woAttributes = 0x4, woSize = 0x8, woLastWrite = 0x10, woLastAccess = 0x20,
  woCreation = 0x40, woSecurity = 0x100
};
using TWatchOptions = uint32_t;
constexpr TWatchOptions kAllWatchOptions = 0x17F;

enum TWatchAction : uint8_t { waAdded, waRemoved, waModified, waRenamedOld, waRenamedNew };
using TWatchActions = uint32_t;  // bit (1 << action)
constexpr TWatchActions kAllWatchActions = 0x1F;

class TDirectoryWatch;
using TFileChangeNotifyEvent =
    std::function<void(TDirectoryWatch& sender, int chgNotId, TWatchAction action, const std::wstring& fileName)>;
using TOnError = std::function<void(TDirectoryWatch& sender, int errorCode, const std::wstring& errorMessage)>;

// One change record of a notification buffer: Windows action code 1..5 and the relative name.
struct TRawChange {
  uint32_t Action;
  std::wstring Name;
};
// Walks the records of a filled notification buffer; stops at a record that leaves the buffer.
std::vector<TRawChange> ParseNotifyBuffer(const void* buffer, size_t bytes);

class TDirectoryWatch {
 public:
  explicit TDirectoryWatch(int id);
  virtual ~TDirectoryWatch();
  TDirectoryWatch(const TDirectoryWatch&) = delete;
  TDirectoryWatch& operator=(const TDirectoryWatch&) = delete;

  // Raises Exception "Please specify a directory to watch" for an empty directory, and the open
  // error of the directory; does nothing while started.
  void Start();
  // Cancels the pending read, joins the thread and closes the directory; changes the thread had
  // reported are handed to OnNotify first (what a handler throws is reported through Application()).
  void Stop();
  // A thread was started and not stopped yet.
  bool Started() const { return FThread != nullptr; }
  // Started and still watching: false after the thread ended on an error.
  bool Running() const;

  const std::wstring& Directory() const { return FDirectory; }
  void SetDirectory(std::wstring_view dir);
  bool WatchSubTree() const { return FWatchSubTree; }
  void SetWatchSubTree(bool value);
  TWatchOptions WatchOptions() const { return FWatchOptions; }
  void SetWatchOptions(TWatchOptions value);
  TWatchActions WatchActions() const { return FWatchActions; }
  void SetWatchActions(TWatchActions value);
  // Capacity of the notification buffer in records of 532 bytes; taken at the next start.
  int BufferSize() const { return FBufferSize; }
  void SetBufferSize(int records) { FBufferSize = records < 1 ? 1 : records; }
  int Id() const { return FId; }

  // A re-read of the tree that did not finish: what may have changed since then (file time, UTC)
  // is reported once the watch catches changes. Taken at the next start.
  void SetRereadSince(uint64_t since) { FRereadSince = since; }
  // The time from which a re-read is due, kept while it has not finished (cut short by a stop, or
  // not begun); 0 when none is due.
  uint64_t RereadDue() const;
  // Folders that arrived (relative names) whose files are still to be reported, every one of them:
  // a walk cut short by a stop keeps its folder. Taken at the next start.
  void SetArrivedDue(std::vector<std::wstring> folders) { FArrivedDue = std::move(folders); }
  std::vector<std::wstring> ArrivedDue() const;
  // The names of the changes reported and not handed to OnNotify yet, less removals. A walk reports
  // its names before its re-read or folder stops being due: asked after RereadDue and ArrivedDue, the
  // three together miss no name of a walk.
  std::vector<std::wstring> QueuedNames() const;
  // Tells the re-read after an overflow which files the backup holds no copy of (TFolderWalk::LacksCopy):
  // called on the watch thread as each re-read begins, it gives that re-read's question, which asks
  // the backup as it is then. Taken at the next start.
  using TLacksCopy = std::function<bool(const std::wstring& name, const TFolderEntry& file)>;
  void SetLacksCopy(std::function<TLacksCopy()> makeLacksCopy) { FMakeLacksCopy = std::move(makeLacksCopy); }

  // Hands queued changes and errors to the handlers: every changed name first, then the errors; a
  // call posted to the UI thread makes it when the thread reports, owners may call it at any time on
  // the main thread. When a handler throws, its event (at its first failure) and the ones after it
  // stay queued for the next call, and the exception goes on. Errors left when a handler stops the
  // watch go with it. Returns the number handled.
  size_t ProcessPending();

  TFileChangeNotifyEvent OnNotify;
  TOnError OnError;
  std::function<void(TDirectoryWatch&)> OnChange;

  // Test hook: the next completed read fails with this code (1022: an overflow).
  void SimulateFailure(uint32_t code);
  // Test hook: the listing of the watch's walks (ListFolder when empty).
  void SetWalkLister(TFolderLister lister);
  // Test hook: the wall clock the watch reads (file time, UTC); taken at the next start.
  void SetClock(std::function<uint64_t()> clock) { FClock = std::move(clock); }
  // Test hook: sees the records of each read on the watch thread before the watch takes them, and may
  // change them into what a system may also give (a name in its short form).
  void SetRecordHook(std::function<void(std::vector<TRawChange>&)> hook);

 protected:
  virtual void DoChange();
  virtual void DoNotify(uint32_t action, const std::wstring& fileName);

 private:
  struct TShared;
  struct TThread;
  void Restart();
  size_t Deliver(const std::shared_ptr<TShared>& shared, bool withErrors);

  TWatchOptions FWatchOptions = kAllWatchOptions;
  TWatchActions FWatchActions = kAllWatchActions;
  bool FWatchSubTree = true;
  int FId;
  int FBufferSize = 32;
  uint64_t FRereadSince = 0;
  std::vector<std::wstring> FArrivedDue;
  std::function<TLacksCopy()> FMakeLacksCopy;
  std::function<uint64_t()> FClock;
  std::function<void(std::vector<TRawChange>&)> FRecordHook;
  TFolderLister FLister;
  std::wstring FDirectory;
  std::shared_ptr<TShared> FShared;
  std::unique_ptr<TThread> FThread;
};

// Overflow of the notification buffer (ERROR_NOTIFY_ENUM_DIR): what may have changed in the tree
// since the watch last caught changes is read again.
constexpr int kWatchOverflow = 1022;
// What the re-read takes in before that moment: file systems keep times in steps of up to 2 s (FAT).
// A wall clock set back by more than this since then makes the re-read take every file.
constexpr uint64_t kRereadMargin = 5 * 10'000'000ull;

}  // namespace hv
