/*
 * Carries out the delete commands on scheduled tasks. Each command looks its task up through
 * TaskAt, changes either the folder or the task's definition, and shows any failure in an error
 * box instead of raising. Deleting a trigger registers the whole definition again, so a task that
 * does not run under the logged-on token first needs its account's password. That password is
 * asked through a replaceable prompt held in one function-local static.
 */
#include "unattended/TaskCommands.h"

#include "base/app/ShowMessageDlg.h"
#include "base/text/ExtSysUtils.h"
#include "dialogs/PwdDlg.h"
#include "winui/Translate.h"

namespace hv {

void DeleteScheduledTask(TWinTaskScheduler& s, int index) {
  TWinRegisteredTask* t = TaskAt(s, index);
  // An index that TaskAt cannot resolve does nothing and shows no box.
  if (!t) return;
  std::wstring name = t->TaskName();
  if (!s.TaskFolder()->DeleteTask(name)) ErrorDialog(s.TaskFolder()->ErrorMessage());
}

int DeleteScheduledTrigger(TWinTaskScheduler& s, int index, int trgIndex) {
  TWinRegisteredTask* t = TaskAt(s, index);
  if (!t) return mrCancel;
  TWinTask& def = t->Definition();
  std::wstring name = t->TaskName(), user = def.UserId(), password;
  // ask first: a cancelled prompt leaves the definition as it was
  if (def.LogonType() != TLogonType::ltToken) {
    const std::wstring text = _(L"To change this scheduled task requires a password!");
    TPasswordPrompt& prompt = TaskPasswordPrompt();
    // An installed prompt is used in preference to QueryPassword. When either one returns false,
    // the function returns mrCancel before anything is changed.
    if (!(prompt ? prompt(name, text, password) : QueryPassword({-1, -1}, name, text, password))) return mrCancel;
  }
  if (!def.DeleteTrigger(trgIndex)) {
    ErrorDialog(SafeFormat(_(L"Error deleting schedule %u"), trgIndex + 1));
    return mrCancel;
  }
  TWinTaskFolder& f = *s.TaskFolder();
  // Registering under the same name, with the task's user and the entered password, writes the
  // changed definition back. Any non-negative result counts as success.
  if (f.RegisterTask(name, def, user, password) >= 0) return mrOk;
  uint32_t code = f.ErrorCode();
  std::wstring message = f.ErrorMessage();
  int result = mrCancel;
  // Only a logon failure gives mrRetry, so the caller can ask for the account again. The trigger
  // is already gone from the in-memory definition, so both failure paths refresh the folder before
  // returning.
  if (IsLogonError(code)) {
    ErrorDialog(SystemErrorText(code) + L"\r\n" + _(L"Could not create or modify scheduled task!"));
    result = mrRetry;
  } else {
    ErrorDialog(SystemErrorText(code) + L" - \"" + message + L"\"");
  }
  f.Refresh();
  return result;
}

TPasswordPrompt& TaskPasswordPrompt() {
  // There is one prompt for the process, returned by reference so that callers can assign it. An
  // empty function means QueryPassword is used.
  static TPasswordPrompt prompt;
  return prompt;
}

}  // namespace hv
