// The list of the program's scheduled tasks, driven against the stand-in service.
#include "unattended/SelSchedTaskDlg.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "base/app/ShowMessageDlg.h"
#include "standin/TaskServiceStandin.h"
#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"

namespace hv {
namespace {

using test::TStandinPlatform;

// Each test runs inside a COM apartment, with the task platform routed to Standin through Platform
// and an initialised TWinTaskScheduler.
class SelSchedTaskDlgTest : public hvtest::GuiTest {
 protected:
  void SetUp() override {
    // COM is entered before the base SetUp and left after the base TearDown, so it spans every
    // window of the test.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    GuiTest::SetUp();
    // The platform must be set before Init, which has to return S_OK for the scheduler to be
    // usable.
    SetTaskPlatform(&Platform);
    Scheduler = std::make_unique<TWinTaskScheduler>();
    ASSERT_EQ(Scheduler->Init(), S_OK);
  }
  void TearDown() override {
    // Teardown runs in reverse: the scheduler is released before the platform it uses is unset.
    Scheduler.reset();
    SetTaskPlatform(nullptr);
    GuiTest::TearDown();
    CoUninitialize();
  }
  // Registers a task with one exec action; a daily task also gets a weekly trigger, so it has two
  // triggers and the others have one.
  void AddTask(const wchar_t* name, const wchar_t* program, TWinTaskTriggerType trigger = TWinTaskTriggerType::ttDaily) {
    auto t = Scheduler->NewTask();
    t->SetLogonType(TLogonType::ltToken);
    t->SetDescription(L"This task was created by Harvane");
    t->SetAuthor(L"tester");
    TWinTaskAction& a = t->NewAction(TWinTaskActionType::taExec);
    // Across tests the program path varies in quotes, folder and case; the list must still match
    // each of them to the program name.
    a.SetApplicationPath(program);
    a.SetArguments(L"Default /force /startapp:scheduler /hide");
    a.SetWorkingDirectory(L"C:\\Users\\tester\\AppData\\Roaming\\Harvane6\\Mail backup jobs\\Thunderbird");
    t->NewTrigger(trigger);
    if (trigger == TWinTaskTriggerType::ttDaily) t->NewTrigger(TWinTaskTriggerType::ttWeekly).SetDaysOfWeek(2 | 32);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(name, *t, L"", L""), 0);
  }
  // Pumps messages until done() holds (at most half a minute).
  template <class F>
  bool WaitFor(F done) {
    // Polls done every 10 ms while pumping messages; after 30 s it checks once more, so a change
    // that lands at the last moment still counts.
    for (DWORD start = GetTickCount(); GetTickCount() - start < 30000;) {
      if (done()) return true;
      Application().ProcessMessages();
      Sleep(10);
    }
    return done();
  }

  // Standin is declared before Platform, which is built from it, because members are constructed
  // in declaration order.
  test::TTaskServiceStandin Standin;
  TStandinPlatform Platform{Standin};
  std::unique_ptr<TWinTaskScheduler> Scheduler;
};

TEST_F(SelSchedTaskDlgTest, ListsTheProgramsTasksAndPicksOne) {
  AddTask(L"Quillback-Work", L"\"C:\\Program Files\\Harvane\\QlBackup.exe\"");
  AddTask(L"Quillback-Default", L"C:\\Program Files\\Harvane\\QlBackup.exe", TWinTaskTriggerType::ttLogon);
  AddTask(L"Foreign", L"C:\\Tools\\Other.exe");
  AddTask(L"Quillback-Failed", L"C:\\Harvane\\QLBACKUP.EXE");
  // Runs the task at folder index 3 and records a finished run with result 1 for the Failed task;
  // the checks below find row 2 running and a result hint on the Failed row.
  Scheduler->TaskFolder()->Tasks(3).Run();
  Standin.FinishRun(L"\\Quillback-Failed", 1);
  // -1 marks nothing picked; SelectScheduledTask writes the picked task index and trigger index
  // here.
  int task = -1, trigger = -1;
  std::vector<std::wstring> names, next;
  TTestHooks::OnFormShown = [&](TForm& f) {
    // The hook expects the list to be the form shown; a reference cast throws for any other form.
    auto& d = dynamic_cast<TSelectSchedTaskDialog&>(f);
    for (int i = 0; i < d.lvTasks.Count(); ++i) {
      names.push_back(d.lvTasks.ItemText(i));
      // Column 3 holds the next-run text; column 2 holds the last result, and column 1 the status,
      // as the other tests read them.
      next.push_back(d.lvTasks.ItemText(i, 3));
    }
    EXPECT_EQ(d.lvTasks.ItemText(0, 2), _(L"Not yet run"));
    // Rows are sorted by name, so row 0 is the logon task, and lbTriggers shows its single
    // trigger.
    EXPECT_EQ(d.lbTriggers.Count(), 1);  // the logon task is first by name
    EXPECT_EQ(d.edParameters.Text(), L"Default /force /startapp:scheduler /hide");
    // The working folder does not fit its field, so the field shows it shortened and keeps the
    // full path as Hint.
    EXPECT_FALSE(d.edWorkDir.Hint.empty());  // shortened: the hint holds it whole
    // F11: the whole text of a shortened field, else the field's label
    std::wstring shown;
    // OnShowHint catches the text that F11 shows, for each field in turn.
    Application().OnShowHint = [&shown](const std::wstring& h) { shown = h; };
    struct TF11 {
      TControl* Control;
      std::wstring Text;
    };
    for (const TF11& c : {TF11{&d.edWorkDir, d.edWorkDir.Hint}, TF11{&d.edCreator, DGetText(L"Units", L"Creator:")}}) {
      c.Control->SetFocus();
      // Posted rather than sent, so the key goes through the message loop as a real press would;
      // ProcessMessages delivers it before the check.
      PostMessageW(c.Control->Handle(), WM_KEYDOWN, VK_F11, 0);
      Application().ProcessMessages();
      EXPECT_EQ(shown, c.Text);
    }
    Application().OnShowHint = nullptr;
    EXPECT_EQ(d.edWorkDir.Hint, L"C:\\Users\\tester\\AppData\\Roaming\\Harvane6\\Mail backup jobs\\Thunderbird");
    hvtest::SaveScreenshot(f.Handle(), L"unattended_tasklist");
    // the result hint shows over the icon of the failed run only
    auto hover = [&](int row) {
      RECT icon{};
      ListView_GetItemRect(d.lvTasks.Handle(), row, &icon, LVIR_ICON);
      SendMessageW(d.lvTasks.Handle(), WM_MOUSEMOVE, 0, MAKELPARAM((icon.left + icon.right) / 2, (icon.top + icon.bottom) / 2));
      return d.ShownResultHint();
    };
    // Row 1 is the Failed task in name order, so its hint is the text for result 1.
    EXPECT_EQ(hover(1), ResultHintText(1));
    EXPECT_TRUE(IsWindowVisible(d.ResultHintWindow()));
    hvtest::SaveScreenshot(d.ResultHintWindow(), L"unattended_tasklist_result_hint");
    EXPECT_EQ(hover(0), L"");  // never run: no error
    EXPECT_FALSE(IsWindowVisible(d.ResultHintWindow()));
    // Row 2 is the daily task, and trigger index 1 is its second trigger; these are the indices
    // written back at the end.
    d.lvTasks.SetItemIndex(2);
    d.lbTriggers.SetItemIndex(1);
    // While the task runs, the run button reads as a stop button and the status switch stays on
    // and locked.
    EXPECT_EQ(d.btbRun.Text(), _(L"Stop task"));  // it runs
    EXPECT_TRUE(d.tsStatus.Checked());
    EXPECT_FALSE(d.tsStatus.Enabled());
    hvtest::SaveScreenshot(f.Handle(), L"unattended_tasklist_selected");
    // btbEdit closes the list with the selected row and trigger, which SelectScheduledTask reports
    // as tpPicked.
    d.btbEdit.Click();
  };
  EXPECT_EQ(SelectScheduledTask(L"Backup", *Scheduler, L"QlBackup.exe", task, trigger), TTaskPick::tpPicked);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Quillback-Default", L"Quillback-Failed", L"Quillback-Work"}));
  EXPECT_EQ(next[0], _(L"on logon"));
  // The picked row is mapped back to the task's index in the folder, not its position in the
  // sorted list.
  EXPECT_EQ(task, Scheduler->TaskFolder()->IndexOfTask(L"Quillback-Work"));
  EXPECT_EQ(trigger, 1);
}

TEST_F(SelSchedTaskDlgTest, NoTaskOfTheProgram) {
  AddTask(L"Foreign", L"C:\\Tools\\Other.exe");
  bool shown = false;
  TTestHooks::OnFormShown = [&](TForm&) { shown = true; };
  int task = 0, trigger = 0;
  // When no task belongs to the program, the list is never shown and tpNoTasks is returned.
  EXPECT_EQ(SelectScheduledTask(L"Backup", *Scheduler, L"QlBackup.exe", task, trigger), TTaskPick::tpNoTasks);
  EXPECT_FALSE(shown);
}

TEST_F(SelSchedTaskDlgTest, SwitchRunSortAndDelete) {
  AddTask(L"A-Task", L"C:\\QlBackup.exe");
  AddTask(L"B-Task", L"C:\\QlBackup.exe");
  // Every message box is answered Yes, which also covers the delete confirmation.
  TTestHooks::AnswerModal = [](TForm& f) -> std::optional<int> {
    if (dynamic_cast<TShowMsgDialog*>(&f)) return mrYes;
    return std::nullopt;
  };
  int task = 0, trigger = 0;
  TTestHooks::OnFormShown = [&](TForm& f) {
    auto* d = dynamic_cast<TSelectSchedTaskDialog*>(&f);
    if (!d) return;
    // switched off: the run button goes grey
    d->tsStatus.SetChecked(false);
    // OnClick is called after SetChecked so the change is applied to the task itself, as the
    // status check shows.
    d->tsStatus.OnClick();
    EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Status(), TWinTaskStatus::tsDisabled);
    EXPECT_FALSE(d->btbRun.Enabled());
    EXPECT_EQ(d->lvTasks.ItemText(0, 1), _(L"Disabled"));
    EXPECT_TRUE(d->tsStatus.Enabled());
    EXPECT_EQ(d->tsStatus.Text(), _(L"No"));
    hvtest::SaveScreenshot(f.Handle(), L"unattended_tasklist_switched_off");
    // Enter on the switch is the default button's, not a second click
    d->tsStatus.SetFocus();
    PostMessageW(d->tsStatus.Handle(), WM_KEYDOWN, VK_RETURN, 0);
    // Enter must reach the default button exactly once and leave the switch unchanged; with
    // mrNone, its click does not close the list.
    d->btbEdit.ModalResult = mrNone;  // the default button, here without closing the list
    int edits = 0;
    d->btbEdit.OnClick = [&edits] { ++edits; };
    Application().ProcessMessages();
    EXPECT_EQ(edits, 1);
    EXPECT_FALSE(d->tsStatus.Checked());
    d->btbEdit.OnClick = nullptr;
    d->btbEdit.ModalResult = mrOk;
    d->tsStatus.SetChecked(true);
    d->tsStatus.OnClick();
    // run it: the stop caption
    d->btbRun.Click();
    EXPECT_EQ(d->btbRun.Text(), _(L"Stop task"));
    EXPECT_EQ(d->lvTasks.ItemText(0, 1), _(L"Running"));
    hvtest::SaveScreenshot(f.Handle(), L"unattended_tasklist_running");
    // a click on the name column sorts descending
    d->lvTasks.OnColumnClick(0);
    EXPECT_EQ(d->lvTasks.ItemText(0), L"B-Task");
    d->lvTasks.OnColumnClick(0);
    EXPECT_EQ(d->lvTasks.ItemText(0), L"A-Task");
    // deleting one of two keeps the list open
    d->btnDelete.Click();
    EXPECT_EQ(d->lvTasks.Count(), 1);
    EXPECT_EQ(d->lvTasks.ItemIndex(), 0);
    d->btbCancel.Click();
  };
  // Switching, running or deleting a task gives tpChanged even though the list was cancelled.
  EXPECT_EQ(SelectScheduledTask(L"Backup", *Scheduler, L"QlBackup.exe", task, trigger), TTaskPick::tpChanged);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
}

TEST_F(SelSchedTaskDlgTest, PollingFollowsChangesOutside) {
  AddTask(L"A-Task", L"C:\\QlBackup.exe");
  AddTask(L"B-Task", L"C:\\QlBackup.exe");
  int task = 0, trigger = 0;
  TTestHooks::OnFormShown = [&](TForm& f) {
    auto& d = dynamic_cast<TSelectSchedTaskDialog&>(f);
    // RunOutside and DeleteOutside change the service without going through the dialog, so only
    // its polling can bring the list up to date.
    Standin.RunOutside(L"\\B-Task");
    EXPECT_TRUE(WaitFor([&] { return d.lvTasks.ItemText(1, 1) == _(L"Running"); }));
    // deleted outside while the list polls: dropped, no error
    Standin.DeleteOutside(L"\\A-Task");
    EXPECT_TRUE(WaitFor([&] { return d.lvTasks.Count() == 1; }));
    EXPECT_EQ(d.lvTasks.ItemText(0), L"B-Task");
    // After the last task is deleted the list closes without any click, and SelectScheduledTask
    // still reports tpChanged.
    Standin.DeleteOutside(L"\\B-Task");
    // the last one gone: the list closes with 6
  };
  EXPECT_EQ(SelectScheduledTask(L"Backup", *Scheduler, L"QlBackup.exe", task, trigger), TTaskPick::tpChanged);
}

TEST(TaskResultTest, HintLinesAreAtMostFiftyCharactersAndLoseNoWord) {
  // Strips spaces and line breaks, so text that wrapping only spread over different lines compares
  // equal.
  auto words = [](const std::wstring& s) {
    std::wstring r;
    for (wchar_t c : s)
      if (c != L' ' && c != L'\r' && c != L'\n') r += c;
    return r;
  };
  for (uint32_t code : {1u, 5u, 0x80070005u, 0x8004131Fu}) {
    std::wstring hint = ResultHintText(static_cast<int>(code));
    // Walks the CRLF-separated lines; start = end + 2 skips both characters of each break.
    for (size_t start = 0, end = 0; start < hint.size(); start = end + 2) {
      end = hint.find(L"\r\n", start);
      if (end == std::wstring::npos) end = hint.size();
      EXPECT_LE(end - start, 50u) << hint;
    }
    // Wrapping the system's message for a code may neither lose nor add text.
    EXPECT_EQ(words(hint), words(SystemErrorText(code)));
  }
}

TEST(TaskResultTest, SuccessCodes) {
  // Beyond zero, the two non-zero codes here must also count as success.
  EXPECT_TRUE(IsTaskResultOk(0));
  EXPECT_TRUE(IsTaskResultOk(0x41303));
  EXPECT_TRUE(IsTaskResultOk(0x41301));
  EXPECT_FALSE(IsTaskResultOk(1));
  EXPECT_FALSE(IsTaskResultOk(static_cast<int>(0x80070005)));
}

}  // namespace
}  // namespace hv
