// The starter's shortcut dialog and the desktop shortcut dialog, driven as a user would; the
// command lines they build go into real shell links on the desktop, are read back and started.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "base/app/ShowMessageDlg.h"
#include "base/os/WinExecute.h"
#include "base/os/WinShell.h"
#include "base/settings/BuConsts.h"
#include "base/text/StringUtils.h"
#include "dialogs/ErrorActionDlg.h"
#include "support/DialogTest.h"
#include "support/TestSupport.h"
#include "unattended/DesktopIconDlg.h"
#include "unattended/ShortcutDlg.h"
#include "winui/Handles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "base/text/ExtSysUtils.h"

namespace hv {
namespace {

// KeepMessages collects the texts of the messages shown into Messages, which
// StarterTaskChecksAndActionRules compares.
class ShortcutDlgTest : public hvtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    KeepMessages();
  }
};

std::wstring DesktopFolder() { return GetSpecialFolder(CSIDL_DESKTOPDIRECTORY); }

// Starts what a link names (its target with its arguments, in its working folder) and waits.
DWORD RunLink(const std::wstring& link) {
  std::wstring target, args, workDir, desc;
  bool runAs = false;
  // A link that cannot be read yields 0xFFFFFFFF, which no check in this file accepts.
  if (FAILED(ReadShellLinkEx(link, target, args, workDir, desc, runAs))) return 0xFFFFFFFF;
  // The target is quoted if it contains a space, so the whole path stays one argument ahead of
  // args.
  TKernelHandle process = StartProcess(QuoteIfNeeded(target, L" ") + L" " + args, workDir);
  // Waits at most 60 s; the bits of kExitCodeFlag are cleared from the result before it is
  // returned.
  return WaitForProcess(process, 60000, true) & ~kExitCodeFlag;
}

std::wstring RecordedCommandLine(const std::wstring& recordFile) {
  // Returns the value of the CommandLine= entry up to its CRLF, read as UTF-8; 12 is the length of
  // "CommandLine=", and with no CRLF, e is npos and substr takes the rest.
  const std::string text = hvtest::ReadBytes(recordFile);
  const size_t p = text.find("CommandLine=");
  // With no entry the result is empty, so the caller's find check fails.
  if (p == std::string::npos) return {};
  const size_t e = text.find("\r\n", p);
  return Utf8ToWide(text.substr(p + 12, e - p - 12));
}

TEST_F(ShortcutDlgTest, StarterGroupsAndOptionsReadAndRebuilt) {
  TShortcutDialog d;
  d.Create();
  bool shown = false;
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    shown = true;
    EXPECT_EQ(d.Caption(), L"Create Desktop shortcut");
    // Only groups named in options that are still in the list are selected: Daily and Week end,
    // but not Monthly.
    EXPECT_TRUE(d.lbConfigs.Selected(0));
    EXPECT_TRUE(d.lbConfigs.Selected(1));
    EXPECT_FALSE(d.lbConfigs.Selected(2));
    // /suspend:standby picks the standby action, and /term with that action leaves the term box
    // enabled and ticked.
    EXPECT_EQ(d.rgAction.ItemIndex(), saStandby);
    EXPECT_TRUE(d.cbTerm.Enabled());
    EXPECT_TRUE(d.cbTerm.Checked());
    EXPECT_TRUE(d.cbWritelog.Checked());
    EXPECT_TRUE(d.cbLockScreen.Visible());
    EXPECT_TRUE(d.cbLockScreen.Checked());
    // The /ini: value fills the settings path label.
    EXPECT_EQ(d.lbIniPath.Text(), L"C:\\Settings\\");
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"ShortcutDialog"));
    d.OKBtn.Click();
  };
  // "Gone" is not in the group list passed to Execute.
  std::wstring name = L"Nightly", options =
      L"Daily \"Week end\" Gone /force /ini:C:\\Settings\\ /logmode:1 /lockscreen /suspend:standby /term /erractions:4";
  // The group list is comma-separated, with quotes around a name that holds a space; true here
  // shows the lock-screen box, and false in the next test hides it.
  ASSERT_TRUE(d.Execute(L"Create Desktop shortcut", L"Name of shortcut:", true, L"Daily,\"Week end\",Monthly", name,
                        options));
  EXPECT_TRUE(shown);
  EXPECT_EQ(name, L"Nightly");
  // The group that no longer exists is dropped; the term tick stays with standby.
  EXPECT_EQ(options, L"Daily \"Week end\" /force /ini:C:\\Settings\\ /logmode:1 /lockscreen /suspend:standby /term "
                     L"/erractions:4");
}

TEST_F(ShortcutDlgTest, StarterTaskChecksAndActionRules) {
  TShortcutDialog d;
  d.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    EXPECT_FALSE(d.cbLockScreen.Visible());
    EXPECT_EQ(d.OKBtn.Text(), _(L"Next"));
    EXPECT_EQ(d.laName.Text(), _(L"Name of task:"));
    // Without /ini:, the label shows SettingsDir.
    EXPECT_EQ(d.lbIniPath.Text(), SettingsDir);
    // The terminate box is kept only with an action above "Prompt".
    EXPECT_EQ(d.rgAction.ItemIndex(), saShutdown);
    EXPECT_TRUE(d.cbTerm.Checked());
    // Choosing Prompt disables and clears the term box; Hibernate enables it again but leaves it
    // unticked.
    d.rgAction.Button(saPrompt).Click();
    EXPECT_FALSE(d.cbTerm.Enabled());
    EXPECT_FALSE(d.cbTerm.Checked());
    d.rgAction.Button(saHibernate).Click();
    EXPECT_TRUE(d.cbTerm.Enabled());
    d.cbTerm.SetChecked(true);
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"ShortcutDialog-task"));

    // With ModalResult at mrOk, CloseQuery validates as OK would: no group, then an empty name,
    // then a name with a colon are each refused with one message, and focus goes to the name.
    d.ModalResult = mrOk;
    EXPECT_FALSE(d.CloseQuery());  // no group
    d.lbConfigs.SetSelected(1, true);
    d.edName.SetText(L"");
    EXPECT_FALSE(d.CloseQuery());
    d.edName.SetText(L"a:b");
    EXPECT_FALSE(d.CloseQuery());
    EXPECT_TRUE(d.edName.Focused());
    d.edName.SetText(L"Weekly run");
    d.ModalResult = mrNone;
    d.OKBtn.Click();
  };
  std::wstring name = L"", options = L"/force /lockscreen /end:power /term";
  // As the programs call it: with the texts translated.
  ASSERT_TRUE(d.Execute(_(L"Create Windows Scheduled Task"), _(L"Name of task:"), false, L"Daily,Weekly", name,
                        options, _(L"Next")));
  // The three refusals above showed exactly one message each, in this order.
  EXPECT_EQ(Messages, (std::vector<std::wstring>{
                          _(L"Please select at least one backup group!"), _(L"Please specify a name for this task!"),
                          SafeFormat(_(L"\"%s\" contains invalid characters (%s)!"), L"a:b", L"* ? < > : \" / \\ |")}));
  EXPECT_EQ(name, L"Weekly run");
  // The groups come first; /lockscreen is dropped for a task, and /end:power becomes
  // /suspend:hibernate with /term as chosen.
  EXPECT_EQ(options, L"Weekly /force /suspend:hibernate /term");
}

TEST_F(ShortcutDlgTest, StarterShortcutOnTheDesktopRunsItsCommandLine) {
  std::wstring name = L"Starter test shortcut", options = L"/force /logmode:1";
  TShortcutDialog d;
  d.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    d.lbConfigs.SetSelected(0, true);
    d.lbConfigs.SetSelected(1, true);
    d.rgAction.Button(saRestart).Click();
    d.OKBtn.Click();
  };
  ASSERT_TRUE(d.Execute(L"Create Desktop shortcut", L"Name of shortcut:", true, L"Daily,Week end", name, options));
  // Restart is written as /end:restart, and the group with a space is quoted.
  ASSERT_EQ(options, L"Daily \"Week end\" /force /logmode:1 /end:restart");

  // The starter does not run groups yet: the stand-in main program records the line it is given.
  const std::wstring desktop = DesktopFolder();
  ASSERT_FALSE(desktop.empty());
  // The desktop folder may not exist on a test machine; if it already exists, the failed create is
  // ignored.
  CreateDirectoryW(desktop.c_str(), nullptr);
  const std::wstring link = desktop + L"\\" + name + L".lnk";
  const std::wstring target = hvtest::BinaryDir() + L"\\bin\\Harvane.exe";
  // The last argument, false, asks for no run-as flag, which the read-back must report.
  ASSERT_EQ(CreateShellLink(link, target, options, hvtest::BinaryDir(), name, false), S_OK);
  std::wstring t, a, w, desc;
  // runAs starts true, so the check shows that ReadShellLinkEx actually reports false.
  bool runAs = true;
  ASSERT_EQ(ReadShellLinkEx(link, t, a, w, desc, runAs), S_OK);
  // Paths are compared without regard to case.
  EXPECT_EQ(AnsiLowerCase(t), AnsiLowerCase(target));
  EXPECT_EQ(a, options);
  EXPECT_EQ(desc, name);
  EXPECT_FALSE(runAs);

  hvtest::TempDir dir;
  const std::wstring record = dir / L"record.ini";
  // The variable tells the started program where to record its command line, and it is removed
  // right after the run.
  SetEnvironmentVariableW(L"HV_STANDIN_RECORD", record.c_str());
  EXPECT_EQ(RunLink(link), 1u);  // the stand-in finds no job file named like a group
  SetEnvironmentVariableW(L"HV_STANDIN_RECORD", nullptr);
  const std::wstring line = RecordedCommandLine(record);
  ASSERT_NE(line.find(L"/force"), std::wstring::npos) << line;
  // The recorded line begins with the program path; from the first "Daily" on it holds the
  // options, which are parsed back.
  const std::wstring args = line.substr(line.find(L"Daily"));
  const TStarterOptions got = ParseStarterOptions(args);
  // The quoted group comes back as a single name without quotes.
  EXPECT_EQ(got.Groups, (std::vector<std::wstring>{L"Daily", L"Week end"}));
  EXPECT_EQ(got.Action, saRestart);
  EXPECT_TRUE(got.WriteLog);
  DeleteFileW(link.c_str());
}

TEST_F(ShortcutDlgTest, DesktopIconOptionsAndLink) {
  TDesktopIconDialog d;
  d.Create();
  std::wstring errorAction;
  TTestHooks::OnFormShown = [&](TForm& f) {
    // The error-action dialog opens from bbErrorAction inside the shortcut dialog; boxes 1 and 4
    // ticked here come back as /erractions:5 in the options.
    if (auto* e = dynamic_cast<TErrorActionDialog*>(&f)) {
      errorAction = e->gbSettings.Text();
      e->cbErr1.SetChecked(true);
      e->cbErr4.SetChecked(true);
      EXPECT_TRUE(hvtest::SaveScreenshot(e->Handle(), L"DesktopIconDialog-erroractions"));
      e->OKBtn.Click();
      return;
    }
    if (&f != &d) return;
    // The task name passed as Execute's second argument fills edTasks.
    EXPECT_EQ(d.edTasks.Text(), L"default-release");
    EXPECT_EQ(d.rgStatus.ItemIndex(), ssError);
    EXPECT_TRUE(d.cbSplash.Checked());
    EXPECT_TRUE(d.cbAction.Checked());
    EXPECT_TRUE(d.rbNone.Checked());
    // bbErrorAction is disabled while None is chosen and enabled once Hibernate is clicked.
    EXPECT_FALSE(d.bbErrorAction.Enabled());
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"DesktopIconDialog"));
    d.rbHibernate.Click();
    EXPECT_TRUE(d.bbErrorAction.Enabled());
    EXPECT_EQ(d.bbErrorAction.Hint, SafeFormat(_(L"Disable %s on errors"), _(L"Hibernate")));
    d.bbErrorAction.Click();
    d.cbSplash.SetChecked(false);
    d.OKBtn.Click();
  };
  std::wstring shortcut = L"Backup ql-default-release", desc = L"Thunderbird mail backup: default-release";
  std::wstring options = L"default-release /prompt:error /wait:5 \"/logdir:C:\\Log Files\" /end:poweroff /force";
  ASSERT_TRUE(d.Execute(L"Backup mail data", L"default-release", shortcut, desc, options));
  EXPECT_EQ(errorAction, SafeFormat(_(L"No %s on these errors"), _(L"Hibernate")));
  // The rebuilt options start with a space and omit the task name, which the link below puts in
  // front; /end:poweroff gives way to hibernate and the error actions, while /wait and the quoted
  // /logdir pass through unchanged.
  EXPECT_EQ(options, L" /prompt:error /suspend:hibernate /erractions:5 /wait:5 \"/logdir:C:\\Log Files\" /force");

  // Into a real link, read back; the run-as flag goes through the data list (Wine keeps none).
  const std::wstring link = DesktopFolder() + L"\\" + shortcut + L".lnk";
  CreateDirectoryW(DesktopFolder().c_str(), nullptr);
  const std::wstring target = hvtest::BinaryDir() + L"\\bin\\Harvane.exe";
  // true sets the run-as flag; after reading back, only the arguments and the description are
  // compared.
  ASSERT_EQ(CreateShellLink(link, target, L"default-release" + options, hvtest::BinaryDir(), desc, true), S_OK);
  std::wstring t, a, w, readDesc;
  bool runAs = false;
  ASSERT_EQ(ReadShellLinkEx(link, t, a, w, readDesc, runAs), S_OK);
  EXPECT_EQ(a, L"default-release" + options);
  EXPECT_EQ(readDesc, desc);
  DeleteFileW(link.c_str());
}

TEST_F(ShortcutDlgTest, DesktopIconPowerOffKeptAndCancelChangesNothing) {
  TDesktopIconDialog d;
  d.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    // Clicks OK at once, so the options are rebuilt only from what the dialog read.
    if (&f == &d) d.OKBtn.Click();
  };
  std::wstring shortcut = L"s", desc = L"d", options = L"/prompt:silent /end:poweroff";
  ASSERT_TRUE(d.Execute(L"c", L"t", shortcut, desc, options));
  // Unchanged /prompt:silent options keep /end:poweroff and gain /hide.
  EXPECT_EQ(options, L" /prompt:silent /hide /end:poweroff");

  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    d.edShortcut.SetText(L"changed");
    d.CancelBtn.Click();
  };
  // Cancel returns false and leaves shortcut, desc and options as they were, even after an edit in
  // the dialog.
  EXPECT_FALSE(d.Execute(L"c", L"t", shortcut, desc, options));
  EXPECT_EQ(shortcut, L"s");
  EXPECT_EQ(options, L" /prompt:silent /hide /end:poweroff");
}

}  // namespace
}  // namespace hv
