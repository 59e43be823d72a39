#include "hvwatchdog/FolderWalk.h"

#include <algorithm>
#include <cstring>

#include "base/text/PathUtils.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Handles.h"

namespace hv {

namespace {

std::wstring Joined(const std::wstring& root, const std::wstring& rel) {
  if (rel.empty()) return root;
  return root.empty() || root.back() == L'\\' ? root + rel : root + L'\\' + rel;
}

uint64_t Ticks(const LARGE_INTEGER& t) { return static_cast<uint64_t>(t.QuadPart); }

}  // namespace

bool MayHaveChanged(const TFolderEntry& file, uint64_t since) {
  return file.CreationTime >= since || file.LastWriteTime >= since || file.ChangeTime >= since;
}

bool MayHaveArrived(const TFolderEntry& folder, uint64_t since) {
  return folder.ChangeTime >= since && folder.ChangeTime > folder.LastWriteTime;
}

bool ListFolder(const std::wstring& folder, std::vector<TFolderEntry>& entries) {
  entries.clear();
  // Shared for deleting: a folder that was just moved may still be held by its mover, with delete
  // access, which the find functions' own open does not allow.
  TFileHandle h(CreateFileW(LongPathXL(folder).c_str(), FILE_LIST_DIRECTORY,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return false;
  std::vector<unsigned char> buffer(64 * 1024);
  while (GetFileInformationByHandleEx(h.Get(), FileIdBothDirectoryInfo, buffer.data(),
                                      static_cast<DWORD>(buffer.size()))) {
    for (size_t at = 0;;) {
      const auto* e = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(e->FileName, e->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..")
        entries.push_back({std::wstring(name), e->FileAttributes, Ticks(e->CreationTime), Ticks(e->LastWriteTime),
                           Ticks(e->ChangeTime), Ticks(e->EndOfFile)});
      if (e->NextEntryOffset == 0) break;
      at += e->NextEntryOffset;
    }
  }
  const DWORD e = GetLastError();
  return e == ERROR_NO_MORE_FILES || e == ERROR_FILE_NOT_FOUND;  // the end, or nothing at all
}

std::wstring LongName(const std::wstring& root, const std::wstring& name) {
  const size_t tilde = name.rfind(L'~');
  if (tilde == std::wstring::npos) return name;
  // The parts after the last "~" stay as they are.
  const size_t end = std::min(name.find_first_of(L"\\/", tilde), name.size());
  std::wstring out, path = root;
  out.reserve(name.size());
  for (size_t b = 0; b < end;) {
    const size_t e = std::min(name.find_first_of(L"\\/", b), name.size());
    std::wstring part = name.substr(b, e - b);
    if (part.find(L'~') != std::wstring::npos) {
      // A wildcard would find another file.
      if (part.find_first_of(L"*?<>\"") != std::wstring::npos) return out + name.substr(b);
      WIN32_FIND_DATAW found;
      const TFindHandle h(FindFirstFileExW(LongPathXL(Joined(path, part)).c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0));
      if (!h) return out + name.substr(b);
      part = found.cFileName;
    }
    out += part;
    path = Joined(path, part);
    if (e < name.size()) out += name[e];
    b = e + 1;
  }
  return end < name.size() ? out + name.substr(end + 1) : out;
}

bool WalkFolder(const std::wstring& root, const std::wstring& start, const TFolderWalk& walk) {
  const TFolderLister& list = walk.List ? walk.List : TFolderLister(ListFolder);
  // A folder still to read, relative to the root, with the time from which its files count, and
  // whether its files without a copy count too.
  struct TTodo {
    std::wstring Rel;
    uint64_t Since;
    bool AskCopies;
  };
  std::vector<TTodo> todo{{start, walk.ChangedSince, false}};
  while (!todo.back().Rel.empty() && todo.back().Rel.back() == L'\\') todo.back().Rel.pop_back();
  // A start is a name the caller was given (a folder read back from the settings).
  if (!start.empty() && !IsNameBelow(todo.back().Rel)) return true;
  std::vector<TFolderEntry> entries;
  while (!todo.empty()) {
    if (walk.Stop && walk.Stop->load()) return false;
    const TTodo at = std::move(todo.back());
    todo.pop_back();
    if (!list(Joined(root, at.Rel), entries)) continue;
    const std::wstring prefix = at.Rel.empty() ? at.Rel : at.Rel + L'\\';
    const size_t firstSub = todo.size();
    for (const auto& e : entries) {
      const bool folder = e.Attributes & FILE_ATTRIBUTE_DIRECTORY;
      if (folder && (e.Attributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      if (!folder) {
        if (walk.OnFile && (at.Since == 0 || MayHaveChanged(e, at.Since) ||
                            (at.AskCopies && walk.LacksCopy(prefix + e.Name, e))))
          walk.OnFile(prefix + e.Name);
        continue;
      }
      if (!walk.SubFolders) continue;
      if (walk.OnFolder) walk.OnFolder(prefix + e.Name);
      if (at.Since == 0 || MayHaveArrived(e, at.Since))
        todo.push_back({prefix + e.Name, 0, false});
      else
        todo.push_back({prefix + e.Name, at.Since, walk.LacksCopy && (at.AskCopies || MayHaveChanged(e, at.Since))});
    }
    // Subfolders in listed order: the stack gives back the last first.
    std::reverse(todo.begin() + static_cast<std::ptrdiff_t>(firstSub), todo.end());
  }
  return true;
}

}  // namespace hv
