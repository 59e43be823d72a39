#pragma once
// The look the GUI tests run in (language, dpi, colour scheme) and the check of every form they
// show: texts fit their controls, siblings do not overlap, controls lie inside their parent and
// the form inside the work area.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winui/Forms.h"

namespace hvtest {

struct TLook {
  std::wstring Lang;    // empty: the English texts
  std::wstring Domain;  // the program's own text domain in that language
  UINT Dpi = 96;
  bool Dark = false;
};

// From HV_TEST_LOOK ("de QlBackup 192 dark"; CTest sets it for the runs in other looks), else
// English at 96 dpi in the light scheme.
const TLook& TestLook();
// Loads the look's catalogues and sets its scheme (after the fixture's reset).
void ApplyTestLook();
// True while a test sets the dpi of its forms itself (reset for each test).
bool& KeepTestDpi();
// Brings a shown form to the look's dpi (as Windows does when it moves to such a monitor).
void ApplyTestDpi(hv::TForm& f);
// Marks a form of the tests' own (a gallery of controls, a form planted for a layout test): its
// captions are the tests' English words, some of which a program's catalogue happens to translate,
// so the check for texts left in English passes over it.
class TTestsOwnForm {
 public:
  virtual ~TTestsOwnForm() = default;
};

// What is wrong with the layout of a shown form, one text per fault; in another language also
// texts left in English, in the dark scheme also parts painted light.
std::vector<std::wstring> LayoutFaults(hv::TForm& f, const TLook& look = TestLook());

// True when the look shows the English texts that the tests' text comparisons are written in.
inline bool EnglishTexts() { return TestLook().Lang.empty(); }

// The comparison of a text the user sees with the English text a test expects, set aside in a look
// with another language. Only for a text the test cannot translate (one made by Windows); a text of
// the suite's catalogues is compared with its translation (_(), DGetText) in every look, and so is
// every count, path, state and stored value.
template <class A, class E>
testing::AssertionResult EnglishTextEq(const char* actualExpr, const char* englishExpr, const A& actual,
                                       const E& english) {
  if (!EnglishTexts() || actual == english) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "English text " << actualExpr << "\n  Which is: "
                                     << testing::PrintToString(actual) << "\nExpected: " << englishExpr
                                     << "\n  Which is: " << testing::PrintToString(english);
}
inline testing::AssertionResult EnglishTextIn(const char* textExpr, const char* partExpr, const std::wstring& text,
                                              const std::wstring& part) {
  if (!EnglishTexts() || text.find(part) != std::wstring::npos) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "English text " << textExpr << "\n  Which is: " << testing::PrintToString(text)
                                     << "\nholds no " << partExpr << "\n  Which is: " << testing::PrintToString(part);
}

}  // namespace hvtest

// EXPECT_ENGLISH_TEXT(actual, english): equal in English; EXPECT_ENGLISH_TEXT_IN(text, part): the
// text holds the English part.
#define EXPECT_ENGLISH_TEXT(actual, english) EXPECT_PRED_FORMAT2(::hvtest::EnglishTextEq, actual, english)
#define EXPECT_ENGLISH_TEXT_IN(text, part) EXPECT_PRED_FORMAT2(::hvtest::EnglishTextIn, text, part)
