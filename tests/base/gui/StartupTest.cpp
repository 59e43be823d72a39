// The common start-up order, with recording forms in place of a program's.
#include <gtest/gtest.h>

#include "base/app/InitProg.h"
#include "base/app/LangUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/WinUtils.h"
#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/FormUtils.h"
#include "winui/TestHooks.h"

namespace hv {
namespace {

// Runs the shared start-up routine RunProgram with TProgramEntry callbacks that record their
// steps, while TTestHooks stand in for the user: OnFormShown posts WM_CLOSE to end the run, and
// AnswerModal answers modal forms. The tests check the start-up order, that start-up errors and
// handler errors reach the error message box, PlaceForm's position rule, and that shutdown calls
// pass through IShutdownApi only after a yes. Application() is shared, so tests that run it again
// call Reset between runs.
class StartupTest : public hvtest::GuiTest {
 protected:
  void SetUp() override {}  // the start-up under test initialises the application
};

TEST_F(StartupTest, CommonOrderAndUnattendedEnd) {
  // Each pass runs the whole start-up. When CheckForce returns true, the program ends without
  // showing a form, so "shown" is expected only in the false pass, and the exit code is 0 either
  // way.
  for (bool force : {false, true}) {
    std::vector<std::string> steps;
    TForm* main = nullptr;
    TProgramEntry entry;
    entry.ExtraDomains = {L"winui", L"Units"};
    entry.CreateForms = [&] {
      steps.push_back("forms");
      EXPECT_FALSE(LanguageCode().empty());  // the language is set up before any form exists
      EXPECT_TRUE(CfgFileName().ends_with(L"\\Harvane.cfg"));
      main = &Application().CreateForm<TForm>();
      Application().CreateForm<TForm>();
      EXPECT_EQ(Application().MainForm(), main);  // the first form is the main form
    };
    entry.CheckForce = [&] {
      steps.push_back("force");
      return force;
    };
    TTestHooks::OnFormShown = [&](TForm& f) {
      steps.push_back("shown");
      // Posting rather than sending lets the close arrive through the message loop after the form
      // is shown; closing the main form lets RunProgram return instead of waiting for a user.
      PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(RunProgram(entry), 0);
    std::vector<std::string> expected{"forms", "force"};
    if (!force) expected.push_back("shown");
    EXPECT_EQ(steps, expected) << force;
    EXPECT_EQ(Application().MainForm(), nullptr);  // forms are freed at the end
    Application().Reset();
  }
}

TEST_F(StartupTest, MainFormThatShowsItself) {
  std::vector<std::string> steps;
  TForm* main = nullptr;
  TProgramEntry entry;
  // With ShowMainForm off, start-up leaves the main form hidden, so the only "shown" step comes
  // from the form showing itself inside CheckForce. That CheckForce finds main set also shows it
  // runs after CreateForms.
  entry.ShowMainForm = false;
  entry.CreateForms = [&] { main = &Application().CreateForm<TForm>(); };
  entry.CheckForce = [&] {
    EXPECT_FALSE(Application().ShowMainForm);
    EXPECT_FALSE(main->Visible());
    main->Show();
    return false;
  };
  TTestHooks::OnFormShown = [&](TForm& f) {
    steps.push_back("shown");
    PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(RunProgram(entry), 0);
  EXPECT_EQ(steps, std::vector<std::string>{"shown"});
}

// Start-up errors and errors of a running form's handlers reach the suite's message box.
TEST_F(StartupTest, ErrorsShowTheSuitesMessageBox) {
  hvtest::TExpectedErrors errors;
  std::vector<std::wstring> boxes;
  TTestHooks::AnswerModal = [&](TForm& f) {
    auto* box = dynamic_cast<TShowMsgDialog*>(&f);
    if (!box) return std::optional<int>();
    EXPECT_EQ(box->DlgType(), TMsgDialogType::mdtError);
    if (boxes.empty())
      hvtest::SaveScreenshot(box->Handle(), box->Message().starts_with(L"Reg") ? L"error-startup" : L"error-handler");
    boxes.push_back(box->Message());
    return std::optional<int>(mrCancel);
  };
  TProgramEntry entry;
  // An exception from CreateForms makes RunProgram return 1 and show one box whose text starts
  // with the failing function and then, in parentheses, the key it named.
  entry.CreateForms = [] { throw EOSError(L"RegOpenKeyExW", ERROR_FILE_NOT_FOUND, L"Software"); };
  EXPECT_EQ(RunProgram(entry), 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with(L"RegOpenKeyExW (Software): ")) << boxes[0];
  EXPECT_EQ(errors.Texts(), boxes);
  Application().Reset();

  const std::wstring startError = boxes[0];
  boxes.clear();
  struct TMain : TForm {
    TButton btFail;
    void FormCreate() override {
      btFail.Create(*this, L"Fail", {10, 10, 80, 26});
      btFail.OnClick = [] { throw Exception(L"The handler failed"); };
    }
  };
  entry.CreateForms = [] { Application().CreateForm<TMain>(); };
  TTestHooks::OnFormShown = [](TForm& f) {
    if (auto* main = dynamic_cast<TMain*>(&f)) {
      // Clicking while the form runs makes the handler throw inside the message loop; the box
      // shows the exception's text and the run still ends with 0.
      main->btFail.Click();
      PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
    }
  };
  EXPECT_EQ(RunProgram(entry), 0);
  EXPECT_EQ(boxes, std::vector<std::wstring>{L"The handler failed"});
  EXPECT_EQ(errors.Texts(), (std::vector<std::wstring>{startError, L"The handler failed"}));
}

TEST_F(StartupTest, PlaceFormFollowsThePositionRule) {
  TForm f;
  f.BorderStyle = TBorderStyle::bsDialog;
  f.ClientWidth96 = 300;
  f.ClientHeight96 = 200;
  f.Create();
  f.SetPos(50, 60);
  // An x or y of -1 leaves that coordinate alone, so Left becomes 100 and Top stays 60; a given
  // point makes the position poDesigned.
  PlaceForm(f, {100, -1});
  EXPECT_EQ(f.Left(), 100);
  EXPECT_EQ(f.Top(), 60);
  EXPECT_EQ(f.Position, TPosition::poDesigned);
  PlaceForm(f, {-1, 0});
  EXPECT_EQ(f.Position, TPosition::poScreenCenter);
  EXPECT_EQ(f.Left(), 100);  // centred when shown, not moved now
  PlaceForm(f, {-1, -1});
  EXPECT_EQ(f.Position, TPosition::poMainFormCenter);

  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A point 10 pixels inside the work area's bottom right corner is pulled back so that the form's
  // right edge ends 20 inside the area and its bottom edge 30 inside.
  PlaceForm(f, {work.right - 10, work.bottom - 10});
  EXPECT_EQ(f.Left(), work.right - f.Width() - 20);
  EXPECT_EQ(f.Top(), work.bottom - f.Height() - 30);
  // With the third argument true, the point marks the form's bottom, so Top is 400 minus its
  // height.
  PlaceForm(f, {200, 400}, true);
  EXPECT_EQ(f.Top(), 400 - f.Height());
}

struct TShutdownRecorder : IShutdownApi {
  bool Privilege = true;
  std::vector<std::string> Calls;
  bool EnablePrivilege() override {
    Calls.push_back("privilege");
    return Privilege;
  }
  bool ExitSession(UINT flags, DWORD reason) override {
    Calls.push_back("exit " + std::to_string(flags));
    return true;
  }
  bool ShutdownSystem(bool reboot, DWORD reason) override {
    Calls.push_back(reboot ? "restart" : "shutdown");
    return true;
  }
};

TEST_F(StartupTest, ShutdownAsksAndGoesThroughTheSeam) {
  // The fixture's SetUp is empty, so this test initialises the application itself before any box
  // is shown.
  Application().Initialize();
  TShutdownRecorder rec;
  SetShutdownApi(&rec);
  int asked = 0, answer = mrNo;
  TTestHooks::AnswerModal = [&](TForm&) {
    ++asked;
    return std::optional<int>(answer);
  };
  // A No answer returns false before any call is made, not even the privilege request.
  EXPECT_FALSE(ExitWindowsConfirm(L"Log off now?", EWX_LOGOFF, 0));
  EXPECT_TRUE(rec.Calls.empty());
  answer = mrYes;
  EXPECT_TRUE(ExitWindowsConfirm(L"Log off now?", EWX_LOGOFF, 0));
  // An empty message skips the question, so asked stays at 2, counting only the two log-off
  // questions.
  EXPECT_TRUE(InitiateShutdownConfirm(L"", true, 0));  // no message: no question
  EXPECT_EQ(asked, 2);
  rec.Privilege = false;
  EXPECT_FALSE(InitiateShutdownConfirm(L"Shut down?", false, 0));
  // Traced: the yes to log off gives privilege and exit 0 (EWX_LOGOFF is 0), the unasked restart
  // gives privilege and restart, and the failed shutdown stops after privilege.
  EXPECT_EQ(rec.Calls, (std::vector<std::string>{"privilege", "exit 0", "privilege", "restart", "privilege"}));
  SetShutdownApi(nullptr);
}

}  // namespace
}  // namespace hv
