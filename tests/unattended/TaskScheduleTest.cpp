// Options of wizard tasks and the task queries, against the stand-in service.
#include "unattended/TaskSchedule.h"
#include "unattended/TaskCommands.h"

#include <gtest/gtest.h>

#include <optional>

#include "base/app/ShowMessageDlg.h"
#include "standin/TaskServiceStandin.h"
#include "winui/ComScope.h"
#include "winui/TestHooks.h"

namespace hv {
namespace {

TEST(TaskOptionsTest, Build) {
  TTaskOptions o;
  // Default options give exactly this text; each field set below changes its own switch, as the
  // second expectation shows.
  EXPECT_EQ(BuildTaskOptions(o, true), L" /force /startapp:scheduler /hide /prompt:delay /wait:3");
  o.Action = THvAction::paRestore;
  o.Hide = false;
  o.Parallel = true;
  o.Prompt = 3;
  o.Wait = 7;
  o.ErrActions = 5;
  o.Priority = 2;
  o.IniFile = L"C:\\My Settings\\h.ini";
  o.LogMode = 2;
  o.EndAction = 4;
  // Prompt 3 writes /prompt:error, Priority 2 /speed:fast and EndAction 4 /end:shutdown. The INI
  // path with a blank is quoted as a whole. Hide false drops /hide, and the restore switch stands
  // where /force stood.
  EXPECT_EQ(BuildTaskOptions(o, true),
            L" /restore /parallel /prompt:error /wait:7 /erractions:5 /speed:fast \"/ini:C:\\My Settings\\h.ini\""
            L" /logmode:2 /end:shutdown");
  // With the second argument false the INI file is left out.
  EXPECT_EQ(BuildTaskOptions(o, false).find(L"ini"), std::wstring::npos);
  o.Action = THvAction::paStarter;
  o.Prompt = 4;
  // The starter writes no action switch, so two blanks open the text before /parallel; only these
  // twelve characters are checked.
  EXPECT_EQ(BuildTaskOptions(o, false).substr(0, 12), L"  /parallel ");
}

TEST(TaskOptionsTest, ArgumentsTable) {
  using A = THvAction;
  struct Case {
    A Action;
    // Tasks is a comma list of job names, Options the text from BuildTaskOptions or a program's
    // own command line, User the user's extra options, and Args the expected result.
    const wchar_t *Tasks, *Options, *User, *Args;
  };
  const Case cases[] = {
      // job files absolute and quoted, the options' leading blank dropped, the user's options last
      {A::paBackup, L"a.buj,\"my job.buj\",\"b,c.buj\"", L" /force", L"",
       L"C:\\Jobs\\a.buj \"C:\\Jobs\\my job.buj\" \"C:\\Jobs\\b,c.buj\" /force"},
      {A::paRestore, L"D:\\Other\\r.rsj", L" /restore", L"/x:y", L"D:\\Other\\r.rsj /restore /x:y"},
      {A::paVerify, L"", L" /verify", L"", L"/verify"},
      // a schedule: its name only, the options as built
      {A::paSchedule, L"\"Week end\",ignored", L"  /hide", L"/u", L"\"Week end\"  /hide /u"},
      {A::paSchedule, L"", L" /x", L"", L" /x"},
      // the starter and a mail profile keep their own command line
      {A::paStarter, L"ignored", L"Nightly /force", L"", L"Nightly /force"},
      {A::paQlBackup, L"", L"\"My Profile\" /force", L"/extra", L"\"My Profile\" /force /extra"},
  };
  // The second field is the job folder that relative job names are joined to.
  for (const Case& c : cases)
    EXPECT_EQ(BuildTaskArguments({c.Action, L"C:\\Jobs\\", c.Tasks, c.Options, c.User}), c.Args) << c.Tasks;
  // what the page reads back from the arguments it built
  TTaskOptions o;
  std::wstring tasks, user;
  // Reading the built arguments back with the same folder strips it again. The page gets the names
  // as entered, and the user's option apart from the built ones.
  ParseTaskOptions(BuildTaskArguments({A::paBackup, L"C:\\Jobs\\", L"a.buj,\"my job.buj\"",
                                       BuildTaskOptions(o, true), L"/x:y"}),
                   L"C:\\Jobs\\", o, tasks, user);
  EXPECT_EQ(tasks, L"a.buj,\"my job.buj\"");
  EXPECT_EQ(user, L"/x:y");
}

TEST(TaskOptionsTest, ParseTable) {
  struct Case {
    const wchar_t* Args;
    int End, Prompt;
    bool Parallel;
    const wchar_t *Tasks, *User;
    THvAction Action;
  };
  // "/e:s" and "-end:poweroff" both read as End 4, and "/su:h" as 2; "/p" sets Parallel. A job in
  // the job folder loses the folder, while one elsewhere keeps its path. An unknown switch goes to
  // the user options with its dash turned into a slash, and a quoted one stays quoted.
  // "/end:lockdown" reads as 0 and is not kept.
  const Case cases[] = {
      {L"a.buj /e:s", 4, 1, false, L"a.buj", L"", THvAction::paBackup},
      {L"a.buj -end:poweroff /p", 4, 1, true, L"a.buj", L"", THvAction::paBackup},
      {L"\"C:\\Jobs\\my job.buj\",x /su:h", 2, 1, false, L"\"my job.buj\"", L"", THvAction::paBackup},
      {L"C:\\Jobs\\a.buj C:\\Other\\b.buj /quiet", 0, 2, false, L"a.buj,C:\\Other\\b.buj", L"", THvAction::paBackup},
      {L"-unknown /x:y", 0, 1, false, L"", L"/unknown /x:y", THvAction::paBackup},
      {L"\"/label:two words\" /restore", 0, 1, false, L"", L"\"/label:two words\"", THvAction::paRestore},
      {L"/prompt:s /end:lockdown /clean", 0, 4, false, L"", L"", THvAction::paCleanup},
  };
  for (const Case& c : cases) {
    TTaskOptions o;
    std::wstring tasks, user;
    ParseTaskOptions(c.Args, L"C:\\Jobs\\", o, tasks, user);
    EXPECT_EQ(o.EndAction, c.End) << c.Args;
    EXPECT_EQ(o.Prompt, c.Prompt) << c.Args;
    EXPECT_EQ(o.Parallel, c.Parallel) << c.Args;
    EXPECT_EQ(tasks, c.Tasks) << c.Args;
    EXPECT_EQ(user, c.User) << c.Args;
    EXPECT_EQ(o.Action, c.Action) << c.Args;
  }
  // values that are not numbers
  TTaskOptions o;
  std::wstring tasks, user;
  // Text that is no number leaves Wait at 5 and ErrActions at 0; the INI name is taken as written,
  // not joined to the folder.
  ParseTaskOptions(L"/wait:x /erractions:y /logmode:3 /speed:slow /ini:h.ini", L"C:\\", o, tasks, user);
  EXPECT_EQ(o.Wait, 5);
  EXPECT_EQ(o.ErrActions, 0);
  EXPECT_EQ(o.LogMode, 3);
  EXPECT_EQ(o.Priority, 1);
  EXPECT_EQ(o.IniFile, L"h.ini");
  // a mail-profile task keeps "force" as a user option
  o.Action = THvAction::paQlBackup;
  // The action set beforehand is kept, and "/force" lands in the user options, whereas for a
  // backup the round trip in ArgumentsTable consumed it.
  ParseTaskOptions(L"/force", L"C:\\", o, tasks, user);
  EXPECT_EQ(o.Action, THvAction::paQlBackup);
  EXPECT_EQ(user, L"/force");
}

TEST(TaskOptionsTest, UserOptionsSurviveARoundTrip) {
  TTaskOptions o;
  std::wstring tasks, user;
  ParseTaskOptions(L"a.buj \"/title:x y\" /hide", L"C:\\", o, tasks, user);
  // Rebuilding from the parsed parts and parsing again gives the same tasks and user options. The
  // quoted option with a blank stays one option, and /hide goes to the record, not to the user
  // text.
  std::wstring args = tasks + BuildTaskOptions(o, true) + L" " + user;
  TTaskOptions again;
  std::wstring tasks2, user2;
  ParseTaskOptions(args, L"C:\\", again, tasks2, user2);
  EXPECT_EQ(user2, L"\"/title:x y\"");
  EXPECT_EQ(tasks2, L"a.buj");
}

TEST(TaskOptionsTest, Texts) {
  EXPECT_EQ(TaskSchedulerErrorText(kTaskErrNoScheduler2), L"Windows Task Scheduler 2.0 is not available on Windows XP");
  // Only the opening line and its line break are checked.
  EXPECT_EQ(TaskSchedulerErrorText(E_ACCESSDENIED).rfind(L"Error on connecting to Windows Task Scheduler:\r\n", 0), 0u);
  // A mail-profile task's user data joins a prefix and the profile name; other actions give only
  // the action name and ignore the second argument.
  EXPECT_EQ(ActionUserData(THvAction::paQlBackup, L"Default"), L"Ql-Backup-Default");
  EXPECT_EQ(ActionUserData(THvAction::paBackup, L"x.buj"), L"Backup");
  EXPECT_EQ(ActionTaskLabel(THvAction::paRestore), L"Tasks (Restore):");
}

using test::TStandinPlatform;

class TaskQueriesTest : public testing::Test {
 protected:
  std::optional<TComScope> Com;  // COM for the test, given back only when it was taken
  // COM is entered first, the application set up, and the scheduler pointed at the Standin
  // platform before Init, which must succeed for every test. Modal message boxes are then answered
  // OK, with their texts kept in Messages.
  void SetUp() override {
    Com.emplace(COINIT_APARTMENTTHREADED);
    Application().Initialize();
    SetTaskPlatform(&Platform);
    // The account AddTask registers under, whose password the trigger deletion later has to match.
    Standin.AddAccount({L"TESTPC\\backup", L"secret"});
    Scheduler = std::make_unique<TWinTaskScheduler>();
    ASSERT_EQ(Scheduler->Init(), S_OK);
    TTestHooks::AnswerModal = [this](TForm& f) -> std::optional<int> {
      if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) Messages.push_back(box->Message());
      return mrOk;
    };
  }
  // Undone in reverse: the prompt and hooks are cleared, the scheduler released while the platform
  // is still set, and COM left last.
  void TearDown() override {
    TaskPasswordPrompt() = nullptr;
    TTestHooks::Clear();
    Scheduler.reset();
    SetTaskPlatform(nullptr);
    Application().Reset();
    Com.reset();
  }
  // A task of the program with two daily triggers, registered with a password.
  void AddTask(const wchar_t* name, const wchar_t* data, const wchar_t* program = L"C:\\P\\QlBackup.exe") {
    // Two triggers let DeleteTriggerAsksFirst remove one and see the other stay; a negative result
    // from RegisterTask fails the test.
    auto t = Scheduler->NewTask();
    t->SetLogonType(TLogonType::ltPassword);
    t->SetUserData(data);
    t->NewAction(TWinTaskActionType::taExec).SetApplicationPath(program);
    t->NewTrigger(TWinTaskTriggerType::ttDaily);
    t->NewTrigger(TWinTaskTriggerType::ttWeekly).SetDaysOfWeek(2);
    ASSERT_GE(Scheduler->TaskFolder()->RegisterTask(name, *t, L"TESTPC\\backup", L"secret"), 0);
  }

  test::TTaskServiceStandin Standin;
  // Declared after Standin so it is built from an existing Standin and destroyed before it.
  TStandinPlatform Platform{Standin};
  std::unique_ptr<TWinTaskScheduler> Scheduler;
  std::vector<std::wstring> Messages;
};

TEST_F(TaskQueriesTest, FindAndReport) {
  AddTask(L"Quillback-Default", L"Ql-Backup-default");
  AddTask(L"Other", L"", L"C:\\P\\Other.exe");
  std::vector<std::pair<std::wstring, int>> list;
  // The program is matched by file name regardless of case, so only the task running QlBackup.exe
  // is listed.
  GetActiveTasks(*Scheduler, L"qlbackup.exe", list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].first, L"Quillback-Default");
  // Task numbers are 1-based in the folder's sorted order, and 0 means none was found.
  EXPECT_EQ(GetUserTask(*Scheduler, THvAction::paQlBackup, L"Default"), 2);  // "Other" sorts first
  EXPECT_EQ(GetUserTask(*Scheduler, THvAction::paQlBackup, L"Work"), 0);
  // Numbers 0 and 3 lie outside the two tasks and give an empty status.
  EXPECT_EQ(GetTaskStatus(*Scheduler, 0), L"");
  EXPECT_EQ(GetTaskStatus(*Scheduler, 3), L"");
  EXPECT_EQ(GetTaskStatus(*Scheduler, 2).rfind(L"Status: Ready\r\nLast run time: \r\nNext run time: ", 0), 0u);
  // Number 2 shows up running at zero-based Tasks(1); number 9 is beyond the folder.
  RunScheduledTask(*Scheduler, 2);
  RunScheduledTask(*Scheduler, 9);
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(1).Status(), TWinTaskStatus::tsRunning);
  // Number 1 is "Other", so one task is left.
  DeleteScheduledTask(*Scheduler, 1);
  EXPECT_EQ(Scheduler->TaskFolder()->TaskCount(), 1);
}

TEST_F(TaskQueriesTest, DeleteTriggerAsksFirst) {
  AddTask(L"T", L"");
  // cancelled: nothing changes, not even the cached definition
  TaskPasswordPrompt() = [](std::wstring_view, std::wstring_view, std::wstring&) { return false; };
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 0), mrCancel);
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().TriggerCount(), 2);
  // a wrong password: 4, and the folder shows the stored task again
  TaskPasswordPrompt() = [](std::wstring_view title, std::wstring_view, std::wstring& pwd) {
    // The prompt receives the task name as its title.
    pwd = title == L"T" ? L"wrong" : L"";
    return true;
  };
  // The Standin refuses the wrong password. The error box is shown once, and the folder is read
  // again, so both triggers are still seen.
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 0), mrRetry);
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find(L"Could not create or modify scheduled task!"), std::wstring::npos);
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().TriggerCount(), 2);
  TaskPasswordPrompt() = [](std::wstring_view, std::wstring_view, std::wstring& pwd) {
    pwd = L"secret";
    return true;
  };
  // With the account's password the first trigger, the daily one, is removed and the weekly one
  // stays.
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 0), mrOk);
  ASSERT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().TriggerCount(), 1);
  EXPECT_EQ(Scheduler->TaskFolder()->Tasks(0).Definition().Trigger(0).TriggerType(), TWinTaskTriggerType::ttWeekly);
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 1, 5), mrOk);  // out of range: registered unchanged
  // A task number outside the folder gives mrCancel.
  EXPECT_EQ(DeleteScheduledTrigger(*Scheduler, 7, 0), mrCancel);
}

}  // namespace
}  // namespace hv
