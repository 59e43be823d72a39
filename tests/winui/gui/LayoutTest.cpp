// The measured layout: the pure widening of design rectangles, and real forms whose texts are
// longer than their design.
#include <gtest/gtest.h>

#include "support/GuiTest.h"
#include "winui/ComCtrls.h"
#include "winui/FormUtils.h"
#include "winui/Forms.h"
#include "winui/Layout.h"

namespace hv {
namespace {

// One row for FitWidths: the nodes as designed, the width they lie in, the rectangles expected
// after fitting and the growth FitWidths must return. In each node the first number is -1 for a
// node on the form, or else the index of an earlier node that holds it; the page-control case
// shows this, with pages under node 0 and texts under nodes 1 and 2.
struct TFitCase {
  const char* Name;
  std::vector<TFitNode> Nodes;
  int RootWidth;
  std::vector<TRect96> Expected;
  int Growth;
};

// Compares field by field, so that a failure can print the actual rectangle beside the case name.
bool Same(const TRect96& a, const TRect96& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Width == b.Width && a.Height == b.Height;
}

// Each case widens the nodes whose need is larger than their width and pushes what lies to their
// right. In the second case the label is 60 wide but needs 90, so it grows by 30. The edit at 80
// moves to 110, and the list reaching across both widens from 170 to 200. The expected growth is
// that same 30, not the amount by which the list passes the root width of 190.
TEST(FitWidths, MakesRoomAsATableMakesAColumn) {
  const std::vector<TFitCase> cases = {
      {"texts that fit change nothing",
       {{-1, {10, 10, 80, 20}, 60}, {-1, {100, 10, 80, 20}, 0}},
       200,
       {{10, 10, 80, 20}, {100, 10, 80, 20}},
       0},
      {"a label pushes the edit of its row and widens the list below that reaches across",
       {{-1, {10, 10, 60, 20}, 90}, {-1, {80, 10, 100, 20}, 0}, {-1, {10, 40, 170, 100}, 0}},
       190,
       {{10, 10, 90, 20}, {110, 10, 100, 20}, {10, 40, 200, 100}},
       30},
      {"buttons of one column widen together",
       {{-1, {200, 10, 80, 25}, 120, true}, {-1, {200, 40, 80, 25}, 50, true}},
       300,
       {{200, 10, 120, 25}, {200, 40, 120, 25}},
       40},
      {"a button crossed by the line moves, the edit beside it takes the gap",
       {{-1, {10, 10, 190, 18}, 220},
        {-1, {10, 40, 160, 22}, 0},
        {-1, {175, 40, 30, 22}, 20, true}},
       220,
       {{10, 10, 220, 18}, {10, 40, 190, 22}, {205, 40, 30, 22}},
       30},
      {"a group box widens by what its children need, its neighbour moves",
       {{-1, {10, 10, 200, 100}, 40}, {0, {10, 20, 150, 20}, 190}, {-1, {220, 10, 80, 25}, 30, true}},
       310,
       {{10, 10, 240, 100}, {10, 20, 190, 20}, {260, 10, 80, 25}},
       40},
      {"pages of a page control grow to the widest need, not each other",
       {{-1, {10, 10, 300, 200}, 0},
        {0, {0, 0, 300, 200}, 0},
        {0, {0, 0, 300, 200}, 0},
        {1, {10, 10, 250, 20}, 270},
        {2, {10, 10, 250, 20}, 290},
        {2, {10, 40, 250, 20}, 260}},
       320,
       {{10, 10, 340, 200},
        {0, 0, 340, 200},
        {0, 0, 340, 200},
        {10, 10, 270, 20},
        {10, 10, 290, 20},
        {10, 40, 290, 20}},
       40},
      {"a control of zero width that needs room gets it",
       {{-1, {10, 10, 0, 20}, 25}},
       100,
       {{10, 10, 25, 20}},
       25},
  };
  for (const TFitCase& c : cases) {
    // Each case works on a copy, since FitWidths changes the nodes in place.
    std::vector<TFitNode> nodes = c.Nodes;
    const int growth = FitWidths(nodes, c.RootWidth);
    EXPECT_EQ(growth, c.Growth) << c.Name;
    for (size_t i = 0; i < nodes.size(); ++i) {
      const TRect96& r = nodes[i].Rect;
      // The message prints the rectangle found, because Same alone says only that it differs.
      EXPECT_TRUE(Same(r, c.Expected[i])) << c.Name << ": node " << i << " is {" << r.Left << ", " << r.Top << ", "
                                          << r.Width << ", " << r.Height << "}";
    }
  }
}

// Each column gets its need when the width allows, and what is left goes to the Fill column. When
// width is short, the small needs are met first. With needs 300, 60, 150, 110 and 400 pixels, 60
// and 110 are met, and the remaining 230 is split 115 and 115 between the two largest. At 401 the
// odd pixel goes to the first of them, giving 116. At 100 every column gets 25, and a Fill index
// past the end leaves 30 of 80 unassigned.
TEST(FitColumnWidths, NoColumnIsCutWhileAnotherHasRoom) {
  struct Case {
    const char* Name;
    std::vector<int> Needs;
    int Width;
    size_t Fill;
    std::vector<int> Expected;
  } cases[] = {
      {"room over goes to the fill column", {120, 60, 100, 110}, 500, 0, {230, 60, 100, 110}},
      {"the fill column need not be the first", {120, 60, 100, 110}, 500, 2, {120, 60, 210, 110}},
      {"exactly enough", {120, 60, 100, 110}, 390, 0, {120, 60, 100, 110}},
      // Short: the small needs are met, the two largest share the rest (a long name, a long type).
      {"short of room", {300, 60, 150, 110}, 400, 0, {115, 60, 115, 110}},
      {"an odd pixel is not lost", {300, 60, 150, 110}, 401, 0, {116, 60, 115, 110}},
      {"so short that every column is cut", {300, 60, 150, 110}, 100, 0, {25, 25, 25, 25}},
      {"no room", {50, 50}, 0, 0, {0, 0}},
      {"a fill column that does not exist takes nothing", {50}, 80, 3, {50}},
      {"no columns", {}, 100, 0, {}},
  };
  for (const Case& c : cases) {
    const std::vector<int> w = FitColumnWidths(c.Needs, c.Width, c.Fill);
    EXPECT_EQ(w, c.Expected) << c.Name;
  }
}

// A form designed for short texts, given long ones.
class TLongTextForm : public TForm {
 public:
  // Design rectangles in FormCreate are at 96 dpi. The label is 50 wide and the edit starts at 64,
  // so a longer label must push the edit and the browse button to the right.
  TLabel laName;
  TEdit edName;
  TButton bbBrowse;
  TGroupBox gbOptions;
  TCheckBox cbOption;
  TButton bbOk;
  // FormCreate reads these texts, so a test must set them before Create. The defaults are short
  // enough to keep the design.
  std::wstring LabelText = L"Name:", OptionText = L"Option", OkText = L"OK", BoxText = L"Options";

  TLongTextForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 300;
    ClientHeight96 = 140;
  }

 protected:
  void FormCreate() override {
    laName.Create(*this, LabelText, {10, 12, 50, 16});
    edName.Create(*this, L"", {64, 10, 190, 22});
    bbBrowse.Create(*this, L"...", {258, 10, 30, 22});
    gbOptions.Create(*this, BoxText, {10, 40, 200, 60});
    // The check box is made inside the group box, so its rectangle is relative to the box, and the
    // box must already exist for its handle.
    cbOption.Create(*this, OptionText, {10, 20, 120, 20}, gbOptions.Handle());
    bbOk.Create(*this, OkText, {220, 105, 70, 25});
  }
};

// Returns a child's rectangle in its parent's client coordinates. MapWindowPoints treats the RECT
// as two points and maps both from the screen.
RECT ChildRect(HWND child) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// True only when the rectangles share some area. IntersectRect returns FALSE for an empty
// intersection, so rectangles that merely touch do not count.
bool Overlap(const RECT& a, const RECT& b) {
  RECT i{};
  return IntersectRect(&i, &a, &b) != FALSE;
}

class LayoutTest : public hvtest::GuiTest {};

TEST_F(LayoutTest, LongTextsWidenTheirControlsAndTheFormAtEveryDpi) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  TLongTextForm f;
  f.LabelText = L"A much longer name label:";
  f.OptionText = L"An option whose text is far longer than its box";
  f.OkText = L"Accept every change";
  f.Create();
  // A dpi the form already has is checked as it is. Each other dpi is reached by sending
  // WM_DPICHANGED as the system would, with an 800 by 600 suggested window rectangle.
  for (UINT dpi : {96u, 144u, 192u}) {
    if (dpi != f.Dpi()) {
      RECT suggested{0, 0, 800, 600};
      SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }
    for (TControl* c : {static_cast<TControl*>(&f.laName), static_cast<TControl*>(&f.cbOption),
                        static_cast<TControl*>(&f.bbOk), static_cast<TControl*>(&f.gbOptions)}) {
      RECT r{};
      // A client rectangle starts at 0, so right is the control's inner width, which must hold
      // NeededWidth at this dpi.
      GetClientRect(c->Handle(), &r);
      // The text is narrowed one character at a time, only for the failure message.
      EXPECT_GE(r.right, c->NeededWidth()) << "dpi " << dpi << ": " << std::string(c->Text().begin(), c->Text().end());
    }
    EXPECT_FALSE(Overlap(ChildRect(f.laName.Handle()), ChildRect(f.edName.Handle()))) << dpi;
    EXPECT_FALSE(Overlap(ChildRect(f.edName.Handle()), ChildRect(f.bbBrowse.Handle()))) << dpi;
    EXPECT_FALSE(Overlap(ChildRect(f.gbOptions.Handle()), ChildRect(f.bbOk.Handle()))) << dpi;
    const RECT ok = ChildRect(f.bbOk.Handle());
    // ok is in the form's client coordinates, so after widening its right edge must stay within
    // the form's client width.
    EXPECT_LE(ok.right, f.ClientSize().cx) << dpi;
    RECT box{};
    GetClientRect(f.gbOptions.Handle(), &box);
    // The check box rectangle and the box's client rectangle are both in box coordinates, so this
    // checks that the box widened enough to hold its child.
    EXPECT_LE(ChildRect(f.cbOption.Handle()).right, box.right) << dpi;
  }
}

TEST_F(LayoutTest, AGroupBoxHoldsItsCaptionInTheFontItIsPaintedWith) {
  hvtest::KeepTestDpi() = true;
  TLongTextForm f;
  f.BoxText = L"Use a secure data connection for every message";
  f.Create();
  for (UINT dpi : {96u, 192u}) {
    if (dpi != f.Dpi()) {
      RECT suggested{0, 0, 800, 600};
      SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    }
    // The caption starts 8 pixels (at 96 dpi) in and needs as much again before the frame's right edge.
    RECT box{};
    GetClientRect(f.gbOptions.Handle(), &box);
    // 16 at 96 dpi is the 8 before the caption plus the 8 after it. Scale makes that 32 at 192
    // dpi, and the text is measured in the form's font at the same dpi.
    EXPECT_GE(box.right, GetTextWidth(f.BoxText, f.Font()) + f.Scale(16)) << "dpi " << dpi;
  }
}

// The form stays at the fixture's dpi, and Scale maps the design numbers to it. With the default
// short texts, the form stays 300 wide and the edit keeps its left of 64 and its width of 190.
TEST_F(LayoutTest, ShortTextsKeepTheDesign) {
  TLongTextForm f;
  f.Create();
  EXPECT_EQ(f.ClientSize().cx, f.Scale(300));
  const RECT r = ChildRect(f.edName.Handle());
  EXPECT_EQ(r.left, f.Scale(64));
  EXPECT_EQ(r.right - r.left, f.Scale(190));
}

}  // namespace
}  // namespace hv
