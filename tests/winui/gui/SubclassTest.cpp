// What costs wineserver round trips under Wine is left out: wrappers find their object through
// winui's subclass table, not through window properties, and a subclass put on top by others
// survives them; controls already in their place are not moved again.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "support/GuiTest.h"
#include "winui/Controls.h"
#include "winui/Forms.h"

namespace hv {
namespace {

class TSubclassForm : public TForm {
 public:
  TButton btOk;
  // Held through a unique_ptr so that a test can destroy the wrapper with reset() while its window
  // lives on.
  std::unique_ptr<TEdit> edName = std::make_unique<TEdit>();
  TSubclassForm() {
    ClientWidth96 = 200;
    ClientHeight96 = 80;
  }

 protected:
  void FormCreate() override {
    btOk.Create(*this, L"OK", {10, 40, 80, 26});
    btOk.SetDefault(true);
    edName->Create(*this, L"", {10, 10, 150, 22});
  }
};

// Counts a window's properties: EnumPropsExW calls the lambda once per property, and the lambda
// adds one to the int whose address comes in as the last argument, returning TRUE to go on.
int PropertyCount(HWND wnd) {
  int n = 0;
  EnumPropsExW(wnd, [](HWND, LPWSTR, HANDLE, ULONG_PTR count) -> BOOL { return ++*reinterpret_cast<int*>(count), TRUE; },
               reinterpret_cast<LPARAM>(&n));
  return n;
}

// A subclass callback that adds one to the int whose address is its reference data for every
// message, then passes the message on down the chain with DefSubclassProc.
LRESULT CALLBACK OnTop(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR calls) {
  ++*reinterpret_cast<int*>(calls);
  return DefSubclassProc(wnd, msg, wp, lp);
}

class SubclassTest : public hvtest::GuiTest {};

TEST_F(SubclassTest, ControlsCarryNoWindowPropertyOfTheirOwn) {
  TSubclassForm f;
  f.Create();
  // Windows made through the raw API with no wrapper are the baseline, so that properties the
  // system itself puts on a button or an edit count on both sides.
  HWND plainButton = CreateWindowExW(0, WC_BUTTONW, L"OK", WS_CHILD | BS_PUSHBUTTON, 0, 0, 80, 26, f.Handle(),
                                     nullptr, nullptr, nullptr);
  HWND plainEdit = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD, 0, 0, 80, 26, f.Handle(), nullptr, nullptr, nullptr);
  // Gives the plain button the same default style that SetDefault gives btOk, so that any property
  // that style brings counts on both sides.
  SendMessageW(plainButton, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(PropertyCount(f.btOk.Handle()), PropertyCount(plainButton));
  EXPECT_EQ(PropertyCount(f.edName->Handle()), PropertyCount(plainEdit));
  EXPECT_EQ(TControl::FromHandle(f.btOk.Handle()), &f.btOk);
  EXPECT_EQ(TControl::FromHandle(plainButton), nullptr);
  EXPECT_TRUE(f.btOk.Default());
}

TEST_F(SubclassTest, AWrapperGoneBeforeItsWindowLeavesTheWindowWorking) {
  TSubclassForm f;
  f.Create();
  // Alone on its window: the class's own procedure comes back.
  HWND edit = f.edName->Handle();
  // The class's own procedure is read while the wrapper still sits on the edit, so that after the
  // reset the window's procedure can be compared with it.
  const LONG_PTR classProc = static_cast<LONG_PTR>(GetClassLongPtrW(edit, GCLP_WNDPROC));
  f.edName.reset();
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), classProc);
  EXPECT_EQ(TControl::FromHandle(edit), nullptr);

  // Under a subclass of the common controls: messages still pass through to the control.
  auto other = std::make_unique<TEdit>();
  other->Create(f, L"before", {10, 10, 150, 22});
  HWND wnd = other->Handle();
  int calls = 0;
  // Id 1 with the counter's address as reference data; the subclass is put on while the wrapper is
  // still there, so the wrapper's reset must leave a working chain beneath it.
  ASSERT_TRUE(SetWindowSubclass(wnd, OnTop, 1, reinterpret_cast<DWORD_PTR>(&calls)));
  other.reset();
  EXPECT_EQ(TControl::FromHandle(wnd), nullptr);
  SetWindowTextW(wnd, L"after");
  wchar_t text[16]{};
  GetWindowTextW(wnd, text, static_cast<int>(std::size(text)));
  EXPECT_STREQ(text, L"after");
  EXPECT_GT(calls, 0);
  // No wrapper owns this window any more, so the test destroys it itself.
  EXPECT_TRUE(DestroyWindow(wnd));
}

// WM_WINDOWPOSCHANGING comes before each change of a window's position or size, so a count of 0
// means the window was never moved.
LRESULT CALLBACK CountMoves(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR moves) {
  if (msg == WM_WINDOWPOSCHANGING) ++*reinterpret_cast<int*>(moves);
  return DefSubclassProc(wnd, msg, wp, lp);
}

// The window's rectangle mapped from screen coordinates to its parent's client coordinates, the
// frame the rectangles given to PlaceControls are compared in.
RECT PlaceIn(HWND wnd) {
  RECT r{};
  GetWindowRect(wnd, &r);
  MapWindowPoints(nullptr, GetParent(wnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

TEST_F(SubclassTest, PlaceControlsMovesWindowsOfSeveralParentsAndLeavesThoseInPlace) {
  TSubclassForm f;
  f.Create();
  auto child = [](HWND parent, RECT r) {
    return CreateWindowExW(0, WC_STATICW, L"", WS_CHILD | WS_VISIBLE, r.left, r.top, r.right - r.left,
                           r.bottom - r.top, parent, nullptr, nullptr, nullptr);
  };
  // The panel is a second parent, so that inner tests a window whose parent is not the form.
  HWND panel = child(f.Handle(), {0, 0, 150, 100});
  HWND staying = child(f.Handle(), {5, 5, 25, 25}), moving = child(f.Handle(), {30, 5, 50, 25});
  HWND inner = child(panel, {1, 1, 11, 11});
  int moves[3] = {};
  HWND wnds[3] = {staying, moving, inner};
  for (int i = 0; i < 3; ++i) SetWindowSubclass(wnds[i], CountMoves, 1, reinterpret_cast<DWORD_PTR>(&moves[i]));
  // stay equals the rectangle staying was created with, so no move may reach it; moved and
  // innerMoved differ from where moving and inner were created, so each must get exactly one move.
  const RECT stay{5, 5, 25, 25}, moved{60, 40, 100, 50}, innerMoved{20, 30, 40, 35};
  PlaceControls({{staying, stay}, {moving, moved}, {inner, innerMoved}, {nullptr, {}}});
  EXPECT_EQ(moves[0], 0);
  EXPECT_EQ(moves[1], 1);
  EXPECT_EQ(moves[2], 1);
  const RECT got[3] = {PlaceIn(staying), PlaceIn(moving), PlaceIn(inner)};
  EXPECT_TRUE(EqualRect(&got[0], &stay));
  EXPECT_TRUE(EqualRect(&got[1], &moved));
  EXPECT_TRUE(EqualRect(&got[2], &innerMoved));
}

}  // namespace
}  // namespace hv
