// Layout rules and small computations of the dialogs, as tables.
#include <gtest/gtest.h>

#include <algorithm>

#include "dialogs/InputString.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"

namespace hv {
namespace {

// Feeds table cases to the dialogs' pure layout and text functions and compares the pixel or text
// results with values worked out from each dialog's constants, so no window is needed.
// SelectDialogLayout gets the most cases: the button grid, the width set by the text and by DPI,
// and the wrapping of long text through a Measure callback, for which WordsMeasure supplies a
// predictable text. The rest cover password and edit dialog sizes, the password strength bar and
// the placeholder tokens.
TEST(SelectDialogLayoutTest, RowsOfThreeWithTheLastRowAlignedRight) {
  struct Case {
    int Buttons;
    std::vector<std::pair<int, int>> Cells;  // (row, column) of each button
  } cases[] = {
      {4, {{0, 0}, {0, 1}, {0, 2}, {1, 2}}},  // Run, Edit, Remove, Cancel
      {3, {{0, 0}, {0, 1}, {0, 2}}},
      {2, {{0, 1}, {0, 2}}},
      {1, {{0, 2}}},
      {5, {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}}},
  };
  for (const auto& c : cases) {
    TSelectLayoutIn in;
    in.ButtonCount = c.Buttons;
    in.TextWidth = 200;
    in.FontHeight = 13;
    TSelectLayout l = SelectDialogLayout(in);
    EXPECT_EQ(l.Buttons.size(), static_cast<size_t>(c.Buttons));
    if (l.Buttons.size() != static_cast<size_t>(c.Buttons)) continue;
    // At 96 dpi a button is 105 wide, and the row pitch is 930 / 26 = 35 in integer arithmetic.
    const int w = 105, pitch = 31 * 30 / 26;  // button height 13 * 24 / 10 = 31
    EXPECT_EQ(l.ClientWidth, 70 + 3 * w);
    // The left edge of column 0 is 385 minus three buttons and four gaps of 5, which is 50. Two
    // buttons therefore sit in columns 1 and 2, at 160 and 270.
    int x0 = l.ClientWidth - 3 * w - 4 * 5;
    // Measuring from the first button keeps the test independent of the height of the text above.
    int top0 = l.Buttons[0].top - c.Cells[0].first * pitch;
    for (size_t i = 0; i < l.Buttons.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.Buttons << " buttons, #" << i);
      EXPECT_EQ(l.Buttons[i].left, x0 + c.Cells[i].second * (w + 5));
      EXPECT_EQ(l.Buttons[i].top, top0 + c.Cells[i].first * pitch);
      EXPECT_EQ(l.Buttons[i].right - l.Buttons[i].left, w);
    }
    int rows = c.Cells.back().first + 1;
    EXPECT_EQ(l.ClientHeight, top0 + (rows - 1) * pitch + pitch + 5);
  }
}

TEST(SelectDialogLayoutTest, TextWidensTheWindowAndScales) {
  struct Case {
    int TextWidth;
    bool Bold;
    UINT Dpi;
    int ButtonWidth96, ClientWidth;
  } cases[] = {
      {200, false, 96, 0, 385},          // fits: B = 70 + 3 * 105
      {325, false, 96, 0, 385},          // 325 < 385 - 50 - 10
      {400, false, 96, 0, 460},          // L + width + G
      {320, true, 96, 0, 460},           // bold: 5/4 of 320 = 400
      {200, false, 192, 0, 770},         // all scaled
      {100, false, 96, 150, 70 + 450},   // own button width
  };
  // The text adds 60 in all, so 400 gives 460, and 325 exactly meets the 385 of the button row; a
  // ButtonWidth96 of 0 keeps the default 105.
  for (const auto& c : cases) {
    TSelectLayoutIn in;
    in.ButtonCount = 2;
    in.TextWidth = c.TextWidth;
    in.Bold = c.Bold;
    in.Dpi = c.Dpi;
    in.ButtonWidth96 = c.ButtonWidth96;
    in.FontHeight = 13;
    in.Option = true;
    TSelectLayout l = SelectDialogLayout(in);
    EXPECT_EQ(l.ClientWidth, c.ClientWidth) << c.TextWidth << " " << c.Dpi;
    EXPECT_GE(l.Option.top, l.Text.bottom);
    EXPECT_GT(l.Buttons[0].top, l.Option.bottom);
  }
}

// A text of words 50 pixels wide with 10 between them, wrapped as the screen wraps it; 13 pixels a line.
SIZE WordsMeasure(int words, int width) {
  // Wraps greedily: the first word opens a line, each further word adds 60 while it fits, and a
  // width of 0 or less never wraps. 16 words give one line of 950 unwrapped, two lines of 590 at
  // 640, and four lines (5, 5, 5 and 1 words) of 290 at 325.
  int widest = 0, lines = 0, current = -1;
  for (int i = 0; i < words; ++i) {
    if (current >= 0 && (width <= 0 || current + 60 <= width)) {
      current += 60;
    } else {
      ++lines;
      current = 50;
    }
    widest = std::max(widest, current);
  }
  return {widest, lines * 13};
}

TEST(SelectDialogLayoutTest, ALongTextWrapsAsInAMessageBox) {
  struct Case {
    const char* Name;
    int WorkArea, Words;
    int Wrap, Lines, ClientWidth;
  } cases[] = {
      {"wider than half the work area: wrapped there", 1280, 16, 640, 2, 50 + 590 + 10},
      {"a wide work area keeps the line", 2560, 16, 0, 1, 50 + 950 + 10},
      {"a narrow work area wraps at the button row", 400, 16, 325, 4, 385},
      {"a short text stays as it is", 1280, 3, 0, 1, 385},
  };
  for (const Case& c : cases) {
    TSelectLayoutIn in;
    in.ButtonCount = 3;
    in.FontHeight = 13;
    in.Option = true;
    // TextWidth is the unwrapped width, 950 for 16 words; Measure lets the layout measure again at
    // the width it chooses.
    in.TextWidth = WordsMeasure(c.Words, 0).cx;
    in.WorkAreaWidth = c.WorkArea;
    in.Measure = [&](int width) { return WordsMeasure(c.Words, width); };
    const TSelectLayout l = SelectDialogLayout(in);
    // A WrapWidth of 0 means unwrapped. At 1280, half the area is 640, narrower than 950, so the
    // text wraps there; 2560 leaves room for 950; at 400, half is below the button row, so the
    // wrap falls at 385 - 60 = 325.
    EXPECT_EQ(l.WrapWidth, c.Wrap) << c.Name;
    EXPECT_EQ(l.ClientWidth, c.ClientWidth) << c.Name;
    // Room for every line (15 pixels each with the spacing) and for the widest of them.
    EXPECT_EQ(l.Text.bottom - l.Text.top, c.Lines * 15 + 10) << c.Name;
    EXPECT_GE(l.Text.right - l.Text.left, WordsMeasure(c.Words, c.Wrap).cx) << c.Name;
    EXPECT_GE(l.Option.top, l.Text.bottom) << c.Name;
  }
}

TEST(PasswordDialogLayoutTest, PromptLinesAndWidth) {
  struct Case {
    int PromptWidth, Lines, FontHeight;
    UINT Dpi;
    bool Encryption;
    int PromptHeight, TopHeight, ClientWidth, ClientHeight;
  } cases[] = {
      // b = 2: lines x (font + b) + 2b; the top 2b more.
      {100, 1, 13, 96, false, 19, 23, 380, 23 + 58 + 43},
      {100, 3, 13, 96, false, 49, 53, 380, 53 + 58 + 43},
      {500, 1, 13, 96, false, 19, 23, 520, 23 + 58 + 43},  // widened: prompt + twice the left margin
      {100, 1, 13, 96, true, 19, 23, 380, 23 + 58 + 43 + 52},
      {100, 2, 26, 192, false, 68, 76, 760, 76 + 116 + 86},
  };
  for (const auto& c : cases) {
    // The minimum width is 380 scaled by Dpi. Traced: at 192 dpi b is 4, so two lines of font 26
    // give 2 * 30 + 8 = 68 and the top 76; a 500 prompt widens the dialog to 500 + 2 * 10.
    TPasswordLayoutIn in{c.PromptWidth, c.Lines, c.FontHeight, c.Dpi, MulDiv(380, static_cast<int>(c.Dpi), 96),
                         c.Encryption};
    TPasswordLayout l = PasswordDialogLayout(in);
    EXPECT_EQ(l.PromptHeight, c.PromptHeight);
    EXPECT_EQ(l.TopHeight, c.TopHeight);
    EXPECT_EQ(l.ClientWidth, c.ClientWidth);
    EXPECT_EQ(l.ClientHeight, c.ClientHeight);
  }
}

TEST(NewPwdDialogLayoutTest, RepeatFieldAndShowButton) {
  struct Case {
    bool Confirm, Show;
    UINT Dpi;
    int PwdWidth, ClientHeight;
  } cases[] = {
      {true, false, 96, 466, 141}, {false, false, 96, 466, 97}, {true, true, 96, 435, 141},
      {false, true, 192, 932 - 62, 194},
  };
  for (const auto& c : cases) {
    // Confirm adds 44 to the height at 96 dpi, and the show button takes 31 from the password
    // field's width, 62 at 192 dpi.
    TNewPwdLayout l = NewPwdDialogLayout(c.Confirm, c.Show, c.Dpi);
    EXPECT_EQ(l.PwdWidth, c.PwdWidth);
    EXPECT_EQ(l.ClientHeight, c.ClientHeight);
  }
}

TEST(PasswordBarValueTest, ZeroBelowTheMinimumLength) {
  // Seven characters against a minimum of 8 give 0; a minimum of 0 leaves a long enough password's
  // value unchanged, an empty one scores 0 and "abc" scores 1.
  EXPECT_EQ(PasswordBarValue(L"Abcdef1", 8), 0);
  EXPECT_EQ(PasswordBarValue(L"Abc!def1", 8), PasswordBarValue(L"Abc!def1", 0));
  EXPECT_GT(PasswordBarValue(L"Abc!def1", 8), 0);
  EXPECT_EQ(PasswordBarValue(L"abc", 0), 1);
  EXPECT_EQ(PasswordBarValue(L"", 0), 0);
}

TEST(EditDialogWidthTest, TextWidensUpToTheLimits) {
  EXPECT_EQ(InputStringClientWidth(100, 96, 301), 301);
  EXPECT_EQ(InputStringClientWidth(281, 96, 301), 301);
  // Above the minimum, the width is the text plus 20 scaled by Dpi: 400 gives 420 at 96 dpi, while
  // at 192 dpi 400 + 40 stays below 602.
  EXPECT_EQ(InputStringClientWidth(400, 96, 301), 420);
  EXPECT_EQ(InputStringClientWidth(400, 192, 602), 602);
  EXPECT_EQ(InputStringClientWidth(800, 192, 602), 840);
  EXPECT_EQ(MemoDialogClientWidth(301, 200, 1280), 301);
  EXPECT_EQ(MemoDialogClientWidth(301, 400, 1280), 440);
  EXPECT_EQ(MemoDialogClientWidth(301, 2000, 1280), 640);  // never wider than half the work area
}

TEST(PlaceholderTokenTest, ItemsGiveTheirTokens) {
  struct Case {
    int Page, Item, Modulus;
    std::wstring Token;
  } cases[] = {
      {phDateTime, 0, 2, L"%date%"},      {phDateTime, 11, 2, L"%year%"},     {phDateTime, 12, 2, L""},
      {phTime, 3, 7, L"%d#7%"},           {phTime, 4, 4, L"%w#4%"},           {phTime, 7, 100, L"%v#100%"},
      {phTime, 11, 2, L"%mode%"},         {phTime, 12, 2, L""},               {phPath, 0, 2, L"%hvpath%"},
      {phPath, 9, 2, L""},                {phSystem, 8, 2, L"%programdata%"}, {phMail, 6, 2, L"%status%"},
      {phPreExec, 0, 2, L""},             {phPreExec, 1, 2, L"%taskname%"},   {phPreExec, 8, 2, L"%password%"},
      {phPostExec, 10, 2, L"%status%"},   {phBuLog, 9, 2, L"%volume%"},       {phOtherLog, 6, 2, L"%computername%"},
      {phPortable, 0, 2, L"%device%"},    {phPortable, 12, 2, L"%year%"},     {phPortable, 13, 2, L""},
  };
  // Cyclic tokens carry the modulus after #, as in %d#7%. An item past a page's list, or item 0 of
  // phPreExec, gives an empty token.
  for (const auto& c : cases)
    EXPECT_EQ(PlaceholderToken(c.Page, c.Item, c.Modulus), c.Token) << c.Page << "/" << c.Item;
}

TEST(PlaceholderTokenTest, EveryCyclicItemHasItsOwnMaximum) {
  const int expected[] = {0, 0, 0, 366, 53, 12, 99, 999, 0, 0, 0, 0, 0};
  // Only items 3 to 7 have a maximum; all others, including -1 and 99, give 0.
  for (int item = 0; item < 13; ++item) EXPECT_EQ(CycleMaximum(item), expected[item]) << item;
  EXPECT_EQ(CycleMaximum(-1), 0);
  EXPECT_EQ(CycleMaximum(99), 0);
}

}  // namespace
}  // namespace hv
