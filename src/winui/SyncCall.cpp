#include "winui/SyncCall.h"

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "winui/Controls.h"
#include "winui/Forms.h"

namespace hv {
namespace {

constexpr UINT WM_HV_SYNC = WM_APP + 0x0F10;
constexpr const wchar_t* kSyncClass = L"HvSyncCall";

enum class TCallState { csPending, csRunning, csDone, csDropped };

struct TCall {
  const std::function<void()>* Fn = nullptr;
  std::function<void()> Posted;  // owned by a call nobody waits for
  TCallState State = TCallState::csPending;
  std::exception_ptr Error;
  uint64_t Number = 0;  // in the order queued
};

struct TSyncState {
  std::mutex Lock;
  std::condition_variable_any Changed;
  std::deque<std::shared_ptr<TCall>> Queue;
  HWND Wnd = nullptr;
  DWORD UiThread = 0;
  uint64_t Queued = 0;  // calls queued so far
};

TSyncState& State() {
  static TSyncState s;
  return s;
}

// Runs the calls queued before this message is handled; each later one has a message of its own. A call
// that queues another, or workers that queue faster than the calls run, must not keep the thread
// from its message loop: a sent message (the session end) waits there.
void RunQueued() {
  TSyncState& s = State();
  uint64_t end = 0;
  {
    std::lock_guard lock(s.Lock);
    end = s.Queued;
  }
  for (;;) {
    std::shared_ptr<TCall> call;
    {
      std::lock_guard lock(s.Lock);
      if (s.Queue.empty() || s.Queue.front()->Number >= end) return;
      call = std::move(s.Queue.front());
      s.Queue.pop_front();
      if (call->State != TCallState::csPending) continue;
      call->State = TCallState::csRunning;
    }
    if (call->Posted) {
      try {
        call->Posted();
      } catch (...) {
        Application().HandleException();  // nobody waits for it: reported here
      }
      continue;
    }
    std::exception_ptr error;
    try {
      (*call->Fn)();
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(s.Lock);
      call->Error = error;
      call->State = TCallState::csDone;
    }
    s.Changed.notify_all();
  }
}

// Queues call (lock held on entry and on return) and wakes the UI thread. The post is made without
// the lock: it may take tens of milliseconds, and the UI thread takes the lock for every call it runs.
// False: the call is not queued, and never runs.
bool QueueCall(std::unique_lock<std::mutex>& lock, const std::shared_ptr<TCall>& call) {
  TSyncState& s = State();
  call->Number = s.Queued++;
  s.Queue.push_back(call);
  const HWND wnd = s.Wnd;
  lock.unlock();
  const bool posted = PostMessageW(wnd, WM_HV_SYNC, 0, 0);
  lock.lock();
  if (posted) return true;
  // The UI thread may have taken it already, woken by another call.
  if (call->State != TCallState::csPending) return call->State != TCallState::csDropped;
  std::erase(s.Queue, call);
  return false;
}

LRESULT CALLBACK SyncWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_HV_SYNC) {
    RunQueued();  // exceptions go back to the waiting callers or are reported
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

void InitSyncCall() {
  TSyncState& s = State();
  if (s.Wnd && s.UiThread == GetCurrentThreadId()) return;
  DoneSyncCall();
  static const bool registered = RegisterWindowClass(kSyncClass, SyncWndProc);
  (void)registered;
  HWND wnd = CreateWindowExW(0, kSyncClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                             nullptr);
  std::lock_guard lock(s.Lock);
  s.Wnd = wnd;
  s.UiThread = GetCurrentThreadId();
}

void DoneSyncCall() {
  TSyncState& s = State();
  HWND wnd = nullptr;
  {
    std::lock_guard lock(s.Lock);
    wnd = s.Wnd;
    s.Wnd = nullptr;
    s.UiThread = 0;
    for (auto& call : s.Queue) call->State = TCallState::csDropped;
    s.Queue.clear();
  }
  s.Changed.notify_all();
  if (wnd) DestroyWindow(wnd);
}

bool IsUiThread() {
  std::lock_guard lock(State().Lock);
  return State().UiThread == GetCurrentThreadId();
}

bool Synchronize(const std::function<void()>& fn, std::stop_token stop) {
  if (!fn) return false;
  TSyncState& s = State();
  auto call = std::make_shared<TCall>();
  call->Fn = &fn;
  std::unique_lock lock(s.Lock);
  if (s.UiThread == GetCurrentThreadId()) {
    lock.unlock();
    fn();
    return true;
  }
  if (!s.Wnd || stop.stop_requested()) return false;
  if (!QueueCall(lock, call)) return false;
  auto finished = [&] { return call->State == TCallState::csDone || call->State == TCallState::csDropped; };
  s.Changed.wait(lock, stop, finished);
  if (call->State == TCallState::csPending) {  // stopped before the UI thread took it
    call->State = TCallState::csDropped;
    std::erase(s.Queue, call);
    return false;
  }
  // A call that runs already uses the caller's data: wait for its end even when stopped.
  s.Changed.wait(lock, finished);
  if (call->State == TCallState::csDropped) return false;
  if (call->Error) std::rethrow_exception(call->Error);
  return true;
}

bool PostToUi(std::function<void()> fn) {
  if (!fn) return false;
  TSyncState& s = State();
  auto call = std::make_shared<TCall>();
  call->Posted = std::move(fn);
  std::unique_lock lock(s.Lock);
  if (!s.Wnd) return false;
  return QueueCall(lock, call);
}

}  // namespace hv
