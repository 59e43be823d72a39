/*
 * Asks for one line of text in an editable combo box that can offer a history, optionally in a
 * font the caller names and with a button that appends a character picked from a character table.
 * The combo is a simple edit while it has no items and a drop-down once it has; FollowItemCount
 * switches the style, sends the field font again and lays the form out anew after every change of
 * the items. The history comes either from a list (SetHistory) or from an ini section
 * (LoadFromIni); an ini history is written back by the destructor, and OK adds the accepted text
 * to the history. The width follows the starting text by the same rule as the one-line string
 * dialog.
 */
#include "dialogs/InpText.h"

#include <algorithm>

#include "dialogs/CharTableDlg.h"
#include "dialogs/DlgUtils.h"
#include "dialogs/InputString.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 301, kClientHeight96 = 96, kMargin96 = 8, kLabelHeight96 = 16, kFieldTop96 = 28;
constexpr int kFieldHeight96 = 23, kButtonWidth96 = 87, kButtonHeight96 = 27, kButtonGap96 = 6, kVisibleRows = 15;
constexpr int kTableButtonWidth96 = kClientWidth96 - 2 * kMargin96 - 2 * kButtonWidth96 - 2 * kButtonGap96;

}  // namespace

TInputTextDialog::TInputTextDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

TInputTextDialog::~TInputTextDialog() {
  // The history is saved only when LoadFromIni got both a file name and a section; an exception is
  // handed to the application instead of leaving the destructor.
  if (!FIniName.empty() && !FIniSection.empty()) {
    try {
      TComboHistory combo(TextFeld);
      SaveHistoryCombo(FIniName, FIniSection, true, combo, -1, false);
    } catch (...) {
      Application().HandleException();
    }
  }
  // Gives the combo the form's font again, so it no longer refers to the field font once that goes
  // away with the dialog.
  if (FFieldFont && TextFeld.Handle())
    SendMessageW(TextFeld.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(Font()), FALSE);
}

void TInputTextDialog::FormCreate() {
  SetCaption(L"Edit text");
  Descriptor.Create(*this, L"", {kMargin96, kMargin96, kClientWidth96 - 2 * kMargin96, kLabelHeight96}, nullptr, true);
  Descriptor.TranslateText = false;
  TextFeld.Create(*this, TComboBoxStyle::csSimple, {kMargin96, kFieldTop96, kClientWidth96 - 2 * kMargin96, kFieldHeight96});
  TextFeld.TranslateText = false;
  TextFeld.SetDropDownCount(kVisibleRows);
  CreateOkCancel(*this, OKBtn, CancelBtn, {0, 0, kButtonWidth96, kButtonHeight96});
  CharTabBtn.Create(*this, L"Character table", {0, 0, kTableButtonWidth96, kButtonHeight96});
  CharTabBtn.OnClick = [this] { CharTabBtnClick(); };
  // Pixels at the form's dpi at creation, used as the least width in Execute.
  FDefWidth = Scale(kClientWidth96);
}

void TInputTextDialog::Relayout(UINT dpi) {
  // Does nothing until the controls exist.
  if (!CancelBtn.Handle()) return;
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  const int w = ClientSize().cx, m = s(kMargin96);
  Descriptor.SetBounds(m, m, w - 2 * m, s(kLabelHeight96));
  TextFeld.SetBounds(m, s(kFieldTop96), w - 2 * m, s(kFieldHeight96));
  // The buttons keep the designed bottom row: 96 - 8 - 27 = 61 pixels from the top at 96 dpi.
  int top = s(kClientHeight96 - kMargin96 - kButtonHeight96);
  PlaceOkCancel(OKBtn, CancelBtn, w - m, top, s(kButtonWidth96), s(kButtonHeight96), s(kButtonGap96));
  // The table button fills the room left of OK and Cancel: 301 - 16 - 174 - 12 = 99 pixels at 96
  // dpi.
  CharTabBtn.SetBounds(m, top, s(kTableButtonWidth96), s(kButtonHeight96));
}

void TInputTextDialog::FormShow() { FitFormToWorkArea(*this); }

void TInputTextDialog::FollowItemCount() {
  TextFeld.SetStyle(TextFeld.Count() > 0 ? TComboBoxStyle::csDropDown : TComboBoxStyle::csSimple);
  if (FFieldFont) SendMessageW(TextFeld.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FFieldFont.Get()), FALSE);
  Relayout(Dpi());
}

void TInputTextDialog::SetHistory(const TStringList& items, bool sorted) {
  TStringList list = items;
  if (sorted)
    std::sort(list.begin(), list.end(),
              [](const std::wstring& a, const std::wstring& b) { return lstrcmpiW(a.c_str(), b.c_str()) < 0; });
  TextFeld.SetItems(list);
  FollowItemCount();
}

void TInputTextDialog::LoadFromIni(std::wstring_view iniName, std::wstring_view section) {
  FIniName = iniName;
  FIniSection = section;
  // The names are kept even when one is empty, so the destructor sees the same values and skips
  // saving.
  if (FIniName.empty() || FIniSection.empty()) return;
  TComboHistory combo(TextFeld);
  LoadHistoryCombo(FIniName, FIniSection, combo, -1, false);
  FollowItemCount();
}

void TInputTextDialog::CharTabBtnClick() {
  LOGFONTW lf{};
  GetObjectW(FFieldFont ? FFieldFont.Get() : Font(), sizeof(lf), &lf);
  // The table gets the face name of the field's font, so it shows the glyphs the field will; 0
  // means nothing was picked and the text stays as it was.
  if (wchar_t c = SelectCharacter(TopRightPos(CharTabBtn), lf.lfFaceName))
    TextFeld.SetText(TextFeld.Text() + c);
  TextFeld.SetFocus();
  // Puts the caret at the end; CB_SETEDITSEL takes start and end as 16-bit halves of lParam, so
  // the length is capped at 0xFFFF.
  const auto end = static_cast<WORD>(std::min<size_t>(TextFeld.Text().size(), 0xFFFF));
  SendMessageW(TextFeld.Handle(), CB_SETEDITSEL, 0, MAKELPARAM(end, end));
}

bool TInputTextDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view desc, bool showTable,
                               std::wstring_view fontName, std::wstring& text) {
  PlaceForm(*this, pos);
  if (!title.empty()) SetCaption(title);
  Descriptor.SetText(desc);
  CharTabBtn.SetVisible(showTable);
  // Copies the form's font and changes only the face, so size and style follow the form; lstrcpynW
  // cuts a long name to LF_FACESIZE characters including the terminator.
  if (!fontName.empty()) {
    LOGFONTW lf{};
    GetObjectW(Font(), sizeof(lf), &lf);
    lstrcpynW(lf.lfFaceName, std::wstring(fontName).c_str(), LF_FACESIZE);
    FFieldFont.Reset(CreateFontIndirectW(&lf));
  }
  FollowItemCount();
  TextFeld.SetText(text);
  TextFeld.Hint = desc;
  HFONT measure = FFieldFont ? FFieldFont.Get() : Font();
  // The text width plus 20 scaled pixels, at least the design width, at most the work area less
  // the frame, but never below the design width on a narrow screen.
  SetClientSize(std::min(InputStringClientWidth(GetTextWidth(text, measure), Dpi(), FDefWidth),
                         std::max(WidestClientOnScreen(*this), FDefWidth)),
                Scale(kClientHeight96));
  Relayout(Dpi());
  ActiveControl = &TextFeld;
  if (ShowModal() != mrOk) return false;
  text = TextFeld.Text();
  // The history changes only on OK; InputTextHist reads it back through History().
  TComboHistory combo(TextFeld);
  AddToHistoryCombo(combo, text);
  return true;
}

bool InputTextHist(TPoint pos, std::wstring_view title, std::wstring_view desc, bool showTable,
                   std::wstring_view fontName, TStringList* history, bool sorted, std::wstring& text) {
  TInputTextDialog dlg;
  dlg.Create();
  if (history) dlg.SetHistory(*history, sorted);
  if (!dlg.Execute(pos, title, desc, showTable, fontName, text)) return false;
  // The caller's list is replaced only after OK, with the dialog's list including the new text.
  if (history) *history = dlg.History();
  return true;
}

bool InputText(TPoint pos, std::wstring_view title, std::wstring_view desc, bool showTable, std::wstring& text) {
  return InputTextHist(pos, title, desc, showTable, L"", nullptr, false, text);
}

}  // namespace hv
