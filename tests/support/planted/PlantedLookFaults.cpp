// Faults planted for the check of the look listener (tests/tools/check_look_listener.py). Run in
// every look, each of these tests must fail the run, except the English text comparison, which a
// look with another language sets aside.
#include <stdexcept>
#include <string>
#include <thread>

#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/Controls.h"

namespace {

using hvtest::GuiTest;

class Planted : public GuiTest {};

// A form whose two buttons overlap.
class TOverlapForm : public hv::TForm {
 public:
  hv::TButton btOne, btTwo;
  TOverlapForm() {
    ClientWidth96 = 240;
    ClientHeight96 = 100;
  }

 protected:
  void FormCreate() override {
    btOne.Create(*this, L"One", {10, 10, 90, 25});
    btTwo.Create(*this, L"Two", {60, 20, 90, 25});
  }
};

// A form with one button, well laid out.
class TButtonForm : public hv::TForm, public hvtest::TTestsOwnForm {
 public:
  hv::TButton btOne;
  TButtonForm() {
    ClientWidth96 = 240;
    ClientHeight96 = 100;
  }

 protected:
  void FormCreate() override { btOne.Create(*this, L"One", {10, 10, 90, 25}); }
};

TEST_F(Planted, FatalFailure) {
  ASSERT_TRUE(false) << "planted fatal failure";
  ADD_FAILURE() << "not reached";
}

TEST_F(Planted, Exception) { throw std::runtime_error("planted exception"); }

TEST_F(Planted, OtherCheck) { EXPECT_EQ(std::wstring(L"1 of 3"), std::wstring(L"2 of 3")) << "planted check"; }

TEST_F(Planted, LayoutFault) {
  TOverlapForm f;
  f.Create();
  RunShown(f, [] {});
}

// Handlers that throw: the application catches it and reports it, which fails the test.
TEST_F(Planted, ThrowInShownHook) {
  TButtonForm f;
  f.Create();
  RunShown(f, [] { throw std::runtime_error("planted throw in a shown hook"); });
}

TEST_F(Planted, ThrowInClickHandler) {
  TButtonForm f;
  f.Create();
  f.btOne.OnClick = [] { throw std::runtime_error("planted throw in a click handler"); };
  RunShown(f, [&] { f.btOne.Click(); });
}

TEST_F(Planted, ReportOnAWorkerThread) {
  std::thread([] { hv::Application().HandleException(L"planted report on a worker thread"); }).join();
}

// An error a test expects but never looks at.
TEST_F(Planted, ExpectedErrorNeverChecked) {
  hvtest::TExpectedErrors errors;
  hv::Application().HandleException(L"planted expected error");
}

TEST_F(Planted, EnglishTextMismatch) { EXPECT_ENGLISH_TEXT(std::wstring(L"Abbrechen"), L"Cancel"); }

TEST_F(Planted, EnglishTextMatch) { EXPECT_ENGLISH_TEXT(std::wstring(L"Cancel"), L"Cancel"); }

}  // namespace
