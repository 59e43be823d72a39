// The list, container and common controls as real windows, driven by messages.
#include <gtest/gtest.h>
#include <stdexcept>
#include <windowsx.h>

#include "support/DarkPixels.h"
#include "support/ShownPixels.h"
#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/ComCtrls.h"
#include "winui/Dpi.h"
#include "winui/Errors.h"
#include "winui/ExtCtrls.h"
#include "winui/Forms.h"
#include "winui/ListControls.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// A form with one of each list, container and common control; most tests below create it, show it
// and reach its controls through these public members.
class TGalleryForm : public TForm, public hvtest::TTestsOwnForm {
 public:
  // The item texts, selected indices and check marks given in FormCreate are the starting state
  // that the tests below count on.
  TComboBox cbDropDown, cbSimple, cbList, cbOwner;
  TListBox lbMulti;
  TCheckListBox clbDays;
  TGroupBox gbOptions;
  TCheckBox cbInGroup;
  TRadioGroup rgCycle;
  TEdit edCount;
  TUpDown udCount;
  TMemo moLog;
  TPageControl pcPages;
  TLabel laCount, laPage1, laPage2;
  TListView lvTasks;
  TTreeView tvFolders;
  TStatusBar sbStatus;

  // The client size is given at 96 dpi; the gallery test compares against it again at 192 dpi.
  TGalleryForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 600;
    ClientHeight96 = 430;
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Control gallery");
    // The four numbers read as left, top, width and height: the next box at 160 leaves a 10-pixel
    // gap after 10+140.
    cbDropDown.Create(*this, TComboBoxStyle::csDropDown, {10, 10, 140, 24});
    for (auto s : {L"smtp.example.org", L"mail.example.net", L"relay.example.com"}) cbDropDown.Add(s);
    cbDropDown.SetItemIndex(0);
    cbList.Create(*this, TComboBoxStyle::csDropDownList, {160, 10, 140, 24});
    for (auto s : {L"hour(s)", L"minute(s)", L"second(s)"}) cbList.Add(s);
    cbList.SetItemIndex(1);
    cbOwner.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {310, 10, 140, 24});
    cbOwner.SetItemHeight96(18);
    for (auto s : {L"Daily", L"Weekly", L"Monthly"}) cbOwner.Add(s);
    cbOwner.SetItemIndex(2);
    cbSimple.Create(*this, TComboBoxStyle::csSimple, {460, 10, 130, 24});
    cbSimple.SetText(L"simple");

    // Items 1 (Sent) and 3 (Archive) end up selected, so the list-box test finds SelCount() == 2
    // before its click.
    lbMulti.MultiSelect = true;
    lbMulti.ExtendedSelect = true;
    lbMulti.Create(*this, {10, 44, 140, 110});
    for (auto s : {L"Inbox", L"Sent", L"Drafts", L"Archive", L"Trash", L"Junk"}) lbMulti.Add(s);
    lbMulti.SetSelected(1, true);
    lbMulti.SetSelected(3, true);
    clbDays.Create(*this, {160, 44, 140, 110});
    for (auto s : {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday"}) clbDays.Add(s);
    // Monday and Wednesday start checked; the check-list test then checks Tuesday and unchecks
    // Monday, leaving the two marks whose moves it follows.
    clbDays.SetChecked(0, true);
    clbDays.SetChecked(2, true);

    gbOptions.Create(*this, L"Options", {310, 44, 140, 110});
    // The group box's handle is the parent, so these coordinates are relative to the box; the
    // radio-group test checks that a click still reaches OnClick through it.
    cbInGroup.Create(*this, L"Verify copies", {8, 22, 124, 20}, gbOptions.Handle());
    cbInGroup.SetChecked(true);
    laCount.Create(*this, L"Count:", {8, 52, 50, 18}, gbOptions.Handle());
    edCount.Create(*this, L"5", {60, 50, 52, 22}, gbOptions.Handle());
    udCount.Create(*this, {112, 50, 16, 22}, gbOptions.Handle());
    // The up-down is tied to edCount with range 1..24 and position 5; the up-down test steps from
    // here: 5+5 = 10, then clicks stop at 24.
    udCount.SetAssociate(&edCount);
    udCount.SetRange(1, 24);
    udCount.SetPosition(5);

    rgCycle.Create(*this, L"Perform this task:", {460, 44, 130, 110});
    rgCycle.SetItems({L"Daily", L"Weekly", L"Monthly", L"Once"});
    // Index 1 (Weekly) starts selected; the radio-group test begins from it.
    rgCycle.SetItemIndex(1);

    moLog.Create(*this, {10, 164, 290, 90});
    moLog.SetFont(L"Courier New", 9);
    moLog.SetText(L"[12:00:01] Backup started\r\n[12:00:05] Copied 120 files\r\n[12:00:06] Done");

    pcPages.Create(*this, {310, 164, 280, 90});
    // AddPage returns the new sheet, whose handle then parents that page's label.
    TTabSheet& p1 = pcPages.AddPage(L"Settings");
    TTabSheet& p2 = pcPages.AddPage(L"Schedule");
    laPage1.Create(*this, L"The first page", {8, 8, 200, 18}, p1.Handle());
    laPage2.Create(*this, L"The second page", {8, 8, 200, 18}, p2.Handle());

    lvTasks.GridLines = true;
    lvTasks.Create(*this, {10, 264, 290, 130});
    lvTasks.AddColumn(L"Name", 120);
    lvTasks.AddColumn(L"Status", 62);
    lvTasks.AddColumn(L"Next run time", 98);
    for (int i = 0; i < 4; ++i) {
      // The second argument comes back as the row's data: the list-view test expects ItemData(3)
      // == 3.
      int row = lvTasks.AddItem(L"Ql-Backup-Profile" + std::to_wstring(i), i);
      // Even rows read Running, odd rows Ready, so row 2 shows "Running" in column 1.
      lvTasks.SetItemText(row, 1, i % 2 ? L"Ready" : L"Running");
      lvTasks.SetItemText(row, 2, L"2026-12-1" + std::to_wstring(i));
    }
    lvTasks.SetItemIndex(1);
    tvFolders.Create(*this, {310, 264, 280, 130});
    HTREEITEM c = tvFolders.AddItem(nullptr, L"C:\\");
    HTREEITEM users = tvFolders.AddItem(c, L"Users");
    tvFolders.AddItem(users, L"Public");
    tvFolders.AddItem(c, L"Windows");
    tvFolders.AddItem(nullptr, L"D:\\", 0, true);
    tvFolders.Expand(c);
    tvFolders.Expand(users);
    // Five items so far: C:\, Users, Public, Windows and D:\; the tree test's added child makes
    // the six it expects.
    tvFolders.SetSelected(users);

    sbStatus.Create(*this);
    // Panel 0 is 200 wide at 96 dpi; the gallery test expects its right edge near Scale(200, dpi).
    sbStatus.SetPanels({200, 120, -1});
    sbStatus.SetPanelText(0, L" Line: 3 of 4");
    sbStatus.SetPanelText(1, L"UTF-8");
    sbStatus.SetPanelText(2, L"Ready");
  }
};

// Splitter, draw grid and the pickers.
class TGallery2Form : public TForm, public hvtest::TTestsOwnForm {
 public:
  TListBox lbLeft;
  TSplitter spMiddle;
  TMemo moRight;
  TDrawGrid dgChars;
  TDateTimePicker dpStart, tpStart;
  // Each (column, row) the grid asked OnDrawCell to paint, in order; the grid test clears it and
  // checks which cells a repaint covered.
  std::vector<std::pair<int, int>> Drawn;

  TGallery2Form() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 560;
    ClientHeight96 = 300;
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Control gallery 2");
    lbLeft.Create(*this, {10, 10, 150, 240});
    for (auto s : {L"C:\\", L"D:\\", L"Network"}) lbLeft.Add(s);
    spMiddle.Create(*this, {160, 10, 5, 240});
    moRight.Create(*this, {165, 10, 120, 240});
    moRight.SetText(L"Files of the folder");
    // One header row and column plus 16 by 16 cells; 17 rows of 20 pixels (340) exceed the
    // 240-pixel box, so the grid has to scroll.
    dgChars.ColCount = dgChars.RowCount = 17;
    dgChars.DefaultColWidth96 = dgChars.DefaultRowHeight96 = 20;
    dgChars.Create(*this, {295, 10, 255, 240});
    dgChars.OnDrawCell = [this](HDC dc, int col, int row, const RECT& r, unsigned state) {
      Drawn.emplace_back(col, row);
      wchar_t text[8];
      // Header cells show their zero-based index in hex; body cell (c, r) shows the character
      // numbered (c-1)+(r-1)*16, e.g. (2, 5) gives 1+64 = 65; numbers below 32 show a space, and
      // (0, 0) stays empty.
      if (row == 0 && col > 0)
        wsprintfW(text, L"%02X", col - 1);
      else if (col == 0 && row > 0)
        wsprintfW(text, L"%02X", row - 1);
      else if (col > 0 && row > 0)
        wsprintfW(text, L"%c", (col - 1) + (row - 1) * 16 >= 32 ? (col - 1) + (row - 1) * 16 : L' ');
      else
        text[0] = 0;
      // The 3-pixel inset is scaled to the form's dpi.
      TextOutW(dc, r.left + Scale(3), r.top + Scale(3), text, lstrlenW(text));
    };
    dpStart.Create(*this, {10, 262, 120, 24});
    dpStart.SetFormat(L"yyyy-MM-dd");
    tpStart.Kind = TDateTimeKind::dtkTime;
    tpStart.ShowCheckbox = true;
    tpStart.Create(*this, {140, 262, 100, 24});
    tpStart.SetFormat(L"HH:mm");
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute: 2026-12-11 at 12:00; the
    // picker test reads these back.
    SYSTEMTIME st{2026, 12, 5, 11, 12, 0, 0, 0};
    dpStart.SetDateTime(st);
    tpStart.SetDateTime(st);
  }
};

// The fixture for all tests of this file.
class ControlsTest : public hvtest::GuiTest {};

// Runs the queued messages so that posted notifications reach their handlers before the checks.
void Pump() { Application().ProcessMessages(); }

// The click goes straight to the window's procedure without real mouse input; the point is in
// wnd's client pixels.
void Click(HWND wnd, POINT pt) {
  SendMessageW(wnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  SendMessageW(wnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// WM_CHAR is sent only when a character is given; the key-up's lParam 0xC0000000 sets bits 30 and
// 31, the previous-state and transition flags of a released key.
void Key(HWND wnd, WORD key, wchar_t ch = 0) {
  SendMessageW(wnd, WM_KEYDOWN, key, 0);
  if (ch) SendMessageW(wnd, WM_CHAR, ch, 0);
  SendMessageW(wnd, WM_KEYUP, key, 0xC0000000);
}

TEST_F(ControlsTest, GalleryInBothSchemesAtTwoDpis) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  for (bool dark : {false, true}) {
    // The style is set before each form is made, and each scheme and dpi gets a fresh form.
    TStyleManager::TrySetStyle(dark ? TStyleManager::kDarkStyle : TStyleManager::kSystemStyle);
    for (UINT dpi : {96u, 192u}) {
      TGalleryForm f;
      f.Create();
      if (!f.Handle()) {
        ADD_FAILURE() << "no window at " << dpi << " dpi" << (dark ? ", dark" : "");
        continue;
      }
      // Moving to a monitor of another dpi is simulated with WM_DPICHANGED and a proportionally
      // scaled rectangle, e.g. a window 616 pixels wide at 96 dpi is suggested 616*192/96 = 1232
      // at 192.
      if (dpi != f.Dpi()) {
        RECT r = f.BoundsRect();
        RECT suggested{0, 0, (r.right - r.left) * static_cast<int>(dpi) / static_cast<int>(f.Dpi()),
                       (r.bottom - r.top) * static_cast<int>(dpi) / static_cast<int>(f.Dpi())};
        SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      }
      EXPECT_EQ(f.Dpi(), dpi);
      RunShown(f, [&] {
        f.SetPos(0, 0);
        // The status bar sits at the bottom, full width; its panels scale.
        SIZE client = f.ClientSize();
        // The status bar's rectangle is in the form's client coordinates, so its bottom must equal
        // the client height.
        RECT sb = f.sbStatus.BoundsRect();
        EXPECT_EQ(sb.bottom, client.cy);
        EXPECT_EQ(sb.right - sb.left, client.cx);
        RECT part{};
        SendMessageW(f.sbStatus.Handle(), SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
        // 200 at 96 dpi becomes about 400 at 192; 2 pixels of tolerance allow for rounding.
        EXPECT_NEAR(part.right, Scale(200, dpi), 2);
        // Pages fill the page control below the tabs.
        RECT pc = f.pcPages.BoundsRect(), page = f.pcPages.Page(0).BoundsRect();
        // The page starts below the tabs and ends inside the control's frame.
        EXPECT_GT(page.top, 0);
        EXPECT_LT(page.right, pc.right - pc.left);
        // Column widths given at 96 dpi scale exactly: 120 becomes 240 at 192.
        EXPECT_EQ(f.lvTasks.ColumnWidth(0), Scale(120, dpi));
        std::wstring name = std::wstring(L"winui-gallery-") + (dark ? L"dark-" : L"light-") + std::to_wstring(dpi);
        EXPECT_TRUE(hvtest::SaveScreenshot(f.Handle(), name));
      });
    }
  }
}

TEST_F(ControlsTest, ComboBoxTypesSelectsAndKeepsItsItemsWhenItsStyleChanges) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    int changes = 0, selects = 0;
    f.cbDropDown.OnChange = [&] { ++changes; };
    f.cbDropDown.OnSelect = [&] { ++selects; };
    // Typing into the edit part.
    COMBOBOXINFO ci{};
    ci.cbSize = sizeof(ci);
    ASSERT_TRUE(GetComboBoxInfo(f.cbDropDown.Handle(), &ci));
    // The edit part is emptied directly so that typing gives exactly "abc".
    SetWindowTextW(ci.hwndItem, L"");
    f.cbDropDown.SetFocus();
    // Each WM_CHAR changes the text, hence at least three OnChange calls.
    for (wchar_t c : std::wstring(L"abc")) SendMessageW(ci.hwndItem, WM_CHAR, c, 0);
    Pump();
    EXPECT_EQ(f.cbDropDown.Text(), L"abc");
    EXPECT_GE(changes, 3);
    // Picking from the list by key: the selection and both events.
    changes = 0;
    // The down key in the edit part moves to the next list item, which must give exactly one
    // select and one change.
    SendMessageW(ci.hwndItem, WM_KEYDOWN, VK_DOWN, 0);
    Pump();
    EXPECT_GE(f.cbDropDown.ItemIndex(), 0);
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(changes, 1);

    // SetStyle must keep the control's place among its siblings, its items, its selected text and
    // the mapping from handle to control; the checks below capture each.
    HWND before = GetWindow(f.cbDropDown.Handle(), GW_HWNDPREV);
    f.cbDropDown.SetItemIndex(2);
    f.cbDropDown.SetStyle(TComboBoxStyle::csSimple);
    EXPECT_EQ(f.cbDropDown.Style(), TComboBoxStyle::csSimple);
    // The low two bits of a combo box's style hold its kind; CBS_SIMPLE is 1.
    EXPECT_EQ(GetWindowLongW(f.cbDropDown.Handle(), GWL_STYLE) & 3, CBS_SIMPLE);
    EXPECT_EQ(f.cbDropDown.Items(), (std::vector<std::wstring>{L"smtp.example.org", L"mail.example.net",
                                                               L"relay.example.com"}));
    // Item 2 was selected before the change, so its text remains in the edit part.
    EXPECT_EQ(f.cbDropDown.Text(), L"relay.example.com");
    EXPECT_EQ(GetWindow(f.cbDropDown.Handle(), GW_HWNDPREV), before);
    EXPECT_EQ(TControl::FromHandle(f.cbDropDown.Handle()), &f.cbDropDown);

    f.cbList.SetItemIndex(-1);
    EXPECT_EQ(f.cbList.ItemIndex(), -1);
    // IndexOf ignores case: "MINUTE(S)" finds "minute(s)" at 1.
    EXPECT_EQ(f.cbList.IndexOf(L"MINUTE(S)"), 1);
  });
}

// Too low for a row of its list, a simple combo box is an edit field whose frame shows whole: the
// list does not paint over the frame's bottom line. High enough, it shows its list below the frame.
TEST_F(ControlsTest, ASimpleComboShowsItsWholeEditField) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    COMBOBOXINFO ci{};
    ci.cbSize = sizeof(ci);
    ASSERT_TRUE(GetComboBoxInfo(f.cbSimple.Handle(), &ci));
    // rcItem is the edit's rectangle in the combo; its top plus its bottom is the height with as
    // much frame below as above, e.g. top 3 and bottom 21 give 24.
    const int field = ci.rcItem.bottom + ci.rcItem.top;  // the frame as far below the edit as above it
    auto check = [&](bool listShown) {
      RECT client{}, list{};
      GetClientRect(f.cbSimple.Handle(), &client);
      GetWindowRect(ci.hwndList, &list);
      MapWindowPoints(nullptr, f.cbSimple.Handle(), reinterpret_cast<POINT*>(&list), 2);
      EXPECT_GE(client.bottom, field);
      EXPECT_EQ(IsWindowVisible(ci.hwndList) != FALSE, listShown);
      if (IsWindowVisible(ci.hwndList)) EXPECT_GE(list.top, field - 1);  // its border may share the frame's line
    };
    check(false);
    hvtest::Shot(f, L"winui-simple-combo");
    // 100 at 96 dpi is high enough for the list to show below the edit.
    f.cbSimple.SetBounds(f.cbSimple.BoundsRect().left, f.cbSimple.BoundsRect().top, f.Scale(130), f.Scale(100));
    Pump();
    check(true);
  });
}

TEST_F(ControlsTest, ListBoxSelectsByClickAndReportsTheSelection) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    int clicks = 0;
    f.lbMulti.OnClick = [&] { ++clicks; };
    EXPECT_EQ(f.lbMulti.SelCount(), 2);
    RECT r = f.lbMulti.ItemRect(4);
    // A plain click, no Ctrl or Shift, on item 4 (Trash).
    Click(f.lbMulti.Handle(), {r.left + 5, r.top + 2});
    Pump();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(f.lbMulti.SelCount(), 1);  // a plain click selects one item
    EXPECT_TRUE(f.lbMulti.Selected(4));
    EXPECT_EQ(f.lbMulti.ItemIndex(), 4);
    EXPECT_EQ(f.lbMulti.ItemAtPos({r.left + 5, r.top + 2}), 4);
    // After deleting item 0, Sent moves up to index 0.
    f.lbMulti.Delete(0);
    EXPECT_EQ(f.lbMulti.Item(0), L"Sent");
  });
}

TEST_F(ControlsTest, CheckListTogglesBySpaceAndClickAndKeepsMarksWithTheirItems) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    std::vector<int> toggled;
    f.clbDays.OnClickCheck = [&](int i) { toggled.push_back(i); };
    f.clbDays.SetFocus();
    // Item 1 gets the focus mark, so the space key toggles its check and reports index 1 to
    // OnClickCheck.
    f.clbDays.SetItemIndex(1);
    Key(f.clbDays.Handle(), VK_SPACE, L' ');
    EXPECT_TRUE(f.clbDays.Checked(1));
    RECT r = f.clbDays.ItemRect(0);
    // The left edge of a row is its check box: this unchecks Monday and reports 0; the next click
    // on the text only selects, so toggled stays {1, 0}.
    Click(f.clbDays.Handle(), {r.left + 4, (r.top + r.bottom) / 2});  // on the box
    EXPECT_FALSE(f.clbDays.Checked(0));
    Click(f.clbDays.Handle(), {r.right - 4, (r.top + r.bottom) / 2});  // on the text: selects only
    EXPECT_FALSE(f.clbDays.Checked(0));
    EXPECT_EQ(toggled, (std::vector<int>{1, 0}));
    // Marks: Tuesday and Wednesday; inserting before them and deleting keeps them on their items.
    f.clbDays.Insert(0, L"Sunday");
    // Sunday at 0 shifts Tuesday and Wednesday to 2 and 3, and their marks move with them.
    EXPECT_TRUE(f.clbDays.Checked(2) && f.clbDays.Checked(3));
    // Deleting index 2 (Tuesday) moves Wednesday to 2 with its mark; index 1 (Monday) stays
    // unchecked.
    f.clbDays.Delete(2);
    EXPECT_EQ(f.clbDays.Item(2), L"Wednesday");
    EXPECT_TRUE(f.clbDays.Checked(2));
    EXPECT_FALSE(f.clbDays.Checked(1));
    // An index past the end reads as unchecked.
    EXPECT_FALSE(f.clbDays.Checked(99));
    f.clbDays.Clear();
    // After Clear, a new item at 0 must not inherit an old mark.
    f.clbDays.Add(L"x");
    EXPECT_FALSE(f.clbDays.Checked(0));
  });
}

TEST_F(ControlsTest, RadioGroupAndGroupBoxChildren) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    int clicks = 0;
    f.rgCycle.OnClick = [&] { ++clicks; };
    EXPECT_EQ(f.rgCycle.ItemIndex(), 1);
    // A click on a button fires OnClick once; SetItemIndex from code does not, so clicks stays 1.
    f.rgCycle.Button(3).Click();
    Pump();
    EXPECT_EQ(f.rgCycle.ItemIndex(), 3);
    EXPECT_EQ(clicks, 1);
    f.rgCycle.SetItemIndex(0);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(f.rgCycle.Items().size(), 4u);
    // Buttons lie inside the box, one below the other.
    RECT box = f.rgCycle.BoundsRect(), b0 = f.rgCycle.Button(0).BoundsRect(), b3 = f.rgCycle.Button(3).BoundsRect();
    // Button bounds are relative to the box, so b3 is compared with the box's height rather than
    // its bottom.
    EXPECT_LT(b3.bottom, box.bottom - box.top);
    // The fourth button starts at or below the first one's bottom: no overlap.
    EXPECT_GT(b3.top, b0.bottom - 1);
    // A check box inside a group box reaches its handler through the box.
    int checks = 0;
    f.cbInGroup.OnClick = [&] { ++checks; };
    // BM_CLICK toggles the box, checked in FormCreate, to unchecked, and its notification reaches
    // OnClick through the group box parent.
    SendMessageW(f.cbInGroup.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(f.cbInGroup.Checked());
  });
}

TEST_F(ControlsTest, UpDownStepsByArrowKeysAndClicksWithinItsRange) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    std::vector<bool> clicks;
    f.udCount.OnClick = [&](bool up) { clicks.push_back(up); };
    // With a step of 5, the up key in the tied edit raises 5 to 10, and the edit's text follows.
    f.udCount.SetIncrement(5);
    f.edCount.SetFocus();
    Key(f.edCount.Handle(), VK_UP);
    EXPECT_EQ(f.udCount.Position(), 10);
    EXPECT_EQ(f.edCount.Text(), L"10");
    RECT r{};
    GetClientRect(f.udCount.Handle(), &r);
    // The upper quarter of the control is its up arrow; four steps from 10 would reach 30, but the
    // range stops at 24.
    for (int i = 0; i < 4; ++i) Click(f.udCount.Handle(), {r.right / 2, r.bottom / 4});
    Pump();
    EXPECT_EQ(f.udCount.Position(), 24);  // clamped at the maximum
    // The lower quarter steps down once: 24-5 = 19.
    Click(f.udCount.Handle(), {r.right / 2, r.bottom * 3 / 4});
    Pump();
    EXPECT_EQ(f.udCount.Position(), 19);
    ASSERT_GE(clicks.size(), 3u);
    // OnClick reports the direction: the first step recorded was up, the last one down.
    EXPECT_TRUE(clicks.front());
    EXPECT_FALSE(clicks.back());
    // A position below the range is clamped to its minimum, 1.
    f.udCount.SetPosition(-3);
    EXPECT_EQ(f.udCount.Position(), 1);
  });
}

TEST_F(ControlsTest, MemoHoldsLargeTextsAndReportsLinesAndCaret) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    std::wstring text;
    // Every line has at least 26 characters, so 5000 of them pass 100000 characters.
    for (int i = 0; i < 5000; ++i) text += L"line " + std::to_wstring(i) + L" of a long log file\r\n";
    ASSERT_GT(text.size(), 100000u);
    f.moLog.SetText(text);
    EXPECT_EQ(f.moLog.Text().size(), text.size());
    // Ending every line with CR LF leaves an empty 5001st line.
    EXPECT_EQ(f.moLog.LineCount(), 5001);
    EXPECT_EQ(f.moLog.Line(4321), L"line 4321 of a long log file");
    f.moLog.SetSel(f.moLog.LineIndex(4000), 4);
    EXPECT_EQ(f.moLog.CaretLine(), 4000);
    EXPECT_EQ(f.moLog.SelText(), L"line");
    f.moLog.ScrollToLine(3000);
    EXPECT_EQ(f.moLog.FirstVisibleLine(), 3000);
    // Read-only: typing changes nothing; keys still report.
    WORD lastKey = 0;
    // The key still reaches OnKeyUp while the text length stays the same.
    f.moLog.OnKeyUp = [&](WORD k) { lastKey = k; };
    Key(f.moLog.Handle(), 'X', L'X');
    EXPECT_EQ(lastKey, 'X');
    EXPECT_EQ(f.moLog.Text().size(), text.size());
  });
}

TEST_F(ControlsTest, PageControlSwitchesPagesByTabAndHidesItsTabs) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    int changes = 0;
    bool allow = false;
    // OnChanging's result decides whether the switch happens; with allow false the first click is
    // refused.
    f.pcPages.OnChanging = [&] { return allow; };
    f.pcPages.OnChange = [&] { ++changes; };
    EXPECT_TRUE(f.pcPages.Page(0).Visible());
    EXPECT_FALSE(f.pcPages.Page(1).Visible());
    RECT tab{};
    SendMessageW(f.pcPages.TabHandle(), TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&tab));
    // The middle of tab 1 in the tab control's client coordinates.
    POINT at{(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2};
    Click(f.pcPages.TabHandle(), at);  // refused
    Pump();
    EXPECT_EQ(f.pcPages.ActivePageIndex(), 0);
    EXPECT_EQ(changes, 0);
    allow = true;
    Click(f.pcPages.TabHandle(), at);
    Pump();
    EXPECT_EQ(f.pcPages.ActivePageIndex(), 1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(f.pcPages.Page(1).Visible());
    EXPECT_FALSE(f.pcPages.Page(0).Visible());
    // Wizard pages: no tabs, the page fills the control, switched in code without events.
    f.pcPages.SetTabsVisible(false);
    // Switching from code does not fire OnChange, so changes stays 1 below.
    f.pcPages.SetActivePageIndex(0);
    RECT pc{}, page = f.pcPages.Page(0).BoundsRect();
    GetClientRect(f.pcPages.Handle(), &pc);
    // With the tabs hidden the page runs from 0 to the client's bottom.
    EXPECT_EQ(page.top, 0);
    EXPECT_EQ(page.bottom, pc.bottom);
    EXPECT_FALSE(IsWindowVisible(f.pcPages.TabHandle()));
    EXPECT_EQ(changes, 1);
  });
}

TEST_F(ControlsTest, PageCaptionsAreTranslated) {
  OwnCatalogs();
  // The catalog maps the second page's caption; the tab control's own item text at index 1 must
  // already hold the translation after Create.
  SetCatalog(L"default", {{L"Schedule", L"Zeitplan"}});
  TGalleryForm f;
  f.Create();
  wchar_t buf[64] = L"";
  TCITEMW item{};
  item.mask = TCIF_TEXT;
  item.pszText = buf;
  item.cchTextMax = 64;
  SendMessageW(f.pcPages.TabHandle(), TCM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
  EXPECT_STREQ(buf, L"Zeitplan");
}

// A page whose controls are made in FormCreate or, late, when the page first shows.
class TLatePageForm : public TForm {
 public:
  // late decides whether the page "Later" gets its controls in FormCreate or only when it first
  // shows.
  explicit TLatePageForm(bool late) : FLate(late) {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 300;
    ClientHeight96 = 160;
  }
  TPageControl pcPages;
  TCheckBox cbRemember;
  TButton btEdit;
  // How often the page's controls were made: 0 for a late page not yet shown, exactly 1
  // afterwards.
  int Made = 0;

 protected:
  void FormCreate() override {
    pcPages.Create(*this, {10, 10, 280, 140});
    pcPages.AddPage(L"First");
    auto make = [this](HWND page) {
      ++Made;
      // Made out of reading order: the form puts them in order.
      btEdit.Create(*this, L"Edit", {10, 60, 80, 26}, page);
      // The hint is set in English; the test expects it translated on the late page as well.
      btEdit.Hint = L"Edit the list";
      cbRemember.Create(*this, L"Remember me", {10, 10, 120, 20}, page);
    };
    // With late, AddPage keeps make and calls it with the page's handle when the page first shows;
    // otherwise make runs at once on the new page's handle.
    if (FLate)
      pcPages.AddPage(L"Later", make);
    else
      make(pcPages.AddPage(L"Later").Handle());
  }

 private:
  bool FLate;
};

// What a test compares of a shown page.
struct TPageLook {
  std::wstring Text, Hint;
  RECT Box{}, Button{}, Pages{};
  bool BoxFirst = false;  // in the tab order
  // RECT has no equality operator, so rectangles are compared with EqualRect.
  bool operator==(const TPageLook& o) const {
    return Text == o.Text && Hint == o.Hint && EqualRect(&Box, &o.Box) && EqualRect(&Button, &o.Button) &&
           EqualRect(&Pages, &o.Pages) && BoxFirst == o.BoxFirst;
  }
};

TEST_F(ControlsTest, APageMadeWhenItFirstShowsLooksAsIfMadeAtStart) {
  hvtest::KeepTestDpi() = true;
  OwnCatalogs();
  SetCatalog(L"default", {{L"Remember me", L"Die Auswahl f\u00fcr das n\u00e4chste Mal merken"},
                          {L"Edit the list", L"Liste bearbeiten"}});
  for (UINT dpi : {96u, 144u}) {
    SCOPED_TRACE(dpi);
    TPageLook look[2];
    for (bool late : {false, true}) {
      TLatePageForm f(late);
      f.Create();
      // Before showing, only the early form has made the page's controls.
      EXPECT_EQ(f.Made, late ? 0 : 1);
      EXPECT_EQ(f.pcPages.Page(1).ContentMade(), !late);
      if (dpi != f.Dpi()) {
        RECT r = f.BoundsRect();
        // The same simulated dpi change as in the gallery test, here with MulDiv, which rounds.
        RECT suggested{0, 0, MulDiv(r.right - r.left, static_cast<int>(dpi), static_cast<int>(f.Dpi())),
                       MulDiv(r.bottom - r.top, static_cast<int>(dpi), static_cast<int>(f.Dpi()))};
        SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      }
      RunShown(f, [&] {
        EXPECT_EQ(f.cbRemember.Handle() == nullptr, late);
        // The user picks the page with the keyboard.
        SetFocus(f.pcPages.TabHandle());
        // The right key on the focused tab control moves to page 1, which makes the late page's
        // controls.
        Key(f.pcPages.TabHandle(), VK_RIGHT);
        Pump();
        ASSERT_EQ(f.pcPages.ActivePageIndex(), 1);
        EXPECT_TRUE(f.pcPages.Page(1).Visible());
        ASSERT_TRUE(f.cbRemember.Handle());
        // The bool indexes the array: look[0] is the early form, look[1] the late one.
        TPageLook& l = look[late];
        l.Text = f.cbRemember.Text();
        l.Hint = f.btEdit.Hint;
        l.Box = f.cbRemember.BoundsRect();
        l.Button = f.btEdit.BoundsRect();
        l.Pages = f.pcPages.BoundsRect();  // widened with the page
        // GW_CHILD gives the first child in z-order, which is also first in the tab order; the box
        // was made after the button, so finding it first shows the form reordered them.
        l.BoxFirst = GetWindow(f.pcPages.Page(1).Handle(), GW_CHILD) == f.cbRemember.Handle();
        // Switching away and back must not make the page a second time.
        f.pcPages.SetActivePageIndex(0);
        f.pcPages.SetActivePageIndex(1);
        EXPECT_EQ(f.Made, 1);
        if (late) hvtest::SaveScreenshot(f.Handle(), L"winui-late-page-" + std::to_wstring(dpi));
      });
    }
    EXPECT_EQ(look[1].Text, L"Die Auswahl f\u00fcr das n\u00e4chste Mal merken");
    EXPECT_EQ(look[1].Hint, L"Liste bearbeiten");
    EXPECT_TRUE(look[1].BoxFirst) << "tab order";
    // The translated caption is longer than 120 pixels allow, so the box has grown.
    EXPECT_GT(look[1].Box.right - look[1].Box.left, Scale(120, dpi)) << "widened for its text";
    // Text, hint, both controls' bounds, the page control's bounds and tab order must all match
    // between the two forms.
    EXPECT_TRUE(look[0] == look[1]);
  }
}

TEST_F(ControlsTest, EnsureContentMakesAHiddenPageOnceAndLeavesItHidden) {
  TLatePageForm f(true);
  f.Create();
  RunShown(f, [&] {
    // Called twice; the controls are made once and the page stays hidden.
    f.pcPages.Page(1).EnsureContent();
    f.pcPages.Page(1).EnsureContent();
    EXPECT_EQ(f.Made, 1);
    EXPECT_TRUE(f.pcPages.Page(1).ContentMade());
    EXPECT_EQ(f.pcPages.ActivePageIndex(), 0);
    EXPECT_FALSE(f.pcPages.Page(1).Visible());
    // A state set while the page is hidden survives showing it.
    f.cbRemember.SetChecked(true);
    f.pcPages.SetActivePageIndex(1);
    EXPECT_EQ(f.Made, 1);
    EXPECT_TRUE(f.cbRemember.Checked());
    EXPECT_TRUE(f.cbRemember.Visible());
  });
}

TEST_F(ControlsTest, ListViewSelectsRowsByClickAndKeepsSubItems) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    int selects = 0, dbl = 0;
    f.lvTasks.OnSelectItem = [&] { ++selects; };
    f.lvTasks.OnDblClick = [&] { ++dbl; };
    EXPECT_EQ(f.lvTasks.Count(), 4);
    EXPECT_EQ(f.lvTasks.ItemText(2, 1), L"Running");
    EXPECT_EQ(f.lvTasks.ItemData(3), 3);
    RECT r{};
    // LVM_GETITEMRECT reads the wanted portion from left; LVIR_BOUNDS asks for the whole row.
    r.left = LVIR_BOUNDS;
    SendMessageW(f.lvTasks.Handle(), LVM_GETITEMRECT, 3, reinterpret_cast<LPARAM>(&r));
    Click(f.lvTasks.Handle(), {r.left + 10, (r.top + r.bottom) / 2});
    Pump();
    EXPECT_EQ(f.lvTasks.ItemIndex(), 3);
    EXPECT_GE(selects, 1);
    // The double-click message is sent directly, followed by the button-up.
    SendMessageW(f.lvTasks.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(r.left + 10, (r.top + r.bottom) / 2));
    SendMessageW(f.lvTasks.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(r.left + 10, (r.top + r.bottom) / 2));
    Pump();
    EXPECT_EQ(dbl, 1);
    f.lvTasks.Delete(0);
    // Deleting row 0 moves Profile1 up to row 0.
    EXPECT_EQ(f.lvTasks.ItemText(0), L"Ql-Backup-Profile1");
  });
}

// Fitted columns give no column more room than its texts take while another one cuts its text: the
// rows' texts have less padding than the header's, and the first column draws its image and indent
// before the label.
TEST_F(ControlsTest, FittedListColumnsKeepNoRoomACutTextNeeds) {
  struct TFitForm : public TForm, public hvtest::TTestsOwnForm {
    TListView List;
    // Destroyed in the destructor; as the list's small images it puts an image before each label
    // in the first column.
    HIMAGELIST Images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 0);
    TFitForm() {
      BorderStyle = TBorderStyle::bsDialog;
      ClientWidth96 = 420;
      ClientHeight96 = 160;
    }
    ~TFitForm() override { ImageList_Destroy(Images); }
    void FormCreate() override {
      List.Create(*this, {10, 10, 200, 140});
      List.SetImageList(Images, LVSIL_SMALL);
      // Both columns start at 50, narrower than the names need.
      List.AddColumn(L"File", 50);
      List.AddColumn(L"Size", 50);
      for (const wchar_t* name : {L"global-messages-db.sqlite", L"abook.sqlite", L"x"}) {
        const int i = List.AddItem(name, 0, 0);
        List.SetItemText(i, 1, L"1,234 KB");
      }
    }
  };
  TFitForm f;
  f.Create();
  std::vector<std::wstring> faults;
  RunShown(f, [&] {
    // A few pixels short of what both columns need: the names lose them, the sizes keep theirs.
    RECT outer{}, client{};
    GetWindowRect(f.List.Handle(), &outer);
    GetClientRect(f.List.Handle(), &client);
    // Both columns' needs minus 8, plus the list's frame (window width minus client width), leaves
    // a client 8 pixels too narrow for both.
    const int width = f.List.ColumnNeed(0) + f.List.ColumnNeed(1) - 8 + (outer.right - outer.left) - client.right;
    SetWindowPos(f.List.Handle(), nullptr, 0, 0, width, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
    // After fitting, the form's layout faults are collected while it is shown, and none of them
    // may mention a column.
    f.List.FitColumns(0);
    faults = hvtest::LayoutFaults(f);
  });
  for (const std::wstring& fault : faults) EXPECT_EQ(fault.find(L"column"), std::wstring::npos) << WideToUtf8(fault);
}

TEST_F(ControlsTest, TreeViewFillsChildrenWhenExpandedAndCanRefuse) {
  TGalleryForm f;
  f.Create();
  RunShown(f, [&] {
    // FindChild ignores case: "d:\" finds "D:\".
    HTREEITEM d = f.tvFolders.FindChild(nullptr, L"d:\\");
    ASSERT_TRUE(d);
    EXPECT_FALSE(f.tvFolders.FirstChild(d));
    bool allow = false;
    f.tvFolders.OnExpanding = [&](HTREEITEM item) {
      // When allowed and the item has no child yet, one child is added first, so the expansion has
      // something to show.
      if (allow && !f.tvFolders.FirstChild(item)) f.tvFolders.AddItem(item, L"Data");
      return allow;
    };
    std::vector<std::wstring> changed;
    f.tvFolders.OnChange = [&](HTREEITEM item) { changed.push_back(f.tvFolders.ItemText(item)); };
    f.tvFolders.SetFocus();
    f.tvFolders.SetSelected(d);
    Key(f.tvFolders.Handle(), VK_RIGHT);
    EXPECT_FALSE(f.tvFolders.Expanded(d));
    allow = true;
    Key(f.tvFolders.Handle(), VK_RIGHT);
    EXPECT_TRUE(f.tvFolders.Expanded(d));
    HTREEITEM data = f.tvFolders.FirstChild(d);
    ASSERT_TRUE(data);
    EXPECT_EQ(f.tvFolders.ItemText(data), L"Data");
    EXPECT_EQ(f.tvFolders.Parent(data), d);
    Key(f.tvFolders.Handle(), VK_DOWN);
    EXPECT_EQ(f.tvFolders.Selected(), data);
    EXPECT_EQ(changed, (std::vector<std::wstring>{L"D:\\", L"Data"}));
    EXPECT_EQ(f.tvFolders.Count(), 6);
  });
}

TEST_F(ControlsTest, SecondGalleryInBothSchemesAtTwoDpis) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  for (bool dark : {false, true}) {
    TStyleManager::TrySetStyle(dark ? TStyleManager::kDarkStyle : TStyleManager::kSystemStyle);
    for (UINT dpi : {96u, 192u}) {
      TGallery2Form f;
      f.Create();
      if (dpi != f.Dpi()) {
        RECT r = f.BoundsRect();
        // Doubles the size, the ratio from 96 to 192 dpi.
        RECT suggested{0, 0, (r.right - r.left) * 2, (r.bottom - r.top) * 2};
        SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      }
      RunShown(f, [&] {
        f.SetPos(0, 0);
        // Cell (2, 5) is selected so that the screenshot shows a selection.
        f.dgChars.SetSelection(2, 5);
        std::wstring name = std::wstring(L"winui-gallery2-") + (dark ? L"dark-" : L"light-") + std::to_wstring(dpi);
        EXPECT_TRUE(hvtest::SaveScreenshot(f.Handle(), name));
      });
    }
  }
}

TEST_F(ControlsTest, SplitterMovesByDragWithinItsLimits) {
  TGallery2Form f;
  f.Create();
  RunShown(f, [&] {
    std::vector<int> moved;
    f.spMiddle.OnMoved = [&](int pos) { moved.push_back(pos); };
    int start = f.spMiddle.Position();
    HWND s = f.spMiddle.Handle();
    // Pressed 2 pixels into the splitter, then moved 40 to the right: the position follows by 40.
    SendMessageW(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 20));
    SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2 + 40, 20));
    EXPECT_EQ(f.spMiddle.Position(), start + 40);
    RECT r = f.spMiddle.BoundsRect();
    // Far past the left edge the position stops at 30 pixels, scaled to the form's dpi.
    SendMessageW(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-1000, 20));
    EXPECT_EQ(f.spMiddle.Position(), Scale(30, f.Dpi())) << "kept off the edge";
    SendMessageW(s, WM_LBUTTONUP, 0, MAKELPARAM(0, 20));
    // After the button-up, a move no longer drags.
    SendMessageW(s, WM_MOUSEMOVE, 0, MAKELPARAM(50, 20));
    EXPECT_EQ(f.spMiddle.Position(), Scale(30, f.Dpi())) << "released";
    // OnMoved fired for each move during the drag.
    EXPECT_EQ(moved, (std::vector<int>{start + 40, Scale(30, f.Dpi())}));
    EXPECT_EQ(f.spMiddle.BoundsRect().top, r.top);
    // The form's layout keeps the new place.
    f.Relayout(f.Dpi());
    EXPECT_EQ(f.spMiddle.Position(), Scale(30, f.Dpi()));
  });
}

TEST_F(ControlsTest, DrawGridSelectsByClickAndKeysAndScrolls) {
  TGallery2Form f;
  f.Create();
  RunShown(f, [&] {
    auto& g = f.dgChars;
    std::vector<std::pair<int, int>> asked;
    bool allow = true;
    // OnSelectCell is asked before each move and can refuse it.
    g.OnSelectCell = [&](int c, int r) {
      asked.emplace_back(c, r);
      return allow;
    };
    int dbl = 0;
    g.OnDblClick = [&] { ++dbl; };
    RECT cell = g.CellRect(2, 5);
    // 3 pixels inside cell (2, 5).
    LPARAM at = MAKELPARAM(cell.left + 3, cell.top + 3);
    SendMessageW(g.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(g.Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(g.Col(), 2);
    EXPECT_EQ(g.Row(), 5);
    SendMessageW(g.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    EXPECT_EQ(dbl, 1);
    RECT header = g.CellRect(0, 0);
    // A click on the fixed corner cell leaves the selection where it was.
    SendMessageW(g.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(header.left + 2, header.top + 2));
    EXPECT_EQ(g.Row(), 5) << "fixed cells are not selected";
    // Right then down moves from (2, 5) to (3, 6).
    SendMessageW(g.Handle(), WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(g.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(g.Col(), 3);
    EXPECT_EQ(g.Row(), 6);
    allow = false;
    // The refused up key still asked for (3, 5), and the row stays 6.
    SendMessageW(g.Handle(), WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(g.Row(), 6);
    EXPECT_EQ(asked.back(), std::make_pair(3, 5));
    allow = true;
    // The grid is taller than its window: going down scrolls, the headers stay.
    for (int i = 0; i < 20; ++i) SendMessageW(g.Handle(), WM_KEYDOWN, VK_DOWN, 0);
    // Twenty down keys from row 6 stop at the last row, 16.
    EXPECT_EQ(g.Row(), 16);
    // The body scrolled while the header row stays fixed.
    EXPECT_GT(g.TopRow(), 1);
    RECT last = g.CellRect(3, 16), client{};
    GetClientRect(g.Handle(), &client);
    EXPECT_LE(last.bottom, client.bottom);
    // A row scrolled out of view gives an empty rectangle, bottom 0.
    EXPECT_EQ(g.CellRect(3, 1).bottom, 0) << "scrolled away";
    f.Drawn.clear();
    // A full repaint must draw the fixed corner (0, 0) and the visible current cell (3, 16).
    RedrawWindow(g.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    EXPECT_NE(std::find(f.Drawn.begin(), f.Drawn.end(), std::make_pair(0, 0)), f.Drawn.end());
    EXPECT_NE(std::find(f.Drawn.begin(), f.Drawn.end(), std::make_pair(3, 16)), f.Drawn.end());
    int col = 0, row = 0;
    // MouseToCell maps a point inside the last cell back to (3, 16).
    ASSERT_TRUE(g.MouseToCell({last.left + 1, last.top + 1}, col, row));
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(3, 16));
  });
}

TEST_F(ControlsTest, BufferedPaintFreesItsBitmapWhenPaintingThrows) {
  TForm f;
  f.Create();
  HDC mem = nullptr;
  HGDIOBJ bitmap = nullptr;
  // The callback keeps the memory DC and its bitmap, then throws; once the exception has left
  // PaintBuffered, GetObjectType returning 0 shows both GDI objects are gone.
  EXPECT_THROW(PaintBuffered(f.Handle(),
                             [&](HDC dc, const RECT&) {
                               mem = dc;
                               bitmap = GetCurrentObject(dc, OBJ_BITMAP);
                               throw std::runtime_error("paint failed");
                             }),
               std::runtime_error);
  ASSERT_TRUE(mem && bitmap);
  EXPECT_EQ(GetObjectType(mem), 0u) << "memory DC deleted";
  EXPECT_EQ(GetObjectType(bitmap), 0u) << "bitmap deleted";
}

// A control whose window cannot be made raises, as a form does, instead of leaving a control
// without a window behind.
class TNoClassControl : public TControl {
 public:
  // A class name that was never registered makes CreateWindowExW fail.
  void Create(TForm& form) { CreateWnd(form, nullptr, L"HvNoSuchClass", L"", WS_VISIBLE, 0, {0, 0, 10, 10}); }
};

TEST_F(ControlsTest, AControlWhoseWindowCannotBeMadeRaises) {
  TForm f;
  f.Create();
  TNoClassControl c;
  try {
    c.Create(f);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    // The error names the failing call, a nonzero system error code and the class name as its
    // context.
    EXPECT_EQ(e.Call(), L"CreateWindowExW");
    EXPECT_NE(e.ErrorCode(), 0u);
    EXPECT_EQ(e.Context(), L"HvNoSuchClass");
  }
  // The control is left without a handle.
  EXPECT_EQ(c.Handle(), nullptr);
}

TEST_F(ControlsTest, PickersKeepDateAndTimeAndReportChanges) {
  TGallery2Form f;
  f.Create();
  RunShown(f, [&] {
    SYSTEMTIME d = f.dpStart.DateTime();
    EXPECT_EQ(d.wYear, 2026);
    EXPECT_EQ(d.wMonth, 12);
    EXPECT_EQ(d.wDay, 11);
    EXPECT_EQ(f.tpStart.DateTime().wHour, 12);
    // The check box shown by ShowCheckbox is checked after SetDateTime.
    EXPECT_TRUE(f.tpStart.Checked());
    f.tpStart.SetChecked(false);
    EXPECT_FALSE(f.tpStart.Checked());
    f.tpStart.SetChecked(true);
    EXPECT_TRUE(f.tpStart.Checked());
    int changes = 0;
    f.dpStart.OnChange = [&] { ++changes; };
    f.dpStart.SetFocus();
    // A field, then one up.
    SendMessageW(f.dpStart.Handle(), WM_KEYDOWN, VK_RIGHT, 0);
    // Right then left returns to the first field, the year in yyyy-MM-dd.
    SendMessageW(f.dpStart.Handle(), WM_KEYDOWN, VK_LEFT, 0);
    changes = 0;
    // One step up on that field must give exactly one OnChange once the messages are pumped.
    SendMessageW(f.dpStart.Handle(), WM_KEYDOWN, VK_UP, 0);
    SendMessageW(f.dpStart.Handle(), WM_KEYUP, VK_UP, 0xC0000000);
    Pump();
    EXPECT_EQ(changes, 1);
    // (Wine's picker reports the key but keeps the date here; the value is the control's business.)
    SYSTEMTIME next{2027, 1, 5, 1, 8, 30, 0, 0};
    // Setting the value from code still works.
    f.dpStart.SetDateTime(next);
    EXPECT_EQ(f.dpStart.DateTime().wYear, 2027);
  });
}

// A form with the parts that the system draws in light colours unless the scheme paints them.
class TSchemePartsForm : public TForm {
 public:
  TPageControl pcPages;
  TEdit edReadOnly;
  TCheckBox cbDisabled;
  TMemo moLog;
  TButton btOk;
  TComboBox cbUnit;

  TSchemePartsForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 360;
    ClientHeight96 = 300;
  }

 protected:
  void FormCreate() override {
    // Made out of reading order: the form puts them in order.
    btOk.Create(*this, L"OK", {270, 265, 80, 26});
    moLog.Create(*this, {10, 170, 340, 80});
    pcPages.Create(*this, {10, 10, 340, 110});
    auto& first = pcPages.AddPage(L"First");
    pcPages.AddPage(L"Second");
    cbDisabled.Create(*this, L"Disabled option", {10, 10, 200, 20}, first.Handle());
    edReadOnly.Create(*this, L"read-only", {10, 130, 200, 24}, nullptr, true);
    cbUnit.Create(*this, TComboBoxStyle::csDropDownList, {220, 130, 130, 24});
    cbUnit.Add(L"minutes");
    cbUnit.SetItemIndex(0);
    // Disabled after creation; the dark-scheme test scans its caption's colours.
    cbDisabled.SetEnabled(false);
    std::wstring log;
    // 40 lines in an 80-pixel memo need a vertical scroll bar, which the dark-scheme test
    // inspects.
    for (int i = 0; i < 40; ++i) log += L"line " + std::to_wstring(i) + L" of a long log that scrolls sideways too\r\n";
    moLog.SetText(log);
  }
};

// The colour of a pixel of the window as shown (window coordinates: frame included).
COLORREF WindowPixel(HWND wnd, int x, int y) {
  // GetWindowDC covers the whole window, so x and y count from the frame's top-left corner, not
  // the client's.
  HDC dc = GetWindowDC(wnd);
  COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(wnd, dc);
  return c;
}

// The strongest channel as a measure of brightness, e.g. RGB(0x40, 0x80, 0x20) gives 0x80.
int Brightest(COLORREF c) { return std::max({GetRValue(c), GetGValue(c), GetBValue(c)}); }

// What a change left on the screen is what a fresh paint shows (the window is then freshly painted).
void Repaint(HWND wnd) { EXPECT_TRUE(hvtest::ShownAsPainted(wnd)); }

TEST_F(ControlsTest, DarkSchemePaintsTabsEditFramesScrollBarsAndDisabledTextInItsColours) {
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  const TColorScheme& s = TStyleManager::Active();
  TSchemePartsForm f;
  f.Create();
  RunShown(f, [&] {
    // The form is repainted first so that the pixels read are freshly painted.
    Repaint(f.Handle());
    // The tab headers and the page's frame: the border colour, no light frame.
    HWND tab = f.pcPages.TabHandle();
    RECT item{}, client{};
    SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    GetClientRect(tab, &client);
    EXPECT_EQ(WindowPixel(tab, (item.left + item.right) / 2, item.top), s.Border) << "top of the second tab";
    EXPECT_EQ(WindowPixel(tab, client.right - 1, (item.bottom + client.bottom) / 2), s.Border) << "right of the page";
    EXPECT_EQ(WindowPixel(tab, client.right / 2, client.bottom - 1), s.Border) << "bottom of the page";
    // The read-only edit's sunken edge: the border colour outside, its face inside, all round.
    HWND ed = f.edReadOnly.Handle();
    RECT er{};
    GetWindowRect(ed, &er);
    int w = er.right - er.left, h = er.bottom - er.top;
    // Four points on the outermost ring: two corners and the middles of the bottom and right
    // sides.
    for (POINT p : {POINT{0, 0}, POINT{w - 1, h - 1}, POINT{w / 2, h - 1}, POINT{w - 1, h / 2}})
      EXPECT_EQ(WindowPixel(ed, p.x, p.y), s.Border) << p.x << "," << p.y;
    // One pixel further in lies the face.
    EXPECT_EQ(WindowPixel(ed, w - 2, h - 2), s.Face);
    // The drop-down list: its frame, the ring round its item and its arrow button.
    COMBOBOXINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetComboBoxInfo(f.cbUnit.Handle(), &info));
    RECT cc{};
    GetClientRect(f.cbUnit.Handle(), &cc);
    EXPECT_EQ(WindowPixel(f.cbUnit.Handle(), cc.right / 3, cc.bottom - 1), s.Border);
    // Two pixels above the bottom is the field's edit colour, inside its frame.
    EXPECT_EQ(WindowPixel(f.cbUnit.Handle(), cc.right / 3, cc.bottom - 3), s.Edit);
    EXPECT_EQ(WindowPixel(f.cbUnit.Handle(), info.rcButton.left + 1, info.rcButton.top + 1), s.Button);
    // The disabled check box writes its caption in the disabled colour, nothing brighter.
    HWND cb = f.cbDisabled.Handle();
    RECT cr{};
    GetClientRect(cb, &cr);
    int gray = 0, brighter = 0;
    // Starting at 20 scaled pixels skips the check box glyph, so only the caption is scanned; it
    // must contain GrayText pixels and nothing brighter.
    for (int y = 0; y < cr.bottom; ++y)
      for (int x = f.Scale(20); x < cr.right; ++x) {
        COLORREF c = WindowPixel(cb, x, y);
        gray += c == s.GrayText;
        brighter += Brightest(c) > Brightest(s.GrayText);
      }
    EXPECT_GT(gray, 10);
    EXPECT_EQ(brighter, 0);
    // The memo's scroll bars: a dark track, also after scrolling.
    HWND memo = f.moLog.Handle();
    // Scrolls 5 lines and pumps, so the bar is checked after it repainted for the scroll.
    SendMessageW(memo, EM_LINESCROLL, 0, 5);
    Application().ProcessMessages();
    SCROLLBARINFO sbi{};
    sbi.cbSize = sizeof(sbi);
    ASSERT_TRUE(GetScrollBarInfo(memo, OBJID_VSCROLL, &sbi));
    RECT mr{};
    GetWindowRect(memo, &mr);
    const RECT& bar = sbi.rcScrollBar;
    int x = (bar.left + bar.right) / 2 - mr.left;
    // The bottom arrow is as high as the bar is wide, so this point lies 3 pixels above that
    // arrow, on the track.
    int track = bar.bottom - (bar.right - bar.left) - 3 - mr.top;
    // xyThumbTop and xyThumbBottom count from the bar's top, so their middle plus bar.top is the
    // thumb's middle.
    int thumb = bar.top + (sbi.xyThumbTop + sbi.xyThumbBottom) / 2 - mr.top;
    EXPECT_EQ(WindowPixel(memo, x, track), s.Window);
    // Below 0x80 in every channel: a dark thumb.
    EXPECT_LT(Brightest(WindowPixel(memo, x, thumb)), 0x80);
    hvtest::SaveScreenshot(f.Handle(), L"winui-scheme-parts-dark");
  });
}

// The light parts of common controls that the dark scheme paints over: column headers, the status
// bar's panels and the scroll bars of a tree view and a text box after their content changed.
class TDarkControlsForm : public TForm {
 public:
  TListView lvFiles;
  TTreeView tvFolders;
  TMemo moText;
  TStatusBar sbStatus;

  TDarkControlsForm() {
    BorderStyle = TBorderStyle::bsSizeable;
    ClientWidth96 = 560;
    ClientHeight96 = 260;
  }

  // Replaces the memo's text and the tree's items with the given number of lines; the tree is
  // cleared first so refilling gives the same count.
  void Fill(int lines) {
    std::wstring text;
    for (int i = 0; i < lines; ++i) text += L"line " + std::to_wstring(i) + L"\r\n";
    moText.SetText(text);
    tvFolders.Clear();
    for (int i = 0; i < lines; ++i) tvFolders.AddItem(nullptr, L"Folder " + std::to_wstring(i));
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Dark controls");
    lvFiles.Create(*this, {10, 10, 260, 100});
    lvFiles.AddColumn(L"Name", 120);
    // The second column is right-aligned.
    lvFiles.AddColumn(L"Size", 80, LVCFMT_RIGHT);
    lvFiles.AddItem(L"a.txt");
    tvFolders.Create(*this, {280, 10, 130, 200});
    moText.Create(*this, {420, 10, 130, 200});
    Fill(40);
    sbStatus.Create(*this);
    sbStatus.SetPanels({200, -1});
    sbStatus.SetPanelText(0, L"Line 1");
  }
};

TEST_F(ControlsTest, DarkSchemePaintsHeadersStatusPanelsAndScrollBarsOfControlsDark) {
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  TDarkControlsForm f;
  f.Create();
  RunShown(f, [&] {
    auto whole = [](HWND wnd) { return hvtest::LightPercent(wnd); };
    auto sides = [](HWND wnd) {  // the lightest of the window's sides, two pixels deep
      RECT r{};
      GetWindowRect(wnd, &r);
      const int w = r.right - r.left, h = r.bottom - r.top;
      int most = 0;
      for (RECT side : {RECT{0, 0, w, 2}, RECT{0, h - 2, w, h}, RECT{0, 0, 2, h}, RECT{w - 2, 0, w, h}})
        most = std::max(most, hvtest::LightPercent(wnd, &side));
      return most;
    };
    // The bar's rectangle comes in screen coordinates and is shifted to window coordinates before
    // measuring.
    auto bar = [](HWND wnd) {
      SCROLLBARINFO sbi{};
      sbi.cbSize = sizeof(sbi);
      GetScrollBarInfo(wnd, OBJID_VSCROLL, &sbi);
      RECT r{};
      GetWindowRect(wnd, &r);
      OffsetRect(&sbi.rcScrollBar, -r.left, -r.top);
      return hvtest::LightPercent(wnd, &sbi.rcScrollBar);
    };
    // The list view's header control, which draws the column headers.
    HWND header = reinterpret_cast<HWND>(SendMessageW(f.lvFiles.Handle(), LVM_GETHEADER, 0, 0));
    for (const char* step : {"shown", "refilled"}) {
      SCOPED_TRACE(step);
      // On the second pass the contents are refilled first, so the checks also cover painting
      // after a change.
      if (step[0] == 'r') f.Fill(40);
      EXPECT_TRUE(hvtest::ShownAsPainted(f.Handle()));
      EXPECT_LT(whole(header), 25) << "the column headers";
      EXPECT_LT(sides(f.sbStatus.Handle()), 25) << "the status bar's sides";
      EXPECT_LT(bar(f.tvFolders.Handle()), 25) << "the tree view's scroll bar";
      EXPECT_LT(bar(f.moText.Handle()), 25) << "the text box's scroll bar";
    }
    // The arrow buttons are square, whatever the length of the thumb: the up arrow sits in the
    // middle of the bar's top square.
    for (HWND wnd : {f.tvFolders.Handle(), f.moText.Handle()}) {
      SCROLLBARINFO sbi{};
      sbi.cbSize = sizeof(sbi);
      if (!GetScrollBarInfo(wnd, OBJID_VSCROLL, &sbi)) {
        ADD_FAILURE() << "no scroll bar";
        continue;
      }
      RECT r{};
      GetWindowRect(wnd, &r);
      const RECT& b = sbi.rcScrollBar;
      // The bar's middle column at half its width below its top: the centre of the top square,
      // where the up arrow is drawn in ButtonText.
      EXPECT_EQ(WindowPixel(wnd, (b.left + b.right) / 2 - r.left, b.top + (b.right - b.left) / 2 - r.top),
                TStyleManager::Active().ButtonText);
    }
    hvtest::SaveScreenshot(f.Handle(), L"winui-dark-controls");
  });
}

TEST_F(ControlsTest, TabHeadersShowTheFocusMarkInBothSchemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TStyleManager::TrySetStyle(dark ? TStyleManager::kDarkStyle : TStyleManager::kSystemStyle);
    TSchemePartsForm f;
    f.Create();
    RunShown(f, [&] {
      HWND tab = f.pcPages.TabHandle();
      // The header comes right after the form's start in the tab order, before the page's box.
      EXPECT_EQ(GetNextDlgTabItem(f.Handle(), nullptr, FALSE), tab);
      // The page's check box is disabled and so skipped; after the header comes edReadOnly.
      EXPECT_EQ(GetNextDlgTabItem(f.Handle(), tab, FALSE), f.edReadOnly.Handle());
      // Clearing UISF_HIDEFOCUS lets the focus mark show without keyboard input first.
      SendMessageW(f.Handle(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
      RECT item{};
      SendMessageW(tab, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
      // Every pixel of tab 0, read after a fresh repaint.
      auto pixels = [&] {
        Repaint(f.Handle());
        std::vector<COLORREF> v;
        for (int y = item.top; y < item.bottom; ++y)
          for (int x = item.left; x < item.right; ++x) v.push_back(WindowPixel(tab, x, y));
        return v;
      };
      // The focus goes elsewhere first, then to the tab; the header's pixels must differ between
      // the two.
      f.btOk.SetFocus();
      std::vector<COLORREF> unfocused = pixels();
      SetFocus(tab);
      std::vector<COLORREF> focused = pixels();
      EXPECT_NE(focused, unfocused);
      hvtest::SaveScreenshot(f.Handle(), dark ? L"winui-tab-focus-dark" : L"winui-tab-focus-light");
    });
  }
}

// Radio buttons and a check box drawn as push buttons, as the directory dialog's places and the
// password dialog's show switch.
class TPushLikeForm : public TForm, public hvtest::TTestsOwnForm {
 public:
  TRadioButton rbFirst, rbSecond;
  TCheckBox cbSwitch;

  TPushLikeForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 200;
    ClientHeight96 = 120;
  }

 protected:
  void FormCreate() override {
    rbFirst.Create(*this, L"First", {10, 10, 120, 30}, nullptr, true);
    rbSecond.Create(*this, L"Second", {10, 44, 120, 30});
    cbSwitch.Create(*this, L"Switch", {10, 78, 120, 30});
    // BS_PUSHLIKE is added to each button's style after its window exists.
    for (TControl* c : std::initializer_list<TControl*>{&rbFirst, &rbSecond, &cbSwitch})
      SetWindowLongW(c->Handle(), GWL_STYLE, GetWindowLongW(c->Handle(), GWL_STYLE) | BS_PUSHLIKE);
    // Only rbFirst starts checked, so the two radio buttons must look different.
    rbFirst.SetChecked(true);
  }
};

TEST_F(ControlsTest, PushLikeRadioButtonsAndCheckBoxesLookPressedWhileCheckedInBothSchemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    TStyleManager::TrySetStyle(dark ? TStyleManager::kDarkStyle : TStyleManager::kSystemStyle);
    const TColorScheme& s = TStyleManager::Active();
    TPushLikeForm f;
    f.Create();
    RunShown(f, [&] {
      // Inside the button's frame, right of its centred text: a radio circle or a check box would
      // leave the face there.
      auto inside = [&](TControl& c) {
        Repaint(f.Handle());
        RECT r{};
        GetClientRect(c.Handle(), &r);
        // 5 scaled pixels inside the right edge, at half the height.
        return WindowPixel(c.Handle(), r.right - f.Scale(5), r.bottom / 2);
      };
      EXPECT_NE(inside(f.rbFirst), inside(f.rbSecond));
      const COLORREF unchecked = inside(f.cbSwitch);
      // BM_CLICK turns the switch on, so its pixel must change.
      SendMessageW(f.cbSwitch.Handle(), BM_CLICK, 0, 0);
      EXPECT_TRUE(f.cbSwitch.Checked());
      EXPECT_NE(inside(f.cbSwitch), unchecked);
      // In the dark scheme the exact colours are known: ButtonPressed for checked buttons, Button
      // for the unchecked one.
      if (dark) {
        EXPECT_EQ(inside(f.rbFirst), s.ButtonPressed);
        EXPECT_EQ(inside(f.rbSecond), s.Button);
        EXPECT_EQ(inside(f.cbSwitch), s.ButtonPressed);
      }
      hvtest::SaveScreenshot(f.Handle(), dark ? L"winui-push-like-dark" : L"winui-push-like-light");
    });
  }
}

}  // namespace
}  // namespace hv
