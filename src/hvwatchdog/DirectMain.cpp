/*
 * The watchdog's main window: a list of monitored directories, each tied to a backup task, with
 * that task's settings, the interval of periodic backups, a countdown to the next run, a log box
 * and a tray icon. FormCreate builds the controls and calls ReadSettings, which loads the settings
 * and tasks into Monitor and applies the command line; CheckForce then shows the window or starts
 * monitoring into the tray. While monitoring runs, tmBackup calls Monitor.Tick once a second and
 * mirrors its counters in the labels, the countdown and the tray tip. FStopping and FClosing,
 * together with Monitor's final wait and session end, make Ending(), which gates every button,
 * menu item and dialog result. Log lines collect in FLogTail and are flushed in batches by a
 * message posted to the UI.
 */
#include "hvwatchdog/DirectMain.h"

#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/LangUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/FileUtils.h"
#include "base/os/WinExecute.h"
#include "base/os/WinShell.h"
#include "base/settings/BuConsts.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/ShowMemo.h"
#include "hvwatchdog/HvWatchdogRes.h"
#include "hvwatchdog/InfoDlg.h"
#include "hvwatchdog/SelectListItemDlg.h"
#include "hvwatchdog/ShowFilter.h"
#include "hvwatchdog/ShowHint.h"
#include "hvwatchdog/TrayIcon.h"
#include "hvwatchdog/WdSettings.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Layout.h"
#include "winui/SyncCall.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// The id that every tray call here passes along with the window handle, so that adding, modifying
// and removing all address the same icon.
constexpr UINT kTrayId = 2;
// The callback message the tray icon sends; WndProc hands its lParam to TrayIconMessage.
constexpr UINT WM_TRAYICON = WM_USER + 1;
// Extensions appended to the main program's NoCompress list in ReadSettings, and only when that
// list is not empty.
constexpr wchar_t kBuiltInNoCompress[] =
    L"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,ott,pdf,png,"
    L"pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx";
// Indexed by TIntervalView's unit (0 seconds, 1 minutes, 2 hours), the same order as cbIntUnit's
// items and the factors in GetIntervalSeconds.
const wchar_t* const kUnits[] = {L"seconds", L"minute(s)", L"hour(s)"};
// Tray menu command ids, starting at 1: TrackPopupMenu returns 0 when nothing was chosen, and 0 is
// also the id of the "Cancel" item, so neither matches a case.
enum : UINT { cmdStartImm = 1, cmdStartStop, cmdProg, cmdQuit, cmdHarvane };

// Mode 0 and mode 1 have their own texts; any other value is shown as an invalid configuration.
std::wstring MethodText(int destMode) {
  return _(L"Method: ") + L" " +
         (destMode == 0   ? _(L"Separate directories for drives")
          : destMode == 1 ? _(L"Full original directory structure")
                          : _(L"Invalid task configuration"));
}

// 0 means no compression, 1 means gz, and any other value means zip.
std::wstring CompressText(int compress) {
  return compress == 0 ? _(L"No compression") : _(L"Compress files") + L" " + (compress == 1 ? _(L"as gz") : _(L"as zip"));
}

}  // namespace

// The view a unit starts with when it is picked in cbIntUnit. Seconds: 30 in steps of 5 up to 295.
// Hours: 1 up to 12. Any other index, including -1 for no selection, gives 10 minutes up to 360.
TIntervalView IntervalUnitDefaults(int unit) {
  if (unit == 0) return {0, 30, 5, 295, 5};
  if (unit == 2) return {2, 1, 1, 12, 1};
  return {1, 10, 1, 360, 1};
}

// Turns stored seconds into a unit and value for the interval controls. A value below 1 (periodic
// backups off, stored as -1) shows the minutes defaults.
TIntervalView IntervalView(int s) {
  if (s < 1) return IntervalUnitDefaults(1);
  // Above 7199 s only whole hours are kept, and above 299 s only whole minutes. Examples: 7250
  // becomes 7200 (2 hours), and 400 becomes 360 (6 minutes).
  if (s > 7199)
    s = s / 3600 * 3600;
  else if (s > 299)
    s = s / 60 * 60;
  TIntervalView v;
  // Whole hours come first, then seconds whenever the value is not whole minutes, otherwise
  // minutes. Examples: 3600 gives 1 hour, 90 gives 90 seconds, 120 gives 2 minutes.
  if (s % 3600 == 0)
    v = {2, s / 3600, 1, 12, 1};
  else if (s % 60 != 0)
    v = {0, s, 5, 295, 5};
  else
    v = {1, s / 60, 1, 360, 1};
  // Pulls the value into the unit's range. Examples: 3 s becomes 5 s, and 100000 s, rounded to 27
  // hours, becomes 12 hours.
  v.Value = std::clamp(v.Value, v.Min, v.Max);
  return v;
}

// The shortcut in the user's Startup folder. The known-folder call is tried first, the CSIDL call
// when that gives nothing. An empty result means no folder was found, and callers then treat a
// startup link as impossible.
std::wstring StartupLinkName() {
  std::wstring dir = GetKnownFolder(FOLDERID_Startup);
  if (dir.empty()) dir = GetSpecialFolder(CSIDL_STARTUP);
  return dir.empty() ? std::wstring() : AddPath(dir, L"HvWatchdog.lnk");
}

// Sizes are in 96-dpi units; the layout scales them to the window's dpi.
TfrmHvWatchdog::TfrmHvWatchdog() {
  KeyPreview = true;
  Position = TPosition::poScreenCenter;
  ClientWidth96 = 736;
  ClientHeight96 = 590;
  MinLaidOutSize = true;
}

TfrmHvWatchdog::~TfrmHvWatchdog() {
  FLogFlush->Owner = nullptr;  // a flush still queued finds no form
  // The monitor outlives the log box's tail (members go in reverse order): what it reports while it
  // closes goes nowhere.
  Monitor.OnLog = nullptr;
  Monitor.OnNotice = nullptr;
  // The tray icon goes with the window: a shown icon is removed here.
  if (FTrayShown) RemoveTrayIcon(Handle(), kTrayId);
}

// The controls are made at 96-dpi positions before ReadSettings runs, because ReadSettings sets
// their states. Monitor's callbacks are attached last.
void TfrmHvWatchdog::FormCreate() {
  SetCaption(L"Direct backup with online monitoring");
  // Left column: the directories; right column: the selected directory's job.
  laMonDirs.Create(*this, L"Directories to be monitored", {8, 8, 420, 17});
  lbDirs.Create(*this, {8, 28, 420, 216});
  // A click shows the selected task. A double click also opens the task for editing, but only when
  // it is not running (run status 0).
  lbDirs.OnClick = [this] { ShowTaskSettings(lbDirs.ItemIndex()); };
  lbDirs.OnDblClick = [this] {
    const int i = lbDirs.ItemIndex();
    ShowTaskSettings(i);
    if (i >= 0 && static_cast<size_t>(i) < Monitor.Tasks.Count() && Monitor.Tasks[static_cast<size_t>(i)].GetRunStatus() == 0)
      bbEditClick();
  };
  lbDirs.OnClickCheck = [this](int i) { lbDirsClickCheck(i); };
  laTask.Create(*this, L"Associated backup task", {440, 8, 288, 17});
  edTask.Create(*this, L"", {440, 28, 228, 23}, nullptr, true);
  edTask.Hint = L"Backup task with the settings to be used";
  bbEdit.Create(*this, L"Edit", {674, 27, 54, 25});
  bbEdit.Hint = L"Edit backup task";
  bbEdit.OnClick = [this] { bbEditClick(); };
  laDest.Create(*this, L"Destination:", {440, 58, 288, 17});
  edBuDest.Create(*this, L"", {440, 78, 288, 23}, nullptr, true);
  edBuDest.Hint = L"Destination directory";
  // Task file names and destination paths are shown as they are, untranslated.
  for (auto* e : {&edTask, &edBuDest}) e->TranslateText = false;
  laBuMethod.Create(*this, L"", {440, 108, 288, 17});
  laCompress.Create(*this, L"", {440, 132, 228, 17});
  bbFilter.Create(*this, L"Filter", {674, 128, 54, 25});
  bbFilter.Hint = L"Show filter settings";
  bbFilter.OnClick = [this] { bbFilterClick(); };
  for (auto* l : {&laBuMethod, &laCompress}) l->TranslateText = false;
  // The texts a selected task shows make room at every layout, whichever task is shown.
  laBuMethod.LaterTexts = {MethodText(0), MethodText(1), MethodText(2)};
  laCompress.LaterTexts = {CompressText(0), CompressText(1), CompressText(2)};
  laRetainBak.Create(*this, L"Retain previous file versions:", {440, 162, 200, 17});
  edBakCount.Create(*this, L"0", {644, 158, 44, 23});
  edBakCount.TranslateText = false;
  udBakCount.Create(*this, {688, 158, 17, 23});
  udBakCount.SetAssociate(&edBakCount);
  udBakCount.SetRange(0, 9);
  udBakCount.Hint = L"Number of legacy copies to be kept";
  // A number typed into the edit counts as much as a step of the arrows.
  edBakCount.OnChange = [this] {
    const int i = lbDirs.ItemIndex();
    // The count goes into the selected task at once and is written with the settings; with no
    // selection it is dropped.
    if (i >= 0 && static_cast<size_t>(i) < Monitor.Tasks.Count()) Monitor.Tasks[static_cast<size_t>(i)].RetainBak = udBakCount.Position();
  };
  // An arrow click goes through the edit's handler, so both ways store the same value.
  udBakCount.OnClick = [this](bool) { edBakCount.OnChange(); };
  btnAdd.Create(*this, L"Add directory", {440, 216, 140, 28});
  btnAdd.OnClick = [this] { btnAddClick(); };
  btnRemove.Create(*this, L"Remove directory", {588, 216, 140, 28});
  btnRemove.OnClick = [this] { btnRemoveClick(); };

  gbSettings.Create(*this, L"Backup settings", {8, 254, 420, 90});
  cbPeriodic.Create(*this, L"Automatic backup every", {10, 22, 180, 22}, gbSettings.Handle());
  cbPeriodic.Hint = L"Enable periodic backups";
  // Enables the interval controls to match the check and hands the interval to Monitor: -1 when
  // unchecked, otherwise GetIntervalSeconds.
  cbPeriodic.OnClick = [this] {
    const bool on = cbPeriodic.Checked();
    for (TControl* c : std::initializer_list<TControl*>{&reInterval, &udInterval, &cbIntUnit}) c->SetEnabled(on);
    Monitor.BuInterval = GetIntervalSeconds();
  };
  reInterval.Create(*this, L"30", {194, 21, 50, 23}, gbSettings.Handle());
  reInterval.TranslateText = false;
  udInterval.Create(*this, {244, 21, 17, 23}, gbSettings.Handle());
  udInterval.SetAssociate(&reInterval);
  cbIntUnit.Create(*this, TComboBoxStyle::csDropDownList, {268, 21, 140, 23}, gbSettings.Handle());
  // The items are added in kUnits order, so ItemIndex is the unit itself.
  for (auto u : kUnits) cbIntUnit.Add(_(u));
  // Picking another unit resets the value to that unit's defaults; the value is not converted, so
  // 2 hours becomes 10 minutes, not 120.
  cbIntUnit.OnCloseUp = [this] { ApplyInterval(IntervalUnitDefaults(cbIntUnit.ItemIndex())); };
  cbSysTray.Create(*this, L"Keep running in background", {10, 56, 300, 22}, gbSettings.Handle());
  cbSysTray.OnClick = [this] { UpdateQuitButton(); };

  gbNext.Create(*this, L"Next backup", {436, 254, 150, 90});
  cpWait.Create(*this, {10, 24, 31, 31}, gbNext.Handle());
  // Green while no changed file is pending; tmBackupTimer switches to crimson when files are
  // pending.
  cpWait.ForeColor = RGB(0, 128, 0);
  laCount.Create(*this, L"", {48, 24, 96, 17}, gbNext.Handle());
  laFiles.Create(*this, L"", {48, 44, 70, 17}, gbNext.Handle());
  laFiles.Hint = L"Number of files detected as modified";
  // The widest texts laFiles will hold, from 0 to 99999 files, so that the layout makes room for
  // them.
  laFiles.LaterTexts = {FileCountText(0), FileCountText(99999)};
  sbViewFiles.Create(*this, L"...", {120, 42, 24, 21}, gbNext.Handle());
  sbViewFiles.TranslateText = false;
  sbViewFiles.Hint = L"Show files";
  sbViewFiles.SetVisible(false);
  sbViewFiles.OnClick = [this] { sbViewFilesClick(); };
  laNoSched.Create(*this, L"Not scheduled", {10, 62, 130, 17}, gbNext.Handle());
  for (auto* l : {&laCount, &laFiles}) l->TranslateText = false;
  // The longest countdown shown is 12 hours less a minute, the largest interval the controls
  // allow.
  laCount.LaterTexts = {_(L"Stopping ..."), CountdownText(false, 0), CountdownText(true, 12 * 3600 - 60)};

  bbStart.Create(*this, L"Start", {594, 260, 64, 36});
  bbStart.Hint = L"Start monitoring the selected directories";
  bbStart.OnClick = [this] { bbStartClick(); };
  bbStop.Create(*this, L"Stop", {664, 260, 64, 36});
  bbStop.Hint = L"Stop monitoring";
  bbStop.SetEnabled(false);
  bbStop.OnClick = [this] { bbStopClick(); };
  bbMenu.Create(*this, L"Menu", {594, 304, 64, 36});
  bbMenu.Hint = L"Open menu";
  bbMenu.OnClick = [this] { pmSettings.PopupAt(bbMenu.Handle(), Handle()); };
  bbQuit.Create(*this, L"Quit", {664, 304, 64, 36});
  bbQuit.Hint = L"Quit program and save settings";
  bbQuit.OnClick = [this] { bbQuitClick(); };

  laLog.Create(*this, L"Backup log:", {8, 354, 200, 17});
  meLog.Create(*this, {8, 374, 720, 174});
  meLog.SetFont(L"Courier New", 9);
  // FLogView writes into the memo, and FLogTail holds the lines until AddLogLine's posted flush
  // hands them over.
  FLogView = std::make_unique<TEditLogView>(meLog.Handle());
  FLogTail = std::make_unique<TLogTail>(*FLogView);
  // Lets a queued flush reach the form; the destructor clears it again.
  FLogFlush->Owner = this;
  cbWriteLog.Create(*this, L"Write log to file", {172, 558, 260, 22});
  cbWriteLog.OnClick = [this] { Monitor.WriteLog = cbWriteLog.Checked(); };
  bbShowLog.Create(*this, L"Show log", {440, 554, 92, 28});
  bbShowLog.Hint = L"Show log file";
  bbShowLog.OnClick = [this] { bbShowLogClick(); };
  bbCopy.Create(*this, L"Copy", {538, 554, 92, 28});
  bbCopy.Hint = L"Copy log to clipboard";
  bbCopy.OnClick = [this] { bbCopyClick(); };
  bbClear.Create(*this, L"Clear", {636, 554, 92, 28});
  bbClear.Hint = L"Clear log";
  bbClear.OnClick = [this] { FLogTail->Clear(); };
  // A larger window: the top and middle rows widen (the list and its settings group), the job's column and
  // the buttons stay at the right; the log box takes the rest, its row of buttons at the bottom right.
  for (TControl* c : std::initializer_list<TControl*>{&lbDirs, &gbSettings}) c->Anchors = akLeft | akTop | akRight;
  for (TControl* c : std::initializer_list<TControl*>{&laTask, &edTask, &bbEdit, &laDest, &edBuDest, &laBuMethod,
                                                      &laCompress, &bbFilter, &laRetainBak, &edBakCount, &udBakCount,
                                                      &btnAdd, &btnRemove, &gbNext, &bbStart, &bbStop, &bbMenu, &bbQuit})
    c->Anchors = akTop | akRight;
  meLog.Anchors = akLeft | akTop | akRight | akBottom;
  for (TControl* c : std::initializer_list<TControl*>{&cbWriteLog, &bbShowLog, &bbCopy, &bbClear})
    c->Anchors = akRight | akBottom;

  // tmBackup ticks once a second and drives Monitor.Tick. tmStart closes the start screen that
  // CheckForce shows, 3 s after it appears.
  tmBackup.SetInterval(1000);
  tmBackup.OnTimer = [this] { tmBackupTimer(); };
  tmStart.SetInterval(3000);
  tmStart.OnTimer = [this] { tmStartTimer(); };

  // With AutoCheck the item's check flips before pmiStartupClick runs, and that method reads the
  // check as the wanted state.
  pmiStartup = &pmSettings.Add(_(L"Start on logon"), [this] { pmiStartupClick(); });
  pmiStartup->AutoCheck = true;
  pmSettings.Add(_(L"Reset window to default size"), [this] { pmiDefaultSizeClick(); });
  pmSettings.AddSeparator();
  pmSettings.Add(_(L"Help") + L"\tF1", [this] { FormHelp(); });
  pmSettings.Add(_(L"Version info"), [this] { pmiInfoClick(); });
  pmSettings.AddSeparator();
  // An item with no action: choosing it only closes the menu.
  pmSettings.Add(_(L"Cancel"));

  const TDefaultDirs dirs = GetDefaultDirs();
  AppPath = AddPathDelimiter(GetAppDataSubDir(L"Harvane6"));
  UserPath = dirs.Documents;
  SetLocaleTimeFormats();
  TVersionCaption v = InitVersionInfo(L"HvWatchdog", L" - Vers. 1.0", L"", 3);
  ProgVersName = v.Caption;
  ProgVersDate = v.BuildDate;
  // The default folder of backup tasks, in Documents; ReadSettings replaces it with the stored
  // one.
  JobDir = AddPath(UserPath, L"Harvane\\");
  SetCaption(_(L"File change monitoring with direct backup") + L" (" + ProgramVersionInfo().InternalName +
             GetBitnessSuffix() + L" " + GetProgramVersion(3, L"0.0.0.0") + L")");
  // Left empty when the main program is not found. Editing a task then fails with "file not
  // found", and the tray menu's "Harvane" item is grayed.
  HvPath = FindMainProgram();
  // Runs before InitProgramStyle because the "dark" option read there sets UseDarkMode, and before
  // UpdateStartupLink because the menu item it checks must exist.
  ReadSettings();
  UpdateStartupLink();
  InitProgramStyle(UseDarkMode);
  // A message other processes can send to ask for an immediate backup; WndProc handles it.
  msgId = RegisterWindowMessageW(L"HvWatchdogForce");
  // Sent when the taskbar is created again; WndProc then re-adds a tray icon that was shown.
  FTaskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");

  Monitor.OnLog = [this](const std::wstring& l) { AddLogLine(l); };
  Monitor.OnSaveSettings = [this] { SaveSettings(); };
  // Lets Monitor keep the window responsive while it waits.
  Monitor.ProcessMessages = [] { Application().ProcessMessages(); };
  Monitor.OnNotice = [this](const std::wstring& n) {
    // Notices reach the user as a tray balloon, and only while the icon is shown.
    if (FTrayShown) ShowTrayBalloon(Handle(), kTrayId, ProgVersName, n, false);
  };
}

// Reads the watchdog's own settings and tasks, then the command line, then the main program's
// settings, and finally sets up the interval controls and the list.
void TfrmHvWatchdog::ReadSettings() {
  const TSettingsPaths paths = LocateSettings(GetAppDataPath(), ProgramDir(), ProgramName(), false);
  SettingsDir = paths.SettingsDir;
  IniName = paths.OwnIniName;
  // The temporary-copy journal lives beside the settings file, named after it with ".tmpdirs".
  Monitor.CopyTempJournal = std::make_shared<TCopyTempJournal>(DeleteExtension(IniName) + L".tmpdirs");
  TWdSettings s;
  // Defaults for what the file does not hold. Top and Left at -1 mean no stored position, so the
  // window stays centred.
  s.Height = DHeight;
  s.Width = DWidth;
  s.JobDir = JobDir;
  s.Top = -1;
  s.Left = -1;
  try {
    ReadWdSettings(IniName, s, Monitor.Tasks);
  } catch (const Exception& e) {
    // A file that could not be read (locked, unreadable) is not written over with the defaults.
    FSettingsUnread = true;
    AddLogLine(e.Message());
    AddLogLine(_(L"The settings could not be read; they are not saved until the program starts again."));
  }
  JobDir = s.JobDir;
  FStoredSize96 = {s.Width, s.Height};
  cbSysTray.SetChecked(s.SysTray);
  cbWriteLog.SetChecked(s.WriteLog);
  // The first run after the start is logged too, not only those after the settings were saved.
  Monitor.WriteLog = s.WriteLog;
  if (s.Top >= 0 && s.Left >= 0) {
    Position = TPosition::poDesigned;
    SetPos(s.Left, s.Top);
  }
  // Options start with "/" or "-", and MatchOption judges the rest. "hide" checks "Keep running in
  // background", and "force" makes CheckForce start monitoring at once. Other arguments are
  // skipped.
  for (const auto& arg : CommandLineArgs()) {
    if (arg.size() < 2 || (arg[0] != L'/' && arg[0] != L'-')) continue;
    const std::wstring opt = arg.substr(1);
    if (MatchOption(opt, L"hide"))
      cbSysTray.SetChecked(true);
    else if (MatchOption(opt, L"dark"))
      UseDarkMode = true;
    else if (MatchOption(opt, L"force"))
      Force = true;
  }
  UpdateQuitButton();
  MainIniName = MainIniFileName(SettingsDir);
  // The drive prefix is the default drive id until the main program's settings name one.
  std::wstring driveId = GetDrivePrefix(), noCompress;
  if (FileExistsXL(MainIniName, true)) {
    try {
      auto ini = TUnicodeIniFile::CreateForRead(MainIniName);
      driveId = ini.ReadString(L"Config", L"DriveId", driveId);
      noCompress = ini.ReadString(L"Config", L"NoCompress", L"");
      // The user's list and the built-in one are merged through TMatchList and written back as its
      // comma text.
      if (!noCompress.empty()) {
        TMatchList list;
        list.SetCommaText(noCompress + L"," + kBuiltInNoCompress);
        noCompress = list.CommaText();
      }
      LogDir = ini.ReadString(L"Config", L"ProtDir", L"");
    } catch (const Exception& e) {
      AddLogLine(e.Message());
    }
  }
  SuiteSettings.PrinterSettings = LoadPrinterSettings(MainIniName, L"Printer");
  // Logs go to the settings folder when no log folder is set or the one set is not a folder.
  if (LogDir.empty() || !IsDirectory(LogDir)) LogDir = SettingsDir;
  Monitor.Defaults = {driveId, noCompress};
  Monitor.LogDir = LogDir;
  // Any stored interval below 1 means no periodic backups, held as -1.
  Monitor.BuInterval = s.Interval < 1 ? -1 : s.Interval;
  cbPeriodic.SetChecked(s.Interval > 0);
  ApplyInterval(IntervalView(s.Interval));
  // Runs the handler so that the interval controls are enabled to match the check and
  // Monitor.BuInterval is taken from the controls. This means a stored 7250 s runs as 7200 s.
  cbPeriodic.OnClick();
  cpWait.SetVisible(false);
  laFiles.SetText(L"");
  laCount.SetText(L"");
  RenumberDirList();
}

void TfrmHvWatchdog::UpdateQuitButton() {
  // With "Keep running in background" the button hides the window into the tray.
  bbQuit.Hint = cbSysTray.Checked() ? _(L"Move program to background") : _(L"Quit program and save settings");
}

void TfrmHvWatchdog::ApplyInterval(const TIntervalView& v) {
  // The unit, range, step and position are set together, so the arrows and the edit show the
  // view's value within its unit's limits.
  cbIntUnit.SetItemIndex(v.Unit);
  udInterval.SetRange(v.Min, v.Max);
  udInterval.SetIncrement(v.Step);
  udInterval.SetPosition(v.Value);
  reInterval.SetText(std::to_wstring(v.Value));
  reInterval.Hint = _(L"Number of ") + _(kUnits[v.Unit]);
}

int TfrmHvWatchdog::GetIntervalSeconds() const {
  // Unchecked gives -1. Otherwise the position is multiplied by the unit's factor, e.g. 6 in
  // minutes gives 360. A missing selection (-1) is clamped to seconds.
  if (!cbPeriodic.Checked()) return -1;
  static const int factor[] = {1, 60, 3600};
  const int unit = std::clamp(cbIntUnit.ItemIndex(), 0, 2);
  return udInterval.Position() * factor[unit];
}

void TfrmHvWatchdog::FormShow() {
  // While the program is ending the tasks are not checked again.
  if (!Ending()) Monitor.CheckTasks();
  RenumberDirList();
  // The first task is selected when none is, so the right column always shows a task when the list
  // has one.
  if (Monitor.Tasks.Count() > 0 && lbDirs.ItemIndex() < 0) lbDirs.SetItemIndex(0);
  ShowTaskSettings(lbDirs.ItemIndex());
}

// Adds a line and makes sure a flush is queued. Posted stays true until FlushLog runs, so lines
// logged before then share one flush.
void TfrmHvWatchdog::AddLogLine(const std::wstring& line) {
  FLogTail->Add(line);
  if (FLogFlush->Posted) return;
  // The lines logged until the message loop runs again make one batch.
  FLogFlush->Posted = PostToUi([weak = std::weak_ptr<TLogFlush>(FLogFlush)] {
    // The weak pointer and the Owner check make a flush that runs after the form has gone do
    // nothing.
    if (auto f = weak.lock(); f && f->Owner) f->Owner->FlushLog();
  });
  // When the message cannot be posted, the line is flushed at once.
  if (!FLogFlush->Posted) FlushLog();
}

void TfrmHvWatchdog::FlushLog() {
  FLogFlush->Posted = false;
  FLogTail->Flush();
}

// Rebuilds the list from Monitor.Tasks, checking the enabled tasks. The selection is kept by index
// only while that index still exists.
void TfrmHvWatchdog::RenumberDirList() {
  const int sel = lbDirs.ItemIndex();
  lbDirs.Clear();
  for (size_t i = 0; i < Monitor.Tasks.Count(); ++i) {
    lbDirs.Add(TMonTaskList::ItemText(i, Monitor.Tasks[i]));
    lbDirs.SetChecked(static_cast<int>(i), Monitor.Tasks[i].MonStatus == TMonTaskStatus::mtEnabled);
  }
  if (sel >= 0 && sel < lbDirs.Count()) lbDirs.SetItemIndex(sel);
}

void TfrmHvWatchdog::ShowTaskSettings(int index) {
  // An index out of range, including -1, clears the task fields.
  if (index < 0 || static_cast<size_t>(index) >= Monitor.Tasks.Count()) return ClearTaskSettings();
  const TMonTask& t = Monitor.Tasks[static_cast<size_t>(index)];
  edTask.SetText(t.BuTask);
  edBuDest.SetText(t.DestDir);
  laBuMethod.SetText(MethodText(t.DestMode));
  laCompress.SetText(CompressText(t.Compress));
  udBakCount.SetPosition(t.RetainBak);
  UpdateDirButtons();
}

void TfrmHvWatchdog::ClearTaskSettings() {
  for (TControl* c : std::initializer_list<TControl*>{&edTask, &edBuDest, &laBuMethod, &laCompress}) c->SetText(L"");
  udBakCount.SetPosition(0);
  UpdateDirButtons();
}

// Adding is possible unless the program is ending. Removing needs a selected task, no monitoring,
// no edit running and no ending. Editing needs a selected task that is not running (run status 0),
// no edit already running and no ending.
void TfrmHvWatchdog::UpdateDirButtons() {
  const int i = lbDirs.ItemIndex();
  const TMonTask* t = i >= 0 && static_cast<size_t>(i) < Monitor.Tasks.Count() ? &Monitor.Tasks[static_cast<size_t>(i)] : nullptr;
  btnAdd.SetEnabled(!Ending());
  btnRemove.SetEnabled(t && !Monitor.Monitoring() && !FEditing && !Ending());
  bbFilter.SetEnabled(t != nullptr);
  bbEdit.SetEnabled(t && t->GetRunStatus() == 0 && !FEditing && !Ending());
}

void TfrmHvWatchdog::bbFilterClick() {
  const int i = lbDirs.ItemIndex();
  if (i < 0 || static_cast<size_t>(i) >= Monitor.Tasks.Count()) return;
  ShowFilterDialog(Monitor.Tasks[static_cast<size_t>(i)].MonFilter);
}

// Opens the selected task in the main program with the edit option and waits for it to end;
// afterwards the task is checked again.
void TfrmHvWatchdog::bbEditClick() {
  const int i = lbDirs.ItemIndex();
  if (FEditing || Ending() || i < 0 || static_cast<size_t>(i) >= Monitor.Tasks.Count()) return;
  TMonTask* task = &Monitor.Tasks[static_cast<size_t>(i)];
  if (task->GetRunStatus() != 0) return;
  const std::wstring job = task->BuTask;
  if (!FileExistsXL(job, true)) {
    ErrorDialog(_(L"Task not found") + L": " + job);
    return;
  }
  // While FEditing is set, a second edit and any removal are refused.
  FEditing = true;
  UpdateDirButtons();
  DWORD result = 0;
  std::wstring error;
  try {
    if (HvPath.empty()) throw EProcessError(ERROR_FILE_NOT_FOUND);
    TKernelHandle process = StartProcess(MakeMainProgramCommand(HvPath, {job}, MakeOption(L"edit")), L"");
    result = WaitForProcess(process, 0, true);
    // An exit code carrying kExitCodeFlag is the main program's own result; any other non-zero
    // code is a system error.
    if (result & kExitCodeFlag)
      error = GetTaskResultText(MainProgramResult(result & ~kExitCodeFlag));
    else if (result != 0)
      error = SystemErrorText(result);
  } catch (const EProcessError& e) {
    error = e.Message();
  }
  FEditing = false;
  // The list may have changed while the main program ran.
  size_t pos = 0;
  while (pos < Monitor.Tasks.Count() && &Monitor.Tasks[pos] != task) ++pos;
  if (!error.empty()) {
    ErrorDialog(SafeFormat(_(L"Error on executing Harvane: %s"), error));
  } else if (!Ending() && pos < Monitor.Tasks.Count() && task->GetRunStatus() == 0) {
    std::vector<std::pair<std::wstring, int>> sources;
    // Results 1 to 3 are errors that mark the task invalid. Any other result means the sources
    // were read, and the task's directory must still be among them.
    switch (CheckTaskFile(job, &sources)) {
      case 1: ErrorDialog(TaskConditionsText(job)); task->MonStatus = TMonTaskStatus::mtInvalid; break;
      case 2: ErrorDialog(_(L"Task file not found") + L": " + job); task->MonStatus = TMonTaskStatus::mtInvalid; break;
      case 3: ErrorDialog(_(L"Error reading from backup task") + L": " + job); task->MonStatus = TMonTaskStatus::mtInvalid; break;
      default: {
        const bool listed = std::any_of(sources.begin(), sources.end(),
                                        [&](const auto& s) { return SameFileName(s.first, task->Dir); });
        if (!listed) {
          ErrorDialog(SafeFormat(_(L"Directory \"%s\" not specified in %s!"), task->Dir, job));
          task->MonStatus = TMonTaskStatus::mtInvalid;
        } else {
          // The task is enabled only when its settings load with result 0.
          task->MonStatus = LoadTaskSettings(*task, Monitor.Defaults, [this](const std::wstring& l) { AddLogLine(l); }) == 0
                                ? TMonTaskStatus::mtEnabled
                                : TMonTaskStatus::mtInvalid;
        }
      }
    }
  }
  RenumberDirList();
  ShowTaskSettings(lbDirs.ItemIndex());
}

bool TfrmHvWatchdog::FormHelp() {
  ShowHelp(L"hv-watchdog.html");
  return true;
}

// Checks the menu item when the shortcut is there.
void TfrmHvWatchdog::UpdateStartupLink() {
  const std::wstring link = StartupLinkName();
  const bool exists = !link.empty() && FileExistsXL(link, true);
  pmiStartup->SetChecked(exists);
  // Written again, so that it follows the program when that has moved.
  if (exists) pmiStartupClick();
}

// Makes the shortcut match the check. Without a Startup folder the item is unchecked and nothing
// is done.
void TfrmHvWatchdog::pmiStartupClick() {
  const std::wstring link = StartupLinkName();
  if (link.empty()) {
    pmiStartup->SetChecked(false);
    return;
  }
  if (!pmiStartup->Checked()) {
    // A shortcut that stays would still start the program at logon.
    if (!DeleteFileW(link.c_str())) {
      const DWORD e = GetLastError();
      // A shortcut that is already gone counts as removed. Any other failure shows an error and
      // turns the check back on.
      if (e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND) {
        ErrorDialog(_(L"Error deleting the shortcut!") + L"\r\n" + SystemErrorText(e));
        pmiStartup->SetChecked(true);
      }
    }
    return;
  }
  // A start at logon gets "hide" and "force", so it begins monitoring and goes to the tray. The
  // trim removes the space MakeOption leaves in front.
  const std::wstring args = TrimLeftChar(MakeOption(L"hide") + MakeOption(L"force"), L' ');
  const HRESULT hr = CreateShellLink(link, ProgramFile(), args, L"", ProgVersName, false);
  if (FAILED(hr)) {
    ErrorDialog(_(L"Error creating desktop shortcut!") + L"\r\n" + SystemErrorText(static_cast<uint32_t>(hr)));
    pmiStartup->SetChecked(false);
    return;
  }
  // Tells the shell that something changed, so it sees the new shortcut.
  NotifyShellAllChanged();
}

void TfrmHvWatchdog::pmiDefaultSizeClick() {
  // A maximised window becomes a normal one of that size.
  if (IsZoomed(Handle())) ShowWindow(Handle(), SW_RESTORE);
  // As wide as the controls were laid out for the translated texts.
  int growth = 0;
  // growth is how much wider the fitted layout came out than the design width; a negative value
  // adds nothing.
  FittedBounds96(Dpi(), growth);
  SetClientSizeInWorkArea(Scale(DWidth + std::max(growth, 0)), Scale(DHeight));
}

void TfrmHvWatchdog::Relayout(UINT dpi) {
  int growth = 0;
  // The fitted bounds of all controls, indexed like Controls().
  std::vector<TRect96> rects = FittedBounds96(dpi, growth);
  const auto& c = Controls();
  const auto box = std::find(c.begin(), c.end(), &cbWriteLog), show = std::find(c.begin(), c.end(), &bbShowLog);
  if (box != c.end() && show != c.end()) {
    // As wide as its caption and 30 px, 8 px before "Show log" wherever the fitted layout put that.
    TRect96& r = rects[static_cast<size_t>(box - c.begin())];
    r.Width = Unscale(TextWidth(cbWriteLog.Handle(), cbWriteLog.Text()), dpi) + 30;
    r.Left = rects[static_cast<size_t>(show - c.begin())].Left - 8 - r.Width;
  }
  PlaceFitted(rects, growth, dpi);
  // Remembered so that OnSize skips a size and dpi already laid out.
  FLaidOutFor = {ClientSize(), dpi};
}

void TfrmHvWatchdog::OnSize(int width, int height) {
  // Minimized, the window keeps its layout; a size change the layout itself makes is laid out here already.
  if (FSizing || IsIconic(Handle())) return;
  if (FLaidOutFor.second == Dpi() && FLaidOutFor.first.cx == width && FLaidOutFor.first.cy == height) return;
  // FSizing is held while the layout runs, so the size changes PlaceFitted makes are not laid out
  // a second time.
  TFlagScope sizing(FSizing);
  Relayout(Dpi());
}

void TfrmHvWatchdog::pmiInfoClick() {
  const RECT r = bbMenu.BoundsRect();
  POINT pt{r.left, r.top};
  ClientToScreen(Handle(), &pt);
  // The dialog opens 30 px, scaled for the monitor, to the right of the menu button's top-left
  // corner.
  InfoDialogAt(TPoint{pt.x + ScaleToMonitor(30, *this), pt.y}, GetAboutText(HvPath, ProgVersDate, 3),
               TDefaultMonitor::dmActiveForm);
}

void TfrmHvWatchdog::ShowDestinationNotice(int limit) {
  const std::wstring text = DestinationNoticeText(Monitor.Tasks, limit);
  // An empty text means there is nothing to notice, and no hint is shown.
  if (!text.empty()) ShowHintWindow(kDefaultDialogPos, htWarning, Caption(), text, 0);
}

void TfrmHvWatchdog::sbViewFilesClick() {
  // Made on first use: at start each of its windows would cost time before the main window shows.
  if (!ChangedFiles.Handle()) {
    ChangedFiles.Create(Handle());
    ChangedFiles.SetBakColor(GetSysColor(COLOR_INFOBK));
    ChangedFiles.SetSorted(false);
  }
  ChangedFiles.Clear();
  // Shows "No files" when nothing is counted; otherwise lists the changed files of every enabled
  // task.
  if (Monitor.FileCount() == 0) {
    ChangedFiles.Add(_(L"No files"));
  } else {
    for (size_t i = 0; i < Monitor.Tasks.Count(); ++i) {
      const TMonTask& t = Monitor.Tasks[i];
      if (t.MonStatus != TMonTaskStatus::mtEnabled) continue;
      // The task's place in the list, two digits up to 9: task 1 gives "01: ", task 10 gives "10:
      // ".
      const std::wstring prefix = (i < 9 ? L"0" : L"") + std::to_wstring(i + 1) + L": ";
      for (const auto& name : t.FileList) ChangedFiles.Add(prefix + name);
    }
  }
  const RECT r = sbViewFiles.BoundsRect();
  // Opens 2 scaled px below the button; the point is mapped from the group box to the screen.
  POINT pt{r.left, r.bottom + Scale(2)};
  MapWindowPoints(GetParent(sbViewFiles.Handle()), nullptr, &pt, 1);
  ChangedFiles.ShowList(TPoint{pt.x, pt.y}, 0);
}

void TfrmHvWatchdog::tmStartTimer() {
  tmStart.SetEnabled(false);
  // The timer fires once: it is disabled first, then the start screen is closed and freed.
  if (StartScreen) StartScreen->Close();
  StartScreen.reset();
}

void TfrmHvWatchdog::lbDirsClickCheck(int index) {
  if (index < 0 || static_cast<size_t>(index) >= Monitor.Tasks.Count()) return;
  TMonTask& t = Monitor.Tasks[static_cast<size_t>(index)];
  // What a stop, a quit or a session end has not copied stays pending for its directory.
  if (Monitor.Monitoring() || Ending()) {
    lbDirs.SetChecked(index, t.MonStatus == TMonTaskStatus::mtEnabled);
    return;
  }
  if (lbDirs.Checked(index))
    t.MonStatus = TMonTaskStatus::mtEnabled;
  else
    Monitor.DisableTask(static_cast<size_t>(index));
}

void TfrmHvWatchdog::btnAddClick() {
  if (Ending()) return;
  TOpenDialog dlg;
  dlg.Title = _(L"Select a backup task with the settings to be used");
  dlg.Filter = SafeFormat(_(L"Backup tasks|*.%s|all|*.*"), L"buj");
  dlg.DefaultExt = L"buj";
  // Opens in the folder of the shown task when there is one, otherwise in the default folder of
  // backup tasks.
  dlg.InitialDir = edTask.Text().empty() ? JobDir : GetParentDir(edTask.Text());
  dlg.Options = ofHideReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing;
  if (!dlg.Execute(Handle())) return;
  const std::wstring& file = dlg.FileName;
  std::vector<std::pair<std::wstring, int>> sources;
  // Results 1 to 3 are errors, and the task is not added; any other result has its source
  // directories in sources.
  switch (CheckTaskFile(file, &sources)) {
    case 1: ErrorDialog(TaskConditionsText(file)); return;
    case 2: ErrorDialog(_(L"Task file not found") + L": " + file); return;
    case 3: ErrorDialog(_(L"Error reading from backup task") + L": " + file); return;
  }
  std::wstring chosen;
  // A task with one source directory takes it. Otherwise the user picks one, and a cancel or an
  // index out of range adds nothing.
  if (sources.size() == 1) {
    chosen = sources[0].first;
  } else {
    std::vector<std::wstring> names;
    for (const auto& source : sources) names.push_back(source.first);
    const RECT r = btnAdd.BoundsRect();
    POINT pt{r.right, r.top};
    ClientToScreen(Handle(), &pt);
    const int chosenIndex =
        SelectListItem(TPoint{pt.x, pt.y}, _(L"Select directory to be monitored"),
                       SafeFormat(_(L"Source directories found in the backup task \"%s\""), ExtractFileName(file)), names);
    if (chosenIndex < 0 || static_cast<size_t>(chosenIndex) >= names.size()) return;
    chosen = names[static_cast<size_t>(chosenIndex)];
  }
  auto task = std::make_unique<TMonTask>(file, chosen);
  // The dialogs let a session end in.
  if (Ending()) return;
  // A task whose settings do not load with result 0 is not added.
  if (LoadTaskSettings(*task, Monitor.Defaults, [this](const std::wstring& l) { AddLogLine(l); }) != 0) return;
  TMonTask* raw = task.get();
  // The list takes ownership, so raw is kept to reach the task afterwards. When the list refuses
  // it, a fresh task with the same file and directory supplies the refusal text.
  const auto result = Monitor.Tasks.Add(std::move(task));
  if (result != TMonTaskList::arAdded) {
    TMonTask shown(file, chosen);
    ErrorDialog(TMonTaskList::RefusedText(result, shown));
    return;
  }
  // A new task starts with no retained file versions.
  raw->RetainBak = 0;
  RenumberDirList();
  // The new task is the last item; it is selected and shown.
  lbDirs.SetItemIndex(lbDirs.Count() - 1);
  ShowTaskSettings(lbDirs.Count() - 1);
}

void TfrmHvWatchdog::btnRemoveClick() {
  const int i = lbDirs.ItemIndex();
  if (i < 0 || Monitor.Monitoring() || FEditing || Ending()) return;
  // The program may start ending while the question is open, so Ending() is asked again after it.
  if (!ConfirmDialog(_(L"Remove selected directory from list?")) || Ending()) return;
  Monitor.Tasks.Remove(static_cast<size_t>(i));
  RenumberDirList();
  // The selection stays at the same index, or moves to the last item; it becomes -1 when the list
  // is empty.
  lbDirs.SetItemIndex(std::min(i, lbDirs.Count() - 1));
  ShowTaskSettings(lbDirs.ItemIndex());
}

// Starts Monitor with the interval shown. On failure the error is shown and the list is rebuilt,
// since statuses may have changed.
bool TfrmHvWatchdog::StartMonitoring() {
  std::wstring error;
  Monitor.BuInterval = GetIntervalSeconds();
  if (!Monitor.StartMonitoring(error)) {
    RenumberDirList();
    ErrorDialog(error);
    return false;
  }
  RenumberDirList();
  laFiles.SetText(FileCountText(Monitor.FileCount()));
  laNoSched.SetVisible(false);
  sbViewFiles.SetVisible(false);
  UpdateDirButtons();
  // The interval of a running monitoring is the one it started with.
  for (TControl* c : std::initializer_list<TControl*>{&cbPeriodic, &reInterval, &udInterval, &cbIntUnit}) c->SetEnabled(false);
  bbStop.SetEnabled(true);
  bbStart.Hint = _(L"Start immediate backup");
  tmBackup.SetEnabled(true);
  // The countdown gets the interval and is shown only for periodic backups, where BuInterval is
  // above 0.
  cpWait.SetInterval(Monitor.BuInterval);
  cpWait.Reset();
  cpWait.SetVisible(Monitor.BuInterval > 0);
  TaskBarStatus = TTaskBarStatus::tbsWait;
  UpdateTrayIcon();
  return true;
}

void TfrmHvWatchdog::ShowStopping() {
  // Until the stop or quit is done, nothing can be started from here.
  bbStart.SetEnabled(false);
  bbStop.SetEnabled(false);
  laCount.SetText(_(L"Stopping ..."));
  UpdateDirButtons();
  if (FTrayShown) SetTrayTip(Handle(), kTrayId, TrayTipText(ProgVersName + L"\r\n" + _(L"Stopping ...")));
}

// Stops monitoring unless a stop, a final wait or a session end is already under way. FStopping is
// held through Monitor.StopMonitoring, which can run messages; a quit asked for in that time is
// deferred through FQuitAfterStop.
void TfrmHvWatchdog::StopMonitoring() {
  if (FStopping || Monitor.InFinalWait() || Monitor.SessionEnded()) return;
  FStopping = true;
  ShowStopping();
  Monitor.StopMonitoring();
  FStopping = false;
  tmBackup.SetEnabled(false);
  laFiles.SetText(L"");
  laCount.SetText(L"");
  bbStart.SetEnabled(true);
  UpdateDirButtons();
  cbPeriodic.SetEnabled(true);
  // Re-enables the interval controls as far as the check allows and resets Monitor.BuInterval.
  cbPeriodic.OnClick();
  bbStop.SetEnabled(false);
  TaskBarStatus = TTaskBarStatus::tbsOff;
  UpdateTrayIcon();
  if (FTrayShown) SetTrayTip(Handle(), kTrayId, TrayTipText(ProgVersName));
  laNoSched.SetVisible(true);
  sbViewFiles.SetVisible(false);
  cpWait.SetVisible(false);
  cpWait.SetPosition(0);
  bbStart.Hint = _(L"Start monitoring the selected directories");
}

// Once a second: colours the countdown by the pending file count, ticks Monitor, and updates the
// labels, the info status, the tray tip and the icon.
void TfrmHvWatchdog::tmBackupTimer() {
  if (FStopping || Monitor.InFinalWait()) return;
  const size_t files = Monitor.FileCount();
  cpWait.ForeColor = files == 0 ? RGB(0, 128, 0) : RGB(0xDC, 0x14, 0x3C);
  const TTaskBarStatus wanted = files == 0 ? TTaskBarStatus::tbsWait : TTaskBarStatus::tbsRun;
  bbStart.SetEnabled(files > 0);
  const int before = Monitor.TimeCount;
  const bool ran = Monitor.Tick();
  // After a scheduled run only a destination that failed more than three times in a row is noticed.
  if (ran) ShowDestinationNotice(before == 0 || before == 1 ? 3 : 0);
  const size_t now = Monitor.FileCount();
  laFiles.SetText(FileCountText(now));
  sbViewFiles.SetVisible(!ran && now > 0);
  laCount.SetText(CountdownText(cbPeriodic.Checked(), Monitor.TimeCount));
  // After a run the counter is back at the full interval, and the countdown circle starts again.
  if (ran && Monitor.TimeCount == Monitor.BuInterval) cpWait.Reset();
  // The position is the time elapsed: an interval of 600 with a count of 450 gives 150.
  if (cpWait.Visible()) cpWait.SetPosition(Monitor.BuInterval - Monitor.TimeCount);
  UpdateInfoStatus(_(L"Next backup: ") + CountdownText(cbPeriodic.Checked(), Monitor.TimeCount), FileCountText(now));
  if (FTrayShown)
    SetTrayTip(Handle(), kTrayId,
               TrayTipText(ProgVersName + L"\r\n" + _(L"Next backup: ") + CountdownText(cbPeriodic.Checked(), Monitor.TimeCount) +
                           L"\r\n" + FileCountText(now) + L" " + _(L"recognized as changed")));
  // After a run the icon shows waiting, whatever count was read before the tick; the icon is
  // changed only when the status differs.
  const TTaskBarStatus status = ran ? TTaskBarStatus::tbsWait : wanted;
  if (status != TaskBarStatus) {
    TaskBarStatus = status;
    UpdateTrayIcon();
  }
}

bool TfrmHvWatchdog::Ending() const { return FStopping || FClosing || Monitor.InFinalWait() || Monitor.SessionEnded(); }

// While monitoring, the button asks for a backup at the next tick. Otherwise it starts monitoring;
// with "Keep running in background" the window is then closed, which CloseQuery turns into hiding.
void TfrmHvWatchdog::bbStartClick() {
  if (Ending()) return;
  if (Monitor.Monitoring()) {
    Monitor.InstantBackup = true;
    bbStart.SetEnabled(false);
    return;
  }
  if (!StartMonitoring()) return;
  ShowTaskSettings(lbDirs.ItemIndex());
  GoStandby = cbSysTray.Checked();
  if (GoStandby) Close();
}

void TfrmHvWatchdog::bbStopClick() {
  StopMonitoring();
  QuitAskedDuringStop();
}

// Carries out a quit that was asked for while a stop ran.
void TfrmHvWatchdog::QuitAskedDuringStop() {
  if (!FQuitAfterStop) return;
  FQuitAfterStop = false;
  Close();
}

void TfrmHvWatchdog::bbQuitClick() {
  // With the background option the quit hides the window, because CloseQuery sees GoStandby.
  GoStandby = cbSysTray.Checked();
  // A quit while a stop waits is carried out when the stop is done.
  if (FStopping) {
    FQuitAfterStop = true;
    return;
  }
  // Without it, a running monitoring is stopped before closing.
  if (!GoStandby && Monitor.Monitoring()) StopMonitoring();
  FQuitAfterStop = false;
  Close();
}

void TfrmHvWatchdog::bbShowLogClick() {
  TOpenDialog dlg;
  dlg.Title = _(L"Select log file");
  // The daily logs are in the log folder.
  dlg.InitialDir = LogDir;
  dlg.FileName = L"HvWatchdog*.log";
  dlg.DefaultExt = L"log";
  // The list shows what the name box asks for: the watchdog's own logs.
  dlg.Filter = SafeFormat(_(L"Watchdog logs|%s|all|*.*"), dlg.FileName);
  dlg.Options |= ofPathMustExist | ofFileMustExist;
  if (!dlg.Execute(Handle())) return;
  // Lines starting with "Harvane -" mark sections, and lines with "  *** " mark errors, for the
  // viewer's previous and next buttons.
  ShowTextFileEx({.Title = ProgVersName,
                  .FileName = dlg.FileName,
                  .Sections = {_(L"Previous section"), _(L"Next section"), L"Harvane -"},
                  .Errors = {_(L"Previous error"), _(L"Next error"), L"  *** "},
                  .Filter = SafeFormat(_(L"Log files|*.%s|all|*.*"), L"log"),
                  .Pos = kNoViewSettings,
                  .Printer = SuiteSettings.PrinterSettings});
}

void TfrmHvWatchdog::bbCopyClick() {
  // Flushes first, so lines still waiting are copied as well.
  FlushLog();
  std::wstring text = meLog.SelText();
  if (text.empty()) text = meLog.Text();
  if (!OpenClipboard(Handle())) return;
  EmptyClipboard();
  // Copies the selection, or the whole log when nothing is selected, with its terminating zero.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (mem) {
    memcpy(GlobalLock(mem), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(mem);
    // After SetClipboardData succeeds the clipboard owns the memory; when it fails, the memory is
    // freed here.
    if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
  }
  CloseClipboard();
  meLog.SetSel(0, 0);
}

// Collects the window's place, its client size at 96 dpi, and the options. Monitor takes the log
// option even when the file is not written.
void TfrmHvWatchdog::SaveSettings() {
  TWdSettings s;
  const RECT r = BoundsRect();
  const SIZE c = ClientSize();
  s.Top = r.top;
  s.Left = r.left;
  s.Height = StoredSize(c.cy, Dpi());
  s.Width = StoredSize(c.cx, Dpi());
  s.JobDir = JobDir;
  s.Interval = GetIntervalSeconds();
  s.SysTray = cbSysTray.Checked();
  s.WriteLog = cbWriteLog.Checked();
  Monitor.WriteLog = s.WriteLog;
  // When the settings could not be read at start, they are not written over.
  if (FSettingsUnread) return;
  try {
    WriteWdSettings(IniName, s, Monitor.Tasks, ProgramVersionInfo().InternalName, ProgramVersionInfo().Version);
  } catch (const Exception& e) {
    // Also a file that cannot be opened to be rewritten: closing must not stop half-way.
    ErrorDialog(e.Message());
  }
}

HICON TfrmHvWatchdog::StatusIcon() const {
  const int id = TaskBarStatus == TTaskBarStatus::tbsOff    ? IDI_MICOFF
                 : TaskBarStatus == TTaskBarStatus::tbsWait ? IDI_MICWAIT
                                                             : IDI_MICRUN;
  // An icon loaded with LR_SHARED is managed by the system and is not destroyed here.
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
}

void TfrmHvWatchdog::UpdateTrayIcon() {
  if (FTrayShown) ModifyTrayIcon(Handle(), kTrayId, StatusIcon(), L"");
}

void TfrmHvWatchdog::HideToTray() {
  // Removes any existing icon first, so the add starts from no icon. FTrayShown records whether
  // the add worked.
  RemoveTrayIcon(Handle(), kTrayId);
  FTrayShown = AddTrayIconEx(Handle(), kTrayId, WM_TRAYICON, StatusIcon(), nullptr, TrayTipText(ProgVersName),
                             _(L"monitors selected directories and backs up changed files automatically!"),
                             TrayTipText(ProgVersName), false);
  Hide();
}

// A close during a stop is deferred, and one during the final wait is refused. With GoStandby the
// settings are saved and the window hides instead of closing. Otherwise the timer stops, Monitor
// closes and the settings are saved, with FClosing held so that Ending() is true throughout.
bool TfrmHvWatchdog::CloseQuery() {
  if (FStopping) {
    FQuitAfterStop = true;
    return false;
  }
  if (Monitor.InFinalWait()) return false;
  CloseAllHelp();
  if (GoStandby) {
    SaveSettings();
    HideToTray();
    return false;
  }
  tmBackup.SetEnabled(false);
  TFlagScope closing(FClosing);
  ShowStopping();
  // The watches stop; running backups end and what they did not copy stays pending.
  Monitor.Close(false);
  SaveSettings();
  if (FTrayShown) RemoveTrayIcon(Handle(), kTrayId);
  FTrayShown = false;
  return true;
}

// Restores the stored client size within limits: at least the layout's size, and at most the room
// the work area leaves.
void TfrmHvWatchdog::RestoreSize() {
  int growth = 0;
  FittedBounds96(Dpi(), growth);
  const SIZE least{Scale(DWidth + std::max(growth, 0)), Scale(DHeight)};
  // The room the work area has for the client area with the frame the window has; a layout larger
  // than that keeps its size (and scrolls).
  RECT wr{}, cr{};
  GetWindowRect(Handle(), &wr);
  GetClientRect(Handle(), &cr);
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  // The room is the work area less the frame: a work area 1920 wide and a window 752 wide with a
  // client area 736 wide leave 1904.
  const LONG roomW = (work.right - work.left) - ((wr.right - wr.left) - cr.right);
  const LONG roomH = (work.bottom - work.top) - ((wr.bottom - wr.top) - cr.bottom);
  SetClientSizeInWorkArea(RestoredSize(FStoredSize96.cx, Dpi(), least.cx, std::max(least.cx, roomW)),
                          RestoredSize(FStoredSize96.cy, Dpi(), least.cy, std::max(least.cy, roomH)));
  if (!Scrolls()) return;
  // A window that scrolls allows less than its layout: the stored size as far as it allows (its scroll
  // bars, which come with the size, asked for again).
  const SIZE stored{RestoredSize(FStoredSize96.cx, Dpi(), 0, roomW), RestoredSize(FStoredSize96.cy, Dpi(), 0, roomH)};
  for (int i = 0; i < 2; ++i) SetClientSize(stored.cx, stored.cy);
}

// Always returns false. Without "force" it only shows the window; when starting fails it shows the
// window as well.
bool TfrmHvWatchdog::CheckForce() {
  // Also before a start into the tray: the settings saved while hidden keep the size.
  RestoreSize();
  if (!Force) {
    Show();
    return false;
  }
  if (!StartMonitoring()) {
    Show();
    return false;
  }
  GoStandby = cbSysTray.Checked();
  if (GoStandby) {
    StartScreen = std::make_unique<TStartScreen>();
    StartScreen->Create();
    StartScreen->ShowMsg(GetProgramVersion(3, L"0.0.0.0"));
    tmStart.SetEnabled(true);
    // Lets the start screen paint before the window hides; tmStart closes it 3 s later.
    Application().ProcessMessages();
    HideToTray();
  } else {
    Show();
  }
  return false;
}

// Lists the enabled tasks whose run status is not 0 and ends with no trailing line break; the
// heading is the list's label.
std::wstring TfrmHvWatchdog::MonitoringStatusText() {
  std::wstring text;
  for (size_t i = 0; i < Monitor.Tasks.Count(); ++i) {
    const TMonTask& t = Monitor.Tasks[i];
    if (t.MonStatus != TMonTaskStatus::mtEnabled || t.GetRunStatus() == 0) continue;
    text += GetOrdinalText(static_cast<int>(i + 1)) + _(L"Directory") + L": " + t.Dir + L"\r\n";
  }
  if (text.empty()) text = _(L"The monitoring is not active!");
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return laMonDirs.Text() + L"\r\n" + text;
}

void TfrmHvWatchdog::ShowTrayPopup() {
  if (InfoDialogShown()) return;
  RECT work{};
  POINT cursor;
  GetCursorPos(&cursor);
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &mi);
  work = mi.rcWork;
  RECT bar;
  const int edge = GetTaskbarPosition(bar);
  // 50 scaled px inside the work area of the monitor under the cursor: edge 0 puts the popup at
  // the bottom left, edge 1 at the top right, and any other edge at the bottom right.
  POINT pos{work.right - Scale(50), work.bottom - Scale(50)};
  if (edge == 0) pos = {work.left + Scale(50), work.bottom - Scale(50)};
  if (edge == 1) pos = {work.right - Scale(50), work.top + Scale(50)};
  const int r = ShowInfoDialog(ProgVersName, MonitoringStatusText(), _(L"Edit monitoring"), TPoint{pos.x, pos.y}, true,
                               true, true, [this](std::vector<std::wstring>& lines) {
                                 lines.clear();
                                 for (size_t i = 0; i < Monitor.Tasks.Count(); ++i)
                                   for (const auto& n : Monitor.Tasks[i].FileList)
                                     lines.push_back((i < 9 ? L"0" : L"") + std::to_wstring(i + 1) + L": " + n);
                                 if (lines.empty()) lines.push_back(_(L"No files"));
                               });
  // Cancel does nothing. kInfoStart asks for an immediate backup and then shows the window, as any
  // other result does.
  if (r == mrCancel) return;
  if (r == kInfoStart) Monitor.InstantBackup = true;
  Show();
  SetForegroundWindow(Handle());
}

void TfrmHvWatchdog::ShowTrayMenu() {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (HvPath.empty() ? MF_GRAYED : 0), cmdHarvane, L"Harvane");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // Offered only while monitoring, with changed files pending and no ending under way.
  AppendMenuW(menu, MF_STRING | (Monitor.Monitoring() && Monitor.FileCount() > 0 && !Ending() ? 0 : MF_GRAYED),
              cmdStartImm, _(L"Start immediate backup").c_str());
  AppendMenuW(menu, MF_STRING | (Ending() ? MF_GRAYED : 0), cmdStartStop,
              (Monitor.Monitoring() ? _(L"Stop monitoring") : _(L"Start monitoring")).c_str());
  AppendMenuW(menu, MF_STRING, cmdProg, _(L"Edit monitoring").c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, cmdQuit, _(L"Quit monitoring").c_str());
  AppendMenuW(menu, MF_STRING, 0, _(L"Cancel").c_str());
  POINT pt;
  GetCursorPos(&pt);
  // The window is brought to the front before the menu opens, so that a click elsewhere closes the
  // menu.
  SetForegroundWindow(Handle());
  const UINT cmd = TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0, Handle(), nullptr);
  DestroyMenu(menu);
  switch (cmd) {
    case cmdHarvane: ShellExecuteW(Handle(), L"open", HvPath.c_str(), nullptr, nullptr, SW_SHOWNORMAL); break;
    case cmdStartImm: Monitor.InstantBackup = true; break;
    case cmdStartStop:
      if (Ending()) break;
      if (Monitor.Monitoring())
        StopMonitoring();
      else
        StartMonitoring();
      UpdateTrayIcon();
      // Carries out a quit that was asked for while this stop ran.
      QuitAskedDuringStop();
      break;
    case cmdProg:
      Show();
      SetForegroundWindow(Handle());
      break;
    case cmdQuit:
      // Clears GoStandby, so CloseQuery really closes even with "Keep running in background"
      // checked.
      GoStandby = false;
      if (FStopping) {
        FQuitAfterStop = true;
        break;
      }
      if (Monitor.Monitoring()) StopMonitoring();
      GoStandby = false;
      FQuitAfterStop = false;
      Close();
      break;
  }
}

void TfrmHvWatchdog::TrayIconMessage(LPARAM lp) {
  switch (LOWORD(lp)) {
    case WM_LBUTTONDOWN:
      // A hidden window shows the status popup. A visible one is restored when minimised and
      // brought to the front.
      if (!Visible()) {
        ShowTrayPopup();
      } else {
        if (IsIconic(Handle())) ShowWindow(Handle(), SW_RESTORE);
        SetForegroundWindow(Handle());
      }
      break;
    case WM_RBUTTONDOWN: ShowTrayMenu(); break;
  }
}

LRESULT TfrmHvWatchdog::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == msgId && msgId != 0) {
    // A request for a run at the next tick; zero withdraws one not served yet.
    Monitor.InstantBackup = wp != 0;
    return 1;
  }
  if (msg == FTaskbarCreated && FTaskbarCreated != 0) {
    if (FTrayShown)
      FTrayShown = AddTrayIconEx(Handle(), kTrayId, WM_TRAYICON, StatusIcon(), nullptr, L"", L"",
                                 TrayTipText(ProgVersName), false);
    return 0;
  }
  switch (msg) {
    case WM_TRAYICON:
      TrayIconMessage(lp);
      return 0;
    case WM_QUERYENDSESSION:
      // The session may always end; the closing is done in WM_ENDSESSION.
      return TRUE;
    case WM_ENDSESSION:
      // wp is non-zero only when the session really ends. Then the timer stops, FClosing is held
      // so Ending() is true, and Monitor closes before the settings are saved.
      if (wp) {
        tmBackup.SetEnabled(false);
        TFlagScope closing(FClosing);
        UpdateDirButtons();
        Monitor.Close(true);
        SaveSettings();
      }
      return 0;
  }
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace hv
