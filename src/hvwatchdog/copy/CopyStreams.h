#pragma once
// Streams of the copy engine: an abstract byte stream, a stream over a file handle and a memory stream.
#include <cstdint>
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
// does, and open only while a block (at least 1 MiB, read ahead) is read, so that its owner's save
// by rename-over, rename or delete between blocks succeeds. A read after the name came to hold
// another file (replaced, written, renamed, gone) raises EReadFileStreamError: no read mixes two
// contents. Handle() is valid until the first read.
class TGuestReadStream : public THandleStream {
 public:
  // Raises EOSError.
  explicit TGuestReadStream(std::wstring_view name);
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSize; }

 private:
  struct TIdentity {
    uint64_t Index = 0, WriteTime = 0, ChangeTime = 0;
    bool operator==(const TIdentity&) const = default;
  };
  static constexpr int64_t kAheadSize = 1 << 20;
  static TIdentity IdentityOf(HANDLE h);
  // Reads at FPos through a handle opened for this read only (the first read uses the one made).
  int64_t ReadAt(void* buffer, int64_t count);
  std::wstring FName;
  TIdentity FIdentity;
  int64_t FSize = 0;
  int64_t FPos = 0;
  // Where a read came to the end of the file, else -1.
  int64_t FEnd = -1;
  std::string FAhead;
  int64_t FAheadStart = 0, FAheadLength = 0;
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
