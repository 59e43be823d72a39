/*
 * Routes the messages of subclassed windows through SharedProc, which looks the window up in a
 * process-wide table guarded by a mutex and calls the registered proc with its data, or the
 * replaced procedure once Proc is null. SetSubclass adds the entry before swapping the procedure,
 * so the first message already finds it. The entry is erased at WM_NCDESTROY.
 */
#include "winui/Subclass.h"

#include <mutex>
#include <unordered_map>

namespace hv {
namespace {

struct TSubclass {
  TSubclassProc Proc;  // null once removed while another subclass sits on top
  void* Data;
  WNDPROC Previous;
};

std::mutex& TableLock() {
  static std::mutex m;
  return m;
}

std::unordered_map<HWND, TSubclass>& Table() {
  static std::unordered_map<HWND, TSubclass> t;
  return t;
}

// Copies the entry out under the lock, so each procedure runs without it held and may call back
// into these functions.
bool Find(HWND wnd, TSubclass& s) {
  std::lock_guard lock(TableLock());
  auto it = Table().find(wnd);
  if (it == Table().end()) return false;
  s = it->second;
  return true;
}

void Erase(HWND wnd) {
  std::lock_guard lock(TableLock());
  Table().erase(wnd);
}

LRESULT CALLBACK SharedProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TSubclass s{};
  // No entry: the window was never subclassed here or its entry was erased.
  if (!Find(wnd, s)) return DefWindowProcW(wnd, msg, wp, lp);
  LRESULT r = s.Proc ? s.Proc(wnd, msg, wp, lp, s.Data) : CallWindowProcW(s.Previous, wnd, msg, wp, lp);
  // Cleanup follows the call, so the proc still sees WM_NCDESTROY; the old procedure returns only
  // when SharedProc is still installed.
  if (msg == WM_NCDESTROY) {
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == SharedProc)
      SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.Previous));
    Erase(wnd);
  }
  return r;
}

}  // namespace

bool SetSubclass(HWND wnd, TSubclassProc proc, void* data) {
  if (!wnd || !proc) return false;
  {
    std::lock_guard lock(TableLock());
    // A window already in the table fails here, before its procedure is touched.
    if (!Table().try_emplace(wnd, TSubclass{proc, data, nullptr}).second) return false;
  }
  auto previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SharedProc)));
  std::lock_guard lock(TableLock());
  // A null result means SetWindowLongPtrW failed, so the entry is dropped.
  if (!previous) {
    Table().erase(wnd);
    return false;
  }
  Table()[wnd].Previous = previous;
  return true;
}

void RemoveSubclass(HWND wnd) {
  TSubclass s{};
  if (!Find(wnd, s)) return;
  if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wnd, GWLP_WNDPROC)) == SharedProc) {
    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(s.Previous));
    Erase(wnd);
    return;
  }
  std::lock_guard lock(TableLock());
  // Another procedure sits on top and still forwards into SharedProc, so the entry stays to pass
  // messages to Previous.
  if (auto it = Table().find(wnd); it != Table().end()) it->second.Proc = nullptr;
}

void* SubclassData(HWND wnd, TSubclassProc proc) {
  TSubclass s{};
  return wnd && Find(wnd, s) && s.Proc == proc ? s.Data : nullptr;
}

LRESULT CallPreviousProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TSubclass s{};
  if (!Find(wnd, s) || !s.Previous) return DefWindowProcW(wnd, msg, wp, lp);
  return CallWindowProcW(s.Previous, wnd, msg, wp, lp);
}

}  // namespace hv
