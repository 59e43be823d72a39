/*
 * Builds and runs the main window of a starter that launches groups of backup task files under
 * another user account, with commands for logs, desktop shortcuts, scheduled tasks, mail settings
 * and starting other programs. Core.Groups holds every group, and the form shows one at a time,
 * the one at TaskIndex. ShowGroup copies a group into the controls and StoreGroup copies the
 * controls back, so handlers that switch, replace, run or save groups call StoreGroup first. The
 * job list keeps a Missing vector beside its items that each edit must change in step. While a run
 * is under way, SetLocked sets FRunning, which blocks starting, editing, saving and closing.
 */
#include "hvstarter/StarterMain.h"

#include <shlobj.h>

#include <algorithm>

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/LangUtils.h"
#include "base/app/PlaceHolders.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/FileUtils.h"
#include "base/os/WinShell.h"
#include "base/os/WinUtils.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "hvstarter/MailDlg.h"
#include "unattended/ShortcutDlg.h"
#include "unattended/TaskSchedDlg.h"
#include "unattended/TaskSchedule.h"
#include "unattended/WinTask.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Styles.h"
#include "winui/Translate.h"

namespace hv::hvstarter {
namespace {

// Design at 96 dpi: the group's settings on the left, the commands in a column on the right.
constexpr int kMargin96 = 12, kRowHeight96 = 23, kButtonHeight96 = 26;
constexpr int kLeftWidth96 = 500, kListWidth96 = 404, kSideButtonWidth96 = 88, kColumnA96 = 240;
// Worked at 96 dpi: the command column starts at 12 + 500 + 16 = 528.
constexpr int kColumnLeft96 = kMargin96 + kLeftWidth96 + 16, kColumnWidth96 = 176, kCommandStep96 = 34;
// The client width is 528 + 176 + 12 = 716.
constexpr int kClientWidth96 = kColumnLeft96 + kColumnWidth96 + kMargin96, kClientHeight96 = 548;
constexpr int kJobTextGap96 = 5;
// The column of the status window, the log folder and the mail box.
constexpr int kRightLeft96 = kMargin96 + kColumnA96 + 14, kRightWidth96 = kLeftWidth96 - kColumnA96 - 14;
// Used only when the active scheme is the system one; other schemes take their highlight colours
// from the style manager.
constexpr COLORREF kJobSelectedText = RGB(0, 0, 128), kJobSelectedBack = 0xF0CAA6;  // navy on sky blue

// Indexes match TTaskProperties::Status 0..4. ShowGroup maps any other stored value to 1, and
// rgStatusClick shows the display-time panel only for items 1 and 3.
const wchar_t* const kStatusTexts[] = {L"None", L"Close automatically", L"Always wait for prompt",
                                       L"Wait for prompt only on errors", L"Show only on errors"};

// Strips spaces only, from both ends; tabs and other blanks stay.
std::wstring Trim(std::wstring_view s) { return TrimRightChar(TrimLeftChar(s, L' '), L' '); }

// Compares case-insensitively by lowering both sides before comparing.
bool SameText(std::wstring_view a, std::wstring_view b) { return AnsiLowerCase(a) == AnsiLowerCase(b); }

// An empty name returns false before asking the system. A path that cannot be read gives
// INVALID_FILE_ATTRIBUTES and also returns false.
bool FolderExists(const std::wstring& dir) {
  if (dir.empty()) return false;
  const DWORD a = GetFileAttributesW(dir.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Like FolderExists, but true only for an existing entry that is not a directory.
bool IsFile(const std::wstring& name) {
  if (name.empty()) return false;
  const DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// If the returned length fills the whole buffer, the name may be cut off. In that case, and when
// the call fails, the path is built from ProgramDir and ProgramName instead.
std::wstring OwnProgramFile() {
  wchar_t buf[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : ProgramDir() + ProgramName() + L".exe";
}

// Filter pairs are "description|pattern", with the log extension put into the translated text.
std::wstring LogFilter() { return SafeFormat(_(L"Log files|*.%s|all|*.*"), L"log"); }

}  // namespace

// --- computing parts

std::vector<std::wstring> MergeGroupNames(const std::vector<std::pair<std::wstring, std::wstring>>& entries) {
  // Gives each (edited text, old name) pair a unique name, compared case-insensitively. The
  // trimmed text is used if free, then the old name, then "old (2)", "old (3)" and so on. Example:
  // ("Daily","A"), ("daily","B"), ("","C") gives "Daily", "B", "C". A following ("B","B") becomes
  // "B (2)".
  std::vector<std::wstring> names;
  auto taken = [&](const std::wstring& n) {
    return std::any_of(names.begin(), names.end(), [&](const std::wstring& o) { return SameText(o, n); });
  };
  for (const auto& [text, old] : entries) {
    std::wstring name = Trim(text);
    if (name.empty() || taken(name)) name = old;
    // Also runs when both text and old name are empty. The first free suffix wins, starting at 2.
    for (int n = 2; name.empty() || taken(name); ++n) name = old + L" (" + std::to_wstring(n) + L")";
    names.push_back(name);
  }
  return names;
}

// Returns empty when the job file does not exist. Otherwise it uses LogName from the job's Global
// section. If that is empty, the name is the program file name with a .log extension. If it is
// set, %taskname% becomes the job file name without extension, and other placeholders are filled
// from the destination. Example: job "C:\Jobs\Daily.buj" with LogName "%taskname%.log" gives
// "Daily.log".
std::wstring GetJobLogName(const std::wstring& jobFile, const std::wstring& hvPath, const std::wstring& logDir,
                           const std::wstring& defaultLogDir) {
  if (!IsFile(jobFile)) return {};
  const TUnicodeIniFile ini = TUnicodeIniFile::CreateForRead(jobFile);
  std::wstring name = ini.ReadString(L"Global", L"LogName", L"");
  if (name.empty()) {
    name = ReplaceExtension(ExtractFileName(hvPath.empty() ? std::wstring(MainProgramName) : hvPath), L"log");
  } else {
    name = ReplaceTextAll(name, L"%taskname%", DeleteExtension(ExtractFileName(jobFile)));
    std::wstring dest = ini.ReadString(L"Global", L"Destination", L"");
    if (TextPos(L"%dest%", name) == 0 && IsVolumePath(dest)) {
      // BackupCount defaults to 1 when the key is absent. It is read as 64-bit and narrowed to
      // int.
      const int count = static_cast<int>(ini.ReadInt64(L"Global", L"BackupCount", 1));
      dest = ExpandVolumeEnvPlaceholders(GetVolumePath(dest, false), ini.ReadString(L"Dir000", L"Volume", L""), count);
    }
    name = ExpandLogNamePlaceholders(name, dest);
  }
  // Absolute names are returned unchanged. A relative name goes under logDir when that folder
  // exists, else under defaultLogDir.
  if (IsAbsolutePath(name) || TextPos(L"%dest%", name) == 0) return name;
  return AddPath(FolderExists(logDir) ? logDir : defaultLogDir, name);
}

// --- job list

void TJobListBox::DrawItem(const DRAWITEMSTRUCT& di) {
  // The system scheme uses the fixed navy-on-blue selection colours. Other schemes take highlight
  // colours from the style manager and normal colours from the scheme's edit colours.
  const TColorScheme& s = TStyleManager::Active();
  const int i = static_cast<int>(di.itemID);
  const bool selected = di.itemState & ODS_SELECTED;
  COLORREF bk, fg;
  if (s.System) {
    bk = selected ? kJobSelectedBack : GetSysColor(COLOR_WINDOW);
    fg = selected ? kJobSelectedText : GetSysColor(COLOR_WINDOWTEXT);
  } else {
    bk = selected ? TStyleManager::SysColor(COLOR_HIGHLIGHT) : s.Edit;
    fg = selected ? TStyleManager::SysColor(COLOR_HIGHLIGHTTEXT) : s.EditText;
  }
  // A disabled list greys the text even for the selected item.
  if (!IsWindowEnabled(Handle())) fg = TStyleManager::SysColor(COLOR_GRAYTEXT);
  // The background is filled before the index check, so a call with no valid item (itemID of -1)
  // still paints its rectangle.
  FillRect(di.hDC, &di.rcItem, TStyleManager::Brush(bk));
  if (i < 0) return;
  const int dpi = static_cast<int>(Form() ? Form()->Dpi() : 96);
  // Scaled from 96 dpi with rounding. At 144 dpi the box is MulDiv(13,144,96) = 20 px and the gap
  // 3 px.
  const int box = MulDiv(13, dpi, 96), gap = MulDiv(2, dpi, 96);
  RECT r = di.rcItem;
  r.left += gap;
  TStyleManager::DrawCheckBox(di.hDC, r, box, Checked(i), IsWindowEnabled(Handle()));
  // The text starts after the left gap, the check box and a scaled 5 px gap.
  r.left += box + MulDiv(kJobTextGap96, dpi, 96);
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, fg);
  const std::wstring text = Item(i);
  // DT_PATH_ELLIPSIS shortens long paths in the middle. DT_NOPREFIX keeps '&' in file names
  // literal.
  DrawTextW(di.hDC, text.c_str(), static_cast<int>(text.size()), &r,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_PATH_ELLIPSIS);
  if ((di.itemState & ODS_FOCUS) && !(di.itemState & ODS_NOFOCUSRECT)) DrawFocusRect(di.hDC, &di.rcItem);
}

// --- form

TMainForm::TMainForm() : TMainForm(CommandLineArgs()) {}

// Sets the fixed dialog frame and 96-dpi client size. Controls are not built here but in
// FormCreate.
TMainForm::TMainForm(std::vector<std::wstring> args) : FArgs(std::move(args)) {
  KeyPreview = true;
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
  // bbStartAppClick hands this callable to StartAppAsUser. It turns the views into strings for
  // StartProcessAsUser and returns what Release() yields from the result.
  AppStarter = [](std::wstring_view user, std::wstring_view domain, std::wstring_view password,
                  std::wstring_view commandLine, std::wstring_view currentDir) {
    return StartProcessAsUser(std::wstring(user), std::wstring(domain), std::wstring(password),
                              std::wstring(commandLine), std::wstring(currentDir))
        .Release();
  };
}

TMainForm::~TMainForm() = default;

// Controls must all exist before ConnectEvents attaches handlers to them. LoadProgramState runs
// last because it writes into cbMail, the group combo and the window position.
void TMainForm::FormCreate() {
  SetCaption(L"Start Harvane under different user account");
  CreateGroupControls();
  CreateJobControls();
  CreateAccountControls();
  CreateOptionControls();
  CreateStatusControls();
  CreateLogAndMailControls();
  CreateCommandButtons();
  ConnectEvents();
  LoadProgramState();
}

void TMainForm::CreateGroupControls() {
  const int m = kMargin96;
  laGroup.Create(*this, L"Backup group:", {m, 15, 100, 18});
  cbTasks.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {m + 104, 12, 222, 24});
  cbTasks.SetDropDownCount(15);
  cbTasks.Hint = L"Group name";
  // Right-aligned to the left area: "New group" at x 342 and "Edit list" at 430, both ending at
  // 512.
  bbNewGroup.Create(*this, L"New group", {m + kLeftWidth96 - 170, 11, 82, kButtonHeight96});
  bbNewGroup.Hint = L"Add new group";
  bbEditGroups.Create(*this, L"Edit list", {m + kLeftWidth96 - 82, 11, 82, kButtonHeight96});
  bbEditGroups.Hint = L"Edit group list";
}

void TMainForm::CreateJobControls() {
  const int m = kMargin96;
  laJobs.Create(*this, L"Backup tasks:", {m, 48, 300, 18});
  lbTasks.Create(*this, {m, 68, kListWidth96, 176});
  lbTasks.Hint = L"Selected backup tasks";
  // sx = 12 + 500 - 88 = 424, leaving 8 px right of the 404-wide list. The side buttons stack 30
  // px apart from y 68 to 218.
  const int sx = m + kLeftWidth96 - kSideButtonWidth96;
  const std::pair<TButton*, const wchar_t*> side[] = {{&bbAddTask, L"Add..."},  {&bbRemTask, L"Remove"},
                                                       {&UpBtn, L"Up"},          {&DownBtn, L"Down"},
                                                       {&bbEdit, L"Edit task"}, {&bbShowHvLog, L"Show log"}};
  for (size_t i = 0; i < std::size(side); ++i)
    side[i].first->Create(*this, side[i].second,
                          {sx, 68 + static_cast<int>(i) * 30, kSideButtonWidth96, kButtonHeight96});
  bbAddTask.Hint = L"Add backup task to list";
  bbRemTask.Hint = L"Remove backup task from list";
  UpBtn.Hint = L"Move backup task up";
  DownBtn.Hint = L"Move backup task down";
  bbEdit.Hint = L"Edit backup task";
  bbShowHvLog.Hint = L"Show backup log file";
}

void TMainForm::CreateAccountControls() {
  const int m = kMargin96;
  laAccount.Create(*this, L"User account:", {m, 256, kColumnA96, 17});
  edAccount.Create(*this, L"", {m, 274, kColumnA96 - 32, kRowHeight96});
  edAccount.TranslateText = false;
  edAccount.Hint = L"User account:";
  btnUserPwd.Create(*this, L"...", {m + kColumnA96 - 28, 273, 28, 25});
  btnUserPwd.TranslateText = false;
  btnUserPwd.Hint = L"Enter fixed password for user account";
  gbPassword.Create(*this, L"Password", {m, 304, kColumnA96, 68});
  // Both radios are children of the group box, so their coordinates are relative to it.
  rbPwdPrompt.Create(*this, L"Prompt for password", {10, 20, 200, 20}, gbPassword.Handle(), true);
  rbPwdFixed.Create(*this, L"Use fixed password", {10, 42, 200, 20}, gbPassword.Handle());
}

void TMainForm::CreateOptionControls() {
  const int m = kMargin96;
  gbOptions.Create(*this, L"Options", {m, 378, kColumnA96, 140});
  // The option controls are parented to the group box and placed in its coordinates.
  const HWND go = gbOptions.Handle();
  cbSplash.Create(*this, L"No splash screen", {10, 20, 200, 20}, go);
  cbSound.Create(*this, L"Play sound", {10, 42, 200, 20}, go);
  cbRunAs.Create(*this, L"Run as administrator", {10, 64, 200, 20}, go);
  cbParallel.Create(*this, L"Parallel processing of tasks", {10, 86, 200, 20}, go);
  cbDelay.Create(*this, L"Delay between tasks", {10, 110, 152, 20}, go);
  reDelay.Create(*this, {164, 108, 40, kRowHeight96}, go);
  // Delay range 0..3600 seconds. The up-down steps by 5, and a value of 0 means no delay between
  // tasks.
  reDelay.SetMinValue(0);
  reDelay.SetMaxValue(3600);
  reDelay.Hint = L"Number of seconds";
  udDelay.Create(*this, {204, 108, 16, kRowHeight96}, go);
  udDelay.SetAssociate(&reDelay);
  udDelay.Increment = 5;
  laDelayUnit.Create(*this, L"s", {223, 111, 12, 18}, go);
}

void TMainForm::CreateStatusControls() {
  // rx = 12 + 240 + 14 = 266 and rw = 500 - 240 - 14 = 246: the column right of the account and
  // option boxes.
  const int rx = kRightLeft96, rw = kRightWidth96;
  rgStatus.Create(*this, L"Status window", {rx, 250, rw, 138});
  rgStatus.SetItems(std::vector<std::wstring>(std::begin(kStatusTexts), std::end(kStatusTexts)));
  rgStatus.SetItemIndex(1);
  // Holds the display-time edit. rgStatusClick shows it only for "Close automatically" and "Wait
  // for prompt only on errors".
  paStat.Create(*this, {rx, 392, rw, 26});
  laWait.Create(*this, L"Status display time:", {4, 4, 126, 18}, paStat.Handle());
  reWait.Create(*this, {132, 1, 40, kRowHeight96}, paStat.Handle());
  // The display time ranges from 1 to 99 seconds.
  reWait.SetMinValue(1);
  reWait.SetMaxValue(99);
  udWait.Create(*this, {172, 1, 16, kRowHeight96}, paStat.Handle());
  udWait.SetAssociate(&reWait);
  laWaitUnit.Create(*this, L"s", {192, 4, 14, 18}, paStat.Handle());
}

void TMainForm::CreateLogAndMailControls() {
  const int rx = kRightLeft96, rw = kRightWidth96;
  laLogDir.Create(*this, L"Directory for log files:", {rx, 428, rw, 17});
  edLogDir.Create(*this, L"", {rx, 446, rw - 32, kRowHeight96});
  edLogDir.TranslateText = false;
  edLogDir.Hint = L"Directory for log files:";
  bbLogDir.Create(*this, L"...", {rx + rw - 28, 445, 28, 25});
  bbLogDir.TranslateText = false;
  bbLogDir.Hint = L"Select log directory";
  cbMail.Create(*this, L"Send mail on errors", {rx, 482, rw - 76, 20});
  MailBtn.Create(*this, L"Mail...", {rx + rw - 72, 479, 72, kButtonHeight96});
  MailBtn.Hint = L"Settings for automatic E-Mail delivery after backup";
}

void TMainForm::CreateCommandButtons() {
  const int m = kMargin96;
  const std::pair<TButton*, const wchar_t*> commands[] = {
      {&bbStart, L"Start backup"},          {&bbShowLog, L"Show HvStarter log file"},
      {&bbDesktop, L"Desktop shortcut"},    {&bbNewWinTask, L"New scheduled task"},
      {&bbEditWinTask, L"Edit scheduled task"}, {&bbStartApp, L"Start application"}};
  // The six commands sit at x 528 and y = 11 + i·34, that is 11, 45, …, 181.
  for (size_t i = 0; i < std::size(commands); ++i)
    commands[i].first->Create(*this, commands[i].second,
                              {kColumnLeft96, 11 + static_cast<int>(i) * kCommandStep96, kColumnWidth96, 28});
  bbStart.SetDefault(true);
  bbStart.Hint = L"Start backup";
  bbShowLog.Hint = L"Show HvStarter log file";
  bbDesktop.Hint = L"Create Desktop shortcut to start backups";
  bbNewWinTask.Hint = L"Create Windows Scheduled Task";
  bbEditWinTask.Hint = L"Edit Windows scheduled task";
  bbStartApp.Hint = L"Start an application under different user account";
  // bottom = 548 - 12 - 28 = 508, so Quit is at 508, Help at 474 and Info at 440.
  const int bottom = kClientHeight96 - m - 28;
  bbInfo.Create(*this, L"Info", {kColumnLeft96, bottom - 2 * kCommandStep96, kColumnWidth96, 28});
  bbInfo.Hint = L"Info about the program";
  bbHelp.Create(*this, L"Help", {kColumnLeft96, bottom - kCommandStep96, kColumnWidth96, 28});
  bbHelp.Hint = L"Program help";
  bbQuit.Create(*this, L"Quit", {kColumnLeft96, bottom, kColumnWidth96, 28});
  bbQuit.Hint = L"Quit program and save settings";
  // Marks Quit as the cancel button. Its click closes the form, which saves the settings through
  // FormClose.
  bbQuit.Cancel = true;
  // Placed at 508 - 102 + 8 = 414, just above Info. It stays enabled when SetLocked disables the
  // other controls.
  laVersion.Create(*this, L"", {kColumnLeft96, bottom - 3 * kCommandStep96 + 8, kColumnWidth96, 18}, nullptr, true);
  laVersion.TranslateText = false;
}

void TMainForm::ConnectEvents() {
  // TaskIndex still names the old group here, so StoreGroup saves the edits into that group before
  // ShowGroup loads the new one. Picking the same group again does nothing.
  cbTasks.OnCloseUp = [this] {
    const int i = cbTasks.ItemIndex();
    if (i == TaskIndex) return;
    StoreGroup();
    ShowGroup(i);
  };
  cbTasks.OnSelect = [this] {
    // A keyboard choice changes the selection without a drop-down closing, so it is routed through
    // the same close-up code.
    if (!cbTasks.DroppedDown()) cbTasks.OnCloseUp();  // chosen with the keyboard
  };
  bbNewGroup.OnClick = [this] { bbNewGroupClick(); };
  bbEditGroups.OnClick = [this] { bbEditGroupsClick(); };
  bbAddTask.OnClick = [this] { bbAddTaskClick(); };
  bbRemTask.OnClick = [this] { bbRemTaskClick(); };
  UpBtn.OnClick = [this] { MoveTask(-1); };
  DownBtn.OnClick = [this] { MoveTask(1); };
  bbEdit.OnClick = [this] { bbEditClick(); };
  lbTasks.OnDblClick = [this] { bbEditClick(); };
  bbShowHvLog.OnClick = [this] { bbShowHvLogClick(); };
  btnUserPwd.OnClick = [this] { btnUserPwdClick(); };
  rbPwdFixed.OnClick = [this] { rbPwdFixedClick(); };
  rbPwdPrompt.OnClick = [this] { rbPwdPromptClick(); };
  rgStatus.OnClick = [this] { rgStatusClick(); };
  cbParallel.OnClick = [this] { UpdateDelayControls(); };
  cbDelay.OnClick = [this] { cbDelayClick(); };
  bbLogDir.OnClick = [this] { bbLogDirClick(); };
  edLogDir.OnChange = [this] { UpdateLogButton(); };
  cbMail.OnClick = [this] { cbMailClick(); };
  MailBtn.OnClick = [this] { MailBtnClick(); };
  bbStart.OnClick = [this] { RunShownGroup(); };
  bbShowLog.OnClick = [this] { bbShowLogClick(); };
  bbDesktop.OnClick = [this] { bbDesktopClick(); };
  bbNewWinTask.OnClick = [this] { bbNewWinTaskClick(); };
  bbEditWinTask.OnClick = [this] { bbEditWinTaskClick(); };
  bbStartApp.OnClick = [this] { bbStartAppClick(); };
  bbInfo.OnClick = [this] { bbInfoClick(); };
  bbHelp.OnClick = [this] { FormHelp(); };
  bbQuit.OnClick = [this] { Close(); };
}

void TMainForm::LoadProgramState() {
  SetLocaleTimeFormats();
  const TVersionCaption v = InitVersionInfo(L"HvStarter", L" - Vers. 4.4", L"", 3);
  ProgVersDate = v.BuildDate;
  SetCaption(v.Caption);
  // The window handle is given to Core before Init reads the command-line arguments.
  Core.Window = Handle();
  Core.Init(FArgs);
  cbMail.SetChecked(Core.MailData.Enabled);
  // Negative coordinates mean no stored position.
  if (Core.Top >= 0 && Core.Left >= 0) {
    // Else the window is centred when shown and the stored position never used.
    Position = TPosition::poDesigned;
    int left = Core.Left, top = Core.Top;
    // Clamps the stored position into the monitor work area, so a window saved on a screen that is
    // now gone is still visible.
    AdjustToWorkArea(left, top, Width(), Height());
    SetPos(left, top);
  }
  // Renumbers the group Index fields and fills the combo. The group itself is shown later, in
  // FormShow.
  FillGroupCombo();
  // Cleared until ShowGroup loads the shown group's password.
  UserPwd.clear();
  TaskIndex = Core.StartGroupIndex();
  InitProgramStyle(Core.UseDarkMode);
}

void TMainForm::FormShow() {
  // Takes the text after the first space. With no space, npos + 1 wraps to 0 and the whole string
  // is used.
  const std::wstring version = GetProgramVersion(3, L"4.4");
  laVersion.SetText(ProgramVersionInfo().InternalName + GetBitnessSuffix() + L" [" +
                    version.substr(version.find(L' ') + 1) + L"]");
  // Guarantees at least one group, so ShowGroup and StoreGroup always have a group to work on.
  if (Core.Groups.empty()) {
    Core.Groups.push_back(std::make_unique<TTaskProperties>(_(L"New group")));
    FillGroupCombo();
    TaskIndex = 0;
  }
  UpdateDelayControls();
  ShowGroup(TaskIndex);
}

// Created on first use. TaskSchedStatus is filled here, so TaskSchedulerAvailable reads it only
// after calling this.
TTaskScheduleDialog& TMainForm::TaskDlg() {
  if (!TaskDialog) {
    // Connecting takes the task service a while: not at start.
    TaskSchedStatus = FCom.Usable() ? ConnectTaskScheduler(TaskScheduler) : FCom.Result();
    TaskDialog = std::make_unique<TTaskScheduleDialog>();
    TaskDialog->Create(Handle());
    // The scheduler is handed over only when the status is non-negative (success) and a scheduler
    // object was obtained.
    if (TaskSchedStatus >= 0 && TaskScheduler) TaskDialog->InitTaskScheduler(TaskScheduler.get());
  }
  return *TaskDialog;
}

// Created on first use and loaded from the "Applications" section of the starter's own ini file.
TAppDialog& TMainForm::AppDlg() {
  if (!AppDialog) {
    AppDialog = std::make_unique<TAppDialog>();
    AppDialog->Create(Handle());
    AppDialog->ProgPath = Core.ProgPath;
    AppDialog->LoadFromIni(Core.IniName, L"Applications");
  }
  return *AppDialog;
}

TMailDialog& TMainForm::MailDialog() {
  if (!MailDlg) {
    MailDlg = std::make_unique<TMailDialog>();
    MailDlg->Create(Handle());
    // Mail settings are read from the main ini name, not from Core.IniName.
    MailDlg->LoadFromIni(hv::MainIniName);
  }
  return *MailDlg;
}

// Created on first use and shared by the desktop-shortcut and scheduled-task commands.
TShortcutDialog& TMainForm::ShortcutDialog() {
  if (!ShortcutDlg) {
    ShortcutDlg = std::make_unique<TShortcutDialog>();
    ShortcutDlg->Create(Handle());
  }
  return *ShortcutDlg;
}

// Index is reset to each group's position. Code that looks groups up through Index, such as
// ShowGroup(g->Index), depends on this after any reordering.
void TMainForm::FillGroupCombo() {
  cbTasks.Clear();
  for (size_t i = 0; i < Core.Groups.size(); ++i) {
    Core.Groups[i]->Index = static_cast<int>(i);
    cbTasks.Add(Core.Groups[i]->Desc);
  }
}

void TMainForm::AddJobItem(const std::wstring& file, bool checked, bool missing) {
  // Missing files get a "(missing)" suffix in the shown text. StoreGroup removes it again by its
  // length.
  const int k = lbTasks.Add(missing ? file + L"  " + _(L"(missing)") : file);
  lbTasks.SetChecked(k, checked);
  // Keeps Missing aligned with the list items, one flag per item at the same position.
  lbTasks.Missing.push_back(missing);
}

void TMainForm::ShowGroup(int index) {
  // An index out of range is ignored and leaves TaskIndex and the controls unchanged.
  if (index < 0 || index >= static_cast<int>(Core.Groups.size())) return;
  TaskIndex = index;
  TTaskProperties& g = *Core.Groups[static_cast<size_t>(index)];
  Core.LastTask = g.Desc;
  cbTasks.SetItemIndex(index);
  edLogDir.SetText(g.AltLogDir);
  UpdateLogButton();
  edAccount.SetText(g.User);
  UserPwd = g.Pwd;
  // A group without a stored password is always set to prompt, whatever its flag said.
  if (g.Pwd.empty()) g.PwdPrompt = true;
  rbPwdPrompt.SetChecked(g.PwdPrompt);
  rbPwdFixed.SetChecked(!g.PwdPrompt);
  // A status outside 0..4 is shown as "Close automatically".
  rgStatus.SetItemIndex(g.Status >= 0 && g.Status <= 4 ? g.Status : 1);
  cbSplash.SetChecked(g.NoSplash);
  cbSound.SetChecked(g.PlaySound);
  cbParallel.SetChecked(g.ParProc);
  cbRunAs.SetChecked(g.RunAs);
  // cbDelay is not loaded directly. UpdateDelayControls at the end ticks it when this value is
  // above 0.
  reDelay.SetValue(g.StartDelay);
  reWait.SetValue(g.Delay);
  lbTasks.Clear();
  lbTasks.Missing.clear();
  for (const TTaskEntry& t : g.Tasks) AddJobItem(t.File, t.Checked, t.Missing);
  if (lbTasks.Count() > 0) lbTasks.SetItemIndex(0);
  // Brings the display-time panel in line with the loaded status.
  rgStatusClick();
  UpdateDelayControls();
}

void TMainForm::StoreGroup() {
  // Writes into the group at TaskIndex, so any switch of TaskIndex must come after this call.
  TTaskProperties* g = ShownGroup();
  if (!g) return;
  Core.LastTask = g->Desc;
  g->AltLogDir = Trim(edLogDir.Text());
  g->User = Trim(edAccount.Text());
  g->Pwd = UserPwd;
  // Without a fixed password the group always prompts.
  g->PwdPrompt = rbPwdPrompt.Checked() || UserPwd.empty();
  // No selection (-1) is stored as 0.
  g->Status = std::max(rgStatus.ItemIndex(), 0);
  g->NoSplash = cbSplash.Checked();
  g->PlaySound = cbSound.Checked();
  g->ParProc = cbParallel.Checked();
  g->RunAs = cbRunAs.Checked();
  // An unticked delay box stores 0, so the next ShowGroup leaves it unticked.
  g->StartDelay = cbDelay.Checked() ? static_cast<int>(reDelay.Value()) : 0;
  g->Delay = static_cast<int>(reWait.Value());
  std::vector<TTaskEntry> tasks;
  for (int i = 0; i < lbTasks.Count(); ++i) {
    const bool missing = lbTasks.Missing[static_cast<size_t>(i)];
    const std::wstring file = lbTasks.Item(i);
    TTaskEntry e;
    // Strips the "  " + translated "(missing)" suffix by length. Example: "C:\a.buj  (missing)"
    // gives "C:\a.buj".
    e.File = missing ? file.substr(0, file.size() - (L"  " + _(L"(missing)")).size()) : file;
    e.Checked = lbTasks.Checked(i);
    e.Missing = missing;
    tasks.push_back(std::move(e));
  }
  g->Tasks = std::move(tasks);
}

// The delay value is the only stored state, and the tick follows it: above 0 means ticked.
void TMainForm::UpdateDelayControls() {
  EnableDelayControls();
  cbDelay.SetChecked(reDelay.Value() > 0);
}

// The delay controls are usable only with parallel processing ticked.
void TMainForm::EnableDelayControls() {
  const bool parallel = cbParallel.Checked();
  for (TControl* c : std::initializer_list<TControl*>{&cbDelay, &reDelay, &udDelay, &laDelayUnit})
    c->SetEnabled(parallel);
}

void TMainForm::cbDelayClick() {
  // Ticking with a zero value sets 20 s. Without this the tick would be lost, because StoreGroup
  // and UpdateDelayControls treat 0 as no delay.
  if (cbDelay.Checked() && reDelay.Value() == 0) reDelay.SetValue(20);
}

void TMainForm::rgStatusClick() {
  const int s = rgStatus.ItemIndex();
  // Index 1 (close automatically) and 3 (wait only on errors) show the display-time panel; the
  // other indices hide it.
  paStat.SetVisible(s == 1 || s == 3);
}

// The button is enabled only while the trimmed text names an existing folder.
void TMainForm::UpdateLogButton() { bbShowHvLog.SetEnabled(FolderExists(Trim(edLogDir.Text()))); }

// Maps a control corner from its parent's client coordinates to screen coordinates. Dialogs use
// the result to open next to the button that opened them.
TPoint TMainForm::ScreenPos(const TControl& c, bool bottomRight) const {
  const RECT r = c.BoundsRect();
  POINT p{bottomRight ? r.right : r.left, bottomRight ? r.bottom : r.top};
  MapWindowPoints(GetParent(c.Handle()), nullptr, &p, 1);
  return {p.x, p.y};
}

// --- groups

void TMainForm::bbNewGroupClick() {
  StoreGroup();  // what was typed into the shown group stays with it
  std::wstring name;
  // A cancelled input, or a name that trims to empty, adds nothing.
  if (!InputText(ScreenPos(bbNewGroup, false), _(L"Add new group"), _(L"Name:"), false, name)) return;
  name = Trim(name);
  if (name.empty()) return;
  // An existing name is not added twice; the user may switch to the existing group instead.
  if (TTaskProperties* g = FindGroup(Core.Groups, name)) {
    if (ConfirmDialogAt(ScreenPos(bbNewGroup, false), SafeFormat(_(L"Group \"%s\" already exists - Edit?"), g->Desc),
                        TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
      ShowGroup(g->Index);
    return;
  }
  Core.Groups.push_back(std::make_unique<TTaskProperties>(name));
  // Index is set directly and the combo gets the one new item, which matches what FillGroupCombo
  // would produce.
  Core.Groups.back()->Index = static_cast<int>(Core.Groups.size()) - 1;
  cbTasks.Add(name);
  ShowGroup(Core.Groups.back()->Index);
}

void TMainForm::bbEditGroupsClick() {
  StoreGroup();  // what was typed into the shown group stays with it
  THistEntries list;
  // Data holds each group's original position in Core.Groups, so the edited list can be matched
  // back after reordering and deletion.
  for (size_t i = 0; i < Core.Groups.size(); ++i) list.push_back({Core.Groups[i]->Desc, static_cast<intptr_t>(i)});
  int index = TaskIndex;
  if (!EditHistoryListEx(ScreenPos(bbEditGroups, true), _(L"Edit group list"), _(L"Backup groups"), list, true, true,
                         index))
    return;
  std::vector<std::pair<std::wstring, std::wstring>> names;
  // The old names are read through Data before the groups are moved out below.
  for (const THistEntry& e : list) names.emplace_back(e.Text, Core.Groups[static_cast<size_t>(e.Data)]->Desc);
  const std::vector<std::wstring> merged = MergeGroupNames(names);
  TGroupList kept;
  for (size_t i = 0; i < list.size(); ++i) {
    // Moves groups into the edited order and gives each its unique merged name. Groups not in the
    // list stay behind.
    kept.push_back(std::move(Core.Groups[static_cast<size_t>(list[i].Data)]));
    kept.back()->Desc = merged[i];
  }
  Core.Groups = std::move(kept);  // the removed groups are freed here
  // Deleting every group leaves one new empty group.
  if (Core.Groups.empty()) Core.Groups.push_back(std::make_unique<TTaskProperties>(_(L"New group")));
  FillGroupCombo();
  TaskIndex = -1;
  // Shows the entry the dialog left selected, or the first group if that index is out of range.
  ShowGroup(index >= 0 && index < static_cast<int>(Core.Groups.size()) ? index : 0);
}

// --- job files

void TMainForm::bbAddTaskClick() {
  TOpenDialog d;
  // Opens in the last used folder if it still exists, else in the job folder.
  d.InitialDir = FolderExists(Core.LastDir) ? Core.LastDir : JobDir;
  d.Title = _(L"Select backup task");
  d.DefaultExt = L"buj";
  d.Filter = SafeFormat(_(L"Backup tasks|*.%s|all|*.*"), L"buj");
  d.Options |= ofAllowMultiSelect | ofFileMustExist | ofPathMustExist;
  if (!d.Execute(Handle())) return;
  std::vector<std::wstring> files = d.Files;
  // A single selection may leave Files empty, so FileName is used instead.
  if (files.empty() && !d.FileName.empty()) files.push_back(d.FileName);
  for (const std::wstring& f : files) AddJobItem(f, true, false);
  if (!files.empty()) {
    // Remembers the folder of the first file and selects the last added item.
    Core.LastDir = ExtractFilePath(files.front());
    lbTasks.SetItemIndex(lbTasks.Count() - 1);
  }
}

void TMainForm::bbRemTaskClick() {
  const int i = lbTasks.ItemIndex();
  if (i < 0 || i >= lbTasks.Count()) return;
  lbTasks.Delete(i);
  // Keeps the Missing flags aligned with the remaining items.
  lbTasks.Missing.erase(lbTasks.Missing.begin() + i);
  // Selects the item that took the removed position, or the new last one.
  if (lbTasks.Count() > 0) lbTasks.SetItemIndex(std::min(i, lbTasks.Count() - 1));
}

void TMainForm::MoveTask(int delta) {
  // Example: delta -1 with item 2 selected gives j = 1. A move past either end is ignored.
  const int i = lbTasks.ItemIndex(), j = i + delta;
  if (i < 0 || j < 0 || j >= lbTasks.Count()) return;
  // The shown text, including any "(missing)" suffix, the tick and the Missing flag all move
  // together.
  const std::wstring text = lbTasks.Item(i);
  const bool checked = lbTasks.Checked(i), missing = lbTasks.Missing[static_cast<size_t>(i)];
  lbTasks.Delete(i);
  lbTasks.Missing.erase(lbTasks.Missing.begin() + i);
  lbTasks.Insert(j, text);
  lbTasks.SetChecked(j, checked);
  lbTasks.Missing.insert(lbTasks.Missing.begin() + j, missing);
  lbTasks.SetItemIndex(j);
}

// --- account

void TMainForm::btnUserPwdClick() {
  // Edits a copy. The result decides the radios: an empty password means prompt.
  std::wstring pwd = UserPwd;
  if (!NewPasswordEx(ScreenPos(btnUserPwd, true), _(L"User name: ") + Trim(edAccount.Text()), pwd, true, false, 2,
                     true))
    return;
  UserPwd = pwd;
  rbPwdPrompt.SetChecked(UserPwd.empty());
  rbPwdFixed.SetChecked(!UserPwd.empty());
}

void TMainForm::rbPwdFixedClick() {
  // With a fixed password already set, choosing the radio needs no dialog.
  if (!UserPwd.empty()) return;
  std::wstring pwd;
  if (NewPasswordEx(ScreenPos(btnUserPwd, true), _(L"User name: ") + Trim(edAccount.Text()), pwd, true, false, 2,
                    true) &&
      !pwd.empty()) {
    UserPwd = pwd;
    return;
  }
  // Cancelling or entering nothing puts the radios back to prompting.
  rbPwdFixed.SetChecked(false);
  rbPwdPrompt.SetChecked(true);
}

// Prompting drops the fixed password, so StoreGroup saves PwdPrompt as true.
void TMainForm::rbPwdPromptClick() { UserPwd.clear(); }

void TMainForm::bbLogDirClick() {
  std::wstring dir = Trim(edLogDir.Text());
  // An empty or relative entry starts the picker in the settings folder. Otherwise FindExistingDir
  // chooses the start folder.
  dir = dir.empty() || !IsAbsolutePath(dir) ? hv::SettingsDir : FindExistingDir(dir, hv::SettingsDir);
  if (!SelectDirZip(_(L"Select log directory"), true, true, hv::SettingsDir, dir)) return;
  edLogDir.SetText(dir);
  UpdateLogButton();
}

// --- runs and logs

void TMainForm::RunShownGroup() {
  // Stores and saves first, so the run uses and persists exactly what is shown.
  if (FRunning || !ShownGroup()) return;
  StoreGroup();
  SaveSettings();
  Core.RunGroup(*ShownGroup());
}

void TMainForm::bbEditClick() {
  // The selected index may be -1 when nothing is selected; it is passed on as is.
  if (FRunning || !ShownGroup()) return;
  StoreGroup();
  Core.EditJob(*ShownGroup(), lbTasks.ItemIndex());
}

void TMainForm::bbShowHvLogClick() {
  const TTaskProperties* g = ShownGroup();
  const int i = lbTasks.ItemIndex();
  if (!g || i < 0) return;
  // StoreGroup rebuilds g->Tasks from the list, so index i matches it afterwards even for newly
  // added items.
  StoreGroup();
  // The current log-folder text is used, with GetLogFolder as fallback when it does not exist.
  std::wstring name = GetJobLogName(g->Tasks[static_cast<size_t>(i)].File, Core.HvPath, Trim(edLogDir.Text()),
                                    GetLogFolder());
  if (name.empty()) {
    ErrorDialogAt(ScreenPos(bbShowHvLog, false), _(L"Log not available"), TDefaultMonitor::dmActiveForm);
    return;
  }
  // When the computed log is not found, the user may pick one, starting in its folder or in the
  // application path.
  if (!IsFile(name)) {
    TOpenDialog d;
    const std::wstring dir = ExtractFilePath(name);
    d.InitialDir = FolderExists(dir) ? dir : Core.AppPath;
    d.FileName = ExtractFileName(name);
    d.Title = _(L"Select log file");
    d.Filter = LogFilter();
    d.Options |= ofFileMustExist;
    if (!d.Execute(Handle())) return;
    name = d.FileName;
  }
  // Section and error markers let the viewer jump between run headers and error lines.
  ShowTextFileEx({.Title = ProgVersName,
                  .FileName = name,
                  .Sections = {_(L"Previous section"), _(L"Next section"), L"Harvane -"},
                  .Errors = {_(L"Previous error"), _(L"Next error"), L"  *** "},
                  .Filter = LogFilter(),
                  .Printer = SuiteSettings.PrinterSettings});
}

void TMainForm::bbShowLogClick() {
  // LogName is the starter's own log, not a backup job's.
  if (!IsFile(LogName)) {
    ErrorDialogAt(ScreenPos(bbShowLog, false), _(L"Log file not found: ") + LogName, TDefaultMonitor::dmActiveForm);
    return;
  }
  ShowTextFileEx({.Title = Caption(),
                  .FileName = LogName,
                  .Sections = {_(L"Previous section"), _(L"Next section"), L"HvStarter"},
                  .Errors = {_(L"Previous error"), _(L"Next error"), L"  *** "},
                  .Filter = LogFilter(),
                  .DlgType = TShowDlgType::stShow,
                  .Buttons = 189,
                  .Printer = SuiteSettings.PrinterSettings});
}

// --- shortcuts and scheduled tasks

std::wstring TMainForm::GroupCommaText() const { return Core.GroupCommaText(); }

void TMainForm::bbDesktopClick() {
  StoreGroup();
  // The dialog may edit the options; the group list is passed along as comma text.
  std::wstring name, options = Core.ShortcutOptions();
  if (!ShortcutDialog().Execute(_(L"Create Desktop shortcut"), _(L"Name of shortcut:"), true, GroupCommaText(), name,
                           options))
    return;
  // The link goes onto the desktop as name + ".lnk". An existing link is replaced only after
  // confirmation.
  const std::wstring link = AddPath(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY), name + L".lnk");
  if (IsFile(link) && !ConfirmDialog(SafeFormat(_(L"Replace existing desktop shortcut \"%s\"?"), name))) return;
  // The shortcut points at this program's file and runs in its folder.
  const HRESULT hr = CreateShellLink(link, OwnProgramFile(), options, ProgramDir(), name, false);
  if (FAILED(hr)) {
    // The HRESULT is passed to SystemErrorText as a DWORD code.
    ErrorDialog(_(L"Error creating desktop shortcut!") + L"\r\n" + SystemErrorText(static_cast<DWORD>(hr)));
    return;
  }
  NotifyShellAllChanged();
}

bool TMainForm::TaskSchedulerAvailable() {
  // Calling TaskDlg first connects and fills TaskSchedStatus, which the error text below reads.
  if (TaskDlg().IsAvailable()) return true;
  ErrorDialog(TaskSchedulerErrorText(TaskSchedStatus));
  return false;
}

void TMainForm::bbNewWinTaskClick() {
  // Checked before StoreGroup, so nothing is stored when no scheduler is available.
  if (!TaskSchedulerAvailable()) return;
  StoreGroup();
  std::wstring name, options = Core.ShortcutOptions();
  if (!ShortcutDialog().Execute(_(L"Create Windows Scheduled Task"), _(L"Name of task:"), false, GroupCommaText(), name,
                           options, _(L"Next")))
    return;
  TTaskWizardRequest request{.Action = THvAction::paStarter, .Path = JobDir, .Task = name, .Options = options};
  while (TaskDlg().Execute(request) == TWizardResult::wrRetry) request.Retry = true;
}

void TMainForm::bbEditWinTaskClick() {
  if (!TaskSchedulerAvailable()) return;
  const std::wstring groups = GroupCommaText();
  TTaskWizardRequest request{
      .Start = TWizardStart::wsPick, .Action = THvAction::paStarter, .Path = JobDir, .Options = groups};
  TWizardResult r;
  while ((r = TaskDlg().Execute(request)) == TWizardResult::wrRetry) request.Retry = true;
  // When no matching tasks exist, the user may create one, which runs the full new-task command.
  if (r == TWizardResult::wrNoTasks && ConfirmDialog(SafeFormat(_(L"No scheduled tasks using %s found!\r\nCreate new task?"), L"HvStarter")))
    bbNewWinTaskClick();
}

// --- other commands

void TMainForm::bbStartAppClick() {
  const TTaskProperties* g = ShownGroup();
  if (!g) return;
  // Starts from the stored user and password of the group, not from unsaved edits in the controls.
  std::wstring account = g->User, pwd = g->Pwd, program;
  if (!AppDlg().Execute(account, pwd, program)) return;
  StartAppAsUser(AppStarter, ScreenPos(bbEdit, false), account, pwd, program);
}

void TMainForm::cbMailClick() {
  // Unticking, or ticking while mail is already on, only copies the tick. Ticking with mail off
  // opens the settings on a copy with Enabled set.
  if (!cbMail.Checked() || Core.MailData.Enabled) {
    Core.MailData.Enabled = cbMail.Checked();
    return;
  }
  TMailData data = Core.MailData;
  data.Enabled = true;
  // OK commits the copy, and the tick follows its Enabled flag. Cancel unticks the box again.
  if (MailDialog().Execute(_(L"Send mail on errors"), false, data)) {
    Core.MailData = data;
    cbMail.SetChecked(Core.MailData.Enabled);
  } else {
    cbMail.SetChecked(false);
  }
}

void TMainForm::MailBtnClick() {
  TMailData data = Core.MailData;
  // Edits a copy, so Cancel leaves Core.MailData untouched.
  if (!MailDialog().Execute(_(L"Send mail on errors"), false, data)) return;
  Core.MailData = data;
  cbMail.SetChecked(Core.MailData.Enabled);
}

void TMainForm::bbInfoClick() {
  InfoDialogAt(ScreenPos(gbOptions, false), GetAboutText(Core.HvPath, ProgVersDate, 3), TDefaultMonitor::dmActiveForm);
}

bool TMainForm::FormHelp() {
  ShowHelp(L"hv-starter.html");
  return true;
}

std::wstring TMainForm::ControlHelpText(TControl& control) {
  // The radio items are children of rgStatus, so they show the group's text rather than their own
  // hint.
  if (GetParent(control.Handle()) == rgStatus.Handle()) return rgStatus.Text();
  return control.Hint;
}

bool TMainForm::CloseQuery() {
  // Not while a run polls its processes: the form and its groups must outlive it.
  if (FRunning) {
    // Closing is refused with a warning beep while a run is active.
    MessageBeep(MB_ICONWARNING);
    return false;
  }
  return true;
}

void TMainForm::FormClose() {
  // SaveSettings does nothing while a run is active.
  StoreGroup();
  SaveSettings();
}

void TMainForm::SaveSettings() {
  if (FRunning) return;
  const RECT r = BoundsRect();
  const SIZE cs = ClientSize();
  try {
    // Position is saved as the window's top-left. Client sizes are passed through StoredSize with
    // the current dpi.
    Core.SaveSettings(r.top, r.left, StoredSize(cs.cx, Dpi()), StoredSize(cs.cy, Dpi()));
  } catch (const Exception& e) {
    // Save errors are shown and do not stop closing.
    ErrorDialog(e.Message());
  }
}

void TMainForm::SetLocked(bool locked) {
  // FRunning blocks RunShownGroup, bbEditClick, SaveSettings and closing until unlocked.
  FRunning = locked;
  for (TControl* c : Controls())
    if (c != &laVersion) c->SetEnabled(!locked);
  // Re-enabling every control would undo the rules that depend on other controls, so the delay and
  // log-button rules are applied again here.
  if (!locked) {
    EnableDelayControls();  // the delay box keeps its tick
    UpdateLogButton();
  }
  // Shows the busy pointer while locked.
  SetCursor(LoadCursorW(nullptr, locked ? IDC_APPSTARTING : IDC_ARROW));
}

// --- IStarterUi

void TMainForm::ShowError(const std::wstring& text) { ErrorDialog(text); }

bool TMainForm::QueryPassword(const std::wstring& prompt, std::wstring& pwd) {
  return hv::QueryPassword(kDefaultDialogPos, Caption(), prompt, pwd);
}

int TMainForm::SelectOption(const std::wstring& title, const std::wstring& text,
                            const std::vector<std::wstring>& buttons, const std::wstring& option, bool& checked) {
  // A negative answer means cancelled and is returned as -1.
  const int answer = ShowSelectDialog(title, text, TMsgDlgType::mtConfirmation, true, buttons, option, 200, -1, L"");
  if (answer < 0) return -1;
  // The tick of the option box comes back as a flag bit.
  checked = (answer & kSelectOptionTicked) != 0;
  // The low byte holds the chosen button index.
  return answer & 0xFF;
}

void TMainForm::SetBusy(bool busy) { SetLocked(busy); }

void TMainForm::ProcessMessages() { Application().ProcessMessages(); }

// The form is created inside RunProgram.
int RunStarter() {
  TMainForm* mainForm = nullptr;
  TProgramEntry entry;
  entry.ExtraDomains = {L"winui", L"Indy10", L"Units"};
  entry.CreateForms = [&] { mainForm = &Application().CreateForm<TMainForm>(); };
  // Dereferences mainForm, which is null until CreateForms has run, so this is only valid after
  // CreateForms.
  entry.CheckForce = [&] { return mainForm->Core.CheckForce(); };
  return RunProgram(entry);
}

}  // namespace hv::hvstarter
