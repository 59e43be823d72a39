#include "hvwatchdog/DirectoryWatch.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "base/text/ExtSysUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/FolderWalk.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Forms.h"
#include "winui/Handles.h"
#include "winui/SyncCall.h"
#include "winui/Translate.h"

namespace hv {

namespace {

constexpr size_t kRecordBytes = 532;  // 12-byte head and 260 characters
// How often a waiting watch looks whether the wall clock was set back.
constexpr DWORD kClockLookMs = 1000;

std::wstring Trimmed(std::wstring_view s) {
  size_t b = s.find_first_not_of(L" \t");
  if (b == std::wstring_view::npos) return {};
  size_t e = s.find_last_not_of(L" \t");
  return std::wstring(s.substr(b, e - b + 1));
}

// Wine watches a subfolder that existed before the watch began only once a handle to it has been
// opened; Windows needs nothing of the kind.
bool SubfoldersNeedOpening() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

// The FAT family sets no time on a rename or move: there a re-read takes every file.
bool KeepsChangeTimes(HANDLE dir) {
  wchar_t fs[MAX_PATH + 1] = {};
  if (!GetVolumeInformationByHandleW(dir, nullptr, 0, nullptr, nullptr, nullptr, fs, static_cast<DWORD>(std::size(fs))))
    return false;
  return _wcsicmp(fs, L"FAT") != 0 && _wcsicmp(fs, L"FAT32") != 0 && _wcsicmp(fs, L"exFAT") != 0;
}

}  // namespace

std::vector<TRawChange> ParseNotifyBuffer(const void* buffer, size_t bytes) {
  std::vector<TRawChange> out;
  const auto* base = static_cast<const unsigned char*>(buffer);
  size_t offset = 0;
  while (offset + 12 <= bytes) {
    DWORD next, action, nameBytes;
    std::memcpy(&next, base + offset, 4);
    std::memcpy(&action, base + offset + 4, 4);
    std::memcpy(&nameBytes, base + offset + 8, 4);
    if (offset + 12 + nameBytes > bytes) break;
    std::wstring name(nameBytes / sizeof(wchar_t), L'\0');
    std::memcpy(name.data(), base + offset + 12, name.size() * sizeof(wchar_t));
    out.push_back({action, std::move(name)});
    if (next == 0) break;
    offset += next;
  }
  return out;
}

// What the watch thread hands to the main thread: changes and errors in order.
struct TDirectoryWatch::TShared : std::enable_shared_from_this<TShared> {
  struct TEvent {
    bool IsError;
    uint32_t Code;  // action code or error code
    std::wstring Text;
    bool Failed = false;  // a handler threw on it once
  };
  std::mutex Lock;
  std::vector<TEvent> Events;
  bool Posted = false;
  TDirectoryWatch* Owner = nullptr;  // read and written on the UI thread only
  std::atomic<bool> Ended{false};
  std::atomic<uint32_t> SimulatedError{0};
  // A re-read is due for what changed since then (0: none); set before it begins, cleared when done.
  std::atomic<uint64_t> RereadSince{0};
  // Folders that arrived whose walk has not finished, in order (under Lock).
  std::vector<std::wstring> ArrivedDue;
  TFolderLister Lister;  // under Lock
  std::function<void(std::vector<TRawChange>&)> RecordHook;  // under Lock

  void Push(TEvent e) {
    {
      std::lock_guard<std::mutex> g(Lock);
      Events.push_back(std::move(e));
      if (Posted) return;
      Posted = true;
    }
    // One wake-up per batch, posted without the lock (a post may take tens of milliseconds, and
    // ProcessPending on the window's thread takes it); a post that fails leaves the events queued for
    // the owner's next call.
    if (!PostToUi([weak = weak_from_this()] {
          if (auto s = weak.lock(); s && s->Owner) s->Owner->ProcessPending();
        })) {
      std::lock_guard<std::mutex> g(Lock);
      Posted = false;
    }
  }
  void Error(uint32_t code, std::wstring text) { Push({true, code, std::move(text)}); }
};

struct TDirectoryWatch::TThread {
  TUniqueHandle<TFileHandleTraits> Dir;
  TUniqueHandle<TKernelHandleTraits> Abort, Change, Armed;
  std::thread Worker;
  std::wstring Directory;
  bool SubTree = true;
  DWORD Filter = 0;
  bool ChangeTimes = true;
  std::vector<unsigned char> Buffer;
  std::shared_ptr<TShared> Shared;
  std::function<TLacksCopy()> MakeLacksCopy;
  std::function<uint64_t()> Clock;

  std::atomic<bool> Stopping{false};
  // The lowest clock offset since the last read was taken (watch thread only).
  int64_t LowestOffset = 0;

  void LookAtClock() { LowestOffset = std::min(LowestOffset, ClockOffset()); }

  // A walk may take minutes: the clock is looked at around each folder it lists, as while waiting.
  TFolderLister Looking(TFolderLister list) {
    return [this, list = std::move(list)](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      LookAtClock();
      const bool listed = list ? list(folder, entries) : ListFolder(folder, entries);
      LookAtClock();
      return listed;
    };
  }

  // Reports the files of the tree below rel (empty: the whole tree) as an action of their own:
  // every one, or (since not 0) those that may have changed since then. False when the watch is stopping.
  bool Walk(const std::wstring& rel, uint32_t action, uint64_t since) {
    TFolderWalk walk;
    walk.Stop = &Stopping;
    walk.SubFolders = SubTree;
    walk.ChangedSince = ChangeTimes ? since : 0;
    if (walk.ChangedSince && MakeLacksCopy) {
      if (auto lacks = MakeLacksCopy())
        walk.LacksCopy = [this, lacks](const std::wstring& name, const TFolderEntry& file) {
          LookAtClock();
          return lacks(name, file);
        };
    }
    {
      std::lock_guard<std::mutex> g(Shared->Lock);
      walk.List = Looking(Shared->Lister);
    }
    walk.OnFile = [&](const std::wstring& name) { Shared->Push({false, action, name}); };
    return WalkFolder(Directory, rel, walk);
  }

  // The folders among the changes that arrived (made or moved here), without those that lie in
  // another of them: their files report no change of their own.
  std::vector<std::wstring> ArrivedFolders(const std::vector<TRawChange>& changes) const {
    std::vector<std::wstring> out;
    if (!SubTree) return out;
    for (const auto& c : changes) {
      if ((c.Action != FILE_ACTION_ADDED && c.Action != FILE_ACTION_RENAMED_NEW_NAME) || c.Name.empty()) continue;
      const int32_t a = FileGetAttrXL(Joined(c.Name), false);
      if (a == -1 || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      bool inside = false;
      for (const auto& o : out)
        if (c.Name.size() > o.size() && c.Name[o.size()] == L'\\' &&
            CompareStringOrdinal(c.Name.c_str(), static_cast<int>(o.size()), o.c_str(), static_cast<int>(o.size()),
                                 TRUE) == CSTR_EQUAL)
          inside = true;
      if (!inside) out.push_back(c.Name);
    }
    return out;
  }

  // Reports every file of the folders that arrived, one folder at a time; a folder leaves the due
  // list when its walk has ended. False when the watch is stopping.
  bool WalkArrived() {
    for (;;) {
      std::wstring folder;
      {
        std::lock_guard<std::mutex> g(Shared->Lock);
        if (Shared->ArrivedDue.empty()) return true;
        folder = Shared->ArrivedDue.front();
      }
      if (!Walk(folder, FILE_ACTION_ADDED, 0)) return false;
      std::lock_guard<std::mutex> g(Shared->Lock);
      Shared->ArrivedDue.erase(Shared->ArrivedDue.begin());
    }
  }

  // The wall clock less the time the system has run: it falls when the clock is set back.
  int64_t ClockOffset() const {
    return static_cast<int64_t>(Clock()) - static_cast<int64_t>(GetTickCount64() * 10'000);
  }

  // A notice may name a file by its short form ("PROGRA~1\x.txt"): it is handed on by its long one.
  // Of a name that went, only its folders: its short form may be another file's by now.
  std::wstring Listed(const TRawChange& c) const {
    if (c.Action != FILE_ACTION_REMOVED && c.Action != FILE_ACTION_RENAMED_OLD_NAME) return LongName(Directory, c.Name);
    const size_t cut = c.Name.find_last_of(L"\\/");
    return cut == std::wstring::npos ? c.Name : LongName(Directory, c.Name.substr(0, cut)) + c.Name.substr(cut);
  }

  std::wstring Joined(const std::wstring& rel) const {
    return Directory.back() == L'\\' ? Directory + rel : Directory + L'\\' + rel;
  }

  void Run() noexcept {
    // The moment the last read was taken (or the first was made), and the lowest clock offset since.
    uint64_t caught = Clock();
    int64_t caughtOffset = ClockOffset();
    LowestOffset = caughtOffset;
    uint64_t rescan = Shared->RereadSince;
    OVERLAPPED ov{};
    for (;;) {
      try {
        ov = OVERLAPPED{};
        ov.hEvent = Change.Get();
        if (!ReadDirectoryChangesW(Dir.Get(), Buffer.data(), static_cast<DWORD>(Buffer.size()), SubTree, Filter,
                                   nullptr, &ov, nullptr)) {
          const DWORD e = GetLastError();
          Shared->Error(e, SystemErrorText(e));
          break;
        }
        // The first read is pending: changes from now on are caught.
        if (WaitForSingleObject(Armed.Get(), 0) != WAIT_OBJECT_0) {
          // Reading a folder opens it.
          if (SubTree && SubfoldersNeedOpening())
            WalkFolder(Directory, L"", {.List = Looking(nullptr), .Stop = &Stopping});
          SetEvent(Armed.Get());
        }
        // The read is pending again before the tree is read, so nothing changed meanwhile is missed.
        // A walk that a stop cuts short leaves its re-read due; the wait then sees the stop.
        if (rescan && Walk(L"", FILE_ACTION_MODIFIED, rescan)) {
          rescan = 0;
          Shared->RereadSince = 0;
        }
        if (!rescan) WalkArrived();
        HANDLE handles[2] = {Change.Get(), Abort.Get()};
        DWORD w;
        while ((w = WaitForMultipleObjects(2, handles, FALSE, kClockLookMs)) == WAIT_TIMEOUT)
          LookAtClock();
        if (w != WAIT_OBJECT_0) {
          DWORD n;
          CancelIoEx(Dir.Get(), &ov);
          GetOverlappedResult(Dir.Get(), &ov, &n, TRUE);
          if (w != WAIT_OBJECT_0 + 1) {
            const DWORD e = GetLastError();
            Shared->Error(e, SystemErrorText(e));
          }
          break;
        }
        // This read holds the changes since the last one was taken, or lost them all by an overflow.
        // A clock set back since then may have given what changed meanwhile any earlier time.
        const uint64_t now = Clock();
        const int64_t offset = ClockOffset();
        const bool setBack = caughtOffset - std::min(LowestOffset, offset) > static_cast<int64_t>(kRereadMargin);
        const uint64_t since = !setBack && caught > kRereadMargin ? caught - kRereadMargin : 1;
        caught = now;
        caughtOffset = LowestOffset = offset;
        DWORD bytes = 0;
        BOOL ok = GetOverlappedResult(Dir.Get(), &ov, &bytes, FALSE);
        if (const uint32_t simulated = Shared->SimulatedError.exchange(0)) {
          ok = FALSE;
          SetLastError(simulated);
        }
        if (!ok) {
          const DWORD e = GetLastError();
          if (e != ERROR_NOTIFY_ENUM_DIR) {
            Shared->Error(e, SystemErrorText(e));
            break;
          }
          bytes = 0;
        }
        if (bytes == 0) {
          // Due before it is reported: a report may let the session end in.
          rescan = rescan ? std::min(rescan, since) : since;
          Shared->RereadSince = rescan;
          Shared->Error(ERROR_NOTIFY_ENUM_DIR, SystemErrorText(ERROR_NOTIFY_ENUM_DIR));
          continue;
        }
        auto changes = ParseNotifyBuffer(Buffer.data(), bytes);
        std::function<void(std::vector<TRawChange>&)> hook;
        {
          std::lock_guard<std::mutex> g(Shared->Lock);
          hook = Shared->RecordHook;
        }
        if (hook) hook(changes);
        for (auto& c : changes) c.Name = Listed(c);
        // Due before their names are handed on: a session end that comes in with them keeps the walks.
        if (auto arrived = ArrivedFolders(changes); !arrived.empty()) {
          std::lock_guard<std::mutex> g(Shared->Lock);
          Shared->ArrivedDue.insert(Shared->ArrivedDue.end(), std::make_move_iterator(arrived.begin()),
                                    std::make_move_iterator(arrived.end()));
        }
        for (auto& c : changes) Shared->Push({false, c.Action, std::move(c.Name)});
      } catch (const std::exception& e) {
        const auto* x = dynamic_cast<const Exception*>(&e);
        Shared->Error(GetLastError(), x ? x->Message() : Utf8ToWide(e.what()));
      }
    }
    Shared->Ended = true;
    SetEvent(Armed.Get());
    // Wakes the owner so that it sees the watch stopped.
    Shared->Push({true, 0, {}});
  }
};

TDirectoryWatch::TDirectoryWatch(int id) : FId(id) {}

TDirectoryWatch::~TDirectoryWatch() {
  try {
    Stop();
  } catch (...) {
    Application().HandleException();
  }
  if (FShared) FShared->Owner = nullptr;  // posted calls still queued find no owner
}

void TDirectoryWatch::Start() {
  if (FDirectory.empty()) throw Exception(_(L"Please specify a directory to watch"));
  if (FThread) return;
  auto t = std::make_unique<TThread>();
  t->Dir.Reset(CreateFileW(FDirectory.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
  if (!t->Dir) {
    const DWORD e = GetLastError();
    throw Exception(SafeFormat(_(L"Error trying to create file handle for \"%s\". Error code: %d"), FDirectory,
                               static_cast<int>(e)));
  }
  t->Abort.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  t->Change.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  t->Armed.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!t->Abort || !t->Change || !t->Armed) throw EOSError(L"CreateEvent", GetLastError(), FDirectory);
  t->Directory = FDirectory;
  t->SubTree = FWatchSubTree;
  t->ChangeTimes = KeepsChangeTimes(t->Dir.Get());
  t->Filter = FWatchOptions;
  t->Buffer.resize(static_cast<size_t>(FBufferSize) * kRecordBytes);
  FShared = std::make_shared<TShared>();
  FShared->Owner = this;
  FShared->RereadSince = FRereadSince;
  FShared->ArrivedDue = FArrivedDue;
  FShared->Lister = FLister;
  FShared->RecordHook = FRecordHook;
  t->Shared = FShared;
  t->MakeLacksCopy = FMakeLacksCopy;
  t->Clock = FClock ? FClock : UtcNowFileTime;
  TThread* raw = t.get();
  t->Worker = std::thread([raw] { raw->Run(); });
  // Start returns when the watch catches changes.
  WaitForSingleObject(t->Armed.Get(), 5000);
  FThread = std::move(t);
  DoChange();
}

void TDirectoryWatch::Stop() {
  if (!FThread) return;
  FThread->Stopping = true;
  SetEvent(FThread->Abort.Get());
  // The thread cancels its read and waits for the cancellation before it ends; only then do the
  // handle and the buffer go.
  if (FThread->Worker.joinable()) FThread->Worker.join();
  FThread.reset();
  FRereadSince = FShared->RereadSince;
  FArrivedDue = FShared->ArrivedDue;  // the thread has ended
  // Changes reported before the stop still reach the owner; queued errors go with the watch. A
  // handler that throws is reported and the others still get theirs (each change fails twice at most).
  for (bool done = false; !done;) {
    try {
      Deliver(FShared, false);
      done = true;
    } catch (...) {
      Application().HandleException();
    }
  }
  FShared->Owner = nullptr;
  FShared.reset();
  DoChange();
}

bool TDirectoryWatch::Running() const { return FThread && FShared && !FShared->Ended; }

uint64_t TDirectoryWatch::RereadDue() const { return FShared ? FShared->RereadSince.load() : FRereadSince; }

std::vector<std::wstring> TDirectoryWatch::ArrivedDue() const {
  if (!FShared) return FArrivedDue;
  std::lock_guard<std::mutex> g(FShared->Lock);
  return FShared->ArrivedDue;
}

std::vector<std::wstring> TDirectoryWatch::QueuedNames() const {
  std::vector<std::wstring> names;
  if (!FShared) return names;
  std::lock_guard<std::mutex> g(FShared->Lock);
  for (const auto& e : FShared->Events)
    if (!e.IsError && e.Code != FILE_ACTION_REMOVED && e.Code != FILE_ACTION_RENAMED_OLD_NAME) names.push_back(e.Text);
  return names;
}

void TDirectoryWatch::SimulateFailure(uint32_t code) {
  if (FShared) FShared->SimulatedError = code;
}

void TDirectoryWatch::SetRecordHook(std::function<void(std::vector<TRawChange>&)> hook) {
  FRecordHook = hook;
  if (!FShared) return;
  std::lock_guard<std::mutex> g(FShared->Lock);
  FShared->RecordHook = std::move(hook);
}

void TDirectoryWatch::SetWalkLister(TFolderLister lister) {
  FLister = lister;
  if (!FShared) return;
  std::lock_guard<std::mutex> g(FShared->Lock);
  FShared->Lister = std::move(lister);
}

size_t TDirectoryWatch::ProcessPending() {
  auto shared = FShared;  // a handler may stop the watch
  return shared ? Deliver(shared, true) : 0;
}

size_t TDirectoryWatch::Deliver(const std::shared_ptr<TShared>& shared, bool withErrors) {
  std::vector<TShared::TEvent> events;
  {
    std::lock_guard<std::mutex> g(shared->Lock);
    events.swap(shared->Events);
    shared->Posted = false;
  }
  // The names go to the owner before any error is reported: a report may let a sent message in (a
  // balloon waits for the shell), and a session end that comes in then must find every name.
  std::vector<TShared::TEvent> names, reports;
  for (auto& e : events)
    if (!e.IsError)
      names.push_back(std::move(e));
    else if (withErrors)
      reports.push_back(std::move(e));
  // The event that failed and those after it stay queued, before what came later: a lost name would
  // never be copied. One that fails a second time goes (reported again), so that it cannot hold up
  // the others.
  auto requeue = [&shared](std::vector<TShared::TEvent>& list, size_t failed, std::vector<TShared::TEvent>* more) {
    if (!list[failed].Failed) list[failed].Failed = true;
    else ++failed;
    std::lock_guard<std::mutex> g(shared->Lock);
    auto at = shared->Events.insert(shared->Events.begin(), std::make_move_iterator(list.begin() + failed),
                                    std::make_move_iterator(list.end()));
    if (more) shared->Events.insert(at + (list.end() - (list.begin() + failed)), std::make_move_iterator(more->begin()),
                                    std::make_move_iterator(more->end()));
  };
  size_t i = 0;
  try {
    for (; i < names.size(); ++i) DoNotify(names[i].Code, names[i].Text);
  } catch (...) {
    requeue(names, i, &reports);
    throw;
  }
  for (i = 0; i < reports.size(); ++i) {
    // A handler (the session end) may have stopped or freed this watch: what is left goes with it.
    if (shared->Owner != this) break;
    const auto& e = reports[i];
    try {
      if (e.Code == 0 && e.Text.empty())
        DoChange();  // the thread has ended
      else if (OnError)
        OnError(*this, static_cast<int>(e.Code), e.Text);
    } catch (...) {
      if (shared->Owner == this) requeue(reports, i, nullptr);
      throw;
    }
  }
  return events.size();
}

void TDirectoryWatch::DoChange() {
  if (OnChange) OnChange(*this);
}

void TDirectoryWatch::DoNotify(uint32_t action, const std::wstring& fileName) {
  if (!OnNotify || action < 1 || action > 5) return;
  const auto a = static_cast<TWatchAction>(action - 1);
  if (FWatchActions & (1u << a)) OnNotify(*this, FId, a, fileName);
}

void TDirectoryWatch::Restart() {
  if (FThread) {
    Stop();
    Start();
  }
  DoChange();
}

void TDirectoryWatch::SetDirectory(std::wstring_view dir) {
  std::wstring d = Trimmed(dir);
  if (CompareStringOrdinal(d.c_str(), -1, FDirectory.c_str(), -1, TRUE) == CSTR_EQUAL) return;
  FDirectory = d;
  Restart();
}

void TDirectoryWatch::SetWatchSubTree(bool value) {
  if (value == FWatchSubTree) return;
  FWatchSubTree = value;
  Restart();
}

void TDirectoryWatch::SetWatchOptions(TWatchOptions value) {
  if (value == FWatchOptions) return;
  FWatchOptions = value;
  Restart();
}

void TDirectoryWatch::SetWatchActions(TWatchActions value) {
  if (value == FWatchActions) return;
  FWatchActions = value;
  Restart();
}

}  // namespace hv
