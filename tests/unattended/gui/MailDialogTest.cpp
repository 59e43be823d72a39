// The profile backup program's mail dialog driven as a user would: the record shown and taken
// back, the checks of OK, the histories in the main program's INI file, and the test mail.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/app/LangUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/security/Crypt.h"
#include "base/settings/BuConsts.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/ExtSysUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "support/DialogTest.h"
#include "support/MailFixture.h"
#include "support/TestSupport.h"
#include "unattended/BuMailDlg.h"
#include "unattended/MailTestDlg.h"
#include "unattended/StatWind.h"
#include "winui/CommonDialogs.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

class MailDialogTest : public hvtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    SuiteSettings.Directories.LogDir = logs.Path();
  }
  void TearDown() override {
    SuiteSettings.Directories.LogDir.clear();
    DialogTest::TearDown();
  }
  // Error boxes are answered and their texts kept.
  void AnswerBoxes() {
    MessageAnswer = mrYes;
    KeepMessages();
  }
  hvtest::TempDir logs;
  // Alias of the base fixture's Messages.
  std::vector<std::wstring>& messages = Messages;
};

TEST_F(MailDialogTest, FilledOkStoresRecordAndHistories) {
  const std::wstring iniName = logs / L"Harvane.ini";
  // The main program's INI file in UTF-16LE, with a language, one server and one address history;
  // the end of the test compares it byte for byte.
  ASSERT_TRUE(hvtest::WriteBytes(iniName, hvtest::Utf16LE(L"[Config]\r\nLangID=7\r\n[SmtpServer]\r\nHistory0=smtp.old\r\n"
                                                L"[MailTo]\r\nAddress0=old@x.org\r\n")));
  TMailData data = hvtest::SampleMailData();
  TMailMode mode = TMailMode::mmError;
  int zipPrompts = 0;
  AnswerBoxes();
  {
    TMailDialog d;
    d.Create();
    d.Init(iniName);
    // The second Init is ignored: the histories at the end go to the first file.
    d.Init(logs / L"other.ini");  // only once
    // One hook answers every form the dialog opens, told apart by type; the main dialog is matched
    // last.
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (auto* in = dynamic_cast<TInputTextDialog*>(&f)) {
        EXPECT_EQ(in->Caption(), _(L"New mail recipient"));
        // The blanks around the address are dropped; it is stored without them.
        in->TextFeld.SetText(L" new@x.org ");
        in->OKBtn.Click();
        return;
      }
      // Shown when the zip choice becomes encrypted; both fields must match.
      if (auto* pw = dynamic_cast<TNewPwdDialog*>(&f)) {
        ++zipPrompts;
        EXPECT_EQ(pw->Caption(), _(L"File encryption"));
        pw->edtPwd.SetText(L"zip-key-2");
        pw->edtRepPwd.SetText(L"zip-key-2");
        pw->OKBtn.Click();
        return;
      }
      if (auto* ph = dynamic_cast<TPlaceHolderDialog*>(&f)) {
        EXPECT_EQ(ph->Groups[phMail].Text(), DGetText(L"dialogs", L"Placeholder for") + L" Backup mail data");
        ph->OKBtn.Click();  // the preselected "%taskname%"
        return;
      }
      // The address history holds one entry; deleting it empties both the sender and reply lists.
      if (auto* ed = dynamic_cast<TEditHistListDialog*>(&f)) {
        EXPECT_EQ(ed->lbxStringList.Items(), (std::vector<std::wstring>{L"old@x.org"}));
        ed->lbxStringList.SetSelected(0, true);
        ed->btnDeleteClick();
        ed->OKBtn.Click();
        return;
      }
      if (&f != &d) return;
      // The record as the controls show it.
      EXPECT_EQ(d.lbTask.Text(), L"Backup mail data");
      EXPECT_EQ(d.edServer.Text(), L"smtp.old");
      EXPECT_EQ(d.edServer.Style(), TComboBoxStyle::csDropDown);
      EXPECT_EQ(d.edUsername.Style(), TComboBoxStyle::csDropDown) << "no history yet: still typed";
      // The stored password is shown masked, not in clear.
      EXPECT_EQ(d.edtSmtpPwd.Text(), L"\u25CF\u25CF\u25CF");
      EXPECT_EQ(d.edSender.Items(), (std::vector<std::wstring>{L"old@x.org"}));
      EXPECT_EQ(d.lbRecipients.Items(), (std::vector<std::wstring>{L"err@x.org", L"off@x.org", L"on@x.org"}));
      // Grayed, unchecked and checked entries as read from the record; at the end the grayed one
      // is the only one stored with a leading "#".
      EXPECT_EQ(d.lbRecipients.State(0), TCheckBoxState::cbGrayed);
      EXPECT_EQ(d.lbRecipients.State(1), TCheckBoxState::cbUnchecked);
      EXPECT_EQ(d.lbRecipients.State(2), TCheckBoxState::cbChecked);
      EXPECT_EQ(d.cbSecure.ItemIndex(), 1);
      EXPECT_EQ(d.edPort.Value(), 587);
      EXPECT_TRUE(d.rbError.Checked());
      EXPECT_TRUE(d.rbLogAlways.Checked());
      EXPECT_EQ(d.rgZip.ItemIndex(), 2);
      EXPECT_TRUE(d.rgZip.Enabled());
      EXPECT_EQ(d.lbAttach.Items(), (std::vector<std::wstring>{L"C:\\a.txt"}));
      d.lbRecipients.SetItemIndex(0);
      EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"QlMailDialog"));

      // The port follows the security choice; the same choice again keeps a typed port.
      d.cbSecure.SetItemIndex(3);
      // Security choice 3 gives port 465 and choice 0 gives 25; a port typed by hand is kept when
      // the list closes on the same choice.
      d.cbSecure.OnCloseUp();
      EXPECT_EQ(d.edPort.Value(), 465);
      d.edPort.SetValue(4650);
      d.cbSecure.OnCloseUp();
      EXPECT_EQ(d.edPort.Value(), 4650);
      d.cbSecure.SetItemIndex(0);
      d.cbSecure.OnCloseUp();
      EXPECT_EQ(d.edPort.Value(), 25);
      // Chosen with the keyboard while the list is closed: the same rule, and the choice is kept.
      d.cbSecure.SetFocus();
      // With the list closed, End and Home move the choice to the last or first item and apply the
      // same port rule; the final choice 0 is stored as Port 25 and UseTLS 0.
      SendMessageW(d.cbSecure.Handle(), WM_KEYDOWN, VK_END, 0);
      EXPECT_EQ(d.cbSecure.ItemIndex(), 3);
      EXPECT_EQ(d.edPort.Value(), 465);
      SendMessageW(d.cbSecure.Handle(), WM_KEYDOWN, VK_HOME, 0);
      EXPECT_EQ(d.edPort.Value(), 25);

      // "Never" attaches no log: the zip choice is off.
      d.rbLogNever.Click();
      EXPECT_FALSE(d.rgZip.Enabled());
      d.rbLogError.Click();
      EXPECT_TRUE(d.rgZip.Enabled());
      // Choosing "Encrypted" asks for the zip password.
      d.rgZip.Button(1).Click();
      // The first click moves off encryption without a prompt; the second, back onto it, asks
      // once.
      d.rgZip.Button(2).Click();
      EXPECT_EQ(zipPrompts, 1);

      // The checks of OK, in their order.
      struct Check {
        std::wstring server, user, sender, reply;
        bool ok;
      };
      // The failing rows give, in order: no server, no user, and a reply that is not an address. A
      // sender that is a plain name passes with a valid reply, and an address passes with no
      // reply.
      const Check checks[] = {{L"", L"user1", L"a@x.org", L""},
                              {L"smtp.new", L"", L"a@x.org", L""},
                              {L"smtp.new", L"user1", L"Robot", L"nobody"},
                              {L"smtp.new", L"user1", L"Robot", L"r@x.org", true},
                              {L"smtp.new", L"user1", L"a@x.org", L"", true}};
      for (const Check& c : checks) {
        d.edServer.SetText(c.server);
        d.edUsername.SetText(c.user);
        d.edSender.SetText(c.sender);
        d.edReply.SetText(c.reply);
        EXPECT_EQ(d.CheckSettings(), c.ok) << c.server << "/" << c.user << "/" << c.sender << "/" << c.reply;
      }
      // The address history behind sender and reply, tidied in the history editor.
      d.edSender.SetText(L"typed");
      // The history editor is opened for the sender box; after the deletion both lists are empty,
      // yet the typed text stays.
      d.pmiEditListClick(d.edSender);
      EXPECT_TRUE(d.edSender.Items().empty());
      EXPECT_TRUE(d.edReply.Items().empty());
      EXPECT_EQ(d.edSender.Text(), L"typed");

      // Attachments: more files than the job file holds are refused as a whole.
      std::vector<std::wstring> chosen(10, L"C:\\many.txt");
      // Answers the file dialog: the chosen list is handed over as if OK was pressed.
      TCommonDialog::TestAnswer = [&](TCommonDialog& c) -> std::optional<bool> {
        static_cast<TOpenDialog&>(c).Files = chosen;
        return true;
      };
      // Ten more beside the one present go past the limit of 10, so none are added and the limit
      // message is shown.
      d.btnAddAtt.Click();
      EXPECT_EQ(d.lbAttach.Items(), (std::vector<std::wstring>{L"C:\\a.txt"}));
      chosen = {L"C:\\x.txt", L"C:\\y.txt"};
      d.btnAddAtt.Click();
      d.lbAttach.SetSelected(0, true);
      // Removal asks first; the yes answer from AnswerBoxes lets it go ahead, leaving the two new
      // files.
      d.btnRemAtt.Click();
      TCommonDialog::TestAnswer = nullptr;
      EXPECT_EQ(d.lbAttach.Items(), (std::vector<std::wstring>{L"C:\\x.txt", L"C:\\y.txt"}));

      d.edServer.SetText(L"smtp.new");
      d.edUsername.SetText(L"user1");
      d.edSender.SetText(L"Robot");
      d.edReply.SetText(L"robot@x.org");
      // A placeholder replaces the selected part of the subject.
      d.edSubject.SetText(L"Backup of XXX");
      // Selects characters 10 to 13, "XXX", so the placeholder replaces exactly that part.
      SendMessageW(d.edSubject.Handle(), CB_SETEDITSEL, 0, MAKELPARAM(10, 13));
      d.btnPhSubject.Click();
      EXPECT_EQ(d.edSubject.Text(), L"Backup of %taskname%");
      d.btnAddRec.Click();
      // The entry that was unchecked is now checked and is stored without a prefix.
      d.lbRecipients.SetState(1, TCheckBoxState::cbChecked);
      // Always becomes the mail mode on OK, which the check after the block confirms.
      d.rbAlways.Click();
      d.OKBtn.Click();
    };
    ASSERT_TRUE(d.Execute(nullptr, L"Backup mail data", data, mode));
    // The texts of all boxes shown during the run, in the order they appeared.
    EXPECT_EQ(messages, (std::vector<std::wstring>{_(L"Please specify an SMTP server!"), _(L"Please specify a user name!"),
                                                 _(L"Please specify a valid reply address!"),
                                                 SafeFormat(_(L"The maximum number of attachments is %u!"), 10u),
                                                 _(L"Remove selected attachments?")}));

    // Cancel leaves the record alone.
    const TMailData before = data;
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (&f != &d) return;
      d.edServer.SetText(L"changed");
      d.lbRecipients.Clear();
      d.rbNever.Click();
      d.CancelBtn.Click();
    };
    TMailMode cancelled = mode;
    // Cancel returns false, and neither the record nor the mode passed in changes; mmAlways is the
    // value it already had.
    EXPECT_FALSE(d.Execute(nullptr, L"Backup mail data", data, cancelled));
    EXPECT_EQ(cancelled, TMailMode::mmAlways);
    EXPECT_EQ(data.Server, before.Server);
    EXPECT_EQ(data.Recipients, before.Recipients);
  }
  EXPECT_EQ(mode, TMailMode::mmAlways);

  // The record as the job file stores it.
  const std::wstring job = logs / L"job.buj";
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(job, false);
    // Written to a separate job file to check the keys WriteMailData stores.
    WriteMailData(ini, L"Mail", data);
    ini.UpdateFile();
  }
  const TUnicodeIniFile read = TUnicodeIniFile::CreateForRead(job);
  // Both passwords are stored encrypted; decrypted, they give the record's SMTP password and the
  // zip password typed earlier.
  EXPECT_EQ(DecryptPassword(read.ReadString(L"Mail", L"Password", L"")), L"abc");
  EXPECT_EQ(DecryptPassword(read.ReadString(L"Mail", L"Encrypt", L"")), L"zip-key-2");
  const std::pair<const wchar_t*, const wchar_t*> stored[] = {
      {L"SMTP", L"smtp.new"}, {L"Port", L"25"}, {L"Username", L"user1"}, {L"Sender", L"Robot"},
      {L"ReplyTo", L"robot@x.org"}, {L"Recipients", L"#err@x.org,off@x.org,on@x.org,new@x.org"},
      {L"Subject", L"Backup of %taskname%"}, {L"UseTLS", L"0"}, {L"AttachLog", L"2"}, {L"AsZip", L"2"},
      {L"Attachment0", L"C:\\x.txt"}, {L"Attachment1", L"C:\\y.txt"}};
  for (const auto& [key, value] : stored) EXPECT_EQ(read.ReadString(L"Mail", key, L""), value) << WideToUtf8(key);
  // Twelve plain keys plus Password and Encrypt, and no other key.
  EXPECT_EQ(read.ReadSection(L"Mail").size(), std::size(stored) + 2) << "and the two stored passwords";

  // The histories were written when the dialog went away, newest first, the file's other
  // sections untouched.
  EXPECT_EQ(hvtest::ReadBytes(iniName),
            hvtest::Utf16LE(L"[Config]\r\nLangID=7\r\n[SmtpServer]\r\nHistory0=smtp.new\r\nHistory1=smtp.old\r\n"
                  L"[MailTo]\r\nAddress0=robot@x.org\r\nAddress1=Robot\r\nAddress2=new@x.org\r\n"
                  L"[Subjects]\r\nHistory0=Backup of %taskname%\r\n[MailUser]\r\nHistory0=user1\r\n"));
}

// With HV_SMTP_PEER_PORT set (by tests/tools/qlmail_peer.py) the test mail goes to the SMTP peer
// on 127.0.0.1; the script checks what arrived.
TEST_F(MailDialogTest, TestMailThroughThePeer) {
  const char* port = std::getenv("HV_SMTP_PEER_PORT");
  // Skipped unless the peer script set the port.
  if (!port) GTEST_SKIP() << "run by qlmail_peer.py";
  TmMailer mailer;
  TMailData data;
  data.Server = L"127.0.0.1";
  data.Port = std::atoi(port);
  data.Username = L"mailuser";
  data.Password = L"Pa55-w\u00f6rd-42";
  data.Sender = L"Backup robot";
  data.ReplyTo = L"reply@test.local";
  // The recipients carry prefixes, yet the success text lists all three addresses without them.
  data.Recipients = L"#err@test.local,*off@test.local,on@test.local";
  TMailMode mode = TMailMode::mmAlways;
  std::vector<std::wstring> results;
  bool statusShown = false;
  TMailDialog d;
  d.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    // The status window shown while the mail is sent.
    if (auto* s = dynamic_cast<TStatusWindow*>(&f)) {
      statusShown = true;
      EXPECT_EQ(s->Caption(), L"Checking mail settings");
      EXPECT_EQ(s->StatusLabel.Text(), L"Sending mail");
      EXPECT_TRUE(hvtest::SaveScreenshot(s->Handle(), L"QlMailTestStatus"));
      return;
    }
    // Each test result box is recorded and closed.
    if (auto* r = dynamic_cast<TMailTestDialog*>(&f)) {
      results.push_back(r->stInfo.Text());
      EXPECT_TRUE(hvtest::SaveScreenshot(r->Handle(), L"QlMailTestResult"));
      r->btbOK.Click();
      return;
    }
    if (&f != &d) return;
    // The first test goes to the three recipients. The second adds one the peer refuses, and its
    // failure text names the server, the port and that address.
    d.btnTest.Click();
    // A refused recipient is reported with its address.
    d.lbRecipients.Add(L"refused@test.local");
    d.btnTest.Click();
    d.CancelBtn.Click();
  };
  const TMailData before = data;
  EXPECT_FALSE(d.Execute(&mailer, L"Backup mail data", data, mode));
  // The added recipient was only in the list box, and Cancel leaves the record as it was.
  EXPECT_EQ(data.Recipients, before.Recipients) << "the test changes nothing of the record";
  EXPECT_TRUE(statusShown);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], L"Mail notifications were sent to:\r\nerr@test.local,off@test.local,on@test.local");
  const std::wstring failed = L"Error during mail delivery (SMTP: 127.0.0.1:" + std::to_wstring(data.Port) + L")";
  EXPECT_EQ(results[1].substr(0, failed.size()), failed) << WideToUtf8(results[1]);
  EXPECT_NE(results[1].find(L"\r\n - Could not deliver mail to refused@test.local"), std::wstring::npos)
      << WideToUtf8(results[1]);
  // The SMTP session log goes to the temporary log folder set in SetUp.
  EXPECT_NE(hvtest::ReadBytes(logs / L"HvSmtp.log").find("Recv"), std::string::npos) << "session log written";
}

}  // namespace
}  // namespace hv

namespace hv {
namespace {

// The German texts fit the dialog.
TEST_F(MailDialogTest, German) {
  // Loads the German catalogs from the build's locale folder and switches the text domain to the
  // profile backup program's. The domain is restored after the dialog is destroyed, and the
  // catalogs are cleared so later tests do not see them.
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  const std::wstring oldDomain = DefaultTextDomain();
  SetDefaultTextDomain(L"QlBackup");
  {
    TMailDialog d;
    d.Create();
    EXPECT_EQ(d.Caption(), L"E-Mail-Konfiguration");
    EXPECT_EQ(d.rbAlways.Text(), L"Wie in der Empfängerliste angegeben");
    TMailData data = hvtest::SampleMailData();
    TMailMode mode = TMailMode::mmAlways;
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (&f != &d) return;
      EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"QlMailDialog-de"));
      d.CancelBtn.Click();
    };
    EXPECT_FALSE(d.Execute(nullptr, L"Maildaten sichern", data, mode));
  }
  SetDefaultTextDomain(oldDomain);
  ClearCatalogs();
}

}  // namespace
}  // namespace hv
