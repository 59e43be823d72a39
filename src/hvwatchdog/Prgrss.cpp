/*
 * Draws a round progress clock. SetPosition turns a value into an angle of one turn of the
 * interval and invalidates the control. Paint then shows the part passed in one colour and the
 * rest in the other. Whenever the angle reaches a full turn, Paint wraps it to zero and swaps the
 * two colours, so successive turns alternate.
 */
#include "hvwatchdog/Prgrss.h"

#include <algorithm>
#include <cmath>

#include "winui/Styles.h"

namespace hv {

int ClockDiameter(int height) {
  // Forces an odd diameter so the face has a centre pixel: height 17 gives 15, and height 16 gives
  // 15 as well.
  int d = height - 1;
  if (d % 2 == 0) --d;
  return d;
}

POINT ClockHandPoint(int angle, int d) {
  const int r = (d - 1) / 2;
  // Degrees to radians. With d = 15 (r = 7), angle 90 gives (14, 7); angle 0 gives (7, 0), which
  // the clamp lifts to (7, 1).
  const double rad = angle * 0.017453292519943295;
  // Halves round to the even neighbour.
  long x = r + std::lrint(r * std::sin(rad));
  long y = r - std::lrint(r * std::cos(rad));
  if (x < 1) x = 1;
  if (y < 1) y = 1;
  return POINT{std::min<long>(d, x), std::min<long>(d, y)};
}

void TClkProgress::Create(TForm& form, const TRect96& r96, HWND parent) {
  CreateWnd(form, parent, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_NOTIFY, 0, r96);
}

void TClkProgress::Reset() {
  FAngle = 0;
  FToggle = true;
  if (Handle()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TClkProgress::SetPosition(int value) {
  const int angle = MulDiv(value, 360, FInterval);
  if (angle == FAngle) return;
  FAngle = angle;
  if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TClkProgress::Paint(HDC dc, int h) {
  if (FAngle >= 360) {
    FAngle = 0;
    FToggle = !FToggle;
  }
  TSelectObject pen(dc, GetStockObject(DC_PEN));
  TSelectObject brush(dc, GetStockObject(DC_BRUSH));
  RECT all{0, 0, h, h};
  FillRect(dc, &all, TStyleManager::Brush(TStyleManager::SysColor(COLOR_BTNFACE)));
  if (Flat) {
    SetDCPenColor(dc, TStyleManager::SysColor(COLOR_BTNSHADOW));
    SetDCBrushColor(dc, TStyleManager::SysColor(COLOR_BTNFACE));
    Ellipse(dc, 0, 0, h, h);
  } else {
    SetDCPenColor(dc, TStyleManager::SysColor(COLOR_BTNSHADOW));
    SetDCBrushColor(dc, TStyleManager::SysColor(COLOR_BTNSHADOW));
    Ellipse(dc, 0, 0, h - 1, h - 1);
    SetDCPenColor(dc, TStyleManager::SysColor(COLOR_BTNHIGHLIGHT));
    SetDCBrushColor(dc, TStyleManager::SysColor(COLOR_BTNHIGHLIGHT));
    Ellipse(dc, 1, 1, h, h);
  }
  SetDCPenColor(dc, TStyleManager::SysColor(COLOR_BTNFACE));
  const int d = ClockDiameter(h);
  const COLORREF back = BackColor == CLR_INVALID ? TStyleManager::SysColor(COLOR_WINDOW) : BackColor;
  // The disk is drawn in the colour of the passed part. The pie that follows runs from twelve
  // o'clock to the hand in GDI's default counterclockwise direction, so it covers the part not yet
  // passed. At angle 0 its start and end coincide, and the pie covers the whole face.
  if (FAngle > 0) {
    SetDCBrushColor(dc, FToggle ? ForeColor : back);
    Ellipse(dc, 1, 1, d, d);
  }
  const int r = (d - 1) / 2;
  const POINT end = ClockHandPoint(FAngle, d);
  SetDCBrushColor(dc, FToggle ? back : ForeColor);
  Pie(dc, 1, 1, d, d, r, 1, end.x, end.y);
}

LRESULT TClkProgress::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    TPaintDC dc(Handle());
    RECT rc;
    GetClientRect(Handle(), &rc);
    Paint(dc.Get(), rc.bottom);
    return 0;
  }
  // Paint fills the whole square itself, so the background erase is skipped.
  if (msg == WM_ERASEBKGND) return 1;
  return TControl::ControlProc(msg, wp, lp);
}

}  // namespace hv
