/*
 * Browses a folder tree in a resizable modal window. Show checks the folder, keeps it as RootName
 * and opens it. ShowDir refills the shell list view, the path label, the hint and the state of the
 * up button for each folder entered. A double click or Enter goes into a sub-folder, and
 * Backspace, Alt+Up or the up button go back, stopping at RootName. Arrange scales the 96-dpi
 * layout to the current client size after each resize and dpi change. FCurrent and RootName both
 * keep a trailing delimiter.
 */
#include "qlbackup/ShowFilesDlg.h"

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv::qlbackup {
namespace {

// Design at 96 dpi.
constexpr int kTopHeight96 = 26, kBottomHeight96 = 40, kButtonWidth96 = 87, kButtonHeight96 = 28;
constexpr int kUpWidth96 = 34, kMargin96 = 6;

// A missing path or a failed query gives INVALID_FILE_ATTRIBUTES, and a plain file lacks the
// directory bit; both give false.
bool IsFolder(const std::wstring& dir) {
  const DWORD attr = GetFileAttributesW(dir.c_str());
  return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

TShowFilesDialog::TShowFilesDialog() {
  BorderStyle = TBorderStyle::bsSizeable;
  Position = TPosition::poScreenCenter;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = 475;
  ClientHeight96 = 280;
}

void TShowFilesDialog::FormCreate() {
  SetCaption(L"Dialog");
  paTop.Create(*this, {0, 0, ClientWidth96, kTopHeight96});
  laDir.Create(*this, L"", {kMargin96, 5, ClientWidth96 - 2 * kMargin96, 17}, paTop.Handle(), true);
  laDir.TranslateText = false;
  // SS_PATHELLIPSIS shortens a long path in the middle with an ellipsis so that it fits the
  // label's width.
  SetWindowLongPtrW(laDir.Handle(), GWL_STYLE, GetWindowLongPtrW(laDir.Handle(), GWL_STYLE) | SS_PATHELLIPSIS);
  lvFiles.ShowFolders = true;
  lvFiles.Create(*this, {0, kTopHeight96, ClientWidth96, ClientHeight96 - kTopHeight96 - kBottomHeight96});
  lvFiles.OnDblClick = [this] { lvFilesDblClick(); };
  paBottom.Create(*this, {0, ClientHeight96 - kBottomHeight96, ClientWidth96, kBottomHeight96});
  btnDirUp.Create(*this, L"\u2191", {kMargin96, 6, kUpWidth96, kButtonHeight96}, paBottom.Handle());
  btnDirUp.TranslateText = false;
  btnDirUp.Hint = L"One directory up";
  btnDirUp.OnClick = [this] { btnDirUpClick(); };
  btnClose.Create(*this, L"Close", {ClientWidth96 - kMargin96 - kButtonWidth96, 6, kButtonWidth96, kButtonHeight96},
                  paBottom.Handle());
  // Close is both the default and the cancel button, so Enter and Escape close the view;
  // FormKeyDown takes Enter for itself when the list has a folder selected.
  btnClose.ModalResult = mrOk;
  btnClose.SetDefault(true);
  btnClose.Cancel = true;
}

void TShowFilesDialog::Relayout(UINT dpi) {
  TForm::Relayout(dpi);
  Arrange();
}

void TShowFilesDialog::OnSize(int, int) { Arrange(); }

void TShowFilesDialog::Arrange() {
  // OnSize can come before FormCreate has made the controls; btnClose is the last control made, so
  // once it has a handle all the others have one too.
  if (!btnClose.Handle()) return;
  const SIZE cs = ClientSize();
  const int top = Scale(kTopHeight96), bottom = Scale(kBottomHeight96), m = Scale(kMargin96);
  paTop.SetBounds(0, 0, cs.cx, top);
  // The max calls keep widths and heights at least 1; at 96 dpi a client height of 50 would give
  // the list 50 - 26 - 40 = -16, and it gets 1 instead.
  laDir.SetBounds(m, Scale(5), std::max<int>(cs.cx - 2 * m, 1), Scale(17));
  const int listHeight = std::max<int>(cs.cy - top - bottom, 1);
  lvFiles.SetBounds(0, top, cs.cx, listHeight);
  paBottom.SetBounds(0, cs.cy - bottom, cs.cx, bottom);
  // Only Close is anchored to the right edge; the up button keeps its left position from
  // FormCreate.
  btnClose.SetBounds(cs.cx - m - Scale(kButtonWidth96), Scale(6), Scale(kButtonWidth96), Scale(kButtonHeight96));
  // FitColumns(0) is called again after every size change so that the name column takes up the new
  // width.
  lvFiles.FitColumns(0);  // the name takes what is left over
}

void TShowFilesDialog::ShowDir(const std::wstring& dir) {
  FCurrent = AddPathDelimiter(dir);
  lvFiles.FillPath(FCurrent);
  lvFiles.FitColumns(0);
  laDir.SetText(FCurrent);
  lvFiles.Hint = DGetText(L"dialogs", L"Directory:") + L" " + FCurrent;
  // At the root the up button is disabled, which matches the limit that btnDirUpClick enforces.
  btnDirUp.SetEnabled(!IsSameDir(FCurrent, RootName));
}

void TShowFilesDialog::Show(std::wstring_view title, std::wstring_view dir) {
  SetCaption(title.empty() ? DGetText(L"dialogs", L"Show files") : std::wstring(title));
  const std::wstring folder(dir);
  // An empty or non-folder path shows only the error box; the modal view never opens.
  if (folder.empty() || !IsFolder(folder)) {
    ErrorDialog(SafeFormat(DGetText(L"dialogs", L"Directory not found:\r\n%s!"), folder));
    return;
  }
  RootName = AddPathDelimiter(folder);
  ShowDir(RootName);
  ShowModal();
}

void TShowFilesDialog::lvFilesDblClick() {
  const int i = lvFiles.ItemIndex();
  if (!lvFiles.ItemIsFolder(i)) return;
  const std::wstring path = lvFiles.ItemPath(i);
  // The path is checked again because the folder may have gone since the list was filled.
  if (!path.empty() && IsFolder(path)) ShowDir(path);
}

void TShowFilesDialog::btnDirUpClick() {
  // Never above the folder the view was given.
  if (IsSameDir(FCurrent, RootName) || !IsSubDir(RootName, FCurrent)) return;
  const std::wstring left = FCurrent;
  // GetParentDir of a path that has a trailing delimiter must give its parent; ShowDir then adds
  // the delimiter again.
  ShowDir(GetParentDir(FCurrent));
  // The folder left is selected, so that Enter opens it again.
  for (int i = 0; i < lvFiles.Count(); ++i)
    if (lvFiles.ItemIsFolder(i) && IsSameDir(lvFiles.ItemPath(i), left)) {
      lvFiles.SetItemIndex(i);
      break;
    }
}

// Returning true marks the key as handled; KeyPreview lets the form see keys before the focused
// list view does.
bool TShowFilesDialog::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  // Enter on a folder opens it (on a file or on no item it closes the view, as the default button does).
  if (key == VK_RETURN && !shift && !ctrl && !alt && GetFocus() == lvFiles.Handle()) {
    const int i = lvFiles.ItemIndex();
    if (i >= 0 && lvFiles.ItemIsFolder(i)) {
      lvFilesDblClick();
      return true;
    }
  }
  // Backspace and Alt+Up are always consumed, even at the root where btnDirUpClick does nothing.
  if ((key == VK_BACK && !shift && !ctrl && !alt) || (key == VK_UP && alt && !shift && !ctrl)) {
    btnDirUpClick();
    return true;
  }
  return TForm::FormKeyDown(key, shift, ctrl, alt);
}

void ShowFiles(std::wstring_view title, std::wstring_view dir) {
  TShowFilesDialog dialog;
  dialog.Create(Application().OwnerWindow());
  dialog.Show(title, dir);
}

}  // namespace hv::qlbackup
