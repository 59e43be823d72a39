#pragma once
// The one walk of a watched tree: the rescan after an overflow, a folder that arrives, and the
// subfolders Wine must see opened. No recursion, and no reparse point (junction, symbolic link)
// is entered, so a link to an ancestor cannot send it round in circles.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace hv {

struct TFolderEntry {
  std::wstring Name;
  DWORD Attributes = 0;
  // File times (100 ns since 1601, UTC) as the folder's listing gives them.
  uint64_t CreationTime = 0, LastWriteTime = 0, ChangeTime = 0;
  uint64_t Size = 0;
};

// A file made, written, renamed or moved here since then: a move keeps the creation and write
// times, and sets the change time.
bool MayHaveChanged(const TFolderEntry& file, uint64_t since);
// A folder renamed or moved here since then: its change time is later than its last write (an
// entry made or removed inside sets both), and the files below it keep their own times.
bool MayHaveArrived(const TFolderEntry& folder, uint64_t since);

// Lists one folder (a full path) without "." and ".."; false when it cannot be read.
using TFolderLister = std::function<bool(const std::wstring& folder, std::vector<TFolderEntry>& entries)>;
// The file system's listing; paths beyond MAX_PATH are read too.
bool ListFolder(const std::wstring& folder, std::vector<TFolderEntry>& entries);

struct TFolderWalk {
  // ListFolder when empty; tests give trees with links that Wine cannot make.
  TFolderLister List;
  // Names relative to the root, as the watch reports them ("sub\\a.txt").
  std::function<void(const std::wstring& name)> OnFile;
  // Each folder below the start, before it is read.
  std::function<void(const std::wstring& name)> OnFolder;
  // False: the start folder only.
  bool SubFolders = true;
  // Ends the walk between two folders when set.
  const std::atomic<bool>* Stop = nullptr;
  // Not 0: only the files that may have changed since then, and every file of a folder that may
  // have arrived since.
  uint64_t ChangedSince = 0;
  // With ChangedSince: below a folder whose entry changed since then (it may have arrived and then
  // been written into or thinned, which hides its arrival), also each file this says has no copy of
  // it in the backup. Name relative to the root.
  std::function<bool(const std::wstring& name, const TFolderEntry& file)> LacksCopy;
};

// name (relative to root) as the folders list it: a part in its short form ("PROGRA~1") becomes
// the long name it stands for. Only a part with a "~" can be one, and it is looked up; from a part
// that cannot be found (gone, out of reach) on, the name is kept as given.
std::wstring LongName(const std::wstring& root, const std::wstring& name);

// Walks root\start (start empty: the whole root) depth first. A reparse point that is a folder is
// neither entered nor reported; one that is a file is a file. A start that would leave the root
// (absolute, or with a "." or ".." part) is not walked. False when the walk was stopped.
bool WalkFolder(const std::wstring& root, const std::wstring& start, const TFolderWalk& walk);

}  // namespace hv
