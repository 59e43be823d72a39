#pragma once
// Subclassing through one window procedure, the data kept in a table of the process. Wine's
// SetWindowSubclass and GetPropW ask the wineserver on every message; this costs no round trip.
#include <windows.h>

namespace hv {

using TSubclassProc = LRESULT (*)(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, void* data);

// One subclass a window; false when the window is subclassed here already or cannot be.
bool SetSubclass(HWND wnd, TSubclassProc proc, void* data);
// Ends the subclass: the previous procedure comes back, or, when another subclass was put on
// top since, messages pass through until the window is destroyed. The entry ends with WM_NCDESTROY.
void RemoveSubclass(HWND wnd);
// The data of the window's subclass when proc is its procedure, else null.
void* SubclassData(HWND wnd, TSubclassProc proc);
// The procedure the subclass replaced.
LRESULT CallPreviousProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace hv
