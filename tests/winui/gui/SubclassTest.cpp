// Wrappers find their object through winui's subclass table, not through window properties (a
// wineserver round trip on every message under Wine); a subclass put on top by others survives them.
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

int PropertyCount(HWND wnd) {
  int n = 0;
  EnumPropsExW(wnd, [](HWND, LPWSTR, HANDLE, ULONG_PTR count) -> BOOL { return ++*reinterpret_cast<int*>(count), TRUE; },
               reinterpret_cast<LPARAM>(&n));
  return n;
}

LRESULT CALLBACK OnTop(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR calls) {
  ++*reinterpret_cast<int*>(calls);
  return DefSubclassProc(wnd, msg, wp, lp);
}

class SubclassTest : public hvtest::GuiTest {};

TEST_F(SubclassTest, ControlsCarryNoWindowPropertyOfTheirOwn) {
  TSubclassForm f;
  f.Create();
  HWND plainButton = CreateWindowExW(0, WC_BUTTONW, L"OK", WS_CHILD | BS_PUSHBUTTON, 0, 0, 80, 26, f.Handle(),
                                     nullptr, nullptr, nullptr);
  HWND plainEdit = CreateWindowExW(0, WC_EDITW, L"", WS_CHILD, 0, 0, 80, 26, f.Handle(), nullptr, nullptr, nullptr);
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
  const LONG_PTR classProc = static_cast<LONG_PTR>(GetClassLongPtrW(edit, GCLP_WNDPROC));
  f.edName.reset();
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), classProc);
  EXPECT_EQ(TControl::FromHandle(edit), nullptr);

  // Under a subclass of the common controls: messages still pass through to the control.
  auto other = std::make_unique<TEdit>();
  other->Create(f, L"before", {10, 10, 150, 22});
  HWND wnd = other->Handle();
  int calls = 0;
  ASSERT_TRUE(SetWindowSubclass(wnd, OnTop, 1, reinterpret_cast<DWORD_PTR>(&calls)));
  other.reset();
  EXPECT_EQ(TControl::FromHandle(wnd), nullptr);
  SetWindowTextW(wnd, L"after");
  wchar_t text[16]{};
  GetWindowTextW(wnd, text, static_cast<int>(std::size(text)));
  EXPECT_STREQ(text, L"after");
  EXPECT_GT(calls, 0);
  EXPECT_TRUE(DestroyWindow(wnd));
}

}  // namespace
}  // namespace hv
