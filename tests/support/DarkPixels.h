#pragma once
// Pixels of a shown window: what share of a part of it is light (what a dark look must not show).
#include <windows.h>

#include <algorithm>

namespace hvtest {

// Percent of the pixels in part (window coordinates, frame included; the whole window when null)
// whose every channel is above 0xC0, as the window shows them now.
inline int LightPercent(HWND wnd, const RECT* part = nullptr) {
  RECT wr{};
  GetWindowRect(wnd, &wr);
  RECT r = part ? *part : RECT{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return 0;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HDC src = GetWindowDC(wnd), mem = CreateCompatibleDC(src);
  HBITMAP bmp = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, src, r.left, r.top, SRCCOPY);
  GdiFlush();
  long light = 0;
  const auto* px = static_cast<const DWORD*>(bits);
  for (long i = 0; bits && i < static_cast<long>(w) * h; ++i) {
    const DWORD c = px[i];
    light += std::min({c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF}) > 0xC0;
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(wnd, src);
  return static_cast<int>(light * 100 / (static_cast<long>(w) * h));
}

}  // namespace hvtest
