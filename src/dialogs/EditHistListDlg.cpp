/*
 * Runs a modal dialog in which the user can remove, edit and reorder the entries of a history
 * list. Execute copies the entries into FItems, tagging each with its original position as Id.
 * Fill mirrors FItems into the list box after every change. The buttons act on the list positions
 * from SelectedPositions, and moves run through MoveEntriesUp or MoveEntriesDown before FItems is
 * reordered to match. Only OK writes the entries, the removed ones and an index back to the
 * caller.
 */
#include "dialogs/EditHistListDlg.h"

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/settings/ListUtils.h"
#include "base/text/ExtSysUtils.h"
#include "dialogs/DlgUtils.h"
#include "dialogs/InpText.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 360, kClientHeight96 = 260, kMargin96 = 8, kLabelHeight96 = 16;
constexpr int kSideWidth96 = 96, kButtonHeight96 = 27, kGap96 = 6, kMoveHeight96 = 88;

std::wstring Dlg(const wchar_t* msgid) { return DGetText(L"dialogs", msgid); }

}  // namespace

// Moves each selected entry one place up unless it is already packed against the top, and returns
// the new positions. boundary is the first place not yet filled by selected entries. With five
// entries and {0, 1, 3}, entries 0 and 1 stay and raise the boundary to 2, then 3 swaps with 2,
// giving {0, 1, 2}.
std::vector<int> MoveEntriesUp(THistEntries& list, std::vector<int> selected) {
  std::sort(selected.begin(), selected.end());
  std::vector<int> moved;
  int boundary = 0;
  for (int p : selected) {
    // Positions outside the list are skipped.
    if (p < 0 || p >= static_cast<int>(list.size())) continue;
    if (p > boundary) {
      std::swap(list[static_cast<size_t>(p)], list[static_cast<size_t>(p - 1)]);
      --p;
    }
    if (p == boundary) ++boundary;
    moved.push_back(p);
  }
  return moved;
}

std::vector<int> MoveEntriesDown(THistEntries& list, std::vector<int> selected) {
  // The mirror image, walked from the bottom: with five entries and {2, 4}, entry 4 stays and
  // lowers the boundary to 3, then 2 swaps with 3, giving {4, 3}.
  std::sort(selected.begin(), selected.end(), std::greater<>());
  std::vector<int> moved;
  int boundary = static_cast<int>(list.size()) - 1;
  for (int p : selected) {
    if (p < 0 || p >= static_cast<int>(list.size())) continue;
    if (p < boundary) {
      std::swap(list[static_cast<size_t>(p)], list[static_cast<size_t>(p + 1)]);
      ++p;
    }
    if (p == boundary) --boundary;
    moved.push_back(p);
  }
  return moved;
}

TEditHistListDialog::TEditHistListDialog() {
  BorderStyle = TBorderStyle::bsSizeable;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

void TEditHistListDialog::FormCreate() {
  SetCaption(L"Edit list entries");
  lbDesc.Create(*this, L"", {kMargin96, kMargin96, 200, kLabelHeight96}, nullptr, true);
  lbDesc.TranslateText = false;
  lbxStringList.MultiSelect = true;
  lbxStringList.ExtendedSelect = true;
  lbxStringList.Create(*this, {kMargin96, 28, 200, 200});
  // The side controls start at zero positions; Relayout places them.
  btnDelete.Create(*this, L"Remove", {0, 0, kSideWidth96, kButtonHeight96});
  btnDelete.Hint = L"Remove item";
  btnDelete.OnClick = [this] { btnDeleteClick(); };
  btnEdit.Create(*this, L"Edit", {0, 0, kSideWidth96, kButtonHeight96});
  btnEdit.Hint = L"Edit item";
  btnEdit.OnClick = [this] { btnEditClick(); };
  gbxMove.Create(*this, L"Move entry", {0, 0, kSideWidth96, kMoveHeight96});
  // Up and Down are children of the group box, so their bounds are relative to it.
  UpBtn.Create(*this, L"\u25B2", {12, TGroupBox::kContentTop96 + 2, kSideWidth96 - 24, 27}, gbxMove.Handle());
  UpBtn.TranslateText = false;
  UpBtn.Hint = L"Move item up";
  UpBtn.OnClick = [this] { UpBtnClick(); };
  DownBtn.Create(*this, L"\u25BC", {12, TGroupBox::kContentTop96 + 33, kSideWidth96 - 24, 27}, gbxMove.Handle());
  DownBtn.TranslateText = false;
  DownBtn.Hint = L"Move item down";
  DownBtn.OnClick = [this] { DownBtnClick(); };
  CreateOkCancel(*this, OKBtn, CancelBtn, {0, 0, kSideWidth96, kButtonHeight96});
}

// The design size, scaled to the current dpi, is the smallest client area allowed.
SIZE TEditHistListDialog::LeastClientSize() const { return {Scale(kClientWidth96), Scale(kClientHeight96)}; }

void TEditHistListDialog::Relayout(UINT dpi) {
  // Cancel is created last, so this returns early until every control exists.
  if (!CancelBtn.Handle()) return;
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  SIZE c = ClientSize();
  // The side column widens for the texts of its buttons and the caption of its group box.
  int side = s(kSideWidth96);
  for (const TControl* ctl : std::initializer_list<const TControl*>{&btnDelete, &btnEdit, &gbxMove, &OKBtn, &CancelBtn})
    side = std::max(side, ctl->NeededWidth());
  const int m = s(kMargin96), bh = s(kButtonHeight96), gap = s(kGap96);
  const int listTop = m + s(kLabelHeight96) + s(4), sideLeft = c.cx - m - side;
  lbDesc.SetBounds(m, m, c.cx - 2 * m, s(kLabelHeight96));
  // The list takes the space left beside the side column, but never less than 40 design pixels in
  // either direction.
  lbxStringList.SetBounds(m, listTop, std::max<int>(sideLeft - gap - m, s(40)), std::max<int>(c.cy - listTop - m, s(40)));
  int y = listTop;
  for (TButton* b : {&btnDelete, &btnEdit}) {
    // A hidden button takes no slot, so the controls below it move up.
    if (!b->Visible()) continue;
    b->SetBounds(sideLeft, y, side, bh);
    y += bh + gap;
  }
  gbxMove.SetBounds(sideLeft, y, side, s(kMoveHeight96));
  UpBtn.SetBounds(s(12), s(TGroupBox::kContentTop96 + 2), side - s(24), bh);
  DownBtn.SetBounds(s(12), s(TGroupBox::kContentTop96 + 33), side - s(24), bh);
  // Cancel sits at the bottom, with OK directly above it.
  CancelBtn.SetBounds(sideLeft, c.cy - m - bh, side, bh);
  OKBtn.SetBounds(sideLeft, c.cy - m - 2 * bh - gap, side, bh);
}

void TEditHistListDialog::FormShow() { FitFormToWorkArea(*this); }

void TEditHistListDialog::Fill(int current, const std::vector<int>& selected) {
  lbxStringList.Clear();
  for (const TItem& item : FItems) lbxStringList.Add(item.Entry.Text, item.Id);
  // Selections are set by position, so FItems must already be in the wanted order.
  for (int p : selected) lbxStringList.SetSelected(p, true);
  // The caret moves only for a valid position; -1 leaves it where it is.
  if (current >= 0 && current < lbxStringList.Count())
    SendMessageW(lbxStringList.Handle(), LB_SETCARETINDEX, static_cast<WPARAM>(current), FALSE);
}

std::vector<int> TEditHistListDialog::SelectedPositions() const {
  std::vector<int> positions;
  for (int i = 0; i < lbxStringList.Count(); ++i)
    if (lbxStringList.Selected(i)) positions.push_back(i);
  return positions;
}

void TEditHistListDialog::btnDeleteClick() {
  std::vector<int> selected = SelectedPositions();
  if (selected.empty()) return;
  int current = lbxStringList.ItemIndex();
  // Erasing from the last selected position backwards keeps the earlier positions valid: for {1,
  // 3}, entry 3 goes before entry 1.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    FRemoved.push_back(FItems[static_cast<size_t>(*it)].Entry);
    FItems.erase(FItems.begin() + *it);
  }
  // The caret position is clamped to the new last entry; an emptied list gives -1, and then
  // nothing is selected.
  current = std::min(current, static_cast<int>(FItems.size()) - 1);
  Fill(current, current >= 0 ? std::vector<int>{current} : std::vector<int>{});
}

void TEditHistListDialog::btnEditClick() {
  int current = lbxStringList.ItemIndex();
  // The caret of a list without selection is no current entry: nothing to edit then.
  if (current < 0 || current >= static_cast<int>(FItems.size()) || !lbxStringList.Selected(current)) return;
  std::wstring text = FItems[static_cast<size_t>(current)].Entry.Text;
  // A cancelled input leaves the entry as it was.
  if (!InputTextHist(BottomRightPos(btnEdit), Dlg(L"Edit item"), lbDesc.Text(), false, L"", nullptr, false, text)) return;
  // Any other entry with the same text, compared without regard to case, blocks the edit.
  for (size_t i = 0; i < FItems.size(); ++i)
    if (static_cast<int>(i) != current && lstrcmpiW(FItems[i].Entry.Text.c_str(), text.c_str()) == 0) {
      ErrorDialogAt(TopLeftPos(btnEdit), SafeFormat(Dlg(L"Item \"%s\" already exists!"), text),
                    TDefaultMonitor::dmActiveForm);
      return;
    }
  FItems[static_cast<size_t>(current)].Entry.Text = text;
  Fill(current, {current});
}

void TEditHistListDialog::UpBtnClick() {
  std::vector<int> selected = SelectedPositions();
  if (selected.empty()) return;
  // The moves run on the positions; the items with their ids follow.
  std::vector<TItem> before = FItems;
  THistEntries order;
  // Each placeholder's data holds its old position, so after the move order[i].Data names the item
  // that belongs at i.
  for (size_t i = 0; i < FItems.size(); ++i) order.push_back({L"", static_cast<intptr_t>(i)});
  std::vector<int> moved = MoveEntriesUp(order, selected);
  for (size_t i = 0; i < order.size(); ++i) FItems[i] = before[static_cast<size_t>(order[i].Data)];
  // The caret goes to the topmost moved entry.
  Fill(moved.empty() ? -1 : moved.front(), moved);
}

void TEditHistListDialog::DownBtnClick() {
  std::vector<int> selected = SelectedPositions();
  if (selected.empty()) return;
  std::vector<TItem> before = FItems;
  THistEntries order;
  for (size_t i = 0; i < FItems.size(); ++i) order.push_back({L"", static_cast<intptr_t>(i)});
  std::vector<int> moved = MoveEntriesDown(order, selected);
  for (size_t i = 0; i < order.size(); ++i) FItems[i] = before[static_cast<size_t>(order[i].Data)];
  // The moved positions come back from the bottom up, so back() is again the topmost moved entry.
  Fill(moved.empty() ? -1 : moved.back(), moved);
}

bool TEditHistListDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view desc, THistEntries& list,
                                  bool allowDelete, bool allowEdit, int& index, THistEntries* removed) {
  // A negative coordinate lets PlaceForm choose the position; otherwise the given point is kept
  // inside the work area.
  if (pos.X < 0 || pos.Y < 0) {
    PlaceForm(*this, {-1, 0});
  } else {
    int left = pos.X, top = pos.Y;
    AdjustToWorkArea(left, top, Width(), Height());
    SetPos(left, top);
  }
  if (!title.empty()) SetCaption(title);
  lbDesc.SetText(desc);
  FRemoved.clear();
  FItems.clear();
  // Id is the entry's position in the caller's list; after OK it is used to find the remembered
  // entry again.
  for (size_t i = 0; i < list.size(); ++i) FItems.push_back({list[i], static_cast<int>(i)});
  btnDelete.SetVisible(allowDelete);
  btnEdit.SetVisible(allowEdit);
  int remembered = -1;
  if (index >= 0 && index < static_cast<int>(list.size())) remembered = index;
  Fill(remembered, remembered >= 0 ? std::vector<int>{remembered} : std::vector<int>{});
  // The layout is redone after the buttons' visibility is set, so hidden buttons leave no gap.
  Relayout(Dpi());
  ActiveControl = &lbxStringList;
  // Cancel leaves the list, the index and removed untouched.
  if (ShowModal() != mrOk) return false;
  list.clear();
  for (const TItem& item : FItems) list.push_back(item.Entry);
  if (removed) *removed = FRemoved;
  // With editing allowed, index becomes the selected caret position, or -1. Otherwise it follows
  // the remembered entry to its new place, or becomes -1 if that entry was removed. Without a
  // valid starting index and without editing, index stays as passed.
  if (allowEdit) {
    int current = lbxStringList.ItemIndex();
    index = current >= 0 && lbxStringList.Selected(current) ? current : -1;
  } else if (remembered >= 0) {
    index = -1;
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i].Id == remembered) index = static_cast<int>(i);
  }
  return true;
}

bool EditHistoryListEx(TPoint pos, std::wstring_view title, std::wstring_view desc, THistEntries& list,
                       bool allowDelete, bool allowEdit, int& index, THistEntries* removed) {
  TEditHistListDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, title, desc, list, allowDelete, allowEdit, index, removed);
}

bool EditHistoryList(TPoint pos, std::wstring_view title, std::wstring_view desc, THistEntries& list,
                     THistEntries* removed) {
  // Removing is allowed, editing is not, and no index is reported back.
  int index = -1;
  return EditHistoryListEx(pos, title, desc, list, true, false, index, removed);
}

}  // namespace hv
