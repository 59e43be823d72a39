// HvWatchdog as a process: started hidden in the tray with "/force", it copies the files changed in
// watched fixture folders as plain, .gz and .zip copies with versions, runs on "HvWatchdogForce",
// writes its daily log and shows itself from the tray icon.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>

#include "base/settings/IniFileUtils.h"
#include "base/text/StringUtils.h"
#include "support/TestSupport.h"
#include "support/TestWindows.h"
#include "winui/Handles.h"

namespace {

using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::TSettingsKey;
using hvtest::WriteBytes;

std::wstring WindowText(HWND wnd) {
  wchar_t text[256] = L"";
  GetWindowTextW(wnd, text, 256);
  return text;
}

// A form of the watchdog whose caption holds the given text. A form gets its caption only after its
// window exists, so a form found without one may be any of them.
HWND WaitForForm(DWORD pid, bool visibleOnly, HWND skip, const std::wstring& caption) {
  return hvtest::WaitForProcessWindow(pid, L"HvForm", visibleOnly, skip, [&caption](HWND wnd) {
    return WindowText(wnd).find(caption) != std::wstring::npos;
  });
}

bool WaitFor(const std::function<bool()>& done, int seconds = 60) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    Sleep(50);
  }
  return done();
}

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A child of the window, at any depth, that shows the text.
bool HasChildText(HWND wnd, const std::wstring& text) {
  struct TSeek {
    const std::wstring& Text;
    bool Found = false;
  } seek{text};
  EnumChildWindows(
      wnd,
      [](HWND child, LPARAM lp) -> BOOL {
        auto* s = reinterpret_cast<TSeek*>(lp);
        s->Found = WindowText(child) == s->Text;
        return !s->Found;
      },
      reinterpret_cast<LPARAM>(&seek));
  return seek.Found;
}

BOOL CALLBACK ClickButton(HWND wnd, LPARAM lp) {
  wchar_t text[64];
  GetWindowTextW(wnd, text, 64);
  if (lstrcmpW(text, reinterpret_cast<const wchar_t*>(lp)) == 0) {
    PostMessageW(wnd, BM_CLICK, 0, 0);
    return FALSE;
  }
  return TRUE;
}

TEST(WatchdogTest, MonitorsCopiesWithVersionsRunsOnRequestAndShowsFromTheTray) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings", logs = tmp / L"logs";
  CreateDirectoryW(settings.c_str(), nullptr);
  CreateDirectoryW(logs.c_str(), nullptr);
  {
    auto main = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\Harvane.ini", true);
    main.WriteString(L"Config", L"ProtDir", logs);
    main.UpdateFile();
  }
  const wchar_t* modes[] = {L"plain", L"gzip", L"zip"};
  const wchar_t* suffix[] = {L"", L".gz", L".zip"};
  std::wstring src[3], dest[3];
  auto ini = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\HvWatchdog.ini", true);
  ini.WriteString(L"Config", L"Interval", L"5");
  ini.WriteString(L"Config", L"WriteLog", L"1");
  ini.WriteString(L"Config", L"Count", L"3");
  for (int i = 0; i < 3; ++i) {
    src[i] = tmp / (std::wstring(L"src-") + modes[i]);
    dest[i] = tmp / (std::wstring(L"dest-") + modes[i]);
    CreateDirectoryW(src[i].c_str(), nullptr);
    CreateDirectoryW(dest[i].c_str(), nullptr);
    const std::wstring job = tmp / (std::wstring(modes[i]) + L".buj");
    auto j = hv::TUnicodeIniFile::CreateForWrite(job, true);
    j.WriteString(L"Global", L"Destination", dest[i]);
    j.WriteString(L"Global", L"DestMode", L"1");
    j.WriteString(L"Global", L"DirCount", L"1");
    j.WriteString(L"Global", L"Compress", i > 0 ? L"1" : L"0");
    j.WriteString(L"Global", L"CompressAsZip", i == 2 ? L"1" : L"0");
    j.WriteString(L"Dir000", L"Source", src[i]);
    j.WriteString(L"Dir000", L"BackupMode", L"1");
    j.UpdateFile();
    const std::wstring section = L"Monitor0" + std::to_wstring(i);
    ini.WriteString(section, L"BackupTask", job);
    ini.WriteString(section, L"Directory", src[i]);
    ini.WriteString(section, L"RetainBak", L"2");
  }
  ini.UpdateFile();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBytes(src[i] + L"\\old.txt", "before the start"));

  TSettingsKey key(settings);
  const std::wstring exe = hvtest::BinaryDir() + L"\\bin\\HvWatchdog.exe";
  std::wstring cmd = L"\"" + exe + L"\" /lang:en /force /hide";
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  struct TEnd {
    PROCESS_INFORMATION& Pi;
    ~TEnd() {
      TerminateProcess(Pi.hProcess, 0);
      WaitForSingleObject(Pi.hProcess, 10000);
      CloseHandle(Pi.hProcess);
      CloseHandle(Pi.hThread);
    }
  } end{pi};

  // Started hidden: the main window exists but is not shown; the start screen shows for a while.
  HWND main = WaitForForm(pi.dwProcessId, false, nullptr, L"File change monitoring with direct backup");
  ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(pi.dwProcessId));
  const HWND start = WaitForForm(pi.dwProcessId, false, nullptr, L"StartScreen");
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(WaitFor([&] { return !IsWindow(start); }));
  EXPECT_FALSE(IsWindowVisible(main));

  // Files changed in the watched folders are copied after the interval of 5 seconds.
  auto target = [&](int i, const std::wstring& name) { return dest[i] + src[i].substr(2) + L"\\" + name + suffix[i]; };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBytes(src[i] + L"\\a.txt", "version 1"));
  // A copy takes its name through its open handle: it can be read once the engine has closed it.
  auto readable = [&](int i, const std::wstring& name) { return !ReadBytes(target(i, name)).empty(); };
  ASSERT_TRUE(WaitFor([&] { return readable(0, L"a.txt") && readable(1, L"a.txt") && readable(2, L"a.txt"); }));
  EXPECT_EQ(ReadBytes(target(0, L"a.txt")), "version 1");
  EXPECT_EQ(ReadBytes(target(1, L"a.txt")).substr(0, 2), "\x1F\x8B");
  EXPECT_EQ(ReadBytes(target(2, L"a.txt")).substr(0, 2), "PK");
  // A file that did not change is not copied.
  EXPECT_FALSE(Exists(target(0, L"old.txt")));

  // The daily log has the first run's line for each copy before the watchdog is ended.
  SYSTEMTIME st;
  GetLocalTime(&st);
  wchar_t logName[64];
  swprintf(logName, 64, L"\\HvWatchdog %.4u-%.2u-%.2u.log", st.wYear, st.wMonth, st.wDay);
  auto copyLine = [&](int i, bool renamed) {
    return L"   => 0" + std::to_wstring(i + 1) + L": " + src[i] + L"\\a.txt => " + dest[i] + L"\\" +
           (renamed ? L" (+1)" : L"") + L" (" + modes[i] + L".buj)\r\n";
  };
  auto logged = [&](bool renamed) {
    const std::string bytes = ReadBytes(logs + logName);
    const std::wstring lines = bytes.size() >= 3 ? hv::Utf8ToWide(bytes.substr(3)) : L"";
    for (int i = 0; i < 3; ++i)
      if (lines.find(copyLine(i, renamed)) == std::wstring::npos) return false;
    return true;
  };
  ASSERT_TRUE(WaitFor([&] { return logged(false); }));

  // Changed again and a run requested through the registered message: the older copy becomes .bak-1.
  // Started again on an hourly interval first, so that no scheduled run can make the copies that only
  // the request should make. Ended as Windows ends a session.
  ASSERT_TRUE(hvtest::SendWithin("WM_QUERYENDSESSION", main, WM_QUERYENDSESSION, 0, 0, 30000));
  ASSERT_TRUE(hvtest::SendWithin("WM_ENDSESSION", main, WM_ENDSESSION, TRUE, 0, 30000));
  TerminateProcess(pi.hProcess, 0);
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  pi = {};
  {
    auto hourly = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\HvWatchdog.ini", false);
    hourly.WriteString(L"Config", L"Interval", L"3600");
    hourly.UpdateFile();
  }
  ASSERT_TRUE(CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  main = WaitForForm(pi.dwProcessId, false, nullptr, L"File change monitoring with direct backup");
  ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(pi.dwProcessId));
  // The count shows once the watches run.
  ASSERT_TRUE(WaitFor([&] { return HasChildText(main, L"No files"); }));
  Sleep(1200);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteBytes(src[i] + L"\\a.txt", "version 2"));
  auto renamed = [&] {
    return Exists(target(0, L"a.bak-1.txt")) && Exists(target(1, L"a.bak-1.txt")) && Exists(target(2, L"a.bak-1.txt"));
  };
  // The request goes out once the main window counts the three changes: a run asked for before
  // that finds nothing to copy.
  ASSERT_TRUE(WaitFor([&] { return HasChildText(main, L"3 files"); }));
  const UINT force = RegisterWindowMessageW(L"HvWatchdogForce");
  PostMessageW(main, force, 1, 0);
  ASSERT_TRUE(WaitFor(renamed));
  ASSERT_TRUE(WaitFor([&] { return readable(0, L"a.txt") && readable(0, L"a.bak-1.txt"); }));
  EXPECT_EQ(ReadBytes(target(0, L"a.txt")), "version 2");
  EXPECT_EQ(ReadBytes(target(0, L"a.bak-1.txt")), "version 1");

  // The daily log: a byte-order mark, a header per run, a line per copied file. Both runs are logged,
  // with the versions renamed for the second one.
  std::string log;
  std::wstring text;
  const bool complete = WaitFor([&] {
    log = ReadBytes(logs + logName);
    text = log.size() >= 3 ? hv::Utf8ToWide(log.substr(3)) : L"";
    for (int i = 0; i < 3; ++i)
      if (text.find(copyLine(i, false)) == std::wstring::npos || text.find(copyLine(i, true)) == std::wstring::npos)
        return false;
    return true;
  });
  EXPECT_TRUE(complete) << text;
  ASSERT_EQ(log.substr(0, 3), "\xEF\xBB\xBF");
  const std::wregex header(L"(^|\r\n)[^\r\n]+  ==> (1 file|[0-9]+ files) need to be backed up\r\n");
  EXPECT_GE(std::distance(std::wsregex_iterator(text.begin(), text.end(), header), std::wsregex_iterator()), 2)
      << text;

  // A click on the tray icon opens the status pop-up; "Edit monitoring" shows the main window.
  PostMessageW(main, WM_USER + 1, 2, WM_LBUTTONDOWN);
  const HWND popup = WaitForForm(pi.dwProcessId, true, main, L"HvWatchdog");
  ASSERT_NE(popup, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(pi.dwProcessId));
  EnumChildWindows(popup, ClickButton, reinterpret_cast<LPARAM>(L"Edit monitoring"));
  EXPECT_TRUE(WaitFor([&] { return IsWindowVisible(main) != FALSE; }));

  // Closing keeps it running in the tray ("/hide"), with its settings saved.
  PostMessageW(main, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitFor([&] { return !IsWindowVisible(main); }));
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  auto saved = hv::TUnicodeIniFile::CreateForRead(settings + L"\\HvWatchdog.ini");
  EXPECT_EQ(saved.ReadInteger(L"Config", L"Count", 0), 3);
  EXPECT_EQ(saved.ReadString(L"Monitor01", L"Directory", L""), src[1]);
}

}  // namespace

namespace {

// The number of files the main window shows as changed, or -1.
int ShownFileCount(HWND main) {
  struct TSeek {
    int Count = -1;
  } seek;
  EnumChildWindows(
      main,
      [](HWND child, LPARAM lp) -> BOOL {
        std::wsmatch m;
        const std::wstring text = WindowText(child);
        static const std::wregex files(L"^([0-9][0-9,.]*) files$");
        if (!std::regex_match(text, m, files)) return TRUE;
        std::wstring digits;
        for (wchar_t c : m[1].str())
          if (iswdigit(c)) digits += c;
        reinterpret_cast<TSeek*>(lp)->Count = std::stoi(digits);
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&seek));
  return seek.Count;
}

size_t CountTempFoldersBelow(const std::wstring& dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return 0;
  size_t count = 0;
  do {
    const std::wstring name = fd.cFileName;
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
    count += (name == L"~hvcopy.tmp") + CountTempFoldersBelow(dir + L"\\" + name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return count;
}

bool AnyTempFolderBelow(const std::wstring& dir) { return CountTempFoldersBelow(dir) > 0; }

struct TProcess {
  PROCESS_INFORMATION Pi{};
  explicit TProcess(std::wstring cmd) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    const std::wstring exe = hvtest::BinaryDir() + L"\\bin\\HvWatchdog.exe";
    cmd = L"\"" + exe + L"\" " + cmd;
    if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &Pi)) Pi = {};
  }
  ~TProcess() {
    if (!Pi.hProcess) return;
    TerminateProcess(Pi.hProcess, 0);
    WaitForSingleObject(Pi.hProcess, 10000);
    CloseHandle(Pi.hProcess);
    CloseHandle(Pi.hThread);
  }
  bool Ended(DWORD ms = 0) const { return WaitForSingleObject(Pi.hProcess, ms) == WAIT_OBJECT_0; }
};

// A file of zeros, made sparse (so quickly): compressed as it is copied, its copy lasts seconds.
bool MakeZeros(const std::wstring& name, LONGLONG bytes) {
  HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  size.QuadPart = bytes;
  const bool made = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return made;
}

}  // namespace

// A burst under a pattern that gives up on many names, a run copying, the user quits, and Windows
// ends the session during the quit's wait and then the process. After the next start every admitted
// file is copied byte-equal, no file the filter rejects is, and no copy in progress is left behind.
TEST(WatchdogTest, ASessionEndDuringAQuitLosesNoChangedFile) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings";
  CreateDirectoryW(settings.c_str(), nullptr);
  // The third directory holds one large file of zeros (made sparse, so quickly), compressed as it
  // is copied: its copy lasts seconds, so the quit waits for it.
  const std::wstring src[3] = {tmp / L"src-many", tmp / L"src-regex", tmp / L"src-large"},
                     dest[3] = {tmp / L"dest-many", tmp / L"dest-regex", tmp / L"dest-large"};
  auto ini = hv::TUnicodeIniFile::CreateForWrite(settings + L"\\HvWatchdog.ini", true);
  ini.WriteString(L"Config", L"Interval", L"3600");
  ini.WriteString(L"Config", L"Count", L"3");
  for (int i = 0; i < 3; ++i) {
    CreateDirectoryW(src[i].c_str(), nullptr);
    CreateDirectoryW(dest[i].c_str(), nullptr);
    const std::wstring job = tmp / (L"job" + std::to_wstring(i) + L".buj");
    auto j = hv::TUnicodeIniFile::CreateForWrite(job, true);
    j.WriteString(L"Global", L"Destination", dest[i]);
    j.WriteString(L"Global", L"DestMode", L"1");
    j.WriteString(L"Global", L"DirCount", L"1");
    j.WriteString(L"Dir000", L"Source", src[i]);
    j.WriteString(L"Dir000", L"BackupMode", L"1");
    if (i == 2) j.WriteString(L"Global", L"Compress", L"1");
    if (i == 1) {
      j.WriteString(L"Dir000", L"Regular", L"1");
      j.WriteString(L"Dir000", L"FilterMode", L"1");
      j.WriteString(L"Dir000", L"Filter", L"(\\w+\\s?)+\\.tmp$");
    }
    j.UpdateFile();
    ini.WriteString(L"Monitor0" + std::to_wstring(i), L"BackupTask", job);
    ini.WriteString(L"Monitor0" + std::to_wstring(i), L"Directory", src[i]);
  }
  ini.UpdateFile();
  TSettingsKey key(settings);

  auto target = [&](int i, const std::wstring& name) { return dest[i] + src[i].substr(2) + L"\\" + name; };
  struct TFile {
    int Dir;
    std::wstring Name;
    std::string Bytes;
    bool Admitted;
  };
  std::vector<TFile> files;
  constexpr int kMany = 2000, kRounds = 300;
  constexpr LONGLONG kLargeBytes = 1LL << 30;
  for (int k = 0; k < kMany; ++k)
    files.push_back({0, L"f" + std::to_wstring(k) + L".dat", std::string(4096, 'a' + k % 26) + std::to_string(k), true});
  for (int k = 0; k < kRounds; ++k) {
    const std::string n = std::to_string(k);
    files.push_back({1, L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(k) + L".txt",
                     "slow " + n, true});
    files.push_back({1, L"Meeting notes " + std::to_wstring(k) + L".docx", "rejected " + n, false});
    files.push_back({1, L"Notes " + std::to_wstring(k) + L".tmp", "notes " + n, true});
  }

  {
    TProcess first(L"/lang:en /force");
    ASSERT_NE(first.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
    // The burst takes the filter seconds; the run copies the many small files meanwhile, and the quit
    // comes as soon as it copies.
    for (const auto& f : files) ASSERT_TRUE(WriteBytes(src[f.Dir] + L"\\" + f.Name, f.Bytes));
    ASSERT_TRUE(MakeZeros(src[2] + L"\\zeros.bin", kLargeBytes));
    ASSERT_TRUE(WaitFor([&] { return ShownFileCount(main) > kMany; })) << ShownFileCount(main);
    PostMessageW(main, RegisterWindowMessageW(L"HvWatchdogForce"), 1, 0);
    ASSERT_TRUE(WaitFor([&] { return Exists(target(0, files[0].Name)); }));
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return first.Ended() || HasChildText(main, L"Stopping ..."); }));
    ASSERT_FALSE(first.Ended()) << "the quit had nothing to wait for: the copies were done before it";
    // As Windows does it: the query, the end, and then the process is ended.
    DWORD_PTR answer = 0;
    ASSERT_TRUE(hvtest::SendWithin("WM_QUERYENDSESSION", main, WM_QUERYENDSESSION, 0, 0, 30000, &answer));
    EXPECT_EQ(answer, TRUE);
    ASSERT_TRUE(hvtest::SendWithin("WM_ENDSESSION", main, WM_ENDSESSION, TRUE, 0, 30000));
    TerminateProcess(first.Pi.hProcess, 1);
    ASSERT_TRUE(first.Ended(10000));
  }
  size_t copiedBefore = 0;
  for (const auto& f : files) copiedBefore += ReadBytes(target(f.Dir, f.Name)) == f.Bytes;
  EXPECT_LT(copiedBefore, static_cast<size_t>(kMany + 2 * kRounds)) << "the session end came after every copy";

  {
    TProcess next(L"/lang:en /force");
    ASSERT_NE(next.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr);
    const UINT force = RegisterWindowMessageW(L"HvWatchdogForce");
    auto allCopied = [&] {
      for (const auto& f : files)
        if (f.Admitted && ReadBytes(target(f.Dir, f.Name)) != f.Bytes) return false;
      return true;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
          PostMessageW(main, force, 1, 0);
          return allCopied();
        },
        120));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.Ended(60000));
  }
  for (const auto& f : files) {
    if (f.Admitted)
      EXPECT_EQ(ReadBytes(target(f.Dir, f.Name)), f.Bytes) << hv::WideToUtf8(f.Name);
    else
      EXPECT_FALSE(Exists(target(f.Dir, f.Name))) << hv::WideToUtf8(f.Name) << " copied against the filter";
  }
  EXPECT_TRUE(Exists(target(2, L"zeros.bin.gz")));
  for (const auto& d : dest) EXPECT_FALSE(AnyTempFolderBelow(d)) << "copies in progress left in " << hv::WideToUtf8(d);
  auto saved = hv::TUnicodeIniFile::CreateForRead(settings + L"\\HvWatchdog.ini");
  for (const wchar_t* section : {L"Monitor00", L"Monitor01", L"Monitor02"}) {
    EXPECT_EQ(saved.ReadInteger(section, L"Count", -1), 0) << hv::WideToUtf8(section);
    EXPECT_EQ(saved.ReadInteger(section, L"UndecidedCount", 0), 0) << hv::WideToUtf8(section);
    const std::wstring undecided = std::wstring(L"Undecided") + (section + 7);
    EXPECT_FALSE(saved.SectionExists(undecided)) << hv::WideToUtf8(undecided);
  }
}

namespace {

std::wstring NameKey(const wchar_t* prefix, size_t j) {
  wchar_t key[24];
  swprintf(key, 24, L"%ls%.3u", prefix, static_cast<unsigned>(j));
  return key;
}

// The names a monitor section of the settings keeps pending.
std::vector<std::wstring> PendingNames(const std::wstring& iniName, const std::wstring& section) {
  auto ini = hv::TUnicodeIniFile::CreateForRead(iniName);
  std::vector<std::wstring> names;
  const int count = ini.ReadInteger(section, L"Count", 0);
  for (int j = 0; j < count; ++j) names.push_back(ini.ReadString(section, NameKey(L"File", j), L""));
  return names;
}

bool Lists(const std::vector<std::wstring>& names, const std::wstring& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The names pending in the settings' first monitor section.
void WritePending(hv::TUnicodeIniFile& ini, const std::vector<std::wstring>& names) {
  ini.WriteString(L"Monitor00", L"Count", std::to_wstring(names.size()));
  for (size_t j = 0; j < names.size(); ++j) ini.WriteString(L"Monitor00", NameKey(L"File", j), names[j]);
}

// Today's daily log in dir, without its byte-order mark.
std::wstring DailyLog(const std::wstring& dir) {
  SYSTEMTIME st;
  GetLocalTime(&st);
  wchar_t name[64];
  swprintf(name, 64, L"\\HvWatchdog %.4u-%.2u-%.2u.log", st.wYear, st.wMonth, st.wDay);
  const std::string log = ReadBytes(dir + name);
  return log.size() >= 3 ? hv::Utf8ToWide(log.substr(3)) : L"";
}

// A job that copies dir into dest with its full path, compressed as gzip.
void WriteJob(const std::wstring& job, const std::wstring& dir, const std::wstring& dest,
              const std::vector<std::pair<std::wstring, std::wstring>>& dirValues = {}) {
  auto j = hv::TUnicodeIniFile::CreateForWrite(job, true);
  j.WriteString(L"Global", L"Destination", dest);
  j.WriteString(L"Global", L"DestMode", L"1");
  j.WriteString(L"Global", L"DirCount", L"1");
  j.WriteString(L"Global", L"Compress", L"1");
  j.WriteString(L"Dir000", L"Source", dir);
  j.WriteString(L"Dir000", L"BackupMode", L"1");
  for (const auto& [key, value] : dirValues) j.WriteString(L"Dir000", key, value);
  j.UpdateFile();
}

// The watchdog's settings with one monitored directory of job, on an hourly interval and with the
// daily log; the caller adds the names and writes the file.
hv::TUnicodeIniFile OneDirectorySettings(const std::wstring& iniName, const std::wstring& job, const std::wstring& dir) {
  auto ini = hv::TUnicodeIniFile::CreateForWrite(iniName, true);
  ini.WriteString(L"Config", L"Interval", L"3600");
  ini.WriteString(L"Config", L"WriteLog", L"1");
  ini.WriteString(L"Config", L"Count", L"1");
  ini.WriteString(L"Monitor00", L"BackupTask", job);
  ini.WriteString(L"Monitor00", L"Directory", dir);
  return ini;
}

// The folders of a hard-end test in tmp: the settings, a source and its backup, with a job that copies
// the text files plain and the rest as gzip.
struct THardEndFolders {
  std::wstring Settings, Src, Dest, IniName;
  explicit THardEndFolders(const TempDir& tmp)
      : Settings(tmp / L"settings"), Src(tmp / L"src"), Dest(tmp / L"dest"), IniName(Settings + L"\\HvWatchdog.ini") {
    for (const auto& dir : {Settings, Src, Dest}) CreateDirectoryW(dir.c_str(), nullptr);
    WriteJob(tmp / L"job.buj", Src, Dest);
    auto j = hv::TUnicodeIniFile::CreateForWrite(tmp / L"job.buj", false);
    j.WriteString(L"Global", L"NoCompTypes", L"txt");
    j.UpdateFile();
  }
};

}  // namespace

// A run copies a file that another program holds open without sharing (a mailbox, an open
// document), whose copy fails first, and large files; the session ends while those are in hand, and
// Windows ends the process 60 ms after the handler's first save (it stops the copies in hand at once,
// so it may have answered by then). The failed file stays pending, and the next start copies it once
// it is free.
TEST(WatchdogTest, ASessionEndDuringARunKeepsTheCopyThatFailedPending) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings", src = tmp / L"src", dest = tmp / L"dest";
  for (const auto& dir : {settings, src, dest}) CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring iniName = settings + L"\\HvWatchdog.ini";
  WriteJob(tmp / L"job.buj", src, dest);
  // The locked file sorts first: its copy has failed while the large ones are copied.
  const std::wstring locked = L"a-mailbox.txt", large[] = {L"b-zeros0.bin", L"b-zeros1.bin"};
  constexpr LONGLONG kLargeBytes = 2LL << 30;
  ASSERT_TRUE(WriteBytes(src + L"\\" + locked, "mail"));
  for (const auto& name : large) ASSERT_TRUE(MakeZeros(src + L"\\" + name, kLargeBytes));
  {
    // Changed before the start: pending.
    auto ini = OneDirectorySettings(iniName, tmp / L"job.buj", src);
    WritePending(ini, {locked, large[0], large[1]});
    ini.UpdateFile();
  }
  TSettingsKey key(settings);
  const UINT force = RegisterWindowMessageW(L"HvWatchdogForce");

  hv::TFileHandle lock(
      CreateFileW((src + L"\\" + locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);
  {
    TProcess first(L"/lang:en /force");
    ASSERT_NE(first.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
    PostMessageW(main, force, 1, 0);
    // The locked file's line in the daily log, and the error below it.
    const std::wstring line = L"   => 01: " + src + L"\\" + locked + L" => ";
    auto failed = [&] {
      const std::wstring log = DailyLog(settings);
      const size_t at = log.find(line), end = at == std::wstring::npos ? at : log.find(L"\r\n", at);
      return end != std::wstring::npos && log.compare(end, 8, L"\r\n  *** ") == 0;
    };
    const bool copyFailed = WaitFor(failed, 30);

    // As Windows does it: the query, the end, and the process ended.
    DWORD_PTR answer = 0;
    ASSERT_TRUE(hvtest::SendWithin("WM_QUERYENDSESSION", main, WM_QUERYENDSESSION, 0, 0, 30000, &answer));
    EXPECT_EQ(answer, TRUE);
    std::jthread end([&] { hvtest::SendWithin("WM_ENDSESSION", main, WM_ENDSESSION, TRUE, 0, 30000); });
    // The handler saves the copies in hand as pending before it waits for them.
    const bool saved = WaitFor([&] { return Lists(PendingNames(iniName, L"Monitor00"), large[0]); }, 30);
    Sleep(60);
    TerminateProcess(first.Pi.hProcess, 1);
    ASSERT_TRUE(first.Ended(10000));
    end.join();
    ASSERT_TRUE(copyFailed) << hv::WideToUtf8(DailyLog(settings));
    ASSERT_TRUE(saved) << "the session end saved no copy in hand as pending";
  }
  const auto pending = PendingNames(iniName, L"Monitor00");
  EXPECT_TRUE(Lists(pending, locked)) << "the copy that failed is neither copied nor pending";

  // Free, and with the large files gone (nothing left to copy of them), it is copied at the next start.
  lock.Reset();
  for (const auto& name : large) DeleteFileW((src + L"\\" + name).c_str());
  {
    TProcess next(L"/lang:en /force");
    ASSERT_NE(next.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr);
    const std::wstring copy = dest + src.substr(2) + L"\\" + locked + L".gz";
    EXPECT_TRUE(WaitFor(
        [&] {
          PostMessageW(main, force, 1, 0);
          return ReadBytes(copy).substr(0, 2) == "\x1F\x8B";
        },
        20))
        << "the copy that failed is not made at the next start";
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.Ended(60000));
  }
}

namespace {

// The names the filters have still to decide, stored as the program stores them: in a section of
// their own with the directory's job and path.
void WriteUndecided(hv::TUnicodeIniFile& ini, const std::wstring& section, const std::wstring& job,
                    const std::wstring& dir, const std::vector<std::wstring>& names) {
  std::vector<std::pair<std::wstring, std::wstring>> values = {
      {L"BackupTask", job}, {L"Directory", dir}, {L"Count", std::to_wstring(names.size())}};
  for (size_t j = 0; j < names.size(); ++j) values.emplace_back(NameKey(L"File", j), names[j]);
  ini.WriteSectionValues(section, values);
}

// The names the settings keep undecided for dir: in its monitor section, or in a section of their own
// that names the directory.
int UndecidedCount(const std::wstring& iniName, const std::wstring& section, const std::wstring& dir) {
  auto ini = hv::TUnicodeIniFile::CreateForRead(iniName);
  int count = ini.ReadInteger(section, L"UndecidedCount", 0);
  for (const auto& s : ini.ReadSections())
    if (_wcsnicmp(s.c_str(), L"Undecided", 9) == 0 &&
        lstrcmpiW(ini.ReadString(s, L"Directory", L"").c_str(), dir.c_str()) == 0)
      count += ini.ReadInteger(s, L"Count", 0);
  return count;
}

// A click on the check box of the list's item; sent, so taken (by the message loop or a wait's message
// processing) when this returns successfully.
::testing::AssertionResult ClickCheckBox(HWND list, int index) {
  const int height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  const int top = (index - static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0))) * height;
  const LPARAM at = MAKELPARAM(height / 2, top + height / 2);
  auto down = hvtest::SendWithin("the press on the check box", list, WM_LBUTTONDOWN, MK_LBUTTON, at, 30000);
  if (!down) return down;
  return hvtest::SendWithin("the release on the check box", list, WM_LBUTTONUP, 0, at, 30000);
}

struct TUncheckRow {
  const char* Why;
  DWORD QuitAfterMs;
};

void UncheckWhileTheStartDecides(const TUncheckRow& row) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings", src = tmp / L"src", dest = tmp / L"dest";
  for (const auto& dir : {settings, src, dest}) CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring iniName = settings + L"\\HvWatchdog.ini";
  // The pattern gives up on each of these names after its whole bound.
  WriteJob(tmp / L"job.buj", src, dest,
           {{L"Regular", L"1"}, {L"FilterMode", L"1"}, {L"Filter", L"(\\w+\\s?)+\\.tmp$"}});
  constexpr int kNames = 1700;
  std::vector<std::wstring> names;
  for (int k = 0; k < kNames; ++k) {
    names.push_back(L"word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 " + std::to_wstring(k) + L".txt");
    ASSERT_TRUE(WriteBytes(src + L"\\" + names.back(), "changed " + std::to_string(k)));
  }
  {
    // A quit left them undecided.
    auto ini = OneDirectorySettings(iniName, tmp / L"job.buj", src);
    WriteUndecided(ini, L"Undecided00", tmp / L"job.buj", src, names);
    ini.UpdateFile();
  }
  TSettingsKey key(settings);

  {
    // Without "/force": the start's check of the job hands the names to the filter thread.
    TProcess first(L"/lang:en");
    ASSERT_NE(first.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
    const HWND list = hvtest::FindChildWindow(main, L"ListBox");
    ASSERT_NE(list, nullptr);
    Sleep(1500);
    ASSERT_TRUE(ClickCheckBox(list, 0));
    Sleep(row.QuitAfterMs);
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(first.Ended(60000));
  }
  // The filter had them: it gave up on the first one.
  ASSERT_NE(DailyLog(settings).find(L"takes too long on"), std::wstring::npos) << hv::WideToUtf8(DailyLog(settings));
  {
    auto saved = hv::TUnicodeIniFile::CreateForRead(iniName);
    EXPECT_EQ(saved.ReadString(L"Monitor00", L"Enabled", L""), L"0");
    EXPECT_EQ(saved.ReadInteger(L"Monitor00", L"Count", 0), 0) << "pending names of the unchecked directory";
  }
  EXPECT_EQ(UndecidedCount(iniName, L"Monitor00", src), 0) << "undecided names of the unchecked directory";

  // Checked again and monitored: a stop copies what is pending once every name is decided, and the
  // quit asked for during it comes after.
  {
    TProcess next(L"/lang:en");
    ASSERT_NE(next.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr);
    const HWND list = hvtest::FindChildWindow(main, L"ListBox");
    const HWND stop = hvtest::FindChildWindow(main, L"Button", L"Stop");
    ASSERT_NE(list, nullptr);
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(ClickCheckBox(list, 0));
    EnumChildWindows(main, ClickButton, reinterpret_cast<LPARAM>(L"Start"));
    ASSERT_TRUE(WaitFor([&] { return IsWindowEnabled(stop) != FALSE; }, 20)) << "the monitoring did not start";
    PostMessageW(stop, BM_CLICK, 0, 0);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.Ended(120000));
  }
  size_t copied = 0;
  for (const auto& name : names) copied += Exists(dest + src.substr(2) + L"\\" + name + L".gz");
  EXPECT_EQ(copied, 0u) << "names dropped by the uncheck copied";
}

}  // namespace

// Names an earlier quit left undecided, on each of which the filter takes its whole bound; the
// start hands them to the directory's filter thread, and the user unchecks the directory 1.5 s in
// and quits. Unchecking drops them for good: none is saved, none is copied once the directory is
// checked and monitored again.
TEST(WatchdogTest, UncheckingADirectoryDropsTheNamesItsFilterStillDecides) {
  const TUncheckRow rows[] = {
      // The filter thread decides hundreds of names after the uncheck: its decisions must not make
      // them pending.
      {"quit 20 s after the uncheck", 20000},
      // Nearly all names are still in the filter thread's queue at the quit: the quit must not keep
      // them undecided.
      {"quit 1 s after the uncheck", 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    UncheckWhileTheStartDecides(row);
  }
}

// A run copies a locked file (its copy fails) and 16 large files; the user quits 0.8 s in, and
// unchecks the directory 0.2 s later while the copies in hand are waited for. The uncheck is refused:
// the directory is saved checked, with its failed name pending. (A session end stops the copies in
// hand at once; the GUI test holds one to uncheck during its wait.)
TEST(WatchdogTest, AnUncheckWhileAQuitWaitsIsRefused) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings", src = tmp / L"src", dest = tmp / L"dest";
  for (const auto& dir : {settings, src, dest}) CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring iniName = settings + L"\\HvWatchdog.ini";
  WriteJob(tmp / L"job.buj", src, dest);
  // The locked file sorts first: its copy has failed while the large ones are copied, compressed,
  // four at once, each for seconds, so that a quit still waits for those in hand (with 256 MB, an
  // idle machine had copied them before the uncheck came).
  const std::wstring locked = L"a locked.tmp";
  constexpr int kLarge = 16;
  constexpr LONGLONG kLargeBytes = 1LL << 30;
  ASSERT_TRUE(WriteBytes(src + L"\\" + locked, "mail"));
  std::vector<std::wstring> pending{locked};
  for (int j = 0; j < kLarge; ++j) {
    pending.push_back(L"b-zeros" + std::to_wstring(10 + j) + L".bin");
    ASSERT_TRUE(MakeZeros(src + L"\\" + pending.back(), kLargeBytes));
  }
  {
    auto ini = OneDirectorySettings(iniName, tmp / L"job.buj", src);
    WritePending(ini, pending);
    ini.UpdateFile();
  }
  TSettingsKey key(settings);
  hv::TFileHandle lock(
      CreateFileW((src + L"\\" + locked).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(lock);

  TProcess first(L"/lang:en /force");
  ASSERT_NE(first.Pi.hProcess, nullptr);
  const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
  ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
  const HWND list = hvtest::FindChildWindow(main, L"ListBox");
  ASSERT_NE(list, nullptr);
  PostMessageW(main, RegisterWindowMessageW(L"HvWatchdogForce"), 1, 0);
  const std::wstring line = L"   => 01: " + src + L"\\" + locked + L" => ";
  ASSERT_TRUE(WaitFor([&] { return DailyLog(settings).find(line) != std::wstring::npos; }, 30))
      << hv::WideToUtf8(DailyLog(settings));

  Sleep(800);
  PostMessageW(main, WM_CLOSE, 0, 0);
  Sleep(200);
  // Sent, not posted: taken by the wait's message processing before the call returns.
  const ::testing::AssertionResult unchecked = ClickCheckBox(list, 0);
  const bool waiting = !first.Ended();
  EXPECT_TRUE(first.Ended(120000));
  ASSERT_TRUE(unchecked);
  ASSERT_TRUE(waiting) << "the uncheck came after the wait for the copies in hand";

  // The directory stays checked, and what the run did not copy stays pending for it.
  auto saved = hv::TUnicodeIniFile::CreateForRead(iniName);
  EXPECT_NE(saved.ReadString(L"Monitor00", L"Enabled", L""), L"0")
      << "unchecked with " << saved.ReadInteger(L"Monitor00", L"Count", 0) << " names pending";
  EXPECT_TRUE(Lists(PendingNames(iniName, L"Monitor00"), locked)) << "the copy that failed is neither copied nor pending";
}

namespace {

// The names the settings hold for the first directory, sorted: pending, and left undecided by a quit.
std::vector<std::wstring> ListedNames(const std::wstring& iniName) {
  std::vector<std::wstring> names = PendingNames(iniName, L"Monitor00");
  for (auto& name : PendingNames(iniName, L"Undecided00")) names.push_back(std::move(name));
  std::sort(names.begin(), names.end());
  return names;
}

size_t CountListed(const std::vector<std::wstring>& listed, const std::vector<std::wstring>& names) {
  return std::count_if(names.begin(), names.end(),
                       [&](const std::wstring& n) { return std::binary_search(listed.begin(), listed.end(), n); });
}

}  // namespace

// A folder of 1,000 subfolders of 40 files, made outside the watched folder more than the watch's
// 5 s margin before the start, is renamed into it; a file is written into it at once (which hides
// the folder's arrival from a re-read by times), and the user quits at once, while the watch still
// walks it. After the next start every older file of the folder is copied, pending or undecided.
TEST(WatchdogTest, AFolderRenamedInWrittenIntoAndQuitAtOnceIsHandedOnWholeAfterTheNextStart) {
  TempDir tmp;
  const std::wstring settings = tmp / L"settings", src = tmp / L"src", dest = tmp / L"dest", outside = tmp / L"outside";
  for (const auto& dir : {settings, src, dest, outside}) CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring iniName = settings + L"\\HvWatchdog.ini";
  WriteJob(tmp / L"job.buj", src, dest);
  OneDirectorySettings(iniName, tmp / L"job.buj", src).UpdateFile();
  TSettingsKey key(settings);

  constexpr int kFolders = 1000, kFilesEach = 40;
  std::vector<std::wstring> older;
  ASSERT_TRUE(CreateDirectoryW((outside + L"\\arrived").c_str(), nullptr));
  for (int d = 0; d < kFolders; ++d) {
    const std::wstring folder = L"arrived\\part" + std::to_wstring(d);
    ASSERT_TRUE(CreateDirectoryW((outside + L"\\" + folder).c_str(), nullptr));
    for (int f = 0; f < kFilesEach; ++f) {
      older.push_back(folder + L"\\file" + std::to_wstring(f) + L".txt");
      ASSERT_TRUE(WriteBytes(outside + L"\\" + older.back(), "older " + std::to_string(d) + "-" + std::to_string(f)));
    }
  }
  // Older than the 5 s the watch's re-read takes in before its start (under Wine a file's change time
  // cannot be set back).
  Sleep(6000);

  {
    TProcess first(L"/lang:en /force");
    ASSERT_NE(first.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
    ASSERT_TRUE(MoveFileW((outside + L"\\arrived").c_str(), (src + L"\\arrived").c_str()));
    ASSERT_TRUE(WriteBytes(src + L"\\arrived\\new.txt", "written at once"));
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(first.Ended(60000));
  }
  const size_t listedAtQuit = CountListed(ListedNames(iniName), older);
  std::printf("after the quit: %zu of %zu older files pending or undecided\n", listedAtQuit, older.size());
  ASSERT_LT(listedAtQuit, older.size()) << "the walk of the folder had ended before the quit";
  ASSERT_TRUE(listedAtQuit > 0 || hv::TUnicodeIniFile::CreateForRead(iniName).SectionExists(L"Undecided00"))
      << "the quit came before the watch caught the folder: nothing of it is kept";

  {
    TProcess next(L"/lang:en /force");
    ASSERT_NE(next.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(next.Pi.dwProcessId));
    // Every older file and the new one shown as changed, or the wait's end: the settings then tell.
    WaitFor([&] { return ShownFileCount(main) >= static_cast<int>(older.size()) + 1; });
    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(next.Ended(60000));
  }
  const std::vector<std::wstring> listed = ListedNames(iniName);
  size_t pending = 0, copied = 0;
  std::vector<std::wstring> lost;
  for (const auto& name : older) {
    if (std::binary_search(listed.begin(), listed.end(), name))
      ++pending;
    else if (Exists(dest + src.substr(2) + L"\\" + name + L".gz"))
      ++copied;
    else
      lost.push_back(name);
  }
  std::printf("after the next start: %zu pending or undecided, %zu copied, %zu neither, of %zu older files\n", pending,
              copied, lost.size(), older.size());
  EXPECT_TRUE(lost.empty()) << lost.size() << " of " << older.size()
                            << " older files neither copied nor pending nor undecided, the first "
                            << hv::WideToUtf8(lost.front());
}

// A run copies into many destination folders while a large copy is in hand, and the process is ended
// hard. The next start's run, which copies into one other folder, leaves no temporary folder anywhere
// in the backup, and every copy made is whole.
TEST(WatchdogTest, TheRunAfterAHardEndLeavesNoTemporaryFolderInTheBackup) {
  TempDir tmp;
  // Small files copied plain, the large one of zeros compressed: its copy lasts seconds.
  const THardEndFolders folders(tmp);
  const std::wstring &settings = folders.Settings, &src = folders.Src, &dest = folders.Dest,
                     &iniName = folders.IniName;
  constexpr int kFolders = 150;
  // The large file sorts last: it is in hand once the others are copied.
  std::vector<std::wstring> names;
  for (int k = 0; k < kFolders; ++k) {
    const std::wstring folder = L"d" + std::to_wstring(k);
    ASSERT_TRUE(CreateDirectoryW((src + L"\\" + folder).c_str(), nullptr));
    names.push_back(folder + L"\\f.txt");
    ASSERT_TRUE(WriteBytes(src + L"\\" + names.back(), "copy " + std::to_string(k)));
  }
  const std::wstring large = L"zz\\zeros.bin";
  names.push_back(large);
  ASSERT_TRUE(CreateDirectoryW((src + L"\\zz").c_str(), nullptr));
  ASSERT_TRUE(MakeZeros(src + L"\\" + large, 4LL << 30));
  {
    auto ini = OneDirectorySettings(iniName, tmp / L"job.buj", src);
    WritePending(ini, names);
    ini.UpdateFile();
  }
  TSettingsKey key(settings);
  const UINT force = RegisterWindowMessageW(L"HvWatchdogForce");
  auto target = [&](const std::wstring& name) { return dest + src.substr(2) + L"\\" + name; };
  auto smallCopied = [&] {
    for (int k = 0; k < kFolders; ++k)
      if (ReadBytes(target(names[k])).empty()) return false;
    return true;
  };

  {
    TProcess first(L"/lang:en /force");
    ASSERT_NE(first.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
    PostMessageW(main, force, 1, 0);
    const bool copied = WaitFor(smallCopied, 60);
    TerminateProcess(first.Pi.hProcess, 1);
    ASSERT_TRUE(first.Ended(10000));
    ASSERT_TRUE(copied) << "the small files were not copied";
  }
  const size_t left = CountTempFoldersBelow(dest);
  std::printf("after the hard end: %zu temporary folders in the backup\n", left);
  ASSERT_GE(left, static_cast<size_t>(kFolders)) << "the run had ended before the hard end";

  ASSERT_TRUE(DeleteFileW((src + L"\\" + large).c_str()));
  ASSERT_TRUE(CreateDirectoryW((src + L"\\late").c_str(), nullptr));
  {
    TProcess next(L"/lang:en /force");
    ASSERT_NE(next.Pi.hProcess, nullptr);
    const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
    ASSERT_NE(main, nullptr);
    ASSERT_TRUE(WriteBytes(src + L"\\late\\late.txt", "after the restart"));
    EXPECT_TRUE(WaitFor(
        [&] {
          PostMessageW(main, force, 1, 0);
          return ReadBytes(target(L"late\\late.txt")) == "after the restart";
        },
        30));
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(next.Ended(60000));
  }
  EXPECT_EQ(CountTempFoldersBelow(dest), 0u) << "temporary folders left in the backup";
  EXPECT_FALSE(Exists(target(large) + L".gz")) << "the copy in hand got its name";
  for (int k = 0; k < kFolders; ++k)
    EXPECT_EQ(ReadBytes(target(names[k])), "copy " + std::to_string(k)) << hv::WideToUtf8(names[k]);
}

namespace {

// The CRC-32 of gzip over n zero bytes.
uint32_t Crc32OfZeros(uint64_t n) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t i = 0; i < n; ++i) crc = table[crc & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// A gzip copy whose trailer holds the CRC and the size of the source's bytes (which the engine
// writes last, and names the copy only when it is whole).
bool GzipHolds(const std::string& gz, uint32_t crc, uint64_t size) {
  if (gz.size() < 18 || gz.compare(0, 2, "\x1F\x8B") != 0) return false;
  uint32_t trailer[2];
  std::memcpy(trailer, gz.data() + gz.size() - 8, 8);
  return trailer[0] == crc && trailer[1] == static_cast<uint32_t>(size);
}

struct THardEndRow {
  const char* Why;
  // The end comes once the text files of this many groups are copied.
  int GroupsCopied;
  // The backup holds an older copy of each text file, and a version is kept.
  bool OlderCopies;
};

}  // namespace

// The process is ended hard (a crash, a power cut, "End task") early, half-way and late in a run of
// 10 groups of 20 small text files (copied plain) and a large file of zeros (made sparse, compressed
// as it is copied, which takes a while: the run holds there, so the moment is a known one). After
// the restart's run every file written before the end is in the backup, byte-equal; also when the
// backup held an older copy of each.
TEST(WatchdogTest, AHardEndDuringARunLeavesEveryFileNotCopiedYetToTheNextStart) {
  const THardEndRow rows[] = {
      {"early", 1, false},
      {"half-way", 5, false},
      {"late", 9, false},
      {"half-way, over older copies with a version kept", 5, true},
  };
  constexpr int kGroups = 10, kTexts = 20;
  constexpr LONGLONG kZeroBytes = 192LL << 20;
  const uint32_t zeroCrc = Crc32OfZeros(kZeroBytes);
  const UINT force = RegisterWindowMessageW(L"HvWatchdogForce");
  auto run = [&](const THardEndRow& row) {
    TempDir tmp;
    const THardEndFolders folders(tmp);
    const std::wstring &settings = folders.Settings, &src = folders.Src, &dest = folders.Dest,
                       &iniName = folders.IniName;
    auto target = [&](const std::wstring& name) { return dest + src.substr(2) + L"\\" + name; };
    // In the order the run copies them: each group's text files, then its zeros.
    struct TFile {
      std::wstring Name;
      std::string Bytes;  // empty: zeros
    };
    std::vector<TFile> files;
    for (int g = 0; g < kGroups; ++g) {
      for (int t = 0; t < kTexts; ++t) {
        wchar_t name[32];
        swprintf(name, 32, L"g%d-t%.2d.txt", g, t);
        files.push_back({name, std::string(2000 + t, static_cast<char>('a' + (g + t) % 26)) + std::to_string(g * 100 + t)});
        ASSERT_TRUE(WriteBytes(src + L"\\" + name, files.back().Bytes));
        if (row.OlderCopies) {
          std::error_code ec;
          std::filesystem::create_directories(std::filesystem::path(target(name)).parent_path(), ec);
          ASSERT_TRUE(WriteBytes(target(name), "older " + hv::WideToUtf8(name)));
        }
      }
      files.push_back({L"g" + std::to_wstring(g) + L"-zeros.bin", ""});
      ASSERT_TRUE(MakeZeros(src + L"\\" + files.back().Name, kZeroBytes));
    }
    auto inBackup = [&](const TFile& f) {
      return f.Bytes.empty() ? GzipHolds(ReadBytes(target(f.Name) + L".gz"), zeroCrc, kZeroBytes)
                             : ReadBytes(target(f.Name)) == f.Bytes;
    };
    {
      // Changed before the start: pending.
      auto ini = OneDirectorySettings(iniName, tmp / L"job.buj", src);
      std::vector<std::wstring> names;
      for (const auto& f : files) names.push_back(f.Name);
      WritePending(ini, names);
      ini.WriteString(L"Monitor00", L"RetainBak", row.OlderCopies ? L"1" : L"0");
      ini.UpdateFile();
    }
    TSettingsKey key(settings);

    {
      TProcess first(L"/lang:en /force");
      ASSERT_NE(first.Pi.hProcess, nullptr);
      const HWND main = WaitForForm(first.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
      ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(first.Pi.dwProcessId));
      // The text files of the first groups are copied: the zeros of the last of them are in hand. The
      // run is asked for until then, as the restart's run is (a request during the run starts no second
      // one): under load, a row with a single request once did not reach its moment in two minutes.
      const bool reached = WaitFor(
          [&] {
            PostMessageW(main, force, 1, 0);
            for (int g = 0; g < row.GroupsCopied; ++g)
              for (int t = 0; t < kTexts; ++t)
                if (!inBackup(files[g * (kTexts + 1) + t])) return false;
            return true;
          },
          120);
      TerminateProcess(first.Pi.hProcess, 1);
      ASSERT_TRUE(first.Ended(10000));
      ASSERT_TRUE(reached) << "the run did not reach its moment";
    }
    size_t copiedBefore = 0;
    for (const auto& f : files) copiedBefore += inBackup(f);
    std::printf("%s: %zu of %zu files in the backup at the hard end\n", row.Why, copiedBefore, files.size());
    ASSERT_LT(copiedBefore, files.size()) << "the run had ended before the hard end";

    {
      TProcess next(L"/lang:en /force");
      ASSERT_NE(next.Pi.hProcess, nullptr);
      const HWND main = WaitForForm(next.Pi.dwProcessId, true, nullptr, L"File change monitoring with direct backup");
      ASSERT_NE(main, nullptr) << hv::WideToUtf8(hvtest::ProcessWindowsText(next.Pi.dwProcessId));
      // The restart's run, asked for until every file is in the backup (or a minute has passed).
      WaitFor(
          [&] {
            PostMessageW(main, force, 1, 0);
            return std::all_of(files.begin(), files.end(), inBackup);
          },
          60);
      PostMessageW(main, WM_CLOSE, 0, 0);
      EXPECT_TRUE(next.Ended(60000));
    }
    std::vector<std::wstring> missed;
    for (const auto& f : files)
      if (!inBackup(f)) missed.push_back(f.Name);
    EXPECT_TRUE(missed.empty()) << missed.size() << " of " << files.size()
                                << " files not in the backup after the restart's run, the first "
                                << hv::WideToUtf8(missed.empty() ? L"" : missed.front());
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    run(row);
  }
}
