// The file view, and the main form's mail box, mail button and file button, driven as a user would.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <filesystem>

#include "QlGuiTest.h"
#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "base/settings/BuConsts.h"
#include "base/settings/IniFileUtils.h"
#include "e2e/QlFixture.h"
#include "qlbackup/QlMain.h"
#include "qlbackup/ShowFilesDlg.h"
#include "support/TestSupport.h"
#include "unattended/BuMailDlg.h"
#include "winui/TestHooks.h"
#include "base/text/ExtSysUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using qlbackup::TShowFilesDialog;

// Fixture for the file-view tests; all set-up comes from hvtest::GuiTest.
class ShowFilesTest : public hvtest::GuiTest {};

// Item texts in list order, so a whole listing can be compared with one expected vector.
std::vector<std::wstring> Names(const TShellListView& lv) {
  std::vector<std::wstring> names;
  for (int i = 0; i < lv.Count(); ++i) names.push_back(lv.ItemText(i));
  return names;
}

// The root holds prefs.js and Mail\Local Folders\Inbox. The hook drives the dialog while Show
// displays it, and Show returns once btnClose is clicked.
TEST_F(ShowFilesTest, WalksIntoASubfolderAndNeverAboveTheRoot) {
  hvtest::TempDir dir;
  fs::create_directories(fs::path(dir / L"Mail\\Local Folders"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"prefs.js", "user_pref();"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"Mail\\Local Folders\\Inbox", "From x"));
  const std::wstring root = dir.Path() + L"\\";
  std::vector<std::wstring> seen;
  TShowFilesDialog d;
  d.Create();
  // The hook fires for every form that is shown, so it acts only on this dialog.
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    EXPECT_EQ(d.Caption(), L"Mail profile: Default user");
    EXPECT_EQ(d.laDir.Text(), root);
    // Folders come before files, so Mail is item 0 and prefs.js is item 1.
    EXPECT_EQ(Names(d.lvFiles), (std::vector<std::wstring>{L"Mail", L"prefs.js"})) << "folders first";
    EXPECT_FALSE(d.btnDirUp.Enabled());
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"QlShowFiles-root"));
    // The handler is called directly because the button is disabled at the root.
    d.btnDirUpClick();  // at the root: stays
    EXPECT_EQ(d.CurrentDir(), root);
    d.lvFiles.SetItemIndex(1);
    d.lvFilesDblClick();  // a file: nothing happens
    EXPECT_EQ(d.CurrentDir(), root);
    d.lvFiles.SetItemIndex(0);
    // Two double clicks on item 0 open Mail and then Local Folders, the only entry inside Mail.
    d.lvFilesDblClick();
    d.lvFiles.SetItemIndex(0);
    d.lvFilesDblClick();
    EXPECT_EQ(d.CurrentDir(), root + L"Mail\\Local Folders\\");
    EXPECT_EQ(Names(d.lvFiles), (std::vector<std::wstring>{L"Inbox"}));
    EXPECT_TRUE(d.btnDirUp.Enabled());
    EXPECT_EQ(d.lvFiles.Hint, DGetText(L"dialogs", L"Directory:") + L" " + root + L"Mail\\Local Folders\\");
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"QlShowFiles-sub"));
    // seen records the folder before each of three presses: Local Folders, then Mail, then root.
    // The third press meets the disabled button at the root.
    for (int i = 0; i < 3; ++i) {
      seen.push_back(d.CurrentDir());
      d.btnDirUp.Click();
    }
    EXPECT_FALSE(d.btnDirUp.Enabled());
    d.btnClose.Click();
  };
  d.Show(L"Mail profile: Default user", dir.Path());
  EXPECT_EQ(seen, (std::vector<std::wstring>{root + L"Mail\\Local Folders\\", root + L"Mail\\", root}));
  EXPECT_EQ(d.CurrentDir(), root);
}

// Keys as a user presses them in the list: Enter opens a folder (on a file or on no item it closes
// the view), Backspace and Alt+Up go up and select the folder left, never above the root.
TEST_F(ShowFilesTest, KeysOpenFoldersAndGoUp) {
  enum TKey { kEnter, kBack, kAltUp };
  struct TStep {
    const wchar_t* Select;  // the item selected before the key (empty: none, null: as it is)
    TKey Key;
  };
  struct TRow {
    const char* Name;
    std::vector<TStep> Steps;
    const wchar_t* Dir;  // below the root
    const wchar_t* Selected;
    bool Closed;
  };
  // Each row runs in a new dialog. Dir is the expected folder below the root after the steps,
  // Selected (null: not checked) is the item selected at the end, and Closed says whether the view
  // ended with mrOk.
  const TRow rows[] = {
      {"Enter on a folder opens it", {{L"Mail", kEnter}}, L"Mail\\", nullptr, false},
      {"Enter on a folder within opens it", {{L"Mail", kEnter}, {L"Local Folders", kEnter}}, L"Mail\\Local Folders\\",
       nullptr, false},
      {"Enter on a file closes the view", {{L"prefs.js", kEnter}}, L"", L"prefs.js", true},
      {"Enter on no item closes the view", {{L"", kEnter}}, L"", L"", true},
      {"Backspace goes up", {{L"Mail", kEnter}, {L"Local Folders", kEnter}, {nullptr, kBack}}, L"Mail\\",
       L"Local Folders", false},
      {"Alt+Up goes up", {{L"Mail", kEnter}, {nullptr, kAltUp}}, L"", L"Mail", false},
      {"Enter after going up opens the folder again", {{L"Mail", kEnter}, {nullptr, kBack}, {nullptr, kEnter}},
       L"Mail\\", nullptr, false},
      {"Backspace at the root stays", {{L"", kBack}}, L"", L"", false},
  };
  hvtest::TempDir dir;
  fs::create_directories(fs::path(dir / L"Mail\\Local Folders"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"prefs.js", "user_pref();"));
  ASSERT_TRUE(hvtest::WriteBytes(dir / L"Mail\\Local Folders\\Inbox", "From x"));
  const std::wstring root = dir.Path() + L"\\";
  for (const TRow& row : rows) {
    TShowFilesDialog d;
    d.Create();
    std::wstring selected;
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (&f != &d) return;
      // Keys go to the focused window, so the dialog is brought forward and the list focused
      // before any key is pressed.
      SetForegroundWindow(d.Handle());
      SetFocus(d.lvFiles.Handle());
      for (const TStep& step : row.Steps) {
        // A null Select keeps the current selection. An empty one matches no item, so index stays
        // -1 and the selection is cleared.
        if (step.Select) {
          int index = -1;
          for (int i = 0; i < d.lvFiles.Count(); ++i)
            if (d.lvFiles.ItemText(i) == step.Select) index = i;
          // A name that is not found fails the row, unless the name was empty on purpose.
          EXPECT_TRUE(index >= 0 || !*step.Select) << row.Name;
          d.lvFiles.SetItemIndex(index);
        }
        const std::wstring before = d.CurrentDir();
        // Alt+Up is VK_UP with VK_MENU held; the other keys are pressed with no modifier.
        hvtest::PressKey(step.Key == kEnter ? VK_RETURN : step.Key == kBack ? VK_BACK : VK_UP,
                         step.Key == kAltUp ? VK_MENU : 0);
        // Waits until the key has either closed the dialog or changed the folder.
        hvtest::PumpUntil([&] { return d.ModalResult != mrNone || d.CurrentDir() != before; });
        // Once the view has closed, the remaining steps of the row are skipped.
        if (d.ModalResult != mrNone) break;
      }
      const int i = d.lvFiles.ItemIndex();
      // The selection is read while the dialog is still open. An index of -1 counts as an empty
      // name.
      selected = i >= 0 ? d.lvFiles.ItemText(i) : L"";
      // A row that did not close the view is ended with mrCancel, so mrOk only comes from the
      // key's own close.
      if (d.ModalResult == mrNone) d.ModalResult = mrCancel;
    };
    d.Show(L"", dir.Path());
    EXPECT_EQ(d.ModalResult == mrOk, row.Closed) << row.Name;
    EXPECT_EQ(d.CurrentDir(), root + row.Dir) << row.Name;
    if (row.Selected) EXPECT_EQ(selected, row.Selected) << row.Name;
  }
}

// Over the list's columns, no column may be narrower than its texts need while another is wider
// than its own need.
TEST_F(ShowFilesTest, NoColumnCutsItsTextsWhileAnotherHasRoom) {
  hvtest::TempDir dir;
  for (const wchar_t* sub : {L"calendar-data", L"datareporting", L"sessionstore-backups"})
    fs::create_directories(fs::path(dir / sub));
  for (const wchar_t* file : {L"global-messages-db.sqlite", L"prefs.js"})
    ASSERT_TRUE(hvtest::WriteBytes(dir / file, "x"));
  TShowFilesDialog d;
  d.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f != &d) return;
    const TShellListView& lv = d.lvFiles;
    // What a column's caption and widest text need: the header's padding of 6 pixels on each side, the
    // rows' of 4, and in the first column the image and indent the list draws before the label.
    auto need = [&](int column) {
      auto width = [&](const wchar_t* t) {
        return static_cast<int>(SendMessageW(lv.Handle(), LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(t)));
      };
      wchar_t caption[64] = L"";
      LVCOLUMNW col{};
      col.mask = LVCF_TEXT;
      col.pszText = caption;
      col.cchTextMax = 64;
      SendMessageW(lv.Handle(), LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
      int w = 0;
      for (int i = 0; i < lv.Count(); ++i) {
        RECT bounds{LVIR_BOUNDS, 0, 0, 0}, label{LVIR_LABEL, 0, 0, 0};
        SendMessageW(lv.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&bounds));
        SendMessageW(lv.Handle(), LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&label));
        // Only the first column draws an image and indent before its label. Their width is the gap
        // between the item's bounds and its label rectangle.
        const int before = column == 0 ? static_cast<int>(label.left - bounds.left) : 0;
        // The 8 is the rows' padding of 4 pixels on each side, added without scaling.
        w = std::max(w, before + width(lv.ItemText(i, column).c_str()) + 8);
      }
      // The header's padding of 6 pixels a side is scaled to the dialog's dpi. The wider of
      // caption and widest row text is the column's need.
      return std::max(w, width(caption) + d.Scale(12));
    };
    auto check = [&](const char* when) {
      bool cut = false, room = false;
      for (int c = 0; c < lv.ColumnCount(); ++c) {
        // A column is cut when it is narrower than its need and has room when it is wider. Exact
        // fits, all cut or all with room pass; a mix of cut and room fails.
        cut = cut || lv.ColumnWidth(c) < need(c);
        room = room || lv.ColumnWidth(c) > need(c);
      }
      EXPECT_FALSE(cut && room) << when;
    };
    // Three folders and two files.
    ASSERT_EQ(lv.Count(), 5);
    check("as opened");
    EXPECT_TRUE(hvtest::SaveScreenshot(d.Handle(), L"QlShowFiles-columns"));
    // Widened, every text shows; narrowed, the columns are cut alike.
    SetWindowPos(d.Handle(), nullptr, 0, 0, d.Scale(900), d.Scale(300), SWP_NOMOVE | SWP_NOZORDER);
    for (int c = 0; c < lv.ColumnCount(); ++c) EXPECT_GE(lv.ColumnWidth(c), need(c)) << c;
    SetWindowPos(d.Handle(), nullptr, 0, 0, d.Scale(300), d.Scale(300), SWP_NOMOVE | SWP_NOZORDER);
    check("narrow");
    d.btnClose.Click();
  };
  d.Show(L"", dir.Path());
}

// ShowFiles on a folder that does not exist shows the error box only; the view form never reaches
// OnFormShown.
TEST_F(ShowFilesTest, AMissingFolderOnlyShowsTheError) {
  hvtest::TempDir dir;
  const std::wstring missing = dir / L"gone";
  std::vector<std::wstring> shown;
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (dynamic_cast<TShowFilesDialog*>(&f)) shown.push_back(L"view");
  };
  // The box is recorded with its message and answered mrOk through AnswerModal.
  TTestHooks::AnswerModal = [&](TForm& f) -> std::optional<int> {
    if (auto* box = dynamic_cast<TShowMsgDialog*>(&f)) shown.push_back(box->Message());
    return mrOk;
  };
  qlbackup::ShowFiles(L"", missing);
  EXPECT_EQ(shown, (std::vector<std::wstring>{SafeFormat(DGetText(L"dialogs", L"Directory not found:\r\n%s!"), missing)}));
}

class QlMailCommandsTest : public hvtest::QlGuiTest {
 protected:
  // After the base teardown, the main settings file is put back: the saved bytes if it existed,
  // otherwise it is removed. This is skipped when KeepMainIni was never called.
  void TearDown() override {
    QlGuiTest::TearDown();
    std::error_code ec;
    if (!MainIni.empty()) {
      if (HadMainIni) hvtest::WriteBytes(MainIni, OldMainIni);
      else fs::remove(fs::path(MainIni), ec);
    }
  }
  // Must run before the test changes the file. OldMainIni is written back only when HadMainIni is
  // true.
  void KeepMainIni() {
    MainIni = MainIniName;
    HadMainIni = fs::exists(fs::path(MainIni));
    OldMainIni = hvtest::ReadBytes(MainIni);
  }
  std::wstring MainIni;
  std::string OldMainIni;
  bool HadMainIni = false;
};

using hvtest::Click;

TEST_F(QlMailCommandsTest, MailBoxAndButtonOpenTheDialogOnlyFromTheOptionsPage) {
  qle2e::TThunderbirdInstall tb(L"single", ProgramName());
  auto& form = Application().CreateForm<qlbackup::TMainForm>();
  KeepMainIni();
  int dialogs = 0, views = 0;
  std::wstring viewTitle, viewDir;
  bool cancelNext = false;
  TTestHooks::OnFormShown = [&](TForm& f) {
    // The mail dialog either cancels (cancelNext) or fills in server, user, sender and one checked
    // recipient, picks the error-only option and confirms.
    if (auto* d = dynamic_cast<TMailDialog*>(&f)) {
      ++dialogs;
      EXPECT_EQ(d->lbTask.Text(), _(L"Backup mail data"));
      if (cancelNext) {
        d->CancelBtn.Click();
        return;
      }
      EXPECT_TRUE(d->rbAlways.Checked()) << "switched on: always";
      d->edServer.SetText(L"smtp.example.org");
      d->edUsername.SetText(L"backup");
      d->edSender.SetText(L"backup@example.org");
      d->lbRecipients.Add(L"admin@example.org");
      d->lbRecipients.SetChecked(0, true);
      d->rbError.Click();
      d->OKBtn.Click();
      return;
    }
    if (auto* v = dynamic_cast<TShowFilesDialog*>(&f)) {
      ++views;
      viewTitle = v->Caption();
      // RootName is kept so it can be compared after Run, once the form's state is final.
      viewDir = v->RootName;
      v->btnClose.Click();
      return;
    }
    if (&f != &form) return;
    // Not on the "Options" page (as while a job loads): no dialog.
    form.pcOptions.SetActivePageIndex(0);
    form.pcOptions.Page(1).EnsureContent();
    form.cbMail.SetChecked(true);
    form.cbMail.OnClick();
    EXPECT_EQ(dialogs, 0);
    // Unticked by hand so the click on page 1 ticks it again.
    form.cbMail.SetChecked(false);

    form.pcOptions.SetActivePageIndex(1);
    cancelNext = true;
    Click(form.cbMail);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(form.cbMail.Checked()) << "cancelled: mail stays off";
    EXPECT_EQ(form.Core.Job.MailMode, TMailMode::mmNone);
    cancelNext = false;
    Click(form.MailBtn);  // mail off: the box is checked and the dialog opens
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(form.cbMail.Checked());
    EXPECT_EQ(form.Core.Job.MailMode, TMailMode::mmError);
    hvtest::SaveScreenshot(form.Handle(), L"qlbackup-main-mail");
    cancelNext = true;
    Click(form.MailBtn);  // mail on: the dialog; cancelled, nothing changes
    EXPECT_EQ(dialogs, 3);
    EXPECT_TRUE(form.cbMail.Checked());
    EXPECT_EQ(form.Core.Job.MailMode, TMailMode::mmError);

    Click(form.bbShowFiles);
    EXPECT_EQ(views, 1);
    EXPECT_EQ(viewTitle, _(L"Mail profile") + L": " + _(L"Default user"));
    Click(form.bbQuit);
  };
  Application().Run();
  // The view's root is the profile's mail folder with a trailing backslash.
  EXPECT_EQ(viewDir, form.Core.MailDir + L"\\");

  // The job's mail settings, as "Quit" wrote them into the job file.
  EXPECT_FALSE(form.Core.Changed);
  EXPECT_EQ(form.Core.Job.MailData.Server, L"smtp.example.org");
  EXPECT_EQ(form.Core.Job.MailData.Username, L"backup");
  EXPECT_EQ(form.Core.Job.MailData.Recipients, L"admin@example.org");
  const TUnicodeIniFile job = TUnicodeIniFile::CreateForRead(form.Core.BuTaskName);
  // After the dialog chose the error-only option (mmError), the job file holds SendMail=2.
  EXPECT_EQ(job.ReadString(L"Global", L"SendMail", L""), L"2");
  EXPECT_EQ(job.ReadString(L"Mail", L"SMTP", L""), L"smtp.example.org");
  EXPECT_EQ(job.ReadString(L"Mail", L"Recipients", L""), L"admin@example.org");
}

}  // namespace
}  // namespace hv
