// Every window of the three programs that can change size (a sizing border or a maximise box), grown
// by its frame, maximised, restored, made smaller than its content and, where it scrolls, scrolled to
// each end both ways. After each step the screen as it settled shows what the same form opened afresh
// at that size and scroll position shows (its lists and texts scrolled as the user last saw them), and
// every control lies within the client area or can be scrolled into it. A form that keeps its size,
// closed and opened again, opens at the size it was left at.
//
// Not rows, as their windows have a fixed frame and no maximise box (bsDialog, bsToolWindow, bsNone):
// HvStarter's main form, TAppDialog and TMailDialog; QlBackup's TSelectFromListDialog and
// TSelectProfileDialog; the watchdog's TfrmShowHint, TShowFilterDialog, TStartScreen, TShowInfoDialog and
// TSelectListItemDialog; in dialogs TSelectDialog, TNewPwdDialog, TPasswordDialog, TInputStringDialog,
// TInputTextDialog, TPlaceHolderDialog, TErrorActionDialog and TListSelectDialog; in unattended
// TShortcutDialog, TTaskScheduleDialog, TAdvancedScheduleDialog, TDesktopIconDialog,
// TSelectSchedTaskDialog, TStatusWindow, TMailTestDialog and TMailDialog; the message box.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../hvwatchdog/WdTestJobs.h"
#include "base/app/InitProg.h"
#include "base/text/ExtSysUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "e2e/QlFixture.h"
#include "hvwatchdog/DirectMain.h"
#include "hvwatchdog/WdSettings.h"
#include "qlbackup/QlMain.h"
#include "qlbackup/ShowFilesDlg.h"
#include "SuiteRows.h"
#include "support/DialogTest.h"
#include "support/GuiLook.h"
#include "support/TestSupport.h"
#include "winui/Dpi.h"
#include "winui/Handles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

using hvtest::TempDir;

using suitetest::LookName;

// Where the pictures of a step that failed go (the fresh form and the window as the screen showed it).
std::wstring PictureFile(const std::string& name) {
  const hvtest::TLook& look = hvtest::TestLook();
  std::wstring dir = hvtest::BinaryDir() + L"\\screenshots";
  if (!look.Lang.empty()) {
    dir += L"\\" + look.Lang + L"_" + std::to_wstring(look.Dpi) + (look.Dark ? L"_dark" : L"");
    CreateDirectoryW(dir.c_str(), nullptr);
  }
  std::wstring file = Utf8ToWide(name);
  std::replace_if(file.begin(), file.end(), [](wchar_t c) { return !iswalnum(c) && c != L'-'; }, L'_');
  return dir + L"\\sizing-" + file + L".png";
}

void Settle(DWORD ms = 400) {
  const DWORD start = GetTickCount();
  do {
    Application().ProcessMessages();
    Sleep(10);
  } while (GetTickCount() - start < ms);
  GdiFlush();
}

RECT ClientOnScreen(HWND wnd) {
  RECT c{};
  GetClientRect(wnd, &c);
  MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&c), 2);
  return c;
}

RECT RectInClient(HWND child, HWND form) {
  RECT r{};
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// The blinking caret of the thread where it lies in form's client area (empty: not in it).
RECT CaretIn(HWND form) {
  GUITHREADINFO gi{sizeof(gi)};
  if (!GetGUIThreadInfo(GetCurrentThreadId(), &gi) || !gi.hwndCaret || !IsChild(form, gi.hwndCaret)) return {};
  RECT r = gi.rcCaret;
  MapWindowPoints(gi.hwndCaret, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::string Describe(const RECT& r) {
  char buf[96];
  snprintf(buf, sizeof(buf), "(%ld,%ld)-(%ld,%ld)", r.left, r.top, r.right, r.bottom);
  return buf;
}

// A rectangle of the screen as it shows now (what lies outside the screen is left out): nothing is
// painted for it.
struct TPicture {
  RECT Where{};
  int W = 0, H = 0;
  std::vector<DWORD> Px;
};
TPicture ScreenPixels(RECT where) {
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  TPicture p;
  if (!IntersectRect(&p.Where, &where, &screen)) return p;
  p.W = p.Where.right - p.Where.left;
  p.H = p.Where.bottom - p.Where.top;
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), p.W, -p.H, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  TWindowDCHandle dc(nullptr);
  TDCHandle mem(CreateCompatibleDC(dc.Get()));
  void* bits = nullptr;
  TBitmapHandle bmp(CreateDIBSection(dc.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bits) return {};
  TSelectObject select(mem.Get(), bmp.Get());
  BitBlt(mem.Get(), 0, 0, p.W, p.H, dc.Get(), p.Where.left, p.Where.top, SRCCOPY);
  GdiFlush();
  p.Px.assign(static_cast<const DWORD*>(bits), static_cast<const DWORD*>(bits) + size_t(p.W) * size_t(p.H));
  return p;
}

struct TDiff {
  long Pixels = 0;
  RECT Where{LONG_MAX, LONG_MAX, -1, -1};  // relative to the pictures
};
// Pixels in which two pictures of the same place differ within judged, except within the rectangles
// set aside (all relative to the pictures).
TDiff Compare(const TPicture& a, const TPicture& b, const RECT& judged, const std::vector<RECT>& aside) {
  TDiff d;
  for (int y = std::max<int>(judged.top, 0); y < std::min<int>(judged.bottom, a.H); ++y)
    for (int x = std::max<int>(judged.left, 0); x < std::min<int>(judged.right, a.W); ++x) {
      const size_t i = size_t(y) * size_t(a.W) + size_t(x);
      if (((a.Px[i] ^ b.Px[i]) & 0xFFFFFF) == 0) continue;
      const POINT pt{x, y};
      if (std::any_of(aside.begin(), aside.end(), [&](const RECT& r) { return PtInRect(&r, pt); })) continue;
      ++d.Pixels;
      d.Where = {std::min<LONG>(d.Where.left, x), std::min<LONG>(d.Where.top, y), std::max<LONG>(d.Where.right, x + 1),
                 std::max<LONG>(d.Where.bottom, y + 1)};
    }
  return d;
}

// The control of the form that has the focus or holds the window that has it (null: none).
HWND FocusedControl(HWND form) {
  for (HWND w = GetFocus(); w && w != form && IsChild(form, w); w = GetParent(w))
    if (TControl::FromHandle(w)) return w;
  return nullptr;
}

// The index of a window among the form's controls (npos: none of them).
size_t ControlIndex(const TForm& f, HWND wnd) {
  for (size_t i = 0; i < f.Controls().size(); ++i)
    if (f.Controls()[i]->Handle() && f.Controls()[i]->Handle() == wnd) return i;
  return std::string::npos;
}

// The first line each list and multi-line edit of the form shows (-1: no such control).
std::vector<LRESULT> FirstLines(const TForm& f) {
  std::vector<LRESULT> lines(f.Controls().size(), -1);
  for (size_t i = 0; i < f.Controls().size(); ++i) {
    const HWND c = f.Controls()[i]->Handle();
    if (!c) continue;
    wchar_t cls[32] = L"";
    GetClassNameW(c, cls, 32);
    if (lstrcmpiW(cls, L"ListBox") == 0)
      lines[i] = SendMessageW(c, LB_GETTOPINDEX, 0, 0);
    else if (lstrcmpiW(cls, L"Edit") == 0 && (GetWindowLongW(c, GWL_STYLE) & ES_MULTILINE))
      lines[i] = SendMessageW(c, EM_GETFIRSTVISIBLELINE, 0, 0);
  }
  return lines;
}

// Brings the lists and multi-line edits of the fresh form to the first lines the user saw before the
// change (as far as they scroll at this size): a change of the window's size scrolls no text away.
void ScrollControlsTo(TForm& fresh, const std::vector<LRESULT>& lines) {
  const std::vector<LRESULT> now = FirstLines(fresh);
  for (size_t i = 0; i < lines.size() && i < now.size(); ++i) {
    if (lines[i] < 0 || now[i] < 0) continue;
    const HWND c = fresh.Controls()[i]->Handle();
    wchar_t cls[32] = L"";
    GetClassNameW(c, cls, 32);
    if (lstrcmpiW(cls, L"ListBox") == 0)
      SendMessageW(c, LB_SETTOPINDEX, lines[i], 0);
    else
      SendMessageW(c, EM_LINESCROLL, 0, lines[i] - now[i]);
  }
}

// The first control of the form's own (not in a container) that shows: how far it lies from its place
// tells how far the form is scrolled.
HWND ReferenceControl(const TForm& f) {
  for (TControl* c : f.Controls())
    if (c->Handle() && GetParent(c->Handle()) == f.Handle() && IsWindowVisible(c->Handle())) return c->Handle();
  return nullptr;
}

// A drag of the window's bottom-right corner by (dx, dy) through the system's input queue, in steps as
// a hand makes it; the input comes from another thread while this one runs the sizing loop.
void DragCorner(HWND wnd, int dx, int dy, int steps = 5) {
  RECT r{};
  GetWindowRect(wnd, &r);
  const POINT from{r.right - 2, r.bottom - 2};
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  std::atomic<bool> done = false;
  std::thread hand([&] {
    auto send = [&](DWORD flags, LONG x, LONG y) {
      INPUT in{};
      in.type = INPUT_MOUSE;
      in.mi.dx = (std::clamp<LONG>(x, 0, w - 1) * 65536 + w - 1) / w;
      in.mi.dy = (std::clamp<LONG>(y, 0, h - 1) * 65536 + h - 1) / h;
      in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
      SendInput(1, &in, sizeof(in));
    };
    send(0, from.x, from.y);
    Sleep(150);
    send(MOUSEEVENTF_LEFTDOWN, from.x, from.y);
    for (int i = 1; i <= steps; ++i) {
      Sleep(150);
      send(0, from.x + dx * i / steps, from.y + dy * i / steps);
    }
    Sleep(150);
    send(MOUSEEVENTF_LEFTUP, from.x + dx, from.y + dy);
    done = true;
  });
  while (!done) {
    Application().ProcessMessages();
    Sleep(5);
  }
  hand.join();
  Settle();
}

struct TRow {
  const char* Name;
  const wchar_t* Domain;                                   // of its texts where the form names none
  std::function<std::shared_ptr<void>(const TempDir&)> Fixture;  // what the form needs, for the row's time
  std::function<std::unique_ptr<TForm>(const TempDir&)> Make;     // made and filled, not shown
  // For a form that keeps its size: closes it (which stores its size) and opens it again as its program
  // does, shown; Kept readies the form made for the row to keep its size so (null: nothing to ready).
  std::function<std::unique_ptr<TForm>(const TempDir&, std::unique_ptr<TForm>)> Reopen = nullptr;
  std::function<void(const TempDir&, TForm&)> Kept = nullptr;
};

class SizableWindowsTest : public hvtest::DialogTest {
 protected:
  // Shows a form made by the row (brought to the look's dpi before it shows).
  static void ShowAtLookDpi(TForm& f) {
    hvtest::ApplyTestDpi(f);
    f.Show();
    Settle();
  }

  // The form opened afresh in the state a shows: the same client size and scroll position, its first
  // paint at that size. What the screen shows of a, against it.
  void Judge(const TRow& row, TForm& a, const std::string& step) {
    SCOPED_TRACE(step);
    const std::string where = std::string(row.Name) + " [" + LookName() + "] " + step;
    // Hover and hints stay out of both pictures: the pointer rests on a's caption.
    TITLEBARINFO tb{sizeof(tb)};
    GetTitleBarInfo(a.Handle(), &tb);
    const POINT rest{(tb.rcTitleBar.left + tb.rcTitleBar.right) / 3, (tb.rcTitleBar.top + tb.rcTitleBar.bottom) / 2};
    SetCursorPos(rest.x, rest.y);
    Settle();
    const size_t focusIndex = ControlIndex(a, FocusedControl(a.Handle()));
    const HWND ref = ReferenceControl(a);
    const RECT refInA = ref ? RectInClient(ref, a.Handle()) : RECT{};
    const RECT aClient = ClientOnScreen(a.Handle());
    const TPicture shown = ScreenPixels(aClient);
    const RECT caretInA = CaretIn(a.Handle());
    if (shown.Px.empty()) {
      ADD_FAILURE() << where << ": the client area " << Describe(aClient) << " shows nothing";
      return;
    }
    const RECT aWindow = a.BoundsRect();
    const std::wstring shownFile = Tmp / L"shown.png";
    SaveWindowAsPng(a.Handle(), shownFile);  // it paints nothing

    const auto every = TTestHooks::OnEveryFormShown;  // the fresh form is checked as a; not again
    TTestHooks::OnEveryFormShown = nullptr;
    struct TRestore {
      std::function<void(TForm&)> Hook;
      ~TRestore() { TTestHooks::OnEveryFormShown = Hook; }
    } restore{every};
    std::unique_ptr<TForm> fresh = row.Make(Tmp);
    hvtest::ApplyTestDpi(*fresh);
    // The window's size: the same frame and scroll bars then leave the same client area. Where a is
    // scrolled, the fresh form is larger by as much and shows the same stretch of its content that far
    // on, unscrolled (under Wine a hidden window cannot scroll its children).
    const int w = aWindow.right - aWindow.left, h = aWindow.bottom - aWindow.top;
    fresh->SetBounds(fresh->Left(), fresh->Top(), w, h);
    POINT scrolled{0, 0};
    if (ref)
      if (const size_t i = ControlIndex(a, ref); i < fresh->Controls().size() && fresh->Controls()[i]->Handle()) {
        const RECT r = RectInClient(fresh->Controls()[i]->Handle(), fresh->Handle());
        scrolled = {std::max<LONG>(0, r.left - refInA.left), std::max<LONG>(0, r.top - refInA.top)};
      }
    // A form that scrolls brings the control that gets the focus into view: the fresh one is opened large
    // enough for every control of a's to lie within it, so that it shows unscrolled.
    SIZE grow{scrolled.x, scrolled.y};
    if (a.Scrolls() || (GetWindowLongPtrW(a.Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)))
      for (TControl* c : a.Controls())
        if (c->Handle() && GetParent(c->Handle()) == a.Handle() && IsWindowVisible(c->Handle())) {
          const RECT r = RectInClient(c->Handle(), a.Handle());
          grow = {std::max<LONG>(grow.cx, r.right + scrolled.x - shown.W), std::max<LONG>(grow.cy, r.bottom + scrolled.y - shown.H)};
        }
    if (grow.cx > 0 || grow.cy > 0) fresh->SetBounds(fresh->Left(), fresh->Top(), w + grow.cx, h + grow.cy);
    fresh->Show();
    // That stretch where a's client area is (a move of the whole window changes nothing in it).
    const RECT fc = ClientOnScreen(fresh->Handle());
    const RECT fw = fresh->BoundsRect();
    SetWindowPos(fresh->Handle(), HWND_TOP, fw.left + aClient.left - scrolled.x - fc.left,
                 fw.top + aClient.top - scrolled.y - fc.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    // The fresh form's focus goes where a's is (none where that control lies beyond the fresh client area,
    // which a form that scrolls would scroll into view); only the blinking caret is set aside.
    HWND same = nullptr;
    if (focusIndex < fresh->Controls().size() && fresh->Controls()[focusIndex]->Handle()) {
      const HWND c = fresh->Controls()[focusIndex]->Handle();
      RECT r = RectInClient(c, fresh->Handle()), fcr{};
      GetClientRect(fresh->Handle(), &fcr);
      if (r.left >= 0 && r.top >= 0 && r.right <= fcr.right && r.bottom <= fcr.bottom) same = c;
    }
    std::vector<RECT> aside;
    if (!IsRectEmpty(&caretInA)) aside.push_back(caretInA);
    // Also legitimately different: the size grip of a status bar, which a maximised window does not show.
    if (IsZoomed(a.Handle()))
      for (HWND bar = FindWindowExW(a.Handle(), nullptr, STATUSCLASSNAMEW, nullptr); bar;
           bar = FindWindowExW(a.Handle(), bar, STATUSCLASSNAMEW, nullptr)) {
        const RECT r = RectInClient(bar, a.Handle());
        aside.push_back({r.right - (r.bottom - r.top), r.top, r.right, r.bottom});
      }
    SetCursorPos(rest.x, rest.y);
    // Given again once the fresh form has settled: its activation may come with the messages of its showing.
    for (int i = 0; i < 3 && (i == 0 || FocusedControl(fresh->Handle()) != same); ++i) {
      ::SetFocus(same);
      Settle();
    }
    EXPECT_EQ(FocusedControl(fresh->Handle()), same) << where << ": the fresh form did not take the focus a has";
    if (!FSeen.empty()) ScrollControlsTo(*fresh, FSeen);
    Settle();
    if (RECT r = CaretIn(fresh->Handle()); !IsRectEmpty(&r)) {
      OffsetRect(&r, -scrolled.x, -scrolled.y);
      aside.push_back(r);
    }
    // The fresh form's client area where a's is; less where the fresh window could not be made as large.
    const RECT freshClient = ClientOnScreen(fresh->Handle());
    RECT judged{};
    IntersectRect(&judged, &freshClient, &shown.Where);
    OffsetRect(&judged, -shown.Where.left, -shown.Where.top);
    if (grow.cx == 0 && grow.cy == 0)
      EXPECT_TRUE(EqualRect(&freshClient, &aClient))
          << where << ": the client area is " << Describe(aClient) << ", the fresh form's " << Describe(freshClient);
    const TPicture painted = ScreenPixels(aClient);
    const TDiff d = Compare(shown, painted, judged, aside);
    const SIZE seen{judged.right - judged.left, judged.bottom - judged.top};
    EXPECT_TRUE(d.Pixels == 0 && seen.cx > 0 && seen.cy > 0)
        << where << ": " << d.Pixels << " px of the client area (" << shown.W << "x" << shown.H << ", scrolled by "
        << scrolled.x << "," << scrolled.y << "; " << seen.cx << "x" << seen.cy
        << " judged) differ from the form opened afresh at that size and scroll, within " << Describe(d.Where);
    if (d.Pixels > 0) {
      const std::string name = std::string(row.Name) + "-" + step;
      MoveFileExW(shownFile.c_str(), PictureFile(name + "-shown").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED);
      SaveWindowAsPng(fresh->Handle(), PictureFile(name + "-fresh"));
    }
    FSeen = FirstLines(a);
  }

  // Every control lies within the client area or the form scrolls as far as it lies outside.
  void ExpectWithinReach(const TRow& row, TForm& a, const std::string& step) {
    RECT c{};
    GetClientRect(a.Handle(), &c);
    const LONG_PTR style = GetWindowLongPtrW(a.Handle(), GWL_STYLE);
    auto room = [&](int bar, DWORD flag, LONG& before, LONG& after) {
      before = after = 0;
      SCROLLINFO si{sizeof(si), SIF_ALL};
      if (!(style & flag) || !GetScrollInfo(a.Handle(), bar, &si)) return;
      before = si.nPos;
      after = std::max<LONG>(0, si.nMax - std::max<LONG>(static_cast<LONG>(si.nPage), 1) + 1 - si.nPos);
    };
    LONG left, right, up, down;
    room(SB_HORZ, WS_HSCROLL, left, right);
    room(SB_VERT, WS_VSCROLL, up, down);
    std::string out;
    int count = 0;
    std::vector<HWND> all;
    EnumChildWindows(
        a.Handle(), [](HWND w, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(w); return TRUE; },
        reinterpret_cast<LPARAM>(&all));
    for (HWND w : all) {
      TControl* ctl = TControl::FromHandle(w);
      if (!ctl || !IsWindowVisible(w)) continue;
      const RECT r = RectInClient(w, a.Handle());
      if (r.right <= r.left || r.bottom <= r.top) continue;
      if (-r.left <= left && r.right - c.right <= right && -r.top <= up && r.bottom - c.bottom <= down) continue;
      if (++count > 6) continue;
      std::wstring text = ctl->Text().substr(0, 24);
      std::replace_if(text.begin(), text.end(), [](wchar_t ch) { return ch < L' '; }, L' ');
      out += " \"" + WideToUtf8(text) + "\" " + Describe(r);
    }
    EXPECT_EQ(count, 0) << row.Name << " [" << LookName() << "] " << step << ": " << count
                        << " controls out of reach of the client area " << c.right << "x" << c.bottom << " (scrolls "
                        << left << "/" << right << " px sideways, " << up << "/" << down << " px up/down):" << out
                        << (count > 6 ? " ..." : "");
  }

  // Scrolls a by the bar's line steps as far as it goes (toward the end or back to the start).
  static void ScrollToEnd(TForm& a, UINT msg, WORD code) {
    const HWND ref = ReferenceControl(a);
    for (int i = 0; i < 200 && ref; ++i) {
      const RECT before = RectInClient(ref, a.Handle());
      SendMessageW(a.Handle(), msg, code, 0);
      Settle(30);
      const RECT after = RectInClient(ref, a.Handle());
      if (after.left == before.left && after.top == before.top) break;
    }
    Settle();
  }

  void RunRow(const TRow& row) {
    SCOPED_TRACE(row.Name);
    SetDefaultTextDomain(row.Domain);
    std::shared_ptr<void> env = row.Fixture ? row.Fixture(Tmp) : nullptr;
    std::unique_ptr<TForm> a = row.Make(Tmp);
    FSeen.clear();
    if (row.Kept) row.Kept(Tmp, *a);
    ShowAtLookDpi(*a);
    const HWND wnd = a->Handle();
    if (!IsWindowVisible(wnd)) {
      ADD_FAILURE() << row.Name << " [" << LookName() << "] did not show";
      return;
    }
    Judge(row, *a, "opened");

    if (GetWindowLongPtrW(wnd, GWL_STYLE) & WS_MAXIMIZEBOX) {
      PostMessageW(wnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);  // as its caption button and Alt+Space, x do
      Settle();
      EXPECT_TRUE(IsZoomed(wnd)) << row.Name;
      Judge(row, *a, "maximised");
      PostMessageW(wnd, WM_SYSCOMMAND, SC_RESTORE, 0);
      Settle();
      EXPECT_FALSE(IsZoomed(wnd)) << row.Name;
      Judge(row, *a, "restored");
    }

    // Grown by a drag of its corner, from the work area's top left so that it has room to grow.
    const RECT work = WorkAreaAt({0, 0});
    a->SetPos(work.left, work.top);
    Settle();
    const RECT opened = a->BoundsRect();
    const int dx = std::min<int>(a->Scale(200), work.right - opened.right - 4);
    const int dy = std::min<int>(a->Scale(150), work.bottom - opened.bottom - 4);
    if (dx > 20 || dy > 20) {
      DragCorner(wnd, std::max(dx, 0), std::max(dy, 0));
      const RECT grown = a->BoundsRect();
      EXPECT_GT((grown.right - grown.left) + (grown.bottom - grown.top),
                (opened.right - opened.left) + (opened.bottom - opened.top))
          << row.Name << " [" << LookName() << "]: the drag of its corner did not grow the window";
      Judge(row, *a, "grown by a drag of its corner");
    }

    // Narrower than its content (about half its width), then as small as a drag of its corner makes it.
    const RECT r = a->BoundsRect();
    Smaller(row, *a, -(r.right - r.left) / 2, 0, "dragged narrower than its content");
    Smaller(row, *a, -(r.right - r.left), -(r.bottom - r.top), "dragged as small as it goes");

    // The size a window allows is the size it opens at again (as far as a size stored as at 96 dpi holds
    // the pixels of another dpi).
    if (!row.Reopen) return;
    const RECT left = a->BoundsRect();
    const UINT dpi = a->Dpi();
    a = row.Reopen(Tmp, std::move(a));
    Settle();
    const RECT again = a->BoundsRect();
    const SIZE was{left.right - left.left, left.bottom - left.top}, is{again.right - again.left, again.bottom - again.top};
    EXPECT_TRUE(StoredSize(is.cx, dpi) == StoredSize(was.cx, dpi) && StoredSize(is.cy, dpi) == StoredSize(was.cy, dpi))
        << row.Name << " [" << LookName() << "]: left at " << was.cx << "x" << was.cy << ", opened again at " << is.cx
        << "x" << is.cy;
  }

  void Smaller(const TRow& row, TForm& a, int dx, int dy, const char* how) {
    DragCorner(a.Handle(), dx, dy);
    const RECT r = a.BoundsRect();
    const std::string step = std::string(how) + " (" + std::to_string(r.right - r.left) + "x" +
                             std::to_string(r.bottom - r.top) + ")";
    ExpectWithinReach(row, a, step);
    Judge(row, a, step);
    if (!a.Scrolls() && !(GetWindowLongPtrW(a.Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL))) return;
    const struct {
      const char* Name;
      UINT Msg;
      WORD Code;
    } scrolls[] = {{"scrolled to the right end", WM_HSCROLL, SB_LINEDOWN},
                   {"scrolled back to the left end", WM_HSCROLL, SB_LINEUP},
                   {"scrolled to the bottom", WM_VSCROLL, SB_LINEDOWN},
                   {"scrolled back to the top", WM_VSCROLL, SB_LINEUP}};
    for (const auto& s : scrolls) {
      ScrollToEnd(a, s.Msg, s.Code);
      Judge(row, a, step + ", " + s.Name);
    }
  }

  TempDir Tmp;
  // The first lines a's lists and edits showed when last judged (empty: a was not judged yet).
  std::vector<LRESULT> FSeen;
};

using suitetest::ThunderbirdProfile;
using suitetest::WatchdogSettings;

// The viewer's settings file (empty: the viewer keeps the size it opens at until it stores one).
std::shared_ptr<void> ViewSettings(const TempDir& tmp) {
  hvtest::WriteBytes(tmp / L"view.ini", "");
  return nullptr;
}

template <class F>
std::unique_ptr<F> Made() {
  auto f = std::make_unique<F>();
  f->Create();
  return f;
}

const TRow kRows[] = {
    {"QlBackup main window", L"QlBackup", ThunderbirdProfile,
     [](const TempDir&) -> std::unique_ptr<TForm> { return Made<qlbackup::TMainForm>(); }},
    {"QlBackup files view", L"QlBackup", nullptr,
     [](const TempDir& tmp) -> std::unique_ptr<TForm> {
       auto f = Made<qlbackup::TShowFilesDialog>();
       const std::wstring dir = tmp / L"files";
       CreateDirectoryW(dir.c_str(), nullptr);
       CreateDirectoryW((dir + L"\\sub").c_str(), nullptr);
       // Written once: the fresh form lists the same file with the same time.
       if (GetFileAttributesW((dir + L"\\a.txt").c_str()) == INVALID_FILE_ATTRIBUTES) hvtest::WriteBytes(dir + L"\\a.txt", "a");
       f->SetCaption(DGetText(L"dialogs", L"Show files"));
       f->RootName = dir + L"\\";
       f->lvFiles.FillPath(f->RootName);
       f->lvFiles.FitColumns(0);
       f->laDir.SetText(f->RootName);
       f->btnDirUp.SetEnabled(false);
       return f;
     }},
    {"QlBackup log viewer", L"QlBackup", ViewSettings,
     [](const TempDir& tmp) -> std::unique_ptr<TForm> {
       auto f = Made<TShowTextDialog>();
       std::string text;
       for (int i = 1; i <= 60; ++i)
         text += (i % 20 == 1 ? "Harvane - section " : "  copied C:\\Users\\me\\Mail\\file ") + std::to_string(i) + "\r\n";
       hvtest::WriteBytes(tmp / L"ql.log", text);
       // Its settings from the request, as "Show log" gives them; the file is loaded as it shows.
       f->Execute({.Title = L"QlBackup - " + _(L"Show log file"),
                   .FileName = tmp / L"missing.log",
                   .Sections = {_(L"Previous section"), _(L"Next section"), L"Harvane -"},
                   .Errors = {_(L"Previous error"), _(L"Next error"), L"  *** "},
                   .Pos = kNoViewSettings,
                   .DlgType = TShowDlgType::stShow});
       f->LoadTextFile(tmp / L"ql.log");
       return f;
     },
     [](const TempDir& tmp, std::unique_ptr<TForm> a) -> std::unique_ptr<TForm> {
       a.reset();  // stores its size
       auto f = Made<TShowTextDialog>();
       hvtest::ApplyTestDpi(*f);
       f->LoadViewSettings(tmp / L"view.ini");
       f->Show();
       return f;
     },
     [](const TempDir& tmp, TForm& f) {
       hvtest::ApplyTestDpi(f);
       static_cast<TShowTextDialog&>(f).LoadViewSettings(tmp / L"view.ini");
     }},
    {"HvWatchdog main window", L"HvWatchdog", WatchdogSettings,
     [](const TempDir&) -> std::unique_ptr<TForm> { return Made<TfrmHvWatchdog>(); },
     [](const TempDir&, std::unique_ptr<TForm> a) -> std::unique_ptr<TForm> {
       static_cast<TfrmHvWatchdog&>(*a).SaveSettings();  // as its close does
       a.reset();
       auto f = Made<TfrmHvWatchdog>();
       hvtest::ApplyTestDpi(*f);
       f->CheckForce();  // its size restored, shown
       return f;
     }},
    {"HvStarter group list editor", L"HvStarter", nullptr,
     [](const TempDir&) -> std::unique_ptr<TForm> {
       auto f = Made<TEditHistListDialog>();
       f->SetCaption(_(L"Edit group list"));
       f->lbDesc.SetText(_(L"Backup groups"));
       for (const wchar_t* g : {L"Documents", L"Mail", L"Pictures and music"}) f->lbxStringList.Add(g);
       f->Relayout(f->Dpi());
       f->ActiveControl = &f->lbxStringList;
       return f;
     }},
    {"memo dialog", L"HvStarter", nullptr,
     [](const TempDir&) -> std::unique_ptr<TForm> {
       auto f = Made<TMemoDialog>();
       f->SetCaption(L"Exclude");
       f->Descriptor.SetText(L"One file type per line");
       f->Memo.SetText(L"*.tmp\r\n*.bak\r\n~*.*");
       f->Relayout(f->Dpi());
       f->ActiveControl = &f->Memo;
       return f;
     }},
    {"character table", L"QlBackup", nullptr,
     [](const TempDir&) -> std::unique_ptr<TForm> { return Made<TCharTableDialog>(); }},
    {"directory selection", L"QlBackup", nullptr,
     [](const TempDir&) -> std::unique_ptr<TForm> { return Made<TShellDirDialog>(); }},
};

TEST_F(SizableWindowsTest, EveryWindowThatChangesSizeIsDrawnWholeAndKeepsItsControlsWithinReach) {
  // The viewer's settings are read from the missing file's request only; the error box is answered.
  KeepMessages();
  // A drag sizes the window at each step, as on Windows by default.
  BOOL full = FALSE;
  SystemParametersInfoW(SPI_GETDRAGFULLWINDOWS, 0, &full, 0);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
  for (const TRow& row : kRows) RunRow(row);
  SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, full, nullptr, 0);
}

}  // namespace
}  // namespace hv
