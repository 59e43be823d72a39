// History lists, progress geometry and number texts: the parts that need no window.
#include <gtest/gtest.h>

#include "base/settings/IniFileUtils.h"
#include "dialogs/HListBox.h"
#include "dialogs/NumberEd.h"
#include "dialogs/Prgrss.h"
#include "support/TestSupport.h"

namespace hv {
namespace {

using Lines = std::vector<std::wstring>;

// Exercises logic that needs no window: THistoryList's newest-first, case-insensitive,
// length-limited list, its mirroring into another list and its INI round trip; the progress bar's
// rectangle and nudge counting; and the texts of TNumberEdit and TRangeEdit. Added builds a
// history from texts in order and returns its lines.
Lines Added(std::initializer_list<const wchar_t*> texts, int maxLen = THistoryList::kDefaultMaxLen) {
  THistoryList h;
  h.SetMaxLen(maxLen);
  for (auto t : texts) h.AddString(t);
  return h.Strings();
}

TEST(HistoryListTest, NewestFirstWithoutRegardToCaseAndAtMostMaxLen) {
  // A repeat that differs only in case moves to the front with its newest spelling, and empty
  // strings are not added.
  EXPECT_EQ(Added({L"a", L"b", L"A"}), (Lines{L"A", L"b"}));
  EXPECT_EQ(Added({L"a", L"", L"b"}), (Lines{L"b", L"a"}));
  EXPECT_EQ(Added({L"1", L"2", L"3", L"4"}, 3), (Lines{L"4", L"3", L"2"}));
  THistoryList h;
  for (auto t : {L"x", L"y", L"z"}) h.AddString(t);
  // After these out-of-range lengths MaxLen is the default; shrinking to 2 then drops the oldest
  // line.
  h.SetMaxLen(0);
  h.SetMaxLen(101);
  EXPECT_EQ(h.MaxLen(), THistoryList::kDefaultMaxLen);
  h.SetMaxLen(2);
  EXPECT_EQ(h.Strings(), (Lines{L"z", L"y"}));
  h.RemString(L"Z");
  EXPECT_EQ(h.Strings(), (Lines{L"y"}));
  h.AssignList({L"1", L"2", L"3"});
  EXPECT_EQ(h.Strings(), (Lines{L"1", L"2"}));
}

TEST(HistoryListTest, MirrorsItselfAfterTheOwnLinesOfAnotherList) {
  Lines other{L"own"};
  THistoryList h;
  // The history's lines follow the other list's own lines, newest first; clearing or detaching
  // removes them again.
  h.SetStrList(&other);
  h.AddString(L"a");
  h.AddString(L"b");
  EXPECT_EQ(other, (Lines{L"own", L"b", L"a"}));
  h.ClearAll();
  EXPECT_EQ(other, (Lines{L"own"}));
  h.AddString(L"c");
  h.SetStrList(nullptr);
  EXPECT_EQ(other, (Lines{L"own"}));
}

TEST(HistoryListTest, RoundTripsThroughAnIniSectionByteExact) {
  hvtest::TempDir dir;
  const std::wstring file = dir / L"hist.ini";
  const std::wstring text =
      L"[Config]\r\nKey=1\r\n[Subjects]\r\nHistory0=Backup \u00e4\u20ac done\r\nHistory1=?\r\n"
      L"History2=second\r\n[Other]\r\nx=y\r\n";
  ASSERT_TRUE(hvtest::WriteBytes(file, hvtest::Utf16LE(text)));
  THistoryList h;
  h.LoadFromIni(file, L"Subjects");
  // The stored "?" reads as a single space, and saving without erasing writes the file back byte
  // for byte, other sections included.
  EXPECT_EQ(h.Strings(), (Lines{L"Backup \u00e4\u20ac done", L" ", L"second"}));
  h.SaveToIni(file, L"Subjects", false);
  EXPECT_EQ(hvtest::ReadBytes(file), hvtest::Utf16LE(text));
  EXPECT_EQ(h[1], L" ") << "saving leaves the list as it is";

  // Erasing drops the keys of a longer history; gaps and duplicates are skipped on reading.
  THistoryList shorter;
  shorter.AddString(L"only");
  // Erasing first removes the History1 and History2 left from the longer list; FF FE is the
  // UTF-16LE byte order mark.
  shorter.SaveToIni(file, L"Subjects", true);
  TMemIniFile ini(file);
  EXPECT_EQ(ini.ReadSection(L"Subjects"), (Lines{L"History0"}));
  EXPECT_EQ(ini.Encoding(), TIniEncoding::ieUtf16LE);
  EXPECT_EQ(hvtest::ReadBytes(file).substr(0, 2), "\xFF\xFE");

  ASSERT_TRUE(hvtest::WriteBytes(
      file, hvtest::Utf16LE(L"[H]\r\nHistory0=a\r\nHistory1=\r\nHistory2=A\r\nHistory4=e\r\nHistory20=late\r\n")));
  h.SetMaxLen(5);
  // The empty History1 is skipped, and so is History2, a case-insensitive repeat of a. The missing
  // History3 does not stop the reading, and History20 is not read with a length of 5.
  h.LoadFromIni(file, L"H");
  EXPECT_EQ(h.Strings(), (Lines{L"a", L"e"}));
}

TEST(HistoryListTest, ANewFileIsWrittenAsUtf16) {
  hvtest::TempDir dir;
  THistoryList h;
  h.AddString(L"x");
  h.SaveToIni(dir / L"new.ini", L"S", true);
  EXPECT_EQ(hvtest::ReadBytes(dir / L"new.ini"), hvtest::Utf16LE(L"[S]\r\nHistory0=x\r\n"));
}

TEST(ProgressTest, BarGeometry) {
  TNewProgressBar bar;
  bar.SetPosition(40);
  // An inset of two pixels on every side leaves 147 by 7 inside 151 by 11, and the bar fills 147 *
  // 40 / 100 = 58.8, rounded to 59.
  RECT r = bar.BarRect(151, 11);
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right - r.left, 59);  // 147 * 40 / 100, rounded
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.bottom, 9);
  r = bar.BarRect(151, 3);  // inset 0 on a thin bar
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 3);
  // An empty range shows no bar (no division by zero); positions outside the range are clamped.
  bar.SetMax(0);
  r = bar.BarRect(151, 11);
  EXPECT_EQ(r.right - r.left, 0);
  bar.SetMax(100);
  bar.SetPosition(250);
  r = bar.BarRect(151, 11);
  // The position 250 clamps to 100, so the bar ends at 2 + 147 = 149.
  EXPECT_EQ(r.right, 149);
}

TEST(ProgressTest, NudgeStepsAfterMoreThanIntervalNudges) {
  TCustomProgress p;
  int steps = 0;
  p.OnIncrement = [&] { ++steps; };
  p.Nudge();
  EXPECT_EQ(steps, 0) << "only in psNudge";
  p.SetProgressStatus(TProgressStatus::psNudge);
  for (int i = 0; i < 10; ++i) p.Nudge();
  EXPECT_EQ(steps, 0);
  p.Nudge();
  EXPECT_EQ(steps, 1);
  EXPECT_EQ(p.Current(), 2);
  EXPECT_FALSE(p.TimerRunning());
}

TEST(NumberEditTest, TextsOfTheModes) {
  struct Case {
    TNumMode Mode;
    int Bits;
    bool Bytes, Prefix;
    int64_t Value;
    const wchar_t* Text;
  } cases[] = {
      {TNumMode::nmDecimal, 32, false, true, -42, L"-42"},
      {TNumMode::nmHex, 16, true, true, 0x1234, L"$12_$34"},
      {TNumMode::nmHex, 32, false, true, 0xBEEF, L"$0000BEEF"},  // 8 digits for 32 bits
      {TNumMode::nmHex, 32, false, false, 255, L"000000FF"},
      {TNumMode::nmOctal, 32, false, true, 8, L"%00000000010"},  // 11 digits
      {TNumMode::nmZeroDec, 32, false, true, 7, L"0000000007"},  // 10 digits
      {TNumMode::nmBin, 8, false, true, 5, L"!00000101"},
  };
  for (const auto& c : cases) {
    TNumberEdit e;
    e.SetNumMode(c.Mode);
    e.SetBits(c.Bits);
    e.SetBytes(c.Bytes);
    e.SetPrefix(c.Prefix);
    // Bytes splits hex into one prefixed pair per byte, joined by _; without Prefix the digits
    // stand alone.
    EXPECT_EQ(e.ValueText(c.Value), c.Text);
  }
  TNumberEdit e;
  e.SetBits(0);
  // A width of 0 is replaced by 32.
  EXPECT_EQ(e.Bits(), 32);
}

TEST(NumberEditTest, RangeErrorTexts) {
  TRangeEdit e;
  e.SetMinValue(1);
  e.SetMaxValue(99);
  EXPECT_EQ(e.RangeErrorText(), L"Range check error (1 .. 99)");
  e.SetNumMode(TNumMode::nmHex);
  // In hex mode the bounds are shown with the $ prefix, so 99 appears as $63.
  EXPECT_EQ(e.RangeErrorText(), L"Range check error ($1 .. $63)");
}

}  // namespace
}  // namespace hv
