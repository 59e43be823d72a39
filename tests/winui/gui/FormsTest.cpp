// Real hidden and shown windows under Wine, driven by messages.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/DarkPixels.h"
#include "support/ShownPixels.h"
#include "support/GuiTest.h"
#include "support/TestSupport.h"
#include "winui/ComCtrls.h"
#include "winui/Dpi.h"
#include "winui/Errors.h"
#include "winui/Forms.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"

namespace hv {
namespace {

class TTestForm : public TForm {
 public:
  TButton btOk, btCancel;
  TEdit edName;
  TCheckBox cbOption;
  TLabel laName;
  int Clicks = 0;
  int CloseQueries = 0, RefuseCloses = 0;
  std::vector<WORD> Keys;

  TTestForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 300;
    ClientHeight96 = 120;
    KeyPreview = true;
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Test form");
    laName.Create(*this, L"&Name:", {10, 12, 60, 16});
    edName.Create(*this, L"", {80, 10, 200, 22});
    edName.Hint = L"Type a name";
    cbOption.Create(*this, L"Option", {10, 40, 200, 20});
    btOk.Create(*this, L"OK", {120, 80, 80, 26});
    btOk.ModalResult = mrOk;
    btOk.SetDefault(true);
    btOk.OnClick = [this] { ++Clicks; };
    btCancel.Create(*this, L"Cancel", {210, 80, 80, 26});
    btCancel.ModalResult = mrCancel;
    btCancel.Cancel = true;
  }
  bool CloseQuery() override { return ++CloseQueries > RefuseCloses; }
  bool FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) override {
    Keys.push_back(key);
    return TForm::FormKeyDown(key, shift, ctrl, alt);
  }
};

class FormsTest : public hvtest::GuiTest {};

void SendKey(HWND wnd, WORD key) {
  PostMessageW(wnd, WM_KEYDOWN, key, 0);
  PostMessageW(wnd, WM_KEYUP, key, 0xC0000000);
}

TEST_F(FormsTest, ButtonsGiveTheirModalResult) {
  TTestForm f;
  f.Create();
  ASSERT_TRUE(f.Handle());
  TTestHooks::OnFormShown = [&](TForm&) {
    f.edName.SetText(L"Anna");
    f.btOk.Click();
  };
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(f.Clicks, 1);
  EXPECT_EQ(f.edName.Text(), L"Anna");
  EXPECT_FALSE(f.Visible());
}

TEST_F(FormsTest, EnterPressesTheDefaultAndEscapeTheCancelButton) {
  struct Case {
    WORD Key;
    int Result;
  } cases[] = {{VK_RETURN, mrOk}, {VK_ESCAPE, mrCancel}};
  for (const auto& c : cases) {
    TTestForm f;
    f.Create();
    TTestHooks::OnFormShown = [&](TForm&) {
      f.edName.SetFocus();
      SendKey(f.edName.Handle(), c.Key);
    };
    EXPECT_EQ(f.ShowModal(), c.Result) << c.Key;
    EXPECT_FALSE(f.Keys.empty());
  }
}

TEST_F(FormsTest, CloseQueryKeepsTheFormOpen) {
  TTestForm f;
  f.Create();
  f.RefuseCloses = 1;
  TTestHooks::OnFormShown = [&](TForm&) {
    f.btOk.Click();  // refused by CloseQuery
    PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
  };
  EXPECT_EQ(f.ShowModal(), mrCancel);
  EXPECT_EQ(f.CloseQueries, 2);
}

TEST_F(FormsTest, AnswerHookClosesModalForms) {
  TTestForm f;
  f.Create();
  TTestHooks::AnswerModal = [](TForm&) { return std::optional<int>(mrNo); };
  EXPECT_EQ(f.ShowModal(), mrNo);
}

TEST_F(FormsTest, F11ShowsTheHintOfTheFocusedControl) {
  TTestForm f;
  f.Create();
  std::wstring shownHint;
  Application().OnShowHint = [&](const std::wstring& h) { shownHint = h; };
  TTestHooks::OnFormShown = [&](TForm&) {
    f.edName.SetFocus();
    SendKey(f.edName.Handle(), VK_F11);
    PostMessageW(f.Handle(), WM_CLOSE, 0, 0);
  };
  f.ShowModal();
  Application().OnShowHint = nullptr;
  EXPECT_EQ(shownHint, L"Type a name");
}

TEST_F(FormsTest, TranslatesTextsButNotData) {
  OwnCatalogs();
  SetCatalog(L"default", {{L"Test form", L"Testformular"}, {L"Option", L"Wahl"}, {L"Type a name", L"Name eingeben"},
                          {L"Anna", L"Anne"}});
  TTestForm f;
  f.Create();
  EXPECT_EQ(f.Caption(), L"Testformular");
  EXPECT_EQ(f.cbOption.Text(), L"Wahl");
  EXPECT_EQ(f.edName.Hint, L"Name eingeben");
  EXPECT_EQ(f.btOk.Text(), L"OK");  // no entry: English
}

TEST_F(FormsTest, LayoutScalesWithTheDpi) {
  TTestForm f;
  f.Create();
  f.Relayout(144);
  RECT r = f.btOk.BoundsRect();
  EXPECT_EQ(r.left, 180);
  EXPECT_EQ(r.top, 120);
  EXPECT_EQ(r.right - r.left, 120);
  f.Relayout(96);
  EXPECT_EQ(f.btOk.BoundsRect().left, 120);
}

TEST_F(FormsTest, DpiChangeAppliesTheSuggestedRectangleFontAndLayout) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  OwnCatalogs();                 // the English texts, which the suggested width fits
  TTestForm f;
  f.Create();
  LOGFONTW before{}, after{};
  GetObjectW(f.Font(), sizeof(before), &before);
  RECT suggested{40, 50, 40 + 600, 50 + 300};
  SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(f.Dpi(), 192u);
  RECT r = f.BoundsRect();
  EXPECT_EQ(r.left, 40);
  EXPECT_EQ(r.right - r.left, 600);
  EXPECT_EQ(f.btOk.BoundsRect().left, 240);
  GetObjectW(f.Font(), sizeof(after), &after);
  EXPECT_EQ(after.lfHeight, 2 * before.lfHeight);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(f.btOk.Handle(), WM_GETFONT, 0, 0)), f.Font());
}

// A form with a control in each corner of its design, larger than the work area where asked.
class TLargeForm : public TForm, public hvtest::TTestsOwnForm {
 public:
  TButton btTopLeft, btBottomRight;
  int LastClicks = 0;
  TLargeForm(TBorderStyle style, int width96, int height96) {
    BorderStyle = style;
    ClientWidth96 = width96;
    ClientHeight96 = height96;
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Large form");
    btTopLeft.Create(*this, L"First", {10, 10, 80, 26});
    btBottomRight.Create(*this, L"Last", {ClientWidth96 - 90, ClientHeight96 - 36, 80, 26});
    btBottomRight.OnClick = [this] { ++LastClicks; };
  }
};

// A form larger than the work area scrolls to every control, by bar, wheel and focus, and its bars
// show a thumb: the window the system keeps within the screen while the form is laid out still
// scrolls over the whole design, whether made at its dpi or moved there.
TEST_F(FormsTest, AFormLargerThanTheWorkAreaScrollsToEveryControl) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  const RECT work = WorkAreaAt({0, 0});
  const int workW96 = work.right - work.left, workH96 = work.bottom - work.top;  // the test runs at 96 dpi
  struct TCase {
    const char* Name;
    TBorderStyle Style;
    int Width96, Height96;
    UINT Dpi;  // moved to it after Create
  } cases[] = {
      {"sizeable, higher", TBorderStyle::bsSizeable, 400, workH96 + 200, 96},
      {"sizeable, higher and wider", TBorderStyle::bsSizeable, workW96 + 150, workH96 + 200, 96},
      {"dialog, higher", TBorderStyle::bsDialog, 400, workH96 + 200, 96},
      // Fits at 96 dpi; at 192 dpi the window first asks for more than the screen.
      {"sizeable, moved to 192 dpi", TBorderStyle::bsSizeable, 500, workH96 * 3 / 4, 192},
      {"dialog, moved to 192 dpi", TBorderStyle::bsDialog, 500, workH96 * 3 / 4, 192},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLargeForm f(c.Style, c.Width96, c.Height96);
    f.Create();
    if (c.Dpi != f.Dpi()) {
      RECT r = f.BoundsRect();
      RECT suggested{r.left, r.top, r.left + (r.right - r.left) * 2, r.top + (r.bottom - r.top) * 2};
      SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(c.Dpi, c.Dpi), reinterpret_cast<LPARAM>(&suggested));
    }
    f.Show();
    if (!f.Scrolls()) {
      ADD_FAILURE() << "the form does not scroll";
      continue;
    }
    RECT wr = f.BoundsRect();
    EXPECT_LE(wr.bottom - wr.top, work.bottom - work.top);
    const SIZE cs = f.ClientSize();
    const int margin = f.Scale(10);
    const bool wide = f.Scale(c.Width96) > cs.cx;
    SCROLLINFO si{sizeof(si), SIF_ALL};
    if (!GetScrollInfo(f.Handle(), SB_VERT, &si)) {
      ADD_FAILURE() << "no vertical scroll bar";
      continue;
    }
    EXPECT_GE(si.nMax + 1, f.Scale(c.Height96)) << "the range covers the design";
    EXPECT_LT(static_cast<int>(si.nPage), si.nMax - si.nMin + 1) << "a thumb shows";
    // Scrolled to its end, the form shows its last control where the bars say, whole, with the
    // design's margin below it (and right of it where the form scrolls sideways).
    auto position = [&](int bar) {
      SCROLLINFO p{sizeof(p), SIF_ALL};
      GetScrollInfo(f.Handle(), bar, &p);
      return p;
    };
    auto expectLastAtTheEnd = [&](const char* how) {
      const RECT r = f.btBottomRight.BoundsRect();
      const SCROLLINFO v = position(SB_VERT);
      EXPECT_EQ(v.nPos, v.nMax + 1 - static_cast<int>(v.nPage)) << how;
      EXPECT_EQ(r.bottom, f.Scale(c.Height96 - 10) - v.nPos) << how;
      EXPECT_LE(r.bottom, cs.cy - margin) << how;
      if (wide) {
        const SCROLLINFO h = position(SB_HORZ);
        EXPECT_EQ(r.right, f.Scale(c.Width96 - 10) - h.nPos) << how;
        EXPECT_LE(r.right, cs.cx - margin) << how;
      } else {
        EXPECT_LE(r.right, cs.cx) << how;
      }
    };
    auto toTop = [&] {
      SendMessageW(f.Handle(), WM_VSCROLL, SB_TOP, 0);
      SendMessageW(f.Handle(), WM_HSCROLL, SB_TOP, 0);
      EXPECT_EQ(f.btTopLeft.BoundsRect().top, margin);
    };
    SendMessageW(f.Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(f.Handle(), WM_HSCROLL, SB_BOTTOM, 0);
    expectLastAtTheEnd("bar");
    // Controls made later (a page on its first show) lay the form out again where it is scrolled.
    f.Relayout(f.Dpi());
    expectLastAtTheEnd("laid out again while scrolled");
    toTop();
    for (int i = 0; i < 100; ++i) SendMessageW(f.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    RECT r = f.btBottomRight.BoundsRect();
    EXPECT_EQ(position(SB_VERT).nPos, si.nMax + 1 - static_cast<int>(si.nPage)) << "wheel";
    EXPECT_LE(r.bottom, cs.cy - margin) << "wheel";
    toTop();
    f.btBottomRight.SetFocus();
    r = f.btBottomRight.BoundsRect();
    EXPECT_GE(r.top, 0) << "focus";
    EXPECT_LE(r.bottom, cs.cy) << "focus";
    EXPECT_LE(r.right, cs.cx) << "focus";
    EXPECT_GE(r.left, 0) << "focus";
    f.Hide();
  }
}

// At 192 dpi on the screen of the tests a form scrolls; a user's click on the part of a button that
// shows acts at the first click and leaves the form where it is, also where the click first
// activates the form and gives back the focus to a control out of view. Tab to a control out of
// view still scrolls it into view.
TEST_F(FormsTest, AClickOnAPartlyHiddenButtonOfAScrollingFormActsAtOnce) {
  hvtest::KeepTestDpi() = true;  // the test sets the dpi itself
  const RECT work = WorkAreaAt({0, 0});
  const int workW96 = work.right - work.left, workH96 = work.bottom - work.top;  // the test runs at 96 dpi
  struct TCase {
    const char* Name;
    bool AcrossRight;
    bool Inactive;  // another window active, the form's focus scrolled out of view
  } cases[] = {
      {"across the bottom edge", false, false},
      {"across the right edge", true, false},
      {"across the right edge, the form inactive", true, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLargeForm f(TBorderStyle::bsSizeable, workW96 * 3 / 4, workH96 * 3 / 4);
    f.Create();
    RECT r = f.BoundsRect();
    RECT suggested{r.left, r.top, r.left + (r.right - r.left) * 2, r.top + (r.bottom - r.top) * 2};
    SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&suggested));
    f.Show();
    if (!f.Scrolls()) {
      ADD_FAILURE() << "the form does not scroll";
      continue;
    }
    // The button across the edge of what the form shows, half of it hidden.
    const SIZE cs = f.ClientSize();
    const int w96 = MulDiv(cs.cx, 96, 192), h96 = MulDiv(cs.cy, 96, 192);
    f.btBottomRight.Bounds96 = c.AcrossRight ? TRect96{w96 - 40, h96 / 2, 80, 26} : TRect96{20, h96 - 13, 80, 26};
    f.Relayout(f.Dpi());
    f.btTopLeft.SetFocus();
    TLargeForm other(TBorderStyle::bsDialog, 200, 60);
    if (c.Inactive) {
      SendMessageW(f.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
      if (f.btTopLeft.BoundsRect().bottom >= 0) {
        ADD_FAILURE() << "the wheel left the focused button in view";
        continue;
      }
      other.Create();
      other.Show();
      SetForegroundWindow(other.Handle());
    }
    Application().ProcessMessages();
    if (GetActiveWindow() != (c.Inactive ? other.Handle() : f.Handle())) {
      ADD_FAILURE() << "not the window the row activates is active";
      continue;
    }
    const RECT before = f.btBottomRight.BoundsRect();
    if (!(c.AcrossRight ? before.left < cs.cx && before.right > cs.cx : before.top < cs.cy && before.bottom > cs.cy)) {
      ADD_FAILURE() << "the button at " << before.left << "," << before.top << " is not across the edge";
      continue;
    }
    const POINT at = c.AcrossRight ? POINT{(before.left + cs.cx) / 2, (before.top + before.bottom) / 2}
                                   : POINT{(before.left + before.right) / 2, (before.top + cs.cy) / 2};
    hvtest::MouseClick(f.Handle(), at);
    hvtest::PumpUntil([&] { return f.LastClicks > 0; });
    EXPECT_EQ(f.LastClicks, 1) << "the first click acts";
    const RECT after = f.btBottomRight.BoundsRect();
    EXPECT_EQ(after.left, before.left) << "the click scrolls nothing";
    EXPECT_EQ(after.top, before.top) << "the click scrolls nothing";
    // Scrolled to the end, the first button is out of view: Tab brings it in.
    SendMessageW(f.Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(f.Handle(), WM_HSCROLL, SB_BOTTOM, 0);
    f.btBottomRight.SetFocus();
    Application().ProcessMessages();
    EXPECT_LT(f.btTopLeft.BoundsRect().bottom, 0) << "scrolled to the end";
    hvtest::PressKey(VK_TAB);
    EXPECT_TRUE(hvtest::PumpUntil([&] { return f.btTopLeft.Focused(); })) << "Tab moves on";
    r = f.btTopLeft.BoundsRect();
    EXPECT_GE(r.top, 0) << "Tab";
    EXPECT_GE(r.left, 0) << "Tab";
    EXPECT_LE(r.bottom, cs.cy) << "Tab";
    f.Hide();
    other.Hide();
  }
}

// In the dark scheme the scroll bars of a form that scrolls are dark: at rest, after scrolling and
// after the system drew the frame again for a change of activation or caption.
TEST_F(FormsTest, TheScrollBarsOfAFormAreDarkInTheDarkScheme) {
  hvtest::KeepTestDpi() = true;
  const RECT work = WorkAreaAt({0, 0});
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  TLargeForm f(TBorderStyle::bsSizeable, work.right - work.left + 150, work.bottom - work.top + 200);
  f.Create();
  f.Show();
  ASSERT_TRUE(f.Scrolls());
  auto lightShare = [&](LONG object) {
    Application().ProcessMessages();
    GdiFlush();
    SCROLLBARINFO sbi{};
    sbi.cbSize = sizeof(sbi);
    EXPECT_TRUE(GetScrollBarInfo(f.Handle(), object, &sbi));
    RECT wr = f.BoundsRect(), bar = sbi.rcScrollBar;
    OffsetRect(&bar, -wr.left, -wr.top);
    return hvtest::LightPercent(f.Handle(), &bar);
  };
  for (const char* step : {"at rest", "scrolled", "activation", "caption"}) {
    SCOPED_TRACE(step);
    if (step[0] == 's') {
      SendMessageW(f.Handle(), WM_VSCROLL, SB_PAGEDOWN, 0);
      SendMessageW(f.Handle(), WM_HSCROLL, SB_PAGEDOWN, 0);
    } else if (step[0] == 'a') {
      SendMessageW(f.Handle(), WM_NCACTIVATE, FALSE, 0);
    } else if (step[0] == 'c') {
      f.SetCaption(L"Large form, renamed");
    }
    EXPECT_TRUE(hvtest::ShownAsPainted(f.Handle()));
    EXPECT_LT(lightShare(OBJID_VSCROLL), 25);
    EXPECT_LT(lightShare(OBJID_HSCROLL), 25);
  }
  hvtest::SaveScreenshot(f.Handle(), L"winui-form-scrollbars-dark");
  f.Hide();
}

TEST_F(FormsTest, MainFormCloseEndsTheApplication) {
  auto& main = Application().CreateForm<TTestForm>();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f == &main) PostMessageW(main.Handle(), WM_CLOSE, 0, 0);
  };
  Application().Run();
  EXPECT_TRUE(Application().Terminated());
}

// What still stood when a kept form was freed.
struct TFreed {
  bool OwnWindow = false, MainWindow = false;
};

class TKeptForm : public TForm {
 public:
  TFreed* Freed = nullptr;
  ~TKeptForm() override {
    if (Freed) *Freed = {Handle() != nullptr, Application().MainForm() && IsWindow(Application().MainForm()->Handle())};
  }
};

// A kept form is made once; the dialog that first asked for it does not take its window along, and
// the application frees it before the main form.
TEST_F(FormsTest, KeptFormsOutliveTheirFirstCallerAndGoBeforeTheMainForm) {
  auto& main = Application().CreateForm<TTestForm>();
  main.Show();
  EXPECT_EQ(Application().KeptForm<TKeptForm>(), nullptr);
  TKeptForm* kept = nullptr;
  {
    TTestForm dialog;
    dialog.Create(main.Handle());
    dialog.Show();
    SetActiveWindow(dialog.Handle());
    ASSERT_EQ(Application().ActiveForm(), &dialog);
    kept = &Application().KeepForm<TKeptForm>();
  }
  EXPECT_EQ(&Application().KeepForm<TKeptForm>(), kept);
  EXPECT_EQ(Application().KeptForm<TKeptForm>(), kept);
  EXPECT_EQ(Application().MainForm(), &main);
  EXPECT_TRUE(IsWindow(kept->Handle()));
  TFreed freed;
  kept->Freed = &freed;
  Application().DestroyForms();
  EXPECT_TRUE(freed.OwnWindow);
  EXPECT_TRUE(freed.MainWindow);
}

TEST_F(FormsTest, TimerFiresInTheMessageLoop) {
  TTestForm f;
  f.Create();
  TTimer t;
  t.SetInterval(20);
  int fired = 0;
  t.OnTimer = [&] {
    if (++fired == 2) f.ModalResult = mrAbort;
  };
  t.SetEnabled(true);
  EXPECT_EQ(f.ShowModal(), mrAbort);
  t.SetEnabled(false);
  EXPECT_EQ(fired, 2);
}

// Errors reach the application once: a dialog on the loop's thread, the log elsewhere or while a
// report is open; the form goes on working.
TEST_F(FormsTest, ExceptionsFromHandlersAreReportedOnce) {
  hvtest::TExpectedErrors errors;
  std::vector<std::wstring> shown, logged;
  Application().OnLog = [&](const std::wstring& m) { logged.push_back(m); };
  TTestForm f;
  f.Create();
  int throws = 0;
  f.btOk.OnClick = [&] {
    ++throws;
    throw EOSError(L"CopyFileW", ERROR_ACCESS_DENIED, L"a.txt");
  };
  TTimer t;
  t.SetInterval(10);
  t.OnTimer = [&] {
    t.SetEnabled(false);
    throw std::runtime_error("timer failed");
  };
  TTestHooks::OnFormShown = [&](TForm&) {
    f.btOk.Click();
    t.SetEnabled(true);
  };
  Application().OnException = [&](const std::wstring& m) {
    shown.push_back(m);
    if (shown.size() == 1) f.btOk.Click();  // throws again while the report is open
    if (shown.size() == 2) f.btCancel.Click();
  };
  EXPECT_EQ(f.ShowModal(), mrCancel);  // the failed click gave no modal result
  EXPECT_EQ(throws, 2);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].starts_with(L"CopyFileW (a.txt): ")) << shown[0];
  EXPECT_EQ(shown[1], L"timer failed");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], shown[0]);

  std::thread([] {
    try {
      throw Exception(L"from a worker");
    } catch (...) {
      Application().HandleException();
    }
  }).join();
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(logged.back(), L"from a worker");

  Application().ShowErrorDialogs = false;  // an unattended run
  Application().HandleException(L"unattended");
  Application().ShowErrorDialogs = true;
  Application().Terminate();  // no box would stay open
  Application().HandleException(L"at the end");
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_EQ(logged, (std::vector<std::wstring>{shown[0], L"from a worker", L"unattended", L"at the end"}));
  EXPECT_EQ(errors.Texts(), (std::vector<std::wstring>{shown[0], shown[0], L"timer failed", L"from a worker",
                                                       L"unattended", L"at the end"}));
}

// An error that leaves the modal loop gives the other windows back.
TEST_F(FormsTest, ModalLoopLeftByAnErrorEnablesTheOtherWindows) {
  struct TFailingClose : TTestForm {
    bool CloseQuery() override { throw Exception(L"no close"); }
  };
  TTestForm main;
  main.Create();
  main.Show();
  TFailingClose dialog;
  dialog.Create();
  TTestHooks::OnFormShown = [&](TForm& f) {
    if (&f == &dialog) {
      EXPECT_FALSE(IsWindowEnabled(main.Handle()));
      dialog.btOk.Click();
    }
  };
  EXPECT_THROW(dialog.ShowModal(), Exception);
  EXPECT_TRUE(IsWindowEnabled(main.Handle()));
  EXPECT_FALSE(dialog.Visible());
  EXPECT_FALSE(dialog.Modal());
}

TEST_F(FormsTest, AFormWithoutWindowIsAnError) {
  TTestForm f;
  EXPECT_THROW(f.ShowModal(), EOSError);
  try {
    f.Create(reinterpret_cast<HWND>(static_cast<intptr_t>(0x7FFF0)));  // no such owner
    ADD_FAILURE() << "created";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.Call(), L"CreateWindowExW");
    EXPECT_NE(e.ErrorCode(), 0u);
  }
  EXPECT_EQ(f.Handle(), nullptr);
}

// A sizeable form whose controls follow its edges: a group box with a check box, buttons and a label
// at the right, an edit that grows, buttons at the bottom right.
class TAnchoredForm : public TForm {
 public:
  TGroupBox gbBox;
  TCheckBox cbInBox;
  TLabel laRight;
  TButton btRight, btBottom;
  TMemo meGrows;
  TAnchoredForm() {
    ClientWidth96 = 360;
    ClientHeight96 = 240;
    MinLaidOutSize = true;
  }

 protected:
  void FormCreate() override {
    gbBox.Create(*this, L"Settings", {8, 8, 240, 60});
    cbInBox.Create(*this, L"Keep it", {10, 24, 200, 20}, gbBox.Handle());
    laRight.Create(*this, L"At the right", {256, 12, 96, 17});
    btRight.Create(*this, L"Right", {256, 36, 96, 28});
    meGrows.Create(*this, {8, 76, 344, 120});
    btBottom.Create(*this, L"Bottom", {256, 204, 96, 28});
    gbBox.Anchors = akLeft | akTop | akRight;
    laRight.Anchors = btRight.Anchors = akTop | akRight;
    meGrows.Anchors = akLeft | akTop | akRight | akBottom;
    btBottom.Anchors = akRight | akBottom;
  }
  void OnSize(int, int) override { Relayout(Dpi()); }
};

// The controls a size change moves or grows are drawn at their new places, and what they left is
// painted over: the screen shows what a fresh paint of the form shows.
TEST_F(FormsTest, ASizeChangeLeavesTheFormWhollyDrawn) {
  TAnchoredForm f;
  f.Create();
  f.Show();
  f.meGrows.SetText(L"line 1\r\nline 2");
  const HWND wnd = f.Handle();
  // Painted as shown before the first change, so that the change is what the screen shows.
  UpdateWindow(wnd);
  Application().ProcessMessages();
  const struct {
    const char* Name;
    std::function<void()> Change;
  } steps[] = {
      {"larger", [&] { f.SetClientSize(f.Scale(520), f.Scale(330)); }},
      {"maximised", [&] { ShowWindow(wnd, SW_MAXIMIZE); }},
      {"restored", [&] { ShowWindow(wnd, SW_RESTORE); }},
      {"back to the layout", [&] { f.SetClientSize(f.Scale(360), f.Scale(240)); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    const hvtest::TUnpainted u = hvtest::Unpainted(wnd);
    EXPECT_EQ(u.Pixels, 0) << u.Text();
  }
}

TEST_F(FormsTest, DarkSchemeSwitchesAndScreenshotsAreWritten) {
  EXPECT_EQ(TStyleManager::IsSystemStyle(), !hvtest::TestLook().Dark);
  EXPECT_FALSE(TStyleManager::TrySetStyle(L"No such style"));
  for (bool dark : {false, true}) {
    if (!TStyleManager::TrySetStyle(dark ? L"windows10 dark" : L"Windows")) {
      ADD_FAILURE() << "no scheme " << (dark ? "dark" : "light");
      continue;
    }
    EXPECT_EQ(TStyleManager::Active().Dark, dark);
    TTestForm f;
    f.Create();
    bool saved = false;
    TTestHooks::OnFormShown = [&](TForm&) {
      f.cbOption.SetChecked(true);
      saved = hvtest::SaveScreenshot(f.Handle(), dark ? L"winui-test-form-dark" : L"winui-test-form");
      f.btCancel.Click();
    };
    f.ShowModal();
    EXPECT_TRUE(saved);
    if (dark) {
      EXPECT_EQ(TStyleManager::SysColor(COLOR_BTNFACE), TStyleManager::Active().Face);
    }
  }
}

TEST(ReadingOrderTest, ColumnsLeftToRightEachTopToBottomLinesLeftToRight) {
  struct TCase {
    const char* Name;
    std::vector<RECT> Rects;
    std::vector<size_t> Order;
  };
  const TCase cases[] = {
      {"empty", {}, {}},
      // A label three pixels below the top of its edit, the edit's button made first.
      {"label, edit and button on one line",
       {{300, -2, 328, 24}, {10, 3, 100, 21}, {104, 0, 296, 22}},
       {1, 2, 0}},
      {"the next line after the whole row",
       {{10, 40, 100, 62}, {200, 0, 290, 22}, {10, 0, 100, 22}},
       {2, 1, 0}},
      // Buttons stacked beside a tall list are a column of their own, read after the list's.
      {"buttons beside a tall list",
       {{200, 60, 280, 85}, {200, 30, 280, 55}, {10, 30, 190, 200}, {10, 210, 100, 230}},
       {2, 3, 1, 0}},
      // Two columns whose first lines meet: the left one whole, then the right one.
      {"two columns",
       {{300, 10, 400, 35}, {10, 10, 100, 35}, {300, 45, 400, 70}, {10, 45, 200, 300}, {300, 280, 400, 300}},
       {1, 3, 0, 2, 4}},
      // A band across both columns ends them: what lies below is read after both.
      {"columns above a band",
       {{10, 320, 400, 340}, {300, 10, 400, 35}, {10, 10, 200, 300}, {300, 45, 400, 70}},
       {2, 1, 3, 0}},
      // Columns whose lines meet without a gap across: still columns.
      {"columns with lines across",
       {{10, 0, 100, 20}, {300, 0, 400, 60}, {10, 30, 100, 60}, {10, 60, 100, 80}, {300, 60, 400, 80}},
       {0, 2, 3, 1, 4}},
      // Check boxes, edits and buttons that pair into lines across the whole width: read by lines.
      {"a table of lines",
       {{10, 0, 100, 20}, {110, 0, 200, 22}, {10, 40, 100, 60}, {110, 40, 200, 62}, {300, 0, 400, 25}, {300, 40, 400, 65}},
       {0, 1, 4, 2, 3, 5}},
      // A group box beside two lines of check box and edit: both lines first.
      {"tall box beside two lines",
       {{300, 0, 500, 80}, {10, 0, 100, 20}, {110, 0, 200, 22}, {10, 40, 100, 60}, {110, 40, 200, 62}},
       {1, 2, 3, 4, 0}},
      {"same place keeps the order made",
       {{10, 10, 50, 30}, {10, 10, 50, 30}},
       {0, 1}},
  };
  for (const TCase& c : cases) EXPECT_EQ(ReadingOrder(c.Rects), c.Order) << c.Name;
}

}  // namespace
}  // namespace hv
