/*
 * Builds and drives the main window of a mail-data backup tool. Controls are laid out in 96-dpi
 * coordinates, and their handlers move values between the controls and Core, which holds the
 * settings, the current backup job and the profile list. FormCreate builds the window and loads
 * the settings. FormShow runs once: it checks the environment, asks for a destination or profile
 * if none is usable, then loads the job and shows it through JobToForm. Three pages of pcOptions
 * are made only when first shown, and FormToJob reads only pages that exist. FLoading keeps job
 * loading from counting as a user change, and Core.Changed decides whether SaveChangedJob writes
 * the job on a profile switch, on Quit or on close.
 */
#include "qlbackup/QlMain.h"

#include <shlobj.h>

#include "base/app/HvUtils.h"
#include "base/app/InitProg.h"
#include "base/app/LangUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/app/PlaceHolders.h"
#include "base/os/WinShell.h"
#include "base/settings/BuConsts.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "qlbackup/SelectFromListDlg.h"
#include "qlbackup/SelectProfileDlg.h"
#include "qlbackup/ShowFilesDlg.h"
#include "unattended/BuMailDlg.h"
#include "unattended/DesktopIconDlg.h"
#include "unattended/TaskSchedDlg.h"
#include "unattended/TaskCommands.h"
#include "unattended/TaskSchedule.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv::qlbackup {
namespace {

// Design at 96 dpi.
constexpr int kMargin96 = 8, kLabelWidth96 = 110, kEditLeft96 = 124, kEditWidth96 = 296, kRowHeight96 = 23;
constexpr int kButtonWidth96 = 130, kButtonHeight96 = 28, kSmallButton96 = 30, kSmallGap96 = 2;
// Three edit rows of 29 each, plus top and bottom margins, less the last row's gap: 87 + 16 - 6 =
// 97.
constexpr int kTopHeight96 = 3 * (kRowHeight96 + 6) + 2 * kMargin96 - 6;
constexpr int kBackupTop96 = kTopHeight96 + 4, kBackupHeight96 = 290;
// The boxes stack with 4 and 6 pixel gaps: backup at 101, restore at 101 + 290 + 6 = 397, bottom
// row at 397 + 60 + 6 = 463.
constexpr int kRestoreTop96 = kBackupTop96 + kBackupHeight96 + 6, kRestoreHeight96 = 60;
constexpr int kRestoreWidth96 = 200;
constexpr int kBottomTop96 = kRestoreTop96 + kRestoreHeight96 + 6;
// Pages of pcOptions.
constexpr int kOptionsPage = 1, kStatusPage = 2, kSelectionsPage = 3;

// Splits a stored comma list into list-box rows. Items that come back empty are not kept.
std::vector<std::wstring> SplitComma(const std::wstring& text) {
  std::vector<std::wstring> items;
  std::wstring rest = text;
  while (!rest.empty()) {
    std::wstring item = ReadNextItem(rest, L',');
    if (!item.empty()) items.push_back(item);
  }
  return items;
}

// Returns an empty string when the call fails (0) or when the path fills the whole buffer, which
// means it was cut short.
std::wstring ProgramFile() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return n > 0 && n < std::size(buf) ? std::wstring(buf, n) : std::wstring();
}

// Inverse of SplitComma: {"a", "b"} gives "a,b", and an empty vector gives an empty string.
std::wstring JoinComma(const std::vector<std::wstring>& items) {
  std::wstring text;
  for (const auto& s : items) text += (text.empty() ? L"" : L",") + s;
  return text;
}

// A point on the screen: a corner of a control's window.
TPoint ScreenCorner(HWND wnd, bool right, bool bottom) {
  // If GetWindowRect fails, r stays zeroed and the corner is the screen origin.
  RECT r{};
  GetWindowRect(wnd, &r);
  return {right ? r.right : r.left, bottom ? r.bottom : r.top};
}

}  // namespace

TMainForm::TMainForm() {
  KeyPreview = true;
  Position = TPosition::poScreenCenter;
  ClientWidth96 = 526;
  // 463 + 44 = 507 leaves room for the two-line program label and the button row, which starts 4
  // pixels lower.
  ClientHeight96 = kBottomTop96 + 44;
}

// Order matters: the core must hold its settings before controls are made, events are connected
// only once the controls exist, and ShowSettings needs cbCalendar.
void TMainForm::FormCreate() {
  StartCore();
  CreateTopPanel();
  CreateBackupBox();
  CreateBottom();
  ConnectEvents();
  mMailer = std::make_unique<TmMailer>(ProgramDir(), L"harvaneroot.pem", L"harvane.crt", L"harvane.key",
                                       L"KestrelMeadows");
  mMailer->ContentType = TContentType::ctUtf8;
  ShowSettings();
}

// The plain caption stays if no version data is found; otherwise the versioned caption replaces
// it. Core gets the window handle before Init and LoadSettings run.
void TMainForm::StartCore() {
  SetCaption(L"Backup and restore Thunderbird mail data");
  TVersionCaption v = InitVersionInfo(L"QlBackup", L" - Vers. 4.6", L"", 3);
  ProgVersDate = v.BuildDate;
  SetCaption(v.Caption);
  SetLocaleTimeFormats();
  Core.Window = Handle();
  Core.Init(CommandLineArgs());
  Core.LoadSettings();
}

void TMainForm::CreateTopPanel() {
  paTop.Create(*this, {0, 0, ClientWidth96, kTopHeight96});
  int y = kMargin96;
  // The lambda shares y by reference, so each call moves one row down: edits at y = 8, 37 and 66.
  // Labels sit 3 pixels lower to line up with the edit text.
  auto row = [&](TLabel& l, const wchar_t* caption, TEdit& e, bool readOnly) {
    l.Create(*this, caption, {kMargin96, y + 3, kLabelWidth96, 18}, paTop.Handle());
    e.Create(*this, L"", {kEditLeft96, y, kEditWidth96, kRowHeight96}, paTop.Handle(), readOnly);
    e.TranslateText = false;
    y += kRowHeight96 + 6;
  };
  row(laProfile, L"Mail profile", leProfile, true);
  row(laMailDir, L"Mail directory", leMailDir, true);
  row(laBackupDir, L"Backup directory", leBackupDir, false);
  // bx = 124 + 296 + 4 = 424 and step = 32, so the volume and placeholder buttons sit at 424 and
  // 456. bx3 = 488 ends at 518, keeping the 8-pixel margin of the 526-wide client.
  const int bx = kEditLeft96 + kEditWidth96 + 4, step = kSmallButton96 + kSmallGap96;
  const int bx3 = bx + 2 * step;  // the column of the profile and destination buttons
  auto small = [&](TButton& b, const wchar_t* caption, int x, int row, const wchar_t* hint) {
    // Row r puts a button at y = 8 + 29r - 2 with height 27, so it stands 2 pixels beyond the edit
    // at top and bottom.
    b.Create(*this, caption, {x, kMargin96 + row * (kRowHeight96 + 6) - 2, kSmallButton96, kRowHeight96 + 4},
             paTop.Handle());
    b.TranslateText = false;
    b.Hint = hint;
  };
  small(bbProfile, L"...", bx3, 0, L"Select Thunderbird profile");
  small(btnVolume, L":V:", bx, 2, L"Use volume name instead of drive letter");
  small(btnPlaceholder, L"%", bx + step, 2, L"Insert placeholder");
  small(btDest, L"...", bx3, 2, L"Select backup directory");
  small(bbShowFiles, L"\u2026", bx3, 1, L"Show files");
  // Unlike the other top buttons, this one is wired here rather than in ConnectEvents.
  bbShowFiles.OnClick = [this] { bbShowFilesClick(); };
}

void TMainForm::CreateBackupBox() {
  gbBackup.Create(*this, L"Backup mail data", {kMargin96, kBackupTop96, ClientWidth96 - 2 * kMargin96, kBackupHeight96});
  const HWND gb = gbBackup.Handle();
  // Four buttons in one row at x = 10, 150, 266 and 382. The last ends at 494, inside the 510-wide
  // box.
  bbBackup.Create(*this, L"Start backup", {10, 22, kButtonWidth96, kButtonHeight96}, gb);
  bbWinTask.Create(*this, L"Scheduled task", {kButtonWidth96 + 20, 22, 112, kButtonHeight96}, gb);
  bbWinTask.Hint = L"Create Windows Scheduled Task";
  bbBackupShortcut.Create(*this, L"Shortcut", {kButtonWidth96 + 136, 22, 112, kButtonHeight96}, gb);
  bbBackupShortcut.Hint = L"Create Desktop shortcut to start backup";
  bbShowLog.Create(*this, L"Show log", {kButtonWidth96 + 252, 22, 112, kButtonHeight96}, gb);
  bbShowLog.Hint = L"Show backup log file";
  cbCalendar.Create(*this, L"Include calendar data", {12, 58, 300, 20}, gb);
  pcOptions.Create(*this, {10, 84, ClientWidth96 - 2 * kMargin96 - 20, 194}, gb);

  // The Settings page is made at once because JobToForm, FormToJob and ConnectEvents use its
  // controls without checking PageMade.
  CreateSettingsPage(pcOptions.AddPage(L"Settings").Handle());
  // The hidden pages are made when they first show, filled from the core.
  pcOptions.AddPage(L"Options", [this](HWND page) { CreateOptionsPage(page); });
  pcOptions.AddPage(L"Status window", [this](HWND page) { CreateStatusPage(page); });
  pcOptions.AddPage(L"Selections", [this](HWND page) { CreateSelectionsPage(page); });
  pcOptions.SetActivePageIndex(0);
}

// Two 226-wide group boxes side by side: encryption at x 8 and the log choice at x 246.
void TMainForm::CreateSettingsPage(HWND pSettings) {
  gbEncrypt.Create(*this, L"Encrypt files", {8, 8, 226, 76}, pSettings);
  cbFixPwd.Create(*this, L"Use fixed password", {12, 32, 168, 20}, gbEncrypt.Handle());
  btnCryptPassword.Create(*this, L"...", {186, 29, kSmallButton96, 26}, gbEncrypt.Handle());
  btnCryptPassword.TranslateText = false;
  btnCryptPassword.Hint = L"Enter fixed password for this task";
  rgLog.Create(*this, L"Log file", {246, 8, 226, 76}, pSettings);
  rgLog.SetItems({L"Short", L"Long"});
  // Short log is shown until a job is loaded.
  rgLog.SetItemIndex(0);
}

// Runs on the page's first show. It wires its own events and ends with JobOptionsToForm, so the
// page shows the current job instead of defaults.
void TMainForm::CreateOptionsPage(HWND pOptions) {
  cbSync.Create(*this, L"Synchronize backup directory", {8, 10, 440, 20}, pOptions);
  cbSyncRecycle.Create(*this, L"Use Recycle Bin", {28, 34, 420, 20}, pOptions);
  cbNoComp.Create(*this, L"No compression", {8, 66, 440, 20}, pOptions);
  cbMail.Create(*this, L"Send mail after backup", {8, 98, 300, 20}, pOptions);
  MailBtn.Create(*this, L"Edit", {316, 94, 90, 26}, pOptions);
  MailBtn.Hint = L"Settings for automatic E-Mail delivery after backup";
  MailBtn.OnClick = [this] { MailBtnClick(); };
  cbSync.OnClick = [this] { cbSyncClick(); };
  cbSyncRecycle.OnClick = [this] { SetChanged(); };
  cbNoComp.OnClick = [this] { SetChanged(); };
  cbMail.OnClick = [this] { cbMailClick(); };
  // JobOptionsToForm sets FLoading itself, so handlers guarded by it leave Core.Changed alone
  // while the boxes are set.
  JobOptionsToForm();
}

void TMainForm::CreateStatusPage(HWND pStatus) {
  cbxStatus.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {8, 10, 300, 24}, pStatus);
  // The item order is the value stored in Core.StatusIndex, and ShowStatusPanel tests indices 1
  // and 3, so the order must not change.
  cbxStatus.SetItems({_(L"Wait for prompt"), _(L"Close automatically"), _(L"Not visible"), _(L"Wait only on error"),
                      _(L"Not visible except on errors")});
  cbxStatus.TranslateText = false;
  paStat.Create(*this, {8, 44, 440, 28}, pStatus);
  laStatTime.Create(*this, L"Status display time:", {0, 5, 170, 18}, paStat.Handle());
  reWait.Create(*this, {176, 2, 44, 23}, paStat.Handle());
  // Display time is kept to 1 through 99 seconds; the up-down control steps the same edit.
  reWait.SetMinValue(1);
  reWait.SetMaxValue(99);
  udWait.Create(*this, {220, 2, 16, 23}, paStat.Handle());
  udWait.SetAssociate(&reWait);
  laStatUnit.Create(*this, L"s", {242, 5, 30, 18}, paStat.Handle());
  cbStatusOnTop.Create(*this, L"Show always on top", {8, 84, 440, 20}, pStatus);
  cbxStatus.OnChange = [this] { ShowStatusPanel(); };
  reWait.SetValue(Core.WaitTime);
  cbxStatus.SetItemIndex(Core.StatusIndex);
  cbStatusOnTop.SetChecked(Core.StatusOnTop);
  // Called after the saved index is set, so the time panel matches the loaded choice from the
  // start.
  ShowStatusPanel();
}

void TMainForm::CreateSelectionsPage(HWND pSelections) {
  laExcludedFiles.Create(*this, L"Excluded files", {8, 6, 192, 18}, pSelections);
  lbExcludedFiles.Create(*this, {8, 26, 192, 124}, pSelections);
  bbEditFiles.Create(*this, L"...", {202, 26, kSmallButton96, 28}, pSelections);
  bbEditFiles.TranslateText = false;
  bbEditFiles.Hint = L"Edit list of files to be excluded";
  laExcludedTypes.Create(*this, L"Excluded file types", {246, 6, 192, 18}, pSelections);
  lbExcludedTypes.Create(*this, {246, 26, 192, 124}, pSelections);
  bbEditTypes.Create(*this, L"...", {440, 26, kSmallButton96, 28}, pSelections);
  bbEditTypes.TranslateText = false;
  bbEditTypes.Hint = L"Edit list of file types to be excluded";
  bbEditFiles.OnClick = [this] { bbEditFilesClick(); };
  bbEditTypes.OnClick = [this] { bbEditTypesClick(); };
  // Fills both lists from the comma strings the core holds now.
  ShowExcludedLists();
}

void TMainForm::ShowExcludedLists() {
  lbExcludedFiles.SetItems(SplitComma(Core.ExcludedFiles));
  lbExcludedTypes.SetItems(SplitComma(Core.ExcludedTypes));
}

// True once the page's creation lambda has run. Until then its controls do not exist and must not
// be read or set.
bool TMainForm::PageMade(int page) { return pcOptions.Page(page).ContentMade(); }

void TMainForm::SetChanged() {
  // Only user actions mark the job changed; setting controls from the job does not.
  if (!FLoading) Core.Changed = true;
}

// The restore and tools boxes and the bottom row.
void TMainForm::CreateBottom() {
  // The restore box is 200 wide. The tools box starts at 216 and is 526 - 24 - 200 = 302 wide,
  // ending at the same 518 edge as the boxes above.
  gbRestore.Create(*this, L"Restore mail data", {kMargin96, kRestoreTop96, kRestoreWidth96, kRestoreHeight96});
  bbRestore.Create(*this, L"Start restore", {10, 22, kButtonWidth96, kButtonHeight96}, gbRestore.Handle());
  gbTools.Create(*this, L"Tools", {kMargin96 + kRestoreWidth96 + 8, kRestoreTop96,
                                   ClientWidth96 - 3 * kMargin96 - kRestoreWidth96, kRestoreHeight96});
  bbMove.Create(*this, L"Move mail data", {10, 22, 160, kButtonHeight96}, gbTools.Handle());
  bbMove.Hint = L"Move mail data to a different location";

  laProg.Create(*this, L"", {kMargin96, kBottomTop96, 260, 36}, nullptr, true);
  laProg.TranslateText = false;
  // quitWidth = 260 / 3 = 86 and quitLeft = 526 - 8 - 86 = 432. Info then spans 356 to 426 and
  // Help 280 to 350, with 6-pixel gaps.
  const int quitWidth = 2 * kButtonWidth96 / 3, quitLeft = ClientWidth96 - kMargin96 - quitWidth;
  bbInfo.Create(*this, L"Info", {quitLeft - 6 - 70, kBottomTop96 + 4, 70, kButtonHeight96});
  bbInfo.Hint = L"Info about the program";
  bbHelp.Create(*this, L"Help", {quitLeft - 12 - 140, kBottomTop96 + 4, 70, kButtonHeight96});
  bbHelp.Hint = L"Program help";
  bbQuit.Create(*this, L"Quit", {quitLeft, kBottomTop96 + 4, quitWidth, kButtonHeight96});
  bbQuit.Hint = L"Quit program and save settings";
}

void TMainForm::ConnectEvents() {
  bbBackup.OnClick = [this] { bbBackupClick(); };
  bbRestore.OnClick = [this] { bbRestoreClick(); };
  bbProfile.OnClick = [this] { bbProfileClick(); };
  btDest.OnClick = [this] { btDestClick(); };
  btnVolume.OnClick = [this] { btnVolumeClick(); };
  btnPlaceholder.OnClick = [this] { btnPlaceholderClick(); };
  bbWinTask.OnClick = [this] { bbWinTaskClick(); };
  bbBackupShortcut.OnClick = [this] { bbBackupShortcutClick(); };
  bbShowLog.OnClick = [this] { bbShowLogClick(); };
  bbMove.OnClick = [this] { bbMoveClick(); };
  // The bool from FormHelp is not needed here.
  bbHelp.OnClick = [this] { FormHelp(); };
  bbInfo.OnClick = [this] { bbInfoClick(); };
  bbQuit.OnClick = [this] { bbQuitClick(); };
  leBackupDir.OnChange = [this] { leBackupDirChange(); };
  gbEncrypt.OnCheckClick = [this] { gbEncryptClick(); };
  cbFixPwd.OnClick = [this] { cbFixPwdClick(); };
  btnCryptPassword.OnClick = [this] { btnCryptPasswordClick(); };
  cbCalendar.OnClick = [this] { SetChanged(); };
  rgLog.OnClick = [this] { SetChanged(); };
  // The controls of the pages made later get their events there.
}

// The stored settings and place, the task service, the scheme.
void TMainForm::ShowSettings() {
  cbCalendar.SetChecked(Core.Job.Calendar);
  // A negative stored Top or Left means no saved place, so the window stays centred. poDesigned
  // also lets FormShow fit a stored place to the work area.
  if (Core.Top >= 0 && Core.Left >= 0) {
    Position = TPosition::poDesigned;
    SetPos(Core.Left, Core.Top);
  }
  InitProgramStyle(Core.Options.UseDarkMode);
}

void TMainForm::ShowStatusPanel() {
  const int i = cbxStatus.ItemIndex();
  // Only "Close automatically" (1) and "Wait only on error" (3) show the display-time panel.
  paStat.SetVisible(i == 1 || i == 3);
}

// Gives the help text for a control. The three top edits fall back to their label's text when they
// have no hint; for example, leProfile yields "Mail profile". Any button of rgLog gives the
// group's caption, and any other control gives its own hint.
std::wstring TMainForm::ControlHelpText(TControl& control) {
  const std::pair<TEdit*, TLabel*> labelled[] = {{&leProfile, &laProfile}, {&leMailDir, &laMailDir},
                                                 {&leBackupDir, &laBackupDir}};
  for (auto [edit, label] : labelled)
    if (&control == edit) return edit->Hint.empty() ? label->Text() : edit->Hint;
  for (int i = 0; i < rgLog.Count(); ++i)
    if (&control == &rgLog.Button(i)) return rgLog.Text();
  return control.Hint;
}

// Dialogs open 20 scaled pixels right of the top panel's left edge and 5 above its bottom,
// converted to screen coordinates.
TPoint TMainForm::MessagePos() const {
  RECT r = paTop.BoundsRect();
  POINT p{r.left + Scale(20), r.bottom - Scale(5)};
  ClientToScreen(Handle(), &p);
  return {p.x, p.y};
}

// Both fields come from the profile list entry for Core.MailProfile.
void TMainForm::ShowProfile() {
  leProfile.SetText(Core.ProfileList.GetProfileName(Core.MailProfile));
  leMailDir.SetText(Core.ProfileList.GetPathName(Core.MailProfile));
}

void TMainForm::JobToForm() {
  // Setting the controls runs no handler's dialog and is no change of the user's.
  FLoading = true;
  const TBackupJob& j = Core.Job;
  cbCalendar.SetChecked(j.Calendar);
  gbEncrypt.SetChecked(j.Encrypt);
  cbFixPwd.SetChecked(j.FixPwd);
  // Fixed password is only offered with encryption, and the password button only when both are on.
  cbFixPwd.SetEnabled(j.Encrypt);
  btnCryptPassword.SetEnabled(j.Encrypt && j.FixPwd);
  rgLog.SetItemIndex(j.LogIndex);
  // An Options page not yet made gets the job later from CreateOptionsPage.
  if (PageMade(kOptionsPage)) JobOptionsToForm();
  FLoading = false;
  // Cleared last, after every control is set. This covers handlers that mark changes without
  // checking FLoading, such as gbEncryptClick.
  Core.Changed = false;
}

// The "Options" page shows the job as it is.
void TMainForm::JobOptionsToForm() {
  // The old flag is restored rather than cleared, because JobToForm calls this with FLoading
  // already set and must keep it until it finishes.
  const bool loading = FLoading;
  FLoading = true;
  const TBackupJob& j = Core.Job;
  cbNoComp.SetChecked(j.NoCompression);
  cbSync.SetChecked(j.Sync);
  cbSyncRecycle.SetEnabled(j.UseRecyclerEnabled);
  cbSyncRecycle.SetChecked(j.UseRecycler);
  cbMail.SetChecked(j.SendMail);
  FLoading = loading;
}

void TMainForm::FormToJob() {
  TBackupJob& j = Core.Job;
  j.Calendar = cbCalendar.Checked();
  j.Encrypt = gbEncrypt.Checked();
  // Turning encryption on with no mode chosen (0 or less) uses mode 1, as gbEncryptClick does.
  if (j.Encrypt && j.CryptMode <= 0) j.CryptMode = 1;
  j.FixPwd = j.Encrypt && cbFixPwd.Checked();
  // With no log button selected, short log (0) is stored.
  j.LogIndex = rgLog.ItemIndex() < 0 ? 0 : rgLog.ItemIndex();
  // A page never shown changed nothing: the core keeps its values.
  if (PageMade(kOptionsPage)) {
    j.NoCompression = cbNoComp.Checked();
    j.Sync = cbSync.Checked();
    // SyncMode follows the box (1 or 0), and the recycler counts only when sync is on.
    j.SyncMode = j.Sync ? 1 : 0;
    j.UseRecycler = j.Sync && cbSyncRecycle.Checked();
    j.SendMail = cbMail.Checked();
    // Unticked means no mail. Ticked with no mode means always. Ticked with another mode keeps it.
    if (!j.SendMail) j.MailMode = TMailMode::mmNone;
    else if (j.MailMode == TMailMode::mmNone) j.MailMode = TMailMode::mmAlways;
  }
  if (PageMade(kStatusPage)) {
    // With no status item selected, index 1 is stored.
    Core.StatusIndex = cbxStatus.ItemIndex() < 0 ? 1 : cbxStatus.ItemIndex();
    Core.WaitTime = static_cast<int>(reWait.Value());
    Core.StatusOnTop = cbStatusOnTop.Checked();
  }
  if (PageMade(kSelectionsPage)) {
    Core.ExcludedFiles = JoinComma(lbExcludedFiles.Items());
    Core.ExcludedTypes = JoinComma(lbExcludedTypes.Items());
  }
}

bool TMainForm::SaveChangedJob() {
  // Returns true when there is nothing to write: no change or no task name. Otherwise it returns
  // WriteJob's result, and Quit and the profile switch stop when that is false.
  if (!Core.Changed || Core.BuTaskName.empty()) return true;
  FormToJob();
  return Core.WriteJob(Core.BuTaskName, false);
}

void TMainForm::FormShow() {
  // The body runs only on the first show; later shows of the form do nothing.
  if (FStarted) return;
  FStarted = true;
  // A stored position on a monitor that is gone; the window has its size by now.
  if (Position == TPosition::poDesigned) FitFormToWorkArea(*this);
  SetDirDialogIni(Core.IniName, L"Directories");
  laProg.SetText(MakeProgramTitle(3) + L"\r\n" + GetUserNameLine());
  // Each failed or cancelled step below closes the program, since no backup can run without an
  // environment, a destination or a profile.
  if (!Core.CheckEnvironment()) {
    Close();
    return;
  }
  if (Core.DestDir.empty()) {
    std::wstring dir = Core.UserPath;
    if (!SelectDirectory(_(L"Select destination directory"), dir, Core.UserPath)) {
      Close();
      return;
    }
    // A directory picked in the dialog has no volume name or placeholder, so the shown and real
    // paths are the same.
    Core.DestDir = Core.RealDir = dir;
  }
  leBackupDir.SetText(Core.DestDir);
  std::wstring profile = Core.MailProfile;
  if (profile.empty() || Core.ProfileList.NotInList(profile)) {
    if (!Core.SelectProfile(profile)) {
      Close();
      return;
    }
  }
  // The name is taken from the list entry at the profile's index, so the core uses the list's own
  // spelling.
  Core.SetProfile(Core.ProfileList.Name(Core.ProfileList.IndexOf(profile)));
  ShowProfile();
  if (PageMade(kSelectionsPage)) ShowExcludedLists();
  pcOptions.SetActivePageIndex(0);
  // The job belongs to the profile, so it is loaded only after SetProfile.
  Core.LoadJob();
  JobToForm();
}

bool TMainForm::CloseQuery() {
  // No quitting while the main program runs: its result is still to come.
  if (Core.Busy()) {
    MessageBeep(MB_ICONWARNING);
    return false;
  }
  return true;
}

void TMainForm::FormClose() {
  // In forced mode nothing is saved on close: neither the job nor the settings.
  if (Core.Options.Force) return;
  // Closing by the title bar keeps the job's edits as "Quit" does.
  SaveChangedJob();
  // Runs even when SaveChangedJob wrote nothing, so the core's status and excluded-list values
  // match the controls before SaveSettings. Top and Left are what ShowSettings restores next time.
  FormToJob();
  try {
    Core.SaveSettings(Top(), Left());
  } catch (const EWriteError& e) {
    ErrorDialog(e.Message());
  }
}

bool TMainForm::FormHelp() {
  ShowHelp(L"hv-qlbu.html");
  return true;
}

// Clicks while a run is busy are ignored. FormToJob first, so the run uses what the controls show.
void TMainForm::bbBackupClick() {
  if (Core.Busy()) return;
  FormToJob();
  Core.RunBackup(Core.BuTaskName, false);
}

// The profile fields are refreshed after the restore.
void TMainForm::bbRestoreClick() {
  if (Core.Busy()) return;
  FormToJob();
  Core.Restore();
  ShowProfile();
}

void TMainForm::bbProfileClick() {
  if (Core.Busy()) return;
  // A profile added while the program runs is offered as well.
  if (!Core.ReadProfiles()) {
    Close();
    return;
  }
  std::wstring profile = Core.MailProfile;
  if (!Core.SelectProfile(profile)) return;
  // The edits of the profile shown so far are kept before another one is loaded.
  if (!SaveChangedJob()) return;
  Core.SetProfile(profile);
  ShowProfile();
  Core.LoadJob();
  JobToForm();
}

// Runs on every edit, so DestDir keeps the text as typed and RealDir its resolved form; an empty
// text stays empty.
void TMainForm::leBackupDirChange() {
  Core.DestDir = leBackupDir.Text();
  Core.RealDir = Core.DestDir.empty() ? Core.DestDir : GetVolumePath(Core.DestDir, true);
}

void TMainForm::btDestClick() {
  // The dialog starts from what CutAtPlaceholder leaves of the real path, or from the user path
  // when that is empty.
  std::wstring dir = CutAtPlaceholder(Core.RealDir);
  if (dir.empty()) dir = Core.UserPath;
  if (SelectDirectory(_(L"Select destination directory"), dir, Core.UserPath)) {
    leBackupDir.SetText(dir);
    Core.DestDir = Core.RealDir = dir;
  }
}

void TMainForm::btnVolumeClick() {
  const std::wstring path = MakeVolumePath(leBackupDir.Text());
  // When MakeVolumePath gives nothing, the edit and the core stay as they are.
  if (path.empty()) return;
  leBackupDir.SetText(path);
  // DestDir keeps the volume form, and RealDir gets the path GetVolumePath resolves from it.
  Core.DestDir = path;
  Core.RealDir = GetVolumePath(path, true);
}

void TMainForm::btnPlaceholderClick() {
  const std::wstring token = SelectPlaceholder(ScreenCorner(btnPlaceholder.Handle(), true, true), TPhType::ptTime, L"");
  if (token == L"%volume%") {
    std::wstring label;
    const TVolumeSource& vs = VolumeSource();
    // The volume placeholder is accepted only when the mail directory's volume label can be read;
    // with no reader or a failed read, nothing is inserted.
    if (!vs.ReadVolumeLabel || !vs.ReadVolumeLabel(Core.MailDir, label)) {
      ShowError(_(L"Placeholder for volume name is only available for source directories on same drive!"));
      return;
    }
  }
  if (!token.empty()) {
    // The token is appended to the end of the text, not inserted at the caret.
    leBackupDir.SetText(leBackupDir.Text() + token);
    Core.Changed = true;
  }
  leBackupDir.SetFocus();
}

// Has no FLoading check and always marks a change; after loading, JobToForm clears that mark
// again.
void TMainForm::gbEncryptClick() {
  const bool on = gbEncrypt.Checked();
  cbFixPwd.SetEnabled(on);
  if (on && Core.Job.CryptMode == 0) Core.Job.CryptMode = 1;
  btnCryptPassword.SetEnabled(on && cbFixPwd.Checked());
  Core.Changed = true;
}

// Only a click of the user comes here: loading a job sets the box without it.
void TMainForm::cbFixPwdClick() {
  if (FLoading) return;
  // Ticked while the password button is still disabled means the box was just ticked, so a new
  // password is asked for. Cancelling unticks the box and leaves the job unchanged.
  if (cbFixPwd.Checked() && !btnCryptPassword.Enabled()) {
    std::wstring pwd;
    if (!NewPasswordEx(MessagePos(), _(L"File encryption"), pwd, true, false, 8, true)) {
      cbFixPwd.SetChecked(false);
      return;
    }
    Core.Job.CryptPwd = pwd;
  } else if (!cbFixPwd.Checked()) {
    // Unticking drops the stored fixed password.
    Core.Job.CryptPwd.clear();
  }
  btnCryptPassword.SetEnabled(cbFixPwd.Checked());
  Core.Changed = true;
}

void TMainForm::btnCryptPasswordClick() {
  std::wstring pwd;
  // Cancelling keeps the old password.
  if (!NewPasswordEx(MessagePos(), _(L"File encryption"), pwd, true, false, 8, true)) return;
  Core.Job.CryptPwd = pwd;
  Core.Changed = true;
}

void TMainForm::cbSyncClick() {
  // SyncMode is set at once here; FormToJob derives it again from the box.
  Core.Job.SyncMode = cbSync.Checked() ? 1 : 0;
  cbSyncRecycle.SetEnabled(cbSync.Checked());
  // Unticking sync also unticks the recycler box, matching FormToJob's rule that the recycler
  // needs sync.
  if (!cbSync.Checked()) cbSyncRecycle.SetChecked(false);
  if (!FLoading) Core.Changed = true;
}

// Edits a comma list in the list dialog. Only on OK is list replaced by the joined result; on
// cancel it is left untouched.
bool EditFilterList(TPoint pos, const std::wstring& title, std::wstring& list) {
  TStringList items = SplitComma(list);
  std::wstring text;
  if (!SelectFromList(pos, title, _(L"Filter expressions:"), L"", slEdit | slMove | slRemoveAll | slNoConfirm, 0,
                      TTextChange::tcNone, L"", items, text))
    return false;
  list = JoinComma(items);
  return true;
}

void TMainForm::bbEditFilesClick() {
  // The dialog opens at the form's top-right corner and edits the core's string in place; the list
  // box is then refilled from it.
  if (!EditFilterList(ScreenCorner(Handle(), true, false), laExcludedFiles.Text(), Core.ExcludedFiles)) return;
  lbExcludedFiles.SetItems(SplitComma(Core.ExcludedFiles));
}

void TMainForm::bbEditTypesClick() {
  if (!EditFilterList(ScreenCorner(Handle(), true, false), laExcludedTypes.Text(), Core.ExcludedTypes)) return;
  lbExcludedTypes.SetItems(SplitComma(Core.ExcludedTypes));
}

bool TMainForm::NeedsDestination() {
  // The real directory is the one that must be set; the error tells the user no destination is
  // given.
  if (!Core.RealDir.empty()) return true;
  ShowError(_(L"Destination") + L": " + _(L"No directory specified!"));
  return false;
}

void TMainForm::bbBackupShortcutClick() {
  if (Core.BuTaskName.empty() || !NeedsDestination()) return;
  FormToJob();
  // For example, a task file "D:\jobs\Work.ini" gives the name "Backup Work".
  std::wstring name = L"Backup " + DeleteExtension(ExtractFileName(Core.BuTaskName));
  std::wstring description = _(L"Thunderbird mail backup") + L": " + Core.ProfileList.GetProfileName(Core.MailProfile);
  std::wstring options = Core.BuildStatus(false);
  // The dialog may change the name, description and options used for the link.
  if (!ShowDesktopIconDialogSimple(_(L"Backup mail data"), leProfile.Text(), name, description, options)) return;
  const std::wstring link = AddPath(GetSpecialFolder(CSIDL_DESKTOPDIRECTORY), name + L".lnk");
  // An existing file with that name is replaced only after the user confirms.
  if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
      !Confirm(SafeFormat(_(L"Replace existing desktop shortcut \"%s\"?"), name)))
    return;
  if (!Core.PrepareUnattendedRun()) return;
  // The link runs this program with the profile argument and options, starting in the job
  // directory.
  const HRESULT hr = CreateShellLink(link, ProgramFile(), Core.ProfileArgument() + options, Core.JobDir, description,
                                     false);
  if (FAILED(hr)) {
    ShowError(_(L"Error creating desktop shortcut!") + L"\r\n" + SystemErrorText(static_cast<uint32_t>(hr)));
    return;
  }
  // Lets the shell redraw the desktop with the new icon.
  NotifyShellAllChanged();
}

TWinTaskScheduler* TMainForm::Scheduler() {
  // Connecting takes the task service a while: not at start, and again after a failed try.
  if (!TaskScheduler) TaskSchedStatus = ConnectTaskScheduler(TaskScheduler);
  // Returns null when connecting failed; TaskSchedStatus keeps the reason for the error text.
  return TaskScheduler.get();
}

void TMainForm::bbWinTaskClick() {
  if (Core.BuTaskName.empty() || !NeedsDestination()) return;
  if (!Scheduler()) {
    ShowError(TaskSchedulerErrorText(TaskSchedStatus));
    return;
  }
  FormToJob();
  if (!Core.PrepareUnattendedRun()) return;
  TWinTaskScheduler& s = *TaskScheduler;
  if (TWinTaskFolder* folder = s.TaskFolder()) folder->Refresh();
  // A positive index means the profile already has a task; the wizard takes it zero-based as index
  // - 1.
  const int index = GetUserTask(s, THvAction::paQlBackup, Core.MailProfile);
  if (index > 0) {
    bool none = false;
    switch (SelectOption(_(L"Scheduled task for mail profile: ") + Core.MailProfile, GetTaskStatus(s, index),
                         {_(L"Run"), _(L"Edit"), _(L"Remove")}, -1, L"", none)) {
      case 0: RunScheduledTask(s, index); return;
      case 1: break;
      case 2: DeleteScheduledTask(s, index); return;
      default: return;
    }
  }
  TTaskWizardRequest request{.Start = index > 0 ? TWizardStart::wsEdit : TWizardStart::wsNew,
                             .TaskIndex = index - 1,
                             .Action = THvAction::paQlBackup,
                             .Task = Core.MailProfile,
                             .Options = Core.UnattendedArguments()};
  while (TaskScheduleWizard(&s, request) == TWizardResult::wrRetry) request.Retry = true;
}

void TMainForm::bbShowLogClick() {
  const std::wstring log = Core.LogFileName();
  // An empty name and a missing file get the same error.
  if (log.empty() || GetFileAttributesW(log.c_str()) == INVALID_FILE_ATTRIBUTES) {
    ShowError(_(L"Log file not found: ") + log);
    return;
  }
  // The viewer gets navigation captions with a marker text each for sections and for errors, so
  // the user can jump between them.
  ShowTextFileEx({.Title = ProgramVersionInfo().InternalName + L" - " + _(L"Show log file"),
                  .FileName = log,
                  .Sections = {_(L"Previous section"), _(L"Next section"), L"Harvane -"},
                  .Errors = {_(L"Previous error"), _(L"Next error"), L"  *** "},
                  .Filter = SafeFormat(_(L"Log files|*.%s|all|*.*"), L"log"),
                  .Pos = MessagePos(),
                  .Printer = SuiteSettings.PrinterSettings});
}

void TMainForm::bbMoveClick() {
  if (Core.Busy()) return;
  // The profile fields are refreshed only when the move reports success, since the mail path may
  // have changed.
  if (Core.MoveMailData()) ShowProfile();
}

void TMainForm::bbInfoClick() {
  // The dialog opens at the Info button's top-left corner, moved 30 scaled pixels right.
  TPoint pos = ScreenCorner(bbInfo.Handle(), false, false);
  pos.X += Scale(30);
  InfoDialogAt(pos, GetAboutText(Core.HvPath, ProgVersDate, 3), TDefaultMonitor::dmActiveForm);
}

void TMainForm::bbQuitClick() {
  // If the job cannot be written, the window stays open.
  if (!SaveChangedJob()) return;
  Close();
}

void TMainForm::cbMailClick() {
  // Only the user's click on the page: loading a job opens no dialog.
  if (pcOptions.ActivePageIndex() != kOptionsPage) return;
  TMailMode& mode = Core.Job.MailMode;
  // Unticking, or a click while a mode is already set, turns mail off. Ticking with no mode sets
  // "always" and opens the mail dialog; cancelling it turns mail off again. The box is then set to
  // match the mode.
  if (!cbMail.Checked() || mode != TMailMode::mmNone) {
    mode = TMailMode::mmNone;
  } else {
    mode = TMailMode::mmAlways;
    if (!ShowMailDialog(mMailer.get(), gbBackup.Text(), Core.Job.MailData, mode)) mode = TMailMode::mmNone;
  }
  cbMail.SetChecked(mode != TMailMode::mmNone);
  Core.Changed = true;
}

void TMainForm::MailBtnClick() {
  // With no mode set, the button acts like ticking the box. It runs on the Options page, so
  // cbMailClick's page test passes.
  if (Core.Job.MailMode == TMailMode::mmNone) {
    cbMail.SetChecked(true);
    cbMailClick();
    return;
  }
  // Cancelling leaves the settings and the box as they were; the dialog may itself set the mode to
  // none, which unticks the box.
  if (!ShowMailDialog(mMailer.get(), gbBackup.Text(), Core.Job.MailData, Core.Job.MailMode)) return;
  cbMail.SetChecked(Core.Job.MailMode != TMailMode::mmNone);
  Core.Changed = true;
}

// The title reads like "Mail profile: <name>", and the files shown are those of the mail
// directory.
void TMainForm::bbShowFilesClick() { ShowFiles(laProfile.Text() + L": " + leProfile.Text(), Core.MailDir); }

void TMainForm::SetBusy(bool busy) {
  // Only these five buttons and the destination edit are locked during a run; the others stay
  // usable.
  for (TButton* b : {&bbBackup, &bbRestore, &bbProfile, &btDest, &bbQuit}) b->SetEnabled(!busy);
  leBackupDir.SetReadOnly(busy);
}

void TMainForm::ShowError(const std::wstring& text) {
  // Forced mode gets a plain dialog headed with the program name rather than one placed over the
  // form.
  if (!Core.Options.Force)
    ErrorDialogAt(MessagePos(), text, TDefaultMonitor::dmActiveForm);
  else
    ErrorDialog(ProgramVersionInfo().InternalName + L"\r\n" + text);
}

void TMainForm::ShowErrorBox(const std::wstring& text) { ErrorDialog(text); }

void TMainForm::ShowInfo(const std::wstring& text) {
  InfoDialogAt(MessagePos(), text, TDefaultMonitor::dmActiveForm);
}

bool TMainForm::Confirm(const std::wstring& text) {
  return ConfirmDialogAt(MessagePos(), text, TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm);
}

int TMainForm::SelectOption(const std::wstring& title, const std::wstring& text, const std::vector<std::wstring>& buttons,
                            int defaultButton, const std::wstring& option, bool& checked) {
  TSelectDialog dlg;
  dlg.Create(Handle());
  // With no default, the index one past the last button is used; for 3 buttons and -1 that is 3. A
  // ticked option adds the kSelectOptionTicked bit.
  const int preSelection = (defaultButton < 0 ? static_cast<int>(buttons.size()) : defaultButton) |
                           (checked ? kSelectOptionTicked : 0);
  const int r = dlg.Execute(MessagePos(), title.empty() ? Caption() : title, text, TMsgDlgType::mtConfirmation, false,
                            buttons, option, 0, preSelection, L"");
  // A negative result means the dialog gave no choice, and checked is left unchanged.
  if (r < 0) return -1;
  checked = (r & kSelectOptionTicked) != 0;
  // The flag bit goes back into checked, and the rest is the button index.
  return r & ~kSelectOptionTicked;
}

bool TMainForm::SelectDirectory(const std::wstring& title, std::wstring& dir, const std::wstring& defaultDir) {
  // dir is both the starting folder and the result, and it changes only when the dialog returns
  // true.
  return SelectDirDialog(title, true, true, false, defaultDir, dir);
}

bool TMainForm::SelectProfile(const TProfileList& list, std::wstring& profile) {
  return SelectProfileDialog(MessagePos(), list, profile);
}

bool TMainForm::CheckForce() {
  // Passes on the core's answer unchanged.
  if (Core.CheckForce()) return true;
  return false;
}

}  // namespace hv::qlbackup
