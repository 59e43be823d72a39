#pragma once
// The dialog that edits the mail settings of a backup job (the record is TMailData of
// MailSettings) and sends a test mail.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings/IniFileUtils.h"
#include "base/settings/ListUtils.h"
#include "dialogs/HListBox.h"
#include "dialogs/NumberEd.h"
#include "unattended/MailTestDlg.h"
#include "unattended/MailSettings.h"
#include "unattended/mMailer10.h"
#include "winui/ComCtrls.h"
#include "winui/Controls.h"
#include "winui/Forms.h"
#include "winui/Handles.h"
#include "winui/ListControls.h"
#include "winui/Menus.h"

namespace hv {

// A recipient of the list: "#" only on errors, "*" inactive, else active.
struct TRecipient {
  std::wstring Address;
  TCheckBoxState State = TCheckBoxState::cbChecked;
  bool operator==(const TRecipient&) const = default;
};
std::vector<TRecipient> ParseRecipients(std::wstring_view recipients);
std::wstring JoinRecipients(const std::vector<TRecipient>& recipients);

// What the test mail is sent with.
struct TTestMail {
  TMailData Mail;  // server, account, sender, recipients (comma text)
  std::wstring LogFile, ProgramName, ProgramVersion, UserAgent, DateTime;
};
// Fills the mailer's message, server and session log for the test mail.
void PrepareTestMail(TmMailer& mailer, const TTestMail& mail);
// The text of the delivery result (success: sent and no errors).
std::wstring TestMailResultText(bool success, const TmMailer& mailer);

class TMailDialog : public TForm {
 public:
  TMailDialog();
  // Saves the address history into the INI file of Init (errors are reported, never raised).
  ~TMailDialog() override;
  // Loads the histories from the INI file once; later calls and an empty name do nothing.
  void Init(std::wstring_view iniName);
  // True on OK; the record and the mode are changed only then.
  bool Execute(TmMailer* mailer, std::wstring_view task, TMailData& mailData, TMailMode& mode);
  const TStringList& AddressHistory() const { return hl; }
  bool CloseQuery() override;
  void Relayout(UINT dpi) override;

  TLabel lbTask, laServer, laPort, laUser, laPwd, laSender, laReply, laRecipients, laRecNote, laSubject, laAttach;
  THistoryCombo edServer, edUsername, edSubject;
  TRangeEdit edPort;
  TEdit edtSmtpPwd;
  TButton bbPassword;
  TGroupBox gbSecure, gbLog, gbAction;
  TComboBox cbSecure, edSender, edReply;
  TCheckListBox lbRecipients;
  TButton btnAddRec, btnRemRec, btnEditRec, btnPhSubject;
  TRadioButton rbLogAlways, rbLogError, rbLogNever;
  TRadioGroup rgZip;
  TListBox lbAttach;
  TButton btnAddAtt, btnRemAtt, btnEditAtt;
  TRadioButton rbNever, rbError, rbAlways;
  TButton btnTest, OKBtn, CancelBtn;
  TPopupMenu pmHistList;

  // Checks before OK and before the test mail; false with an error box and the focus moved.
  bool CheckSettings();
  void bbPasswordClick();
  void cbSecureCloseUp();
  void rbLogClick();
  void rgZipClick();
  void btnPhSubjectClick();
  void btnAddRecClick();
  void btnEditRecClick();
  void btnRemRecClick();
  void btnAddAttClick();
  void btnEditAttClick();
  void btnRemAttClick();
  void pmiEditListClick(TComboBox& combo);
  void btnTestClick();

 protected:
  void FormCreate() override;
  void FormShow() override;
  bool FormHelp() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void ShowPwdDots();
  TComboBox* FPopupCombo = nullptr;
  TFontHandle FBoldFont;
  std::wstring FIniName, Action, CryptPwd, MailPwd;
  TStringList hl;
  TSecTransfer fSecureMode = TSecTransfer::stNone;
  TmMailer* fMailer = nullptr;
};

// Creates the dialog with the main program's INI file for the histories, runs it and frees it.
bool ShowMailDialog(TmMailer* mailer, std::wstring_view task, TMailData& mailData, TMailMode& mode);

}  // namespace hv
