/*
 * Holds the colour schemes forms can use and paints, in the active scheme's colours, the parts the
 * system would paint in its own. A static list holds the system scheme, built from GetSysColor,
 * and a dark one; ActiveIndex picks one, and TrySetStyle switches it and applies it to each
 * top-level window of the thread. ApplyToWindow sets the title bar's dark mode, sends each child
 * WM_HV_SCHEMECHANGED, adjusts button styles and themes, then repaints. Most painting helpers
 * return at once or defer to the system under the system scheme, and every brush comes from one
 * cache keyed by colour.
 */
#include "winui/Styles.h"

#include <uxtheme.h>

#include <algorithm>
#include <map>

#include "winui/Controls.h"
#include "winui/Handles.h"

namespace hv {
namespace {

// Reads the current system colours; Edit and Button, which get no system index of their own here,
// copy the window and face colours.
TColorScheme SystemScheme() {
  TColorScheme s;
  s.Name = std::wstring(TStyleManager::kSystemStyle);
  s.System = true;
  s.Face = GetSysColor(COLOR_BTNFACE);
  s.FaceText = GetSysColor(COLOR_BTNTEXT);
  s.Window = GetSysColor(COLOR_WINDOW);
  s.WindowText = GetSysColor(COLOR_WINDOWTEXT);
  s.Edit = s.Window;
  s.EditText = s.WindowText;
  s.Button = s.Face;
  s.ButtonHot = GetSysColor(COLOR_BTNHIGHLIGHT);
  s.ButtonPressed = GetSysColor(COLOR_BTNSHADOW);
  s.ButtonText = s.FaceText;
  s.Border = GetSysColor(COLOR_BTNSHADOW);
  s.GrayText = GetSysColor(COLOR_GRAYTEXT);
  s.Highlight = GetSysColor(COLOR_HIGHLIGHT);
  s.HighlightText = GetSysColor(COLOR_HIGHLIGHTTEXT);
  s.InfoBk = GetSysColor(COLOR_INFOBK);
  s.InfoText = GetSysColor(COLOR_INFOTEXT);
  return s;
}

TColorScheme DarkScheme() {
  TColorScheme s;
  s.Name = std::wstring(TStyleManager::kDarkStyle);
  s.Dark = true;
  s.Face = RGB(0x2B, 0x2B, 0x2B);
  s.FaceText = RGB(0xF0, 0xF0, 0xF0);
  s.Window = RGB(0x20, 0x20, 0x20);
  s.WindowText = RGB(0xF0, 0xF0, 0xF0);
  s.Edit = RGB(0x38, 0x38, 0x38);
  s.EditText = RGB(0xF0, 0xF0, 0xF0);
  s.Button = RGB(0x3C, 0x3C, 0x3C);
  s.ButtonHot = RGB(0x4A, 0x4A, 0x4A);
  s.ButtonPressed = RGB(0x26, 0x4F, 0x78);
  s.ButtonText = RGB(0xF0, 0xF0, 0xF0);
  s.Border = RGB(0x6E, 0x6E, 0x6E);
  s.GrayText = RGB(0x8A, 0x8A, 0x8A);
  s.Highlight = RGB(0x26, 0x4F, 0x78);
  s.HighlightText = RGB(0xFF, 0xFF, 0xFF);
  s.InfoBk = RGB(0x3A, 0x3A, 0x32);
  s.InfoText = RGB(0xF0, 0xF0, 0xF0);
  return s;
}

std::vector<TColorScheme>& Schemes() {
  // Index 0 is the system scheme: TrySetStyle refreshes that slot by index, and ActiveIndex starts
  // there.
  static std::vector<TColorScheme> list{SystemScheme(), DarkScheme()};
  return list;
}

size_t& ActiveIndex() {
  static size_t i = 0;
  return i;
}

// Whether a dark scheme dropped the theme of a window: until then no theme needs to come back
// (each SetWindowTheme costs the wineserver several requests).
bool& EverDark() {
  static bool dark = false;
  return dark;
}

// Runs for every descendant of the form, with lParam carrying dark as 0 or 1. Push buttons become
// owner-drawn in the dark and return to default or plain push buttons in the light by the
// control's DefaultButton, with the style written only when it differs. Buttons the control draws
// itself are left alone; other buttons lose their theme in the dark and get it back in the light
// only once some window was made dark.
BOOL CALLBACK ApplyChild(HWND child, LPARAM dark) {
  SendMessageW(child, WM_HV_SCHEMECHANGED, static_cast<WPARAM>(dark), 0);
  wchar_t cls[32];
  if (GetClassNameW(child, cls, static_cast<int>(std::size(cls))) && lstrcmpiW(cls, L"Button") == 0) {
    LONG style = GetWindowLongW(child, GWL_STYLE), type = style & BS_TYPEMASK;
    const TControl* control = TControl::FromHandle(child);
    if (control && control->SelfDrawnButton()) {
    } else if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW) {
      LONG wanted = dark ? BS_OWNERDRAW : control && control->DefaultButton() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
      if (wanted != type) SetWindowLongW(child, GWL_STYLE, (style & ~BS_TYPEMASK) | wanted);
    } else if (dark) {
      // Themed check boxes ignore the text colour of WM_CTLCOLORSTATIC: drop their theme in the dark.
      SetWindowTheme(child, L"", L"");
      EverDark() = true;
    } else if (EverDark()) {
      SetWindowTheme(child, nullptr, nullptr);
    }
  }
  return TRUE;
}

// Each top-level window of the thread gets the scheme as a form does.
BOOL CALLBACK RepaintThreadWindow(HWND wnd, LPARAM) {
  TStyleManager::ApplyToWindow(wnd);
  return TRUE;
}

}  // namespace

const TColorScheme& TStyleManager::Active() { return Schemes()[ActiveIndex()]; }

std::vector<std::wstring> TStyleManager::StyleNames() {
  std::vector<std::wstring> names;
  for (const auto& s : Schemes()) names.push_back(s.Name);
  return names;
}

// Names match ordinally, ignoring case; an unknown name changes nothing and returns false. Only
// top-level windows of the calling thread are repainted.
bool TStyleManager::TrySetStyle(std::wstring_view name) {
  auto& list = Schemes();
  for (size_t i = 0; i < list.size(); ++i) {
    if (CompareStringOrdinal(list[i].Name.data(), static_cast<int>(list[i].Name.size()), name.data(),
                             static_cast<int>(name.size()), TRUE) != CSTR_EQUAL)
      continue;
    if (i == 0) list[0] = SystemScheme();  // system colours may have changed meanwhile
    ActiveIndex() = i;
    EnumThreadWindows(GetCurrentThreadId(), RepaintThreadWindow, 0);
    return true;
  }
  return false;
}

// Under the system scheme each index comes from the system; otherwise the covered indexes map to
// scheme fields, COLOR_BTNHIGHLIGHT to the hot button colour, and any other index still comes from
// GetSysColor.
COLORREF TStyleManager::SysColor(int index) {
  const auto& s = Active();
  if (s.System) return GetSysColor(index);
  switch (index) {
    case COLOR_WINDOW: return s.Window;
    case COLOR_WINDOWTEXT: return s.WindowText;
    case COLOR_BTNFACE: return s.Face;
    case COLOR_BTNTEXT: return s.FaceText;
    case COLOR_BTNSHADOW: return s.Border;
    case COLOR_GRAYTEXT: return s.GrayText;
    case COLOR_HIGHLIGHT: return s.Highlight;
    case COLOR_HIGHLIGHTTEXT: return s.HighlightText;
    case COLOR_INFOBK: return s.InfoBk;
    case COLOR_INFOTEXT: return s.InfoText;
    case COLOR_BTNHIGHLIGHT: return s.ButtonHot;
    default: return GetSysColor(index);
  }
}

// Unselected rows use the system window colours or the scheme's edit colours; a disabled item gets
// gray text even when selected, while its background still shows the selection.
TItemColors TStyleManager::ItemColors(bool selected, bool disabled) {
  const TColorScheme& s = Active();
  COLORREF back = selected ? SysColor(COLOR_HIGHLIGHT) : s.System ? GetSysColor(COLOR_WINDOW) : s.Edit;
  COLORREF text = disabled   ? SysColor(COLOR_GRAYTEXT)
                  : selected ? SysColor(COLOR_HIGHLIGHTTEXT)
                  : s.System ? GetSysColor(COLOR_WINDOWTEXT)
                             : s.EditText;
  return {back, text};
}

// One brush per distinct colour, created on first request and kept for the rest of the process;
// callers get the shared handle and must not delete it.
HBRUSH TStyleManager::Brush(COLORREF c) {
  static std::map<COLORREF, HBRUSH> brushes;
  auto it = brushes.find(c);
  if (it != brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(c);
  brushes.emplace(c, b);
  return b;
}

void TStyleManager::ApplyToWindow(HWND form) {
  using Fn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  // kUseImmersiveDarkMode is the attribute passed to DwmSetWindowAttribute; once any window was
  // made dark, later light schemes also set it, to FALSE, so dark title bars turn light again.
  BOOL dark = Active().Dark ? TRUE : FALSE;
  constexpr DWORD kUseImmersiveDarkMode = 20;
  // A light title bar is what every window starts with: until a dark one was asked for, dwmapi is
  // not even loaded.
  static bool everDarkTitle = false;
  everDarkTitle = everDarkTitle || dark;
  if (everDarkTitle) {
    // Looked up once at run time; without dwmapi or the function only the title bar keeps its
    // colour.
    static const Fn setAttr = [] {
      HMODULE m = LoadLibraryW(L"dwmapi.dll");
      return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, "DwmSetWindowAttribute"))) : nullptr;
    }();
    if (setAttr) setAttr(form, kUseImmersiveDarkMode, &dark, sizeof(dark));
  }
  EnumChildWindows(form, ApplyChild, dark);
  // A hidden form is painted whole when it shows.
  if (IsWindowVisible(form))
    RedrawWindow(form, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_FRAME | RDW_ALLCHILDREN);
}

namespace {

// Paints the two outer pixel rings of a client edge over the system's: the border colour outside
// and, one pixel in, the colour of the field it surrounds.
void PaintClientEdge(HWND wnd, HDC dc, RECT r, const TColorScheme& s) {
  wchar_t cls[16];
  LONG style = GetWindowLongW(wnd, GWL_STYLE);
  bool edit = GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) && lstrcmpiW(cls, L"Edit") == 0;
  // Read-only and disabled edits show the face colour (WM_CTLCOLORSTATIC), others the edit colour.
  COLORREF inner = edit && ((style & ES_READONLY) || (style & WS_DISABLED)) ? s.Face : s.Edit;
  FrameRect(dc, &r, TStyleManager::Brush(s.Border));
  InflateRect(&r, -1, -1);
  FrameRect(dc, &r, TStyleManager::Brush(inner));
}

// A filled triangle centred in r, pointing up or left when first, down or right otherwise; its
// half-width h is a quarter of the shorter side, at least 2, so a 16 x 16 button gives h = 4, a
// triangle 8 px wide and 4 px high.
void PaintArrow(HDC dc, const RECT& r, bool vertical, bool first, COLORREF c) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int h = std::max(2, static_cast<int>(std::min(r.right - r.left, r.bottom - r.top)) / 4);
  POINT p[3];
  if (vertical) {
    int d = first ? -1 : 1;
    p[0] = {cx - h, cy - d * h / 2};
    p[1] = {cx + h, cy - d * h / 2};
    p[2] = {cx, cy + d * (h + 1) / 2};
  } else {
    int d = first ? -1 : 1;
    p[0] = {cx - d * h / 2, cy - h};
    p[1] = {cx - d * h / 2, cy + h};
    p[2] = {cx + d * (h + 1) / 2, cy};
  }
  TPenHandle pen(CreatePen(PS_SOLID, 1, c));
  HGDIOBJ oldPen = SelectObject(dc, pen.Get());
  HGDIOBJ oldBrush = SelectObject(dc, TStyleManager::Brush(c));
  Polygon(dc, p, 3);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// Bar rectangles come in screen pixels and are shifted by the window's origin into window-DC
// coordinates. Hidden or off-screen bars are not painted. An unavailable bar or a disabled window
// gets gray arrows and no thumb; thumb positions are offsets from the bar's start, and the thumb
// is inset 2 px across the bar.
void PaintScrollBar(HWND wnd, HDC dc, const RECT& window, LONG object, const TColorScheme& s) {
  SCROLLBARINFO sbi{};
  sbi.cbSize = sizeof(sbi);
  if (!GetScrollBarInfo(wnd, object, &sbi) || (sbi.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)))
    return;
  RECT bar = sbi.rcScrollBar;
  OffsetRect(&bar, -window.left, -window.top);
  bool vertical = object == OBJID_VSCROLL;
  bool enabled = !(sbi.rgstate[0] & STATE_SYSTEM_UNAVAILABLE) && IsWindowEnabled(wnd);
  FillRect(dc, &bar, TStyleManager::Brush(s.Window));
  int len = vertical ? bar.bottom - bar.top : bar.right - bar.left;
  int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
  // Square arrow buttons, halved when the bar is short: Wine's dxyLineButton holds the thumb's
  // length, not theirs.
  int button = std::min(thickness, len / 2);
  // E.g. a bar 17 px thick and 30 px long gets two buttons of 15 px.
  RECT first = bar, last = bar;
  if (vertical) {
    first.bottom = first.top + button;
    last.top = last.bottom - button;
  } else {
    first.right = first.left + button;
    last.left = last.right - button;
  }
  for (const RECT* r : {&first, &last}) {
    FillRect(dc, r, TStyleManager::Brush(s.Button));
    PaintArrow(dc, *r, vertical, r == &first, enabled ? s.ButtonText : s.GrayText);
  }
  if (enabled && sbi.xyThumbBottom > sbi.xyThumbTop) {
    RECT thumb = bar;
    if (vertical) {
      thumb.top = bar.top + sbi.xyThumbTop;
      thumb.bottom = bar.top + sbi.xyThumbBottom;
      InflateRect(&thumb, -2, 0);
    } else {
      thumb.left = bar.left + sbi.xyThumbTop;
      thumb.right = bar.left + sbi.xyThumbBottom;
      InflateRect(&thumb, 0, -2);
    }
    FillRect(dc, &thumb, TStyleManager::Brush(s.ButtonHot));
  }
}

// What the scroll bars show; 0 without scroll bars.
size_t ScrollState(HWND wnd) {
  // Mixes the style bits and, for each bar that answers, its range, page, position and track
  // position into one value; the OR with 1 keeps any state from being 0, which stands for no bars.
  // RefreshScrollBars repaints when the value differs from the one last painted.
  LONG style = GetWindowLongW(wnd, GWL_STYLE);
  if (!(style & (WS_VSCROLL | WS_HSCROLL))) return 0;
  size_t h = static_cast<size_t>(style & (WS_VSCROLL | WS_HSCROLL | WS_DISABLED));
  for (int bar : {SB_VERT, SB_HORZ}) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_ALL;
    if (!GetScrollInfo(wnd, bar, &si)) continue;
    for (int v : {si.nMin, si.nMax, static_cast<int>(si.nPage), si.nPos, si.nTrackPos})
      h = h * 1000003u ^ static_cast<size_t>(v);
  }
  return h | 1;
}

}  // namespace

// Returns the scroll state it painted so callers can tell later whether the bars changed; 0 under
// the system scheme, when there is neither an edge nor a bar, or when no window DC is available.
size_t TStyleManager::PaintNonClient(HWND wnd) {
  const TColorScheme& s = Active();
  if (s.System) return 0;
  LONG style = GetWindowLongW(wnd, GWL_STYLE);
  bool edge = GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_CLIENTEDGE;
  if (!edge && !(style & (WS_VSCROLL | WS_HSCROLL))) return 0;
  RECT window{};
  GetWindowRect(wnd, &window);
  HDC dc = GetWindowDC(wnd);
  if (!dc) return 0;
  if (edge) PaintClientEdge(wnd, dc, {0, 0, window.right - window.left, window.bottom - window.top}, s);
  if (style & WS_VSCROLL) PaintScrollBar(wnd, dc, window, OBJID_VSCROLL, s);
  if (style & WS_HSCROLL) PaintScrollBar(wnd, dc, window, OBJID_HSCROLL, s);
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    // The corner between the two bars.
    SCROLLBARINFO v{}, h{};
    v.cbSize = h.cbSize = sizeof(v);
    if (GetScrollBarInfo(wnd, OBJID_VSCROLL, &v) && GetScrollBarInfo(wnd, OBJID_HSCROLL, &h)) {
      // The corner takes the vertical bar's columns and the horizontal bar's rows.
      RECT corner{v.rcScrollBar.left, h.rcScrollBar.top, v.rcScrollBar.right, h.rcScrollBar.bottom};
      OffsetRect(&corner, -window.left, -window.top);
      FillRect(dc, &corner, Brush(s.Face));
    }
  }
  ReleaseDC(wnd, dc);
  return ScrollState(wnd);
}

void TStyleManager::PaintComboFrame(HWND wnd) {
  const TColorScheme& s = Active();
  if (s.System) return;
  COMBOBOXINFO info{};
  info.cbSize = sizeof(info);
  if (!GetComboBoxInfo(wnd, &info)) return;
  RECT r{};
  GetClientRect(wnd, &r);
  HDC dc = GetDC(wnd);
  if (!dc) return;
  // The low two style bits are compared, so a drop-down list, whose type value includes
  // CBS_SIMPLE's bit, is not taken for a simple box.
  if ((GetWindowLongW(wnd, GWL_STYLE) & 3) == CBS_SIMPLE) {
    // The sunken edge round the edit, a ring of padding inside it; the list below (a sliver in a
    // box one line high) frames itself.
    RECT edge = info.rcItem, list{};
    // The edit rectangle grown by 3 px each side and clipped to the client area; it stops above
    // the list when the visible list starts below the field.
    InflateRect(&edge, 3, 3);
    IntersectRect(&edge, &edge, &r);
    if (info.hwndList && IsWindowVisible(info.hwndList) && GetWindowRect(info.hwndList, &list)) {
      MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&list), 2);
      if (list.top > info.rcItem.bottom) edge.bottom = std::min(edge.bottom, list.top);
    }
    PaintClientEdge(wnd, dc, edge, s);
    // Two pixels inside the edge, one more ring in the edit colour as padding.
    InflateRect(&edge, -2, -2);
    FrameRect(dc, &edge, Brush(s.Edit));
    ReleaseDC(wnd, dc);
    return;
  }
  bool enabled = IsWindowEnabled(wnd);
  PaintClientEdge(wnd, dc, r, s);
  // An empty rcButton means no button: the item ring then reaches to 2 px from the right edge;
  // otherwise it stops at the button, which gets the pressed or normal button colour and a
  // downward arrow.
  RECT b = info.rcButton;
  // The ring around the item that the system leaves in the window colour.
  RECT item{r.left + 2, r.top + 2, b.right > b.left ? b.left : r.right - 2, r.bottom - 2};
  FrameRect(dc, &item, Brush(s.Edit));
  if (b.right > b.left) {
    FillRect(dc, &b, Brush(info.stateButton & STATE_SYSTEM_PRESSED ? s.ButtonPressed : s.Button));
    PaintArrow(dc, b, true, false, enabled ? s.ButtonText : s.GrayText);
  }
  ReleaseDC(wnd, dc);
}

// painted holds the state last painted, kept by the caller for each window. The bars are painted
// at once after messages that may have made the system redraw them or when their state differs
// from what was painted; control messages with unchanged state post one private message instead,
// marked by a window property so a burst posts only once, and the property goes when that message
// arrives or the window is destroyed.
void TStyleManager::RefreshScrollBars(HWND wnd, UINT msg, size_t& painted) {
  // The control messages of a fill (a list of thousands of rows, a text in pieces) ask for one
  // repaint, posted, not one each.
  static const UINT repaintBars = RegisterWindowMessageW(L"HvRepaintScrollBars");
  static constexpr wchar_t kPending[] = L"HvScrollBarsPending";
  if (msg == repaintBars || msg == WM_NCDESTROY) RemovePropW(wnd, kPending);
  if (Active().System || msg == WM_NCPAINT || msg == WM_NCDESTROY || msg == WM_DESTROY) return;
  size_t state = ScrollState(wnd);
  if (!state) return;
  if (msg == repaintBars) {
    painted = PaintNonClient(wnd);
    return;
  }
  bool mouse = msg == WM_NCLBUTTONDOWN || msg == WM_NCLBUTTONUP || msg == WM_NCMOUSEMOVE || msg == WM_NCMOUSELEAVE ||
               msg == WM_CAPTURECHANGED || msg == WM_SYSCOMMAND || msg == WM_ENABLE;
  // Messages after which the system may have drawn the bars anew in its colours though they show
  // what they showed before: a control that updates its bars while it paints, a text or list that
  // was emptied and filled again within the message.
  // (Not on a move: a form that scrolls moves its controls and then shifts what they showed.)
  bool redrawn = msg == WM_PAINT || msg == WM_SETTEXT || msg == WM_SETREDRAW || msg == WM_KEYDOWN ||
                 msg == WM_CHAR || msg == WM_MOUSEWHEEL || msg == WM_VSCROLL || msg == WM_HSCROLL ||
                 msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP;
  // Control messages: the edit messages of the EM_ range and any message at or above WM_USER.
  const bool control = (msg >= EM_GETSEL && msg <= EM_GETIMESTATUS) || msg >= WM_USER;
  if (mouse || redrawn || painted != state)
    painted = PaintNonClient(wnd);
  else if (control && !GetPropW(wnd, kPending) && PostMessageW(wnd, repaintBars, 0, 0))
    SetPropW(wnd, kPending, reinterpret_cast<HANDLE>(1));
}

// The arrow's half-width a is a quarter of the width, at least 2; a 16 px wide button gives an 8
// px base and a 4 px height, drawn with a null pen so only the brush fills it.
void TStyleManager::DrawSpinButton(HDC dc, const RECT& r, bool up, bool pressed, bool enabled) {
  const TColorScheme& s = Active();
  FillRect(dc, &r, Brush(pressed ? s.ButtonPressed : s.Button));
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2, a = std::max<int>((r.right - r.left) / 4, 2);
  POINT upPts[3] = {{cx - a, cy + a / 2}, {cx + a, cy + a / 2}, {cx, cy - a / 2}};
  POINT downPts[3] = {{cx - a, cy - a / 2}, {cx + a, cy - a / 2}, {cx, cy + a / 2}};
  TSelectObject brush(dc, Brush(enabled ? s.ButtonText : s.GrayText));
  TSelectObject pen(dc, GetStockObject(NULL_PEN));
  Polygon(dc, up ? upPts : downPts, 3);
  FrameRect(dc, &r, Brush(s.Border));
}

// The box is size pixels square at r.left, centred vertically in r. Under the system scheme
// DrawFrameControl draws it; otherwise it is the edit colour framed in the border colour or gray,
// with a three-point tick using a 2 px pen from size 20 up. E.g. size 18 puts the points at (4,9),
// (8,12) and (14,5) from the box's corner.
void TStyleManager::DrawCheckBox(HDC dc, const RECT& r, int size, bool checked, bool enabled) {
  RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, 0, 0};
  box.right = box.left + size;
  box.bottom = box.top + size;
  const TColorScheme& s = Active();
  if (s.System) {
    DrawFrameControl(dc, &box, DFC_BUTTON,
                     DFCS_BUTTONCHECK | DFCS_FLAT | (checked ? DFCS_CHECKED : 0) | (enabled ? 0 : DFCS_INACTIVE));
    return;
  }
  FillRect(dc, &box, Brush(s.Edit));
  FrameRect(dc, &box, Brush(enabled ? s.Border : s.GrayText));
  if (!checked) return;
  // A tick from the left third down to the bottom middle and up to the right.
  int w = size, pen = w >= 20 ? 2 : 1;
  TPenHandle p(CreatePen(PS_SOLID, pen, enabled ? s.EditText : s.GrayText));
  HGDIOBJ old = SelectObject(dc, p.Get());
  POINT pts[3] = {{box.left + w * 2 / 9, box.top + w / 2},
                  {box.left + w * 4 / 9, box.top + w * 7 / 10},
                  {box.left + w * 7 / 9, box.top + w * 3 / 10}};
  Polyline(dc, pts, 3);
  SelectObject(dc, old);
}

void TStyleManager::DrawGrayedCheckBox(HDC dc, const RECT& r, int size, bool enabled) {
  DrawCheckBox(dc, r, size, false, enabled);
  const TColorScheme& s = Active();
  RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, 0, 0};
  // The inset is a quarter of the size, at least 2; e.g. size 13 gives inset 3 and a 7 px square
  // in the text or gray colour.
  const int inset = std::max(size / 4, 2);
  RECT square{box.left + inset, box.top + inset, box.left + size - inset, box.top + size - inset};
  const COLORREF c = s.System ? GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT) : (enabled ? s.EditText : s.GrayText);
  FillRect(dc, &square, Brush(c));
}

}  // namespace hv
