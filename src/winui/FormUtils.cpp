/*
 * Places forms inside a monitor's work area, rescales bitmaps and item heights after a dpi change,
 * gives screen points of controls and measures text. PlaceForm and FitFormToWorkArea go through
 * AdjustToWorkArea, which hands the work area and dpi of the monitor at the top-left corner to
 * AdjustToWorkAreaIn. Bitmap scaling passes NeedsBitmapScaling and stretches through
 * StretchedCopy. Child callbacks get the old and new dpi as a two-element array in their LPARAM.
 * Text measures select the font into a memory DC through WithFont.
 */
#include "winui/FormUtils.h"

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/Handles.h"

namespace hv {

// --- placement

void AdjustToWorkAreaIn(int& left, int& top, int width, int height, const RECT& r, UINT dpi) {
  const int m = Scale(kWorkAreaMargin96, dpi), mb = Scale(kWorkAreaBottomMargin96, dpi);
  // Example at 144 dpi (margins 30 and 45), with a work area from 0 to 1920 and width 400 at left
  // 1700: the right edge 2100 is beyond the area, so left becomes 1490. A form wider than the area
  // ends at r.left plus the margin, because the left test comes second.
  if (left + width > r.right) left = r.right - width - m;
  if (left < r.left) left = r.left + m;
  if (top + height > r.bottom) top = r.bottom - height - mb;
  if (top < r.top) top = r.top + m;
  // A form that fits the work area only without the margins keeps to its edges.
  if (left + width > r.right && width <= r.right - r.left) left = r.right - width;
  if (top + height > r.bottom && height <= r.bottom - r.top) top = r.bottom - height;
}

void AdjustToWorkArea(int& left, int& top, int width, int height) {
  HMONITOR mon = nullptr;
  RECT r = WorkAreaAt(POINT{left, top}, &mon);
  AdjustToWorkAreaIn(left, top, width, height, r, DpiForMonitor(mon));
}

void FitFormToWorkArea(TForm& form) {
  int left = form.Left(), top = form.Top();
  AdjustToWorkArea(left, top, form.Width(), form.Height());
  form.SetPos(left, top);
}

void PlaceForm(TForm& form, TPoint pos, bool above) {
  // The two centring sentinels are tested before the rule for negative coordinates, which they
  // would otherwise match.
  if (pos == TPoint{-1, 0}) {
    form.Position = TPosition::poScreenCenter;
    return;
  }
  if (pos == TPoint{-1, -1}) {
    form.Position = TPosition::poMainFormCenter;
    return;
  }
  form.Position = TPosition::poDesigned;
  int x = pos.X < 0 ? form.Left() : pos.X;
  int y = pos.Y < 0 ? form.Top() : pos.Y;
  // The bottom edge lands at the point: the form moves up by its own height before it is kept in
  // the work area.
  if (above) y -= form.Height();
  AdjustToWorkArea(x, y, form.Width(), form.Height());
  form.SetPos(x, y);
}

// --- scaling

int ScaleToMonitor(int value, const TForm& form) { return ScaleForMonitor(value, form.Monitor()); }
int ScaleForMonitor(int value, HMONITOR monitor) { return Scale(value, DpiForMonitor(monitor)); }

bool NeedsBitmapScaling(UINT oldDpi, UINT newDpi) {
  // MulDiv rounds: 96 to 115 gives 119.79, rounded to 120, so scaling starts, while 96 to 114
  // gives 119 and does not. A zero old dpi is refused before the division, and shrinking never
  // qualifies.
  return oldDpi > 0 && MulDiv(100, static_cast<int>(newDpi), static_cast<int>(oldDpi)) >= 120;
}

namespace {

TBitmapHandle StretchedCopy(HDC dc, HBITMAP src, int w, int h, int nw, int nh, COLORREF fill) {
  TDCHandle from(CreateCompatibleDC(dc)), to(CreateCompatibleDC(dc));
  TBitmapHandle dst(CreateCompatibleBitmap(dc, nw, nh));
  // Both bitmaps are selected only while drawing. The old objects go back, so dst can be handed on
  // and src is left as it was found.
  HGDIOBJ oldFrom = SelectObject(from.Get(), src), oldTo = SelectObject(to.Get(), dst.Get());
  RECT r{0, 0, nw, nh};
  TBrushHandle b(CreateSolidBrush(fill));
  FillRect(to.Get(), &r, b.Get());
  SetStretchBltMode(to.Get(), HALFTONE);
  StretchBlt(to.Get(), 0, 0, nw, nh, from.Get(), 0, 0, w, h, SRCCOPY);
  SelectObject(from.Get(), oldFrom);
  SelectObject(to.Get(), oldTo);
  return dst;
}

BOOL CALLBACK ScaleGlyphProc(HWND child, LPARAM lp) {
  auto dpis = reinterpret_cast<const UINT*>(lp);
  auto bmp = reinterpret_cast<HBITMAP>(SendMessageW(child, BM_GETIMAGE, IMAGE_BITMAP, 0));
  BITMAP bm;
  if (bmp && GetObjectW(bmp, sizeof(bm), &bm) && bm.bmWidth > 0) {
    TBitmapHandle scaled;
    {
      TWindowDCHandle dc(child);
      scaled = StretchedCopy(dc.Get(), bmp, bm.bmWidth, bm.bmHeight, MulDiv(bm.bmWidth, dpis[1], dpis[0]),
                             MulDiv(bm.bmHeight, dpis[1], dpis[0]), GetSysColor(COLOR_BTNFACE));
    }
    // The button owns its new image; the old one is ours to free.
    TBitmapHandle old(reinterpret_cast<HBITMAP>(
        SendMessageW(child, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(scaled.Release()))));
  }
  return TRUE;
}

BOOL CALLBACK ScaleComboProc(HWND child, LPARAM lp) {
  auto dpis = reinterpret_cast<const UINT*>(lp);
  wchar_t cls[32];
  LONG style = GetWindowLongW(child, GWL_STYLE);
  // The class name is compared case-insensitively, and only owner-drawn combo boxes have their
  // item height changed by the dpi ratio.
  if (GetClassNameW(child, cls, static_cast<int>(std::size(cls))) && lstrcmpiW(cls, WC_COMBOBOXW) == 0 &&
      (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE))) {
    int h = static_cast<int>(SendMessageW(child, CB_GETITEMHEIGHT, 0, 0));
    SendMessageW(child, CB_SETITEMHEIGHT, 0, MulDiv(h, dpis[1], dpis[0]));
  }
  return TRUE;
}

}  // namespace

void ScaleImageList(HIMAGELIST list, UINT oldDpi, UINT newDpi) {
  // A null list, a zero old dpi or a change under 120 % leaves the list unchanged.
  if (!list || !NeedsBitmapScaling(oldDpi, newDpi)) return;
  // The copy keeps the original images, because setting the icon size below empties the list.
  HIMAGELIST copy = ImageList_Duplicate(list);
  if (!copy) return;
  int w = 0, h = 0;
  ImageList_GetIconSize(copy, &w, &h);
  // Example: 16 by 16 going from 96 to 144 dpi gives 24 by 24.
  int nw = MulDiv(w, newDpi, oldDpi), nh = MulDiv(h, newDpi, oldDpi);
  ImageList_SetIconSize(list, nw, nh);  // also empties the list
  TWindowDCHandle screen(nullptr);
  TDCHandle dc(CreateCompatibleDC(screen.Get()));
  for (int i = 0, n = ImageList_GetImageCount(copy); i < n; ++i) {
    // Each image is drawn over the window colour, then its mask alone into a one-bit bitmap. Both
    // are stretched, the mask over white, and appended, so the indexes keep their original order.
    TBitmapHandle image(CreateCompatibleBitmap(screen.Get(), w, h)), mask(CreateBitmap(w, h, 1, 1, nullptr));
    HGDIOBJ old = SelectObject(dc.Get(), image.Get());
    RECT r{0, 0, w, h};
    FillRect(dc.Get(), &r, GetSysColorBrush(COLOR_WINDOW));
    ImageList_Draw(copy, i, dc.Get(), 0, 0, ILD_NORMAL);
    SelectObject(dc.Get(), mask.Get());
    ImageList_Draw(copy, i, dc.Get(), 0, 0, ILD_MASK);
    SelectObject(dc.Get(), old);
    TBitmapHandle bigImage = StretchedCopy(screen.Get(), image.Get(), w, h, nw, nh, GetSysColor(COLOR_WINDOW));
    TBitmapHandle bigMask = StretchedCopy(screen.Get(), mask.Get(), w, h, nw, nh, RGB(255, 255, 255));
    ImageList_Add(list, bigImage.Get(), bigMask.Get());
  }
  ImageList_Destroy(copy);
}

void ScaleButtonGlyphs(HWND parent, UINT oldDpi, UINT newDpi) {
  if (!NeedsBitmapScaling(oldDpi, newDpi)) return;
  const UINT dpis[2] = {oldDpi, newDpi};
  EnumChildWindows(parent, ScaleGlyphProc, reinterpret_cast<LPARAM>(dpis));  // descends by itself
}

void ScaleComboItemHeights(HWND parent, UINT oldDpi, UINT newDpi) {
  // Unlike bitmaps, item heights follow every change of dpi, downwards too; an equal or zero old
  // dpi returns at once.
  if (oldDpi == newDpi || oldDpi == 0) return;
  const UINT dpis[2] = {oldDpi, newDpi};
  EnumChildWindows(parent, ScaleComboProc, reinterpret_cast<LPARAM>(dpis));
}

// --- screen points

namespace {
TPoint CornerPos(const TControl& c, bool right, bool bottom, TPoint offset) {
  RECT r = c.BoundsRect();
  // BoundsRect is read as the parent's client coordinates; a control without a parent keeps them
  // as screen coordinates.
  POINT p{right ? r.right : r.left, bottom ? r.bottom : r.top};
  if (HWND parent = GetParent(c.Handle())) ClientToScreen(parent, &p);
  return {p.x + offset.X, p.y + offset.Y};
}
}  // namespace

TPoint TopLeftPos(const TControl& c, TPoint offset) { return CornerPos(c, false, false, offset); }
TPoint BottomLeftPos(const TControl& c, TPoint offset) { return CornerPos(c, false, true, offset); }
TPoint TopRightPos(const TControl& c, TPoint offset) { return CornerPos(c, true, false, offset); }
TPoint BottomRightPos(const TControl& c, TPoint offset) { return CornerPos(c, true, true, offset); }
TPoint GetCursorPosition(TPoint offset) {
  POINT p{};
  GetCursorPos(&p);
  return {p.x + offset.X, p.y + offset.Y};
}

// --- text extents

int CountLines(std::wstring_view text) {
  int n = 1;
  // Only CR LF separates lines. Empty text counts one line, and a trailing CR LF adds an empty
  // line, so "a", CR LF, "b", CR LF counts three.
  for (size_t p = text.find(L"\r\n"); p != std::wstring_view::npos; p = text.find(L"\r\n", p + 2)) ++n;
  return n;
}

int GetMaxLineWidth(std::wstring_view text, HDC dc) {
  int widest = 0;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(L"\r\n", start);
    std::wstring_view line = text.substr(start, end == std::wstring_view::npos ? std::wstring_view::npos : end - start);
    SIZE s{};
    // An empty line is not measured and counts as width 0; start then skips the two characters of
    // CR LF.
    if (!line.empty()) GetTextExtentPoint32W(dc, line.data(), static_cast<int>(line.size()), &s);
    widest = std::max(widest, static_cast<int>(s.cx));
    if (end == std::wstring_view::npos) return widest;
    start = end + 2;
  }
}

namespace {
template <class F>
auto WithFont(HFONT font, F f) {
  TDCHandle dc(CreateCompatibleDC(nullptr));
  // A null font measures in DEFAULT_GUI_FONT, and the old object is selected back before the DC
  // goes.
  HGDIOBJ old = SelectObject(dc.Get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
  auto r = f(dc.Get());
  SelectObject(dc.Get(), old);
  return r;
}
}  // namespace

int GetMaxLineWidthFont(std::wstring_view text, HFONT font) {
  return WithFont(font, [&](HDC dc) { return GetMaxLineWidth(text, dc); });
}
int GetTextWidth(std::wstring_view text, HFONT font) {
  return WithFont(font, [&](HDC dc) {
    SIZE s{};
    if (!text.empty()) GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &s);
    return static_cast<int>(s.cx);
  });
}
int GetMaxItemWidth(const std::vector<std::wstring>& items, HFONT font) {
  int w = 0;
  for (const auto& i : items) w = std::max(w, GetTextWidth(i, font));
  return w;
}
SIZE GetTextSize(std::wstring_view text, HFONT font) {
  return WithFont(font, [&](HDC dc) {
    SIZE x{};
    GetTextExtentPoint32W(dc, L"X", 1, &x);
    return SIZE{GetMaxLineWidth(text, dc), CountLines(text) * x.cy};
  });
}
SIZE GetWrappedTextSize(std::wstring_view text, HFONT font, int width) {
  return WithFont(font, [&](HDC dc) {
    // DT_CALCRECT only measures, growing bottom and setting right from the wrapped lines; empty
    // text returns the width by 0.
    RECT r{0, 0, width, 0};
    if (!text.empty())
      DrawTextW(dc, text.data(), static_cast<int>(text.size()), &r,
                DT_CALCRECT | DT_LEFT | DT_WORDBREAK | DT_EDITCONTROL | DT_EXPANDTABS | DT_NOPREFIX);
    return SIZE{r.right - r.left, r.bottom - r.top};
  });
}

// --- small control helpers

namespace {
BOOL CALLBACK TabStopProc(HWND child, LPARAM tabStop) {
  wchar_t cls[32];
  if (!GetClassNameW(child, cls, static_cast<int>(std::size(cls)))) return TRUE;
  LONG style = GetWindowLongW(child, GWL_STYLE);
  // Only text statics (types up to SS_RIGHT) count, not icons or frames; other windows keep their
  // style.
  bool isStatic = lstrcmpiW(cls, WC_STATICW) == 0 && (style & SS_TYPEMASK) <= SS_RIGHT;
  bool readOnlyEdit = lstrcmpiW(cls, WC_EDITW) == 0 && (style & ES_READONLY);
  if (isStatic || readOnlyEdit)
    SetWindowLongW(child, GWL_STYLE, tabStop ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
  return TRUE;
}
}  // namespace

void SetReadOnlyTabStops(HWND parent, bool tabStop) { EnumChildWindows(parent, TabStopProc, tabStop); }

void SetClientWidthToButton(TForm& form, const TControl& button, int margin) {
  RECT r = button.BoundsRect();
  form.SetClientSize(r.right + margin, form.ClientSize().cy);
}

}  // namespace hv
