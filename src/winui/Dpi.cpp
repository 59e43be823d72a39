/*
 * Converts sizes between 96 dpi and a given dpi, and asks Windows for dpis, work areas and frame
 * sizes. Each newer function is looked up by name once and kept in a static. When it is absent or
 * fails, the screen's dpi, the primary work area or AdjustWindowRectEx answers instead.
 */
#include "winui/Dpi.h"

#include "winui/Handles.h"

namespace hv {
namespace {

// v * num / den rounded half away from zero, as MulDiv; in 64 bits, so no value overflows.
long long MulDiv64(long long v, long long num, long long den) {
  const long long p = v * num;
  // Example: storing 151 pixels at 144 dpi gives 151 * 96 = 14496, plus 72, divided by 144, which
  // is 101.
  return (p >= 0 ? p + den / 2 : p - den / 2) / den;
}

UINT ScreenDpi() {
  TWindowDCHandle dc(nullptr);
  int dpi = dc ? GetDeviceCaps(dc.Get(), LOGPIXELSY) : 96;
  // No DC gives 96, and a non-positive answer gives kDesignDpi as well.
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

template <class F>
F LookUp(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  // A module that is not yet loaded is loaded here; a missing module or export gives null.
  if (!m) m = LoadLibraryW(module);
  return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

int StoredSize(int pixels, UINT dpi) {
  if (dpi == 0) dpi = kDesignDpi;
  return static_cast<int>(MulDiv64(pixels, kDesignDpi, dpi));
}

int RestoredSize(int stored96, UINT dpi, int least, int most) {
  if (dpi == 0) dpi = kDesignDpi;
  const long long v = MulDiv64(stored96, dpi, kDesignDpi);
  // Most is tested first, so when least is above most the result is most.
  if (v > most) return most;
  return v < least ? least : static_cast<int>(v);
}

UINT DpiForWindow(HWND wnd) {
  using Fn = UINT(WINAPI*)(HWND);
  static const Fn fn = LookUp<Fn>(L"user32.dll", "GetDpiForWindow");
  if (fn && wnd) {
    UINT dpi = fn(wnd);
    if (dpi) return dpi;
  }
  return ScreenDpi();
}

UINT DpiForMonitor(HMONITOR monitor) {
  using Fn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  static const Fn fn = LookUp<Fn>(L"shcore.dll", "GetDpiForMonitor");
  UINT x = 0, y = 0;
  // Type 0 asks for the effective dpi, and only the vertical value is used.
  if (fn && monitor && SUCCEEDED(fn(monitor, 0, &x, &y)) && y) return y;
  return ScreenDpi();
}

RECT WorkAreaAt(POINT pt, HMONITOR* monitor) {
  HMONITOR m = MonitorFromPoint(pt, MONITOR_DEFAULTTONEAREST);
  if (monitor) *monitor = m;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  if (m && GetMonitorInfoW(m, &mi)) return mi.rcWork;
  RECT r{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

void AdjustWindowRectForDpi(RECT& r, DWORD style, DWORD exStyle, UINT dpi) {
  using Fn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const Fn fn = LookUp<Fn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!fn || !fn(&r, style, FALSE, exStyle, dpi)) AdjustWindowRectEx(&r, style, FALSE, exStyle);
}

}  // namespace hv
