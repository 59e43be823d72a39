/*
 * Helpers for backslash-delimited Windows paths, most of them pure string work. Comparisons go
 * through SameFileName (ordinal, case-insensitive), and directory tests add a trailing delimiter
 * to both sides first, so "C:\ab" never matches "C:\a". The extension functions share
 * ExtensionDot, which ignores dots inside folder names. FindExistingDir combines GetParentDir and
 * DirectoryExists to climb towards the drive.
 */
#include "base/text/PathUtils.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace hv {

namespace {

constexpr wchar_t kDelim = L'\\';

bool StartsWithIgnoreCase(std::wstring_view s, std::wstring_view prefix) {
  return s.size() >= prefix.size() && SameFileName(s.substr(0, prefix.size()), prefix);
}

// Position of the dot that starts the extension, npos when there is none.
size_t ExtensionDot(std::wstring_view name) {
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring_view::npos) return dot;
  size_t delim = name.rfind(kDelim);
  // Example: in "C:\a.b\file" the last dot lies before the last "\", so the name has no extension.
  // A "/" is not treated as a delimiter here.
  if (delim != std::wstring_view::npos && delim > dot) return std::wstring_view::npos;
  return dot;
}

}  // namespace

bool DirectoryExists(std::wstring_view dir) {
  const std::wstring path(dir);
  DWORD attr = GetFileAttributesW(path.c_str());
  if (attr == INVALID_FILE_ATTRIBUTES || !(attr & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // An ordinary folder is accepted on its attributes alone.
  if (!(attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  // A link: it exists when its target can be opened.
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder; access 0 asks for no rights
  // beyond opening it.
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

std::wstring AddPathDelimiter(std::wstring_view dir) {
  std::wstring r(dir);
  // An empty folder stays empty instead of becoming "\", which would name a root.
  if (!r.empty() && r.back() != kDelim) r += kDelim;
  return r;
}

std::wstring AddPath(std::wstring_view dir, std::wstring_view name) {
  if (name.empty()) return std::wstring(dir);
  if (dir.empty()) return std::wstring(name);
  return AddPathDelimiter(dir) + std::wstring(name);
}

std::wstring BuildFileName(std::wstring_view dir, std::wstring_view name, std::wstring_view ext) {
  if (!ext.empty() && ext[0] == L'.') ext.remove_prefix(1);
  std::wstring n(name);
  // The extension is added only when the name has no dot at all, so "a.b" keeps its own.
  if (n.find(L'.') == std::wstring::npos && !ext.empty()) n += L"." + std::wstring(ext);
  // A name holding a drive or starting with "\" is used as it stands and dir is ignored.
  if (n.find(L':') != std::wstring::npos || (!n.empty() && n[0] == kDelim) || dir.empty()) return n;
  return AddPathDelimiter(dir) + n;
}

std::wstring GetParentDir(std::wstring_view path) {
  if (!path.empty() && path.back() == kDelim) path.remove_suffix(1);
  size_t p = path.rfind(kDelim);
  // Example: "C:\a\" gives "C:" and then "C:" stays "C:". A path with no delimiter or only a
  // leading one comes back unchanged, which is how FindExistingDir sees there is no higher level.
  if (p == std::wstring_view::npos || p == 0) return std::wstring(path);
  return std::wstring(path.substr(0, p));
}

bool SameFileName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // An ordinal comparison ignores case without locale-specific rules.
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool IsSameDir(std::wstring_view dir1, std::wstring_view dir2) {
  return SameFileName(AddPathDelimiter(dir1), AddPathDelimiter(dir2));
}

bool IsSameDirNonEmpty(std::wstring_view dir1, std::wstring_view dir2) { return !dir1.empty() && IsSameDir(dir1, dir2); }

bool IsSubDir(std::wstring_view dir, std::wstring_view path) {
  if (dir.empty()) return false;
  // A folder counts as below itself here, which is why MakeRelativePath tests IsSameDir first.
  return StartsWithIgnoreCase(AddPathDelimiter(path), AddPathDelimiter(dir));
}

bool IsAbsolutePath(std::wstring_view path) {
  // Any ":" (drive or stream) or a leading "\" (a root or UNC path) makes a path absolute.
  return !path.empty() && (path[0] == kDelim || path.find(L':') != std::wstring_view::npos);
}

bool IsNameBelow(std::wstring_view name) {
  if (name.empty() || name.find(L':') != std::wstring_view::npos) return false;
  for (size_t b = 0;;) {
    const size_t e = std::min(name.find_first_of(L"\\/", b), name.size());
    // Each part must hold something besides dots and blanks: "a\..\b", the empty part in "a\\b"
    // and a trailing "\" all fail.
    if (name.substr(b, e - b).find_first_not_of(L". ") == std::wstring_view::npos) return false;
    if (e == name.size()) return true;
    b = e + 1;
  }
}

std::wstring MakeRelativePath(std::wstring_view base, std::wstring_view path) {
  if (IsSameDir(base, path)) return {};
  // Example: base "C:\a" and path "C:\a\b\c" give "b\c".
  if (IsSubDir(base, path)) return std::wstring(path.substr(AddPathDelimiter(base).size()));
  return std::wstring(path);
}

std::wstring MakeAbsolutePath(std::wstring_view base, std::wstring_view path) {
  if (IsAbsolutePath(path)) return std::wstring(path);
  return AddPathDelimiter(base) + std::wstring(path);
}

std::wstring ExpandPath(std::wstring_view path) {
  if (IsAbsolutePath(path)) return std::wstring(path);
  std::wstring p(path);
  // The first call returns the size needed including the null and the second the length without
  // it; a second result that does not fit means the answer changed between calls, so the input is
  // returned.
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (n == 0) return p;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, full.data(), nullptr);
  if (n == 0 || n >= full.size()) return p;
  full.resize(n);
  return full;
}

std::wstring GetExtension(std::wstring_view name) {
  size_t dot = ExtensionDot(name);
  return dot == std::wstring_view::npos ? std::wstring() : std::wstring(name.substr(dot + 1));
}

std::wstring DeleteExtension(std::wstring_view name) {
  size_t dot = ExtensionDot(name);
  return std::wstring(dot == std::wstring_view::npos ? name : name.substr(0, dot));
}

std::wstring ReplaceExtension(std::wstring_view name, std::wstring_view ext) {
  if (name.empty()) return {};
  std::wstring r = DeleteExtension(name);
  if (!ext.empty() && ext[0] == L'.') ext.remove_prefix(1);
  if (ext.empty()) return r;
  return r + L"." + std::wstring(ext);
}

std::wstring ApplyExtension(std::wstring_view name, std::wstring_view ext, int mode) {
  if (name.empty() || ext.empty()) return std::wstring(name);
  if (mode == 1) return ReplaceExtension(name, ext);
  // In mode 0 a name that already ends in ext, case ignored, is returned unchanged.
  if (mode == 0 && SameFileName(GetExtension(name), ext) && ExtensionDot(name) != std::wstring_view::npos)
    return std::wstring(name);
  std::wstring r(name);
  // A trailing dot is dropped so appending does not give "a..txt"; ext may come with or without
  // its dot.
  if (r.back() == L'.') r.pop_back();
  if (ext[0] != L'.') r += L'.';
  return r + std::wstring(ext);
}

std::wstring AbbreviatePath(std::wstring_view path, int maxLen) {
  const size_t len = path.size();
  if (maxLen <= 3 || len < static_cast<size_t>(maxLen)) return std::wstring(path);
  auto tail = [&] { return L"..." + std::wstring(path.substr(len - (maxLen - 2))); };

  // e is the delimiter before the last name; starting at len - 2 skips a trailing delimiter.
  size_t e = len >= 2 ? path.rfind(kDelim, len - 2) : std::wstring_view::npos;
  if (e == std::wstring_view::npos) return tail();
  size_t d = e;
  while (d > 0) {
    d = path.rfind(kDelim, d - 1);
    if (d == std::wstring_view::npos) break;
    // Each pass moves d one folder further left, widening the span replaced by "...". Example:
    // "C:\aaaa\bbbb\file.txt" (21 characters) with maxLen 18 gives 20 for d = 7, too long, then 15
    // for d = 2, returning "C:\...\file.txt".
    if (len - (e - d - 1) + 3 <= static_cast<size_t>(maxLen))
      return std::wstring(path.substr(0, d + 1)) + L"..." + std::wstring(path.substr(e));
  }
  // When no cut at a delimiter is short enough, only the end of the path is kept after "...".
  return tail();
}

std::wstring FindExistingDir(std::wstring_view path, std::wstring_view defaultDir) {
  // Relative or empty paths go straight to the default.
  if (path.empty() || !IsAbsolutePath(path)) return std::wstring(defaultDir);
  std::wstring p(path);
  if (DirectoryExists(p)) return p;
  // UNC paths are not walked up.
  if (p.size() >= 2 && p[0] == kDelim && p[1] == kDelim) return std::wstring(defaultDir);

  size_t colon = p.find(L':');
  std::wstring drive = colon == std::wstring::npos ? std::wstring() : p.substr(0, colon + 1);
  for (;;) {
    std::wstring parent = GetParentDir(p);
    if (parent == p || parent.empty()) return std::wstring(defaultDir);
    p = parent;
    // Example: "C:\x\y" climbs to "C:\x" and then to "C:", which equals the drive part.
    if (!drive.empty() && SameFileName(p, drive)) {
      // The drive itself: "C:" means the current folder of C:, so look at its root.
      return DirectoryExists(p + L"\\") ? p : std::wstring(defaultDir);
    }
    if (DirectoryExists(p)) return p;
  }
}

bool IsValidFileName(std::wstring_view name) {
  for (wchar_t c : name) {
    // Control characters and the reserved characters are refused; characters from 256 up are
    // always allowed.
    if (c < 32) return false;
    if (c < 256 && std::wstring_view(L"\"*/:<>?\\|").find(c) != std::wstring_view::npos) return false;
  }
  return true;
}

std::wstring ReplaceInvalidChars(std::wstring_view name, wchar_t c) {
  std::wstring r(name);
  for (auto& ch : r)
    if (!IsValidFileName(std::wstring_view(&ch, 1))) ch = c;
  return r;
}

bool IsNotDotEntry(std::wstring_view name) { return name != L"." && name != L".."; }

bool IsNotDotEntry(std::wstring_view name, std::wstring_view chars) {
  // chars lists first characters that also exclude an entry; an empty name passes this part.
  return IsNotDotEntry(name) && (name.empty() || chars.find(name[0]) == std::wstring_view::npos);
}

std::wstring ExtractFileName(std::wstring_view path) {
  // Unlike the other helpers, "/" and ":" also split here: "C:file" gives "file".
  const size_t p = path.find_last_of(L"\\/:");
  return std::wstring(p == std::wstring_view::npos ? path : path.substr(p + 1));
}

std::wstring ExtractFilePath(std::wstring_view path) {
  const size_t p = path.find_last_of(L"\\/:");
  return p == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, p + 1));
}

}  // namespace hv
