#include "hvwatchdog/CopyTempJournal.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "base/os/FileUtils.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/StringUtils.h"
#include "hvwatchdog/copy/ExtFileTools.h"

namespace hv {

namespace {

bool SamePart(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The parts of an absolute path ("C:" or "\\server" first), without a long-path prefix; empty when
// the path is not absolute or a part is empty, "." or "..", ends in a dot or blank (the system
// drops those) or holds a character no name holds.
std::vector<std::wstring> PathParts(std::wstring_view path) {
  std::wstring p(path);
  std::replace(p.begin(), p.end(), L'/', L'\\');
  if (p.starts_with(L"\\\\?\\UNC\\"))
    p = L"\\\\" + p.substr(8);
  else if (p.starts_with(L"\\\\?\\"))
    p = p.substr(4);
  std::vector<std::wstring> parts;
  size_t pos;
  if (p.size() >= 3 && iswalpha(p[0]) && p[1] == L':' && p[2] == L'\\') {
    parts.push_back(p.substr(0, 2));
    pos = 3;
  } else if (p.starts_with(L"\\\\") && p.size() > 2) {
    const size_t end = p.find(L'\\', 2);
    if (end == std::wstring::npos) return {};
    parts.push_back(p.substr(0, end));
    pos = end + 1;
  } else {
    return {};
  }
  while (pos < p.size()) {
    size_t end = p.find(L'\\', pos);
    if (end == std::wstring::npos) end = p.size();
    const std::wstring part = p.substr(pos, end - pos);
    if (part.empty() || part.back() == L'.' || part.back() == L' ' ||
        part.find_first_of(L":*?\"<>|") != std::wstring::npos ||
        std::any_of(part.begin(), part.end(), [](wchar_t c) { return c < 32; }))
      return {};
    parts.push_back(part);
    pos = end + 1;
  }
  if (parts.size() == 1 && parts[0].starts_with(L"\\\\")) return {};
  return parts;
}

std::vector<std::wstring> ReadLines(const std::string& bytes) {
  std::vector<std::wstring> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(Utf8ToWide(line));
    pos = end + 1;
  }
  return lines;
}

enum class TTempKind { tkNone, tkFolder, tkBeside, tkStaged };

// What a recorded name names, by its last part.
TTempKind KindOf(const std::vector<std::wstring>& parts) {
  if (parts.size() < 2) return TTempKind::tkNone;
  const std::wstring_view last = parts.back();
  if (SamePart(last, kCopyTempFolder)) return TTempKind::tkFolder;
  // A name, then ".~hv", the hex digits and ".tmp".
  auto suffixed = [last](size_t digits) {
    const size_t n = 8 + digits;
    if (last.size() <= n || last[last.size() - n - 1] == L'.' || last[last.size() - n - 1] == L' ') return false;
    const std::wstring_view s = last.substr(last.size() - n);
    return _wcsnicmp(s.data(), L".~hv", 4) == 0 && _wcsnicmp(s.data() + 4 + digits, L".tmp", 4) == 0 &&
           std::all_of(s.begin() + 4, s.begin() + 4 + digits, [](wchar_t c) { return iswxdigit(c) != 0; });
  };
  if (suffixed(9)) return TTempKind::tkBeside;
  if (suffixed(8)) return TTempKind::tkStaged;
  return TTempKind::tkNone;
}

TTempKind KindOf(std::wstring_view recorded) { return KindOf(PathParts(recorded)); }

// Puts right what a hard end left under a recorded name; true when nothing is left to do for it.
bool PutRight(const std::wstring& recorded, TTempKind kind) {
  if (kind == TTempKind::tkFolder) return RemoveCopyTempFolder(recorded);
  const std::wstring name = LongPathXL(recorded);
  const DWORD attr = GetFileAttributesW(name.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES)
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  // Not a file of ours: left whole.
  if (attr & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  if (kind == TTempKind::tkStaged) {
    // The rotation may have renamed the copy away already: the staged copy, whole, takes its place.
    const std::wstring copy = name.substr(0, name.size() - 16);
    if (GetFileAttributesW(copy.c_str()) == INVALID_FILE_ATTRIBUTES)
      return GetLastError() == ERROR_FILE_NOT_FOUND && MoveFileExW(name.c_str(), copy.c_str(), 0);
  }
  return DeleteFileXL(name, true) == 0 || GetFileAttributesW(name.c_str()) == INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool IsTempNameBelow(std::wstring_view dest, std::wstring_view recorded) {
  std::wstring d(dest);
  while (d.size() > 3 && (d.back() == L'\\' || d.back() == L'/')) d.pop_back();
  if (d.size() == 2 && d[1] == L':') d += L'\\';
  std::vector<std::wstring> root = PathParts(d);
  const auto hour = std::find_if(root.begin(), root.end(),
                                 [](const std::wstring& part) { return TextPos(L"%hour%", part) != std::wstring::npos; });
  root.erase(hour, root.end());
  const std::vector<std::wstring> parts = PathParts(recorded);
  if (root.empty() || parts.size() <= root.size() || KindOf(parts) == TTempKind::tkNone) return false;
  for (size_t i = 0; i < root.size(); ++i)
    if (!SamePart(root[i], parts[i])) return false;
  return true;
}

bool TCopyTempJournal::Record(const std::wstring& name) noexcept {
  try {
    const std::string line = WideToUtf8(name) + "\r\n";
    std::lock_guard<std::mutex> g(FLock);
    FInHand.insert(name);
    TFileHandle h(CreateFileW(FFileName.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr));
    DWORD written = 0;
    return h && WriteFile(h.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
           written == line.size() && h.Close() == 0;
  } catch (...) {
    return false;
  }
}

void TCopyTempJournal::Release(const std::wstring& name) noexcept {
  std::lock_guard<std::mutex> g(FLock);
  if (const auto it = FInHand.find(name); it != FInHand.end()) FInHand.erase(it);
}

void TCopyTempJournal::Clean(const std::wstring& dest) noexcept {
  try {
    std::lock_guard<std::mutex> g(FLock);
    std::string bytes;
    try {
      bytes = ReadFileBytes(FFileName);
    } catch (const EExtFileStreamError&) {
      return;  // none recorded, or unreadable now: tried again at the next run
    }
    std::vector<std::wstring> kept;
    bool changed = false;
    for (const auto& name : ReadLines(bytes)) {
      const bool again = std::any_of(kept.begin(), kept.end(), [&](const auto& k) { return SamePart(k, name); });
      const TTempKind kind = again ? TTempKind::tkNone : KindOf(name);
      if (kind != TTempKind::tkNone &&
          (FInHand.contains(name) || !IsTempNameBelow(dest, name) || !PutRight(name, kind)))
        kept.push_back(name);
      else
        changed = true;
    }
    if (!changed) return;
    if (kept.empty()) {
      DeleteFileW(FFileName.c_str());
      return;
    }
    std::string text;
    for (const auto& name : kept) text += WideToUtf8(name) + "\r\n";
    ReplaceFileBytes(FFileName, text);
  } catch (...) {
    // The journal stays as it was: the next run tries again.
  }
}

}  // namespace hv
