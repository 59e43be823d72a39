/*
 * Tests the history helpers that keep recent entries at the top of a string list, store them in an
 * INI section as numbered keys, and fill a combo box from them. FakeCombo implements IHistoryCombo
 * with plain fields, recording the items, the selected index and the style it is given, so the
 * combo tests check what the helpers set without a window. The INI tests write files into a
 * temporary folder and read them back through TMemIniFile to check both content and encoding.
 */
#include "base/settings/ListUtils.h"

#include <gtest/gtest.h>

#include "base/settings/IniFileUtils.h"
#include "support/TestSupport.h"

using namespace hv;
using hvtest::ReadBytes;
using hvtest::TempDir;
using hvtest::WriteBytes;

namespace {

class FakeCombo : public IHistoryCombo {
 public:
  TStringList Items() const override { return FItems; }
  void SetItems(const TStringList& items) override { FItems = items; }
  int DropDownCount() const override { return Count; }
  void SetItemIndex(int index) override { ItemIndex = index; }
  bool IsDropDownList() const override { return DropDownList; }
  void SetDropDownStyle(bool dropDown) override { DropDown = dropDown; }

  TStringList FItems;
  // What DropDownCount reports; the helpers are expected to keep at most this many items, 3 here.
  int Count = 3;
  // Stays -1 until a helper selects an item.
  int ItemIndex = -1;
  // When true, AddToHistoryCombo is expected to leave the style alone.
  bool DropDownList = false;
  bool DropDown = false;
};

}  // namespace

TEST(HistoryList, AddMovesAndDrops) {
  TStringList list = {L"a", L"b", L"c", L"ABC"};
  // ABC matches abc without regard to case, so it is removed and the new spelling put first.
  AddToHistoryList(list, L"abc", 50);
  EXPECT_EQ(list, (TStringList{L"abc", L"a", L"b", L"c"})) << "moved to the top, newest spelling";
  // An empty entry is ignored.
  AddToHistoryList(list, L"", 50);
  EXPECT_EQ(list.size(), 4u);
  // A matches a, which is removed, so the list keeps four items.
  AddToHistoryList(list, L"A", 50);
  EXPECT_EQ(list, (TStringList{L"A", L"abc", L"b", L"c"}));

  TStringList full;
  for (int i = 0; i < 50; ++i) full.push_back(L"x" + std::to_wstring(i));
  // AddToHistory uses a limit of 50: new goes in front and the last item, x49, drops off.
  AddToHistory(full, L"new");
  EXPECT_EQ(full.size(), 50u);
  EXPECT_EQ(full.front(), L"new");
  EXPECT_EQ(full.back(), L"x48");
  AddToHistoryList(full, L"newer", 3);
  EXPECT_EQ(full.size(), 50u) << "only one item is dropped";
}

TEST(HistoryIni, LoadSkipsGapsEmptiesAndRepeats) {
  TempDir tmp;
  const std::wstring file = tmp / L"h.ini";
  ASSERT_TRUE(WriteBytes(file, hvtest::Utf16LE(L"[MailTo]\r\nAddress0=a@x\r\nAddress2=#b# c\r\nAddress3=A@X\r\n"
                                         L"Address4=\r\nAddress5=d\r\n[Empty]\r\n")));
  TStringList list = {L"keep"};
  LoadHistory(file, L"Missing", L"", list, false);
  EXPECT_EQ(list, TStringList{L"keep"}) << "missing section: list unchanged";
  // With true, # signs in values become quotes; the missing Address1 is skipped rather than ending
  // the read, and so are the empty Address4 and A@X, a repeat of a@x in other case.
  LoadHistory(file, L"MailTo", L"Address", list, true);
  EXPECT_EQ(list, (TStringList{L"a@x", L"\"b\" c", L"d"}));
  // With a limit of 3 and no conversion, only a@x and #b# c remain, the # signs kept.
  LoadHistoryFile(file, L"MailTo", L"Address", list, 3, false);
  EXPECT_EQ(list, (TStringList{L"a@x", L"#b# c"}));
  // An existing but empty section clears the list.
  LoadHistory(file, L"Empty", L"", list, false);
  EXPECT_TRUE(list.empty());
}

TEST(HistoryIni, SaveEraseSwapAndEncoding) {
  TempDir tmp;
  const std::wstring file = tmp / L"Harvane.ini";
  // Starts as UTF-16LE with ten History keys in Subjects and a Config section after it.
  std::wstring text = L"[Unicode]\r\nEncoding=UTF-16LE\r\n[Subjects]\r\n";
  for (int i = 0; i < 10; ++i) text += L"History" + std::to_wstring(i) + L"=old" + std::to_wstring(i) + L"\r\n";
  text += L"[Config]\r\nProtDir=C:\\Logs\r\n";
  ASSERT_TRUE(WriteBytes(file, hvtest::Utf16LE(text)));

  // erase true removes the ten old keys first; the last true turns quotes into # signs when
  // storing, as History0 shows.
  SaveHistory(file, L"Subjects", L"", true, {L"\"a\" b", L"Grüße", L"x"}, true);
  const std::string bytes = ReadBytes(file);
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE") << "stays UTF-16LE with its byte-order mark";
  TMemIniFile ini(file);
  EXPECT_EQ(ini.Encoding(), TIniEncoding::ieUtf16LE);
  EXPECT_EQ(ini.ReadSection(L"Subjects").size(), 3u) << "erased first";
  EXPECT_EQ(ini.ReadString(L"Subjects", L"History0", L""), L"#a# b");
  EXPECT_EQ(ini.ReadString(L"Config", L"ProtDir", L""), L"C:\\Logs") << "other sections kept";

  TStringList back;
  // Loading with conversion gives back the quotes and the non-ASCII text unchanged.
  LoadHistory(file, L"Subjects", L"", back, true);
  EXPECT_EQ(back, (TStringList{L"\"a\" b", L"Grüße", L"x"}));

  // Without erase, a longer earlier history keeps its tail.
  SaveHistoryFile(file, L"Subjects", L"", false, {L"n"}, 50, false);
  // n overwrote History0 only, so History1 and History2 from the save before remain.
  EXPECT_EQ(TMemIniFile(file).ReadSection(L"Subjects").size(), 3u);

  // A new file and an ANSI file become UTF-16LE.
  SaveHistory(tmp / L"new.ini", L"S", L"", true, {L"Grüße"}, false);
  EXPECT_EQ(ReadBytes(tmp / L"new.ini").substr(0, 2), "\xFF\xFE");
  // An ANSI file without a byte-order mark; saving another section must keep S while writing the
  // file back as UTF-16LE.
  ASSERT_TRUE(WriteBytes(tmp / L"ansi.ini", "[S]\r\nHistory0=a\r\n"));
  SaveHistory(tmp / L"ansi.ini", L"T", L"", true, {L"b"}, false);
  TMemIniFile ansi(tmp / L"ansi.ini");
  EXPECT_EQ(ansi.Encoding(), TIniEncoding::ieUtf16LE);
  EXPECT_EQ(ansi.ReadString(L"S", L"History0", L""), L"a");
}

TEST(HistoryIni, SaveToUnwritableFolderRaises) {
  // A folder that cannot be written makes the save throw EWriteError.
  EXPECT_THROW(SaveHistory(L"Q:\\missing\\x.ini", L"S", L"", true, {L"a"}, false), EWriteError);
}

TEST(HistoryCombo, LoadSaveAdd) {
  TempDir tmp;
  const std::wstring file = tmp / L"c.ini";
  FakeCombo combo;
  combo.FItems = {L"1", L"2", L"3", L"4", L"5"};
  // Five items and a drop-down count of 3: three keys are written.
  SaveHistoryCombo(file, L"Srv", true, combo, -1, false);
  EXPECT_EQ(TMemIniFile(file).ReadSection(L"Srv").size(), 3u) << "at most the drop-down count";

  FakeCombo loaded;
  // Loading selects the first item and, with several items, switches to the drop-down style.
  LoadHistoryCombo(file, L"Srv", loaded, -1, false);
  EXPECT_EQ(loaded.FItems, (TStringList{L"1", L"2", L"3"}));
  EXPECT_EQ(loaded.ItemIndex, 0);
  EXPECT_TRUE(loaded.DropDown);

  FakeCombo single;
  AddToHistoryCombo(single, L"only");
  EXPECT_EQ(single.ItemIndex, 0);
  EXPECT_FALSE(single.DropDown) << "one item: simple style";
  // In a full combo, new goes first and the oldest item, 3, drops off to keep within the count of
  // 3.
  AddToHistoryCombo(loaded, L"new");
  EXPECT_EQ(loaded.FItems, (TStringList{L"new", L"1", L"2"}));

  FakeCombo list;
  // With DropDownList set, the style must stay untouched even once two items make a list.
  list.DropDownList = true;
  AddToHistoryCombo(list, L"a");
  AddToHistoryCombo(list, L"b");
  EXPECT_FALSE(list.DropDown) << "a drop-down list keeps its style";
}
