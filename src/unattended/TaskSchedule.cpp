/*
 * Maps each action to its fixed texts, turns the "Settings" values into the main program's option
 * string and parses a stored command line back into those values, and builds the arguments a
 * task's action is given. BuildTaskOptions and ParseTaskOptions form a round trip: every option
 * the first writes is recognised by the second, and options it does not know are passed back as
 * user options. The query functions at the end work on the scheduler's root folder; TaskAt,
 * GetUserTask, GetTaskStatus and RunScheduledTask count tasks from 1, while GetActiveTasks reports
 * 0-based indexes.
 */
#include "unattended/TaskSchedule.h"

#include "base/app/HvUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// These three tables, and the texts in ActionText, are indexed by the THvAction value, so their
// order must follow the enum; an action added without an entry in each would read past the end.
const wchar_t* const kExtensions[] = {L".buj", L".rsj", L".cuj", L"", L".vfj", L"", L".buj"};
const wchar_t* const kDataPrefixes[] = {L"Backup", L"Restore", L"Cleanup", L"Schedule", L"Verify", L"Starter", L"Ql-Backup"};
const wchar_t* const kNamePrefixes[] = {L"Backup-", L"Restore-", L"Cleanup-", L"Schedule-", L"Verify-", L"Starter-", L"Quillback-"};

int Index(THvAction a) { return static_cast<int>(a); }

// Any character up to the blank, control characters included, counts as space; an all-blank input
// gives an empty string.
std::wstring Trimmed(std::wstring_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= L' ') ++b;
  while (e > b && s[e - 1] <= L' ') --e;
  return std::wstring(s.substr(b, e - b));
}

// The first blank-separated integer of s, or def when it cannot be read.
int NumberOr(std::wstring_view s, int def) {
  std::wstring t(s);
  bool error = false;
  int64_t v = ReadNextInt(t, L' ', def, error);
  return error ? def : static_cast<int>(v);
}

}  // namespace

std::wstring_view ActionExtension(THvAction a) { return kExtensions[Index(a)]; }
std::wstring_view ActionDataPrefix(THvAction a) { return kDataPrefixes[Index(a)]; }
std::wstring_view ActionNamePrefix(THvAction a) { return kNamePrefixes[Index(a)]; }

std::wstring ActionText(THvAction a) {
  static const wchar_t* const kTexts[] = {L"Backup", L"Restore", L"Cleanup", L"Alternating schedule", L"Verify",
                                          L"Start backups", L"Thunderbird mail backup"};
  return _(kTexts[Index(a)]);
}

std::wstring ActionTaskLabel(THvAction a) {
  switch (a) {
    case THvAction::paSchedule: return _(L"Name of alternating schedule:");
    case THvAction::paStarter: return {};
    case THvAction::paQlBackup: return _(L"Thunderbird mail profile:");
    default: return SafeFormat(_(L"Tasks (%s):"), ActionText(a));
  }
}

std::wstring ActionUserData(THvAction a, std::wstring_view task) {
  std::wstring r(ActionDataPrefix(a));
  // Only these three actions carry the task, e.g. paSchedule with "Weekly" gives
  // "Schedule-Weekly"; the others give the bare prefix, such as "Backup".
  if (a == THvAction::paSchedule || a == THvAction::paStarter || a == THvAction::paQlBackup) r += L"-" + std::wstring(task);
  return r;
}

// The action option comes first, then the others in a fixed order. With the defaults (Prompt 1,
// Wait 3, Hide) this gives force, startapp=scheduler, hide, prompt=delay and wait=3. Wait is
// written only for Prompt 1 or 3, a Prompt outside 0..4 and an EndAction outside 1..5 write
// nothing.
std::wstring BuildTaskOptions(const TTaskOptions& o, bool withIni) {
  std::wstring s;
  switch (o.Action) {
    case THvAction::paRestore: s += MakeOption(L"restore"); break;
    case THvAction::paCleanup: s += MakeOption(L"clean"); break;
    case THvAction::paVerify: s += MakeOption(L"verify"); break;
    case THvAction::paSchedule:
    // A single blank, which separates the schedule name that BuildTaskArguments places directly
    // before the options.
    case THvAction::paStarter: s += L" "; break;
    default:
      s += MakeOption(L"force");
      s += MakeOptionValue(L"startapp", L"scheduler");
  }
  if (o.Hide) s += MakeOption(L"hide");
  if (o.Parallel) s += MakeOption(L"parallel");
  static const wchar_t* const kPrompts[] = {L"wait", L"delay", L"quiet", L"error", L"silent"};
  if (o.Prompt >= 0 && o.Prompt <= 4) s += MakeOptionValue(L"prompt", kPrompts[o.Prompt]);
  if (o.Prompt == 1 || o.Prompt == 3) s += MakeOptionInt(L"wait", o.Wait);
  if (o.ErrActions > 0) s += MakeOptionInt(L"erractions", o.ErrActions);
  if (o.Priority == 1) s += MakeOptionValue(L"speed", L"slow");
  if (o.Priority == 2) s += MakeOptionValue(L"speed", L"fast");
  if (withIni && !o.IniFile.empty()) s += MakeOptionValue(L"ini", o.IniFile);
  if (o.LogMode > 0) s += MakeOptionInt(L"logmode", o.LogMode);
  switch (o.EndAction) {
    case 1: s += MakeOptionValue(L"suspend", L"standby"); break;
    case 2: s += MakeOptionValue(L"suspend", L"hibernate"); break;
    case 3: s += MakeOptionValue(L"end", L"logoff"); break;
    case 4: s += MakeOptionValue(L"end", L"shutdown"); break;
    case 5: s += MakeOptionValue(L"end", L"restart"); break;
    default: break;
  }
  return s;
}

namespace {

// A token without a leading "/" or "-" is a job file, stored relative to taskDir and added to the
// comma-joined list. Each MatchOptionValue test starts from a fresh copy of t, because a match
// leaves the value part in v, which value(), NumberOr and the ini branch then read.
void ParseTaskOption(std::wstring_view token, std::wstring_view taskDir, TTaskOptions& o, std::wstring& tasks,
                     std::wstring& userOptions) {
  if (token.empty()) return;
  if (token[0] != L'/' && token[0] != L'-') {
    std::wstring item = QuoteIfNeeded(MakeRelativePath(taskDir, token), L" ,");
    if (!tasks.empty()) tasks += L",";
    tasks += item;
    return;
  }
  const std::wstring t(token.substr(1));
  std::wstring v = t;
  auto value = [&v](std::wstring_view word) { return MatchOption(v, word); };
  if (v = t, MatchOptionValue(v, L"end")) {
    // "poweroff" and "shutdown" both give 4; an unknown value leaves EndAction unchanged.
    if (value(L"logoff")) o.EndAction = 3;
    else if (value(L"restart")) o.EndAction = 5;
    else if (value(L"poweroff") || value(L"shutdown")) o.EndAction = 4;
  } else if (v = t, MatchOptionValue(v, L"suspend")) {
    if (value(L"standby")) o.EndAction = 1;
    else if (value(L"hibernate")) o.EndAction = 2;
  } else if (v = t, MatchOptionValue(v, L"erractions")) {
    o.ErrActions = NumberOr(v, 0);
  } else if (v = t, MatchOptionValue(v, L"speed")) {
    if (value(L"fast")) o.Priority = 2;
    else if (value(L"slow")) o.Priority = 1;
  } else if (v = t, MatchOptionValue(v, L"ini")) {
    o.IniFile = v;
  } else if (v = t, MatchOptionValue(v, L"wait")) {
    // An unreadable wait gives 5, not the struct's default of 3.
    o.Wait = NumberOr(v, 5);
  } else if (v = t, MatchOptionValue(v, L"logmode")) {
    o.LogMode = NumberOr(v, 0);
  } else if (v = t, MatchOptionValue(v, L"prompt")) {
    if (value(L"wait")) o.Prompt = 0;
    else if (value(L"delay")) o.Prompt = 1;
    else if (value(L"error")) o.Prompt = 3;
    else if (value(L"quiet")) o.Prompt = 2;
    else if (value(L"silent")) o.Prompt = 4;
  } else if (MatchOption(t, L"quiet")) {
    o.Prompt = 2;
  } else if (MatchOption(t, L"hide")) {
    o.Hide = true;
  } else if (MatchOption(t, L"parallel")) {
    o.Parallel = true;
  } else if (o.Action != THvAction::paQlBackup && MatchOption(t, L"force")) {
    o.Action = THvAction::paBackup;
  } else if (MatchOption(t, L"clean")) {
    o.Action = THvAction::paCleanup;
  } else if (MatchOption(t, L"restore")) {
    o.Action = THvAction::paRestore;
  } else if (MatchOption(t, L"verify")) {
    o.Action = THvAction::paVerify;
  } else if (MatchOption(t, L"mode")) {
    o.Action = THvAction::paSchedule;
  } else if (MatchOption(t, L"sched")) {
  } else if (v = t, MatchOptionValue(v, L"startapp")) {
  } else {
    // kept as it was given; an option with a blank keeps its quotes
    userOptions += L" " + QuoteIfNeeded(L"/" + t, L" ");
  }
}

}  // namespace

// Only tasks and userOptions are cleared; fields of o that args does not mention keep the values
// the caller set. Empty args still runs one loop with an empty token, which is ignored. The final
// trim removes the blank that leads each kept option.
void ParseTaskOptions(std::wstring_view args, std::wstring_view taskDir, TTaskOptions& o, std::wstring& tasks,
                      std::wstring& userOptions) {
  tasks.clear();
  userOptions.clear();
  std::wstring s(args);
  do {
    std::wstring token = ReadNextQuotedItem(s, L' ', L'"');
    ParseTaskOption(token, taskDir, o, tasks, userOptions);
  } while (!s.empty());
  userOptions = Trimmed(userOptions);
}

// Empty items are skipped: "a,,b" gives two items.
std::vector<std::wstring> TaskItems(std::wstring_view tasks) {
  std::vector<std::wstring> r;
  std::wstring rest(tasks);
  while (!rest.empty()) {
    std::wstring item = ReadNextQuotedItem(rest, L',', L'"');
    if (!item.empty()) r.push_back(item);
  }
  return r;
}

// paStarter and paQlBackup pass Options unchanged. paSchedule uses only the first item and drops
// the rest. For the other actions each item is made absolute against TaskDir and followed by a
// blank, so two files give two entries and two blanks. The first character of Options is dropped,
// as that blank already separates them.
std::wstring BuildTaskArguments(const TTaskArguments& a) {
  std::wstring args;
  if (a.Action == THvAction::paStarter || a.Action == THvAction::paQlBackup) {
    args = a.Options;
  } else if (a.Action == THvAction::paSchedule) {
    const std::vector<std::wstring> items = TaskItems(a.Tasks);
    args = (items.empty() ? std::wstring() : QuoteIfNeeded(items[0], L" ,")) + a.Options;
  } else {
    for (const std::wstring& item : TaskItems(a.Tasks))
      args += QuoteIfNeeded(MakeAbsolutePath(a.TaskDir, item), L" ,") + L" ";
    args += a.Options.empty() ? a.Options : a.Options.substr(1);
  }
  if (!a.UserOptions.empty()) args += L" " + a.UserOptions;
  return args;
}

std::wstring TaskSchedulerErrorText(HRESULT code) {
  // The missing 2.0 interface gets its own message; any other code is shown with the system's
  // text.
  if (code == kTaskErrNoScheduler2) return _(L"Windows Task Scheduler 2.0 is not available on Windows XP");
  return SafeFormat(_(L"Error on connecting to Windows Task Scheduler:\r\n%s"), SystemErrorText(static_cast<uint32_t>(code)));
}

TWinRegisteredTask* TaskAt(TWinTaskScheduler& s, int index) {
  TWinTaskFolder* f = s.TaskFolder();
  // index 1 is Tasks(0); 0 or a value above the count gives null.
  if (!f || index < 1 || index > f->TaskCount()) return nullptr;
  return &f->Tasks(index - 1);
}

bool IsLogonError(uint32_t code) {
  // Only the low 16 bits are compared, so a plain Win32 code and an HRESULT that wraps it match
  // alike.
  uint32_t low = code & 0xFFFF;
  return low >= 1326 && low <= 1332;
}

int GetActiveTasks(TWinTaskScheduler& s, std::wstring_view filter, std::vector<std::pair<std::wstring, int>>& list) {
  // The list is emptied first and stays empty when there is no root folder.
  list.clear();
  if (TWinTaskFolder* f = s.TaskFolder())
    for (int i = 0; i < f->TaskCount(); ++i)
      if (f->Tasks(i).IndexOfApp(filter) >= 0) list.emplace_back(f->Tasks(i).TaskName(), i);
  return 0;
}

int GetUserTask(TWinTaskScheduler& s, THvAction action, std::wstring_view userId) {
  TWinTaskFolder* f = s.TaskFolder();
  if (!f) return 0;
  // Compared without case against prefix + "-" + userId for every action; returns the 1-based
  // index, or 0 when nothing matches or there is no folder.
  std::wstring data = AnsiLowerCase(std::wstring(ActionDataPrefix(action)) + L"-" + std::wstring(userId));
  for (int i = 0; i < f->TaskCount(); ++i)
    if (AnsiLowerCase(f->Tasks(i).Definition().UserData()) == data) return i + 1;
  return 0;
}

std::wstring GetTaskStatus(TWinTaskScheduler& s, int index) {
  TWinRegisteredTask* t = TaskAt(s, index);
  // Empty when there is no task at index; otherwise three lines separated by CRLF.
  if (!t) return {};
  return _(L"Status") + L": " + t->StatusAsString() + L"\r\n" + _(L"Last run time") + L": " + t->LastRunTimeAsString() +
         L"\r\n" + _(L"Next run time") + L": " + t->NextRunTimeAsString();
}

void RunScheduledTask(TWinTaskScheduler& s, int index) {
  if (TWinRegisteredTask* t = TaskAt(s, index)) t->Run();
}

}  // namespace hv
