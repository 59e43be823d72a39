/*
 * Shows a modal message with an optional system icon, a wrapped caption, an optional check box and
 * a grid of buttons, then returns the chosen button. Execute stores the arguments and builds one
 * button per caption plus a final cancel or default button. Relayout gathers font, text and
 * monitor measurements into a TSelectLayoutIn. SelectDialogLayout turns them into pixel
 * rectangles, and Relayout places the controls on them. The button index chosen in the OnClick
 * handlers ends up in Selection, which Execute reads after ShowModal and combines with the check
 * box state.
 */
#include "dialogs/SelectDlg.h"

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/app/SystemInfo.h"
#include "dialogs/DlgUtils.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Styles.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kButtonWidth96 = 105, kTextLeft96 = 50, kGap96 = 10, kMargin96 = 5, kIconSize96 = 32;
constexpr int kIconLeft96 = 10, kButtonSpace96 = 5;

std::wstring Dlg(const wchar_t* msgid) { return DGetText(L"dialogs", msgid); }

// Message ids for the window title, translated through Dlg in Execute; mtCustom has no standard
// title.
const wchar_t* StandardCaption(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return L"Warning";
    case TMsgDlgType::mtError: return L"Error";
    case TMsgDlgType::mtInformation: return L"Information";
    case TMsgDlgType::mtConfirmation: return L"Confirm";
    case TMsgDlgType::mtCustom: break;
  }
  return L"";
}

}  // namespace

const wchar_t* StandardIcon(TMsgDlgType t) {
  switch (t) {
    case TMsgDlgType::mtWarning: return IDI_WARNING;
    case TMsgDlgType::mtError: return IDI_ERROR;
    case TMsgDlgType::mtInformation: return IDI_INFORMATION;
    case TMsgDlgType::mtConfirmation: return IDI_QUESTION;
    case TMsgDlgType::mtCustom: break;
  }
  return nullptr;
}

// A pure function of its input: it scales the 96-dpi design values, decides whether the caption
// must wrap, and stacks the caption, the optional check box and the button rows from top to
// bottom.
TSelectLayout SelectDialogLayout(const TSelectLayoutIn& in) {
  auto s = [&](int v) { return hv::Scale(v, in.Dpi); };
  // Buttons are the design width or wider if a caption needs more; at 96 dpi with no override, w =
  // max(105, ButtonTextWidth).
  const int w = std::max(s(in.ButtonWidth96 > 0 ? in.ButtonWidth96 : kButtonWidth96), in.ButtonTextWidth);
  // b is the narrowest client width, set by three button columns; at 96 dpi with w = 105, b = 70 +
  // 315 = 385, and the text area inside it is b - l - g = 325.
  const int b = s(70) + 3 * w, l = s(kTextLeft96), g = s(kGap96), m = s(kMargin96);
  TSelectLayout out;
  // The text was measured in the regular font, so a bold caption is estimated a quarter wider.
  int textWidth = in.Bold ? in.TextWidth * 5 / 4 : in.TextWidth;
  int lines = in.TextLines;
  // Wrapping starts only beyond half the work area, or beyond the button row if that is wider; on
  // a 1920-pixel work area a 1200-pixel line wraps at 960.
  const int most = std::max(b - l - g, in.WorkAreaWidth / 2);
  if (in.Measure && in.WorkAreaWidth > 0 && textWidth > most) {
    out.WrapWidth = most;
    const SIZE wrapped = in.Measure(most);
    textWidth = wrapped.cx;
    // The wrapped height is rounded up to whole lines, for example cy 70 with FontHeight 16 gives
    // (70 + 15) / 16 = 5 lines; without a font height the unwrapped line count is kept.
    lines = in.FontHeight > 0 ? (wrapped.cy + in.FontHeight - 1) / in.FontHeight : in.TextLines;
  }
  // Each line gets 1.2 font heights, plus one gap below the text.
  int textHeight = lines * (in.FontHeight * 12 / 10) + g;
  // A caption that fits leaves the width at b; a wider one sets the width to the text plus both
  // margins.
  out.ClientWidth = textWidth < b - l - g ? b : l + textWidth + g;
  out.Text = {l, g, l + (textWidth < b - l - g ? textWidth : out.ClientWidth - l - g), g + textHeight};
  int y = out.Text.bottom;
  if (in.Option) {
    int h = in.FontHeight * 16 / 10;
    out.Option = {l, y, out.ClientWidth - g, y + h};
    y += h + g / 2;
  }
  // Buttons are 2.4 font heights tall with a row pitch of 30/26 of that; FontHeight 16 gives bh 38
  // and pitch 43.
  const int bh = in.FontHeight * 24 / 10, pitch = bh * 30 / 26;
  // The three columns end at the right edge; x0 is where the first column starts.
  const int x0 = out.ClientWidth - 3 * w - 4 * m;
  const int rows = (in.ButtonCount + 2) / 3;
  for (int i = 0; i < in.ButtonCount; ++i) {
    int row = i / 3, col = i % 3;
    // With 4 buttons there are 2 rows and the last row holds 1, so that button moves from column 0
    // to column 2.
    if (row == rows - 1) col += 3 - (in.ButtonCount - 3 * (rows - 1));  // the last row is aligned right
    int x = x0 + col * (w + s(kButtonSpace96)), top = y + row * pitch;
    out.Buttons.push_back({x, top, x + w, top + bh});
  }
  // Equal to y + rows * pitch + m: every row takes a full pitch, and a margin follows at the
  // bottom.
  out.ClientHeight = y + (rows - 1) * pitch + pitch + m;
  return out;
}

// The design client size at 96 dpi; Relayout replaces it with the computed layout.
TSelectDialog::TSelectDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = 385;
  ClientHeight96 = 120;
}

TSelectDialog::~TSelectDialog() {
  // Runs before the base form and the other members are destroyed, so the buttons go while their
  // parent window still exists.
  Buttons.clear();
}

void TSelectDialog::FormCreate() {
  SetCaption(L"Dialog");
  // Read once at creation; Execute uses it to decide the tab order and the initial focus.
  FScreenReader = IsScreenReaderActive();
  imgIcon.Create(*this, {kIconLeft96, kGap96, kIconSize96, kIconSize96});
  stCaption.Create(*this, L"", {kTextLeft96, kGap96, 300, 20}, nullptr, true, FScreenReader);
  stCaption.TranslateText = false;
  // A word longer than the line (a path) is broken as an edit control breaks it.
  SetWindowLongW(stCaption.Handle(), GWL_STYLE, GetWindowLongW(stCaption.Handle(), GWL_STYLE) | SS_EDITCONTROL);
  // The box starts hidden behind real text; Execute gives it its text and visibility.
  cbOption.Create(*this, L"", {kTextLeft96, 50, 300, 20});
  cbOption.TranslateText = false;
  // A long option text breaks over the lines of its layout rectangle instead of being clipped.
  SetWindowLongW(cbOption.Handle(), GWL_STYLE, GetWindowLongW(cbOption.Handle(), GWL_STYLE) | BS_MULTILINE);
}

// The caption in bold is made from the form's font of the moment: after a change of dpi the form
// gave every control its new font, the caption too.
void TSelectDialog::ApplyCaptionFont() {
  HFONT font = Font();
  if (FBold) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof(lf), &lf);
    lf.lfWeight = FW_BOLD;
    TFontHandle bold(CreateFontIndirectW(&lf));
    SendMessageW(stCaption.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(bold.Get()), FALSE);
    // The label switches to the new bold font before the previous one is replaced, so it never
    // holds a released handle.
    FBoldFont = std::move(bold);
  } else if (FBoldFont) {
    SendMessageW(stCaption.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    FBoldFont.Reset();
  }
}

void TSelectDialog::Relayout(UINT dpi) {
  // Relayout can be called before FormCreate has made the controls; without them there is nothing
  // to place.
  if (!cbOption.Handle()) return;
  ApplyCaptionFont();
  TSelectLayoutIn in;
  in.ButtonCount = static_cast<int>(Buttons.size());
  in.ButtonWidth96 = FBw;
  // The widest button caption widens every button, because all three columns share one width.
  for (const auto& b : Buttons) in.ButtonTextWidth = std::max(in.ButtonTextWidth, b->NeededWidth());
  in.TextWidth = GetMaxLineWidthFont(FCaption, Font());
  in.TextLines = CountLines(FCaption);
  in.FontHeight = FontMetrics(Font()).tmHeight;
  in.Bold = FBold;
  in.Option = cbOption.Visible();
  in.Dpi = dpi;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  // Wrapping is judged against the monitor the dialog is on; if that query fails, the primary
  // screen width is used.
  in.WorkAreaWidth = GetMonitorInfoW(Monitor(), &mi) ? mi.rcWork.right - mi.rcWork.left : GetSystemMetrics(SM_CXSCREEN);
  const HFONT captionFont = FBoldFont ? FBoldFont.Get() : Font();
  // Wrapped measurement uses the font the label actually draws with, bold included, so the wrapped
  // size matches what is shown.
  in.Measure = [this, captionFont](int width) { return GetWrappedTextSize(FCaption, captionFont, width); };
  TSelectLayout l = SelectDialogLayout(in);
  SetClientSize(l.ClientWidth, l.ClientHeight);
  imgIcon.SetBounds(hv::Scale(kIconLeft96, dpi), hv::Scale(kGap96, dpi), hv::Scale(kIconSize96, dpi),
                    hv::Scale(kIconSize96, dpi));
  auto place = [](TControl& c, const RECT& r) { c.SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); };
  place(stCaption, l.Text);
  place(cbOption, l.Option);
  // Layout returns one rectangle per button in creation order, because ButtonCount came from
  // Buttons.size().
  for (size_t i = 0; i < Buttons.size(); ++i) place(*Buttons[i], l.Buttons[i]);
}

void TSelectDialog::FormShow() { FitFormToWorkArea(*this); }

int TSelectDialog::Execute(TPoint pos, std::wstring_view title, std::wstring_view caption, TMsgDlgType dlgType,
                           bool boldCaption, const TButtonArray& buttons, std::wstring_view option, int buttonWidth,
                           int preSelection, std::wstring_view defaultButton) {
  // An empty title falls back to the translated standard title of the message kind.
  SetCaption(!title.empty() ? std::wstring(title) : Dlg(StandardCaption(dlgType)));
  FCaption = caption;
  FBw = buttonWidth;
  FPreSel = preSelection;
  FBold = boldCaption;
  stCaption.SetText(caption);
  const wchar_t* icon = StandardIcon(dlgType);
  imgIcon.SetVisible(icon != nullptr);
  if (icon) imgIcon.SetSystemIcon(icon);
  cbOption.SetText(option);
  cbOption.SetVisible(!option.empty());
  // Bit 256 of a positive preSelection ticks the box; a negative preSelection never does.
  cbOption.SetChecked(preSelection > 0 && (preSelection & kSelectOptionTicked));

  Buttons.clear();
  Selection = -1;
  const int n = static_cast<int>(buttons.size());
  // The loop runs n + 1 times, and the extra last button is the cancel button, labelled
  // defaultButton or the translated "Cancel".
  for (int i = 0; i <= n; ++i) {
    auto b = std::make_unique<TButton>();
    bool last = i == n;
    std::wstring text = !last ? buttons[static_cast<size_t>(i)]
                              : (!defaultButton.empty() ? std::wstring(defaultButton) : Dlg(L"Cancel"));
    b->Create(*this, text, {});
    b->TranslateText = false;
    // Captions report their index; the last button reports -1, except when it is the only button:
    // then it counts as choice 0 and closes with mrOk.
    b->Tag = last ? (n == 0 ? 0 : -1) : i;
    b->Cancel = last;
    // The tag is copied into the handler, so each button reports its own index even after Buttons
    // is rebuilt.
    b->OnClick = [this, tag = b->Tag] {
      Selection = static_cast<int>(tag);
      ModalResult = Selection >= 0 ? mrOk : mrCancel;
    };
    Buttons.push_back(std::move(b));
  }
  // Buttons made after the form take its scheme here (push buttons are self-drawn in the dark one).
  TStyleManager::ApplyToWindow(Handle());
  // The check box after the buttons in the tab order, unless a screen reader reads the dialog.
  if (!FScreenReader) SetWindowPos(cbOption.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Relayout(Dpi());
  PlaceForm(*this, pos);
  // The low byte chooses the focused button, so preSelection 257 ticks the box and focuses button
  // 1; a negative value or an index past n focuses the cancel button.
  int focus = preSelection & 0xFF;
  if (preSelection < 0 || focus > n) focus = n;
  // With a screen reader the caption gets focus first, so the message is read before the buttons.
  ActiveControl = FScreenReader ? static_cast<TControl*>(&stCaption) : Buttons[static_cast<size_t>(focus)].get();
  ShowModal();
  int result = Selection;
  // Only a real choice carries the tick: a cancelled dialog still returns -1 whatever the box
  // shows.
  if (result >= 0 && cbOption.Visible() && cbOption.Checked()) result += kSelectOptionTicked;
  Buttons.clear();
  return result;
}

int ShowSelectDialog(std::wstring_view title, std::wstring_view caption, TMsgDlgType dlgType, bool boldCaption,
                     const TButtonArray& buttons, std::wstring_view option, int buttonWidth, int preSelection,
                     std::wstring_view defaultButton) {
  // A fresh dialog for each call; Create has to run before Execute so that FormCreate has made the
  // controls.
  TSelectDialog dlg;
  dlg.Create();
  return dlg.Execute(kDefaultDialogPos, title, caption, dlgType, boldCaption, buttons, option, buttonWidth,
                     preSelection, defaultButton);
}

}  // namespace hv
