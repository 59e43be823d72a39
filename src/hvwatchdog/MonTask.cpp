/*
 * Reads and checks the backup job files that the monitored directories depend on, and keeps the
 * list of those directories. CheckTaskFile decides whether a job's settings can be used at all.
 * LoadTaskSettings then copies the job's destination, compression and filters into a TMonTask,
 * holding the task's FilterLock while the filters change. The due accessors read from the running
 * watch or backup thread when there is one, and otherwise from the values the task has stored.
 */
#include "hvwatchdog/MonTask.h"

#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/FilterThread.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// Three zero-padded digits: 7 gives "Dir007".
std::wstring DirSection(int i) {
  wchar_t buf[16];
  swprintf(buf, std::size(buf), L"Dir%.3d", i);
  return buf;
}

// Erases every "%hour%" (6 characters) until TextPos finds none.
std::wstring RemoveHourPlaceholders(std::wstring s) {
  for (size_t p; (p = TextPos(L"%hour%", s)) != std::wstring::npos;) s.erase(p, 6);
  return s;
}

}  // namespace

TMonTask::TMonTask(std::wstring_view buTask, std::wstring_view dir) : BuTask(buTask), Dir(dir) {}

TMonTask::~TMonTask() = default;

int TMonTask::GetRunStatus() const {
  // A watch that exists but has stopped counts as not watched, so status 2 needs a running watch
  // as well as a backup thread.
  if (!DirWatch || !DirWatch->Running()) return 0;
  return BuThread ? 2 : 1;
}

// With no watch, the stored value is the one that stays due.
uint64_t TMonTask::RereadDue() const { return DirWatch ? DirWatch->RereadDue() : RereadSince; }

std::vector<std::wstring> TMonTask::ArrivedDue() const { return DirWatch ? DirWatch->ArrivedDue() : ArrivedFolders; }

// With no backup thread the result is empty. Names already pending again in FileList are left out,
// because FileList keeps them anyway.
std::vector<std::wstring> TMonTask::InHandDue() const {
  std::vector<std::wstring> names;
  if (BuThread)
    for (auto& name : BuThread->NotDone())
      if (!FileList.Contains(name)) names.push_back(std::move(name));
  return names;
}

// Names already in Undecided are skipped, since the settings keep them there already.
TMatchList TMonTask::DecidingDue() const {
  TMatchList names;
  auto add = [&](const std::vector<std::wstring>& list) {
    for (const auto& name : list)
      if (!Undecided.Contains(name)) names.Add(name);
  };
  if (DirWatch) add(DirWatch->QueuedNames());
  if (FilterThread) add(FilterThread->WaitingNames());
  return names;
}

// The mask "*%*%*" needs at least two percent signs. For example, "D:\Bak\%hour%" matches first,
// then becomes "D:\Bak\\" and no longer matches, so the result is false. "D:\%date%\" still
// matches after the removal, so the result is true.
bool HasPlaceholders(std::wstring_view destination) {
  const std::wstring dest = AddPathDelimiter(destination);
  if (!MatchesMask(dest, L"*%*%*")) return false;
  return MatchesMask(RemoveHourPlaceholders(dest), L"*%*%*");
}

// DirCount 0 makes a job unusable only when sources is given. Sources are collected only while the
// job is still usable. Missing sections and sources that are not existing folders are skipped.
int CheckTaskFile(std::wstring_view fileName, std::vector<std::pair<std::wstring, int>>* sources) {
  if (!FileExistsXL(fileName, true)) return 2;
  try {
    auto ini = TUnicodeIniFile::CreateForRead(fileName);
    bool usable = !ini.ReadBool(L"Global", L"FtpBackup", false) && ini.ReadInteger(L"Global", L"DestMode", 0) <= 1 &&
                  ini.ReadInteger(L"Global", L"Encrypt", 0) == 0;
    if (usable && HasPlaceholders(ini.ReadString(L"Global", L"Destination", L""))) usable = false;
    if (usable && sources) {
      const int count = ini.ReadInteger(L"Global", L"DirCount", 0);
      if (count == 0) usable = false;
      for (int i = 0; i < count; ++i) {
        const std::wstring section = DirSection(i);
        if (!ini.SectionExists(section)) continue;
        std::wstring src = ini.ReadString(section, L"Source", L"");
        if (!src.empty() && IsDirectory(src)) sources->emplace_back(src, i);
      }
    }
    return usable ? 0 : 1;
  } catch (const std::exception&) {
    return 3;
  }
}

std::wstring TaskConditionsText(std::wstring_view fileName) {
  return SafeFormat(_(L"The backup task \"%s\" has invalid settings!"), fileName) + L"\r\n" +
         _(L"The following conditions must be met for HvWatchdog:") + L"\r\n" + _(L"Backup method") + L": " +
         _(L"Separate files") + L" - " + _(L"Separate directories for drives") + L"\r\n" + _(L"or") + L" " +
         _(L"Original full directory structure") + L", " + _(L"no FTP, no encryption, no placeholders");
}

// Any exception from the ini reads ends in fail, with the job file name in front of the message.
int LoadTaskSettings(TMonTask& task, const TTaskDefaults& defaults, const TLogLine& log) {
  auto fail = [&](const std::wstring& line) {
    if (log) log(line);
    task.MonStatus = TMonTaskStatus::mtInvalid;
    return 2;
  };
  try {
    auto ini = TUnicodeIniFile::CreateForRead(task.BuTask);
    const int count = ini.ReadInteger(L"Global", L"DirCount", 0);
    int k = -1;
    // Takes the first section whose Source names the task's directory.
    for (int i = 0; i < count && k < 0; ++i) {
      const std::wstring section = DirSection(i);
      if (ini.SectionExists(section) && SameFileName(ini.ReadString(section, L"Source", L""), task.Dir)) k = i;
    }
    if (k < 0) return fail(SafeFormat(_(L"Directory \"%s\" not specified in %s!"), task.Dir, task.BuTask));
    if (!IsDirectory(task.Dir)) return fail(SafeFormat(_(L"Directory \"%s\" not found!"), task.Dir));

    task.DestDir = AddPathDelimiter(ini.ReadString(L"Global", L"Destination", L""));
    task.DestMode = ini.ReadInteger(L"Global", L"DestMode", 0);
    // A drive id is read only for DestMode 0; any other mode gets an empty one.
    task.DrvId = task.DestMode != 0 ? L"" : ini.ReadString(L"Global", L"DriveId", defaults.DriveId);
    if (!ini.ReadBool(L"Global", L"Compress", false))
      task.Compress = 0;
    else
      task.Compress = ini.ReadBool(L"Global", L"CompressAsZip", false) ? 2 : 1;
    const std::wstring noComp = ini.ReadString(L"Global", L"NoCompTypes", L"");
    // "#" means an explicitly empty list, and an empty value falls back on the defaults.
    task.NoCompCommaText = noComp == L"#" ? L"" : (noComp.empty() ? defaults.NoCompress : noComp);

    const std::wstring section = DirSection(k);
    // Held until the return or the throw, so the filter thread never sees a half-loaded filter.
    std::lock_guard<std::mutex> filterLock(task.FilterLock);
    TMonFilter& f = task.MonFilter;
    f.FileFilter.SetRegular(ini.ReadBool(section, L"Regular", false));
    // Only the low byte counts: 0 is off, 2 is exclude, and any other value is include.
    const int mode = ini.ReadInteger(section, L"FilterMode", 0) & 0xFF;
    f.FileFilter.SetMode(mode == 0 ? TFilterMode::fmOff : (mode == 2 ? TFilterMode::fmExclude : TFilterMode::fmInclude));
    std::wstring filter = ini.ReadString(section, L"Filter", f.FileFilter.MatchAll());
    for (size_t p; (p = filter.find(L"*.*")) != std::wstring::npos;) filter.replace(p, 3, f.FileFilter.MatchAll());
    // A filter that does not parse is ignored, and loading goes on.
    try {
      f.FileFilter.SetFilter(filter);
    } catch (const EFilterError&) {
    }
    // A plain "*" admits every name, so the filter is switched off.
    if (!f.FileFilter.Regular() && f.FileFilter.Filter() == L"*") f.FileFilter.SetMode(TFilterMode::fmOff);

    // BackupMode 0 reads the type list from "Include", any other value from "Exclude".
    f.IncludeExts = ini.ReadInteger(section, L"BackupMode", 0) == 0;
    f.ExtList.SetCommaText(ini.ReadString(section, f.IncludeExts ? L"Include" : L"Exclude", L""));
    f.IncludeSubDirs = ini.ReadBool(section, L"IncludeDirs", false);

    const int subCount = ini.ReadInteger(section, L"SubCount", 0);
    // With SubCount 0 the previous list is kept, because it is cleared only when entries follow.
    if (subCount > 0) {
      f.SubDirList.Clear();
      for (int j = 0; j < subCount; ++j) {
        wchar_t key[16];
        swprintf(key, std::size(key), L"SubDir%.3d", j);
        std::wstring sub = ini.ReadString(section, key, L"");
        // Surrounding quotes are stripped. Empty and absolute entries are dropped afterwards.
        if (sub.size() >= 2 && sub.front() == L'"' && sub.back() == L'"') sub = sub.substr(1, sub.size() - 2);
        if (!sub.empty() && !IsAbsolutePath(sub)) f.SubDirList.Add(sub);
      }
    }

    const std::wstring dirFilter = ini.ReadString(section, L"DirFilter", L"");
    f.SubDirFilter.SetRegular(false);
    if (dirFilter.empty()) {
      f.SubDirFilter.SetMode(TFilterMode::fmOff);
    } else {
      std::wstring text = dirFilter;
      // A leading '#' marks a pattern. "##x" gives the plain text "#x", and a lone "#" gives empty
      // plain text.
      if (dirFilter[0] == L'#') {
        text = dirFilter.substr(1);
        f.SubDirFilter.SetRegular(dirFilter.size() > 1 && dirFilter[1] != L'#');
      }
      // Commas become '|' alternatives, so "a,b" is set as "a|b".
      for (auto& c : text)
        if (c == L',') c = L'|';
      f.SubDirFilter.SetMode(TFilterMode::fmInclude);
      try {
        f.SubDirFilter.SetFilter(text);
      } catch (const EFilterError&) {
      }
    }
    return 0;
  } catch (const Exception& e) {
    return fail(task.BuTask + L": " + e.Message());
  } catch (const std::exception& e) {
    return fail(task.BuTask + L": " + Utf8ToWide(e.what()));
  }
}

TMonTaskList::TAddResult TMonTaskList::Add(std::unique_ptr<TMonTask> task) {
  // Checked before the capacity, so a duplicate is reported as a duplicate even when the list is
  // full.
  for (const auto& t : FItems)
    if (SameFileName(t->BuTask, task->BuTask) && IsSameDir(t->Dir, task->Dir)) return arDuplicate;
  if (FItems.size() >= kMaxMonTasks) return arFull;
  FItems.push_back(std::move(task));
  return arAdded;
}

std::wstring TMonTaskList::RefusedText(TAddResult result, const TMonTask& task) {
  if (result == arDuplicate)
    return SafeFormat(_(L"The directory \"%s\" of the backup task \"%s\" is already monitored!"), task.Dir,
                      task.BuTask);
  if (result == arFull)
    return SafeFormat(_(L"No more than %u directories can be monitored!"), static_cast<unsigned>(kMaxMonTasks));
  return {};
}

void TMonTaskList::Remove(size_t index) {
  // An index out of range is ignored.
  if (index < FItems.size()) FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(index));
}

std::wstring TMonTaskList::ItemText(size_t index, const TMonTask& task) {
  wchar_t buf[16];
  // One-based with at least two digits: index 0 gives "01: ", and index 99 gives "100: ".
  swprintf(buf, std::size(buf), L"%.2u: ", static_cast<unsigned>(index + 1));
  return buf + task.Dir;
}

}  // namespace hv
