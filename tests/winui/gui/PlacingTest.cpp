// Forms whose controls follow their size and forms that scroll: after every change the screen shows
// what a fresh instance of the form at that size and scroll position shows, and every control stays
// within reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/GuiTest.h"
#include "support/ShownPixels.h"
#include "support/TestSupport.h"
#include "winui/ComCtrls.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Forms.h"
#include "winui/ListControls.h"

namespace hv {
namespace {

// Places its controls itself for its size, as the list editors and the text viewer do: a list that
// grows, a column of buttons at the right (two in a group box), OK and Cancel at the bottom right and
// a status bar with a size grip.
class TOwnPlacedForm : public TForm, public hvtest::TTestsOwnForm {
 public:
  TListBox lbItems;
  TButton btRemove, btUp, btDown, btOk, btCancel;
  TGroupBox gbMove;
  TStatusBar sbStatus;
  TOwnPlacedForm() {
    ClientWidth96 = 360;
    ClientHeight96 = 260;
  }
  void Relayout(UINT dpi) override {
    TForm::Relayout(dpi);
    Place();
  }

 protected:
  void FormCreate() override {
    SetCaption(L"Own placing");
    lbItems.Create(*this, {8, 8, 240, 200});
    for (int i = 0; i < 12; ++i) lbItems.Add(L"Entry " + std::to_wstring(i));
    btRemove.Create(*this, L"Remove", {256, 8, 96, 27});
    gbMove.Create(*this, L"Move", {256, 42, 96, 88});
    btUp.Create(*this, L"Up", {12, 20, 72, 27}, gbMove.Handle());
    btDown.Create(*this, L"Down", {12, 52, 72, 27}, gbMove.Handle());
    btOk.Create(*this, L"OK", {256, 170, 96, 27});
    btCancel.Create(*this, L"Cancel", {256, 202, 96, 27});
    sbStatus.Create(*this);
    sbStatus.SetPanelText(0, L"12 entries");
  }
  void OnSize(int, int) override { Place(); }

 private:
  void Place() {
    if (!sbStatus.Handle()) return;
    const SIZE c = ClientSize();
    const int m = Scale(8), side = Scale(96), bh = Scale(27), bottom = c.cy - Scale(TStatusBar::kHeight96);
    const int sideLeft = c.cx - m - side;
    lbItems.SetBounds(m, m, std::max<int>(sideLeft - 2 * m, 10), std::max<int>(bottom - 2 * m, 10));
    btRemove.SetBounds(sideLeft, m, side, bh);
    gbMove.SetBounds(sideLeft, m + bh + Scale(6), side, Scale(88));
    btCancel.SetBounds(sideLeft, bottom - m - bh, side, bh);
    btOk.SetBounds(sideLeft, bottom - m - 2 * bh - Scale(6), side, bh);
    // Not Realign, which repaints the whole form: each control here moves by SetBounds alone.
    sbStatus.SetBounds(0, bottom, c.cx, c.cy - bottom);
  }
};

// Higher than the work area, so it scrolls; as wide as given. Rows of labels, edits and buttons, and
// group boxes as wide as the content holding such rows, each with its own text, so that a piece of one
// at another place shows; below them, at the right, a text box whose own bars both scroll.
class TScrollingForm : public TForm, public hvtest::TTestsOwnForm {
 public:
  static constexpr int kRowHeight96 = 60, kMemoHeight96 = 100;
  std::vector<std::unique_ptr<TControl>> Items;
  TScrollingForm(int width96, int height96) {
    ClientWidth96 = width96;
    ClientHeight96 = height96;
  }
  // Shows its whole content unscrolled, larger than the screen.
  void ShowWhole() {
    FWhole = true;
    SetClientSize(Scale(ClientWidth96), Scale(ClientHeight96));
  }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override {
    const LRESULT r = TForm::WndProc(msg, wp, lp);
    if (msg == WM_GETMINMAXINFO && FWhole) reinterpret_cast<MINMAXINFO*>(lp)->ptMaxTrackSize = {SHRT_MAX, SHRT_MAX};
    return r;
  }
  void FormCreate() override {
    SetCaption(L"Scrolling");
    TMemo& memo = Add<TMemo>();
    memo.Create(*this, {ClientWidth96 - 308, ClientHeight96 - kMemoHeight96 - 8, 300, kMemoHeight96});
    std::wstring text;
    for (int i = 0; i < 30; ++i) text += L"Line " + std::to_wstring(i) + L" of a text wider than its box, so that it scrolls both ways\r\n";
    memo.SetText(text);
    for (int y = 8, row = 0; y + kRowHeight96 <= ClientHeight96 - kMemoHeight96 - 8; y += kRowHeight96, ++row) {
      const std::wstring n = std::to_wstring(row);
      if (row % 2 == 0) {
        Add<TLabel>().Create(*this, L"Row " + n + L" label", {8, y + 4, 120, 17});
        TEdit& edit = Add<TEdit>();
        edit.TranslateText = false;
        edit.Create(*this, L"/Profiles/s" + n + L" data", {132, y, 200, 23});
        Add<TButton>().Create(*this, L"...", {340, y, 40, 25});
        Add<TButton>().Create(*this, L"Log file " + n, {ClientWidth96 - 108, y, 100, 25});
        continue;
      }
      // A group as wide as the content: scrolled, the part that shows lies beyond the window's width.
      TGroupBox& box = Add<TGroupBox>();
      box.Create(*this, L"Group " + n, {8, y - 6, ClientWidth96 - 16, 52});
      Add<TCheckBox>().Create(*this, L"Shortcut " + n, {10, 20, 150, 20}, box.Handle());
      TEdit& edit = Add<TEdit>();
      edit.TranslateText = false;
      edit.Create(*this, L"/Profiles/g" + n + L" data", {170, 18, 200, 23}, box.Handle());
      Add<TButton>().Create(*this, L"Log file " + n, {ClientWidth96 - 124, 18, 100, 25}, box.Handle());
    }
  }

 private:
  bool FWhole = false;
  template <class T>
  T& Add() {
    auto c = std::make_unique<T>();
    T& ref = *c;
    Items.push_back(std::move(c));
    return ref;
  }
};

// The client area as the screen shows it, once what is queued has run.
std::vector<DWORD> ClientPixels(HWND wnd, SIZE& size) {
  Application().ProcessMessages();
  const std::vector<DWORD> all = hvtest::ShownPixels(wnd);
  RECT wr{}, cr{};
  GetWindowRect(wnd, &wr);
  GetClientRect(wnd, &cr);
  POINT origin{0, 0};
  ClientToScreen(wnd, &origin);
  const LONG w = wr.right - wr.left, dx = origin.x - wr.left, dy = origin.y - wr.top;
  size = {cr.right, cr.bottom};
  std::vector<DWORD> px;
  for (LONG y = 0; y < cr.bottom; ++y)
    for (LONG x = 0; x < cr.right; ++x) {
      const size_t i = static_cast<size_t>((y + dy) * w + x + dx);
      px.push_back(i < all.size() ? all[i] & 0xFFFFFF : 0);
    }
  return px;
}

// The pixels of a rectangle of the screen (all of it on the screen).
std::vector<DWORD> ScreenPixels(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<DWORD> px(static_cast<size_t>(std::max(w, 0) * std::max(h, 0)));
  if (px.empty()) return px;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  TWindowDCHandle screen(nullptr);
  TDCHandle mem(CreateCompatibleDC(screen.Get()));
  void* bits = nullptr;
  TBitmapHandle bmp(CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bits) return {};
  TSelectObject select(mem.Get(), bmp.Get());
  BitBlt(mem.Get(), 0, 0, w, h, screen.Get(), r.left, r.top, SRCCOPY);
  GdiFlush();
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<const DWORD*>(bits)[i] & 0xFFFFFF;
  return px;
}

testing::AssertionResult SamePixels(const std::vector<DWORD>& shown, const std::vector<DWORD>& painted, LONG width,
                                    const char* what) {
  long differ = 0;
  RECT where{LONG_MAX, LONG_MAX, -1, -1};
  for (size_t i = 0; i < shown.size() && i < painted.size(); ++i) {
    if (shown[i] == painted[i]) continue;
    ++differ;
    const LONG x = static_cast<LONG>(i % static_cast<size_t>(width)), y = static_cast<LONG>(i / static_cast<size_t>(width));
    where = {std::min(where.left, x), std::min(where.top, y), std::max(where.right, x + 1), std::max(where.bottom, y + 1)};
  }
  if (differ == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differ << " px of the client area differ from " << what << ", within ("
                                     << where.left << "," << where.top << ")-(" << where.right << "," << where.bottom << ")";
}

// How many pixels of the client area of a form that does not scroll differ from a fresh instance brought
// to the same window rectangle and dpi while hidden, then shown. Call it with no control of the form
// focused (a focused control keeps its focus look).
template <class F>
testing::AssertionResult ShownAsAFreshOne(TForm& form, std::function<std::unique_ptr<F>()> make) {
  // A caret or a focus frame would differ from the fresh one, which is not focused.
  if (HWND focus = GetFocus(); focus && IsChild(form.Handle(), focus))
    return testing::AssertionFailure() << "a control of the form has the focus";
  SIZE shownSize{};
  const std::vector<DWORD> shown = ClientPixels(form.Handle(), shownSize);
  const RECT wr = form.BoundsRect();
  // Not activated where it can be helped.
  std::unique_ptr<F> fresh = make();
  fresh->Create();
  if (fresh->Dpi() != form.Dpi()) {  // the look brought the form to its dpi
    RECT suggested = wr;
    SendMessageW(fresh->Handle(), WM_DPICHANGED, MAKEWPARAM(form.Dpi(), form.Dpi()), reinterpret_cast<LPARAM>(&suggested));
  }
  if (IsZoomed(form.Handle())) {
    ShowWindow(fresh->Handle(), SW_SHOWMAXIMIZED);
    SetFocus(nullptr);
  } else {
    SetWindowPos(fresh->Handle(), nullptr, wr.left, wr.top, wr.right - wr.left, wr.bottom - wr.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(fresh->Handle(), SW_SHOWNOACTIVATE);
  }
  SIZE freshSize{};
  const std::vector<DWORD> painted = ClientPixels(fresh->Handle(), freshSize);
  fresh.reset();
  Application().ProcessMessages();
  if (HWND focus = GetFocus(); focus && IsChild(form.Handle(), focus)) SetFocus(nullptr);  // came back with the activation
  if (shownSize.cx != freshSize.cx || shownSize.cy != freshSize.cy)
    return testing::AssertionFailure() << "client " << shownSize.cx << "x" << shownSize.cy << ", a fresh one "
                                       << freshSize.cx << "x" << freshSize.cy;
  return SamePixels(shown, painted, shownSize.cx, "a fresh instance");
}

// What the screen shows in the client area of a form that scrolls, against the stretch that its scroll
// bars say it shows of a fresh instance as large as its content, unscrolled, placed so that this stretch
// lies where the form's client area is. Call it with no control of the form focused.
testing::AssertionResult ShowsWhatItsBarsSay(TForm& form, const std::function<std::unique_ptr<TScrollingForm>()>& make) {
  if (HWND focus = GetFocus(); focus && IsChild(form.Handle(), focus))
    return testing::AssertionFailure() << "a control of the form has the focus";
  Application().ProcessMessages();
  RedrawWindow(form.Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);  // what waits to be painted
  GdiFlush();
  RECT client{};
  GetClientRect(form.Handle(), &client);
  MapWindowPoints(form.Handle(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  const std::vector<DWORD> shown = ScreenPixels(client);
  SCROLLINFO h{sizeof(h), SIF_POS}, v{sizeof(v), SIF_POS};
  if (!(GetWindowLongW(form.Handle(), GWL_STYLE) & WS_HSCROLL) || !GetScrollInfo(form.Handle(), SB_HORZ, &h)) h.nPos = 0;
  if (!(GetWindowLongW(form.Handle(), GWL_STYLE) & WS_VSCROLL) || !GetScrollInfo(form.Handle(), SB_VERT, &v)) v.nPos = 0;
  std::unique_ptr<TScrollingForm> fresh = make();
  fresh->Create();
  fresh->ShowWhole();
  if (GetWindowLongW(fresh->Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))
    return testing::AssertionFailure() << "the fresh instance still scrolls";
  POINT origin{0, 0};
  ClientToScreen(fresh->Handle(), &origin);
  const RECT fw = fresh->BoundsRect();
  SetWindowPos(fresh->Handle(), HWND_TOP, fw.left + client.left - h.nPos - origin.x, fw.top + client.top - v.nPos - origin.y,
               0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  ShowWindow(fresh->Handle(), SW_SHOWNOACTIVATE);
  Application().ProcessMessages();
  RedrawWindow(fresh->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  GdiFlush();
  const std::vector<DWORD> painted = ScreenPixels(client);
  fresh.reset();
  Application().ProcessMessages();
  if (HWND focus = GetFocus(); focus && IsChild(form.Handle(), focus)) SetFocus(nullptr);  // came back with the activation
  return SamePixels(shown, painted, client.right - client.left,
                    ("the content of a fresh instance at " + std::to_string(h.nPos) + "," + std::to_string(v.nPos)).c_str());
}

class PlacingTest : public hvtest::GuiTest {};

void SetWindowSize(HWND wnd, int width, int height) {
  SetWindowPos(wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The far arrow of the window's bar held down through the system's input queue, as a hand holds it,
// until the bar is at its end; then the pointer goes to the screen's bottom right corner. The input
// comes from another thread while this one runs the bar's loop.
void HoldFarArrow(HWND wnd, int bar) {
  SCROLLBARINFO sbi{sizeof(sbi)};
  GetScrollBarInfo(wnd, bar == SB_VERT ? OBJID_VSCROLL : OBJID_HSCROLL, &sbi);
  const RECT& r = sbi.rcScrollBar;
  const POINT at = bar == SB_VERT ? POINT{(r.left + r.right) / 2, r.bottom - (r.right - r.left) / 2}
                                  : POINT{r.right - (r.bottom - r.top) / 2, (r.top + r.bottom) / 2};
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::atomic<bool> done = false;
  std::thread hand([&] {
    auto send = [&](DWORD flags, POINT p) {
      INPUT in{};
      in.type = INPUT_MOUSE;
      in.mi.dx = (std::clamp<LONG>(p.x, 0, w - 1) * 65536 + w - 1) / w;
      in.mi.dy = (std::clamp<LONG>(p.y, 0, h - 1) * 65536 + h - 1) / h;
      in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
      SendInput(1, &in, sizeof(in));
    };
    send(0, at);
    Sleep(150);
    send(MOUSEEVENTF_LEFTDOWN, at);
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
      Sleep(100);
      SCROLLINFO si{sizeof(si), SIF_ALL};
      GetScrollInfo(wnd, bar, &si);
      if (si.nPos >= si.nMax + 1 - static_cast<int>(si.nPage)) break;
    }
    Sleep(300);
    send(MOUSEEVENTF_LEFTUP, at);
    Sleep(150);
    send(0, {w - 1, h - 1});
    Sleep(300);
    done = true;
  });
  while (!done) {
    Application().ProcessMessages();
    Sleep(5);
  }
  hand.join();
  Application().ProcessMessages();
}

// Grown by steps as a drag of its frame grows it, maximised, restored and made small again, a form
// that places its controls itself for its size shows them whole at their new places and nothing at
// their old ones (the size grip of its status bar included).
TEST_F(PlacingTest, AFormThatPlacesItsControlsItselfIsWhollyDrawnAfterEverySizeChange) {
  TOwnPlacedForm f;
  f.Create();
  f.Show();
  SetFocus(nullptr);
  const HWND wnd = f.Handle();
  const RECT start = f.BoundsRect();
  const int w0 = start.right - start.left, h0 = start.bottom - start.top;
  const struct {
    const char* Name;
    std::function<void()> Change;
  } steps[] = {
      {"dragged larger by steps",
       [&] {
         for (int i = 1; i <= 5; ++i) {
           SetWindowSize(wnd, w0 + f.Scale(60) * i, h0 + f.Scale(20) * i);
           Application().ProcessMessages();
         }
       }},
      {"maximised", [&] { ShowWindow(wnd, SW_MAXIMIZE); }},
      {"restored", [&] { ShowWindow(wnd, SW_RESTORE); }},
      {"back to its laid-out size", [&] { SetWindowSize(wnd, w0, h0); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    step.Change();
    EXPECT_TRUE(ShownAsAFreshOne<TOwnPlacedForm>(f, [] { return std::make_unique<TOwnPlacedForm>(); }));
  }
}

// A form that scrolls (higher than the work area) made narrower than its content gets a horizontal
// bar beside its vertical one; scrolled step by step to each end and back, both ways, it shows the stretch
// of its content that its bars say (no piece of a control at a place it left), and at each far end the
// content's far edge lies at the client area's.
TEST_F(PlacingTest, AScrollingFormNarrowerThanItsContentScrollsBothWaysAndLeavesNothingOld) {
  hvtest::KeepTestDpi() = true;  // the content's size is set at 96 dpi
  const RECT work = WorkAreaAt({0, 0});
  const int width96 = 700, height96 = work.bottom - work.top + 200;
  auto make = [&] { return std::make_unique<TScrollingForm>(width96, height96); };
  std::unique_ptr<TScrollingForm> f = make();
  f->Create();
  f->Show();
  SetFocus(nullptr);
  ASSERT_TRUE(f->Scrolls());
  const HWND wnd = f->Handle();
  const RECT wr = f->BoundsRect();
  SetWindowSize(wnd, f->Scale(400), wr.bottom - wr.top);
  Application().ProcessMessages();
  EXPECT_TRUE(GetWindowLongW(wnd, GWL_STYLE) & WS_HSCROLL) << "a horizontal scroll bar";
  SCROLLINFO h{sizeof(h), SIF_ALL};
  GetScrollInfo(wnd, SB_HORZ, &h);
  EXPECT_GE(h.nMax + 1, f->Scale(width96)) << "its range covers the content";
  EXPECT_LT(static_cast<int>(h.nPage), h.nMax + 1) << "a thumb shows";
  // The far edges of the form's own controls in its client area.
  auto farEdges = [&] {
    POINT most{LONG_MIN, LONG_MIN};
    for (HWND c = GetWindow(wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      RECT r{};
      GetWindowRect(c, &r);
      MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&r), 2);
      most = {std::max(most.x, r.right), std::max(most.y, r.bottom)};
    }
    return most;
  };
  // What the layout leaves beyond the far edges of its controls, in the content as laid out.
  const POINT edges = farEdges();
  const SIZE beyond{f->Scale(width96) - edges.x, f->Scale(height96) - edges.y};
  const struct {
    const char* Name;
    UINT Message;
    WORD Code;
    bool ToEnd;  // of the range: the content's far edge at the client area's
    bool Held = false;  // by a hand holding the bar's far arrow, not by the bar's messages
  } moves[] = {
      {"to the right end", WM_HSCROLL, SB_LINEDOWN, true},
      {"back to the left end", WM_HSCROLL, SB_LINEUP, false},
      {"to the bottom", WM_VSCROLL, SB_LINEDOWN, true},
      {"to the right end at the bottom", WM_HSCROLL, SB_LINEDOWN, true},
      {"back to the top", WM_VSCROLL, SB_LINEUP, false},
      {"back to the left end at the top", WM_HSCROLL, SB_LINEUP, false},
      // The text box comes into view while the arrow is held, its own bars drawn meanwhile.
      {"to the bottom by its held down arrow", WM_VSCROLL, SB_LINEDOWN, true, true},
      {"to the right end at the bottom by its held right arrow", WM_HSCROLL, SB_LINEDOWN, true, true},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.Name);
    const int bar = m.Message == WM_HSCROLL ? SB_HORZ : SB_VERT;
    int steps = 0;
    if (m.Held) {
      HoldFarArrow(wnd, bar);
      steps = INT_MAX;
    }
    for (int last = -1; steps < 200; ++steps) {
      SCROLLINFO si{sizeof(si), SIF_POS};
      GetScrollInfo(wnd, bar, &si);
      if (si.nPos == last) break;
      last = si.nPos;
      SendMessageW(wnd, m.Message, m.Code, 0);
      Application().ProcessMessages();
    }
    EXPECT_GT(steps, 2) << "it scrolled by steps";
    if (m.ToEnd) {
      const SIZE cs = f->ClientSize();
      const POINT now = farEdges();
      SCROLLINFO si{sizeof(si), SIF_ALL};
      GetScrollInfo(wnd, bar, &si);
      EXPECT_EQ(si.nPos, si.nMax + 1 - static_cast<int>(si.nPage)) << "the bar at the end of its range";
      if (bar == SB_HORZ)
        EXPECT_EQ(now.x + beyond.cx, cs.cx) << "the content's right edge at the client area's";
      else
        EXPECT_EQ(now.y + beyond.cy, cs.cy) << "the content's bottom edge at the client area's";
    }
    EXPECT_TRUE(ShowsWhatItsBarsSay(*f, make));
  }
}

// A form is never smaller than what keeps its controls within reach: one that does not scroll keeps
// its laid-out size as its smallest, one that scrolls shows bars in both directions over its content.
TEST_F(PlacingTest, EverySizeableFormKeepsItsControlsWithinReach) {
  hvtest::KeepTestDpi() = true;
  const RECT work = WorkAreaAt({0, 0});
  const struct {
    const char* Name;
    int Width96, Height96;
  } cases[] = {
      {"fits the work area", 700, 420},
      {"higher than the work area", 700, work.bottom - work.top + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScrollingForm f(c.Width96, c.Height96);
    f.Create();
    f.Show();
    SetWindowSize(f.Handle(), 200, 200);  // as a drag of its corner asks
    Application().ProcessMessages();
    const SIZE cs = f.ClientSize();
    const LONG style = GetWindowLongW(f.Handle(), GWL_STYLE);
    if (!f.Scrolls()) {
      EXPECT_GE(cs.cx, f.Scale(c.Width96));
      EXPECT_GE(cs.cy, f.Scale(c.Height96));
      continue;
    }
    for (int bar : {SB_HORZ, SB_VERT}) {
      SCOPED_TRACE(bar == SB_HORZ ? "horizontal" : "vertical");
      EXPECT_TRUE(style & (bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL));
      SCROLLINFO si{sizeof(si), SIF_ALL};
      GetScrollInfo(f.Handle(), bar, &si);
      EXPECT_GE(si.nMax + 1, f.Scale(bar == SB_HORZ ? c.Width96 : c.Height96));
      EXPECT_EQ(static_cast<int>(si.nPage), bar == SB_HORZ ? cs.cx : cs.cy);
    }
  }
}

}  // namespace
}  // namespace hv
