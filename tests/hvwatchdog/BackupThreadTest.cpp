/*
 * Tests the backup engine in two layers. First, table tests check the pure helpers: target naming,
 * copy mode, rotation planning and the report line. Then the BackupRun fixture runs a real
 * TBackupThread from a temporary src folder into dest, gathering each reported line through a
 * mutex-guarded callback. Each case then inspects the copies on disk, the ".bak-N" versions, the
 * thread's Unfinished list and any stray ".tmp" files. Static hooks (TBackupThread::CopySeam,
 * TGuestReadStream::Watch) inject copy failures or writes mid-read, and every test that sets one
 * resets it to nullptr, since the hooks outlive a single test.
 */
#include "hvwatchdog/BackupThread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <set>

#include "base/text/PathUtils.h"
#include "WdTestJobs.h"
#include "hvwatchdog/copy/ExtFileTools.h"
#include "support/TestSupport.h"

namespace {

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::WriteBytes;

TEST(BackupTargetName, HourDriveFolderAndPath) {
  EXPECT_EQ(BackupTargetName(L"D:\\Backup\\%Hour%\\", L"", L"C:\\Data\\a.txt", 14), L"D:\\Backup\\14\\Data\\a.txt");
  EXPECT_EQ(BackupTargetName(L"D:\\Backup\\%hour%\\", L"", L"C:\\a.txt", 7), L"D:\\Backup\\07\\a.txt");
  EXPECT_EQ(BackupTargetName(L"D:\\B\\", L"Drv?", L"C:\\Data\\a.txt", 0), L"D:\\B\\DrvC\\Data\\a.txt");
  EXPECT_EQ(BackupTargetName(L"D:\\B\\", L"", L"\\\\srv\\share\\x\\a.txt", 0), L"D:\\B\\x\\a.txt");
}

// In these rows, compression 1 adds gzip and ".gz" unless the extension is in the no-compression
// list, matched without regard to case (a.DOCX stays plain). Compression 2 always gives ".zip" but
// adds coCompress only for names outside the list.
TEST(BackupCopyMode, SuffixesAndTheNoCompressionList) {
  TMatchList noComp;
  noComp.SetCommaText(L"docx,zip");
  const uint32_t base = CopyOptions({coOverwrite, coAttributes, coTimeStamp});
  // Pins the combined option bits, so any change to the flag values fails here first rather than
  // deep in the engine.
  EXPECT_EQ(base, 0x188u);
  struct {
    const wchar_t* name;
    int compress;
    uint32_t options;
    const wchar_t* suffix;
  } cases[] = {
      {L"a.txt", 0, base, L""},
      {L"a.txt", 1, base | CopyOptions({coCompress}), L".gz"},
      {L"a.DOCX", 1, base, L""},
      {L"a.txt", 2, base | CopyOptions({coCompress, coZipCompress}), L".zip"},
      {L"a.docx", 2, base | CopyOptions({coZipCompress}), L".zip"},
  };
  for (const auto& c : cases) {
    TCopyMode m = BackupCopyMode(c.name, c.compress, noComp);
    EXPECT_EQ(m.Options, c.options) << c.name << c.compress;
    EXPECT_EQ(m.Suffix, c.suffix) << c.name << c.compress;
  }
}

// Renders PlanRotation's steps for "r.doc" with ".gz" as one string: "del X" for a delete,
// "From>To" for a rename, joined by "; ". The exists callback answers true only for version names
// r.bak-k.doc.gz whose k is in present.
std::wstring Plan(int retain, std::set<int> present) {
  std::wstring out;
  auto exists = [&](const std::wstring& n) {
    for (int k : present)
      if (n == L"r.bak-" + std::to_wstring(k) + L".doc.gz") return true;
    return false;
  };
  for (const auto& s : PlanRotation(L"r.doc", L".gz", retain, exists)) {
    if (!out.empty()) out += L"; ";
    out += s.Kind == TRotationStep::rsDelete ? L"del " + s.From : s.From + L">" + s.To;
  }
  return out;
}

// A retain of 0 plans nothing. With retain 3 and {1, 3}, slot 2 is free, so only bak-1 moves up
// and bak-3 is neither deleted nor moved.
TEST(PlanRotation, DropsTheOldestOnlyWhenAllAreThere) {
  EXPECT_EQ(Plan(0, {}), L"");
  EXPECT_EQ(Plan(1, {}), L"r.doc.gz>r.bak-1.doc.gz");
  EXPECT_EQ(Plan(1, {1}), L"del r.bak-1.doc.gz; r.doc.gz>r.bak-1.doc.gz");
  EXPECT_EQ(Plan(3, {1, 2, 3}),
            L"del r.bak-3.doc.gz; r.bak-2.doc.gz>r.bak-3.doc.gz; r.bak-1.doc.gz>r.bak-2.doc.gz; "
            L"r.doc.gz>r.bak-1.doc.gz");
  // A gap is filled; nothing older is lost.
  EXPECT_EQ(Plan(3, {1, 3}), L"r.bak-1.doc.gz>r.bak-2.doc.gz; r.doc.gz>r.bak-1.doc.gz");
  // Slot 1 is free here, so a single rename of the current copy is enough.
  EXPECT_EQ(Plan(3, {2, 3}), L"r.doc.gz>r.bak-1.doc.gz");
}

// The index is printed with two digits, and "(+N)" appears only when N is non-zero. An error text
// follows on its own line after CRLF, marked "  *** ".
TEST(BackupFileLine, Layout) {
  EXPECT_EQ(BackupFileLine(3, L"C:\\D\\a.txt", L"E:\\B\\", 0, L"job.buj", L""),
            L"   => 03: C:\\D\\a.txt => E:\\B\\ (job.buj)");
  EXPECT_EQ(BackupFileLine(12, L"C:\\a", L"E:\\", 2, L"j.buj", L"Error - x"),
            L"   => 12: C:\\a => E:\\ (+2) (j.buj)\r\n  *** Error - x");
}

// A backup of one folder into another with the real engine.
class BackupRun : public ::testing::Test {
 protected:
  // Dest keeps its trailing backslash because BackupTargetName takes it as a folder. Only Src is
  // created; the engine makes the destination folders itself.
  void SetUp() override {
    Src = Tmp / L"src";
    Dest = Tmp / L"dest\\";
    CreateDirectoryW(Src.c_str(), nullptr);
  }
  // Builds the expected plain copy name with the current local hour, the same way the engine fills
  // "%Hour%". Callers add ".gz" or ".zip" themselves.
  std::wstring Target(const std::wstring& name) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return BackupTargetName(Dest, L"", AddPath(Src, name), st.wHour);
  }
  // Work starts in the constructor, and WaitFor blocks until it ends. The 4 shows up as "04" in
  // every line, and "docx" is the no-compression list. Unfinished holds the names that were not
  // copied, in list order.
  std::vector<std::wstring> Run(std::initializer_list<const wchar_t*> names, int compress, int retain,
                                std::vector<std::wstring>* unfinished = nullptr) {
    TMatchList files;
    for (auto n : names) files.Add(n);
    std::vector<std::wstring> lines;
    std::mutex lock;
    TBackupThread t(4, L"job.buj", Dest, Src, L"", L"docx", files, compress, retain, [&](const std::wstring& l) {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back(l);
    });
    t.WaitFor();
    EXPECT_TRUE(t.Done());
    if (unfinished) *unfinished = t.Unfinished();
    return lines;
  }
  // Looks only in the folder of a.txt's copy, which is where staged or half-written ".tmp" files
  // from these runs would stay behind.
  std::vector<std::wstring> Leftovers() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((GetParentDir(Target(L"a.txt")) + L"\\*.tmp").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do names.push_back(fd.cFileName);
      while (FindNextFileW(h, &fd));
      FindClose(h);
    }
    return names;
  }
  TempDir Tmp;
  std::wstring Src, Dest;
};

// b.docx is in the no-compression list, so even with compression 1 it is copied plain and reads
// back as "beta". The second run with compression 2 must produce a ".zip" copy.
TEST_F(BackupRun, CopiesPlainGzipAndZip) {
  WriteBytes(Src + L"\\a.txt", "alpha");
  WriteBytes(Src + L"\\b.docx", "beta");
  auto lines = Run({L"a.txt", L"b.docx"}, 1, 0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], L"   => 04: " + Src + L"\\a.txt => " + Dest + L" (job.buj)");
  EXPECT_EQ(GetFileAttributesW((Target(L"a.txt") + L".gz").c_str()) != INVALID_FILE_ATTRIBUTES, true);
  EXPECT_EQ(ReadBytes(Target(L"b.docx")), "beta");
  Run({L"a.txt"}, 2, 0);
  EXPECT_NE(GetFileAttributesW((Target(L"a.txt") + L".zip").c_str()), INVALID_FILE_ATTRIBUTES);
}

// With retain 2 after four contents, the current copy holds v4, bak-1 holds v3 and bak-2 holds v2.
// v1 is dropped, so no bak-3 may exist. InsertNameSuffix puts the suffix before the extension.
TEST_F(BackupRun, VersionsRotateAndTheOldestIsDropped) {
  WriteBytes(Src + L"\\a.txt", "v1");
  Run({L"a.txt"}, 0, 2);
  for (const char* v : {"v2", "v3", "v4"}) {
    WriteBytes(Src + L"\\a.txt", v);
    auto lines = Run({L"a.txt"}, 0, 2);
    EXPECT_EQ(lines.size(), 1u) << v;
    if (!lines.empty()) EXPECT_EQ(lines[0].find(L"***"), std::wstring::npos) << lines[0];
  }
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "v4");
  EXPECT_EQ(ReadBytes(InsertNameSuffix(Target(L"a.txt"), L".bak-1")), "v3");
  EXPECT_EQ(ReadBytes(InsertNameSuffix(Target(L"a.txt"), L".bak-2")), "v2");
  EXPECT_EQ(GetFileAttributesW(InsertNameSuffix(Target(L"a.txt"), L".bak-3").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Leftovers().empty());
}

// Saves of the same bytes (an editor's save without a change) give the file new write times only:
// its copy still holds it, and no version is pushed out.
TEST_F(BackupRun, SavesOfTheSameBytesPushNoVersionOut) {
  const std::wstring source = Src + L"\\a.txt";
  auto save = [&](DWORD hour) {
    // Only the write time changes between saves, so the engine must notice from the content itself
    // that nothing changed.
    FILETIME t{0x12345600, 0x01D5A000 + hour * 8};  // about an hour apart
    HANDLE h = WriteBytes(source, "same bytes")
                   ? CreateFileW(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                   : INVALID_HANDLE_VALUE;
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
  };
  save(0);
  Run({L"a.txt"}, 0, 2);
  for (DWORD hour : {1, 2}) {
    save(hour);
    const auto lines = Run({L"a.txt"}, 0, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].find(L"***"), std::wstring::npos) << lines[0];
  }
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "same bytes");
  // No ".bak-1" here means no rotation ran for either time-only save, even with two versions kept.
  EXPECT_EQ(GetFileAttributesW(InsertNameSuffix(Target(L"a.txt"), L".bak-1").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(Leftovers().empty());
}

// The copy options keep attributes, so each copy of a read-only source is itself read-only, and
// the next run must still replace it.
TEST_F(BackupRun, ReadOnlyCopiesAreReplacedAndRotated) {
  WriteBytes(Src + L"\\a.txt", "v1");
  SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Run({L"a.txt"}, 0, 0);
  // Windows refuses write access to a read-only file, so the attribute is cleared before each
  // rewrite and set again afterwards.
  SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  WriteBytes(Src + L"\\a.txt", "v2");
  SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  auto lines = Run({L"a.txt"}, 0, 0);
  EXPECT_EQ(lines[0].find(L"***"), std::wstring::npos) << lines[0];
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "v2");
  // With one version kept, the read-only old version is deleted and replaced.
  for (const char* v : {"v3", "v4"}) {
    SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
    WriteBytes(Src + L"\\a.txt", v);
    SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
    lines = Run({L"a.txt"}, 0, 1);
    EXPECT_EQ(lines[0].find(L"***"), std::wstring::npos) << lines[0];
  }
  SetFileAttributesW((Src + L"\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "v4");
  EXPECT_EQ(ReadBytes(InsertNameSuffix(Target(L"a.txt"), L".bak-1")), "v3");
}

// After v1 and v2 with retain 1, the copy holds v2 and bak-1 holds v1. A failed rotation must
// report "Error deleting file", keep a.txt pending, leave both copies as they were and leave no
// ".tmp" behind.
TEST_F(BackupRun, ARefusedRotationKeepsEveryCopyAndTheNamePending) {
  WriteBytes(Src + L"\\a.txt", "v1");
  Run({L"a.txt"}, 0, 1);
  WriteBytes(Src + L"\\a.txt", "v2");
  Run({L"a.txt"}, 0, 1);
  WriteBytes(Src + L"\\a.txt", "v3");
  // The old version is held open without delete sharing: it can be neither deleted nor replaced.
  const std::wstring bak1 = InsertNameSuffix(Target(L"a.txt"), L".bak-1");
  // The handle grants no FILE_SHARE_DELETE, so while it is open bak-1 can be neither deleted nor
  // renamed over.
  HANDLE h = CreateFileW(bak1.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> unfinished;
  auto lines = Run({L"a.txt"}, 0, 1, &unfinished);
  // Closed only after the run, so the next run can rotate: v3 becomes the copy, v2 becomes bak-1,
  // and v1 is dropped.
  CloseHandle(h);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(L"  *** Error - Error deleting file"), std::wstring::npos) << lines[0];
  EXPECT_EQ(unfinished, std::vector<std::wstring>{L"a.txt"});
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "v2");
  EXPECT_EQ(ReadBytes(bak1), "v1");
  EXPECT_TRUE(Leftovers().empty());
  // The next run copies it.
  lines = Run({L"a.txt"}, 0, 1, &unfinished);
  EXPECT_TRUE(unfinished.empty()) << lines[0];
  EXPECT_EQ(ReadBytes(Target(L"a.txt")), "v3");
  EXPECT_EQ(ReadBytes(bak1), "v2");
}

// Several files are copied at once; lines, versions and the pending names keep the list's order.
TEST_F(BackupRun, ManyFilesAtOnceKeepTheirOrderAndVersions) {
  // Sixty files spread over s0..s2, each holding "v1 <i>". Every fourth one (i % 4 == 0) is a
  // .docx, which stays uncompressed under compression 1.
  TMatchList files;
  for (int i = 0; i < 60; ++i) {
    const std::wstring sub = L"s" + std::to_wstring(i % 3);
    CreateDirectoryW((Src + L"\\" + sub).c_str(), nullptr);
    const std::wstring name = sub + L"\\f" + std::to_wstring(i) + (i % 4 == 0 ? L".docx" : L".txt");
    WriteBytes(Src + L"\\" + name, "v1 " + std::to_string(i));
    files.Add(name);
  }
  const std::vector<std::wstring> names = files.ToVector();
  // One file in the middle of the list is locked on the second run, so order has to hold around a
  // failure.
  const std::wstring locked = names[7];
  auto run = [&](std::vector<std::wstring>& unfinished) {
    std::vector<std::wstring> lines;
    std::mutex lock;
    // The 2 prints as "02"; compression 1 and one kept version apply to every file.
    TBackupThread t(2, L"job.buj", Dest, Src, L"", L"docx", files, 1, 1, [&](const std::wstring& l) {
      std::lock_guard<std::mutex> g(lock);
      lines.push_back(l);
    });
    t.WaitFor();
    unfinished = t.Unfinished();
    // Every name is either counted as copied or listed as unfinished, never both.
    EXPECT_EQ(t.CopiedCount(), names.size() - unfinished.size());
    return lines;
  };
  std::vector<std::wstring> unfinished;
  run(unfinished);
  EXPECT_TRUE(unfinished.empty());
  // Swaps the leading "v1" of each content for "v2" and keeps the rest, so every file changes and
  // every copy rotates.
  for (const auto& n : names) WriteBytes(Src + L"\\" + n, "v2" + ReadBytes(Src + L"\\" + n).substr(2));
  // A share mode of 0 denies every other open, so the engine cannot read this source.
  HANDLE h = CreateFileW((Src + L"\\" + locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  auto lines = run(unfinished);
  CloseHandle(h);
  ASSERT_EQ(lines.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Lines must come out in list order even when files are copied at once.
    EXPECT_TRUE(lines[i].starts_with(L"   => 02: " + Src + L"\\" + names[i] + L" => "));
    EXPECT_EQ(lines[i].find(L"***") != std::wstring::npos, names[i] == locked);
    const std::wstring suffix = names[i].ends_with(L".docx") ? L"" : L".gz";
    const std::wstring target = Target(names[i]);
    if (names[i] == locked) continue;
    // " (+1) " shows that one older version is kept.
    EXPECT_NE(lines[i].find(L" (+1) "), std::wstring::npos);
    EXPECT_EQ(GetFileAttributesW((InsertNameSuffix(target, L".bak-1") + suffix).c_str()) != INVALID_FILE_ATTRIBUTES,
              true);
    // Only the uncompressed .docx copies are compared byte for byte; for .gz copies the test
    // checks only that the version file exists.
    if (suffix.empty()) {
      const std::string want = ReadBytes(Src + L"\\" + names[i]);
      EXPECT_EQ(ReadBytes(target), want);
      EXPECT_EQ(ReadBytes(InsertNameSuffix(target, L".bak-1")), "v1" + want.substr(2));
    }
  }
  EXPECT_EQ(unfinished, std::vector<std::wstring>{locked});
}

TEST_F(BackupRun, ALockedSourceStaysPending) {
  WriteBytes(Src + L"\\a.txt", "a");
  WriteBytes(Src + L"\\b.txt", "b");
  // Opened with no sharing, so a.txt fails with an error on a second line and stays pending, while
  // b.txt is still copied.
  HANDLE h = CreateFileW((Src + L"\\a.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<std::wstring> unfinished;
  auto lines = Run({L"a.txt", L"b.txt"}, 0, 0, &unfinished);
  CloseHandle(h);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(L"\r\n  *** "), std::wstring::npos);
  EXPECT_EQ(unfinished, std::vector<std::wstring>{L"a.txt"});
  EXPECT_EQ(ReadBytes(Target(L"b.txt")), "b");
}

// Letters from first on, each of the contents a file is given in turn.
std::string Letters(size_t size, char first) {
  std::string s(size, '\0');
  // For first 'a': i=0 gives 'a', i=1 gives 'h', i=4 gives (28 % 26 = 2) 'c'. From i=1000 on,
  // i/1000 shifts the cycle, so large files do not repeat the same short pattern throughout.
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>(first + (i * 7 + i / 1000) % 26);
  return s;
}

// A user's save by rename-over, and a delete, while the backup reads the file (its copy, or the
// compare of the copy that versions keep) succeed: between two blocks, and a delete also while a
// block is read. No copy mixes two contents or holds what the file never held, and the saved content
// ends in the backup by the next run, as its own notice brings it.
TEST_F(BackupRun, ASaveOrADeleteWhileTheFileIsReadSucceeds) {
  // Compare rows keep one version, so the engine reads the source to compare it with the copy made
  // before. WhileOpen acts while a block is being read rather than between two blocks.
  const struct {
    const char* Why;
    bool Compare;
    bool Save;
    bool WhileOpen;
  } rows[] = {
      {"a save during the copy", false, true, false},
      {"a delete during the copy", false, false, false},
      {"a delete while a block of the copy is read", false, false, true},
      {"a save during the compare with the kept copy", true, true, false},
      {"a delete during the compare with the kept copy", true, false, false},
      {"a delete while a block of the compare is read", true, false, true},
  };
  // Two blocks of the read: the user acts after the first, or while the second is read.
  const std::string v1 = Letters(1200000, 'a'), v2 = Letters(1200000, 'A');
  TMatchList noComp;
  noComp.SetCommaText(L"docx");
  int k = 0;
  for (int compress : {0, 1, 2}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.Why << ", compression " << compress);
      // Each of the 18 cases (3 compressions × 6 rows) gets its own name r0..r17, so earlier
      // copies do not interfere. The save is new.tmp renamed over the source.
      const std::wstring name = L"r" + std::to_wstring(k++) + L".txt", source = Src + L"\\" + name,
                         saved = Src + L"\\new.tmp";
      const TCopyMode mode = BackupCopyMode(source, compress, noComp);
      const std::wstring copy = Target(name) + mode.Suffix;
      const int retain = row.Compare ? 1 : 0;
      if (!WriteBytes(source, v1) || !WriteBytes(saved, v2)) {
        ADD_FAILURE() << "files not written";
        continue;
      }
      // Makes the copy that the compare run reads against.
      if (row.Compare) Run({name.c_str()}, compress, retain);
      // Whether a copy holds these bytes whole, as the engine judges it: content, CRC and trailer read.
      auto holds = [&](const std::wstring& file, const std::string& bytes) {
        // Writes the expected bytes to judge.txt and asks CopyIsCurrent, with the mode's options,
        // whether file is a current copy of them, compressed or not.
        return WriteBytes(Tmp / L"judge.txt", bytes) && CopyIsCurrent(Tmp / L"judge.txt", file, mode.Options);
      };
      DWORD error = ERROR_SUCCESS;
      std::vector<std::wstring> unfinished;
      {
        wdtest::THeldSource held(
            name, row.WhileOpen ? 2 : 1,
            [&] {
              // MoveFileEx with REPLACE_EXISTING is the rename-over save. The test expects it, and
              // the delete, to succeed while the engine has the source open.
              const BOOL done = row.Save ? MoveFileExW(saved.c_str(), source.c_str(), MOVEFILE_REPLACE_EXISTING)
                                         : DeleteFileW(source.c_str());
              if (!done) error = GetLastError();
            },
            row.WhileOpen);
        Run({name.c_str()}, compress, retain, &unfinished);
        EXPECT_TRUE(held.Held()) << "the read was never held";
      }
      EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << (row.Save ? "the save" : "the delete") << " failed";
      const bool copied = GetFileAttributesW(copy.c_str()) != INVALID_FILE_ATTRIBUTES;
      // If any copy exists, it must hold exactly one of the two contents, never a mix.
      EXPECT_TRUE(!copied || holds(copy, v1) || holds(copy, v2)) << "the copy holds neither content whole";
      // With a compare, v1 must survive either as the copy or moved to bak-1.
      if (row.Compare)
        EXPECT_TRUE(holds(copy, v1) || holds(InsertNameSuffix(Target(name), L".bak-1") + mode.Suffix, v1))
            << "the copy made before is lost";
      const bool pending = std::find(unfinished.begin(), unfinished.end(), name) != unfinished.end();
      // A save must either be copied already or be pending; either way, the next run must bring v2
      // into the backup.
      if (row.Save) {
        EXPECT_TRUE(pending || holds(copy, v2)) << "the saved content is neither copied nor pending";
        Run({name.c_str()}, compress, retain);
        EXPECT_TRUE(holds(copy, v2)) << "the saved content is not in the backup";
      } else {
        // After a delete the source is gone, and the engine must not keep retrying a name that no
        // longer exists.
        EXPECT_EQ(GetFileAttributesW(source.c_str()), INVALID_FILE_ATTRIBUTES) << "the file is still there";
        EXPECT_FALSE(pending) << "a deleted file kept pending";
      }
      // Rename rows have already moved new.tmp away; delete rows still have it, so it is removed
      // here before the next case rewrites it.
      DeleteFileW(saved.c_str());
    }
  }
  EXPECT_TRUE(Leftovers().empty());
}

// A file written while its last block is read (the only block of a small file) is not committed:
// what was read may mix two contents. The copy made before stays, the name stays pending, and the
// next run copies the new content.
TEST_F(BackupRun, AFileWrittenDuringItsLastReadIsNotCommitted) {
  // 300 << 10 is 307200 bytes and 5 << 19 is 2621440 bytes; the rows name them one and two blocks.
  const struct {
    const char* Why;
    size_t Size;
  } rows[] = {
      {"a file of one block", 300 << 10},
      {"a file of two blocks", 5 << 19},
  };
  // Any write after it moves the file's times.
  const FILETIME dayBefore{0x12345600, 0x01D5A000};
  TMatchList noComp;
  noComp.SetCommaText(L"docx");
  int k = 0;
  for (int compress : {0, 1, 2}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.Why << ", compression " << compress);
      const std::wstring name = L"w" + std::to_wstring(k++) + L".txt", source = Src + L"\\" + name;
      const TCopyMode mode = BackupCopyMode(source, compress, noComp);
      const std::wstring copy = Target(name) + mode.Suffix;
      const std::string v0 = Letters(row.Size, 'a'), v1 = Letters(row.Size, 'h'), v2 = Letters(row.Size, 'A');
      auto holds = [&](const std::string& bytes) {
        return WriteBytes(Tmp / L"judge.txt", bytes) && CopyIsCurrent(Tmp / L"judge.txt", copy, mode.Options);
      };
      // v0 is copied first, then v1 is written and dated a day back.
      bool written = WriteBytes(source, v0);
      if (written) Run({name.c_str()}, compress, 0);
      TFileHandle dated(written && WriteBytes(source, v1)
                            ? CreateFileW(source.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                            : INVALID_HANDLE_VALUE);
      // Before the test proper, the copy must hold v0 and the source's write time must be set. If
      // this setup fails, the case is skipped rather than judged.
      if (!holds(v0) || !dated || !SetFileTime(dated.Get(), nullptr, nullptr, &dayBefore)) {
        ADD_FAILURE() << "fixture not made";
        continue;
      }
      // The attribute handle is closed before the run, so the engine can open the source.
      dated.Reset();
      // The owner's save has written the first half of the new content when the last block is read.
      bool met = false;
      // Called for each block read. It acts once, on the last block of an open source whose name
      // ends in this file, by writing the first half of v2 over the start. That write moves the
      // source's times, which must stop the commit.
      TGuestReadStream::Watch() = [&](const TGuestReadStream::TBlock& block) {
        if (!block.Open || !block.Last || !block.Name.ends_with(L"\\" + name) || met) return;
        met = true;
        // The share flags let this write go through while the engine's read handle is still open.
        TFileHandle h(CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
        DWORD put = 0;
        EXPECT_TRUE(WriteFile(h.Get(), v2.data(), static_cast<DWORD>(v2.size() / 2), &put, nullptr));
      };
      std::vector<std::wstring> unfinished;
      Run({name.c_str()}, compress, 0, &unfinished);
      // Cleared so that later runs and tests read without the hook.
      TGuestReadStream::Watch() = nullptr;
      EXPECT_TRUE(met) << "the last block was never read";
      EXPECT_TRUE(holds(v0)) << "the copy made before is not kept";
      EXPECT_EQ(unfinished, std::vector<std::wstring>{name}) << "the name is not kept pending";
      // Once the whole of v2 is written, a plain run must copy it.
      if (WriteBytes(source, v2)) Run({name.c_str()}, compress, 0);
      EXPECT_TRUE(holds(v2)) << "the new content is not in the backup";
    }
  }
  EXPECT_TRUE(Leftovers().empty());
}

TEST_F(BackupRun, ACancelledThreadLeavesTheRestUnfinished) {
  std::atomic<int> calls{0};
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The seam counts calls and then blocks on a manual-reset event (up to 10 s) before reporting
  // success. No real file is read, so the sources need not exist.
  TBackupThread::CopySeam() = [&](const std::wstring&, const std::wstring&, uint32_t, std::wstring&) {
    ++calls;
    WaitForSingleObject(gate, 10000);
    return 0;
  };
  TMatchList files;
  for (auto n : {L"a", L"b", L"c"}) files.Add(n);
  TBackupThread t(1, L"j", Dest, Src, L"", L"", files, 0, 0, nullptr);
  while (calls == 0) Sleep(1);
  // Cancel is set before the gate opens, so the thread sees it before it takes "b". The result is
  // one copy counted and b and c unfinished, in list order.
  t.Cancel();
  SetEvent(gate);
  t.WaitFor();
  // The seam is static, so it is reset before other tests run.
  TBackupThread::CopySeam() = nullptr;
  CloseHandle(gate);
  EXPECT_EQ(t.Unfinished(), (std::vector<std::wstring>{L"b", L"c"}));
  EXPECT_EQ(t.CopiedCount(), 1u);
}

}  // namespace

namespace {

// Each destination folder is made once per run; one that vanishes meanwhile fails only the file
// being copied then, and is made again for the next.
TEST_F(BackupRun, ADestinationFolderThatVanishesIsMadeAgain) {
  // Three sources, all copied plain into the same destination folder.
  for (auto n : {L"a.txt", L"b.txt", L"c.txt"}) WriteBytes(Src + L"\\" + n, "x");
  const std::wstring folder = GetParentDir(Target(L"a.txt"));
  // While "b.txt" is copied, the seam deletes a.txt's copy and then the folder, which can be
  // removed only once it is empty. b's copy then fails with kCreate, and c.txt succeeds only if
  // the engine makes the folder again.
  TBackupThread::CopySeam() = [&](const std::wstring& source, const std::wstring& dest, uint32_t, std::wstring&) {
    if (ExtractFileName(source) == L"b.txt") {
      DeleteFileW((folder + L"\\a.txt").c_str());
      RemoveDirectoryW(folder.c_str());
    }
    return CopyFileW(source.c_str(), dest.c_str(), FALSE) ? 0 : copyerr::kCreate;
  };
  std::vector<std::wstring> unfinished;
  Run({L"a.txt", L"b.txt", L"c.txt"}, 0, 0, &unfinished);
  TBackupThread::CopySeam() = nullptr;
  EXPECT_EQ(unfinished, std::vector<std::wstring>{L"b.txt"});
  EXPECT_EQ(ReadBytes(Target(L"c.txt")), "x");
}

// What the re-read after an overflow asks of the backup, in each compression: whether it holds a copy
// of the source's size and time (a compressed copy's header gives the source's size).
TEST_F(BackupRun, BackupCopiesTellWhichSourcesHaveACopyOfTheirSizeAndTime) {
  // FILETIME counts 100 ns ticks, so one second is 10,000,000. A time 1 s off must still match,
  // and 3 s off must not.
  constexpr uint64_t kSecond = 10'000'000;
  for (int compress : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "compression " << compress);
    const std::wstring name = L"c" + std::to_wstring(compress) + L".txt";
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!WriteBytes(Src + L"\\" + name, std::string(5000, 'x')) ||
        !GetFileAttributesExW((Src + L"\\" + name).c_str(), GetFileExInfoStandard, &a)) {
      ADD_FAILURE() << "no source";
      continue;
    }
    Run({name.c_str()}, compress, 0);
    const uint64_t size = 5000,
                   time = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 | a.ftLastWriteTime.dwLowDateTime;
    // Built with the same destination, drive folder, source, compression and no-compression list
    // as the run, so it looks for the same copy names the run wrote.
    TBackupCopies copies(Dest, L"", Src, compress, L"docx");
    EXPECT_TRUE(copies.Holds(name, size, time));
    EXPECT_TRUE(copies.Holds(name, size, time + kSecond)) << "within the 2 s of a FAT destination";
    EXPECT_FALSE(copies.Holds(name, size + 1, time)) << "another size";
    EXPECT_FALSE(copies.Holds(name, size, time + 3 * kSecond)) << "another time";
    EXPECT_FALSE(copies.Holds(L"other.txt", size, time)) << "no copy";
  }
}

}  // namespace
