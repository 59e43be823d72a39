/*
 * Builds the mail settings dialog for the error mail: SMTP server, port, account, security mode,
 * sender, reply address, recipients, subject, log and enable switches. LoadFromIni reads the
 * server, user and address histories once. Execute copies a TMailData into the controls, shows the
 * dialog and, on OK, copies the values back and adds them to the histories, which the destructor
 * saves through SaveHistories. The password lives in MailPwd and changes only through the password
 * button; the password box only displays it. The address history hl feeds the sender and reply
 * boxes and the recipient input.
 */
#include "hvstarter/MailDlg.h"

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/DlgUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv::hvstarter {
namespace {

constexpr std::wstring_view kMail = L"Mail";
constexpr int kHistoryLines = 15;
// Design at 96 dpi.
constexpr int kButtonWidth96 = 87, kButtonHeight96 = 28, kEditHeight96 = 23;

// One dot per character of the password, with the count taken modulo 256: 8 characters give 8
// dots, 300 give 44.
std::wstring Dots(size_t count) { return std::wstring(count % 256, L'\u25CF'); }

// An address offered from the history, trimmed; on OK the history has it at the top.
bool AskAddress(TPoint pos, std::wstring_view title, TStringList& history, std::wstring& address) {
  // Only blanks are trimmed from both ends; an input that is empty after trimming counts as
  // cancelled.
  if (!InputTextHist(pos, DGetText(L"dialogs", title), DGetText(L"dialogs", L"Address:"), false, L"", &history, false,
                     address))
    return false;
  address = TrimRightChar(TrimLeftChar(address, L' '), L' ');
  return !address.empty();
}

}  // namespace

TMailDialog::TMailDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poMainFormCenter;
  KeyPreview = true;
  ClientWidth96 = 500;
  ClientHeight96 = 470;
}

TMailDialog::~TMailDialog() {
  try {
    SaveHistories();
  } catch (...) {
    Application().HandleException();  // a destructor cannot raise: the histories are reported lost
  }
}

void TMailDialog::FormCreate() {
  SetCaption(L"Mail settings");
  laServer.Create(*this, L"SMTP server:", {10, 8, 230, 17});
  cbServer.Create(*this, TComboBoxStyle::csDropDown, {10, 26, 230, kEditHeight96});
  cbServer.SetDropDownCount(kHistoryLines);
  cbServer.TranslateText = false;
  laPort.Create(*this, L"Port:", {250, 8, 80, 17});
  edPort.Create(*this, {250, 26, 80, kEditHeight96});
  edPort.SetMinValue(1);
  // Ports range from 1 to 32767; the box shows 25 until Execute sets the stored value.
  edPort.SetMaxValue(32767);
  edPort.SetValue(25);
  laUser.Create(*this, L"User name:", {10, 56, 230, 17});
  cbUser.Create(*this, TComboBoxStyle::csDropDown, {10, 74, 230, kEditHeight96});
  cbUser.SetDropDownCount(kHistoryLines);
  cbUser.TranslateText = false;
  laPwd.Create(*this, L"Password:", {250, 56, 240, 17});
  edSmtpPwd.Create(*this, L"", {250, 74, 200, kEditHeight96}, nullptr, true);
  edSmtpPwd.TranslateText = false;
  edSmtpPwd.Hint = L"Click button to enter password";
  // The password box is taken out of the tab order, so Tab moves on to the button that edits the
  // password.
  SetWindowLongPtrW(edSmtpPwd.Handle(), GWL_STYLE, GetWindowLongPtrW(edSmtpPwd.Handle(), GWL_STYLE) & ~WS_TABSTOP);
  bbPassword.Create(*this, L"...", {456, 73, 34, 25});
  bbPassword.Hint = L"Click button to enter password";
  bbPassword.OnClick = [this] { bbPasswordClick(); };
  cbShowPwd.Create(*this, L"Show password", {250, 104, 240, 20});
  cbShowPwd.OnClick = [this] { ShowPassword(); };
  gbSecure.Create(*this, L"Use secure data connection", {10, 104, 230, 54});
  cbSecure.Create(*this, TComboBoxStyle::csDropDownList, {10, 22, 210, kEditHeight96}, gbSecure.Handle());
  // The items follow the order of TSecTransfer, because the selected index and the mode are cast
  // into each other.
  cbSecure.SetItems({_(L"None"), _(L"If available (explicit)"), _(L"Require (explicit)"), _(L"Always (implicit)")});
  cbSecure.OnCloseUp = [this] { cbSecureCloseUp(); };
  cbSecure.OnSelect = [this] {
    if (!cbSecure.DroppedDown()) cbSecureCloseUp();  // chosen with the keyboard or the wheel
  };
  laSender.Create(*this, L"Sender:", {10, 166, 230, 17});
  cbSender.Create(*this, TComboBoxStyle::csDropDown, {10, 184, 230, kEditHeight96});
  cbSender.TranslateText = false;
  laReply.Create(*this, L"Reply-To:", {250, 166, 240, 17});
  cbReply.Create(*this, TComboBoxStyle::csDropDown, {250, 184, 240, kEditHeight96});
  cbReply.TranslateText = false;
  laRecipients.Create(*this, L"Recipients:", {10, 214, 300, 17});
  lbRecipients.Create(*this, {10, 232, 340, 104});
  lbRecipients.TranslateText = false;
  lbRecipients.OnDblClick = [this] { btnEditClick(); };
  btnAdd.Create(*this, L"Add recipient", {360, 232, 130, kButtonHeight96});
  btnAdd.OnClick = [this] { btnAddClick(); };
  btnRemove.Create(*this, L"Remove recipient", {360, 270, 130, kButtonHeight96});
  btnRemove.OnClick = [this] { btnRemoveClick(); };
  btnEdit.Create(*this, L"Edit recipient", {360, 308, 130, kButtonHeight96});
  btnEdit.OnClick = [this] { btnEditClick(); };
  laSubject.Create(*this, L"Subject:", {10, 344, 480, 17});
  edSubject.Create(*this, L"", {10, 362, 480, kEditHeight96});
  edSubject.TranslateText = false;
  cbMailLog.Create(*this, L"Write communication log to file", {10, 394, 300, 20});
  cbMail.Create(*this, L"Enable mail delivery", {10, 416, 300, 20});
  // Both buttons sit against the right edge of the 500-pixel client width: Cancel at 500-10-87 =
  // 403, and OK 6 pixels to its left at 310.
  CreateOkCancel(*this, OKBtn, CancelBtn, {500 - 10 - 2 * kButtonWidth96 - 6, 434, kButtonWidth96, kButtonHeight96},
                 {500 - 10 - kButtonWidth96, 434, kButtonWidth96, kButtonHeight96});
}

// Only the first call with a non-empty name loads. Later calls return at once, so the histories in
// memory keep their additions and the name stays the one SaveHistories writes to.
void TMailDialog::LoadFromIni(std::wstring_view iniName) {
  if (!FIniName.empty() || iniName.empty()) return;
  FIniName = iniName;
  TComboHistory server(cbServer), user(cbUser);
  LoadHistoryCombo(FIniName, L"SmtpServer", server, -1, false);
  LoadHistoryCombo(FIniName, L"MailUser", user, -1, false);
  LoadHistoryFile(FIniName, L"MailTo", L"Address", hl, DefaultHistoryLength, false);
}

void TMailDialog::SaveHistories() {
  if (FIniName.empty()) return;
  TComboHistory server(cbServer), user(cbUser);
  SaveHistoryCombo(FIniName, L"SmtpServer", true, server, -1, false);
  SaveHistoryCombo(FIniName, L"MailUser", true, user, -1, false);
  SaveHistoryFile(FIniName, L"MailTo", L"Address", true, hl, DefaultHistoryLength, false);
}

// prompt becomes the caption of the enable box; with an empty prompt the box is hidden and
// data.Enabled keeps its value. showPwd decides whether the password may be shown as text, and the
// show box starts unchecked on every call.
bool TMailDialog::Execute(std::wstring_view prompt, bool showPwd, TMailData& data) {
  cbShowPwd.SetVisible(showPwd);
  cbShowPwd.SetChecked(false);
  cbMail.SetText(prompt);
  cbMail.SetVisible(!prompt.empty());
  cbServer.SetText(data.Server);
  edPort.SetValue(data.Port);
  cbUser.SetText(data.Username);
  MailPwd = data.Password;
  ShowPassword();
  // The sender and reply lists are refilled from the address history on each call, so addresses
  // added in an earlier call are offered.
  cbSender.SetItems(hl);
  cbSender.SetText(data.Sender);
  cbReply.SetItems(hl);
  cbReply.SetText(data.ReplyTo);
  // Recipients are stored as comma text in TMailData and shown here as one list line per address.
  lbRecipients.SetItems(CommaTextToList(data.Recipients));
  // fSecureMode is held apart from the box so that cbSecureCloseUp can tell a real change.
  fSecureMode = data.SecureMode;
  cbSecure.SetItemIndex(static_cast<int>(fSecureMode));
  edSubject.SetText(data.Subject);
  cbMailLog.SetChecked(data.WriteLog);
  cbMail.SetChecked(data.Enabled);
  if (ShowModal() != mrOk) return false;

  data.Server = cbServer.Text();
  data.Port = static_cast<int32_t>(edPort.Value());
  data.Username = cbUser.Text();
  data.Password = MailPwd;
  data.Sender = cbSender.Text();
  data.ReplyTo = cbReply.Text();
  AddToHistory(hl, data.Sender);
  AddToHistory(hl, data.ReplyTo);
  data.Recipients = ListToCommaText(lbRecipients.Items());
  data.SecureMode = fSecureMode;
  data.Subject = edSubject.Text();
  data.WriteLog = cbMailLog.Checked();
  if (cbMail.Visible()) data.Enabled = cbMail.Checked();
  TComboHistory server(cbServer), user(cbUser);
  AddToHistoryCombo(server, data.Server);
  AddToHistoryCombo(user, data.Username);
  return true;
}

// Keeps the dialog open after OK when there is no server or no recipient; with no recipient, the
// add dialog opens straight away.
bool TMailDialog::CloseQuery() {
  if (ModalResult != mrOk) return true;
  if (cbServer.Text().empty()) {
    ErrorDialog(_(L"Please specify an SMTP server!"));
    cbServer.SetFocus();
    return false;
  }
  if (lbRecipients.Count() == 0) {
    ErrorDialog(_(L"Please specify at least one recipient!"));
    btnAddClick();
    return false;
  }
  return true;
}

void TMailDialog::ShowPassword() {
  // The password is shown as text only while the show box is both visible and checked; otherwise
  // dots are shown, so hiding the box also hides the password.
  edSmtpPwd.SetText(cbShowPwd.Visible() && cbShowPwd.Checked() ? MailPwd : Dots(MailPwd.size()));
}

void TMailDialog::bbPasswordClick() {
  std::wstring pwd = MailPwd;
  // The password dialog opens at the button, titled with the dialog's caption; on cancel MailPwd
  // stays as it was.
  if (!NewPasswordEx(TopLeftPos(bbPassword), Caption(), pwd, false, false, 8, true)) return;
  MailPwd = pwd;
  ShowPassword();
}

void TMailDialog::cbSecureCloseUp() {
  const int choice = cbSecure.ItemIndex();
  // The port is reset only on a real change of mode, so a port typed by hand survives reopening
  // the list and keeping the same choice. Going from None to Always (implicit), for example,
  // replaces the port with DefaultMailPort for the implicit mode.
  if (choice < 0 || choice == static_cast<int>(fSecureMode)) return;
  fSecureMode = static_cast<TSecTransfer>(choice);
  edPort.SetValue(DefaultMailPort(fSecureMode));
}

void TMailDialog::btnAddClick() {
  std::wstring address;
  if (!AskAddress(TopLeftPos(btnAdd), L"New mail recipient", hl, address)) return;
  // An address already in the list, compared ignoring case, is dropped without a message.
  for (const auto& item : lbRecipients.Items())
    if (AnsiLowerCase(item) == AnsiLowerCase(address)) return;
  // The new entry is appended and selected.
  lbRecipients.SetItemIndex(lbRecipients.Add(address));
}

void TMailDialog::btnEditClick() {
  const int i = lbRecipients.ItemIndex();
  if (i < 0) return;
  std::wstring address = lbRecipients.Item(i);
  // Cancel or an empty address leaves the entry untouched. Otherwise the entry is replaced in
  // place, keeping its position and the selection, without the duplicate check that adding does.
  if (!AskAddress(TopLeftPos(btnEdit), L"Edit mail recipient", hl, address)) return;
  lbRecipients.Delete(i);
  lbRecipients.Insert(i, address);
  lbRecipients.SetItemIndex(i);
}

void TMailDialog::btnRemoveClick() {
  const int i = lbRecipients.ItemIndex();
  if (i < 0) return;
  if (!ConfirmDialogAt(TopLeftPos(btnRemove),
                       SafeFormat(_(L"Remove recipient:\r\n%s\r\nfrom list?"), lbRecipients.Item(i)), TMsgDlgBtn::mbYes,
                       TDefaultMonitor::dmActiveForm))
    return;
  lbRecipients.Delete(i);
  // The selection stays at the same index, or moves to the last entry when the removed one was
  // last: removing index 2 of three entries selects index 1.
  if (lbRecipients.Count() > 0) lbRecipients.SetItemIndex(std::min(i, lbRecipients.Count() - 1));
}

}  // namespace hv::hvstarter
