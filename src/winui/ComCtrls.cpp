/*
 * Provides the group box, radio button and radio group, up-down, multi-line edit, tab sheet and
 * page control, and status bar, each over a system control, with sizes given in 96-dpi units and
 * scaled to the form's dpi. Controls that need it override ControlProc, handle a few messages and
 * pass the rest to the base or default procedure; under a non-system colour scheme the up-down,
 * tab strip and status bar paint themselves in TStyleManager's colours. The page control owns its
 * sheets, places them in the tab control's display area and builds a sheet's content only the
 * first time it is shown. The sheets and the status bar hold their place against outside moves by
 * rewriting WM_WINDOWPOSCHANGING, and the radio group owns its buttons and lays them out again
 * when its items or columns change.
 */
#include "winui/ComCtrls.h"

#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Forms.h"
#include "winui/Layout.h"
#include "winui/Styles.h"
#include "winui/Subclass.h"

namespace hv {
namespace {

// A control not yet on a form is measured at the design dpi.
UINT FormDpi(const TControl& c) { return c.Form() ? c.Form()->Dpi() : kDesignDpi; }

// Rewrites a pending move so the window lands on place; clearing SWP_NOMOVE and SWP_NOSIZE makes
// the system apply both the new position and the new size.
void FixPlace(WINDOWPOS& wpos, const RECT& place) {
  wpos.x = place.left;
  wpos.y = place.top;
  wpos.cx = place.right - place.left;
  wpos.cy = place.bottom - place.top;
  wpos.flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
}

}  // namespace

// --- TGroupBox

void TGroupBox::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  TPanel::Create(form, r96, parent);
  TranslateText = true;
  SetText(caption);
}

// The caption is drawn in the form's font, or the stock GUI font when there is no form, so
// measuring and painting use the same font.
HFONT TGroupBox::CaptionFont() const {
  return Form() ? Form()->Font() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

int TGroupBox::NeededWidth() const {
  const std::wstring t = Text();
  // Measured as painted: the box keeps no font of its own.
  return t.empty() ? 0 : GetTextWidth(t, CaptionFont()) + Scale(24, FormDpi(*this));
}

RECT TGroupBox::CaptionRect(HDC dc) const {
  // indent is where the caption starts, and pad is the room left on each side of the text inside
  // the frame's gap.
  int indent = Scale(8, FormDpi(*this)), pad = Scale(2, FormDpi(*this));
  std::wstring text = Text();
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  // With no text the rect has zero width, so PaintFrame cuts no gap into the frame.
  if (text.empty()) return {indent, 0, indent, tm.tmHeight};
  RECT r{0, 0, 0, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  // The gap's height is one text line; its width is the text plus the padding on both sides (a
  // 50-pixel text with pad 2 gives 8..62 at 96 dpi).
  return {indent, 0, indent + r.right + 2 * pad, tm.tmHeight};
}

void TGroupBox::PaintFrame(HDC dc, const RECT& caption) {
  TEXTMETRICW tm{};
  GetTextMetricsW(dc, &tm);
  RECT frame{};
  GetClientRect(Handle(), &frame);
  // The frame's top edge runs at half the line height, through the middle of the caption.
  frame.top = tm.tmHeight / 2;
  const TColorScheme& s = TStyleManager::Active();
  // The frame around the caption's gap.
  int saved = SaveDC(dc);
  // Clipping the caption rect out keeps the frame line from crossing the text; RestoreDC below
  // removes the clip before the text is drawn.
  if (caption.right > caption.left) ExcludeClipRect(dc, caption.left, caption.top, caption.right, caption.bottom);
  if (s.System)
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
  else
    FrameRect(dc, &frame, TStyleManager::Brush(s.Border));
  RestoreDC(dc, saved);
  std::wstring text = Text();
  if (text.empty()) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, TStyleManager::SysColor(IsWindowEnabled(Handle()) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  RECT r = caption;
  DrawTextW(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
}

LRESULT TGroupBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      TPaintDC dc(Handle());
      TSelectObject font(dc.Get(), CaptionFont());
      PaintFrame(dc.Get(), CaptionRect(dc.Get()));
      return 0;
    }
    case WM_SETTEXT:
    case WM_ENABLE:
    // The caption text, its enabled colour and the scheme all change how the box looks, so the
    // whole box is repainted after the base handling.
    case WM_HV_SCHEMECHANGED: {
      LRESULT r = TPanel::ControlProc(msg, wp, lp);
      InvalidateRect(Handle(), nullptr, TRUE);
      return r;
    }
  }
  return TPanel::ControlProc(msg, wp, lp);
}

// --- TRadioButton

void TRadioButton::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent, bool group) {
  CreateWnd(form, parent, WC_BUTTONW, caption,
            WS_VISIBLE | BS_AUTORADIOBUTTON | (group ? WS_GROUP | WS_TABSTOP : 0), 0, r96);
}
int TRadioButton::NeededWidth() const {
  const std::wstring t = Text();
  // The check mark's room is added to the text width so the caption is not cut off.
  return t.empty() ? 0 : TextWidth(Handle(), t) + Scale(kCheckMarkRoom96, FormDpi(*this));
}
bool TRadioButton::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TRadioButton::SetChecked(bool value) {
  SendMessageW(Handle(), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
}
void TRadioButton::HandleCommand(WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

// --- TRadioGroup

void TRadioGroup::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  TGroupBox::Create(form, caption, r96, parent);
}

void TRadioGroup::SetItems(const std::vector<std::wstring>& items) {
  // The handle is taken before the object is released, and the window is destroyed after it.
  for (auto& b : FButtons) {
    HWND h = b->Handle();
    b.reset();
    DestroyWindow(h);
  }
  FButtons.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    auto b = std::make_unique<TRadioButton>();
    // Only the first button gets WS_GROUP and WS_TABSTOP, so the items form one group in the
    // dialog's keyboard navigation; the buttons start with empty bounds and Arrange places them.
    b->Create(*Form(), items[i], {}, Handle(), i == 0);
    // Each button's click is passed on to the group's OnClick, so the owner gets one event
    // whichever item is chosen.
    b->OnClick = [this] {
      if (OnClick) OnClick();
    };
    FButtons.push_back(std::move(b));
  }
  Arrange();
}

std::vector<std::wstring> TRadioGroup::Items() const {
  std::vector<std::wstring> items;
  for (const auto& b : FButtons) items.push_back(b->Text());
  return items;
}

void TRadioGroup::SetColumns(int columns) {
  // At least one column keeps the divisions in Arrange away from zero.
  FColumns = std::clamp(columns, 1, 16);
  Arrange();
}

int TRadioGroup::ItemIndex() const {
  for (size_t i = 0; i < FButtons.size(); ++i)
    if (FButtons[i]->Checked()) return static_cast<int>(i);
  // -1 when no button is checked.
  return -1;
}

void TRadioGroup::SetItemIndex(int index) {
  // Any index outside the items, -1 included, leaves every button unchecked.
  for (size_t i = 0; i < FButtons.size(); ++i) FButtons[i]->SetChecked(static_cast<int>(i) == index);
}

void TRadioGroup::Arrange() {
  if (FButtons.empty()) return;
  // Items run down the first column, then the next; rows share the height below the caption.
  constexpr int kMargin96 = 8, kBottom96 = 4, kRow96 = 20;
  int n = static_cast<int>(FButtons.size());
  // Rows are rounded up: 5 items in 2 columns give 3 rows, so items 0..2 fill the first column and
  // items 3 and 4 the second.
  int rows = (n + FColumns - 1) / FColumns;
  // Each column gets an equal share of the width inside the margins: a 200-unit box in 2 columns
  // gives (200 - 16) / 2 = 92.
  int width = std::max(0, Bounds96.Width - 2 * kMargin96) / FColumns;
  int height = std::max(0, Bounds96.Height - kContentTop96 - kBottom96);
  // A row is never shorter than one button; each button is centred vertically in its row and made
  // 4 units narrower than its column.
  int rowHeight = std::max(kRow96, height / rows);
  UINT dpi = FormDpi(*this);
  for (int i = 0; i < n; ++i) {
    int col = i / rows, row = i % rows;
    TRect96 r{kMargin96 + col * width, kContentTop96 + row * rowHeight + (rowHeight - kRow96) / 2, width - 4, kRow96};
    auto& b = *FButtons[static_cast<size_t>(i)];
    // Bounds96 keeps the unscaled place, and SetBounds applies it scaled to the form's dpi.
    b.Bounds96 = r;
    b.SetBounds(Scale(r.Left, dpi), Scale(r.Top, dpi), Scale(r.Width, dpi), Scale(r.Height, dpi));
  }
}

// --- TUpDown

void TUpDown::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  CreateWnd(form, parent, UPDOWN_CLASSW, L"",
            WS_VISIBLE | UDS_SETBUDDYINT | UDS_ARROWKEYS | UDS_NOTHOUSANDS | UDS_HOTTRACK, 0, r96);
  SetRange(0, 100);
}

LRESULT TUpDown::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Under the system style the control draws itself; only other schemes get the drawing below.
  if (msg != WM_PAINT || TStyleManager::IsSystemStyle()) return DefProc(msg, wp, lp);
  TPaintDC dc(Handle());
  RECT client{};
  GetClientRect(Handle(), &client);
  // The half under the mouse while the control holds the capture is the pressed one.
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(Handle(), &pt);
  const bool held = GetCapture() == Handle() && PtInRect(&client, pt);
  const bool enabled = IsWindowEnabled(Handle());
  RECT halves[2] = {client, client};
  // The client splits at half its height; the upper half, drawn with i == 0, is the up arrow.
  halves[0].bottom = halves[1].top = client.bottom / 2;
  for (int i = 0; i < 2; ++i)
    TStyleManager::DrawSpinButton(dc.Get(), halves[i], i == 0, held && PtInRect(&halves[i], pt), enabled);
  return 0;
}

void TUpDown::SetAssociate(TControl* edit) {
  // The position is read before the buddy changes and set again after it, so attaching an edit
  // keeps the current value.
  int pos = Position();
  SendMessageW(Handle(), UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit ? edit->Handle() : nullptr), 0);
  SetPosition(pos);
}

int TUpDown::Min() const {
  int lo = 0, hi = 0;
  SendMessageW(Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  return lo;
}

int TUpDown::Max() const {
  int lo = 0, hi = 0;
  SendMessageW(Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  return hi;
}

void TUpDown::SetRange(int min, int max) {
  // The old position is set again after the new range is applied, and SetPosition clamps it into
  // that range.
  int pos = Position();
  SendMessageW(Handle(), UDM_SETRANGE32, static_cast<WPARAM>(min), static_cast<LPARAM>(max));
  SetPosition(pos);
}

int TUpDown::Position() const {
  BOOL error = FALSE;
  int pos = static_cast<int>(SendMessageW(Handle(), UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)));
  return pos;
}

void TUpDown::SetPosition(int value) {
  int lo = 0, hi = 0;
  SendMessageW(Handle(), UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
  // The control allows a range whose minimum is above its maximum, so the bounds are ordered
  // before clamping: a range of 100..0 clamps to 0..100.
  if (lo > hi) std::swap(lo, hi);
  SendMessageW(Handle(), UDM_SETPOS32, 0, std::clamp(value, lo, hi));
}

void TUpDown::SetIncrement(int value) {
  // A step below 1 is raised to 1; the single acceleration entry applies that step from the first
  // moment the button is held.
  FIncrement = std::max(1, value);
  UDACCEL accel{0, static_cast<UINT>(FIncrement)};
  SendMessageW(Handle(), UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
}

bool TUpDown::HandleNotify(const NMHDR& nm, LRESULT& result) {
  if (nm.code != UDN_DELTAPOS) return false;
  // The step is made here, so that OnClick sees the new position.
  const auto& ud = reinterpret_cast<const NMUPDOWN&>(nm);
  // The step is FIncrement in the clicked direction, and SetPosition clamps the result: from 98
  // with a step of 5 in 0..100, up gives 100.
  int step = ud.iDelta > 0 ? FIncrement : -FIncrement;
  SetPosition(Position() + step);
  // A nonzero result for UDN_DELTAPOS cancels the control's own change, so the position moves by
  // FIncrement only once.
  result = TRUE;
  if (OnClick) OnClick(ud.iDelta > 0);
  return true;
}

// --- TMemo

void TMemo::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  DWORD style = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL;
  // Without word wrap the edit scrolls sideways instead of breaking long lines.
  if (!WordWrap) style |= WS_HSCROLL | ES_AUTOHSCROLL;
  // ES_WANTRETURN is set only for a writable memo, so Enter starts a new line there rather than
  // reaching the dialog.
  style |= ReadOnly ? ES_READONLY : ES_WANTRETURN;
  CreateWnd(form, parent, WC_EDITW, L"", style, WS_EX_CLIENTEDGE, r96);
  // A limit of 0 lifts the edit's default text limit.
  SendMessageW(Handle(), EM_SETLIMITTEXT, 0, 0);
}

TMemo::~TMemo() {
  if (!FFont) return;
  // With the name empty, the WM_SETFONT below reaches the edit's own handling in ControlProc, so
  // the edit holds the stock font before FFont is destroyed with the object.
  FFontName.clear();  // the edit lets go of the font before it is deleted
  if (Handle()) SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
}

void TMemo::SetFont(std::wstring_view name, int pointSize, bool bold, bool italic) {
  FFontName = name;
  FFontSize = pointSize;
  FBold = bold;
  FItalic = italic;
  // The font handle in this message is ignored: a non-empty name makes ControlProc build the font,
  // while an empty one passes a null font on to the edit.
  SendMessageW(Handle(), WM_SETFONT, 0, TRUE);
}

void TMemo::BuildFont() {
  LOGFONTW lf{};
  // The point size becomes a negative character height in pixels at the form's dpi: 10 points at
  // 144 dpi gives -20.
  lf.lfHeight = -MulDiv(FFontSize, static_cast<int>(FormDpi(*this)), 72);
  lf.lfWeight = FBold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = FItalic;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, FFontName.c_str(), LF_FACESIZE);
  TFontHandle font(CreateFontIndirectW(&lf));
  // If the font cannot be made, the edit keeps the font it has.
  if (!font) return;
  std::swap(FFont, font);  // the old font goes once the edit uses the new one
  DefProc(WM_SETFONT, reinterpret_cast<WPARAM>(FFont.Get()), TRUE);
}

int TMemo::LineCount() const { return static_cast<int>(SendMessageW(Handle(), EM_GETLINECOUNT, 0, 0)); }

std::wstring TMemo::Line(int index) const {
  // A line number outside the text gives -1 here and an empty result.
  int start = LineIndex(index);
  if (start < 0) return {};
  int len = static_cast<int>(SendMessageW(Handle(), EM_LINELENGTH, static_cast<WPARAM>(start), 0));
  // EM_GETLINE reads the buffer's size from its first WORD, so the buffer holds at least two
  // characters even for an empty line; a 5-character line gets a 6-character buffer holding 6.
  std::wstring s(static_cast<size_t>(std::max(len, 1)) + 1, L'\0');
  *reinterpret_cast<WORD*>(s.data()) = static_cast<WORD>(std::min<size_t>(s.size(), 0xFFFF));
  // EM_GETLINE takes the line number, while EM_LINELENGTH above took the line's first character
  // index.
  int n = static_cast<int>(
      SendMessageW(Handle(), EM_GETLINE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data())));
  // The copied count is clamped to the line's length, which drops the size WORD's leftover on an
  // empty line.
  s.resize(static_cast<size_t>(std::clamp(n, 0, len)));
  return s;
}

int TMemo::SelStart() const {
  DWORD start = 0, end = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(start);
}

int TMemo::SelLength() const {
  DWORD start = 0, end = 0;
  SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(end - start);
}

void TMemo::SetSel(int start, int length) {
  SendMessageW(Handle(), EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(start + length));
}

std::wstring TMemo::SelText() const {
  std::wstring text = Text();
  // The start is clamped to the text's end, and substr cuts a length past the end short.
  size_t start = std::min<size_t>(static_cast<size_t>(SelStart()), text.size());
  return text.substr(start, static_cast<size_t>(SelLength()));
}

int TMemo::LineFromChar(int pos) const {
  return static_cast<int>(SendMessageW(Handle(), EM_LINEFROMCHAR, static_cast<WPARAM>(pos), 0));
}
int TMemo::LineIndex(int line) const {
  return static_cast<int>(SendMessageW(Handle(), EM_LINEINDEX, static_cast<WPARAM>(line), 0));
}
int TMemo::FirstVisibleLine() const {
  return static_cast<int>(SendMessageW(Handle(), EM_GETFIRSTVISIBLELINE, 0, 0));
}
// EM_LINESCROLL scrolls by a count of lines, so the target is turned into a distance from the
// first visible line.
void TMemo::ScrollToLine(int line) { SendMessageW(Handle(), EM_LINESCROLL, 0, line - FirstVisibleLine()); }
void TMemo::ScrollCaret() { SendMessageW(Handle(), EM_SCROLLCARET, 0, 0); }

LRESULT TMemo::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFONT:
      // Without a font name of its own the memo leaves the font to the edit.
      if (FFontName.empty()) break;
      BuildFont();  // own font, made again for the form's dpi
      return 0;
    case WM_KEYUP: {
      LRESULT r = DefProc(msg, wp, lp);
      if (OnKeyUp) OnKeyUp(static_cast<WORD>(wp));
      return r;
    }
    case WM_LBUTTONDOWN: {
      LRESULT r = DefProc(msg, wp, lp);
      if (OnMouseDown) OnMouseDown();
      return r;
    }
  }
  return DefProc(msg, wp, lp);
}

// --- TTabSheet

LRESULT TTabSheet::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // Once a sheet belongs to a page control, any move or resize from outside is turned into its
    // FPlace, which the page control's Arrange sets.
    case WM_WINDOWPOSCHANGING: {
      // The page control places its pages; the form's layout does not.
      auto& wpos = *reinterpret_cast<WINDOWPOS*>(lp);
      if (FPageControl && (!(wpos.flags & SWP_NOMOVE) || !(wpos.flags & SWP_NOSIZE))) FixPlace(wpos, FPlace);
      break;
    }
    case WM_SETTEXT: {
      LRESULT r = TPanel::ControlProc(msg, wp, lp);
      // The tab's caption follows the sheet's text after the sheet has stored it.
      if (FPageControl) FPageControl->SetTabText(FIndex, Text());
      return r;
    }
  }
  return TPanel::ControlProc(msg, wp, lp);
}

void TTabSheet::EnsureContent() {
  if (!FMakeContent) return;
  // The builder is moved out and cleared before it runs, so it runs once even if it leads back
  // here.
  auto make = std::move(FMakeContent);
  FMakeContent = nullptr;
  // The form's control list before the call marks where the page's new controls start; from there
  // they are passed to AdoptControls with this page.
  const size_t first = Form()->Controls().size();
  make(Handle());
  Form()->AdoptControls(Handle(), first);
}

// --- TPageControl

LRESULT TPageControl::TabSubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, void* data) {
  // data is the page control that installed the subclass in Create.
  auto* self = static_cast<TPageControl*>(data);
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(wnd, &r);
      // Returning 1 tells the system the background is already erased.
      FillRect(reinterpret_cast<HDC>(wp), &r, TStyleManager::Brush(TStyleManager::SysColor(COLOR_BTNFACE)));
      return 1;
    }
    case WM_PAINT:
      // The system draws the frames in light colours: in a dark scheme the control draws itself.
      if (TStyleManager::IsSystemStyle()) break;
      // An exception must not leave a window procedure, so it is handed to the application's
      // handler.
      try {
        TPaintDC dc(wnd);
        self->PaintDarkTabs(dc.Get());
      } catch (...) {
        Application().HandleException();
      }
      return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_UPDATEUISTATE: {
      try {
        if (msg == WM_SETFOCUS && self->Form()) self->Form()->ShowFocused(wnd);
      } catch (...) {
        Application().HandleException();
      }
      LRESULT r = CallPreviousProc(wnd, msg, wp, lp);
      // The tab strip is repainted after the focus or keyboard-cue state changes, since DrawTab
      // draws the focus mark and the underlined prefixes from that state.
      InvalidateRect(wnd, nullptr, FALSE);
      return r;
    }
  }
  return CallPreviousProc(wnd, msg, wp, lp);
}

void TPageControl::Create(TForm& form, const TRect96& r96, HWND parent) {
  TPanel::Create(form, r96, parent);
  // TCS_OWNERDRAWFIXED makes the tab control send WM_DRAWITEM for each tab to this panel, where
  // DrawTab paints it; the zero size is replaced by Arrange.
  FTab = CreateWindowExW(0, WC_TABCONTROLW, L"",
                         WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP | TCS_OWNERDRAWFIXED | TCS_FOCUSONBUTTONDOWN,
                         0, 0, 0, 0, Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  SetSubclass(FTab, TabSubclassProc, this);
  SendMessageW(FTab, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
  Arrange();
}

TTabSheet& TPageControl::AddPage(std::wstring_view caption, std::function<void(HWND page)> makeContent) {
  auto sheet = std::make_unique<TTabSheet>();
  TTabSheet& s = *sheet;
  s.FPageControl = this;
  // The index is taken before the sheet is added, so the first page gets 0 and it matches the tab
  // inserted below.
  s.FIndex = PageCount();
  s.FMakeContent = std::move(makeContent);
  FPages.push_back(std::move(sheet));
  std::wstring text(caption);
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  // The caption is copied because the item takes a writable text pointer.
  item.pszText = text.data();
  SendMessageW(FTab, TCM_INSERTITEMW, static_cast<WPARAM>(s.FIndex), reinterpret_cast<LPARAM>(&item));
  // The sheet is a child of the panel with empty bounds; Arrange gives it the display area.
  s.TPanel::Create(*Form(), {}, Handle());
  s.TranslateText = true;
  // The sheet already knows its page control, so this text also reaches the tab through
  // WM_SETTEXT.
  s.SetText(caption);
  // The tabs come first in the tab order; their window leaves the page area to the pages.
  SetWindowPos(FTab, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The first page added becomes the active one.
  if (FActive < 0) FActive = 0;
  Arrange();
  // The sheet is held through a unique pointer in FPages, so this reference stays valid as more
  // pages are added.
  return s;
}

void TPageControl::SetActivePageIndex(int index) {
  // An index outside the pages is ignored; setting the page here calls neither OnChanging nor
  // OnChange.
  if (index < 0 || index >= PageCount()) return;
  FActive = index;
  SendMessageW(FTab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  Arrange();
}

void TPageControl::SetTabsVisible(bool value) {
  FTabsVisible = value;
  Arrange();
}

void TPageControl::SetTabText(int index, const std::wstring& text) {
  std::wstring s = text;
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = s.data();
  SendMessageW(FTab, TCM_SETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  Arrange();
}

int TPageControl::NeededWidth() const {
  if (!FTab || !FTabsVisible || FPages.empty()) return 0;
  // Tab widths follow their texts; the header row needs the sum and the frame beside it.
  int need = Scale(6, FormDpi(*this));
  // At 96 dpi two tabs with texts 40 and 60 pixels wide need 6 + 54 + 74 = 134 pixels.
  for (const auto& p : FPages) need += TextWidth(FTab, p->Text()) + Scale(14, FormDpi(*this));
  return need;
}

void TPageControl::Arrange() {
  if (!Handle() || !FTab) return;
  RECT rc{};
  GetClientRect(Handle(), &rc);
  TPlacingScope placing;
  // The tab control covers the whole client area; the pages go into its display area.
  PlaceControls({{FTab, rc}});
  ShowWindow(FTab, FTabsVisible ? SW_SHOWNA : SW_HIDE);
  RECT page = rc;
  if (FTabsVisible) {
    // TCM_ADJUSTRECT with FALSE shrinks the client rect to the display area below the tabs.
    SendMessageW(FTab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    using TRegion = TUniqueHandle<TGdiObjectTraits<HRGN>>;
    TRegion outside(CreateRectRgn(0, 0, rc.right, rc.bottom));
    TRegion inside(CreateRectRgn(page.left, page.top, page.right, page.bottom));
    // The tab window's region is its area minus the display area, so it neither paints over nor
    // takes clicks from the pages there.
    CombineRgn(outside.Get(), outside.Get(), inside.Get(), RGN_DIFF);
    // Once SetWindowRgn succeeds the system owns the region; otherwise the handle deletes it.
    if (SetWindowRgn(FTab, outside.Get(), TRUE)) outside.Release();  // the window owns it now
  }
  if (FActive >= 0 && SendMessageW(FTab, TCM_GETCURSEL, 0, 0) != FActive)
    SendMessageW(FTab, TCM_SETCURSEL, static_cast<WPARAM>(FActive), 0);
  std::vector<TControlPlace> pages;
  // Each sheet stores its place before it is placed, so its WM_WINDOWPOSCHANGING lets the move
  // through unchanged.
  for (auto& p : FPages) {
    p->FPlace = page;
    pages.push_back({p->Handle(), page});
  }
  PlaceControls(pages);
  for (auto& p : FPages) {
    bool show = p->FIndex == FActive;
    if (show) p->EnsureContent();
    if (show != p->Visible()) {
      // Keep the focus out of a page that hides.
      if (!show && IsChild(p->Handle(), GetFocus())) ::SetFocus(FTabsVisible ? FTab : Handle());
      p->SetVisible(show);
    }
  }
}

void TPageControl::DrawTab(HDC dc, int index, const RECT& rect) {
  bool selected = index == FActive;
  const TColorScheme& s = TStyleManager::Active();
  // Under the system scheme every tab uses the system face colour; otherwise the selected tab
  // takes the page's face colour and the others the button colour.
  COLORREF bk = s.System ? GetSysColor(COLOR_BTNFACE) : selected ? s.Face : s.Button;
  FillRect(dc, &rect, TStyleManager::Brush(bk));
  wchar_t buf[256] = L"";
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buf;
  // The caption is read back from the tab control; text past 255 characters is cut off.
  item.cchTextMax = static_cast<int>(std::size(buf));
  SendMessageW(FTab, TCM_GETITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, TStyleManager::SysColor(IsWindowEnabled(FTab) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  LRESULT ui = SendMessageW(FTab, WM_QUERYUISTATE, 0, 0);
  RECT r = rect;
  // Accelerator prefixes are hidden while the window's keyboard cues are off.
  DrawTextW(dc, buf, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | ((ui & UISF_HIDEACCEL) ? DT_HIDEPREFIX : 0));
  if (GetFocus() == FTab && index == SendMessageW(FTab, TCM_GETCURFOCUS, 0, 0) && !(ui & UISF_HIDEFOCUS)) {
    // The focus mark around the caption, as the system draws it.
    RECT f{};
    DrawTextW(dc, buf, -1, &f, DT_SINGLELINE | DT_CALCRECT);
    int w = f.right - f.left, h = f.bottom - f.top, pad = Scale(2, FormDpi(*this));
    // The mark is centred on the tab like the caption, with pad pixels on each side and half of
    // pad above and below.
    f.left = (rect.left + rect.right - w) / 2 - pad;
    f.right = f.left + w + 2 * pad;
    f.top = (rect.top + rect.bottom - h) / 2 - pad / 2;
    f.bottom = f.top + h + pad;
    // Fixed black and white make the dotted mark look the same whatever colour the caption was
    // drawn in.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    DrawFocusRect(dc, &f);
  }
}

void TPageControl::PaintDarkTabs(HDC dc) {
  const TColorScheme& s = TStyleManager::Active();
  RECT rc{};
  GetClientRect(FTab, &rc);
  FillRect(dc, &rc, TStyleManager::Brush(s.Face));
  TSelectObject font(dc, reinterpret_cast<HFONT>(SendMessageW(FTab, WM_GETFONT, 0, 0)));
  HBRUSH border = TStyleManager::Brush(s.Border);
  RECT body = rc;
  int n = static_cast<int>(SendMessageW(FTab, TCM_GETITEMCOUNT, 0, 0));
  RECT sel{};
  auto draw = [&](int i, RECT r) {
    DrawTab(dc, i, r);
    RECT edges[] = {{r.left, r.top, r.right, r.top + 1}, {r.left, r.top, r.left + 1, r.bottom},
                    {r.right - 1, r.top, r.right, r.bottom}};
    for (const RECT& e : edges) FillRect(dc, &e, border);
  };
  for (int i = 0; i < n; ++i) {
    RECT r{};
    SendMessageW(FTab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    // The page body starts below the lowest tab.
    body.top = std::max(body.top, r.bottom);
    if (i != FActive) {
      draw(i, r);
      continue;
    }
    // The selected tab is widened and raised by 2 pixels and drawn after the others, so it covers
    // the edges of its neighbours.
    InflateRect(&r, 2, 0);  // the selected tab stands out over its neighbours, as the system draws it
    r.top -= 2;
    sel = r;
  }
  // sel stays empty when no tab matches FActive, and then no selected tab is drawn.
  if (sel.right > sel.left) draw(FActive, sel);
  FrameRect(dc, &body, border);
  if (sel.right > sel.left) {
    // The body's top border is erased under the selected tab, leaving one pixel at each end so the
    // tab's side lines meet the frame.
    RECT gap{sel.left + 1, body.top, sel.right - 1, body.top + 1};  // the selected tab opens into its page
    FillRect(dc, &gap, TStyleManager::Brush(s.Face));
  }
}

LRESULT TPageControl::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NOTIFY: {
      auto& nm = *reinterpret_cast<NMHDR*>(lp);
      if (nm.hwndFrom != FTab) break;
      // A nonzero reply to TCN_SELCHANGING keeps the current tab; OnChanging returning false
      // vetoes the change.
      if (nm.code == TCN_SELCHANGING) return OnChanging && !OnChanging() ? TRUE : FALSE;
      if (nm.code == TCN_SELCHANGE) {
        // The new page is taken from the control, the pages are shown and hidden, and only then is
        // OnChange called.
        FActive = static_cast<int>(SendMessageW(FTab, TCM_GETCURSEL, 0, 0));
        Arrange();
        if (OnChange) OnChange();
      }
      return 0;
    }
    case WM_DRAWITEM: {
      auto& di = *reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (di.hwndItem != FTab) break;
      DrawTab(di.hDC, static_cast<int>(di.itemID), di.rcItem);
      return TRUE;
    }
    case WM_SIZE:
      Arrange();
      return 0;
    case WM_SETFONT:
      if (FTab) SendMessageW(FTab, WM_SETFONT, wp, lp);
      Arrange();
      return 0;
    case WM_HV_SCHEMECHANGED:
      if (FTab) {
        // Empty theme names turn off visual styles for a nonzero wp; null names bring the theme
        // back.
        wp ? SetWindowTheme(FTab, L"", L"") : SetWindowTheme(FTab, nullptr, nullptr);
        InvalidateRect(FTab, nullptr, TRUE);
      }
      return 0;
  }
  return TPanel::ControlProc(msg, wp, lp);
}

// --- TStatusBar

void TStatusBar::Create(TForm& form, HWND parent, bool sizeGrip) {
  TranslateText = false;
  // CCS_NOPARENTALIGN and CCS_NORESIZE keep the bar from placing itself; Realign and
  // WM_WINDOWPOSCHANGING keep it along the parent's bottom.
  CreateWnd(form, parent, STATUSCLASSNAMEW, L"",
            WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER | (sizeGrip ? SBARS_SIZEGRIP : 0), 0,
            {0, 0, 0, kHeight96});
  // The bar takes the current scheme's look from the start.
  SendMessageW(Handle(), WM_HV_SCHEMECHANGED, TStyleManager::Active().Dark, 0);
  SetPanels({-1});
  Realign();
}

void TStatusBar::SetPanels(const std::vector<int>& widths96) {
  // No widths means one panel across the whole bar.
  FWidths96 = widths96.empty() ? std::vector<int>{-1} : widths96;
  FTexts.resize(FWidths96.size());
  ApplyParts();
}

void TStatusBar::ApplyParts() {
  std::vector<int> edges;
  int x = 0;
  for (int w : FWidths96) {
    // Widths become cumulative right edges at the form's dpi, with -1 meaning up to the bar's end:
    // {100, -1} at 144 dpi gives {150, -1}.
    x = w < 0 ? -1 : x + Scale(w, FormDpi(*this));
    edges.push_back(x);
  }
  SendMessageW(Handle(), SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (size_t i = 0; i < FTexts.size(); ++i)
    SendMessageW(Handle(), SB_SETTEXTW, i | SBT_OWNERDRAW, static_cast<LPARAM>(i));
}

void TStatusBar::SetPanelText(int index, std::wstring_view text) {
  // An index outside the panels is ignored.
  if (index < 0 || index >= PanelCount()) return;
  FTexts[static_cast<size_t>(index)] = text;
  RECT r{};
  SendMessageW(Handle(), SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  // Only that panel's rect is repainted.
  InvalidateRect(Handle(), &r, TRUE);
}

std::wstring TStatusBar::PanelText(int index) const {
  return index >= 0 && index < PanelCount() ? FTexts[static_cast<size_t>(index)] : std::wstring();
}

void TStatusBar::Realign() {
  RECT pr{};
  GetClientRect(GetParent(Handle()), &pr);
  // The bar fills the parent's width along its bottom, kHeight96 tall at the form's dpi.
  PlaceControls({{Handle(), {0, pr.bottom - Scale(kHeight96, FormDpi(*this)), pr.right, pr.bottom}}});
}

bool TStatusBar::HandleDrawItem(const DRAWITEMSTRUCT& di) {
  std::wstring text = PanelText(static_cast<int>(di.itemID));
  FillRect(di.hDC, &di.rcItem, TStyleManager::Brush(TStyleManager::SysColor(COLOR_BTNFACE)));
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, TStyleManager::SysColor(COLOR_BTNTEXT));
  RECT r = di.rcItem;
  r.left += Scale(2, FormDpi(*this));
  DrawTextW(di.hDC, text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  return true;
}

// The system draws the panels' sunken edges and the size grip in light colours whatever the
// background: in a dark scheme the bar paints itself, a line in the border colour along its top
// and between the panels.
void TStatusBar::PaintDark() {
  const TColorScheme& s = TStyleManager::Active();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(Handle(), &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  FillRect(dc, &client, TStyleManager::Brush(s.Face));
  RECT top{client.left, client.top, client.right, client.top + 1};
  FillRect(dc, &top, TStyleManager::Brush(s.Border));
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
  const UINT dpi = FormDpi(*this);
  int left = client.left;
  for (int i = 0; i < PanelCount(); ++i) {
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_STATIC;
    di.itemID = static_cast<UINT>(i);
    di.hwndItem = Handle();
    di.hDC = dc;
    RECT& r = di.rcItem;
    const int width96 = FWidths96[static_cast<size_t>(i)];
    // Panel rects follow the same widths as ApplyParts, starting below the top line; a negative
    // width takes the rest of the bar.
    r = {left, client.top + 1, width96 < 0 ? client.right : left + Scale(width96, dpi), client.bottom};
    left = r.right;
    if (i + 1 < PanelCount()) {  // a line between panels
      RECT line{r.right - 1, r.top, r.right, r.bottom};
      FillRect(dc, &line, TStyleManager::Brush(s.Border));
      // The panel is narrowed by the line so its text background does not cover it.
      --r.right;
    }
    HandleDrawItem(di);
  }
  SelectObject(dc, oldFont);
  if (GetWindowLongW(Handle(), GWL_STYLE) & SBARS_SIZEGRIP) {
    // Three diagonal rows of dots in the corner.
    const int dot = Scale(2, dpi), step = dot * 2;
    for (int row = 0; row < 3; ++row)
      for (int k = 0; k <= row; ++k) {
        // Dots on one row share a diagonal: row 0 has one dot, row 2 three, six in all; at 96 dpi
        // the first sits 4 pixels in from the right and bottom.
        RECT d{client.right - (k + 1) * step, client.bottom - (row - k + 1) * step, 0, 0};
        d.right = d.left + dot;
        d.bottom = d.top + dot;
        FillRect(dc, &d, TStyleManager::Brush(s.GrayText));
      }
  }
  EndPaint(Handle(), &ps);
}

LRESULT TStatusBar::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_WINDOWPOSCHANGING: {
      auto& wpos = *reinterpret_cast<WINDOWPOS*>(lp);
      // Calls that neither move nor resize pass through; any other move is turned into the bottom
      // strip of the parent's client area.
      if ((wpos.flags & SWP_NOMOVE) && (wpos.flags & SWP_NOSIZE)) break;
      RECT pr{};
      GetClientRect(GetParent(Handle()), &pr);
      int h = Scale(kHeight96, FormDpi(*this));
      FixPlace(wpos, {0, pr.bottom - h, pr.right, pr.bottom});
      break;
    }
    case WM_SETFONT: {
      LRESULT r = DefProc(msg, wp, lp);
      // After the default handling, the panel edges and the bar's strip are set again at the
      // form's current dpi.
      ApplyParts();
      Realign();
      return r;
    }
    case WM_PAINT:
      if (TStyleManager::IsSystemStyle()) break;
      PaintDark();
      return 0;
    case WM_HV_SCHEMECHANGED:
      // A nonzero wp, as Create sends for a dark scheme, turns off visual styles and sets the face
      // colour as background; zero restores the theme and the default colour.
      wp ? SetWindowTheme(Handle(), L"", L"") : SetWindowTheme(Handle(), nullptr, nullptr);
      SendMessageW(Handle(), SB_SETBKCOLOR, 0,
                   static_cast<LPARAM>(wp ? TStyleManager::Active().Face : static_cast<COLORREF>(CLR_DEFAULT)));
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
  }
  return DefProc(msg, wp, lp);
}

}  // namespace hv
