/*
 * Tests the journal of temporary names that the copy engine writes into a destination, so that a
 * later run can remove what a hard end left behind. The journal is UTF-8 text with one name per
 * CRLF line. IsTempNameBelow decides whether a recorded name is one of the engine's temp names
 * inside a given destination. Clean removes the matching leftovers, or promotes a staged copy, and
 * rewrites the journal. The ordering rule checked throughout is that every name reaches the
 * journal, or the pool's OnTempName, before the file or folder exists, and that a run which ends
 * normally leaves no journal file at all.
 */
#include "hvwatchdog/CopyTempJournal.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <mutex>

#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/BackupThread.h"
#include "hvwatchdog/copy/ExtFileTools.h"
#include "support/TestSupport.h"

namespace {

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::WriteBytes;

// Any attribute read that succeeds counts as existing, so folders count as well as files.
bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every "~hvcopy.tmp" below dir.
void TempFoldersBelow(const std::wstring& dir, std::vector<std::wstring>& found) {
  // Walks every subfolder depth-first, descending into temp folders too, so nested ones are also
  // found.
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
    if (name == kCopyTempFolder) found.push_back(dir + L"\\" + name);
    TempFoldersBelow(dir + L"\\" + name, found);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

// Splits the journal on CRLF after UTF-8 decoding. A final CRLF adds no empty line, so
// "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::wstring> Recorded(const std::wstring& journal) {
  std::vector<std::wstring> lines;
  const std::wstring text = Utf8ToWide(ReadBytes(journal));
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find(L"\r\n", pos);
    if (end == std::wstring::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

TEST(CopyTempJournal, ARecordedNameIsOneOfOursBelowTheDestinationOnly) {
  struct {
    const wchar_t* Dest;
    const wchar_t* Recorded;
    bool Below;
  } rows[] = {
      {L"D:\\bu", L"D:\\bu\\Data\\~hvcopy.tmp", true},
      {L"D:\\bu\\", L"D:\\BU\\~HVCOPY.TMP", true},
      {L"D:\\bu", L"\\\\?\\D:\\bu\\x\\~hvcopy.tmp", true},
      {L"D:\\bu\\%hour%\\", L"D:\\bu\\13\\Data\\~hvcopy.tmp", true},
      {L"D:\\", L"D:\\x\\~hvcopy.tmp", true},
      {L"\\\\srv\\share\\bu", L"\\\\?\\UNC\\srv\\share\\bu\\x\\~hvcopy.tmp", true},
      {L"D:\\bu", L"D:\\bu", false},
      {L"D:\\bu", L"D:\\bu\\Data", false},
      {L"D:\\bu", L"D:\\bu\\Data\\~hvcopy.tmp\\x", false},
      {L"D:\\bu", L"D:\\bu\\..\\outside\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\x\\..\\..\\outside\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:/bu/x/../../outside/~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\.\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\...\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu-other\\~hvcopy.tmp", false},
      {L"D:\\bu", L"E:\\bu\\x\\~hvcopy.tmp", false},
      {L"D:\\bu", L"C:\\Windows\\~hvcopy.tmp", false},
      {L"D:\\bu", L"bu\\x\\~hvcopy.tmp", false},
      {L"D:\\bu", L"\\bu\\x\\~hvcopy.tmp", false},
      {L"D:\\bu", L"..\\outside\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:bu\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\x:y\\~hvcopy.tmp", false},
      {L"D:\\bu", L"D:\\bu\\*\\~hvcopy.tmp", false},
      {L"D:\\bu", L"", false},
      {L"", L"D:\\bu\\~hvcopy.tmp", false},
      {L"bu", L"bu\\~hvcopy.tmp", false},
      // A staged copy, a copy written beside its destination (also beside a staged one).
      {L"D:\\bu", L"D:\\bu\\Data\\f.txt.~hv0a1b2c3d.tmp", true},
      {L"D:\\bu\\", L"D:\\BU\\f.txt.gz.~HV0A1B2C3D.TMP", true},
      {L"D:\\bu\\%hour%\\", L"D:\\bu\\13\\f.txt.~hv0a1b2c3d.tmp", true},
      {L"D:\\bu", L"D:\\bu\\Data\\f.txt.~hv0001a000f.tmp", true},
      {L"D:\\bu", L"D:\\bu\\Data\\f.txt.~hv0a1b2c3d.tmp.~hv0001a000f.tmp", true},
      {L"D:\\bu", L"D:\\bu\\f.txt", false},
      {L"D:\\bu", L"D:\\bu\\f.txt.~hv0a1b2c3.tmp", false},
      {L"D:\\bu", L"D:\\bu\\f.txt.~hv0a1b2c3d0a.tmp", false},
      {L"D:\\bu", L"D:\\bu\\f.txt.~hv0a1b2c3g.tmp", false},
      {L"D:\\bu", L"D:\\bu\\f.txt.~hv0a1b2c3d.tmp.txt", false},
      {L"D:\\bu", L"D:\\bu\\f.txt~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"D:\\bu\\f..~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"D:\\bu\\.~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"D:\\bu\\..\\outside\\f.txt.~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"D:\\bu\\x\\..\\..\\f.txt.~hv0001a000f.tmp", false},
      {L"D:\\bu", L"D:\\bu-other\\f.txt.~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"..\\f.txt.~hv0a1b2c3d.tmp", false},
      {L"D:\\bu", L"D:\\bu\\f.txt.~hv0a1b2c3d.tmp\\x", false},
  };
  // Both paths go into the failure message, so a failing row can be identified.
  for (const auto& r : rows)
    EXPECT_EQ(IsTempNameBelow(r.Dest, r.Recorded), r.Below)
        << WideToUtf8(r.Dest) << " | " << WideToUtf8(r.Recorded);
}

// What a run ended hard leaves, row by row, and a run's clean-up of it: the recorded folders below
// its destination that hold nothing but partly written copies go, a staged copy becomes the copy
// when that is missing and goes otherwise, a copy written beside goes, a name in hand stays;
// nothing else is touched.
TEST(CopyTempJournal, TheCleanUpRemovesOurLeftoversBelowTheDestinationAndTouchesNothingElse) {
  TempDir tmp;
  const std::wstring dest = tmp / L"dest", journal = tmp / L"HvWatchdog.tmpdirs";
  // A file name shaped like a half-written copy inside a temp folder.
  const std::wstring half = L"~hv0001a000f.tmp";
  // Removed states whether the folder is gone after Clean. KeptRecorded states whether the
  // rewritten journal still lists the name exactly once.
  struct TRow {
    const wchar_t* Why;
    std::wstring Folder;    // made with the files below
    std::wstring Recorded;  // as the journal holds it
    std::vector<std::wstring> Files;
    bool Removed;
    bool KeptRecorded;
  };
  // A real temp folder outside the destination, reached by several spellings.
  const std::wstring outside = tmp / L"outside\\~hvcopy.tmp";
  // By these rows, a folder is removed only when it is named "~hvcopy.tmp", lies below dest and
  // holds nothing but half-written copies. Below-dest and ".."-spelled names leave the journal
  // either way. Only names from another destination or an absolute outside path stay recorded.
  std::vector<TRow> rows = {
      {L"empty", dest + L"\\a\\~hvcopy.tmp", {}, {}, true, false},
      {L"a half-written copy", dest + L"\\b\\~hvcopy.tmp", {}, {half}, true, false},
      {L"two half-written copies", dest + L"\\c\\d\\~hvcopy.tmp", {}, {half, L"~hvFFFF00001.tmp"}, true, false},
      {L"the long-path form", dest + L"\\e\\~hvcopy.tmp", L"\\\\?\\" + dest + L"\\e\\~hvcopy.tmp", {half}, true, false},
      {L"a file of another name", dest + L"\\f\\~hvcopy.tmp", {}, {half, L"notes.txt"}, false, false},
      {L"a name like ours", dest + L"\\g\\~hvcopy.tmp", {}, {L"~hvcopy.tmp.txt", L"~hv1.tmp"}, false, false},
      {L"a sub-folder", dest + L"\\h\\~hvcopy.tmp", {}, {half, L"sub\\"}, false, false},
      {L"not named as ours", dest + L"\\i", {}, {half}, false, false},
      {L"outside by ..", outside, dest + L"\\..\\outside\\~hvcopy.tmp", {half}, false, false},
      {L"outside by .. below", outside, dest + L"\\x\\..\\..\\outside\\~hvcopy.tmp", {half}, false, false},
      {L"outside by / and ..", outside, dest + L"/x/../../outside/~hvcopy.tmp", {half}, false, false},
      {L"outside, relative", outside, L"..\\outside\\~hvcopy.tmp", {half}, false, false},
      {L"another destination", tmp / L"dest-other\\~hvcopy.tmp", {}, {half}, false, true},
      {L"outside, absolute", outside, {}, {half}, false, true},
      {L"gone already", dest + L"\\gone\\~hvcopy.tmp", {}, {}, true, false},
  };
  std::string text;
  for (auto& r : rows) {
    // An empty Recorded means the journal holds the folder's own path.
    if (r.Recorded.empty()) r.Recorded = r.Folder;
    text += WideToUtf8(r.Recorded) + "\r\n";
    // Recorded but never made: Clean must cope with it being absent, and drops it from the
    // journal.
    if (std::wstring(r.Why) == L"gone already") continue;
    ASSERT_TRUE(hv::ForceDirectoriesXL(r.Folder));
    for (const auto& f : r.Files) {
      // An entry ending in a backslash is made as a subfolder, which must keep its temp folder
      // from being removed.
      if (f.ends_with(L"\\"))
        CreateDirectoryW((r.Folder + L"\\" + f).c_str(), nullptr);
      else
        ASSERT_TRUE(WriteBytes(r.Folder + L"\\" + f, "part of a copy"));
    }
  }
  // The files a copy in hand leaves: a staged copy of a file whose versions are kept, and a copy
  // written beside its destination. Names are below tmp; a name ending in "\\" is a folder.
  const std::wstring staged = L".~hv0a1b2c3d.tmp", beside = L".~hv0001a000f.tmp";
  // After lists each name's expected content, where "-" means the file must not exist. InHand
  // names are recorded through this journal object after it is opened, rather than written into
  // the file, and must stay untouched and recorded.
  struct TFileRow {
    const wchar_t* Why;
    std::vector<std::pair<std::wstring, std::string>> Made;
    std::wstring Recorded;
    std::vector<std::pair<std::wstring, std::string>> After;  // "-": not there
    bool KeptRecorded = false;
    bool InHand = false;
  };
  // In these rows, a staged copy is deleted when its copy exists and becomes the copy when
  // rotation has renamed the copy away. A beside copy is always deleted. Folders, wrong shapes and
  // names outside dest are left alone.
  std::vector<TFileRow> fileRows = {
      {L"staged, its copy there", {{L"dest\\s1\\f.txt", "current"}, {L"dest\\s1\\f.txt" + staged, "new"}},
       dest + L"\\s1\\f.txt" + staged, {{L"dest\\s1\\f.txt", "current"}, {L"dest\\s1\\f.txt" + staged, "-"}}},
      {L"staged, its copy renamed to a version",
       {{L"dest\\s2\\f.bak-1.txt", "older"}, {L"dest\\s2\\f.txt" + staged, "new"}},
       dest + L"\\s2\\f.txt" + staged,
       {{L"dest\\s2\\f.txt", "new"}, {L"dest\\s2\\f.bak-1.txt", "older"}, {L"dest\\s2\\f.txt" + staged, "-"}}},
      {L"staged gzip, in the destination itself", {{L"dest\\f.bak-1.txt.gz", "older"}, {L"dest\\f.txt.gz" + staged, "new"}},
       dest + L"\\f.txt.gz" + staged, {{L"dest\\f.txt.gz", "new"}, {L"dest\\f.txt.gz" + staged, "-"}}},
      {L"written beside", {{L"dest\\s3\\f.txt", "current"}, {L"dest\\s3\\f.txt" + beside, "half"}},
       dest + L"\\s3\\f.txt" + beside, {{L"dest\\s3\\f.txt", "current"}, {L"dest\\s3\\f.txt" + beside, "-"}}},
      {L"written beside, no copy yet", {{L"dest\\s4\\f.txt" + beside, "half"}}, dest + L"\\s4\\f.txt" + beside,
       {{L"dest\\s4\\f.txt", "-"}, {L"dest\\s4\\f.txt" + beside, "-"}}},
      {L"staged, in hand", {{L"dest\\s5\\f.bak-1.txt", "older"}, {L"dest\\s5\\f.txt" + staged, "new"}},
       dest + L"\\s5\\f.txt" + staged, {{L"dest\\s5\\f.txt", "-"}, {L"dest\\s5\\f.txt" + staged, "new"}}, true, true},
      {L"staged, gone already", {}, dest + L"\\s6\\f.txt" + staged, {{L"dest\\s6\\f.txt", "-"}}},
      {L"staged name, a folder", {{L"dest\\s7\\f.txt" + staged + L"\\", ""}}, dest + L"\\s7\\f.txt" + staged,
       {{L"dest\\s7\\f.txt", "-"}, {L"dest\\s7\\f.txt" + staged + L"\\", ""}}},
      {L"staged, another shape", {{L"dest\\s8\\f.txt.~hv0a1b2c3.tmp", "x"}}, dest + L"\\s8\\f.txt.~hv0a1b2c3.tmp",
       {{L"dest\\s8\\f.txt", "-"}, {L"dest\\s8\\f.txt.~hv0a1b2c3.tmp", "x"}}},
      {L"staged, outside by ..", {{L"outside\\g.txt" + staged, "x"}}, dest + L"\\..\\outside\\g.txt" + staged,
       {{L"outside\\g.txt", "-"}, {L"outside\\g.txt" + staged, "x"}}},
      {L"beside, outside by ..", {{L"outside\\h.txt", "user's"}, {L"outside\\h.txt" + beside, "x"}},
       dest + L"\\s1\\..\\..\\outside\\h.txt" + beside, {{L"outside\\h.txt", "user's"}, {L"outside\\h.txt" + beside, "x"}}},
      {L"staged, another destination", {{L"dest-other\\f.txt" + staged, "x"}}, tmp / (L"dest-other\\f.txt" + staged),
       {{L"dest-other\\f.txt", "-"}, {L"dest-other\\f.txt" + staged, "x"}}, true},
  };
  for (const auto& r : fileRows) {
    // In-hand names are left out of the file text so that only Record adds them.
    if (!r.InHand) text += WideToUtf8(r.Recorded) + "\r\n";
    for (const auto& [name, bytes] : r.Made) {
      ASSERT_TRUE(hv::ForceDirectoriesXL(GetParentDir(tmp / name)));
      if (name.ends_with(L"\\"))
        ASSERT_TRUE(hv::ForceDirectoriesXL(tmp / name));
      else
        ASSERT_TRUE(WriteBytes(tmp / name, bytes));
    }
  }
  // Written before the journal object is opened, as a previous run would have left it.
  ASSERT_TRUE(WriteBytes(journal, text));

  TCopyTempJournal j(journal);
  for (const auto& r : fileRows)
    if (r.InHand) j.Record(r.Recorded);
  // Cleans for dest given with a trailing backslash.
  j.Clean(dest + L"\\");
  const std::vector<std::wstring> recorded = Recorded(journal);
  for (const auto& r : fileRows) {
    const std::string why = WideToUtf8(r.Why);
    for (const auto& [name, bytes] : r.After) {
      if (bytes == "-")
        EXPECT_FALSE(Exists(tmp / name)) << why << ": " << WideToUtf8(name) << " is there";
      else if (name.ends_with(L"\\"))
        EXPECT_TRUE(Exists(tmp / name)) << why << ": " << WideToUtf8(name) << " is gone";
      else
        EXPECT_EQ(Exists(tmp / name) ? ReadBytes(tmp / name) : "-", bytes) << why << ": " << WideToUtf8(name);
    }
    // std::count checks for exactly one entry, so a name written back twice fails as well.
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), r.Recorded), r.KeptRecorded ? 1 : 0) << why;
  }
  for (const auto& r : rows) {
    const std::string why = WideToUtf8(r.Why);
    EXPECT_EQ(!Exists(r.Folder), r.Removed) << why;
    if (!r.Removed) {
      for (const auto& f : r.Files)
        EXPECT_TRUE(Exists(r.Folder + L"\\" + f)) << why << ": " << WideToUtf8(f) << " was touched";
    }
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), r.Recorded), r.KeptRecorded ? 1 : 0) << why;
  }
  // Clean must never remove the destination folder itself, even after emptying everything below
  // it.
  EXPECT_TRUE(Exists(dest)) << "the destination itself";
}

// Copies into many folders of a destination with the engine, the run ended as Windows ends a
// process (its pool is never freed), one copy still half-written, one staged, one written beside.
// The next run, copying into one other folder, leaves no temporary folder or file anywhere below
// the destination, and every copy whole under its name.
TEST(CopyTempJournal, ARunAfterAHardEndLeavesNoTemporaryFolderBehind) {
  TempDir tmp;
  const std::wstring src = tmp / L"src", dest = tmp / L"dest", journal = tmp / L"HvWatchdog.tmpdirs";
  // Shared, because the later TBackupThread takes the journal by shared_ptr.
  auto j = std::make_shared<TCopyTempJournal>(journal);
  // Forty source folders d0..d39, each holding f.txt with "copy <k>".
  constexpr int kFolders = 40;
  auto name = [](int k) { return L"d" + std::to_wstring(k) + L"\\f.txt"; };
  auto target = [&](const std::wstring& n) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    return BackupTargetName(dest + L"\\", L"", AddPath(src, n), st.wHour);
  };
  for (int k = 0; k < kFolders; ++k) {
    ASSERT_TRUE(hv::ForceDirectoriesXL(src + L"\\d" + std::to_wstring(k)));
    ASSERT_TRUE(WriteBytes(src + L"\\" + name(k), "copy " + std::to_string(k)));
  }
  {
    // A pool and a journal that are never freed, as after a hard end: its folders stay.
    auto* killed = new TCopyPool(1);
    // The pool and the journal are deliberately never deleted, so none of their own cleanup runs,
    // just as after a hard end.
    auto* earlier = new TCopyTempJournal(journal);
    std::vector<std::wstring> unmade;
    // Every temp name is recorded when told. unmade collects names that already existed at that
    // point, which must never happen.
    killed->OnTempName = [&](const std::wstring& folder) {
      if (Exists(folder)) unmade.push_back(folder);
      earlier->Record(folder);
    };
    for (int k = 0; k < kFolders; ++k) {
      ASSERT_TRUE(hv::ForceDirectoriesXL(GetParentDir(target(name(k)))));
      TWinCopyThread copy(AddPath(src, name(k)), target(name(k)), CopyOptions({coOverwrite}), 0x10000, 0);
      // RunHere copies on the calling thread, using the leaked pool.
      copy.RunHere(*killed);
      ASSERT_EQ(copy.ErrorCode(), 0) << k;
    }
    EXPECT_TRUE(unmade.empty()) << "a folder recorded after it was made: " << WideToUtf8(unmade[0]);
    // Leaves a half-written copy inside d0's temp folder.
    ASSERT_TRUE(WriteBytes(GetParentDir(target(name(0))) + L"\\~hvcopy.tmp\\~hv0001a0002.tmp", "half a co"));
    // A staged copy whose copy the rotation renamed to a version, and a copy written beside its
    // destination, each recorded before it was made.
    const std::wstring f1 = target(name(1)), f2 = target(name(2));
    // Recorded before writing, in the engine's order. The copy is then renamed to bak-1, so Clean
    // must make the staged file the copy ("copy 1 again") and keep bak-1 as "copy 1".
    earlier->Record(f1 + L".~hv00010002.tmp");
    ASSERT_TRUE(WriteBytes(f1 + L".~hv00010002.tmp", "copy 1 again"));
    ASSERT_TRUE(MoveFileW(f1.c_str(), InsertNameSuffix(f1, L".bak-1").c_str()));
    // A beside copy, recorded then written, which must simply be deleted while f2 keeps "copy 2".
    earlier->Record(f2 + L".~hv0001a0003.tmp");
    ASSERT_TRUE(WriteBytes(f2 + L".~hv0001a0003.tmp", "half a co"));
  }
  std::vector<std::wstring> left;
  TempFoldersBelow(dest, left);
  // All forty temp folders must still be there, or the test would prove nothing.
  ASSERT_EQ(left.size(), static_cast<size_t>(kFolders)) << "the hard end left no temporary folders to find";

  ASSERT_TRUE(WriteBytes(src + L"\\late.txt", "after the restart"));
  TMatchList files;
  files.Add(L"late.txt");
  {
    // A run into one unrelated file, given the shared journal, must clean every leftover that
    // earlier recorded.
    TBackupThread t(1, L"job.buj", dest + L"\\", src, L"", L"", files, 0, 0, nullptr, j);
    t.WaitFor();
    EXPECT_EQ(t.CopiedCount(), 1u);
  }
  left.clear();
  TempFoldersBelow(dest, left);
  EXPECT_TRUE(left.empty()) << left.size() << " temporary folders left, the first " << WideToUtf8(left[0]);
  for (int k = 0; k < kFolders; ++k)
    EXPECT_EQ(ReadBytes(target(name(k))), k == 1 ? "copy 1 again" : "copy " + std::to_string(k)) << WideToUtf8(name(k));
  EXPECT_EQ(ReadBytes(InsertNameSuffix(target(name(1)), L".bak-1")), "copy 1");
  EXPECT_FALSE(Exists(target(name(1)) + L".~hv00010002.tmp")) << "the staged copy";
  EXPECT_FALSE(Exists(target(name(2)) + L".~hv0001a0003.tmp")) << "the copy written beside";
  EXPECT_EQ(ReadBytes(target(L"late.txt")), "after the restart");
  // With nothing left recorded, the journal file is removed rather than left empty.
  EXPECT_FALSE(Exists(journal)) << "the journal keeps " << Recorded(journal).size() << " names";
}

// Where no temporary folder can be made (a file holds its name), the engine writes the copy beside
// its destination: the pool's owner is told that name before it is made.
TEST(CopyTempJournal, ACopyWrittenBesideItsDestinationIsToldBeforeItIsMade) {
  TempDir tmp;
  const std::wstring dest = tmp / L"dest";
  ASSERT_TRUE(hv::ForceDirectoriesXL(dest));
  // A file holding the temp folder's name blocks that folder, which forces the copy to be written
  // beside its destination.
  ASSERT_TRUE(WriteBytes(dest + L"\\" + kCopyTempFolder, "not a folder"));
  ASSERT_TRUE(WriteBytes(tmp / L"f.txt", "content"));
  // Each name told, and whether it was there already.
  std::vector<std::pair<std::wstring, bool>> told;
  TCopyPool pool(1);
  // Each told name is stored with whether it already existed at that moment.
  pool.OnTempName = [&](const std::wstring& name) { told.emplace_back(name, Exists(name)); };
  TWinCopyThread copy(tmp / L"f.txt", dest + L"\\f.txt", CopyOptions({coOverwrite}), 0x10000, 0);
  copy.RunHere(pool);
  ASSERT_EQ(copy.ErrorCode(), 0);
  EXPECT_EQ(ReadBytes(dest + L"\\f.txt"), "content");
  // Picks the told name that is f.txt's beside copy and that the journal rule accepts.
  const auto beside = std::find_if(told.begin(), told.end(), [&](const auto& t) {
    return t.first.starts_with(dest + L"\\f.txt.~hv") && IsTempNameBelow(dest, t.first);
  });
  ASSERT_NE(beside, told.end()) << "told " << told.size() << " names, none of them the copy written beside";
  EXPECT_FALSE(beside->second) << "told after it was made";
}

// With versions kept, the new copy is staged beside the copy: its name is in the journal before it
// is made, so a hard end from then on leaves nothing the next run does not find; a run that ends
// leaves nothing recorded.
TEST(CopyTempJournal, AStagedCopyIsRecordedBeforeItIsMade) {
  TempDir tmp;
  const std::wstring src = tmp / L"src", dest = tmp / L"dest", journal = tmp / L"HvWatchdog.tmpdirs";
  SYSTEMTIME st;
  GetLocalTime(&st);
  // The copy's name for f.txt at the current hour, with "version 1" placed there beforehand.
  const std::wstring f = BackupTargetName(dest + L"\\", L"", src + L"\\f.txt", st.wHour);
  ASSERT_TRUE(hv::ForceDirectoriesXL(src));
  ASSERT_TRUE(hv::ForceDirectoriesXL(GetParentDir(f)));
  ASSERT_TRUE(WriteBytes(src + L"\\f.txt", "version 2"));
  ASSERT_TRUE(WriteBytes(f, "version 1"));
  std::vector<std::wstring> made, recordedFirst;
  // Stores each destination the engine writes to, and whether the journal already lists it exactly
  // once at that moment. It then writes the bytes itself.
  TBackupThread::CopySeam() = [&](const std::wstring& source, const std::wstring& to, uint32_t, std::wstring&) {
    made.push_back(to);
    const std::vector<std::wstring> now = Recorded(journal);
    if (std::count(now.begin(), now.end(), to) == 1) recordedFirst.push_back(to);
    return WriteBytes(to, ReadBytes(source)) ? 0 : copyerr::kWrite;
  };
  TMatchList files;
  files.Add(L"f.txt");
  {
    // With two versions kept, the new copy is staged beside f rather than written over it.
    TBackupThread t(1, L"job.buj", dest + L"\\", src, L"", L"", files, 0, 2, nullptr,
                    std::make_shared<TCopyTempJournal>(journal));
    t.WaitFor();
    EXPECT_EQ(t.CopiedCount(), 1u);
  }
  TBackupThread::CopySeam() = nullptr;
  ASSERT_EQ(made.size(), 1u);
  // The one write must go to a staged name next to f, not to f itself.
  EXPECT_TRUE(made[0].starts_with(f + L".~hv")) << WideToUtf8(made[0]);
  EXPECT_EQ(recordedFirst, made) << "the staged copy was not in the journal when it was made";
  EXPECT_EQ(ReadBytes(f), "version 2");
  // After the run, the staged copy replaces f and the old copy becomes bak-1.
  EXPECT_EQ(ReadBytes(InsertNameSuffix(f, L".bak-1")), "version 1");
  EXPECT_FALSE(Exists(journal)) << "the journal keeps " << Recorded(journal).size() << " names";
}

}  // namespace
