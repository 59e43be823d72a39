// The main form of QlBackup and its profile picker, driven as a user would.
#include "qlbackup/QlMain.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <filesystem>

#include "QlGuiTest.h"
#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "base/settings/IniFileUtils.h"
#include "e2e/QlFixture.h"
#include "qlbackup/SelectProfileDlg.h"
#include "support/TestSupport.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "support/GuiLook.h"
#include "support/GuiTest.h"
#include "base/app/LangUtils.h"

namespace hv {
namespace {

namespace fs = std::filesystem;

using QlMainTest = hvtest::QlGuiTest;

using hvtest::Click;

// The stand-in main program that this test program started and that still runs, opened to be ended;
// null when none runs.
HANDLE RunningStandin() {
  // Stays null until a match is found; the loop condition stops at the first match, so at most one
  // process handle is opened and returned.
  HANDLE found = nullptr;
  // A process-list snapshot of the whole system (the process id argument is ignored for this
  // flag); if it fails the result is null, the same as "none runs", so the probe just tries again
  // on its next tick.
  const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return nullptr;
  // dwSize must hold the structure's size before Process32FirstW is called, or the walk yields
  // nothing.
  PROCESSENTRY32W e{};
  e.dwSize = sizeof(e);
  // A match needs both this test process as parent and the executable name Harvane.exe, compared
  // without case; if OpenProcess fails it returns null, and the walk goes on to the next entry.
  for (BOOL ok = Process32FirstW(snap, &e); ok && !found; ok = Process32NextW(snap, &e))
    if (e.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(e.szExeFile, L"Harvane.exe") == 0)
      found = OpenProcess(PROCESS_TERMINATE, FALSE, e.th32ProcessID);
  // The snapshot is closed on every path; the process handle goes to the caller, who must close
  // it, as the probe does after terminating.
  CloseHandle(snap);
  return found;
}

TEST_F(QlMainTest, EditsAndChecksGoIntoTheJobAndTheRunBlocksTheForm) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  // SetUp removed the job folder, so it has to be made again before the job is written into it.
  fs::create_directories(fs::path(JobDir));
  {
    // The writer lives only in this block and is flushed by UpdateFile before the form is made and
    // reads the job.
    TUnicodeIniFile job = TUnicodeIniFile::CreateForWrite(JobDir + L"\\ql-default-release.buj", false);
    // The run lasts until the probe below has looked at the form and ends it as a success.
    job.WriteInteger(L"Standin", L"Delay", 60000);
    job.UpdateFile();
  }
  // The destination lies inside the fixture's install folder; after the run it is expected in the
  // job's Destination, in the settings' BackupDirectory and as the folder of bu-profiles.ini.
  const std::wstring dest = tb.Dir + L".e2e-backup\\mine";
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  // busySeen starts false and closedWhileBusy starts true, so if the probe never reaches its
  // checks, both expectations after Run() fail.
  bool busySeen = false, closedWhileBusy = true, recycleFollowsSync = false;
  TTimer probe;
  // The probe polls every 100 ms; it is enabled only just before Backup is clicked.
  probe.SetInterval(100);
  probe.OnTimer = [&] {
    const HANDLE run = RunningStandin();
    if (!run) return;  // not yet in hand
    // The timer is switched off first, so the checks, the close attempt and the termination happen
    // only once.
    probe.SetEnabled(false);
    // Backup, Restore and Quit must all be disabled while the main program runs.
    busySeen = !form.bbBackup.Enabled() && !form.bbRestore.Enabled() && !form.bbQuit.Enabled();
    form.Close();  // refused while the main program runs
    // A form that is still visible means the close was refused.
    closedWhileBusy = !form.Visible();
    // The exit code is 0; the handle from RunningStandin is closed right after.
    TerminateProcess(run, 0);
    CloseHandle(run);
  };
  // The hook fires for every form shown; only the main form is driven here.
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    // Values the "single" install gives at start: the default profile, the mail folder with its
    // <Thunderbird> placeholder, and the calendar ticked.
    EXPECT_EQ(form.leProfile.Text(), _(L"Default user"));
    EXPECT_EQ(form.leMailDir.Text(), L"<Thunderbird>/Profiles/s1mpl3.default-release");
    EXPECT_TRUE(form.cbCalendar.Checked());
    form.leBackupDir.SetText(dest);
    // Unticking the calendar is read back later as BackupCalendar=0 and as Dir001 Enabled=0 in the
    // job.
    Click(form.cbCalendar);
    // "Settings": encryption switches the fixed password on; the long log.
    EXPECT_FALSE(form.cbFixPwd.Enabled());
    // Ticking the encryption group's check box enables the fixed-password box and is stored as
    // Encrypt=1.
    Click(form.gbEncrypt.CheckBox);
    EXPECT_TRUE(form.cbFixPwd.Enabled());
    // The second log option; the job is then expected to hold LogFile=2.
    form.rgLog.Button(1).Click();
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-settings");
    // "Options"
    form.pcOptions.SetActivePageIndex(1);
    // Recycling for sync stays disabled until sync is ticked.
    EXPECT_FALSE(form.cbSyncRecycle.Enabled());
    // No compression, sync and recycler come back from the job as Compress=0, SyncMode=1 and
    // UseRecycler=1.
    Click(form.cbNoComp);
    Click(form.cbSync);
    // Captured here and checked only after Run(), once the form has closed.
    recycleFollowsSync = form.cbSyncRecycle.Enabled();
    Click(form.cbSyncRecycle);
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-options");
    // "Status window": the display time shows for the modes that use it.
    form.pcOptions.SetActivePageIndex(2);
    // The default status mode is index 1 and shows the display-time panel; mode 2 hides it and
    // mode 3 shows it again.
    EXPECT_EQ(form.cbxStatus.ItemIndex(), 1);
    EXPECT_TRUE(form.paStat.Visible());
    form.cbxStatus.SetItemIndex(2);
    // OnChange is called by hand after each SetItemIndex, as a user's choice would fire it.
    form.cbxStatus.OnChange();
    EXPECT_FALSE(form.paStat.Visible());
    form.cbxStatus.SetItemIndex(3);
    form.cbxStatus.OnChange();
    EXPECT_TRUE(form.paStat.Visible());
    form.reWait.SetValue(12);
    // 12 plus one step up gives 13, which is saved as WaitTime=13.
    form.udWait.ClickUp();
    EXPECT_EQ(form.reWait.Value(), 13);
    Click(form.cbStatusOnTop);
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-status");
    form.pcOptions.SetActivePageIndex(3);
    // The default excluded types, which are saved comma-joined in that order as ExcludedTypes.
    EXPECT_EQ(form.lbExcludedTypes.Items(),
              (std::vector<std::wstring>{L"SQLITE-SHM", L"SQLITE-WAL", L"LZ4", L"BAK", L"LOCK"}));
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-selections");
    // Enabled only now, so the probe looks for the child that the Backup click starts.
    probe.SetEnabled(true);
    Click(form.bbBackup);
    // Quit ends Application().Run(); this quit is what saves the settings read back below.
    Click(form.bbQuit);
  };
  // No message box belongs to this run: one that shows is a failure with its text.
  TTestHooks::AnswerModal = [](TForm& f) -> std::optional<int> {
    // Only message dialogs count as failures; other modal forms are just cancelled.
    if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) ADD_FAILURE() << testing::PrintToString(box->Message());
    // Every modal form gets mrCancel, so none waits for input.
    return mrCancel;
  };
  Application().Run();
  EXPECT_TRUE(busySeen);
  EXPECT_FALSE(closedWhileBusy);
  EXPECT_TRUE(recycleFollowsSync);

  // Read back after the run: each key must show the edits made in the hook.
  const TUnicodeIniFile job = TUnicodeIniFile::CreateForRead(JobDir + L"\\ql-default-release.buj");
  EXPECT_EQ(job.ReadString(L"Global", L"Destination", L""), dest);
  EXPECT_EQ(job.ReadString(L"Global", L"Compress", L""), L"0");
  EXPECT_EQ(job.ReadString(L"Global", L"SyncMode", L""), L"1");
  EXPECT_EQ(job.ReadString(L"Global", L"UseRecycler", L""), L"1");
  EXPECT_EQ(job.ReadString(L"Dir001", L"Enabled", L""), L"0");
  EXPECT_EQ(job.ReadString(L"Global", L"Encrypt", L""), L"1");
  EXPECT_EQ(job.ReadString(L"Global", L"LogFile", L""), L"2");
  EXPECT_TRUE(fs::exists(fs::path(dest + L"\\bu-profiles.ini")));
  // The settings were saved on quitting.
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(tb.Ini);
  EXPECT_EQ(ini.ReadString(L"Config", L"BackupDirectory", L""), dest);
  EXPECT_EQ(ini.ReadString(L"Config", L"BackupCalendar", L""), L"0");
  // The stored profile is the folder's suffix "default-release", the same one the job's file name
  // ql-default-release.buj uses.
  EXPECT_EQ(ini.ReadString(L"Config", L"MailProfile", L""), L"default-release");
  EXPECT_EQ(ini.ReadString(L"Config", L"WaitTime", L""), L"13");
  EXPECT_EQ(ini.ReadString(L"Config", L"StatusWindow", L""), L"3");
  EXPECT_EQ(ini.ReadString(L"Config", L"ExcludedTypes", L""), L"SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
}

// The stored values that only the hidden pages show: the job's options, the status window and the lists.
void StoreHiddenPageValues(const std::wstring& ini, const std::wstring& jobDir) {
  // These values differ from the defaults the first test sees (ExcludedTypes TMP instead of five
  // types, StatusWindow 3 instead of 1), so finding them on a page shows they came from storage.
  TUnicodeIniFile c = TUnicodeIniFile::CreateForWrite(ini, false);
  c.WriteString(L"Config", L"ExcludedFiles", L"parent.lock,huge.mbox");
  c.WriteString(L"Config", L"ExcludedTypes", L"TMP");
  c.WriteInteger(L"Config", L"WaitTime", 12);
  c.WriteInteger(L"Config", L"StatusWindow", 3);
  c.UpdateFile();
  // The job folder was removed in SetUp and has to be made again.
  fs::create_directories(fs::path(jobDir));
  TUnicodeIniFile job = TUnicodeIniFile::CreateForWrite(jobDir + L"\\ql-default-release.buj", false);
  // Sync mode 1 together with the recycler is the combination under which the recycle box is
  // enabled.
  job.WriteInteger(L"Global", L"SyncMode", 1);
  job.WriteBool(L"Global", L"UseRecycler", true);
  job.WriteBool(L"Global", L"Compress", false);
  job.UpdateFile();
}

// waitTime is a parameter: one test keeps the stored 12, the other changes it to 20.
void ExpectStoredHiddenPageValues(const std::wstring& ini, const std::wstring& jobDir, int waitTime) {
  const TUnicodeIniFile job = TUnicodeIniFile::CreateForRead(jobDir + L"\\ql-default-release.buj");
  // Dir001 Enabled=0 comes only from the unticked calendar, so it shows the job was rewritten; the
  // keys below must have survived that rewrite.
  EXPECT_EQ(job.ReadString(L"Dir001", L"Enabled", L""), L"0") << "the job was written";
  EXPECT_EQ(job.ReadString(L"Global", L"SyncMode", L""), L"1");
  EXPECT_EQ(job.ReadString(L"Global", L"UseRecycler", L""), L"1");
  EXPECT_EQ(job.ReadString(L"Global", L"Compress", L""), L"0");
  const TUnicodeIniFile c = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(c.ReadString(L"Config", L"ExcludedFiles", L""), L"parent.lock,huge.mbox");
  EXPECT_EQ(c.ReadString(L"Config", L"ExcludedTypes", L""), L"TMP");
  EXPECT_EQ(c.ReadInteger(L"Config", L"WaitTime", 0), waitTime);
  EXPECT_EQ(c.ReadInteger(L"Config", L"StatusWindow", 0), 3);
}

// At 192 dpi the form is higher than a 1280x1024 screen: it scrolls to its bottom row ("Quit" and
// the user's name) by bar, wheel and focus, whose bar shows a thumb, also after a page is made
// while it is scrolled.
TEST_F(QlMainTest, AtTwiceTheDpiTheFormScrollsToItsBottomRow) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  // The "single" install supplies the one profile the form shows.
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    if (form.Dpi() != 192) {  // made at 192 dpi where the system runs at it
      const RECT r = form.BoundsRect();
      // The suggested rectangle keeps the top-left corner and doubles the width and height; e.g.
      // 600x800 at (10,10) becomes 1200x1600 at (10,10).
      RECT suggested{r.left, r.top, r.left + 2 * (r.right - r.left), r.top + 2 * (r.bottom - r.top)};
      SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    }
    ASSERT_EQ(form.Dpi(), 192u);
    ASSERT_TRUE(form.Scrolls());
    const SIZE cs = form.ClientSize();
    SCROLLINFO si{sizeof(si), SIF_ALL};
    ASSERT_TRUE(GetScrollInfo(form.Handle(), SB_VERT, &si));
    // A thumb shows only while the page is smaller than the range; e.g. a range of 0..1999 (2000
    // units) with a page of 1000.
    EXPECT_LT(static_cast<int>(si.nPage), si.nMax - si.nMin + 1) << "a thumb shows";
    // nMax+1 is the scrollable height counted from 0; it must reach the 96-dpi layout height
    // scaled to the form's dpi.
    EXPECT_GE(si.nMax + 1, form.Scale(form.ClientHeight96)) << "the range covers the layout";
    // A control is in view when its top is at least 0 and its bottom at most the client height.
    auto expectInView = [&](TControl& c, const char* how) {
      const RECT b = c.BoundsRect();
      EXPECT_GE(b.top, 0) << how << " " << testing::PrintToString(c.Text());
      EXPECT_LE(b.bottom, cs.cy) << how << " " << testing::PrintToString(c.Text());
    };
    SendMessageW(form.Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    expectInView(form.bbQuit, "bar");
    expectInView(form.laProg, "bar");
    // The position at the bottom; making page 1's controls must not move it.
    const RECT atEnd = form.bbQuit.BoundsRect();
    form.pcOptions.SetActivePageIndex(1);  // the page's controls are made now
    EXPECT_EQ(form.bbQuit.BoundsRect().top, atEnd.top) << "page made while scrolled";
    form.pcOptions.SetActivePageIndex(0);
    SendMessageW(form.Handle(), WM_VSCROLL, SB_TOP, 0);
    // Fifty downward notches, each one WHEEL_DELTA, starting from the top, must bring Quit into
    // view.
    for (int i = 0; i < 50; ++i) SendMessageW(form.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    expectInView(form.bbQuit, "wheel");
    // Back to the top, so that focusing Quit has to scroll the form by itself.
    SendMessageW(form.Handle(), WM_VSCROLL, SB_TOP, 0);
    form.bbQuit.SetFocus();
    expectInView(form.bbQuit, "focus");
    Click(form.bbQuit);
  };
  Application().Run();
}

// The hidden pages have no windows until they show; a job written meanwhile and the settings saved
// at the close keep what those pages would show.
TEST_F(QlMainTest, PagesNeverShownKeepTheStoredSettingsThroughAClose) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  StoreHiddenPageValues(tb.Ini, JobDir);
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    // Controls from the pages not yet shown must have no window handle yet.
    for (TControl* c : std::initializer_list<TControl*>{&form.cbSync, &form.MailBtn, &form.cbxStatus, &form.reWait,
                                                        &form.lbExcludedFiles, &form.bbEditTypes})
      EXPECT_EQ(c->Handle(), nullptr) << testing::PrintToString(c->Text());
    Click(form.cbCalendar);  // a change on the page shown: the job is written at the close
    Click(form.bbQuit);
  };
  Application().Run();
  // 12, because the wait time was not edited in this test.
  ExpectStoredHiddenPageValues(tb.Ini, JobDir, 12);
}

TEST_F(QlMainTest, APageShownLaterShowsTheStoredValues) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  StoreHiddenPageValues(tb.Ini, JobDir);
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  // Switches the page, then reports every fault that hvtest::LayoutFaults finds as a failure.
  auto show = [&](int page) {
    form.pcOptions.SetActivePageIndex(page);
    for (const std::wstring& fault : hvtest::LayoutFaults(form)) ADD_FAILURE() << "layout: " << WideToUtf8(fault);
  };
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    // The size before any hidden page is made; it is compared after all three have been shown.
    const SIZE start = form.ClientSize();
    show(1);
    EXPECT_TRUE(form.cbSync.Checked());
    EXPECT_TRUE(form.cbSyncRecycle.Enabled());
    EXPECT_TRUE(form.cbSyncRecycle.Checked());
    EXPECT_TRUE(form.cbNoComp.Checked());
    EXPECT_FALSE(form.cbMail.Checked());
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-options-later");
    show(2);
    EXPECT_EQ(form.cbxStatus.ItemIndex(), 3);
    EXPECT_EQ(form.reWait.Value(), 12);
    EXPECT_TRUE(form.paStat.Visible());
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-status-later");
    show(3);
    EXPECT_EQ(form.lbExcludedFiles.Items(), (std::vector<std::wstring>{L"parent.lock", L"huge.mbox"}));
    EXPECT_EQ(form.lbExcludedTypes.Items(), std::vector<std::wstring>{L"TMP"});
    // Filling the pages with stored values must not mark the core as changed.
    EXPECT_FALSE(form.Core.Changed) << "showing a page is no change";
    const SIZE now = form.ClientSize();
    EXPECT_TRUE(now.cx == start.cx && now.cy == start.cy) << "the form keeps its size";
    show(2);
    // The edit on the status page must reach the saved WaitTime (20) though another page is active
    // at the close.
    form.reWait.SetValue(20);
    show(0);
    // Unticking the calendar makes the job be written at the close.
    Click(form.cbCalendar);
    Click(form.bbQuit);
  };
  Application().Run();
  ExpectStoredHiddenPageValues(tb.Ini, JobDir, 20);
}

TEST_F(QlMainTest, ThePickerChoosesAmongSeveralProfiles) {
  // The "duplicates" install gives two profiles, listed as the default user and beta.
  qle2e::TThunderbirdInstall tb(L"duplicates", ProgramName());
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  std::vector<std::wstring> items;
  TTestHooks::OnFormShown = [&](TForm& f) {
      // The picker is a form of its own shown through the same hook, so it is handled before the
      // main-form check.
      if (auto* d = dynamic_cast<TSelectProfileDialog*>(&f)) {
      for (int i = 0; i < d->lbProfiles.Count(); ++i) items.push_back(d->lbProfiles.Item(i));
      // The first entry is preselected; choosing index 1 and answering mrOk picks beta.
      EXPECT_EQ(d->lbProfiles.ItemIndex(), 0);
      d->lbProfiles.SetItemIndex(1);
      hvtest::SaveScreenshot(d->Handle(), L"qlbackup-select-profile");
      d->ModalResult = mrOk;
      return;
    }
    if (&f != &form) return;
    EXPECT_EQ(form.leProfile.Text(), _(L"Default user"));
    // The picker opens from this click; the fields below are checked once it has closed.
    Click(form.bbProfile);
    EXPECT_EQ(form.leProfile.Text(), L"beta");
    EXPECT_EQ(form.leMailDir.Text(), L"<Thunderbird>/Profiles/j3.beta");
    // The job name is JobDir + "ql-" + profile + ".buj"; here beta gives ql-beta.buj.
    EXPECT_EQ(form.Core.BuTaskName, form.Core.JobDir + L"ql-beta.buj");
    Click(form.bbQuit);
  };
  Application().Run();
  // The list gathered in the hook is checked after Run(), in the order the picker showed it.
  EXPECT_EQ(items, (std::vector<std::wstring>{_(L"Default user"), L"beta"}));
}

// A failed start check ends the start: no folder dialog and no profile picker follow, and the
// close that ends it keeps the stored settings.
TEST_F(QlMainTest, AFailedStartCheckStopsTheStart) {
  // The "none" install offers no Thunderbird profiles.
  qle2e::TThunderbirdInstall tb(L"none", ProgramName());
  {
    std::error_code ec;
    // The settings file is removed and rewritten with only these keys, so it holds no
    // BackupDirectory.
    fs::remove(fs::path(tb.Ini), ec);  // no backup folder either
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(tb.Ini, false);
    ini.WriteString(L"Config", L"ExcludedFiles", L"parent.lock,huge.mbox");
    ini.WriteString(L"Config", L"ExcludedTypes", L"TMP");
    ini.WriteInteger(L"Config", L"WaitTime", 12);
    ini.WriteInteger(L"Config", L"StatusWindow", 3);
    // The stored profile "work" must survive though no profile exists.
    ini.WriteString(L"Config", L"MailProfile", L"work");
    ini.UpdateFile();
  }
  Application().CreateForm<qlbackup::TMainForm>();
  std::vector<std::wstring> shown, dialogs;
  TTestHooks::OnFormShown = [&](TForm& f) {
    // Records the caption of each form shown other than the main form and the message boxes.
    if (&f != Application().MainForm() && !dynamic_cast<TShowMsgDialog*>(&f)) dialogs.push_back(f.Caption());
  };
  TTestHooks::AnswerModal = [&](TForm& f) -> std::optional<int> {
    if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) {
      shown.push_back(box->Message());
      hvtest::SaveScreenshot(f.Handle(), L"qlbackup-no-profiles");
    }
    return mrCancel;
  };
  Application().Run();
  // Asserted first, so shown.back() is never taken on an empty list.
  ASSERT_GE(shown.size(), 1u);
  EXPECT_EQ(shown.back(), _(L"No Thunderbird profiles found!"));
  EXPECT_EQ(dialogs, std::vector<std::wstring>{});  // neither the folder dialog nor the profile picker
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(tb.Ini);
  EXPECT_EQ(ini.ReadString(L"Config", L"ExcludedFiles", L""), L"parent.lock,huge.mbox");
  EXPECT_EQ(ini.ReadString(L"Config", L"ExcludedTypes", L""), L"TMP");
  EXPECT_EQ(ini.ReadInteger(L"Config", L"WaitTime", 0), 12);
  EXPECT_EQ(ini.ReadInteger(L"Config", L"StatusWindow", 0), 3);
  EXPECT_EQ(ini.ReadString(L"Config", L"MailProfile", L""), L"work");
}

// The status list draws its items itself: the selected one in the highlight colours, the others in the
// window colours, each text one blank in from the left.
TEST_F(QlMainTest, TabWalksTheWindowInReadingOrderOnEveryPage) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  // The current domain is saved so it can be restored after the run.
  const std::wstring domain = DefaultTextDomain();
  SetDefaultTextDomain(L"QlBackup");
  // German catalogs from bin\locale under the build folder; the test stops here if they cannot be
  // loaded.
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    // Each page is made active in turn so that its controls exist before their tab order is
    // checked.
    for (int page = 0; page < form.pcOptions.PageCount(); ++page) {
      form.pcOptions.SetActivePageIndex(page);
      hvtest::ExpectReadingTabOrder(form.Handle(), L"QlBackup");
    }
    form.pcOptions.SetActivePageIndex(0);
    // The tab strip has the focus for both screenshots.
    SetFocus(form.pcOptions.TabHandle());
    hvtest::Shot(form, L"qlbackup-main-de");
    hvtest::Shot(form, L"qlbackup-main-de-dark", true);
    Click(form.bbQuit);
  };
  Application().Run();
  // Catalogs cleared and the domain restored, so later tests get the untranslated texts.
  ClearCatalogs();
  SetDefaultTextDomain(domain);
}

TEST_F(QlMainTest, TheStatusListDrawsItsItemsInTheStylesColours) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &form) return;
    form.pcOptions.SetActivePageIndex(2);
    const HWND combo = form.cbxStatus.Handle();
    // The item is drawn into a 200x24 memory bitmap, so its pixels can be read back with GetPixel.
    const int w = 200, h = 24;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    HGDIOBJ oldBmp = SelectObject(dc, bmp);
    // The combo's own font is selected, so the blank is measured in the font the item is drawn
    // with.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(combo, WM_GETFONT, 0, 0)));
    SIZE blank{};
    // blank.cx is the width of one space; the first drawn column must be at least that far from
    // the left edge.
    GetTextExtentPoint32W(dc, L" ", 1, &blank);
    for (const bool selected : {true, false}) {
      SCOPED_TRACE(selected ? "selected" : "not selected");
      // Fields in order: combo type, control id 0, item 1, a full draw, the selected state or
      // none, the combo, the memory DC, the 200x24 rectangle, and no item data.
      DRAWITEMSTRUCT di{ODT_COMBOBOX, 0, 1, ODA_DRAWENTIRE, selected ? UINT(ODS_SELECTED) : 0u, combo, dc,
                        {0, 0, w, h}, 0};
      // If the item was not drawn, the pixel checks are skipped for that state.
      if (!form.cbxStatus.HandleDrawItem(di)) {
        ADD_FAILURE() << "the item was not drawn";
        continue;
      }
      const TItemColors c = TStyleManager::ItemColors(selected);
      // The pixel at (1,1) is treated as background and must be the state's back colour.
      EXPECT_EQ(GetPixel(dc, 1, 1), c.Back);
      int firstInk = -1;
      // Scans column by column from the left; the first column with any pixel not in the back
      // colour is firstInk, which stays -1 if nothing was drawn and then fails the check.
      for (int x = 0; x < w && firstInk < 0; ++x)
        for (int y = 0; y < h; ++y)
          if (GetPixel(dc, x, y) != c.Back) {
            firstInk = x;
            break;
          }
      EXPECT_GE(firstInk, blank.cx);
    }
    // The original objects are selected back before the bitmap is deleted, since a bitmap still
    // selected into a DC cannot be deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    // The list is dropped down only for its screenshot and closed again before Quit.
    SendMessageW(combo, CB_SHOWDROPDOWN, TRUE, 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    if (GetComboBoxInfo(combo, &info) && info.hwndList) hvtest::SaveScreenshot(info.hwndList, L"qlbackup-status-list");
    SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
    Click(form.bbQuit);
  };
  Application().Run();
}

}  // namespace
}  // namespace hv
