// The new-password and password dialogs driven through their functions.
#include <deque>

#include "base/app/ShowMessageDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "support/GuiTest.h"
#include "winui/Clipboard.h"
#include "base/text/ExtSysUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

using namespace hvtest;
// Adds nothing to GuiTest, so these tests share its setup and teardown under their own suite name.
class PasswordDialogsTest : public GuiTest {};

// Used both where the fields must keep UTF-16 text as typed and where a single-byte store must
// refuse it with an error box.
const std::wstring kCyrillic = L"\u041f\u0430\u0440\u043e\u043b\u044c-2024";  // not in the ANSI code page here

// Fills both fields and presses OK; each error box the dialog shows is recorded and closed, and
// the next attempt follows.
struct TAttempts {
  // Each OK press takes the front pair as (password, repetition). Once the queue is empty no
  // further press is made, so the last pair must be one the dialog accepts.
  std::deque<std::pair<std::wstring, std::wstring>> Tries;
  // Message texts of the error boxes, in the order they were shown.
  std::vector<std::wstring> Errors;
  // Set only by the shown callback, so Next may run only after the dialog has appeared; `t = {}`
  // resets it to null.
  TNewPwdDialog* Dialog = nullptr;
  void Next() {
    if (Tries.empty()) return;
    auto [a, b] = Tries.front();
    Tries.pop_front();
    Dialog->edtPwd.SetText(a);
    Dialog->edtRepPwd.SetText(b);
    // Posted rather than sent, so the callback returns before OK is handled. The error box then
    // opens from the message loop instead of inside this call.
    PostMessageW(Dialog->OKBtn.Handle(), BM_CLICK, 0, 0);
  }
  void Install() {
    // The second callback receives the other forms shown while the dialog is open. The reference
    // dynamic_cast throws std::bad_cast if one is not a message box.
    OnShown<TNewPwdDialog>(
        [this](TNewPwdDialog& d) {
          Dialog = &d;
          Next();
        },
        [this](TForm& f) {
          auto& box = dynamic_cast<TShowMsgDialog&>(f);
          Errors.push_back(box.Message());
          // Closing the box returns control to the still open password dialog, and Next types the
          // following pair into it.
          box.ModalResult = mrCancel;
          Next();
        });
  }
};

TEST_F(PasswordDialogsTest, NewPasswordClosesOnlyWhenBothFieldsAgree) {
  TAttempts t;
  // Trace with minimum 8: "abcde" has 5 characters and gives the length error. The second pair
  // differs in its last character and gives the mismatch. The third pair agrees and closes the
  // dialog.
  t.Tries = {{L"abcde", L"abcde"}, {L"Abcdefgh12", L"Abcdefgh13"}, {L"Abcdefgh12", L"Abcdefgh12"}};
  t.Install();
  std::wstring pwd = L"old";
  // The last argument, 8, is the minimum length that the first expected error quotes.
  ASSERT_TRUE(NewPasswordEx({-1, 0}, L"Mail password", pwd, true, false, 8));
  EXPECT_EQ(pwd, L"Abcdefgh12");
  EXPECT_EQ(t.Errors, (std::vector<std::wstring>{SafeFormat(DGetText(L"dialogs", L"Minimum length of password is %u characters"), 8),
                                                DGetText(L"dialogs", L"Passwords do not match!")}));

  t = {};
  // An empty pair closes without any error box, so the minimum length is not applied to an empty
  // password.
  t.Tries = {{L"", L""}};
  t.Install();
  ASSERT_TRUE(NewPasswordEx({-1, 0}, L"Mail password", pwd, true, false, 8));
  EXPECT_EQ(pwd, L"");
  EXPECT_TRUE(t.Errors.empty());
}

TEST_F(PasswordDialogsTest, BarShowButtonAndCancel) {
  // Each start value is the opposite of what is expected, so a callback that never ran fails every
  // check below.
  int barShort = -1, barLong = -1;
  bool repeatVisible = true, masked = false, shownPlain = false;
  OnShown<TNewPwdDialog>([&](TNewPwdDialog& d) {
    repeatVisible = d.edtRepPwd.Visible();
    d.edtPwd.SetText(L"Abc!de1");
    // "Abc!de1" has 7 characters, one below the minimum of 8, so the bar must read 0. Adding one
    // character must raise it.
    barShort = d.imgBar.Value();
    d.edtPwd.SetText(L"Abc!def1");
    barLong = d.imgBar.Value();
    // EM_GETPASSWORDCHAR returns '*' while the field masks its text and 0 once it shows it plain.
    masked = SendMessageW(d.edtPwd.Handle(), EM_GETPASSWORDCHAR, 0, 0) == L'*';
    SendMessageW(d.btnShow.Handle(), BM_CLICK, 0, 0);
    shownPlain = SendMessageW(d.edtPwd.Handle(), EM_GETPASSWORDCHAR, 0, 0) == 0;
    // The second click masks the field again before Escape cancels the dialog.
    SendMessageW(d.btnShow.Handle(), BM_CLICK, 0, 0);
    PostKey(d.edtPwd.Handle(), VK_ESCAPE);
  });
  std::wstring pwd = L"Secret-1";
  EXPECT_FALSE(NewPasswordEx({-1, 0}, L"Account password", pwd, false, true, 8));
  EXPECT_EQ(pwd, L"Secret-1");  // Cancel keeps the caller's password
  EXPECT_FALSE(repeatVisible);
  EXPECT_EQ(barShort, 0);  // shorter than the minimum
  EXPECT_GT(barLong, 0);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(shownPlain);

  // Without confirmation a short password is accepted; the bar only shows 0 %.
  OnShown<TNewPwdDialog>([&](TNewPwdDialog& d) {
    EXPECT_EQ(d.edtPwd.Text(), L"");  // not shown: the fields start empty
    d.edtPwd.SetText(L"abc");
    barShort = d.imgBar.Value();
    d.OKBtn.Click();
  });
  // Only three characters, yet accepted: NewPassword shows no error box for a short password.
  ASSERT_TRUE(NewPassword({-1, 0}, L"Account password", pwd));
  EXPECT_EQ(pwd, L"abc");
  EXPECT_EQ(barShort, 0);
}

TEST_F(PasswordDialogsTest, NewPasswordStaysUtf16UnlessKeptAsSingleBytes) {
  TAttempts t;
  t.Tries = {{kCyrillic, kCyrillic}};
  t.Install();
  std::wstring pwd;
  ASSERT_TRUE(NewPasswordEx({-1, 0}, L"Logon", pwd, true, false, 8));
  EXPECT_EQ(pwd, kCyrillic);

  t = {};
  // The repetition is empty in both tries and the plain password is still accepted. The only error
  // box comes from the characters in the first try.
  t.Tries = {{kCyrillic, L""}, {L"plain-2024", L""}};
  t.Install();
  ASSERT_TRUE(NewPassword({-1, 0}, L"Mail password", pwd));
  EXPECT_EQ(pwd, L"plain-2024");
  ASSERT_EQ(t.Errors.size(), 1u);
  EXPECT_EQ(t.Errors[0], DGetText(L"dialogs", L"The password contains characters that cannot be stored here. Please use other characters."));
}

TEST_F(PasswordDialogsTest, NewPasswordScreenshots) {
  for (bool dark : {false, true}) {
    OnShown<TNewPwdDialog>([&](TNewPwdDialog& d) {
      d.edtPwd.SetText(L"Backup-2024");
      d.edtRepPwd.SetText(L"Backup-2024");
      // Shot's last argument selects dark mode, matching the screenshot name.
      Shot(d, dark ? L"dialogs-new-password-dark" : L"dialogs-new-password", dark);
      d.CancelBtn.Click();
    });
    std::wstring pwd;
    // Cancel closes each run; the result is not checked, since only the screenshots matter.
    NewPasswordEx({-1, 0}, L"Password for the mail account", pwd, true, true, 8);
  }
}

TEST_F(PasswordDialogsTest, PasswordDialogPromptSkipPasteAndEncryption) {
  const std::wstring prompt = L"The group \"Nightly\" runs as another user.\r\nEnter the password of the account "
                              L"BACKUP\\operator to start it now.\r\nThe password is not kept.";
  // top gets the prompt label's screen rectangle and box the dialog's client rectangle, both read
  // while it shows.
  RECT top{}, box{};
  int result = 0;
  OnShown<TPasswordDialog>([&](TPasswordDialog& d) {
    GetWindowRect(d.lblPrompt.Handle(), &top);
    GetClientRect(d.Handle(), &box);
    EXPECT_TRUE(d.btnSkip.Visible());
    EXPECT_FALSE(d.gbEncrypt.Visible());
    Shot(d, L"dialogs-password");
    d.edtPwd.SetText(L"typed");
    // Text is typed before Skip to show that Skip does not copy the field into pwd.
    d.btnSkip.Click();
  });
  std::wstring pwd = L"kept";
  result = InputPassword(L"Start group", prompt, true, pwd);
  EXPECT_EQ(result, mrYes);
  EXPECT_EQ(pwd, L"kept");  // Skip leaves the password
  // At least 13 pixels for each of the prompt's three lines.
  EXPECT_GE(top.bottom - top.top, 3 * 13);  // three lines
  EXPECT_GT(box.right, 380);  // the long line widened the dialog

  // Set before the dialog opens, so Paste replaces "old text" with the clipboard text.
  ASSERT_TRUE(SetClipboardText(L"from-clipboard"));
  OnShown<TPasswordDialog>([&](TPasswordDialog& d) {
    d.edtPwd.SetText(L"old text");
    d.bbPaste.Click();
    EXPECT_EQ(d.edtPwd.Text(), L"from-clipboard");
    EXPECT_TRUE(d.gbEncrypt.Visible());
    // The preselected button matches the emAes256 mode passed in. Choosing Auto must come back as
    // emAuto.
    EXPECT_TRUE(d.rbEnc256.Checked());
    d.rbEncAuto.Click();
    Shot(d, L"dialogs-password-encryption");
    PostKey(d.edtPwd.Handle(), VK_RETURN);
  });
  TEncryptionMode mode = TEncryptionMode::emAes256;
  EXPECT_EQ(InputPasswordEx({-1, 0}, L"Password", L"Password of the archive:", false, true, pwd, mode), mrOk);
  EXPECT_EQ(pwd, L"from-clipboard");
  EXPECT_EQ(mode, TEncryptionMode::emAuto);

  OnShown<TPasswordDialog>([&](TPasswordDialog& d) { d.OKBtn.Click(); });
  // pwd held "from-clipboard" before the call. An empty result shows the field does not start with
  // pwd's text.
  EXPECT_TRUE(QueryPassword({-1, 0}, L"Logon", L"Password:", pwd));
  EXPECT_EQ(pwd, L"");  // an empty password is returned as empty
}

TEST_F(PasswordDialogsTest, PasswordDialogKeepsUtf16AndRefusesWhatSingleBytesCannotHold) {
  std::vector<std::wstring> errors;
  int tries = 0;
  TPasswordDialog* dlg = nullptr;
  OnShown<TPasswordDialog>(
      [&](TPasswordDialog& d) {
        dlg = &d;
        d.edtPwd.SetText(kCyrillic);
        PostMessageW(d.OKBtn.Handle(), BM_CLICK, 0, 0);
      },
      [&](TForm& f) {
        auto& box = dynamic_cast<TShowMsgDialog&>(f);
        errors.push_back(box.Message());
        box.ModalResult = mrCancel;
        // Only the first refusal gets a new attempt. A second refusal would add another entry to
        // errors and fail the size check.
        if (++tries == 1) {
          dlg->edtPwd.SetText(L"ascii-pass");
          PostMessageW(dlg->OKBtn.Handle(), BM_CLICK, 0, 0);
        }
      });
  std::wstring pwd;
  // The Cyrillic text is refused with one box, and the ASCII retry is accepted.
  EXPECT_EQ(InputPasswordAnsi({-1, 0}, L"Stored password", L"Password:", false, pwd), mrOk);
  EXPECT_EQ(pwd, L"ascii-pass");
  EXPECT_EQ(errors.size(), 1u);

  OnShown<TPasswordDialog>([&](TPasswordDialog& d) {
    d.edtPwd.SetText(kCyrillic);
    d.OKBtn.Click();
  });
  // The same text passes QueryPassword unchanged, since no single-byte store is involved.
  EXPECT_TRUE(QueryPassword({-1, 0}, L"Logon", L"Password:", pwd));
  EXPECT_EQ(pwd, kCyrillic);
}

}  // namespace
}  // namespace hv
