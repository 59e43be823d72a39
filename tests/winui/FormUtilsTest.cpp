#include "winui/FormUtils.h"

#include <gtest/gtest.h>

#include <climits>

#include "winui/Dpi.h"

namespace hv {
namespace {

TEST(FormUtilsTest, AdjustToWorkAreaKeepsTheMargins) {
  const RECT work{0, 0, 1280, 984};
  struct Case {
    int Left, Top, Width, Height;
    UINT Dpi;
    int NewLeft, NewTop;
  } cases[] = {
      {780, 0, 500, 300, 96, 780, 0},           // inside, touching edges: not moved
      {980, 100, 500, 300, 96, 760, 100},       // right edge crossed: right - 520
      {980, 100, 500, 300, 144, 750, 100},      // margin 30 at 144 dpi
      {100, 685, 500, 300, 96, 100, 654},       // 1 px below the bottom: 30 px free
      {100, 685, 500, 300, 144, 100, 639},      // bottom margin 45 at 144 dpi
      {0, 0, 1400, 300, 96, 20, 0},             // wider than the work area: left margin
      {-10, -5, 500, 300, 96, 20, 20},          // left and top edges
      {100, 100, 500, 1200, 96, 100, 20},       // higher than the work area: top margin
      {40, 40, 1280, 984, 192, 0, 0},           // as large as the work area (a viewer at 192 dpi): its edges
      {500, 500, 1270, 970, 96, 10, 14},        // fits only without the margins: right and bottom edge
  };
  for (const auto& c : cases) {
    int left = c.Left, top = c.Top;
    AdjustToWorkAreaIn(left, top, c.Width, c.Height, work, c.Dpi);
    EXPECT_EQ(left, c.NewLeft) << c.Left << "," << c.Top << " @" << c.Dpi;
    EXPECT_EQ(top, c.NewTop) << c.Left << "," << c.Top << " @" << c.Dpi;
  }
}

// A size stored at one dpi restores to the same size at another: stored as at 96 dpi.
TEST(FormUtilsTest, StoredSizesMeanTheSameSizeAtEveryDpi) {
  struct Case {
    int Stored;
    UINT Dpi;
    int Pixels;
  } cases[] = {
      {407, 96, 407},    // written at 96 dpi: unchanged there
      {407, 144, 611},   // 610.5 rounds up
      {407, 192, 814},   // the directory pane that opened 417 px wide at 192 dpi
      {390, 120, 488},   // 487.5
      {0, 192, 200},     // below the least: the least
      {-5, 144, 200},
      {900, 192, 1280},  // above the most (the work area): the most
      {INT_MAX, 192, 1280},
      {INT_MIN, 192, 200},
  };
  for (const auto& c : cases) EXPECT_EQ(RestoredSize(c.Stored, c.Dpi, 200, 1280), c.Pixels) << c.Stored << " @" << c.Dpi;
  // Stored from pixels: a size that comes from a stored value gives that value back, so that
  // saving and restoring again never drifts.
  for (UINT dpi : {96u, 120u, 144u, 168u, 192u})
    for (int stored : {1, 200, 390, 407, 611, 1000}) {
      const int pixels = RestoredSize(stored, dpi, 0, INT_MAX);
      EXPECT_EQ(StoredSize(pixels, dpi), stored) << stored << " @" << dpi;
    }
  EXPECT_EQ(StoredSize(822, 192), 411);
  EXPECT_EQ(StoredSize(611, 144), 407);
}

TEST(FormUtilsTest, BitmapsScaleFrom120Percent) {
  EXPECT_FALSE(NeedsBitmapScaling(96, 96));
  EXPECT_FALSE(NeedsBitmapScaling(96, 110));
  EXPECT_TRUE(NeedsBitmapScaling(96, 115));
  EXPECT_TRUE(NeedsBitmapScaling(96, 144));
  EXPECT_FALSE(NeedsBitmapScaling(144, 96));
}

TEST(FormUtilsTest, ImageListsGrowFrom120Percent) {
  HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 2, 0);
  HICON icon = LoadIconW(nullptr, IDI_WARNING);
  ImageList_AddIcon(list, icon);
  ImageList_AddIcon(list, icon);
  int w = 0, h = 0;
  ScaleImageList(list, 96, 110);
  ImageList_GetIconSize(list, &w, &h);
  EXPECT_EQ(w, 16);
  ScaleImageList(list, 96, 192);
  ImageList_GetIconSize(list, &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(ImageList_GetImageCount(list), 2);
  ImageList_Destroy(list);
}

TEST(FormUtilsTest, TextExtents) {
  EXPECT_EQ(CountLines(L""), 1);
  EXPECT_EQ(CountLines(L"a\r\n"), 2);
  EXPECT_EQ(CountLines(L"a\r\nb\r\nc"), 3);
  EXPECT_EQ(CountLines(L"a\nb"), 1);
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  int wide = GetTextWidth(L"WWW", font);
  EXPECT_GT(wide, GetTextWidth(L"W", font));
  EXPECT_EQ(GetMaxLineWidthFont(L"W\r\nWWW", font), wide);
  EXPECT_EQ(GetMaxLineWidthFont(L"WWW\r\nW", font), wide);
  EXPECT_EQ(GetMaxLineWidthFont(L"", font), 0);
  EXPECT_EQ(GetMaxItemWidth({L"W", L"WWW"}, font), wide);
  EXPECT_EQ(GetMaxItemWidth({}, font), 0);
  SIZE one = GetTextSize(L"W", font), three = GetTextSize(L"W\r\nWWW\r\n", font);
  EXPECT_EQ(three.cx, wide);
  EXPECT_EQ(three.cy, 3 * one.cy);
}

}  // namespace
}  // namespace hv
