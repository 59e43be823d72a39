/*
 * Builds the dialog that starts either a chosen file manager or another program under a different
 * user account, and keeps its position, file manager path and program history in an ini section.
 * LoadFromIni records the file and section and restores the values. Execute shows the dialog
 * modally; a Start button sets Mode and ModalResult, and CloseQuery checks that the program file
 * exists before the dialog may close. Execute then settles the password and returns the command
 * line, and the destructor writes everything back through SaveToIni. StartAppAsUser takes that
 * account, password and command and starts the process through the given starter.
 */
#include "hvstarter/AppDlg.h"
#include "hvstarter/StarterRun.h"

#include "base/app/ShowMessageDlg.h"
#include "base/os/WinExecute.h"
#include "base/settings/IniFileUtils.h"
#include "base/settings/ListUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv::hvstarter {
namespace {

// Design at 96 dpi.
constexpr int kButtonWidth96 = 90, kButtonHeight96 = 28, kEditHeight96 = 23;
// At most this many command lines are read and written for the application list.
constexpr int kAppHistory = 50;

// True only for an existing file; a directory or an empty name gives false.
bool FileExists(const std::wstring& name) {
  const DWORD attr = GetFileAttributesW(name.c_str());
  return !name.empty() && attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

// Everything before the last backslash or slash: C:\Tools\fm.exe gives C:\Tools, and a bare name
// gives an empty string.
std::wstring FolderOf(std::wstring_view path) {
  const size_t p = path.find_last_of(L"\\/");
  return p == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, p));
}

}  // namespace

// The program part of a command line: the first item split at blanks, with the double quote as
// quote character. It is read from a local copy because the reader takes a modifiable string, and
// it is used both to check that the file exists and to pick the folder to browse.
std::wstring ProgramOfCommand(std::wstring_view command) {
  std::wstring rest(command);
  return ReadNextQuotedItem(rest, L' ', L'"');
}

TAppDialog::TAppDialog() {
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poMainFormCenter;
  KeyPreview = true;
  ClientWidth96 = 460;
  ClientHeight96 = 200;
}

TAppDialog::~TAppDialog() {
  try {
    SaveToIni();
  } catch (...) {
    Application().HandleException();  // a destructor cannot raise: the settings are reported lost
  }
}

void TAppDialog::FormCreate() {
  SetCaption(L"Start an application under different user account");
  laAccount.Create(*this, L"User account:", {10, 12, 110, 17});
  edAccount.Create(*this, L"", {124, 9, 326, kEditHeight96});
  edAccount.TranslateText = false;
  // Only the cue text shown in the empty account box is translated; the box's own text stays
  // untranslated.
  SendMessageW(edAccount.Handle(), EM_SETCUEBANNER, TRUE, reinterpret_cast<LPARAM>(_(L"User account").c_str()));
  laFileMgr.Create(*this, L"User selected file manager", {10, 44, 340, 17});
  edFileMgr.Create(*this, L"", {10, 62, 300, kEditHeight96});
  edFileMgr.TranslateText = false;
  bbSelFileMgr.Create(*this, L"...", {314, 61, 34, 25});
  bbSelFileMgr.Hint = L"Select file manager";
  bbSelFileMgr.OnClick = [this] { bbSelFileMgrClick(); };
  bbStartFileMgr.Create(*this, L"Start", {360, 59, kButtonWidth96, kButtonHeight96});
  bbStartFileMgr.Hint = L"Run file manager";
  // Each Start button records which field Execute returns and then closes with mrOk, which sends
  // the choice through CloseQuery.
  bbStartFileMgr.OnClick = [this] {
    Mode = TAppMode::amFileMgr;
    ModalResult = mrOk;
  };
  laApp.Create(*this, L"Other application", {10, 98, 340, 17});
  cbApp.Create(*this, TComboBoxStyle::csDropDown, {10, 116, 300, kEditHeight96});
  cbApp.TranslateText = false;
  cbApp.SetDropDownCount(15);
  bbSelApp.Create(*this, L"...", {314, 115, 34, 25});
  bbSelApp.Hint = L"Select application";
  bbSelApp.OnClick = [this] { bbSelAppClick(); };
  bbStartApp.Create(*this, L"Start", {360, 113, kButtonWidth96, kButtonHeight96});
  bbStartApp.Hint = L"Run selected application";
  bbStartApp.OnClick = [this] {
    Mode = TAppMode::amApp;
    ModalResult = mrOk;
  };
  CloseBtn.Create(*this, L"Close", {360, 162, kButtonWidth96, kButtonHeight96});
  // Close and Escape end the dialog with mrCancel, which CloseQuery lets through without checks.
  CloseBtn.ModalResult = mrCancel;
  CloseBtn.Cancel = true;
}

// The file and section are remembered even when no file is given, so SaveToIni later sees the same
// empty name and writes nothing.
void TAppDialog::LoadFromIni(std::wstring_view iniName, std::wstring_view section) {
  FIniName = iniName;
  FSection = section;
  if (FIniName.empty()) return;
  const auto ini = TUnicodeIniFile::CreateForRead(FIniName);
  if (ini.ValueExists(FSection, L"Left") && ini.ValueExists(FSection, L"Top")) {
    // Else the dialog is centred when shown and the stored position never used.
    Position = TPosition::poDesigned;
    const RECT r = BoundsRect();
    // The current bounds are the fallback when a key cannot be read as a number.
    int left = ini.ReadInteger(FSection, L"Left", r.left), top = ini.ReadInteger(FSection, L"Top", r.top);
    AdjustToWorkArea(left, top, Width(), Height());
    SetPos(left, top);
  }
  edFileMgr.SetText(ini.ReadString(FSection, L"FileManager", L""));
  TStringList history;
  // Up to kAppHistory entries from the App keys of the same section; the last used command goes
  // into the edit field separately.
  LoadHistoryIni(ini, FSection, L"App", history, kAppHistory, false);
  cbApp.SetItems(history);
  cbApp.SetText(ini.ReadString(FSection, L"Application", L""));
}

void TAppDialog::SaveToIni() {
  if (FIniName.empty()) return;
  auto ini = TUnicodeIniFile::CreateForWrite(FIniName, false);
  // The section is cleared first, so keys that are no longer written, such as a position that was
  // never placed, do not survive from earlier runs.
  ini.EraseSection(FSection);
  if (Position == TPosition::poDesigned) {  // placed: stored before or shown in this run
    const RECT r = BoundsRect();
    ini.WriteInteger(FSection, L"Top", r.top);
    ini.WriteInteger(FSection, L"Left", r.left);
    // Sizes go through StoredSize with the current Dpi, while Left and Top are stored as they are.
    ini.WriteInteger(FSection, L"Height", StoredSize(r.bottom - r.top, Dpi()));
    ini.WriteInteger(FSection, L"Width", StoredSize(r.right - r.left, Dpi()));
  }
  ini.WriteString(FSection, L"FileManager", edFileMgr.Text());
  ini.WriteString(FSection, L"Application", cbApp.Text());
  SaveHistoryIni(ini, FSection, L"App", false, cbApp.Items(), kAppHistory, false);
  ini.UpdateFile();
}

// account comes in as the proposed name and leaves as the typed one. The password is reused only
// when it is not empty and the account is unchanged ignoring case ("Admin" against "admin" keeps
// it). Otherwise a new one is asked for, and cancelling that returns false with neither argument
// changed.
bool TAppDialog::Execute(std::wstring& account, std::wstring& password, std::wstring& program) {
  edAccount.SetText(account);
  const int result = ShowModal();
  Position = TPosition::poDesigned;  // opened again where the user left it
  if (result != mrOk) return false;
  const std::wstring newAccount = edAccount.Text();
  std::wstring pwd = password;
  if (pwd.empty() || AnsiLowerCase(newAccount) != AnsiLowerCase(account)) {
    pwd.clear();
    if (!EnterPwd(_(L"Password for user: ") + newAccount, pwd)) return false;
  }
  account = newAccount;
  password = pwd;
  // The file manager's path is a plain file name: quoted as a command line when it holds a blank.
  program = Mode == TAppMode::amApp ? cbApp.Text() : QuoteIfNeeded(edFileMgr.Text(), L" ");
  return true;
}

// Returning false keeps the dialog open with the focus on the field to fix. Only an OK close from
// a Start button is checked, and only the field of the chosen mode.
bool TAppDialog::CloseQuery() {
  if (ModalResult != mrOk) return true;
  if (Mode == TAppMode::amFileMgr && !FileExists(edFileMgr.Text())) {
    ErrorDialog(_(L"Please specify a file manager!"));
    edFileMgr.SetFocus();
    return false;
  }
  if (Mode == TAppMode::amApp && !FileExists(ProgramOfCommand(cbApp.Text()))) {
    ErrorDialog(_(L"Please specify an application!"));
    cbApp.SetFocus();
    return false;
  }
  return true;
}

void TAppDialog::bbSelFileMgrClick() {
  TOpenDialog dlg;
  dlg.Title = _(L"Select file manager");
  dlg.Filter = _(L"Programs|*.exe|all|*.*");
  const std::wstring text = edFileMgr.Text();
  // Browsing starts in the folder of the current entry, or in ProgPath when the field is empty.
  dlg.InitialDir = text.empty() ? ProgPath : FolderOf(text);
  if (dlg.Execute(Handle())) edFileMgr.SetText(dlg.FileName);
}

void TAppDialog::bbSelAppClick() {
  TOpenDialog dlg;
  dlg.Title = _(L"Select application");
  dlg.Filter = _(L"Programs|*.exe|all|*.*");
  const std::wstring text = ProgramOfCommand(cbApp.Text());
  dlg.InitialDir = text.empty() ? ProgPath : FolderOf(text);
  // A cancelled browse leaves the list unchanged.
  if (!dlg.Execute(Handle())) return;
  // The list holds command lines: a path with blanks is quoted.
  TComboHistory history(cbApp);
  AddToHistoryCombo(history, QuoteIfNeeded(dlg.FileName, L" "));
}

bool EnterPwd(std::wstring_view title, std::wstring& password) {
  return NewPasswordEx(kDefaultDialogPos, title, password, false, false, 8, true);
}

// Splits the account into user and domain and starts command through start. The returned process
// handle is held only until the try block ends, and nothing waits for the process. Only
// EProcessError is caught; it is shown at errorPos and gives false, while other exceptions pass to
// the caller.
bool StartAppAsUser(const TProcessStarter& start, TPoint errorPos, std::wstring_view account,
                    std::wstring_view password, std::wstring_view command) {
  std::wstring user, domain;
  SplitAccount(account, user, domain);
  try {
    TKernelHandle process(start(user, domain, password, command, L""));
    return true;
  } catch (const EProcessError& e) {
    ErrorDialogAt(errorPos, SafeFormat(_(L"Error starting application: %s"), e.Message()),
                  TDefaultMonitor::dmActiveForm);
    return false;
  }
}

}  // namespace hv::hvstarter
