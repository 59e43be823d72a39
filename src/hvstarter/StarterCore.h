#pragma once
// What HvStarter does, apart from its window: start-up values and the own settings file, a group's
// run, a job edited in the main program, the unattended run with its log, error mail and end action,
// and the arguments of shortcuts and tasks. The window (or a test) answers through IStarterUi.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "base/settings/BuConsts.h"
#include "hvstarter/StarterRun.h"
#include "hvstarter/StarterSettings.h"
#include "unattended/mMailer10.h"

namespace hv::hvstarter {

// Questions and reports of the starter's flows.
class IStarterUi {
 public:
  virtual ~IStarterUi() = default;
  virtual void ShowError(const std::wstring& text) = 0;
  // The password asked for with prompt; false when cancelled.
  virtual bool QueryPassword(const std::wstring& prompt, std::wstring& pwd) = 0;
  // Buttons plus "Cancel"; the index of the pressed button, -1 for cancel. checked: the option box.
  virtual int SelectOption(const std::wstring& title, const std::wstring& text, const std::vector<std::wstring>& buttons,
                           const std::wstring& option, bool& checked) = 0;
  // Commands are locked while a run or a job edit waits.
  virtual void SetBusy(bool busy) = 0;
  // Keeps the window answering while a run waits.
  virtual void ProcessMessages() = 0;
};

class TStarterCore {
 public:
  explicit TStarterCore(IStarterUi& ui);
  ~TStarterCore();

  // Paths, the command line's options and the own settings file, as the main form's creation sets them.
  void Init(const std::vector<std::wstring>& args);
  // The own settings file; the position is the window's. Raises EWriteError.
  void SaveSettings(int top, int left, int width, int height);
  // The group to show first: the command line's or the stored one, else the first; -1 without groups.
  int StartGroupIndex() const;

  // The group's run as the user started it.
  void RunGroup(TTaskProperties& group);
  // Opens the group's job file at index (the first when out of range) in the main program.
  void EditJob(const TTaskProperties& group, int index);

  // The unattended run ("/force"); true when it was given and the program is to end.
  bool CheckForce();
  void ShutdownSystem();
  void SuspendSystem();

  // What a shortcut or a scheduled task passes besides the groups.
  std::wstring ShortcutOptions() const;
  // The names of all groups as one comma text.
  std::wstring GroupCommaText() const;

  std::wstring ProgVersName, AppPath, UserPath, ProgPath, JobDir, HvPath, IniName, AIniPath;
  std::wstring LastTask, LastDir, ConfigList, LogName;
  std::vector<std::wstring> ConfigNames;  // the groups of ConfigList as given
  std::vector<std::wstring> LogList;
  int ErrCount = 0;
  bool WriteLog = false, ActPrompt = false, Force = false, TermProgs = false, UseDarkMode = false, LockScreen = false;
  TDownMode LogOffMode = TDownMode::dmNone;
  TSuspendMode SuspendMode = TSuspendMode::smNone;
  int Top = -1, Left = -1;  // the stored position; -1: none
  TMailData MailData;
  std::unique_ptr<TmMailer> Mailer;
  TGroupList Groups;
  // The window whose shutdown block reason ends with the unattended run.
  HWND Window = nullptr;

 private:
  TGroupRunner MakeRunner();
  bool AskPassword(const TTaskProperties& group, std::wstring& pwd);
  // The end action chosen before the run; false when cancelled.
  bool AskEndAction();
  void WriteLogAndMail(IStarterSystem& sys);
  IStarterUi& FUi;
};

}  // namespace hv::hvstarter
