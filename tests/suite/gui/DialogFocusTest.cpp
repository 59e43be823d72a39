// Every dialog the three programs open from a control of their main windows, opened by the
// keyboard (the control focused, Space) and closed by Escape, Cancel or OK through the system's input
// queue: the main window is active again, the focus is back on the control that opened it, and Tab
// moves it on. A run started by a button that it disables gives the focus back to it as well.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/app/ShowMessageDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "hvstarter/AppDlg.h"
#include "hvstarter/MailDlg.h"
#include "hvstarter/StarterMain.h"
#include "hvwatchdog/DirectMain.h"
#include "hvwatchdog/ShowFilter.h"
#include "qlbackup/QlMain.h"
#include "qlbackup/SelectFromListDlg.h"
#include "qlbackup/ShowFilesDlg.h"
#include "suite/gui/SuiteRows.h"
#include "support/DialogTest.h"
#include "support/GuiLook.h"
#include "support/TestSupport.h"
#include "unattended/BuMailDlg.h"
#include "unattended/DesktopIconDlg.h"
#include "unattended/ShortcutDlg.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

using hvtest::PressKey;
using hvtest::TempDir;
using suitetest::LookName;

void Settle(DWORD ms) {
  const DWORD start = GetTickCount();
  do {
    Application().ProcessMessages();
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

std::string Label(HWND w) {
  if (!w) return "no window";
  wchar_t cls[40] = L"", text[40] = L"";
  GetClassNameW(w, cls, 40);
  GetWindowTextW(w, text, 40);
  return WideToUtf8(std::wstring(cls) + L" \"" + text + L"\"");
}

// How the row's dialog is closed; Run: the control starts work that disables it and shows no dialog.
enum class TClose { Escape, Cancel, Ok, Run };

struct TProgram {
  const wchar_t* Domain;
  std::function<std::shared_ptr<void>(const TempDir&)> Fixture;
  // Makes the program's main form as the program does (the owner of the forms it keeps).
  std::function<TForm&(const TempDir&)> Open;
};

const TProgram kQlBackup{L"QlBackup", suitetest::ThunderbirdProfile, [](const TempDir&) -> TForm& {
                           return Application().CreateForm<qlbackup::TMainForm>();
                         }};
const TProgram kHvStarter{L"HvStarter", nullptr, [](const TempDir& tmp) -> TForm& {
                            return Application().CreateForm<hvstarter::TMainForm>(
                                std::vector<std::wstring>{L"/ini:" + tmp.Path() + L"\\"});
                          }};
const TProgram kHvWatchdog{L"HvWatchdog", suitetest::WatchdogSettings,
                           [](const TempDir&) -> TForm& { return Application().CreateForm<TfrmHvWatchdog>(); }};

using TControlOf = std::function<TControl&(TForm&)>;
using TFormTest = bool (*)(TForm&);

template <class D>
bool Is(TForm& f) {
  return dynamic_cast<D*>(&f) != nullptr;
}
// A system dialog (a common dialog): no form of ours.
bool SystemDialog(TForm&) { return false; }

struct TRow {
  const char* Name;
  const TProgram* Program;
  TControlOf Opener;
  TFormTest Dialog;  // which shown form is the row's dialog
  TClose How;
  std::function<void(TForm&)> Ready;  // the main form made ready for the control (a page shown)
  TControlOf FocusAfter;  // where the program itself puts the focus afterwards (the opener when null)
};

#define QL(c) [](TForm& f) -> TControl& { return static_cast<qlbackup::TMainForm&>(f).c; }
#define ST(c) [](TForm& f) -> TControl& { return static_cast<hvstarter::TMainForm&>(f).c; }
#define WD(c) [](TForm& f) -> TControl& { return static_cast<TfrmHvWatchdog&>(f).c; }

void QlPage(TForm& f, int page) { static_cast<qlbackup::TMainForm&>(f).pcOptions.SetActivePageIndex(page); }

const auto kQlOptionsPage = [](TForm& f) { QlPage(f, 1); };
const auto kQlSelectionsPage = [](TForm& f) { QlPage(f, 3); };
const auto kQlEncryption = [](TForm& f) {
  auto& m = static_cast<qlbackup::TMainForm&>(f);
  if (!m.gbEncrypt.Checked()) SendMessageW(m.gbEncrypt.CheckBox.Handle(), BM_CLICK, 0, 0);
};
const auto kWdFirstDir = [](TForm& f) {
  auto& m = static_cast<TfrmHvWatchdog&>(f);
  m.lbDirs.SetItemIndex(0);
  m.lbDirs.OnClick();
};

// The pending files' button shows when there are any; its list says "No files" otherwise.
const auto kWdFilesButton = [](TForm& f) { static_cast<TfrmHvWatchdog&>(f).sbViewFiles.SetVisible(true); };

using E = TClose;
const TRow kRows[] = {
    // QlBackup
    {"QlBackup destination directory", &kQlBackup, QL(btDest), Is<TShellDirDialog>, E::Escape},
    {"QlBackup destination directory", &kQlBackup, QL(btDest), Is<TShellDirDialog>, E::Cancel},
    {"QlBackup destination directory", &kQlBackup, QL(btDest), Is<TShellDirDialog>, E::Ok},
    // The placeholder goes into the destination's box, which then has the focus.
    {"QlBackup placeholder", &kQlBackup, QL(btnPlaceholder), Is<TPlaceHolderDialog>, E::Escape, nullptr, QL(leBackupDir)},
    {"QlBackup placeholder", &kQlBackup, QL(btnPlaceholder), Is<TPlaceHolderDialog>, E::Cancel, nullptr, QL(leBackupDir)},
    {"QlBackup placeholder", &kQlBackup, QL(btnPlaceholder), Is<TPlaceHolderDialog>, E::Ok, nullptr, QL(leBackupDir)},
    {"QlBackup desktop shortcut", &kQlBackup, QL(bbBackupShortcut), Is<TDesktopIconDialog>, E::Escape},
    {"QlBackup desktop shortcut", &kQlBackup, QL(bbBackupShortcut), Is<TDesktopIconDialog>, E::Cancel},
    {"QlBackup files view", &kQlBackup, QL(bbShowFiles), Is<qlbackup::TShowFilesDialog>, E::Escape},
    {"QlBackup about box", &kQlBackup, QL(bbInfo), Is<TShowMsgDialog>, E::Escape},
    {"QlBackup about box", &kQlBackup, QL(bbInfo), Is<TShowMsgDialog>, E::Ok},
    {"QlBackup encryption password", &kQlBackup, QL(cbFixPwd), Is<TNewPwdDialog>, E::Escape, kQlEncryption},
    {"QlBackup encryption password", &kQlBackup, QL(cbFixPwd), Is<TNewPwdDialog>, E::Cancel, kQlEncryption},
    {"QlBackup mail settings", &kQlBackup, QL(MailBtn), Is<TMailDialog>, E::Escape, kQlOptionsPage},
    {"QlBackup mail settings", &kQlBackup, QL(MailBtn), Is<TMailDialog>, E::Cancel, kQlOptionsPage},
    {"QlBackup excluded files", &kQlBackup, QL(bbEditFiles), Is<qlbackup::TSelectFromListDialog>, E::Escape, kQlSelectionsPage},
    {"QlBackup excluded files", &kQlBackup, QL(bbEditFiles), Is<qlbackup::TSelectFromListDialog>, E::Cancel, kQlSelectionsPage},
    {"QlBackup excluded files", &kQlBackup, QL(bbEditFiles), Is<qlbackup::TSelectFromListDialog>, E::Ok, kQlSelectionsPage},
    {"QlBackup start backup", &kQlBackup, QL(bbBackup), nullptr, E::Run},
    // HvStarter
    {"HvStarter new group", &kHvStarter, ST(bbNewGroup), Is<TInputTextDialog>, E::Escape},
    {"HvStarter new group", &kHvStarter, ST(bbNewGroup), Is<TInputTextDialog>, E::Cancel},
    {"HvStarter new group", &kHvStarter, ST(bbNewGroup), Is<TInputTextDialog>, E::Ok},
    {"HvStarter group list", &kHvStarter, ST(bbEditGroups), Is<TEditHistListDialog>, E::Escape},
    {"HvStarter group list", &kHvStarter, ST(bbEditGroups), Is<TEditHistListDialog>, E::Cancel},
    {"HvStarter group list", &kHvStarter, ST(bbEditGroups), Is<TEditHistListDialog>, E::Ok},
    {"HvStarter add job file", &kHvStarter, ST(bbAddTask), SystemDialog, E::Escape},
    {"HvStarter account password", &kHvStarter, ST(btnUserPwd), Is<TNewPwdDialog>, E::Escape},
    {"HvStarter account password", &kHvStarter, ST(btnUserPwd), Is<TNewPwdDialog>, E::Cancel},
    {"HvStarter log directory", &kHvStarter, ST(bbLogDir), Is<TShellDirDialog>, E::Escape},
    {"HvStarter log directory", &kHvStarter, ST(bbLogDir), Is<TShellDirDialog>, E::Cancel},
    {"HvStarter log directory", &kHvStarter, ST(bbLogDir), Is<TShellDirDialog>, E::Ok},
    {"HvStarter log file", &kHvStarter, ST(bbShowLog), Is<TShowMsgDialog>, E::Escape},
    {"HvStarter desktop shortcut", &kHvStarter, ST(bbDesktop), Is<TShortcutDialog>, E::Escape},
    {"HvStarter desktop shortcut", &kHvStarter, ST(bbDesktop), Is<TShortcutDialog>, E::Cancel},
    {"HvStarter start application", &kHvStarter, ST(bbStartApp), Is<hvstarter::TAppDialog>, E::Escape},
    {"HvStarter start application", &kHvStarter, ST(bbStartApp), Is<hvstarter::TAppDialog>, E::Cancel},
    {"HvStarter mail settings", &kHvStarter, ST(MailBtn), Is<hvstarter::TMailDialog>, E::Escape},
    {"HvStarter mail settings", &kHvStarter, ST(MailBtn), Is<hvstarter::TMailDialog>, E::Cancel},
    {"HvStarter about box", &kHvStarter, ST(bbInfo), Is<TShowMsgDialog>, E::Escape},
    {"HvStarter about box", &kHvStarter, ST(bbInfo), Is<TShowMsgDialog>, E::Ok},
    // An empty group: the run that locks the window reports it.
    {"HvStarter start of an empty group", &kHvStarter, ST(bbStart), Is<TShowMsgDialog>, E::Escape},
    // HvWatchdog
    {"HvWatchdog filter view", &kHvWatchdog, WD(bbFilter), Is<TShowFilterDialog>, E::Escape, kWdFirstDir},
    {"HvWatchdog add directory", &kHvWatchdog, WD(btnAdd), SystemDialog, E::Escape},
    {"HvWatchdog remove directory", &kHvWatchdog, WD(btnRemove), Is<TShowMsgDialog>, E::Escape, kWdFirstDir},
    {"HvWatchdog log file", &kHvWatchdog, WD(bbShowLog), SystemDialog, E::Escape},
    {"HvWatchdog pending files", &kHvWatchdog, WD(sbViewFiles), Is<TListSelectDialog>, E::Escape, kWdFilesButton},
};

const char* CloseName(TClose how) {
  switch (how) {
    case TClose::Escape: return "Escape";
    case TClose::Cancel: return "Cancel";
    case TClose::Ok: return "OK";
    case TClose::Run: return "the run's end";
  }
  return "";
}

bool IsSystemDialog(HWND w) {
  wchar_t cls[16] = L"";
  return w && !TForm::FromHandle(w) && GetClassNameW(w, cls, 16) && lstrcmpW(cls, L"#32770") == 0;
}

// Focuses a button of the dialog and presses Space on it.
void PressButton(TButton* b, const std::string& where) {
  if (!b) {
    ADD_FAILURE() << where << ": the dialog has no such button";
    return;
  }
  b->SetFocus();
  PressKey(VK_SPACE);
}

class DialogFocusTest : public hvtest::DialogTest {
 protected:
  void RunRow(const TRow& row) {
    const std::string where = std::string(row.Name) + ", closed by " + CloseName(row.How) + " [" + LookName() + "]";
    SCOPED_TRACE(where);
    SetDefaultTextDomain(row.Program->Domain);
    std::shared_ptr<void> env = row.Program->Fixture ? row.Program->Fixture(Tmp) : nullptr;
    TForm* main = &row.Program->Open(Tmp);
    TForm* dialog = nullptr;
    HWND dialogWnd = nullptr, systemWnd = nullptr;
    // Message boxes that are not the row's are answered; so is any other form, which is a failure.
    TTestHooks::AnswerModal = [&](TForm& f) -> std::optional<int> {
      if (&f == dialog) return std::nullopt;
      if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) {
        Messages.push_back(box->Message());
        return mrCancel;
      }
      ADD_FAILURE() << where << ": another form showed";
      return mrCancel;
    };
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (dialog || &f == main || !row.Dialog || !row.Dialog(f)) return;
      dialog = &f;
      dialogWnd = f.Handle();
      Settle(50);
      if (GetActiveWindow() != dialogWnd) ADD_FAILURE() << where << ": the dialog is not active";
      switch (row.How) {
        case TClose::Escape: PressKey(VK_ESCAPE); break;
        case TClose::Cancel: PressButton(f.CancelButton(), where + " (Cancel)"); break;
        case TClose::Ok: PressButton(f.DefaultButton(), where + " (OK)"); break;
        case TClose::Run: break;
      }
    };
    // A system dialog and a run have loops of their own: a timer watches them there (and presses
    // Escape in the dialog).
    bool disabled = false;
    TTimer systemProbe;
    if (row.How == TClose::Run) {
      systemProbe.SetInterval(20);
      systemProbe.OnTimer = [&] { disabled = disabled || !row.Opener(*main).Enabled(); };
      systemProbe.SetEnabled(true);
    } else if (row.Dialog == SystemDialog) {
      systemProbe.SetInterval(100);
      systemProbe.OnTimer = [&] {
        const HWND a = GetActiveWindow();
        if (systemWnd || !IsSystemDialog(a)) return;
        systemWnd = a;
        PressKey(VK_ESCAPE);
      };
      systemProbe.SetEnabled(true);
    }

    main->Show();
    hvtest::ApplyTestDpi(*main);
    SetForegroundWindow(main->Handle());
    Settle(100);
    if (row.Ready) row.Ready(*main);
    TControl& opener = row.Opener(*main);
    TControl& after = row.FocusAfter ? row.FocusAfter(*main) : opener;
    opener.SetFocus();
    Settle(50);
    EXPECT_EQ(GetFocus(), opener.Handle()) << where << ": the control does not take the focus";

    PressKey(VK_SPACE);
    // Checked between the messages of this loop: the handler that opened the dialog has returned.
    const bool closed = hvtest::PumpUntil([&] {
      if (row.How == TClose::Run) return disabled && opener.Enabled();
      if (row.Dialog == SystemDialog) return systemWnd && !IsWindow(systemWnd);
      return dialogWnd && (!IsWindow(dialogWnd) || !IsWindowVisible(dialogWnd));
    });
    systemProbe.SetEnabled(false);
    EXPECT_TRUE(closed) << where << ": the dialog did not show and close";
    Settle(150);
    EXPECT_EQ(GetActiveWindow(), main->Handle()) << where << ": the active window is " << Label(GetActiveWindow());
    EXPECT_EQ(GetFocus(), after.Handle()) << where << ": the focus is on " << Label(GetFocus()) << ", not on "
                                          << Label(after.Handle());
    const HWND before = GetFocus();
    PressKey(VK_TAB);
    Settle(100);
    EXPECT_TRUE(GetFocus() != before && IsChild(main->Handle(), GetFocus()))
        << where << ": Tab leaves the focus on " << Label(GetFocus());

    TTestHooks::OnFormShown = nullptr;
    TTestHooks::AnswerModal = nullptr;
    main->Hide();
    Application().Reset();  // the forms the program kept go with its main form
    Settle(50);
  }

  TempDir Tmp;
};

TEST_F(DialogFocusTest, AfterADialogClosesItsOpenerHasTheFocusAndTabMovesOn) {
  for (const TRow& row : kRows) RunRow(row);
}

}  // namespace
}  // namespace hv
