// The placeholder picker driven through SelectPlaceholder.
#include "dialogs/PhDlg.h"

#include <algorithm>
#include <vector>

#include "support/GuiTest.h"
#include "support/ShownPixels.h"
#include "winui/Handles.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

using namespace hvtest;
// An empty fixture that groups the placeholder dialog tests under GuiTest.
class PhDlgTest : public GuiTest {};

// The button lies in the client area, is the window at its centre and shows what it paints.
void ExpectButtonWhole(TPlaceHolderDialog& d, TButton& b) {
  // Labels every failure below with the button's text.
  SCOPED_TRACE(WideToUtf8(b.Text()));
  const RECT r = b.BoundsRect();
  RECT client{}, both{};
  GetClientRect(d.Handle(), &client);
  EXPECT_TRUE(b.Visible());
  // The intersection with the client area equals the button's own rectangle only when the button
  // lies wholly inside it. Zero width or height fails first.
  EXPECT_TRUE(r.right - r.left > 0 && r.bottom - r.top > 0 && IntersectRect(&both, &r, &client) && EqualRect(&both, &r));
  // The centre is in the parent's client coordinates. The check fails if a sibling covers the
  // button there.
  EXPECT_EQ(ChildWindowFromPointEx(d.Handle(), {(r.left + r.right) / 2, (r.top + r.bottom) / 2}, CWP_SKIPINVISIBLE),
            b.Handle());
  // Pixels shown now must match those after a forced repaint. Stale pixels left from a move would
  // differ.
  const std::vector<DWORD> shown = ShownPixels(b.Handle());
  RedrawWindow(b.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  EXPECT_FALSE(shown.empty());
  EXPECT_TRUE(shown == ShownPixels(b.Handle())) << "the screen shows other pixels than the button paints";
}

// Each start type must open on its page with the token that Return accepts without a click.
TEST_F(PhDlgTest, StartPagesAndTheirPreselectedTokens) {
  struct Case {
    TPhType Type;
    int Page;
    std::wstring Token;
  } cases[] = {
      {TPhType::ptTime, phDateTime, L"%date%"},      {TPhType::ptPath, phPath, L"%hvpath%"},
      {TPhType::ptMail, phMail, L"%taskname%"},      {TPhType::ptPreEx, phPreExec, L"%taskname%"},
      {TPhType::ptPostEx, phPostExec, L"%taskname%"}, {TPhType::ptBuLog, phBuLog, L"%date%"},
      {TPhType::ptOtherLog, phOtherLog, L"%date%"},  {TPhType::ptPortable, phPortable, L"%device%"},
  };
  for (const auto& c : cases) {
    int page = -1;
    std::wstring mailCaption;
    OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
      page = d.PageControl.ActivePageIndex();
      mailCaption = d.Groups[phMail].Text();
      if (c.Type == TPhType::ptPreEx) Shot(d, L"dialogs-placeholder-pre-exec");
      // Return on OK accepts the preselected item, so the returned token is the page's default.
      PostKey(d.OKBtn.Handle(), VK_RETURN);
    });
    // "Subject" is the name passed in, and the mail group's caption must end with it.
    EXPECT_EQ(SelectPlaceholder({-1, -1}, c.Type, L"Subject"), c.Token);
    EXPECT_EQ(page, c.Page);
    if (c.Type == TPhType::ptMail) EXPECT_EQ(mailCaption, DGetText(L"dialogs", L"Placeholder for") + L" Subject");
  }
}

// The dialogs layer translates in its own domain; every page is checked and shot, the time page with
// its counter edit showing.
TEST_F(PhDlgTest, EveryPageShowsItsTextsTranslatedAndUncut) {
  // The names serve only for traces and screenshot names. They are indexed by page number, so
  // their order must follow the page constants.
  const wchar_t* const names[phPageCount] = {L"date",      L"time",     L"path",       L"system",     L"mail",
                                             L"pre-exec", L"post-exec", L"backup-log", L"other-logs", L"portable"};
  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    EXPECT_EQ(d.Caption(), DGetText(L"dialogs", L"Insert placeholder"));
    for (int p = 0; p < phPageCount; ++p) {
      SCOPED_TRACE(WideToUtf8(names[p]));
      d.ShowPage(p);
      if (p == phTime) d.Groups[phTime].Button(7).Click();  // "Alternating versions:"
      EXPECT_EQ(d.PageControl.Page(p).Text(), DGetText(L"dialogs", PlaceholderPageCaption(p)));
      EXPECT_EQ(d.Groups[p].Text(), DGetText(L"dialogs", L"Placeholder for"));
      std::vector<std::wstring> items;
      // The expected items are each page's item list translated in the dialogs domain, so order
      // and text must both match.
      for (const std::wstring& item : PlaceholderPageItems(p)) items.push_back(DGetText(L"dialogs", item));
      EXPECT_EQ(d.Groups[p].Items(), items);
      // Each fault text becomes its own failure, so one layout check can report several faults.
      for (const std::wstring& fault : LayoutFaults(d)) ADD_FAILURE() << "layout: " << WideToUtf8(fault);
      Shot(d, (L"dialogs-placeholder-page-" + std::wstring(names[p])).c_str());
    }
    // Escape cancels the dialog, and SelectPlaceholder then returns an empty string.
    PostKey(d.CancelBtn.Handle(), VK_ESCAPE);
  });
  EXPECT_EQ(SelectPlaceholder({-1, -1}, TPhType::ptTime, L""), L"");
}

TEST_F(PhDlgTest, CyclicItemsTakeTheirModulusWithinTheirMaximum) {
  int max = 0;
  bool editShown = false;
  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phDateTime].Button(12).Click();  // "Other": the time page
    EXPECT_EQ(d.PageControl.ActivePageIndex(), phTime);
    // The counter is hidden until a cyclic item is chosen.
    EXPECT_FALSE(d.reCycle.Visible());
    d.Groups[phTime].Button(4).Click();  // "Alternating weeks:"
    editShown = d.reCycle.Visible() && d.udCycle.Visible();
    max = d.udCycle.Max();
    // 4 lies within the maximum of 53, so it is returned as typed: %w#4%.
    d.reCycle.SetText(L"4");
    Shot(d, L"dialogs-placeholder-time");
    d.OKBtn.Click();
  });
  EXPECT_EQ(SelectPlaceholder({100, 100}, TPhType::ptTime, L""), L"%w#4%");
  EXPECT_TRUE(editShown);
  EXPECT_EQ(max, 53);

  // Versions have a maximum of their own; a typed value beyond it counts as the maximum.
  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phDateTime].Button(12).Click();
    d.Groups[phTime].Button(7).Click();
    max = d.udCycle.Max();
    // 5000 exceeds the maximum of 999, so the token carries 999.
    d.reCycle.SetText(L"5000");
    d.OKBtn.Click();
  });
  EXPECT_EQ(SelectPlaceholder({-1, 0}, TPhType::ptTime, L""), L"%v#999%");
  EXPECT_EQ(max, 999);
}

TEST_F(PhDlgTest, OtherLinksAndCancel) {
  int page = -1, item = -1;
  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phDateTime].Button(12).Click();
    // Button 12 on the time page returns to the date page with its first item selected. Button 3
    // there then yields %ldow%.
    d.Groups[phTime].Button(12).Click();  // "Other" again: back to the date page, first item
    page = d.PageControl.ActivePageIndex();
    item = d.Groups[phDateTime].ItemIndex();
    d.Groups[phDateTime].Button(3).Click();
    d.OKBtn.Click();
  });
  EXPECT_EQ(SelectPlaceholder({-1, 0}, TPhType::ptTime, L""), L"%ldow%");
  EXPECT_EQ(page, phDateTime);
  EXPECT_EQ(item, 0);

  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phPath].Button(9).Click();  // "Other environment variables"
    page = d.PageControl.ActivePageIndex();
    // The link moved to the system page, where button 1 is %localappdata%.
    d.Groups[phSystem].Button(1).Click();
    d.OKBtn.Click();
  });
  EXPECT_EQ(SelectPlaceholder({-1, 0}, TPhType::ptPath, L""), L"%localappdata%");
  EXPECT_EQ(page, phSystem);

  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phPreExec].Button(0).Click();  // "Date and time": the date page
    page = d.PageControl.ActivePageIndex();
    // Escape cancels even though it is posted to the OK button, so no token comes back.
    PostKey(d.OKBtn.Handle(), VK_ESCAPE);
  });
  EXPECT_EQ(SelectPlaceholder({-1, 0}, TPhType::ptPreEx, L""), L"");
  EXPECT_EQ(page, phDateTime);
}

// A new layout at another dpi leaves the counter beside the row of its item, right of the group.
TEST_F(PhDlgTest, TheCounterStaysBesideItsRowAtAnotherDpi) {
  KeepTestDpi() = true;  // the test sets the dpi itself
  bool moved = false;
  OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
    d.Groups[phDateTime].Button(12).Click();  // "Other": the time page
    d.Groups[phTime].Button(7).Click();       // "Alternating versions:"
    // Picks 144 when already at 192, else 192, so the dpi always changes. Example: 96 becomes 192.
    const UINT dpi = d.Dpi() == 192 ? 144 : 192;
    RECT r{};
    GetWindowRect(d.Handle(), &r);
    // The top-left stays put while width and height scale by the dpi ratio. Example: 400 px wide
    // at 96 dpi becomes 800 px at 192.
    RECT suggested{r.left, r.top, r.left + MulDiv(r.right - r.left, static_cast<int>(dpi), static_cast<int>(d.Dpi())),
                   r.top + MulDiv(r.bottom - r.top, static_cast<int>(dpi), static_cast<int>(d.Dpi()))};
    // Sent synchronously, so the new layout is in place when the checks below read it.
    SendMessageW(d.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    moved = d.Dpi() == dpi;
    const RECT edit = d.reCycle.BoundsRect(), arrows = d.udCycle.BoundsRect(), group = d.Groups[phTime].BoundsRect();
    const RECT row = d.Groups[phTime].Button(7).BoundsRect();
    // The row's rectangle is relative to the group, so adding group.top puts its middle in the
    // edit's coordinates.
    const int middle = group.top + (row.top + row.bottom) / 2;
    EXPECT_TRUE(d.reCycle.Visible() && d.udCycle.Visible());
    EXPECT_TRUE(edit.top < middle && middle < edit.bottom) << edit.top << ".." << edit.bottom << " row " << middle;
    EXPECT_TRUE(arrows.top < middle && middle < arrows.bottom) << arrows.top << ".." << arrows.bottom << " row " << middle;
    EXPECT_GE(edit.left, group.right);
    // Lets the arrows overlap the edit by up to 2 px.
    EXPECT_GE(arrows.left, edit.right - 2);
    for (const std::wstring& fault : LayoutFaults(d)) ADD_FAILURE() << "layout: " << WideToUtf8(fault);
    Shot(d, L"dialogs-placeholder-time-new-dpi");
    d.OKBtn.Click();
  });
  // Nothing was typed, so 2 is the counter's value for versions as shown.
  EXPECT_EQ(SelectPlaceholder({100, 100}, TPhType::ptTime, L""), L"%v#2%");
  EXPECT_TRUE(moved);
}

// The client height follows the page; OK and Cancel move with it and stay whole on every page a
// link leads to and back.
TEST_F(PhDlgTest, OkAndCancelStayWholeAfterPageChanges) {
  struct Step {
    int Page, Item;
  };
  struct Case {
    const char* Name;
    TPhType Type;
    std::vector<Step> Clicks;
  } cases[] = {
      {"date, other, back", TPhType::ptTime, {{phDateTime, 12}, {phTime, 12}}},
      {"path to system", TPhType::ptPath, {{phPath, 9}}},
      {"pre-exec to date, time", TPhType::ptPreEx, {{phPreExec, 0}, {phDateTime, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Counts finished steps, so a callback that stopped early fails the check below.
    size_t done = 0;
    OnShown<TPlaceHolderDialog>([&](TPlaceHolderDialog& d) {
      for (const Step& s : c.Clicks) {
        d.Groups[s.Page].Button(s.Item).Click();
        ExpectButtonWhole(d, d.OKBtn);
        ExpectButtonWhole(d, d.CancelBtn);
        ++done;
      }
      PostKey(d.CancelBtn.Handle(), VK_ESCAPE);
    });
    // Every case ends with Escape, so each returns an empty string.
    EXPECT_EQ(SelectPlaceholder({100, 100}, c.Type, L""), L"");
    EXPECT_EQ(done, c.Clicks.size());
  }
}

}  // namespace
}  // namespace hv
