/*
 * Implements the copy engine's streams over Windows file handles and over memory. TStream builds
 * its size, exact reads and all-or-raise writes on the three virtual calls. THandleStream maps
 * those calls to ReadFile, WriteFile and SetFilePointerEx in chunks of at most 1 GiB.
 * TGuestReadStream keeps its own position and the size found at the open, and reads in blocks,
 * closing the handle after each block and opening the file by name again for the next. It raises
 * when the reopened file's index or times differ from those of the open. TMemoryStream keeps its
 * bytes in a string that grows when written past its end.
 */
#include "hvwatchdog/copy/CopyStreams.h"

#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <cstring>

#include "winui/Translate.h"

namespace hv {

// The message carries the system's text for code, and ErrorCode() returns code unchanged, so
// callers can test for values such as disk full.
EFileStreamError::EFileStreamError(uint32_t code)
    : Exception(SafeFormat(L"System error: %s", SystemErrorText(code))), FCode(code) {}

// Saves the position, seeks to the end to learn the size, then seeks back, so the caller's
// position survives; this costs three Seek calls.
int64_t TStream::Size() {
  int64_t pos = Position();
  int64_t size = Seek(0, TSeekOrigin::soEnd);
  SetPosition(pos);
  return size;
}

// Loops because Read may return fewer bytes than asked. A zero or negative return before count is
// reached gives false, leaving the bytes read so far in buffer.
bool TStream::ReadExact(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) return false;
    p += n;
    count -= n;
  }
  return true;
}

// Write returns a short write rather than raising, so a short write is turned into a disk-full
// error here; errors that Write raises itself pass through unchanged.
void TStream::WriteAll(const void* buffer, int64_t count) {
  if (Write(buffer, count) != count) throw EWriteFileStreamError(ERROR_DISK_FULL);
}

namespace {
// Opens for reading while others may still read, write, delete or rename the file; a failure
// raises EOSError with the API name, the code and the path.
HANDLE OpenGuest(const std::wstring& name) {
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    throw EOSError(L"CreateFile", err, name);
  }
  return h;
}
}  // namespace

std::unique_ptr<THandleStream> THandleStream::OpenRead(std::wstring_view name) {
  return std::make_unique<THandleStream>(OpenGuest(std::wstring(name)));
}

// Chunks of at most 0x40000000 bytes keep each request within a DWORD. A chunk that comes back
// short ends the loop, so total may be less than count; ERROR_HANDLE_EOF also ends it, with what
// was read so far.
int64_t THandleStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t total = 0;
  while (count > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 0x40000000));
    DWORD got = 0;
    if (!ReadFile(FHandle.Get(), p, chunk, &got, nullptr)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      throw EReadFileStreamError(err);
    }
    total += got;
    if (got < chunk) break;
    p += got;
    count -= got;
  }
  return total;
}

// Uses the same 1 GiB chunking as Read. A short chunk stops the loop and is only reflected in the
// returned total, which WriteAll turns into disk full.
int64_t THandleStream::Write(const void* buffer, int64_t count) {
  auto* p = static_cast<const char*>(buffer);
  int64_t total = 0;
  while (count > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<int64_t>(count, 0x40000000));
    DWORD put = 0;
    if (!WriteFile(FHandle.Get(), p, chunk, &put, nullptr)) {
      DWORD err = GetLastError();
      throw EWriteFileStreamError(err);
    }
    total += put;
    if (put < chunk) break;
    p += put;
    count -= put;
  }
  return total;
}

// Maps the origin to the Win32 move method and returns the new absolute position; a refused move,
// such as one to a negative offset, raises EFileStreamError.
int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  LARGE_INTEGER d, r;
  d.QuadPart = offset;
  DWORD method = origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                 : origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                    : FILE_END;
  if (!SetFilePointerEx(FHandle.Get(), d, &r, method)) {
    DWORD err = GetLastError();
    throw EFileStreamError(err);
  }
  return r.QuadPart;
}

// Asks the system for the size instead of seeking, so the position is left untouched.
int64_t THandleStream::Size() {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(FHandle.Get(), &s)) {
    DWORD err = GetLastError();
    throw EFileStreamError(err);
  }
  return s.QuadPart;
}

// Returns 0 on success, else the last error; never raises.
uint32_t THandleStream::Flush() { return FlushFileBuffers(FHandle.Get()) ? 0 : GetLastError(); }

namespace {
// overwrite picks CREATE_ALWAYS, which replaces an existing file, or CREATE_NEW, which fails when
// the name is taken; writeMode is or-ed into the flags and shareMode is passed as is.
HANDLE CreateDest(std::wstring_view fileName, bool overwrite, uint32_t writeMode, uint32_t shareMode) {
  std::wstring n(fileName);
  // DELETE: the engine renames the finished copy through this handle.
  HANDLE h = CreateFileW(n.c_str(), GENERIC_WRITE | DELETE, shareMode, nullptr, overwrite ? CREATE_ALWAYS : CREATE_NEW,
                         writeMode | FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    throw EWriteFileStreamError(err);
  }
  return h;
}
}  // namespace

TWriteFileStream::TWriteFileStream(std::wstring_view fileName, bool overwrite, uint32_t writeMode, uint32_t shareMode)
    : THandleStream(CreateDest(fileName, overwrite, writeMode, shareMode)) {}

namespace {
// Reads the four times and the attributes in one call. The raw FILETIME counts are kept so that
// ReadBlock can compare them exactly later.
TGuestReadStream::TOpened TimesOf(HANDLE h) {
  FILE_BASIC_INFO info;
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info)) {
    DWORD err = GetLastError();
    throw EReadFileStreamError(err);
  }
  return {static_cast<uint64_t>(info.CreationTime.QuadPart), static_cast<uint64_t>(info.LastAccessTime.QuadPart),
          static_cast<uint64_t>(info.LastWriteTime.QuadPart), static_cast<uint64_t>(info.ChangeTime.QuadPart),
          info.FileAttributes};
}

// The file's number on its volume: GetFileInformationByHandle would ask for the volume too, which
// costs Wine a server call each time.
uint64_t IndexOf(HANDLE h) {
  IO_STATUS_BLOCK status;
  // index starts zeroed; ReadBlock treats an FIndex of 0 as no index to compare.
  FILE_INTERNAL_INFORMATION index{};
  NtQueryInformationFile(h, &status, &index, sizeof index, FileInternalInformation);
  return static_cast<uint64_t>(index.IndexNumber.QuadPart);
}
}  // namespace

// A function-local static: one watch for the whole process, shared by every guest stream and empty
// until something assigns it.
std::function<void(const TGuestReadStream::TBlock&)>& TGuestReadStream::Watch() {
  static std::function<void(const TBlock&)> watch;
  return watch;
}

// Members are set in declaration order after the base, so the handle is opened first and FOpened
// and FSize are both read through that one open.
TGuestReadStream::TGuestReadStream(std::wstring_view name)
    : THandleStream(OpenGuest(std::wstring(name))),
      FName(name),
      FOpened(TimesOf(Handle())),
      FSize(THandleStream::Size()) {}

// Raised whenever a block shows that the name no longer holds the file the open found.
void TGuestReadStream::Changed() {
  throw EReadFileStreamError(ERROR_FILE_INVALID, _(L"The file changed while it was read"));
}

// The guard closes the handle on every exit, including a raise, so the file is never held open
// between blocks.
void TGuestReadStream::ReadBlock(char* buffer, int64_t count) {
  struct TCloseAfter {
    THandleStream& S;
    ~TCloseAfter() { S.Close(); }
  } closeAfter{*this};
  // last is judged against the size found at the open. With FSize 3 MiB, FPos 2 MiB and count 1
  // MiB, the block is last.
  const bool last = FPos + count >= FSize;
  // A file put in its place is another file; a write, a truncation or a rename changes the change time.
  auto same = [this](const TOpened& now) {
    return now.LastWriteTime == FOpened.LastWriteTime && now.ChangeTime == FOpened.ChangeTime;
  };
  // Only the first block finds the constructor's handle still open. Each later block opens the
  // file again, and the reopened file must have the same index (when one was taken) and the same
  // write and change times.
  if (Handle() == INVALID_HANDLE_VALUE) {
    try {
      Reset(OpenGuest(FName));
    } catch (const EOSError& e) {
      // A failure to reopen is reported as a read error carrying the same code.
      throw EReadFileStreamError(e.ErrorCode());
    }
    if ((FIndex && IndexOf(Handle()) != FIndex) || !same(TimesOf(Handle()))) Changed();
  }
  // Blocks are numbered from 1. The watch sees each block with Open true before its read and with
  // Open false after the close.
  ++FBlocks;
  const auto& watch = Watch();
  if (watch) watch({FName, FBlocks, last, true});
  int64_t done = 0;
  while (done < count) {
    // Each ReadFile names its offset through OVERLAPPED, so a freshly opened handle needs no seek.
    // The offset 0x123456789 splits into Offset 0x23456789 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(FPos + done);
    at.OffsetHigh = static_cast<DWORD>((FPos + done) >> 32);
    DWORD got = 0;
    if (!ReadFile(Handle(), buffer + done, static_cast<DWORD>(std::min<int64_t>(count - done, 0x40000000)), &got,
                  &at)) {
      DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      throw EReadFileStreamError(err);
    }
    // Zero bytes means the file now ends before the block does; done < count then reports a change
    // below.
    if (got == 0) break;
    done += got;
  }
  // Cut short, or written while the last block was read: what was read may mix two contents. A
  // write moves the times only where the system's clock has moved on since the last one (a tick of
  // some milliseconds), and a write through a mapped view moves none until its pages are written
  // back (under Wine never): such a write is not seen.
  if (done < count || (last && !same(TimesOf(Handle())))) Changed();
  // The index is taken only after the first block of a read that needs more blocks, while the
  // open's handle is still held, so each reopen can be compared with it. A one-block read never
  // reopens.
  if (FBlocks == 1 && !last) FIndex = IndexOf(Handle());
  // Closed before the watch's second call, so the watch may replace or delete the file between
  // blocks.
  Close();
  if (watch) watch({FName, FBlocks, last, false});
}

// Serves bytes from the read-ahead buffer when FPos lies inside it. Otherwise it picks a block
// size, then either reads straight into the caller's buffer or fills the read-ahead buffer and
// loops. Reading stops at FSize, the size at the open, whatever the file's size is now.
int64_t TGuestReadStream::Read(void* buffer, int64_t count) {
  auto* p = static_cast<char*>(buffer);
  int64_t total = 0;
  while (count > 0 && FPos < FSize) {
    int64_t n;
    if (FPos >= FAheadStart && FPos < FAheadStart + FAheadLength) {
      n = std::min(count, FAheadStart + FAheadLength - FPos);
      std::memcpy(p, FAhead.get() + (FPos - FAheadStart), static_cast<size_t>(n));
    } else {
      const int64_t left = FSize - FPos;
      // Block sizes double with each block read, from kFirstBlock: 1, 2, 4, then 8 MiB, capped by
      // kLargestBlock and by what is left. After 2 blocks, with 5 MiB left: min(5 MiB, 1 MiB << 2,
      // 8 MiB) = 4 MiB.
      const int64_t block = std::min({left, kFirstBlock << std::min(FBlocks, 3), kLargestBlock});
      // With a 4 MiB block due, a 64 KiB request goes through the read-ahead buffer, while a 16
      // MiB request is read straight as one block of up to 16 MiB.
      if (count >= block) {
        // Straight into the caller's buffer: what it asks for, up to the end.
        n = std::min(count, left);
        ReadBlock(p, n);
      } else {
        // Small reads are served from a block read ahead, no larger than what is left of the file.
        if (FAheadCapacity < block) {
          FAhead.reset();
          FAhead.reset(new char[static_cast<size_t>(block)]);
          FAheadCapacity = block;
        }
        // Cleared before the read, so a raise inside ReadBlock leaves no stale range marked as
        // valid.
        FAheadLength = 0;
        ReadBlock(FAhead.get(), block);
        FAheadStart = FPos;
        FAheadLength = block;
        // Loops again so the first branch copies out of the fresh block.
        continue;
      }
    }
    p += n;
    count -= n;
    total += n;
    FPos += n;
  }
  return total;
}

// A guest file is never written through this stream.
int64_t TGuestReadStream::Write(const void*, int64_t) { throw EWriteFileStreamError(ERROR_ACCESS_DENIED); }

// Only moves FPos, with no system call. A position past FSize is allowed and makes Read return 0.
int64_t TGuestReadStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize;
  if (base + offset < 0) throw EFileStreamError(ERROR_NEGATIVE_SEEK);
  FPos = base + offset;
  return FPos;
}

// Reading at or past the end returns 0; clamp keeps n between 0 and count.
int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  int64_t n = std::clamp<int64_t>(static_cast<int64_t>(FData.size()) - FPos, 0, count);
  if (n > 0) std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
  FPos += n;
  return n;
}

// Writing past the end grows the string, and any gap left by a seek is filled with zero bytes.
int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (FPos + count > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(FPos + count));
  std::memcpy(FData.data() + FPos, buffer, static_cast<size_t>(count));
  FPos += count;
  return count;
}

// As in TGuestReadStream, the position may go past the end; the next Write then fills the gap with
// zeros.
int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0
                 : origin == TSeekOrigin::soCurrent ? FPos
                                                    : static_cast<int64_t>(FData.size());
  if (base + offset < 0) throw EFileStreamError(ERROR_NEGATIVE_SEEK);
  FPos = base + offset;
  return FPos;
}

}  // namespace hv
