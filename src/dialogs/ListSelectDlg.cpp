/*
 * Shows a borderless, owner-drawn pop-up list whose entries each carry a number in their item
 * data; OnSelect receives that number, not the position. Every insertion goes through InsertPos,
 * which keeps the list in case-insensitive order while sorting is on. ShowList measures the
 * entries, sizes and places the pop-up and shows it without waiting; a mouse-up on the list or
 * Enter runs EntryClick, which reports the selected entry and hides the pop-up, while Escape or
 * losing activation only hide it.
 */
#include "dialogs/ListSelectDlg.h"

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Styles.h"

namespace hv {
namespace {
constexpr int kItemHeight96 = 17;
}

LRESULT TListSelectDialog::TSelectList::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_LBUTTONUP) {
    // The list box handles the click first, so the selection has moved to the clicked entry before
    // OnMouseUp reads it.
    LRESULT r = TListBox::ControlProc(msg, wp, lp);
    if (OnMouseUp) OnMouseUp();
    return r;
  }
  return TListBox::ControlProc(msg, wp, lp);
}

TListSelectDialog::TListSelectDialog() {
  BorderStyle = TBorderStyle::bsNone;
  KeyPreview = true;
  ClientWidth96 = 304;
  ClientHeight96 = 242;
}

void TListSelectDialog::FormCreate() {
  lbSelect.OwnerDraw = true;
  lbSelect.ItemHeight96 = kItemHeight96;
  lbSelect.Create(*this, {0, 0, ClientWidth96, ClientHeight96});
  lbSelect.OnDrawItem = [this](const DRAWITEMSTRUCT& di) { DrawEntry(di); };
  lbSelect.OnMouseUp = [this] { EntryClick(); };
}

void TListSelectDialog::Clear() { lbSelect.Clear(); }

int TListSelectDialog::InsertPos(std::wstring_view item) const {
  if (!FSorted) return lbSelect.Count();
  // Binary search for the first entry that compares greater, ignoring case in the user's locale,
  // so an equal text lands after the existing ones: in "a", "c", inserting "b" finds "c" greater
  // and goes to position 1.
  int lo = 0, hi = lbSelect.Count();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    std::wstring s = lbSelect.Item(mid);
    if (CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, s.data(), static_cast<int>(s.size()), item.data(),
                       static_cast<int>(item.size())) == CSTR_GREATER_THAN)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

void TListSelectDialog::AddItem(std::wstring_view item, int number) {
  lbSelect.Insert(InsertPos(item), item, number);
}

void TListSelectDialog::Add(std::wstring_view item) {
  int pos = InsertPos(item);
  // The number is the position at insertion; later insertions in front of it move the entry but
  // keep its number.
  lbSelect.Insert(pos, item, pos);
}

void TListSelectDialog::Assign(const std::vector<std::wstring>& items, int index) {
  Clear();
  for (const auto& s : items) AddItem(s, 0);
  // With sorting on, index counts positions in the sorted list, not in items.
  if (index >= 0) lbSelect.SetItemIndex(index);
}

void TListSelectDialog::AddList(const std::vector<std::wstring>& items, std::wstring_view prefix) {
  for (const auto& s : items) AddItem(std::wstring(prefix) + s, 0);
}

void TListSelectDialog::SetBakColor(COLORREF c) {
  if (c == FBakColor) return;
  FBakColor = c;
  InvalidateRect(lbSelect.Handle(), nullptr, TRUE);
}

void TListSelectDialog::SetSorted(bool value) {
  if (value == FSorted) return;
  FSorted = value;
  // Switching sorting off keeps the present order; switching it on reinserts every entry with its
  // own number, so the numbers survive the resort.
  if (!value) return;
  std::vector<std::pair<std::wstring, intptr_t>> items;
  for (int i = 0; i < lbSelect.Count(); ++i) items.emplace_back(lbSelect.Item(i), lbSelect.ItemData(i));
  Clear();
  for (const auto& [s, n] : items) AddItem(s, static_cast<int>(n));
}

SIZE TListSelectDialog::ListSize(int widestText, int count, int height) const {
  auto px = [this](int v96) { return Scale(v96); };
  SIZE s{};
  // A text 11 pixels narrower than the least width takes that width, else the text plus 22: with
  // no least width a 100-pixel text gives 122; with 200 and a 150-pixel text, 161 < 200 gives 200.
  s.cx = widestText + px(11) < FWidth ? FWidth : widestText + px(22);
  int h = count * px(kItemHeight96);
  // 17 pixels a row plus 6; a nonzero height below the rows caps it without the 6: 20 rows give
  // 346, or 200 with height 200.
  s.cy = height != 0 && height < h ? height : h + px(6);
  return s;
}

void TListSelectDialog::ShowList(TPoint pos, int height) {
  int n = lbSelect.Count();
  if (n == 0) return;
  int widest = 0;
  {
    // Measured with the form's font in the list's DC; the block releases the DC before the pop-up
    // is resized.
    TWindowDCHandle dc(lbSelect.Handle());
    TSelectObject font(dc.Get(), Font());
    for (int i = 0; i < n; ++i) {
      std::wstring s = lbSelect.Item(i);
      SIZE sz{};
      GetTextExtentPoint32W(dc.Get(), s.c_str(), static_cast<int>(s.size()), &sz);
      widest = std::max<int>(widest, sz.cx);
    }
  }
  SIZE size = ListSize(widest, n, height);
  SetClientSize(size.cx, size.cy);
  lbSelect.SetBounds(0, 0, size.cx, size.cy);
  PlaceForm(*this, pos);
  Show();
  lbSelect.SetFocus();
}

// The list fills the pop-up at every dpi.
void TListSelectDialog::Relayout(UINT dpi) {
  TForm::Relayout(dpi);
  const SIZE cs = ClientSize();
  lbSelect.SetBounds(0, 0, cs.cx, cs.cy);
}

void TListSelectDialog::DrawEntry(const DRAWITEMSTRUCT& di) {
  const TColorScheme& s = TStyleManager::Active();
  int i = static_cast<int>(di.itemID);
  bool selected = (di.itemState & ODS_SELECTED) && i >= 0;
  // The system scheme uses a fixed light blue for the selection and BakColor otherwise; other
  // schemes use their highlight and edit colors. itemID -1 only gets its background and focus
  // frame.
  COLORREF bk = s.System ? (selected ? RGB(0xA6, 0xCA, 0xF0) : FBakColor) : (selected ? s.Highlight : s.Edit);
  COLORREF fg = s.System ? RGB(0, 0, 0) : selected ? s.HighlightText : s.EditText;
  FillRect(di.hDC, &di.rcItem, TStyleManager::Brush(bk));
  if (di.itemState & ODS_FOCUS) DrawFocusRect(di.hDC, &di.rcItem);
  if (i < 0) return;
  std::wstring text = lbSelect.Item(i);
  // The text is inset by 18 % of the row height: 17 * 18 / 100 = 3 pixels in a 17-pixel row.
  int h = di.rcItem.bottom - di.rcItem.top, inset = h * 18 / 100;
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, fg);
  TextOutW(di.hDC, di.rcItem.left + inset, di.rcItem.top + inset, text.c_str(), static_cast<int>(text.size()));
}

void TListSelectDialog::EntryClick() {
  int i = lbSelect.ItemIndex();
  if (i >= 0 && OnSelect) OnSelect(static_cast<int>(lbSelect.ItemData(i)));
  Hide();
}

bool TListSelectDialog::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  if (!shift && !ctrl && !alt && (key == VK_ESCAPE || key == VK_RETURN)) {
    if (key == VK_RETURN)
      EntryClick();
    else
      Hide();
    return true;
  }
  return TForm::FormKeyDown(key, shift, ctrl, alt);
}

LRESULT TListSelectDialog::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Clicking outside the pop-up deactivates it, which closes it like Escape.
  if (msg == WM_ACTIVATE && LOWORD(wp) == WA_INACTIVE && Visible()) Hide();
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace hv
