#pragma once
// Streams of the copy engine: an abstract byte stream, a stream over a file handle and a memory stream.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/text/ExtSysUtils.h"
#include "winui/Handles.h"

namespace hv {

// A failed read or write on a file handle; carries the Windows error code.
class EFileStreamError : public Exception {
 public:
  explicit EFileStreamError(uint32_t code);
  EFileStreamError(uint32_t code, const std::wstring& message) : Exception(message), FCode(code) {}
  uint32_t ErrorCode() const noexcept { return FCode; }

 private:
  uint32_t FCode;
};
// The destination's write failure (112 = disk full).
class EWriteFileStreamError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};
class EReadFileStreamError : public EFileStreamError {
 public:
  using EFileStreamError::EFileStreamError;
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read (0 at the end); a failure raises.
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Bytes written (a short write is returned, not raised); a failure raises.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size();
  int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, TSeekOrigin::soBeginning); }
  // Reads exactly count bytes; false when the stream ends first.
  bool ReadExact(void* buffer, int64_t count);
  // Writes all bytes; a short write raises EWriteFileStreamError(112).
  void WriteAll(const void* buffer, int64_t count);
};

// A stream that owns a file handle.
class THandleStream : public TStream {
 public:
  explicit THandleStream(HANDLE handle) : FHandle(handle) {}
  THandleStream(const THandleStream&) = delete;
  THandleStream& operator=(const THandleStream&) = delete;

  // Opens an existing file for reading as a guest: shares read, write and delete; raises EOSError.
  static std::unique_ptr<THandleStream> OpenRead(std::wstring_view name);

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  HANDLE Handle() const { return FHandle.Get(); }
  // Flushes the system's buffers to disk; a Windows error code or 0.
  uint32_t Flush();
  // Closes the handle; a Windows error code or 0.
  uint32_t Close() { return FHandle.Close(); }

 protected:
  void Reset(HANDLE handle) { FHandle.Reset(handle); }

 private:
  TFileHandle FHandle;
};

// A file the engine reads but does not own (the source of a copy or a compare): opened as OpenRead
// does, and open only while a block is read (1 MiB, then larger ones up to 8 MiB; a read that asks
// for the rest of the file reads it straight), so that its owner's save by rename-over, rename or
// delete between blocks succeeds. A block read after the name came to hold another file (replaced,
// written, renamed, gone), and a last block that met a write, raise EReadFileStreamError: no read
// mixes two contents. The end is the size the open found. Handle() is valid until the first read.
class TGuestReadStream : public THandleStream {
 public:
  // A block of a guest read, as a watch sees it: the file open before the block is read, and
  // closed after it (a last block is checked before it is closed).
  struct TBlock {
    const std::wstring& Name;
    int Number;  // from 1
    bool Last;
    bool Open;
  };
  // Test seam: sees every block of every guest read, on the reading thread; it may write, save or
  // delete the file, or wait.
  static std::function<void(const TBlock&)>& Watch();

  // Raises EOSError.
  explicit TGuestReadStream(std::wstring_view name);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }
  // The file's times (FILETIME units) and attributes as the open found them.
  struct TOpened {
    uint64_t CreationTime = 0, LastAccessTime = 0, LastWriteTime = 0, ChangeTime = 0;
    uint32_t Attributes = 0;
  };
  const TOpened& Opened() const { return FOpened; }

 private:
  static constexpr int64_t kFirstBlock = 1 << 20, kLargestBlock = 8 << 20;
  // Reads count bytes at FPos as one block: through the handle made by the open, else one opened
  // for this block only.
  void ReadBlock(char* buffer, int64_t count);
  [[noreturn]] void Changed();
  std::wstring FName;
  TOpened FOpened;
  // The file's number on its volume, asked before the first handle is closed.
  uint64_t FIndex = 0;
  int64_t FSize = 0;
  int64_t FPos = 0;
  int FBlocks = 0;
  std::unique_ptr<char[]> FAhead;
  int64_t FAheadCapacity = 0, FAheadStart = 0, FAheadLength = 0;
};

// The destination stream: CREATE_ALWAYS with overwrite, else CREATE_NEW; flags writeMode | NORMAL.
class TWriteFileStream : public THandleStream {
 public:
  // Raises EWriteFileStreamError with the last Windows error.
  TWriteFileStream(std::wstring_view fileName, bool overwrite, uint32_t writeMode, uint32_t shareMode);
};

class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;
  explicit TMemoryStream(std::string data) : FData(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  const std::string& Data() const { return FData; }

 private:
  std::string FData;
  int64_t FPos = 0;
};

}  // namespace hv
