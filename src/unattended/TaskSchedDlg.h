#pragma once
// The scheduled-task wizard: the command line of the task ("Settings"), one trigger as one of six
// schedule kinds ("Schedule") and the account; registers the task in the root folder.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dialogs/CheckBoxes.h"
#include "dialogs/NumberEd.h"
#include "unattended/AdvancedScheduleDlg.h"
#include "unattended/TaskSchedule.h"
#include "unattended/WinTask.h"
#include "winui/ComCtrls.h"
#include "winui/ExtCtrls.h"
#include "winui/Forms.h"
#include "winui/ListControls.h"

namespace hv {

// Asks for a text (title, prompt, in-out value); false when cancelled. Unset: the suite's text
// input centred on the main form.
using TTextPrompt = std::function<bool(std::wstring_view title, std::wstring_view prompt, std::wstring& value)>;
TTextPrompt& TaskNamePrompt();

// The default event of a wake-up trigger: the power events 107 and 507.
extern const wchar_t* const kDefaultWakeQuery;

// A delay in seconds as shown: value and unit (0 hours, 1 minutes, 2 seconds), and back.
void SecondsToUnit(uint32_t seconds, int& value, int& unit);
uint32_t UnitToSeconds(int value, int unit);

// What the wizard did. wrRetry: the account was refused, call again with retry set; wrChanged: a
// task was deleted in the list or none picked; wrNoTasks: the starter has no task to edit.
enum class TWizardResult { wrRegistered, wrCancelled, wrRetry, wrChanged, wrNoTasks };

// A new task, one read from a task XML file, one picked in the list of the program's tasks, or a
// given one.
enum class TWizardStart { wsNew, wsImport, wsPick, wsEdit };

struct TTaskWizardRequest {
  TWizardStart Start = TWizardStart::wsNew;
  int TaskIndex = 0;     // wsEdit: the task in the root folder, from 0
  int TriggerIndex = 0;  // wsEdit: the trigger shown
  THvAction Action = THvAction::paBackup;
  std::wstring Path{};     // folder of the job files
  std::wstring Task{};     // job files, schedule, mail profile or starter task name; wsImport: the XML file
  std::wstring Options{};  // the main program's options; paStarter, paQlBackup: their whole command line
  bool Retry = false;      // called again after wrRetry: the pages keep what was entered
};

class TTaskScheduleDialog : public TForm {
 public:
  TTaskScheduleDialog();
  ~TTaskScheduleDialog() override;

  TWizardResult Execute(const TTaskWizardRequest& request);
  // After Execute: the task (from 0; -1 a new one that was not registered) and its trigger.
  int TaskNr() const { return FTaskNr; }
  int TriggerNr() const { return FTrgNr; }
  void InitTaskScheduler(TWinTaskScheduler* scheduler) { TaskSchedule = scheduler; }
  bool IsAvailable() const { return TaskSchedule != nullptr; }

  // Top and bottom
  TLabel laJobName;
  TEdit edJobName;
  TButton btnBack, btnNext, btnCancel;
  TPageControl pcMain, pcSteps;
  // "Settings"
  TLabel laTasks, laOptions, laUserOptions, laWorkDir, laIniFile, laPrompt, laWait, laSeconds, laLog, laPriority;
  TEdit edTasks, edOptions, edUserOptions, edWorkDir, edIniFile;
  TButton btnTask, btWorkDir, bbErrorAction;
  TRangeEdit reWait;
  TNumUpDown udWait;
  TComboBox cbxPrompt, cbLog, cbxPriority;
  TCheckBox cbHide, cbParallel;
  TRadioGroup rgEnd;
  // "Schedule"
  TRadioGroup rgCycle;
  TCheckBox cbEnabled;
  TLabel laTrigger;
  TLabel laDaily, laWeekly, laMonthly, laOneTime, laEvent;
  TLabel laStartDaily, laStartWeekly, laStartMonthly, laStartOneTime, laDays, laPerform, laEveryWeek, laWeeks, laOnDays,
      laMonths, laUser;
  TDateTimePicker dpStartDaily, tpStartDaily, dpStartWeekly, tpStartWeekly, dpStartMonthly, tpStartMonthly, dpOneTime,
      tpOneTime, dpEventTime, tpEventTime;
  TRadioButton rbEveryDay, rbSkipDays, rbDayOfMonth, rbSpecialday;
  TRangeEdit reDays, reWeeks, reRandom, reDelay;
  TNumUpDown udDays, udWeeks, udRandom, udDelay;
  TCheckBox cbDay[7];    // Monday first
  TCheckBox cbMonth[12];
  TCheckComboBox ccMonthDays, ccMonthStart, ccWeekdays;
  TCheckBox cbRandom, cbActivate, cbDelay;
  TComboBox cbRndUnit, cbDelUnit;
  TButton btAdvDaily, btExtWeek, btExtMon, btAdvOneTime, btEvAdv, btEventEdit, btEventReset;
  // Account
  TLabel laDesc, laUserName, laPwd;
  TEdit leDesc, edUser, edPwd;
  TGroupBox gbSecurity;
  TRadioButton rbLoggedUser, rbAnyUser;
  TCheckBox cbRunLevel;

  TAdvancedSettings AdvSet;
  std::wstring wut;
  THvAction HvAction = THvAction::paBackup;
  int ActErr = 0;
  bool ShowProgPage = true;
  TWinTaskScheduler* TaskSchedule = nullptr;

  void btnNextClick();
  void btnBackClick();

 protected:
  void FormCreate() override;
  bool FormHelp() override;
  std::wstring ControlHelpText(TControl& control) override;
  void OnDpiChanged(UINT dpi, const RECT& suggested) override;

 private:
  // Execute's steps.
  void PreparePages(const TTaskWizardRequest& r);
  std::optional<TWizardResult> PickTask(const TTaskWizardRequest& r);
  std::wstring ProposeNewTask(const TTaskWizardRequest& r);
  bool ConfirmTaskName(const TTaskWizardRequest& r, std::wstring& name);
  bool MakeDefinition(const TTaskWizardRequest& r);
  std::optional<TWizardResult> NewTask(const TTaskWizardRequest& r);
  void OpenRegisteredTask();
  bool FillPages();
  void FillAccountPage();
  void FillSettingsPage();
  void ReadTaskSettings();
  void WriteTaskSettings(const TTaskWizardRequest& r);
  void WriteAction(const TTaskWizardRequest& r);
  TWizardResult RegisterTask();
  TWinTaskFolder& Folder() { return *TaskSchedule->TaskFolder(); }

  // FormCreate's steps: the frame, the pages and their common parts.
  void CreateFrame();
  void CreateSettingsPage(HWND page);
  void CreateSchedulePage(HWND page);
  void CreateDailyPage(HWND page);
  void CreateWeeklyPage(HWND page);
  void CreateMonthlyPage(HWND page);
  void CreateOneTimePage(HWND page);
  void CreateEventPage(HWND page);
  void CreateAccountPage(HWND page);
  void CreateField(TLabel& la, const wchar_t* caption, TEdit& ed, HWND page, int y, int width, bool readOnly = false);
  void CreateStart(TLabel& la, TDateTimePicker& dp, TDateTimePicker& tp, HWND page);
  void CreateAdvanced(TButton& b, HWND page);
  void CreateNumber(TRangeEdit& ed, TNumUpDown& ud, HWND page, int x, int y, int min, int max, int value);
  void CreateDelay(TCheckBox& cb, const wchar_t* caption, TRangeEdit& ed, TNumUpDown& ud, TComboBox& unit, HWND page,
                   int y);

  void ShowTriggerPage();
  void LoadDefaults(TDateTime t);
  bool ReadTrigger(int index);
  void ReadTriggerTimes(TWinTaskTrigger& t);
  bool ReadTriggerKind(TWinTaskTrigger& t, bool hasStart);
  void WriteTrigger(int& trgNr);
  TWinTaskTrigger& TriggerOfType(TWinTaskTriggerType type);
  TDateTime WriteTriggerKind(TWinTaskTrigger& t, TWinTaskTriggerType type);
  void WriteTriggerTimes(TWinTaskTrigger& t, TDateTime start);
  void OptionsClick();
  void rbLoggedUserClick();
  void UnitCloseUp(TComboBox& unit, TNumUpDown& ud, TRangeEdit& ed);
  void ShowDelay(uint32_t seconds, TCheckBox& cb, TRangeEdit& ed, TNumUpDown& ud, TComboBox& unit);
  uint32_t DelaySeconds(TCheckBox& cb, TRangeEdit& ed, TComboBox& unit);
  bool AskTaskName(std::wstring_view title, std::wstring& name);
  bool EditStarterTask(std::wstring_view groups, int taskIndex);
  void btnTaskClick();
  void btWorkDirClick();
  void bbErrorActionClick();
  void btEventEditClick();
  void ApplyTitleFont();
  TDateTime PickedStart(TDateTimePicker& date, TDateTimePicker& time) const;
  TTaskOptions PageOptions();
  void SetPageOptions(const TTaskOptions& o);
  void SyncDates(TDateTimePicker& from);
  void SyncTimes(TDateTimePicker& from);

  std::wstring FPath, FTaskName, FArgs, FOldTypeText;
  // The name given in the starter's step; the task under its old name is removed once the renamed
  // one is registered, so that the group never runs twice.
  std::wstring FStarterName;
  TFontHandle FTitleFont;
  TWinTask* FTask = nullptr;
  std::unique_ptr<TWinTask> FNewTask;
  int FTrgIndex = -1;
  // the run of Execute: a new task or FTaskIndex, the trigger asked for, the pages kept
  bool FIsNew = false, FRetry = false;
  int FTaskIndex = -1, FWantedTrigger = 0;
  int FTaskNr = 0, FTrgNr = 0;
  bool FSyncing = false;
};

TWizardResult TaskScheduleWizard(TWinTaskScheduler* scheduler, const TTaskWizardRequest& request);

}  // namespace hv
