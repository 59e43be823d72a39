/*
 * Turns the filter settings of a directory into label texts and item lists, and shows them
 * read-only in a dialog with two group boxes. FilterViewTexts does all the choosing. Execute only
 * copies its result into the controls and runs the form modally, and the Close button ends the
 * form with mrCancel.
 */
#include "hvwatchdog/ShowFilter.h"

#include <string>

#include "base/text/ExtSysUtils.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// Splits at every bar and drops empty pieces: "a||b|" gives {"a", "b"}, and an empty text gives no
// items.
std::vector<std::wstring> SplitBars(const std::wstring& text) {
  std::vector<std::wstring> items;
  size_t start = 0;
  for (;;) {
    const size_t bar = text.find(L'|', start);
    std::wstring item = text.substr(start, bar == std::wstring::npos ? std::wstring::npos : bar - start);
    if (!item.empty()) items.push_back(std::move(item));
    if (bar == std::wstring::npos) break;
    start = bar + 1;
  }
  return items;
}

}  // namespace

TFilterViewTexts FilterViewTexts(const TMonFilter& filter) {
  TFilterViewTexts v;
  v.SubDirsLabel = filter.IncludeSubDirs ? _(L"included in this list") : _(L"not included in this list");
  v.DirFiltLabel =
      filter.IncludeSubDirs ? _(L"matching these filter conditions") : _(L"not matching these filter conditions");
  v.FileExtLabel = filter.IncludeExts ? _(L"matching these file types") : _(L"not matching these file types");
  v.SubDirs = filter.SubDirList.ToVector();
  v.DirFilt = SplitBars(filter.SubDirFilter.Filter());
  v.FileExt = filter.ExtList.ToVector();
  // Regular only shows or hides the regular-expression label; it does not change the lists.
  v.Regular = filter.FileFilter.Regular();
  // The file list opens with a heading line for the mode. Only the include and exclude modes go on
  // to list the filter's items, so a filter that is off shows "All files" alone.
  switch (filter.FileFilter.Mode()) {
    case TFilterMode::fmOff: v.FileFilt = {_(L"All files")}; break;
    case TFilterMode::fmInclude: v.FileFilt = {SafeFormat(_(L"only %s"), L":")}; break;
    case TFilterMode::fmExclude: v.FileFilt = {SafeFormat(_(L"all except %s"), L":")}; break;
  }
  if (filter.FileFilter.Mode() != TFilterMode::fmOff)
    for (auto& item : SplitBars(filter.FileFilter.Filter())) v.FileFilt.push_back(std::move(item));
  return v;
}

TShowFilterDialog::TShowFilterDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  ClientWidth96 = 546;
  ClientHeight96 = 371;
}

void TShowFilterDialog::FormCreate() {
  SetCaption(L"Selection for subdirectories and files");
  gbDirs.Create(*this, L"Monitor all subdirectories", {8, 8, 530, 152});
  laSubDirs.Create(*this, L"", {10, 22, 250, 17}, gbDirs.Handle());
  lbSubDirs.Create(*this, {10, 42, 250, 100}, gbDirs.Handle());
  laDirFilt.Create(*this, L"", {270, 22, 250, 17}, gbDirs.Handle());
  lbDirFilt.Create(*this, {270, 42, 250, 100}, gbDirs.Handle());
  gbFiles.Create(*this, L"Monitor all files", {8, 166, 530, 160});
  laFileExt.Create(*this, L"", {10, 22, 250, 17}, gbFiles.Handle());
  lbFileExt.Columns = 5;
  lbFileExt.Create(*this, {10, 42, 250, 108}, gbFiles.Handle());
  laRegular.Create(*this, L"Use filter as regular expression", {270, 22, 250, 17}, gbFiles.Handle());
  lbFileFilt.Create(*this, {270, 42, 250, 108}, gbFiles.Handle());
  // These labels receive texts from FilterViewTexts that have already passed through _(), so the
  // control must not translate them a second time.
  for (TLabel* l : {&laSubDirs, &laDirFilt, &laFileExt}) l->TranslateText = false;
  // Each label shows one of two texts, set by Execute.
  laSubDirs.LaterTexts = {_(L"included in this list"), _(L"not included in this list")};
  laDirFilt.LaterTexts = {_(L"matching these filter conditions"), _(L"not matching these filter conditions")};
  laFileExt.LaterTexts = {_(L"matching these file types"), _(L"not matching these file types")};
  btClose.Create(*this, L"Close", {450, 335, 88, 28});
  // Close is both the cancel and the default button, so Escape and Enter both end the dialog with
  // mrCancel.
  btClose.ModalResult = mrCancel;
  btClose.Cancel = true;
  btClose.SetDefault(true);
}

int TShowFilterDialog::Execute(const TMonFilter& filter) {
  const TFilterViewTexts v = FilterViewTexts(filter);
  laSubDirs.SetText(v.SubDirsLabel);
  laDirFilt.SetText(v.DirFiltLabel);
  laFileExt.SetText(v.FileExtLabel);
  laRegular.SetVisible(v.Regular);
  lbSubDirs.SetItems(v.SubDirs);
  lbDirFilt.SetItems(v.DirFilt);
  lbFileExt.SetItems(v.FileExt);
  lbFileFilt.SetItems(v.FileFilt);
  return ShowModal();
}

// The modal result is not used.
void ShowFilterDialog(const TMonFilter& filter) {
  TShowFilterDialog dlg;
  dlg.Create();
  dlg.Execute(filter);
}

}  // namespace hv
