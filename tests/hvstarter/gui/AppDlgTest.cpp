// Starting a program under another account: the dialog's checks and password question, program
// paths with blanks quoted, its settings kept, and the started process's handle closed.
#include <gtest/gtest.h>

#include "base/app/ShowMessageDlg.h"
#include "base/os/WinExecute.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "hvstarter/AppDlg.h"
#include "hvstarter/StarterRun.h"
#include "support/DialogTest.h"
#include "support/TestSupport.h"
#include "winui/CommonDialogs.h"
#include "winui/Errors.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"

namespace hv::hvstarter {
namespace {

// KeepMessages lets tests check the message texts through Messages.
class AppDlgTest : public hvtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    KeepMessages();
  }
};

// SplitAccount splits at the first backslash, so later backslashes stay in the user name; without
// one the domain is empty.
TEST(AppCommand, AccountAndProgramParts) {
  std::wstring user, domain;
  SplitAccount(L"office\\backup\\two", user, domain);
  EXPECT_EQ(domain, L"office");
  EXPECT_EQ(user, L"backup\\two");
  SplitAccount(L"backup", user, domain);
  EXPECT_EQ(domain, L"");
  EXPECT_EQ(user, L"backup");
  // A quoted program loses its quotes; an unquoted one ends at the first blank.
  EXPECT_EQ(ProgramOfCommand(L"\"C:\\Program Files\\t.exe\" /a b"), L"C:\\Program Files\\t.exe");
  EXPECT_EQ(ProgramOfCommand(L"C:\\t.exe /a"), L"C:\\t.exe");
}

TEST_F(AppDlgTest, ApplicationAndFileManager) {
  hvtest::TempDir dir;
  const std::wstring tool = dir / L"my tool.exe";
  // The tool file only needs to exist for the dialog.
  ASSERT_TRUE(hvtest::WriteBytes(tool, "MZ"));
  const std::wstring ini = dir / L"HvStarter.ini";
  // A stored position, a file manager that does not exist and one program in the history.
  ASSERT_TRUE(hvtest::WriteBytes(
      ini, "[Applications]\r\nTop=70\r\nLeft=80\r\nFileManager=C:\\missing\\fm.exe\r\nApp0=old.exe\r\n"));
  {
    TAppDialog d;
    d.Create();
    d.LoadFromIni(ini, L"Applications");
    // Answers the file dialog with the tool's path, as if the user had accepted it.
    TCommonDialog::TestAnswer = [&](TCommonDialog& c) -> std::optional<bool> {
      auto& open = dynamic_cast<TOpenDialog&>(c);
      EXPECT_EQ(open.Title, _(L"Select application"));
      open.FileName = tool;
      return true;
    };
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (&f != &d) return;
      EXPECT_EQ(d.BoundsRect().left, 80);  // where it was left last time
      EXPECT_EQ(d.BoundsRect().top, 70);
      EXPECT_EQ(d.edFileMgr.Text(), L"C:\\missing\\fm.exe");
      d.bbSelApp.Click();
      // The path contains a blank, so it is added to the list quoted.
      EXPECT_EQ(d.cbApp.Items().front(), L"\"" + tool + L"\"");
      d.cbApp.SetText(L"\"" + tool + L"\" /open C:\\");
      d.edAccount.SetText(L"OFFICE\\Backup");
      EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"StarterAppDialog"));
      d.bbStartApp.Click();
    };
    std::wstring account = L"office\\backup", password = L"stored", program;
    // The stored account differs only in case, so no password is asked and the stored one is kept.
    ASSERT_TRUE(d.Execute(account, password, program));
    // Only the case changed: the stored password stays and nobody is asked.
    EXPECT_EQ(account, L"OFFICE\\Backup");
    EXPECT_EQ(password, L"stored");
    EXPECT_EQ(program, L"\"" + tool + L"\" /open C:\\");
    EXPECT_EQ(d.Mode, TAppMode::amApp);

    // The file manager must exist; another account asks for its password.
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (auto* pw = dynamic_cast<TNewPwdDialog*>(&f)) {
        EXPECT_EQ(pw->Caption(), _(L"Password for user: ") + L"other");
        pw->edtPwd.SetText(L"new password");
        pw->OKBtn.Click();
        return;
      }
      if (&f != &d) return;
      // The user's move is what is saved when the dialog goes away.
      d.SetPos(90, 100);  // moved by the user
      d.Mode = TAppMode::amFileMgr;
      d.ModalResult = mrOk;
      // The file manager field still points at a missing file, so OK is refused with a message.
      EXPECT_FALSE(d.CloseQuery());
      d.edFileMgr.SetText(tool);
      d.edAccount.SetText(L"other");
      d.ModalResult = mrNone;
      d.bbStartFileMgr.Click();
    };
    ASSERT_TRUE(d.Execute(account, password, program));
    EXPECT_EQ(Messages, std::vector<std::wstring>{_(L"Please specify a file manager!")});
    EXPECT_EQ(account, L"other");
    EXPECT_EQ(password, L"new password");
    // The file manager's path contains a blank, so the returned command is quoted.
    EXPECT_EQ(program, L"\"" + tool + L"\"");
  }
  // The dialog was destroyed at the end of the scope, which wrote its settings.
  const auto saved = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(saved.ReadString(L"Applications", L"FileManager", L""), tool);
  // The newest history entry is the quoted path from the select button, without the arguments
  // typed later; old.exe moves to App1.
  EXPECT_EQ(saved.ReadString(L"Applications", L"App0", L""), L"\"" + tool + L"\"");
  EXPECT_EQ(saved.ReadString(L"Applications", L"App1", L""), L"old.exe");
  // SetPos(90, 100) is stored as Left 90 and Top 100.
  EXPECT_EQ(saved.ReadInteger(L"Applications", L"Left", 0), 90);
  EXPECT_EQ(saved.ReadInteger(L"Applications", L"Top", 0), 100);
}

// The dialog's size is stored as at 96 dpi.
TEST_F(AppDlgTest, TheSizeIsStoredAsAt96Dpi) {
  hvtest::TempDir dir;
  const std::wstring ini = dir / L"HvStarter.ini";
  ASSERT_TRUE(hvtest::WriteBytes(ini, "[Applications]\r\nTop=70\r\nLeft=80\r\n"));
  RECT r{};
  {
    TAppDialog d;
    d.Create();
    d.LoadFromIni(ini, L"Applications");
    const RECT b = d.BoundsRect();
    RECT suggested{b.left, b.top, b.left + 2 * (b.right - b.left), b.top + 2 * (b.bottom - b.top)};
    // Doubles the DPI with a suggested size twice as large; at 192 dpi a width of 600 pixels is
    // stored as MulDiv(600, 96, 192) = 300.
    SendMessageW(d.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(d.Dpi(), 192u);
    r = d.BoundsRect();
  }
  const auto saved = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(saved.ReadInteger(L"Applications", L"Width", 0), MulDiv(r.right - r.left, 96, 192));
  EXPECT_EQ(saved.ReadInteger(L"Applications", L"Height", 0), MulDiv(r.bottom - r.top, 96, 192));
}

TEST_F(AppDlgTest, StartedWithoutWaitingAndHandleClosed) {
  std::wstring seenUser, seenDomain, seenCommand;
  HANDLE started = nullptr;
  // Records what it receives, starts the test child, and passes ownership of the handle to
  // StartAppAsUser.
  const TProcessStarter start = [&](std::wstring_view user, std::wstring_view domain, std::wstring_view,
                                    std::wstring_view command, std::wstring_view) -> HANDLE {
    seenUser = user;
    seenDomain = domain;
    seenCommand = command;
    TKernelHandle p = StartProcess(QuoteIfNeeded(hvtest::TestChildExe(), L" ") + L" 0", L"");
    started = p.Get();
    return p.Release();
  };
  EXPECT_TRUE(StartAppAsUser(start, {-1, -1}, L"office\\backup", L"pw", L"\"C:\\a b\\fm.exe\" /x"));
  EXPECT_EQ(seenDomain, L"office");
  EXPECT_EQ(seenUser, L"backup");
  EXPECT_EQ(seenCommand, L"\"C:\\a b\\fm.exe\" /x");
  DWORD flags = 0;
  // The call fails because StartAppAsUser has closed the handle, without waiting for the process.
  EXPECT_FALSE(GetHandleInformation(started, &flags));

  // A refused start is reported as a message with the system's text for the error number, and the
  // call returns false.
  const TProcessStarter refused = [](auto, auto, auto, auto, auto) -> HANDLE { throw EProcessError(1326); };
  EXPECT_FALSE(StartAppAsUser(refused, {-1, -1}, L"x", L"y", L"fm.exe"));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], SafeFormat(_(L"Error starting application: %s"), SystemErrorText(1326)));
}

}  // namespace
}  // namespace hv::hvstarter
