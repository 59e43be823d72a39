#pragma once
// Commands on a scheduled task of the suite that ask the user and report what failed in a box;
// the task queries themselves are in TaskSchedule.
#include <functional>
#include <string>
#include <string_view>

#include "unattended/TaskSchedule.h"

namespace hv {

// Removes task index (from 1); a failure is shown in an error box.
void DeleteScheduledTask(TWinTaskScheduler& s, int index);
// Removes trigger trgIndex (from 0) of task index and registers the task again: 1 done, 2 error or
// cancelled, 4 the account was refused.
int DeleteScheduledTrigger(TWinTaskScheduler& s, int index, int trgIndex);

// Asks for the password of an account (title, prompt); false when cancelled. Unset: the
// suite's password dialog centred on the main form.
using TPasswordPrompt = std::function<bool(std::wstring_view title, std::wstring_view prompt, std::wstring& password)>;
TPasswordPrompt& TaskPasswordPrompt();

}  // namespace hv
