/*
 * Wraps Win32 file calls for the copy engine: names of 248 characters or more get the "\\?\"
 * prefix from LongPathXL before they reach the system, and most calls return 0 or the code from
 * GetLastError. Attributes and times are read into TFileData by GetFileData and written back by
 * name or through an open handle, after CheckedTimestamps has replaced missing or far-future times
 * with now. Further helpers copy a file's content, its named data streams and its DACL, convert
 * file times to DOS and Unix forms, and rework path and extension text.
 */
#include "hvwatchdog/copy/FilePropUtils.h"

#include <windows.h>
#include <aclapi.h>
#include <objidl.h>

#include <cmath>
#include <memory>

#include "base/text/PathUtils.h"
#include "hvwatchdog/copy/CopyStreams.h"
#include "hvwatchdog/copy/CopySysUtils.h"

namespace hv {

namespace {
// Splits the 64-bit time into the low and high DWORD and joins them back; for example 0x100000002
// becomes low 2, high 1.
FILETIME ToFT(TFileTime t) { return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)}; }
TFileTime FromFT(const FILETIME& f) { return (static_cast<TFileTime>(f.dwHighDateTime) << 32) | f.dwLowDateTime; }

// False for a value that is no valid time.
bool ToDateTime(TFileTime t, TDateTime& dt) { return FileTimeToDateTime(ToFT(t), dt); }

}  // namespace

// Both date-times are local and are stored as UTC file times. Access time is set equal to
// modification time, and Valid keeps CheckedTimestamps from replacing them with now.
void TFileTimestamps::SetTimeStamps(TDateTime cTime, TDateTime mTime) {
  Valid = true;
  CreationTime = LocalDateTimeToFileTime(cTime);
  LastAccessTime = LastWriteTime = LocalDateTimeToFileTime(mTime);
}

void TFileStreamData::Reset() {
  FileStream.Reset();
  BufferSize = 0;
}

// The attributes go back to the archive bit, which is the struct's default, not to zero.
void TFileData::Reset() {
  FileName.clear();
  FullPath.clear();
  FileSize = 0;
  FileAttr = FILE_ATTRIBUTE_ARCHIVE;
  TimeStamps.Reset();
  StreamData.Reset();
}

// Shorter names pass unchanged, so name[1] is always in range here. "C:\..." becomes "\\?\C:\..."
// and "\\srv\share\..." becomes "\\?\UNC\srv\share\...". An already prefixed name matches neither
// test, so calling this twice is harmless.
std::wstring LongPathXL(std::wstring_view name) {
  if (name.size() >= 248) {
    if (name[1] == L':') return L"\\\\?\\" + std::wstring(name);
    if (name.starts_with(L"\\\\") && !name.starts_with(L"\\\\?\\")) return L"\\\\?\\UNC\\" + std::wstring(name.substr(2));
  }
  return std::wstring(name);
}

// Trailing separators are cut, but never below three characters, so "C:\" stays a root. A path
// that exists counts only if it is a folder. Parents are made first by recursion, which ends when
// the parent is empty or equals the path itself. ERROR_ALREADY_EXISTS counts as success, so a
// folder made between the check and the create does not fail.
bool ForceDirectoriesXL(std::wstring_view dir) {
  std::wstring d(dir);
  while (d.size() > 3 && (d.back() == L'\\' || d.back() == L'/')) d.pop_back();
  if (d.empty()) return false;
  DWORD a = GetFileAttributesW(LongPathXL(d).c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  std::wstring parent = GetParentDir(d);
  if (!parent.empty() && parent != d && !ForceDirectoriesXL(parent)) return false;
  return CreateDirectoryW(LongPathXL(d).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// Unreadable names and folders both give false.
bool FileExistsXL(std::wstring_view name, bool followLink) {
  int32_t a = FileGetAttrXL(name, followLink);
  return a != -1 && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// With resetAttr the read-only bit is cleared first. If that fails, its code is returned and no
// delete is tried.
uint32_t DeleteFileXL(std::wstring_view name, bool resetAttr) {
  if (resetAttr) {
    if (uint32_t rc = ChangeFileAttrXL(name, FILE_ATTRIBUTE_READONLY, true, false)) return rc;
  }
  return DeleteFileW(LongPathXL(name).c_str()) ? 0 : GetLastError();
}

// A missing name, or one that is a folder, gives 0 and nothing is deleted.
uint32_t DeleteExistingFileXL(std::wstring_view name, bool resetAttr) {
  return FileExistsXL(name, true) ? DeleteFileXL(name, resetAttr) : 0;
}

// MoveFileW does not replace an existing destination, so renaming onto an existing file fails with
// its error.
uint32_t RenameFileXL(std::wstring_view oldName, std::wstring_view newName) {
  return MoveFileW(LongPathXL(oldName).c_str(), LongPathXL(newName).c_str()) ? 0 : GetLastError();
}

// With followLink, a reparse point is opened with no access rights and backup semantics, which
// also opens folders. The attributes of its target are reported, and a broken link gives -1.
int32_t FileGetAttrXL(std::wstring_view name, bool followLink) {
  std::wstring n = LongPathXL(name);
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(n.c_str(), GetFileExInfoStandard, &d)) return -1;
  if (followLink && (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    TFileHandle h(CreateFileW(n.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!h) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    const BOOL ok = GetFileInformationByHandle(h.Get(), &info);
    return ok ? static_cast<int32_t>(info.dwFileAttributes) : -1;
  }
  return static_cast<int32_t>(d.dwFileAttributes);
}

// Only the bits inside the 0x31A7 mask are passed to the system.
uint32_t FileSetAttrXL(std::wstring_view name, uint32_t attr, bool followLink) {
  return SetFileAttributesW(LongPathXL(name).c_str(), attr & 0x31A7) ? 0 : GetLastError();
}

// Sets or clears the bits in attr. For example, clearing 0x1 on 0x21 writes 0x20, while clearing
// it on 0x20 writes nothing and returns 0. An unreadable file gives ERROR_FILE_NOT_FOUND.
uint32_t ChangeFileAttr(std::wstring_view name, uint32_t attr, bool clear, bool followLink) {
  int32_t cur = FileGetAttrXL(name, followLink);
  if (cur == -1) return ERROR_FILE_NOT_FOUND;
  uint32_t now = static_cast<uint32_t>(cur);
  uint32_t want = clear ? now & ~attr : now | attr;
  if (want == now) return 0;
  return FileSetAttrXL(name, want, followLink);
}

uint32_t ChangeFileAttrXL(std::wstring_view name, uint32_t attr, bool clear, bool followLink) {
  return ChangeFileAttr(LongPathXL(name), attr, clear, followLink);
}

// Links are not followed, so a link to a folder reports its own attributes.
bool IsDirectory(std::wstring_view path) {
  int32_t a = FileGetAttrXL(path, false);
  return a != -1 && (a & FILE_ATTRIBUTE_DIRECTORY);
}

TFileTime UtcNowFileTime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return FromFT(ft);
}

// The record is reset and FileName filled before the lookup, so a name that is not found leaves a
// clean record holding only its file name. The find handle is used just for its data.
bool GetFileData(std::wstring_view name, TFileData& data) {
  data.Reset();
  data.FileName = ExtractFileName(name);
  WIN32_FIND_DATAW fd;
  if (!TFindHandle(FindFirstFileW(LongPathXL(name).c_str(), &fd))) return false;
  data.TimeStamps.Valid = true;
  data.TimeStamps.CreationTime = FromFT(fd.ftCreationTime);
  data.TimeStamps.LastAccessTime = FromFT(fd.ftLastAccessTime);
  data.TimeStamps.LastWriteTime = FromFT(fd.ftLastWriteTime);
  data.FileSize = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
  data.FileAttr = fd.dwFileAttributes;
  return true;
}

namespace {
// Missing times become now; with checkTime so does a time more than a day ahead (local time).
TFileTimestamps CheckedTimestamps(const TFileTimestamps& times, bool checkTime) {
  // Each time is moved to local time and compared in days with the local now. A time more than 1.0
  // day ahead, or one that cannot be converted, becomes now. For example, a write time 12 hours
  // ahead is kept and one 2 days ahead is replaced.
  TDateTime nowDt = NowLocal();
  TFileTime now = FromFT(DateTimeToFileTime(nowDt));
  TFileTimestamps t = times;
  if (!t.Valid) {
    t.CreationTime = t.LastAccessTime = t.LastWriteTime = now;
  } else if (checkTime) {
    for (TFileTime* p : {&t.CreationTime, &t.LastAccessTime, &t.LastWriteTime}) {
      FILETIME utc = ToFT(*p), local;
      TDateTime dt;
      if (!FileTimeToLocalFileTime(&utc, &local) || !ToDateTime(FromFT(local), dt) || dt - nowDt > 1.0) *p = now;
    }
  }
  return t;
}

// Without allTimes, null pointers leave creation and access time as they are and only the write
// time is set.
uint32_t ApplyTimestamps(HANDLE h, const TFileTimestamps& t, bool allTimes) {
  FILETIME c = ToFT(t.CreationTime), a = ToFT(t.LastAccessTime), w = ToFT(t.LastWriteTime);
  BOOL ok = allTimes ? SetFileTime(h, &c, &a, &w) : SetFileTime(h, nullptr, nullptr, &w);
  return ok ? 0 : GetLastError();
}
}  // namespace

// The file is opened for attribute writes with no sharing, and backup semantics lets folders be
// opened too. Without followLink the link itself gets the times. An error from closing is returned
// only when setting the times succeeded.
uint32_t SetFileTimestamps(std::wstring_view name, const TFileTimestamps& times, bool checkTime, bool allTimes,
                           bool followLink) {
  const TFileTimestamps t = CheckedTimestamps(times, checkTime);
  TFileHandle h(CreateFileW(LongPathXL(name).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr));
  if (!h) return GetLastError();
  const uint32_t err = ApplyTimestamps(h.Get(), t, allTimes);
  const uint32_t closeErr = h.Close();
  return err ? err : closeErr;
}

uint32_t SetHandleTimestamps(void* handle, const TFileTimestamps& times, bool checkTime, bool allTimes) {
  return ApplyTimestamps(handle, CheckedTimestamps(times, checkTime), allTimes);
}

// Zeroed times in FILE_BASIC_INFO leave the times unchanged. Attributes of 0 would also mean no
// change, so a value that masks to zero is sent as FILE_ATTRIBUTE_NORMAL; for example 0x40000
// masks to 0.
uint32_t SetHandleAttributes(void* handle, uint32_t attr) {
  FILE_BASIC_INFO info{};
  info.FileAttributes = attr & 0x31A7 ? attr & 0x31A7 : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) ? 0 : GetLastError();
}

uint32_t SetHandleTimesAndAttributes(void* handle, const TFileTimestamps& times, bool checkTime, bool allTimes,
                                     uint32_t attr) {
  const TFileTimestamps t = CheckedTimestamps(times, checkTime);
  // Zero leaves a time as it is.
  FILE_BASIC_INFO info{};
  // Without allTimes, creation and access time stay zero and so are kept.
  if (allTimes) {
    info.CreationTime.QuadPart = static_cast<LONGLONG>(t.CreationTime);
    info.LastAccessTime.QuadPart = static_cast<LONGLONG>(t.LastAccessTime);
  }
  info.LastWriteTime.QuadPart = static_cast<LONGLONG>(t.LastWriteTime);
  info.FileAttributes = attr & 0x31A7 ? attr & 0x31A7 : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info) ? 0 : GetLastError();
}

// If the system cannot convert the value, the local file time is returned unconverted.
TFileTime LocalDateTimeToFileTime(TDateTime dt) {
  FILETIME local = DateTimeToFileTime(dt), utc;
  return LocalFileTimeToFileTime(&local, &utc) ? FromFT(utc) : FromFT(local);
}

// FileTimeToDosDateTime fails for times outside the DOS date range, which gives -1.
int32_t FileTimeToDosTime(TFileTime ft) {
  FILETIME utc = ToFT(ft), local;
  WORD date, time;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return -1;
  return static_cast<int32_t>((static_cast<uint32_t>(date) << 16) | time);
}

// llrint rounds to the nearest whole second.
int64_t DateTimeToUnixSeconds(TDateTime dt) { return std::llrint((dt - 25569.0) * 86400.0); }

// A zero time stands for now. Adding 5000000, half a second in 100-ns units, before dividing by
// 10000000 rounds to the nearest second.
int64_t FileTimeToUnixSeconds(TFileTime ft) {
  // Whole seconds straight from the file time: no rounding error of a date-time in between.
  if (ft == 0) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ft = FromFT(now);
  }
  return (static_cast<int64_t>(ft) - 116444736000000000LL + 5000000) / 10000000;
}

// A source and destination with the same name give 0 and nothing is copied. Exceptions from the
// streams become their error codes, and anything else becomes ERROR_GEN_FAILURE.
uint32_t CopyFileContents(std::wstring_view source, std::wstring_view dest, uint32_t bufSize) {
  if (SameFileName(source, dest)) return 0;
  try {
    TGuestReadStream src(source);
    TWriteFileStream dst(dest, true, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    std::unique_ptr<char[]> buf(new char[bufSize ? bufSize : 0x40000]);
    // The default is set after the allocation, which already used the same 0x40000.
    if (!bufSize) bufSize = 0x40000;
    for (;;) {
      int64_t n = src.Read(buf.get(), bufSize);
      if (n > 0 && dst.Write(buf.get(), n) != n) return ERROR_DISK_FULL;
      // A short read is taken as the end. A file whose size is a whole number of buffers ends with
      // one extra read that returns 0.
      if (n < bufSize) break;
    }
    return dst.Close();
  } catch (const EOSError& e) {
    return e.ErrorCode();
  } catch (const EFileStreamError& e) {
    return e.ErrorCode();
  } catch (...) {
    return ERROR_GEN_FAILURE;  // the caller reports the code
  }
}

// Names are cleared first and gathered until an error. ERROR_HANDLE_EOF marks the normal end, and
// the search is closed in every case.
uint32_t ListDataStreams(std::wstring_view file, std::vector<std::wstring>& names) {
  names.clear();
  TStreamSearchRec rec;
  uint32_t rc = FindFirstDataStream(file, rec);
  while (rc == 0) {
    names.push_back(rec.StreamName);
    rc = FindNextDataStream(rec);
  }
  FindCloseDataStream(rec);
  return rc == ERROR_HANDLE_EOF ? 0 : rc;
}

// The first copier failure is returned at once, and streams copied before it are kept.
uint32_t CopyAlternateStreams(std::wstring_view source, std::wstring_view dest, const TStreamLister& lister,
                              const TStreamCopier& copier) {
  std::vector<std::wstring> names;
  if (uint32_t rc = lister(source, names)) return rc;
  for (const auto& full : names) {
    // ":name:$DATA" -> name; the main stream "::$DATA" has an empty name and is skipped.
    std::wstring_view s(full);
    // The text is cut at the first '$', then one leading and one trailing colon are removed.
    size_t dollar = s.find(L'$');
    if (dollar != std::wstring_view::npos) s = s.substr(0, dollar);
    if (!s.empty() && s.front() == L':') s.remove_prefix(1);
    if (!s.empty() && s.back() == L':') s.remove_suffix(1);
    if (s.empty()) continue;
    std::wstring name(s);
    if (uint32_t rc = copier(std::wstring(source) + L":" + name, std::wstring(dest) + L":" + name)) return rc;
  }
  return 0;
}

uint32_t CopyAlternateStreams(std::wstring_view source, std::wstring_view dest) {
  return CopyAlternateStreams(source, dest, ListDataStreams,
                              [](std::wstring_view s, std::wstring_view d) { return CopyFileContents(s, d, 0x40000); });
}

// Only the DACL is copied. dacl points into sd, so sd is freed only after the set. A failed read
// returns before anything needs freeing.
uint32_t CopyFileSecurity(std::wstring_view source, std::wstring_view dest) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring s(source), d(dest);
  DWORD rc = GetNamedSecurityInfoW(s.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                   nullptr, &sd);
  if (rc != ERROR_SUCCESS) return rc;
  rc = SetNamedSecurityInfoW(d.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
  LocalFree(sd);
  return rc;
}

// Writes only the three-byte UTF-8 byte order mark. Only stream errors are turned into codes.
uint32_t CreateUtf8BomFile(std::wstring_view fileName) {
  try {
    TWriteFileStream f(fileName, true, 0, 0);
    static const unsigned char bom[] = {0xEF, 0xBB, 0xBF};
    f.WriteAll(bom, 3);
    return f.Close();
  } catch (const EFileStreamError& e) {
    return e.ErrorCode();
  }
}

// Examples: "C:\a\b" gives "a\b", "\\srv\share\x" gives "x", and both "\\srv" and "\\srv\share"
// give an empty string. A relative path is returned unchanged.
std::wstring PathWithoutDrive(std::wstring_view path) {
  size_t rootLen = 0;
  if (path.size() >= 2 && path[1] == L':') {
    rootLen = 2;
  } else if (path.starts_with(L"\\\\")) {
    size_t server = path.find(L'\\', 2);
    if (server == std::wstring_view::npos) return std::wstring();
    size_t share = path.find(L'\\', server + 1);
    rootLen = share == std::wstring_view::npos ? path.size() : share;
  } else {
    return std::wstring(path);
  }
  std::wstring_view rest = path.substr(rootLen);
  while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
  return std::wstring(rest);
}

// A missing dot is added, so "gz" and ".gz" give the same name; an empty ext adds nothing after
// the suffix.
std::wstring ChangeExtWithSuffix(std::wstring_view name, std::wstring_view suffix, std::wstring_view ext) {
  std::wstring e(ext);
  if (!e.empty() && e.front() != L'.') e.insert(0, 1, L'.');
  return DeleteExtension(name) + std::wstring(suffix) + e;
}

// Puts the suffix before the name's own extension, whether or not GetExtension returns it with its
// dot.
std::wstring InsertNameSuffix(std::wstring_view name, std::wstring_view suffix) {
  return ChangeExtWithSuffix(name, suffix, GetExtension(name));
}

std::wstring SlashToBackslash(std::wstring_view name) {
  std::wstring s(name);
  for (auto& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

}  // namespace hv
