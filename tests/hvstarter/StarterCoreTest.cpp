// The starter's flows apart from its window, with a scripted user: the unattended run with its
// log, error mail and end action, a group run and a job edit, and the own settings file.
#include "hvstarter/StarterCore.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

#include "StarterFakes.h"
#include "base/app/InitProg.h"
#include "base/os/WinUtils.h"
#include "support/TestSupport.h"

using namespace hv;
using namespace hv::hvstarter;

namespace {

// Answers as a test tells it and keeps what was shown.
class TScriptedUi : public IStarterUi {
 public:
  // What the core showed, in order: error texts, password prompts and the texts of the option
  // question.
  std::vector<std::wstring> Errors, Prompts, OptionTexts;
  std::deque<std::optional<std::wstring>> Passwords;  // empty or nullopt: cancel
  int Option = -1;                                    // SelectOption's answer
  // Returned through SelectOption's checked parameter.
  bool OptionTicked = false;
  // One entry per SetBusy call, so a run shows up as true followed by false.
  std::vector<bool> Busy;
  int Pumps = 0;

  void ShowError(const std::wstring& text) override { Errors.push_back(text); }
  // A missing or nullopt answer is not popped, so every later question is cancelled as well.
  bool QueryPassword(const std::wstring& prompt, std::wstring& pwd) override {
    Prompts.push_back(prompt);
    if (Passwords.empty() || !Passwords.front()) return false;
    pwd = *Passwords.front();
    Passwords.pop_front();
    return true;
  }
  int SelectOption(const std::wstring&, const std::wstring& text, const std::vector<std::wstring>& buttons,
                   const std::wstring&, bool& checked) override {
    OptionTexts.push_back(text);
    // Each end-action question must offer six buttons.
    EXPECT_EQ(buttons.size(), 6u);
    checked = OptionTicked;
    return Option;
  }
  void SetBusy(bool busy) override { Busy.push_back(busy); }
  void ProcessMessages() override { ++Pumps; }
};

// Records each shutdown call as text; an exit carries its flags as a number, which tests compare
// with std::to_string of the EWX flags.
struct TShutdownRecorder : IShutdownApi {
  std::vector<std::string> Calls;
  bool EnablePrivilege() override { return true; }
  bool ExitSession(UINT flags, DWORD) override {
    Calls.push_back("exit " + std::to_string(flags));
    return true;
  }
  bool ShutdownSystem(bool reboot, DWORD) override {
    Calls.push_back(reboot ? "restart" : "shutdown");
    return true;
  }
};

// An empty pwd makes the group ask for its password when it runs.
struct TGroupDef {
  std::wstring name;
  std::vector<std::wstring> jobs;
  bool parallel = false;
  std::wstring pwd = L"pw";
};

class StarterCoreTest : public testing::Test {
 protected:
  // Installs the fakes into the starter's global hooks; TearDown resets them to nullptr so that no
  // later test reaches members of a destroyed fixture.
  void SetUp() override {
    SetLogonStarter(&Fake);
    SetStarterSystem(&Sys);
    SetShutdownApi(&Shutdown);
  }
  void TearDown() override {
    SetLogonStarter(nullptr);
    SetStarterSystem(nullptr);
    SetShutdownApi(nullptr);
  }
  std::wstring IniName() const { return Conf / (ProgramName() + L".ini"); }
  // The own settings file with these groups (account DOM\backup), mail settings and the group shown last.
  void WriteSettings(const std::vector<TGroupDef>& groups, const TMailData& mail = {}, const std::wstring& last = L"") {
    TStarterSettings st;
    st.Mail = mail;
    st.LastTask = last;
    for (const TGroupDef& d : groups) {
      auto g = std::make_unique<TTaskProperties>(d.name);
      g->User = L"DOM\\backup";
      g->Pwd = d.pwd;
      // The group asks for a password only when none is stored.
      g->PwdPrompt = d.pwd.empty();
      g->ParProc = d.parallel;
      for (const std::wstring& j : d.jobs) g->AddTask(j, true);
      st.Groups.push_back(std::move(g));
    }
    SaveStarterSettings(IniName(), st);
  }
  void Init(std::vector<std::wstring> args) {
    // Prepends /ini: with a trailing backslash so the core reads its settings from the temporary
    // folder.
    args.insert(args.begin(), L"/ini:" + Conf.Path() + L"\\");
    Core.Init(args);
    // Set after Init so that it overrides whatever Init found; an empty path stands for a main
    // program that is not installed.
    Core.HvPath = L"C:\\Harvane\\Harvane.exe";
  }
  // The run log, its dates replaced by "<date>".
  std::vector<std::wstring> Log() const {
    std::vector<std::wstring> lines;
    const std::string bytes = hvtest::ReadBytes(Core.LogName);
    // Splits on CRLF and widens each byte to one character, so only ASCII lines compare exactly; a
    // final "" entry means the log ends with an empty line.
    for (size_t p = 0, q; (q = bytes.find("\r\n", p)) != std::string::npos; p = q + 2) {
      std::wstring line(bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.begin() + static_cast<std::ptrdiff_t>(q));
      for (const std::wstring prefix : {L"  ==> Start: ", L"  ==> End: "})
        if (line.starts_with(prefix)) line = prefix + L"<date>";
      lines.push_back(line);
    }
    return lines;
  }
  // A mail server that refuses: a port on this machine where nothing listens.
  static TMailData RefusingMail() {
    TMailData m;
    m.Enabled = true;
    m.Server = L"127.0.0.1";
    // Nothing listens on port 1 of the loopback address, so sending fails at once.
    m.Port = 1;
    m.Sender = L"starter@test.local";
    m.Recipients = L"ops@test.local";
    return m;
  }

  hvtest::TempDir Conf;
  hvtest::TFakeStarter Fake;
  hvtest::TFakeSystem Sys;
  TShutdownRecorder Shutdown;
  TScriptedUi Ui;
  // Members are built in declaration order, so Ui exists before Core takes it by reference.
  TStarterCore Core{Ui};
};

TEST_F(StarterCoreTest, UnattendedRunLogsEachGroupInTheOrderGiven) {
  // Weekly runs its jobs in parallel; Daily keeps the default sequential run.
  WriteSettings({{L"Daily", {L"a.buj", L"b.buj"}}, {L"Weekly, full", {L"c.buj", L"d.buj"}, true}}, RefusingMail());
  // The groups are given in reverse order to show that the run follows the command line, not the
  // settings file.
  Init({L"/force", L"/logmode:1", L"/lockscreen", L"Weekly, full", L"Daily"});
  EXPECT_TRUE(Core.CheckForce());
  EXPECT_TRUE(Ui.Errors.empty());
  EXPECT_EQ(Core.ErrCount, 0);
  ASSERT_EQ(Fake.Starts.size(), 3u);  // parallel: one process per job
  // The account DOM\backup reaches the logon start split into user "backup" and its domain.
  EXPECT_EQ(Fake.Starts[0].User, L"backup");
  EXPECT_EQ(Fake.Starts[0].Password, L"pw");
  // Daily runs last, as one process whose command line holds both of its jobs, so it is Starts[2]
  // after Weekly's two.
  EXPECT_NE(Fake.Starts[2].CommandLine.find(L"/force /noaction a.buj b.buj"), std::wstring::npos);
  EXPECT_EQ(Sys.Locks, 1);
  // The core pumps messages while it waits for the jobs.
  EXPECT_GE(Ui.Pumps, 1);
  // Without errors no mail is tried: the block ends at once.
  EXPECT_EQ(Log(), (std::vector<std::wstring>{Core.ProgVersName, L"  ==> Start: <date>",
                                              L"  ->  Backup group: Weekly, full - User name: DOM\\backup",
                                              L"      Backup task: c.buj", L"      Backup task: d.buj",
                                              L"  ->  Backup group: Daily - User name: DOM\\backup",
                                              L"      Backup task: a.buj", L"      Backup task: b.buj",
                                              L"  ==> End: <date>", L""}));
  // No end action was asked for, so nothing is shut down or suspended.
  EXPECT_TRUE(Shutdown.Calls.empty());
  EXPECT_TRUE(Sys.Suspends.empty());
}

TEST_F(StarterCoreTest, FailingJobRefusedLogonAndUnknownGroupAreLoggedAndCounted) {
  // The test child gets 5 as its argument for bad.buj, which the core reports as a failed backup.
  Fake.ChildArgs[L"bad.buj"] = L"5";
  WriteSettings({{L"Jobs", {L"bad.buj"}}, {L"Logon", {L"fail"}}});
  // Three errors are counted: the failing job, the unknown group Nope, and the logon refused for
  // the job named "fail".
  Init({L"/force", L"/logmode:1", L"Jobs", L"Nope", L"Logon"});
  EXPECT_TRUE(Core.CheckForce());
  EXPECT_TRUE(Ui.Errors.empty());  // nothing waits for a user
  EXPECT_EQ(Core.ErrCount, 3);
  const std::vector<std::wstring> log = Log();
  // The 11 lines are: version, Start, Jobs, bad.buj, its error, Nope, Logon, fail, its start
  // error, End, and the closing empty line.
  ASSERT_EQ(log.size(), 11u);
  EXPECT_EQ(log[4], L"  *** Error reported by Harvane: The backup was aborted by the user or due to an error!");
  EXPECT_EQ(log[5], L"  *** Unknown group: Nope");
  EXPECT_EQ(log[7], L"      Backup task: fail");
  EXPECT_TRUE(log[8].starts_with(L"  *** Error on starting Harvane: ")) << log[8];
  EXPECT_EQ(log[9], L"  ==> End: <date>");
  EXPECT_EQ(log[10], L"");
}

TEST_F(StarterCoreTest, ErrorMailThatFailsEndsTheRunsBlockWithItsReason) {
  Fake.ChildArgs[L"bad.buj"] = L"3";
  // Here mail is enabled, so the one error makes the core try to send a mail, which fails.
  WriteSettings({{L"Jobs", {L"bad.buj"}}}, RefusingMail());
  Init({L"/force", L"/logmode:1", L"Jobs"});
  EXPECT_TRUE(Core.CheckForce());
  // The failed mail is logged but not counted, so the count stays at 1.
  EXPECT_EQ(Core.ErrCount, 1);
  const std::vector<std::wstring> log = Log();
  // The mail's reason follows End, so the block has eight lines instead of seven.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[5], L"  ==> End: <date>");
  EXPECT_TRUE(log[6].starts_with(L"  *** The error mail was not sent: ")) << log[6];
  EXPECT_EQ(log[7], L"");
  EXPECT_TRUE(Ui.Errors.empty());
}

// Each case is a button index with the ticked box; only the first case ticks it, which ends the
// program owning the "Editor" window (pid 10).
TEST_F(StarterCoreTest, EndActionChosenBeforeTheRun) {
  struct Case {
    int answer;
    bool ticked;
    std::vector<std::string> shutdown;
    std::vector<bool> suspends;
    std::wstring endLine;
  } cases[] = {
      {0, true, {}, {}, L""},
      {2, false, {}, {true}, L"  ==> The system will enter the hibernate state!"},
      {3, false, {"exit " + std::to_string(EWX_LOGOFF | EWX_FORCEIFHUNG)}, {}, L"  ==> The user will be logged off!"},
      {4, false, {"restart"}, {}, L"  ==> The system will be restarted!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // A fresh system fake per case, so Terminated and Suspends hold only that case's calls.
    hvtest::TFakeSystem sys;
    sys.Windows = {{L"Editor", reinterpret_cast<HWND>(1)}};
    sys.Pids = {{reinterpret_cast<HWND>(1), 10}};
    SetStarterSystem(&sys);
    Shutdown.Calls.clear();
    TScriptedUi ui;
    ui.Option = c.answer;
    ui.OptionTicked = c.ticked;
    TStarterCore core(ui);
    WriteSettings({{L"Daily", {L"a.buj"}}, {L"Weekly", {L"b.buj"}}});
    // Without /logmode the log is checked through LogList instead of a file; /prompt asks for the
    // end action once before the run.
    core.Init({L"/ini:" + Conf.Path() + L"\\", L"/force", L"/prompt", L"Daily", L"Weekly"});
    core.HvPath = L"C:\\Harvane\\Harvane.exe";
    EXPECT_TRUE(core.CheckForce());
    EXPECT_EQ(ui.OptionTexts.size(), 1u);
    if (!ui.OptionTexts.empty())
      EXPECT_TRUE(ui.OptionTexts[0].ends_with(L"\r\nDaily, Weekly")) << ui.OptionTexts[0];
    EXPECT_EQ(sys.Terminated, c.ticked ? std::vector<DWORD>{10} : std::vector<DWORD>{});
    EXPECT_EQ(Shutdown.Calls, c.shutdown);
    EXPECT_EQ(sys.Suspends, c.suspends);
    // Button 0 chooses no end action, so End is the last line.
    if (c.endLine.empty()) EXPECT_TRUE(core.LogList.back().starts_with(L"  ==> End: ")) << core.LogList.back();
    else EXPECT_EQ(core.LogList.back(), c.endLine);
  }
}

// In none of these cases does a job start or a log file appear, even with /logmode:1.
TEST_F(StarterCoreTest, NothingRunsWhenCancelledNotForcedOrWithoutTheMainProgram) {
  WriteSettings({{L"Daily", {L"a.buj"}}});
  struct Case {
    std::vector<std::wstring> args;
    bool withMainProgram, result, errorShown;
  } cases[] = {
      {{L"/force", L"/prompt", L"Daily"}, true, true, false},  // the end-action prompt cancelled
      {{L"Daily"}, true, false, false},
      {{L"/force", L"Daily"}, false, true, true},
      {{L"Daily"}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    TScriptedUi ui;
    TStarterCore core(ui);
    std::vector<std::wstring> args = c.args;
    args.insert(args.begin(), {L"/ini:" + Conf.Path() + L"\\", L"/logmode:1"});
    core.Init(args);
    // An empty path makes the core show that the main program was not found, whether or not /force
    // is given.
    core.HvPath = c.withMainProgram ? L"C:\\Harvane\\Harvane.exe" : L"";
    EXPECT_EQ(core.CheckForce(), c.result);
    EXPECT_EQ(ui.Errors.size(), c.errorShown ? 1u : 0u);
    if (c.errorShown && !ui.Errors.empty()) {
      EXPECT_EQ(ui.Errors[0], L"\"Harvane.exe\" not found on this system!");
    }
    EXPECT_TRUE(Fake.Starts.empty());
    EXPECT_EQ(GetFileAttributesW(core.LogName.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(StarterCoreTest, GroupRunAndJobEditReportToTheUserWhileLocked) {
  Fake.ChildArgs[L"bad.buj"] = L"5";
  // Jobs has no password, so it asks; Logon keeps "pw"; Empty has no jobs.
  WriteSettings({{L"Jobs", {L"bad.buj"}, false, L""}, {L"Logon", {L"fail"}}, {L"Empty", {}}});
  Init({});
  TTaskProperties& jobs = *Core.Groups[0];
  Ui.Passwords = {std::wstring(L"typed")};
  Core.RunGroup(jobs);
  ASSERT_EQ(Ui.Prompts.size(), 1u);
  // The prompt names the account and the group.
  EXPECT_EQ(Ui.Prompts[0], L"Enter the password for user \"DOM\\backup\"\r\nto start the the backups of group \"Jobs\"");
  ASSERT_EQ(Fake.Starts.size(), 1u);
  EXPECT_EQ(Fake.Starts[0].Password, L"typed");
  // Shown to the user as a message, without the log's "  *** " prefix.
  EXPECT_EQ(Ui.Errors,
            std::vector<std::wstring>{L"Error reported by Harvane: The backup was aborted by the user or due to an error!"});
  EXPECT_EQ(Ui.Busy, (std::vector<bool>{true, false}));

  // A job edit asks for the password of a group without one; cancelled, nothing starts.
  Core.EditJob(jobs, 0);
  // The one queued password was used by RunGroup, so this question is cancelled.
  EXPECT_EQ(Ui.Prompts.back(), L"Enter the password for user \"DOM\\backup\"\r\nto start the backup task \"bad.buj\"");
  EXPECT_EQ(Fake.Starts.size(), 1u);

  Ui.Errors.clear();
  Ui.Busy.clear();
  // The fake takes the last word, "/edit" here, as the job, so only Refuse makes this logon fail.
  Fake.Refuse = true;
  Core.EditJob(*Core.Groups[1], 5);  // out of range: the first job
  ASSERT_EQ(Fake.Starts.size(), 2u);
  EXPECT_TRUE(Fake.Starts[1].CommandLine.ends_with(L" fail /edit")) << Fake.Starts[1].CommandLine;
  ASSERT_EQ(Ui.Errors.size(), 1u);
  EXPECT_TRUE(Ui.Errors[0].starts_with(L"Error on starting Harvane: ")) << Ui.Errors[0];
  EXPECT_EQ(Ui.Busy, (std::vector<bool>{true, false}));

  Core.EditJob(*Core.Groups[2], 0);
  // A group without jobs reports this and starts nothing.
  EXPECT_EQ(Ui.Errors.back(), L"No backup tasks specified!");
  EXPECT_EQ(Fake.Starts.size(), 2u);
}

TEST_F(StarterCoreTest, SettingsKeptWhenTheirFileCannotBeWritten) {
  // The group shown last is stored in lower case.
  WriteSettings({{L"Daily", {L"a.buj"}}, {L"Weekly", {L"b.buj"}}}, {}, L"weekly");
  Init({});
  // "weekly" still selects Weekly at index 1, so the name matches regardless of case.
  EXPECT_EQ(Core.StartGroupIndex(), 1);
  EXPECT_EQ(Core.GroupCommaText(), L"Daily,Weekly");
  // /logmode:1 appears even though Init got no such argument.
  EXPECT_EQ(Core.ShortcutOptions(), L"/ini:" + Conf.Path() + L"\\ /logmode:1");

  const std::wstring good = Core.IniName;
  Core.IniName = Conf.Path();  // a folder: the write fails
  // A folder cannot be written as a file, so SaveSettings throws and the groups in memory stay as
  // they were.
  EXPECT_THROW(Core.SaveSettings(10, 20, 300, 200), Exception);
  ASSERT_EQ(Core.Groups.size(), 2u);
  Core.IniName = good;
  Core.Groups[0]->Desc = L"Nightly";
  Core.LastTask = L"Nightly";
  // The first two numbers read back as Top 10 and Left 20.
  Core.SaveSettings(10, 20, 300, 200);

  TScriptedUi ui;
  TStarterCore again(ui);
  again.Init({L"/ini:" + Conf.Path() + L"\\"});
  EXPECT_EQ(again.GroupCommaText(), L"Nightly,Weekly");
  // LastTask "Nightly" now matches the renamed first group.
  EXPECT_EQ(again.StartGroupIndex(), 0);
  EXPECT_EQ(again.Top, 10);
  EXPECT_EQ(again.Left, 20);
}

}  // namespace
