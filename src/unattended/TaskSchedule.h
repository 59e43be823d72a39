#pragma once
// What a scheduled task of the suite runs, the main program's options of such a task (built from
// and parsed into the values of the wizard's "Settings" page) and the task queries the main forms
// use.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "unattended/WinTask.h"

namespace hv {

enum class THvAction : uint8_t { paBackup, paRestore, paCleanup, paSchedule, paVerify, paStarter, paQlBackup };

// Task-file extension (empty for paSchedule and paStarter), registration data prefix, the prefix
// of a new task's name, the translated action text and label of the task field.
std::wstring_view ActionExtension(THvAction a);
std::wstring_view ActionDataPrefix(THvAction a);
std::wstring_view ActionNamePrefix(THvAction a);
std::wstring ActionText(THvAction a);
std::wstring ActionTaskLabel(THvAction a);
// The registration data of a task: prefix + "-" + task for paSchedule, paStarter, paQlBackup.
std::wstring ActionUserData(THvAction a, std::wstring_view task);

// The values of the "Settings" page that make the main program's options.
struct TTaskOptions {
  THvAction Action = THvAction::paBackup;
  int Prompt = 1;  // "Wait for prompt", "Close automatically", "Not visible", "Wait only on errors", "Not visible except on errors"
  int Wait = 3;    // seconds, 1..99
  bool Hide = true;
  bool Parallel = false;
  int EndAction = 0;  // "None", "Standby", "Hibernate", "Logoff", "Shutdown", "Restart"
  int ErrActions = 0;
  int Priority = 0;  // "Normal", "Low", "High"
  int LogMode = 0;   // "As in task", "Short", "Long", "Verbose"
  std::wstring IniFile;
};

std::wstring BuildTaskOptions(const TTaskOptions& o, bool withIni);
// Reads a stored command line into o; task files are made relative to taskDir and joined with
// "," (quoted when they hold a blank or comma); options not known are kept in userOptions.
void ParseTaskOptions(std::wstring_view args, std::wstring_view taskDir, TTaskOptions& o, std::wstring& tasks,
                      std::wstring& userOptions);

// The comma-separated job files of the "Settings" page, double quotes allowed around an item.
std::vector<std::wstring> TaskItems(std::wstring_view tasks);

// What the action of a wizard task is given.
struct TTaskArguments {
  THvAction Action = THvAction::paBackup;
  std::wstring TaskDir{};      // relative job files lie here
  std::wstring Tasks{};        // job files as TaskItems reads them; paSchedule: the schedule's name first
  std::wstring Options{};      // from BuildTaskOptions; paStarter, paQlBackup: their whole command line
  std::wstring UserOptions{};  // the user's own, last
};
// The job files absolute (quoted when they hold a blank or comma), the options, the user's options.
std::wstring BuildTaskArguments(const TTaskArguments& a);

// Text for the result of connecting to the task service.
std::wstring TaskSchedulerErrorText(HRESULT code);

// Queries on the root folder of a connected scheduler; indexes from 1.
// The task at index, or null when there is none.
TWinRegisteredTask* TaskAt(TWinTaskScheduler& s, int index);
// Whether a registration failed for the account (unknown user, wrong password, refused logon).
bool IsLogonError(uint32_t code);
// Name and 0-based index of every task that runs the program file filter.
int GetActiveTasks(TWinTaskScheduler& s, std::wstring_view filter, std::vector<std::pair<std::wstring, int>>& list);
int GetUserTask(TWinTaskScheduler& s, THvAction action, std::wstring_view userId);
std::wstring GetTaskStatus(TWinTaskScheduler& s, int index);
void RunScheduledTask(TWinTaskScheduler& s, int index);
}  // namespace hv
