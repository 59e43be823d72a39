/*
 * Runs single-file copies: plain, gzip and one-entry zip. Each copy is written under a temporary
 * name, optionally read back to verify it, then renamed into place. TCopyPool runs submitted jobs
 * on worker threads it starts on demand and lets end after an idle time-out, and hands out a
 * hidden temporary folder per destination folder. A TCopyThread carries one copy: Start submits
 * Run to a pool, Execute picks the kind of copy, and FinishCopy fills FResult. TState is shared
 * between the object and its pool job, so pause, stop and completion can still be signalled once
 * the object may be gone.
 */
#include "hvwatchdog/copy/ExtFileTools.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <deque>
#include <list>
#include <set>
#include <thread>

#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/copy/ArchiveFormats.h"
#include "hvwatchdog/copy/BlockDeflate.h"
#include "hvwatchdog/copy/CopySysUtils.h"
#include "hvwatchdog/copy/FileErrors.h"
#include "hvwatchdog/copy/FileSummary.h"
#include "winui/Translate.h"

namespace hv {

namespace {

using namespace copyerr;

// ERROR_HANDLE_DISK_FULL and ERROR_DISK_FULL both map to kDiskFull in WriteErrorCode.
bool IsDiskFull(uint32_t code) { return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL; }

// The text of any exception: ours carry a translated message, others their own text.
std::wstring ExceptionText(const std::exception& e) {
  auto* x = dynamic_cast<const Exception*>(&e);
  return x ? x->Message() : Utf8ToWide(e.what());
}

// A slim lock with a condition variable: no kernel object per copy, and no server round trip under Wine.
class TMonitor {
 public:
  void Lock() { AcquireSRWLockExclusive(&FLock); }
  void Unlock() { ReleaseSRWLockExclusive(&FLock); }
  // With the lock held; false on time-out.
  bool Wait(DWORD ms) { return SleepConditionVariableSRW(&FCond, &FLock, ms, 0) != FALSE; }
  void NotifyOne() { WakeConditionVariable(&FCond); }
  void NotifyAll() { WakeAllConditionVariable(&FCond); }

 private:
  SRWLOCK FLock = SRWLOCK_INIT;
  CONDITION_VARIABLE FCond = CONDITION_VARIABLE_INIT;
};

// Holds the monitor's lock for its scope. Work unlocks and relocks the monitor by hand while such
// a lock is alive, so every manual Unlock must be matched by a Lock before the scope ends.
class TMonitorLock {
 public:
  explicit TMonitorLock(TMonitor& m) : FM(m) { FM.Lock(); }
  ~TMonitorLock() { FM.Unlock(); }
  TMonitorLock(const TMonitorLock&) = delete;
  TMonitorLock& operator=(const TMonitorLock&) = delete;

 private:
  TMonitor& FM;
};

// The system's own form of a name (\??\C:\...); empty when it has none.
std::wstring NtPathName(const std::wstring& name) {
  if (name.starts_with(L"\\\\?\\")) return L"\\??\\" + name.substr(4);
  // The first call returns the length including the terminator, the second the length without it,
  // so the resize drops the terminator. C:\a gives 5, then 4.
  std::wstring full(GetFullPathNameW(name.c_str(), 0, nullptr, nullptr), L'\0');
  if (full.empty()) return {};
  full.resize(GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
  if (full.size() > 2 && full[1] == L':') return L"\\??\\" + full;
  if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\.\\") && !full.starts_with(L"\\\\?\\"))
    return L"\\??\\UNC\\" + full.substr(2);
  return {};
}

// Renames an open file through its handle (opened with DELETE access): one request instead of
// opening the file again by name.
bool RenameByHandle(HANDLE h, const std::wstring& newName, bool replace) {
  const std::wstring nt = NtPathName(newName);
  if (nt.empty()) return false;
  // FileName is a variable-length tail, so the size is FileName's offset plus the name with its
  // terminator, while FileNameLength counts bytes without the terminator.
  const size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (nt.size() + 1) * sizeof(wchar_t);
  std::vector<unsigned char> buf(bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buf.data());
  info->ReplaceIfExists = replace;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nt.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, nt.c_str(), (nt.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, info, static_cast<DWORD>(bytes)) != FALSE;
}

// Prefix of the copies in the temporary folder; a leftover of an earlier run is removed by name.
constexpr wchar_t kTempPrefix[] = L"~hv";

// A name the engine gives a copy in hand: the prefix, 9 hex digits, ".tmp".
bool IsCopyTempName(std::wstring_view name) {
  // Exactly 16 characters: 3 for the prefix, 9 hex digits at positions 3 to 11, and .tmp at 12 to
  // 15, all compared without case. OpenStreams builds such names from 4 hex digits of the process
  // id and 5 of a counter.
  if (name.size() != 16 || _wcsnicmp(name.data(), kTempPrefix, 3) != 0 || _wcsnicmp(name.data() + 12, L".tmp", 4) != 0)
    return false;
  return std::all_of(name.begin() + 3, name.begin() + 12, [](wchar_t c) { return iswxdigit(c) != 0; });
}

// Deletes each non-folder entry that starts with the prefix. Called when creating the temporary
// folder fails, which includes the folder already being there; an empty listing returns at once.
void RemoveLeftovers(const std::wstring& folder) {
  WIN32_FIND_DATAW fd;
  TFindHandle h(FindFirstFileExW((folder + L"\\" + kTempPrefix + L"*").c_str(), FindExInfoBasic, &fd,
                                 FindExSearchNameMatch, nullptr, 0));
  if (!h) return;
  do {
    // A copy another process still writes is open without sharing, and stays.
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      DeleteFileXL(folder + L"\\" + fd.cFileName, true);
  } while (FindNextFileW(h.Get(), &fd));
}

// Reads a copy's content through read to its end and compares it with the rest of the source: true
// when both hold the same bytes. crc, when given, gets the CRC-32 of the content. A stop gives false.
bool SameContent(TStream& source, const std::function<int64_t(void*, int64_t)>& read, uint32_t* crc,
                 const std::stop_token& stop) {
  // No larger than the source needs: a small file costs no large buffer.
  const int64_t size = std::clamp<int64_t>(source.Size() + 1, 4096, 256 << 10);
  // x takes the copy's bytes and y the same count from the source. A 100-byte source gets
  // 4096-byte buffers; a 10 MiB one gets 256 KiB buffers.
  std::unique_ptr<unsigned char[]> x(new unsigned char[static_cast<size_t>(size)]),
      y(new unsigned char[static_cast<size_t>(size)]);
  if (crc) *crc = 0;
  for (;;) {
    if (stop.stop_requested()) return false;
    const int64_t n = read(x.get(), size);
    // The copy has ended, so it matches only if the source ends too; a source with one byte more
    // gives false.
    if (n <= 0) return source.Read(y.get(), 1) == 0;
    // ReadExact lets the source answer in short reads while the copy's chunk sizes lead.
    if (!source.ReadExact(y.get(), n) || std::memcmp(x.get(), y.get(), static_cast<size_t>(n)) != 0) return false;
    if (crc) *crc = crc32(*crc, x.get(), static_cast<uInt>(n));
  }
}

// Sources in this file are opened here, so they get the guest stream's wide sharing and block-wise
// reopening.
std::unique_ptr<THandleStream> OpenGuestRead(const std::wstring& name) {
  return std::make_unique<TGuestReadStream>(name);
}

}  // namespace

// Returns true when the folder is gone or is a file or reparse point. It also returns true when
// the folder holds anything other than the engine's temporary copies, and then leaves them all in
// place. It returns false when reading attributes, listing or the final removal fails. An empty
// folder goes in the first RemoveDirectoryW.
bool RemoveCopyTempFolder(const std::wstring& folder) {
  const std::wstring dir = LongPathXL(folder);
  const DWORD attr = GetFileAttributesW(dir.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  if (!(attr & FILE_ATTRIBUTE_DIRECTORY) || (attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  if (RemoveDirectoryW(dir.c_str())) return true;
  std::vector<std::wstring> ours;
  WIN32_FIND_DATAW fd;
  TFindHandle h(FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0));
  if (!h) return false;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !IsCopyTempName(name)) return true;
    ours.push_back(dir + L"\\" + name);
  } while (FindNextFileW(h.Get(), &fd));
  // The find handle is closed before the deletes and the removal.
  h.Reset();
  for (const auto& name : ours) DeleteFileXL(name, true);
  // True also when the folder vanished between the delete and the removal.
  return RemoveDirectoryW(dir.c_str()) || GetFileAttributesW(dir.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// True only when copy holds exactly source's bytes. A plain copy is checked by size, then byte by
// byte. A gzip or zip copy is decompressed and matched, with its recorded size, CRC and trailer or
// directory. Any mismatch, raise or stop gives false.
bool CopyIsCurrent(const std::wstring& source, const std::wstring& copy, TCopyOptions options, std::stop_token stop) {
  WIN32_FILE_ATTRIBUTE_DATA s, c;
  if (!GetFileAttributesExW(LongPathXL(source).c_str(), GetFileExInfoStandard, &s) ||
      !GetFileAttributesExW(LongPathXL(copy).c_str(), GetFileExInfoStandard, &c) ||
      ((s.dwFileAttributes | c.dwFileAttributes) & FILE_ATTRIBUTE_DIRECTORY))
    return false;
  // The size is built from two 32-bit halves: high 1 and low 5 give 4294967301.
  const int64_t size = static_cast<int64_t>(static_cast<uint64_t>(s.nFileSizeHigh) << 32 | s.nFileSizeLow);
  try {
    // zip wins when both options are set; gzip applies only without zip.
    const bool zip = options & CopyOptions({coZipCompress}), gzip = !zip && (options & CopyOptions({coCompress}));
    // Only a plain copy can be rejected on size alone, since a compressed one differs in size.
    if (!zip && !gzip && static_cast<int64_t>(static_cast<uint64_t>(c.nFileSizeHigh) << 32 | c.nFileSizeLow) != size)
      return false;
    auto src = OpenGuestRead(LongPathXL(source));
    auto dst = THandleStream::OpenRead(LongPathXL(copy));
    if (!zip && !gzip)
      return SameContent(*src, [&dst](void* b, int64_t n) { return dst->Read(b, n); }, nullptr, stop);
    uint32_t crc;
    if (gzip) {
      TGzHeaderInfo info;
      // The size recorded in the header must equal the source's size before any data is read.
      if (ReadGzHeader(*dst, info) != 0 || info.USize != size) return false;
      const int64_t start = dst->Position();
      // Raw deflate (window bits -15), reading no more than CSize bytes of dst.
      TZDecompressionStream z(*dst, info.CSize, -15);
      // All four must hold: the same data, a deflate end marker, the reader exactly CSize past the
      // data start, and a trailer with the CRC and size.
      return SameContent(*src, [&z](void* b, int64_t n) { return z.Read(b, n); }, &crc, stop) && z.StreamEnded() &&
             dst->Position() == start + info.CSize && CheckGzTrailer(*dst, crc, size);
    }
    TZipFileInfo info;
    // Only stored (0) and deflate (8) entries are compared.
    if (!ReadZipHeader(*dst, info) || info.USize != size || (info.Method != 0 && info.Method != 8)) return false;
    const int64_t start = dst->Position();
    if (info.Method == 8) {
      TZDecompressionStream z(*dst, info.CSize, -15);
      if (!SameContent(*src, [&z](void* b, int64_t n) { return z.Read(b, n); }, &crc, stop) || !z.StreamEnded())
        return false;
    } else {
      int64_t left = info.CSize;
      // For stored data the reads stop at CSize, so left must reach 0 for the entry to count as
      // whole.
      auto read = [&](void* b, int64_t n) {
        const int64_t got = left > 0 ? dst->Read(b, std::min(n, left)) : 0;
        left -= got;
        return got;
      };
      if (!SameContent(*src, read, &crc, stop) || left != 0) return false;
    }
    // The CRC gathered during the comparison must equal the header's, and the central directory
    // must follow the data.
    return crc == info.Crc && dst->Position() == start + info.CSize && CheckZipDirectory(*dst, info);
  } catch (...) {
    return false;  // unreadable or malformed: the copy is made again
  }
}

// ---------------------------------------------------------------------------------------------- TCopyPool

struct TCopyPool::TImpl {
  // Ended is set by the worker under the monitor as its last act, and Submit joins and removes
  // ended workers. The std::list keeps each TWorker at a fixed address, which its thread holds.
  struct TWorker {
    std::jthread Thread;
    bool Ended = false;
  };
  TMonitor Monitor;
  std::deque<TJob> Jobs;
  std::list<TWorker> Workers;
  // Workers now waiting for a job.
  unsigned Idle = 0;
  // Workers started and not yet ended; Submit starts a new one only while this is below Max.
  unsigned Running = 0;
  unsigned Max;
  DWORD IdleMs;
  // Set by the destructor; Submit then runs jobs on the caller's thread instead of queueing them.
  bool Closing = false;
  // Its token is passed to every job, and a stop is requested only at destruction.
  std::stop_source Stop;
  // Points at the owner's OnJobError, so a handler set after construction is still seen.
  std::function<void(std::exception_ptr)>* OnJobError;
  // Folders handed out by TempFolderFor, guarded by TempMonitor rather than Monitor; each is
  // removed at destruction if empty.
  std::set<std::wstring> TempFolders;
  TMonitor TempMonitor;

  // A job that raises is passed to OnJobError; with no handler set, the process terminates.
  void RunJob(TJob& job) {
    try {
      job(Stop.get_token());
    } catch (...) {
      if (!*OnJobError) std::terminate();
      (*OnJobError)(std::current_exception());
    }
  }

  // The idle count is changed by the worker itself only, so it cannot drift from the truth.
  void Work(TWorker* self) {
    // Holds the monitor except while a job runs. A worker waits up to IdleMs for a job, and a
    // time-out with no job and no close ends it. At close it ends only once the queue is empty, so
    // queued jobs still run.
    TMonitorLock lock(Monitor);
    for (;;) {
      while (Jobs.empty() && !Closing) {
        ++Idle;
        const bool woken = Monitor.Wait(IdleMs);
        --Idle;
        // A wake with nothing to do, because another worker took the job, waits again with a full
        // time-out.
        if (!woken && Jobs.empty() && !Closing) break;
      }
      if (Jobs.empty()) break;
      TJob job = std::move(Jobs.front());
      Jobs.pop_front();
      // The lock is dropped while the job runs so Submit and other workers can go on. job is
      // emptied before relocking, so its captures are destroyed outside the lock.
      Monitor.Unlock();
      RunJob(job);
      job = nullptr;
      Monitor.Lock();
    }
    // Both change under the lock, where Submit reads Ended and WorkerCount reads Running.
    self->Ended = true;
    --Running;
  }
};

// A maxWorkers of 0 means 1 worker; the time-out is kept in milliseconds for the condition wait.
TCopyPool::TCopyPool(unsigned maxWorkers, std::chrono::milliseconds idleTimeout) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Max = maxWorkers ? maxWorkers : 1;
  FImpl->IdleMs = static_cast<DWORD>(idleTimeout.count());
  FImpl->OnJobError = &OnJobError;
}

// Closing is set first so Submit stops queueing, and the notify wakes idle workers to drain the
// queue and end. The stop reaches every job's token, and the joins wait for all workers. Only
// empty temporary folders are removed.
TCopyPool::~TCopyPool() {
  {
    TMonitorLock lock(FImpl->Monitor);
    FImpl->Closing = true;
    FImpl->Monitor.NotifyAll();
  }
  // Queued and running copies see the stop and end at once; the workers drain the queue.
  FImpl->Stop.request_stop();
  for (auto& w : FImpl->Workers) w.Thread.join();
  for (const auto& folder : FImpl->TempFolders) RemoveDirectoryW(folder.c_str());
}

// Under the lock it reaps ended workers and queues the job. It then wakes an idle worker if there
// are enough idle ones, else starts a worker while below Max, else wakes any idle one. With Max 2,
// Running 2 and Idle 0, the job waits for a busy worker.
void TCopyPool::Submit(TJob job) {
  TImpl& p = *FImpl;
  {
    TMonitorLock lock(p.Monitor);
    if (!p.Closing) {
      for (auto it = p.Workers.begin(); it != p.Workers.end();) {
        if (it->Ended) {
          it->Thread.join();
          it = p.Workers.erase(it);
        } else {
          ++it;
        }
      }
      p.Jobs.push_back(std::move(job));
      // Each idle worker takes one job, so when idle workers are at least as many as queued jobs,
      // no thread is started.
      if (p.Idle >= p.Jobs.size()) {
        p.Monitor.NotifyOne();
      } else if (p.Running < p.Max) {
        if (p.Idle) p.Monitor.NotifyOne();
        auto& w = p.Workers.emplace_back();
        ++p.Running;
        // The worker gets the address of its list entry, which stays valid because Workers is a
        // list.
        w.Thread = std::jthread([&p, self = &w] { p.Work(self); });
      } else if (p.Idle) {
        p.Monitor.NotifyOne();
      }
      return;
    }
  }
  // Once closing, the job runs at once on the calling thread.
  p.RunJob(job);
}

unsigned TCopyPool::MaxWorkers() const { return FImpl->Max; }

unsigned TCopyPool::WorkerCount() const {
  TMonitorLock lock(FImpl->Monitor);
  return FImpl->Running;
}

std::wstring TCopyPool::TempFolderFor(const std::wstring& destFolder) {
  std::wstring folder = destFolder;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  folder = LongPathXL(folder + L"\\" + kCopyTempFolder);
  TMonitorLock lock(FImpl->TempMonitor);
  if (FImpl->TempFolders.insert(folder).second && !MakeTempFolder(folder)) RemoveLeftovers(folder);
  return folder;
}

// OnTempName sees the name before the folder is made. The hidden attribute is set without checking
// the result.
bool TCopyPool::MakeTempFolder(const std::wstring& folder) {
  if (OnTempName) OnTempName(folder);
  if (!CreateDirectoryW(folder.c_str(), nullptr)) return false;
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_HIDDEN);
  return true;
}

// ---------------------------------------------------------------------------------------------- TCopyThread

struct TCopyThread::TState {
  TMonitor Monitor;
  // The three flags are atomics so fast checks need no lock. Each change is still made under
  // Monitor with a notify, so a waiter cannot miss it.
  std::atomic<bool> Stop{false};
  std::atomic<bool> Paused{false};
  std::atomic<bool> Done{false};

  void RequestStop() {
    TMonitorLock lock(Monitor);
    Stop = true;
    Monitor.NotifyAll();
  }
  void SetPaused(bool value) {
    TMonitorLock lock(Monitor);
    Paused = value;
    Monitor.NotifyAll();
  }
  // Holds a paused copy; a stop lets it go on.
  void Gate() {
    // A copy that is not paused passes without taking the lock.
    if (!Paused.load(std::memory_order_acquire)) return;
    TMonitorLock lock(Monitor);
    while (Paused && !Stop) Monitor.Wait(INFINITE);
  }
  // Sleeps ms unless a stop comes first; false when stopped.
  bool Sleep(DWORD ms) {
    // The deadline is fixed up front, so an early wake only shortens the next wait: with ms 400
    // and a wake after 150, the next wait is about 250.
    const ULONGLONG until = GetTickCount64() + ms;
    TMonitorLock lock(Monitor);
    for (ULONGLONG now; !Stop && (now = GetTickCount64()) < until;) Monitor.Wait(static_cast<DWORD>(until - now));
    return !Stop;
  }
  void SetDone() {
    TMonitorLock lock(Monitor);
    Done.store(true, std::memory_order_release);
    Monitor.NotifyAll();
  }
  void WaitDone() {
    TMonitorLock lock(Monitor);
    while (!Done) Monitor.Wait(INFINITE);
  }
};

// A bufSize of 0 becomes 1. FState is shared so the pool job can signal completion through it.
TCopyThread::TCopyThread(std::wstring_view sourceName, std::wstring_view destName, uint32_t bufSize, int priority)
    : SourceName(sourceName),
      DestName(destName),
      SourceNameXL(LongPathXL(sourceName)),
      DestNameXL(LongPathXL(destName)),
      FName(ExtractFileName(sourceName)),
      FBufSize(bufSize ? bufSize : 1),
      FPriority(priority),
      FState(std::make_shared<TState>()) {}

// Destroying a started, unfinished copy stops it and waits for it.
TCopyThread::~TCopyThread() { StopAndWait(); }

// Starts only once. The job keeps its own reference to FState. While Run runs, a stop on the
// pool's token becomes a stop request; the callback ends before SetDone, after which the owner may
// free this object.
void TCopyThread::Start(TCopyPool& pool) {
  if (FStarted) return;
  FStarted = true;
  FPool = &pool;
  // The result carries the kind of copy even when Run ends in its catch without FinishCopy.
  FResult.ErrorType = FErrFlag;
  pool.Submit([this, state = FState](std::stop_token stop) {
    {
      std::stop_callback onStop(stop, [&state] { state->RequestStop(); });
      Run();
    }
    // This object may be gone from here on.
    state->SetDone();
  });
}

// Like Start, but Run runs on the calling thread and no pool token can stop it.
void TCopyThread::RunHere(TCopyPool& pool) {
  if (FStarted) return;
  FStarted = true;
  FPool = &pool;
  FResult.ErrorType = FErrFlag;
  Run();
  FState->SetDone();
}

void TCopyThread::CancelThread() { FState->RequestStop(); }

void TCopyThread::SetPaused(bool value) {
  // After completion, or when nothing would change, no lock is taken.
  if (Done() || value == FState->Paused) return;
  FState->SetPaused(value);
}

bool TCopyThread::Paused() const { return FState->Paused; }

bool TCopyThread::Done() const { return FState->Done.load(std::memory_order_acquire); }

bool TCopyThread::Stopped() const { return FState->Stop.load(std::memory_order_relaxed); }

void TCopyThread::WaitFor() {
  if (FStarted) FState->WaitDone();
}

void TCopyThread::StopAndWait() {
  // Nothing to wait for when never started or already done.
  if (!FStarted || Done()) return;
  // Only an owner that gives up early gets here: stop the copy and let a paused one go on.
  FState->RequestStop();
  FState->WaitDone();
}

// Never raises. If Execute raises, the streams are released, the temporary copy is deleted and a
// write error is recorded with the exception's text, without FinishCopy. A stop before the start
// gives kTerminated.
void TCopyThread::Run() noexcept {
  try {
    if (Stopped()) {
      FinishCopy(kTerminated);
      return;
    }
    // Pool workers run at normal priority; only another one costs a call each way.
    const bool other = FPriority != kPriorityNormal;
    if (other) SetThreadPriority(GetCurrentThread(), FPriority);
    Execute();
    if (other) SetThreadPriority(GetCurrentThread(), kPriorityNormal);
  } catch (const std::exception& e) {
    ReleaseStreams();
    if (!TempNameXL.empty()) DeleteFileXL(TempNameXL, true);
    // FErrFlag >> 12 gives the operation: 0x1000, 0x2000 and 0x4000 become 1, 2 and 4.
    FResult.ErrorCode = WithOperation(kWrite, static_cast<TCopyOperation>(FErrFlag >> 12));
    FResult.SysErrorMsg = ExceptionText(e);
  } catch (...) {
    ReleaseStreams();
    if (!TempNameXL.empty()) DeleteFileXL(TempNameXL, true);
    FResult.ErrorCode = WithOperation(kWrite, static_cast<TCopyOperation>(FErrFlag >> 12));
    FResult.SysErrorMsg = _(L"Unexpected error");
  }
  // Restores the priority here as well, which covers the path where Execute raised.
  if (FPriority != kPriorityNormal) SetThreadPriority(GetCurrentThread(), kPriorityNormal);
}

void TCopyThread::Gate() { FState->Gate(); }

void TCopyThread::DoProgress(TFileAction action, int64_t count, bool speedLimit) {
  if (FOnProgress) FOnProgress(action, count, speedLimit);
}

// A code of 0 means no error and returns false. A code with bits in 0x7FF0000 is kept as is, and a
// plain Windows code gets facility 7, so 5 becomes 0x00070005.
bool TCopyThread::SetSysError(uint32_t code) {
  if (code == 0) return false;
  FSysError = (code & 0x7FF0000) ? code : (0x00070000u | (code & 0xFFFF));
  return true;
}

// A paused copy is held here before its result is published. Ratio is compressed size per
// uncompressed size in thousandths: 300 of 1000 bytes gives 300; without compression, or for an
// empty source, it is 1000.
void TCopyThread::FinishCopy(int32_t code) {
  Gate();
  TCopyResult& r = FResult;
  r.Ratio = FCompress && UTotal > 0
                ? static_cast<int32_t>(std::nearbyint(static_cast<double>(CTotal) * 1000.0 / static_cast<double>(UTotal)))
                : 1000;
  if (FSysError) {
    // A Windows code kept with facility 7 is shown with the text of the Windows code.
    uint32_t shown = (FSysError & 0xFFFF0000u) == 0x00070000u ? (FSysError & 0xFFFF) : FSysError;
    FSysErrMsg = SafeFormat(_(L"System error: %s"), SystemErrorText(shown));
  }
  r.ErrorType = FErrFlag;
  r.ErrorCode = WithOperation(code, static_cast<TCopyOperation>(FErrFlag >> 12));
  r.Crc = FCrc;
  r.SourceBytes = UTotal;
  r.WrittenBytes = CTotal;
  r.SysErrorMsg = FSysErrMsg;
}

// A shell copy has no temporary file to commit. A plain copy always passes through CommitCopy, so
// even a failure deletes its temporary file.
void TCopyThread::Execute() {
  int32_t r;
  if (ShellCopy & scmCopy) {
    r = ShellCopyFile();
    if (FVerify && r == 0) r = VerifyCopy();
  } else {
    r = PlainCopy();
    if (FVerify && r == 0) r = VerifyCopy();
    r = CommitCopy(r);
  }
  FinishCopy(r);
}

// The streams are moved out first, so sSource and sDest are already empty while their destructors
// close the handles.
void TCopyThread::ReleaseStreams() {
  auto src = std::move(sSource);
  auto dst = std::move(sDest);
  src.reset();
  dst.reset();
}

// Stream errors keep their own message and map disk full to kDiskFull; any other exception becomes
// kWrite with its text.
int32_t TCopyThread::WriteErrorCode(const std::exception& e) {
  if (auto* w = dynamic_cast<const EFileStreamError*>(&e)) {
    FSysErrMsg = w->Message();
    return IsDiskFull(w->ErrorCode()) ? kDiskFull : kWrite;
  }
  FSysErrMsg = ExceptionText(e);
  return kWrite;
}

// With FBufSize 1 MiB and a 100-byte file, want = max(101, 4096) = 4096. The extra byte lets one
// read reach the end and see it. The buffer only grows, so a larger later file replaces it.
unsigned char* TCopyThread::Buffer(int64_t& size) {
  // Sized to the file where it is smaller than the block size: small files cost no large allocation.
  int64_t want = FBufSize;
  if (SourceFileData.FileSize >= 0 && SourceFileData.FileSize < want) want = std::max<int64_t>(SourceFileData.FileSize + 1, 4096);
  if (want > FBufSize) want = FBufSize;
  if (FBufferSize < want) {
    FBuffer.reset(new unsigned char[static_cast<size_t>(want)]);
    FBufferSize = want;
  }
  size = FBufferSize;
  return FBuffer.get();
}

// Opens the source, through FSourceFactory when set, and records its size, times and attributes.
// It then creates the destination under a temporary name. It returns 0 with sSource, sDest and
// TempNameXL set, else an error code with a message or system code recorded.
int32_t TCopyThread::OpenStreams() {
  // The source's size, times and attributes come from the handle the copy reads through.
  SourceFileData.Reset();
  SourceFileData.FileName = FName;
  try {
    sSource = FSourceFactory ? FSourceFactory(SourceNameXL) : OpenGuestRead(SourceNameXL);
  } catch (const EOSError& e) {
    const uint32_t code = e.ErrorCode();
    // A missing source or a bad name is kNotFound; any other open error is kOpen with the system's
    // text.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME) return kNotFound;
    FSysErrMsg = e.Message();
    return kOpen;
  }
  // Times, attributes and size as the open found them (under Wine from its file descriptor, no server call).
  if (auto* guest = dynamic_cast<TGuestReadStream*>(sSource.get())) {
    const TGuestReadStream::TOpened& o = guest->Opened();
    SourceFileData.FileSize = guest->Size();
    SourceFileData.FileAttr = o.Attributes;
    SourceFileData.TimeStamps.CreationTime = static_cast<TFileTime>(o.CreationTime);
    SourceFileData.TimeStamps.LastAccessTime = static_cast<TFileTime>(o.LastAccessTime);
    SourceFileData.TimeStamps.LastWriteTime = static_cast<TFileTime>(o.LastWriteTime);
  } else {
    FILE_BASIC_INFO info;
    LARGE_INTEGER size;
    if (!GetFileInformationByHandleEx(sSource->Handle(), FileBasicInfo, &info, sizeof info) ||
        !GetFileSizeEx(sSource->Handle(), &size)) {
      SetSysError(GetLastError());
      return kOpen;
    }
    SourceFileData.FileSize = size.QuadPart;
    SourceFileData.FileAttr = info.FileAttributes;
    SourceFileData.TimeStamps.CreationTime = static_cast<TFileTime>(info.CreationTime.QuadPart);
    SourceFileData.TimeStamps.LastAccessTime = static_cast<TFileTime>(info.LastAccessTime.QuadPart);
    SourceFileData.TimeStamps.LastWriteTime = static_cast<TFileTime>(info.LastWriteTime.QuadPart);
  }
  SourceFileData.TimeStamps.Valid = true;
  // Without a destination name there is nothing to create.
  if (DestName.empty()) return kCreate;
  // Without overwrite, an existing destination fails here, before any data is written.
  if (!Overwrite && FileGetAttrXL(DestNameXL, false) != -1) {
    SetSysError(ERROR_FILE_EXISTS);
    return kCreate;
  }
  // The copy is written in a folder of its own beside the destination: under Wine a new name in a
  // large folder costs a scan of that folder, and the rename stays on the same volume.
  static std::atomic<unsigned> counter{0};
  wchar_t name[40];
  // A process id of 0x1A2B3C and a counter of 7 give ~hv2b3c00007.tmp: 16 characters, which
  // IsCopyTempName accepts.
  swprintf(name, std::size(name), L"%ls%04x%05x.tmp", kTempPrefix, static_cast<unsigned>(GetCurrentProcessId() & 0xFFFF),
           (counter++) & 0xFFFFF);
  const std::wstring folder = ExtractFilePath(DestName);
  // The destination name plus a dot and the temporary name, in the destination's own folder; used
  // without a pool and as the fallback.
  const std::wstring beside = LongPathXL(DestName + L"." + name);
  std::wstring tempFolder, temp = beside;
  if (FPool) {
    tempFolder = FPool->TempFolderFor(folder.empty() ? L"." : folder);
    temp = LongPathXL(tempFolder + L"\\" + name);
  }
  // With shareMode 0 any other open of the file is refused while it is written, which keeps
  // RemoveLeftovers from deleting it.
  for (int attempt = 0;; ++attempt) {
    try {
      if (FDestFactory)
        sDest = FDestFactory(temp, false, FWriteMode);
      else
        sDest = std::make_unique<TWriteFileStream>(temp, false, FWriteMode, 0);
      break;
    } catch (const EFileStreamError& e) {
      const uint32_t code = e.ErrorCode();
      // Only the first failure may remake the folder. A later path-not-found or access-denied
      // switches to the beside name, and any error on the beside name ends with kCreate.
      if (temp != beside && (code == ERROR_PATH_NOT_FOUND || code == ERROR_ACCESS_DENIED)) {
        // The temporary folder was removed meanwhile: make it once more; if that fails, write beside.
        if (attempt == 0 && code == ERROR_PATH_NOT_FOUND && FPool->MakeTempFolder(tempFolder)) continue;
        temp = beside;
        if (FPool->OnTempName) FPool->OnTempName(temp);
        continue;
      }
      FSysErrMsg = e.Message();
      return kCreate;
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      return kCreate;
    }
  }
  TempNameXL = temp;
  return 0;
}

// Moves data in buffer-sized pieces from read to write, or only reads when write is null, updating
// UTotal, progress and the CRC. A length of -1 reads until a short read; a given length must be
// read in full. Read errors give kRead and a short write gives kDiskFull. A stop seen after a
// piece gives kTerminated.
int32_t TCopyThread::Transfer(const TReadFn& read, const TWriteFn* write, int64_t length, TFileAction action,
                              bool speedLimit) {
  int64_t bufSize;
  unsigned char* buf = Buffer(bufSize);
  for (;;) {
    Gate();
    // With length 10000 and a 4096-byte buffer, the reads are 4096, 4096 and 1808; n is then 0 and
    // the result is 0.
    const int64_t n = length < 0 ? bufSize : std::min(length, bufSize);
    if (n <= 0) return 0;
    int64_t got;
    try {
      got = read(buf, n);
    } catch (const std::exception& e) {
      FSysErrMsg = ExceptionText(e);
      return kRead;
    }
    if (length >= 0 && got < n) {
      SetSysError(ERROR_HANDLE_EOF);
      return kRead;
    }
    UTotal += got;
    DoProgress(action, UTotal, speedLimit);
    if (FNeedCrc) FCrc = crc32(FCrc, buf, static_cast<uInt>(got));
    if (write && got > 0) {
      int64_t put;
      try {
        put = (*write)(buf, got);
      } catch (const std::exception& e) {
        return WriteErrorCode(e);
      }
      if (put < got) return kDiskFull;
    }
    if (Stopped()) return kTerminated;
    if (length >= 0) length -= got;
    // Without a length, a short read is the end of the data.
    if (got < n) return 0;
  }
}

// CTotal equals UTotal because a plain copy writes what it reads. Without dest the source is only
// read, reported as acPrepare.
int32_t TCopyThread::CopyStream(TStream& source, TStream* dest, int64_t length, bool speedLimit) {
  const TReadFn read = [&source](void* b, int64_t n) { return source.Read(b, n); };
  const TWriteFn write = [dest](const void* b, int64_t n) { return dest->Write(b, n); };
  int32_t r = Transfer(read, dest ? &write : nullptr, length, dest ? TFileAction::acCopy : TFileAction::acPrepare,
                       speedLimit);
  CTotal = UTotal;
  return r;
}

// Files of at least MinSize that are larger than one block use the block deflater when more than
// one thread fits, with threads capped by the block count. 10 MiB in 4 MiB blocks gives 3 blocks,
// so at most 3 threads. Otherwise one raw deflate stream is written.
int32_t TCopyThread::DeflateStream(TStream& source, TStream& dest, bool speedLimit) {
  const TDeflateBlocks& b = FDeflateBlocks;
  if (SourceFileData.FileSize >= b.MinSize && SourceFileData.FileSize > b.BlockSize) {
    const int64_t blocks = SourceFileData.FileSize / std::max<uint32_t>(b.BlockSize, 1) + 1;
    const unsigned threads =
        static_cast<unsigned>(std::min<int64_t>(b.Threads ? b.Threads : FreeProcessors(), blocks));
    if (threads > 1) return DeflateBlocks(source, dest, speedLimit, threads);
  }
  try {
    const int64_t start = dest.Position();
    TZCompressionStream z(dest, FCompLevel, -15);
    const TReadFn read = [&source](void* b, int64_t n) { return source.Read(b, n); };
    const TWriteFn write = [&z](const void* b, int64_t n) { return z.Write(b, n); };
    int32_t r = Transfer(read, &write, -1, TFileAction::acCompress, speedLimit);
    if (r == 0) {
      z.Finish();
      // Data went in, but the output position never moved even after Finish; this is counted as a
      // full disk.
      if (UTotal > 0 && dest.Position() == start) r = kDiskFull;
    }
    return r;
  } catch (const std::exception& e) {
    return WriteErrorCode(e);
  }
}

// Queues blocks into the deflater while it has room, then writes the oldest finished block, so
// output keeps input order. The whole input's CRC is built with crc32_combine from each block's
// CRC and length.
int32_t TCopyThread::DeflateBlocks(TStream& source, TStream& dest, bool speedLimit, unsigned threads) {
  try {
    const int64_t start = dest.Position();
    TBlockDeflater z(ZLevel(FCompLevel), threads, FDeflateBlocks.BlockSize);
    const auto block = static_cast<int64_t>(z.BlockSize());
    bool readAll = false;
    for (;;) {
      Gate();
      if (Stopped()) return kTerminated;
      // Keep every thread busy: queue blocks while there is room, then write the oldest.
      while (!readAll && z.HasRoom()) {
        int64_t got;
        try {
          got = source.Read(z.NextInput(), block);
        } catch (const std::exception& e) {
          FSysErrMsg = ExceptionText(e);
          return kRead;
        }
        // A file of whole blocks ends with an empty last block.
        readAll = got < block;
        z.Queue(static_cast<size_t>(std::max<int64_t>(got, 0)), readAll);
      }
      if (z.Queued() == 0) break;
      const TBlockDeflater::TOutput out = z.WaitOldest();
      dest.WriteAll(out.Data, static_cast<int64_t>(out.Size));
      FCrc = crc32_combine(FCrc, out.Crc, static_cast<z_off_t>(out.InputSize));
      UTotal += static_cast<int64_t>(out.InputSize);
      z.Pop();
      DoProgress(TFileAction::acCompress, UTotal, speedLimit);
      // The block marked last ends the stream once it is written.
      if (out.Last) break;
    }
    if (UTotal > 0 && dest.Position() == start) return kDiskFull;
    return 0;
  } catch (const std::exception& e) {
    return WriteErrorCode(e);
  }
}

// Inflates raw deflate data from at most length bytes of source. Data that ends before its end
// marker is a read error with its own message.
int32_t TCopyThread::InflateStream(TStream& source, TStream* dest, int64_t length, bool speedLimit) {
  try {
    TZDecompressionStream z(source, length, -15);
    const TReadFn read = [&z](void* b, int64_t n) { return z.Read(b, n); };
    const TWriteFn write = [dest](const void* b, int64_t n) { return dest->Write(b, n); };
    int32_t r = Transfer(read, dest ? &write : nullptr, -1, TFileAction::acUnCompress, speedLimit);
    if (r == 0 && !z.StreamEnded()) {
      FSysErrMsg = _(L"The compressed data ends before its end marker");
      r = kRead;
    }
    return r;
  } catch (const std::exception& e) {
    FSysErrMsg = ExceptionText(e);
    return kRead;
  }
}

// The negative progress count announces the total before any data. A byte count that differs from
// the size found at the open fails with kRead.
int32_t TCopyThread::PlainCopy() {
  int32_t r = OpenStreams();
  if (r) {
    ReleaseStreams();
    return r;
  }
  DoProgress(TFileAction::acCopy, -SourceFileData.FileSize, false);
  r = CopyStream(*sSource, sDest.get(), -1, true);
  if (!r && UTotal != SourceFileData.FileSize) {
    FSysErrMsg = SafeFormat(_(L"The size of the source changed during the copy (%d -> %d bytes)"),
                            SourceFileData.FileSize, UTotal);
    r = kRead;
  }
  // Success completes the copy: flush, times, attributes and possibly the rename. A failure only
  // closes the streams and leaves the temporary file to CommitCopy.
  if (!r)
    r = CompleteCopy(CopyStorage, CopyAltStreams, CopyPermissions);
  else
    ReleaseStreams();
  return r;
}

// Writes the header, the raw deflate data and the trailer. It then returns to kGzSizeFieldOffset
// to fill the size field, which needs CTotal and so is known only at the end.
int32_t TCopyThread::GzipFile() {
  int32_t r = OpenStreams();
  if (r) {
    ReleaseStreams();
    return r;
  }
  const std::string header =
      GzHeaderBytes(FName, static_cast<uint32_t>(FileTimeToUnixSeconds(SourceFileData.TimeStamps.LastWriteTime)));
  int64_t start = 0;
  try {
    sDest->WriteAll(header.data(), static_cast<int64_t>(header.size()));
    start = sDest->Position();
  } catch (const std::exception& e) {
    r = WriteErrorCode(e);
  }
  if (!r) {
    DoProgress(TFileAction::acCompress, -SourceFileData.FileSize, false);
    r = DeflateStream(*sSource, *sDest, true);
  }
  if (!r && SourceFileData.FileSize != UTotal) {
    FSysErrMsg = SafeFormat(_(L"The size of the source changed during the copy (%d -> %d bytes)"),
                            SourceFileData.FileSize, UTotal);
    r = kRead;
  }
  if (!r) {
    try {
      // Read before the trailer is written, so CTotal counts only the deflate data between header
      // and trailer.
      CTotal = sDest->Position() - start;
      const std::string trailer = GzTrailerBytes(FCrc, UTotal);
      sDest->WriteAll(trailer.data(), static_cast<int64_t>(trailer.size()));
      const std::string sizes = GzSizeFieldBytes(CTotal, UTotal);
      sDest->SetPosition(kGzSizeFieldOffset);
      sDest->WriteAll(sizes.data(), static_cast<int64_t>(sizes.size()));
    } catch (const std::exception& e) {
      r = WriteErrorCode(e);
    }
  }
  if (!r)
    r = CompleteCopy(CopyStorage, CopyAltStreams, CopyPermissions);
  else
    ReleaseStreams();
  return r;
}

// Empty files and stored entries are copied as they are. CTotal is the bytes written after the
// local header.
int32_t TCopyThread::WriteZipData(bool compress) {
  int64_t start;
  try {
    start = sDest->Position();
  } catch (const std::exception& e) {
    return WriteErrorCode(e);
  }
  const int64_t size = SourceFileData.FileSize;
  int32_t r;
  if (size > 0 && compress) {
    DoProgress(TFileAction::acCompress, -size, false);
    r = DeflateStream(*sSource, *sDest, true);
  } else {
    DoProgress(TFileAction::acCopy, -size, false);
    r = CopyStream(*sSource, sDest.get(), -1, true);
  }
  if (!r && size != UTotal) {
    FSysErrMsg = SafeFormat(_(L"The size of the source changed during the copy (%d -> %d bytes)"), size, UTotal);
    r = kRead;
  }
  if (!r) {
    try {
      CTotal = sDest->Position() - start;
    } catch (const std::exception& e) {
      r = WriteErrorCode(e);
    }
  }
  return r;
}

// Writes the local header, then the data. It then seeks back to offset 14 to patch the CRC and
// sizes, and appends the central directory at the end.
int32_t TCopyThread::ZipFile(bool compress) {
  uint32_t attr = SourceFileData.FileAttr;
  if (ResetArchiveBit) attr &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE);
  TZipEntry entry = MakeZipEntry(FName, SourceFileData.FileSize, compress,
                                 static_cast<uint32_t>(FileTimeToDosTime(SourceFileData.TimeStamps.LastWriteTime)),
                                 attr);
  try {
    const std::string local = ZipLocalHeader(entry);
    sDest->WriteAll(local.data(), static_cast<int64_t>(local.size()));
  } catch (const std::exception& e) {
    return WriteErrorCode(e);
  }
  if (int32_t r = WriteZipData(entry.Deflate)) return r;
  entry.Crc = FCrc;
  entry.USize = static_cast<uint64_t>(UTotal);
  entry.CSize = static_cast<uint64_t>(CTotal);
  try {
    unsigned char b[16];
    // Little-endian: put(0x12345678, 0, 4) stores 78 56 34 12.
    auto put = [&](uint64_t v, int at, int n) {
      for (int i = 0; i < n; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    // The CRC goes at offset 14, with 4-byte compressed and uncompressed sizes after it. A Zip64
    // entry gets only the CRC here and its 8-byte sizes at ZipLocalZip64Offset.
    sDest->SetPosition(14);
    put(entry.Crc, 0, 4);
    if (entry.Zip64) {
      sDest->WriteAll(b, 4);
      sDest->SetPosition(ZipLocalZip64Offset(entry));
      put(entry.USize, 0, 8);
      put(entry.CSize, 8, 8);
      sDest->WriteAll(b, 16);
    } else {
      put(entry.CSize, 4, 4);
      put(entry.USize, 8, 4);
      sDest->WriteAll(b, 12);
    }
    // Seeking to the end gives the directory's own offset, which the directory records.
    const int64_t dirOffset = sDest->Seek(0, TSeekOrigin::soEnd);
    const std::string dir = ZipDirectory(entry, static_cast<uint64_t>(dirOffset));
    sDest->WriteAll(dir.data(), static_cast<int64_t>(dir.size()));
  } catch (const std::exception& e) {
    return WriteErrorCode(e);
  }
  return 0;
}

// Files under 0x100000 bytes, or with scmQuiet, are copied with quiet set. With FVerify the source
// is read again for its size and CRC, which VerifyCopy then compares with a read of the copy.
int32_t TCopyThread::ShellCopyFile() {
  if (!GetFileData(SourceName, SourceFileData)) return kNotFound;
  if (DestName.empty()) return kCreate;
  const bool quiet = (ShellCopy & scmQuiet) || SourceFileData.FileSize < 0x100000;
  DoProgress(TFileAction::acCopy, -1, false);
  if (SetSysError(static_cast<uint32_t>(ShellItemCopy(nullptr, SourceName, DestName, quiet)))) return kWrite;
  if (FVerify) {
    UTotal = 0;
    FCrc = 0;
    try {
      sSource = OpenGuestRead(SourceNameXL);
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      return kVerify;
    }
    DoProgress(TFileAction::acVerify, -SourceFileData.FileSize, false);
    int32_t r = CopyStream(*sSource, nullptr, -1, true);
    sSource.reset();
    if (r == kTerminated) return r;
    if (r) return kVerify;
  }
  if (CopyTimeStamp && CopyCreationTime &&
      SetSysError(SetFileTimestamps(DestNameXL, SourceFileData.TimeStamps, CheckTime, true, false)))
    return kWarnTimestamp;
  return 0;
}

// When nothing extra is to be copied, times, attributes and the rename go through the open handle
// and the function ends after the close. Otherwise the handle is closed first. Streams, summary,
// permissions, times and attributes are then applied by name, each only while no warning has come
// yet.
int32_t TCopyThread::CompleteCopy(bool summary, bool altStreams, bool acl) {
  int32_t r = 0;
  const std::wstring& target = WrittenName();
  uint32_t wantAttr = SourceFileData.FileAttr & 0x31A7;
  if (ResetArchiveBit) wantAttr &= ~static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE);
  // Without streams, summary or permissions to add, times and attributes go through the open handle.
  const bool byHandle = sDest && sDest->Handle() != INVALID_HANDLE_VALUE && !summary && !altStreams && !acl;
  if (sDest) {
    // With verification the system's buffers are flushed first; a failed flush is a write error.
    if (FVerify && SetSysError(sDest->Flush())) r = kWrite;
    // Times and attributes in one call; only when that fails, each alone for its own warning.
    const bool both = !r && byHandle && CopyTimeStamp && CopyAttr &&
                SetHandleTimesAndAttributes(sDest->Handle(), SourceFileData.TimeStamps, CheckTime, CopyCreationTime,
                                            wantAttr) == 0;
    if (!r && !both && byHandle && CopyTimeStamp &&
        SetSysError(SetHandleTimestamps(sDest->Handle(), SourceFileData.TimeStamps, CheckTime, CopyCreationTime)))
      r = kWarnTimestamp;
    if (!r && !both && byHandle && CopyAttr && SetSysError(SetHandleAttributes(sDest->Handle(), wantAttr)))
      r = kWarnAttributes;
    // The finished copy takes its name through the open handle; where that is refused, the name is
    // given after the close.
    if (!IsCopyFailure(r) && byHandle && !FVerify && !TempNameXL.empty() &&
        RenameByHandle(sDest->Handle(), DestNameXL, Overwrite))
      TempNameXL.clear();
    // A failed close can lose data that the system still held.
    if (SetSysError(sDest->Close()) && !IsCopyFailure(r)) r = kWrite;
  }
  // A rename through the handle clears TempNameXL, which tells CommitCopy there is nothing left to
  // rename. With FVerify the rename waits for CommitCopy, after the copy is read back under its
  // temporary name.
  ReleaseStreams();
  // Work by name on target needs the handle closed, so byHandle ends here.
  if (r || byHandle) return r;
  if (altStreams) {
    uint32_t e = CopyAlternateStreams(SourceNameXL, target);
    // A system without stream enumeration has nothing to copy.
    if (e != ERROR_CALL_NOT_IMPLEMENTED && SetSysError(e)) r = kWarnAltStreams;
  }
  if (!r && summary) {
    const long hr = CopyFileSummary(SourceNameXL, target);
    if (hr != 0) {
      SetSysError(static_cast<uint32_t>(hr));
      r = kWarnSummary;
    }
  }
  if (!r && acl && SetSysError(CopyFileSecurity(SourceNameXL, target))) r = kWarnPermissions;
  if (!r && CopyTimeStamp &&
      SetSysError(SetFileTimestamps(target, SourceFileData.TimeStamps, CheckTime, CopyCreationTime, false)))
    r = kWarnTimestamp;
  // Attributes are written only when they cannot be read or differ under the mask.
  if (!r && CopyAttr) {
    int32_t cur = FileGetAttrXL(target, false);
    if ((cur == -1 || (static_cast<uint32_t>(cur) & 0x31A7) != wantAttr) &&
        SetSysError(FileSetAttrXL(target, wantAttr, false)))
      r = kWarnAttributes;
  }
  return r;
}

// Tries up to 26 opens with 25 waits of VerifyDelay * 1000 / 25 ms between them. VerifyDelay 5
// gives 200 ms waits and 5000 ms in all. A stop during a wait gives kTerminated; otherwise the
// last error is reported with the total wait.
int32_t TCopyThread::OpenForVerify(const std::wstring& fileName) {
  const uint32_t delay = VerifyDelay * 1000 / 25;
  std::wstring text;
  for (int i = 0; i < 26; ++i) {
    try {
      sDest = THandleStream::OpenRead(fileName);
      return 0;
    } catch (const Exception& e) {
      text = e.Message();
    }
    if (i < 25 && !FState->Sleep(delay)) return kTerminated;
  }
  FSysErrMsg = text + L" (" + std::to_wstring(25 * delay) + L"ms)";
  return kVerifyOpen;
}

namespace {

// Reads the open copy with fresh totals and restores the copy's own CRC and sizes afterwards.
class TVerifyScope {
 public:
  // Zeroes the CRC and byte count for the verification read. The copy's values, saved here, are
  // what Check compares against, and the destructor restores all three whatever the outcome.
  TVerifyScope(uint32_t& crc, int64_t& uTotal, int64_t& cTotal)
      : FCrc(crc), FU(uTotal), FC(cTotal), FWantCrc(crc), FWantU(uTotal), FWantC(cTotal) {
    FCrc = 0;
    FU = 0;
  }
  ~TVerifyScope() {
    FCrc = FWantCrc;
    FU = FWantU;
    FC = FWantC;
  }
  // The read's result as the verification's: what was read must be what was copied.
  int32_t Check(int32_t r) const {
    if (r == kTerminated) return r;
    // Any read error, or a CRC or byte count other than the copy's, is kVerify.
    return r || FCrc != FWantCrc || FU != FWantU ? kVerify : 0;
  }

 private:
  uint32_t& FCrc;
  int64_t& FU;
  int64_t& FC;
  const uint32_t FWantCrc;
  const int64_t FWantU, FWantC;
};

}  // namespace

// The CRC is forced on for the read-back, and the previous setting is restored afterwards.
int32_t TCopyThread::VerifyCopy() {
  int32_t r = OpenForVerify(WrittenName());
  if (r) return r;
  TVerifyScope scope(FCrc, UTotal, CTotal);
  const bool crc = FNeedCrc;
  FNeedCrc = true;
  DoProgress(TFileAction::acVerify, -SourceFileData.FileSize, false);
  r = scope.Check(CopyStream(*sDest, nullptr, -1, true));
  FNeedCrc = crc;
  sDest.reset();
  return r;
}

// The whole member as gzip -t reads it: header, deflate data to its end marker, trailer at the end
// of the file with the CRC and size of the data.
int32_t TCopyThread::VerifyGzFile() {
  int32_t r = OpenForVerify(WrittenName());
  if (r) return r;
  TGzHeaderInfo info;
  r = ReadGzHeader(*sDest, info);
  // A header error returns ReadGzHeader's own code.
  if (r) {
    sDest.reset();
    return r;
  }
  TVerifyScope scope(FCrc, UTotal, CTotal);
  DoProgress(TFileAction::acVerify, -info.USize, false);
  r = InflateStream(*sDest, nullptr, info.CSize, true);
  if (r == 0) {
    try {
      // The trailer is checked against what the inflate produced, and TVerifyScope then compares
      // those values with the copy's.
      if (!CheckGzTrailer(*sDest, FCrc, UTotal)) {
        FSysErrMsg = _(L"The gzip trailer does not match the data");
        r = kVerify;
      }
    } catch (const Exception& e) {
      FSysErrMsg = e.Message();
      r = kVerify;
    }
  }
  r = scope.Check(r);
  sDest.reset();
  return r;
}

// The whole archive as unzip -t reads it: local header, data to its end, CRC and sizes, then the
// central directory entry equal to the local header and the end records.
int32_t TCopyThread::VerifyZipFile() {
  int32_t r = OpenForVerify(WrittenName());
  if (r) return r;
  TZipFileInfo info;
  // An unreadable header or an unknown method gives kHeader.
  if (!ReadZipHeader(*sDest, info) || (info.Method != 0 && info.Method != 8)) {
    sDest.reset();
    return kHeader;
  }
  TVerifyScope scope(FCrc, UTotal, CTotal);
  DoProgress(TFileAction::acVerify, -info.USize, false);
  try {
    const int64_t dataStart = sDest->Position();
    r = info.Method == 8 ? InflateStream(*sDest, nullptr, info.CSize, true)
                         : CopyStream(*sDest, nullptr, info.CSize, true);
    // The reader must stand exactly CSize past the data start, so extra or missing compressed
    // bytes fail.
    if (r == 0 && (FCrc != info.Crc || UTotal != info.USize || sDest->Position() != dataStart + info.CSize)) {
      FSysErrMsg = _(L"The zip entry does not match its header");
      r = kVerify;
    }
    if (r == 0 && !CheckZipDirectory(*sDest, info)) {
      FSysErrMsg = _(L"The zip directory is missing or does not match the entry");
      r = kVerify;
    }
  } catch (const Exception& e) {
    FSysErrMsg = e.Message();
    r = kVerify;
  }
  r = scope.Check(r);
  sDest.reset();
  return r;
}

// Gives the temporary copy the destination's name, or deletes it when code is a failure. A copy
// with no temporary name left returns code unchanged. TempNameXL is moved out first, so no later
// step acts on the file again.
int32_t TCopyThread::CommitCopy(int32_t code) {
  ReleaseStreams();
  if (TempNameXL.empty()) return code;
  const std::wstring temp = std::move(TempNameXL);
  TempNameXL.clear();
  if (IsCopyFailure(code)) {
    DeleteFileXL(temp, true);
    return code;
  }
  // The rename comes first; only a destination that refuses it gets its attributes reset.
  const DWORD flags = Overwrite ? MOVEFILE_REPLACE_EXISTING : 0;
  if (MoveFileExW(temp.c_str(), DestNameXL.c_str(), flags)) return code;
  DWORD err = GetLastError();
  int32_t oldAttr = -1;
  // A replace refused with access denied, on a destination with attribute bits other than archive
  // under the mask, gets plain archive before one more rename. If that rename also fails, the old
  // attributes are put back.
  if (Overwrite && err == ERROR_ACCESS_DENIED) {
    oldAttr = FileGetAttrXL(DestNameXL, false);
    if (oldAttr != -1 && (oldAttr & ~FILE_ATTRIBUTE_ARCHIVE & 0x31A7)) {
      if (SetSysError(FileSetAttrXL(DestNameXL, FILE_ATTRIBUTE_ARCHIVE, false))) {
        DeleteFileXL(temp, true);
        return kResetAttributes;
      }
      if (MoveFileExW(temp.c_str(), DestNameXL.c_str(), flags)) return code;
      err = GetLastError();
      FileSetAttrXL(DestNameXL, static_cast<uint32_t>(oldAttr), false);
    }
  }
  SetSysError(err);
  DeleteFileXL(temp, true);
  // A name already taken gives kCreate; any other failure gives kRename.
  return err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS ? kCreate : kRename;
}

// ---------------------------------------------------------------------------------------------- TGZipThread

TGZipThread::TGZipThread(std::wstring_view sourceName, std::wstring_view destName, uint32_t bufSize, int priority)
    : TCopyThread(sourceName, destName, bufSize, priority) {
  // Gzip by default; 0x2000 marks the operation as gzip in results.
  FCompress = true;
  FErrFlag = 0x2000;
}

TGZipThread::~TGZipThread() { StopAndWait(); }

void TGZipThread::Execute() {
  // The gzip trailer always needs the CRC.
  FNeedCrc = true;
  int32_t r = GzipFile();
  if (FVerify && r == 0) r = VerifyGzFile();
  FinishCopy(CommitCopy(r));
}

// ---------------------------------------------------------------------------------------------- TWinCopyThread

TWinCopyThread::TWinCopyThread(std::wstring_view sourceName, std::wstring_view destName, TCopyOptions options,
                               uint32_t bufSize, int priority)
    : TGZipThread(sourceName, destName, bufSize, priority) {
  // Each option is a bit index into options.
  auto has = [options](TCopyOption o) { return (options & (1u << o)) != 0; };
  FCompress = has(coCompress);
  FZipCompress = has(coZipCompress);
  FVerify = has(coVerify);
  Overwrite = has(coOverwrite);
  CopyStorage = has(coStorage);
  CopyAltStreams = has(coAltStreams);
  CopyPermissions = has(coPermissions);
  CopyAttr = has(coAttributes);
  CopyTimeStamp = has(coTimeStamp);
  CopyCreationTime = has(coCreationTime);
  CheckTime = has(coCheckTime);
  SetNoWriteCache(has(coNoCache));
  ResetArchiveBit = has(coResetArchive);
  // Zip takes precedence over gzip, which takes precedence over plain.
  FErrFlag = FZipCompress ? 0x4000 : FCompress ? 0x2000 : 0x1000;
}

TWinCopyThread::~TWinCopyThread() { StopAndWait(); }

void TWinCopyThread::Execute() {
  // Verification always turns write caching off.
  if (FVerify) SetNoWriteCache(true);
  // The CRC is needed for verification and for both archive formats.
  FNeedCrc = FVerify || FCompress || FZipCompress;
  int32_t r;
  if (ShellCopy & scmCopy) {
    r = ShellCopyFile();
    if (FVerify && r == 0) r = VerifyCopy();
  } else if (FZipCompress) {
    r = OpenStreams();
    if (!r) r = ZipFile(FCompress);
    // A zip copy is completed without the summary; verification reads the archive before
    // CommitCopy renames it.
    if (!r)
      r = CompleteCopy(false, CopyAltStreams, CopyPermissions);
    else
      ReleaseStreams();
    if (FVerify && r == 0) r = VerifyZipFile();
    r = CommitCopy(r);
  } else if (FCompress) {
    r = GzipFile();
    if (FVerify && r == 0) r = VerifyGzFile();
    r = CommitCopy(r);
  } else {
    r = PlainCopy();
    if (FVerify && r == 0) r = VerifyCopy();
    r = CommitCopy(r);
  }
  FinishCopy(r);
}

}  // namespace hv
