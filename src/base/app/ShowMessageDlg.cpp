/*
 * Shows a modal message box whose buttons, icon and caption follow a TMsgDialogType, and computes
 * its layout from the size of the message. FormCreate must run first, since it makes the controls
 * that Execute sets up. Execute picks the buttons and the timer and splits an optional title off
 * the text. It stores the message and type in FCaption and FDlgType, then calls ShowModal.
 * FormShow then puts the text into stInfo and calls Relayout, which asks MessageBoxLayout for
 * every rectangle at the current dpi, passing a callback that measures the text. The free
 * functions each build one dialog and turn its modal result into the caller's answer.
 */
#include "base/app/ShowMessageDlg.h"

#include <algorithm>

#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kMargin96 = 15, kTextLeft96 = 45, kIconSize96 = 32, kIconLeft96 = 5;
constexpr int kButtonHeight96 = 32, kButtonWidth96 = 87, kCloseWidth96 = 112, kButtonGap96 = 3;

// Icon and untranslated caption for one dialog type; Execute translates Caption only when it is
// non-empty.
struct TTypeInfo {
  const wchar_t* Icon;  // null: none
  const wchar_t* Caption;
};

// mdtCustom leaves the switch and gets no icon and an empty caption, so its window caption stays
// empty unless the text carries a title.
TTypeInfo TypeInfo(TMsgDialogType t) {
  switch (t) {
    case TMsgDialogType::mdtInformation: return {IDI_INFORMATION, L"Information"};
    case TMsgDialogType::mdtWarning: return {IDI_WARNING, L"Warning"};
    case TMsgDialogType::mdtError:
    case TMsgDialogType::mdtConfirmError:
    case TMsgDialogType::mdtConfirmRetry: return {IDI_ERROR, L"Error"};
    case TMsgDialogType::mdtConfirm:
    case TMsgDialogType::mdtConfirmCancel:
    case TMsgDialogType::mdtConfirmYesNo: return {IDI_QUESTION, L"Confirm"};
    case TMsgDialogType::mdtCustom: break;
  }
  return {nullptr, L""};
}

// The buttons have TranslateText off, so this call is where their captions are translated.
void SetButton(TButton& b, const wchar_t* caption, int result) {
  b.SetText(_(caption));
  b.ModalResult = result;
  b.SetVisible(true);
}

}  // namespace

// Returns the client size and the rectangles of the icon, text and three buttons, in pixels at
// dpi. The text is first measured unwrapped (measure(0)). If it is wider than the larger of the
// button row and half the work area, it is measured again, wrapped to that width, and WrapWidth
// records that width. Example at 96 dpi with a 1920-pixel work area: rowWidth is 87+112=199 and
// maxText is 960, so a 1200-pixel line wraps at 960 and the client is at most 2*15+45+960=1035
// wide.
TMsgBoxLayout MessageBoxLayout(TMsgDialogType type, UINT dpi, int workAreaWidth,
                               const std::function<SIZE(int width)>& measure) {
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  const int top = s(kMargin96), left = s(kTextLeft96), iconSize = s(kIconSize96), bh = s(kButtonHeight96);
  const int bw = s(kButtonWidth96), cw = s(kCloseWidth96), gap = s(kButtonGap96);
  // Close plus one normal button, or two for mdtConfirmYesNo; the client width never goes below
  // this row plus the margins and indent.
  const int rowWidth = bw + cw + (type == TMsgDialogType::mdtConfirmYesNo ? bw : 0);
  TMsgBoxLayout l;
  SIZE text = measure(0);
  const int maxText = std::max(rowWidth, workAreaWidth / 2);
  if (text.cx > maxText) {
    l.WrapWidth = maxText;
    text = measure(maxText);
  }
  // A short message is given at least the icon's height plus a margin (15+32=47 at 96 dpi);
  // mdtCustom has no icon and takes 2*15=30 instead.
  const int textHeight = std::max<int>(text.cy, type == TMsgDialogType::mdtCustom ? 2 * top : top + iconSize);
  const int clientWidth = 2 * top + left + std::max<int>(text.cx, rowWidth);
  // Height is the top margin, the text, a margin, the buttons and a bottom margin, hence three
  // margins.
  l.Client = {clientWidth, textHeight + 3 * top + bh};
  l.Icon = {s(kIconLeft96), top, s(kIconLeft96) + iconSize, top + iconSize};
  l.Text = {left, top, clientWidth - top, top + textHeight};
  const int btTop = 2 * top + textHeight;
  // Buttons are placed right to left from the right margin: Close, then Center and Left, each
  // gap+bw further left; hidden buttons still get rectangles.
  int x = clientWidth - top - cw;
  l.Close = {x, btTop, x + cw, btTop + bh};
  x -= gap + bw;
  l.Center = {x, btTop, x + bw, btTop + bh};
  x -= gap + bw;
  l.Left = {x, btTop, x + bw, btTop + bh};
  return l;
}

// The 96-dpi client size is only a starting size; Relayout replaces it from the message before the
// form appears.
TShowMsgDialog::TShowMsgDialog() {
  BorderStyle = TBorderStyle::bsToolWindow;
  KeyPreview = true;
  FontName = L"Tahoma";
  FontSize = 8;
  TextDomain = L"dialogs";
  ClientWidth96 = 556;
  ClientHeight96 = 137;
}

// Controls start at their 96-dpi design positions and Relayout moves every one of them; stInfo
// shows the caller's message untranslated.
void TShowMsgDialog::FormCreate() {
  imgIcon.Create(*this, {kIconLeft96, kMargin96, kIconSize96, kIconSize96});
  stInfo.Create(*this, L"", {kTextLeft96, kMargin96, 491, 60}, nullptr, true, true);
  stInfo.TranslateText = false;
  // A word longer than the line (a path, a link) is broken as an edit control breaks it.
  SetWindowLongW(stInfo.Handle(), GWL_STYLE, GetWindowLongW(stInfo.Handle(), GWL_STYLE) | SS_EDITCONTROL);
  btLeft.Create(*this, L"", {249, 90, kButtonWidth96, kButtonHeight96});
  btCenter.Create(*this, L"", {339, 90, kButtonWidth96, kButtonHeight96});
  btClose.Create(*this, L"", {429, 90, kCloseWidth96, kButtonHeight96});
  for (TButton* b : {&btLeft, &btCenter, &btClose}) b->TranslateText = false;
  // The timer closes the dialog as cancelled; Execute decides through RunTimer whether FormShow
  // enables it.
  Timer.OnTimer = [this] { ModalResult = mrCancel; };
}

// Returns mrNone and shows nothing for empty text. All three buttons are reset first, so a second
// Execute on the same form keeps nothing of the first one's buttons; then only the buttons this
// type needs are shown.
int TShowMsgDialog::Execute(TPoint pos, std::wstring_view text, int delay, TMsgDialogType type,
                            TMsgDlgBtn defaultButton, TDefaultMonitor monitor) {
  if (text.empty()) return mrNone;
  DefaultMonitor = monitor;
  btLeft.SetVisible(false);
  btCenter.SetVisible(false);
  btClose.SetVisible(true);
  btClose.Cancel = true;
  btClose.SetDefault(false);
  btClose.ModalResult = mrCancel;

  using enum TMsgDialogType;
  switch (type) {
    case mdtInformation:
    case mdtWarning:
    case mdtError:
      SetButton(btClose, L"&Close", mrCancel);
      btClose.SetDefault(true);
      break;
    case mdtConfirm:
      SetButton(btCenter, L"&Yes", mrYes);
      SetButton(btClose, L"&No", mrNo);
      // A defaultButton that matches neither button leaves no default, and FormShow then focuses
      // the message.
      btCenter.SetDefault(defaultButton == TMsgDlgBtn::mbYes);
      btClose.SetDefault(defaultButton == TMsgDlgBtn::mbNo);
      break;
    case mdtConfirmError:
      // For this type Yes answers mrOk, not mrYes.
      SetButton(btCenter, L"&Yes", mrOk);
      SetButton(btClose, L"Cancel", mrCancel);
      btCenter.SetDefault(defaultButton == TMsgDlgBtn::mbYes);
      break;
    case mdtConfirmRetry:
      SetButton(btCenter, L"&Retry", mrRetry);
      SetButton(btClose, L"Cancel", mrCancel);
      btCenter.SetDefault(defaultButton == TMsgDlgBtn::mbRetry);
      break;
    case mdtConfirmCancel:
      SetButton(btCenter, L"&Yes", mrYes);
      SetButton(btClose, L"Cancel", mrCancel);
      btCenter.SetDefault(defaultButton == TMsgDlgBtn::mbYes);
      break;
    case mdtConfirmYesNo:
      SetButton(btLeft, L"&Yes", mrYes);
      SetButton(btCenter, L"&No", mrNo);
      SetButton(btClose, L"Cancel", mrCancel);
      btLeft.SetDefault(defaultButton == TMsgDlgBtn::mbYes);
      btCenter.SetDefault(defaultButton == TMsgDlgBtn::mbNo);
      break;
    case mdtCustom:
      // mdtCustom shows no button; it closes by its timer or by a key, since RunTimer is always
      // set for it.
      btClose.SetVisible(false);
      break;
  }
  TTypeInfo info = TypeInfo(type);
  imgIcon.SetVisible(info.Icon != nullptr);

  std::wstring title, message(text);
  // Text before the first '|' becomes the window caption and is removed from the message:
  // "Saved|File written" gives caption "Saved" and message "File written".
  if (size_t bar = message.find(L'|'); bar != std::wstring::npos) {
    title = message.substr(0, bar);
    message.erase(0, bar + 1);
  }
  RunTimer = type == mdtCustom || delay > 0;
  SetCaption(!title.empty() ? title : (*info.Caption ? _(info.Caption) : std::wstring()));
  // delay is in seconds. Without it (mdtCustom with delay 0) the time grows with the message at
  // 120 ms per character plus 2 s, so 50 characters stay 8 s.
  if (RunTimer)
    Timer.SetInterval(delay != 0 ? static_cast<UINT>(delay) * 1000
                                 : static_cast<UINT>(120 * message.size() + 2000));
  FCaption = message;
  FDlgType = type;
  PlaceForm(*this, pos);
  int result = ShowModal();
  // The timer is stopped once the modal loop returns, whatever closed the dialog.
  Timer.SetEnabled(false);
  return result;
}

// The work area comes from the form's monitor, or from the primary screen width when the monitor
// info cannot be read. The callback measures FCaption in the form's font, and wraps it only when
// MessageBoxLayout passes a positive width. The system icon is set only for types that have one.
void TShowMsgDialog::Relayout(UINT dpi) {
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  const int workAreaWidth =
      GetMonitorInfoW(Monitor(), &mi) ? mi.rcWork.right - mi.rcWork.left : GetSystemMetrics(SM_CXSCREEN);
  const TMsgBoxLayout l = MessageBoxLayout(FDlgType, dpi, workAreaWidth, [this](int width) {
    return width > 0 ? GetWrappedTextSize(FCaption, Font(), width) : GetTextSize(FCaption, Font());
  });
  auto place = [](TControl& c, const RECT& r) { c.SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top); };
  SetClientSize(l.Client.cx, l.Client.cy);
  place(imgIcon, l.Icon);
  place(stInfo, l.Text);
  place(btClose, l.Close);
  place(btCenter, l.Center);
  place(btLeft, l.Left);
  if (const wchar_t* icon = TypeInfo(FDlgType).Icon) imgIcon.SetSystemIcon(icon);
}

// The text is set before Relayout, and Relayout runs before FitFormToWorkArea, so the fit sees the
// final size.
void TShowMsgDialog::FormShow() {
  Timer.SetEnabled(RunTimer);
  stInfo.SetText(FCaption);
  Relayout(Dpi());
  FitFormToWorkArea(*this);
  // The keyboard goes to the default button (Return answers it); without one to the message.
  TButton* def = DefaultButton();
  ActiveControl = def && def->Visible() ? static_cast<TControl*>(def) : &stInfo;
  ActiveControl->SetFocus();
}

// F11 always closes as cancel. While the timer runs, any key other than Shift, Ctrl or Alt alone
// closes the dialog too, and the key is then consumed.
bool TShowMsgDialog::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  if (key == VK_F11 || (RunTimer && key != VK_SHIFT && key != VK_CONTROL && key != VK_MENU)) {
    ModalResult = mrCancel;
    return true;
  }
  return TForm::FormKeyDown(key, shift, ctrl, alt);
}

// Each call builds, creates and runs its own dialog; empty text returns mrNone before any window
// is made.
int MessageDialogEx(TPoint pos, std::wstring_view text, int delay, TMsgDialogType type, TMsgDlgBtn defaultButton,
                    TDefaultMonitor monitor) {
  if (text.empty()) return mrNone;
  TShowMsgDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, text, delay, type, defaultButton, monitor);
}

int MessageDialog(std::wstring_view text, TMsgDialogType type) {
  return MessageDialogEx(kDefaultDialogPos, text, 0, type, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
}
int ErrorDialog(std::wstring_view text, int delay) {
  return MessageDialogEx(kDefaultDialogPos, text, delay, TMsgDialogType::mdtError, TMsgDlgBtn::mbYes,
                         TDefaultMonitor::dmActiveForm);
}
// For the error and information types, Execute never reads defaultButton, so mbCancel changes
// nothing and Close is the default.
int ErrorDialogAt(TPoint pos, std::wstring_view text, TDefaultMonitor monitor) {
  return MessageDialogEx(pos, text, 0, TMsgDialogType::mdtError, TMsgDlgBtn::mbCancel, monitor);
}
int InfoDialog(std::wstring_view text, int delay) {
  return MessageDialogEx(kDefaultDialogPos, text, delay, TMsgDialogType::mdtInformation, TMsgDlgBtn::mbYes,
                         TDefaultMonitor::dmActiveForm);
}
int InfoDialogAt(TPoint pos, std::wstring_view text, TDefaultMonitor monitor) {
  return MessageDialogEx(pos, text, 0, TMsgDialogType::mdtInformation, TMsgDlgBtn::mbCancel, monitor);
}
// True only for Yes; No, F11 or any other way of closing gives false.
bool ConfirmDialog(std::wstring_view text) {
  return MessageDialogEx(kDefaultDialogPos, text, 0, TMsgDialogType::mdtConfirm, TMsgDlgBtn::mbYes,
                         TDefaultMonitor::dmActiveForm) == mrYes;
}
bool ConfirmDialogAt(TPoint pos, std::wstring_view text, TMsgDlgBtn defaultButton, TDefaultMonitor monitor) {
  return MessageDialogEx(pos, text, 0, TMsgDialogType::mdtConfirm, defaultButton, monitor) == mrYes;
}
// True only for Retry.
bool ConfirmRetryDialog(std::wstring_view text) {
  return MessageDialogEx(kDefaultDialogPos, text, 0, TMsgDialogType::mdtConfirmRetry, TMsgDlgBtn::mbYes,
                         TDefaultMonitor::dmActiveForm) == mrRetry;
}

}  // namespace hv
