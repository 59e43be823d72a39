#pragma once
// What a window shows on the screen once a change has settled, against what it paints afresh.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "winui/Forms.h"
#include "winui/Handles.h"

namespace hvtest {

// The pixels of the window (frame included) as the screen shows them, once what waits to be painted
// is painted; nothing is painted anew.
inline std::vector<DWORD> ShownPixels(HWND wnd) {
  RedrawWindow(GetAncestor(wnd, GA_ROOT), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  RECT r{};
  GetWindowRect(wnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<DWORD> px(static_cast<size_t>(std::max(w, 0) * std::max(h, 0)));
  if (px.empty()) return px;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  hv::TWindowDCHandle src(wnd, true);
  hv::TDCHandle mem(CreateCompatibleDC(src.Get()));
  void* bits = nullptr;
  hv::TBitmapHandle bmp(CreateDIBSection(src.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bits) return {};
  hv::TSelectObject select(mem.Get(), bmp.Get());
  BitBlt(mem.Get(), 0, 0, w, h, src.Get(), 0, 0, SRCCOPY);
  GdiFlush();
  std::copy_n(static_cast<const DWORD*>(bits), px.size(), px.begin());
  return px;
}

// What of the window the screen shows otherwise than a fresh paint of it and its children does.
struct TUnpainted {
  long Pixels = 0;
  double Percent = 0;
  RECT Where{};  // window pixels around every one that differs
  std::string Text() const {
    char buf[128];
    snprintf(buf, sizeof(buf), "%.1f%% of the window differs from a fresh paint, within (%ld,%ld)-(%ld,%ld)",
             Percent, Where.left, Where.top, Where.right, Where.bottom);
    return buf;
  }
};

// Lets what is queued run, reads the screen, repaints the window wholly and reads it again.
inline TUnpainted Unpainted(HWND wnd) {
  hv::Application().ProcessMessages();
  const std::vector<DWORD> shown = ShownPixels(wnd);
  RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const std::vector<DWORD> fresh = ShownPixels(wnd);
  RECT wr{};
  GetWindowRect(wnd, &wr);
  const long w = wr.right - wr.left;
  TUnpainted u;
  if (shown.size() != fresh.size() || w <= 0) {
    u.Pixels = static_cast<long>(std::max(shown.size(), fresh.size()));
    u.Percent = 100;
    return u;
  }
  u.Where = {LONG_MAX, LONG_MAX, -1, -1};
  for (size_t i = 0; i < shown.size(); ++i) {
    if (((shown[i] ^ fresh[i]) & 0xFFFFFF) == 0) continue;
    ++u.Pixels;
    const LONG x = static_cast<LONG>(i % static_cast<size_t>(w)), y = static_cast<LONG>(i / static_cast<size_t>(w));
    u.Where = {std::min(u.Where.left, x), std::min(u.Where.top, y), std::max(u.Where.right, x + 1),
               std::max(u.Where.bottom, y + 1)};
  }
  if (u.Pixels == 0) u.Where = {};
  u.Percent = shown.empty() ? 0 : 100.0 * static_cast<double>(u.Pixels) / static_cast<double>(shown.size());
  return u;
}

// The screen, once what a change queued has run, shows the window as a fresh paint of it does; the
// window is painted afresh then, so that what is read from it next is what the user sees.
inline testing::AssertionResult ShownAsPainted(HWND wnd) {
  const TUnpainted u = Unpainted(wnd);
  if (u.Pixels == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << u.Text();
}

}  // namespace hvtest
