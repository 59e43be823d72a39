/*
 * Edits the mail notification settings of one task and can send a test mail with them. The
 * settings cover the SMTP server, port, secure mode, credentials, sender and reply address,
 * recipients with three states, subject, log attachment and other attachments. ParseRecipients and
 * JoinRecipients convert between the comma-separated recipient text, with its '#' and '*'
 * prefixes, and the check-box states. Init loads the server, user, subject and address histories
 * from an ini file once; Execute fills the controls from a TMailData, runs the dialog, and copies
 * the values back after CloseQuery has passed CheckSettings; the destructor saves the address
 * history. Right-clicks on the five history combo boxes, including their edit parts, open a menu
 * whose one action edits that combo's list.
 */
#include "unattended/BuMailDlg.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <memory>

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/FileUtils.h"
#include "base/settings/BuConsts.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/DlgUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "unattended/StatWind.h"
#include "winui/CommonDialogs.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 620, kClientHeight96 = 590;
constexpr int kEditHeight96 = 23, kLabelHeight96 = 17, kButtonHeight96 = 28, kButtonWidth96 = 96;
constexpr int kHistoryLines = 15;
constexpr int kSmallButton96 = 34;

// The password is never displayed; only its length shows, as one dot per character.
std::wstring Dots(size_t count) { return std::wstring(count, L'\u25CF'); }

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not scanned again; replacing ": " with ":\r\n" turns "sent to: a,b" into "sent to:\r\nb"-style
// two lines, "sent to:" and "a,b".
std::wstring ReplaceAll(std::wstring text, std::wstring_view from, std::wstring_view to) {
  for (size_t p = text.find(from); p != std::wstring::npos; p = text.find(from, p + to.size()))
    text.replace(p, from.size(), to);
  return text;
}

// Dialogs opened from buttons appear at the mouse pointer, in screen coordinates.
TPoint MousePos() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

// No comma is put before the first item; an empty list gives an empty string.
std::wstring JoinComma(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const auto& item : items) text += (text.empty() ? L"" : L",") + item;
  return text;
}

// Right-clicks into the edit part of a combo box reach the form, which offers the history editor.
LRESULT CALLBACK ComboEditProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR combo) {
  if (msg == WM_CONTEXTMENU) {
    HWND box = reinterpret_cast<HWND>(combo);
    return SendMessageW(GetAncestor(box, GA_ROOT), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(box), lp);
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(wnd, ComboEditProc, 0);
  return DefSubclassProc(wnd, msg, wp, lp);
}

void HookComboEdit(TComboBox& combo) {
  COMBOBOXINFO ci{};
  ci.cbSize = sizeof ci;
  // Nothing is hooked when the combo has no handle, the info query fails, or there is no edit
  // child separate from the combo itself.
  if (!combo.Handle() || !GetComboBoxInfo(combo.Handle(), &ci) || !ci.hwndItem || ci.hwndItem == combo.Handle()) return;
  SetWindowSubclass(ci.hwndItem, ComboEditProc, 0, reinterpret_cast<DWORD_PTR>(combo.Handle()));
}

}  // namespace

// A leading '#' gives the grayed state and a leading '*' the unchecked state, and the prefix is
// removed; for "#a@x,*b@x,c@x" the result is a@x grayed, b@x unchecked and c@x checked.
std::vector<TRecipient> ParseRecipients(std::wstring_view recipients) {
  std::vector<TRecipient> list;
  for (const std::wstring& item : AttachmentList(recipients)) {
    if (item[0] == L'#')
      list.push_back({item.substr(1), TCheckBoxState::cbGrayed});
    else if (item[0] == L'*')
      list.push_back({item.substr(1), TCheckBoxState::cbUnchecked});
    else
      list.push_back({item, TCheckBoxState::cbChecked});
  }
  return list;
}

// This is the reverse of ParseRecipients: grayed entries get '#', unchecked ones '*', checked ones
// no prefix, joined with commas.
std::wstring JoinRecipients(const std::vector<TRecipient>& recipients) {
  std::vector<std::wstring> items;
  for (const TRecipient& r : recipients) {
    const wchar_t* prefix = r.State == TCheckBoxState::cbGrayed     ? L"#"
                            : r.State == TCheckBoxState::cbUnchecked ? L"*"
                                                                     : L"";
    items.push_back(prefix + r.Address);
  }
  return JoinComma(items);
}

// The body and attachments are cleared first, so a mailer used before carries nothing over into
// the test; logging is switched on for this send, and btnTestClick switches it off afterwards.
void PrepareTestMail(TmMailer& mailer, const TTestMail& mail) {
  mailer.ClearBody();
  mailer.Subject = L"Harvane: " + _(L"Mail delivery test on ") + mail.DateTime;
  mailer.AddToBody(_(L"This is a test mail from ") + mail.ProgramName + L" (" + mail.ProgramVersion + L")");
  mailer.Logname = mail.LogFile;
  mailer.WriteLogFile = true;
  mailer.Attachments.AttachedFiles.clear();
  FillMailer(mailer, mail.Mail, L"Harvane", mail.UserAgent);
  mailer.AddExtraHeader(L"Reply-To", mail.Mail.ReplyTo);
}

// On success the list comes from the mailer's recipients as filled by FillMailer, and the ": " in
// the message moves the addresses to their own line. On failure a header with host and port is
// followed by one line per error, with failed recipients worded as undelivered.
std::wstring TestMailResultText(bool success, const TmMailer& mailer) {
  if (success) {
    std::vector<std::wstring> addresses;
    for (const TMailAddress& a : mailer.Recipients) addresses.push_back(a.Address);
    return ReplaceAll(SafeFormat(_(L"Mail notifications were sent to: %s"), JoinComma(addresses)), L": ", L":\r\n");
  }
  std::wstring text = SafeFormat(_(L"Error during mail delivery (SMTP: %s:%u)"), mailer.Host, mailer.Port);
  for (const TSendError& e : mailer.ErrorList())
    text += L"\r\n - " + (e.ErrType == TSendErrorType::seFailedRecipient
                              ? SafeFormat(_(L"Could not deliver mail to %s!"), e.ErrMsg)
                              : e.ErrMsg);
  return text;
}

TMailDialog::TMailDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  KeyPreview = true;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

// Without Init there is no ini name and nothing to save; otherwise the address history hl is
// written under MailTo/Address.
TMailDialog::~TMailDialog() {
  if (FIniName.empty()) return;
  try {
    SaveHistoryFile(FIniName, L"MailTo", L"Address", true, hl, DefaultHistoryLength, false);
  } catch (...) {
    Application().HandleException();  // a destructor cannot raise: the history is reported lost
  }
}

void TMailDialog::FormCreate() {
  SetCaption(L"E-Mail configuration");
  const int w = kClientWidth96 - 20;
  // lbTask is shown in bold by Relayout.
  lbTask.Create(*this, L"", {10, 8, w, 20}, nullptr, true);
  lbTask.TranslateText = false;

  // Server
  laServer.Create(*this, L"SMTP server:", {10, 34, 220, kLabelHeight96});
  edServer.Create(*this, {10, 52, 220, kEditHeight96});
  // Server, user and subject histories keep and show at most kHistoryLines (15) entries.
  edServer.SetMaxItems(kHistoryLines);
  edServer.SetDropDownCount(kHistoryLines);
  edServer.TranslateText = false;
  edServer.Hint = L"Server name";
  laPort.Create(*this, L"Port:", {240, 34, 80, kLabelHeight96});
  edPort.Create(*this, {240, 52, 80, kEditHeight96});
  // The port spin accepts 0..65535 and starts at 25 until Execute sets the stored port.
  edPort.SetMinValue(0);
  edPort.SetMaxValue(65535);
  edPort.SetValue(25);
  gbSecure.Create(*this, L"Use secure data connection", {330, 30, 280, 54});
  cbSecure.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {8, 22, 264, kEditHeight96}, gbSecure.Handle());
  cbSecure.SetItems({_(L"None"), _(L"If available (explicit)"), _(L"Require (explicit)"), _(L"Always (implicit)")});
  cbSecure.TranslateText = false;
  // A choice made in the open list is handled when the list closes; OnSelect handles only a choice
  // made without opening it, so each choice runs cbSecureCloseUp once.
  cbSecure.OnCloseUp = [this] { cbSecureCloseUp(); };
  cbSecure.OnSelect = [this] {
    if (!cbSecure.DroppedDown()) cbSecureCloseUp();  // chosen with the keyboard or the wheel
  };
  laUser.Create(*this, L"User name:", {10, 84, 220, kLabelHeight96});
  edUsername.Create(*this, {10, 102, 220, kEditHeight96});
  edUsername.SetMaxItems(kHistoryLines);
  edUsername.SetDropDownCount(kHistoryLines);
  edUsername.TranslateText = false;
  laPwd.Create(*this, L"Password:", {240, 84, 330, kLabelHeight96});
  edtSmtpPwd.Create(*this, L"", {240, 102, 330, kEditHeight96}, nullptr, true);
  edtSmtpPwd.TranslateText = false;
  edtSmtpPwd.Hint = L"Click button to enter password";
  // Removing WS_TABSTOP keeps keyboard focus off the read-only dots; the password is changed only
  // through the button next to it.
  SetWindowLongPtrW(edtSmtpPwd.Handle(), GWL_STYLE, GetWindowLongPtrW(edtSmtpPwd.Handle(), GWL_STYLE) & ~WS_TABSTOP);
  bbPassword.Create(*this, L"...", {576, 101, kSmallButton96, 25});
  bbPassword.TranslateText = false;
  bbPassword.Hint = L"Click button to enter password";
  bbPassword.OnClick = [this] { bbPasswordClick(); };

  // Sender
  laSender.Create(*this, L"Sender:", {10, 134, 290, kLabelHeight96});
  edSender.Create(*this, TComboBoxStyle::csDropDown, {10, 152, 290, kEditHeight96});
  edSender.TranslateText = false;
  // Tag 1 marks the address combos, whose lists come from the shared history hl; pmiEditListClick
  // edits hl for them instead of the combo's own items.
  edSender.Tag = 1;
  laReply.Create(*this, L"Reply-to address:", {320, 134, 290, kLabelHeight96});
  edReply.Create(*this, TComboBoxStyle::csDropDown, {320, 152, 290, kEditHeight96});
  edReply.TranslateText = false;
  edReply.Tag = 1;

  // Recipients
  laRecipients.Create(*this, L"Recipients:", {10, 184, 290, kLabelHeight96});
  // Three states are allowed so that a recipient can be kept for error mails only, as laRecNote
  // tells the user.
  lbRecipients.AllowGrayed = true;
  lbRecipients.Create(*this, {10, 202, 440, 106});
  lbRecipients.TranslateText = false;
  lbRecipients.OnDblClick = [this] { btnEditRecClick(); };
  btnAddRec.Create(*this, L"Add recipient", {460, 202, 150, kButtonHeight96});
  btnAddRec.OnClick = [this] { btnAddRecClick(); };
  btnRemRec.Create(*this, L"Remove recipient", {460, 241, 150, kButtonHeight96});
  btnRemRec.OnClick = [this] { btnRemRecClick(); };
  btnEditRec.Create(*this, L"Edit recipient", {460, 280, 150, kButtonHeight96});
  btnEditRec.OnClick = [this] { btnEditRecClick(); };
  laRecNote.Create(*this, L"The recipients marked with a square will receive a mail only in case of errors",
                   {10, 312, w, kLabelHeight96});

  // Subject
  laSubject.Create(*this, L"Subject:", {10, 338, 290, kLabelHeight96});
  edSubject.Create(*this, {10, 356, 440, kEditHeight96});
  edSubject.SetMaxItems(kHistoryLines);
  edSubject.SetDropDownCount(kHistoryLines);
  edSubject.TranslateText = false;
  btnPhSubject.Create(*this, L"Insert placeholder", {460, 354, 150, kButtonHeight96});
  btnPhSubject.OnClick = [this] { btnPhSubjectClick(); };

  // Attachments
  gbLog.Create(*this, L"Attach log file", {10, 392, 170, 96});
  rbLogAlways.Create(*this, L"Always", {10, 22, 150, 20}, gbLog.Handle(), true);
  rbLogError.Create(*this, L"Only on errors", {10, 45, 150, 20}, gbLog.Handle());
  rbLogNever.Create(*this, L"Never", {10, 68, 150, 20}, gbLog.Handle());
  // All three log options share one handler, which enables the zip choice for anything but Never.
  for (TRadioButton* rb : {&rbLogAlways, &rbLogError, &rbLogNever}) rb->OnClick = [this] { rbLogClick(); };
  rbLogNever.SetChecked(true);
  rgZip.Create(*this, L"Pack as zip file", {188, 392, 150, 96});
  rgZip.SetItems({L"No", L"Plain text", L"Encrypted"});
  rgZip.Hint = L"Compress attached log file";
  rgZip.OnClick = [this] { rgZipClick(); };
  laAttach.Create(*this, L"Other attachments:", {346, 392, 224, kLabelHeight96});
  lbAttach.MultiSelect = true;
  lbAttach.ExtendedSelect = true;
  lbAttach.Create(*this, {346, 410, 224, 78});
  lbAttach.TranslateText = false;
  lbAttach.OnDblClick = [this] { btnEditAttClick(); };
  btnAddAtt.Create(*this, L"+", {576, 410, kSmallButton96, 24});
  btnAddAtt.Hint = L"Select files to be attached";
  btnAddAtt.OnClick = [this] { btnAddAttClick(); };
  btnRemAtt.Create(*this, L"-", {576, 437, kSmallButton96, 24});
  btnRemAtt.Hint = L"Remove attachments from list";
  btnRemAtt.OnClick = [this] { btnRemAttClick(); };
  btnEditAtt.Create(*this, L"...", {576, 464, kSmallButton96, 24});
  btnEditAtt.Hint = L"Edit selected attachment";
  btnEditAtt.OnClick = [this] { btnEditAttClick(); };
  for (TButton* b : {&btnAddAtt, &btnRemAtt, &btnEditAtt}) b->TranslateText = false;

  // Action
  gbAction.Create(*this, L"Send mail after action", {10, 496, 290, 86});
  rbNever.Create(*this, L"Never", {10, 20, 270, 20}, gbAction.Handle(), true);
  rbError.Create(*this, L"Only on errors", {10, 41, 270, 20}, gbAction.Handle());
  rbAlways.Create(*this, L"As specified in list of recipients", {10, 62, 270, 20}, gbAction.Handle());
  rbNever.SetChecked(true);
  // At 96 dpi the bottom row sits at 590 - 10 - 28 = 552; OK starts at 620 - 10 - 192 - 6 = 412
  // and Cancel at 514.
  const int by = kClientHeight96 - 10 - kButtonHeight96;
  btnTest.Create(*this, L"Test", {310, by, kButtonWidth96, kButtonHeight96});
  btnTest.Hint = L"Send mail to check settings";
  btnTest.OnClick = [this] { btnTestClick(); };
  const int okLeft = kClientWidth96 - 10 - 2 * kButtonWidth96 - 6;
  CreateOkCancel(*this, OKBtn, CancelBtn, {okLeft, by, kButtonWidth96, kButtonHeight96},
                 {kClientWidth96 - 10 - kButtonWidth96, by, kButtonWidth96, kButtonHeight96});

  // The menu item acts on FPopupCombo, which WndProc sets just before showing the menu; the Cancel
  // item has no action and only closes the menu.
  pmHistList.Add(L"Edit list ...", [this] {
    if (FPopupCombo) pmiEditListClick(*FPopupCombo);
  });
  pmHistList.AddSeparator();
  pmHistList.Add(L"Cancel");
}

void TMailDialog::Relayout(UINT dpi) {
  TForm::Relayout(dpi);
  // The task's caption in the bold form of the dialog's font.
  LOGFONTW lf{};
  // A bold copy of the dialog's font is made at each dpi change, and FBoldFont keeps it alive
  // while the label uses it, because WM_SETFONT does not take ownership of the font.
  if (GetObjectW(Font(), sizeof lf, &lf)) {
    lf.lfWeight = FW_BOLD;
    TFontHandle bold(CreateFontIndirectW(&lf));
    SendMessageW(lbTask.Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(bold.Get()), TRUE);
    FBoldFont = std::move(bold);
  }
}

void TMailDialog::FormShow() {
  FitFormToWorkArea(*this);
  // The edit children are hooked only now, once all combo handles exist.
  for (TComboBox* c : {static_cast<TComboBox*>(&edServer), static_cast<TComboBox*>(&edUsername), &edSender, &edReply,
                       static_cast<TComboBox*>(&edSubject)})
    HookComboEdit(*c);
}

bool TMailDialog::FormHelp() {
  ShowHelp(L"hv-options.html#mail");
  return true;
}

// A context menu from any of the five history combos, sent directly or forwarded by ComboEditProc,
// opens pmHistList; all other messages go to the base form.
LRESULT TMailDialog::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CONTEXTMENU) {
    HWND from = reinterpret_cast<HWND>(wp);
    for (TComboBox* c : {static_cast<TComboBox*>(&edServer), static_cast<TComboBox*>(&edUsername), &edSender,
                         &edReply, static_cast<TComboBox*>(&edSubject)})
      if (c->Handle() == from) {
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // (-1, -1) means the menu was asked for by keyboard, so it opens at the bottom-left of the
        // combo instead of at the pointer.
        if (pt.x == -1 && pt.y == -1) {
          const TPoint p = BottomLeftPos(*c);
          pt = {p.X, p.Y};
        }
        FPopupCombo = c;
        pmHistList.Popup(pt.x, pt.y, Handle());
        return 0;
      }
  }
  return TForm::WndProc(msg, wp, lp);
}

void TMailDialog::Init(std::wstring_view iniName) {
  // Init works only once and only with a name; later calls and an empty name are ignored, so the
  // histories are not loaded twice.
  if (!FIniName.empty() || iniName.empty()) return;
  FIniName = iniName;
  edServer.LoadFromIni(FIniName, L"SmtpServer");
  edUsername.LoadFromIni(FIniName, L"MailUser");
  edSubject.LoadFromIni(FIniName, L"Subjects");
  LoadHistoryFile(FIniName, L"MailTo", L"Address", hl, DefaultHistoryLength, false);
}

void TMailDialog::ShowPwdDots() { edtSmtpPwd.SetText(Dots(MailPwd.size())); }

bool TMailDialog::Execute(TmMailer* mailer, std::wstring_view task, TMailData& m, TMailMode& mode) {
  lbTask.SetText(task);
  fMailer = mailer;
  // Action is the text before the first colon, or the whole task without one; "Backup: Docs" gives
  // "Backup". It picks the placeholders offered for the subject.
  Action = std::wstring(task.substr(0, std::min(task.find(L':'), task.size())));
  rbAlways.SetChecked(mode == TMailMode::mmAlways);
  rbError.SetChecked(mode == TMailMode::mmError);
  // Any mode other than Always and Error selects Never, and is written back as mmNone.
  rbNever.SetChecked(mode != TMailMode::mmAlways && mode != TMailMode::mmError);
  edServer.SetText(m.Server);
  edUsername.SetText(m.Username);
  MailPwd = m.Password;
  ShowPwdDots();
  // Sender and reply address both offer the same address history hl.
  edSender.SetItems(hl);
  edSender.SetText(m.Sender);
  edReply.SetItems(hl);
  edReply.SetText(m.ReplyTo);
  lbRecipients.Clear();
  // Add returns the new row's index, which is then used to set that row's state.
  for (const TRecipient& r : ParseRecipients(m.Recipients)) lbRecipients.SetState(lbRecipients.Add(r.Address), r.State);
  fSecureMode = m.SecureMode;
  // A secure mode beyond the listed items leaves no selection, and fSecureMode, written back on
  // OK, keeps the stored value.
  cbSecure.SetItemIndex(static_cast<int>(fSecureMode) < cbSecure.Count() ? static_cast<int>(fSecureMode) : -1);
  edPort.SetValue(m.Port);
  rbLogAlways.SetChecked(m.LogMode == TMailMode::mmAlways);
  rbLogError.SetChecked(m.LogMode == TMailMode::mmError);
  rbLogNever.SetChecked(m.LogMode == TMailMode::mmNone);
  rgZip.SetItemIndex(static_cast<int>(m.ZipMode) < rgZip.Count() ? static_cast<int>(m.ZipMode) : -1);
  // The zip group is enabled or disabled here to match the log option just set.
  rbLogClick();
  CryptPwd = m.CryptKey;
  edSubject.SetText(m.Subject);
  lbAttach.SetItems(AttachmentList(m.Attachments));
  ActiveControl = &edServer;
  if (ShowModal() != mrOk) return false;

  // Error is tested first; when neither Error nor Always is checked the mode is mmNone.
  mode = rbError.Checked() ? TMailMode::mmError : rbAlways.Checked() ? TMailMode::mmAlways : TMailMode::mmNone;
  m.Server = edServer.Text();
  m.Port = static_cast<int32_t>(edPort.Value());
  m.Username = edUsername.Text();
  m.Password = MailPwd;
  m.Sender = edSender.Text();
  m.ReplyTo = edReply.Text();
  // Both addresses go into the shared history that the destructor saves.
  AddToHistory(hl, m.Sender);
  AddToHistory(hl, m.ReplyTo);
  std::vector<TRecipient> recipients;
  for (int i = 0; i < lbRecipients.Count(); ++i) recipients.push_back({lbRecipients.Item(i), lbRecipients.State(i)});
  m.Recipients = JoinRecipients(recipients);
  m.SecureMode = fSecureMode;
  m.LogMode = rbLogError.Checked() ? TMailMode::mmError : rbLogAlways.Checked() ? TMailMode::mmAlways : TMailMode::mmNone;
  // A value the group cannot show stays as it was.
  if (rgZip.ItemIndex() >= 0) m.ZipMode = static_cast<TZipMode>(rgZip.ItemIndex());
  // The encryption key is kept only for encrypted zips and is cleared for any other mode.
  m.CryptKey = m.ZipMode == TZipMode::zmEncrypt ? CryptPwd : std::wstring();
  m.Subject = edSubject.Text();
  m.Attachments = JoinComma(lbAttach.Items());
  // The histories are updated only on OK, with the values just stored.
  edServer.AddItem(m.Server);
  edUsername.AddItem(m.Username);
  edSubject.AddItem(m.Subject);
  return true;
}

bool TMailDialog::CloseQuery() {
  // Only OK is checked; Cancel or closing the window always succeeds without checks.
  if (ModalResult != mrOk) return true;
  return CheckSettings();
}

// The checks run in order and stop at the first one that fails, putting focus on the control
// concerned; a missing recipient opens the add dialog at once. The last check passes if either
// sender or reply contains '@', so sender "backup" with reply "a@x" passes.
bool TMailDialog::CheckSettings() {
  if (edServer.Text().empty()) {
    ErrorDialog(_(L"Please specify an SMTP server!"));
    edServer.SetFocus();
    return false;
  }
  if (edUsername.Text().empty()) {
    ErrorDialog(_(L"Please specify a user name!"));
    edUsername.SetFocus();
    return false;
  }
  if (lbRecipients.Count() == 0) {
    ErrorDialog(_(L"Please specify at least one recipient!"));
    btnAddRec.Click();
    return false;
  }
  if (edSender.Text().find(L'@') != std::wstring::npos || edReply.Text().find(L'@') != std::wstring::npos) return true;
  ErrorDialog(_(L"Please specify a valid reply address!"));
  edReply.SetFocus();
  return false;
}

void TMailDialog::bbPasswordClick() {
  std::wstring pwd = MailPwd;
  // The password dialog works on a copy, so cancelling it leaves MailPwd as it was.
  if (!NewPassword(TopLeftPos(bbPassword), Caption(), pwd)) return;
  MailPwd = pwd;
  ShowPwdDots();
}

void TMailDialog::cbSecureCloseUp() {
  const int choice = cbSecure.ItemIndex();
  // Picking the mode already in use does not reset the port, so a custom port survives; a new mode
  // sets the port to that mode's default.
  if (choice < 0 || choice == static_cast<int>(fSecureMode)) return;
  fSecureMode = static_cast<TSecTransfer>(choice);
  edPort.SetValue(DefaultMailPort(fSecureMode));
}

void TMailDialog::rbLogClick() {
  const bool on = !rbLogNever.Checked();
  rgZip.SetEnabled(on);
  // Both the group and each of its buttons are switched, so that the whole group shows as
  // disabled.
  for (int i = 0; i < rgZip.Count(); ++i) rgZip.Button(i).SetEnabled(on);
}

void TMailDialog::rgZipClick() {
  // The Visible check limits the prompt to choices made while the dialog is shown; it asks only
  // when Encrypted is picked.
  if (!Visible() || rgZip.ItemIndex() != static_cast<int>(TZipMode::zmEncrypt)) return;
  std::wstring pwd = CryptPwd;
  // Cancelling the password dialog keeps the earlier key.
  if (NewPasswordEx(TopRightPos(rgZip), _(L"File encryption"), pwd, true, false,
                    SuiteSettings.OtherSettings.MinPwdLength, true))
    CryptPwd = pwd;
}

void TMailDialog::btnPhSubjectClick() {
  const std::wstring ph = SelectPlaceholder(BottomRightPos(btnPhSubject), TPhType::ptMail, Action);
  if (ph.empty()) return;
  DWORD start = 0, end = 0;
  // The placeholder replaces the selection, or is inserted at the caret. The positions are clamped
  // into the text, and the caret ends up after the inserted text: in "Log " with the caret at 4,
  // inserting a 2-character placeholder leaves the caret at 6.
  SendMessageW(edSubject.Handle(), CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  std::wstring text = edSubject.Text();
  start = std::min<DWORD>(start, static_cast<DWORD>(text.size()));
  end = std::clamp<DWORD>(end, start, static_cast<DWORD>(text.size()));
  text.replace(start, end - start, ph);
  edSubject.SetText(text);
  const DWORD caret = start + static_cast<DWORD>(ph.size());
  SendMessageW(edSubject.Handle(), CB_SETEDITSEL, 0, MAKELPARAM(caret, caret));
}

void TMailDialog::btnAddRecClick() {
  std::wstring address;
  if (!InputTextHist(MousePos(), _(L"New mail recipient"), _(L"Address:"), false, L"", &hl, false, address)) return;
  // Only spaces are trimmed; an address that is blank after trimming, or that matches an entry
  // regardless of case, is dropped without a message.
  address = TrimRightChar(TrimLeftChar(address, L' '), L' ');
  if (address.empty()) return;
  for (int i = 0; i < lbRecipients.Count(); ++i)
    if (AnsiLowerCase(lbRecipients.Item(i)) == AnsiLowerCase(address)) return;
  const int i = lbRecipients.Add(address);
  // New recipients start checked, so they get every mail.
  lbRecipients.SetState(i, TCheckBoxState::cbChecked);
  lbRecipients.SetItemIndex(i);
}

void TMailDialog::btnEditRecClick() {
  const int i = lbRecipients.ItemIndex();
  if (i < 0) return;
  std::wstring address = lbRecipients.Item(i);
  if (!InputTextHist(MousePos(), _(L"Edit mail recipient"), _(L"Address:"), false, L"", &hl, false, address)) return;
  address = TrimRightChar(TrimLeftChar(address, L' '), L' ');
  if (address.empty()) return;
  // The edited address keeps its position and state; editing is done by deleting the row and
  // inserting it again.
  const TCheckBoxState state = lbRecipients.State(i);
  lbRecipients.Delete(i);
  lbRecipients.Insert(i, address);
  lbRecipients.SetState(i, state);
  lbRecipients.SetItemIndex(i);
}

void TMailDialog::btnRemRecClick() {
  const int i = lbRecipients.ItemIndex();
  if (i < 0) return;
  if (!ConfirmDialogAt(MousePos(), SafeFormat(_(L"Remove recipient:\r\n%s\r\nfrom list?"), lbRecipients.Item(i)),
                       TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
    return;
  lbRecipients.Delete(i);
  // The selection moves to the row now at the same index, or to the last row when the removed row
  // was last.
  if (lbRecipients.Count() > 0) lbRecipients.SetItemIndex(std::min(i, lbRecipients.Count() - 1));
}

void TMailDialog::btnAddAttClick() {
  // This early check avoids opening the file dialog when the list is full; AddAttachments checks
  // again because several files can be picked at once.
  if (static_cast<size_t>(lbAttach.Count()) >= kMaxAttachments) {
    ErrorDialogAt(MousePos(), SafeFormat(_(L"The maximum number of attachments is %u!"), kMaxAttachments),
                  TDefaultMonitor::dmActiveForm);
    return;
  }
  TOpenDialog od;
  od.Options |= ofAllowMultiSelect | ofFileMustExist;
  const int sel = lbAttach.ItemIndex();
  // The file dialog opens in the folder of the selected attachment, if one is selected.
  if (sel >= 0 && lbAttach.Selected(sel)) od.InitialDir = ExtractFilePath(lbAttach.Item(sel));
  od.Filter = _(L"All files") + L"|*.*";
  od.Title = _(L"Select files to be attached");
  if (!od.Execute(Handle())) return;
  std::wstring list = JoinComma(lbAttach.Items());
  // More files than the job file holds are refused as a whole.
  if (!AddAttachments(list, od.Files)) {
    ErrorDialogAt(MousePos(), SafeFormat(_(L"The maximum number of attachments is %u!"), kMaxAttachments),
                  TDefaultMonitor::dmActiveForm);
    return;
  }
  // The list box is rebuilt from the combined text, so it shows what AddAttachments kept.
  lbAttach.SetItems(AttachmentList(list));
}

void TMailDialog::btnEditAttClick() {
  const int sel = lbAttach.ItemIndex();
  // With a selected attachment its path is edited in place; otherwise a new path is typed in,
  // subject to the same limit on the number of attachments.
  if (sel >= 0 && lbAttach.Selected(sel)) {
    std::wstring file = lbAttach.Item(sel);
    if (!InputText(MousePos(), _(L"Edit attachment"), _(L"File path:"), false, file) || file.empty()) return;
    lbAttach.Delete(sel);
    lbAttach.Insert(sel, file);
    lbAttach.SetSelected(sel, true);
    return;
  }
  if (static_cast<size_t>(lbAttach.Count()) >= kMaxAttachments) {
    ErrorDialogAt(MousePos(), SafeFormat(_(L"The maximum number of attachments is %u!"), kMaxAttachments),
                  TDefaultMonitor::dmActiveForm);
    return;
  }
  std::wstring file;
  if (!InputText(MousePos(), _(L"Add attachment"), _(L"File path:"), false, file) || file.empty()) return;
  lbAttach.Add(file);
}

void TMailDialog::btnRemAttClick() {
  if (lbAttach.SelCount() <= 0) return;
  if (!ConfirmDialogAt(MousePos(), _(L"Remove selected attachments?"), TMsgDlgBtn::mbYes,
                       TDefaultMonitor::dmActiveForm))
    return;
  // Rows are removed from the end so that the indexes of rows not yet visited do not shift.
  for (int i = lbAttach.Count() - 1; i >= 0; --i)
    if (lbAttach.Selected(i)) lbAttach.Delete(i);
}

// Address combos (Tag 1) edit the shared history and refresh both address combos; other combos are
// changed only when they are THistoryCombo. Each refreshed combo keeps the text that was typed
// into it.
void TMailDialog::pmiEditListClick(TComboBox& combo) {
  THistEntries entries;
  const bool addresses = combo.Tag == 1;
  for (const auto& s : addresses ? hl : combo.Items()) entries.push_back({s});
  // The combo's hint, translated, is used as the editor's description.
  if (!EditHistoryList(BottomLeftPos(combo), Caption(), combo.Hint.empty() ? std::wstring() : _(combo.Hint), entries))
    return;
  TStringList list;
  for (const auto& e : entries) list.push_back(e.Text);
  if (addresses) {
    hl = list;
    for (TComboBox* c : {&edSender, &edReply}) {
      const std::wstring text = c->Text();
      c->SetItems(hl);
      c->SetText(text);
    }
  } else if (auto* history = dynamic_cast<THistoryCombo*>(&combo)) {
    const std::wstring text = combo.Text();
    history->AssignList(list);
    combo.SetText(text);
  }
}

void TMailDialog::btnTestClick() {
  if (!CheckSettings() || !fMailer) return;
  TStatusWindow& status = StatusWindow();
  status.ShowStatus(kDefaultDialogPos, _(L"Checking mail settings"), _(L"Sending mail"), false, 5);
  // The dialog is disabled while the mail is prepared, and ProcessMessages lets the status window
  // paint first.
  EnableWindow(Handle(), FALSE);
  Application().ProcessMessages();
  TTestMail mail;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  mail.DateTime = DateTimeText(now);
  mail.ProgramName = ProgramName();
  mail.ProgramVersion = ProgramVersionInfo().Comments;
  std::vector<std::wstring> all = lbRecipients.Items();
  // The test goes to every recipient in the list: the addresses are joined without their state
  // prefixes.
  mail.Mail.Recipients = JoinComma(all);
  mail.Mail.Server = edServer.Text();
  mail.Mail.Port = static_cast<int>(edPort.Value());
  mail.Mail.Username = edUsername.Text();
  mail.Mail.Password = MailPwd;
  mail.Mail.SecureMode = fSecureMode;
  mail.LogFile = AddPathDelimiter(GetLogFolder()) + L"HvSmtp.log";
  mail.Mail.Sender = edSender.Text();
  mail.Mail.ReplyTo = edReply.Text();
  mail.UserAgent = MakeProgramTitle(3);
  PrepareTestMail(*fMailer, mail);
  EnableWindow(Handle(), TRUE);
  bool sent = false;
  try {
    // The test counts as sent only when Send succeeds and no error was recorded; an exception
    // counts as failure.
    sent = fMailer->Send() && fMailer->ErrorList().empty();
  } catch (...) {
    sent = false;  // shown as failed below, with the errors Send kept
  }
  if (status.Visible()) status.Hide();
  // Logging was switched on by PrepareTestMail for this test only.
  fMailer->WriteLogFile = false;
  ShowMailStatus(TestMailResultText(sent, *fMailer), mail.LogFile,
                 sent ? TMsgDlgType::mtInformation : TMsgDlgType::mtError);
}

bool ShowMailDialog(TmMailer* mailer, std::wstring_view task, TMailData& mailData, TMailMode& mode) {
  TMailDialog dialog;
  dialog.Create(Application().OwnerWindow());
  // Init loads the histories from the main ini file, and the dialog's destructor saves the address
  // history when this function returns.
  dialog.Init(MainIniName);
  return dialog.Execute(mailer, task, mailData, mode);
}

}  // namespace hv
