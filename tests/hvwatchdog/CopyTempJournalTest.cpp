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

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Every "~hvcopy.tmp" below dir.
void TempFoldersBelow(const std::wstring& dir, std::vector<std::wstring>& found) {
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

TEST(CopyTempJournal, ARecordedFolderIsOneOfOursBelowTheDestinationOnly) {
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
  };
  for (const auto& r : rows)
    EXPECT_EQ(IsTempFolderBelow(r.Dest, r.Recorded), r.Below)
        << WideToUtf8(r.Dest) << " | " << WideToUtf8(r.Recorded);
}

// What a run ended hard leaves, row by row, and a run's clean-up of it: only the recorded folders
// below its destination that hold nothing but partly written copies go; nothing else is touched.
TEST(CopyTempJournal, TheCleanUpRemovesOurLeftoversBelowTheDestinationAndTouchesNothingElse) {
  TempDir tmp;
  const std::wstring dest = tmp / L"dest", journal = tmp / L"HvWatchdog.tmpdirs";
  const std::wstring half = L"~hv0001a000f.tmp";
  struct TRow {
    const wchar_t* Why;
    std::wstring Folder;    // made with the files below
    std::wstring Recorded;  // as the journal holds it
    std::vector<std::wstring> Files;
    bool Removed;
    bool KeptRecorded;
  };
  const std::wstring outside = tmp / L"outside\\~hvcopy.tmp";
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
    if (r.Recorded.empty()) r.Recorded = r.Folder;
    text += WideToUtf8(r.Recorded) + "\r\n";
    if (std::wstring(r.Why) == L"gone already") continue;
    ASSERT_TRUE(hv::ForceDirectoriesXL(r.Folder));
    for (const auto& f : r.Files) {
      if (f.ends_with(L"\\"))
        CreateDirectoryW((r.Folder + L"\\" + f).c_str(), nullptr);
      else
        ASSERT_TRUE(WriteBytes(r.Folder + L"\\" + f, "part of a copy"));
    }
  }
  ASSERT_TRUE(WriteBytes(journal, text));

  TCopyTempJournal j(journal);
  j.Clean(dest + L"\\");
  const std::vector<std::wstring> recorded = Recorded(journal);
  for (const auto& r : rows) {
    const std::string why = WideToUtf8(r.Why);
    EXPECT_EQ(!Exists(r.Folder), r.Removed) << why;
    if (!r.Removed) {
      for (const auto& f : r.Files)
        EXPECT_TRUE(Exists(r.Folder + L"\\" + f)) << why << ": " << WideToUtf8(f) << " was touched";
    }
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), r.Recorded), r.KeptRecorded ? 1 : 0) << why;
  }
  EXPECT_TRUE(Exists(dest)) << "the destination itself";
}

// Copies into many folders of a destination with the engine, the run ended as Windows ends a
// process (its pool is never freed), one copy still half-written. The next run, copying into one
// other folder, leaves no temporary folder anywhere below the destination, and every copy whole.
TEST(CopyTempJournal, ARunAfterAHardEndLeavesNoTemporaryFolderBehind) {
  TempDir tmp;
  const std::wstring src = tmp / L"src", dest = tmp / L"dest", journal = tmp / L"HvWatchdog.tmpdirs";
  auto j = std::make_shared<TCopyTempJournal>(journal);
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
    // A pool that is never freed, as after a hard end: its folders stay.
    auto* killed = new TCopyPool(1);
    std::vector<std::wstring> unmade;
    killed->OnTempFolder = [&](const std::wstring& folder) {
      if (Exists(folder)) unmade.push_back(folder);
      j->Record(folder);
    };
    for (int k = 0; k < kFolders; ++k) {
      ASSERT_TRUE(hv::ForceDirectoriesXL(GetParentDir(target(name(k)))));
      TWinCopyThread copy(AddPath(src, name(k)), target(name(k)), CopyOptions({coOverwrite}), 0x10000, 0);
      copy.RunHere(*killed);
      ASSERT_EQ(copy.ErrorCode(), 0) << k;
    }
    EXPECT_TRUE(unmade.empty()) << "a folder recorded after it was made: " << WideToUtf8(unmade[0]);
    ASSERT_TRUE(WriteBytes(GetParentDir(target(name(0))) + L"\\~hvcopy.tmp\\~hv0001a0002.tmp", "half a co"));
  }
  std::vector<std::wstring> left;
  TempFoldersBelow(dest, left);
  ASSERT_EQ(left.size(), static_cast<size_t>(kFolders)) << "the hard end left no temporary folders to find";

  ASSERT_TRUE(WriteBytes(src + L"\\late.txt", "after the restart"));
  TMatchList files;
  files.Add(L"late.txt");
  {
    TBackupThread t(1, L"job.buj", dest + L"\\", src, L"", L"", files, 0, 0, nullptr, j);
    t.WaitFor();
    EXPECT_EQ(t.CopiedCount(), 1u);
  }
  left.clear();
  TempFoldersBelow(dest, left);
  EXPECT_TRUE(left.empty()) << left.size() << " temporary folders left, the first " << WideToUtf8(left[0]);
  for (int k = 0; k < kFolders; ++k)
    EXPECT_EQ(ReadBytes(target(name(k))), "copy " + std::to_string(k)) << WideToUtf8(name(k));
  EXPECT_EQ(ReadBytes(target(L"late.txt")), "after the restart");
  EXPECT_FALSE(Exists(journal)) << "the journal keeps " << Recorded(journal).size() << " names";
}

}  // namespace
