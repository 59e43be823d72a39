/*
 * Tests the folder walk and the long-name lookup, first against a tree held in memory and then
 * against real folders on disk. TFakeTree answers each listing request from a map and records
 * every folder asked for, so a test can check both what was reported and how many folders were
 * read. Walk connects a TFolderWalk's callbacks to vectors and runs WalkFolder from the root R:\w.
 * The disk tests build folders under a TempDir and use the default lister; they cover the
 * changed-since filter, paths beyond MAX_PATH and short names turned long. The disk tests remove
 * their deepest folders themselves.
 */
#include "hvwatchdog/FolderWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "WdTestJobs.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "support/TestSupport.h"
#include "winui/Unicode.h"

namespace {

using namespace hv;

// Attribute masks for fake entries: a plain file carries only the archive bit, and a link is any
// entry with the reparse-point bit, alone or joined with kDir.
constexpr DWORD kDir = FILE_ATTRIBUTE_DIRECTORY, kFile = FILE_ATTRIBUTE_ARCHIVE, kLink = FILE_ATTRIBUTE_REPARSE_POINT;

// A tree in memory that lists what the file system would, links followed as the system follows
// them: a walk that enters a link to an ancestor finds that ancestor again under a longer name.
struct TFakeTree {
  // Keyed by full path, each value is that folder's listing; a key that is absent makes the folder
  // unreadable to the lister.
  std::map<std::wstring, std::vector<TFolderEntry>> Folders;
  std::map<std::wstring, std::wstring> Links;  // link -> target, full paths
  // Every folder name handed to the lister, in call order and before links are resolved; the tests
  // count it to prove how many folders were read.
  std::vector<std::wstring> Listed;

  // Splits at the last backslash, so the path must contain one: "R:\w\sub\b.txt" adds the entry
  // "b.txt" to the listing of "R:\w\sub".
  void Add(const std::wstring& path, DWORD attr, const std::wstring& target = {}) {
    const size_t cut = path.rfind(L'\\');
    Folders[path.substr(0, cut)].push_back({path.substr(cut + 1), attr});
    // operator[] creates an empty listing, so a new folder lists as existing but empty rather than
    // unreadable.
    if (attr & kDir) Folders[path];
    if (!target.empty()) Links[path] = target;
  }
  // Rewrites a link prefix to its target and repeats until no link matches, so chained links
  // resolve fully: with "R:\w\a\loop" pointing to "R:\w", the path "R:\w\a\loop\a" becomes
  // "R:\w\a". Matching on link + "\" keeps "R:\w\ab" from matching a link "R:\w\a".
  std::wstring Resolve(std::wstring path) const {
    for (bool again = true; again;) {
      again = false;
      for (const auto& [link, target] : Links)
        if (path == link || path.starts_with(link + L"\\")) {
          path = target + path.substr(link.size());
          again = true;
        }
    }
    return path;
  }
  // The lambda captures this, so the tree must outlive every walk that uses the lister.
  TFolderLister Lister() {
    return [this](const std::wstring& folder, std::vector<TFolderEntry>& entries) {
      Listed.push_back(folder);
      // A runaway walk ends here instead of at the path limit.
      if (Listed.size() > 5000) return false;
      // The lookup uses the resolved path, while Listed keeps the name the walk asked for.
      auto it = Folders.find(Resolve(folder));
      // A missing folder lists as false; the table's unreadable case shows the walk then skips it
      // and still completes.
      if (it == Folders.end()) return false;
      entries = it->second;
      return true;
    };
  }
};

struct TWalked {
  std::vector<std::wstring> Files, Folders;
  bool Complete = false;
};

// Names reported by the walk are relative to R:\w; start is relative too, empty for the root.
// Complete holds WalkFolder's result, which is false when the walk is stopped.
TWalked Walk(TFakeTree& tree, const std::wstring& start, const std::atomic<bool>* stop = nullptr) {
  TWalked w;
  TFolderWalk walk;
  walk.List = tree.Lister();
  walk.OnFile = [&](const std::wstring& n) { w.Files.push_back(n); };
  walk.OnFolder = [&](const std::wstring& n) { w.Folders.push_back(n); };
  walk.Stop = stop;
  w.Complete = WalkFolder(L"R:\\w", start, walk);
  return w;
}

// Sorting lets a test compare what was reported without depending on the walk's order.
std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(WalkFolder, TreesTable) {
  struct TCase {
    const char* why;
    std::vector<std::tuple<std::wstring, DWORD, std::wstring>> tree;  // below R:\w
    std::wstring start;
    std::vector<std::wstring> files, folders;
    size_t listings;
    std::wstring unreadable = {};
  };
  // The listing counts follow from the trees: the first case reads the root, sub, sub\deeper and
  // empty, 4 in all; the junction case reads only the root and a, as neither link is listed.
  const TCase cases[] = {
      {"nested folders, an empty one",
       {{L"a.txt", kFile, L""}, {L"sub", kDir, L""}, {L"sub\\b.txt", kFile, L""}, {L"sub\\deeper", kDir, L""},
        {L"sub\\deeper\\c.txt", kFile, L""}, {L"empty", kDir, L""}},
       L"",
       {L"a.txt", L"sub\\b.txt", L"sub\\deeper\\c.txt"},
       {L"empty", L"sub", L"sub\\deeper"},
       4},
      {"an arriving folder: names below the root, nothing beside it",
       {{L"a.txt", kFile, L""}, {L"new", kDir, L""}, {L"new\\x.dat", kFile, L""}, {L"new\\in", kDir, L""},
        {L"new\\in\\y.dat", kFile, L""}},
       L"new",
       {L"new\\in\\y.dat", L"new\\x.dat"},
       {L"new\\in"},
       2},
      {"a junction to an ancestor is not entered",
       {{L"a", kDir, L""}, {L"a\\f.txt", kFile, L""}, {L"a\\loop", kDir | kLink, L"R:\\w"},
        {L"a\\up", kDir | kLink, L"R:\\w\\a"}},
       L"",
       {L"a\\f.txt"},
       {L"a"},
       2},
      {"a link to a file is a file; a link to another tree is not walked",
       {{L"f.lnk", kFile | kLink, L""}, {L"other", kDir | kLink, L"R:\\elsewhere"}},
       L"",
       {L"f.lnk"},
       {},
       1},
      {"a folder that cannot be read is left out, its siblings not",
       {{L"locked", kDir, L""}, {L"open", kDir, L""}, {L"open\\o.txt", kFile, L""}},
       L"",
       {L"open\\o.txt"},
       {L"locked", L"open"},
       3,
       L"locked"},
  };
  for (const auto& c : cases) {
    TFakeTree tree;
    // The root needs its own empty listing before entries are added below it.
    tree.Folders[L"R:\\w"];
    for (const auto& [name, attr, target] : c.tree) tree.Add(L"R:\\w\\" + name, attr, target);
    // Removing the listing after Add leaves the folder in its parent's listing but unreadable.
    if (!c.unreadable.empty()) tree.Folders.erase(L"R:\\w\\" + c.unreadable);
    const TWalked w = Walk(tree, c.start);
    EXPECT_TRUE(w.Complete) << c.why;
    EXPECT_EQ(Sorted(w.Files), Sorted(c.files)) << c.why;
    EXPECT_EQ(Sorted(w.Folders), Sorted(c.folders)) << c.why;
    EXPECT_EQ(tree.Listed.size(), c.listings) << c.why;
  }
}

// 1,000 levels with a file on each, and a link back to the top at the bottom: every file once,
// every folder read once.
TEST(WalkFolder, DeepTree) {
  TFakeTree tree;
  std::wstring path = L"R:\\w";
  std::vector<std::wstring> expected;
  std::wstring rel;
  // Each level adds a file f<i> and a folder d, then descends into d, so the expected relative
  // names are "f0.txt", "d\f1.txt" and so on.
  for (int i = 0; i < 1000; ++i) {
    tree.Add(path + L"\\f" + std::to_wstring(i) + L".txt", kFile);
    expected.push_back(rel + L"f" + std::to_wstring(i) + L".txt");
    tree.Add(path + L"\\d", kDir);
    path += L"\\d";
    rel += L"d\\";
  }
  tree.Add(path + L"\\top", kDir | kLink, L"R:\\w");
  const TWalked w = Walk(tree, L"");
  // The comparison is unsorted, so files must come out in level order, top first.
  EXPECT_EQ(w.Files, expected);
  EXPECT_EQ(w.Folders.size(), 1000u);
  // The 1001 reads are the root and the 1000 folders named d; the link "top" is neither read nor
  // reported as a folder.
  EXPECT_EQ(tree.Listed.size(), 1001u);
}

TEST(WalkFolder, WithoutSubfoldersOnlyTheStart) {
  TFakeTree tree;
  tree.Folders[L"R:\\w"];
  tree.Add(L"R:\\w\\a.txt", kFile);
  tree.Add(L"R:\\w\\sub", kDir);
  tree.Add(L"R:\\w\\sub\\b.txt", kFile);
  std::vector<std::wstring> files;
  TFolderWalk walk;
  walk.List = tree.Lister();
  walk.OnFile = [&](const std::wstring& n) { files.push_back(n); };
  // With SubFolders off, only the start folder is listed, so the file in sub is not reported.
  walk.SubFolders = false;
  EXPECT_TRUE(WalkFolder(L"R:\\w", L"", walk));
  EXPECT_EQ(files, std::vector<std::wstring>{L"a.txt"});
  EXPECT_EQ(tree.Listed.size(), 1u);
}

TEST(WalkFolder, StopsBetweenFolders) {
  TFakeTree tree;
  tree.Folders[L"R:\\w"];
  for (auto n : {L"a", L"b", L"c"}) tree.Add(std::wstring(L"R:\\w\\") + n, kDir);
  std::atomic<bool> stop{false};
  TFolderWalk walk;
  auto list = tree.Lister();
  walk.List = [&](const std::wstring& f, std::vector<TFolderEntry>& e) {
    // Listed is checked before list appends to it, so stop is set on the third call, for b: that
    // listing still happens, making 3, and the walk returns false without reading c.
    if (tree.Listed.size() == 2) stop = true;
    return list(f, e);
  };
  walk.Stop = &stop;
  EXPECT_FALSE(WalkFolder(L"R:\\w", L"", walk));
  EXPECT_EQ(tree.Listed.size(), 3u);
}

// A walk for what may have changed since a moment (100 here): each name is judged on its own.
TEST(WalkFolder, ChangedSinceTakesWhatMayHaveChanged) {
  struct TRow {
    const char* Why;
    std::wstring Name;  // below R:\w
    DWORD Attributes;
    uint64_t Creation, Write, Change;
    bool Taken;  // files only
  };
  // With since at 100, files whose creation, write and change times all fall before 100 are
  // skipped; a change time equal to 100 is taken. Files under a folder whose change time is new
  // while its write time is old are taken even with old times, while a folder with a new write
  // time, such as busy, only yields its own new files.
  const TRow rows[] = {
      {"unchanged", L"old.txt", kFile, 10, 10, 10, false},
      {"made", L"new.txt", kFile, 150, 150, 150, true},
      {"written", L"written.txt", kFile, 10, 150, 150, true},
      {"renamed or moved here: only its change time is new", L"renamed.txt", kFile, 10, 10, 150, true},
      {"copied here: a new creation time", L"copied.txt", kFile, 150, 10, 150, true},
      {"changed at the very moment", L"edge.txt", kFile, 10, 10, 100, true},
      {"a folder whose content changed", L"busy", kDir, 10, 150, 150, false},
      {"... its new file", L"busy\\new.txt", kFile, 150, 150, 150, true},
      {"... its unchanged file", L"busy\\old.txt", kFile, 10, 10, 10, false},
      {"... an unchanged folder in it", L"busy\\deep", kDir, 10, 10, 10, false},
      {"... and its unchanged file", L"busy\\deep\\old.txt", kFile, 10, 10, 10, false},
      {"a folder moved here: changed after its last write", L"moved", kDir, 10, 10, 150, false},
      {"... its files keep their times", L"moved\\a.txt", kFile, 10, 10, 10, true},
      {"... and so do those of its folders", L"moved\\in", kDir, 10, 10, 10, false},
      {"... deeper down", L"moved\\in\\b.txt", kFile, 10, 10, 10, true},
      {"an unchanged folder", L"still", kDir, 10, 10, 10, false},
      {"... with an unchanged file", L"still\\x.txt", kFile, 10, 10, 10, false},
      {"... and a folder moved into it", L"still\\arrived", kDir, 10, 20, 150, false},
      {"... whose file keeps its times", L"still\\arrived\\y.txt", kFile, 5, 5, 5, true},
  };
  TFakeTree tree;
  tree.Folders[L"R:\\w"];
  for (const auto& r : rows) {
    const std::wstring path = L"R:\\w\\" + r.Name;
    tree.Add(path, r.Attributes);
    // back() is the entry that Add just appended to the parent's listing, so the row's times land
    // on the right entry.
    TFolderEntry& e = tree.Folders[path.substr(0, path.rfind(L'\\'))].back();
    e.CreationTime = r.Creation;
    e.LastWriteTime = r.Write;
    e.ChangeTime = r.Change;
  }
  // A since of 0 is expected to take every file, whatever its times.
  for (const uint64_t since : {uint64_t{100}, uint64_t{0}}) {
    std::set<std::wstring> taken;
    TFolderWalk walk;
    walk.List = tree.Lister();
    walk.ChangedSince = since;
    walk.OnFile = [&](const std::wstring& n) { taken.insert(n); };
    EXPECT_TRUE(WalkFolder(L"R:\\w", L"", walk));
    for (const auto& r : rows) {
      if (r.Attributes & kDir) continue;
      SCOPED_TRACE(testing::Message() << r.Why << (since ? "" : " (a walk of every file)"));
      EXPECT_EQ(taken.contains(r.Name), r.Taken || since == 0) << WideToUtf8(r.Name);
    }
  }
}

// What the file system's times give a walk for the changes since a moment: a rename or a move sets
// the change time of what moved, and nothing below a folder that moved.
TEST(WalkFolder, OnDiskOnlyWhatMayHaveChangedSince) {
  hvtest::TempDir tmp;
  const std::wstring root = tmp / L"w", outside = tmp / L"outside";
  for (const auto& d : {root, root + L"\\old", root + L"\\busy", outside, outside + L"\\tree", outside + L"\\tree\\in"})
    ASSERT_TRUE(CreateDirectoryW(d.c_str(), nullptr));
  for (const auto& f : {root + L"\\old\\a.txt", root + L"\\busy\\b.txt", root + L"\\to rename.txt",
                        root + L"\\to write.txt", outside + L"\\moved.txt", outside + L"\\tree\\c.txt",
                        outside + L"\\tree\\in\\d.txt"})
    ASSERT_TRUE(hvtest::WriteBytes(f, "before"));
  // The pauses on both sides of since keep file times clearly before or after it despite the
  // clock's resolution.
  Sleep(200);
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME is split into two 32-bit halves; joined they give one count of 100 ns units.
  const uint64_t since = static_cast<uint64_t>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
  Sleep(200);
  ASSERT_TRUE(hvtest::WriteBytes(root + L"\\busy\\new.txt", "new"));
  ASSERT_TRUE(hvtest::WriteBytes(root + L"\\to write.txt", "written"));
  ASSERT_TRUE(MoveFileW((root + L"\\to rename.txt").c_str(), (root + L"\\renamed.txt").c_str()));
  ASSERT_TRUE(MoveFileW((outside + L"\\moved.txt").c_str(), (root + L"\\old\\moved.txt").c_str()));
  // Moving the whole tree in changes only the tree folder's change time, yet both of its files are
  // expected.
  ASSERT_TRUE(MoveFileW((outside + L"\\tree").c_str(), (root + L"\\tree").c_str()));
  std::vector<std::wstring> files;
  // List is left unset, so this walk reads the real file system.
  TFolderWalk walk;
  walk.ChangedSince = since;
  walk.OnFile = [&](const std::wstring& n) { files.push_back(n); };
  EXPECT_TRUE(WalkFolder(root, L"", walk));
  EXPECT_EQ(Sorted(files), Sorted({L"busy\\new.txt", L"to write.txt", L"renamed.txt", L"old\\moved.txt",
                                   L"tree\\c.txt", L"tree\\in\\d.txt"}));
}

// The file system's listing reads folders beyond MAX_PATH.
TEST(WalkFolder, DiskTreeBeyondThePathLimit) {
  hvtest::TempDir tmp;
  const std::wstring root = tmp.Path();
  std::wstring rel;
  std::vector<std::wstring> folders, expected;
  // Each level adds "level-NN\", 9 characters, with a leading zero below 10 so names keep one
  // length; 60 levels give 540 characters below the root.
  for (int i = 0; i < 60; ++i) {
    rel += std::wstring(L"level-") + (i < 10 ? L"0" : L"") + std::to_wstring(i);
    folders.push_back(root + L"\\" + rel);
    ASSERT_TRUE(CreateDirectoryW(LongPathXL(folders.back()).c_str(), nullptr)) << i;
    rel += L"\\";
  }
  ASSERT_GT(root.size() + rel.size(), static_cast<size_t>(MAX_PATH));
  for (const auto& name : {rel + L"deep.txt", std::wstring(L"level-00\\top.txt")}) {
    HANDLE h = CreateFileW(LongPathXL(root + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    expected.push_back(name);
  }
  std::vector<std::wstring> files;
  TFolderWalk walk;
  walk.OnFile = [&](const std::wstring& n) { files.push_back(n); };
  // Starting at level-00 means files beside it in the root would not be reported; only the two
  // created below it are expected.
  EXPECT_TRUE(WalkFolder(root, L"level-00", walk));
  EXPECT_EQ(Sorted(files), Sorted(expected));
  // Gone bottom up, as the temporary folder's removal cannot reach so deep.
  DeleteFileW(LongPathXL(root + L"\\" + rel + L"deep.txt").c_str());
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) RemoveDirectoryW(LongPathXL(*it).c_str());
}

// A name in its short form is given by its long one, part by part as far as its parts exist; a
// "~" only makes a part looked up.
TEST(LongName, ShortPartsBecomeLongAsFarAsTheyExist) {
  hvtest::TempDir tmp;
  const std::wstring root = tmp.Path() + L"\\";
  const std::wstring folder = L"Long Folder Name", file = L"Long File Name.txt";
  std::vector<std::wstring> deep{L""};
  for (int i = 0; i < 25; ++i) deep.push_back(deep.back() + L"level-" + std::to_wstring(10 + i) + L"\\");
  bool made = true;
  // made is and-ed after each call, so every folder and file is attempted before the single
  // assertion.
  for (const auto& d : {folder, std::wstring(L"plain"), deep.back() + folder}) made = ForceDirectoriesXL(root + d) && made;
  for (const auto& f : {folder + L"\\" + file, folder + L"\\plain.txt", L"plain\\" + file, std::wstring(L"~$note.docx"),
                        std::wstring(L"a~b long name.txt"), deep.back() + folder + L"\\x.txt"})
    made = hvtest::WriteBytes(LongPathXL(root + f), "x") && made;
  ASSERT_TRUE(made);
  ASSERT_GT((root + deep.back()).size(), static_cast<size_t>(MAX_PATH));
  const std::wstring sFolder = wdtest::ShortPart(root + folder), sFile = wdtest::ShortPart(root + L"plain\\" + file),
                     sFileInFolder = wdtest::ShortPart(root + folder + L"\\" + file);
  // These assertions need the volume to give the names short forms with a ~; without them the rows
  // below would prove nothing.
  ASSERT_NE(sFolder.find(L'~'), std::wstring::npos) << WideToUtf8(sFolder);
  ASSERT_NE(sFile.find(L'~'), std::wstring::npos) << WideToUtf8(sFile);
  const struct {
    const char* Why;
    std::wstring Name, Long;
  } rows[] = {
      {"a file", L"plain\\" + sFile, L"plain\\" + file},
      {"a folder", sFolder + L"\\plain.txt", folder + L"\\plain.txt"},
      {"both", sFolder + L"\\" + sFileInFolder, folder + L"\\" + file},
      {"the folder alone", sFolder, folder},
      {"slashes kept", sFolder + L"/plain.txt", folder + L"/plain.txt"},
      {"beyond MAX_PATH", deep.back() + sFolder + L"\\x.txt", deep.back() + folder + L"\\x.txt"},
      {"a file gone from a folder in its short form", sFolder + L"\\gone~1.txt", folder + L"\\gone~1.txt"},
      {"a folder gone", L"GONEFO~1\\" + sFile, L"GONEFO~1\\" + sFile},
      {"no part with a ~, even one that is not there", L"nowhere\\x.txt", L"nowhere\\x.txt"},
      {"a long name with a ~", L"a~b long name.txt", L"a~b long name.txt"},
      {"a name with a ~ as short as a short form", L"~$NOTE.DOCX", L"~$note.docx"},
      {"a wildcard finds nothing", L"*~*\\plain.txt", L"*~*\\plain.txt"},
  };
  // Names are passed relative to the temporary folder, and LongName returns them relative in the
  // same form.
  for (const auto& row : rows) EXPECT_EQ(LongName(tmp.Path(), row.Name), row.Long) << row.Why;
  // Gone bottom up, as the temporary folder's removal cannot reach so deep.
  DeleteFileW(LongPathXL(root + deep.back() + folder + L"\\x.txt").c_str());
  RemoveDirectoryW(LongPathXL(root + deep.back() + folder).c_str());
  // Stopping at it + 1 skips deep[0], the empty string, which names the temporary folder itself.
  for (auto it = deep.rbegin(); it + 1 != deep.rend(); ++it) RemoveDirectoryW(LongPathXL(root + *it).c_str());
}

}  // namespace
