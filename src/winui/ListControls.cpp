/*
 * Wraps the standard Win32 combo box, list box, list view and tree view controls. Each wrapper
 * builds its window from its style fields in Create and reads and writes items by sending messages
 * to that window, so item text, data and selection live in the control itself. The exceptions are
 * TCheckListBox, which keeps one check state per item in FChecks in step with the list, and
 * TListView, whose design column widths are rescaled whenever the font changes. Notifications
 * arrive through HandleCommand, HandleNotify and HandleDrawItem and are passed on to the On...
 * callbacks. Owner-drawn items and the dark scheme share DrawListItem, DarkSelectionDraw and the
 * header painter.
 */
#include "winui/ListControls.h"

#include <windowsx.h>

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/Forms.h"
#include "winui/Layout.h"
#include "winui/Styles.h"
#include "winui/Subclass.h"

namespace hv {
namespace {

// Asks for the text length first and allocates one extra character for the terminator the control
// writes. A negative length (an index out of range) or a failed read gives an empty string.
std::wstring ListText(HWND wnd, UINT lenMsg, UINT textMsg, int index) {
  LRESULT n = SendMessageW(wnd, lenMsg, static_cast<WPARAM>(index), 0);
  if (n < 0) return {};
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  n = SendMessageW(wnd, textMsg, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.data()));
  s.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return s;
}

// Ordinal comparison that ignores case; the last argument TRUE asks CompareStringOrdinal to ignore
// case.
bool SameText(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// A control not yet on a form is scaled as if at the design dpi.
UINT FormDpi(const TControl& c) { return c.Form() ? c.Form()->Dpi() : kDesignDpi; }

}  // namespace

// Fills the whole item rectangle first, so unselected items also lose any earlier highlight. The
// text starts textLeft pixels in, which leaves room for a check box. It is drawn on one line,
// clipped with an ellipsis, and "&" is shown as it is.
void DrawListItem(const DRAWITEMSTRUCT& di, std::wstring_view text, int textLeft) {
  TItemColors c = TStyleManager::ItemColors(di.itemState & ODS_SELECTED, di.itemState & ODS_DISABLED);
  FillRect(di.hDC, &di.rcItem, TStyleManager::Brush(c.Back));
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, c.Text);
  RECT r = di.rcItem;
  r.left += textLeft;
  // The leading space keeps the text off the item's left edge.
  std::wstring t = L" " + std::wstring(text);
  DrawTextW(di.hDC, t.c_str(), static_cast<int>(t.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  // ODS_NOFOCUSRECT is set when the focus rectangle should be hidden, for example before keyboard
  // use.
  if ((di.itemState & ODS_FOCUS) && !(di.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(di.hDC, &di.rcItem);
}

// --- TComboBox

void TComboBox::Create(TForm& form, TComboBoxStyle style, const TRect96& r96, HWND parent) {
  // Item texts are user data, so they are not translated.
  TranslateText = false;
  FStyle = style;
  // The first creation passes place=false, so the window keeps the z-order in which it was
  // created.
  MakeWindow(form, r96, parent, false, nullptr);
}

// Creates the window again from FStyle and then restores what the window itself does not keep: the
// drop-down count, owner-draw item heights and scheme colours. Any window the control already has
// is destroyed first, so callers must save its items and state beforehand, as SetStyle does.
void TComboBox::MakeWindow(TForm& form, const TRect96& r96, HWND parent, bool place, HWND after) {
  DWORD style = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL;
  switch (FStyle) {
    case TComboBoxStyle::csDropDown: style |= CBS_DROPDOWN | CBS_AUTOHSCROLL; break;
    case TComboBoxStyle::csSimple: style |= CBS_SIMPLE | CBS_AUTOHSCROLL; break;
    case TComboBoxStyle::csDropDownList: style |= CBS_DROPDOWNLIST; break;
    case TComboBoxStyle::csOwnerDrawFixed:
    // Both owner-draw styles map to the fixed-height owner-drawn list. Strings are kept so that
    // Item and CB_GETLBTEXT keep working.
    case TComboBoxStyle::csOwnerDrawVariable: style |= CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS; break;
  }
  if (Handle()) DestroyWindow(Handle());
  CreateWnd(form, parent, WC_COMBOBOXW, L"", style, 0, r96);
  // With place set, the new window goes after the given window in the z-order, which keeps its tab
  // position among its siblings.
  if (place) SetWindowPos(Handle(), after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SendMessageW(Handle(), CB_SETMINVISIBLE, static_cast<WPARAM>(FDropDownCount), 0);
  ApplyItemHeights();
  // The same message a scheme change sends, so a new window starts with the active scheme's
  // colours.
  SendMessageW(Handle(), WM_HV_SCHEMECHANGED, TStyleManager::Active().Dark, 0);
  if (FStyle == TComboBoxStyle::csSimple) {
    RECT r{};
    GetWindowRect(Handle(), &r);
    // Setting the current size again runs WM_WINDOWPOSCHANGING, where FitSimpleHeight may shrink
    // the box to the height of its field.
    SetWindowPos(Handle(), nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);  // to the height of its field
  }
}

// The style is fixed when the window is created. With a window present, everything visible is
// taken out of it, a new window is made, and the items, data, selection or text, enabled, visible
// and focus states are put back. Without a window, only the style is stored for Create.
void TComboBox::SetStyle(TComboBoxStyle style) {
  if (style == FStyle) return;
  if (!Handle()) {
    FStyle = style;
    return;
  }
  std::vector<std::wstring> items = Items();
  std::vector<intptr_t> data;
  for (int i = 0; i < Count(); ++i) data.push_back(ItemData(i));
  int index = ItemIndex();
  std::wstring text = Text();
  bool focused = Focused(), enabled = Enabled(), visible = Visible();
  // GW_HWNDPREV gives the sibling before this window, so the new window can be placed after it.
  // For the first sibling there is none, and HWND_TOP is used.
  HWND parent = GetParent(Handle()), after = GetWindow(Handle(), GW_HWNDPREV);
  auto onExit = std::move(OnExit);  // the old window's loss of focus is no exit
  OnExit = nullptr;
  FStyle = style;
  MakeWindow(*Form(), Bounds96, parent, true, after ? after : HWND_TOP);
  OnExit = std::move(onExit);
  // If creation failed, there is no window to refill.
  if (!Handle()) return;
  for (size_t i = 0; i < items.size(); ++i) Add(items[i], data[i]);
  // A selection restores the text along with it. Free text is restored only where the box has an
  // edit field.
  if (index >= 0)
    SetItemIndex(index);
  else if (!IsDropDownList())
    SetText(text);
  SetEnabled(enabled);
  if (!visible) SetVisible(false);
  if (focused) SetFocus();
}

int TComboBox::Count() const { return static_cast<int>(SendMessageW(Handle(), CB_GETCOUNT, 0, 0)); }

std::vector<std::wstring> TComboBox::Items() const {
  std::vector<std::wstring> items;
  for (int i = 0, n = Count(); i < n; ++i) items.push_back(Item(i));
  return items;
}

// Clearing the list would also clear the edit field, so its text is saved and written back. A
// drop-down list has no free text to keep.
void TComboBox::SetItems(const std::vector<std::wstring>& items) {
  std::wstring text = Text();
  Clear();
  for (const auto& s : items) Add(s);
  if (!IsDropDownList()) SetText(text);
}

std::wstring TComboBox::Item(int index) const { return ListText(Handle(), CB_GETLBTEXTLEN, CB_GETLBTEXT, index); }

// The view is copied into a string so the control receives a terminated text. A negative result
// (CB_ERR or CB_ERRSPACE) means nothing was added, and no data is set.
int TComboBox::Add(std::wstring_view text, intptr_t data) {
  std::wstring s(text);
  int i = static_cast<int>(SendMessageW(Handle(), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())));
  if (i >= 0) SetItemData(i, data);
  return i;
}

// index -1 appends. The data goes to the index the control reports, which can differ from the
// index asked for.
void TComboBox::Insert(int index, std::wstring_view text, intptr_t data) {
  std::wstring s(text);
  int i = static_cast<int>(
      SendMessageW(Handle(), CB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.c_str())));
  if (i >= 0) SetItemData(i, data);
}

void TComboBox::Delete(int index) { SendMessageW(Handle(), CB_DELETESTRING, static_cast<WPARAM>(index), 0); }
void TComboBox::Clear() { SendMessageW(Handle(), CB_RESETCONTENT, 0, 0); }
intptr_t TComboBox::ItemData(int index) const {
  return static_cast<intptr_t>(SendMessageW(Handle(), CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
void TComboBox::SetItemData(int index, intptr_t data) {
  SendMessageW(Handle(), CB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}
int TComboBox::ItemIndex() const { return static_cast<int>(SendMessageW(Handle(), CB_GETCURSEL, 0, 0)); }
void TComboBox::SetItemIndex(int index) { SendMessageW(Handle(), CB_SETCURSEL, static_cast<WPARAM>(index), 0); }

// Linear search, ignoring case. The first match wins among duplicates; -1 if none match.
int TComboBox::IndexOf(std::wstring_view text) const {
  for (int i = 0, n = Count(); i < n; ++i)
    if (SameText(Item(i), text)) return i;
  return -1;
}

// At least one row is always shown. The current bounds are applied again after the count changes.
void TComboBox::SetDropDownCount(int count) {
  FDropDownCount = std::max(1, count);
  SendMessageW(Handle(), CB_SETMINVISIBLE, static_cast<WPARAM>(FDropDownCount), 0);
  RECT r = BoundsRect();
  SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

bool TComboBox::DroppedDown() const { return SendMessageW(Handle(), CB_GETDROPPEDSTATE, 0, 0) != 0; }
void TComboBox::SetDroppedDown(bool value) { SendMessageW(Handle(), CB_SHOWDROPDOWN, value, 0); }

// The drop-down list's own window, or null if the combo box gives no information.
HWND TComboBox::ListHandle() const {
  COMBOBOXINFO ci{};
  ci.cbSize = sizeof(ci);
  return GetComboBoxInfo(Handle(), &ci) ? ci.hwndList : nullptr;
}

void TComboBox::SetItemHeight96(int height) {
  FItemHeight96 = height;
  ApplyItemHeights();
}

// Applies only to owner-drawn boxes with a height set. wParam -1 sets the height of the selection
// field and 0 the height of the list items, both from the same 96-dpi value. Example: 20 at 144
// dpi gives 30 pixels.
void TComboBox::ApplyItemHeights() {
  if (!Handle() || FItemHeight96 <= 0 || !OwnerDrawn()) return;
  int h = Scale(FItemHeight96, FormDpi(*this));
  SendMessageW(Handle(), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), h);
  SendMessageW(Handle(), CB_SETITEMHEIGHT, 0, h);
}

void TComboBox::HandleCommand(WORD code) {
  switch (code) {
    // A selection change counts as a change too, so OnSelect runs first and then OnChange.
    case CBN_SELCHANGE:
      if (OnSelect) OnSelect();
      if (OnChange) OnChange();
      break;
    case CBN_EDITCHANGE:
      if (OnChange) OnChange();
      break;
    case CBN_DROPDOWN:
      if (OnDropDown) OnDropDown();
      break;
    case CBN_CLOSEUP:
      if (OnCloseUp) OnCloseUp();
      break;
    case CBN_SETFOCUS:
      if (OnEnter) OnEnter();
      break;
    case CBN_KILLFOCUS:
      if (OnExit) OnExit();
      break;
  }
}

// Returns false for draw requests meant for other control types, so the caller can pass them on.
bool TComboBox::HandleDrawItem(const DRAWITEMSTRUCT& di) {
  if (di.CtlType != ODT_COMBOBOX) return false;
  if (OnDrawItem)
    OnDrawItem(di);
  else
    DrawItem(di);
  return true;
}

void TComboBox::DrawItem(const DRAWITEMSTRUCT& di) {
  // itemID is -1 (read as signed) when the box has no items, for example when only the focus is
  // drawn; the text is then empty.
  std::wstring text = static_cast<int>(di.itemID) >= 0 ? Item(static_cast<int>(di.itemID)) : std::wstring();
  DrawListItem(di, text);
}

namespace {

// The height of a simple combo box's edit field with its frame, and of one row of its list.
struct TSimpleComboHeights {
  int Field = 0, Row = 0;
};

// Both heights come out 0 when the combo box gives no information.
TSimpleComboHeights SimpleComboHeights(HWND combo) {
  COMBOBOXINFO ci{};
  ci.cbSize = sizeof(ci);
  if (!GetComboBoxInfo(combo, &ci)) return {};
  // The frame lies as far below the edit as above it.
  const int field = ci.rcItem.bottom + ci.rcItem.top;
  const int row = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // Two pixels are added to a row for the list's border. A failed or zero height gives 0.
  return {field, row > 0 ? row + 2 : 0};  // the list's border
}

}  // namespace

// A height that cannot hold the field plus one list row is cut down to the field alone, so no
// partial list shows. Moves without a size change are left alone.
void TComboBox::FitSimpleHeight(WINDOWPOS& wpos) const {
  if (wpos.flags & SWP_NOSIZE) return;
  const TSimpleComboHeights h = SimpleComboHeights(Handle());
  if (h.Field > 0 && wpos.cy < h.Field + h.Row) wpos.cy = h.Field;
}

void TComboBox::ShowSimpleList() const {
  COMBOBOXINFO ci{};
  ci.cbSize = sizeof(ci);
  if (!GetComboBoxInfo(Handle(), &ci) || !ci.hwndList) return;
  RECT client{};
  GetClientRect(Handle(), &client);
  const TSimpleComboHeights h = SimpleComboHeights(Handle());
  // The list is shown only when the client area holds the field and at least one row.
  const bool room = client.bottom >= h.Field + h.Row;
  const bool shown = (GetWindowLongW(ci.hwndList, GWL_STYLE) & WS_VISIBLE) != 0;  // the form may be hidden yet
  // SW_SHOWNA shows the list without activating it.
  if (room != shown) ShowWindow(ci.hwndList, room ? SW_SHOWNA : SW_HIDE);
}

LRESULT TComboBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETFONT: {
      // The default procedure handles the font first, and then the owner-draw heights are applied
      // again on top of it.
      LRESULT r = DefProc(msg, wp, lp);
      ApplyItemHeights();
      return r;
    }
    case WM_WINDOWPOSCHANGING:
      if (FStyle == TComboBoxStyle::csSimple) FitSimpleHeight(*reinterpret_cast<WINDOWPOS*>(lp));
      break;
    case WM_SIZE: {
      LRESULT r = DefProc(msg, wp, lp);
      // After the default resizing, the list is shown or hidden to fit the new height.
      if (FStyle == TComboBoxStyle::csSimple) ShowSimpleList();
      return r;
    }
  }
  return DefProc(msg, wp, lp);
}

// --- TListBox

void TListBox::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  // No integral height, so the box keeps exactly its layout height rather than snapping to whole
  // rows.
  DWORD style = WS_VISIBLE | WS_TABSTOP | WS_HSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
  // A multi-column list scrolls sideways, so it has no vertical scroll bar.
  style |= Columns > 0 ? LBS_MULTICOLUMN : WS_VSCROLL;
  if (Sorted) style |= LBS_SORT;
  // ExtendedSelect picks shift/ctrl selection; otherwise each click toggles an item.
  if (MultiSelect) style |= ExtendedSelect ? LBS_EXTENDEDSEL : LBS_MULTIPLESEL;
  if (OwnerDraw) style |= LBS_OWNERDRAWFIXED | LBS_HASSTRINGS;
  CreateWnd(form, parent, WC_LISTBOXW, L"", style, WS_EX_CLIENTEDGE, r96);
  ApplyItemHeight();
  ApplyColumns();
}

// Every column gets an equal share of the client width, at least 1 pixel. Example: 300 pixels and
// 4 columns give 75. Called on WM_SIZE too, so the share follows the width.
void TListBox::ApplyColumns() {
  RECT r;
  if (Handle() && Columns > 0 && GetClientRect(Handle(), &r))
    SendMessageW(Handle(), LB_SETCOLUMNWIDTH, std::max<LONG>(1, r.right / Columns), 0);
}

// The item height is set only for owner-drawn lists, scaled from 96 dpi.
void TListBox::ApplyItemHeight() {
  if (Handle() && OwnerDraw && ItemHeight96 > 0)
    SendMessageW(Handle(), LB_SETITEMHEIGHT, 0, Scale(ItemHeight96, FormDpi(*this)));
}

int TListBox::Count() const { return static_cast<int>(SendMessageW(Handle(), LB_GETCOUNT, 0, 0)); }

std::vector<std::wstring> TListBox::Items() const {
  std::vector<std::wstring> items;
  for (int i = 0, n = Count(); i < n; ++i) items.push_back(Item(i));
  return items;
}

// Redrawing is switched off while items are added one by one and then switched back on. The final
// invalidation repaints the whole list at once.
void TListBox::SetItems(const std::vector<std::wstring>& items) {
  SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  Clear();
  for (const auto& s : items) Add(s);
  SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(Handle(), nullptr, TRUE);
}

std::wstring TListBox::Item(int index) const { return ListText(Handle(), LB_GETTEXTLEN, LB_GETTEXT, index); }

int TListBox::Add(std::wstring_view text, intptr_t data) {
  std::wstring s(text);
  int i = static_cast<int>(SendMessageW(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str())));
  if (i >= 0) SetItemData(i, data);
  return i;
}

void TListBox::Insert(int index, std::wstring_view text, intptr_t data) {
  std::wstring s(text);
  int i = static_cast<int>(
      SendMessageW(Handle(), LB_INSERTSTRING, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(s.c_str())));
  if (i >= 0) SetItemData(i, data);
}

void TListBox::Delete(int index) { SendMessageW(Handle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0); }
void TListBox::Clear() { SendMessageW(Handle(), LB_RESETCONTENT, 0, 0); }
intptr_t TListBox::ItemData(int index) const {
  return static_cast<intptr_t>(SendMessageW(Handle(), LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}
void TListBox::SetItemData(int index, intptr_t data) {
  SendMessageW(Handle(), LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

// A multi-select list has no single selection, so the caret item stands for it. An empty list
// gives -1 rather than the caret index.
int TListBox::ItemIndex() const {
  if (!MultiSelect) return static_cast<int>(SendMessageW(Handle(), LB_GETCURSEL, 0, 0));
  if (Count() == 0) return -1;
  return static_cast<int>(SendMessageW(Handle(), LB_GETCARETINDEX, 0, 0));
}

// In a multi-select list, everything is deselected first (LB_SETSEL with index -1). Then only the
// given item is selected and made the caret. A negative index just clears the selection.
void TListBox::SetItemIndex(int index) {
  if (!MultiSelect) {
    SendMessageW(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    return;
  }
  SendMessageW(Handle(), LB_SETSEL, FALSE, -1);
  if (index < 0) return;
  SendMessageW(Handle(), LB_SETSEL, TRUE, index);
  SendMessageW(Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(index), FALSE);
}

bool TListBox::Selected(int index) const {
  return SendMessageW(Handle(), LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

// In a single-select list, clearing an item only removes the selection if that item is the one
// selected.
void TListBox::SetSelected(int index, bool value) {
  if (MultiSelect)
    SendMessageW(Handle(), LB_SETSEL, value, index);
  else if (value)
    SetItemIndex(index);
  else if (ItemIndex() == index)
    SetItemIndex(-1);
}

int TListBox::SelCount() const {
  if (MultiSelect) return static_cast<int>(SendMessageW(Handle(), LB_GETSELCOUNT, 0, 0));
  return ItemIndex() >= 0 ? 1 : 0;
}

int TListBox::TopIndex() const { return static_cast<int>(SendMessageW(Handle(), LB_GETTOPINDEX, 0, 0)); }
void TListBox::SetTopIndex(int index) { SendMessageW(Handle(), LB_SETTOPINDEX, static_cast<WPARAM>(index), 0); }

RECT TListBox::ItemRect(int index) const {
  RECT r{};
  SendMessageW(Handle(), LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
  return r;
}

// LB_ITEMFROMPOINT sets the high word when the point lies outside the client area. The low word
// can name the nearest item, or an index past the end, so both cases give -1.
int TListBox::ItemAtPos(POINT pt) const {
  LRESULT r = SendMessageW(Handle(), LB_ITEMFROMPOINT, 0, MAKELPARAM(pt.x, pt.y));
  if (HIWORD(r)) return -1;
  int i = LOWORD(r);
  return i < Count() ? i : -1;
}

// The width the horizontal scroll bar scrolls over, in pixels.
void TListBox::SetScrollWidth(int width) { SendMessageW(Handle(), LB_SETHORIZONTALEXTENT, width, 0); }

void TListBox::HandleCommand(WORD code) {
  // LBN_SELCHANGE comes only from user actions, not from SetItemIndex.
  if (code == LBN_SELCHANGE && OnClick) OnClick();
  if (code == LBN_DBLCLK && OnDblClick) OnDblClick();
}

bool TListBox::HandleDrawItem(const DRAWITEMSTRUCT& di) {
  if (di.CtlType != ODT_LISTBOX) return false;
  if (OnDrawItem)
    OnDrawItem(di);
  else
    DrawItem(di);
  return true;
}

void TListBox::DrawItem(const DRAWITEMSTRUCT& di) {
  std::wstring text = static_cast<int>(di.itemID) >= 0 ? Item(static_cast<int>(di.itemID)) : std::wstring();
  DrawListItem(di, text);
}

LRESULT TListBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SETFONT) {
    LRESULT r = DefProc(msg, wp, lp);
    ApplyItemHeight();
    return r;
  }
  if (msg == WM_SIZE) ApplyColumns();
  return DefProc(msg, wp, lp);
}

// --- TCheckListBox

void TCheckListBox::Create(TForm& form, const TRect96& r96, HWND parent) {
  // Check boxes are drawn by the list, so owner drawing is forced. Sorting is switched off and a
  // default row height of 18 is set before the window is built.
  OwnerDraw = true;
  Sorted = false;
  if (ItemHeight96 <= 0) ItemHeight96 = 18;
  TListBox::Create(form, r96, parent);
}

// 13 pixels at 96 dpi, scaled to the form's dpi.
int TCheckListBox::CheckSize() const { return Scale(13, FormDpi(*this)); }

bool TCheckListBox::Checked(int index) const { return State(index) == TCheckBoxState::cbChecked; }

void TCheckListBox::SetChecked(int index, bool value) {
  SetState(index, value ? TCheckBoxState::cbChecked : TCheckBoxState::cbUnchecked);
}

// Indexes outside FChecks read as unchecked.
TCheckBoxState TCheckListBox::State(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= FChecks.size()) return TCheckBoxState::cbUnchecked;
  return static_cast<TCheckBoxState>(FChecks[static_cast<size_t>(index)]);
}

// Only the changed row is repainted, without erasing its background.
void TCheckListBox::SetState(int index, TCheckBoxState value) {
  if (index < 0 || static_cast<size_t>(index) >= FChecks.size()) return;
  FChecks[static_cast<size_t>(index)] = static_cast<uint8_t>(value);
  RECT r = ItemRect(index);
  InvalidateRect(Handle(), &r, FALSE);
}

// Cycle: unchecked to checked; checked to grayed when AllowGrayed is set, else to unchecked;
// grayed to unchecked. OnClickCheck runs after every toggle of a valid index.
void TCheckListBox::Toggle(int index) {
  if (index < 0 || index >= Count()) return;
  switch (State(index)) {
    case TCheckBoxState::cbUnchecked: SetState(index, TCheckBoxState::cbChecked); break;
    case TCheckBoxState::cbChecked:
      SetState(index, AllowGrayed ? TCheckBoxState::cbGrayed : TCheckBoxState::cbUnchecked);
      break;
    case TCheckBoxState::cbGrayed: SetState(index, TCheckBoxState::cbUnchecked); break;
  }
  if (OnClickCheck) OnClickCheck(index);
}

void TCheckListBox::DrawItem(const DRAWITEMSTRUCT& di) {
  // The text starts after the gap, the box and a second gap. Example at 96 dpi: 2 + 13 + 2 = 17
  // pixels.
  int size = CheckSize(), gap = Scale(2, FormDpi(*this));
  int i = static_cast<int>(di.itemID);
  DrawListItem(di, i >= 0 ? Item(i) : std::wstring(), size + 2 * gap);
  if (i < 0) return;
  RECT r = di.rcItem;
  r.left += gap;
  if (State(i) == TCheckBoxState::cbGrayed)
    TStyleManager::DrawGrayedCheckBox(di.hDC, r, size, IsWindowEnabled(Handle()));
  else
    TStyleManager::DrawCheckBox(di.hDC, r, size, Checked(i), IsWindowEnabled(Handle()));
}

LRESULT TCheckListBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR:
      if (wp == L' ') {
        // The space bar toggles the caret item and is swallowed, so the list does not act on it as
        // well.
        if (Count() > 0) Toggle(static_cast<int>(SendMessageW(Handle(), LB_GETCARETINDEX, 0, 0)));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // The click goes to the default procedure first, so it selects the item before its check is
      // toggled.
      LRESULT r = DefProc(msg, wp, lp);
      int i = ItemAtPos(pt);
      // Only a click within the check area (box plus both gaps) toggles it; a click on the text
      // only selects.
      if (i >= 0 && pt.x < CheckSize() + 2 * Scale(2, FormDpi(*this))) Toggle(i);
      return r;
    }
    // The check marks move with their items.
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
      LRESULT r = DefProc(msg, wp, lp);
      // The control reports where the string went, so the state is inserted at that index, clamped
      // to the end of FChecks. Every new item starts unchecked.
      if (r >= 0) FChecks.insert(FChecks.begin() + std::min<ptrdiff_t>(r, std::ssize(FChecks)), 0);
      return r;
    }
    case LB_DELETESTRING: {
      LRESULT r = DefProc(msg, wp, lp);
      // The state is removed only if the control deleted the item and the index lies within
      // FChecks.
      if (r >= 0 && wp < FChecks.size()) FChecks.erase(FChecks.begin() + static_cast<ptrdiff_t>(wp));
      return r;
    }
    case LB_RESETCONTENT:
      // No return here: the message falls through, so the list box still clears its items.
      FChecks.clear();
      break;
  }
  return TListBox::ControlProc(msg, wp, lp);
}

// --- TListView

namespace {
// The column headers: the system draws them in light colours whatever the list's colours, so in a
// dark scheme they are painted here: the face colour, a border line after each column and below,
// the captions and the sort marks.
void PaintDarkHeader(HWND header, UINT dpi) {
  const TColorScheme& s = TStyleManager::Active();
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(header, &ps);
  if (!dc) return;
  RECT client{};
  GetClientRect(header, &client);
  FillRect(dc, &client, TStyleManager::Brush(s.Face));
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(header, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, s.FaceText);
  // Example at 96 dpi: 6 pixels of padding at each side of a caption, and a sort mark 4 pixels in
  // half-size.
  const int pad = Scale(6, dpi), mark = Scale(4, dpi);
  const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    RECT r{};
    if (!SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) continue;
    wchar_t text[256] = {};
    HDITEMW item{};
    item.mask = HDI_TEXT | HDI_FORMAT;
    item.pszText = text;
    item.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    // A one-pixel border line at the right edge of each column.
    RECT line{r.right - 1, r.top, r.right, r.bottom};
    FillRect(dc, &line, TStyleManager::Brush(s.Border));
    RECT t{r.left + pad, r.top, r.right - pad, r.bottom};
    if (item.fmt & (HDF_SORTUP | HDF_SORTDOWN)) {
      // d is -1 for ascending, so the tip points up, and 1 for descending, so the tip points down.
      // The triangle is 2*mark wide and centred mark pixels inside the text's right edge.
      const int cx = t.right - mark, cy = (r.top + r.bottom) / 2, d = item.fmt & HDF_SORTUP ? -1 : 1;
      POINT p[3] = {{cx - mark, cy - d * mark / 2}, {cx + mark, cy - d * mark / 2}, {cx, cy + d * (mark + 1) / 2}};
      HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
      HGDIOBJ oldBrush = SelectObject(dc, TStyleManager::Brush(s.FaceText));
      Polygon(dc, p, 3);
      SelectObject(dc, oldBrush);
      SelectObject(dc, oldPen);
      // The caption is narrowed by three half-sizes, so it does not run into the mark.
      t.right -= 3 * mark;
    }
    const int justify = item.fmt & HDF_JUSTIFYMASK;
    DrawTextW(dc, text, -1, &t,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS |
                  (justify == HDF_RIGHT ? DT_RIGHT : justify == HDF_CENTER ? DT_CENTER : DT_LEFT));
  }
  RECT bottom{client.left, client.bottom - 1, client.right, client.bottom};
  FillRect(dc, &bottom, TStyleManager::Brush(s.Border));
  SelectObject(dc, oldFont);
  EndPaint(header, &ps);
}

LRESULT HeaderProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, void* data) {
  // Only a normal paint is replaced, and only for non-system styles. A WM_PAINT that brings its
  // own device context in wParam goes to the previous procedure.
  if (msg == WM_PAINT && !wp && !TStyleManager::IsSystemStyle()) {
    // data is the TListView given to SetSubclass in Create; its form's dpi scales the padding and
    // the marks.
    PaintDarkHeader(wnd, FormDpi(*static_cast<TListView*>(data)));
    return 0;
  }
  return CallPreviousProc(wnd, msg, wp, lp);
}
}  // namespace

void TListView::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  DWORD style = WS_VISIBLE | WS_TABSTOP | LVS_SHOWSELALWAYS;
  switch (ViewStyle) {
    case TViewStyle::vsIcon: style |= LVS_ICON; break;
    case TViewStyle::vsSmallIcon: style |= LVS_SMALLICON; break;
    case TViewStyle::vsList: style |= LVS_LIST; break;
    case TViewStyle::vsReport: style |= LVS_REPORT; break;
  }
  if (!MultiSelect) style |= LVS_SINGLESEL;
  // LVS_EDITLABELS lets the user edit item labels in place unless the view is read-only.
  if (!ShowColumnHeaders) style |= LVS_NOCOLUMNHEADER;
  if (!ReadOnly) style |= LVS_EDITLABELS;
  CreateWnd(form, parent, WC_LISTVIEWW, L"", style, WS_EX_CLIENTEDGE, r96);
  // Double buffering avoids flicker when repainting. Label tips show a truncated label in full.
  DWORD ex = LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP;
  if (RowSelect) ex |= LVS_EX_FULLROWSELECT;
  if (GridLines) ex |= LVS_EX_GRIDLINES;
  SendMessageW(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
  // The header is subclassed so it can be painted in the dark scheme.
  if (HWND header = reinterpret_cast<HWND>(SendMessageW(Handle(), LVM_GETHEADER, 0, 0)))
    SetSubclass(header, HeaderProc, this);
  ApplyColors(TStyleManager::Active().Dark);
}

// The column is appended at the index of the next column. Its 96-dpi width is kept in
// FColumnWidths96, so a font change can scale it again.
void TListView::AddColumn(std::wstring_view caption, int width96, int format) {
  std::wstring text(caption);
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  col.fmt = format;
  col.cx = Scale(width96, FormDpi(*this));
  col.pszText = text.data();
  SendMessageW(Handle(), LVM_INSERTCOLUMNW, FColumnWidths96.size(), reinterpret_cast<LPARAM>(&col));
  FColumnWidths96.push_back(width96);
}

void TListView::SetColumnWidth96(int column, int width96) {
  if (column < 0 || column >= ColumnCount()) return;
  FColumnWidths96[static_cast<size_t>(column)] = width96;
  SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), Scale(width96, FormDpi(*this)));
}

int TListView::ColumnWidth(int column) const {
  return static_cast<int>(SendMessageW(Handle(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

// A column's need is the wider of two widths: its caption plus the header padding, or its widest
// cell plus the list's margin. Example at 144 dpi: a caption 60 pixels wide needs 60 + 18 = 78.
// Widths are measured in the list's font.
int TListView::ColumnNeed(int column) const {
  auto width = [this](const std::wstring& text) {
    return static_cast<int>(SendMessageW(Handle(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(text.c_str())));
  };
  // The padding beside a text: the header's grows with the dpi, the list draws its rows' labels
  // with a fixed margin.
  const UINT dpi = FormDpi(*this);
  const int headerRoom = Scale(12, dpi), itemRoom = 8;
  wchar_t caption[256] = L"";
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = caption;
  col.cchTextMax = static_cast<int>(std::size(caption));
  SendMessageW(Handle(), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
  int text = 0;
  for (int i = 0, n = Count(); i < n; ++i) {
    int before = 0;  // the first column draws an item's image and indent before its label
    if (column == 0) {
      // For LVM_GETITEMRECT, the left field of the rectangle says which part to return.
      RECT bounds{LVIR_BOUNDS, 0, 0, 0}, label{LVIR_LABEL, 0, 0, 0};
      if (SendMessageW(Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&bounds)) &&
          SendMessageW(Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&label)))
        before = std::max<int>(label.left - bounds.left, 0);
    }
    // Every item is measured, so the time grows with the number of rows times the number of
    // columns.
    text = std::max(text, before + width(ItemText(i, column)) + itemRoom);
  }
  return std::max(width(caption) + headerRoom, text);
}

// fill names the column that takes the room left over, as FitColumnWidths decides.
void TListView::FitColumns(int fill) {
  std::vector<int> needs;
  for (int c = 0; c < ColumnCount(); ++c) needs.push_back(ColumnNeed(c));
  RECT client{};
  GetClientRect(Handle(), &client);
  const std::vector<int> widths = FitColumnWidths(needs, client.right, static_cast<size_t>(fill));
  const int dpi = static_cast<int>(FormDpi(*this));
  for (int c = 0; c < ColumnCount(); ++c) {
    const int w = widths[static_cast<size_t>(c)];
    // The stored 96-dpi width is derived back from pixels, so a later font change keeps the fitted
    // width. Example: 150 pixels at 144 dpi is stored as 100.
    FColumnWidths96[static_cast<size_t>(c)] = MulDiv(w, 96, dpi);
    SendMessageW(Handle(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c), w);
  }
}

void TListView::SetImageList(HIMAGELIST images, int which) {
  SendMessageW(Handle(), LVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(images));
}

int TListView::Count() const { return static_cast<int>(SendMessageW(Handle(), LVM_GETITEMCOUNT, 0, 0)); }

// Appends after the last item. An image index is set only when image is 0 or more. Returns the new
// index, or -1 on failure.
int TListView::AddItem(std::wstring_view text, intptr_t data, int image) {
  std::wstring s(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM | (image >= 0 ? LVIF_IMAGE : 0);
  item.iItem = Count();
  item.pszText = s.data();
  item.lParam = data;
  item.iImage = image;
  return static_cast<int>(SendMessageW(Handle(), LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void TListView::SetItemText(int index, int column, std::wstring_view text) {
  std::wstring s(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = s.data();
  SendMessageW(Handle(), LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

// Starts with 256 characters and doubles the buffer while the text fills it. A result of size - 1
// characters may be cut short. Example: 255 characters read into 256 leads to a second read with
// 512.
std::wstring TListView::ItemText(int index, int column) const {
  std::wstring s(256, L'\0');
  for (;;) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = s.data();
    item.cchTextMax = static_cast<int>(s.size());
    int n = static_cast<int>(
        SendMessageW(Handle(), LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item)));
    if (n < static_cast<int>(s.size()) - 1) {
      s.resize(static_cast<size_t>(std::max(n, 0)));
      return s;
    }
    s.resize(s.size() * 2);
  }
}

// Returns the lParam given when the item was added.
intptr_t TListView::ItemData(int index) const {
  LVITEMW item{};
  item.mask = LVIF_PARAM;
  item.iItem = index;
  SendMessageW(Handle(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
  return item.lParam;
}

void TListView::Delete(int index) { SendMessageW(Handle(), LVM_DELETEITEM, static_cast<WPARAM>(index), 0); }
void TListView::Clear() { SendMessageW(Handle(), LVM_DELETEALLITEMS, 0, 0); }

// Returns the first selected item, or -1 if none is selected.
int TListView::ItemIndex() const {
  return static_cast<int>(SendMessageW(Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// In a single-select view, or when index is negative, all items are cleared of selection and focus
// first (index -1 applies to all). Then the item is selected, focused and scrolled into view.
void TListView::SetItemIndex(int index) {
  if (!MultiSelect || index < 0) {
    LVITEMW none{};
    none.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  }
  if (index < 0) return;
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
  SendMessageW(Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
}

// Only the selection bit is asked for, so other state bits do not count.
bool TListView::Selected(int index) const {
  return SendMessageW(Handle(), LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_SELECTED) & LVIS_SELECTED;
}

void TListView::SetSelected(int index, bool value) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = value ? LVIS_SELECTED : 0;
  SendMessageW(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
}

namespace {
// Selected items in the dark scheme: the scheme's highlight instead of the light system one.
bool DarkSelectionDraw(const NMHDR& nm, LRESULT& result, COLORREF& text, COLORREF& back, UINT& state) {
  if (!TStyleManager::Active().Dark) return false;
  const auto& cd = reinterpret_cast<const NMCUSTOMDRAW&>(nm);
  if (cd.dwDrawStage == CDDS_PREPAINT) {
    result = CDRF_NOTIFYITEMDRAW;
    return true;
  }
  if (cd.dwDrawStage != CDDS_ITEMPREPAINT) return false;
  if (state & CDIS_SELECTED) {
    TItemColors c = TStyleManager::ItemColors(true);
    text = c.Text;
    back = c.Back;
    state &= ~(CDIS_SELECTED | CDIS_FOCUS);
  }
  result = CDRF_DODEFAULT;
  return true;
}
}  // namespace

bool TListView::HandleNotify(const NMHDR& nm, LRESULT& result) {
  switch (nm.code) {
    case NM_CUSTOMDRAW: {
      // The notification is cast to its mutable form because the colours and state written here go
      // back to the control through the same struct.
      auto& cd = const_cast<NMLVCUSTOMDRAW&>(reinterpret_cast<const NMLVCUSTOMDRAW&>(nm));
      // The item's selection is read from the list itself and merged into uItemState, so
      // DarkSelectionDraw sees every selected row.
      if (cd.nmcd.dwDrawStage == CDDS_ITEMPREPAINT &&
          SendMessageW(Handle(), LVM_GETITEMSTATE, cd.nmcd.dwItemSpec, LVIS_SELECTED))
        cd.nmcd.uItemState |= CDIS_SELECTED;
      return DarkSelectionDraw(nm, result, cd.clrText, cd.clrTextBk, cd.nmcd.uItemState);
    }
    case LVN_ITEMCHANGED: {
      const auto& lv = reinterpret_cast<const NMLISTVIEW&>(nm);
      // Fires on selection and on deselection alone; other state changes, such as focus, are
      // ignored.
      if ((lv.uChanged & LVIF_STATE) && ((lv.uNewState ^ lv.uOldState) & LVIS_SELECTED) && OnSelectItem)
        OnSelectItem();
      break;
    }
    case LVN_COLUMNCLICK:
      if (OnColumnClick) OnColumnClick(reinterpret_cast<const NMLISTVIEW&>(nm).iSubItem);
      break;
    case NM_DBLCLK:
      if (OnDblClick) OnDblClick();
      break;
  }
  // Returning false leaves every other notification to default handling.
  return false;
}

void TListView::ApplyColors(bool dark) {
  const TColorScheme& s = TStyleManager::Active();
  COLORREF bk = dark ? s.Edit : GetSysColor(COLOR_WINDOW), fg = dark ? s.EditText : GetSysColor(COLOR_WINDOWTEXT);
  // The text background is set too, so labels do not show the system colour behind them.
  SendMessageW(Handle(), LVM_SETBKCOLOR, 0, static_cast<LPARAM>(bk));
  SendMessageW(Handle(), LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(bk));
  SendMessageW(Handle(), LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(fg));
}

LRESULT TListView::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_HV_SCHEMECHANGED:
      ApplyColors(wp != 0);
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_SETFONT: {
      LRESULT r = DefProc(msg, wp, lp);
      // After the font change, every column is set again from its 96-dpi width at the form's dpi.
      for (int i = 0; i < ColumnCount(); ++i) SetColumnWidth96(i, FColumnWidths96[static_cast<size_t>(i)]);
      return r;
    }
  }
  return DefProc(msg, wp, lp);
}

// --- TTreeView

void TTreeView::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  DWORD style = WS_VISIBLE | WS_TABSTOP | TVS_SHOWSELALWAYS;
  if (ShowLines) style |= TVS_HASLINES;
  if (ShowButtons) style |= TVS_HASBUTTONS;
  if (ShowRoot) style |= TVS_LINESATROOT;
  if (!ReadOnly) style |= TVS_EDITLABELS;
  CreateWnd(form, parent, WC_TREEVIEWW, L"", style, WS_EX_CLIENTEDGE, r96);
  ApplyColors(TStyleManager::Active().Dark);
}

void TTreeView::SetImageList(HIMAGELIST images) {
  SendMessageW(Handle(), TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
}

HTREEITEM TTreeView::AddItem(HTREEITEM parent, std::wstring_view text, intptr_t data, bool hasChildren, int image,
                             int selectedImage) {
  std::wstring s(text);
  TVINSERTSTRUCTW ins{};
  // A null parent adds a top-level item, always appended after its siblings.
  ins.hParent = parent ? parent : TVI_ROOT;
  ins.hInsertAfter = TVI_LAST;
  ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN;
  ins.item.pszText = s.data();
  ins.item.lParam = data;
  // Declaring children lets an item show an expand button before its children are added, for
  // example when OnExpanding loads them.
  ins.item.cChildren = hasChildren ? 1 : 0;
  if (image >= 0) {
    ins.item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.iImage = image;
    // Without its own selected image, an item keeps its image when selected.
    ins.item.iSelectedImage = selectedImage >= 0 ? selectedImage : image;
  }
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(Handle(), TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
  // The parent is marked as having children, so it shows an expand button even if it was added
  // without one.
  if (item && parent) {
    TVITEMW p{};
    p.mask = TVIF_CHILDREN | TVIF_HANDLE;
    p.hItem = parent;
    p.cChildren = 1;
    SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&p));
  }
  return item;
}

void TTreeView::DeleteItem(HTREEITEM item) { SendMessageW(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)); }

// Deletes the first child until none is left. A null item deletes all top-level items, because
// FirstChild(nullptr) gives the root.
void TTreeView::DeleteChildren(HTREEITEM item) {
  while (HTREEITEM child = FirstChild(item)) DeleteItem(child);
}

// TVI_ROOT deletes every item in the tree.
void TTreeView::Clear() { SendMessageW(Handle(), TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(TVI_ROOT)); }
int TTreeView::Count() const { return static_cast<int>(SendMessageW(Handle(), TVM_GETCOUNT, 0, 0)); }

// Texts longer than 1023 characters are cut short. A failed read gives an empty string.
std::wstring TTreeView::ItemText(HTREEITEM item) const {
  std::wstring s(1024, L'\0');
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = s.data();
  tv.cchTextMax = static_cast<int>(s.size());
  if (!SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv))) return {};
  s.resize(wcslen(s.c_str()));
  return s;
}

void TTreeView::SetItemText(HTREEITEM item, std::wstring_view text) {
  std::wstring s(text);
  TVITEMW tv{};
  tv.mask = TVIF_TEXT | TVIF_HANDLE;
  tv.hItem = item;
  tv.pszText = s.data();
  SendMessageW(Handle(), TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
}

intptr_t TTreeView::ItemData(HTREEITEM item) const {
  TVITEMW tv{};
  tv.mask = TVIF_PARAM | TVIF_HANDLE;
  tv.hItem = item;
  SendMessageW(Handle(), TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return tv.lParam;
}

namespace {
HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
}  // namespace

HTREEITEM TTreeView::Root() const { return NextItem(Handle(), nullptr, TVGN_ROOT); }
HTREEITEM TTreeView::Parent(HTREEITEM item) const { return NextItem(Handle(), item, TVGN_PARENT); }
// A null item stands for the tree itself, so its first child is the first top-level item.
HTREEITEM TTreeView::FirstChild(HTREEITEM item) const {
  return item ? NextItem(Handle(), item, TVGN_CHILD) : Root();
}
HTREEITEM TTreeView::NextSibling(HTREEITEM item) const { return NextItem(Handle(), item, TVGN_NEXT); }
HTREEITEM TTreeView::Selected() const { return NextItem(Handle(), nullptr, TVGN_CARET); }
// Scrolling follows only when an item is given; a null item just clears the selection.
void TTreeView::SetSelected(HTREEITEM item) {
  SendMessageW(Handle(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
  if (item) SendMessageW(Handle(), TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
}

// Searches only the direct children, ignoring case; a null parent searches the top level.
HTREEITEM TTreeView::FindChild(HTREEITEM parent, std::wstring_view text) const {
  for (HTREEITEM c = FirstChild(parent); c; c = NextSibling(c))
    if (SameText(ItemText(c), text)) return c;
  return nullptr;
}

void TTreeView::Expand(HTREEITEM item, bool expand) {
  SendMessageW(Handle(), TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE, reinterpret_cast<LPARAM>(item));
}

bool TTreeView::Expanded(HTREEITEM item) const {
  return SendMessageW(Handle(), TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED) & TVIS_EXPANDED;
}

bool TTreeView::HandleNotify(const NMHDR& nm, LRESULT& result) {
  switch (nm.code) {
    case NM_CUSTOMDRAW: {
      auto& cd = const_cast<NMTVCUSTOMDRAW&>(reinterpret_cast<const NMTVCUSTOMDRAW&>(nm));
      return DarkSelectionDraw(nm, result, cd.clrText, cd.clrTextBk, cd.nmcd.uItemState);
    }
    case TVN_SELCHANGEDW:
      if (OnChange) OnChange(reinterpret_cast<const NMTREEVIEWW&>(nm).itemNew.hItem);
      break;
    case TVN_ITEMEXPANDINGW: {
      const auto& tv = reinterpret_cast<const NMTREEVIEWW&>(nm);
      if ((tv.action & TVE_EXPAND) && OnExpanding) {
        // OnExpanding returns true to allow expanding. The tree takes TRUE as a request to prevent
        // it, so the result is inverted. Collapsing always passes through.
        result = OnExpanding(tv.itemNew.hItem) ? FALSE : TRUE;
        return true;
      }
      break;
    }
    case NM_DBLCLK:
      if (OnDblClick) OnDblClick();
      break;
  }
  return false;
}

void TTreeView::ApplyColors(bool dark) {
  const TColorScheme& s = TStyleManager::Active();
  // A colour of -1 returns the tree to its system background and text colours.
  SendMessageW(Handle(), TVM_SETBKCOLOR, 0, static_cast<LPARAM>(dark ? s.Edit : static_cast<COLORREF>(-1)));
  SendMessageW(Handle(), TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(dark ? s.EditText : static_cast<COLORREF>(-1)));
  SendMessageW(Handle(), TVM_SETLINECOLOR, 0, static_cast<LPARAM>(dark ? s.Border : CLR_DEFAULT));
}

LRESULT TTreeView::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_HV_SCHEMECHANGED) {
    ApplyColors(wp != 0);
    InvalidateRect(Handle(), nullptr, TRUE);
    return 0;
  }
  return DefProc(msg, wp, lp);
}

}  // namespace hv
