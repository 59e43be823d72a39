/*
 * Drives the backup front end for Thunderbird profiles: Init gathers paths from the system, the
 * command line and the main program's settings, and the profile methods pick the current profile
 * and derive its mail folder and job file names. Backup and restore each write a job file, then
 * run the main program in HvPath as a child process and wait for it. Every question and report
 * goes through IQlUi. SetProfile sets MailDir, BuTaskName and ReTaskName, which LoadJob, RunBackup
 * and Restore use, so it comes first. CheckForce does all this for an unattended run, then the end
 * action.
 */
#include "qlbackup/QlCore.h"

#include <windows.h>

#include <filesystem>

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/LangUtils.h"
#include "base/app/PlaceHolders.h"
#include "base/os/WinApiUtils.h"
#include "base/os/WinDevUtils.h"
#include "base/os/FileUtils.h"
#include "base/os/WinExecute.h"
#include "base/os/WinShell.h"
#include "base/os/WinUtils.h"
#include "base/settings/BuConsts.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

bool FileExists(const std::wstring& name) { return GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The error from create_directories is ignored; success is judged by the folder existing
// afterwards, so a folder that was already there also yields true.
bool ForceDirectories(const std::wstring& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir), ec);
  return DirectoryExists(dir);
}

std::wstring CurrentDir() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(std::size(buf)), buf);
  // GetCurrentDirectoryW returns the needed size when the buffer is too small and 0 on failure;
  // both cases give an empty string.
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : std::wstring();
}

}  // namespace

// Three cases: an absolute path ending in "\" or without an extension is a folder and gets
// programName plus ".ini" added, while any other absolute path is the file itself; a relative name
// holding a backslash is taken against currentDir with the ini extension applied; a bare name lies
// in settingsDir, "a" becoming "a.ini" while "a.cfg" is kept.
std::wstring ResolveOwnIniName(std::wstring_view option, std::wstring_view settingsDir, std::wstring_view programName,
                               std::wstring_view currentDir) {
  const std::wstring name = ExpandFolderPlaceholders(option);
  if (IsAbsolutePath(name)) {
    if (name.back() == L'\\' || GetExtension(name).empty()) return AddPath(name, std::wstring(programName) + L".ini");
    return name;
  }
  if (name.find(L'\\') != std::wstring::npos) return MakeAbsolutePath(currentDir, ApplyExtension(name, L"ini", 0));
  return AddPath(settingsDir, GetExtension(name).empty() ? name + L".ini" : name);
}

std::wstring ResolveJobDir(std::wstring_view option, std::wstring_view userPath, std::wstring_view mainIniName,
                           std::wstring_view currentDir) {
  std::wstring dir;
  if (!option.empty()) dir = MakeAbsolutePath(currentDir, AddPathDelimiter(ExpandFolderPlaceholders(option)));
  // The option counts only when it names an existing folder; otherwise userPath plus "Harvane\" is
  // used, replaced by the main program's [Config] JobDir when that folder exists.
  if (dir.empty() || !DirectoryExists(dir)) {
    dir = AddPath(userPath, L"Harvane\\");
    if (FileExists(std::wstring(mainIniName))) {
      try {
        const TMemIniFile ini(mainIniName);
        const std::wstring jobDir = ini.ReadString(L"Config", L"JobDir", L"");
        if (!jobDir.empty() && DirectoryExists(jobDir)) dir = AddPathDelimiter(jobDir);
        // This writes the shared SuiteSettings log folder, but only on this fallback path and only
        // when the main ini file exists; a read error leaves the earlier values.
        SuiteSettings.Directories.LogDir = ini.ReadString(L"Config", L"ProtDir", L"");
      } catch (const Exception&) {
      }
    }
  }
  return MakeAbsolutePath(currentDir, dir);
}

void TQlCore::Init(const std::vector<std::wstring>& args) {
  const TDefaultDirs dirs = GetDefaultDirs();
  AppPath = dirs.AppData;
  UserPath = dirs.Documents;
  Version = ProgramVersionInfo().Comments;
  // Settings stay beside the program when no application data path is known or the program runs
  // from a USB drive; substr(0, 2) is the drive part, such as "E:".
  const bool useProgramDir = GetAppDataPath().empty() || IsUsbDrive(ProgramDir().substr(0, 2));
  std::wstring settings = useProgramDir ? ProgramDir() : GetRegIniPath(AppPath);
  CurrentUserName = GetCurrentUserName();
  HvPath = FindMainProgram();
  QlApp = ThunderbirdDir(GetAppDataPath());
  QlProf = ProfilesIniName(QlApp);
  ProfFound = FindProfiles(QlApp, ProfileList, QlEnc);

  Options = ParseQlOptions(args);
  if (!Options.LogDir.empty()) Options.LogDir = ExpandFolderPlaceholders(Options.LogDir);
  // SettingsDir must come first: MainIniName is built from it, and both the printer settings and
  // ResolveJobDir read that file.
  SettingsDir = MakeSettingsDir(settings, AppPath);
  MainIniName = MainIniFileName(SettingsDir);
  SuiteSettings.PrinterSettings = LoadPrinterSettings(MainIniName, L"Printer");
  JobDir = ResolveJobDir(Options.JobDir, UserPath, MainIniName, CurrentDir());
  if (Options.IniName.empty()) {
    IniName = SettingsDir + ProgramName() + L".ini";
    // Without /ini the default file is seeded from the default folder or, when that copy fails,
    // through CopyVersion5File.
    if (!CopyFromDefaultDir(IniName, AppPath)) CopyVersion5File(GetAppDataPath(), IniName);
  } else {
    IniName = ResolveOwnIniName(Options.IniName, SettingsDir, ProgramName(), CurrentDir());
  }
  MailProfile = Options.Profile;
  Job = TBackupJob{};
  Job.DriveId = GetDrivePrefix();
  Changed = false;
}

bool TQlCore::CheckEnvironment() {
  // The checks run in this order and stop at the first failure, which is reported; the job folder
  // is created when it is missing.
  if (!ProfFound) {
    FUi.ShowError(_(L"No Thunderbird profiles found!"));
    return false;
  }
  if (HvPath.empty()) {
    FUi.ShowError(SafeFormat(_(L"\"%s\" not found on this system!"), MainProgramName));
    return false;
  }
  if (!ForceDirectories(JobDir)) {
    FUi.ShowError(SafeFormat(_(L"Error accessing directory: \"%s\""), JobDir));
    return false;
  }
  return true;
}

void TQlCore::LoadSettings() {
  // Starts from an empty reader, so a missing or unreadable file leaves every value below at its
  // default.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(L"");
  try {
    ini = TUnicodeIniFile::CreateForRead(IniName);
  } catch (const Exception&) {
  }
  const std::wstring c = L"Config";
  Top = ini.ReadInteger(c, L"Top", -1);
  Left = ini.ReadInteger(c, L"Left", -1);
  DestDir = ini.ReadString(c, L"BackupDirectory", L"");
  RealDir = DestDir.empty() ? DestDir : GetVolumePath(DestDir, true);
  if (MailProfile.empty()) {
    const std::wstring stored = ini.ReadString(c, L"MailProfile", L"");
    // A profile named on the command line wins; otherwise the stored one is used when it is still
    // listed and /force is absent, else the list's default.
    MailProfile = !Options.Force && ProfileList.IsInList(stored) ? stored : ProfileList.DefaultProfile();
    // Without any profile (a failed start) the stored choice is kept for the next start.
    if (ProfileList.Count() == 0) MailProfile = stored;
  }
  Job.Calendar = ini.ReadBool(c, L"BackupCalendar", true);
  WaitTime = ini.ReadInteger(c, L"WaitTime", 5);
  StatusIndex = ini.ReadInteger(c, L"StatusWindow", 1);
  // Only 0 to 4 are valid; anything else falls back to 1.
  if (StatusIndex < 0 || StatusIndex > 4) StatusIndex = 1;
  ExcludedFiles = ini.ReadString(c, L"ExcludedFiles", L"parent.lock,global-messages-db.sqlite");
  ExcludedTypes = ini.ReadString(c, L"ExcludedTypes", L"SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK");
}

void TQlCore::SaveSettings(int top, int left) {
  // Writes the same [Config] keys LoadSettings reads, but the window position comes from the
  // caller rather than from Top and Left.
  TUnicodeIniFile ini = TUnicodeIniFile::CreateForWrite(IniName, false);
  ini.WriteProgramInfo(L"Program", ProgramVersionInfo().InternalName);
  ini.WriteProgramInfo(L"Version", Version);
  const std::wstring c = L"Config";
  ini.WriteInteger(c, L"Top", top);
  ini.WriteInteger(c, L"Left", left);
  ini.WriteString(c, L"BackupDirectory", DestDir);
  ini.WriteString(c, L"MailProfile", MailProfile);
  ini.WriteBool(c, L"BackupCalendar", Job.Calendar);
  ini.WriteInteger(c, L"WaitTime", WaitTime);
  ini.WriteInteger(c, L"StatusWindow", StatusIndex);
  ini.WriteString(c, L"ExcludedFiles", ExcludedFiles);
  ini.WriteString(c, L"ExcludedTypes", ExcludedTypes);
  ini.UpdateFile();
}

bool TQlCore::SelectProfile(std::wstring& profile) {
  if (ProfileList.Count() == 0) return false;
  std::wstring candidate = profile.empty() ? ProfileList.DefaultProfile() : profile;
  // With a single profile the requested one is ignored and that profile is taken with a notice;
  // with several, the picker starts from the candidate.
  if (ProfileList.Count() == 1) {
    candidate = ProfileList.Name(0);
    FUi.ShowInfo(SafeFormat(_(L"Single Thunderbird profile \"%s\" found!"), ProfileList.GetProfileName(candidate)));
  } else if (!FUi.SelectProfile(ProfileList, candidate)) {
    return false;
  }
  // The chosen name is looked up again, so a name not in the list gives false and leaves profile
  // untouched.
  const size_t i = ProfileList.IndexOf(candidate);
  if (i == TProfileList::npos) return false;
  profile = ProfileList.Name(i);
  return true;
}

void TQlCore::SetProfile(const std::wstring& profile) {
  MailProfile = profile;
  // There is no check that the profile is listed; its folder and both the backup and restore job
  // names follow from it.
  MailDir = ProfileList.GetFullPath(profile);
  BuTaskName = GetJobFileName(JobDir, profile);
  ReTaskName = RestoreJobName(BuTaskName);
}

bool TQlCore::ReadProfiles() {
  ProfFound = FindProfiles(QlApp, ProfileList, QlEnc);
  if (!ProfFound) FUi.ShowError(_(L"No Thunderbird profiles found!"));
  return ProfFound;
}

bool TQlCore::ReloadProfiles() {
  if (!ReadProfiles()) return false;
  // profiles.ini may have changed meanwhile: the current profile must still be listed, and its
  // folder is read anew.
  if (ProfileList.NotInList(MailProfile)) {
    FUi.ShowError(SafeFormat(_(L"Profile \"%s\" not found!"), ProfileList.GetProfileName(MailProfile)));
    return false;
  }
  MailDir = ProfileList.GetFullPath(MailProfile);
  return true;
}

void TQlCore::UpdateProfilesIni() { hv::UpdateProfilesIni(QlApp, QlEnc, ProfileList, MailProfile, MailDir); }

bool TQlCore::LoadJob() {
  // Loads into a copy so Job stays unchanged on failure; a false from LoadJobFile fails without a
  // message, while an exception is shown.
  TBackupJob job = Job;
  try {
    if (!LoadJobFile(BuTaskName, job, GetDrivePrefix())) return false;
  } catch (const Exception& e) {
    FUi.ShowErrorBox(e.Message());
    return false;
  }
  Job = job;
  Changed = false;
  return true;
}

std::wstring TQlCore::LogFileName() const {
  // An existing job file, or no name at all, yields the log name derived from the task; otherwise
  // ExpandTaskLogName builds it from the log option, DestDir and the log folder.
  if (BuTaskName.empty() || FileExists(BuTaskName)) return GetTaskLogName(BuTaskName);
  return ExpandTaskLogName(BuTaskName, JobLogName(Options.LogDir), DestDir, GetLogFolder());
}

bool TQlCore::WriteJob(const std::wstring& jobFile, bool unattended) {
  TJobContext c;
  // An unattended run with a backup folder option writes that folder instead of DestDir; likewise
  // a LogMode of 0 or more replaces the stored choice, whose index is shifted by one (LogIndex 0
  // is written as 1).
  c.Destination = unattended && !Options.BuDir.empty() ? Options.BuDir : DestDir;
  c.MailDir = MailDir;
  c.LogDir = Options.LogDir;
  c.LogFile = unattended && Options.LogMode >= 0 ? Options.LogMode : Job.LogIndex + 1;
  c.ExcludedDirs = Options.ExcludedDirs;
  c.ExcludedFiles = ExcludedFiles;
  c.ExcludedTypes = ExcludedTypes;
  c.Version = Version;
  try {
    WriteJobFile(jobFile, Job, c);
    // Changed is cleared only when the file was actually written.
    Changed = false;
    return true;
  } catch (const Exception&) {
    FUi.ShowError(SafeFormat(_(L"Error saving task \"%s\"!"), jobFile));
    return false;
  }
}

std::wstring TQlCore::BuildStatus(bool unattended) const {
  // Unattended runs take the status options from the command line and never keep the status window
  // on top.
  if (unattended) return BuildStatusOptions(Options.StatusPrompt, Options.WaitDelay, false);
  return BuildStatusOptions(StatusIndex, WaitTime, StatusOnTop);
}

std::wstring TQlCore::ProfileArgument() const { return QuoteIfNeeded(MailProfile, L" \t"); }

// Uses the stored status choices of the window, not those of the current command line.
std::wstring TQlCore::UnattendedArguments() const { return ProfileArgument() + BuildStatus(false); }

bool TQlCore::PrepareUnattendedRun() {
  // The destination's date placeholders are expanded with the job's backup count; the job is then
  // written as a window run, so it names DestDir.
  const std::wstring dest = ExpandDatePlaceholders(RealDir, Job.BackupCount);
  if (!ForceDirectories(dest)) {
    FUi.ShowError(SafeFormat(_(L"Could not create directory:\r\n\"%s\""), dest));
    return false;
  }
  return WriteJob(BuTaskName, false);
}

namespace {

// The item-based move where the system has it, else the classic one.
HRESULT ShellMoveFolder(HWND owner, const std::wstring& source, const std::wstring& dest) {
  // Falls back to the classic move only when the item-based move reports its class as unregistered
  // or the call as unsupported; any other result, failures included, is returned as it is.
  if (IsVistaOrLater()) {
    const HRESULT hr = ShellMoveItem(owner, source, dest, true);
    if (hr != REGDB_E_CLASSNOTREG && hr != E_NOTIMPL && hr != E_NOINTERFACE) return hr;
  }
  const int rc = ShellMoveFiles(owner, source, dest, L"", true);
  // The classic move returns a Win32-style code: 0 is success, any other value is wrapped as an
  // HRESULT.
  return rc == 0 ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(rc));
}

}  // namespace

bool TQlCore::ThunderbirdClosed(const std::wstring& purpose, const std::wstring& refused) {
  // An injected check takes precedence over looking for the process by name.
  const auto running = [this] { return ThunderbirdRunning ? ThunderbirdRunning() : IsProcessRunning(L"Thunderbird.exe", false); };
  if (!running()) return true;
  bool none = false;
  // There is one prompt only: cancel gives false at once, and after Continue the process is
  // checked a single time more.
  if (FUi.SelectOption(L"", _(L"Please close the running Thunderbird application\r\nand then click \"Continue\" ") + purpose,
                       {_(L"Continue")}, 0, L"", none) < 0)
    return false;
  if (!running()) return true;
  FUi.ShowError(_(L"Thunderbird is still running - ") + refused);
  return false;
}

bool TQlCore::MoveMailData() {
  if (!FUi.Confirm(_(L"Move mail data of the selected profile to a different location?"))) return false;
  if (!ThunderbirdClosed(_(L"to move mail data!"), _(L"cannot move mail data!"))) return false;
  const std::wstring docs = TrimRightChar(UserPath, L'\\');
  // Proposes Documents\Mail, or Documents itself when that already is the mail folder; a proposal
  // that cannot be created also falls back to Documents.
  std::wstring proposed = AddPath(docs, L"Mail");
  if (SameFileName(proposed, MailDir)) proposed = docs;
  bool created = false;
  if (!DirectoryExists(proposed)) {
    if (ForceDirectories(proposed)) created = true;
    else proposed = docs;
  }
  std::wstring dir = proposed;
  if (!FUi.SelectDirectory(_(L"Select new mail folder"), dir, QlApp + L"Profiles")) {
    // A folder created just for the proposal is removed again when the user cancels.
    if (created) RemoveDirectoryW(proposed.c_str());
    return false;
  }
  const std::wstring target = TrimRightChar(dir, L'\\');
  if (SameFileName(target, MailDir)) {
    FUi.ShowError(_(L"The source directory is the same as the destination directory") + L":\r\n" + target);
    return false;
  }
  // A folder inside the profile would be moved into itself; a folder with content would be merged
  // with the profile and its files overwritten.
  if (IsSubDir(MailDir, target)) {
    FUi.ShowError(SafeFormat(_(L"The new mail folder must not lie inside the mail directory:\r\n\"%s\""), target));
    return false;
  }
  if (!ForceDirectories(target)) {
    FUi.ShowError(SafeFormat(_(L"Could not create directory:\r\n\"%s\""), target));
    return false;
  }
  if (!IsDirEmpty(target)) {
    FUi.ShowError(SafeFormat(_(L"The folder \"%s\" is not empty!\r\nPlease select an empty folder for the mail data."), target));
    return false;
  }
  // The profile folder takes the empty folder's place.
  RemoveDirectoryW(target.c_str());
  const HRESULT hr = MoveFolder ? MoveFolder(MailDir, target) : ShellMoveFolder(Window, MailDir, target);
  // A move that reports success yet leaves no target folder counts as a failure and is shown with
  // a path-not-found text.
  if (FAILED(hr) || !DirectoryExists(target)) {
    // The empty target removed before the move is recreated, so the folder the user chose is back.
    CreateDirectoryW(target.c_str(), nullptr);
    FUi.ShowError(SafeFormat(_(L"Error moving mail data from \"%s\"\r\nto \"%s\""), MailDir, target) + L"\r\n" +
                  SystemErrorText(static_cast<DWORD>(FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))));
    return false;
  }
  CreateDirectoryW(MailDir.c_str(), nullptr);
  MailDir = target;
  Changed = true;
  try {
    UpdateProfilesIni();
  } catch (const Exception& e) {
    FUi.ShowErrorBox(e.Message());
    // The folder has moved and MailDir already points there, so a failed profiles.ini update is
    // only reported and the result stays true.
    return true;
  }
  FUi.ShowInfo(SafeFormat(_(L"Mail data successfully moved to:\r\n\"%s\""), ProfileList.GetPathName(MailProfile)));
  return true;
}

int TQlCore::RunMainProgram(const std::wstring& commandLine) {
  // Busy is set for the whole wait and cleared on both the error path and the normal path.
  FBusy = true;
  FUi.SetBusy(true);
  DWORD result = 0;
  int code = 0;
  try {
    TKernelHandle process = StartProcess(commandLine, L"");
    result = WaitForProcess(process, 0, true);
  } catch (const EProcessError& e) {
    FUi.SetBusy(false);
    FBusy = false;
    FUi.ShowError(SafeFormat(_(L"Error on starting Harvane: %s"), e.Message()));
    return kRunStartFailed;
  }
  FUi.SetBusy(false);
  FBusy = false;
  // The wait result decodes three ways: 0 is success; with kExitCodeFlag set, the remaining bits
  // are the main program's exit code, mapped by MainProgramResult; anything else is shown as a
  // system error and gives kRunWaitFailed.
  if (result == 0) return 0;
  if (result & kExitCodeFlag) {
    const DWORD exitCode = result & ~kExitCodeFlag;
    code = MainProgramResult(exitCode);
    FUi.ShowError(SafeFormat(_(L"Error reported by Harvane: %s"), GetTaskResultText(code)));
    // A failure whose low byte is 0 must not read as success.
    return code != 0 ? code : static_cast<int>(exitCode);
  }
  FUi.ShowError(SafeFormat(_(L"Error on executing Harvane: %s"), SystemErrorText(result)));
  return kRunWaitFailed;
}

int TQlCore::RunBackup(const std::wstring& jobFile, bool unattended) {
  // An unattended run with a backup folder option uses that folder's volume path, otherwise
  // RealDir; date placeholders are then expanded with the job's backup count.
  std::wstring dest = unattended && !Options.BuDir.empty() ? GetVolumePath(Options.BuDir, true) : RealDir;
  dest = ExpandDatePlaceholders(dest, Job.BackupCount);
  if (dest.empty()) {
    FUi.ShowError(_(L"Destination") + L": " + _(L"No directory specified!"));
    return kRunNotStarted;
  }
  if (!ForceDirectories(dest)) {
    FUi.ShowError(SafeFormat(_(L"Could not create directory:\r\n\"%s\""), dest));
    return kRunNotStarted;
  }
  if (!WriteJob(jobFile, unattended)) return kRunNotStarted;
  try {
    // A failed profile info write is only reported; the backup still runs.
    WriteProfileInfo(dest, MailProfile, MailDir);
  } catch (const EWriteError& e) {
    FUi.ShowErrorBox(e.Message());
  }
  return RunMainProgram(MakeBackupCommand(HvPath, jobFile, BuildStatus(unattended)));
}

int TQlCore::Restore() {
  if (!ReloadProfiles()) return kRunNotStarted;
  // The backup is looked for where RealDir's date placeholders point for the current backup count.
  const std::wstring d = ExpandDatePlaceholders(RealDir, Job.BackupCount);
  const std::wstring info = AddPath(d, kProfileInfoFile);
  const std::wstring target = MailDir;
  std::wstring source = info;
  bool manual = false;
  // The profile info file decides the source: no file, or no entry for this profile, means
  // choosing by hand; an entry whose stored folder differs from the current one needs
  // confirmation.
  if (FileExists(info)) {
    const std::wstring p = ReadProfileInfo(info, MailProfile);
    if (p.empty()) {
      if (!FUi.Confirm(SafeFormat(_(L"No matching profile found for \"%s\" in the backup!\r\nSelect a backup directory manually?"),
                                  ProfileList.GetProfileName(MailProfile))))
        return kRunNotStarted;
      manual = true;
    } else {
      if (!IsSameDir(p, target) &&
          !FUi.Confirm(SafeFormat(_(L"Thunderbird configuration was changed since last backup!\r\nRestore data of profile \"%s\" anyway?"),
                                  ProfileList.GetProfileName(MailProfile))))
        return kRunNotStarted;
      // The source mirrors the current mail folder below the backup: for a target
      // "C:\Users\A\Mail" the "C:\" is dropped and "Users\A\Mail" is joined below the drive folder
      // in d. A path without a drive letter is used whole.
      std::wstring rest = target.size() > 3 && target[1] == L':' ? target.substr(3) : target;
      source = AddPath(AddPath(d, MakeDriveFolder(Job.DriveId, target)), rest);
      source = TrimRightChar(source, L'\\');
      if (!DirectoryExists(source)) {
        if (!FUi.Confirm(SafeFormat(_(L"Could not find backup directory \"%s\"!\r\nRestore from another directory?"), source)))
          return kRunNotStarted;
        manual = true;
      }
    }
  } else {
    if (!FUi.Confirm(_(L"Could not find backup information for selected profile!\r\nSelect backup directory manually?")))
      return kRunNotStarted;
    manual = true;
  }
  // A found folder without prefs.js is no backup of the profile: choose by hand as well.
  if (!manual && GetBackupFormat(source) < 0) manual = true;
  if (manual) {
    // The dialog starts at the nearest existing folder of the expected source, else from RealDir,
    // and repeats until the chosen folder holds a recognised backup or the user cancels.
    std::wstring start = FindExistingDir(source, L"");
    if (start.empty()) start = CutAtPlaceholder(RealDir);
    for (;;) {
      if (!FUi.SelectDirectory(_(L"Select directory from which to restore files"), start, start)) return kRunNotStarted;
      if (GetBackupFormat(start) >= 0) break;
      FUi.ShowError(SafeFormat(_(L"No Thunderbird data found in \"%s\"!"), start));
    }
    source = start;
  }
  return RestoreFrom(source, target);
}

int TQlCore::RestoreFrom(std::wstring source, const std::wstring& dest) {
  // The format found in the source is handed to the restore job as UnCompress.
  const int format = GetBackupFormat(source);
  std::wstring target = dest;
  if (!ForceDirectories(target)) {
    FUi.ShowError(SafeFormat(_(L"Could not create directory:\r\n\"%s\""), target));
    return kRunNotStarted;
  }
  const std::wstring title = _(L"Restore mail data from: ") + ExpandDatePlaceholders(RealDir, Job.BackupCount);
  const std::vector<std::wstring> buttons = {_(L"Other directory"), _(L"Continue")};
  bool clear = true;
  // mode 1 restores into the profile folder; mode 2 restores into another folder, after which the
  // profile may be pointed there. Button 1, "Continue", is the default, and clear starts checked.
  int mode = 1;
  int answer = FUi.SelectOption(title,
                                SafeFormat(_(L"Restoring mail data to \"%s\" will overwrite all existing mails of profile \"%s\"!"),
                                           target, ProfileList.GetProfileName(MailProfile)),
                                buttons, 1, _(L"Clear mail profile completely prior to restoring"), clear);
  if (answer < 0) return kRunNotStarted;
  // Clearing the target before the copy would take the backup with it.
  const auto holdsBackup = [&](const std::wstring& dir) {
    if (!IsSubDir(source, dir) && !IsSubDir(dir, source)) return false;
    FUi.ShowError(SafeFormat(_(L"The backup cannot be restored into \"%s\":\r\nthe folder holds the backup or lies inside it!"), dir));
    return true;
  };
  // Continue restores into the profile folder itself, which is refused when that folder and the
  // backup contain one another.
  if (answer == 1 && holdsBackup(target)) return kRunNotStarted;
  if (answer == 0) {
    // For another folder, an empty one is taken at once; for a full one the question returns with
    // clearing checked, where Continue accepts the folder and "Other directory" picks again.
    for (;;) {
      if (!FUi.SelectDirectory(_(L"Select directory to which to restore files"), target, UserPath)) return kRunNotStarted;
      if (holdsBackup(target)) continue;
      if (IsDirEmpty(target)) {
        mode = 2;
        break;
      }
      clear = true;
      answer = FUi.SelectOption(title, SafeFormat(_(L"The selected directory \"%s\" is not empty!"), target), buttons, 0,
                                _(L"Clear directory completely prior to restoring?"), clear);
      if (answer < 0) return kRunNotStarted;
      if (answer == 1) {
        mode = 2;
        break;
      }
    }
  }
  TRestoreJob job;
  job.Source = source;
  job.DestDir = target;
  job.UnCompress = format;
  job.ClearDest = clear;
  job.LogFile = Job.LogIndex + 1;
  job.LogDir = Options.LogDir;
  job.DriveId = Job.DriveId;
  job.Version = Version;
  try {
    // The restore job is written before Thunderbird is checked, so a refusal there leaves the job
    // file in place.
    WriteRestoreJobFile(ReTaskName, job);
  } catch (const Exception&) {
    FUi.ShowErrorBox(SafeFormat(_(L"Error saving task \"%s\"!"), ReTaskName));
    return kRunNotStarted;
  }
  if (!ThunderbirdClosed(_(L"to start the restore!"), _(L"restore aborted!"))) return kRunNotStarted;
  const int result = RunMainProgram(MakeRestoreCommand(HvPath, ReTaskName));
  // Only a successful restore into another folder, confirmed by the user, repoints the profile to
  // that folder.
  if (mode == 2 && result == 0 && FUi.Confirm(_(L"Adjust Thunderbird profile?"))) {
    MailDir = target;
    Changed = true;
    try {
      UpdateProfilesIni();
    } catch (const Exception& e) {
      FUi.ShowErrorBox(e.Message());
    }
  }
  return result;
}

bool TQlCore::CheckForce() {
  if (!Options.Force) return false;
  // Preset so that any exit before the backup runs reports kRunNotStarted.
  ExitCode = kRunNotStarted;
  if (CheckEnvironment()) {
    if (ProfileList.NotInList(MailProfile)) {
      FUi.ShowError(SafeFormat(_(L"Profile \"%s\" not found!"), ProfileList.GetProfileName(MailProfile)));
      // A missing profile returns before the end action, so no shutdown or suspend follows; a
      // failed environment check does not skip it.
      return true;
    }
    SetProfile(ProfileList.Name(ProfileList.IndexOf(MailProfile)));
    // When the job file cannot be loaded, Job keeps the values it had.
    LoadJob();
    ExitCode = RunBackup(BuTaskName, true);
  }
  // The window's shutdown block reason is released before any end action.
  if (Window && IsVistaOrLater()) DestroyShutdownBlockReason(Window);
  // Log-off or shutdown takes precedence; suspend runs only when no log-off mode is set.
  if (Options.LogOffMode != TDownMode::dmNone)
    ShutdownSystem();
  else if (Options.SuspendMode != TSuspendMode::smNone)
    SuspendSystem();
  return true;
}

void TQlCore::ShutdownSystem() {
  constexpr DWORD kPlanned = 0x80000000;
  bool ok = true;
  switch (Options.LogOffMode) {
    case TDownMode::dmLogOff: ok = ExitWindowsConfirm(L"", EWX_LOGOFF | EWX_FORCEIFHUNG, kPlanned); break;
    case TDownMode::dmShutdown:
    // Shut down and power off share one call; only restart passes true.
    case TDownMode::dmPowerOff: ok = InitiateShutdownConfirm(L"", false, kPlanned); break;
    case TDownMode::dmRestart: ok = InitiateShutdownConfirm(L"", true, kPlanned); break;
    default: return;
  }
  if (!ok) {
    // The error code is read right after the failed call, before formatting the message can change
    // it.
    const DWORD error = GetLastError();
    FUi.ShowErrorBox(L"  *** " + SafeFormat(_(L"Error on shutting down or logging off!\r\n%s"), SystemErrorText(error)));
  }
}

void TQlCore::SuspendSystem() {
  if (!SetSystemSuspendState(Options.SuspendMode == TSuspendMode::smHibernate, false, false)) {
    const DWORD error = GetLastError();
    FUi.ShowErrorBox(L"  *** " + SafeFormat(_(L"Error on suspending system!\r\n%s"), SystemErrorText(error)));
  }
}

}  // namespace hv
