/*
 * Matches names against a directory's filters. A filter is either a list of wildcard masks with ?,
 * * and [sets], compared without case, or a Boost regular expression whose search stops after a
 * bounded number of character reads. SetFilter checks the value and stores it; on an illegal value
 * it falls back to a match-all value and raises EFilterError. MatchesFilter applies the filter and
 * remembers the first text on which a regex search gave up.
 */
#include "hvwatchdog/TextFilter.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include <boost/regex.hpp>

#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "winui/Translate.h"

namespace hv {

namespace {

wchar_t FoldCase(wchar_t c) {
  // Only ASCII is folded here. CharUpperW, given a character in the low word with a zero high
  // word, uppercases that single character and returns it the same way.
  if (c < 0x80) return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
  return static_cast<wchar_t>(reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}

// Parses "[...]" at mask[pos] (pos after "["); returns the position after "]", or npos when unclosed.
size_t MatchSet(std::wstring_view mask, size_t pos, wchar_t c, bool& matched) {
  bool negate = false;
  if (pos < mask.size() && mask[pos] == L'!') {
    negate = true;
    ++pos;
  }
  bool hit = false;
  const wchar_t fc = FoldCase(c);
  while (pos < mask.size() && mask[pos] != L']') {
    wchar_t lo = FoldCase(mask[pos]);
    wchar_t hi = lo;
    // Ranges compare folded ends. A '-' just before ']' is an ordinary member, so "[a-]" holds 'A'
    // and '-'. For example, "[!a-c]" with 'b' folds to 'B', which falls in 'A'..'C', and the
    // negation makes the result false.
    if (pos + 2 < mask.size() && mask[pos + 1] == L'-' && mask[pos + 2] != L']') {
      hi = FoldCase(mask[pos + 2]);
      pos += 3;
    } else {
      ++pos;
    }
    if (fc >= lo && fc <= hi) hit = true;
  }
  if (pos >= mask.size()) return std::wstring_view::npos;
  matched = hit != negate;
  return pos + 1;
}

// Checks the mask for unclosed sets.
void ValidateMask(std::wstring_view mask) {
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] != L'[') continue;
    bool dummy;
    // Only the closing bracket is checked, so any character will do. Jumping past ']' keeps a '['
    // inside a set, as in "[[]", from being read as a new set.
    size_t end = MatchSet(mask, i + 1, L'x', dummy);
    if (end == std::wstring_view::npos) throw EFilterError(_(L"Illegal mask!"));
    i = end - 1;
  }
}

bool MatchFrom(std::wstring_view text, size_t t, std::wstring_view mask, size_t m) {
  // Iterative with one backtrack point for the last "*".
  size_t starM = std::wstring_view::npos, starT = 0;
  while (t < text.size()) {
    if (m < mask.size()) {
      const wchar_t mc = mask[m];
      // A star records its own position and the text position. A later mismatch restarts just
      // after the star, with the star taking one more character. For example, "ab.txt" against
      // "*.txt" fails the '.' at 'a' and at 'b', then matches from the dot.
      if (mc == L'*') {
        starM = m++;
        starT = t;
        continue;
      }
      if (mc == L'?') {
        ++m;
        ++t;
        continue;
      }
      if (mc == L'[') {
        bool hit = false;
        size_t next = MatchSet(mask, m + 1, text[t], hit);
        // A set that misses, or is unclosed, falls through to the backtrack like any other
        // mismatch.
        if (next != std::wstring_view::npos && hit) {
          m = next;
          ++t;
          continue;
        }
      } else if (FoldCase(mc) == FoldCase(text[t])) {
        ++m;
        ++t;
        continue;
      }
    }
    if (starM == std::wstring_view::npos) return false;
    m = starM + 1;
    t = ++starT;
  }
  while (m < mask.size() && mask[m] == L'*') ++m;
  return m == mask.size();
}

// Over a random-access range Boost bounds a search by an estimate of its states that stops ordinary
// patterns on names of a few tens of characters within milliseconds; over a bidirectional one it
// allows BOOST_REGEX_MAX_STATE_COUNT. And it checks its bound only where a state fails: a search that
// fails through an assertion, as ".(a|a)*(?!)" does, unwinds past that check for ever. So the
// iterator is bidirectional and counts the characters the matcher reads.
struct EStepLimit {};

// Left counts the reads still allowed: with a limit of 3, the fourth read throws.
struct TStepBudget {
  int64_t Left;
  bool Spent = false;
  void Step() {
    // Raised once: the matcher may read again while it unwinds.
    if (--Left < 0 && !Spent) {
      Spent = true;
      throw EStepLimit{};
    }
  }
};

class TCountingIterator {
 public:
  using iterator_category = std::bidirectional_iterator_tag;
  using value_type = wchar_t;
  using difference_type = std::ptrdiff_t;
  using pointer = const wchar_t*;
  using reference = const wchar_t&;

  TCountingIterator() = default;
  TCountingIterator(const wchar_t* p, TStepBudget* budget) : FP(p), FBudget(budget) {}
  // Only dereferencing uses up the budget; moving the iterator and comparing cost nothing.
  reference operator*() const {
    FBudget->Step();
    return *FP;
  }
  pointer operator->() const { return FP; }
  TCountingIterator& operator++() {
    ++FP;
    return *this;
  }
  TCountingIterator operator++(int) {
    TCountingIterator t = *this;
    ++FP;
    return t;
  }
  TCountingIterator& operator--() {
    --FP;
    return *this;
  }
  TCountingIterator operator--(int) {
    TCountingIterator t = *this;
    --FP;
    return t;
  }
  friend bool operator==(const TCountingIterator& a, const TCountingIterator& b) { return a.FP == b.FP; }

 private:
  const wchar_t* FP = nullptr;
  TStepBudget* FBudget = nullptr;
};

enum class TSearchResult : uint8_t { srNo, srYes, srGaveUp };

// Searches with at most `limit` character reads.
TSearchResult BoundedSearch(std::wstring_view text, const boost::wregex& expr, int64_t limit) {
  TStepBudget budget{limit};
  const TCountingIterator first(text.data(), &budget), last(text.data() + text.size(), &budget);
  TSearchResult r;
  try {
    r = boost::regex_search(first, last, expr) ? TSearchResult::srYes : TSearchResult::srNo;
  } catch (const EStepLimit&) {
    r = TSearchResult::srGaveUp;
  } catch (const std::runtime_error&) {
    // Boost's own state and stack bounds.
    r = TSearchResult::srGaveUp;
  }
  return r;
}

}  // namespace

bool MatchesMask(std::wstring_view text, std::wstring_view mask) {
  // Throws EFilterError for an unclosed set before any matching is done.
  ValidateMask(mask);
  return MatchFrom(text, 0, mask, 0);
}

int CompareTextOrdinal(std::wstring_view a, std::wstring_view b) {
  // Plain ASCII names are compared here; the system decides the rest.
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    wchar_t x = a[i], y = b[i];
    // From the first non-ASCII character on, the rest of both strings goes to CompareStringOrdinal
    // with case ignored. Subtracting CSTR_EQUAL turns its 1, 2 and 3 into -1, 0 and 1.
    if (x >= 0x80 || y >= 0x80) {
      int r = CompareStringOrdinal(a.data() + i, static_cast<int>(a.size() - i), b.data() + i,
                                   static_cast<int>(b.size() - i), TRUE);
      return r - CSTR_EQUAL;
    }
    if (x >= L'a' && x <= L'z') x = static_cast<wchar_t>(x - 32);
    if (y >= L'a' && y <= L'z') y = static_cast<wchar_t>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // When one string starts the other, the shorter one sorts first: "ab" comes before "abc".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool TMatchList::Remove(std::wstring_view s) {
  auto it = FItems.find(s);
  if (it == FItems.end()) return false;
  FItems.erase(it);
  return true;
}

void TMatchList::RemovePrefix(std::wstring_view prefix) {
  // The items with one prefix stand together in the order.
  auto it = FItems.lower_bound(prefix);
  // Stops at the first item that is shorter than the prefix or does not start with it under
  // CompareTextOrdinal.
  while (it != FItems.end() && it->size() >= prefix.size() &&
         CompareTextOrdinal(std::wstring_view(*it).substr(0, prefix.size()), prefix) == 0)
    it = FItems.erase(it);
}

void TMatchList::SetCommaText(std::wstring_view text) {
  FItems.clear();
  std::wstring rest(text);
  while (!rest.empty()) {
    std::wstring item = ReadNextItem(rest, L',');
    // Only spaces are trimmed, and an item made only of spaces is dropped, so " a , ,b" gives "a"
    // and "b".
    size_t b = item.find_first_not_of(L' ');
    size_t e = item.find_last_not_of(L' ');
    if (b != std::wstring::npos) Add(item.substr(b, e - b + 1));
  }
}

std::wstring TMatchList::CommaText() const {
  std::wstring s;
  for (const auto& item : FItems) {
    if (!s.empty()) s += L',';
    s += item;
  }
  return s;
}

struct TTextFilter::TRegex {
  boost::wregex Expr;
};

TTextFilter::TTextFilter(bool isFileFilter, bool ignoreCase)
    : FIsFileFilter(isFileFilter), FIgnoreCase(ignoreCase), FRegex(std::make_unique<TRegex>()) {
  Reset();
  // The expression starts as "." so that a regex filter has a compiled pattern before SetFilter is
  // ever called.
  FRegex->Expr.assign(L".", boost::regex_constants::perl | (FIgnoreCase ? boost::regex_constants::icase : 0));
}

TTextFilter::~TTextFilter() = default;

void TTextFilter::Reset() {
  FGaveUp = false;
  FRegExp = false;
  FMode = TFilterMode::fmOff;
  FMask = L"*";
}

void TTextFilter::Assign(const TTextFilter& other) {
  FGaveUp = false;
  FRegExp = other.FRegExp;
  FMode = other.FMode;
  FMask = other.FMask;
  FSep = other.FSep;
}

std::wstring TTextFilter::Filter() const { return FRegExp ? FExpression : FMask; }

void TTextFilter::SetFilter(std::wstring_view value) {
  FGaveUp = false;
  const auto flags = boost::regex_constants::perl | (FIgnoreCase ? boost::regex_constants::icase : 0);
  if (FRegExp) {
    // An empty expression becomes ".". If compiling throws, the filter falls back to "." instead
    // of keeping the previous expression, and Filter then returns ".".
    std::wstring expr = value.empty() ? L"." : std::wstring(value);
    try {
      FRegex->Expr.assign(expr, flags);
      BoundedSearch(L"xyz", FRegex->Expr, kRegexStepLimit);
      FExpression = expr;
    } catch (const std::exception&) {
      FExpression = L".";
      FRegex->Expr.assign(FExpression, flags);
      throw EFilterError(_(L"Illegal regular expression!"));
    }
    return;
  }
  if (value.empty()) {
    FMask = L"*";
    return;
  }
  std::wstring list(value), result;
  bool first = true;
  while (!list.empty() || first) {
    std::wstring item = ReadNextItem(list, FSep);
    // Items of a file filter that have no extension get ".*": "readme" becomes "readme.*", while
    // "*.txt" and "abc." stay as they are. An empty item becomes ".*".
    if (FIsFileFilter && GetExtension(item).empty() && (item.empty() || item.back() != L'.')) item += L".*";
    if (!first) result += FSep;
    result += item;
    first = false;
  }
  FMask = result;
  try {
    std::wstring check = FMask;
    // Each item is tried on a sample name only so that ValidateMask runs; one illegal item sends
    // the whole mask back to "*".
    while (!check.empty()) {
      std::wstring item = ReadNextItem(check, FSep);
      MatchesMask(L"xyz", item);
    }
  } catch (const EFilterError&) {
    FMask = L"*";
    throw EFilterError(_(L"Illegal mask!"));
  }
}

bool TTextFilter::MatchesFilter(std::wstring_view text, bool undecided) const {
  if (FMode == TFilterMode::fmOff) return true;
  bool result = true;
  if (FRegExp) {
    const TSearchResult r = BoundedSearch(text, FRegex->Expr, kRegexStepLimit);
    if (r == TSearchResult::srGaveUp) {
      // Only the first text given up on is kept until the flag is cleared by SetFilter, Assign or
      // Reset. The caller's undecided value is returned as it is, without the exclude inversion.
      if (!FGaveUp) FGaveUpOn = text;
      FGaveUp = true;
      return undecided;
    }
    result = r == TSearchResult::srYes;
  } else if (!FMask.empty()) {
    std::wstring list = FMask;
    bool allMode = false;
    // A leading '+' requires every item to hold; otherwise one item that holds is enough. The loop
    // ends once result differs from allMode. For example, "+*.txt" with "!a*" gives true for
    // "b.txt" and false for "a.txt".
    if (list[0] == L'+') {
      allMode = true;
      list.erase(0, 1);
    }
    const bool noExt = GetExtension(text).empty();
    do {
      std::wstring item = ReadNextItem(list, FSep);
      if (item.empty()) continue;
      bool negate = false;
      if (item[0] == L'!') {
        negate = true;
        item.erase(0, 1);
      }
      std::wstring name(text);
      // An item ending in '.' is meant for names without an extension: "README" is tried as
      // "README." so that "*." matches it.
      if (FIsFileFilter && !item.empty() && item.back() == L'.' && noExt) name += L'.';
      bool m;
      try {
        m = MatchesMask(name, item);
      } catch (const EFilterError&) {
        // An illegal item counts as no match rather than failing the whole filter.
        m = false;
      }
      const bool r = negate != m;
      result = allMode ? (result && r) : r;
    } while (result == allMode && !list.empty());
  }
  if (FMode == TFilterMode::fmExclude) result = !result;
  return result;
}

}  // namespace hv
