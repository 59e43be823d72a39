// The watchdog's small windows on real windows: the hint window with the destination notice, the
// start screen and the filter view.
#include <gtest/gtest.h>

#include "../WdTestJobs.h"
#include "base/app/ShowMessageDlg.h"
#include "hvwatchdog/SelectListItemDlg.h"
#include "hvwatchdog/ShowFilter.h"
#include "hvwatchdog/ShowHint.h"
#include "hvwatchdog/WdStart.h"
#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/TestHooks.h"
#include "base/text/ExtSysUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

using wdtest::PumpUntil;

class WdWindows : public hvtest::GuiTest {};

// Whether b lies inside the client area of its form and does not overlap a.
bool Apart(const TControl& a, const TControl& b) {
  RECT ra = a.BoundsRect(), rb = b.BoundsRect(), both;
  return !IntersectRect(&both, &ra, &rb);
}
bool Inside(const TForm& form, const TControl& c) {
  const SIZE client = form.ClientSize();
  const RECT r = c.BoundsRect();
  // The right and bottom edges may equal the client width and height, so a control that ends flush
  // with the client edge still counts as inside.
  return r.left >= 0 && r.top >= 0 && r.right <= client.cx && r.bottom <= client.cy;
}

TEST_F(WdWindows, HintWindowShowsTheNoticeAndClosesItself) {
  TMonTaskList tasks;
  auto t = std::make_unique<TMonTask>(L"C:\\jobs\\photos.buj", L"C:\\Users\\me\\Pictures");
  t->DestDir = L"E:\\Backup\\Pictures\\";
  t->ErrCount = 1;
  tasks.Add(std::move(t));
  // The notice is built from the task at index 0, which has a destination and one error.
  const std::wstring notice = DestinationNoticeText(tasks, 0);
  // The last argument is the delay. It is 0 here, and the window is still visible after the next
  // call. The third call passes 1 and expects the window to close by itself.
  ShowHintWindow(kDefaultDialogPos, htWarning, L"File change monitoring", notice, 0);
  TfrmShowHint* hint = HintWindow();
  ASSERT_NE(hint, nullptr);
  // The window may show only after messages are pumped, so the test waits on Visible rather than
  // checking it at once.
  ASSERT_TRUE(PumpUntil([&] { return hint->Visible(); }));
  EXPECT_EQ(hint->Caption(), L"File change monitoring");
  EXPECT_EQ(hint->stInfo.Text(), notice);
  EXPECT_TRUE(hint->imgIcon.Visible());
  // Each of the three controls must fit the client area. Overlaps are checked pairwise below.
  for (const TControl* c : std::initializer_list<const TControl*>{&hint->imgIcon, &hint->stInfo, &hint->btClose})
    EXPECT_TRUE(Inside(*hint, *c));
  EXPECT_TRUE(Apart(hint->stInfo, hint->btClose));
  EXPECT_TRUE(Apart(hint->imgIcon, hint->stInfo));
  hvtest::SaveScreenshot(hint->Handle(), L"hvwatchdog-notice");

  // An empty text keeps the notice as it is; the button hides the window, which stays for later.
  ShowHintWindow(kDefaultDialogPos, htInformation, L"other", L"", 0);
  EXPECT_EQ(hint->stInfo.Text(), notice);
  EXPECT_TRUE(hint->Visible());
  hint->btClose.Click();
  EXPECT_FALSE(hint->Visible());
  // Hiding keeps the same object, so HintWindow still returns the pointer taken before the click.
  EXPECT_EQ(HintWindow(), hint);

  // Without an icon, and closing itself after its delay.
  ShowHintWindow(kDefaultDialogPos, htNone, L"Short", L"Closes by itself", 1);
  ASSERT_TRUE(PumpUntil([&] { return hint->Visible(); }));
  EXPECT_FALSE(hint->imgIcon.Visible());
  // With no icon, the text starts at the left margin given by Scale(10) instead of beside the
  // icon.
  EXPECT_EQ(hint->stInfo.BoundsRect().left, hint->Scale(10));
  EXPECT_TRUE(PumpUntil([&] { return !hint->Visible(); }));
}

TEST_F(WdWindows, StartScreenIsABorderlessPictureWithTheVersion) {
  TStartScreen screen;
  screen.Create();
  screen.ShowMsg(L"Version 1.0.0");
  ASSERT_TRUE(screen.Visible());
  EXPECT_EQ(screen.lblVers.Text(), L"Version 1.0.0");
  // Every WS_CAPTION bit is clear, so the window has no title bar.
  EXPECT_EQ(GetWindowLongW(screen.Handle(), GWL_STYLE) & WS_CAPTION, 0);
  // The client area is 414 by 176 units, passed through Scale so the check holds at any scaling.
  EXPECT_EQ(screen.ClientSize().cx, screen.Scale(414));
  EXPECT_EQ(screen.ClientSize().cy, screen.Scale(176));
  EXPECT_TRUE(Inside(screen, screen.lblVers));
  hvtest::SaveScreenshot(screen.Handle(), L"hvwatchdog-start");
}

TEST_F(WdWindows, FilterViewListsTheDirectorysFilters) {
  TMonFilter f;
  f.IncludeExts = true;
  // Eleven extensions are given here; the dialog is expected to list all of them (Count 11).
  f.ExtList.SetCommaText(L"doc,docx,odt,pdf,txt,xls,xlsx,csv,md,rtf,ppt");
  f.SubDirList.Add(L"Projects\\");
  f.SubDirList.Add(L"Letters\\");
  // The "|" separates entries, so this filter shows as two list items, "cache*" and "temp".
  f.SubDirFilter.SetFilter(L"cache*|temp");
  f.SubDirFilter.SetMode(TFilterMode::fmInclude);
  f.FileFilter.SetRegular(true);
  f.FileFilter.SetFilter(L"\\.(tmp|bak)$");
  f.FileFilter.SetMode(TFilterMode::fmExclude);
  bool shown = false;
  // The dialog is modal, so every check runs inside this hook while it is shown. The shown flag
  // later proves that the hook ran at all.
  TTestHooks::OnFormShown = [&](TForm& form) {
    auto* dlg = dynamic_cast<TShowFilterDialog*>(&form);
    ASSERT_NE(dlg, nullptr);
    shown = true;
    EXPECT_EQ(dlg->Caption(), _(L"Selection for subdirectories and files"));
    EXPECT_EQ(dlg->laSubDirs.Text(), _(L"not included in this list"));
    EXPECT_EQ(dlg->laFileExt.Text(), _(L"matching these file types"));
    // The folders were added as Projects then Letters but are expected in sorted order.
    EXPECT_EQ(dlg->lbSubDirs.Items(), (std::vector<std::wstring>{L"Letters\\", L"Projects\\"}));
    EXPECT_EQ(dlg->lbDirFilt.Items(), (std::vector<std::wstring>{L"cache*", L"temp"}));
    EXPECT_EQ(dlg->lbFileExt.Count(), 11);
    EXPECT_TRUE(dlg->laRegular.Visible());
    // The exclude mode adds a heading line first. The regular expression is also split at "|",
    // giving "\\.(tmp" and "bak)$".
    EXPECT_EQ(dlg->lbFileFilt.Items(), (std::vector<std::wstring>{SafeFormat(_(L"all except %s"), L":"), L"\\.(tmp", L"bak)$"}));
    // The types flow in columns.
    EXPECT_GT(dlg->lbFileExt.ItemRect(10).left, dlg->lbFileExt.ItemRect(0).left);
    for (const TControl* c : std::initializer_list<const TControl*>{&dlg->gbDirs, &dlg->gbFiles, &dlg->btClose})
      EXPECT_TRUE(Inside(*dlg, *c));
    EXPECT_TRUE(Apart(dlg->gbFiles, dlg->btClose));
    UpdateWindow(dlg->Handle());
    hvtest::SaveScreenshot(dlg->Handle(), L"hvwatchdog-filter");
  };
  // Every modal call answers mrCancel at once, so ShowFilterDialog returns without user input.
  TTestHooks::AnswerModal = [](TForm&) { return std::optional<int>(mrCancel); };
  ShowFilterDialog(f);
  EXPECT_TRUE(shown);
}

TEST_F(WdWindows, ListChoiceAnswersTheChosenIndexOrMinusOne) {
  const std::vector<std::wstring> dirs = {L"C:\\Users\\me\\Documents", L"C:\\Users\\me\\Pictures", L"D:\\Projects"};
  struct {
    int select, answer, expected;
  } cases[] = {{-1, mrOk, 0}, {2, mrOk, 2}, {1, mrCancel, -1}};
  for (const auto& c : cases) {
    TTestHooks::OnFormShown = [&](TForm& f) {
      auto& dlg = dynamic_cast<TSelectListItemDialog&>(f);
      EXPECT_EQ(dlg.lbxStringList.Items(), dirs);
      // The first item is always preselected when the dialog opens.
      EXPECT_EQ(dlg.lbxStringList.ItemIndex(), 0);
      if (c.select >= 0) dlg.lbxStringList.SetItemIndex(c.select);
      if (c.expected == 2) {
        EXPECT_TRUE(Inside(dlg, dlg.CancelBtn));
        EXPECT_TRUE(Apart(dlg.lbxStringList, dlg.OKBtn));
        hvtest::SaveScreenshot(dlg.Handle(), L"hvwatchdog-select-dir");
      }
      f.ModalResult = c.answer;
    };
    // The layout and screenshot checks run only for the case that expects 2, so the picture shows
    // the last item chosen.
    EXPECT_EQ(SelectListItem({-1, 0}, L"Select directory to be monitored",
                             L"Source directories found in the backup task \"photos.buj\"", dirs),
              c.expected);
  }
  // An empty list answers -1 also on OK.
  TTestHooks::OnFormShown = [](TForm& f) { f.ModalResult = mrOk; };
  // With no items there is nothing to choose, so OK still yields -1.
  EXPECT_EQ(SelectListItem({-1, 0}, L"t", L"d", {}), -1);
}

}  // namespace
}  // namespace hv
