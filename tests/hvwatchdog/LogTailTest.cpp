#include "hvwatchdog/LogTail.h"

#include <gtest/gtest.h>

namespace {

using namespace hv;

// The box as a string, with what each batch cost it.
struct TRecordedView : ILogView {
  std::wstring Text;
  size_t Edits = 0, Touched = 0;  // edits and characters moved by edits since the last Reset
  size_t Shown = 0;               // times the box was drawn since the last Reset
  bool Updating = false;
  void Edited(size_t chars) {
    ++Edits;
    Touched += chars;
    if (!Updating) ++Shown;
  }
  void DeleteHead(size_t chars) override {
    ASSERT_LE(chars, Text.size());
    Text.erase(0, chars);
    Edited(chars);
  }
  void Append(const std::wstring& text) override {
    Text += text;
    Edited(text.size());
  }
  void SetText(const std::wstring& text) override {
    Text = text;
    Edited(text.size());
  }
  void BeginUpdate() override {
    ASSERT_FALSE(Updating);
    Updating = true;
  }
  void EndUpdate() override {
    ASSERT_TRUE(Updating);
    Updating = false;
    ++Shown;
  }
  void Reset() { Edits = Touched = Shown = 0; }
};

std::wstring LineNo(size_t i) {
  std::wstring s = std::to_wstring(i);
  return L"   => 01: C:\\Data\\file" + std::wstring(8 - s.size(), L'0') + s + L".txt => D:\\Backup\\ (job.buj)";
}

std::wstring Joined(size_t from, size_t to) {
  std::wstring s;
  for (size_t i = from; i < to; ++i) s += (i > from ? L"\r\n" : L"") + LineNo(i);
  return s;
}

// Far more lines than the bound in batches of a run's size: the box holds the newest lines in
// order and nothing else, and a batch costs the same after 1,000 lines as after 200,000.
TEST(TLogTail, KeepsTheNewestLinesAtTheSameCostPerBatch) {
  constexpr size_t kMax = 500, kBatch = 37;
  TRecordedView view;
  TLogTail tail(view, kMax);
  size_t logged = 0;
  auto batch = [&] {
    view.Reset();
    for (size_t i = 0; i < kBatch; ++i) tail.Add(LineNo(logged++));
    tail.Flush();
    return std::pair{view.Edits, view.Touched};
  };
  while (logged < 1000) batch();
  const auto early = batch();
  EXPECT_EQ(view.Text, Joined(logged - kMax, logged));
  while (logged < 200000) batch();
  const auto late = batch();
  EXPECT_EQ(view.Text, Joined(logged - kMax, logged));
  EXPECT_EQ(tail.Lines(), kMax);
  EXPECT_EQ(early, late);
  EXPECT_EQ(late.first, 2u);  // the oldest lines out, the batch in
  EXPECT_EQ(view.Shown, 1u);   // and the box drawn once
}

TEST(TLogTail, BatchesTable) {
  struct {
    const char* why;
    std::vector<size_t> batches;  // lines per flush
    size_t lines;                 // lines in the box at the end
    size_t lastEdits;
  } cases[] = {
      {"the first batch sets the text", {3}, 3, 1},
      {"a batch within the bound appends", {3, 4}, 7, 1},
      {"a batch that fills the box exactly removes nothing", {6, 4}, 10, 1},
      {"a batch beyond the bound pushes the oldest out", {8, 5}, 10, 2},
      {"a batch larger than the bound replaces the box with its newest lines", {4, 25}, 10, 1},
      {"an empty flush changes nothing", {4, 0}, 4, 0},
  };
  for (const auto& c : cases) {
    TRecordedView view;
    TLogTail tail(view, 10);
    size_t logged = 0;
    for (size_t n : c.batches) {
      view.Reset();
      for (size_t i = 0; i < n; ++i) tail.Add(LineNo(logged++));
      tail.Flush();
    }
    EXPECT_EQ(view.Text, Joined(logged - c.lines, logged)) << c.why;
    EXPECT_EQ(tail.Lines(), c.lines) << c.why;
    EXPECT_EQ(view.Edits, c.lastEdits) << c.why;
  }
}

// A line with a break of its own (a copy and its error) goes as one; clearing starts afresh.
TEST(TLogTail, MultiLineEntriesAndClear) {
  TRecordedView view;
  TLogTail tail(view, 2);
  tail.Add(L"a");
  tail.Add(L"   => 01: x\r\n  *** error");
  tail.Flush();
  tail.Add(L"c");
  tail.Flush();
  EXPECT_EQ(view.Text, L"   => 01: x\r\n  *** error\r\nc");
  tail.Add(L"queued");
  tail.Clear();
  EXPECT_EQ(view.Text, L"");
  EXPECT_FALSE(tail.Queued());
  tail.Add(L"d");
  tail.Flush();
  EXPECT_EQ(view.Text, L"d");
}

}  // namespace
