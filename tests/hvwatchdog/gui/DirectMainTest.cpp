// The main form of the watchdog on real windows: start, a requested run, the status pop-up, the clock.
#include "hvwatchdog/DirectMain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "../WdTestJobs.h"
#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/WinShell.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/InfoDlg.h"
#include "hvwatchdog/ShowFilter.h"
#include "hvwatchdog/ShowHint.h"
#include "hvwatchdog/TrayIcon.h"
#include "hvwatchdog/WdSettings.h"
#include "dialogs/ShowMemo.h"
#include "support/TestSupport.h"
#include "winui/Clipboard.h"
#include "winui/Dpi.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Layout.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "support/DarkPixels.h"
#include "support/ShownPixels.h"
#include "support/GuiTest.h"
#include "base/app/LangUtils.h"
#include "base/text/ExtSysUtils.h"

namespace hv {
namespace {

using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::TSettingsKey;
using hvtest::WriteBytes;
using wdtest::PumpUntil;

TEST(IntervalView, Table) {
  struct {
    int seconds, unit, value;
  } cases[] = {{7250, 2, 2}, {5430, 1, 90}, {45, 0, 45}, {3, 0, 5}, {86400, 2, 12}, {0, 1, 10}, {-1, 1, 10}, {1800, 1, 30}};
  for (const auto& c : cases) {
    TIntervalView v = IntervalView(c.seconds);
    EXPECT_EQ(v.Unit, c.unit) << c.seconds;
    EXPECT_EQ(v.Value, c.value) << c.seconds;
  }
}

TEST(ClkProgress, GeometryAndColours) {
  EXPECT_EQ(ClockDiameter(31), 29);
  EXPECT_EQ(ClockDiameter(26), 25);
  POINT p = ClockHandPoint(180, 29);
  EXPECT_EQ(p.x, 14);
  EXPECT_EQ(p.y, 28);
  p = ClockHandPoint(0, 29);
  EXPECT_EQ(p.x, 14);
  EXPECT_EQ(p.y, 1);

  // Position 900 of 1800: the right half in the fore colour, the left half in the back colour (the
  // scheme's window colour unless one is given).
  TForm form;
  form.ClientWidth96 = 80;
  form.ClientHeight96 = 80;
  form.Create();
  TClkProgress clock;
  clock.Create(form, {10, 10, 62, 62});
  clock.ForeColor = RGB(0, 128, 0);
  clock.SetInterval(1800);
  clock.SetPosition(900);
  EXPECT_EQ(clock.Angle(), 180);
  EXPECT_EQ(clock.Position(), 900);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 62, 62);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  clock.Paint(dc, 62);
  EXPECT_EQ(GetPixel(dc, 45, 31), RGB(0, 128, 0));
  EXPECT_EQ(GetPixel(dc, 15, 31), TStyleManager::SysColor(COLOR_WINDOW));
  // A full turn starts again with the colours swapped.
  clock.SetPosition(1800);
  clock.Paint(dc, 62);
  EXPECT_EQ(clock.Angle(), 0);
  EXPECT_FALSE(clock.Toggle());
  EXPECT_EQ(GetPixel(dc, 15, 31), RGB(0, 128, 0));
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  form.Show();
  clock.SetPosition(1200);
  UpdateWindow(form.Handle());
  hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-clock");
}

class MainFormTest : public hvtest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    Settings = Tmp / L"settings";
    Src = Tmp / L"src";
    Dest = Tmp / L"dest";
    for (const auto& d : {Settings, Src, Dest}) CreateDirectoryW(d.c_str(), nullptr);
    Job = Tmp / L"job.buj";
    WriteFixture();
  }
  // The job and the settings with its one directory.
  void WriteFixture() {
    wdtest::WriteJob(Job, Src, Dest, {{L"DestMode", L"1"}, {L"Compress", L"1"}}, {{L"BackupMode", L"1"}});
    TMonTaskList tasks;
    tasks.Add(std::make_unique<TMonTask>(Job, Src));
    TWdSettings s;
    s.Interval = 600;
    s.WriteLog = true;
    // The own settings file carries the program's name: the test program's here.
    WriteWdSettings(Settings + L"\\" + ProgramName() + L".ini", s, tasks, L"HvWatchdog", L"1");
  }
  // Monitoring started with the form's own timer stopped: each tick is the test's, so what a tick
  // shows (the countdown, the clock, the file count) is judged as the test left it, however long
  // a wait took.
  static void StartTicksInHand(TfrmHvWatchdog& form) {
    form.bbStart.Click();
    form.tmBackup.SetEnabled(false);
  }
  TempDir Tmp;
  std::wstring Settings, Src, Dest, Job;
};

TEST_F(MainFormTest, TabWalksTheWindowInReadingOrder) {
  TSettingsKey key(Settings);
  const std::wstring domain = DefaultTextDomain();
  SetDefaultTextDomain(L"HvWatchdog");
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  EXPECT_FALSE(form.CheckForce());
  ASSERT_TRUE(form.Visible());
  form.lbDirs.SetItemIndex(0);
  hvtest::ExpectReadingTabOrder(form.Handle(), L"HvWatchdog");
  hvtest::Shot(form, L"hvwatchdog-main-de");
  hvtest::Shot(form, L"hvwatchdog-main-de-dark", true);
  ClearCatalogs();
  SetDefaultTextDomain(domain);
}

TEST_F(MainFormTest, TheFileCountShowsOnOneLineBesideItsButton) {
  TSettingsKey key(Settings);
  SetDefaultTextDomain(L"HvWatchdog");
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  for (size_t count : {size_t{0}, size_t{12345}}) {
    form.laFiles.SetText(FileCountText(count));
    RECT label{}, button{};
    GetClientRect(form.laFiles.Handle(), &label);
    EXPECT_GE(label.right, GetTextWidth(form.laFiles.Text(), form.Font())) << count;
    GetWindowRect(form.laFiles.Handle(), &label);
    GetWindowRect(form.sbViewFiles.Handle(), &button);
    EXPECT_LE(label.right, button.left) << count;
  }
  hvtest::Shot(form, L"hvwatchdog-main-files-de");
  form.StopMonitoring();
}

// In the dark scheme the up/down arrows of the interval and of the copies kept are dark too,
// enabled or not and while one is held down.
TEST_F(MainFormTest, UpDownArrowsAreDarkInTheDarkScheme) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.lbDirs.SetItemIndex(0);
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  auto lightShare = [&](TUpDown& ud) {
    EXPECT_TRUE(hvtest::ShownAsPainted(form.Handle()));
    return hvtest::LightPercent(ud.Handle());
  };
  for (TUpDown* ud : {&form.udInterval, &form.udBakCount}) {
    const bool enabled = ud->Enabled();
    EXPECT_LT(lightShare(*ud), 25);
    ud->SetEnabled(!enabled);
    EXPECT_LT(lightShare(*ud), 25) << "enabled " << !enabled;
    ud->SetEnabled(enabled);
  }
  RECT r{};
  GetClientRect(form.udBakCount.Handle(), &r);
  SendMessageW(form.udBakCount.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(r.right / 2, r.bottom / 4));
  EXPECT_LT(lightShare(form.udBakCount), 25) << "held down";
  SendMessageW(form.udBakCount.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(r.right / 2, r.bottom / 4));
  hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-main-updown-dark");
  form.Close();
}

TEST_F(MainFormTest, TheWaitClockIsDarkInTheDarkScheme) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  for (int tick = 0; tick < 3; ++tick) {  // as started, a whole face at rest, then the first slice gone
    if (tick > 0) form.tmBackupTimer();
    EXPECT_TRUE(form.cpWait.Visible()) << "tick " << tick;
    EXPECT_TRUE(hvtest::ShownAsPainted(form.Handle())) << "tick " << tick;
    EXPECT_LT(hvtest::LightPercent(form.cpWait.Handle()), 10) << "tick " << tick;
  }
  form.bbStop.Click();
  form.Close();
}

TEST_F(MainFormTest, StartRequestedRunPopupAndClose) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  EXPECT_FALSE(form.CheckForce());
  ASSERT_TRUE(form.Visible());
  ASSERT_EQ(form.lbDirs.Count(), 1);
  EXPECT_EQ(form.lbDirs.Item(0), L"01: " + Src);
  EXPECT_TRUE(form.lbDirs.Checked(0));
  EXPECT_EQ(form.edBuDest.Text(), Dest + L"\\");
  EXPECT_EQ(form.cbIntUnit.ItemIndex(), 1);
  EXPECT_EQ(form.reInterval.Text(), L"10");
  EXPECT_EQ(form.GetIntervalSeconds(), 600);

  StartTicksInHand(form);
  ASSERT_TRUE(form.Monitor.Monitoring());
  EXPECT_TRUE(form.bbStop.Enabled());
  WriteBytes(Src + L"\\report.txt", "monthly figures");
  ASSERT_TRUE(PumpUntil([&] { return form.Monitor.FileCount() == 1; }));
  form.tmBackupTimer();
  EXPECT_EQ(form.laFiles.Text(), _(L"1 file"));
  EXPECT_EQ(form.laCount.Text(), L"9 m 59 s");
  EXPECT_TRUE(form.cpWait.Visible());
  UpdateWindow(form.Handle());
  hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-main");
  // The pending files in the pop-up list.
  ASSERT_TRUE(form.sbViewFiles.Visible());
  form.sbViewFiles.Click();
  EXPECT_TRUE(form.ChangedFiles.Visible());
  ASSERT_EQ(form.ChangedFiles.Count(), 1);
  EXPECT_EQ(form.ChangedFiles.GetItem(0), L"01: report.txt");
  form.ChangedFiles.Hide();

  // The registered message asks for a run at the next tick.
  // Sent, not posted and pumped: a tick of the form's own timer in the pump would take the request first.
  SendMessageW(form.Handle(), form.msgId, 1, 0);
  ASSERT_TRUE(form.Monitor.InstantBackup);
  form.tmBackupTimer();
  ASSERT_TRUE(PumpUntil([&] { return !form.Monitor.ReleaseDoneThreads(); }));
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::wstring copy = BackupTargetName(Dest + L"\\", L"", Src + L"\\report.txt", st.wHour) + L".gz";
  EXPECT_NE(GetFileAttributesW(copy.c_str()), INVALID_FILE_ATTRIBUTES);
  form.FlushLog();
  EXPECT_NE(form.meLog.Text().find(L"  ==> " + SafeFormat(_(L"%s need to be backed up"), _(L"1 file"))), std::wstring::npos)
      << form.meLog.Text();
  EXPECT_FALSE(form.sbViewFiles.Visible());

  // The status pop-up from the tray icon while the window is hidden.
  form.Hide();
  bool shown = false;
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f == &form || dynamic_cast<TListSelectDialog*>(&f)) return;
    shown = true;
    f.ModalResult = mrYes;  // closes the form after this step, also when a check below stops it
    // The keyboard is on "Close", the default button: Return closes the pop-up.
    TControl* focused = f.FocusedControl();
    EXPECT_EQ(focused ? focused->Text() : L"", _(L"Close"));
    // "Show files" opens the pending files as a pop-up list beside the button.
    for (TControl* c : f.Controls())
      if (c->Text() == _(L"Show files")) static_cast<TButton*>(c)->Click();
    TListSelectDialog* list = nullptr;
    for (HWND w = GetWindow(f.Handle(), GW_HWNDFIRST); w && !list; w = GetWindow(w, GW_HWNDNEXT))
      if (GetWindow(w, GW_OWNER) == f.Handle()) list = dynamic_cast<TListSelectDialog*>(TForm::FromHandle(w));
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->Visible());
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->GetItem(0), _(L"No files"));
    list->Hide();
    UpdateInfoStatus(L"Next backup: 9 m 58 s", L"No files");
    UpdateWindow(f.Handle());
    hvtest::SaveScreenshot(f.Handle(), L"hvwatchdog-status");
    EXPECT_EQ(f.Caption(), form.ProgVersName);
  };
  form.TrayIconMessage(WM_LBUTTONDOWN);
  EXPECT_TRUE(shown);
  EXPECT_TRUE(form.Visible());

  form.bbStop.Click();
  EXPECT_FALSE(form.Monitor.Monitoring());
}

// A stop that waits for the filters shows that it is stopping: Start and Stop are unavailable, and a
// quit asked for meanwhile (by the Quit button, by closing the window, by the tray menu) is carried
// out once the stop is done.
TEST_F(MainFormTest, AStopThatWaitsShowsItAndQuitsWhenDone) {
  TSettingsKey key(Settings);
  const struct {
    const char* Name;
    std::function<void(TfrmHvWatchdog&)> Quit;
  } ways[] = {
      {"the Quit button", [](TfrmHvWatchdog& f) { f.bbQuit.Click(); }},
      {"closing the window", [](TfrmHvWatchdog& f) { SendMessageW(f.Handle(), WM_CLOSE, 0, 0); }},
      {"the tray menu", [](TfrmHvWatchdog& f) {
         // "Quit monitoring" is the entry above the last ("Cancel").
         for (WORD k : {VK_UP, VK_UP, VK_RETURN}) hvtest::PostKey(f.Handle(), k);
         f.TrayIconMessage(MAKELPARAM(WM_RBUTTONDOWN, 0));
       }},
  };
  auto quitDuringTheStop = [&](const auto& way) {
    auto& form = Application().CreateForm<TfrmHvWatchdog>();
    form.CheckForce();
    form.bbStart.Click();
    if (!form.Monitor.Monitoring()) {
      ADD_FAILURE() << "monitoring did not start";
      return;
    }
    {
      std::lock_guard<std::mutex> g(form.Monitor.Tasks[0].FilterLock);
      TTextFilter& filter = form.Monitor.Tasks[0].MonFilter.FileFilter;
      filter.SetRegular(true);
      filter.SetMode(TFilterMode::fmInclude);
      filter.SetFilter(L"(\\w+\\s?)+\\.tmp$");
    }
    // Names the pattern gives up on, each after the whole bound.
    for (int i = 0; i < 20; ++i)
      form.Monitor.DirChangeNotify(1, waAdded, L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(i) + L".txt");
    int waits = 0;
    const auto pump = form.Monitor.ProcessMessages;
    form.Monitor.ProcessMessages = [&] {
      if (waits++ == 0) {
        EXPECT_FALSE(form.bbStart.Enabled());
        EXPECT_FALSE(form.bbStop.Enabled());
        EXPECT_EQ(form.laCount.Text(), _(L"Stopping ..."));
        if (way.Name == ways[0].Name) {
          UpdateWindow(form.Handle());
          hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-stopping");
        }
        way.Quit(form);
        EXPECT_TRUE(form.Visible()) << "closed before the stop was done";
      }
      pump();
    };
    form.bbStop.Click();
    EXPECT_GT(waits, 0);
    EXPECT_FALSE(form.Monitor.Monitoring());
    EXPECT_EQ(form.Monitor.FileCount(), 0u);
    EXPECT_FALSE(form.Visible()) << "the quit asked for during the stop was lost";
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    quitDuringTheStop(way);
    Application().Reset();
  }
}

// The message boxes of a test: answered at once, their texts kept.
struct TBoxes {
  std::vector<std::wstring> Texts;
  TBoxes() {
    TTestHooks::AnswerModal = [this](TForm& f) -> std::optional<int> {
      if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) {
        Texts.push_back(box->Message());
        return box->DlgType() == TMsgDialogType::mdtConfirm ? mrYes : mrCancel;
      }
      return mrCancel;
    };
  }
  std::wstring Last() const { return Texts.empty() ? L"" : Texts.back(); }
};

// While a stop, a quit or a session end waits for a copy in hand, no command changes the directory
// list, its checks or its names: Edit (the job no longer names the directory), a space on the check
// box, Remove and Add are refused, and their buttons are disabled.
TEST_F(MainFormTest, WhileAStopAQuitOrASessionEndWaitsTheDirectoryListStaysAsItIs) {
  TSettingsKey key(Settings);
  const std::wstring record = Tmp / L"record.txt", src2 = Tmp / L"src2", job2 = Tmp / L"second.buj";
  SetEnvironmentVariableW(L"HV_STANDIN_RECORD", record.c_str());
  CreateDirectoryW(src2.c_str(), nullptr);
  wdtest::WriteJob(job2, src2, Dest, {{L"DestMode", L"1"}});
  {
    // Compressed as it is copied, a large file of zeros (sparse, so made quickly) takes seconds.
    TFileHandle zeros(CreateFileW((Src + L"\\zeros.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(zeros);
    LARGE_INTEGER size;
    size.QuadPart = 1LL << 30;
    ASSERT_TRUE(SetFilePointerEx(zeros.Get(), size, nullptr, FILE_BEGIN) && SetEndOfFile(zeros.Get()));
  }
  TBoxes boxes;
  TCommonDialog::TestAnswer = [&](TCommonDialog& d) -> std::optional<bool> {
    dynamic_cast<TOpenDialog&>(d).FileName = job2;
    return true;
  };
  struct TReset {
    ~TReset() {
      TCommonDialog::TestAnswer = nullptr;
      SetEnvironmentVariableW(L"HV_STANDIN_RECORD", nullptr);
    }
  } reset;
  const struct {
    const char* Name;
    std::function<void(TfrmHvWatchdog&)> End;
  } endings[] = {
      {"a stop", [](TfrmHvWatchdog& f) { f.bbStop.Click(); }},
      {"a quit", [](TfrmHvWatchdog& f) { SendMessageW(f.Handle(), WM_CLOSE, 0, 0); }},
      {"a session end", [](TfrmHvWatchdog& f) {
         SendMessageW(f.Handle(), WM_QUERYENDSESSION, 0, 0);
         SendMessageW(f.Handle(), WM_ENDSESSION, TRUE, 0);
       }},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.Name);
    WriteFixture();
    DeleteFileW(record.c_str());
    auto& form = Application().CreateForm<TfrmHvWatchdog>();
    form.HvPath = hvtest::BinaryDir() + L"\\bin\\Harvane.exe";
    form.CheckForce();
    form.bbStart.Click();
    // The copy's first block is held until the wait has begun: a session end stops a copy at its
    // next block, so without the hold it may have nothing to wait for.
    struct TRelease {
      HANDLE Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
      ~TRelease() {
        SetEvent(Event);
        CloseHandle(Event);
      }
    } release;
    wdtest::THeldSource held(L"zeros.bin", 1, [&] { WaitForSingleObject(release.Event, 20000); });
    form.Monitor.Tasks[0].FileList.Add(L"zeros.bin");
    form.Monitor.InstantBackup = true;
    form.Monitor.Tick();
    // Until the copy is in hand: a session end cancels what it has not begun.
    EXPECT_TRUE(PumpUntil([&] { return held.Held(); }));
    int waits = 0;
    const auto pump = form.Monitor.ProcessMessages;
    form.Monitor.ProcessMessages = [&] {
      if (waits++ == 0) {
        form.lbDirs.SetItemIndex(0);
        form.lbDirs.OnClick();
        for (TButton* b : {&form.btnAdd, &form.btnRemove, &form.bbEdit}) EXPECT_FALSE(b->Enabled()) << WideToUtf8(b->Text());
        // Each on the first directory: Add, which would select the new one, comes last.
        wdtest::WriteJob(Job, src2, Dest, {{L"DestMode", L"1"}});
        form.bbEdit.OnClick();
        SendMessageW(form.lbDirs.Handle(), WM_CHAR, L' ', 0);
        form.btnRemove.OnClick();
        form.btnAdd.OnClick();
        SetEvent(release.Event);
      }
      pump();
    };
    ending.End(form);
    EXPECT_GT(waits, 0);
    EXPECT_EQ(form.Monitor.Tasks.Count(), 1u);
    if (form.Monitor.Tasks.Count() > 0) {
      EXPECT_EQ(form.Monitor.Tasks[0].Dir, Src);
      EXPECT_EQ(form.Monitor.Tasks[0].MonStatus, TMonTaskStatus::mtEnabled);
    }
    EXPECT_EQ(form.lbDirs.Count(), 1);
    EXPECT_TRUE(form.lbDirs.Checked(0));
    EXPECT_EQ(ReadBytes(record), "") << "the main program edited the job";
    EXPECT_TRUE(boxes.Texts.empty()) << WideToUtf8(boxes.Last());
    boxes.Texts.clear();
    Application().Reset();
  }
}

TEST_F(MainFormTest, DirectoryCommandsAreEnabledOnlyWhereTheyAct) {
  TSettingsKey key(Settings);
  TBoxes boxes;
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  ASSERT_EQ(form.lbDirs.ItemIndex(), 0);
  EXPECT_TRUE(form.btnRemove.Enabled());
  EXPECT_TRUE(form.bbEdit.Enabled());
  EXPECT_TRUE(form.bbFilter.Enabled());
  // While the directory is watched it can be neither removed nor edited; its filter can be shown.
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  EXPECT_FALSE(form.btnRemove.Enabled());
  EXPECT_FALSE(form.bbEdit.Enabled());
  EXPECT_TRUE(form.bbFilter.Enabled());
  bool filterShown = false;
  TTestHooks::OnFormShown = [&](TForm& f) { filterShown = filterShown || dynamic_cast<TShowFilterDialog*>(&f); };
  form.bbFilter.Click();
  EXPECT_TRUE(filterShown);
  form.bbStop.Click();
  EXPECT_TRUE(form.btnRemove.Enabled());
  EXPECT_TRUE(form.bbEdit.Enabled());
  // With no directory left nothing of them is enabled.
  form.btnRemove.Click();
  EXPECT_EQ(boxes.Last(), _(L"Remove selected directory from list?"));
  ASSERT_EQ(form.lbDirs.Count(), 0);
  for (TButton* b : {&form.btnRemove, &form.bbEdit, &form.bbFilter}) EXPECT_FALSE(b->Enabled());
}

// Add asks for the job in the open dialog, beginning in the folder of the shown job, and lists the
// job's directory; a cancelled dialog adds nothing.
TEST_F(MainFormTest, AddAsksForAJobAndListsItsDirectory) {
  TSettingsKey key(Settings);
  TBoxes boxes;
  const std::wstring src2 = Tmp / L"src2", job2 = Tmp / L"jobs\\second.buj";
  CreateDirectoryW(src2.c_str(), nullptr);
  CreateDirectoryW((Tmp / L"jobs").c_str(), nullptr);
  wdtest::WriteJob(job2, src2, Dest, {{L"DestMode", L"1"}});
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  std::vector<std::wstring> asked;
  std::optional<bool> answer = false;
  TCommonDialog::TestAnswer = [&](TCommonDialog& d) -> std::optional<bool> {
    auto& open = dynamic_cast<TOpenDialog&>(d);
    asked = {open.Title, open.Filter, open.InitialDir};
    if (*answer) open.FileName = job2;
    return answer;
  };
  struct TReset {
    ~TReset() { TCommonDialog::TestAnswer = nullptr; }
  } reset;
  form.btnAdd.Click();
  EXPECT_EQ(asked, (std::vector<std::wstring>{_(L"Select a backup task with the settings to be used"),
                                            SafeFormat(_(L"Backup tasks|*.%s|all|*.*"), L"buj"), Tmp.Path()}));
  EXPECT_EQ(form.lbDirs.Count(), 1);
  answer = true;
  form.btnAdd.Click();
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Last();
  ASSERT_EQ(form.Monitor.Tasks.Count(), 2u);
  EXPECT_EQ(form.Monitor.Tasks[1].BuTask, job2);
  EXPECT_EQ(form.Monitor.Tasks[1].Dir, src2);
  EXPECT_EQ(form.lbDirs.Count(), 2);
  EXPECT_EQ(form.lbDirs.ItemIndex(), 1);
}

TEST_F(MainFormTest, EditRunsTheMainProgramAndChecksTheJobAgain) {
  TSettingsKey key(Settings);
  const std::wstring record = Tmp / L"record.txt";
  SetEnvironmentVariableW(L"HV_STANDIN_RECORD", record.c_str());
  TBoxes boxes;
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.HvPath = hvtest::BinaryDir() + L"\\bin\\Harvane.exe";
  form.CheckForce();
  TMonTask& task = form.Monitor.Tasks[0];

  // The job no longer names the directory after the edit: the directory is invalid.
  const std::wstring other = Tmp / L"other";
  CreateDirectoryW(other.c_str(), nullptr);
  wdtest::WriteJob(Job, other, Dest, {{L"DestMode", L"1"}});
  form.bbEdit.Click();
  EXPECT_EQ(boxes.Last(), SafeFormat(_(L"Directory \"%s\" not specified in %s!"), Src, Job));
  EXPECT_EQ(task.MonStatus, TMonTaskStatus::mtInvalid);
  EXPECT_FALSE(form.lbDirs.Checked(0));
  EXPECT_TRUE(form.bbEdit.Enabled());
  const std::string run = ReadBytes(record);
  EXPECT_NE(run.find("Switches=edit"), std::string::npos) << run;
  EXPECT_NE(run.find("JobCodes=0"), std::string::npos) << run;

  // Edited back: read again and enabled, with the job's new compression.
  boxes.Texts.clear();
  wdtest::WriteJob(Job, Src, Dest, {{L"DestMode", L"1"}, {L"Compress", L"1"}, {L"CompressAsZip", L"1"}});
  form.bbEdit.Click();
  EXPECT_TRUE(boxes.Texts.empty()) << boxes.Last();
  EXPECT_EQ(task.MonStatus, TMonTaskStatus::mtEnabled);
  EXPECT_EQ(task.Compress, 2);
  EXPECT_TRUE(form.lbDirs.Checked(0));

  // A failing main program is reported with its result; a vanished job before it starts.
  {
    auto ini = TUnicodeIniFile::CreateForWrite(Job, false);
    ini.WriteString(L"Standin", L"ExitCode", L"2");
    ini.UpdateFile();
  }
  form.bbEdit.Click();
  EXPECT_EQ(boxes.Last(), SafeFormat(_(L"Error on executing Harvane: %s"), GetTaskResultText(2)));
  EXPECT_EQ(task.MonStatus, TMonTaskStatus::mtEnabled);
  DeleteFileW(Job.c_str());
  form.bbEdit.Click();
  EXPECT_EQ(boxes.Last(), _(L"Task not found") + L": " + Job);
  form.HvPath.clear();
  wdtest::WriteJob(Job, Src, Dest, {{L"DestMode", L"1"}});
  form.bbEdit.Click();
  EXPECT_TRUE(boxes.Last().starts_with(SafeFormat(_(L"Error on executing Harvane: %s"), L""))) << boxes.Last();
  EXPECT_TRUE(form.bbEdit.Enabled());
  SetEnvironmentVariableW(L"HV_STANDIN_RECORD", nullptr);
}

TEST_F(MainFormTest, ValuesEnteredInTheFormAreAppliedAtOnce) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  ASSERT_EQ(form.lbDirs.ItemIndex(), 0);
  // Versions to keep typed into the edit, not stepped with the arrows.
  form.edBakCount.SetText(L"3");
  EXPECT_EQ(form.Monitor.Tasks[0].RetainBak, 3);
  form.SaveSettings();
  EXPECT_EQ(TUnicodeIniFile::CreateForRead(form.IniName).ReadInteger(L"Monitor00", L"RetainBak", -1), 3);

  // While monitoring counts down the interval it started with, the interval cannot be changed.
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  const std::initializer_list<TControl*> interval{&form.cbPeriodic, &form.reInterval, &form.udInterval, &form.cbIntUnit};
  for (TControl* c : interval) EXPECT_FALSE(c->Enabled());
  form.bbStop.Click();
  for (TControl* c : interval) EXPECT_TRUE(c->Enabled());
  // Quit hides the window when the program keeps running in the background, and says so.
  EXPECT_EQ(form.bbQuit.Hint, _(L"Quit program and save settings"));
  form.cbSysTray.SetChecked(true);
  ASSERT_TRUE(form.cbSysTray.OnClick);
  form.cbSysTray.OnClick();
  EXPECT_EQ(form.bbQuit.Hint, _(L"Move program to background"));

  // Unchecked "Automatic backup every" keeps its interval disabled after a stop.
  form.cbPeriodic.SetChecked(false);
  form.cbPeriodic.OnClick();
  EXPECT_FALSE(form.reInterval.Enabled());
  form.bbStart.Click();
  form.bbStop.Click();
  EXPECT_FALSE(form.reInterval.Enabled());
  EXPECT_TRUE(form.cbPeriodic.Enabled());
}

// The window's size is stored as at 96 dpi, as the designed height it is read against.
TEST_F(MainFormTest, TheSizeIsStoredAsAt96Dpi) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  const RECT r = form.BoundsRect();
  RECT suggested{r.left, r.top, r.left + 2 * (r.right - r.left), r.top + 2 * (r.bottom - r.top)};
  SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(form.Dpi(), 192u);
  const SIZE cs = form.ClientSize();
  form.SaveSettings();
  const auto ini = TUnicodeIniFile::CreateForRead(form.IniName);
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Width", 0), MulDiv(cs.cx, 96, 192));
  EXPECT_EQ(ini.ReadInteger(L"Config", L"Height", 0), MulDiv(cs.cy, 96, 192));
}

TEST_F(MainFormTest, SettingsThatCouldNotBeReadAreNotWrittenOver) {
  TSettingsKey key(Settings);
  const std::wstring ini = Settings + L"\\" + ProgramName() + L".ini";
  const std::string stored = ReadBytes(ini);
  ASSERT_EQ(TUnicodeIniFile::CreateForRead(ini).ReadString(L"Monitor00", L"BackupTask", L""), Job);
  // Another program holds the file while the watchdog starts.
  HANDLE lock = CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  CloseHandle(lock);
  EXPECT_EQ(form.lbDirs.Count(), 0);
  form.FlushLog();
  EXPECT_NE(form.meLog.Text().find(_(L"The settings could not be read; they are not saved until the program starts again.")),
            std::wstring::npos)
      << form.meLog.Text();
  form.SaveSettings();
  EXPECT_EQ(ReadBytes(ini), stored);
}

TEST_F(MainFormTest, SavingWhileTheSettingsFileIsHeldOpenShowsTheError) {
  TSettingsKey key(Settings);
  TBoxes boxes;
  const std::wstring ini = Settings + L"\\" + ProgramName() + L".ini";
  const std::string stored = ReadBytes(ini);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  HANDLE lock = CreateFileW(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // The file cannot be read back to be rewritten: no exception ends the close half-way, a box says why.
  EXPECT_NO_THROW(form.SaveSettings());
  CloseHandle(lock);
  EXPECT_NE(boxes.Last().find(ini), std::wstring::npos) << boxes.Last();
  EXPECT_EQ(ReadBytes(ini), stored);
  form.StopMonitoring();
}

TEST_F(MainFormTest, SettingsMenuStartOnLogonSizeAndVersion) {
  TSettingsKey key(Settings);
  TBoxes boxes;
  const std::wstring link = StartupLinkName();
  ASSERT_FALSE(link.empty());
  DeleteFileW(link.c_str());
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  ASSERT_FALSE(form.pmiStartup->Checked());

  form.pmiStartup->Click();
  EXPECT_TRUE(form.pmiStartup->Checked());
  std::wstring target, args, dir, description;
  ASSERT_TRUE(ReadShellLink(link, target, args, dir, description));
  EXPECT_TRUE(SameFileName(target, ProgramFile()));
  EXPECT_EQ(args, L"/hide /force");
  EXPECT_EQ(description, form.ProgVersName);
  // A shortcut that cannot be deleted keeps the item checked and says so.
  HANDLE held = CreateFileW(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  form.pmiStartup->Click();
  CloseHandle(held);
  EXPECT_TRUE(form.pmiStartup->Checked());
  EXPECT_TRUE(boxes.Last().starts_with(_(L"Error deleting the shortcut!") + L"\r\n")) << boxes.Last();
  form.pmiStartup->Click();
  EXPECT_FALSE(form.pmiStartup->Checked());
  EXPECT_EQ(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);

  // The design's size at the form's dpi (widened where a translated text needs it), cut to the work area.
  form.SetClientSize(500, 400);
  form.pmSettings.Items(1).Click();
  const SIZE cs = form.ClientSize();
  const RECT wr = form.BoundsRect(), work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  int growth = 0;
  form.FittedBounds96(form.Dpi(), growth);
  const int width = form.Scale(736 + std::max(growth, 0));
  EXPECT_TRUE(cs.cx >= width || form.Scrolls()) << cs.cx << " < " << width;
  EXPECT_TRUE(cs.cy >= form.Scale(590) || form.Scrolls()) << cs.cy;
  EXPECT_TRUE(wr.left >= work.left && wr.top >= work.top && wr.right <= work.right && wr.bottom <= work.bottom);
  if (form.Dpi() == 96) {
    EXPECT_EQ(cs.cx, width);
  }
  UpdateWindow(form.Handle());
  hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-default-size");

  form.pmSettings.Items(4).Click();
  EXPECT_EQ(boxes.Last().rfind(ProgramVersionInfo().InternalName, 0), 0u) << boxes.Last();
  EXPECT_NE(boxes.Last().find(form.ProgVersDate), std::wstring::npos);
}

// The places of the form's controls (each within its parent), the form scrolled to its origin.
std::vector<RECT> Places(TForm& form) {
  form.ScrollContent(-SHRT_MAX, -SHRT_MAX);
  std::vector<RECT> places;
  for (const TControl* c : form.Controls()) places.push_back(c->BoundsRect());
  return places;
}

std::string Describe(const RECT& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

// The window opens at the client size the settings keep (as at 96 dpi, in the look's dpi), never
// below the laid-out size unless it scrolls, and kept in the work area.
void ExpectTheStoredSize(TfrmHvWatchdog& form, SIZE stored96) {
  // The layout as made for the texts the window was created with.
  int growth = 0;
  form.FittedBounds96(form.Dpi(), growth);
  const SIZE least{form.Scale(736 + std::max(growth, 0)), form.Scale(590)};
  form.CheckForce();
  Application().ProcessMessages();
  const RECT wr = form.BoundsRect(), work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  RECT within{};
  IntersectRect(&within, &wr, &work);
  EXPECT_TRUE(EqualRect(&within, &wr)) << Describe(wr) << " outside the work area " << Describe(work);
  const SIZE cs = form.ClientSize(), frame{(wr.right - wr.left) - cs.cx, (wr.bottom - wr.top) - cs.cy};
  const SIZE room{work.right - work.left - frame.cx, work.bottom - work.top - frame.cy};
  if (form.Scrolls()) {
    // Only a layout larger than the work area scrolls, and then the window keeps within it.
    EXPECT_TRUE(least.cx > room.cx || least.cy > room.cy);
  } else {
    EXPECT_EQ(cs.cx, std::clamp<LONG>(form.Scale(stored96.cx), least.cx, room.cx));
    EXPECT_EQ(cs.cy, std::clamp<LONG>(form.Scale(stored96.cy), least.cy, room.cy));
  }
}

// The settings menu opens at its button, by keyboard with the pointer elsewhere as by a click: below the
// button, or above it where the screen has no room below; never over it, and on the screen.
TEST_F(MainFormTest, TheMenuOpensAtItsButton) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  ASSERT_TRUE(form.Visible());
  struct TRow {
    const char* Name;
    bool AtBottom;  // the button just above the bottom of the work area
    bool Keyboard;
  };
  const TRow rows[] = {
      {"Space, the pointer elsewhere", false, true},
      {"a click", false, false},
      {"Space at the bottom of the screen", true, true},
      {"a click at the bottom of the screen", true, false},
  };
  for (const TRow& row : rows) {
    const RECT work = WorkAreaAt({form.Left() + 10, form.Top() + 10});
    form.SetPos(work.left + 10, work.top + 10);
    if (row.AtBottom) {
      RECT b{};
      GetWindowRect(form.bbMenu.Handle(), &b);
      form.SetPos(form.Left(), form.Top() + work.bottom - 4 - b.bottom);
    }
    SetForegroundWindow(form.Handle());
    for (int i = 0; i < 10; ++i) {
      Application().ProcessMessages();
      Sleep(20);
    }
    RECT button{}, menu{};
    GetWindowRect(form.bbMenu.Handle(), &button);
    bool seen = false;
    TTimer look;  // runs in the menu's own loop
    look.SetInterval(100);
    look.OnTimer = [&] {
      HWND m = FindWindowW(L"#32768", nullptr);
      if (!m || !IsWindowVisible(m)) return;
      look.SetEnabled(false);
      GetWindowRect(m, &menu);
      seen = true;
      EndMenu();
    };
    look.SetEnabled(true);
    if (row.Keyboard) {
      SetCursorPos(work.left + 2, work.top + 2);
      SetFocus(form.bbMenu.Handle());
      hvtest::PressKey(VK_SPACE);
    } else {
      hvtest::MouseClick(form.bbMenu.Handle(), {5, 5});
    }
    PumpUntil([&] { return seen; }, 10000);
    look.SetEnabled(false);
    ASSERT_TRUE(seen) << row.Name << ": no menu opened";
    const bool below = menu.top >= button.bottom - 1 && menu.top <= button.bottom + 2;
    const bool above = menu.bottom <= button.top + 1 && menu.bottom >= button.top - 2;
    const bool side = menu.left < button.right && menu.right > button.left;
    EXPECT_TRUE((below || above) && side) << row.Name << ": the menu at (" << menu.left << "," << menu.top << ")-("
                                          << menu.right << "," << menu.bottom << "), the button at (" << button.left
                                          << "," << button.top << ")-(" << button.right << "," << button.bottom << ")";
    EXPECT_EQ(above, row.AtBottom) << row.Name;
    EXPECT_TRUE(menu.left >= work.left && menu.top >= work.top && menu.right <= work.right && menu.bottom <= work.bottom)
        << row.Name << ": the menu leaves the work area";
  }
}

TEST_F(MainFormTest, TheWindowOpensAtTheSizeTheSettingsKeep) {
  const struct {
    const char* Name;
    int Width, Height;
  } cases[] = {{"larger", 800, 640}, {"smaller than the layout", 600, 400}, {"larger than the screen", 5000, 4000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TMonTaskList tasks;
    tasks.Add(std::make_unique<TMonTask>(Job, Src));
    TWdSettings stored;
    stored.Width = c.Width;
    stored.Height = c.Height;
    WriteWdSettings(Settings + L"\\" + ProgramName() + L".ini", stored, tasks, L"HvWatchdog", L"1");
    TSettingsKey key(Settings);
    auto& form = Application().CreateForm<TfrmHvWatchdog>();
    // At the look's dpi from the start, as on a monitor of that dpi (as a run with the dpi set in the
    // registry starts).
    hvtest::ApplyTestDpi(form);
    if (form.Dpi() == hvtest::TestLook().Dpi)
      ExpectTheStoredSize(form, {c.Width, c.Height});
    else
      ADD_FAILURE() << "at " << form.Dpi() << " dpi, not at the look's";
    Application().Reset();
  }
}

// Made larger by a known amount, the window gives the room to the list (and its settings group
// beside it), which widens, and to the log box, which widens and grows; the job's column and the
// buttons beside the groups move right, the log's buttons and "Write log to file" move to the bottom
// right; every other control keeps its place, nothing overlaps, no text is cut. Back at the default
// size every control is where it was, and the window is not made smaller than that. Where the work
// area is too small for the larger window (192 dpi here), its content grows and scrolls. A window
// grown at 96 dpi keeps its layout when it moves to 192 dpi.
TEST_F(MainFormTest, TheListAndTheLogBoxTakeTheRoomOfALargerWindow) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  Application().ProcessMessages();
  ASSERT_EQ(form.Dpi(), hvtest::TestLook().Dpi);
  enum : unsigned { kRight = 1, kDown = 2, kWider = 4, kTaller = 8 };
  const std::vector<std::pair<const TControl*, unsigned>> follows = {
      {&form.lbDirs, kWider},       {&form.gbSettings, kWider},   {&form.meLog, kWider | kTaller},
      {&form.laTask, kRight},       {&form.edTask, kRight},       {&form.bbEdit, kRight},
      {&form.laDest, kRight},       {&form.edBuDest, kRight},     {&form.laBuMethod, kRight},
      {&form.laCompress, kRight},   {&form.bbFilter, kRight},     {&form.laRetainBak, kRight},
      {&form.edBakCount, kRight},   {&form.udBakCount, kRight},   {&form.btnAdd, kRight},
      {&form.btnRemove, kRight},    {&form.gbNext, kRight},       {&form.bbStart, kRight},
      {&form.bbStop, kRight},       {&form.bbMenu, kRight},       {&form.bbQuit, kRight},
      {&form.cbWriteLog, kRight | kDown}, {&form.bbShowLog, kRight | kDown}, {&form.bbCopy, kRight | kDown},
      {&form.bbClear, kRight | kDown},
  };
  auto expectFollows = [&](const std::vector<RECT>& designed, const std::vector<RECT>& grown, SIZE room) {
    for (size_t i = 0; i < form.Controls().size(); ++i) {
      const TControl* c = form.Controls()[i];
      unsigned how = 0;
      for (const auto& [f, h] : follows)
        if (f == c) how = h;
      RECT want = designed[i];
      if (how & kRight) OffsetRect(&want, room.cx, 0);
      if (how & kDown) OffsetRect(&want, 0, room.cy);
      if (how & kWider) want.right += room.cx;
      if (how & kTaller) want.bottom += room.cy;
      EXPECT_TRUE(EqualRect(&grown[i], &want))
          << WideToUtf8(hvtest::WindowLabel(c->Handle())) << " at " << Describe(grown[i]) << ", not " << Describe(want);
    }
  };
  auto expectNoFaults = [&] {
    EXPECT_TRUE(hvtest::ShownAsPainted(form.Handle()));
    for (const std::wstring& fault : hvtest::LayoutFaults(form)) ADD_FAILURE() << WideToUtf8(fault);
  };
  // As a drag of the frame where the work area holds the larger window; else as "Reset window to
  // default size" sizes it, the content scrolling.
  auto resize = [&](SIZE client) {
    const RECT wr = form.BoundsRect(), work = WorkAreaAt({wr.left, wr.top});
    const SIZE cs = form.ClientSize();
    if (!form.Scrolls() && wr.right + client.cx - cs.cx <= work.right && wr.bottom + client.cy - cs.cy <= work.bottom)
      form.SetClientSize(client.cx, client.cy);
    else
      form.SetClientSizeInWorkArea(client.cx, client.cy);
  };
  auto defaultSize = [&] {
    form.pmSettings.Items(1).Click();
    const std::vector<RECT> designed = Places(form);
    // "Write log to file": its caption and 30 px wide, right-aligned 8 px before "Show log".
    const RECT box = form.cbWriteLog.BoundsRect(), show = form.bbShowLog.BoundsRect();
    EXPECT_NEAR(box.right - box.left, TextWidth(form.cbWriteLog.Handle(), form.cbWriteLog.Text()) + form.Scale(30), 1);
    EXPECT_NEAR(show.left - box.right, form.Scale(8), 1);
    return designed;
  };
  auto laidOut = [&] {
    int growth = 0;
    form.FittedBounds96(form.Dpi(), growth);
    return SIZE{form.Scale(736 + std::max(growth, 0)), form.Scale(590)};
  };

  const std::vector<RECT> designed = defaultSize();
  const SIZE room{form.Scale(120), form.Scale(90)}, base = laidOut();
  resize({base.cx + room.cx, base.cy + room.cy});
  expectFollows(designed, Places(form), room);
  expectNoFaults();
  hvtest::Shot(form, L"hvwatchdog-main-grown");
  hvtest::Shot(form, L"hvwatchdog-main-grown-dark", true);
  if (form.Scrolls()) {
    form.ScrollContent(SHRT_MAX, SHRT_MAX);
    UpdateWindow(form.Handle());
    hvtest::Shot(form, L"hvwatchdog-main-grown-end");
  }
  const std::vector<RECT> back = defaultSize();
  for (size_t i = 0; i < back.size(); ++i)
    EXPECT_TRUE(EqualRect(&back[i], &designed[i])) << WideToUtf8(hvtest::WindowLabel(form.Controls()[i]->Handle()));
  if (!form.Scrolls()) {
    const SIZE cs = form.ClientSize();
    form.SetClientSize(cs.cx - form.Scale(100), cs.cy - form.Scale(100));
    EXPECT_EQ(form.ClientSize().cx, cs.cx);
    EXPECT_EQ(form.ClientSize().cy, cs.cy);
    // A drag of the frame stops there too (the layout would widen a narrower window again, and the
    // window would jump while the user drags).
    const RECT wr = form.BoundsRect();
    MINMAXINFO mmi{};
    SendMessageW(form.Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    EXPECT_EQ(mmi.ptMinTrackSize.x, wr.right - wr.left);
    EXPECT_EQ(mmi.ptMinTrackSize.y, wr.bottom - wr.top);
  }
  if (form.Dpi() != 96) return;

  // Grown at 96 dpi, then on a monitor at 192 dpi (the rectangle as Windows suggests it).
  resize({base.cx + room.cx, base.cy + room.cy});
  const RECT wr = form.BoundsRect();
  const SIZE cs = form.ClientSize();
  RECT suggested{wr.left, wr.top, wr.left + 2 * cs.cx + (wr.right - wr.left - cs.cx),
                 wr.top + 2 * cs.cy + (wr.bottom - wr.top - cs.cy)};
  SendMessageW(form.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  ASSERT_EQ(form.Dpi(), 192u);
  const std::vector<RECT> moved = Places(form);
  expectNoFaults();
  hvtest::Shot(form, L"hvwatchdog-main-grown-192");
  hvtest::Shot(form, L"hvwatchdog-main-grown-192-dark", true);
  form.ScrollContent(SHRT_MAX, SHRT_MAX);
  UpdateWindow(form.Handle());
  hvtest::Shot(form, L"hvwatchdog-main-grown-192-end");
  // Its content is the client area at twice the size, of which the layout at 192 dpi (its texts
  // measured anew) takes what it needs.
  const SIZE room192{2 * cs.cx - laidOut().cx, 2 * cs.cy - laidOut().cy};
  expectFollows(defaultSize(), moved, room192);
}

// The layout at a size is the one the window opened with at that size, whatever it showed and went
// through since: the selected task's texts (longer in German) are set after the first layout.
TEST_F(MainFormTest, ALayoutDependsOnlyOnTheSizeNotOnWhatTheWindowWentThrough) {
  TSettingsKey key(Settings);
  const std::wstring domain = DefaultTextDomain();
  SetDefaultTextDomain(L"HvWatchdog");
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  Application().ProcessMessages();
  const HWND wnd = form.Handle();
  const SIZE opened = form.ClientSize();
  const std::vector<RECT> first = Places(form);
  const struct {
    const char* Name;
    std::function<void()> Change;
  } steps[] = {
      {"maximised and restored",
       [&] {
         ShowWindow(wnd, SW_MAXIMIZE);
         ShowWindow(wnd, SW_RESTORE);
       }},
      {"grown and made its size again",
       [&] {
         form.SetClientSize(opened.cx + form.Scale(200), opened.cy + form.Scale(150));
         form.SetClientSize(opened.cx, opened.cy);
       }},
      {"its task shown again, maximised and restored",
       [&] {
         form.lbDirs.SetItemIndex(0);
         form.lbDirs.OnClick();
         ShowWindow(wnd, SW_MAXIMIZE);
         ShowWindow(wnd, SW_RESTORE);
       }},
  };
  for (const auto& step : steps) {
    step.Change();
    Application().ProcessMessages();
    EXPECT_EQ(form.ClientSize().cx, opened.cx) << step.Name;
    const std::vector<RECT> now = Places(form);
    for (size_t i = 0; i < now.size(); ++i)
      EXPECT_TRUE(EqualRect(&now[i], &first[i]))
          << step.Name << ": " << WideToUtf8(hvtest::WindowLabel(form.Controls()[i]->Handle())) << " at "
          << Describe(now[i]) << ", opened at " << Describe(first[i]);
  }
  ClearCatalogs();
  SetDefaultTextDomain(domain);
}

// After each change of its size the screen shows every control where it now is, as a fresh paint of
// the window does: made 1200x900 by SetWindowPos, maximised, restored and reset to its default size.
TEST_F(MainFormTest, EverySizeChangeLeavesTheWindowWhollyDrawn) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.lbDirs.SetItemIndex(0);
  form.lbDirs.OnClick();
  for (int i = 0; i < 3; ++i) form.Monitor.AddLogLine(L"line " + std::to_wstring(i));
  const HWND wnd = form.Handle();
  const struct {
    const char* Name;
    const wchar_t* Shot;
    std::function<void()> Change;
  } steps[] = {
      {"SetWindowPos 1200x900", L"hvwatchdog-main-1200x900",
       [&] { SetWindowPos(wnd, nullptr, 0, 0, 1200, 900, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE); }},
      {"maximised", L"hvwatchdog-main-maximised", [&] { ShowWindow(wnd, SW_MAXIMIZE); }},
      {"restored", L"hvwatchdog-main-restored", [&] { ShowWindow(wnd, SW_RESTORE); }},
      {"maximised again", L"hvwatchdog-main-maximised", [&] { ShowWindow(wnd, SW_MAXIMIZE); }},
      {"reset to the default size", L"hvwatchdog-main-reset", [&] { form.pmSettings.Items(1).Click(); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    Application().ProcessMessages();
    const hvtest::TUnpainted u = hvtest::Unpainted(wnd);
    EXPECT_EQ(u.Pixels, 0) << u.Text();
    if (&step == &steps[std::size(steps) - 1])
      EXPECT_FALSE(IsZoomed(wnd)) << "a window of the default size shown as maximised";
    // A dark look saves a light one beside it, which repaints: taken after the screen was read.
    EXPECT_TRUE(hvtest::SaveScreenshot(wnd, step.Shot));
  }
  form.Close();
}

// "Show log" asks for the watchdog's logs in the log folder (the list shows what the name box
// asks for) and shows the chosen one in the viewer over the main form; cancelling shows nothing.
TEST_F(MainFormTest, ShowLogAsksForTheLogAndShowsItInTheViewer) {
  TSettingsKey key(Settings);
  const std::wstring logs = Tmp / L"logs";
  CreateDirectoryW(logs.c_str(), nullptr);
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Settings + L"\\Harvane.ini", false);
    ini.WriteString(L"Config", L"ProtDir", logs);
    ini.WriteString(L"Printer", L"Printer", L"Office");
    ini.UpdateFile();
  }
  const std::wstring log = logs + L"\\HvWatchdog 2026-12-01.log";
  ASSERT_TRUE(WriteBytes(log, "Harvane - run\r\n  *** copy failed\r\n"));
  std::vector<std::wstring> asked;
  bool choose = false;
  TCommonDialog::TestAnswer = [&](TCommonDialog& d) -> std::optional<bool> {
    auto* open = dynamic_cast<TOpenDialog*>(&d);
    if (!open) return false;
    asked = {open->Title, open->InitialDir, open->FileName, open->DefaultExt, open->Filter};
    EXPECT_TRUE(open->Options & ofFileMustExist);
    if (choose) open->FileName = log;
    return choose;
  };
  std::wstring viewed, title, printer;
  RECT viewer{};
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (auto* v = dynamic_cast<TShowTextDialog*>(&f)) {
      viewer = v->BoundsRect();
      viewed = v->TextName();
      title = v->Title();
      printer = v->PrinterSettings.PrtName;
      EXPECT_TRUE(v->Modal());
      EXPECT_TRUE(v->NextErrBtn.Visible());
      EXPECT_FALSE(v->DeleteBtn.Visible());
      hvtest::SaveScreenshot(v->Handle(), L"hvwatchdog-show-log");
      v->ModalResult = mrCancel;
    }
  };
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  EXPECT_EQ(form.LogDir, logs);
  // Away from the screen's top-left corner.
  const RECT work = WorkAreaAt({form.Left(), form.Top()});
  form.SetPos(work.right - form.Width(), work.bottom - form.Height());
  form.bbShowLog.Click();  // cancelled
  EXPECT_EQ(asked, (std::vector<std::wstring>{_(L"Select log file"), logs, L"HvWatchdog*.log", L"log",
                                             SafeFormat(_(L"Watchdog logs|%s|all|*.*"), L"HvWatchdog*.log")}));
  EXPECT_TRUE(viewed.empty());
  choose = true;
  TPrintDialog::TestPrinters = [] { return std::vector<std::wstring>{L"Default Laser", L"Office"}; };
  form.bbShowLog.Click();
  TPrintDialog::TestPrinters = nullptr;
  TCommonDialog::TestAnswer = nullptr;
  EXPECT_EQ(viewed, log);
  EXPECT_EQ(title, form.ProgVersName);
  EXPECT_EQ(printer, L"Office");  // the main program's printer settings
  const RECT main = form.BoundsRect();
  const POINT centre{(viewer.left + viewer.right) / 2, (viewer.top + viewer.bottom) / 2};
  EXPECT_TRUE(PtInRect(&main, centre)) << "viewer at " << viewer.left << "," << viewer.top << ", main form at "
                                       << main.left << "," << main.top;
  form.Close();
}

// A drive letter that names no drive here.
std::wstring MissingDrive() {
  for (wchar_t d = L'Q'; d <= L'Y'; ++d) {
    const std::wstring root = std::wstring(1, d) + L":\\";
    if (GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR) return root;
  }
  return L"";
}

// The edits the log box gets, counted by a hook on the thread's sent messages.
struct TEditCount {
  static inline HWND Box = nullptr;
  static inline size_t Edits = 0;
  HHOOK Hook;
  explicit TEditCount(HWND box) {
    Box = box;
    Edits = 0;
    Hook = SetWindowsHookExW(WH_CALLWNDPROC, Proc, nullptr, GetCurrentThreadId());
  }
  ~TEditCount() { UnhookWindowsHookEx(Hook); }
  static LRESULT CALLBACK Proc(int code, WPARAM wp, LPARAM lp) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lp);
    if (code == HC_ACTION && m->hwnd == Box && (m->message == EM_REPLACESEL || m->message == WM_SETTEXT)) ++Edits;
    return CallNextHookEx(nullptr, code, wp, lp);
  }
};

// A watchdog left running: far more lines than the box keeps, a run's lines at a time with the
// message loop between. The box shows the newest lines in order and nothing else, and a run's
// batch makes as many edits on as much text after 1,000 lines as after 5,000.
TEST_F(MainFormTest, TheLogBoxKeepsABoundedTailUpdatedOncePerBatch) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.FlushLog();
  form.bbClear.Click();
  TEditCount count(form.meLog.Handle());
  ASSERT_NE(count.Hook, nullptr);
  auto line = [](size_t i) { return L"   => 01: C:\\Data\\file" + std::to_wstring(100000 + i) + L".txt => D:\\Backup\\ (job.buj)"; };
  size_t logged = 0;
  struct TCost {
    size_t edits, length;
    bool operator==(const TCost&) const = default;
  };
  auto batch = [&] {
    TEditCount::Edits = 0;
    for (int i = 0; i < 150; ++i) form.Monitor.AddLogLine(line(logged++));
    EXPECT_EQ(TEditCount::Edits, 0u) << "the box changes only from the message loop";
    EXPECT_TRUE(PumpUntil([&] { return TEditCount::Edits > 0; }));
    const TCost c{TEditCount::Edits, static_cast<size_t>(GetWindowTextLengthW(form.meLog.Handle()))};
    return c;
  };
  while (logged < 1000) batch();
  const TCost early = batch();
  while (logged < 5000) batch();
  const TCost late = batch();
  EXPECT_EQ(early, late);
  EXPECT_LE(late.edits, 2u);
  std::wstring tail;
  for (size_t i = logged - kLogBoxLines; i < logged; ++i) tail += (tail.empty() ? L"" : L"\r\n") + line(i);
  EXPECT_TRUE(form.meLog.Text() == tail) << form.meLog.Text().substr(0, 200);
  UpdateWindow(form.Handle());
  hvtest::SaveScreenshot(form.Handle(), L"hvwatchdog-log-tail");
  // Copy takes the box as it shows, with the lines still queued.
  form.Monitor.AddLogLine(L"last");
  form.bbCopy.Click();
  std::wstring copied;
  ASSERT_TRUE(GetClipboardText(copied));
  ASSERT_GT(copied.size(), 6u);
  EXPECT_EQ(copied.substr(copied.size() - 6), L"\r\nlast");
  form.bbClear.Click();
  EXPECT_EQ(form.meLog.Text(), L"");
}

// Lines far wider than the log box: after every kind of batch the box shows its newest line from
// the line's start (the time and directory), not scrolled sideways to the end of that line. The caret
// stays at the end of the text, as before.
TEST_F(MainFormTest, NewLinesKeepTheLogBoxAtTheStartOfTheLines) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  Application().ProcessMessages();
  ASSERT_EQ(form.Dpi(), hvtest::TestLook().Dpi);
  form.FlushLog();
  form.bbClear.Click();
  const HWND box = form.meLog.Handle();
  auto line = [](size_t i) {
    return L"12:00:00   => 01: C:\\WdSource\\quarterly budget review " + std::wstring(200, L'x') + std::to_wstring(i) +
           L".txt => C:\\WdDest\\ (wd-regex.buj)";
  };
  const struct {
    const char* why;
    size_t lines;
  } batches[] = {
      {"the first batch sets the text", 3},
      {"a batch is appended", 5},
      {"a batch pushes the oldest lines out", kLogBoxLines - 5},
  };
  size_t logged = 0;
  for (const auto& b : batches) {
    for (size_t i = 0; i < b.lines; ++i) form.Monitor.AddLogLine(line(logged++));
    form.FlushLog();
    const int last = form.meLog.LineCount() - 1;
    EXPECT_EQ(form.meLog.Line(last), line(logged - 1)) << b.why;
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_POS;
    EXPECT_TRUE(GetScrollInfo(box, SB_HORZ, &si)) << b.why;
    EXPECT_EQ(si.nPos, 0) << b.why;
    // The newest line is in view, its first character in the box's first column.
    RECT text{};
    SendMessageW(box, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&text));
    const LRESULT at = SendMessageW(box, EM_POSFROMCHAR, static_cast<WPARAM>(form.meLog.LineIndex(last)), 0);
    const int x = static_cast<short>(LOWORD(at)), y = static_cast<short>(HIWORD(at));
    EXPECT_TRUE(y >= text.top && y < text.bottom) << b.why << ": newest line at y " << y;
    EXPECT_EQ(x, text.left) << b.why;
    const LRESULT hit = SendMessageW(box, EM_CHARFROMPOS, 0, MAKELPARAM(text.left + 1, y + 1));
    EXPECT_EQ(HIWORD(hit), last) << b.why;
    // The character index comes in 16 bits.
    EXPECT_EQ(static_cast<WORD>(LOWORD(hit) - form.meLog.LineIndex(last)), 0) << b.why << ": first visible column";
    EXPECT_EQ(form.meLog.SelStart(), GetWindowTextLengthW(box)) << b.why;
    EXPECT_EQ(form.meLog.SelLength(), 0) << b.why;
    // The screen shows the box as a fresh paint does (its left margin too).
    const hvtest::TUnpainted u = hvtest::Unpainted(box);
    EXPECT_EQ(u.Pixels, 0) << b.why << ": " << u.Text();
  }
  form.bbClear.Click();
  const hvtest::TUnpainted cleared = hvtest::Unpainted(box);
  EXPECT_EQ(cleared.Pixels, 0) << "cleared: " << cleared.Text();
  for (size_t i = 0; i < 3; ++i) form.Monitor.AddLogLine(line(logged++));
  form.FlushLog();
  UpdateWindow(form.Handle());
  hvtest::Shot(form, L"hvwatchdog-log-long-lines");
  hvtest::Shot(form, L"hvwatchdog-log-long-lines-dark", true);
}

TEST_F(MainFormTest, UnavailableDestinationIsNoticed) {
  const std::wstring drive = MissingDrive();
  ASSERT_FALSE(drive.empty());
  wdtest::WriteJob(Job, Src, drive + L"Backup", {{L"DestMode", L"1"}}, {{L"BackupMode", L"1"}});
  TSettingsKey key(Settings);
  TBoxes boxes;
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.CheckForce();
  form.bbStart.Click();
  ASSERT_TRUE(form.Monitor.Monitoring());
  WriteBytes(Src + L"\\notes.txt", "kept pending");
  ASSERT_TRUE(PumpUntil([&] { return form.Monitor.FileCount() == 1; }));

  // A requested run notices the first failure.
  form.Monitor.InstantBackup = true;
  form.tmBackupTimer();
  TfrmShowHint* hint = HintWindow();
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(hint->Visible());
  EXPECT_EQ(hint->stInfo.Text(), DestinationNoticeText(form.Monitor.Tasks, 0));
  EXPECT_NE(hint->stInfo.Text().find(drive + L"Backup\\"), std::wstring::npos);
  EXPECT_EQ(hint->Caption(), form.Caption());
  hint->btClose.Click();

  // Scheduled runs only after more than three failures in a row; the file stays pending.
  for (int run = 2; run <= 4; ++run) {
    form.Monitor.TimeCount = 1;
    form.tmBackupTimer();
    EXPECT_EQ(form.Monitor.Tasks[0].ErrCount, run);
    EXPECT_EQ(hint->Visible(), run == 4) << run;
  }
  EXPECT_NE(hint->stInfo.Text().find(SafeFormat(_(L"This was the case with the last %u backups."), 4u)), std::wstring::npos)
      << hint->stInfo.Text();
  EXPECT_EQ(form.Monitor.FileCount(), 1u);
  form.StopMonitoring();
}

TEST_F(MainFormTest, ForcedStartIntoTheTrayShowsTheStartScreenForAWhile) {
  TSettingsKey key(Settings);
  auto& form = Application().CreateForm<TfrmHvWatchdog>();
  form.Force = true;
  form.cbSysTray.SetChecked(true);
  EXPECT_FALSE(form.CheckForce());
  ASSERT_NE(form.StartScreen, nullptr);
  EXPECT_TRUE(form.StartScreen->Visible());
  EXPECT_FALSE(form.Visible());
  EXPECT_TRUE(form.TrayIconShown());
  EXPECT_TRUE(form.Monitor.Monitoring());
  EXPECT_TRUE(PumpUntil([&] { return form.StartScreen == nullptr; }));

  // A restarted shell has lost the icon: "TaskbarCreated" adds it again.
  ASSERT_TRUE(RemoveTrayIcon(form.Handle(), 2));
  SendMessageW(form.Handle(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(ModifyTrayIcon(form.Handle(), 2, nullptr, L"still there"));
  // A notice comes from the icon that is there: adding the icon again would fail.
  EXPECT_FALSE(AddTrayIconEx(form.Handle(), 2, 0, nullptr, nullptr, form.ProgVersName, L"notice", L"", false));
  EXPECT_TRUE(ShowTrayBalloon(form.Handle(), 2, form.ProgVersName, L"notice", false));
  EXPECT_EQ(TrayTipText(std::wstring(300, L'x')).size(), 127u);
  form.StopMonitoring();
}

}  // namespace
}  // namespace hv
