/*
 * Wraps zlib's deflate and inflate as streams over another TStream, each object with its own 64
 * KiB buffer. Compression deflates each Write into that buffer and passes only full buffers on;
 * Finish drains the rest once, and the destructor calls it if the owner did not. Decompression
 * reads at most the given length of compressed bytes in buffer-sized pieces, inflates into the
 * caller's memory and hands back input read past the end of the data. Each object tracks its own
 * position in the underlying stream (FStreamPos) and returns there before every call, so others
 * may move that stream in between.
 */
#include "hvwatchdog/copy/ZLibEx.h"

#include <windows.h>
#include <zlib.h>

#include <algorithm>

#include "base/text/StringUtils.h"

namespace hv {

struct TZState {
  z_stream z{};
};

namespace {
constexpr size_t kZBufferSize = 0x10000;
const wchar_t kInvalidOp[] = L"Invalid ZStream operation!";

std::wstring ZMessage(int code, const z_stream& z) {
  const char* msg = z.msg ? z.msg : zError(code);
  return Utf8ToWide(msg ? msg : "zlib error");
}
}  // namespace

int ZLevel(TZCompressionLevel level) {
  switch (level) {
    case TZCompressionLevel::zcNone: return 0;
    case TZCompressionLevel::zcFastest: return 1;
    case TZCompressionLevel::zcMax: return 9;
    default: return Z_DEFAULT_COMPRESSION;
  }
}

TCustomZStream::TCustomZStream(TStream& stream)
    : FStream(stream), FZStream(std::make_unique<TZState>()), FBuffer(kZBufferSize) {
  // The underlying stream's position at construction is where the compressed data starts;
  // decompression's Restart comes back here.
  FStreamStartPos = FStream.Position();
  FStreamPos = FStreamStartPos;
}

TCustomZStream::~TCustomZStream() = default;

TZCompressionStream::TZCompressionStream(TStream& dest, TZCompressionLevel level, int windowBits)
    : TCustomZStream(dest) {
  z_stream& z = FZStream->z;
  z.next_out = FBuffer.data();
  z.avail_out = static_cast<uInt>(FBuffer.size());
  // windowBits reaches zlib unchanged, so the caller chooses raw, zlib or gzip framing; the memory
  // level is fixed at 8.
  int rc = deflateInit2(&z, ZLevel(level), Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  if (rc < 0) throw EZCompressionError(ZMessage(rc, z));
}

TZCompressionStream::~TZCompressionStream() {
  // Finish is tried at most once here; its errors are dropped, and deflateEnd still frees the zlib
  // state.
  if (!FFinished) {
    try {
      Finish();
    } catch (...) {
      // A destructor cannot raise; an unfinished stream is an error its owner saw when writing.
    }
  }
  deflateEnd(&FZStream->z);
}

void TZCompressionStream::WriteBuffer(const void* buffer, int64_t count) {
  // A handle stream writes straight through its handle; a short write is a full disk.
  if (count > 0) FStream.WriteAll(buffer, count);
}

int64_t TZCompressionStream::Write(const void* buffer, int64_t count) {
  z_stream& z = FZStream->z;
  z.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
  z.avail_in = static_cast<uInt>(count);
  if (FStream.Position() != FStreamPos) FStream.SetPosition(FStreamPos);
  while (z.avail_in > 0) {
    int rc = deflate(&z, Z_NO_FLUSH);
    if (rc < 0 && rc != Z_BUF_ERROR) throw EZCompressionError(ZMessage(rc, z));
    // Only a full buffer is written here; a partial one waits for later writes or Finish, so a
    // small write may reach the target only at Finish.
    if (z.avail_out == 0) {
      WriteBuffer(FBuffer.data(), static_cast<int64_t>(FBuffer.size()));
      z.next_out = FBuffer.data();
      z.avail_out = static_cast<uInt>(FBuffer.size());
      FStreamPos += static_cast<int64_t>(FBuffer.size());
      if (OnProgress) OnProgress();
    }
  }
  return count;
}

// The flag is set before any work, so after a throw the destructor does not try Finish again.
void TZCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  z_stream& z = FZStream->z;
  z.next_in = nullptr;
  z.avail_in = 0;
  if (FStream.Position() != FStreamPos) FStream.SetPosition(FStreamPos);
  for (;;) {
    int rc = deflate(&z, Z_FINISH);
    if (rc < 0 && rc != Z_BUF_ERROR) throw EZCompressionError(ZMessage(rc, z));
    int64_t filled = static_cast<int64_t>(FBuffer.size()) - z.avail_out;
    if (filled > 0) {
      WriteBuffer(FBuffer.data(), filled);
      FStreamPos += filled;
      z.next_out = FBuffer.data();
      z.avail_out = static_cast<uInt>(FBuffer.size());
    }
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR with nothing written means no progress is possible; without this throw the loop
    // would never end.
    if (filled == 0 && rc == Z_BUF_ERROR) throw EZCompressionError(ZMessage(rc, z));
  }
}

int64_t TZCompressionStream::Read(void*, int64_t) { throw EZCompressionError(kInvalidOp); }

int64_t TZCompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only the position query is allowed, and it answers with the uncompressed bytes taken in so
  // far, not the target's position.
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(FZStream->z.total_in);
  throw EZCompressionError(kInvalidOp);
}

int TZCompressionStream::CompressionRate() const {
  const z_stream& z = FZStream->z;
  if (z.total_in == 0) return 0;
  // Percent saved, truncated toward zero: 1000 bytes in and 250 out give 75; output larger than
  // the input gives a negative value.
  return static_cast<int>((1.0 - static_cast<double>(z.total_out) / static_cast<double>(z.total_in)) * 100.0);
}

TZDecompressionStream::TZDecompressionStream(TStream& source, int64_t length, int windowBits)
    : TCustomZStream(source), FWindowBits(windowBits) {
  // A length of zero or less means the rest of the source: size 5000 with the stream at 1000 gives
  // 4000.
  FSLength = length > 0 ? length : source.Size() - FStreamStartPos;
  FInitialLength = FSLength;
  z_stream& z = FZStream->z;
  int rc = inflateInit2(&z, windowBits);
  if (rc < 0) throw EZDecompressionError(ZMessage(rc, z));
}

TZDecompressionStream::~TZDecompressionStream() { inflateEnd(&FZStream->z); }

// Resetting the z_stream drops any pending input and the totals, so the next Read inflates from
// the first compressed byte again.
void TZDecompressionStream::Restart() {
  z_stream& z = FZStream->z;
  inflateEnd(&z);
  z = z_stream{};
  int rc = inflateInit2(&z, FWindowBits);
  if (rc < 0) throw EZDecompressionError(ZMessage(rc, z));
  FStreamPos = FStreamStartPos;
  FSLength = FInitialLength;
  FEnd = false;
}

int64_t TZDecompressionStream::Read(void* buffer, int64_t count) {
  z_stream& z = FZStream->z;
  z.next_out = static_cast<Bytef*>(buffer);
  z.avail_out = static_cast<uInt>(count);
  if (FStream.Position() != FStreamPos) FStream.SetPosition(FStreamPos);
  while (z.avail_out > 0 && !FEnd) {
    bool inputLeft = true;
    if (z.avail_in == 0) {
      int64_t piece = std::min<int64_t>(static_cast<int64_t>(FBuffer.size()), FSLength);
      int64_t got = piece > 0 ? FStream.Read(FBuffer.data(), piece) : 0;
      if (got > 0) {
        FSLength -= got;
        z.next_in = FBuffer.data();
        z.avail_in = static_cast<uInt>(got);
        FStreamPos += got;
        if (OnProgress) OnProgress();
      } else {
        inputLeft = false;
      }
    }
    // Without input, inflate still owes what it holds: output that did not fit before, and the end
    // marker when the call that filled the output took the last input bytes.
    const uInt room = z.avail_out;
    int rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      FEnd = true;
    } else if (rc < 0 && rc != Z_BUF_ERROR) {
      throw EZDecompressionError(ZMessage(rc, z));
    } else if (rc == Z_NEED_DICT) {
      throw EZDecompressionError(ZMessage(Z_DATA_ERROR, z));
    } else if (!inputLeft && z.avail_out == room) {
      break;
    }
  }
  // Inflate may stop inside the last piece read; the unused bytes are handed back, e.g. 300 left
  // move FStreamPos back by 300, so the source stands right after the compressed data.
  if (FEnd && z.avail_in > 0) {
    FStreamPos -= z.avail_in;
    FSLength += z.avail_in;
    FStream.SetPosition(FStreamPos);
    z.avail_in = 0;
  }
  return count - z.avail_out;
}

int64_t TZDecompressionStream::Write(const void*, int64_t) { throw EZDecompressionError(kInvalidOp); }

int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  z_stream& z = FZStream->z;
  auto skip = [&](int64_t n) {
    char buf[8192];
    while (n != 0) {
      int64_t want = n < 0 ? static_cast<int64_t>(sizeof buf) : std::min<int64_t>(n, sizeof buf);
      int64_t got = Read(buf, want);
      if (got <= 0) break;
      if (n > 0) n -= got;
    }
  };
  if (offset == 0 && origin == TSeekOrigin::soBeginning) {
    Restart();
  } else if (origin == TSeekOrigin::soCurrent && offset >= 0) {
    skip(offset);
  } else if (origin == TSeekOrigin::soBeginning && offset > static_cast<int64_t>(z.total_out)) {
    skip(offset - static_cast<int64_t>(z.total_out));
  } else if (origin == TSeekOrigin::soEnd && offset == 0) {
    skip(-1);
  } else {
    throw EZDecompressionError(kInvalidOp);
  }
  return static_cast<int64_t>(z.total_out);
}

}  // namespace hv
