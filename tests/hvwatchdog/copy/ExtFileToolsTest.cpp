/*
 * Drives the file copy engine end to end: TWinCopyThread copies one file plain, as gzip, or as a
 * stored or deflated zip entry, on a TCopyPool worker or on the calling thread, and results are
 * unpacked with the engine's own readers. Faults come from stream factories that swap the source
 * or destination, from the guest read watch, or from cancelling and pausing inside the progress
 * callback; cases check the error's log text, that an earlier copy survives and that no temporary
 * copy remains. Further tests cover CopyIsCurrent, archive verification, block deflate, pool
 * limits, destination name forms and time clamping.
 */
#include "hvwatchdog/copy/ExtFileTools.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <zlib.h>

#include <bit>
#include <functional>
#include <random>
#include <stdexcept>

#include "hvwatchdog/copy/ArchiveFormats.h"
#include "hvwatchdog/copy/BlockDeflate.h"
#include "hvwatchdog/copy/FileErrors.h"
#include "support/TestSupport.h"
#include "winui/SyncCall.h"
#include "winui/Unicode.h"

namespace {

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::WriteBytes;

// Buffer size given to the copies here; the round-trip sizes 4095, 4096 and 4097 sit around it.
constexpr uint32_t kBuf = 0x1000;
// Overwrite, attribute and time copying, the base each mode's options are added to.
constexpr TCopyOptions kBase = CopyOptions({coOverwrite, coAttributes, coTimeStamp});

enum class TMode { Plain, Gzip, ZipStored, ZipDeflate };

// Gzip is coCompress alone, a stored zip coZipCompress alone, and a deflated zip needs both; plain
// adds nothing.
TCopyOptions ModeOptions(TMode m) {
  switch (m) {
    case TMode::Gzip: return CopyOptions({coCompress});
    case TMode::ZipStored: return CopyOptions({coZipCompress});
    case TMode::ZipDeflate: return CopyOptions({coZipCompress, coCompress});
    default: return 0;
  }
}
const char* ModeName(TMode m) {
  return m == TMode::Plain ? "plain" : m == TMode::Gzip ? "gzip" : m == TMode::ZipStored ? "zip stored" : "zip deflate";
}
const wchar_t* ModeExt(TMode m) {
  return m == TMode::Plain ? L"" : m == TMode::Gzip ? L".gz" : L".zip";
}

// The same seed and size give the same bytes on every run; compressible data draws from 10
// characters, the other takes raw generator bytes.
std::string Pattern(size_t n, unsigned seed, bool compressible) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = compressible ? static_cast<char>("abcdefgh \n"[rng() % 10]) : static_cast<char>(rng());
  return s;
}

// Unpacks what the engine wrote, with the engine's own readers.
std::string Unpack(TMode m, const std::wstring& file) {
  if (m == TMode::Plain) return ReadBytes(file);
  auto s = THandleStream::OpenRead(file);
  int64_t length;
  bool deflated = true;
  // Gzip takes the compressed length from its header; zip from the local header, where method 8
  // means deflate and any other method is read as stored bytes.
  if (m == TMode::Gzip) {
    TGzHeaderInfo info;
    EXPECT_EQ(ReadGzHeader(*s, info), 0);
    length = info.CSize;
  } else {
    TZipFileInfo info;
    EXPECT_TRUE(ReadZipHeader(*s, info));
    length = info.CSize;
    deflated = info.Method == 8;
  }
  std::string out;
  // A stored entry is its CSize bytes right after the local header; ReadExact is skipped for zero
  // bytes.
  if (!deflated) {
    out.resize(static_cast<size_t>(length));
    if (length) {
      EXPECT_TRUE(s->ReadExact(out.data(), length));
    }
    return out;
  }
  // The compressed length bounds the inflater's input, so the gzip trailer or zip directory is
  // never fed to it.
  TZDecompressionStream z(*s, length, -15);
  char buf[65536];
  for (int64_t n; (n = z.Read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  return out;
}

TCopyPool& Pool() {
  // One function-local pool shared by the tests that build none of their own; it lives until the
  // process ends.
  static TCopyPool pool;
  return pool;
}

// The log text of a copy-error code: what the tests compare, rather than the number.
std::string Text(int32_t code) {
  // Each wide character is narrowed to one char, which keeps the ASCII texts the tests compare
  // against.
  const std::wstring t = FormatCopyError(code, L"", L"");
  return std::string(t.begin(), t.end());
}

int32_t RunCopy(const std::wstring& src, const std::wstring& dst, TCopyOptions options,
                std::function<void(TWinCopyThread&)> setup = nullptr, std::wstring* sysMsg = nullptr) {
  // setup runs before Start, so factories and callbacks are in place before the copy begins; the
  // loop then polls until it is done, and the result is 0 on success.
  TWinCopyThread t(src, dst, options, kBuf, kPriorityNormal);
  if (setup) setup(t);
  t.Start(Pool());
  while (!t.Done()) Sleep(1);
  if (sysMsg) *sysMsg = t.SysErrorMsg();
  return t.ErrorCode();
}

// Names directly in folder, either only subfolders or only files, sorted so lists compare whatever
// order the system gives; a folder that cannot be listed yields an empty list.
std::vector<std::wstring> Entries(const std::wstring& folder, bool folders) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return found;
  do {
    std::wstring n = fd.cFileName;
    if (n != L"." && n != L".." && ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folders)
      found.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(found.begin(), found.end());
  return found;
}

// Only the destination itself: no temporary copy is left, beside it or in the hidden temporary folder.
void ExpectOnlyFiles(const TempDir& dir, std::initializer_list<std::wstring> names) {
  std::vector<std::wstring> want(names);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(dir.Path(), false), want);
  // The only folder allowed is the engine's temporary one, and it must hold no files.
  for (const auto& sub : Entries(dir.Path(), true)) {
    EXPECT_EQ(sub, L"~hvcopy.tmp");
    EXPECT_TRUE(Entries(dir / sub, false).empty());
  }
}

TEST(CopyEngine, EveryModeRoundTripsWithTimesAndAttributes) {
  struct TCase {
    const wchar_t* name;
    size_t size;
  };
  const TCase cases[] = {{L"empty.bin", 0},           {L"one.bin", 1},
                         {L"below buffer.txt", kBuf - 1}, {L"buffer.txt", kBuf},
                         {L"above buffer.txt", kBuf + 1}, {L"big file \u00e9\u00fc.dat", 3 * 1024 * 1024 + 17},
                         {L"Gr\u00fc\u00dfe \u20ac \u65e5\u672c.txt", 70000}};
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipStored, TMode::ZipDeflate}) {
    for (const auto& c : cases) {
      for (bool verify : {false, true}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " size " << c.size << " verify " << verify);
        TempDir src, dst;
        const std::wstring from = src / c.name, to = dst / (std::wstring(c.name) + ModeExt(mode));
        // The seed is the size, and even sizes get compressible data, so both well-compressing and
        // incompressible data pass through every mode.
        const std::string data = Pattern(c.size, static_cast<unsigned>(c.size), c.size % 2 == 0);
        if (!WriteBytes(from, data)) {
          ADD_FAILURE() << "source not written";
          continue;
        }
        FILETIME ft{0x12345600, 0x01D5A000};  // a day in 2019
        // FILE_WRITE_ATTRIBUTES is enough to set the write time without touching the content.
        HANDLE h = CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        SetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
        SetFileAttributesW(from.c_str(), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);

        // Verification runs both off and on for every mode and size.
        TCopyOptions opt = kBase | ModeOptions(mode) | (verify ? CopyOptions({coVerify}) : 0);
        const int32_t code = RunCopy(from, to, opt);
        EXPECT_EQ(code, 0);
        WIN32_FILE_ATTRIBUTE_DATA ad;
        // The checks after this need the copy, so a failed copy only records its code.
        if (code != 0 || !GetFileAttributesExW(to.c_str(), GetFileExInfoStandard, &ad)) continue;
        EXPECT_EQ(Unpack(mode, to), data);
        // Mask 0x27 keeps the read-only, hidden, system and archive bits; only archive and hidden
        // must have come over.
        EXPECT_EQ(ad.dwFileAttributes & 0x27, FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN);
        EXPECT_EQ(ad.ftLastWriteTime.dwHighDateTime, ft.dwHighDateTime);
        EXPECT_EQ(ad.ftLastWriteTime.dwLowDateTime, ft.dwLowDateTime);
        SetFileAttributesW(to.c_str(), FILE_ATTRIBUTE_NORMAL);
        ExpectOnlyFiles(dst, {std::wstring(c.name) + ModeExt(mode)});
      }
    }
  }
}

// The file's bytes changed by edit, and its write time given back: only the bytes tell.
bool EditKeepingTime(const std::wstring& file, const std::function<void(std::string&)>& edit) {
  WIN32_FILE_ATTRIBUTE_DATA ad;
  // The old write time is read first so it can be put back after the rewrite, leaving the bytes as
  // the only sign of the edit.
  if (!GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &ad)) return false;
  std::string bytes = ReadBytes(file);
  edit(bytes);
  if (!WriteBytes(file, bytes)) return false;
  HANDLE h = CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // False when the file cannot be reopened or its time not set.
  const bool ok = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &ad.ftLastWriteTime);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  return ok;
}

// zlib's CRC-32 of the whole string, the value gzip trailers and zip headers hold.
uint32_t Crc32(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Other bytes with the same size and CRC-32: one byte at `at` changed, and the 4 bytes after it
// solved so that the CRC-32 stays (it is affine in the bits of the data).
std::string SameCrcOtherBytes(const std::string& data, size_t at) {
  std::string out = data;
  // Flipping bits of the byte at at makes the data differ; bytes at+1 to at+4 are then solved to
  // cancel the CRC change, so at + 4 must lie inside data.
  out[at] = static_cast<char>(out[at] ^ 0x55);
  const uint32_t base = Crc32(out);
  // An elimination basis of the CRC flips that the 32 bits after `at` make, by their highest bit.
  uint32_t vec[32] = {}, mask[32] = {};
  // Clears each bit of v that a basis vector leads, XORing the matching flip masks into m, so m
  // ends as the flips whose combined CRC change is the part of v removed.
  auto reduce = [&](uint32_t& v, uint32_t& m) {
    for (int b = 31; b >= 0; --b)
      if ((v >> b & 1) && vec[b]) {
        v ^= vec[b];
        m ^= mask[b];
      }
  };
  // For each of the 32 bits after the changed byte, the CRC change is the XOR of the CRCs with and
  // without that flip, the same whatever the other bytes are; reduced against the basis, a
  // non-zero rest joins it under its top bit.
  for (int k = 0; k < 32; ++k) {
    std::string s = out;
    s[at + 1 + k / 8] = static_cast<char>(s[at + 1 + k / 8] ^ (1 << (k % 8)));
    uint32_t v = Crc32(s) ^ base, m = 1u << k;
    reduce(v, m);
    if (v) {
      const int top = 31 - std::countl_zero(v);
      vec[top] = v;
      mask[top] = m;
    }
  }
  // The change needed to get back to the original CRC is expressed through the basis, and the
  // flips it selects are applied; if it does not reduce to zero the CRC stays off, which the
  // caller's check of Crc32 would show.
  uint32_t want = Crc32(data) ^ base, flips = 0;
  reduce(want, flips);
  for (int k = 0; k < 32; ++k)
    if (flips >> k & 1) out[at + 1 + k / 8] = static_cast<char>(out[at + 1 + k / 8] ^ (1 << (k % 8)));
  return out;
}

// Whether a copy still holds its source, in every mode, with the engine's own copy: its content
// decides, whatever the times say; each change of the source or the copy is judged on its own.
TEST(CopyEngine, CopyIsCurrentFindsEveryChangeOfTheSource) {
  // Each kind changes either the source or the copy, or removes the copy; Current says whether the
  // compare must still find the copy current.
  enum TChange { cNone, cSameBytesNewTime, cSameCrc, cLonger, cCopyDamaged, cCopyEndDamaged, cCopyCut, cGone };
  const struct {
    const char* Why;
    TChange Change;
    bool Current;
  } rows[] = {
      {"unchanged", cNone, true},
      {"the same bytes written again with a new time", cSameBytesNewTime, true},
      {"other bytes of the same size and CRC-32, the time kept", cSameCrc, false},
      {"longer, the time kept", cLonger, false},
      {"a byte of the copy's data damaged, its time kept", cCopyDamaged, false},
      {"the copy's last byte damaged, its time kept", cCopyEndDamaged, false},
      {"the copy cut short by 100 bytes, its time kept", cCopyCut, false},
      {"no copy", cGone, false},
  };
  const FILETIME day{0x12345600, 0x01D5A000};
  const std::string data = Pattern(100000, 7, true);
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipStored, TMode::ZipDeflate}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << ModeName(mode) << ": " << row.Why);
      TempDir src, dst;
      const std::wstring from = src / L"a.txt", to = dst / (std::wstring(L"a.txt") + ModeExt(mode));
      // The source gets a fixed write time, so a rewrite with a new time and an edit that keeps
      // the time can be told apart.
      HANDLE h = WriteBytes(from, data)
                     ? CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                     : INVALID_HANDLE_VALUE;
      const bool dated = h != INVALID_HANDLE_VALUE && SetFileTime(h, nullptr, nullptr, &day);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      if (!dated) {
        ADD_FAILURE() << "source not written";
        continue;
      }
      const TCopyOptions opt = kBase | ModeOptions(mode);
      const int32_t code = RunCopy(from, to, opt);
      EXPECT_EQ(code, 0);
      if (code != 0) continue;
      bool changed = true;
      switch (row.Change) {
        case cNone: break;
        // Identical bytes written again give a new write time but the same content, which must
        // still count as current.
        case cSameBytesNewTime: changed = WriteBytes(from, data); break;
        case cSameCrc: {
          // Byte 50000 changed and bytes 50001 to 50004 solved, so size and CRC-32 both match the
          // original.
          const std::string other = SameCrcOtherBytes(data, data.size() / 2);
          EXPECT_NE(other, data);
          EXPECT_EQ(Crc32(other), Crc32(data));
          changed = EditKeepingTime(from, [&](std::string& s) { s = other; });
          break;
        }
        case cLonger: changed = EditKeepingTime(from, [](std::string& s) { s += "x"; }); break;
        // Damage in the copy's middle or last byte, and a cut end, keep its time, so only reading
        // the archive can find them.
        case cCopyDamaged: changed = EditKeepingTime(to, [](std::string& s) { s[s.size() / 2] ^= 0x10; }); break;
        case cCopyEndDamaged: changed = EditKeepingTime(to, [](std::string& s) { s.back() ^= 0x01; }); break;
        case cCopyCut: changed = EditKeepingTime(to, [](std::string& s) { s.resize(s.size() - 100); }); break;
        case cGone: changed = DeleteFileW(to.c_str()) != FALSE; break;
      }
      if (!changed) {
        ADD_FAILURE() << "change not made";
        continue;
      }
      // CopyIsCurrent gets the same options as the copy, which tell it the format to read.
      EXPECT_EQ(CopyIsCurrent(from, to, opt), row.Current);
    }
  }
}

// A compare that met a write of the source is not "current", also where every byte it read matches
// the copy: the write comes while the last block is read, to a part already compared.
TEST(CopyEngine, CopyIsCurrentIsFalseAfterAWriteDuringTheLastRead) {
  const FILETIME dayBefore{0x12345600, 0x01D5A000};
  const std::string data = Pattern(5 << 19, 8, true);
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipStored, TMode::ZipDeflate}) {
    SCOPED_TRACE(ModeName(mode));
    TempDir src, dst;
    const std::wstring from = src / L"a.txt", to = dst / (std::wstring(L"a.txt") + ModeExt(mode));
    const TCopyOptions opt = kBase | ModeOptions(mode);
    // The source is copied and given a fixed past write time; the compare must call the copy
    // current before the write is added, or the mode is skipped.
    TFileHandle dated(WriteBytes(from, data) && RunCopy(from, to, opt) == 0
                          ? CreateFileW(from.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                          : INVALID_HANDLE_VALUE);
    if (!dated || !SetFileTime(dated.Get(), nullptr, nullptr, &dayBefore) || !CopyIsCurrent(from, to, opt)) {
      ADD_FAILURE() << "fixture not made";
      continue;
    }
    // The handle is closed before the compare runs.
    dated.Reset();
    bool met = false;
    // On the opening of the last block, once, a second writer puts 'X' over byte 0 while every
    // byte read so far still matches.
    TGuestReadStream::Watch() = [&](const TGuestReadStream::TBlock& block) {
      if (!block.Open || !block.Last || met) return;
      met = true;
      // Sharing read, write and delete lets the write go ahead while the compare holds the source
      // open.
      TFileHandle h(CreateFileW(from.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
      DWORD put = 0;
      EXPECT_TRUE(WriteFile(h.Get(), "X", 1, &put, nullptr));
    };
    const bool current = CopyIsCurrent(from, to, opt);
    // The watch is process-wide, so it is cleared before anything else reads.
    TGuestReadStream::Watch() = nullptr;
    EXPECT_TRUE(met) << "the last block was never read";
    EXPECT_FALSE(current);
  }
}

TEST(CopyEngine, RatioAndResetArchiveBit) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"a.txt", std::string(100000, 'x')));
  // 0x21 sets read-only and archive on the source.
  SetFileAttributesW((dir / L"a.txt").c_str(), 0x21);
  TWinCopyThread t(dir / L"a.txt", dir / L"a.txt.gz", CopyOptions({coCompress, coAttributes}), kBuf,
                   kPriorityNormal);
  t.Start(Pool());
  t.WaitFor();
  EXPECT_EQ(t.ErrorCode(), 0);
  // 100000 identical bytes must give a ratio strictly between 0 and 50, while a plain copy reports
  // exactly 1000.
  EXPECT_GT(t.Ratio(), 0);
  EXPECT_LT(t.Ratio(), 50);
  // coAttributes carries read-only and archive over to the .gz.
  EXPECT_EQ(GetFileAttributesW((dir / L"a.txt.gz").c_str()) & 0x21, 0x21u);
  SetFileAttributesW((dir / L"a.txt.gz").c_str(), 0x80);

  TWinCopyThread p(dir / L"a.txt", dir / L"b.txt", kBase, kBuf, kPriorityNormal);
  p.Start(Pool());
  p.WaitFor();
  EXPECT_EQ(p.ErrorCode(), 0);
  EXPECT_EQ(p.Ratio(), 1000);
  SetFileAttributesW((dir / L"b.txt").c_str(), 0x80);

  // Wine keeps the archive bit of every file, so the reset shows in the zip entry's attributes.
  TWinCopyThread z(dir / L"a.txt", dir / L"a.zip", CopyOptions({coZipCompress, coCompress, coResetArchive}), kBuf,
                   kPriorityNormal);
  z.Start(Pool());
  z.WaitFor();
  EXPECT_EQ(z.ErrorCode(), 0);
  const std::string zip = ReadBytes(dir / L"a.zip");
  const size_t central = zip.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  // Offset 38 of the central header holds the external attributes: 0x01 keeps the source's
  // read-only bit but not its archive bit.
  EXPECT_EQ(static_cast<unsigned char>(zip[central + 38]), 0x01);
  SetFileAttributesW((dir / L"a.txt").c_str(), 0x80);
}

TEST(CopyEngine, ReadOnlyDestinationIsReplacedWithOverwrite) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "new"));
  ASSERT_TRUE(WriteBytes(dir / L"d", "old contents"));
  SetFileAttributesW((dir / L"d").c_str(), FILE_ATTRIBUTE_READONLY);
  // kBase includes overwrite, which must get past the read-only attribute.
  EXPECT_EQ(RunCopy(dir / L"s", dir / L"d", kBase), 0);
  EXPECT_EQ(ReadBytes(dir / L"d"), "new");
  SetFileAttributesW((dir / L"d").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(CopyEngine, FaultsGiveTheirCodeAndKeepTheEarlierCopy) {
  TempDir dir;
  const std::wstring src = dir / L"src.txt", dst = dir / L"dst.txt";
  ASSERT_TRUE(WriteBytes(src, Pattern(50000, 1, false)));
  ASSERT_TRUE(WriteBytes(dst, "earlier copy"));
  std::wstring msg;

  // Source vanished.
  EXPECT_EQ(Text(RunCopy(dir / L"gone.txt", dst, kBase)), "Error - File not found (-> Copy)");
  // The operation in parentheses follows the mode: Copy for plain, Zip for a zip.
  EXPECT_EQ(Text(RunCopy(dir / L"gone.txt", dir / L"x.zip", kBase | ModeOptions(TMode::ZipDeflate))),
            "Error - File not found (-> Zip)");

  // Source locked by another writer without sharing.
  HANDLE lock = CreateFileW(src.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Text(RunCopy(src, dst, kBase, nullptr, &msg)), "Error - Could not open file (-> Copy)");
  // The system's message for the failed open is kept beside the code.
  EXPECT_FALSE(msg.empty());
  EXPECT_EQ(Text(RunCopy(src, dst + L".gz", kBase | ModeOptions(TMode::Gzip))), "Error - Could not open file (-> gzip)");
  CloseHandle(lock);

  // Destination folder missing; existing destination without overwrite.
  const std::string notCreated = "Error - Could not create file (-> Copy)";
  EXPECT_EQ(Text(RunCopy(src, dir / L"no\\such\\dst.txt", kBase)), notCreated);
  // Without coOverwrite the existing destination is not replaced, and the system error text comes
  // with it.
  EXPECT_EQ(Text(RunCopy(src, dst, CopyOptions({coAttributes}), nullptr, &msg)), notCreated);
  EXPECT_NE(msg.find(L"System error"), std::wstring::npos);
  // An empty destination name fails the same way.
  EXPECT_EQ(Text(RunCopy(src, L"", kBase)), notCreated);

  // None of the failures touched the earlier copy.
  EXPECT_EQ(ReadBytes(dst), "earlier copy");
  ExpectOnlyFiles(dir, {L"src.txt", L"dst.txt"});
}

// A destination that fails like a full disk after a number of bytes.
class TFullDiskStream : public THandleStream {
 public:
  TFullDiskStream(std::unique_ptr<THandleStream> inner, int64_t room, bool shortWrite)
      : THandleStream(INVALID_HANDLE_VALUE), FInner(std::move(inner)), FRoom(room), FShort(shortWrite) {}
  int64_t Write(const void* buffer, int64_t count) override {
    // A write that does not fit either throws the full-disk error or, with shortWrite, writes what
    // fits and returns the short count; once room is 0 each such write returns 0 without touching
    // the file.
    if (count > FRoom) {
      if (!FShort) throw EWriteFileStreamError(ERROR_DISK_FULL);
      count = FRoom;
    }
    FRoom -= count;
    return count ? FInner->Write(buffer, count) : 0;
  }
  int64_t Read(void* b, int64_t n) override { return FInner->Read(b, n); }
  int64_t Seek(int64_t o, TSeekOrigin s) override { return FInner->Seek(o, s); }
  int64_t Size() override { return FInner->Size(); }

 private:
  std::unique_ptr<THandleStream> FInner;
  int64_t FRoom;
  bool FShort;
};

TEST(CopyEngine, FullDiskInEveryPhase) {
  struct TCase {
    TMode mode;
    int64_t room;
    bool shortWrite;
  };
  // Incompressible 20000 bytes: the deflate data is ~20010 bytes, written when the stream ends. A full
  // disk is the full-disk error in every phase: header, data, end of the deflate data, trailer, directory.
  const TCase cases[] = {
      {TMode::Plain, 5000, false},      {TMode::Plain, 5000, true},       {TMode::Gzip, 10, false},
      {TMode::Gzip, 5000, false},       {TMode::Gzip, 5000, true},        {TMode::Gzip, 20030, false},
      {TMode::Gzip, 20050, false},      {TMode::ZipDeflate, 10, false},   {TMode::ZipDeflate, 5000, false},
      {TMode::ZipStored, 20060, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " room " << c.room << " short " << c.shortWrite);
    TempDir dir;
    const std::wstring src = dir / L"src.bin", dst = dir / (std::wstring(L"dst.bin") + ModeExt(c.mode));
    if (!WriteBytes(src, Pattern(20000, 7, false)) || !WriteBytes(dst, "earlier copy")) {
      ADD_FAILURE() << "files to copy not written";
      continue;
    }
    std::wstring msg;
    int32_t code = RunCopy(src, dst, kBase | ModeOptions(c.mode), [&](TWinCopyThread& t) {
      // Each destination stream the engine opens through the factory is wrapped with the case's
      // room.
      t.SetDestStreamFactory([&](const std::wstring& name, bool overwrite, uint32_t mode) {
        return std::make_unique<TFullDiskStream>(std::make_unique<TWriteFileStream>(name, overwrite, mode, 0), c.room,
                                                 c.shortWrite);
      });
    }, &msg);
    const char* op = c.mode == TMode::Plain ? "Copy" : c.mode == TMode::Gzip ? "gzip" : "Zip";
    // Thrown and short writes, in each phase, must both read as low disk space for the mode's
    // operation; the system message shows on failure.
    EXPECT_EQ(Text(code), std::string("Error - Low disk space (-> ") + op + ")") << std::string(msg.begin(), msg.end());
    // The failed copy leaves the earlier destination as it was and no temporary file.
    EXPECT_EQ(ReadBytes(dst), "earlier copy");
    ExpectOnlyFiles(dir, {L"src.bin", std::wstring(L"dst.bin") + ModeExt(c.mode)});
  }
}

TEST(CopyEngine, StopInTheMiddleRemovesThePartialCopy) {
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipDeflate}) {
    TempDir dir;
    const std::wstring src = dir / L"src.bin", dst = dir / (std::wstring(L"dst") + ModeExt(mode));
    if (!WriteBytes(src, Pattern(200000, 3, false)) || !WriteBytes(dst, "earlier copy")) {
      ADD_FAILURE() << "files to copy not written";
      continue;
    }
    int blocks = 0;
    // The progress callback reaches the thread through self, which setup fills in before the copy
    // starts.
    TWinCopyThread* self = nullptr;
    int32_t code = RunCopy(src, dst, kBase | ModeOptions(mode), [&](TWinCopyThread& t) {
      self = &t;
      t.SetOnProgress([&](TFileAction, int64_t count, bool) {
        // Only calls that moved data count; the third cancels.
        if (count > 0 && ++blocks == 3) self->CancelThread();
      });
    });
    // A user stop has its own number and no severity, unlike a failure.
    EXPECT_EQ(CopyErrorNumber(code), TCopyErrorNo::enTerminated);
    EXPECT_EQ(CopyErrorSeverity(code), TCopySeverity::csNone);
    // No progress arrives after the cancel.
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(ReadBytes(dst), "earlier copy");
    ExpectOnlyFiles(dir, {L"src.bin", std::wstring(L"dst") + ModeExt(mode)});
  }
}

TEST(CopyEngine, PauseHoldsTheCopyUntilResumed) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", Pattern(100000, 5, true)));
  TWinCopyThread t(dir / L"s", dir / L"d", kBase, kBuf, kPriorityNormal);
  // Paused before Start, so the worker must hold before writing anything.
  t.SetPaused(true);
  t.Start(Pool());
  Sleep(100);
  EXPECT_FALSE(t.Done());
  // After 100 ms the destination still does not exist.
  EXPECT_EQ(GetFileAttributesW((dir / L"d").c_str()), INVALID_FILE_ATTRIBUTES);
  t.SetPaused(false);
  t.WaitFor();
  EXPECT_EQ(t.ErrorCode(), 0);
  // Resuming finishes the same copy with the source's bytes.
  EXPECT_EQ(ReadBytes(dir / L"d"), ReadBytes(dir / L"s"));
}

// A source that grows while it is copied (here after the first of its blocks) is reported, not cut
// at the size seen at the start.
TEST(CopyEngine, SourceChangingDuringTheCopyIsReported) {
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipStored}) {
    TempDir dir;
    const std::wstring src = dir / L"grow.log", dst = dir / (std::wstring(L"copy") + ModeExt(mode));
    if (!WriteBytes(src, Pattern(3 << 20, 9, true))) {
      ADD_FAILURE() << "source not written";
      continue;
    }
    bool grown = false;
    std::wstring msg;
    int32_t code = RunCopy(
        src, dst, kBase | ModeOptions(mode),
        [&](TWinCopyThread& t) {
          t.SetOnProgress([&](TFileAction, int64_t count, bool) {
            // Only the first call with data appends, 4 bytes, once.
            if (count > 0 && !grown) {
              grown = true;
              // FILE_APPEND_DATA with read and write sharing lets the append through while the
              // engine has the source open.
              HANDLE h = CreateFileW(src.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
              DWORD put;
              WriteFile(h, "more", 4, &put, nullptr);
              CloseHandle(h);
            }
          });
        },
        &msg);
    // The first 32 characters are the fixed part of the read error text.
    EXPECT_EQ(Text(code).substr(0, 32), "Error - Could not read from file") << static_cast<int>(mode);
    EXPECT_FALSE(msg.empty());
    // No destination appears, not even a shortened one.
    EXPECT_EQ(GetFileAttributesW(dst.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// Large compressed copies: blocks deflated on several threads, joined into one deflate stream. Small
// blocks here, so that the cases sit around the block size, the 32 KiB dictionary and the threshold.
constexpr TDeflateBlocks kBlocks{50000, 10000, 3};

TEST(CopyEngine, LargeCompressedCopiesDeflateBlocksOnSeveralThreads) {
  // From the counts below, kBlocks has a MinSize of 50000 and a BlockSize of 10000.
  const size_t b = kBlocks.BlockSize, min = static_cast<size_t>(kBlocks.MinSize);
  // Sizes below and at the threshold, exact and one-past multiples of the block, just under 8
  // blocks, 40000 bytes plus three 32 KiB dictionary windows, and 300000.
  const size_t sizes[] = {0, min - 1, min, 5 * b, 5 * b + 1, 8 * b - 1, 40000 + 3 * 32768, 300000};
  for (TMode mode : {TMode::Gzip, TMode::ZipDeflate}) {
    for (size_t size : sizes) {
      for (bool verify : {false, true}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " size " << size << " verify " << verify);
        TempDir dir;
        const std::wstring from = dir / L"src.dat", to = dir / (std::wstring(L"dst") + ModeExt(mode));
        const std::string data = Pattern(size, static_cast<unsigned>(size), size % 2 == 0);
        if (!WriteBytes(from, data)) {
          ADD_FAILURE() << "source not written";
          continue;
        }
        int progress = 0;
        TWinCopyThread t(from, to, kBase | ModeOptions(mode) | (verify ? CopyOptions({coVerify}) : 0), kBuf,
                         kPriorityNormal);
        t.SetDeflateBlocks(kBlocks);
        t.SetOnProgress([&](TFileAction a, int64_t count, bool) {
          // Only compress-phase calls that moved data count.
          if (a == TFileAction::acCompress && count > 0) ++progress;
        });
        t.Start(Pool());
        t.WaitFor();
        EXPECT_EQ(t.ErrorCode(), 0) << std::string(t.SysErrorMsg().begin(), t.SysErrorMsg().end());
        if (t.ErrorCode() != 0) continue;
        EXPECT_EQ(Unpack(mode, to), data);
        // The CRC the thread reports must equal zlib's over the source.
        EXPECT_EQ(t.Crc(), crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(size)));
        EXPECT_EQ(t.Result().SourceBytes, static_cast<int64_t>(size));
        // One progress call per block above the threshold (a file of whole blocks ends with an empty one).
        if (size >= min) {
          // 50000 bytes give 6 calls, five blocks and an empty one; 300000 give 31. Below the
          // threshold calls are not counted.
          EXPECT_EQ(progress, static_cast<int>(size / b + 1));
        }
        ExpectOnlyFiles(dir, {L"src.dat", std::wstring(L"dst") + ModeExt(mode)});
      }
    }
  }
}

// Repetitive files compress so well that inflate can fill the whole read buffer from the last input
// bytes; the end marker still has to be read then. Sizes around the watchdog's 512 KiB buffer, on
// the one-thread and the block path, each verified (which inflates it and checks its CRC and size).
TEST(CopyEngine, RepetitiveFilesVerifyAtTheProgramsBufferSize) {
  // 512 KiB, the buffer size the watchdog itself uses.
  constexpr uint32_t kProgramBuf = 0x80000;
  struct TContent {
    const char* what;
    std::function<std::string(size_t)> make;
    std::vector<size_t> sizes;
  };
  // Zeros at sizes 100 or 1 to 3 bytes past multiples of 512 KiB up to 3 MiB, letters and blanks
  // past 1 and 1.5 MiB, random and text data as controls.
  const TContent contents[] = {
      {"zeros", [](size_t n) { return std::string(n, '\0'); },
       {524388, 1048676, 1572865, 1572866, 1572867, 1572964, 2097153, 2097154, 2097155, 2621441, 2621442, 2621443,
        3145729, 3145730, 3145731}},
      {"A", [](size_t n) { return std::string(n, 'A'); }, {1048577, 1572865}},
      {"blanks", [](size_t n) { return std::string(n, ' '); }, {1048577, 1572865}},
      {"random", [](size_t n) { return Pattern(n, 7, false); }, {1572865}},
      {"text", [](size_t n) { return Pattern(n, 8, true); }, {1048577}},
  };
  // The default settings for the one-thread path, and a block path with no minimum and 128 KiB
  // blocks.
  const TDeflateBlocks oneThread{}, blocks{0, 128 << 10, 3};
  TempDir dir;
  const std::wstring from = dir / L"src.dat";
  for (const auto& c : contents) {
    for (size_t size : c.sizes) {
      const std::string data = c.make(size);
      if (!WriteBytes(from, data)) {
        ADD_FAILURE() << c.what << " " << size << ": source not written";
        continue;
      }
      for (TMode mode : {TMode::Gzip, TMode::ZipDeflate}) {
        for (const TDeflateBlocks* path : {&oneThread, &blocks}) {
          SCOPED_TRACE(testing::Message() << c.what << " size " << size << " mode " << static_cast<int>(mode)
                                          << (path == &blocks ? " blocks" : " one thread"));
          const std::wstring to = dir / (std::wstring(L"dst") + ModeExt(mode));
          TWinCopyThread t(from, to, kBase | ModeOptions(mode) | CopyOptions({coVerify}), kProgramBuf,
                           kPriorityNormal);
          t.SetDeflateBlocks(*path);
          // RunHere copies on this thread, so the result is known on return.
          t.RunHere(Pool());
          EXPECT_EQ(t.ErrorCode(), 0) << Text(t.ErrorCode()) << ": "
                                      << std::string(t.SysErrorMsg().begin(), t.SysErrorMsg().end());
        }
      }
    }
  }
}

TEST(CopyEngine, LargeCompressedCopyStopsAndPausesPerBlock) {
  for (TMode mode : {TMode::Gzip, TMode::ZipDeflate}) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    const std::wstring src = dir / L"src.bin", dst = dir / (std::wstring(L"dst") + ModeExt(mode));
    const std::string data = Pattern(400000, 4, true);
    if (!WriteBytes(src, data) || !WriteBytes(dst, "earlier copy")) {
      ADD_FAILURE() << "files to copy not written";
      continue;
    }
    // Paused at the third block: nothing more is written until resumed.
    {
      // Atomic because the copy's thread counts while the test thread reads.
      std::atomic<int> blocks{0};
      TWinCopyThread t(src, dst, kBase | ModeOptions(mode), kBuf, kPriorityNormal);
      t.SetDeflateBlocks(kBlocks);
      t.SetOnProgress([&](TFileAction, int64_t count, bool) {
        // Pausing from inside the callback holds the copy after its third block.
        if (count > 0 && ++blocks == 3) t.SetPaused(true);
      });
      t.Start(Pool());
      // Waits up to 30 s for the pause to take hold.
      for (int i = 0; i < 3000 && !t.Paused(); ++i) Sleep(10);
      EXPECT_TRUE(t.Paused());
      Sleep(200);
      EXPECT_FALSE(t.Done());
      EXPECT_EQ(blocks, 3);
      t.SetPaused(false);
      t.WaitFor();
      EXPECT_EQ(t.ErrorCode(), 0);
      // 400000 bytes in 10000-byte blocks: 40 blocks plus the empty closing one, 41 calls in all.
      EXPECT_EQ(blocks, 41);
      EXPECT_EQ(Unpack(mode, dst), data);
    }
    // Stopped at the third block: ended there, the earlier copy kept.
    if (!WriteBytes(dst, "earlier copy")) {
      ADD_FAILURE() << "earlier copy not written";
      continue;
    }
    int blocks = 0;
    TWinCopyThread* self = nullptr;
    int32_t code = RunCopy(src, dst, kBase | ModeOptions(mode), [&](TWinCopyThread& t) {
      self = &t;
      t.SetDeflateBlocks(kBlocks);
      t.SetOnProgress([&](TFileAction, int64_t count, bool) {
        if (count > 0 && ++blocks == 3) self->CancelThread();
      });
    });
    EXPECT_EQ(CopyErrorNumber(code), TCopyErrorNo::enTerminated);
    EXPECT_EQ(blocks, 3);
    EXPECT_EQ(ReadBytes(dst), "earlier copy");
    ExpectOnlyFiles(dir, {L"src.bin", std::wstring(L"dst") + ModeExt(mode)});
  }
}

// A source whose reads fail after a number of bytes.
class TFailingSource : public THandleStream {
 public:
  TFailingSource(HANDLE h, int64_t room) : THandleStream(h), FRoom(room) {}
  int64_t Read(void* buffer, int64_t count) override {
    // A read that would cross the limit fails whole with a CRC error, even when some room is left.
    if (count > FRoom) throw EReadFileStreamError(ERROR_CRC);
    FRoom -= count;
    return THandleStream::Read(buffer, count);
  }

 private:
  int64_t FRoom;
};

TEST(CopyEngine, ReadErrorInTheMiddleKeepsTheEarlierCopy) {
  for (TMode mode : {TMode::Plain, TMode::Gzip, TMode::ZipDeflate}) {
    for (bool blocks : {false, true}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " blocks " << blocks);
      TempDir dir;
      const std::wstring src = dir / L"src.bin", dst = dir / (std::wstring(L"dst") + ModeExt(mode));
      if (!WriteBytes(src, Pattern(300000, 6, true)) || !WriteBytes(dst, "earlier copy")) {
        ADD_FAILURE() << "files to copy not written";
        continue;
      }
      std::wstring msg;
      int32_t code = RunCopy(src, dst, kBase | ModeOptions(mode), [&](TWinCopyThread& t) {
        if (blocks) t.SetDeflateBlocks(kBlocks);
        t.SetSourceStreamFactory([](const std::wstring& name) {
          HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
          // Each source the engine opens fails after 150000 of its 300000 bytes.
          return std::make_unique<TFailingSource>(h, 150000);
        });
      }, &msg);
      EXPECT_EQ(Text(code).substr(0, 32), "Error - Could not read from file");
      // ERROR_CRC is 23, so the message carries 0x00000017.
      EXPECT_NE(msg.find(L"0x00000017"), std::wstring::npos) << std::string(msg.begin(), msg.end());
      EXPECT_EQ(ReadBytes(dst), "earlier copy");
      ExpectOnlyFiles(dir, {L"src.bin", std::wstring(L"dst") + ModeExt(mode)});
    }
  }
}

TEST(CopyEngine, FullDiskInLargeCompressedCopies) {
  // 300000 incompressible bytes in blocks of 10000: header, data and the last block.
  for (TMode mode : {TMode::Gzip, TMode::ZipDeflate}) {
    for (int64_t room : {10, 100000, 300020}) {
      SCOPED_TRACE(testing::Message() << static_cast<int>(mode) << " room " << room);
      TempDir dir;
      const std::wstring src = dir / L"src.bin", dst = dir / (std::wstring(L"dst") + ModeExt(mode));
      if (!WriteBytes(src, Pattern(300000, 8, false)) || !WriteBytes(dst, "earlier copy")) {
        ADD_FAILURE() << "files to copy not written";
        continue;
      }
      int32_t code = RunCopy(src, dst, kBase | ModeOptions(mode), [&](TWinCopyThread& t) {
        t.SetDeflateBlocks(kBlocks);
        t.SetDestStreamFactory([&](const std::wstring& name, bool overwrite, uint32_t m) {
          return std::make_unique<TFullDiskStream>(std::make_unique<TWriteFileStream>(name, overwrite, m, 0), room,
                                                   false);
        });
      });
      // Only the fixed prefix is checked; the operation after it follows the mode.
      EXPECT_EQ(Text(code).substr(0, 27), "Error - Low disk space (-> ");
      EXPECT_EQ(ReadBytes(dst), "earlier copy");
      ExpectOnlyFiles(dir, {L"src.bin", std::wstring(L"dst") + ModeExt(mode)});
    }
  }
}

TEST(CopyEngine, FreeProcessorsStaysWithinTheMachine) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  for (int i = 0; i < 2; ++i) {
    // Asked twice, each answer between 1 and the machine's processor count.
    const unsigned n = FreeProcessors();
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, si.dwNumberOfProcessors);
  }
}

// Reaches the engine's protected verification members through a subclass; the probe is never
// started, so its base's names are not copied.
class TVerifyProbe : public TWinCopyThread {
 public:
  TVerifyProbe() : TWinCopyThread(L"a", L"b", 0, kBuf, kPriorityNormal) {}
  int32_t Open(const std::wstring& name) {
    int32_t r = OpenForVerify(name);
    // Dropping the opened stream closes the file again, so the next call starts with no handle.
    sDest.reset();
    return r;
  }
  const std::wstring& Message() const { return FSysErrMsg; }
  // Verifies an archive as the engine verifies its own copy of data with this CRC and size.
  int32_t Verify(TMode mode, const std::wstring& name, const std::string& data) {
    // Sets the state the engine has after writing a copy: the file to read, the expected CRC and
    // size, and that the CRC must be checked; the name is cleared again afterwards.
    TempNameXL = name;
    FCrc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    UTotal = static_cast<int64_t>(data.size());
    FNeedCrc = true;
    int32_t r = mode == TMode::Gzip ? VerifyGzFile() : VerifyZipFile();
    TempNameXL.clear();
    return r;
  }
};

TEST(CopyEngine, VerificationRetriesOpeningALockedCopyUntilStopped) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"v", "x"));
  // Read access without sharing makes every verification open fail.
  HANDLE lock = CreateFileW((dir / L"v").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  TVerifyProbe probe;
  probe.VerifyDelay = 1;  // 40 ms per try
  EXPECT_EQ(Text(probe.Open(dir / L"v")), "Error - Could not open destination file for verification");
  // The message ends with the time spent retrying.
  EXPECT_TRUE(probe.Message().ends_with(L" (1000ms)"));
  // A stop ends the retries at once, even with a long delay.
  probe.VerifyDelay = 3600;
  // With a stop already asked for, the retries end at once with the user-stop text.
  probe.CancelThread();
  EXPECT_EQ(Text(probe.Open(dir / L"v")), "Terminated by user");
  CloseHandle(lock);
  // With the lock gone the open succeeds at the first try, stop or not.
  EXPECT_EQ(probe.Open(dir / L"v"), 0);
}

// Raw deflate of data in one call with the given flush; the output buffer is 1024 bytes larger
// than the input so one call is enough. Z_SYNC_FLUSH leaves the stream without a final block.
std::string RawDeflate(const std::string& data, int flush) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(data.size() + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes v as n little-endian bytes at at, the inverse of Le.
void PutLe(std::string& s, size_t at, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

// Damaged copies that gzip -t and unzip -t reject fail the verification too.
TEST(CopyEngine, VerificationRejectsDamagedArchives) {
  TempDir dir;
  const std::string data = Pattern(30000, 11, true);
  ASSERT_TRUE(WriteBytes(dir / L"src.txt", data));
  ASSERT_EQ(RunCopy(dir / L"src.txt", dir / L"good.gz", kBase | ModeOptions(TMode::Gzip)), 0);
  ASSERT_EQ(RunCopy(dir / L"src.txt", dir / L"good.zip", kBase | ModeOptions(TMode::ZipDeflate)), 0);
  const std::string gz = ReadBytes(dir / L"good.gz"), zip = ReadBytes(dir / L"good.zip");
  // The gzip header carries the source's name, so the data starts after "src.txt" and its zero.
  const size_t gzData = gz.find("src.txt") + 8;  // after the name and its zero
  const size_t central = zip.find("PK\x01\x02"), end = zip.find("PK\x05\x06");
  ASSERT_NE(central, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Deflate data whose last block is not final, in place of the real data.
  const std::string open = RawDeflate(data, Z_SYNC_FLUSH);

  struct TCase {
    const char* what;
    TMode mode;
    std::function<std::string()> damage;
  };
  const TCase cases[] = {
      {"gzip as written", TMode::Gzip, [&] { return gz; }},
      {"gzip: last block not final", TMode::Gzip,
       [&] {
         // The header and the original 8-byte trailer are kept, so CRC and size still match and
         // only the missing final block is wrong; offset 16 is the extra field's compressed size.
         std::string s = gz.substr(0, gzData) + open + gz.substr(gz.size() - 8);
         PutLe(s, 16, open.size(), 8);
         return s;
       }},
      {"gzip: no trailer", TMode::Gzip, [&] { return gz.substr(0, gz.size() - 8); }},
      {"gzip: wrong trailer CRC", TMode::Gzip, [&] { std::string s = gz; s[s.size() - 8] ^= 1; return s; }},
      {"gzip: wrong trailer size", TMode::Gzip, [&] { std::string s = gz; s[s.size() - 4] ^= 1; return s; }},
      {"gzip: method 7", TMode::Gzip, [&] { std::string s = gz; s[2] = 7; return s; }},
      {"gzip: bytes after the trailer", TMode::Gzip, [&] { return gz + "junk"; }},
      {"zip as written", TMode::ZipDeflate, [&] { return zip; }},
      {"zip: no central directory", TMode::ZipDeflate, [&] { return zip.substr(0, central); }},
      {"zip: no end record", TMode::ZipDeflate, [&] { return zip.substr(0, end); }},
      {"zip: central method differs", TMode::ZipDeflate, [&] { std::string s = zip; s[central + 10] = 0; return s; }},
      {"zip: central CRC differs", TMode::ZipDeflate, [&] { std::string s = zip; s[central + 16] ^= 1; return s; }},
      {"zip: central size differs", TMode::ZipDeflate, [&] { std::string s = zip; s[central + 24] ^= 1; return s; }},
      {"zip: central name differs", TMode::ZipDeflate, [&] { std::string s = zip; s[central + 46] = 'S'; return s; }},
      {"zip: end record offset wrong", TMode::ZipDeflate, [&] { std::string s = zip; s[end + 16] ^= 1; return s; }},
      {"zip: local method 9", TMode::ZipDeflate, [&] { std::string s = zip; s[8] = 9; s[central + 10] = 9; return s; }},
      {"zip: last block not final", TMode::ZipDeflate,
       [&] {
         // A 30-byte local header plus the 7-byte name "src.txt".
         const size_t name = 30 + 7;
         std::string local = zip.substr(0, name);
         // The local size at 18, the central size at 20 and the end record's directory offset are
         // all set to fit the new data, leaving only the non-final block to find.
         PutLe(local, 18, open.size(), 4);
         std::string dir = zip.substr(central);
         PutLe(dir, 20, open.size(), 4);
         PutLe(dir, dir.size() - 22 + 16, name + open.size(), 4);
         return local + open + dir;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring file = dir / L"damaged";
    if (!WriteBytes(file, c.damage())) {
      ADD_FAILURE() << "not written";
      continue;
    }
    TVerifyProbe probe;
    const int32_t r = probe.Verify(c.mode, file, data);
    // Only the two untouched archives must pass; every other case must give a failure code.
    if (std::string(c.what).ends_with("as written"))
      EXPECT_EQ(r, 0);
    else
      EXPECT_TRUE(IsCopyFailure(r)) << Text(r);
  }
}

// Waits for a copy that must end; a stranded one fails the test instead of hanging it.
bool EndsWithin(const TCopyThread& t, int seconds) {
  // A 64-bit tick count, so the deadline holds across the 32-bit count's wraparound.
  for (ULONGLONG until = GetTickCount64() + seconds * 1000ull; !t.Done();) {
    if (GetTickCount64() > until) return false;
    Sleep(1);
  }
  return true;
}

// A worker that has just ended its job must not take the job counted for an idle one and leave
// a later job without a worker: jobs queued one at a time, with pauses longer than the idle
// time-out between them, all run.
TEST(CopyPool, JobsQueuedOneAtATimeAfterIdleTimeOutsAllRun) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", Pattern(5000, 2, true)));
  // Two workers at most, each ending after 20 ms idle.
  TCopyPool pool(2, std::chrono::milliseconds(20));
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // Two copies at once, then one: the second worker ends idle while the first goes on.
    std::vector<std::unique_ptr<TWinCopyThread>> copies;
    // Every third round starts two copies, the others one.
    for (int k = 0; k < (i % 3 == 0 ? 2 : 1); ++k) {
      copies.push_back(std::make_unique<TWinCopyThread>(dir / L"s", dir / (L"d" + std::to_wstring(k)), kBase, kBuf,
                                                        kPriorityNormal));
      copies.back()->Start(pool);
    }
    for (auto& c : copies) {
      // A copy left without a worker fails here after 20 s instead of hanging the run.
      ASSERT_TRUE(EndsWithin(*c, 20));
      EXPECT_EQ(c->ErrorCode(), 0);
    }
    // Longer than the idle time-out: the workers end.
    while (pool.WorkerCount() > 0) Sleep(1);
  }
}

TEST(CopyPool, WorkerLimitHoldsAndEndingThePoolStopsEveryCopy) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", Pattern(100000, 3, false)));
  std::vector<std::unique_ptr<TWinCopyThread>> copies;
  {
    TCopyPool pool(2);
    for (int i = 0; i < 5; ++i) {
      copies.push_back(std::make_unique<TWinCopyThread>(dir / L"s", dir / (L"d" + std::to_wstring(i)), kBase, kBuf,
                                                        kPriorityNormal));
      // Paused copies hold their workers: the others wait in the queue.
      copies.back()->SetPaused(true);
      copies.back()->Start(pool);
    }
    // Two paused copies hold both workers while the other three stay queued.
    EXPECT_EQ(pool.WorkerCount(), 2u);
  }
  // Ending the pool stopped every copy, running or queued, as a user stop, and left no files.
  for (auto& c : copies) {
    EXPECT_TRUE(c->Done());
    EXPECT_EQ(Text(c->ErrorCode()), "Terminated by user (-> Copy)");
  }
  ExpectOnlyFiles(dir, {L"s"});
}

TEST(CopyPool, AnExceptionInAJobIsKeptInItsResult) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "data"));
  TWinCopyThread t(dir / L"s", dir / L"d.gz", kBase | ModeOptions(TMode::Gzip), kBuf, kPriorityNormal);
  t.SetOnProgress([](TFileAction, int64_t count, bool) {
    if (count > 0) throw std::runtime_error("progress failed");
  });
  t.Start(Pool());
  t.WaitFor();
  const TCopyResult& r = t.Result();
  // The exception becomes a failure of the gzip operation with its message as the system text, and
  // the partial copy is removed.
  EXPECT_TRUE(IsCopyFailure(r.ErrorCode));
  EXPECT_EQ(CopyErrorOperation(r.ErrorCode), TCopyOperation::opGzip);
  EXPECT_EQ(r.SysErrorMsg, L"progress failed");
  ExpectOnlyFiles(dir, {L"s"});

  // A bare job that throws reaches the pool's error handler once.
  TCopyPool pool(1);
  std::atomic<int> reported{0};
  std::atomic<bool> ran{false};
  pool.OnJobError = [&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::runtime_error& x) {
      if (std::string(x.what()) == "job failed") ++reported;
    }
  };
  // With one worker the check relies on the throwing job being handled before the next sets ran.
  pool.Submit([](std::stop_token) { throw std::runtime_error("job failed"); });
  pool.Submit([&](std::stop_token) { ran = true; });
  while (!ran) Sleep(1);
  EXPECT_EQ(reported, 1);
}

TEST(CopyPool, LeftoverTemporaryCopiesAreRemovedAtTheNextCopy) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "new"));
  // A stale temporary copy in the engine's temporary folder.
  ASSERT_TRUE(CreateDirectoryW((dir / L"~hvcopy.tmp").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(dir / L"~hvcopy.tmp\\~hv00010002.tmp", "half a copy"));
  {
    TCopyPool pool(1);
    TWinCopyThread t(dir / L"s", dir / L"d", kBase, kBuf, kPriorityNormal);
    t.Start(pool);
    t.WaitFor();
    EXPECT_EQ(t.ErrorCode(), 0);
    // The next copy into the folder removed it.
    ExpectOnlyFiles(dir, {L"s", L"d"});
  }
  // The pool removes its empty temporary folder when it ends.
  EXPECT_EQ(GetFileAttributesW((dir / L"~hvcopy.tmp").c_str()), INVALID_FILE_ATTRIBUTES);
}

// The temporary copy's name is longer than the destination's: near the classic path limit it still works.
TEST(CopyEngine, DestinationNearThePathLimit) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "near the limit"));
  // The folder path comes to 233 characters and the destination to 239, below the 248 allowed for
  // folders yet near the classic path limit.
  const std::wstring folder = dir / std::wstring(232 - dir.Path().size(), L'f');
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const std::wstring dst = folder + L"\\d.txt";
  ASSERT_LT(dst.size(), 248u);
  for (TMode mode : {TMode::Plain, TMode::Gzip}) {
    EXPECT_EQ(RunCopy(dir / L"s", dst, kBase | ModeOptions(mode)), 0);
    EXPECT_EQ(Unpack(mode, dst), "near the limit");
  }
}

// The finished copy gets its name through its open handle: every form a destination can be given in
// names the same file as the system's own rename would.
TEST(CopyEngine, DestinationNamesInEveryForm) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "named"));
  ASSERT_TRUE(CreateDirectoryW((dir / L"sub").c_str(), nullptr));
  std::wstring deep = dir / std::wstring(120, L'a');
  ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  deep += L"\\" + std::wstring(120, L'b');
  ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  // Relative destinations resolve against the current folder, set to dir here and restored at the
  // end.
  ASSERT_TRUE(SetCurrentDirectoryW(dir.Path().c_str()));
  struct TCase {
    std::wstring given, lands;
  };
  const TCase cases[] = {
      {L"rel.txt", dir / L"rel.txt"},
      {L"sub\\..\\dots.txt", dir / L"dots.txt"},
      {dir.Path() + L"/sub/slash.txt", dir / L"sub\\slash.txt"},
      {deep + L"\\beyond the path limit.txt", deep + L"\\beyond the path limit.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << WideToUtf8(c.given));
    // Each form is copied twice, the second time over the file the first made.
    for (int round = 0; round < 2; ++round) EXPECT_EQ(RunCopy(dir / L"s", c.given, kBase), 0);
    EXPECT_EQ(ReadBytes(L"\\\\?\\" + c.lands), "named");
  }
  SetCurrentDirectoryW(cwd);
  // Neither destination folder keeps a temporary file.
  EXPECT_TRUE(Entries(dir / L"~hvcopy.tmp", false).empty());
  EXPECT_TRUE(Entries(L"\\\\?\\" + deep + L"\\~hvcopy.tmp", false).empty());
  // Beyond the path limit the folders go by hand.
  DeleteFileW((L"\\\\?\\" + cases[3].lands).c_str());
  RemoveDirectoryW((L"\\\\?\\" + deep + L"\\~hvcopy.tmp").c_str());
  RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
}

// A copy run on its owner's thread: done on return, progress on that thread when there is no UI.
TEST(CopyEngine, RunHereCopiesOnTheCallingThread) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", Pattern(3 * kBuf, 5, true)));
  TCopyPool pool(1);
  std::vector<DWORD> threads;
  TWinCopyThread t(dir / L"s", dir / L"d.gz", kBase | ModeOptions(TMode::Gzip), kBuf, kPriorityNormal);
  t.SetOnProgress([&](TFileAction, int64_t, bool) { threads.push_back(GetCurrentThreadId()); });
  t.RunHere(pool);
  EXPECT_TRUE(t.Done());
  EXPECT_EQ(t.ErrorCode(), 0);
  EXPECT_EQ(Unpack(TMode::Gzip, dir / L"d.gz"), Pattern(3 * kBuf, 5, true));
  // RunHere used no pool worker.
  EXPECT_EQ(pool.WorkerCount(), 0u);
  ASSERT_FALSE(threads.empty());
  // Every progress call ran on the test's own thread.
  for (DWORD id : threads) EXPECT_EQ(id, GetCurrentThreadId());
  TWinCopyThread gone(dir / L"gone", dir / L"x", kBase, kBuf, kPriorityNormal);
  gone.RunHere(pool);
  EXPECT_EQ(Text(gone.ErrorCode()), "Error - File not found (-> Copy)");
}

// The engine leaves marshalling to its owner: with a UI thread that pumps no messages the copy
// still ends, its progress reported on the copy's own thread.
TEST(CopyEngine, ProgressRunsOnTheCopysThread) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", Pattern(5 * kBuf, 4, true)));
  // This thread becomes the SyncCall thread but never pumps messages; the copy must end anyway.
  InitSyncCall();
  std::vector<DWORD> threads;
  TWinCopyThread t(dir / L"s", dir / L"d", kBase, kBuf, kPriorityNormal);
  t.SetOnProgress([&](TFileAction, int64_t, bool) { threads.push_back(GetCurrentThreadId()); });
  t.Start(Pool());
  const DWORD start = GetTickCount();
  while (!t.Done() && GetTickCount() - start < 30000) Sleep(20);
  const bool done = t.Done();
  // Ended before asserting, so a failed assert does not leave SyncCall set up.
  DoneSyncCall();
  ASSERT_TRUE(done);
  EXPECT_EQ(t.ErrorCode(), 0);
  ASSERT_FALSE(threads.empty());
  // Every progress call ran on another thread.
  for (DWORD id : threads) EXPECT_NE(id, GetCurrentThreadId());
}

TEST(CopyEngine, FutureTimesAreClampedOnlyWithCheckTime) {
  TempDir dir;
  ASSERT_TRUE(WriteBytes(dir / L"s", "t"));
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER future{{now.dwLowDateTime, now.dwHighDateTime}};
  // 3 days in FILETIME's 100-ns units: 3 × 86400 s × 10^7.
  future.QuadPart += 3ULL * 86400 * 10000000;
  FILETIME ft{future.LowPart, future.HighPart};
  HANDLE h = CreateFileW((dir / L"s").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  for (bool check : {false, true}) {
    const std::wstring d = dir / (check ? L"checked" : L"unchecked");
    const int32_t code = RunCopy(dir / L"s", d, kBase | (check ? CopyOptions({coCheckTime}) : 0));
    EXPECT_EQ(code, 0) << check;
    WIN32_FILE_ATTRIBUTE_DATA ad;
    if (code != 0 || !GetFileAttributesExW(d.c_str(), GetFileExInfoStandard, &ad)) continue;
    ULARGE_INTEGER got{{ad.ftLastWriteTime.dwLowDateTime, ad.ftLastWriteTime.dwHighDateTime}};
    // With coCheckTime the time must come out more than a day before the future value; without it,
    // the future time is kept exactly.
    if (check)
      EXPECT_LT(got.QuadPart, future.QuadPart - 86400ULL * 10000000);
    else
      EXPECT_EQ(got.QuadPart, future.QuadPart);
  }
}

TEST(CopyEngine, ErrorCodesReadAsLogText) {
  // A raw code reads as its log text, operation included.
  EXPECT_EQ(FormatCopyError(0x1107, L"", L""), L"Error - Low disk space (-> Copy)");
}

}  // namespace
