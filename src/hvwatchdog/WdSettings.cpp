#include "hvwatchdog/WdSettings.h"

#include <algorithm>

#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "hvwatchdog/FolderWalk.h"
#include "hvwatchdog/copy/FilePropUtils.h"

namespace hv {

namespace {

const wchar_t kConfig[] = L"Config";

// "Monitor00" ...: a directory with its pending names. Earlier builds erase and rewrite every
// [MonitorNN] with the keys they know, so the names the filters have still to decide live in a
// section of their own, "Undecided00" ..., with the directory's job and path, and with them a
// re-read of the tree that is still due.
constexpr wchar_t kMonitor[] = L"Monitor";
constexpr wchar_t kUndecided[] = L"Undecided";
// The file time (100 ns since 1601, UTC) from which the re-read takes what may have changed.
constexpr wchar_t kRereadKey[] = L"RereadSince";
// "Folder000" ...: folders that arrived whose every file is still to be handed on.
constexpr wchar_t kFolderKey[] = L"Folder";
constexpr wchar_t kFolderCountKey[] = L"FolderCount";

std::wstring NumberedSection(const wchar_t* prefix, size_t i) {
  wchar_t buf[24];
  swprintf(buf, std::size(buf), L"%ls%.2u", prefix, static_cast<unsigned>(i));
  return buf;
}

bool IsUndecidedSection(const std::wstring& name) {
  const size_t n = wcslen(kUndecided);
  return name.size() > n && _wcsnicmp(name.c_str(), kUndecided, n) == 0 &&
         std::all_of(name.begin() + static_cast<ptrdiff_t>(n), name.end(),
                     [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

// "File000" ...: the names of a list; "Undecided000" ...: undecided names in [MonitorNN] as the
// build before wrote them.
constexpr wchar_t kFileKey[] = L"File";
constexpr wchar_t kUndecidedKey[] = L"Undecided";

std::wstring NameKey(const wchar_t* prefix, size_t j) {
  wchar_t buf[24];
  swprintf(buf, std::size(buf), L"%ls%.3u", prefix, static_cast<unsigned>(j));
  return buf;
}

// The index of a key "<prefix>nnn" below count (any when count is negative), or -1.
long NameIndex(const std::wstring& key, const wchar_t* prefix, int count) {
  const size_t n = wcslen(prefix);
  if (key.size() <= n || _wcsnicmp(key.c_str(), prefix, n) != 0) return -1;
  wchar_t* end = nullptr;
  const long j = wcstol(key.c_str() + n, &end, 10);
  return *end == 0 && j >= 0 && (count < 0 || j < count) ? j : -1;
}

using TValues = std::vector<std::pair<std::wstring, std::wstring>>;

// A stored name is joined to the directory dir: one that is empty or would leave it (a damaged or
// hand-edited file) is dropped, one in its short form is taken by its long one. Names are looked up
// only in a directory that can be reached (a share that is gone would hold up each one); the backup
// run looks again.
void AddNames(const TValues& values, const wchar_t* prefix, int count, const std::wstring& dir, TMatchList& list) {
  int reachable = -1;
  for (const auto& [key, value] : values) {
    if (!IsNameBelow(value) || NameIndex(key, prefix, count) < 0) continue;
    if (reachable < 0 && value.find(L'~') != std::wstring::npos) reachable = IsDirectory(dir);
    list.Add(reachable == 1 ? LongName(dir, value) : value);
  }
}

// Gives each list to the task of its job and directory among tasks[first...]; a list of a
// directory no longer monitored is dropped. A missing count, or one that is no number, reads every
// name.
void ReadUndecidedSections(const TUnicodeIniFile& ini, TMonTaskList& tasks, size_t first) {
  for (const auto& section : ini.ReadSections()) {
    if (!IsUndecidedSection(section)) continue;
    const std::wstring job = ini.ReadString(section, L"BackupTask", L"");
    const std::wstring dir = ini.ReadString(section, L"Directory", L"");
    for (size_t i = first; i < tasks.Count(); ++i) {
      if (!SameFileName(tasks[i].BuTask, job) || !IsSameDir(tasks[i].Dir, dir)) continue;
      const TValues values = ini.ReadSectionValues(section);
      AddNames(values, kFileKey, ini.ReadInteger(section, L"Count", -1), tasks[i].Dir, tasks[i].Undecided);
      TMatchList folders;
      AddNames(values, kFolderKey, ini.ReadInteger(section, kFolderCountKey, -1), tasks[i].Dir, folders);
      tasks[i].ArrivedFolders = folders.ToVector();
      if (ini.ValueExists(section, kRereadKey)) {
        // A time that cannot be read, or one still to come, makes the re-read take every file.
        const int64_t since = ini.ReadInt64(section, kRereadKey, 0);
        tasks[i].RereadSince =
            since > 0 && static_cast<uint64_t>(since) <= UtcNowFileTime() ? static_cast<uint64_t>(since) : 1;
      }
      break;
    }
  }
}

}  // namespace

void ReadWdSettings(std::wstring_view iniName, TWdSettings& s, TMonTaskList& tasks) {
  auto ini = TUnicodeIniFile::CreateForRead(iniName);
  s.Top = ini.ReadInteger(kConfig, L"Top", s.Top);
  s.Left = ini.ReadInteger(kConfig, L"Left", s.Left);
  s.Height = ini.ReadInteger(kConfig, L"Height", s.Height);
  s.Width = ini.ReadInteger(kConfig, L"Width", s.Width);
  s.JobDir = ini.ReadString(kConfig, L"JobDir", s.JobDir);
  s.Interval = ini.ReadInteger(kConfig, L"Interval", 1800);
  s.SysTray = ini.ReadBool(kConfig, L"SysTray", false);
  s.WriteLog = ini.ReadBool(kConfig, L"WriteLog", false);
  const int count = std::clamp(ini.ReadInteger(kConfig, L"Count", 0), 0, static_cast<int>(kMaxMonTasks));
  const size_t first = tasks.Count();
  for (int i = 0; i < count; ++i) {
    const std::wstring section = NumberedSection(kMonitor, static_cast<size_t>(i));
    const std::wstring job = ini.ReadString(section, L"BackupTask", L"");
    if (job.empty() || !FileExistsXL(job, true)) continue;
    auto task = std::make_unique<TMonTask>(job, ini.ReadString(section, L"Directory", L""));
    task->RetainBak = std::clamp(ini.ReadInteger(section, L"RetainBak", 0), 0, 9);
    task->MonStatus = ini.ReadBool(section, L"Enabled", true) ? TMonTaskStatus::mtEnabled : TMonTaskStatus::mtDisabled;
    const TValues values = ini.ReadSectionValues(section);
    AddNames(values, kFileKey, std::max(ini.ReadInteger(section, L"Count", 0), 0), task->Dir, task->FileList);
    AddNames(values, kUndecidedKey, std::max(ini.ReadInteger(section, L"UndecidedCount", 0), 0), task->Dir,
             task->Undecided);
    tasks.Add(std::move(task));
  }
  ReadUndecidedSections(ini, tasks, first);
}

void WriteWdSettings(std::wstring_view iniName, const TWdSettings& s, const TMonTaskList& tasks,
                     std::wstring_view program, std::wstring_view version) {
  auto ini = TUnicodeIniFile::CreateForWrite(iniName, false);
  ini.EraseSection(L"Global");
  ini.WriteProgramInfo(L"Program", program);
  ini.WriteProgramInfo(L"Version", version);
  ini.WriteInteger(kConfig, L"Top", s.Top);
  ini.WriteInteger(kConfig, L"Left", s.Left);
  ini.WriteInteger(kConfig, L"Height", s.Height);
  ini.WriteInteger(kConfig, L"Width", s.Width);
  ini.WriteString(kConfig, L"JobDir", s.JobDir);
  ini.WriteInteger(kConfig, L"Interval", s.Interval);
  ini.WriteBool(kConfig, L"SysTray", s.SysTray);
  ini.WriteBool(kConfig, L"WriteLog", s.WriteLog);
  const size_t count = std::min(tasks.Count(), kMaxMonTasks);
  ini.WriteInteger(kConfig, L"Count", static_cast<int>(tasks.Count()));
  for (const auto& section : ini.ReadSections())
    if (IsUndecidedSection(section)) ini.EraseSection(section);
  for (size_t i = 0; i < kMaxMonTasks; ++i) {
    const std::wstring section = NumberedSection(kMonitor, i);
    ini.EraseSection(section);
    if (i >= count) continue;
    const TMonTask& t = tasks[i];
    // A name leaves the file only when its work is done. The walks that are due are asked before the
    // names on their way: a walk has handed on its names when it stops being due.
    const uint64_t reread = t.RereadDue();
    const std::vector<std::wstring> arrived = t.ArrivedDue();
    const TMatchList deciding = t.DecidingDue();
    const std::vector<std::wstring> inHand = t.InHandDue();
    TValues values;
    values.reserve(t.FileList.Count() + inHand.size() + 5);
    values.emplace_back(L"BackupTask", t.BuTask);
    values.emplace_back(L"Directory", t.Dir);
    values.emplace_back(L"RetainBak", std::to_wstring(t.RetainBak));
    values.emplace_back(L"Enabled", t.MonStatus == TMonTaskStatus::mtEnabled ? L"1" : L"0");
    values.emplace_back(L"Count", std::to_wstring(t.FileList.Count() + inHand.size()));
    size_t j = 0;
    for (const auto& name : t.FileList) values.emplace_back(NameKey(kFileKey, j++), name);
    for (const auto& name : inHand) values.emplace_back(NameKey(kFileKey, j++), name);
    ini.WriteSectionValues(section, values);
    if (t.Undecided.Empty() && deciding.Empty() && reread == 0 && arrived.empty()) continue;
    values.clear();
    values.emplace_back(L"BackupTask", t.BuTask);
    values.emplace_back(L"Directory", t.Dir);
    if (reread != 0) values.emplace_back(kRereadKey, std::to_wstring(reread));
    values.emplace_back(L"Count", std::to_wstring(t.Undecided.Count() + deciding.Count()));
    j = 0;
    for (const auto* list : {&t.Undecided, &deciding})
      for (const auto& name : *list) values.emplace_back(NameKey(kFileKey, j++), name);
    if (!arrived.empty()) {
      values.emplace_back(kFolderCountKey, std::to_wstring(arrived.size()));
      j = 0;
      for (const auto& folder : arrived) values.emplace_back(NameKey(kFolderKey, j++), folder);
    }
    ini.WriteSectionValues(NumberedSection(kUndecided, i), values);
  }
  ini.UpdateFile();
}

}  // namespace hv
