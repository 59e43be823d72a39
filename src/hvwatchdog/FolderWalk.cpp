#include "hvwatchdog/FolderWalk.h"

#include <algorithm>
#include <cstring>

#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Handles.h"

namespace hv {

namespace {

std::wstring Joined(const std::wstring& root, const std::wstring& rel) {
  if (rel.empty()) return root;
  return root.empty() || root.back() == L'\\' ? root + rel : root + L'\\' + rel;
}

}  // namespace

bool ListFolder(const std::wstring& folder, std::vector<TFolderEntry>& entries) {
  entries.clear();
  WIN32_FIND_DATAW fd;
  TFindHandle h(FindFirstFileExW(LongPathXL(Joined(folder, L"*")).c_str(), FindExInfoBasic, &fd,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!h) return false;
  do {
    if (wcscmp(fd.cFileName, L".") != 0 && wcscmp(fd.cFileName, L"..") != 0)
      entries.push_back({fd.cFileName, fd.dwFileAttributes});
  } while (FindNextFileW(h.Get(), &fd));
  return true;
}

bool WalkFolder(const std::wstring& root, const std::wstring& start, const TFolderWalk& walk) {
  const TFolderLister& list = walk.List ? walk.List : TFolderLister(ListFolder);
  // Folders still to read, relative to the root.
  std::vector<std::wstring> todo{start};
  while (!todo.back().empty() && todo.back().back() == L'\\') todo.back().pop_back();
  std::vector<TFolderEntry> entries;
  while (!todo.empty()) {
    if (walk.Stop && walk.Stop->load()) return false;
    const std::wstring rel = std::move(todo.back());
    todo.pop_back();
    if (!list(Joined(root, rel), entries)) continue;
    const std::wstring prefix = rel.empty() ? rel : rel + L'\\';
    const size_t firstSub = todo.size();
    for (const auto& e : entries) {
      const bool folder = e.Attributes & FILE_ATTRIBUTE_DIRECTORY;
      if (folder && (e.Attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      if (!folder) {
        if (walk.OnFile) walk.OnFile(prefix + e.Name);
        continue;
      }
      if (!walk.SubFolders) continue;
      if (walk.OnFolder) walk.OnFolder(prefix + e.Name);
      todo.push_back(prefix + e.Name);
    }
    // Subfolders in listed order: the stack gives back the last first.
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(firstSub), todo.end());
  }
  return true;
}

}  // namespace hv
