/*
 * Tests how WriteWdSettings and ReadWdSettings keep monitor tasks in an ini file: a byte-exact
 * round trip, and undecided names and a re-read time stored outside the [MonitorNN] sections. Two
 * helpers write raw sections through TUnicodeIniFile before ReadWdSettings parses them.
 * WriteSections lays out a file by hand, and EarlierBuildSave rewrites a saved file the way an
 * older build did. The tests check that lists follow their job-and-directory pair through that
 * rewrite, that damaged or path-escaping entries are dropped without losing the rest, that at most
 * 25 sections are read, and that a failed write leaves the old file.
 */
#include "hvwatchdog/WdSettings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "WdTestJobs.h"
#include "support/TestSupport.h"
#include "winui/Unicode.h"

namespace {

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;

// Write, read, write again: the second write must give the same bytes as the first, so the read
// has to restore every value the write stores.
TEST(WdSettings, RoundTripIsByteExact) {
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  TMonTaskList tasks;
  for (int i = 0; i < 3; ++i) {
    auto t = std::make_unique<TMonTask>(job, tmp / (L"d" + std::to_wstring(i)));
    t->RetainBak = i;
    t->MonStatus = i == 1 ? TMonTaskStatus::mtInvalid : TMonTaskStatus::mtEnabled;
    t->FileList.Add(L"b.txt");
    t->FileList.Add(L"sub\\ä.doc");
    if (i == 2) t->Undecided.Add(L"Meeting notes 1.docx");
    tasks.Add(std::move(t));
  }
  // Only Top (10), Height (600), JobDir, Interval (300), SysTray and WriteLog are checked after
  // the read.
  TWdSettings s{10, 20, 600, 700, L"C:\\Jobs\\", 300, true, true};
  const std::wstring ini = tmp / L"HvWatchdog.ini";
  WriteWdSettings(ini, s, tasks, L"HvWatchdog", L"1.2.3.4");
  const std::string first = ReadBytes(ini);

  TWdSettings r;
  TMonTaskList back;
  ReadWdSettings(ini, r, back);
  EXPECT_EQ(r.Top, 10);
  EXPECT_EQ(r.Height, 600);
  EXPECT_EQ(r.JobDir, L"C:\\Jobs\\");
  EXPECT_EQ(r.Interval, 300);
  EXPECT_TRUE(r.SysTray && r.WriteLog);
  ASSERT_EQ(back.Count(), 3u);
  // Invalid is stored as not enabled.
  EXPECT_EQ(back[1].MonStatus, TMonTaskStatus::mtDisabled);
  EXPECT_EQ(back[2].RetainBak, 2);
  EXPECT_EQ(back[2].FileList.CommaText(), L"b.txt,sub\\ä.doc");
  // Names the filters have not decided are kept apart from the pending ones, not copied unasked.
  EXPECT_EQ(back[2].Undecided.CommaText(), L"Meeting notes 1.docx");
  EXPECT_TRUE(back[0].Undecided.Empty());
  // The read turned mtInvalid into mtDisabled. Setting it back gives the second write the same
  // input as the first, so the byte comparison below is fair.
  back[1].MonStatus = TMonTaskStatus::mtInvalid;

  WriteWdSettings(ini, r, back, L"HvWatchdog", L"1.2.3.4");
  EXPECT_EQ(ReadBytes(ini), first);

  // Names decided since leave no list behind to be decided again.
  back[2].Undecided.Clear();
  // Once the only undecided list is cleared, every task reads back empty, so a save removes
  // undecided names stored by an earlier save instead of leaving them behind.
  WriteWdSettings(ini, r, back, L"HvWatchdog", L"1.2.3.4");
  TMonTaskList again;
  ReadWdSettings(ini, r, again);
  ASSERT_EQ(again.Count(), 3u);
  for (size_t i = 0; i < again.Count(); ++i) EXPECT_TRUE(again[i].Undecided.Empty()) << i;
}

using TValues = std::vector<std::pair<std::wstring, std::wstring>>;

// %.2u pads to at least two digits, so i = 3 gives "Monitor03" and i = 24 gives "Monitor24".
std::wstring Section(const wchar_t* prefix, size_t i) {
  wchar_t buf[24];
  swprintf(buf, std::size(buf), L"%ls%.2u", prefix, static_cast<unsigned>(i));
  return buf;
}

// Config/Count is set to the number of sections whose name starts with "Monitor", so [UndecidedNN]
// sections written here do not count as monitors.
void WriteSections(const std::wstring& ini, const std::vector<std::pair<std::wstring, TValues>>& sections) {
  auto f = TUnicodeIniFile::CreateForWrite(ini, true);
  int monitors = 0;
  for (const auto& [name, values] : sections) {
    f.WriteSectionValues(name, values);
    if (name.starts_with(L"Monitor")) ++monitors;
  }
  f.WriteInteger(L"Config", L"Count", monitors);
  f.UpdateFile();
}

// The save of an earlier build, with the directories it read put in order first (-1: one added
// there): it erases [Global] and every [MonitorNN] and writes back only the keys it knows.
void EarlierBuildSave(const std::wstring& ini, const std::vector<int>& order, const TValues& added) {
  // Reads the old Count and keeps only the keys that start with the six known prefixes.
  // UndecidedCount, Undecided000 and RereadSince are dropped from each [MonitorNN].
  auto f = TUnicodeIniFile::CreateForWrite(ini, false);
  std::vector<TValues> read;
  for (int i = 0; i < f.ReadInteger(L"Config", L"Count", 0); ++i) {
    TValues known;
    for (auto& [key, value] : f.ReadSectionValues(Section(L"Monitor", static_cast<size_t>(i))))
      for (const wchar_t* k : {L"BackupTask", L"Directory", L"RetainBak", L"Enabled", L"Count", L"File"})
        if (key.starts_with(k)) known.emplace_back(key, value);
    read.push_back(std::move(known));
  }
  // Count becomes the new number of monitors, which can differ from the number read when a row
  // removes or adds one.
  f.WriteInteger(L"Config", L"Count", static_cast<int>(order.size()));
  f.EraseSection(L"Global");
  // Every [MonitorNN] from 00 to 24 is erased, so a removed directory leaves no section, while
  // [UndecidedNN] sections stay untouched for the reader to match.
  for (size_t i = 0; i < 25; ++i) f.EraseSection(Section(L"Monitor", i));
  for (size_t i = 0; i < order.size(); ++i)
    f.WriteSectionValues(Section(L"Monitor", i), order[i] < 0 ? added : read[static_cast<size_t>(order[i])]);
  f.UpdateFile();
}

// The earlier save renumbers monitors, so lists must follow their job-and-directory pair rather
// than the section number. d0 belongs to both jobs, so matching by directory alone would hand
// jobA's u0.docx to jobB.
TEST(WdSettings, UndecidedNamesSurviveAnEarlierBuildsSave) {
  TempDir tmp;
  const std::wstring jobA = tmp / L"a.buj", jobB = tmp / L"b.buj";
  wdtest::WriteJob(jobA, tmp.Path(), L"D:\\A");
  wdtest::WriteJob(jobB, tmp.Path(), L"D:\\B");
  struct TDir {
    std::wstring Job, Dir, Pending, Undecided;
  };
  // The same directory for two jobs: a list belongs to one of them only.
  const std::vector<TDir> dirs = {{jobA, tmp / L"d0", L"p0.txt", L"u0.docx"},
                                  {jobB, tmp / L"d0", L"p1.txt", L""},
                                  {jobA, tmp / L"d2", L"", L"u2 a.docx,u2 b.docx"}};
  const TDir added{jobB, tmp / L"d2", L"", L""};
  const TValues addedValues = {{L"BackupTask", added.Job},
                               {L"Directory", added.Dir},
                               {L"RetainBak", L"0"},
                               {L"Enabled", L"1"},
                               {L"Count", L"0"}};
  struct TRow {
    const char* Why;
    std::vector<int> Order;
  };
  const TRow rows[] = {
      {"left as they were", {0, 1, 2}},
      {"put in another order", {2, 0, 1}},
      {"the first removed, whose directory another job still monitors", {1, 2}},
      {"one added before them, a directory of a list of another job", {-1, 0, 1, 2}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    const std::wstring ini = tmp / L"HvWatchdog.ini";
    // The same path serves every row, so each row starts from no file.
    DeleteFileW(ini.c_str());
    TMonTaskList tasks;
    for (const auto& d : dirs) {
      auto t = std::make_unique<TMonTask>(d.Job, d.Dir);
      t->FileList.SetCommaText(d.Pending);
      t->Undecided.SetCommaText(d.Undecided);
      tasks.Add(std::move(t));
    }
    WriteWdSettings(ini, TWdSettings{}, tasks, L"HvWatchdog", L"1");
    // In row three, jobA/d0 is gone and jobB/d0 must not pick up its list. In row four, jobB/d2 is
    // added where jobA/d2 had names and must get none.
    EarlierBuildSave(ini, row.Order, addedValues);

    TWdSettings s;
    TMonTaskList back;
    ReadWdSettings(ini, s, back);
    EXPECT_EQ(back.Count(), row.Order.size());
    for (size_t i = 0; i < std::min(back.Count(), row.Order.size()); ++i) {
      const TDir& d = row.Order[i] < 0 ? added : dirs[static_cast<size_t>(row.Order[i])];
      SCOPED_TRACE(i);
      EXPECT_EQ(back[i].BuTask, d.Job);
      EXPECT_EQ(back[i].Dir, d.Dir);
      EXPECT_EQ(back[i].FileList.CommaText(), d.Pending);
      EXPECT_EQ(back[i].Undecided.CommaText(), d.Undecided);
    }
  }
}

// Simulates a file in which the previous build kept undecided names as UndecidedCount/UndecidedNNN
// keys inside [MonitorNN], next to an [Undecided01] section of ours. The reader merges both into
// one sorted list.
TEST(WdSettings, ReadsUndecidedNamesWhereThePreviousBuildKeptThem) {
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj", d0 = tmp / L"d0", d1 = tmp / L"d1";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  const std::wstring ini = tmp / L"HvWatchdog.ini";
  // Since the previous build saved, a list of ours that it left alone is there as well.
  WriteSections(
      ini, {{L"Monitor00",
             {{L"BackupTask", job},
              {L"Directory", d0},
              {L"Count", L"1"},
              {L"File000", L"p.txt"},
              {L"UndecidedCount", L"2"},
              {L"Undecided000", L"a.docx"},
              {L"Undecided001", L"b.docx"}}},
            {L"Undecided01", {{L"BackupTask", job}, {L"Directory", d1}, {L"Count", L"1"}, {L"File000", L"n.docx"}}},
            {L"Monitor01",
             {{L"BackupTask", job}, {L"Directory", d1}, {L"UndecidedCount", L"1"}, {L"Undecided000", L"c.docx"}}}});
  TWdSettings s;
  TMonTaskList tasks;
  ReadWdSettings(ini, s, tasks);
  ASSERT_EQ(tasks.Count(), 2u);
  EXPECT_EQ(tasks[0].FileList.CommaText(), L"p.txt");
  EXPECT_EQ(tasks[0].Undecided.CommaText(), L"a.docx,b.docx");
  // c.docx comes from Monitor01's keys and n.docx from File000 of [Undecided01]. There, File keys
  // are undecided names, not pending ones.
  EXPECT_EQ(tasks[1].Undecided.CommaText(), L"c.docx,n.docx");

  WriteWdSettings(ini, s, tasks, L"HvWatchdog", L"1");
  // The save moves the old in-section keys into the place this build uses, and the second read
  // still finds both lists.
  EXPECT_FALSE(TUnicodeIniFile::CreateForRead(ini).ValueExists(L"Monitor00", L"UndecidedCount"));
  TMonTaskList back;
  ReadWdSettings(ini, s, back);
  ASSERT_EQ(back.Count(), 2u);
  EXPECT_EQ(back[0].Undecided.CommaText(), L"a.docx,b.docx");
  EXPECT_EQ(back[1].Undecided.CommaText(), L"c.docx,n.docx");
}

// A re-read still due goes with the undecided names: kept through an earlier build's save, and a
// time that cannot be read makes it take every file.
TEST(WdSettings, AReReadStillDueIsKeptWithTheUndecidedNames) {
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj", ini = tmp / L"HvWatchdog.ini";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // The FILETIME becomes one 64-bit count of 100 ns intervals, the unit RereadSince is compared
  // in.
  const uint64_t now = static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  {
    TMonTaskList tasks;
    for (const wchar_t* d : {L"d0", L"d1", L"d2"}) tasks.Add(std::make_unique<TMonTask>(job, tmp / d));
    tasks[1].RereadSince = now - 50;
    tasks[2].RereadSince = now - 70;
    tasks[2].Undecided.Add(L"u.docx");
    WriteWdSettings(ini, TWdSettings{}, tasks, L"HvWatchdog", L"1");
    // Order {2,0,1} makes back[0] d2 (now-70, u.docx), back[1] d0 (none due) and back[2] d1. d1
    // has no undecided names yet keeps now-50, so a due re-read is stored even without names.
    EarlierBuildSave(ini, {2, 0, 1}, {});
    TWdSettings s;
    TMonTaskList back;
    ReadWdSettings(ini, s, back);
    ASSERT_EQ(back.Count(), 3u);
    EXPECT_EQ(back[0].RereadSince, now - 70);
    EXPECT_EQ(back[0].Undecided.CommaText(), L"u.docx");
    EXPECT_EQ(back[1].RereadSince, 0u);
    EXPECT_EQ(back[2].RereadSince, now - 50);
  }
  // A missing key reads as 0, none due. An unreadable, negative or future value reads as 1, a time
  // that makes the re-read take every file. 9000000000000000000 is far past the current FILETIME
  // count.
  const struct {
    const char* Why;
    const wchar_t* Value;  // nullptr: no key
    uint64_t Read;
  } rows[] = {
      {"as saved", L"1000", 1000},
      {"none due, as the build before saved", nullptr, 0},
      {"not a number", L"yesterday", 1},
      {"below zero", L"-5", 1},
      {"still to come", L"9000000000000000000", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    TValues undecided = {{L"BackupTask", job}, {L"Directory", tmp / L"d0"}, {L"Count", L"0"}};
    if (row.Value) undecided.emplace_back(L"RereadSince", row.Value);
    WriteSections(ini,
                  {{L"Monitor00", {{L"BackupTask", job}, {L"Directory", tmp / L"d0"}}}, {L"Undecided00", undecided}});
    TWdSettings s;
    TMonTaskList tasks;
    ReadWdSettings(ini, s, tasks);
    EXPECT_EQ(tasks.Count(), 1u);
    if (tasks.Count() == 1) {
      EXPECT_EQ(tasks[0].RereadSince, row.Read);
    }
  }
}

// Each damaged [Undecided00] may only change d0's undecided list. Names are read up to the last
// present regardless of Count, while an unknown directory, an unknown job or a missing pair drops
// the list. d0's pending p.txt and d1's u.docx always survive.
TEST(WdSettings, DamagedUndecidedListLosesNothingElse) {
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj", d0 = tmp / L"d0", d1 = tmp / L"d1";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  struct TRow {
    const char* Why;
    TValues Section;           // [Undecided00]
    const wchar_t* Undecided;  // of d0 then
  };
  const TRow rows[] = {
      {"a count larger than the names",
       {{L"BackupTask", job}, {L"Directory", d0}, {L"Count", L"3"}, {L"File000", L"a.docx"}, {L"File001", L"b.docx"}},
       L"a.docx,b.docx"},
      {"a count that is not a number",
       {{L"BackupTask", job}, {L"Directory", d0}, {L"Count", L"two"}, {L"File000", L"a.docx"}, {L"File001", L"b.docx"}},
       L"a.docx,b.docx"},
      {"a directory no longer monitored",
       {{L"BackupTask", job}, {L"Directory", tmp / L"d9"}, {L"Count", L"1"}, {L"File000", L"a.docx"}},
       L""},
      {"a job that no longer monitors the directory",
       {{L"BackupTask", tmp / L"gone.buj"}, {L"Directory", d0}, {L"Count", L"1"}, {L"File000", L"a.docx"}},
       L""},
      {"no job and directory", {{L"Count", L"1"}, {L"File000", L"a.docx"}}, L""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    const std::wstring ini = tmp / L"HvWatchdog.ini";
    WriteSections(
        ini, {{L"Monitor00", {{L"BackupTask", job}, {L"Directory", d0}, {L"Count", L"1"}, {L"File000", L"p.txt"}}},
              {L"Undecided00", row.Section},
              {L"Monitor01", {{L"BackupTask", job}, {L"Directory", d1}}},
              {L"Undecided01", {{L"BackupTask", job}, {L"Directory", d1}, {L"Count", L"1"}, {L"File000", L"u.docx"}}}});
    // Read, saved and read again: the second read gets what the first did.
    TWdSettings s;
    // The second pass reads what the first pass saved, so a save must not turn a damaged list into
    // a different one.
    for (int pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass);
      TMonTaskList tasks;
      ReadWdSettings(ini, s, tasks);
      EXPECT_EQ(tasks.Count(), 2u);
      // Stops before indexing tasks[1] when the read returned fewer tasks.
      if (tasks.Count() != 2u) break;
      EXPECT_EQ(tasks[0].FileList.CommaText(), L"p.txt");
      EXPECT_EQ(tasks[0].Undecided.CommaText(), row.Undecided);
      EXPECT_EQ(tasks[1].Undecided.CommaText(), L"u.docx");
      WriteWdSettings(ini, s, tasks, L"HvWatchdog", L"1");
    }
  }
}

// Stored names are joined to the directory: a pending, undecided or arrived name that would leave
// it, or name it again in another spelling, is dropped when read; the other names are still read.
TEST(WdSettings, AStoredNameThatLeavesTheDirectoryIsDropped) {
  // The same name goes into pending Files, the old in-section Undecided keys, the [Undecided00]
  // Files and the Folders. A valid neighbour beside each shows that dropping one name keeps the
  // rest.
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj", d0 = tmp / L"d0", ini = tmp / L"HvWatchdog.ini";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  const struct {
    const char* Why;
    const wchar_t* Name;
    bool Kept;
  } rows[] = {
      {"a name below", L"sub\\a.txt", true},
      {"a name that begins with a dot", L".config\\a.txt", true},
      {"dots inside a name", L"a..b.txt", true},
      {"empty", L"", false},
      {"the folder beside", L"..\\outside", false},
      {"down and up past the top", L"sub\\..\\..\\outside", false},
      {"the same with slashes", L"sub/../../outside", false},
      {"up at the end", L"sub\\..", false},
      {"the directory itself", L".", false},
      {"a dot part", L"sub\\.\\a.txt", false},
      {"an empty part", L"sub\\\\a.txt", false},
      {"dots and a blank", L".. \\outside", false},
      {"a drive", L"C:\\outside", false},
      {"relative to a drive", L"C:outside", false},
      {"rooted", L"\\outside", false},
      {"a share", L"\\\\server\\share\\x", false},
      {"a long path", L"\\\\?\\C:\\outside", false},
  };
  // Kept names are relative with plain parts, including a leading dot or ".." inside a part. Empty
  // names, "." or ".." parts, empty parts, ".. ", drives, roots, shares and the "\\?\" prefix are
  // dropped.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    WriteSections(ini, {{L"Monitor00",
                         {{L"BackupTask", job},
                          {L"Directory", d0},
                          {L"Count", L"2"},
                          {L"File000", row.Name},
                          {L"File001", L"p.txt"},
                          {L"UndecidedCount", L"2"},
                          {L"Undecided000", row.Name},
                          {L"Undecided001", L"u.docx"}}},
                        {L"Undecided00",
                         {{L"BackupTask", job},
                          {L"Directory", d0},
                          {L"Count", L"2"},
                          {L"File000", row.Name},
                          {L"File001", L"n.docx"},
                          {L"FolderCount", L"2"},
                          {L"Folder000", row.Name},
                          {L"Folder001", L"arrived"}}}});
    TWdSettings s;
    TMonTaskList tasks;
    ReadWdSettings(ini, s, tasks);
    EXPECT_EQ(tasks.Count(), 1u);
    if (tasks.Count() != 1u) continue;
    const TMonTask& t = tasks[0];
    EXPECT_EQ(t.FileList.Contains(row.Name), row.Kept) << "pending: " << WideToUtf8(t.FileList.CommaText());
    EXPECT_TRUE(t.FileList.Contains(L"p.txt"));
    EXPECT_EQ(t.Undecided.Contains(row.Name), row.Kept) << "undecided: " << WideToUtf8(t.Undecided.CommaText());
    EXPECT_TRUE(t.Undecided.Contains(L"u.docx") && t.Undecided.Contains(L"n.docx"));
    const auto& folders = t.ArrivedFolders;
    EXPECT_EQ(std::count(folders.begin(), folders.end(), std::wstring(row.Name)), row.Kept ? 1 : 0)
        << "arrived folders: " << folders.size();
    EXPECT_EQ(std::count(folders.begin(), folders.end(), std::wstring(L"arrived")), 1);
  }
}

// Forty sections, but only Monitor00 to Monitor24 are read. Monitor03 names a missing job and is
// dropped, which leaves 24 tasks and shifts D4 to index 3.
TEST(WdSettings, ReadsAtMost25AndDropsMissingJobs) {
  TempDir tmp;
  const std::wstring job = tmp / L"job.buj";
  wdtest::WriteJob(job, tmp.Path(), L"D:\\B");
  const std::wstring ini = tmp / L"HvWatchdog.ini";
  {
    auto f = TUnicodeIniFile::CreateForWrite(ini, true);
    f.WriteString(L"Config", L"Count", L"40");
    f.WriteString(L"Config", L"Height", L"100");
    for (int i = 0; i < 40; ++i) {
      wchar_t sec[16];
      swprintf(sec, 16, L"Monitor%.2d", i);
      f.WriteString(sec, L"BackupTask", i == 3 ? tmp / L"gone.buj" : job);
      f.WriteString(sec, L"Directory", L"C:\\D" + std::to_wstring(i));
      f.WriteString(sec, L"Count", L"2");
      // With Count 2, File000 and File001 are looked up. File001 is absent and File002 lies
      // outside the count, so only x.txt is read.
      f.WriteString(sec, L"File000", L"x.txt");
      f.WriteString(sec, L"File002", L"beyond.txt");
    }
    f.UpdateFile();
  }
  TWdSettings s;
  TMonTaskList tasks;
  ReadWdSettings(ini, s, tasks);
  EXPECT_EQ(s.Height, 100);  // as stored: the window keeps it within the size it allows
  // No Interval key was written, so 1800 is what the read yields on its own.
  EXPECT_EQ(s.Interval, 1800);
  ASSERT_EQ(tasks.Count(), 24u);
  EXPECT_EQ(tasks[3].Dir, L"C:\\D4");
  EXPECT_EQ(tasks[0].FileList.CommaText(), L"x.txt");

  // Saving writes Count and at most 25 sections after erasing the old ones.
  WriteWdSettings(ini, s, tasks, L"HvWatchdog", L"1");
  auto f = TUnicodeIniFile::CreateForRead(ini);
  EXPECT_EQ(f.ReadInteger(L"Config", L"Count", 0), 24);
  EXPECT_FALSE(f.SectionExists(L"Monitor24"));
  EXPECT_TRUE(f.SectionExists(L"Monitor30"));  // beyond the 25 sections nothing is touched
}

TEST(WdSettings, UnwritableFileRaisesAndKeepsTheOldOne) {
  TempDir tmp;
  const std::wstring ini = tmp / L"HvWatchdog.ini";
  TMonTaskList tasks;
  WriteWdSettings(ini, TWdSettings{}, tasks, L"HvWatchdog", L"1");
  const std::string before = ReadBytes(ini);
  // The read-only attribute makes the save fail. The test expects EWriteError and the old bytes
  // unchanged.
  SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_READONLY);
  TWdSettings s;
  s.Interval = 60;
  EXPECT_THROW(WriteWdSettings(ini, s, tasks, L"HvWatchdog", L"1"), EWriteError);
  // Clears the attribute so the old bytes can be read and the temporary directory removed.
  SetFileAttributesW(ini.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(ini), before);
}

}  // namespace
