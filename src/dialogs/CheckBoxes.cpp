/*
 * Implements two composite controls. TCheckComboBox keeps each item's check state in its item data
 * (1 for checked, 0 otherwise) and paints the check marks itself. It subclasses its drop-down list
 * so that a click or the space bar toggles an item while the list stays open. Changes only set a
 * dirty flag, and CalcText rebuilds the checked count, box text and hint the next time one of them
 * is read. TCheckGroupBox puts a check box child in its caption line and enables or disables its
 * other children to match it.
 */
#include "dialogs/CheckBoxes.h"

#include <windowsx.h>

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/Forms.h"
#include "winui/Layout.h"
#include "winui/Styles.h"

namespace hv {
namespace {

// The same id must be passed when the subclass is set and when it is removed.
constexpr UINT_PTR kListSubclassId = 0x4843;  // "HC"
constexpr int kCheck96 = 13;

std::wstring Join(const std::vector<std::wstring>& parts) {
  std::wstring s;
  // Parts are joined with commas and no leading comma, so {"Red", "Blue"} gives "Red,Blue"; an
  // empty vector gives an empty string.
  for (const auto& p : parts) s += (s.empty() ? L"" : L",") + p;
  return s;
}

}  // namespace

// --- TCheckComboBox

void TCheckComboBox::Create(TForm& form, const TRect96& r96, HWND parent) {
  // The box is owner drawn, so the closed box and every list item are painted by DrawItem.
  TComboBox::Create(form, TComboBoxStyle::csOwnerDrawFixed, r96, parent);
  SetItemHeight96(17);
  // Subclassing needs the list window, which exists only once the combo box has been created.
  Init();
}

TCheckComboBox::~TCheckComboBox() {
  // Unhooks the list so that ListProc never runs with a pointer to a destroyed object.
  if (FListHandle && IsWindow(FListHandle)) RemoveWindowSubclass(FListHandle, ListProc, kListSubclassId);
}

void TCheckComboBox::Init() {
  // Any earlier hook is removed first, so a list is never subclassed twice and a replaced list
  // keeps no stale pointer.
  if (FListHandle && IsWindow(FListHandle)) RemoveWindowSubclass(FListHandle, ListProc, kListSubclassId);
  FListHandle = ListHandle();
  // The object itself is passed as reference data, and ListProc casts it back.
  if (FListHandle) SetWindowSubclass(FListHandle, ListProc, kListSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

int TCheckComboBox::CheckSize() const { return Scale(kCheck96, Form() ? Form()->Dpi() : kDesignDpi); }

void TCheckComboBox::Changed() {
  bCalcText = true;
  // Only marks the texts stale and repaints the closed box; CalcText rebuilds the texts when they
  // are next read.
  if (Handle()) InvalidateRect(Handle(), nullptr, FALSE);
}

void TCheckComboBox::SetChecked(int index, bool checked) {
  if (index < 0 || index >= Count()) return;
  SetItemData(index, checked ? 1 : 0);
  Changed();
  if (FListHandle) {
    RECT r{};
    // Repaints just the changed item in the open list.
    SendMessageW(FListHandle, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    InvalidateRect(FListHandle, &r, FALSE);
  }
  if (OnCheckClick) OnCheckClick();
}

int TCheckComboBox::AddChecked(std::wstring_view text, bool checked) {
  int i = Add(text, checked ? 1 : 0);
  // A negative index means the item wasn't added, so nothing is marked stale.
  if (i >= 0) Changed();
  return i;
}

// Only item data of exactly 1 counts as checked.
bool TCheckComboBox::IsChecked(int index) const { return index >= 0 && index < Count() && ItemData(index) == 1; }

void TCheckComboBox::CheckAll(bool checked) {
  // Sets every item without raising OnCheckClick or repainting the open list.
  for (int i = 0, n = Count(); i < n; ++i) SetItemData(i, checked ? 1 : 0);
  Changed();
}

std::wstring TCheckComboBox::GetLongString(int index) const {
  std::wstring s = Item(index);
  // An item "Red|R" gives the long name "Red" and the short name "R"; text without a bar serves as
  // both names.
  size_t bar = s.find(L'|');
  return bar == std::wstring::npos ? s : s.substr(0, bar);
}

std::wstring TCheckComboBox::GetShortString(int index) const {
  std::wstring s = Item(index);
  size_t bar = s.find(L'|');
  return bar == std::wstring::npos ? s : s.substr(bar + 1);
}

void TCheckComboBox::SetDefaultIndex(int index) {
  if (index == FDefaultIndex) return;
  // The old default loses its check; CalcText checks the new default only when no other item is
  // checked.
  if (FDefaultIndex >= 0 && FDefaultIndex < Count()) SetItemData(FDefaultIndex, 0);
  FDefaultIndex = index;
  FCheckedCount = 0;
  Changed();
}

void TCheckComboBox::SetCaption(std::wstring_view text) {
  if (text == FFixedText) return;
  FFixedText = text;
  Changed();
}

void TCheckComboBox::SetHintPrefix(std::wstring_view text) {
  if (text == FHintPrefix) return;
  FHintPrefix = text;
  Changed();
}

void TCheckComboBox::SetColorFocus(COLORREF c) {
  FColorFocus = c;
  Changed();
}

void TCheckComboBox::SetColorNotFocus(COLORREF c) {
  FColorNotFocus = c;
  Changed();
}

void TCheckComboBox::CalcText() {
  if (!bCalcText) return;
  int n = Count();
  bool any = false;
  for (int i = 0; i < n && !any; ++i) any = IsChecked(i);
  // The default item returns when nothing is checked, but not while the user works in the open list.
  if (!any && FDefaultIndex >= 0 && FDefaultIndex < n && !DroppedDown()) SetItemData(FDefaultIndex, 1);
  std::vector<std::wstring> shorts, longs;
  for (int i = 0; i < n; ++i)
    if (IsChecked(i)) {
      shorts.push_back(GetShortString(i));
      longs.push_back(GetLongString(i));
    }
  FCheckedCount = static_cast<int>(shorts.size());
  // With the checked items "Red|R" and "Blue|B", the box text becomes "R,B" and the hint becomes
  // the prefix followed by "Red,Blue".
  sHint = Join(shorts);
  Hint = FHintPrefix + Join(longs);
  bCalcText = false;
}

int TCheckComboBox::CheckedCount() {
  // CalcText may check the default item first, so the count can be 1 even after every item was
  // unchecked.
  CalcText();
  return FCheckedCount;
}

std::wstring TCheckComboBox::BoxText() {
  CalcText();
  return FFixedText.empty() ? sHint : FFixedText;
}

uint32_t TCheckComboBox::Selected() {
  uint32_t mask = 0;
  // Only the first 32 items fit the mask; later items are left out.
  for (int i = 0, n = std::min(Count(), 32); i < n; ++i)
    if (IsChecked(i)) mask |= 1u << i;
  // Forces the texts to be rebuilt on the next read.
  Changed();
  return mask;
}

void TCheckComboBox::SetSelected(uint32_t mask) {
  // Items past the 32nd keep their state, but the recount below still includes them.
  for (int i = 0, n = std::min(Count(), 32); i < n; ++i) SetItemData(i, (mask >> i) & 1u);
  FCheckedCount = 0;
  for (int i = 0, n = Count(); i < n; ++i) FCheckedCount += IsChecked(i);
  Changed();
}

TSelected TCheckComboBox::SelectedIndexes() const {
  TSelected set;
  // Only the first 256 items are reported; the remaining bits stay clear.
  for (int i = 0, n = std::min(Count(), 256); i < n; ++i) set[static_cast<size_t>(i)] = IsChecked(i);
  return set;
}

void TCheckComboBox::SetSelectedIndexes(const TSelected& set) {
  // An unchanged set returns early, without a repaint.
  if (set == SelectedIndexes()) return;
  for (int i = 0, n = std::min(Count(), 256); i < n; ++i) SetItemData(i, set[static_cast<size_t>(i)] ? 1 : 0);
  // As the mask does: recount, recalculate caption and hint, repaint.
  FCheckedCount = 0;
  for (int i = 0, n = Count(); i < n; ++i) FCheckedCount += IsChecked(i);
  Changed();
}

void TCheckComboBox::HandleCommand(WORD code) {
  // CalcText doesn't restore the default item while the list is open, so closing the list marks
  // the texts stale for that check.
  if (code == CBN_CLOSEUP) Changed();
  TComboBox::HandleCommand(code);
}

void TCheckComboBox::DrawItem(const DRAWITEMSTRUCT& di) {
  const TColorScheme& s = TStyleManager::Active();
  // The closed box arrives with item id -1 or the combo-box-edit state; everything else is a list
  // item.
  bool box = static_cast<int>(di.itemID) < 0 || (di.itemState & ODS_COMBOBOXEDIT);
  bool selected = di.itemState & ODS_SELECTED, disabled = di.itemState & ODS_DISABLED;
  HDC dc = di.hDC;
  COLORREF bk, fg;
  if (s.System) {
    // With the system scheme, only the closed box uses the focus colors; list items get the window
    // color.
    bk = box ? (selected ? FColorFocus : FColorNotFocus) : GetSysColor(COLOR_WINDOW);
    fg = disabled ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_WINDOWTEXT);
  } else {
    bk = box && selected ? s.Highlight : s.Edit;
    fg = disabled ? s.GrayText : box && selected ? s.HighlightText : s.EditText;
  }
  FillRect(dc, &di.rcItem, TStyleManager::Brush(bk));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, fg);
  RECT r = di.rcItem;
  std::wstring text;
  if (box) {
    text = BoxText();
  } else {
    int i = static_cast<int>(di.itemID);
    text = GetLongString(i);
    RECT c = r;
    c.left += 2;
    // The check box sits 2 pixels in from the left, and the text starts CheckSize() + 2 pixels
    // further right.
    TStyleManager::DrawCheckBox(dc, c, CheckSize(), IsChecked(i), !disabled);
    r.left += CheckSize() + 2;
  }
  text = L" " + text;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
  if ((di.itemState & ODS_FOCUS) && !(di.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(dc, &di.rcItem);
}

void TCheckComboBox::Toggle(HWND list, int index) {
  RECT r{};
  if (SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r)) != LB_ERR)
    InvalidateRect(list, &r, FALSE);
  SetChecked(index, !IsChecked(index));
}

LRESULT TCheckComboBox::ListMessage(HWND list, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR:
      if (wp == L' ') {
        // The selection is read through DefSubclassProc because this subclass answers LB_GETCURSEL
        // itself with -1.
        int i = static_cast<int>(DefSubclassProc(list, LB_GETCURSEL, 0, 0));
        if (i >= 0) Toggle(list, i);
        return 0;
      }
      break;
    case WM_LBUTTONDOWN: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT client{};
      GetClientRect(list, &client);
      if (PtInRect(&client, pt)) {
        int top = static_cast<int>(DefSubclassProc(list, LB_GETTOPINDEX, 0, 0));
        int h = static_cast<int>(DefSubclassProc(list, LB_GETITEMHEIGHT, 0, 0));
        // This finds the row under the cursor: top index 3, item height 17 and y 40 give item 3 +
        // 40 / 17 = 5. The item's rectangle then confirms the hit.
        int i = top + (h > 0 ? pt.y / h : 0);
        RECT r{};
        if (i < Count() &&
            DefSubclassProc(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r)) != LB_ERR &&
            PtInRect(&r, pt))
          Toggle(list, i);
      }
      // The button-down message still reaches the list, so the list moves its caret.
      break;
    }
    case WM_LBUTTONUP:
      return 0;  // the list stays open
    case LB_GETCURSEL:
      return -1;  // the closed box never takes an item's text
  }
  return DefSubclassProc(list, msg, wp, lp);
}

LRESULT CALLBACK TCheckComboBox::ListProc(HWND list, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR ref) {
  auto* self = reinterpret_cast<TCheckComboBox*>(ref);
  // On the list's final message, the hook removes itself and forgets the handle, so the destructor
  // and Init never touch a dead window.
  if (msg == WM_NCDESTROY) {
    RemoveWindowSubclass(list, ListProc, kListSubclassId);
    if (self->FListHandle == list) self->FListHandle = nullptr;
    return DefSubclassProc(list, msg, wp, lp);
  }
  try {
    return self->ListMessage(list, msg, wp, lp);
  } catch (...) {
    Application().HandleException();
    return 0;
  }
}

// --- TCheckGroupBox

void TCheckGroupBox::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  // The frame gets no text; the caption is the check box child.
  TGroupBox::Create(form, L"", r96, parent);
  TranslateText = false;
  // The flag is set while the check box is created, so ControlProc doesn't disable it as a newly
  // created child.
  FCreatingCheckBox = true;
  // The check box starts at x = 13 / 3 = 4, wide enough for the box alone; FitToText widens it
  // once its text or font is set.
  CheckBox.Create(form, caption, {kCheck96 / 3, 0, kCheck96 + 4, 17}, Handle());
  FCreatingCheckBox = false;
  CheckBox.OnClick = [this] {
    SetChecked(CheckBox.Checked());
    if (OnCheckClick) OnCheckClick();
  };
  Invalidate();
}

void TCheckGroupBox::SetCaption(std::wstring_view caption) {
  if (caption != CheckBox.Text()) CheckBox.SetText(caption);
  // Erasing the background repaints the frame line behind a shorter caption.
  InvalidateRect(Handle(), nullptr, TRUE);
}

void TCheckGroupBox::SetChecked(bool value) {
  CheckBox.SetChecked(value);
  Invalidate();
}

void TCheckGroupBox::Invalidate() {
  bool on = Checked();
  // Only direct children are walked, and the caption check box is skipped so the box can always be
  // turned on again.
  for (HWND c = GetWindow(Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (c != CheckBox.Handle()) EnableWindow(c, on);
  CheckBox.Hint = Hint;
  InvalidateRect(Handle(), nullptr, TRUE);
}

LRESULT TCheckGroupBox::TCaptionCheckBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  // The base class handles the message first, so the new text or font is in place when the width
  // is measured.
  const LRESULT r = TCheckBox::ControlProc(msg, wp, lp);
  if (msg == WM_SETTEXT || msg == WM_SETFONT) FitToText();
  return r;
}

void TCheckGroupBox::TCaptionCheckBox::FitToText() {
  const UINT dpi = Form() ? Form()->Dpi() : kDesignDpi;
  // Width is the check size plus the text width in 96-dpi units, with 20 percent extra. For
  // example, 50 pixels at 144 dpi give MulDiv(50, 96, 144) = 33, and (13 + 33) * 120 / 100 = 55.
  const int width96 = (kCheck96 + MulDiv(TextWidth(Handle(), Text()), 96, static_cast<int>(dpi))) * 120 / 100;
  // An unchanged width skips SetBounds.
  if (width96 == Bounds96.Width) return;
  Bounds96.Width = width96;
  SetBounds(Scale(Bounds96.Left, dpi), Scale(Bounds96.Top, dpi), Scale(width96, dpi), Scale(Bounds96.Height, dpi));
}

int TCheckGroupBox::NeededWidth() const {
  // The caption's check box and room for the frame beyond it.
  const TRect96& b = CheckBox.Bounds96;
  // An empty caption asks for no width; otherwise the width is the check box's right edge plus 8,
  // scaled to the dpi.
  return CheckBox.Text().empty() ? 0 : Scale(b.Left + b.Width + 8, Form()->Dpi());
}

// The caption area reported to the group box is the check box's rectangle.
RECT TCheckGroupBox::CaptionRect(HDC dc) const { return CheckBox.BoundsRect(); }

LRESULT TCheckGroupBox::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Controls put into the box later follow the check box too.
  if (msg == WM_PARENTNOTIFY && LOWORD(wp) == WM_CREATE && !FCreatingCheckBox)
    EnableWindow(reinterpret_cast<HWND>(lp), Checked());
  return TGroupBox::ControlProc(msg, wp, lp);
}

}  // namespace hv
