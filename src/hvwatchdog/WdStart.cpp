/*
 * Draws a borderless start screen: a rounded dark card with a thin band, the program name, a
 * translated subtitle, the program icon and a centred version label. Sizes and positions are given
 * at 96 dpi and scaled; Relayout rebuilds the fonts for each new dpi. The window is layered with
 * white as its colour key, so whatever Paint leaves white around the rounded card is not shown.
 * ShowMsg sets the version text and paints at once.
 */
#include "hvwatchdog/WdStart.h"

#include "winui/Dpi.h"
#include "winui/Translate.h"

namespace hv {

namespace {

constexpr int kWidth96 = 414, kHeight96 = 176;
constexpr int kIconSize96 = 48, kTextLeft96 = 92;
// White is the colour key: the corners outside the rounded picture are not drawn.
constexpr COLORREF kKey = RGB(255, 255, 255);
constexpr COLORREF kBack = RGB(0x1E, 0x3A, 0x5F);
constexpr COLORREF kBand = RGB(0x2B, 0x55, 0x8A);
constexpr COLORREF kText = RGB(0xF2, 0xF5, 0xFA);
constexpr int kMainIcon = 1;

// A negative height asks for the character height in pixels, points * dpi / 72; for example 10
// points at 144 dpi gives -20. Copying at most LF_FACESIZE - 1 characters keeps the last one zero
// from the value-initialised struct.
TFontHandle MakeFont(const wchar_t* face, int points, UINT dpi, int weight) {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(points, static_cast<int>(dpi), 72);
  lf.lfWeight = weight;
  lf.lfQuality = CLEARTYPE_QUALITY;
  wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return TFontHandle(CreateFontIndirectW(&lf));
}

}  // namespace

TStartScreen::TStartScreen() {
  BorderStyle = TBorderStyle::bsNone;
  Position = TPosition::poScreenCenter;
  DefaultMonitor = TDefaultMonitor::dmPrimary;
  ClientWidth96 = kWidth96;
  ClientHeight96 = kHeight96;
  // The brush is kept for the form's life because Paint fills the card with it and
  // WM_CTLCOLORSTATIC hands it to the label.
  FBack.Reset(CreateSolidBrush(kBack));
}

void TStartScreen::FormCreate() {
  SetCaption(L"StartScreen");
  lblVers.Create(*this, L"", {0, 136, kWidth96, 22});
  lblVers.TranslateText = false;
  imgIcon.Create(*this, {26, 30, kIconSize96, kIconSize96});
  ShowIcon();
  // The style bits need the window handles, so they are set only after the controls exist.
  SetWindowLongW(lblVers.Handle(), GWL_STYLE, GetWindowLongW(lblVers.Handle(), GWL_STYLE) | SS_CENTER);
  SetWindowLongW(Handle(), GWL_EXSTYLE, GetWindowLongW(Handle(), GWL_EXSTYLE) | WS_EX_LAYERED | WS_EX_TOOLWINDOW);
  // Only pixels of exactly kKey become transparent; the alpha argument is ignored without
  // LWA_ALPHA.
  SetLayeredWindowAttributes(Handle(), kKey, 0, LWA_COLORKEY);
}

void TStartScreen::Relayout(UINT dpi) {
  TForm::Relayout(dpi);
  FVersFont = MakeFont(L"Verdana", 10, dpi, FW_BOLD);
  FTitleFont = MakeFont(L"Verdana", 20, dpi, FW_BOLD);
  // Skipped while the label has no window yet.
  if (lblVers.Handle()) SendMessageW(lblVers.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FVersFont.Get()), TRUE);
  if (imgIcon.Handle()) ShowIcon();
}

// The program's icon at the size of its place, the system's application icon without one.
void TStartScreen::ShowIcon() {
  if (!imgIcon.SetIcon(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kMainIcon))) imgIcon.SetSystemIcon(IDI_APPLICATION);
}

void TStartScreen::ShowMsg(std::wstring_view versInfo) {
  lblVers.SetText(versInfo);
  Show();
  // Paints at once instead of waiting for the message loop, so the screen is visible while startup
  // goes on.
  UpdateWindow(Handle());
}

void TStartScreen::Paint(HDC dc) {
  RECT r;
  GetClientRect(Handle(), &r);
  TBrushHandle key(CreateSolidBrush(kKey)), band(CreateSolidBrush(kBand));
  // White goes under everything first: the corners that RoundRect leaves unpainted keep the key
  // colour.
  FillRect(dc, &r, key.Get());
  const int round = Scale(24);
  {
    TSelectObject pen(dc, GetStockObject(NULL_PEN));
    TSelectObject back(dc, FBack.Get());
    // With no pen the figure is drawn one pixel smaller, hence right + 1 and bottom + 1.
    RoundRect(dc, r.left, r.top, r.right + 1, r.bottom + 1, round, round);
  }
  {
    TSelectObject pen(dc, GetStockObject(NULL_PEN));
    TSelectObject brush(dc, band.Get());
    Rectangle(dc, r.left, Scale(104), r.right + 1, Scale(108));
  }


  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kText);
  {
    TSelectObject font(dc, FTitleFont.Get());
    RECT title{Scale(kTextLeft96), Scale(26), r.right - Scale(12), Scale(62)};
    DrawTextW(dc, L"HvWatchdog", -1, &title, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  TSelectObject font(dc, Font());
  const std::wstring sub = _(L"File change monitoring with direct backup");
  RECT line{Scale(kTextLeft96), Scale(64), r.right - Scale(12), Scale(96)};
  DrawTextW(dc, sub.c_str(), -1, &line, DT_WORDBREAK | DT_NOPREFIX);
}

LRESULT TStartScreen::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing first would only add flicker.
      return 1;
    case WM_PAINT: {
      TPaintDC dc(Handle());
      Paint(dc.Get());
      return 0;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wp);
      SetTextColor(dc, kText);
      SetBkColor(dc, kBack);
      // The label takes the card's colours, and its background is painted with FBack, which the
      // form keeps.
      return reinterpret_cast<LRESULT>(FBack.Get());
    }
  }
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace hv
