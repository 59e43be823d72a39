// The option dialog driven through ShowSelectDialog.
#include <algorithm>

#include "dialogs/SelectDlg.h"
#include "support/GuiTest.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

using namespace hvtest;
// An empty fixture that groups the option dialog tests under GuiTest.
class SelectDlgTest : public GuiTest {};

// A snapshot taken while the dialog shows, because the form is gone once ShowSelectDialog returns.
struct TSeen {
  std::vector<std::wstring> Captions;
  std::vector<RECT> Rects;
  std::wstring Focused;
  bool OptionVisible = false, OptionTicked = false;
  std::wstring Caption;
};

TSeen Look(TSelectDialog& d) {
  TSeen s;
  s.Caption = d.Caption();
  // The buttons in order: the given texts first, then the added Cancel.
  for (auto& b : d.Buttons) {
    s.Captions.push_back(b->Text());
    s.Rects.push_back(b->BoundsRect());
    if (b->Focused()) s.Focused = b->Text();
  }
  s.OptionVisible = d.cbOption.Visible();
  s.OptionTicked = d.cbOption.Checked();
  return s;
}

TEST_F(SelectDlgTest, GridOfButtonsAndTheirIndexes) {
  TSeen seen;
  OnShown<TSelectDialog>([&](TSelectDialog& d) {
    seen = Look(d);
    Shot(d, L"dialogs-select");
    Shot(d, L"dialogs-select-dark", true);
    d.Buttons[1]->Click();
  });
  // The title is empty, so the caption comes from the confirmation type ("Confirm"). Index 1 is
  // "Edit".
  int r = ShowSelectDialog(L"", L"What shall happen with the scheduled task \"Nightly\"?", TMsgDlgType::mtConfirmation,
                           false, {L"Run", L"Edit", L"Remove"}, L"", 0, 0, L"");
  EXPECT_EQ(r, 1);
  EXPECT_EQ(seen.Caption, DGetText(L"dialogs", L"Confirm"));
  EXPECT_EQ(seen.Captions, (std::vector<std::wstring>{L"Run", L"Edit", L"Remove", DGetText(L"dialogs", L"Cancel")}));  // given texts stay as given
  ASSERT_EQ(seen.Rects.size(), 4u);
  // Three buttons share one row, and Cancel starts a second row under the third.
  EXPECT_EQ(seen.Rects[3].left, seen.Rects[2].left);  // "Cancel" under "Remove"
  EXPECT_GT(seen.Rects[3].top, seen.Rects[2].bottom - 1);
  EXPECT_EQ(seen.Rects[0].top, seen.Rects[2].top);
  EXPECT_FALSE(seen.OptionVisible);
  EXPECT_EQ(seen.Focused, L"Run");
}

TEST_F(SelectDlgTest, PreselectionFocusesAndTicks) {
  for (bool untick : {false, true}) {
    TSeen seen;
    OnShown<TSelectDialog>([&](TSelectDialog& d) {
      seen = Look(d);
      if (untick) SendMessageW(d.cbOption.Handle(), BM_CLICK, 0, 0);
      d.Buttons[1]->Click();
    });
    // Clicking index 1 returns 257 while the option stays ticked, and 1 once it is unticked.
    int r = ShowSelectDialog(L"Restore", L"The profile folder is not empty.", TMsgDlgType::mtWarning, true,
                             {L"Other directory", L"Continue"}, L"Delete the old files first", 0, 257, L"");
    EXPECT_TRUE(seen.OptionVisible);
    EXPECT_TRUE(seen.OptionTicked);
    EXPECT_EQ(seen.Caption, L"Restore");
    EXPECT_EQ(r, untick ? 1 : 257);
  }
}

TEST_F(SelectDlgTest, CancelAndTheSingleButton) {
  TSeen seen;
  OnShown<TSelectDialog>([&](TSelectDialog& d) {
    seen = Look(d);
    // Escape gives -1. With a preselection of -1, focus lands on Cancel.
    PostKey(d.Buttons[0]->Handle(), VK_ESCAPE);
  });
  EXPECT_EQ(ShowSelectDialog(L"", L"Close Thunderbird first.", TMsgDlgType::mtInformation, false, {L"Continue"},
                             L"Do not ask again", 0, -1, L""),
            -1);
  EXPECT_EQ(seen.Focused, DGetText(L"dialogs", L"Cancel"));
  EXPECT_FALSE(seen.OptionTicked);  // a negative preselection ticks nothing

  OnShown<TSelectDialog>([&](TSelectDialog& d) {
    seen = Look(d);
    d.Buttons[0]->Click();
  });
  // With no choices given, the last argument "Close" becomes the only button, and clicking it
  // returns 0.
  EXPECT_EQ(ShowSelectDialog(L"", L"Done.", TMsgDlgType::mtCustom, false, {}, L"", 0, 0, L"Close"), 0);
  EXPECT_EQ(seen.Captions, std::vector<std::wstring>{L"Close"});
}

TEST_F(SelectDlgTest, ALongMessageWrapsWithinHalfTheWorkArea) {
  std::wstring text = L"Restoring mail data to \"C:\\Users\\someone\\AppData\\Roaming\\Mail\\Profiles\\x1.default\" "
                      L"will overwrite all existing mails of profile \"default\"!";
  // Doubled so that the message must wrap.
  text += L" " + text;
  RECT client{}, label{}, work{};
  int textHeight = 0, buttonRow = 0;
  OnShown<TSelectDialog>([&](TSelectDialog& d) {
    GetClientRect(d.Handle(), &client);
    // The row of three button places with its margins, which at a high dpi on a small screen may
    // ask for more than half the work area.
    const RECT button = d.Buttons[0]->BoundsRect();
    buttonRow = 3 * (button.right - button.left) + d.Scale(70);
    label = d.stCaption.BoundsRect();
    work = WorkAreaAt({0, 0});
    // The height the text needs at the label's width. The label must be at least as tall, or lines
    // are cut.
    textHeight = GetWrappedTextSize(text, d.Font(), label.right - label.left).cy;
    Shot(d, L"dialogs-select-long");
    d.Buttons[0]->Click();
  });
  EXPECT_EQ(ShowSelectDialog(L"", text, TMsgDlgType::mtWarning, false, {L"Other directory", L"Continue"},
                             L"Clear mail profile completely prior to restoring", 0, 0, L""),
            0);
  // The text's left margin and the gap after it besides half the work area, unless the buttons need more.
  EXPECT_LE(client.right, std::max<long>((work.right - work.left) / 2 + label.left + label.left / 5, buttonRow));
  EXPECT_GE(label.bottom - label.top, textHeight);
}

}  // namespace
}  // namespace hv
