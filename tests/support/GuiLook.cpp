#include "support/GuiLook.h"

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>

#include "base/app/LangUtils.h"
#include "support/TestSupport.h"
#include "winui/ComCtrls.h"
#include "winui/Dpi.h"
#include "winui/Handles.h"
#include "winui/Styles.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hvtest {
namespace {

using namespace hv;

TLook ReadLook() {
  TLook look;
  wchar_t buf[256] = L"";
  const DWORD n = GetEnvironmentVariableW(L"HV_TEST_LOOK", buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return look;
  std::wistringstream in(buf);
  std::wstring word;
  while (in >> word) {
    if (word == L"dark")
      look.Dark = true;
    else if (word == L"light" || word == L"en")
      continue;
    else if (std::all_of(word.begin(), word.end(), iswdigit))
      look.Dpi = static_cast<UINT>(std::stoul(word));
    else if (look.Lang.empty())
      look.Lang = word;
    else
      look.Domain = word;
  }
  return look;
}

std::wstring Describe(const RECT& r) {
  return L"{" + std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) + L"," +
         std::to_wstring(r.bottom) + L"}";
}

RECT RectInParent(HWND wnd) {
  RECT r{};
  GetWindowRect(wnd, &r);
  MapWindowPoints(nullptr, GetParent(wnd), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Contains(const RECT& outer, const RECT& inner) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
}

std::wstring StripPrefix(const std::wstring& s) {
  std::wstring out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == L'&') {
      if (i + 1 < s.size() && s[i + 1] == L'&') out += L'&';
      ++i;
      if (i >= s.size()) break;
    }
    out += s[i];
  }
  return out;
}

// Width and height of text in the window's font (one line; or wrapped at width when width > 0).
SIZE Measure(HWND wnd, const std::wstring& text, int width = 0) {
  TWindowDCHandle dc(wnd);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0));
  TSelectObject sel(dc.Get(), font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  if (width > 0) {
    RECT r{0, 0, width, 0};
    DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    return {r.right, r.bottom};
  }
  SIZE s{};
  GetTextExtentPoint32W(dc.Get(), text.c_str(), static_cast<int>(text.size()), &s);
  return s;
}

int LineHeight(HWND wnd) {
  TWindowDCHandle dc(wnd);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0));
  TSelectObject sel(dc.Get(), font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  TEXTMETRICW tm{};
  GetTextMetricsW(dc.Get(), &tm);
  return tm.tmHeight;
}

// The fault of a control whose text does not fit its client area, or empty.
std::wstring TextFault(TControl& c, UINT dpi) {
  HWND h = c.Handle();
  RECT client{};
  GetClientRect(h, &client);
  const std::wstring text = c.Text();
  auto fault = [&](int need, int have) {
    return L"\"" + text + L"\" needs " + std::to_wstring(need) + L" px, has " + std::to_wstring(have);
  };
  if (dynamic_cast<TPageControl*>(&c)) {
    HWND tab = static_cast<TPageControl&>(c).TabHandle();
    if (!tab || !IsWindowVisible(tab)) return {};
    RECT tc{};
    GetClientRect(tab, &tc);
    const int n = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      RECT item{};
      SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (item.right > tc.right) return L"tab " + std::to_wstring(i) + L" ends at " + std::to_wstring(item.right) +
                                        L" px, the header row at " + std::to_wstring(tc.right);
    }
    return {};
  }
  if (text.empty()) return {};
  const std::wstring shown = StripPrefix(text);
  if (dynamic_cast<TGroupBox*>(&c)) {
    const int need = Measure(h, text).cx + Scale(8, dpi);
    return need > client.right ? fault(need, client.right) : std::wstring();
  }
  const bool box = dynamic_cast<TCheckBox*>(&c) || dynamic_cast<TRadioButton*>(&c);
  if (dynamic_cast<TButton*>(&c) || (box && (GetWindowLongW(h, GWL_STYLE) & BS_PUSHLIKE))) {
    const int need = Measure(h, shown).cx + Scale(6, dpi);
    return need > client.right ? fault(need, client.right) : std::wstring();
  }
  if (box) {
    const int need = Measure(h, shown).cx + Scale(16, dpi);
    return need > client.right ? fault(need, client.right) : std::wstring();
  }
  if (dynamic_cast<TLabel*>(&c)) {
    // A label that ends in "..." shows where it is cut.
    if (GetWindowLongW(h, GWL_STYLE) & SS_ELLIPSISMASK) return {};
    const bool noPrefix = (GetWindowLongW(h, GWL_STYLE) & SS_NOPREFIX) != 0;
    const std::wstring t = noPrefix ? text : shown;
    // What the parent shows of the label.
    RECT pc{};
    GetClientRect(GetParent(h), &pc);
    const RECT r = RectInParent(h);
    const int width = std::min<int>(client.right, pc.right - r.left);
    const int height = std::min<int>(client.bottom, pc.bottom - r.top);
    if (client.bottom < 2 * LineHeight(h)) {
      const int need = Measure(h, t).cx;
      return need > width ? fault(need, width) : std::wstring();
    }
    const int need = Measure(h, t, client.right).cy;
    if (need > height) client.bottom = height;
    return need > client.bottom ? L"\"" + text + L"\" needs " + std::to_wstring(need) + L" px of height, has " +
                                      std::to_wstring(client.bottom)
                                : std::wstring();
  }
  return {};
}

// What shows of a control in its parent: a label's text, the whole of other controls.
RECT SeenRect(TControl& c) {
  RECT r = RectInParent(c.Handle());
  if (!dynamic_cast<TLabel*>(&c)) return r;
  const bool noPrefix = (GetWindowLongW(c.Handle(), GWL_STYLE) & SS_NOPREFIX) != 0;
  const std::wstring t = noPrefix ? c.Text() : StripPrefix(c.Text());
  if (t.empty()) return {r.left, r.top, r.left, r.top};
  const SIZE one = Measure(c.Handle(), t);
  const int width = std::min<int>(one.cx, r.right - r.left);
  const int height = one.cx <= r.right - r.left ? one.cy : Measure(c.Handle(), t, r.right - r.left).cy;
  return {r.left, r.top, r.left + width, std::min<int>(r.bottom, r.top + height)};
}

BOOL CALLBACK Collect(HWND wnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(wnd);
  return TRUE;
}

bool ShownOnScreen(HWND wnd) { return IsWindowVisible(wnd) != FALSE; }

}  // namespace

bool& KeepTestDpi() {
  static bool keep = false;
  return keep;
}

const TLook& TestLook() {
  static const TLook look = ReadLook();
  return look;
}

void ApplyTestLook() {
  const TLook& look = TestLook();
  if (!look.Lang.empty()) {
    SetDefaultTextDomain(look.Domain.empty() ? L"default" : look.Domain);
    for (const wchar_t* d : {L"winui", L"Indy10", L"Units"}) AddDomainForResourceString(d);
    LoadLanguageCatalogs(BinaryDir() + L"\\bin\\locale", look.Lang);
  }
  if (look.Dark) TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
}

void ApplyTestDpi(TForm& f) {
  const UINT dpi = TestLook().Dpi;
  if (KeepTestDpi() || f.Dpi() == dpi || !f.Handle()) return;
  RECT r{}, client{};
  GetWindowRect(f.Handle(), &r);
  GetClientRect(f.Handle(), &client);
  // As Windows suggests it to a per-monitor aware window: the client area scaled, with the frame the
  // system draws (Wine draws it at the system's dpi).
  const int w = MulDiv(client.right, static_cast<int>(dpi), static_cast<int>(f.Dpi())) + (r.right - r.left) - client.right;
  const int h = MulDiv(client.bottom, static_cast<int>(dpi), static_cast<int>(f.Dpi())) + (r.bottom - r.top) - client.bottom;
  // As if the form had started at that dpi: where it was placed, moved in as far as the work area asks.
  const RECT work = WorkAreaAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  int x = r.left, y = r.top;
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  RECT suggested{x, y, x + w, y + h};
  SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

std::vector<std::wstring> LayoutFaults(TForm& f) {
  std::vector<std::wstring> faults;
  const std::wstring form = L"[" + f.Caption() + L"] ";
  RECT wr{};
  GetWindowRect(f.Handle(), &wr);
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  if (!Contains(work, wr)) faults.push_back(form + L"window " + Describe(wr) + L" outside the work area " + Describe(work));

  std::vector<HWND> all;
  EnumChildWindows(f.Handle(), Collect, reinterpret_cast<LPARAM>(&all));
  std::vector<TControl*> shown;
  for (HWND h : all)
    if (TControl* c = TControl::FromHandle(h); c && ShownOnScreen(h)) shown.push_back(c);

  for (TControl* c : shown) {
    const std::wstring what = form + L"\"" + c->Text() + L"\" ";
    if (dynamic_cast<TLabel*>(c)) continue;  // a label's box is not seen: its text is checked above
    if (std::wstring t = TextFault(*c, f.Dpi()); !t.empty()) faults.push_back(form + t);
    HWND parent = GetParent(c->Handle());
    RECT pc{};
    GetClientRect(parent, &pc);
    const RECT r = RectInParent(c->Handle());
    // A form larger than the work area scrolls: its own controls may lie outside the view.
    const bool scrolled = parent == f.Handle() && f.Scrolls();
    if (!scrolled && r.right > r.left && r.bottom > r.top && !Contains(pc, r))
      faults.push_back(what + Describe(r) + L" cut off by its parent " + Describe(pc));
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j) {
      HWND a = shown[i]->Handle(), b = shown[j]->Handle();
      if (GetParent(a) != GetParent(b)) continue;
      const RECT ra = SeenRect(*shown[i]), rb = SeenRect(*shown[j]);
      RECT both{};
      if (!IntersectRect(&both, &ra, &rb) || Contains(ra, rb) || Contains(rb, ra)) continue;
      faults.push_back(form + L"\"" + shown[i]->Text() + L"\" " + Describe(ra) + L" overlaps \"" + shown[j]->Text() +
                       L"\" " + Describe(rb));
    }
  return faults;
}

}  // namespace hvtest

namespace hvtest {
namespace {

// Every test of a GUI test program starts in the look, and every form it shows is brought to the
// look's dpi and its layout checked. Every failure counts in every look, fatal ones and exceptions
// included: only the comparisons with English texts set themselves aside (EXPECT_ENGLISH_TEXT).
class TLookListener : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override {
    ApplyTestLook();
    KeepTestDpi() = false;
  }
};

const bool kListening = [] {
  testing::UnitTest::GetInstance()->listeners().Append(new TLookListener);
  hv::TTestHooks::OnEveryFormShown = [](hv::TForm& f) {
    ApplyTestDpi(f);
    for (const std::wstring& fault : LayoutFaults(f)) ADD_FAILURE() << "layout: " << hv::WideToUtf8(fault);
  };
  return true;
}();

}  // namespace
}  // namespace hvtest
