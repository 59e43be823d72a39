/*
 * Edits a multi-line text in a resizable, word-wrapping memo under a one-line description. With
 * comma text the caller's comma-separated list is shown one item per line and joined back into a
 * list on OK; otherwise the text passes through as it is. Execute widens the client area to fit
 * the widest line, up to half the work area, and the anchors set in FormCreate keep the memo and
 * buttons attached when the user resizes.
 */
#include "dialogs/MemoDlg.h"

#include <algorithm>

#include "base/text/StringUtils.h"
#include "dialogs/DlgUtils.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 301, kClientHeight96 = 146, kMargin96 = 8, kLabelHeight96 = 16;
constexpr int kButtonWidth96 = 87, kButtonHeight96 = 27, kButtonGap96 = 6;

// The loop relies on ReadNextQuotedItem shortening s; items are joined with CR LF.
std::wstring CommaTextToLines(std::wstring s) {
  std::wstring lines;
  while (!s.empty()) {
    if (!lines.empty()) lines += L"\r\n";
    lines += ReadNextQuotedItem(s, L',', L'"');
  }
  return lines;
}

std::wstring LinesToCommaText(const TMemo& memo) {
  std::wstring text;
  for (int i = 0; i < memo.LineCount(); ++i) {
    std::wstring line = memo.Line(i);
    // A final empty line, left by a closing line break, adds no empty item; empty lines elsewhere
    // become empty items.
    if (i == memo.LineCount() - 1 && line.empty()) break;
    if (i) text += L',';
    // Items containing a comma, space or quote are quoted with the same quote character
    // CommaTextToLines reads.
    text += QuoteIfNeeded(line, L", \"");
  }
  return text;
}

}  // namespace

int MemoDialogClientWidth(int clientWidth, int lineWidth, int workAreaWidth) {
  // Client 301 and a 400-pixel line give 440, or 400 on an 800-pixel work area; a client already
  // wide enough is kept, so the dialog only grows.
  int needed = MulDiv(lineWidth, 110, 100);
  if (clientWidth >= needed) return clientWidth;
  return std::min(needed, workAreaWidth / 2);
}

TMemoDialog::TMemoDialog() {
  BorderStyle = TBorderStyle::bsSizeable;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

void TMemoDialog::FormCreate() {
  SetCaption(L"Dialog");
  constexpr int memoTop = kMargin96 + kLabelHeight96 + 4, buttonTop = kClientHeight96 - kMargin96 - kButtonHeight96;
  Descriptor.Create(*this, L"", {kMargin96, kMargin96, kClientWidth96 - 2 * kMargin96, kLabelHeight96}, nullptr, true);
  // The dialog grows with its description up to half the work area; beyond that the line ends in "...".
  SetWindowLongW(Descriptor.Handle(), GWL_STYLE, GetWindowLongW(Descriptor.Handle(), GWL_STYLE) | SS_ENDELLIPSIS);
  Descriptor.TranslateText = false;
  Memo.ReadOnly = false;
  Memo.WordWrap = true;
  Memo.Create(*this, {kMargin96, memoTop, kClientWidth96 - 2 * kMargin96, buttonTop - kMargin96 - memoTop});
  const int cancelLeft = kClientWidth96 - kMargin96 - kButtonWidth96;
  CreateOkCancel(*this, OKBtn, CancelBtn, {cancelLeft - kButtonGap96 - kButtonWidth96, buttonTop, kButtonWidth96, kButtonHeight96},
                 {cancelLeft, buttonTop, kButtonWidth96, kButtonHeight96});
  Descriptor.Anchors = akLeft | akTop | akRight;
  Memo.Anchors = akLeft | akTop | akRight | akBottom;
  OKBtn.Anchors = CancelBtn.Anchors = akRight | akBottom;
}

void TMemoDialog::FormShow() { FitFormToWorkArea(*this); }

bool TMemoDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view desc, std::wstring& text,
                          bool useCommaText) {
  PlaceForm(*this, pos);
  SetCaption(title);
  Descriptor.SetText(desc);
  std::wstring shown = useCommaText ? CommaTextToLines(text) : text;
  Memo.SetText(shown);
  Memo.Hint = desc;
  // The scroll bar and both margins are added, so the widest line fits beside the scroll bar.
  int lineWidth = GetMaxLineWidthFont(shown, Font()) + GetSystemMetrics(SM_CXVSCROLL) + Scale(2 * kMargin96);
  RECT r = BoundsRect();
  RECT work = WorkAreaAt(POINT{r.left, r.top});
  SIZE c = ClientSize();
  int width = MemoDialogClientWidth(c.cx, lineWidth, work.right - work.left);
  if (width != c.cx) SetClientSize(width, c.cy);
  Relayout(Dpi());
  Memo.SetSel(static_cast<int>(shown.size()), 0);
  ActiveControl = &Memo;
  if (ShowModal() != mrOk) return false;
  text = useCommaText ? LinesToCommaText(Memo) : Memo.Text();
  return true;
}

bool EditMemoText(TPoint pos, std::wstring_view title, std::wstring_view desc, std::wstring& text) {
  TMemoDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, title, desc, text, false);
}

}  // namespace hv
