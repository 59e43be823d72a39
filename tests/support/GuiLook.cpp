#include "support/GuiLook.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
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

std::wstring ClassOf(HWND wnd) {
  wchar_t name[64] = L"";
  GetClassNameW(wnd, name, static_cast<int>(std::size(name)));
  return name;
}

// Width and height of text in the window's font (one line; or wrapped at width when width > 0, a
// word longer than the width broken where a static text with SS_EDITCONTROL breaks it).
SIZE Measure(HWND wnd, const std::wstring& text, int width = 0) {
  TWindowDCHandle dc(wnd);
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0));
  TSelectObject sel(dc.Get(), font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  if (width > 0) {
    RECT r{0, 0, width, 0};
    const bool breaksWords = ClassOf(wnd) == WC_STATICW && (GetWindowLongW(wnd, GWL_STYLE) & SS_EDITCONTROL);
    DrawTextW(dc.Get(), text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | (breaksWords ? DT_EDITCONTROL : 0));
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

// Width of a group box caption as the box paints it: in the form's font, "&" marking the mnemonic.
int CaptionWidth(TControl& c, const std::wstring& text) {
  TDCHandle dc(CreateCompatibleDC(nullptr));
  HFONT font = c.Form() ? c.Form()->Font() : nullptr;
  TSelectObject sel(dc.Get(), font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  RECT r{0, 0, 0, 0};
  DrawTextW(dc.Get(), text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  return r.right;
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
    // The caption is painted in the form's font, indented and padded, and the frame's top line
    // shows again at its right as at its left.
    const int need = CaptionWidth(c, text) + 2 * Scale(8, dpi) + 2 * Scale(2, dpi);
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
    // What the parent shows of the label (a form larger than the work area scrolls over all of it).
    RECT pc{};
    GetClientRect(GetParent(h), &pc);
    const RECT r = RectInParent(h);
    const bool scrolled = c.Form() && GetParent(h) == c.Form()->Handle() && c.Form()->Scrolls();
    const int width = scrolled ? client.right : std::min<int>(client.right, pc.right - r.left);
    const int height = scrolled ? client.bottom : std::min<int>(client.bottom, pc.bottom - r.top);
    if (client.bottom < 2 * LineHeight(h)) {
      const int need = Measure(h, t).cx;
      return need > width ? fault(need, width) : std::wstring();
    }
    const SIZE wrapped = Measure(h, t, client.right);
    if (wrapped.cx > width) return fault(wrapped.cx, width);  // a word longer than the line
    return wrapped.cy > height ? L"\"" + text + L"\" needs " + std::to_wstring(wrapped.cy) + L" px of height, has " +
                                     std::to_wstring(height)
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

// A column of a report list view that cuts its header or a shown item while another column has
// the room it lacks (columns of no width are hidden on purpose).
std::wstring ColumnFault(TControl& c) {
  HWND h = c.Handle();
  if (ClassOf(h) != WC_LISTVIEWW || (GetWindowLongW(h, GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT) return {};
  HWND header = reinterpret_cast<HWND>(SendMessageW(h, LVM_GETHEADER, 0, 0));
  const int columns = header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
  const int top = static_cast<int>(SendMessageW(h, LVM_GETTOPINDEX, 0, 0));
  const int count = static_cast<int>(SendMessageW(h, LVM_GETITEMCOUNT, 0, 0));
  const int last = std::min<int>(count, top + static_cast<int>(SendMessageW(h, LVM_GETCOUNTPERPAGE, 0, 0)) + 1);
  // The header leaves this much beside its texts, the list beside an item's (as measured here).
  constexpr int kHeaderPadding = 12, kItemPadding = 8;
  auto width = [&](const std::wstring& t, int padding) {
    if (t.empty()) return 0;
    return static_cast<int>(SendMessageW(h, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(t.c_str()))) + padding;
  };
  // Per column: the most any shown text lacks (negative: the least room any text has to spare).
  struct TColumn {
    int Width = 0, Short = INT_MIN;
    std::wstring Cut;
  };
  std::vector<TColumn> cols(static_cast<size_t>(columns));
  for (int j = 0; j < columns; ++j) {
    TColumn& col = cols[static_cast<size_t>(j)];
    col.Width = static_cast<int>(SendMessageW(h, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(j), 0));
    auto check = [&](const std::wstring& t, int padding, int room) {
      if (const int lacks = width(t, padding) - room; lacks > col.Short) {
        col.Short = lacks;
        col.Cut = t;
      }
    };
    wchar_t buf[260] = L"";
    HDITEMW hd{};
    hd.mask = HDI_TEXT;
    hd.pszText = buf;
    hd.cchTextMax = static_cast<int>(std::size(buf));
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(j), reinterpret_cast<LPARAM>(&hd));
    check(buf, kHeaderPadding, col.Width);
    for (int i = std::max(top, 0); i < last; ++i) {
      LVITEMW item{};
      item.iSubItem = j;
      item.pszText = buf;
      item.cchTextMax = static_cast<int>(std::size(buf));
      buf[0] = 0;
      SendMessageW(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      // The first column also shows the item's image and indent before its label.
      RECT label{LVIR_LABEL, j, 0, 0};
      SendMessageW(h, LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&label));
      check(buf, kItemPadding,
            j == 0 && label.right > label.left ? std::min<int>(label.right - label.left, col.Width) : col.Width);
    }
  }
  for (const TColumn& cut : cols) {
    if (cut.Width <= 0 || cut.Short <= 0) continue;
    for (size_t k = 0; k < cols.size(); ++k)
      if (&cols[k] != &cut && -cols[k].Short >= cut.Short)
        return L"column \"" + cut.Cut + L"\" lacks " + std::to_wstring(cut.Short) + L" px while column " +
               std::to_wstring(k) + L" has " + std::to_wstring(-cols[k].Short) + L" px to spare";
  }
  return {};
}

// A caption still in English although a loaded catalogue has it in the look's language (the form
// looked in its own domain only, or the text was set by code that forgot to translate it). Only
// captions meant to be translated count; a name or a value may be any word.
std::wstring UntranslatedFault(TControl& c) {
  if (!dynamic_cast<TButton*>(&c) && !dynamic_cast<TCheckBox*>(&c) && !dynamic_cast<TRadioButton*>(&c) &&
      !dynamic_cast<TLabel*>(&c) && !dynamic_cast<TGroupBox*>(&c))
    return {};
  if (!c.TranslateText) return {};  // a name, a path, a value
  if (dynamic_cast<const TTestsOwnForm*>(c.Form())) return {};
  const std::wstring text = c.Text();
  if (text.empty() || _(text) == text) return {};
  return L"\"" + text + L"\" is not translated (\"" + _(text) + L"\")";
}

// The images of the shown items of a list or tree view (client coordinates): icons are pictures,
// their colours their own in any scheme.
std::vector<RECT> ItemImages(HWND wnd, const std::wstring& kind) {
  std::vector<RECT> images;
  RECT client{};
  GetClientRect(wnd, &client);
  if (kind == WC_LISTVIEWW) {
    const int count = static_cast<int>(SendMessageW(wnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = static_cast<int>(SendMessageW(wnd, LVM_GETTOPINDEX, 0, 0)); i >= 0 && i < count; ++i) {
      RECT r{};
      r.left = LVIR_ICON;
      if (!SendMessageW(wnd, LVM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r))) break;
      if (r.top >= client.bottom) break;
      images.push_back(r);
    }
  } else if (kind == WC_TREEVIEWW) {
    int cx = 0, cy = 0;
    auto list = reinterpret_cast<HIMAGELIST>(SendMessageW(wnd, TVM_GETIMAGELIST, TVSIL_NORMAL, 0));
    if (!list || !ImageList_GetIconSize(list, &cx, &cy)) return images;
    for (auto item = reinterpret_cast<HTREEITEM>(SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0)); item;
         item = reinterpret_cast<HTREEITEM>(
             SendMessageW(wnd, TVM_GETNEXTITEM, TVGN_NEXTVISIBLE, reinterpret_cast<LPARAM>(item)))) {
      RECT r{};
      *reinterpret_cast<HTREEITEM*>(&r) = item;
      if (!SendMessageW(wnd, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&r))) break;
      if (r.top >= client.bottom) break;
      const int middle = (r.top + r.bottom) / 2;
      images.push_back({r.left - cx - 3, middle - cy / 2, r.left, middle + cy - cy / 2});
    }
  }
  return images;
}

// Parts painted in light colours in the dark scheme: a block of light pixels, or a light line along
// a whole side of a control (the frame of an edit box). What the form shows is read back from its
// window and each pixel counted to the innermost window that covers it.
std::vector<std::wstring> LightParts(TForm& f) {
  HWND form = f.Handle();
  RedrawWindow(form, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT wr{};
  GetWindowRect(form, &wr);
  const int w = wr.right - wr.left, h = wr.bottom - wr.top;
  if (w <= 0 || h <= 0) return {};
  TWindowDCHandle screen(nullptr);
  TDCHandle mem(CreateCompatibleDC(screen.Get()));
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  TBitmapHandle bmp(CreateDIBSection(screen.Get(), &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bmp || !mem) return {L"the form could not be read back"};
  {
    TSelectObject sel(mem.Get(), bmp.Get());
    TWindowDCHandle windowDc(form, true);
    BitBlt(mem.Get(), 0, 0, w, h, windowDc.Get(), 0, 0, SRCCOPY);
  }
  GdiFlush();
  const auto* px = static_cast<const BYTE*>(bits);
  auto light = [&](int x, int y) {
    const BYTE* p = px + (static_cast<size_t>(y) * w + x) * 4;
    return p[0] >= 0xB0 && p[1] >= 0xB0 && p[2] >= 0xB0;
  };

  // The parts: the form's client area and scroll bars, then its shown windows, children after their parent.
  struct TPart {
    HWND Wnd;
    RECT Rect;  // in window pixels, clipped to the parent's
    std::wstring Name;
    bool Exempt;
  };
  std::vector<TPart> parts;
  RECT client{};
  GetClientRect(form, &client);
  MapWindowPoints(form, nullptr, reinterpret_cast<POINT*>(&client), 2);
  OffsetRect(&client, -wr.left, -wr.top);
  parts.push_back({form, client, L"the form", false});
  for (LONG bar : {OBJID_VSCROLL, OBJID_HSCROLL}) {
    SCROLLBARINFO sb{};
    sb.cbSize = sizeof(sb);
    if (!GetScrollBarInfo(form, bar, &sb) || (sb.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN))) continue;
    OffsetRect(&sb.rcScrollBar, -wr.left, -wr.top);
    parts.push_back({form, sb.rcScrollBar, L"the form's scroll bar", false});
  }
  std::vector<HWND> all;
  EnumChildWindows(form, Collect, reinterpret_cast<LPARAM>(&all));
  for (HWND wnd : all) {
    if (!IsWindowVisible(wnd)) continue;
    RECT r{};
    GetWindowRect(wnd, &r);
    OffsetRect(&r, -wr.left, -wr.top);
    const TPart* parent = nullptr;
    for (const TPart& p : parts)
      if (!parent && p.Wnd == GetParent(wnd)) parent = &p;
    if (!parent) continue;
    IntersectRect(&r, &r, &parent->Rect);
    if (IsRectEmpty(&r)) continue;
    // Wine paints some parts in the system's light colours whatever the scheme: date pickers. (Menus,
    // the list of an open drop-down box and scroll bars being dragged are not shown while forms are
    // checked.) Icons are pictures: their colours are their own in any scheme.
    const std::wstring kind = ClassOf(wnd);
    const bool icon = kind == WC_STATICW && (GetWindowLongW(wnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
    const bool exempt = parent->Exempt || kind == DATETIMEPICK_CLASSW || icon;
    TControl* c = TControl::FromHandle(wnd);
    parts.push_back({wnd, r, L"\"" + (c ? c->Text() : std::wstring()) + L"\" (" + kind + L")", exempt});
  }
  std::vector<int> owner(static_cast<size_t>(w) * h, -1);
  for (size_t i = 0; i < parts.size(); ++i) {
    const RECT& r = parts[i].Rect;
    for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, h); ++y)
      std::fill(owner.begin() + y * w + std::max<int>(r.left, 0), owner.begin() + y * w + std::min<int>(r.right, w),
                static_cast<int>(i));
  }
  // The item images of list and tree views belong to no part.
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i].Wnd == form) continue;
    for (RECT r : ItemImages(parts[i].Wnd, ClassOf(parts[i].Wnd))) {
      MapWindowPoints(parts[i].Wnd, nullptr, reinterpret_cast<POINT*>(&r), 2);
      OffsetRect(&r, -wr.left, -wr.top);
      IntersectRect(&r, &r, &parts[i].Rect);
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
          if (owner[static_cast<size_t>(y) * w + x] == static_cast<int>(i)) owner[static_cast<size_t>(y) * w + x] = -1;
    }
  }
  auto at = [&](int x, int y) { return owner[static_cast<size_t>(y) * w + x]; };

  std::vector<bool> found(parts.size(), false);
  std::vector<std::wstring> faults;
  auto report = [&](int part, int x, int y, const wchar_t* what) {
    if (part < 0 || found[static_cast<size_t>(part)] || parts[static_cast<size_t>(part)].Exempt) return;
    found[static_cast<size_t>(part)] = true;
    faults.push_back(parts[static_cast<size_t>(part)].Name + L" is light " + what + L" at " + std::to_wstring(x) +
                     L"," + std::to_wstring(y));
  };
  // Light blocks larger than the strokes of any text and the marks of check boxes and radio buttons.
  const int block = Scale(8, f.Dpi());
  std::vector<int> rows(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) {
    int across = 0;
    for (int x = 0; x < w; ++x) {
      const bool same = x > 0 && at(x - 1, y) == at(x, y);
      across = light(x, y) ? (same ? across + 1 : 1) : 0;
      const bool sameUp = y > 0 && at(x, y - 1) == at(x, y);
      rows[static_cast<size_t>(x)] = across >= block ? (sameUp ? rows[static_cast<size_t>(x)] + 1 : 1) : 0;
      if (rows[static_cast<size_t>(x)] >= block) report(at(x, y), x, y, L"in an area");
    }
  }
  // Windows mostly light (small ones too, such as the arrows of an up-down control): text covers far
  // less.
  std::vector<long> lit(parts.size(), 0), owned(parts.size(), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (const int o = at(x, y); o >= 0) {
        ++owned[static_cast<size_t>(o)];
        if (light(x, y)) ++lit[static_cast<size_t>(o)];
      }
  for (size_t i = 0; i < parts.size(); ++i)
    if (owned[i] > 0 && lit[i] * 2 >= owned[i])
      report(static_cast<int>(i), parts[i].Rect.left, parts[i].Rect.top, L"all over");
  // Light lines along a whole side of a window (within its two outer pixels).
  for (size_t i = 1; i < parts.size(); ++i) {
    const RECT& r = parts[i].Rect;
    if (parts[i].Wnd == form || r.right - r.left < 4 || r.bottom - r.top < 4) continue;
    auto side = [&](bool horizontal, int fixed, int step) {
      int lit = 0, all = 0;
      const int from = horizontal ? r.left : r.top, to = horizontal ? r.right : r.bottom;
      for (int v = from; v < to; ++v) {
        ++all;
        for (int d = 0; d < 2; ++d) {
          const int x = horizontal ? v : fixed + d * step, y = horizontal ? fixed + d * step : v;
          if (at(x, y) == static_cast<int>(i) && light(x, y)) {
            ++lit;
            break;
          }
        }
      }
      return lit * 10 >= all * 9;
    };
    if (side(true, r.top, 1) || side(true, r.bottom - 1, -1) || side(false, r.left, 1) || side(false, r.right - 1, -1))
      report(static_cast<int>(i), r.left, r.top, L"along a side");
  }
  return faults;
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

std::vector<std::wstring> LayoutFaults(TForm& f, const TLook& look) {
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
    if (std::wstring t = TextFault(*c, f.Dpi()); !t.empty()) faults.push_back(form + t);
    if (std::wstring t = ColumnFault(*c); !t.empty()) faults.push_back(form + t);
    if (!look.Lang.empty())
      if (std::wstring t = UntranslatedFault(*c); !t.empty()) faults.push_back(form + t);
    if (dynamic_cast<TLabel*>(c)) continue;  // a label's box is not seen: only its text counts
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
  // (A test may show a form in the light scheme to compare.)
  if (look.Dark && !TStyleManager::Active().System)
    for (const std::wstring& light : LightParts(f)) faults.push_back(form + light);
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
