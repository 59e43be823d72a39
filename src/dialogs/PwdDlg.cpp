/*
 * Password prompt with an optional skip button and an optional AES depth choice.
 * PasswordDialogLayout computes the form's size from the prompt's text metrics; Relayout feeds it
 * the prompt's line count and width, wrapped to the work area when needed, and places the controls
 * top to bottom from the result. Execute loads prompt and options, lays out, runs modally and
 * writes the password and mode back only on OK, while CloseQuery keeps the dialog open when a
 * single-byte password is required and not given.
 */
#include "dialogs/PwdDlg.h"

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "dialogs/DlgUtils.h"
#include "winui/Clipboard.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Layout.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 380, kPromptLeft96 = 10, kBorder96 = 2;
constexpr int kInputHeight96 = 58, kEditTop96 = 22, kEditWidth96 = 220, kEditHeight96 = 23;
constexpr int kPasteWidth96 = 130, kButtonWidth96 = 87, kButtonHeight96 = 27, kButtonGap96 = 6;
constexpr int kBottomHeight96 = 43, kEncryptHeight96 = 52;

}  // namespace

// At 96 dpi a two-line prompt with a 16-pixel font gives a prompt height of 2 * 18 + 4 = 40, a top
// of 44 and a client height of 44 + 58 + 43 = 145, or 197 with the encryption box.
TPasswordLayout PasswordDialogLayout(const TPasswordLayoutIn& in) {
  auto s = [&](int v) { return hv::Scale(v, in.Dpi); };
  const int b = s(kBorder96);
  TPasswordLayout out;
  out.PromptHeight = in.Lines * (in.FontHeight + b) + 2 * b;
  out.TopHeight = out.PromptHeight + 2 * b;
  // Only a client narrower than the prompt is widened, to the prompt plus both margins.
  out.ClientWidth = in.ClientWidth < in.PromptWidth ? in.PromptWidth + 2 * s(kPromptLeft96) : in.ClientWidth;
  out.ClientHeight = out.TopHeight + s(kInputHeight96) + s(kBottomHeight96) + (in.Encryption ? s(kEncryptHeight96) : 0);
  return out;
}

TPasswordDialog::TPasswordDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  // Provisional; Relayout sizes the form from the prompt.
  ClientHeight96 = kInputHeight96 + kBottomHeight96 + 30;
}

void TPasswordDialog::FormCreate() {
  // The prompt is placed by Relayout, which fits the form to it (wrapped within the work area); as a label of
  // more than one line it does not widen the layout by its whole text on one line.
  lblPrompt.Create(*this, L"", {kPromptLeft96, kBorder96, 300, kTwoLines96}, nullptr, true, true);
  // A word longer than the line (a path) is broken as an edit control breaks it.
  SetWindowLongW(lblPrompt.Handle(), GWL_STYLE, GetWindowLongW(lblPrompt.Handle(), GWL_STYLE) | SS_EDITCONTROL);
  lblPrompt.TranslateText = false;
  Label1.Create(*this, L"Password:", {kPromptLeft96, 0, kEditWidth96, 16});
  edtPwd.Create(*this, L"", {kPromptLeft96, 0, kEditWidth96, kEditHeight96});
  SendMessageW(edtPwd.Handle(), EM_SETPASSWORDCHAR, L'*', 0);
  edtPwd.Hint = L"Password";
  bbPaste.Create(*this, L"Paste from clipboard", {0, 0, kPasteWidth96, kButtonHeight96});
  bbPaste.OnClick = [this] {
    std::wstring text;
    // A failed clipboard read clears the field instead of keeping old text.
    edtPwd.SetText(GetClipboardText(text) ? text : std::wstring());
    edtPwd.SetFocus();
  };
  gbEncrypt.Create(*this, L"AES encryption depth:", {kPromptLeft96, 0, kClientWidth96 - 2 * kPromptLeft96, kEncryptHeight96 - 6});
  rbEnc128.Create(*this, L"128 bit", {12, TGroupBox::kContentTop96 + 2, 100, 20}, gbEncrypt.Handle(), true);
  rbEnc256.Create(*this, L"256 bit", {120, TGroupBox::kContentTop96 + 2, 100, 20}, gbEncrypt.Handle());
  rbEncAuto.Create(*this, L"Automatic", {228, TGroupBox::kContentTop96 + 2, 120, 20}, gbEncrypt.Handle());
  btnSkip.Create(*this, L"Skip", {0, 0, kButtonWidth96, kButtonHeight96});
  // Skip closes the dialog with mrYes, which Execute returns without touching the password.
  btnSkip.ModalResult = mrYes;
  CreateOkCancel(*this, OKBtn, CancelBtn, {0, 0, kButtonWidth96, kButtonHeight96});
}

void TPasswordDialog::Relayout(UINT dpi) {
  // Does nothing until FormCreate has made the buttons.
  if (!CancelBtn.Handle()) return;
  // The encryption choices inside their box follow the design, widened for their texts.
  TForm::Relayout(dpi);
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  // The paste button is as wide as its design or its text needs, whichever is more.
  const int paste = std::max(s(kPasteWidth96), bbPaste.NeededWidth());
  TPasswordLayoutIn in;
  in.PromptWidth = GetMaxLineWidthFont(FPrompt, Font());
  in.Lines = CountLines(FPrompt);
  in.FontHeight = FontMetrics(Font()).tmHeight;
  {
    // A prompt wider than the work area holds is wrapped to it.
    RECT wr{};
    GetWindowRect(Handle(), &wr);
    const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
    const int frame = (wr.right - wr.left) - ClientSize().cx;
    // Room for the prompt: the work area's width less the window frame, both side margins and the
    // border.
    const int room = (work.right - work.left) - frame - 2 * s(kPromptLeft96) - s(kBorder96);
    if (in.PromptWidth > room && room > 0) {
      const SIZE wrapped = GetWrappedTextSize(FPrompt, Font(), room);
      in.PromptWidth = std::min<int>(wrapped.cx, room);
      // Lines become at least the wrapped height over the font height, rounded up: 50 pixels at 16
      // gives 4.
      in.Lines = std::max(in.Lines, static_cast<int>((wrapped.cy + in.FontHeight - 1) / std::max(in.FontHeight, 1)));
    }
  }
  in.Dpi = dpi;
  int growth = 0;
  FittedBounds96(dpi, growth);
  // The design growth reported by FittedBounds96 widens the base client width.
  in.ClientWidth = s(kClientWidth96 + growth);
  in.Encryption = FEncryption;
  TPasswordLayout l = PasswordDialogLayout(in);
  SetClientSize(l.ClientWidth, l.ClientHeight);
  const int w = l.ClientWidth, left = s(kPromptLeft96), b = s(kBorder96);
  lblPrompt.SetBounds(left, b, in.PromptWidth + b, l.PromptHeight);
  int y = l.TopHeight;
  Label1.SetBounds(left, y + s(4), s(kEditWidth96), s(16));
  // The edit takes the width left of the paste button after three margins.
  edtPwd.SetBounds(left, y + s(kEditTop96), w - 3 * left - paste, s(kEditHeight96));
  bbPaste.SetBounds(w - left - paste, y + s(kEditTop96) - s(2), paste, s(kButtonHeight96));
  y += s(kInputHeight96);
  // The box is placed even when hidden; only a visible one pushes the buttons down.
  gbEncrypt.SetBounds(left, y, w - 2 * left, s(kEncryptHeight96 - 6));
  if (FEncryption) y += s(kEncryptHeight96);
  // All three buttons share the widest needed width.
  const int bw = std::max({s(kButtonWidth96), btnSkip.NeededWidth(), OKBtn.NeededWidth(), CancelBtn.NeededWidth()});
  int top = y + s(kBottomHeight96 - kButtonHeight96) / 2, bh = s(kButtonHeight96);
  btnSkip.SetBounds(left, top, bw, bh);
  PlaceOkCancel(OKBtn, CancelBtn, w - left, top, bw, bh, s(kButtonGap96));
}

void TPasswordDialog::FormShow() { FitFormToWorkArea(*this); }

bool TPasswordDialog::CloseQuery() {
  // Closing is refused only on OK, when single-byte text is required and the password has
  // characters outside it.
  if (ModalResult != mrOk || !FSingleByte || IsAnsiText(edtPwd.Text())) return true;
  ErrorDialog(DGetText(L"dialogs", L"The password contains characters that cannot be stored here. Please use other characters."));
  edtPwd.SetFocus();
  return false;
}

int TPasswordDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view prompt, bool skip,
                             bool encryption, bool singleByte, std::wstring& password, TEncryptionMode& mode) {
  PlaceForm(*this, pos);
  SetCaption(title);
  FPrompt = prompt;
  FEncryption = encryption;
  FSingleByte = singleByte;
  lblPrompt.SetText(prompt);
  edtPwd.SetText(L"");
  // The hint shows as a cue while the field is empty.
  SendMessageW(edtPwd.Handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(edtPwd.Hint.c_str()));
  btnSkip.SetVisible(skip);
  gbEncrypt.SetVisible(encryption);
  rbEnc128.SetChecked(mode == TEncryptionMode::emAes128);
  rbEnc256.SetChecked(mode == TEncryptionMode::emAes256);
  rbEncAuto.SetChecked(mode == TEncryptionMode::emAuto);
  // The layout depends on the prompt and options just set, so it runs before the dialog is shown.
  Relayout(Dpi());
  ActiveControl = &edtPwd;
  int result = ShowModal();
  if (result == mrOk) {
    password = edtPwd.Text();
    // The mode changes only when the choice was shown.
    if (encryption)
      mode = rbEnc128.Checked() ? TEncryptionMode::emAes128
             : rbEnc256.Checked() ? TEncryptionMode::emAes256
                                  : TEncryptionMode::emAuto;
  }
  // The modal result is returned: mrOk, mrYes for Skip, or another result when cancelled.
  return result;
}

int InputPasswordEx(TPoint pos, std::wstring_view title, std::wstring_view prompt, bool skip, bool encryption,
                    std::wstring& password, TEncryptionMode& mode, bool singleByte) {
  TPasswordDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, title, prompt, skip, encryption, singleByte, password, mode);
}

int InputPasswordAnsi(TPoint pos, std::wstring_view title, std::wstring_view prompt, bool skip,
                      std::wstring& password) {
  TEncryptionMode mode = TEncryptionMode::emAuto;
  // Single-byte check on and no encryption choice; the local mode is only a placeholder argument.
  return InputPasswordEx(pos, title, prompt, skip, false, password, mode, true);
}

int InputPassword(std::wstring_view title, std::wstring_view prompt, bool skip, std::wstring& password) {
  // Same as InputPasswordAnsi at the default dialog position.
  return InputPasswordAnsi(kDefaultDialogPos, title, prompt, skip, password);
}

bool QueryPassword(TPoint pos, std::wstring_view title, std::wstring_view prompt, std::wstring& password) {
  TEncryptionMode mode = TEncryptionMode::emAuto;
  // True only for OK, with no skip button and no encryption choice.
  return InputPasswordEx(pos, title, prompt, false, false, password, mode) == mrOk;
}

}  // namespace hv
