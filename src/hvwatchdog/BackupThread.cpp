#include "hvwatchdog/BackupThread.h"

#include <windows.h>

#include <condition_variable>
#include <deque>
#include <limits>

#include "base/app/HvUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/FolderWalk.h"
#include "hvwatchdog/copy/ArchiveFormats.h"
#include "hvwatchdog/copy/ExtFileTools.h"
#include "hvwatchdog/copy/FileErrors.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Forms.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// BackupFile's outcome for a name in its short form whose long one is pending too: that one's copy
// is its copy.
constexpr int32_t kCopiedAsLongName = std::numeric_limits<int32_t>::min();

std::wstring VersionName(std::wstring_view target, std::wstring_view suffix, int k) {
  return InsertNameSuffix(target, L".bak-" + std::to_wstring(k)) + std::wstring(suffix);
}

// A name beside the copy that no copy of a source file can carry.
std::wstring StagingName(const std::wstring& f) {
  static std::atomic<unsigned> counter{0};
  wchar_t buf[40];
  swprintf(buf, std::size(buf), L".~hv%04x%04x.tmp", static_cast<unsigned>(GetCurrentThreadId() & 0xFFFF),
           (counter++ ^ GetTickCount()) & 0xFFFF);
  return f + buf;
}

// A name recorded in the journal while this scope holds it.
class TRecordedScope {
 public:
  TRecordedScope(TCopyTempJournal* journal, const std::wstring& name) : FJournal(journal), FName(name) {
    if (FJournal) FJournal->Record(FName);
  }
  ~TRecordedScope() {
    if (FJournal) FJournal->Release(FName);
  }
  TRecordedScope(const TRecordedScope&) = delete;
  TRecordedScope& operator=(const TRecordedScope&) = delete;

 private:
  TCopyTempJournal* FJournal;
  std::wstring FName;
};

uint32_t DeleteVersion(const std::wstring& name) {
  // Read-only is cleared first; a vanished file is no failure.
  return DeleteExistingFileXL(name, true);
}

uint32_t RenameVersion(const std::wstring& from, const std::wstring& to) {
  int32_t attr = FileGetAttrXL(to, false);
  if (attr != -1 && (attr & FILE_ATTRIBUTE_READONLY)) ChangeFileAttrXL(to, FILE_ATTRIBUTE_READONLY, true, false);
  if (MoveFileExW(LongPathXL(from).c_str(), LongPathXL(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return GetLastError();
}

int32_t EngineCopy(TCopyPool& pool, const std::wstring& source, const std::wstring& dest, uint32_t options,
                   std::wstring& sysMsg, const std::stop_token& stop) {
  TWinCopyThread copy(source, dest, options, 0x80000, kPriorityNormal);
  std::stop_callback onStop(stop, [&copy] { copy.CancelThread(); });
  // The backup thread only waits for its copy: the copy runs on it.
  copy.RunHere(pool);
  sysMsg = copy.SysErrorMsg();
  return copy.ErrorCode();
}

}  // namespace

std::wstring BackupTargetName(std::wstring_view dest, std::wstring_view drvId, std::wstring_view source, int hour) {
  std::wstring t(dest);
  if (!drvId.empty()) t = AddPath(dest, MakeDriveFolder(drvId, source));
  wchar_t hh[8];
  swprintf(hh, std::size(hh), L"%.2d", hour);
  for (size_t p; (p = TextPos(L"%hour%", t)) != std::wstring::npos;) t.replace(p, 6, hh);
  std::wstring rest = PathWithoutDrive(source);
  while (!rest.empty() && rest.front() == L'\\') rest.erase(0, 1);
  return AddPath(t, rest);
}

TCopyMode BackupCopyMode(std::wstring_view source, int compress, const TMatchList& noCompList) {
  const bool compressible = !noCompList.Contains(GetExtension(source));
  TCopyMode m{CopyOptions({coOverwrite, coAttributes, coTimeStamp}), L""};
  if (compress == 1) {
    if (compressible) {
      m.Options |= CopyOptions({coCompress});
      m.Suffix = L".gz";
    }
  } else if (compress == 2) {
    if (compressible) m.Options |= CopyOptions({coCompress});
    m.Options |= CopyOptions({coZipCompress});
    m.Suffix = L".zip";
  }
  return m;
}

TBackupCopies::TBackupCopies(std::wstring_view destDir, std::wstring_view drvId, std::wstring_view sourceDir,
                             int compress, std::wstring_view noComp)
    : FDest(destDir), FDrv(drvId), FBase(sourceDir), FCompress(compress) {
  FNoCompList.SetCommaText(noComp);
}

bool TBackupCopies::TLess::operator()(const std::wstring& a, const std::wstring& b) const {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_LESS_THAN;
}

bool TBackupCopies::Holds(const std::wstring& name, uint64_t size, uint64_t writeTime) {
  constexpr uint64_t kTimeTolerance = 2 * 10'000'000ull;
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::wstring source = AddPath(FBase, name);
  const TCopyMode mode = BackupCopyMode(source, FCompress, FNoCompList);
  const std::wstring sourceFolder = GetParentDir(source);
  if (FHour != now.wHour || CompareStringOrdinal(sourceFolder.c_str(), -1, FFolder.c_str(), -1, TRUE) != CSTR_EQUAL) {
    FFolder = sourceFolder;
    FHour = now.wHour;
    FCopies.clear();
    FDestResolved = FDest;
    std::wstring label;
    FDestFound = ResolveVolumePath(FDestResolved, label, false) != 2;
    std::vector<TFolderEntry> entries;
    if (FDestFound && ListFolder(GetParentDir(BackupTargetName(FDestResolved, FDrv, source, FHour)), entries))
      for (const auto& e : entries)
        if (!(e.Attributes & FILE_ATTRIBUTE_DIRECTORY)) FCopies[e.Name] = {e.Size, e.LastWriteTime};
  }
  if (!FDestFound) return false;
  const std::wstring copy = BackupTargetName(FDestResolved, FDrv, source, FHour) + mode.Suffix;
  const auto it = FCopies.find(ExtractFileName(copy));
  if (it == FCopies.end()) return false;
  const auto [copySize, copyTime] = it->second;
  if ((copyTime > writeTime ? copyTime - writeTime : writeTime - copyTime) > kTimeTolerance) return false;
  if (mode.Suffix.empty()) return copySize == size;
  // A compressed copy: the source's size as its header records it.
  try {
    auto stream = THandleStream::OpenRead(LongPathXL(copy));
    if (mode.Options & CopyOptions({coZipCompress})) {
      TZipFileInfo info;
      return ReadZipHeader(*stream, info) && static_cast<uint64_t>(info.USize) == size;
    }
    TGzHeaderInfo info;
    return ReadGzHeader(*stream, info) == 0 && static_cast<uint64_t>(info.USize) == size;
  } catch (...) {
    return false;  // unreadable: the name is handed on
  }
}

std::vector<TRotationStep> PlanRotation(std::wstring_view target, std::wstring_view suffix, int retain,
                                        const std::function<bool(const std::wstring&)>& exists) {
  std::vector<TRotationStep> steps;
  const std::wstring current = std::wstring(target) + std::wstring(suffix);
  if (retain <= 0) return steps;
  int gap = retain + 1;
  for (int k = 1; k <= retain; ++k)
    if (!exists(VersionName(target, suffix, k))) {
      gap = k;
      break;
    }
  if (gap > retain) {
    steps.push_back({TRotationStep::rsDelete, VersionName(target, suffix, retain), {}});
    gap = retain;
  }
  for (int k = gap; k >= 2; --k)
    steps.push_back({TRotationStep::rsRename, VersionName(target, suffix, k - 1), VersionName(target, suffix, k)});
  steps.push_back({TRotationStep::rsRename, current, VersionName(target, suffix, 1)});
  return steps;
}

std::wstring BackupFileLine(int id, std::wstring_view source, std::wstring_view dest, int renames,
                            std::wstring_view task, std::wstring_view errorText) {
  wchar_t pos[16];
  swprintf(pos, std::size(pos), L"%.2d", id);
  std::wstring line = L"   => " + std::wstring(pos) + L": " + std::wstring(source) + L" => " + std::wstring(dest);
  if (renames > 0) line += L" (+" + std::to_wstring(renames) + L")";
  line += L" (" + std::wstring(task) + L")";
  if (!errorText.empty()) line += L"\r\n  *** " + std::wstring(errorText);
  return line;
}

std::function<int32_t(const std::wstring&, const std::wstring&, uint32_t, std::wstring&)>& TBackupThread::CopySeam() {
  static std::function<int32_t(const std::wstring&, const std::wstring&, uint32_t, std::wstring&)> seam;
  return seam;
}

TBackupThread::TBackupThread(int id, std::wstring_view task, std::wstring_view destDir, std::wstring_view sourceDir,
                             std::wstring_view drvId, std::wstring_view noComp, const TMatchList& fileList,
                             int compress, int retain, TStringMsg sendMsg,
                             std::shared_ptr<TCopyTempJournal> journal)
    : FFileList(fileList),
      FId(id),
      FCompress(compress),
      FRetain(retain),
      FTask(task),
      FDest(destDir),
      FBase(sourceDir),
      FDrv(drvId),
      FOnStringMsg(std::move(sendMsg)),
      FJournal(std::move(journal)) {
  FNoCompList.SetCommaText(noComp);
  if (FJournal)
    FPool.OnTempName = [this](const std::wstring& name) {
      FJournal->Record(name);
      std::lock_guard<std::mutex> g(FRecordedLock);
      FRecorded.push_back(name);
    };
  FThread = std::thread([this] { Execute(); });
}

TBackupThread::~TBackupThread() {
  if (FThread.joinable()) FThread.join();
}

void TBackupThread::WaitFor() {
  if (FThread.joinable()) FThread.join();
}

std::vector<std::wstring> TBackupThread::Unfinished() const {
  std::lock_guard<std::mutex> g(FLock);
  return FUnfinished;
}

std::vector<std::wstring> TBackupThread::NotDone() const {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::wstring> out = FUnfinished;
  if (FTailAdded) return out;
  auto it = FFileList.begin();
  for (size_t done = FReported; done > 0 && it != FFileList.end(); --done) ++it;
  out.insert(out.end(), it, FFileList.end());
  return out;
}

int32_t TBackupThread::BackupFile(const std::wstring& name, int& renames, std::wstring& errText) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // A pending name may have been read back from the settings: one that would leave the directory
  // is not copied (and not kept).
  if (!IsNameBelow(name)) {
    errText = FormatCopyError(copyerr::kOpen, L"", L"") + L": " + SystemErrorText(ERROR_BAD_PATHNAME);
    return copyerr::kOpen;
  }
  // A name still in its short form (its file was out of reach when it became pending) is copied
  // under its long one, and once when that is pending too.
  const std::wstring listed = LongName(FBase, name);
  if (!SameFileName(listed, name) && FFileList.Contains(listed)) return kCopiedAsLongName;
  const std::wstring source = AddPath(FBase, listed);
  const std::wstring target = BackupTargetName(FDest, FDrv, source, now.wHour);
  const TCopyMode mode = BackupCopyMode(source, FCompress, FNoCompList);
  // A destination folder is made, or found, once per run; a failure surfaces as a copy error.
  const std::wstring folder = GetParentDir(target);
  {
    std::lock_guard<std::mutex> g(FFoldersLock);
    if (!FFolders.contains(folder) && ForceDirectoriesXL(folder)) FFolders.insert(folder);
  }
  const std::wstring f = target + mode.Suffix;
  auto& seam = CopySeam();
  auto copy = [&](const std::wstring& dest) {
    std::wstring sysMsg;
    int32_t e = seam ? seam(source, dest, mode.Options, sysMsg)
                     : EngineCopy(FPool, source, dest, mode.Options, sysMsg, FStop.get_token());
    if (e != 0) {
      errText = FormatCopyError(e, L"", L"");
      if (!sysMsg.empty()) errText += L": " + sysMsg;
    }
    // The folder may have gone: the next file looks again.
    if (IsCopyFailure(e)) {
      std::lock_guard<std::mutex> g(FFoldersLock);
      FFolders.erase(folder);
    }
    return e;
  };
  // Without versions to keep, the engine replaces the copy through its temporary name. Only versions
  // need to know whether a copy exists (under Wine, asking for a missing name reads the whole folder).
  if (FRetain <= 0 || !FileExistsXL(f, false)) return copy(f);
  // A copy that still holds the file's bytes (the file named again by a re-read, a second notice or
  // a stored list, or saved again without a change) is not made again and pushes no version out.
  if (CopyIsCurrent(source, f, mode.Options, FStop.get_token())) return 0;
  // A compare that a cancel cut short leaves the name pending, as a copy it stops does.
  if (FStop.stop_requested())
    return WithOperation(copyerr::kTerminated, mode.Options & CopyOptions({coZipCompress}) ? TCopyOperation::opZip
                                               : mode.Options & CopyOptions({coCompress})  ? TCopyOperation::opGzip
                                                                                            : TCopyOperation::opCopy);

  const std::wstring staged = StagingName(f);
  // From here a hard end may leave the staged copy, and the copy renamed away: the next run puts it right.
  TRecordedScope recorded(FJournal.get(), staged);
  int32_t e = copy(staged);
  if (IsCopyFailure(e)) {
    DeleteVersion(staged);
    return e;
  }
  const auto steps = PlanRotation(target, mode.Suffix, FRetain, [](const std::wstring& n) {
    return FileExistsXL(n, false);
  });
  for (const auto& step : steps) {
    const uint32_t err = step.Kind == TRotationStep::rsDelete ? DeleteVersion(step.From) : RenameVersion(step.From, step.To);
    if (err) {
      // The current copy and the versions still there stay as they are; the file stays pending.
      DeleteVersion(staged);
      errText = FormatCopyError(kRotationError, step.From, SystemErrorText(err));
      return kRotationError;
    }
    if (step.Kind == TRotationStep::rsRename) ++renames;
  }
  if (uint32_t err = RenameVersion(staged, f)) {
    // The newest good copy goes back to its name.
    RenameVersion(VersionName(target, mode.Suffix, 1), f);
    DeleteVersion(staged);
    errText = FormatCopyError(kRenameError, f, SystemErrorText(err));
    return kRenameError;
  }
  return e;
}

void TBackupThread::Report(const std::wstring& name, int32_t e, int renames, const std::wstring& errText) {
  if (e == kCopiedAsLongName) {
    // Counted and logged once, by its long name.
    std::lock_guard<std::mutex> g(FLock);
    ++FReported;
    return;
  }
  // A file gone from a directory that is still there has nothing left to copy.
  const bool failed = IsCopyFailure(e);
  const bool keep = failed && IsNameBelow(name) && (FileExistsXL(AddPath(FBase, name), false) || !IsDirectory(FBase));
  {
    // The outcome and the count move together: NotDone sees a failed name once, in either place.
    std::lock_guard<std::mutex> g(FLock);
    if (keep) FUnfinished.push_back(name);
    if (!failed) ++FCopied;
    ++FReported;
  }
  if (FOnStringMsg) {
    try {
      FOnStringMsg(BackupFileLine(FId, AddPath(FBase, name), FDest, renames, FTask, errText));
    } catch (...) {
      Application().HandleException();  // the line is lost, not the copy: the thread goes on
    }
  }
}

int32_t TBackupThread::BackupFileSafe(const std::wstring& name, int& renames, std::wstring& errText) noexcept {
  try {
    return BackupFile(name, renames, errText);
  } catch (const std::exception& x) {
    const auto* ex = dynamic_cast<const Exception*>(&x);
    errText = ex ? ex->Message() : Utf8ToWide(x.what());
  } catch (...) {
    errText = _(L"Unexpected error");
  }
  return copyerr::kWrite;
}

void TBackupThread::Execute() noexcept {
  // Several files are copied at once (under Wine most of a small copy waits for the server); each is
  // reported in list order. A test's stand-in copy runs one at a time, as its order may matter.
  const size_t atOnce = CopySeam() ? 1 : kCopiesAtOnce;
  // What a run ended hard left in this backup goes first.
  if (FJournal) FJournal->Clean(FDest);
  struct TItem {
    const std::wstring* Name;
    int32_t Code = 0;
    int Renames = 0;
    std::wstring ErrText;
    bool Done = false;
  };
  std::deque<TItem> flight;
  std::mutex lock;
  std::condition_variable done;
  auto next = FFileList.begin();
  for (;;) {
    while (flight.size() < atOnce && next != FFileList.end() && !FStop.stop_requested()) {
      TItem& item = flight.emplace_back();
      item.Name = &*next++;
      if (atOnce == 1) {
        item.Code = BackupFileSafe(*item.Name, item.Renames, item.ErrText);
        item.Done = true;
        break;
      }
      FPool.Submit([&, it = &item](std::stop_token) {
        int renames = 0;
        std::wstring errText;
        const int32_t e = BackupFileSafe(*it->Name, renames, errText);
        std::lock_guard<std::mutex> g(lock);
        it->Code = e;
        it->Renames = renames;
        it->ErrText = std::move(errText);
        it->Done = true;
        done.notify_all();
      });
    }
    if (flight.empty()) break;
    TItem& oldest = flight.front();
    {
      std::unique_lock<std::mutex> g(lock);
      done.wait(g, [&] { return oldest.Done; });
    }
    Report(*oldest.Name, oldest.Code, oldest.Renames, oldest.ErrText);
    flight.pop_front();
  }
  if (FJournal) {
    // The pool's names are done with: what is left of them goes now.
    std::lock_guard<std::mutex> g(FRecordedLock);
    for (const auto& name : FRecorded) FJournal->Release(name);
    FJournal->Clean(FDest);
  }
  // After a cancel, the names not reached stay pending.
  {
    std::lock_guard<std::mutex> g(FLock);
    for (; next != FFileList.end(); ++next) FUnfinished.push_back(*next);
    FTailAdded = true;
  }
  FDone.store(true, std::memory_order_release);
}

}  // namespace hv
