#include "hvwatchdog/TextFilter.h"

#include <gtest/gtest.h>

#include <list>
#include <stdexcept>

#include <boost/iterator/iterator_adaptor.hpp>
#include <boost/regex.hpp>

#include "hvwatchdog/ShowFilter.h"

namespace {

using namespace hv;

TEST(MatchesMask, Table) {
  struct {
    const wchar_t* text;
    const wchar_t* mask;
    bool match;
  } cases[] = {
      {L"a.TXT", L"*.txt", true},       {L"a.txt.bak", L"*.txt", false}, {L"abc", L"a?c", true},
      {L"ac", L"a?c", false},           {L"b1", L"[a-c]1", true},        {L"d1", L"[!a-c]1", true},
      {L"B1", L"[a-c]1", true},         {L"x", L"*", true},              {L"", L"*", true},
      {L"readme.", L"*.", true},        {L"aXbXc", L"a*b*c", true},      {L"aXbXd", L"a*b*c", false},
      {L"Ä.doc", L"ä*", true},
  };
  for (const auto& c : cases) EXPECT_EQ(MatchesMask(c.text, c.mask), c.match) << c.text << L" " << c.mask;
  EXPECT_THROW(MatchesMask(L"x", L"[abc"), EFilterError);
}

TEST(TMatchList, SortedCaseInsensitiveWithoutDuplicates) {
  TMatchList l;
  EXPECT_TRUE(l.Add(L"b.txt"));
  EXPECT_TRUE(l.Add(L"A.txt"));
  EXPECT_FALSE(l.Add(L"B.TXT"));
  EXPECT_TRUE(l.Add(L"sub\\c.txt"));
  EXPECT_EQ(l.CommaText(), L"A.txt,b.txt,sub\\c.txt");
  EXPECT_TRUE(l.Contains(L"a.TXT"));
  EXPECT_TRUE(l.Remove(L"B.txt"));
  EXPECT_FALSE(l.Remove(L"B.txt"));
  l.SetCommaText(L"zip, Gz,,gz ,7z");
  EXPECT_EQ(l.CommaText(), L"7z,Gz,zip");
}

TEST(TTextFilter, MaskListsOfFileFilters) {
  TTextFilter f(true, true);
  f.SetMode(TFilterMode::fmInclude);
  f.SetFilter(L"*.txt|*.doc");
  EXPECT_TRUE(f.MatchesFilter(L"a.TXT"));
  EXPECT_FALSE(f.MatchesFilter(L"a.pdf"));

  f.SetFilter(L"+*.txt|!a*");
  EXPECT_TRUE(f.MatchesFilter(L"b.txt"));
  EXPECT_FALSE(f.MatchesFilter(L"a.txt"));

  f.SetFilter(L"*.");
  EXPECT_TRUE(f.MatchesFilter(L"readme"));
  EXPECT_FALSE(f.MatchesFilter(L"readme.md"));

  f.SetFilter(L"abc");
  EXPECT_EQ(f.Filter(), L"abc.*");
  f.SetFilter(L"*");
  EXPECT_EQ(f.Filter(), L"*.*");

  try {
    f.SetFilter(L"[ab");
    FAIL() << "no error";
  } catch (const EFilterError& e) {
    EXPECT_EQ(e.Message(), L"Illegal mask!");
  }
  EXPECT_EQ(f.Filter(), L"*");

  f.SetMode(TFilterMode::fmOff);
  EXPECT_TRUE(f.MatchesFilter(L"anything"));
}

TEST(TTextFilter, RegularExpressions) {
  TTextFilter f(true, true);
  f.SetRegular(true);
  f.SetMode(TFilterMode::fmExclude);
  f.SetFilter(L"\\.tmp$");
  EXPECT_FALSE(f.MatchesFilter(L"x.TMP"));
  EXPECT_TRUE(f.MatchesFilter(L"x.txt"));
  try {
    f.SetFilter(L"(abc");
    FAIL() << "no error";
  } catch (const EFilterError& e) {
    EXPECT_EQ(e.Message(), L"Illegal regular expression!");
  }
  EXPECT_EQ(f.Filter(), L".");
  f.SetFilter(L"");
  EXPECT_EQ(f.Filter(), L".");
  // Perl syntax: lazy quantifiers, classes and look-ahead.
  f.SetMode(TFilterMode::fmInclude);
  f.SetFilter(L"^(?!~)\\w+?\\d{2}\\.docx?$");
  EXPECT_TRUE(f.MatchesFilter(L"Report12.DOC"));
  EXPECT_FALSE(f.MatchesFilter(L"~Report12.doc"));
}

enum class TDecision { No, Yes, GivesUp };

std::string DecisionText(TDecision d) { return d == TDecision::Yes ? "yes" : d == TDecision::No ? "no" : "gives up"; }

// The filter's decision on a name in include mode, asked with either undecided value: a name it
// gives up on gets that value.
TDecision Decide(const TTextFilter& f, const std::wstring& name) {
  const bool ifUndecided = f.MatchesFilter(name, true);
  if (ifUndecided != f.MatchesFilter(name, false)) return TDecision::GivesUp;
  return ifUndecided ? TDecision::Yes : TDecision::No;
}

// A list's iterator that counts the characters Boost reads through it.
class TReadCounter : public boost::iterator_adaptor<TReadCounter, std::list<wchar_t>::const_iterator> {
 public:
  TReadCounter() = default;
  TReadCounter(std::list<wchar_t>::const_iterator it, int64_t* reads) : iterator_adaptor_(it), FReads(reads) {}

 private:
  friend class boost::iterator_core_access;
  const wchar_t& dereference() const {
    // A search that fails through an assertion escapes Boost's own bound and would run for ever.
    if (++*FReads > kUnboundedReads) throw std::runtime_error("runs for ever");
    return *base_reference();
  }
  int64_t* FReads = nullptr;

 public:
  static constexpr int64_t kUnboundedReads = 20 * kRegexStepLimit;
};

struct TUnbounded {
  TDecision Decision;  // GivesUp: it does not finish
  int64_t Reads;
};

// The same search without a bound of ours: over a bidirectional range Boost allows its maximum of
// states.
TUnbounded Unbounded(const std::wstring& expr, const std::wstring& name) {
  const boost::wregex re(expr, boost::regex_constants::perl | boost::regex_constants::icase);
  const std::list<wchar_t> chars(name.begin(), name.end());
  int64_t reads = 0;
  try {
    const bool found = boost::regex_search(TReadCounter(chars.begin(), &reads), TReadCounter(chars.end(), &reads), re);
    return {found ? TDecision::Yes : TDecision::No, reads};
  } catch (const std::runtime_error&) {
    return {TDecision::GivesUp, reads};
  }
}

std::wstring Words(size_t count, const std::wstring& end) {
  std::wstring s;
  for (size_t i = 0; i < count; ++i) s += (i ? L" " : L"") + std::wstring(L"word") + std::to_wstring(i % 10);
  return s + end;
}

// Patterns of every kind against realistic names, each pattern's names through one filter in the
// order given: every row is compared with the unbounded search, also after the pattern has given up
// on an earlier name; a name marked "gives up" needs more than the bound (most backtrack without
// end) and the filter admits it.
TEST(TTextFilter, SearchesDecideAsWithoutBoundAndAGiveUpDecidesOnlyItsName) {
  const std::wstring longDoc = std::wstring(L"Quarterly report of the northern region ") + std::wstring(206, L'x') + L" v12.docx";
  ASSERT_EQ(longDoc.size(), 255u);
  const std::wstring longTmp = std::wstring(251, L'y') + L".tmp";
  const std::wstring aaa = std::wstring(40, L'a') + L"!";
  struct TRow {
    std::wstring name;
    TDecision want;
  };
  struct TPattern {
    const wchar_t* expr;
    std::vector<TRow> rows;
  };
  using enum TDecision;
  const TPattern patterns[] = {
      // Ordinary.
      {L"\\.tmp$", {{L"a.tmp", Yes}, {L"a.tmp.txt", No}, {longTmp, Yes}, {longDoc, No}}},
      {L"^~\\$|\\.(bak|old)$", {{L"~$Report.docx", Yes}, {L"Report.docx.BAK", Yes}, {longDoc, No}}},
      {L"^IMG_\\d{8}_\\d{6}\\.jpe?g$", {{L"IMG_20240312_101500.jpg", Yes}, {L"IMG_2024031_101500.jpg", No}}},
      {L"(a|b|c|d)*x+y", {{longTmp, No}, {L"abcdxxy.txt", Yes}}},
      {L".*foo.*bar", {{longDoc, No}, {L"foo and bar.txt", Yes}}},
      // Nested quantifiers: at most a few dozen word characters before the end decide.
      {L"(\\w+\\s?)+\\.tmp$",
       {{L"Budget.tmp", Yes}, {L"Budget draft 2.tmp", Yes}, {L"Budget.txt", No}, {L"Budget draft 2.txt", No},
        {L"Final budget 2024.txt", No}, {L"Budgets drafts 223.txt", No}, {L"Budgets 2024 drafts.txt", No},
        {Words(12, L".txt"), GivesUp},
        // Ordinary names right after a give-up, some needing tens of thousands of reads, between
        // names that need more than the bound: each search gets the whole bound.
        {L"Budget draft 2.txt", No}, {L"Meeting notes.docx", No}, {L"Invoice 2024 03.pdf", No},
        {L"IMG_20240312_101500.jpg", GivesUp}, {L"Meeting notes.docx", No}, {L"backup_2024_03_12.zip", GivesUp},
        {L"Invoice 2024 03.pdf", No}, {L"Notes.txt", No}, {Words(40, L".tmp"), Yes}, {longTmp, Yes},
        {L"Budget draft 2.txt", No}}},
      {L"(a+)+$", {{L"aaa!", No}, {aaa, GivesUp}, {L"banana", Yes}, {L"aa!x", No}}},
      {L"^(\\w+\\s?)*$", {{L"Budget draft 2", Yes}, {Words(12, L"!.txt"), GivesUp}, {L"x!", No}, {L"plain", Yes}}},
      // Backreferences.
      {L"(\\w+)\\.\\1", {{L"abc.ABC", Yes}, {L"notes.txt.TXT", Yes}, {L"abc.abd", No}, {longDoc, No}}},
      {L"^(\\w)\\w*\\1\\.txt$", {{L"anna.txt", Yes}, {L"anne.txt", No}, {std::wstring(250, L'q') + L".txt", Yes}}},
      {L"^((\\w)\\2)+$", {{L"aabbcc", Yes}, {L"aabbc", No}}},
      // Lookarounds.
      {L"(?<!~)\\.docx$", {{L"Report.docx", Yes}, {L"~.docx", No}, {longDoc, Yes}}},
      {L"^(?=.*\\d)(?=.*report).*\\.docx$", {{longDoc, Yes}, {L"Report.docx", No}, {L"Report 2.docx", Yes}}},
      {L".(a|a)*(?!)", {{L"b.txt", No}, {std::wstring(178, L'a'), GivesUp}, {L"b.txt", No}, {L"ab", No}}},
      {L"^(?!.*(\\w+\\s?)+\\.tmp$)", {{L"Budget.txt", Yes}, {L"Budget.tmp", No}, {Words(12, L".txt"), GivesUp},
                                       {L"Notes.tmp", No}}},
  };
  for (const auto& p : patterns) {
    TTextFilter f(true, true);
    f.SetRegular(true);
    f.SetMode(TFilterMode::fmInclude);
    f.SetFilter(p.expr);
    std::wstring firstGiveUp;
    for (const auto& row : p.rows) {
      SCOPED_TRACE(testing::Message() << p.expr << " on " << row.name.size() << " characters");
      // Where it finishes within the reads of the bound, the filter decides as it does; else it gives up.
      const TUnbounded u = Unbounded(p.expr, row.name);
      EXPECT_EQ(DecisionText(u.Reads <= kRegexStepLimit ? u.Decision : GivesUp), DecisionText(row.want))
          << u.Reads << " reads";
      const TDecision got = Decide(f, row.name);
      EXPECT_EQ(DecisionText(got), DecisionText(row.want));
      if (got == GivesUp && firstGiveUp.empty()) firstGiveUp = row.name;
    }
    EXPECT_EQ(f.GaveUp(), !firstGiveUp.empty());
    EXPECT_EQ(f.GaveUpOn(), firstGiveUp);
    // Set again, it starts with the whole bound.
    f.SetFilter(p.expr);
    EXPECT_FALSE(f.GaveUp());
  }
}

// Names a pattern gives up on are admitted in either mode, one after the other, while it goes on
// deciding the others. (WatchBench times a burst of 10,000 such names.)
TEST(TTextFilter, NamesAPatternGivesUpOnAreAdmittedInEitherMode) {
  for (TFilterMode mode : {TFilterMode::fmInclude, TFilterMode::fmExclude}) {
    TTextFilter f(true, true);
    f.SetRegular(true);
    f.SetMode(mode);
    f.SetFilter(L"(\\w+\\s?)+\\.tmp$");
    SCOPED_TRACE(mode == TFilterMode::fmInclude ? "include" : "exclude");
    for (int i = 0; i < 50; ++i) {
      const bool given = f.MatchesFilter(Words(12, L" " + std::to_wstring(i) + L".txt"), true),
                 tmp = f.MatchesFilter(L"a" + std::to_wstring(i) + L".tmp", false),
                 txt = f.MatchesFilter(L"a" + std::to_wstring(i) + L".txt", true);
      EXPECT_TRUE(given) << i;
      EXPECT_EQ(tmp, mode == TFilterMode::fmInclude) << i;
      EXPECT_EQ(txt, mode == TFilterMode::fmExclude) << i;
      if (!given || tmp != (mode == TFilterMode::fmInclude) || txt != (mode == TFilterMode::fmExclude)) break;
    }
    EXPECT_EQ(f.GaveUpOn(), Words(12, L" 0.txt"));
  }
}

// What the filter view lists: the mode lines of the file filter and the items split at "|".
TEST(FilterViewTexts, ModesListsAndLabels) {
  TMonFilter f;
  TFilterViewTexts v = FilterViewTexts(f);
  EXPECT_EQ(v.SubDirsLabel, L"not included in this list");
  EXPECT_EQ(v.DirFiltLabel, L"not matching these filter conditions");
  EXPECT_EQ(v.FileExtLabel, L"not matching these file types");
  EXPECT_EQ(v.FileFilt, std::vector<std::wstring>{L"All files"});
  EXPECT_FALSE(v.Regular);

  f.IncludeSubDirs = f.IncludeExts = true;
  f.SubDirList.Add(L"Docs\\");
  f.ExtList.SetCommaText(L"txt,doc");
  f.SubDirFilter.SetFilter(L"cache*|tmp");
  f.SubDirFilter.SetMode(TFilterMode::fmInclude);
  f.FileFilter.SetFilter(L"*.txt|a*");
  f.FileFilter.SetMode(TFilterMode::fmInclude);
  v = FilterViewTexts(f);
  EXPECT_EQ(v.SubDirsLabel, L"included in this list");
  EXPECT_EQ(v.DirFiltLabel, L"matching these filter conditions");
  EXPECT_EQ(v.FileExtLabel, L"matching these file types");
  EXPECT_EQ(v.SubDirs, std::vector<std::wstring>{L"Docs\\"});
  EXPECT_EQ(v.DirFilt, (std::vector<std::wstring>{L"cache*", L"tmp"}));
  EXPECT_EQ(v.FileExt, (std::vector<std::wstring>{L"doc", L"txt"}));
  EXPECT_EQ(v.FileFilt, (std::vector<std::wstring>{L"only :", L"*.txt", L"a*.*"}));

  f.FileFilter.SetRegular(true);
  f.FileFilter.SetFilter(L"\\.tmp$");
  f.FileFilter.SetMode(TFilterMode::fmExclude);
  v = FilterViewTexts(f);
  EXPECT_TRUE(v.Regular);
  EXPECT_EQ(v.FileFilt, (std::vector<std::wstring>{L"all except :", L"\\.tmp$"}));
}

}  // namespace
