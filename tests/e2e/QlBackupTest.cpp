// QlBackup started as a process for its unattended run, against the stand-in main program.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "QlFixture.h"
#include "base/app/HvUtils.h"
#include "base/os/WinApiUtils.h"
#include "base/os/WinShell.h"
#include "base/security/Crypt.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/StringUtils.h"
#include "qlbackup/QlCore.h"
#include "qlbackup/QlJob.h"
#include "qlbackup/QlOptions.h"
#include "support/TestSupport.h"
#include "support/TestWindows.h"
#include "winui/Handles.h"
#include "winui/TestHooks.h"

using namespace hv;

namespace {

namespace fs = std::filesystem;

std::wstring BinDir() { return hvtest::BinaryDir() + L"\\bin"; }

bool Exists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Decodes a little-endian UTF-16 file one byte pair at a time, starting after the first two bytes,
// which the test checks separately as the byte-order mark. A trailing odd byte is dropped, and a
// file of two bytes or fewer gives an empty string. For example, the bytes FF FE 41 00 give L"A".
std::wstring ReadUtf16(const std::wstring& name) {
  const std::string b = hvtest::ReadBytes(name);
  std::wstring s;
  for (size_t i = 2; i + 1 < b.size(); i += 2)
    s += static_cast<wchar_t>(static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8));
  return s;
}

// Callback for EnumChildWindows. It appends the text of each Static child to the std::wstring
// passed in lp, in enumeration order and with no separator. It always returns TRUE, so every child
// is visited. A text is cut at 2047 characters, and an empty text adds nothing.
BOOL CALLBACK CollectStatic(HWND wnd, LPARAM lp) {
  wchar_t cls[32], text[2048];
  if (GetClassNameW(wnd, cls, 32) && lstrcmpiW(cls, L"Static") == 0) {
    const int n = GetWindowTextW(wnd, text, 2048);
    if (n > 0) *reinterpret_cast<std::wstring*>(lp) += std::wstring(text, static_cast<size_t>(n));
  }
  return TRUE;
}

// A run of QlBackup: the texts of the boxes it showed (each closed as a user would) and its exit code.
struct TRun {
  std::vector<std::wstring> Boxes;
  // Stays 0xFFFFFFFF when the process could not be started or had to be terminated, so no expected
  // exit code can match by chance.
  DWORD ExitCode = 0xFFFFFFFF;
};

// Starts exe with args in workDir and polls for at most 3600 rounds. Each round waits 50 ms for
// the process to exit. It then treats any window of the process as a box: it records the box's
// Static texts and closes it as a user would. With no windows at all, the rounds last about 3
// minutes. A process still running after that is terminated with code 99. When shot is set, a
// picture is saved of the first box only.
TRun RunQlBackup(const std::wstring& exe, const std::wstring& args, const std::wstring& workDir,
                 const std::wstring& shot = L"") {
  TRun run;
  std::wstring cmd = L"\"" + exe + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  // If the start fails, the run comes back with no boxes and the preset exit code.
  if (!CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir.c_str(), &si, &pi))
    return run;
  TKernelHandle process(pi.hProcess), thread(pi.hThread);
  for (int i = 0; i < 3600; ++i) {
    if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
    const HWND boxWnd = hvtest::FindProcessWindow(pi.dwProcessId, nullptr);
    if (!boxWnd) continue;
    Sleep(100);  // the box has laid out its text
    std::wstring text;
    EnumChildWindows(boxWnd, CollectStatic, reinterpret_cast<LPARAM>(&text));
    if (!shot.empty() && run.Boxes.empty()) hvtest::SaveScreenshot(boxWnd, shot);
    run.Boxes.push_back(text);
    // The close is posted, not sent, so this loop is not blocked while the box handles it.
    PostMessageW(boxWnd, WM_CLOSE, 0, 0);
    // Gone before the next box is looked for: a slow close would count this box twice.
    for (int j = 0; j < 600 && IsWindow(boxWnd) && IsWindowVisible(boxWnd); ++j)
      if (WaitForSingleObject(pi.hProcess, 50) == WAIT_OBJECT_0) break;
  }
  // A zero-timeout wait tells a process that has ended from one that is still running. Only an
  // ended process has an exit code worth reading.
  if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &run.ExitCode);
  else TerminateProcess(pi.hProcess, 99);
  return run;
}

class QlBackupTest : public ::testing::Test {
 protected:
  // Each test gets its own job folder, destination and record file under a fresh temp folder. The
  // record path is set in this process's environment so the children started by CreateProcess with
  // a null environment inherit it. Profile is the fixture's profile folder; Job is the job file
  // expected for the profile named default-release.
  void SetUp() override {
    Jobs = Tmp / L"Jobs";
    Dest = Tmp / L"Backup";
    Record = Tmp / L"record.txt";
    CreateDirectoryW(Jobs.c_str(), nullptr);
    SetEnvironmentVariableW(L"HV_STANDIN_RECORD", Record.c_str());
    Profile = Tb.Dir + L"\\Profiles\\s1mpl3.default-release";
    Job = Jobs + L"\\ql-default-release.buj";
  }
  // Cleared so that processes started after this test do not write into this test's record file.
  void TearDown() override { SetEnvironmentVariableW(L"HV_STANDIN_RECORD", nullptr); }

  // Builds an unattended command line: the profile name first (it may be empty), then /force, this
  // test's job folder, a settings file inside the temp folder, and the destination folder.
  std::wstring Args(const std::wstring& profile) const {
    return profile + L" /force /taskdir:" + Jobs + L" /ini:" + Tmp / L"QlBackup.ini" + L" /backupdir:" + Dest;
  }
  // Writes [Standin] ExitCode into the job file before the run. The tests expect QlBackup to exit
  // with that code and to show its text, so this is how each failure case is produced.
  void SeedExitCode(int code) {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Job, false);
    ini.WriteInteger(L"Standin", L"ExitCode", code);
    ini.UpdateFile();
  }
  std::wstring LastCommandLine() const {
    const std::wstring text = Utf8ToWide(hvtest::ReadBytes(Record));
    const size_t p = text.rfind(L"CommandLine=");
    if (p == std::wstring::npos) return L"<none>";
    return text.substr(p + 12, text.find(L"\r\n", p) - p - 12);
  }

  // Declared before Tmp, so it is built first and destroyed last: the Thunderbird folder and the
  // settings are put back after the temp folder is gone.
  qle2e::TThunderbirdInstall Tb{L"single"};
  hvtest::TempDir Tmp;
  std::wstring Jobs, Dest, Record, Profile, Job;
};

TEST_F(QlBackupTest, UnattendedBackupThroughTheStandin) {
  const TRun run = RunQlBackup(BinDir() + L"\\QlBackup.exe", Args(L"default-release"), Tmp.Path());
  EXPECT_EQ(run.ExitCode, 0u);
  EXPECT_TRUE(run.Boxes.empty()) << testing::PrintToString(run.Boxes);

  // The job file as written (the stand-in added its count of backups at the end of [Global]).
  std::wstring golden = Utf8ToWide(hvtest::ReadBytes(hvtest::FixtureDir() + L"\\qlbackup\\new-job.txt"));
  TFileVersionInfo info;
  ASSERT_TRUE(ReadFileVersionInfo(BinDir() + L"\\QlBackup.exe", info));
  const std::wstring version = L"Version " + info.Version.substr(0, info.Version.rfind(L'.'));
  // Replaces every occurrence of each token. The search starts again from the beginning of the
  // text after each replacement.
  for (auto [token, value] : {std::pair{L"@DEST@", Dest}, {L"@SOURCE@", Profile}, {L"@VERSION@", version}})
    for (size_t p; (p = golden.find(token)) != std::wstring::npos;) golden.replace(p, wcslen(token), value);
  // The count line goes just before [Mail], which is the end of [Global] in the golden file.
  golden.replace(golden.find(L"[Mail]"), 0, L"BackupCount=2\r\n");
  EXPECT_EQ(ReadUtf16(Job), golden);
  // The job file is written with the UTF-16 little-endian byte-order mark.
  EXPECT_EQ(hvtest::ReadBytes(Job).substr(0, 2), "\xFF\xFE");

  // Harvane is started with the job file and the switches of an unattended run: delayed prompt, a
  // 5 second wait, normal status, hidden, forced.
  EXPECT_EQ(LastCommandLine(), MakeBackupCommand(BinDir() + L"\\Harvane.exe", Job,
                                                 L" /prompt:delay /wait:5 /status:normal /hide /force"));
  const std::wstring record = Utf8ToWide(hvtest::ReadBytes(Record));
  EXPECT_NE(record.find(L"\r\nSwitches=startapp:qlbackup prompt:delay wait:5 status:normal hide force\r\n"),
            std::wstring::npos);
  // The backup folder's profile list maps the profile name back to its source folder.
  EXPECT_EQ(ReadProfileInfo(Dest + L"\\bu-profiles.ini", L"default-release"), Profile);
  // The copy sits under a drive folder built from the profile path. substr(3) drops the first
  // three characters, a drive root such as C:\.
  const std::wstring copy = Dest + L"\\" + MakeDriveFolder(L"Drv?", Profile) + Profile.substr(3);
  EXPECT_TRUE(Exists(copy + L"\\Mail\\Local Folders\\Inbox"));
  EXPECT_TRUE(Exists(copy + L"\\calendar-data\\local.sqlite"));
  // The profile's lock file is left out of the copy.
  EXPECT_FALSE(Exists(copy + L"\\parent.lock"));
  EXPECT_FALSE(Exists(Tmp / L"QlBackup.ini"));  // an unattended run keeps the settings as they are
}

// Writes a fixed, encrypted password into the job file before the run.
TEST_F(QlBackupTest, StoredPasswordAndOptionsOfTheRun) {
  {
    TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(Job, false);
    ini.WriteString(L"Global", L"Encrypt", L"2");
    ini.WriteString(L"Global", L"FixPassword", L"1");
    ini.WriteString(L"Global", L"Password", EncryptPassword(L"fixed pw"));
    ini.UpdateFile();
  }
  // Args(L"") has no profile name, so the argument list begins with the switches; /force appears
  // twice.
  const TRun run = RunQlBackup(BinDir() + L"\\QlBackup.exe",
                               L"/force /prompt:error /wait:9 /logmode:2 /logdir:C:\\Logs /exclude:a,b " + Args(L""),
                               Tmp.Path());
  EXPECT_EQ(run.ExitCode, 0u) << testing::PrintToString(run.Boxes);
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(Job);
  const std::wstring stored = ini.ReadString(L"Global", L"Password", L"");
  // After the run, the stored password must be an Ascii85 text of 100 to 117 characters that still
  // decrypts to the same password.
  EXPECT_GE(stored.size(), 100u);
  EXPECT_LE(stored.size(), 117u);
  for (wchar_t ch : stored) EXPECT_TRUE((ch >= L'!' && ch <= L'u') || ch == L'z') << int(ch);  // Ascii85
  EXPECT_EQ(DecryptPassword(stored), L"fixed pw");
  EXPECT_EQ(ini.ReadString(L"Global", L"Encrypt", L""), L"2");
  // /logmode:2 is expected as LogFile=2, and /logdir as a log name that holds %taskname%.
  EXPECT_EQ(ini.ReadString(L"Global", L"LogFile", L""), L"2");
  EXPECT_EQ(ini.ReadString(L"Global", L"LogName", L""), L"C:\\Logs\\%taskname%.log");
  // /exclude:a,b is expected to leave eight directory filter entries in the job.
  EXPECT_EQ(ini.ReadString(L"DirFilter", L"Count", L""), L"8");
  EXPECT_EQ(LastCommandLine(), MakeBackupCommand(BinDir() + L"\\Harvane.exe", Job,
                                                 L" /prompt:error /wait:9 /status:normal /hide /force"));
}

// Each seeded code must come back as QlBackup's exit code, with exactly one box showing its text.
// Codes 7, 8 and 256 share the generic text.
TEST_F(QlBackupTest, FailuresGiveTheirTextAndExitCode) {
  struct Case {
    int Code;
    std::wstring Text;
  } cases[] = {{1, L"Task not found!"},
               {2, L"Destination path not found!"},
               {3, L"Source directory not found!"},
               {4, L"Errors during backup!"},
               {5, L"The backup was aborted by the user or due to an error!"},
               {6, L"Invalid task configuration!"},
               {7, L"Unexpected error!"},
               {8, L"Unexpected error!"},
               {256, L"Unexpected error!"}};
  for (const auto& c : cases) {
    SeedExitCode(c.Code);
    const TRun run = RunQlBackup(BinDir() + L"\\QlBackup.exe", Args(L"default-release"), Tmp.Path(),
                                 c.Code == 4 ? L"qlbackup-unattended-error" : L"");
    EXPECT_EQ(run.ExitCode, static_cast<DWORD>(c.Code));
    EXPECT_EQ(run.Boxes.size(), 1u) << c.Code;
    // Skips the text check when no box was seen, so Boxes[0] stays in range.
    if (run.Boxes.empty()) continue;
    EXPECT_EQ(run.Boxes[0], L"QlBackup\r\nError reported by Harvane: " + c.Text) << c.Code;
  }

  // The main program cannot be started.
  hvtest::TempDir copy;
  fs::copy_file(fs::path(BinDir() + L"\\QlBackup.exe"), fs::path(copy / L"QlBackup.exe"));
  hvtest::WriteBytes(copy / L"Harvane.exe", "not a program");
  TRun run = RunQlBackup(copy / L"QlBackup.exe", Args(L"default-release"), copy.Path());
  EXPECT_EQ(run.ExitCode, 7u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0].rfind(L"QlBackup\r\nError on starting Harvane: ", 0), 0u) << testing::PrintToString(run.Boxes[0]);

  // A profile that is not there: no run, a failure code.
  run = RunQlBackup(BinDir() + L"\\QlBackup.exe", Args(L"nosuchprofile"), Tmp.Path());
  EXPECT_EQ(run.ExitCode, 9u);
  ASSERT_EQ(run.Boxes.size(), 1u);
  EXPECT_EQ(run.Boxes[0], L"QlBackup\r\nProfile \"nosuchprofile\" not found!");
}

}  // namespace

namespace {

// The window's questions are not asked in the tests below.
class TSilentUi : public IQlUi {
 public:
  void ShowError(const std::wstring&) override {}
  void ShowErrorBox(const std::wstring&) override {}
  void ShowInfo(const std::wstring&) override {}
  // Every question is answered no, every choice is cancelled (-1), and no folder or profile is
  // chosen, so no dialog path gets any input.
  bool Confirm(const std::wstring&) override { return false; }
  int SelectOption(const std::wstring&, const std::wstring&, const std::vector<std::wstring>&, int, const std::wstring&,
                   bool&) override {
    return -1;
  }
  bool SelectDirectory(const std::wstring&, std::wstring&, const std::wstring&) override { return false; }
  bool SelectProfile(const TProfileList&, std::wstring&) override { return false; }
  void SetBusy(bool) override {}
};

}  // namespace

// A desktop shortcut with the arguments the main window gives it: started, it backs up the profile
// it names, also when the name holds a blank.
TEST_F(QlBackupTest, ShortcutCommandLineRunsTheProfileItNames) {
  // Renames the fixture profile to a name with a blank; 20 is the length of
  // "Name=default-release".
  std::string ini = hvtest::ReadBytes(Tb.Dir + L"\\profiles.ini");
  ini.replace(ini.find("Name=default-release"), 20, "Name=My mail");
  ASSERT_TRUE(hvtest::WriteBytes(Tb.Dir + L"\\profiles.ini", ini));
  TSilentUi ui;
  TQlCore core(ui);
  core.MailProfile = L"My mail";
  core.StatusIndex = 2;
  const std::wstring link = Tmp / L"Backup ql-My mail.lnk";
  ASSERT_EQ(CreateShellLink(link, BinDir() + L"\\QlBackup.exe",
                            core.UnattendedArguments() + L" /taskdir:" + Jobs + L" /backupdir:" + Dest, Jobs,
                            L"Thunderbird mail backup: My mail", false),
            S_OK);

  std::wstring target, args, workDir, desc;
  ASSERT_TRUE(ReadShellLink(link, target, args, workDir, desc));
  // The profile name with the blank is quoted and comes first, followed by /prompt:quiet.
  ASSERT_EQ(args.rfind(L"\"My mail\" /prompt:quiet", 0), 0u) << args;
  // The shortcut's own target, arguments and working folder are used, as the shell would start it.
  const TRun run = RunQlBackup(target, args, workDir);
  EXPECT_EQ(run.ExitCode, 0u) << testing::PrintToString(run.Boxes);
  EXPECT_TRUE(run.Boxes.empty()) << testing::PrintToString(run.Boxes);
  // The job file name is built from the profile name, blank included.
  EXPECT_EQ(LastCommandLine(), MakeBackupCommand(BinDir() + L"\\Harvane.exe", Jobs + L"\\ql-My mail.buj",
                                                 L" /prompt:quiet /status:normal /hide /force"));
  EXPECT_EQ(ReadProfileInfo(Dest + L"\\bu-profiles.ini", L"My mail"), Profile);
}
