// The scheduled-task wizard walked page by page against the stand-in service.
#include "unattended/TaskSchedDlg.h"
#include "unattended/TaskCommands.h"

#include <gtest/gtest.h>

#include "base/app/ShowMessageDlg.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "dialogs/ErrorActionDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "standin/TaskServiceStandin.h"
#include "support/DialogTest.h"
#include "support/TestSupport.h"
#include "unattended/SelSchedTaskDlg.h"
#include "unattended/ShortcutDlg.h"
#include "winui/CommonDialogs.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "base/app/LangUtils.h"

namespace hv {
namespace {

using hvtest::Shot;
using test::TStandinPlatform;

// Fixture for the wizard tests. Each test gets a fresh temporary directory, a TTaskServiceStandin
// reached through TStandinPlatform, a TWinTaskScheduler working on it, and one wizard dialog that
// every Run of the test reuses. Nested forms go first to Answer. Message texts are read back from
// Messages.
class TaskSchedDlgTest : public hvtest::DialogTest {
 protected:
  // Order matters here. COM is started before the base setup. The platform is installed before the
  // scheduler is created, so Init works against Standin. The current user and the backup account
  // with its password exist before any password-logon task is registered. The dialog is bound to
  // the scheduler only after Init returned S_OK.
  void SetUp() override {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    DialogTest::SetUp();
    SetTaskPlatform(&Platform);
    Standin.SetCurrentUser(test::QualifiedUser());
    Standin.AddAccount({L"TESTPC\\backup", L"secret"});
    Scheduler = std::make_unique<TWinTaskScheduler>();
    ASSERT_EQ(Scheduler->Init(), S_OK);
    Dialog.Create();
    Dialog.InitTaskScheduler(Scheduler.get());
    // The default name prompt accepts the proposed name unchanged, so no run stops to ask for a
    // task name. Tests that check the prompt replace this or clear it.
    TaskNamePrompt() = [](std::wstring_view, std::wstring_view, std::wstring&) { return true; };
    // Confirmation questions, such as the "already exists - edit?" one, are answered yes unless a
    // test changes this.
    MessageAnswer = mrYes;
    // The lambda reads Answer when a form is shown, not when it is created, so a test may assign
    // Answer after SetUp. A nullopt result leaves the form to the default answering.
    KeepMessages([this](TForm& f) { return Answer ? Answer(f) : std::nullopt; });
  }
  // Runs SetUp in reverse. The global prompt hooks and the hint handler are cleared so they cannot
  // reach the next test. The scheduler is released before the platform is removed, and COM is shut
  // down last.
  void TearDown() override {
    TaskNamePrompt() = nullptr;
    TaskPasswordPrompt() = nullptr;
    Application().OnShowHint = nullptr;
    Scheduler.reset();
    SetTaskPlatform(nullptr);
    DialogTest::TearDown();
    CoUninitialize();
  }
  // Runs the wizard; walk drives it once it shows.
  TWizardResult Run(TTaskWizardRequest request, std::function<void(TTaskScheduleDialog&)> walk) {
    // OnFormShown is global, and each Run replaces it, so only the latest walk drives the wizard.
    // The dynamic_cast skips nested forms such as pickers and prompts; those are handled by
    // Answer.
    TTestHooks::OnFormShown = [walk](TForm& f) {
      if (auto* d = dynamic_cast<TTaskScheduleDialog*>(&f)) walk(*d);
    };
    // Every request works in the temporary directory. Task files in it are therefore shown without
    // a directory in edTasks, and the open dialog starts there.
    request.Path = Dir.Path();
    return Dialog.Execute(request);
  }
  // Returns the definition of the registered task with this name. A failed lookup is reported with
  // the name.
  TWinTask& Task(const wchar_t* name) {
    int i = Scheduler->TaskFolder()->IndexOfTask(name);
    EXPECT_GE(i, 0) << name;
    return Scheduler->TaskFolder()->Tasks(i).Definition();
  }
  // The help text that F11 shows for a control of the wizard.
  std::wstring F11(TControl& c) {
    // Stays empty if no hint is shown for the control.
    std::wstring shown;
    // The hint is captured only while the posted key is processed, and the handler is removed
    // again before returning.
    Application().OnShowHint = [&shown](const std::wstring& h) { shown = h; };
    c.SetFocus();
    hvtest::PostKey(c.Handle(), VK_F11);
    Application().ProcessMessages();
    Application().OnShowHint = nullptr;
    return shown;
  }
  // A task that starts this test program.
  void AddOwnTask(const wchar_t* name, const wchar_t* args, TLogonType logon = TLogonType::ltToken,
                  const wchar_t* data = L"") {
    // The action starts this test executable, so the wizard treats the task as one of the
    // program's own.
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    auto t = Scheduler->NewTask();
    t->SetLogonType(logon);
    t->SetUserData(data);
    TWinTaskAction& a = t->NewAction(TWinTaskActionType::taExec);
    a.SetApplicationPath(self);
    a.SetArguments(args);
    // Two triggers, daily and then weekly. The trigger-deletion test relies on the weekly one
    // being second.
    t->NewTrigger(TWinTaskTriggerType::ttDaily);
    t->NewTrigger(TWinTaskTriggerType::ttWeekly).SetDaysOfWeek(2);
    // Only a password logon registers with the backup account and its password. A token logon
    // passes an empty user and an empty password.
    bool password = logon == TLogonType::ltPassword;
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(name, *t, password ? L"TESTPC\\backup" : L"",
                                                    password ? L"secret" : L""),
              0);
  }

  // Standin is declared before Platform because Platform is built from it. Dialog is declared
  // last, so it is destroyed before the scheduler it uses.
  hvtest::TempDir Dir;
  test::TTaskServiceStandin Standin;
  TStandinPlatform Platform{Standin};
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  TTaskScheduleDialog Dialog;
  // Answers nested dialogs before the message boxes are answered.
  std::function<std::optional<int>(TForm&)> Answer;
};

// Backup-job flow. The wizard starts from two task files, gets a third from the open dialog, a
// working directory and error actions from nested dialogs, and a two-weekly Sunday-and-Monday
// schedule. An edit run then reads all of this back and saves it again.
TEST_F(TaskSchedDlgTest, JobCreatedPageByPage) {
  hvtest::WriteBytes(Dir / L"a.buj", "x");
  hvtest::WriteBytes(Dir / L"my job.buj", "x");
  hvtest::WriteBytes(Dir / L"b,c.buj", "x");
  const std::wstring workDir = Dir / L"work dir";
  ASSERT_TRUE(CreateDirectoryW(workDir.c_str(), nullptr));
  // The second file is quoted because its name contains a space.
  std::wstring task = Dir / L"a.buj" + L",\"" + (Dir / L"my job.buj") + L"\"";
  // The open dialog must filter for .buj files, start in the temporary directory and allow several
  // files. It answers with one file whose name contains a comma.
  TCommonDialog::TestAnswer = [&](TCommonDialog& c) -> std::optional<bool> {
    auto& open = dynamic_cast<TOpenDialog&>(c);
    EXPECT_EQ(open.Filter, _(L"Backup tasks") + L"|*.buj");
    EXPECT_EQ(AddPathDelimiter(open.InitialDir), AddPathDelimiter(Dir.Path()));
    EXPECT_NE(open.Options & ofAllowMultiSelect, 0u);
    open.Files = {Dir / L"b,c.buj"};
    return true;
  };
  // Chooses the working directory and the second error action.
  Answer = [&](TForm& f) -> std::optional<int> {
    if (auto* dir = dynamic_cast<TShellDirDialog*>(&f)) {
      dir->cbxSelectedDir.SetText(workDir);
      return mrOk;
    }
    if (auto* err = dynamic_cast<TErrorActionDialog*>(&f)) {
      Shot(f, L"wizard_job_error_actions");
      err->cbErr2.SetChecked(true);
      return mrOk;
    }
    return std::nullopt;
  };
  TWizardResult r = Run({.Action = THvAction::paBackup, .Task = task}, [&](TTaskScheduleDialog& d) {
    // The job name is "Backup-" followed by the first file's name without its extension. The file
    // names are shown relative to the request path.
    EXPECT_EQ(d.edJobName.Text(), L"Backup-a");
    EXPECT_EQ(d.edTasks.Text(), L"a.buj,\"my job.buj\"");
    EXPECT_EQ(d.edOptions.Text(), L"/force /startapp:scheduler /hide /prompt:delay /wait:3");
    EXPECT_TRUE(d.btnTask.Visible());
    // The error-action button stays disabled until an end action is chosen.
    EXPECT_FALSE(d.bbErrorAction.Enabled());
    d.btnTask.Click();
    // "b,c.buj" is quoted because a bare comma would split it into two entries.
    EXPECT_EQ(d.edTasks.Text(), L"a.buj,\"my job.buj\",\"b,c.buj\"");
    d.btWorkDir.Click();
    EXPECT_EQ(d.edWorkDir.Text(), AddPathDelimiter(workDir));
    // End option 4 enables the error-action button and gives the options "/end:shutdown".
    d.rgEnd.SetItemIndex(4);
    d.rgEnd.OnClick();
    EXPECT_TRUE(d.bbErrorAction.Enabled());
    EXPECT_EQ(d.bbErrorAction.Hint, SafeFormat(_(L"Disable %s on errors"), DGetText(L"Units", L"Shutdown")));
    d.bbErrorAction.Click();
    // cbErr2 gives "/erractions:2". The end action follows it at the end of the options.
    EXPECT_EQ(d.edOptions.Text(),
              L"/force /startapp:scheduler /hide /prompt:delay /wait:3 /erractions:2 /end:shutdown");
    // For each control, F11 shows the caption of the label or group it belongs to.
    EXPECT_EQ(F11(d.edOptions), DGetText(L"Units", L"Fixed parameters"));
    EXPECT_EQ(F11(d.edIniFile), DGetText(L"Units", L"Ini file:"));
    EXPECT_EQ(F11(d.rgEnd.Button(2)), DGetText(L"Units", L"Subsequent action"));
    Shot(d, L"wizard_job_settings");
    d.btnNext.Click();
    Shot(d, L"wizard_job_daily");
    // Cycle 1 is the weekly page.
    d.rgCycle.SetItemIndex(1);
    d.rgCycle.OnClick();
    EXPECT_EQ(F11(d.rgCycle.Button(1)), DGetText(L"Units", L"Perform this task:"));
    d.cbDay[6].SetChecked(true);  // Sunday beside Monday
    // One step up from the default gives the weeks interval of 2 checked after saving.
    d.udWeeks.ClickUp();
    Shot(d, L"wizard_job_weekly");
    d.btnNext.Click();
    Shot(d, L"wizard_job_account");
    d.btnNext.Click();
  });
  ASSERT_EQ(r, TWizardResult::wrRegistered);
  TWinTask& t = Task(L"Backup-a");
  EXPECT_EQ(t.UserData(), L"Backup");
  // The stored command line uses full paths, separated by spaces and quoted where needed, followed
  // by the options.
  EXPECT_EQ(t.Action(0).Arguments(), Dir / L"a.buj" + L" \"" + (Dir / L"my job.buj") + L"\" \"" + (Dir / L"b,c.buj") +
                                         L"\" /force /startapp:scheduler /hide /prompt:delay /wait:3 /erractions:2"
                                         L" /end:shutdown");
  EXPECT_EQ(t.Action(0).WorkingDirectory(), AddPathDelimiter(workDir));  // no quotes: refused at run time
  ASSERT_EQ(t.TriggerCount(), 1);
  EXPECT_EQ(t.Trigger(0).TriggerType(), TWinTaskTriggerType::ttWeekly);
  EXPECT_EQ(t.Trigger(0).DaysOfWeek(), 3);  // Sunday and Monday
  EXPECT_EQ(t.Trigger(0).WeeksInterval(), 2);
  EXPECT_EQ(t.LogonType(), TLogonType::ltToken);
  // Kept so the edit run below can be compared with it.
  const std::wstring args = t.Action(0).Arguments();

  // edited: the page reads the stored command line back, and writes it again unchanged
  int index = Scheduler->TaskFolder()->IndexOfTask(L"Backup-a");
  // In edit mode, the end action, the error action and the working directory are read back from
  // the stored command line and the trigger.
  r = Run({.Start = TWizardStart::wsEdit, .TaskIndex = index, .Action = THvAction::paBackup},
          [&](TTaskScheduleDialog& d) {
            EXPECT_EQ(d.edTasks.Text(), L"a.buj,\"my job.buj\",\"b,c.buj\"");
            EXPECT_EQ(d.rgEnd.ItemIndex(), 4);
            EXPECT_EQ(d.ActErr, 2);
            EXPECT_TRUE(d.bbErrorAction.Enabled());
            EXPECT_EQ(d.edWorkDir.Text(), AddPathDelimiter(workDir));
            d.btnNext.Click();
            EXPECT_EQ(d.rgCycle.ItemIndex(), 1);
            EXPECT_EQ(d.reWeeks.Value(), 2);
            EXPECT_TRUE(d.cbDay[6].Checked());
            // Changes to a daily trigger every three days. The radio pair is set both ways and its
            // handler is called, as a click would do.
            d.rgCycle.SetItemIndex(0);
            d.rgCycle.OnClick();
            d.rbSkipDays.SetChecked(true);
            d.rbEveryDay.SetChecked(false);
            d.rbSkipDays.OnClick();
            d.reDays.SetValue(3);
            Shot(d, L"wizard_job_edit_daily");
            d.btnNext.Click();
            d.btnNext.Click();
          });
  ASSERT_EQ(r, TWizardResult::wrRegistered);
  TWinTask& e = Task(L"Backup-a");
  // The settings page was left alone, so the command line is written back unchanged.
  EXPECT_EQ(e.Action(0).Arguments(), args);
  ASSERT_EQ(e.TriggerCount(), 1);
  EXPECT_EQ(e.Trigger(0).TriggerType(), TWinTaskTriggerType::ttDaily);
  EXPECT_EQ(e.Trigger(0).DaysInterval(), 3);
}

// Loads the German catalogs and lays the dialog out again. It then checks that Tab moves in
// reading order on each of the three pages and takes a light and a dark shot of each. The third
// Next registers the task, and the catalogs are cleared at the end.
TEST_F(TaskSchedDlgTest, TabWalksEveryPageInReadingOrder) {
  hvtest::WriteBytes(Dir / L"a.buj", "x");
  ASSERT_TRUE(LoadLanguageCatalogs(hvtest::BinaryDir() + L"\\bin\\locale", L"de"));
  AddDomainForResourceString(L"Units");  // as the programs do for the texts the wizard sets itself
  Dialog.Translate();  // made in English by the fixture
  Dialog.Relayout(Dialog.Dpi());
  TWizardResult r = Run({.Action = THvAction::paBackup, .Task = Dir / L"a.buj"}, [&](TTaskScheduleDialog& d) {
    const wchar_t* pages[] = {L"wizard-settings-de", L"wizard-schedule-de", L"wizard-account-de"};
    for (const wchar_t* page : pages) {
      hvtest::ExpectReadingTabOrder(d.Handle(), page);
      hvtest::Shot(d, page);
      hvtest::Shot(d, (std::wstring(page) + L"-dark").c_str(), true);
      d.btnNext.Click();
    }
  });
  EXPECT_EQ(r, TWizardResult::wrRegistered);
  ClearCatalogs();
}

TEST_F(TaskSchedDlgTest, ProfileCreatedAndEdited) {
  // For paQlBackup the task is a profile name, not a file. The task is named "Quillback-" followed
  // by the profile, and its UserData is "Ql-Backup-" followed by the profile.
  TWizardResult r = Run({.Action = THvAction::paQlBackup, .Task = L"Default", .Options = L"Default /force"},
                        [&](TTaskScheduleDialog& d) {
                          EXPECT_EQ(d.pcMain.ActivePageIndex(), 1);  // no settings page
                          // Cycle 2 is the monthly page.
                          d.rgCycle.SetItemIndex(2);
                          d.rgCycle.OnClick();
                          d.ccMonthDays.SetSelected(0x80000001u);  // day 1 and the last day
                          // Unchecking month 1 clears bit 1 of the month mask, which gives 0xFFF &
                          // ~2 below.
                          d.cbMonth[1].SetChecked(false);
                          Shot(d, L"wizard_profile_monthly");
                          d.btnNext.Click();
                          d.btnNext.Click();
                        });
  ASSERT_EQ(r, TWizardResult::wrRegistered);
  {
    TWinTask& t = Task(L"Quillback-Default");
    EXPECT_EQ(t.UserData(), L"Ql-Backup-Default");
    EXPECT_EQ(t.Action(0).Arguments(), L"Default /force");
    EXPECT_EQ(t.Trigger(0).TriggerType(), TWinTaskTriggerType::ttMonthly);
    EXPECT_EQ(static_cast<uint32_t>(t.Trigger(0).DaysOfMonth()), 0x80000001u);
    // The bit for the last day in the selected days also sets RunOnLastDayOfMonth.
    EXPECT_TRUE(t.Trigger(0).RunOnLastDayOfMonth());
    EXPECT_EQ(t.Trigger(0).MonthsOfYear(), 0xFFF & ~2);
  }
  // edited: the stored arguments stay; the trigger becomes a one-time trigger with an end
  int index = Scheduler->TaskFolder()->IndexOfTask(L"Quillback-Default");
  // The Options passed in for the edit are not used. The arguments stored in the task are kept.
  r = Run({.Start = TWizardStart::wsEdit,
           .TaskIndex = index,
           .Action = THvAction::paQlBackup,
           .Task = L"Default",
           .Options = L"Other /force"},
          [&](TTaskScheduleDialog& d) {
            EXPECT_EQ(d.rgCycle.ItemIndex(), 2);
            EXPECT_EQ(d.ccMonthDays.Selected(), 0x80000001u);
            // Cycle 3 is a one-time trigger.
            d.rgCycle.SetItemIndex(3);
            d.rgCycle.OnClick();
            d.cbRandom.SetChecked(true);
            d.cbRandom.OnClick();
            // Unit 1 is minutes. The value starts at 1 and may go up to 719 minutes, just under
            // twelve hours, in steps of ten. Saved, 1 minute becomes the RandomDelay of 60 seconds
            // checked below.
            d.cbRndUnit.SetItemIndex(1);  // minutes: one, in steps of ten
            d.cbRndUnit.OnChange();
            EXPECT_EQ(d.reRandom.Value(), 1);
            EXPECT_EQ(d.reRandom.MaxValue(), 719);
            EXPECT_EQ(d.udRandom.Increment, 10);
            EXPECT_EQ(d.reRandom.Hint, _(L"Number of ") + _(L"minute(s)"));
            d.AdvSet.UseEndDate = true;
            // The fraction .75 is the time of day that must survive saving the task again.
            d.AdvSet.EndDate = 60000.75;
            Shot(d, L"wizard_profile_onetime");
            d.btnNext.Click();
            d.btnNext.Click();
          });
  ASSERT_EQ(r, TWizardResult::wrRegistered);
  TWinTask& t = Task(L"Quillback-Default");
  EXPECT_EQ(t.Action(0).Arguments(), L"Default /force");
  ASSERT_EQ(t.TriggerCount(), 1);
  EXPECT_EQ(t.Trigger(0).TriggerType(), TWinTaskTriggerType::ttTime);
  EXPECT_EQ(t.Trigger(0).RandomDelay(), 60u);
  EXPECT_NEAR(t.Trigger(0).EndTime(), 60000.75, 1e-6);
  // saved again: the end keeps its time of day
  r = Run({.Start = TWizardStart::wsEdit, .TaskIndex = index, .Action = THvAction::paQlBackup, .Task = L"Default"},
          [&](TTaskScheduleDialog& d) {
            EXPECT_TRUE(d.AdvSet.UseEndDate);
            d.btnNext.Click();
            d.btnNext.Click();
          });
  ASSERT_EQ(r, TWizardResult::wrRegistered);
  EXPECT_NEAR(Task(L"Quillback-Default").Trigger(0).EndTime(), 60000.75, 1e-6);
}

// Group (starter) task with a logon trigger run under a named account. A wrong password makes
// registration fail: the result asks for a retry, no task exists and an error message is shown.
// The right password registers the task with password logon, as the user whose password was given.
TEST_F(TaskSchedDlgTest, GroupWithAccount) {
  auto walk = [&](const wchar_t* password) {
    return [this, password](TTaskScheduleDialog& d) {
      // Cycle 4 is the logon trigger; the Next click moves on to the account page.
      d.rgCycle.SetItemIndex(4);
      d.rgCycle.OnClick();
      Shot(d, L"wizard_group_logon");
      d.btnNext.Click();
      d.rbAnyUser.SetChecked(true);
      d.rbLoggedUser.SetChecked(false);
      d.rbAnyUser.OnClick();
      d.edUser.SetText(L"TESTPC\\backup");
      d.edPwd.SetText(password);
      Shot(d, L"wizard_group_account");
      d.btnNext.Click();
    };
  };
  // The result is a retry request, not a cancel, so the caller can show the wizard again.
  EXPECT_EQ(Run({.Action = THvAction::paStarter, .Task = L"Nightly", .Options = L"Nightly /force"}, walk(L"wrong")),
            TWizardResult::wrRetry);
  EXPECT_EQ(Scheduler->TaskFolder()->IndexOfTask(L"Starter-Nightly"), -1);
  ASSERT_FALSE(Messages.empty());
  EXPECT_NE(Messages.back().find(_(L"Could not create or modify scheduled task!")), std::wstring::npos) << Messages.back();
  EXPECT_EQ(Run({.Action = THvAction::paStarter, .Task = L"Nightly", .Options = L"Nightly /force"}, walk(L"secret")),
            TWizardResult::wrRegistered);
  TWinTask& t = Task(L"Starter-Nightly");
  EXPECT_EQ(t.UserData(), L"Starter-Nightly");
  EXPECT_EQ(t.LogonType(), TLogonType::ltPassword);
  EXPECT_EQ(t.Trigger(0).TriggerType(), TWinTaskTriggerType::ttLogon);
  EXPECT_EQ(Standin.LastUser(), L"TESTPC\\backup");
}

// Event-trigger round trip. The wake-up query is edited in a memo and the task is registered. Its
// XML is then imported under another name, and the subscription, arguments and start boundary must
// match. A malformed XML file yields one error message and a cancelled wizard.
TEST_F(TaskSchedDlgTest, XmlOfAWizardTaskRegistersTheSame) {
  // the wake-up query is edited one element a line and stored as one line
  Answer = [&](TForm& f) -> std::optional<int> {
    auto* memo = dynamic_cast<TMemoDialog*>(&f);
    if (!memo) return std::nullopt;
    std::wstring text = memo->Memo.Text();
    EXPECT_NE(text.find(L"<QueryList>\r\n<Query Id=\"0\" Path=\"System\">\r\n<Select"), std::wstring::npos);
    // 11 is the length of "EventID=507", so exactly that text is replaced.
    text.replace(text.find(L"EventID=507"), 11, L"EventID=42");
    memo->Memo.SetText(text);
    Shot(f, L"wizard_event_query");
    return mrOk;
  };
  ASSERT_EQ(Run({.Action = THvAction::paQlBackup, .Task = L"Default", .Options = L"Default /force"},
                [&](TTaskScheduleDialog& d) {
                  d.rgCycle.SetItemIndex(5);
                  d.rgCycle.OnClick();
                  d.btEventEdit.Click();
                  Shot(d, L"wizard_profile_wakeup");
                  d.btnNext.Click();
                  d.btnBack.Click();
                  // Going back from the account page returns to step 4, the event page, not to the
                  // first step.
                  EXPECT_EQ(d.pcSteps.ActivePageIndex(), 4);  // back on the event page
                  d.btnNext.Click();
                  d.btnNext.Click();
                }),
            TWizardResult::wrRegistered);
  std::wstring xml = Scheduler->TaskFolder()->Tasks(Scheduler->TaskFolder()->IndexOfTask(L"Quillback-Default")).Xml();
  // The XML is written as UTF-16 little-endian with a byte-order mark, two bytes for each wchar_t.
  std::string bytes("\xFF\xFE");
  bytes.append(reinterpret_cast<const char*>(xml.data()), xml.size() * 2);
  hvtest::WriteBytes(Dir / L"task.xml", bytes);
  TaskNamePrompt() = [](std::wstring_view, std::wstring_view, std::wstring& name) {
    name = L"Imported";
    return true;
  };
  ASSERT_EQ(Run({.Start = TWizardStart::wsImport, .Action = THvAction::paQlBackup, .Task = Dir / L"task.xml"},
                [&](TTaskScheduleDialog& d) {
                  EXPECT_EQ(d.rgCycle.ItemIndex(), 5);
                  d.btnNext.Click();
                  d.btnNext.Click();
                }),
            TWizardResult::wrRegistered);
  std::wstring again = Scheduler->TaskFolder()->Tasks(Scheduler->TaskFolder()->IndexOfTask(L"Imported")).Xml();
  TWinTask& a = Task(L"Quillback-Default");
  TWinTask& b = Task(L"Imported");
  EXPECT_EQ(a.Trigger(0).Subscription(), b.Trigger(0).Subscription());
  std::wstring query = kDefaultWakeQuery;
  // The stored subscription equals the default query with the same replacement, so the line breaks
  // added for the memo are gone again.
  EXPECT_EQ(a.Trigger(0).Subscription(), query.replace(query.find(L"EventID=507"), 11, L"EventID=42"));
  EXPECT_EQ(a.Action(0).Arguments(), b.Action(0).Arguments());
  EXPECT_EQ(a.Trigger(0).StartTimeBoundary(), b.Trigger(0).StartTimeBoundary());

  // A truncated document that cannot be parsed.
  hvtest::WriteBytes(Dir / L"bad.xml", "<Task><Actions>");
  TaskNamePrompt() = [](std::wstring_view, std::wstring_view, std::wstring& name) {
    name = L"Broken";
    return true;
  };
  Messages.clear();
  EXPECT_EQ(Run({.Start = TWizardStart::wsImport, .Action = THvAction::paQlBackup, .Task = Dir / L"bad.xml"},
                [](TTaskScheduleDialog& d) { d.btnCancel.Click(); }),
            TWizardResult::wrCancelled);
  ASSERT_EQ(Messages.size(), 1u);
  // The message starts with the general error, followed on a new line by "- " and the details.
  EXPECT_TRUE(Messages[0].starts_with(_(L"Error creating new scheduled task!") + L"\r\n- ")) << Messages[0];
}

// The task has a foreign program as action 0 and this program as action 1. Editing it must change
// only action 1.
TEST_F(TaskSchedDlgTest, EditChangesTheProgramsOwnAction) {
  auto t = Scheduler->NewTask();
  t->SetLogonType(TLogonType::ltToken);
  t->NewAction(TWinTaskActionType::taExec).SetApplicationPath(L"C:\\Tools\\Other.exe");
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  t->NewAction(TWinTaskActionType::taExec).SetApplicationPath(self);
  t->Action(1).SetArguments(L"Default /force");
  t->NewTrigger(TWinTaskTriggerType::ttDaily);
  ASSERT_EQ(Scheduler->TaskFolder()->RegisterTask(L"Two", *t, L"", L""), 0);
  // Emptying the task list makes Next refuse to move on. Cancelling then leaves the task
  // unchanged, the user options included.
  ASSERT_EQ(Run({.Start = TWizardStart::wsEdit, .TaskIndex = 0, .Action = THvAction::paBackup},
                [&](TTaskScheduleDialog& d) {
                  d.edUserOptions.SetText(L"/extra");
                  d.edTasks.SetText(L"");
                  d.btnNext.Click();  // refused: no tasks
                  d.btnCancel.Click();
                }),
            TWizardResult::wrCancelled);
  // paQlBackup with profile "Default" writes "Default /force" into action 1. Action 0 keeps its
  // path and its empty arguments.
  ASSERT_EQ(Run({.Start = TWizardStart::wsEdit, .TaskIndex = 0, .Action = THvAction::paQlBackup, .Task = L"Default"},
                [&](TTaskScheduleDialog& d) {
                  d.btnNext.Click();
                  d.btnNext.Click();
                }),
            TWizardResult::wrRegistered);
  TWinTask& back = Task(L"Two");
  EXPECT_EQ(back.Action(0).Arguments(), L"");
  EXPECT_EQ(back.Action(1).Arguments(), L"Default /force");
  EXPECT_EQ(back.Action(0).ApplicationPath(), L"C:\\Tools\\Other.exe");
}

// Picks an existing starter task and renames it in the starter step. A name that belongs to
// another task is refused with a message, and the step is shown again with the refused name. The
// accepted name replaces the old task, which keeps its triggers and UserData and gains the second
// configuration in its command line.
TEST_F(TaskSchedDlgTest, GroupTaskRenamedInTheStartersStepReplacesTheOldOne) {
  AddOwnTask(L"Starter-Nightly", L"Nightly /force", TLogonType::ltToken, L"Starter-Nightly");
  AddOwnTask(L"Starter-Weekly", L"Weekly /force", TLogonType::ltToken, L"Starter-Weekly");
  std::vector<std::wstring> names;  // what the starter's step proposes, in order
  std::vector<std::wstring> typed;  // what the user types there, in order
  bool cancel = false;
  Answer = [&](TForm& f) -> std::optional<int> {
    // OK chooses the first row of the list.
    if (dynamic_cast<TSelectSchedTaskDialog*>(&f)) return mrOk;  // first row: Starter-Nightly
    auto* s = dynamic_cast<TShortcutDialog*>(&f);
    if (!s) return std::nullopt;
    names.push_back(s->edName.Text());
    if (cancel) return mrCancel;
    EXPECT_EQ(s->OKBtn.Text(), _(L"Next"));
    EXPECT_TRUE(s->lbConfigs.Selected(0));  // "Nightly" read from the task's command line
    EXPECT_FALSE(s->cbLockScreen.Visible());
    // Types the next planned name for this step. Selecting configuration 1 adds "Weekly" to the
    // command line.
    s->edName.SetText(typed[names.size() - 1]);
    s->lbConfigs.SetSelected(1, true);
    if (names.size() == 1) Shot(f, L"wizard_group_starter_step");
    return mrOk;
  };
  auto walk = [](TTaskScheduleDialog& d) {
    // Page 1: a starter has no settings page. Two Next clicks go through the schedule and the
    // account page.
    EXPECT_EQ(d.pcMain.ActivePageIndex(), 1);
    d.btnNext.Click();
    d.btnNext.Click();
  };
  // cancelled: nothing changes
  cancel = true;
  // Cancelling the starter step cancels the whole wizard.
  EXPECT_EQ(Run({.Start = TWizardStart::wsPick, .Action = THvAction::paStarter, .Options = L"Nightly,Weekly"}, walk),
            TWizardResult::wrCancelled);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 2);
  EXPECT_EQ(Task(L"Starter-Nightly").Action(0).Arguments(), L"Nightly /force");
  // the name of another task is refused; the renamed task takes the place of the old one
  cancel = false;
  names.clear();
  typed = {L"Starter-Weekly", L"Starter-Night"};
  ASSERT_EQ(Run({.Start = TWizardStart::wsPick, .Action = THvAction::paStarter, .Options = L"Nightly,Weekly"}, walk),
            TWizardResult::wrRegistered);
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Starter-Nightly", L"Starter-Weekly"}));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], SafeFormat(_(L"A scheduled task named \"%s\" already exists!"), L"Starter-Weekly"));
  EXPECT_EQ(Scheduler->TaskFolder()->IndexOfTask(L"Starter-Nightly"), -1);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 2);
  EXPECT_EQ(Task(L"Starter-Night").Action(0).Arguments(), L"Nightly Weekly /force");
  EXPECT_EQ(Task(L"Starter-Night").TriggerCount(), 2);
  EXPECT_EQ(Task(L"Starter-Night").UserData(), L"Starter-Nightly");  // still found by the starter
  EXPECT_EQ(Task(L"Starter-Weekly").Action(0).Arguments(), L"Weekly /force");
  // a change of case only is the same task
  names.clear();
  // A name that differs only in case keeps the same task: no copy is created.
  typed = {L"STARTER-NIGHT"};
  ASSERT_EQ(Run({.Start = TWizardStart::wsPick, .Action = THvAction::paStarter, .Options = L"Nightly,Weekly"}, walk),
            TWizardResult::wrRegistered);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 2);
  EXPECT_GE(Scheduler->TaskFolder()->IndexOfTask(L"Starter-Night"), 0);
}

// With no name prompt hook, the task name is asked in TInputTextDialog. A name with invalid
// characters is refused with a message listing them, and the prompt is shown again with the
// refused text. A name that already exists in another case leads to the edit question and then to
// the existing task. A cancelled prompt cancels the wizard.
TEST_F(TaskSchedDlgTest, TaskNameIsAskedInTheSuitesInputDialog) {
  TaskNamePrompt() = nullptr;
  hvtest::WriteBytes(Dir / L"a.buj", "x");
  std::vector<std::wstring> proposed;
  std::vector<std::wstring> typed{L"a:b", L"Nightly a"};
  Answer = [&](TForm& f) -> std::optional<int> {
    auto* in = dynamic_cast<TInputTextDialog*>(&f);
    if (!in) return std::nullopt;
    proposed.push_back(in->TextFeld.Text());
    // Once the planned names are used up, the prompt is cancelled.
    if (proposed.size() > typed.size()) return mrCancel;
    if (proposed.size() == 1) Shot(f, L"wizard_name_prompt");
    in->TextFeld.SetText(typed[proposed.size() - 1]);
    return mrOk;
  };
  auto walk = [](TTaskScheduleDialog& d) {
    // One Next click for each of the three pages.
    for (int i = 0; i < 3; ++i) d.btnNext.Click();
  };
  ASSERT_EQ(Run({.Action = THvAction::paBackup, .Task = Dir / L"a.buj"}, walk), TWizardResult::wrRegistered);
  EXPECT_EQ(proposed, (std::vector<std::wstring>{L"Backup-a", L"a:b"}));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_EQ(Messages[0], SafeFormat(_(L"\"%s\" contains invalid characters (%s)!"), L"a:b", L"* ? < > : \" / \\ |"));
  EXPECT_GE(Scheduler->TaskFolder()->IndexOfTask(L"Nightly a"), 0);
  // the confirmed name is looked up again: another task of that name is not replaced unasked
  proposed.clear();
  typed = {L"NIGHTLY A"};
  Messages.clear();
  EXPECT_EQ(Run({.Action = THvAction::paBackup, .Task = Dir / L"a.buj"}, walk), TWizardResult::wrRegistered);
  ASSERT_EQ(Messages.size(), 1u);
  // The question is answered yes by the fixture, so the wizard edits the existing task and does
  // not register a second one.
  EXPECT_EQ(Messages[0], SafeFormat(_(L"Task \"%s\" already exists - edit?"), L"NIGHTLY A"));
  EXPECT_EQ(Dialog.TaskNr(), Scheduler->TaskFolder()->IndexOfTask(L"Nightly a"));
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
  // cancelled: no task
  proposed.clear();
  typed.clear();
  EXPECT_EQ(Run({.Action = THvAction::paBackup, .Task = Dir / L"a.buj"}, walk), TWizardResult::wrCancelled);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
}

// For a task with password logon, deleting a trigger first asks for the password in a dialog
// titled with the task's name. Cancelling leaves both triggers. The right password removes trigger
// 0, the daily one, and leaves the weekly one.
TEST_F(TaskSchedDlgTest, DeletingATriggerWaitsForThePasswordDialog) {
  AddOwnTask(L"Guarded", L"", TLogonType::ltPassword);
  std::optional<std::wstring> answer;  // none: cancel
  std::wstring title, prompt;
  Answer = [&](TForm& f) -> std::optional<int> {
    auto* pwd = dynamic_cast<TPasswordDialog*>(&f);
    if (!pwd) return std::nullopt;
    title = pwd->Caption();
    prompt = pwd->lblPrompt.Text();
    Shot(f, L"task_trigger_password");
    if (!answer) return mrCancel;
    pwd->edtPwd.SetText(*answer);
    return mrOk;
  };
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 0), mrCancel);
  EXPECT_EQ(title, L"Guarded");
  EXPECT_EQ(prompt, _(L"To change this scheduled task requires a password!"));
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().TriggerCount(), 2);
  answer = L"secret";
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 0), mrOk);
  ASSERT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().TriggerCount(), 1);
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().Trigger(0).TriggerType(), TWinTaskTriggerType::ttWeekly);
}

// SecondsToUnit picks a value and a unit: unit 0 is hours and unit 1 is minutes. 3600 becomes 1
// hour and 1800 becomes 30 minutes. 90 cannot be written in whole minutes, so it stays 90 in unit
// 2. 50000 becomes 13 hours with the rest dropped, and 0 becomes 0 hours.
TEST(WizardDelayTest, Units) {
  struct Case {
    uint32_t Seconds;
    int Value, Unit;
  };
  for (Case c : {Case{3600, 1, 0}, Case{90, 90, 2}, Case{1800, 30, 1}, Case{50000, 13, 0}, Case{0, 0, 0}}) {
    int v = -1, u = -1;
    SecondsToUnit(c.Seconds, v, u);
    EXPECT_EQ(v, c.Value) << c.Seconds;
    EXPECT_EQ(u, c.Unit) << c.Seconds;
  }
  // The reverse conversion: 2 hours are 7200 seconds and 5 minutes are 300 seconds.
  EXPECT_EQ(UnitToSeconds(2, 0), 7200u);
  EXPECT_EQ(UnitToSeconds(5, 1), 300u);
}

}  // namespace
}  // namespace hv
