// The starter's main window driven command by command as a user would: groups, job files,
// password and run options, mail settings, desktop shortcut, scheduled task, logs and the start of
// another application.
#include "hvstarter/StarterMain.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <map>

#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/WinShell.h"
#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "seams/LogonRecorder.h"
#include "standin/TaskServiceStandin.h"
#include "support/TestSupport.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/Errors.h"
#include "winui/Handles.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "support/DialogTest.h"
#include "base/app/LangUtils.h"
#include "winui/Unicode.h"

namespace hv::hvstarter {
namespace {

using test::QualifiedUser;
using test::TStandinPlatform;

void Click(TControl& c) { SendMessageW(c.Handle(), BM_CLICK, 0, 0); }

// Paths are compared in lower case because the shell dialog and the edit box may return a folder
// in a different case from the one the test built.
bool SameText(const std::wstring& a, const std::wstring& b) { return AnsiLowerCase(a) == AnsiLowerCase(b); }

// Uses the work area of the monitor under the form's centre; bounds (100,100)-(500,400) give the
// point (300,250).
RECT WorkAreaOf(const TForm& f) {
  const RECT r = f.BoundsRect();
  return WorkAreaAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

// Edges that are equal count as inside, so a window pushed exactly into a corner of the work area
// passes.
bool Inside(const RECT& outer, const RECT& r) {
  return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

class StarterMainTest : public hvtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    SetTaskPlatform(&Platform);
    Standin.SetCurrentUser(QualifiedUser());
    SetIniDir(Conf.Path());
    KeepMessages();
  }
  // The platform pointer is reset after the base teardown, so no pointer to this fixture's
  // Platform is left behind.
  void TearDown() override {
    DialogTest::TearDown();
    SetTaskPlatform(nullptr);
  }
  void SetIniDir(const std::wstring& dir) {
    IniDir = dir;
    IniName = dir + L"\\" + ProgramName() + L".ini";
  }
  // Writes a job file holding only a [Global] section unless other content is given, and returns
  // its full path inside Jobs.
  std::wstring Job(const std::wstring& name, const std::string& content = "[Global]\r\n") {
    const std::wstring file = Jobs / name;
    hvtest::WriteBytes(file, content);
    return file;
  }
  // Groups as the program writes them: name, user, password, job files.
  void WriteIni(const std::vector<std::tuple<std::wstring, std::wstring, std::wstring, std::vector<std::wstring>>>& g) {
    // Sections are named Task00, Task01 and so on, in the order the groups are given. A non-empty
    // password is stored through EncryptPassword and an empty one as an empty value.
    // PasswordPrompt is always written false, so tests can see where the program decides for
    // itself. A job file written with a leading "#" is one the window shows unchecked.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, true);
    ini.WriteInteger(L"Config", L"TaskCount", static_cast<int>(g.size()));
    for (size_t i = 0; i < g.size(); ++i) {
      const std::wstring sn = L"Task0" + std::to_wstring(i);
      ini.WriteString(sn, L"Description", std::get<0>(g[i]));
      ini.WriteString(sn, L"Username", std::get<1>(g[i]));
      ini.WriteString(sn, L"Password", std::get<2>(g[i]).empty() ? L"" : EncryptPassword(std::get<2>(g[i])));
      ini.WriteBool(sn, L"PasswordPrompt", false);
      const auto& files = std::get<3>(g[i]);
      ini.WriteInteger(sn, L"Count", static_cast<int>(files.size()));
      for (size_t j = 0; j < files.size(); ++j) ini.WriteString(sn, L"TaskFile0" + std::to_wstring(j), files[j]);
    }
    // The file has to be on disk before Run, because the program reads it when the form is
    // created.
    ini.UpdateFile();
  }
  // Shows the main form and drives it; the window is closed (and the settings saved) afterwards.
  TMainForm& Run(const std::function<void(TMainForm&)>& drive, const std::wstring& option = L"") {
    // The folder is passed with a trailing backslash; a second argument such as /dark is added
    // only when it is given.
    std::vector<std::wstring> args{L"/ini:" + IniDir + L"\\"};
    if (!option.empty()) args.push_back(option);
    auto& form = Application().CreateForm<TMainForm>(args);
    // The hook fires for every form shown during Run. For the main form it runs the test's steps
    // and then quits, which ends Application().Run(). Any other form is offered to the registered
    // handlers until one of them claims it.
    TTestHooks::OnFormShown = [&form, drive, this](TForm& f) {
      if (&f == &form) {
        drive(form);
        Click(form.bbQuit);
        return;
      }
      for (auto& [type, handler] : Dialogs)
        if (handler(f)) return;
    };
    Application().Run();
    return form;
  }
  // Handlers of the dialogs the commands open; each answers true for its own form.
  template <class T>
  void On(std::function<void(T&)> handler) {
    // Handlers are keyed by the dialog type's name, so a second On for the same type replaces the
    // first. The dynamic_cast fails for forms of other types, so a handler acts only on its own
    // dialog.
    Dialogs[typeid(T).name()] = [handler](TForm& f) {
      auto* d = dynamic_cast<T*>(&f);
      if (d) handler(*d);
      return d != nullptr;
    };
  }
  // Reads the INI as the program left it when the window closed at the end of Run.
  TUnicodeIniFile Saved() const { return TUnicodeIniFile::CreateForRead(IniName); }

  // Conf holds the INI and Jobs holds the job files. Both are temporary folders owned by the
  // fixture.
  hvtest::TempDir Conf, Jobs;
  std::wstring IniDir, IniName;
  test::TTaskServiceStandin Standin;
  // Declared after Standin, so Standin is already constructed when Platform is built from it.
  TStandinPlatform Platform{Standin};
  std::map<std::string, std::function<bool(TForm&)>> Dialogs;
};

// Adding and editing groups keeps what was typed into the group shown before.
TEST_F(StarterMainTest, GroupsAddedRenamedRemovedWithoutLosingTypedValues) {
  const std::wstring a = Job(L"a.buj"), b = Job(L"b.buj");
  // Daily's second file carries "#", so it is listed unchecked; Gone exists only to be deleted in
  // the list editor.
  WriteIni({{L"Daily", L"DOM\\backup", L"", {a, L"#" + b}}, {L"Weekly", L"", L"", {}}, {L"Gone", L"", L"", {}}});
  std::vector<std::wstring> prompts;
  std::wstring newName = L"Monthly";
  // One handler serves the two "Add new group" prompts and the rename from the list editor. Only
  // the adds have that caption, so prompts ends with two entries. The name typed is whatever
  // newName holds at that moment.
  On<TInputTextDialog>([&](TInputTextDialog& d) {
    if (d.Caption() == _(L"Add new group")) prompts.push_back(d.Descriptor.Text());
    if (prompts.size() == 1) hvtest::SaveScreenshot(d.Handle(), L"hvstarter-new-group");
    d.TextFeld.SetText(newName);
    Click(d.OKBtn);
  });
  On<TEditHistListDialog>([&](TEditHistListDialog& d) {
    EXPECT_EQ(d.Caption(), _(L"Edit group list"));
    // Monthly is already in the list because the first new-group step ran before the editor
    // opened.
    EXPECT_EQ(d.lbxStringList.Items(), (std::vector<std::wstring>{L"Daily", L"Weekly", L"Gone", L"Monthly"}));
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-edit-groups");
    // Only index 2 (Gone) is selected for deletion. Then only index 1 (Weekly) is selected for the
    // rename, which newName turns into Weekend.
    for (int i = 0; i < d.lbxStringList.Count(); ++i) d.lbxStringList.SetSelected(i, i == 2);
    Click(d.btnDelete);
    for (int i = 0; i < d.lbxStringList.Count(); ++i) d.lbxStringList.SetSelected(i, i == 1);
    d.lbxStringList.SetItemIndex(1);
    newName = L"Weekend";
    Click(d.btnEdit);
    Click(d.OKBtn);
  });
  Run([&](TMainForm& f) {
    EXPECT_EQ(f.cbTasks.Items(), (std::vector<std::wstring>{L"Daily", L"Weekly", L"Gone"}));
    // The "#" prefix is not shown: the second entry reads as b and is unchecked.
    EXPECT_EQ(f.lbTasks.Items(), (std::vector<std::wstring>{a, b}));
    EXPECT_FALSE(f.lbTasks.Checked(1));
    hvtest::SaveScreenshot(f.Handle(), L"hvstarter-main-groups");
    // Typed, not stored yet; then a new group.
    f.edAccount.SetText(L"DOM\\typed");
    // The sound box is toggled from whatever it shows, so the check does not depend on its
    // default.
    const bool sound = f.cbSound.Checked();
    Click(f.cbSound);
    // Creating a group first stores the typed account and sound setting into group 0 (Daily). The
    // new group Monthly then becomes index 3, after Daily, Weekly and Gone.
    Click(f.bbNewGroup);
    EXPECT_EQ(f.cbTasks.ItemIndex(), 3);
    EXPECT_EQ(f.edAccount.Text(), L"");
    EXPECT_EQ(f.lbTasks.Count(), 0);
    EXPECT_EQ(f.Core.Groups[0]->User, L"DOM\\typed");
    EXPECT_EQ(f.Core.Groups[0]->PlaySound, !sound);
    // An existing name (any case) offers that group.
    newName = L"daily";
    // The name "daily" matches Daily whatever its case, so the "already exists" question is shown
    // and group 0 is selected again. The count stays at 4.
    Click(f.bbNewGroup);
    EXPECT_EQ(f.cbTasks.ItemIndex(), 0);
    EXPECT_EQ(f.edAccount.Text(), L"DOM\\typed");
    EXPECT_EQ(f.Core.Groups.size(), 4u);
    // Typed again, then the list editor: "Gone" removed, "Weekly" renamed.
    f.edLogDir.SetText(L"D:\\Logs");
    Click(f.bbEditGroups);
    // With Gone removed, the renamed Weekly keeps index 1, and the selection stays on it.
    EXPECT_EQ(f.cbTasks.Items(), (std::vector<std::wstring>{L"Daily", L"Weekend", L"Monthly"}));
    EXPECT_EQ(f.Core.Groups[0]->AltLogDir, L"D:\\Logs");
    EXPECT_EQ(f.cbTasks.ItemIndex(), 1);
    EXPECT_EQ(f.Core.Groups[1]->Desc, L"Weekend");
  });
  EXPECT_EQ(prompts, (std::vector<std::wstring>{_(L"Name:"), _(L"Name:")}));
  EXPECT_EQ(Messages, (std::vector<std::wstring>{SafeFormat(_(L"Group \"%s\" already exists - Edit?"), L"Daily")}));
  const TUnicodeIniFile ini = Saved();
  // After the edits, three groups are saved and no Task03 section is left over from the four
  // groups held before. The unchecked entry keeps its "#" prefix in the file.
  EXPECT_EQ(ini.ReadInteger(L"Config", L"TaskCount", 0), 3);
  EXPECT_EQ(ini.ReadString(L"Config", L"LastTask", L""), L"Weekend");
  EXPECT_EQ(ini.ReadString(L"Task00", L"Username", L""), L"DOM\\typed");
  EXPECT_EQ(ini.ReadString(L"Task00", L"LogDirectory", L""), L"D:\\Logs");
  EXPECT_EQ(ini.ReadString(L"Task00", L"TaskFile01", L""), L"#" + b);
  EXPECT_EQ(ini.ReadString(L"Task01", L"Description", L""), L"Weekend");
  EXPECT_EQ(ini.ReadString(L"Task02", L"Description", L""), L"Monthly");
  EXPECT_FALSE(ini.SectionExists(L"Task03"));
}

// The first start offers a group and every way to fill it.
TEST_F(StarterMainTest, FirstStartGroupGetsJobFilesThatCanBeOrdered) {
  const std::wstring a = Job(L"a.buj"), b = Job(L"b b.buj");
  // Stands in for the file-open dialog; returning true acts as OK. The three names given include a
  // twice, and FileName decides the folder stored as LastDir.
  TCommonDialog::TestAnswer = [&](TCommonDialog& c) -> std::optional<bool> {
    auto& d = dynamic_cast<TOpenDialog&>(c);
    EXPECT_EQ(d.Title, _(L"Select backup task"));
    EXPECT_EQ(d.Filter, SafeFormat(_(L"Backup tasks|*.%s|all|*.*"), L"buj"));
    EXPECT_TRUE(d.Options & ofAllowMultiSelect);
    d.Files = {a, b, a};  // the same file twice gives two entries
    d.FileName = a;
    return true;
  };
  Run([&](TMainForm& f) {
    // Without groups in the INI, a single default group is offered.
    EXPECT_EQ(f.cbTasks.Items(), (std::vector<std::wstring>{_(L"New group")}));
    EXPECT_TRUE(f.bbAddTask.Enabled());
    EXPECT_TRUE(f.rbPwdPrompt.Checked());
    hvtest::SaveScreenshot(f.Handle(), L"hvstarter-main-first-start");
    Click(f.bbAddTask);
    EXPECT_EQ(f.lbTasks.Items(), (std::vector<std::wstring>{a, b, a}));
    f.lbTasks.SetItemIndex(0);
    Click(f.UpBtn);  // at the top: nothing
    Click(f.DownBtn);
    // DownBtn moved a from index 0 to 1, so [a, b, a] became [b, a, a], and the selection followed
    // the moved entry.
    EXPECT_EQ(f.lbTasks.Items(), (std::vector<std::wstring>{b, a, a}));
    EXPECT_EQ(f.lbTasks.ItemIndex(), 1);
    // Unchecking b is what makes it saved as "#" followed by b.
    f.lbTasks.SetChecked(0, false);
    f.lbTasks.SetItemIndex(2);
    Click(f.bbRemTask);  // the last one: the new last is selected
    EXPECT_EQ(f.lbTasks.Items(), (std::vector<std::wstring>{b, a}));
    EXPECT_EQ(f.lbTasks.ItemIndex(), 1);
    hvtest::SaveScreenshot(f.Handle(), L"hvstarter-main-job-files");
  });
  const TUnicodeIniFile ini = Saved();
  EXPECT_EQ(ini.ReadString(L"Task00", L"Description", L""), _(L"New group"));
  EXPECT_EQ(ini.ReadInteger(L"Task00", L"Count", 0), 2);
  EXPECT_EQ(ini.ReadString(L"Task00", L"TaskFile00", L""), L"#" + b);
  EXPECT_EQ(ini.ReadString(L"Task00", L"TaskFile01", L""), a);
  // LastDir is the folder of the picked files, ending in a backslash.
  EXPECT_EQ(ini.ReadString(L"Config", L"LastDir", L""), Jobs.Path() + L"\\");
}

TEST_F(StarterMainTest, PasswordModeStatusAndDelayControls) {
  // No stored password: "Prompt for password" although the INI says otherwise.
  WriteIni({{L"G", L"DOM\\backup", L"", {}}, {L"H", L"other", L"stored pw", {}}});
  std::vector<std::wstring> titles;
  std::wstring typed;
  // A cancelled dialog leaves the mode on prompt. Once typed is set, the same dialog is filled
  // twice and confirmed, and both openings show G's account in the title.
  On<TNewPwdDialog>([&](TNewPwdDialog& d) {
    titles.push_back(d.Caption());
    EXPECT_TRUE(d.edtRepPwd.Visible());
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-fixed-password");
    if (typed.empty()) {
      Click(d.CancelBtn);
      return;
    }
    d.edtPwd.SetText(typed);
    d.edtRepPwd.SetText(typed);
    Click(d.OKBtn);
  });
  Run([&](TMainForm& f) {
    EXPECT_TRUE(f.rbPwdPrompt.Checked());
    Click(f.rbPwdFixed);  // cancelled: back to the prompt
    EXPECT_TRUE(f.rbPwdPrompt.Checked());
    EXPECT_FALSE(f.rbPwdFixed.Checked());
    typed = L"n3w pw";
    // The user-password button opens the same dialog and, on OK, switches the mode to a fixed
    // password.
    Click(f.btnUserPwd);
    EXPECT_TRUE(f.rbPwdFixed.Checked());
    // Status modes with and without the display time.
    const std::pair<int, bool> modes[] = {{0, false}, {1, true}, {2, false}, {3, true}, {4, false}};
    for (const auto& [mode, shown] : modes) {
      f.rgStatus.Button(mode).Click();
      EXPECT_EQ(f.paStat.Visible(), shown) << mode;
    }
    // Mode 2 is left selected, and it is what the INI holds as StatusWindow.
    f.rgStatus.Button(2).Click();
    // The delay: only with parallel runs; checked with 0 it becomes 20.
    EXPECT_FALSE(f.cbDelay.Enabled());
    Click(f.cbParallel);
    EXPECT_TRUE(f.cbDelay.Enabled());
    EXPECT_FALSE(f.cbDelay.Checked());
    Click(f.cbDelay);
    EXPECT_EQ(f.reDelay.Value(), 20);
    // From the default of 20, one click up gives 25, which the later check after switching groups
    // expects to find again.
    f.udDelay.ClickUp();
    EXPECT_EQ(f.reDelay.Value(), 25);
    hvtest::SaveScreenshot(f.Handle(), L"hvstarter-main-options");
    // To group H and back: the values were stored.
    f.cbTasks.SetItemIndex(1);
    // Setting ItemIndex from code does not run the close-up handler, so it is called directly.
    // That is the point where the current group's values are stored and the other group is loaded.
    f.cbTasks.OnCloseUp();
    EXPECT_TRUE(f.rbPwdFixed.Checked());
    f.cbTasks.SetItemIndex(0);
    f.cbTasks.OnCloseUp();
    EXPECT_TRUE(f.cbDelay.Checked());
    EXPECT_EQ(f.reDelay.Value(), 25);
    Click(f.cbDelay);  // unchecked: no delay stored
    // Starting with no job files gives the "No backup tasks specified!" message instead of a run.
    // The delay stays unchecked, so StartDelay is saved as 0.
    Click(f.bbStart);  // nothing to run; the delay stays off afterwards
    EXPECT_FALSE(f.cbDelay.Checked());
    EXPECT_TRUE(f.cbDelay.Enabled());
    Click(f.rbPwdPrompt);  // clears the password
  });
  EXPECT_EQ(Messages, (std::vector<std::wstring>{_(L"No backup tasks specified!")}));
  EXPECT_EQ(titles, (std::vector<std::wstring>(2, _(L"User name: ") + L"DOM\\backup")));
  const TUnicodeIniFile ini = Saved();
  EXPECT_EQ(ini.ReadInteger(L"Task00", L"StartDelay", -1), 0);
  EXPECT_TRUE(ini.ReadBool(L"Task00", L"Parallel", false));
  EXPECT_EQ(ini.ReadInteger(L"Task00", L"StatusWindow", -1), 2);
  // The default "x" tells a missing key from an empty value; switching back to the prompt must
  // leave an empty Password.
  EXPECT_EQ(ini.ReadString(L"Task00", L"Password", L"x"), L"");
  EXPECT_TRUE(ini.ReadBool(L"Task00", L"PasswordPrompt", false));
  EXPECT_EQ(DecryptPassword(ini.ReadString(L"Task01", L"Password", L"")), L"stored pw");
}

TEST_F(StarterMainTest, MailSettingsFromTheWindowStoredInTheIni) {
  WriteIni({{L"G", L"", L"", {}}});
  int round = 0;
  // Answers the recipient prompt that btnAdd opens, supplying the address that ends up in
  // Recipients.
  On<TInputTextDialog>([&](TInputTextDialog& d) {
    d.TextFeld.SetText(L"admin@example.org");
    Click(d.OKBtn);
  });
  // round counts how often the mail dialog opens: the first opening is cancelled, the second fills
  // in the settings, and the third only checks that they were kept.
  On<TMailDialog>([&](TMailDialog& d) {
    ++round;
    EXPECT_TRUE(d.cbMail.Visible());
    EXPECT_EQ(d.cbMail.Text(), _(L"Send mail on errors"));
    EXPECT_FALSE(d.cbShowPwd.Visible());
    if (round == 1) {  // cancelled: the box is unchecked again
      Click(d.CancelBtn);
      return;
    }
    if (round == 3) {  // switched off and on again: the settings were kept
      EXPECT_EQ(d.cbServer.Text(), L"smtp.example.org");
      Click(d.OKBtn);
      return;
    }
    d.cbServer.SetText(L"smtp.example.org");
    d.cbSecure.SetItemIndex(2);
    d.cbSecure.OnCloseUp();
    d.edPort.SetValue(587);
    d.edSubject.SetText(L"Starter errors");
    Click(d.btnAdd);
    EXPECT_TRUE(d.cbMail.Checked());
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-mail-from-main");
    Click(d.OKBtn);
  });
  Run([&](TMainForm& f) {
    EXPECT_FALSE(f.cbMail.Checked());
    Click(f.cbMail);
    EXPECT_FALSE(f.cbMail.Checked());
    EXPECT_FALSE(f.Core.MailData.Enabled);
    Click(f.cbMail);
    EXPECT_TRUE(f.cbMail.Checked());
    EXPECT_TRUE(f.Core.MailData.Enabled);
    // Unchecking does not open the dialog, so round is still 2 until the next check opens it a
    // third time.
    Click(f.cbMail);  // unchecked: off, settings kept
    EXPECT_FALSE(f.Core.MailData.Enabled);
    Click(f.cbMail);
    EXPECT_EQ(round, 3);
    EXPECT_TRUE(f.Core.MailData.Enabled);
    EXPECT_TRUE(f.cbMail.Checked());
  });
  const std::string bytes = hvtest::ReadBytes(IniName);
  ASSERT_GE(bytes.size(), 2u);
  // The INI is read as UTF-16 text after its two-byte byte-order mark, which is skipped before the
  // bytes are taken as wchar_t.
  const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  const size_t p = text.find(L"[Mail]\r\n");
  ASSERT_NE(p, std::wstring::npos);
  // The section ends where the next line starts with "["; adding 2 keeps its last CRLF. When
  // [Mail] is the last section, the rest of the file is taken.
  const size_t end = text.find(L"\r\n[", p);
  const std::wstring section = end == std::wstring::npos ? text.substr(p) : text.substr(p, end + 2 - p);
  // UseTLS=2 comes from picking index 2 in cbSecure. Sender=HvStarter was not typed by the test.
  EXPECT_EQ(section, L"[Mail]\r\nSMTP=smtp.example.org\r\nPort=587\r\nUsername=\r\nPassword=\r\nSender=HvStarter\r\n"
                     L"ReplyTo=\r\nRecipients=admin@example.org\r\nSubject=Starter errors\r\nUseTLS=2\r\n"
                     L"Enabled=1\r\n");
}

TEST_F(StarterMainTest, DesktopShortcutCarriesTheStarterCommandLine) {
  WriteIni({{L"Daily", L"", L"", {}}, {L"Week end", L"", L"", {}}});
  const std::wstring name = L"Starter main window test";
  const std::wstring desktop = GetSpecialFolder(CSIDL_DESKTOPDIRECTORY);
  // Creates the desktop folder in case it is missing on the test machine; when it already exists
  // the call fails without effect.
  CreateDirectoryW(desktop.c_str(), nullptr);
  const std::wstring link = desktop + L"\\" + name + L".lnk";
  // A link left by an earlier run is removed, so the first click creates it without the replace
  // question.
  DeleteFileW(link.c_str());
  On<TShortcutDialog>([&](TShortcutDialog& d) {
    EXPECT_EQ(d.Caption(), _(L"Create Desktop shortcut"));
    EXPECT_EQ(d.laName.Text(), _(L"Name of shortcut:"));
    EXPECT_TRUE(d.cbLockScreen.Visible());
    EXPECT_EQ(d.lbConfigs.Items(), (std::vector<std::wstring>{L"Daily", L"Week end"}));
    EXPECT_TRUE(d.cbWritelog.Checked());
    // Selects Week end, whose space makes the program quote its name in the arguments.
    d.lbConfigs.SetSelected(1, true);
    d.edName.SetText(name);
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-desktop-shortcut");
    Click(d.OKBtn);
  });
  Run([&](TMainForm& f) {
    Click(f.bbDesktop);
    // The link now exists, so the second click asks to replace it. The No answer keeps the first
    // link.
    ConfirmAnswer = mrNo;
    Click(f.bbDesktop);  // exists: not replaced
  });
  EXPECT_EQ(Messages, (std::vector<std::wstring>{SafeFormat(_(L"Replace existing desktop shortcut \"%s\"?"), name)}));
  std::wstring target, args, workDir, desc;
  // runAs starts true, so the check below shows that ReadShellLinkEx really set it false.
  bool runAs = true;
  ASSERT_EQ(ReadShellLinkEx(link, target, args, workDir, desc, runAs), S_OK);
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  EXPECT_EQ(AnsiLowerCase(target), AnsiLowerCase(self));
  // The arguments hold the quoted group name, /force, the INI folder with a trailing backslash,
  // and /logmode:1 from the log option that was checked.
  EXPECT_EQ(args, L"\"Week end\" /force /ini:" + Conf.Path() + L"\\ /logmode:1");
  EXPECT_EQ(AnsiLowerCase(AddPathDelimiter(workDir)), AnsiLowerCase(ProgramDir()));
  EXPECT_EQ(desc, name);
  EXPECT_FALSE(runAs);
  DeleteFileW(link.c_str());
}

TEST_F(StarterMainTest, ScheduledTaskThroughTheStarterDialogAndTheWizard) {
  WriteIni({{L"Daily", L"", L"", {}}, {L"Weekly", L"", L"", {}}});
  // The same dialog type in scheduled-task mode: another caption, Next instead of OK, and no
  // lock-screen option. Daily is selected.
  On<TShortcutDialog>([&](TShortcutDialog& d) {
    EXPECT_EQ(d.Caption(), _(L"Create Windows Scheduled Task"));
    EXPECT_EQ(d.laName.Text(), _(L"Name of task:"));
    EXPECT_EQ(d.OKBtn.Text(), _(L"Next"));
    EXPECT_FALSE(d.cbLockScreen.Visible());
    d.lbConfigs.SetSelected(0, true);
    d.edName.SetText(L"Nightly");
    Click(d.OKBtn);
  });
  std::wstring wizardName;
  On<TTaskScheduleDialog>([&](TTaskScheduleDialog& d) {
    wizardName = d.edJobName.Text();
    EXPECT_EQ(d.Caption(), _(L"Windows Scheduled Task Wizard") + L" (" + _(L"Start backups") + L")");
    EXPECT_EQ(d.pcMain.ActivePageIndex(), 1);  // no settings page for the starter
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-task-wizard");
    Click(d.btnNext);
    Click(d.btnNext);
  });
  Run([&](TMainForm& f) {
    // The No answer declines creating a task from the edit button, so only bbNewWinTask goes on
    // through the shortcut dialog and the wizard.
    ConfirmAnswer = mrNo;
    Click(f.bbEditWinTask);  // none yet: offered to create one
    Click(f.bbNewWinTask);
  });
  EXPECT_EQ(Messages, (std::vector<std::wstring>{SafeFormat(_(L"No scheduled tasks using %s found!"), L"HvStarter"),
                                                SafeFormat(_(L"No scheduled tasks using %s found!\r\nCreate new task?"), L"HvStarter")}));
  // The wizard's job name is the name typed in the shortcut dialog with "Starter-" put in front.
  EXPECT_EQ(wizardName, L"Starter-Nightly");
  ASSERT_EQ(Standin.TaskCount(), 1);
  const std::wstring xml = Standin.StoredXml(L"\\Starter-Nightly");
  // Daily has no space, so unlike Week end it appears unquoted in the task's command line.
  EXPECT_NE(xml.find(L"Daily /force /ini:" + Conf.Path() + L"\\ /logmode:1"), std::wstring::npos) << xml;
}

TEST_F(StarterMainTest, SchedulerUnavailableIsReported) {
  // Must be set before Run, so that every connection attempt during the run fails with access
  // denied.
  Standin.SetConnectResult(E_ACCESSDENIED);
  WriteIni({{L"G", L"", L"", {}}});
  Run([&](TMainForm& f) {
    Click(f.bbNewWinTask);
    Click(f.bbEditWinTask);
  });
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], SafeFormat(_(L"Error on connecting to Windows Task Scheduler:\r\n%s"), SystemErrorText(static_cast<uint32_t>(E_ACCESSDENIED))));
  // Both scheduler buttons report the same connect error text, built from the HRESULT through
  // SystemErrorText.
  EXPECT_EQ(Messages[1], Messages[0]);
}

TEST_F(StarterMainTest, JobEditedAndLogsShown) {
  hvtest::TempDir logs;
  // LogName uses %taskname%, so the log of "night job.buj" is "night job.log" in the folder the
  // test sets as log directory.
  const std::wstring a = Job(L"night job.buj", "[Global]\r\nLogName=%taskname%.log\r\n");
  hvtest::WriteBytes(logs / L"night job.log", "Harvane - first\r\n  *** broken\r\n");
  WriteIni({{L"G", L"DOM\\backup", L"", {}}, {L"H", L"DOM\\backup", L"secret", {a}}});
  const std::wstring record = Conf / L"logon.txt";
  // Logon starts are written to logon.txt instead of being run. The recorder is removed after Run
  // so later tests do not use it.
  SetLogonStarter(&RecordingLogonStarter(record));
  std::vector<std::wstring> prompts;
  On<TPasswordDialog>([&](TPasswordDialog& d) {
    prompts.push_back(d.Caption());
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-edit-password");
    Click(d.CancelBtn);
  });
  std::wstring viewerText;
  On<TShowTextDialog>([&](TShowTextDialog& d) {
    viewerText = d.Memo.Text();
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-job-log");
    d.Close();
  });
  Run([&](TMainForm& f) {
    Click(f.bbEdit);  // group G has no job
    Click(f.bbShowLog);  // no starter log yet
    f.cbTasks.SetItemIndex(1);
    f.cbTasks.OnCloseUp();
    // The job-log button is enabled only once a log directory is entered.
    EXPECT_FALSE(f.bbShowHvLog.Enabled());
    f.edLogDir.SetText(logs.Path());
    EXPECT_TRUE(f.bbShowHvLog.Enabled());
    Click(f.bbShowHvLog);
    Click(f.bbEdit);  // stored password: no prompt
    // Clearing the kept password and switching to the prompt makes the next edit ask for a
    // password. Cancelling that prompt starts nothing, so one logon record is all the file may
    // hold.
    f.UserPwd.clear();
    Click(f.rbPwdPrompt);
    Click(f.bbEdit);  // prompt cancelled: nothing started
  });
  SetLogonStarter(nullptr);
  ASSERT_EQ(Messages.size(), 2u);
  EXPECT_EQ(Messages[0], _(L"No backup tasks specified!"));
  EXPECT_TRUE(Messages[1].starts_with(_(L"Log file not found: "))) << Messages[1];
  EXPECT_NE(viewerText.find(L"  *** broken"), std::wstring::npos);
  EXPECT_EQ(prompts.size(), 1u);
  const std::string rec = hvtest::ReadBytes(record);
  EXPECT_NE(rec.find("/startapp:hvstarter /logdir:"), std::string::npos) << rec;
  EXPECT_NE(rec.find(WideToUtf8(L"\"" + a + L"\" /edit")), std::string::npos) << rec;
  // The first and last positions of "[Logon]" coincide, so at most one start was recorded.
  EXPECT_EQ(rec.find("[Logon]"), rec.rfind("[Logon]"));  // started once
}

TEST_F(StarterMainTest, ApplicationStartedUnderTheGroupsAccount) {
  WriteIni({{L"G", L"DOM\\backup", L"secret", {}}});
  std::vector<std::wstring> started;
  On<TAppDialog>([&](TAppDialog& d) {
    EXPECT_EQ(d.edAccount.Text(), L"DOM\\backup");
    d.edFileMgr.SetText(hvtest::TestChildExe());
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-start-application");
    Click(d.bbStartFileMgr);
  });
  Run([&](TMainForm& f) {
    // Replaces the real process start with a recorder that returns nullptr, so no program is
    // launched. The account DOM\backup is handed over as domain DOM and user backup.
    f.AppStarter = [&](std::wstring_view user, std::wstring_view domain, std::wstring_view pwd,
                       std::wstring_view cmd, std::wstring_view) -> HANDLE {
      started.push_back(std::wstring(domain) + L"|" + std::wstring(user) + L"|" + std::wstring(pwd) + L"|" +
                        std::wstring(cmd));
      return nullptr;
    };
    Click(f.bbStartApp);
  });
  ASSERT_EQ(started.size(), 1u);
  // The command is quoted only if the path contains a space.
  EXPECT_EQ(started[0], L"DOM|backup|secret|" + QuoteIfNeeded(hvtest::TestChildExe(), L" "));
}

TEST_F(StarterMainTest, LogFolderChosenOwnLogAndInfoShown) {
  const std::wstring logs = Conf / L"logs", pick = logs + L"\\picked";
  CreateDirectoryW(logs.c_str(), nullptr);
  CreateDirectoryW(pick.c_str(), nullptr);
  WriteIni({{L"G", L"", L"", {}}});
  std::wstring startDir;
  On<TShellDirDialog>([&](TShellDirDialog& d) {
    startDir = d.cbxSelectedDir.Text();
    EXPECT_EQ(d.Caption(), _(L"Select log directory"));
    EXPECT_TRUE(d.ShellTreeView.GoTo(pick));
    Click(d.btbOK);
  });
  std::wstring viewerCaption;
  On<TShowTextDialog>([&](TShowTextDialog& d) {
    viewerCaption = d.Caption();
    hvtest::SaveScreenshot(d.Handle(), L"hvstarter-own-log");
    d.Close();
  });
  On<TShowMsgDialog>([&](TShowMsgDialog& d) {
    if (d.DlgType() == TMsgDialogType::mdtInformation) hvtest::SaveScreenshot(d.Handle(), L"hvstarter-info");
  });
  Run([&](TMainForm& f) {
    // Writes the program's own log at the name the form uses, so the own-log viewer has something
    // to open.
    hvtest::WriteBytes(f.LogName, "HvStarter - 64-bit\r\n  *** Unknown group: X\r\n");
    // The folder "not yet" does not exist, so the folder dialog opens at its nearest existing
    // parent, logs.
    f.edLogDir.SetText(logs + L"\\not yet");  // the nearest existing folder is offered
    Click(f.bbLogDir);
    EXPECT_TRUE(SameText(AddPathDelimiter(f.edLogDir.Text()), pick + L"\\")) << f.edLogDir.Text();
    EXPECT_TRUE(f.bbShowHvLog.Enabled());
    Click(f.bbShowLog);
    // The information box is the only message expected, so Messages ends with exactly one entry.
    Click(f.bbInfo);
  });
  EXPECT_TRUE(SameText(AddPathDelimiter(startDir), logs + L"\\")) << startDir;
  EXPECT_NE(viewerCaption.find(L".log"), std::wstring::npos) << viewerCaption;
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_FALSE(Messages[0].empty());
  EXPECT_TRUE(SameText(AddPathDelimiter(Saved().ReadString(L"Task00", L"LogDirectory", L"")), pick + L"\\"));
}

// The window opens where it was closed last time, and a move is stored.
TEST_F(StarterMainTest, WindowOpensWhereItWasLeft) {
  WriteIni({{L"G", L"", L"", {}}});
  {
    // Adds the stored position to the INI just written, before the program reads it.
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
    ini.WriteInteger(L"Config", L"Left", 60);
    ini.WriteInteger(L"Config", L"Top", 50);
    ini.UpdateFile();
  }
  Run([&](TMainForm& f) {
    // Moved in as far as the work area asks: the window is larger at a higher dpi.
    const RECT work = WorkAreaOf(f), r = f.BoundsRect();
    // The stored left of 60 is clamped to the range from work.left to work.right minus the window
    // width. For a work area of 0 to 1920 and a width of 800 it stays 60; for a right edge at 800
    // and a width of 780 it becomes 20.
    EXPECT_EQ(r.left, std::max(work.left, std::min<LONG>(60, work.right - (r.right - r.left))));
    EXPECT_EQ(r.top, std::max(work.top, std::min<LONG>(50, work.bottom - (r.bottom - r.top))));
    // Moving the window is what makes Left and Top saved as 110 and 90 on close.
    f.SetPos(110, 90);
  });
  const TUnicodeIniFile ini = Saved();
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Left", 0), 110);
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Top", 0), 90);
}

// The window's size is stored as at 96 dpi.
TEST_F(StarterMainTest, TheSizeIsStoredAsAt96Dpi) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  WriteIni({{L"G", L"", L"", {}}});
  SIZE cs{};
  Run([&](TMainForm& f) {
    const RECT r = f.BoundsRect();
    // Suggests a rectangle twice the current size, as Windows does for a change from 96 to 192
    // dpi.
    RECT suggested{r.left, r.top, r.left + 2 * (r.right - r.left), r.top + 2 * (r.bottom - r.top)};
    SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(f.Dpi(), 192u);
    cs = f.ClientSize();
  });
  const TUnicodeIniFile ini = Saved();
  // The client size at 192 dpi is scaled back to 96 before saving; a client width of 1000 is
  // stored as 500.
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Width", 0), MulDiv(cs.cx, 96, 192));
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Height", 0), MulDiv(cs.cy, 96, 192));
}

// In the dark scheme the lists take the scheme's colours.
TEST_F(StarterMainTest, TabWalksTheWindowInReadingOrder) {
  WriteIni({{L"Dark", L"DOM\\backup", L"pw", {Job(L"a.buj"), L"#" + Job(L"b.buj")}}});
  // The current text domain is kept so it can be restored once the German catalogs are cleared
  // after the run.
  const std::wstring domain = DefaultTextDomain();
  SetDefaultTextDomain(L"HvStarter");
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  Run([&](TMainForm& f) {
    hvtest::ExpectReadingTabOrder(f.Handle(), L"HvStarter");
    hvtest::Shot(f, L"hvstarter-main-de");
    hvtest::Shot(f, L"hvstarter-main-de-dark", true);
  });
  ClearCatalogs();
  SetDefaultTextDomain(domain);
}

TEST_F(StarterMainTest, DarkSchemeWindow) {
  WriteIni({{L"Dark", L"DOM\\backup", L"pw", {Job(L"a.buj"), L"#" + Job(L"b.buj")}}, {L"Other", L"", L"", {}}});
  // The /dark option is passed on the command line, and the window then uses a style other than
  // the system one.
  Run([&](TMainForm& f) {
    EXPECT_FALSE(TStyleManager::IsSystemStyle());
    f.lbTasks.SetItemIndex(1);
    hvtest::SaveScreenshot(f.Handle(), L"hvstarter-main-dark");
  }, L"/dark");
}

// The settings one run leaves are those the next run starts with, perhaps at another dpi: CTest runs
// the first test at 96 dpi and then the program started at the system dpi set in the registry, both
// with HV_TEST_KEPT_SETTINGS, which keeps the settings in the build folder between the runs.
std::wstring KeptSettingsDir() {
  // GetEnvironmentVariableW returns 0 when the variable is missing or empty, which skips the
  // kept-settings tests. A value longer than the buffer still returns its size, which is non-zero,
  // and so counts as set.
  wchar_t on[8] = L"";
  if (!GetEnvironmentVariableW(L"HV_TEST_KEPT_SETTINGS", on, 8)) return {};
  return hvtest::BinaryDir() + L"\\kept-settings\\hvstarter";
}

// Left at 96 dpi in the work area's bottom right corner.
TEST_F(StarterMainTest, LeavesItsSettingsForTheNextRun) {
  const std::wstring kept = KeptSettingsDir();
  if (kept.empty()) GTEST_SKIP() << "a run of its own, before the next run";
  // Creates the nested folder in one call. ERROR_ALREADY_EXISTS is accepted because later runs
  // find the folder already there.
  const int made = SHCreateDirectoryExW(nullptr, kept.c_str(), nullptr);
  ASSERT_TRUE(made == ERROR_SUCCESS || made == ERROR_ALREADY_EXISTS) << made;
  SetIniDir(kept);
  WriteIni({{L"Kept", L"", L"", {}}});
  Run([&](TMainForm& f) {
    ASSERT_EQ(f.Dpi(), 96u);
    const RECT work = WorkAreaOf(f), r = f.BoundsRect();
    // Puts the window exactly into the bottom right corner of the work area, which the next run
    // expects to find.
    f.SetPos(work.right - (r.right - r.left), work.bottom - (r.bottom - r.top));
    EXPECT_TRUE(Inside(work, f.BoundsRect()));
  });
  EXPECT_EQ(Saved().ReadString(L"Config", L"LastTask", L""), L"Kept");
}

// Started at the system's dpi with those settings: at that dpi from its start, inside the work area.
TEST_F(StarterMainTest, StartsWithTheSettingsOfTheLastRun) {
  const std::wstring kept = KeptSettingsDir();
  if (kept.empty()) GTEST_SKIP() << "run by CTest after the run that leaves the settings";
  SetIniDir(kept);
  // This run depends on the INI left by the run before it.
  ASSERT_NE(GetFileAttributesW(IniName.c_str()), INVALID_FILE_ATTRIBUTES) << "no settings left by the run before";
  const UINT dpi = hvtest::TestLook().Dpi;
  // The screen's dpi must match the test's dpi, so the window really starts at a dpi other than
  // the one the settings were saved at.
  EXPECT_EQ(GetDeviceCaps(TWindowDCHandle(nullptr).Get(), LOGPIXELSY), static_cast<int>(dpi));
  Run([&](TMainForm& f) {
    EXPECT_EQ(f.Dpi(), dpi);
    EXPECT_EQ(f.cbTasks.Text(), L"Kept");
    const RECT work = WorkAreaOf(f), r = f.BoundsRect();
    EXPECT_TRUE(Inside(work, r)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // Moved in as far as it must: it still touches the corner it was left in.
    EXPECT_EQ(r.right, work.right);
    EXPECT_EQ(r.bottom, work.bottom);
  });
}

}  // namespace
}  // namespace hv::hvstarter
