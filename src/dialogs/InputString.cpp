/*
 * Asks for one line of text in an edit with a description above and an optional suffix label to
 * its right. Execute sets the texts, widens the client area to fit the starting text within the
 * monitor's work area and then calls Relayout, which places every control from the current client
 * width. Relayout measures the suffix anew each time, so an empty suffix hides the label and gives
 * the edit the full width. The text is written back only on OK; the two width helpers are also
 * used by the combo-box text dialog.
 */
#include "dialogs/InputString.h"

#include <algorithm>

#include "dialogs/DlgUtils.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 301, kClientHeight96 = 96, kMargin96 = 8, kLabelHeight96 = 16;
constexpr int kEditTop96 = 28, kEditHeight96 = 23, kSuffixGap96 = 6, kTextExtra96 = 20;
constexpr int kButtonWidth96 = 87, kButtonHeight96 = 27, kButtonGap96 = 6;

}  // namespace

int InputStringClientWidth(int textWidth, UINT dpi, int defWidth) {
  // At 96 dpi a 250-pixel text needs 270 and gets the design width 301; a 400-pixel text gets 420.
  int needed = textWidth + hv::Scale(kTextExtra96, dpi);
  return needed > defWidth ? needed : defWidth;
}

int WidestClientOnScreen(const TForm& form) {
  // Room beside the dialog: its frame and the placement margins.
  constexpr int kBesideDialog96 = 48;
  const RECT work = WorkAreaAt({form.Left(), form.Top()});
  // The work area of the monitor under the form's top-left corner less 48 scaled pixels; on a
  // narrow screen this can fall below the design width, so callers take the larger of the two.
  return work.right - work.left - form.Scale(kBesideDialog96);
}

TInputStringDialog::TInputStringDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

void TInputStringDialog::FormCreate() {
  SetCaption(L"Edit text");
  Descriptor.Create(*this, L"", {kMargin96, kMargin96, kClientWidth96 - 2 * kMargin96, kLabelHeight96}, nullptr, true);
  Descriptor.TranslateText = false;
  TextFeld.Create(*this, L"", {kMargin96, kEditTop96, kClientWidth96 - 2 * kMargin96, kEditHeight96});
  SuffixText.Create(*this, L"", {0, kEditTop96 + 4, 0, kLabelHeight96}, nullptr, true);
  SuffixText.TranslateText = false;
  CreateOkCancel(*this, OKBtn, CancelBtn, {0, 0, kButtonWidth96, kButtonHeight96});
  FDefWidth = Scale(kClientWidth96);
}

void TInputStringDialog::Relayout(UINT dpi) {
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  const int width = ClientSize().cx, m = s(kMargin96);
  std::wstring suffix = SuffixText.Text();
  int suffixWidth = suffix.empty() ? 0 : GetTextWidth(suffix, Font());
  SuffixText.SetVisible(!suffix.empty());
  // The suffix and a 6-pixel gap come off the edit: client 301 with a 40-pixel suffix leaves 301 -
  // 16 - 46 = 239 at 96 dpi.
  int editWidth = width - 2 * m - (suffixWidth ? suffixWidth + s(kSuffixGap96) : 0);
  Descriptor.SetBounds(m, m, width - 2 * m, s(kLabelHeight96));
  TextFeld.SetBounds(m, s(kEditTop96), editWidth, s(kEditHeight96));
  // Right-aligned to the margin; with no suffix it has zero width and is hidden.
  SuffixText.SetBounds(width - m - suffixWidth, s(kEditTop96 + 4), suffixWidth, s(kLabelHeight96));
  int top = s(kClientHeight96 - kMargin96 - kButtonHeight96);
  PlaceOkCancel(OKBtn, CancelBtn, width - m, top, s(kButtonWidth96), s(kButtonHeight96), s(kButtonGap96));
}

void TInputStringDialog::FormShow() { FitFormToWorkArea(*this); }

bool TInputStringDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view desc,
                                 std::wstring_view suffix, std::wstring& text) {
  PlaceForm(*this, pos);
  if (!title.empty()) SetCaption(title);
  Descriptor.SetText(desc);
  SuffixText.SetText(suffix);
  TextFeld.SetText(text);
  TextFeld.Hint = desc;
  // A long text widens the dialog up to the work area; the edit scrolls the rest.
  int width = std::min(InputStringClientWidth(GetTextWidth(text, Font()), Dpi(), FDefWidth),
                       std::max(WidestClientOnScreen(*this), FDefWidth));
  SetClientSize(width, Scale(kClientHeight96));
  Relayout(Dpi());
  ActiveControl = &TextFeld;
  // Selects the whole text, so typing replaces it.
  SendMessageW(TextFeld.Handle(), EM_SETSEL, 0, -1);
  if (ShowModal() != mrOk) return false;
  text = TextFeld.Text();
  return true;
}

bool EditString(TPoint pos, std::wstring_view title, std::wstring_view desc, std::wstring_view suffix,
                std::wstring& text) {
  TInputStringDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, title, desc, suffix, text);
}

bool EditStringSimple(TPoint pos, std::wstring_view title, std::wstring_view desc, std::wstring& text) {
  return EditString(pos, title, desc, L"", text);
}

}  // namespace hv
