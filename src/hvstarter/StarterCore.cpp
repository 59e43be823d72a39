/*
 * Carries out the starter's work apart from its window: reading paths, command-line options and
 * its own settings at start-up, running a group or editing one of its jobs under the group's
 * account, and the unattended run with its log, error mail and final shutdown or suspend.
 * Questions and reports go through the IStarterUi held by reference from the constructor, which
 * must therefore outlive the core. Init must run first, because it fills the public fields that
 * the other methods read; SaveSettings writes them back. A TBusyScope keeps the window's commands
 * locked for each run or job edit, even when it ends with an exception.
 */
#include "hvstarter/StarterCore.h"

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/PlaceHolders.h"
#include "base/os/FileUtils.h"
#include "base/os/WinApiUtils.h"
#include "base/os/WinUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "winui/Translate.h"

namespace hv::hvstarter {
namespace {

// The window's commands are locked while the scope lives.
class TBusyScope {
 public:
  // Locks on construction and unlocks in the destructor, so the lock is released even when the
  // guarded call throws. Copying is deleted so that one scope makes exactly one pair of calls.
  explicit TBusyScope(IStarterUi& ui) : FUi(ui) { FUi.SetBusy(true); }
  ~TBusyScope() { FUi.SetBusy(false); }
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

 private:
  IStarterUi& FUi;
};

}  // namespace

TStarterCore::TStarterCore(IStarterUi& ui) : FUi(ui) {}

TStarterCore::~TStarterCore() = default;

// The order matters: the ini option may replace the settings folder that LocateSettings found, and
// MainIniName and the printer settings are derived only from the final folder.
void TStarterCore::Init(const std::vector<std::wstring>& args) {
  const TDefaultDirs dirs = GetDefaultDirs();
  AppPath = dirs.AppData;
  UserPath = dirs.Documents;
  ProgPath = dirs.ProgramFiles;
  ProgVersName = MakeProgramTitle(4);
  JobDir = UserPath + L"Harvane\\";
  HvPath = FindMainProgram();

  // The command line sets the run's flags. Its LastTask is handed to LoadStarterSettings, which
  // returns the task to use.
  const TStarterOptions o = ParseStarterCommandLine(args);
  Force = o.Force;
  TermProgs = o.TermProgs;
  WriteLog = o.WriteLog;
  ActPrompt = o.ActPrompt;
  LockScreen = o.LockScreen;
  UseDarkMode = o.UseDarkMode;
  LogOffMode = o.LogOffMode;
  SuspendMode = o.SuspendMode;
  LastTask = o.LastTask;
  ConfigList = o.ConfigList;
  ConfigNames = o.Groups;

  const TSettingsPaths paths = LocateSettings(GetAppDataPath(), ProgramDir(), ProgramName(), false);
  hv::SettingsDir = paths.SettingsDir;
  IniName = paths.OwnIniName;
  if (!o.IniOption.empty()) {
    ResolveIniOption(ExpandFolderPlaceholders(o.IniOption), AppPath, ProgramName(), IniName, AIniPath);
    if (!AIniPath.empty()) hv::SettingsDir = AIniPath;
  }
  hv::MainIniName = MainIniFileName(hv::SettingsDir);
  SuiteSettings.PrinterSettings = LoadPrinterSettings(hv::MainIniName, L"Printer");

  TStarterSettings st;
  LoadStarterSettings(IniName, LastTask, st);
  LastTask = st.LastTask;
  LastDir = st.LastDir;
  MailData = st.Mail;
  Groups = std::move(st.Groups);
  // Each group's Index is its position in Groups, which is what StartGroupIndex returns.
  for (size_t i = 0; i < Groups.size(); ++i) Groups[i]->Index = static_cast<int>(i);
  Top = st.Top;
  Left = st.Left;

  // The mailer is created once here and kept for the unattended run's error mail.
  Mailer = std::make_unique<TmMailer>(ProgramDir(), L"harvaneroot.pem", L"harvane.crt", L"harvane.key",
                                      L"KestrelMeadows");
  Mailer->ContentType = TContentType::ctUtf8;
  // The log file sits beside the own ini file and is named after the program.
  LogName = ExtractFilePath(IniName) + ProgramName() + L".log";
}

void TStarterCore::SaveSettings(int top, int left, int width, int height) {
  TStarterSettings st;
  st.Top = top;
  st.Left = left;
  st.Width = width;
  st.Height = height;
  st.LastTask = LastTask;
  st.LastDir = LastDir;
  st.Mail = MailData;
  // The groups are moved into the settings for the write and moved back afterwards, also when the
  // write throws, so Groups is never left empty.
  st.Groups = std::move(Groups);
  try {
    SaveStarterSettings(IniName, st);
  } catch (...) {
    Groups = std::move(st.Groups);
    throw;
  }
  Groups = std::move(st.Groups);
}

// A LastTask that names no group falls back to the first group: with groups A and B and LastTask
// "C", the result is 0.
int TStarterCore::StartGroupIndex() const {
  if (!LastTask.empty())
    if (const TTaskProperties* g = FindGroup(Groups, LastTask)) return g->Index;
  return Groups.empty() ? -1 : 0;
}

// --- runs

bool TStarterCore::AskPassword(const TTaskProperties& g, std::wstring& pwd) {
  return FUi.QueryPassword(
      SafeFormat(_(L"Enter the password for user \"%s\"\r\nto start the the backups of group \"%s\""), g.User, g.Desc),
      pwd);
}

// The callbacks capture this, so a runner must not outlive the core.
TGroupRunner TStarterCore::MakeRunner() {
  TGroupRunner r;
  r.HvPath = HvPath;
  r.AIniPath = AIniPath;
  r.ShowError = [this](const std::wstring& text) { FUi.ShowError(text); };
  r.AskPassword = [this](const TTaskProperties& g, std::wstring& pwd) { return AskPassword(g, pwd); };
  r.ProcessMessages = [this] { FUi.ProcessMessages(); };
  return r;
}

void TStarterCore::RunGroup(TTaskProperties& group) {
  TGroupRunner r = MakeRunner();
  const TBusyScope busy(FUi);
  r.RunGroup(group, true);
}

void TStarterCore::EditJob(const TTaskProperties& g, int index) {
  if (g.Tasks.empty()) {
    FUi.ShowError(_(L"No backup tasks specified!"));
    return;
  }
  // An index outside the task list opens the first task: 5 with three tasks becomes 0.
  if (index < 0 || index >= static_cast<int>(g.Tasks.size())) index = 0;
  const std::wstring job = g.Tasks[static_cast<size_t>(index)].File;
  // The password is asked for only when the group stores none; cancelling ends without starting
  // anything.
  std::wstring pwd = g.Pwd;
  if (pwd.empty() &&
      !FUi.QueryPassword(SafeFormat(_(L"Enter the password for user \"%s\"\r\nto start the backup task \"%s\""),
                                    g.User, ExtractFileName(job)),
                         pwd))
    return;
  std::wstring message;
  int code = 0;
  {
    const TBusyScope busy(FUi);
    code = RunBackupProcess(g.User, pwd, BuildEditCommandLine(g, HvPath, job), message);
  }
  if (code != 0) FUi.ShowError(message);
}

// --- unattended run

bool TStarterCore::AskEndAction() {
  std::wstring list = ConfigList;
  // Each comma gets a blank after it for display, and the search resumes two characters on, past
  // the inserted blank: "A,B,C" becomes "A, B, C".
  for (size_t p = list.find(L','); p != std::wstring::npos; p = list.find(L',', p + 2)) list.replace(p, 1, L", ");
  const std::vector<std::wstring> choices = {_(L"Only backup"),     _(L"Backup + Standby"), _(L"Backup + Hibernate"),
                                             _(L"Backup + Logoff"), _(L"Backup + Restart"), _(L"Backup + Shutdown")};
  bool terminate = false;
  const int answer =
      FUi.SelectOption(L"Harvane", _(L"Start configurated backups as different user:") + L"\r\n" + list, choices,
                       _(L"Terminate all running programs before starting backups"), terminate);
  // Cancel (-1) leaves every option as the command line set it.
  if (answer < 0) return false;
  TermProgs = terminate;
  // Choice 0 changes nothing, so an end action given on the command line stays; each other choice
  // replaces only one of the two modes.
  switch (answer) {
    case 1: SuspendMode = TSuspendMode::smStandby; break;
    case 2: SuspendMode = TSuspendMode::smHibernate; break;
    case 3: LogOffMode = TDownMode::dmLogOff; break;
    case 4: LogOffMode = TDownMode::dmRestart; break;
    case 5: LogOffMode = TDownMode::dmShutdown; break;
    default: break;
  }
  return true;
}

// Without the main program an error is shown and Force is returned, so a forced start still ends
// the program. A cancelled end-action prompt also returns Force without any backup.
bool TStarterCore::CheckForce() {
  if (HvPath.empty()) {
    FUi.ShowError(SafeFormat(_(L"\"%s\" not found on this system!"), std::wstring(MainProgramName)));
    return Force;
  }
  if (!Force) return false;
  if (ActPrompt && !AskEndAction()) return Force;
  TGroupRunner r = MakeRunner();
  r.LogList.push_back(ProgVersName);
  SYSTEMTIME t;
  GetLocalTime(&t);
  r.LogList.push_back(L"  ==> " + _(L"Start: ") + DateTimeText(t));
  IStarterSystem& sys = StarterSystem();
  if (TermProgs) TerminateAllPrograms(sys, GetCurrentProcessId(), r.LogList, r.ErrCount);
  if (LockScreen) sys.LockWorkstation();
  // The names as given, so that a name may hold a comma.
  std::vector<std::wstring> names = ConfigNames;
  // Without any names, one empty name is looked up.
  if (names.empty()) names.emplace_back();
  for (const std::wstring& name : names) {
    TTaskProperties* g = FindGroup(Groups, name);
    if (!g) {
      r.LogList.push_back(L"  *** " + _(L"Unknown group: ") + name);
      ++r.ErrCount;
      continue;
    }
    r.LogList.push_back(L"  ->  " + _(L"Backup group:") + L" " + g->Desc + L" - " + _(L"User name: ") + g->User);
    // A run cancelled by the user stops the remaining groups, while an unknown group only counts
    // as an error and the rest still run.
    if (!r.RunGroup(*g, false)) {
      r.LogList.push_back(L"  *** " + _(L"Canceled by user"));
      break;
    }
  }
  GetLocalTime(&t);
  r.LogList.push_back(L"  ==> " + _(L"End") + L": " + DateTimeText(t));
  const std::wstring endLine = EndActionText(LogOffMode, SuspendMode);
  if (!endLine.empty()) r.LogList.push_back(L"  ==> " + endLine);
  LogList = r.LogList;
  ErrCount = r.ErrCount;
  WriteLogAndMail(sys);
  // The shutdown block reason of Window is removed before the session is ended.
  DestroyShutdownBlockReason(Window);
  // Log-off, restart or shutdown takes precedence; a suspend mode is used only when none of these
  // is set.
  if (LogOffMode != TDownMode::dmNone) ShutdownSystem();
  else if (SuspendMode != TSuspendMode::smNone) SuspendSystem();
  return Force;
}

void TStarterCore::WriteLogAndMail(IStarterSystem& sys) {
  // With a mail to send, the run's block in the log is ended once the mail's outcome is known.
  const bool mail = MailData.Enabled && ErrCount > 0;
  // Mail goes out only when it is enabled and the run had errors. A failed log write turns
  // WriteLog off, so the mail outcome is not appended either.
  if (WriteLog && !AppendRunLog(sys, LogName, LogList, !mail)) WriteLog = false;
  if (!mail) return;
  std::vector<std::wstring> tail;
  if (!SendErrorMail(*Mailer, MailData, LogList, ErrCount, ProgVersName, GetLogFolder() + L"HvSmtp.log"))
    tail.push_back(MailFailureLine(Mailer->ErrorList()));
  if (WriteLog) AppendRunLog(sys, LogName, tail);
}

void TStarterCore::ShutdownSystem() {
  constexpr DWORD kPlanned = 0x80000000;  // SHTDN_REASON_FLAG_PLANNED
  // Log-off goes through ExitWindows with EWX_FORCEIFHUNG; restart and shutdown go through
  // InitiateShutdown, which restarts when LogOffMode is dmRestart.
  const bool ok = LogOffMode == TDownMode::dmLogOff
                      ? ExitWindowsConfirm(L"", EWX_LOGOFF | EWX_FORCEIFHUNG, kPlanned)
                      : InitiateShutdownConfirm(L"", LogOffMode == TDownMode::dmRestart, kPlanned);
  // GetLastError is read right after the failing call, before anything else can change it.
  if (!ok)
    FUi.ShowError(L"  *** " + SafeFormat(_(L"Error on shutting down or logging off!\r\n%s"),
                                         SystemErrorText(GetLastError())));
}

void TStarterCore::SuspendSystem() {
  // true asks for hibernation, false for standby.
  if (!StarterSystem().Suspend(SuspendMode == TSuspendMode::smHibernate))
    FUi.ShowError(L"  *** " + SafeFormat(_(L"Error on suspending system!\r\n%s"), SystemErrorText(GetLastError())));
}

// --- shortcuts and scheduled tasks

std::wstring TStarterCore::ShortcutOptions() const {
  std::wstring options;
  // The ini option is passed only when another settings folder was given; logmode 1 is always
  // added, and blanks at both ends are trimmed.
  if (!AIniPath.empty()) options += MakeOptionValue(L"ini", AIniPath);
  options += MakeOptionInt(L"logmode", 1);
  return TrimRightChar(TrimLeftChar(options, L' '), L' ');
}

std::wstring TStarterCore::GroupCommaText() const {
  std::vector<std::wstring> names;
  // Group descriptions, in list order.
  for (const auto& g : Groups) names.push_back(g->Desc);
  return ListToCommaText(names);
}

}  // namespace hv::hvstarter
