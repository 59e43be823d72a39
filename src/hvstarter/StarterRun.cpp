/*
 * Starts Harvane backup processes for a group's job files under the group's account, using
 * CreateProcessWithLogonW, and turns their results into messages and exit codes. BuildCommandLine
 * builds the options from a group's settings. TGroupRunner::RunGroup then either starts one
 * process with all checked job files, or one process per file that it polls until every one has
 * ended; errors are shown, or collected in LogList and counted. The logon start and the system
 * calls (window list, termination, suspend, sleep) go through replaceable interfaces: LogonStarter
 * and StarterSystem return the object set with SetLogonStarter or SetStarterSystem, or a built-in
 * real one when none is set. Further helpers terminate other programs, append the run log and send
 * the error mail.
 */
#include "hvstarter/StarterRun.h"

#include <set>

#include "base/app/HvUtils.h"
#include "base/os/WinApiUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/StringUtils.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv::hvstarter {
namespace {

// Adds double quotes only when the text holds a space; any other text, empty text included, comes
// back unchanged.
std::wstring Quoted(std::wstring_view s) {
  return s.find(L' ') != std::wstring_view::npos ? L"\"" + std::wstring(s) + L"\"" : std::wstring(s);
}

// Opens the file for appending, creating it when missing. The result is false when it can't be
// opened, when WriteFile fails, or when fewer bytes than given were written.
bool AppendBytes(const std::wstring& fileName, const std::string& bytes) {
  TFileHandle f(CreateFileW(fileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f) return false;
  DWORD written = 0;
  return WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// CreateProcessWithLogonW is looked up as an optional function; when it is absent, the start
// throws ERROR_PROC_NOT_FOUND before anything runs.
class TRealLogonStarter : public ILogonStarter {
 public:
  TKernelHandle Start(const std::wstring& user, const std::wstring& domain, const std::wstring& password,
                      const std::wstring& commandLine, const std::wstring& currentDir) override {
    auto fn = OptionalFunctions().CreateProcessWithLogonW;
    if (!fn) throw EProcessError(ERROR_PROC_NOT_FOUND);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi{};
    // The API takes a writable command line buffer, so the const argument is copied first.
    std::wstring cmd = commandLine;
    // Clearing the last error lets a failure that leaves no error code be told apart below.
    SetLastError(0);
    // An empty domain or current directory is passed as null. LOGON_WITH_PROFILE loads the
    // account's user profile for the new process.
    const BOOL ok = fn(user.c_str(), domain.empty() ? nullptr : domain.c_str(), password.c_str(), LOGON_WITH_PROFILE,
                       nullptr, cmd.data(), NORMAL_PRIORITY_CLASS, nullptr,
                       currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi);
    if (!ok) {
      const DWORD err = GetLastError();
      if (err == 0)
        throw EProcessError(0, SafeFormat(L"%s (0x%.8x)", _(L"The logon start failed and the system gave no reason"),
                                          0u));
      throw EProcessError(err, SafeFormat(L"%s (0x%.8x)", SystemErrorText(err), static_cast<unsigned>(err)));
    }
    // Only the process handle is needed. The thread handle is closed here and the process handle
    // is owned by the returned TKernelHandle.
    CloseHandle(pi.hThread);
    return TKernelHandle(pi.hProcess);
  }
};

// The replacement starter; while it is null the real one is used. A function-local static is set
// up on first use, whatever the order of static initialisation.
ILogonStarter*& ActiveStarter() {
  static ILogonStarter* active = nullptr;
  return active;
}

class TRealSystem : public IStarterSystem {
 public:
  std::vector<std::pair<std::wstring, HWND>> VisibleWindows() override {
    std::vector<std::pair<std::wstring, HWND>> list;
    GetVisibleWindowTitles(list);
    return list;
  }
  DWORD ProcessOf(HWND wnd) override {
    DWORD pid = 0;
    if (IsWindow(wnd)) GetWindowThreadProcessId(wnd, &pid);
    return pid;
  }
  // Returns 0 on success and also when the process is already gone. name keeps the caller's text
  // (the window title) unless the image path can be read. The terminated process gets exit code 5.
  DWORD TerminateProgram(DWORD pid, std::wstring& name) override {
    TKernelHandle h(OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!h) {
      const DWORD err = GetLastError();
      return err == ERROR_INVALID_PARAMETER ? 0 : err;  // the process has ended meanwhile
    }
    const std::wstring image = GetProcessImagePath(pid);
    if (!image.empty()) name = image;
    return TerminateProcess(h.Get(), 5) ? 0 : GetLastError();
  }
  bool LockWorkstation() override { return ::LockWorkStation() != FALSE; }
  bool Suspend(bool hibernate) override { return SetSystemSuspendState(hibernate, false, false); }
  void Sleep(DWORD ms) override { ::Sleep(ms); }
};

IStarterSystem*& ActiveSystem() {
  static IStarterSystem* active = nullptr;
  return active;
}

}  // namespace

// The starter last given to SetLogonStarter, or the real one; passing null restores the real one.
ILogonStarter& LogonStarter() {
  static TRealLogonStarter real;
  return ActiveStarter() ? *ActiveStarter() : real;
}
void SetLogonStarter(ILogonStarter* starter) { ActiveStarter() = starter; }

// Over-long command lines are refused with ERROR_BAD_LENGTH before any logon is tried. The length
// is counted in characters.
TKernelHandle StartProcessAsUser(const std::wstring& user, const std::wstring& domain, const std::wstring& password,
                                 const std::wstring& commandLine, const std::wstring& currentDir) {
  if (commandLine.size() > kMaxLogonCommandLine)
    throw EProcessError(ERROR_BAD_LENGTH,
                        SafeFormat(_(L"The command line has %u characters; a start under another account takes at "
                                     L"most %u."),
                                   static_cast<unsigned>(commandLine.size()),
                                   static_cast<unsigned>(kMaxLogonCommandLine)));
  return LogonStarter().Start(user, domain, password, commandLine, currentDir);
}

// Splits at the first backslash: "OFFICE\backup" gives domain "OFFICE" and user "backup", and
// "a\b\c" gives domain "a" and user "b\c". Without a backslash the whole text is the user and the
// domain is empty.
void SplitAccount(std::wstring_view account, std::wstring& user, std::wstring& domain) {
  const size_t p = account.find(L'\\');
  if (p == std::wstring_view::npos) {
    user = account;
    domain.clear();
  } else {
    domain = account.substr(0, p);
    user = account.substr(p + 1);
  }
}

// Status 0 to 4 selects the prompt word, and any other value falls back to "delay". The wait
// option is added only for Status 1 or 3. Every line ends with force and noaction; job files are
// appended later by RunGroup.
std::wstring BuildCommandLine(const TTaskProperties& g, std::wstring_view hvPath, std::wstring_view aIniPath) {
  static constexpr const wchar_t* kPrompt[] = {L"quiet", L"delay", L"wait", L"error", L"silent"};
  std::wstring s = Quoted(hvPath) + MakeOptionValue(L"startapp", L"hvstarter");
  s += MakeOptionValue(L"prompt", g.Status >= 0 && g.Status <= 4 ? kPrompt[g.Status] : L"delay");
  if (!aIniPath.empty()) s += MakeOptionValue(L"ini", aIniPath);
  if (!g.AltLogDir.empty()) s += MakeOptionValue(L"logdir", g.AltLogDir);
  if (g.NoSplash) s += MakeOption(L"hide");
  if (!g.PlaySound) s += MakeOption(L"nosound");
  if (g.RunAs) s += MakeOption(L"elevate");
  if (g.Status == 1 || g.Status == 3) s += MakeOptionInt(L"wait", g.Delay);
  return s + MakeOption(L"force") + MakeOption(L"noaction");
}

// The edit line names one job file, placed after the options and followed by the edit option;
// prompt and run options are left out.
std::wstring BuildEditCommandLine(const TTaskProperties& g, std::wstring_view hvPath, std::wstring_view jobFile) {
  std::wstring s = Quoted(hvPath) + MakeOptionValue(L"startapp", L"hvstarter");
  if (!g.AltLogDir.empty()) s += MakeOptionValue(L"logdir", g.AltLogDir);
  return s + L" " + Quoted(jobFile) + MakeOption(L"edit");
}

// An EProcessError resets the handle, puts its text into message and gives false. Exceptions of
// other types pass through to the caller. The process starts in the default current directory.
bool StartBackupProcess(std::wstring_view account, const std::wstring& password, const std::wstring& commandLine,
                        std::wstring& message, TKernelHandle& process) {
  std::wstring user, domain;
  SplitAccount(account, user, domain);
  try {
    process = StartProcessAsUser(user, domain, password, commandLine, L"");
    message.clear();
    return true;
  } catch (const EProcessError& e) {
    process.Reset();
    message = SafeFormat(_(L"Error on starting Harvane: %s"), e.Message());
    return false;
  }
}

// 0 is success. With kExitCodeFlag set, the remaining bits are the process's exit code: 0x103
// gives 3 and 0x100 gives 256. Without the flag, the value is a system error from waiting and maps
// to kExitCodeUnreadable.
int MapWaitResult(DWORD result, std::wstring& message) {
  message.clear();
  if (result == 0) return 0;
  if (result & kExitCodeFlag) {
    const DWORD exitCode = result & ~kExitCodeFlag;
    // Any exit code but 0 is a failure, also one whose low byte is 0.
    const int code = (exitCode & 0xFF) != 0 ? static_cast<int>(exitCode & 0xFF) : static_cast<int>(exitCode);
    message = SafeFormat(_(L"Error reported by Harvane: %s"), GetTaskResultText(code));
    return code;
  }
  message = SafeFormat(_(L"Error on executing Harvane: %s"), SystemErrorText(result));
  return kExitCodeUnreadable;
}

// Waits at most 100 ms. It reports kStillRunning only when the wait timed out and the handle is
// still held; anything else is mapped like a final result.
int PollBackupProcess(TKernelHandle& process, std::wstring& message) {
  const DWORD r = WaitForProcess(process, 100, false);
  if (r == kWaitTimedOut && process) {
    message.clear();
    return kStillRunning;
  }
  return MapWaitResult(r, message);
}

// kStartFailed when the process could not be started; otherwise the result of WaitForProcess,
// mapped by MapWaitResult.
int RunBackupProcess(std::wstring_view account, const std::wstring& password, const std::wstring& commandLine,
                     std::wstring& message) {
  TKernelHandle process;
  if (!StartBackupProcess(account, password, commandLine, message, process)) return kStartFailed;
  return MapWaitResult(WaitForProcess(process, 0, true), message);
}

// Interactive runs show the text through ShowError, if one is set. Unattended runs append it to
// LogList with the "  *** " mark and count it in ErrCount.
void TGroupRunner::Report(const std::wstring& text, bool interactive, int status, int code) {
  if (interactive) {
    // Result code 4 is not shown while the group's Status is 2, 3 or 4.
    if (code == 4 && status >= 2 && status <= 4) return;
    if (ShowError) ShowError(text);
  } else {
    LogList.push_back(L"  *** " + text);
    ++ErrCount;
  }
}

bool TGroupRunner::RunGroup(TTaskProperties& g, bool interactive) {
  // Without a checked job there is nothing to start.
  if (g.CheckedCount() == 0) {
    Report(_(L"No backup tasks specified!"), interactive, g.Status, 0);
    return true;
  }
  // The stored password is used only when prompting is off and a password is stored. Otherwise
  // AskPassword must exist and succeed; if not, nothing starts and false is returned.
  std::wstring pwd;
  if (!g.PwdPrompt && !g.Pwd.empty()) pwd = g.Pwd;
  else if (!AskPassword || !AskPassword(g, pwd)) return false;

  const std::wstring base = BuildCommandLine(g, HvPath, AIniPath);
  const std::wstring taskLine = L"      " + _(L"Backup task") + L": ";
  std::wstring message;
  // Sequential mode: a single process gets every checked file, each listed in LogList, and a
  // failure is reported once for the whole group.
  if (!g.ParProc) {
    std::wstring line = base;
    for (const auto& t : g.Tasks) {
      if (!t.Checked) continue;
      line += L" " + Quoted(t.File);
      LogList.push_back(taskLine + t.File);
    }
    const int code = RunBackupProcess(g.User, pwd, line, message);
    if (code != 0) Report(message, interactive, g.Status, code);
    return true;
  }

  // Parallel mode: one process per checked file. i counts unchecked entries too, so with
  // StartDelay 10 and only entries 0 and 2 checked, the second gets delay 20 and xinst 3.
  for (size_t i = 0; i < g.Tasks.size(); ++i) {
    TTaskEntry& t = g.Tasks[i];
    if (!t.Checked) continue;
    LogList.push_back(taskLine + t.File);
    std::wstring line = base;
    if (g.StartDelay > 0 && i > 0) line += MakeOptionInt(L"delay", static_cast<long long>(i) * g.StartDelay);
    line += MakeOptionInt(L"xinst", static_cast<long long>(i) + 1) + L" " + Quoted(t.File);
    // The handle stays in the entry so the polling loop below can wait on it; a failed start
    // leaves it empty, so that entry is skipped there.
    if (!StartBackupProcess(g.User, pwd, line, message, t.Process))
      Report(message, interactive, g.Status, kStartFailed);
    // Pumping messages between starts keeps the window responsive while many processes are
    // launched.
    if (ProcessMessages) ProcessMessages();
  }
  // Each pass polls every entry that still holds a process for up to 100 ms. The loop ends after a
  // pass in which none is still running.
  for (bool running = true; running;) {
    running = false;
    for (TTaskEntry& t : g.Tasks) {
      if (!t.Checked || !t.Process) continue;
      const int code = PollBackupProcess(t.Process, message);
      if (code == kStillRunning) {
        running = true;
        continue;
      }
      t.Process.Reset();
      // Only positive codes are reported, each with the job file it belongs to.
      if (code > 0) Report(message + L" - " + _(L"Backup task") + L": " + t.File, interactive, g.Status, code);
    }
    if (ProcessMessages) ProcessMessages();
  }
  return true;
}

// A shutdown, restart or log-off mode wins over any suspend mode. Any other down mode, dmPowerOff
// included, gives empty text and the suspend mode is not looked at.
std::wstring EndActionText(TDownMode down, TSuspendMode suspend) {
  if (down == TDownMode::dmShutdown) return _(L"The system will be shut down!");
  if (down == TDownMode::dmRestart) return _(L"The system will be restarted!");
  if (down == TDownMode::dmLogOff) return _(L"The user will be logged off!");
  if (down != TDownMode::dmNone) return L"";
  if (suspend == TSuspendMode::smStandby) return _(L"The system will enter the standby state!");
  if (suspend == TSuspendMode::smHibernate) return _(L"The system will enter the hibernate state!");
  return L"";
}

IStarterSystem& StarterSystem() {
  static TRealSystem real;
  return ActiveSystem() ? *ActiveSystem() : real;
}
void SetStarterSystem(IStarterSystem* system) { ActiveSystem() = system; }

// Each process is handled once, even when it owns several windows, and pid 0 and the own process
// are skipped. A failure adds two log lines and one to errCount.
void TerminateAllPrograms(IStarterSystem& sys, DWORD ownPid, std::vector<std::wstring>& lines, int& errCount) {
  std::set<DWORD> done;
  for (const auto& [title, wnd] : sys.VisibleWindows()) {
    const DWORD pid = sys.ProcessOf(wnd);
    if (pid == 0 || pid == ownPid || !done.insert(pid).second) continue;
    std::wstring name = title;
    const DWORD err = sys.TerminateProgram(pid, name);
    if (err == 0) continue;
    lines.push_back(L"  *** " + SafeFormat(_(L"Terminating of \"%s\" failed:"), name));
    lines.push_back(L"      " + SystemErrorText(err));
    ++errCount;
  }
}

// Lines are joined with CRLF and converted to ANSI; the end of a run adds one empty line. After a
// failed append it tries once more after 2 seconds.
bool AppendRunLog(IStarterSystem& sys, const std::wstring& fileName, const std::vector<std::wstring>& lines,
                  bool endOfRun) {
  std::wstring text;
  for (const auto& l : lines) text += l + L"\r\n";
  if (endOfRun) text += L"\r\n";
  const std::string bytes = WideToAnsi(text);
  if (AppendBytes(fileName, bytes)) return true;
  sys.Sleep(2000);
  return AppendBytes(fileName, bytes);
}

// A heading with the error count, an empty line, then the log lines unchanged.
std::vector<std::wstring> ErrorMailBody(const std::vector<std::wstring>& lines, int errCount) {
  std::vector<std::wstring> body{_(L"HvStarter error report") + L" - " +
                                     FormatCountText(L"", _(L"1 error"), _(L"%u errors"), errCount, true) + L":",
                                 L""};
  body.insert(body.end(), lines.begin(), lines.end());
  return body;
}

// An empty subject falls back to the translated default. An exception from Send counts as not
// sent. WriteLogFile is switched off afterwards, so later sends by the same mailer write no
// session log.
bool SendErrorMail(TmMailer& mailer, const TMailData& mail, const std::vector<std::wstring>& lines, int errCount,
                   std::wstring_view userAgent, std::wstring_view sessionLog) {
  mailer.Subject = mail.Subject.empty() ? _(L"HvStarter error report") : mail.Subject;
  mailer.Logname = sessionLog;
  mailer.WriteLogFile = mail.WriteLog;
  FillMailer(mailer, mail, L"HvStarter", userAgent);
  if (!mail.ReplyTo.empty()) mailer.AddExtraHeader(L"Reply-To", mail.ReplyTo);
  mailer.ClearBody();
  for (const auto& l : ErrorMailBody(lines, errCount)) mailer.AddToBody(l);
  bool sent = false;
  try {
    sent = mailer.Send();
  } catch (...) {
    sent = false;  // reported as not sent by the caller; a failed error mail changes nothing of the run
  }
  mailer.WriteLogFile = false;
  return sent;
}

// Joins all errors with "; " and marks refused recipients as such. With no errors listed, a
// general text is used instead.
std::wstring MailFailureLine(const TSendErrors& errors) {
  std::wstring why;
  for (const TSendError& e : errors) {
    if (!why.empty()) why += L"; ";
    why += e.ErrType == TSendErrorType::seFailedRecipient ? SafeFormat(_(L"Recipient refused: %s"), e.ErrMsg)
                                                          : e.ErrMsg;
  }
  if (why.empty())
    why = _(L"Unknown or other error: Can not determine owner, other error, or the error can not be revealed.");
  return L"  *** " + SafeFormat(_(L"The error mail was not sent: %s"), why);
}

}  // namespace hv::hvstarter
