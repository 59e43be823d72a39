#include "winui/Forms.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "winui/ComCtrls.h"
#include "winui/CommonDialogs.h"
#include "winui/Dpi.h"
#include "winui/Errors.h"
#include "winui/Layout.h"
#include "winui/Menus.h"
#include "winui/Styles.h"
#include "winui/SyncCall.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"

namespace hv {
namespace {

constexpr UINT WM_HV_SHOWN = WM_APP + 0x0F01;
constexpr const wchar_t* kFormClass = L"HvForm";

void RegisterFormClass(WNDPROC proc) {
  static const bool done =
      RegisterWindowClass(kFormClass, proc, CS_DBLCLKS, LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)));
  (void)done;
}

struct TDisabledWindows {
  HWND Except;
  std::vector<HWND> List;
  std::exception_ptr Error;  // what stopped the enumeration
};

BOOL CALLBACK DisableWindow(HWND wnd, LPARAM lp) {
  auto* d = reinterpret_cast<TDisabledWindows*>(lp);
  try {
    if (wnd != d->Except && IsWindowVisible(wnd) && IsWindowEnabled(wnd)) {
      d->List.push_back(wnd);
      EnableWindow(wnd, FALSE);
    }
    return TRUE;
  } catch (...) {
    d->Error = std::current_exception();
    return FALSE;
  }
}

bool IsPushButton(HWND wnd) {
  wchar_t cls[16];
  if (!GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) || lstrcmpiW(cls, L"Button") != 0) return false;
  if (const TControl* c = TControl::FromHandle(wnd); c && c->SelfDrawnButton())
    return false;  // a switch: Enter goes to the default button
  LONG type = GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW;
}

bool IsCheckOrRadio(HWND wnd, bool& radio) {
  wchar_t cls[16];
  if (!GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) || lstrcmpiW(cls, L"Button") != 0) return false;
  LONG type = GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK;
  radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
  return radio || type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> list;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) list.push_back(c);
  return list;
}

void ArrangeChildren(HWND parent) {
  std::vector<HWND> children = ChildWindows(parent);
  std::vector<RECT> rects;
  for (HWND c : children) {
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    rects.push_back(r);
  }
  // Windows already in their place keep it: most are created in reading order.
  std::vector<HWND> current = children;
  HWND after = HWND_TOP;
  size_t k = 0;
  for (size_t i : ReadingOrder(rects)) {
    if (current[k] != children[i]) {
      SetWindowPos(children[i], after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
      current.erase(std::find(current.begin() + static_cast<ptrdiff_t>(k), current.end(), children[i]));
      current.insert(current.begin() + static_cast<ptrdiff_t>(k), children[i]);
    }
    after = children[i];
    ++k;
  }
  for (HWND c : children)
    if (GetWindowLongW(c, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) ArrangeChildren(c);
}

}  // namespace

namespace {

struct TPlacing {
  int Depth = 0;
  std::vector<HWND> Parents;  // to repaint when the outermost scope ends
};
thread_local TPlacing tPlacing;

void RepaintWithChildren(HWND parent) {
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

}  // namespace

TPlacingScope::TPlacingScope() { ++tPlacing.Depth; }

TPlacingScope::~TPlacingScope() {
  if (--tPlacing.Depth > 0) return;
  const std::vector<HWND> parents = std::move(tPlacing.Parents);
  tPlacing.Parents.clear();
  for (HWND p : parents) {
    if (!IsWindow(p)) continue;
    // A parent within another one is painted with it.
    bool within = false;
    for (HWND q : parents) within = within || (q != p && IsChild(q, p));
    if (!within) RepaintWithChildren(p);
  }
}

void PlaceControls(const std::vector<TControlPlace>& places) {
  // One batch per parent (a batch takes siblings only); under Wine every move is a wineserver
  // round trip, so a window already in its place is left out.
  std::vector<std::pair<HWND, std::vector<const TControlPlace*>>> byParent;
  for (const TControlPlace& p : places) {
    if (!p.Wnd) continue;
    HWND parent = GetParent(p.Wnd);
    RECT now{};
    GetWindowRect(p.Wnd, &now);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&now), 2);
    if (EqualRect(&now, &p.Rect)) continue;
    auto it = std::find_if(byParent.begin(), byParent.end(), [&](const auto& b) { return b.first == parent; });
    if (it == byParent.end()) it = byParent.insert(byParent.end(), {parent, {}});
    it->second.push_back(&p);
  }
  // Bits copied along with a moved window are those of its old place, which a parent that changes
  // size at the same time (Wine) may no longer show: nothing is copied, and the parent with all its
  // children is painted anew once the moves are done (a grown group box repaints its old border too).
  constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS;
  for (const auto& [parent, list] : byParent) {
    HDWP batch = BeginDeferWindowPos(static_cast<int>(list.size()));
    for (const TControlPlace* p : list) {
      const RECT& r = p->Rect;
      if (batch) batch = DeferWindowPos(batch, p->Wnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, kFlags);
    }
    if (!(batch && EndDeferWindowPos(batch))) {
      for (const TControlPlace* p : list)  // a failed batch has dropped what it held
        SetWindowPos(p->Wnd, nullptr, p->Rect.left, p->Rect.top, p->Rect.right - p->Rect.left,
                     p->Rect.bottom - p->Rect.top, kFlags);
    }
    if (tPlacing.Depth == 0)
      RepaintWithChildren(parent);
    else if (std::find(tPlacing.Parents.begin(), tPlacing.Parents.end(), parent) == tPlacing.Parents.end())
      tPlacing.Parents.push_back(parent);
  }
}

namespace {

// Lines top to bottom, left to right within a line.
std::vector<size_t> LineOrder(const std::vector<RECT>& rects) {
  const size_t n = rects.size();
  // First rows: sorted by top, a rectangle that starts above the middle of every one of the row
  // so far joins it; left to right within a row.
  std::vector<size_t> rows(n);
  for (size_t i = 0; i < n; ++i) rows[i] = i;
  std::stable_sort(rows.begin(), rows.end(), [&](size_t a, size_t b) { return rects[a].top < rects[b].top; });
  auto byLeft = [&](size_t a, size_t b) { return rects[a].left < rects[b].left; };
  auto middle = [](const RECT& r) { return (r.top + r.bottom) / 2; };
  size_t rowStart = 0;
  LONG rowMiddle = 0;
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && i > rowStart && rects[rows[i]].top < rowMiddle) {
      rowMiddle = std::min(rowMiddle, middle(rects[rows[i]]));
      continue;
    }
    std::stable_sort(rows.begin() + static_cast<ptrdiff_t>(rowStart), rows.begin() + static_cast<ptrdiff_t>(i), byLeft);
    rowStart = i;
    if (i < n) rowMiddle = middle(rects[rows[i]]);
  }
  // Then a tall rectangle (a group box beside several lines) waits for what lies wholly above it
  // and for what lies left of it on its line (each one's middle within the other's height).
  auto within = [](LONG y, const RECT& r) { return y >= r.top && y < r.bottom; };
  auto before = [&](const RECT& a, const RECT& b) {
    bool sameLine = within(middle(a), b) && within(middle(b), a);
    return a.bottom <= b.top || (sameLine && a.right <= b.left);
  };
  std::vector<size_t> order;
  std::vector<bool> done(n, false);
  while (order.size() < n) {
    size_t pick = n;
    for (size_t i : rows) {
      if (done[i]) continue;
      if (pick == n) pick = i;  // the first left, should the rule go round in a circle
      bool free = true;
      for (size_t j = 0; j < n && free; ++j) free = done[j] || j == i || !before(rects[j], rects[i]);
      if (free) {
        pick = i;
        break;
      }
    }
    done[pick] = true;
    order.push_back(pick);
  }
  return order;
}

// The items split where no rectangle crosses a gap along one axis (x: left to right, else top to bottom).
std::vector<std::vector<size_t>> Runs(const std::vector<RECT>& rects, std::vector<size_t> items, bool x) {
  auto from = [&](size_t i) { return x ? rects[i].left : rects[i].top; };
  auto to = [&](size_t i) { return x ? rects[i].right : rects[i].bottom; };
  std::stable_sort(items.begin(), items.end(), [&](size_t a, size_t b) { return from(a) < from(b); });
  std::vector<std::vector<size_t>> runs;
  LONG end = 0;
  for (size_t i : items) {
    if (runs.empty() || from(i) >= end) {
      runs.emplace_back();
      end = to(i);
    }
    runs.back().push_back(i);
    end = std::max(end, to(i));
  }
  return runs;
}

// Two runs side by side are columns, not the cells of the same lines, where a rectangle of one lies
// beside two of the other that lie one above the other.
bool AreColumns(const std::vector<RECT>& rects, const std::vector<size_t>& a, const std::vector<size_t>& b) {
  auto besideStacked = [&](const std::vector<size_t>& one, const std::vector<size_t>& other) {
    for (size_t i : one) {
      const RECT& r = rects[i];
      std::vector<size_t> beside;
      for (size_t j : other)
        if (rects[j].top < r.bottom && r.top < rects[j].bottom) beside.push_back(j);
      for (size_t p : beside)
        for (size_t q : beside)
          if (rects[p].bottom <= rects[q].top) return true;
    }
    return false;
  };
  return besideStacked(a, b) || besideStacked(b, a);
}

std::vector<std::vector<size_t>> Columns(const std::vector<RECT>& rects, const std::vector<size_t>& items) {
  std::vector<std::vector<size_t>> columns;
  for (std::vector<size_t>& run : Runs(rects, items, true)) {
    if (columns.empty() || AreColumns(rects, columns.back(), run))
      columns.push_back(std::move(run));
    else
      columns.back().insert(columns.back().end(), run.begin(), run.end());
  }
  return columns;
}

std::vector<size_t> ColumnOrder(const std::vector<RECT>& rects, const std::vector<size_t>& items) {
  if (items.size() < 2) return items;
  std::vector<std::vector<size_t>> parts = Columns(rects, items);
  if (parts.size() == 1) {
    // Bands, but those that are columns together (their lines side by side) stay one.
    parts.clear();
    for (std::vector<size_t>& band : Runs(rects, items, false)) {
      if (!parts.empty()) {
        std::vector<size_t> joined = parts.back();
        joined.insert(joined.end(), band.begin(), band.end());
        if (Columns(rects, joined).size() > 1) {
          parts.back() = std::move(joined);
          continue;
        }
      }
      parts.push_back(std::move(band));
    }
  }
  std::vector<size_t> order;
  if (parts.size() == 1) {
    std::vector<size_t> sorted = items;
    std::sort(sorted.begin(), sorted.end());
    std::vector<RECT> line;
    for (size_t i : sorted) line.push_back(rects[i]);
    for (size_t k : LineOrder(line)) order.push_back(sorted[k]);
    return order;
  }
  for (const std::vector<size_t>& part : parts)
    for (size_t i : ColumnOrder(rects, part)) order.push_back(i);
  return order;
}

}  // namespace

std::vector<size_t> ReadingOrder(const std::vector<RECT>& rects) {
  // Columns first (each read whole, the left one first), then bands top to bottom, each read the
  // same way; what neither splits is read by lines.
  std::vector<size_t> all(rects.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return ColumnOrder(rects, all);
}

// --- TForm

TForm::TForm() = default;

TForm::~TForm() {
  if (FHandle) {
    SetWindowLongPtrW(FHandle, GWLP_USERDATA, 0);
    SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcW));
    DestroyWindow(FHandle);
    FHandle = nullptr;
  }
}

TForm* TForm::FromHandle(HWND wnd) {
  if (!wnd) return nullptr;
  wchar_t cls[16];
  if (!GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) || lstrcmpW(cls, kFormClass) != 0) return nullptr;
  return reinterpret_cast<TForm*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
}

void TForm::Create(HWND owner) {
  RegisterFormClass(StaticWndProc);
  DWORD style = WS_CLIPCHILDREN, exStyle = WS_EX_CONTROLPARENT;
  switch (BorderStyle) {
    case TBorderStyle::bsSizeable: style |= WS_OVERLAPPEDWINDOW; break;
    case TBorderStyle::bsDialog:
      style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      exStyle |= WS_EX_DLGMODALFRAME;
      break;
    case TBorderStyle::bsToolWindow:
      style |= WS_POPUP | WS_CAPTION | WS_SYSMENU;
      exStyle |= WS_EX_TOOLWINDOW | WS_EX_DLGMODALFRAME;
      break;
    case TBorderStyle::bsNone:
      style |= WS_POPUP;
      exStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  bool isMain = Application().MainForm() == this;
  if (!owner && !isMain) owner = Application().OwnerWindow();
  if (isMain && Application().MainFormOnTaskBar) exStyle |= WS_EX_APPWINDOW;
  int x = (style & WS_POPUP) ? 0 : CW_USEDEFAULT;
  FCreating = true;
  struct TCreating {
    bool& F;
    ~TCreating() { F = false; }
  } creating{FCreating};
  HWND wnd = CreateWindowExW(exStyle, kFormClass, L"", style, x, 0, 100, 100, owner, nullptr,
                             GetModuleHandleW(nullptr), this);
  if (!wnd || !FHandle) {
    DWORD code = GetLastError();
    throw EOSError(L"CreateWindowExW", code ? code : ERROR_INVALID_WINDOW_HANDLE, kFormClass);
  }
  FDpi = DpiForWindow(FHandle);
  RebuildFont();
  FormCreate();
  Translate();
  {
    TPlacingScope placing;
    TFlagScope sizing(FSizingToLayout);
    SetClientSize(Scale(ClientWidth96), Scale(ClientHeight96));
    Relayout(FDpi);
    FitToWorkArea();
  }
  if (ReadingTabOrder) ArrangeTabOrder();
  TStyleManager::ApplyToWindow(FHandle);
}

void TForm::ArrangeTabOrder() { ArrangeChildren(FHandle); }

void TForm::AdoptControls(HWND parent, size_t first) {
  if (FCreating || !FHandle || first >= FControls.size()) return;  // Create treats them with the rest
  TPlacingScope placing;
  TranslateControls(first);
  Relayout(FDpi);
  if (ReadingTabOrder) ArrangeChildren(parent);
  TStyleManager::ApplyToWindow(parent);
}

int TForm::Scale(int v96) const { return hv::Scale(v96, FDpi); }

std::wstring TForm::Caption() const {
  int n = GetWindowTextLengthW(FHandle);
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(FHandle, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

void TForm::SetCaption(std::wstring_view caption) { SetWindowTextW(FHandle, std::wstring(caption).c_str()); }

void TForm::RebuildFont() {
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(FontSize, static_cast<int>(FDpi), 72);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, FontName.c_str(), LF_FACESIZE);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) return;
  for (TControl* c : FControls) SendMessageW(c->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  FFont.Reset(font);
}

void TForm::RegisterControl(TControl* c) { FControls.push_back(c); }
void TForm::UnregisterControl(TControl* c) { std::erase(FControls, c); }

TControl* TForm::FocusedControl() const {
  HWND f = GetFocus();
  for (TControl* c : FControls)
    if (c->Handle() == f) return c;
  return nullptr;
}

TButton* TForm::DefaultButton() const {
  for (TControl* c : FControls)
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Default()) return b;
  return nullptr;
}

TButton* TForm::CancelButton() const {
  for (TControl* c : FControls)
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Cancel) return b;
  return nullptr;
}

void TForm::Translate() {
  const std::wstring& domain = TextDomain.empty() ? DefaultTextDomain() : TextDomain;
  // A text is set only where it changes: each costs the wineserver a round trip and a redraw.
  std::wstring caption = Caption();
  if (std::wstring t = DGetText(domain, caption); !caption.empty() && t != caption) SetCaption(t);
  TranslateControls(0);
}

void TForm::TranslateControls(size_t first) {
  const std::wstring& domain = TextDomain.empty() ? DefaultTextDomain() : TextDomain;
  for (size_t i = first; i < FControls.size(); ++i) {
    TControl* c = FControls[i];
    if (c->TranslateText) {
      std::wstring t = c->Text();
      if (std::wstring tr = DGetText(domain, t); !t.empty() && tr != t) c->SetText(tr);
    }
    if (!c->Hint.empty()) c->Hint = DGetText(domain, c->Hint);
  }
}

std::vector<TRect96> TForm::FittedBounds96(UINT dpi, int& growth) const {
  std::unordered_map<HWND, int> index;
  for (size_t i = 0; i < FControls.size(); ++i) index[FControls[i]->Handle()] = static_cast<int>(i);
  std::vector<TFitNode> nodes(FControls.size());
  std::vector<bool> sheet(FControls.size());
  for (size_t i = 0; i < FControls.size(); ++i) {
    TControl* c = FControls[i];
    TFitNode& n = nodes[i];
    n.Rect = c->Bounds96;
    auto p = index.find(GetParent(c->Handle()));
    n.Parent = p == index.end() ? -1 : p->second;
    if (auto* s = dynamic_cast<TTabSheet*>(c)) {
      // A page spans its page control; what its controls need widens the page control.
      sheet[i] = true;
      const TRect96& pc = s->PageControl().Bounds96;
      n.Rect = {0, 0, pc.Width, pc.Height};
    }
    // A hidden control makes room as well: it may show later without a new layout.
    n.NeedWidth = Unscale(c->NeededWidth(), dpi);
    n.KeepsWidth = c->KeepsWidth();
  }
  growth = FitWidths(nodes, ClientWidth96);
  std::vector<TRect96> rects(FControls.size());
  for (size_t i = 0; i < FControls.size(); ++i) rects[i] = sheet[i] ? FControls[i]->Bounds96 : nodes[i].Rect;
  return rects;
}

void TForm::Relayout(UINT dpi) {
  int growth = 0;
  const std::vector<TRect96> rects = FittedBounds96(dpi, growth);
  PlaceFitted(rects, growth, dpi);
}

void TForm::PlaceFitted(const std::vector<TRect96>& rects, int growth, UINT dpi) {
  FLaidOut = {hv::Scale(ClientWidth96 + std::max(growth, 0), dpi), hv::Scale(ClientHeight96, dpi)};
  // A form that scrolls keeps its window: its content is what the layout fills.
  if (growth > 0 && !Scrolls()) {
    const SIZE cs = ClientSize();
    if (cs.cx < FLaidOut.cx) SetClientSize(FLaidOut.cx, cs.cy);
  }
  const SIZE area = Scrolls() ? FContent : ClientSize();
  const SIZE room{std::max<LONG>(area.cx - FLaidOut.cx, 0), std::max<LONG>(area.cy - FLaidOut.cy, 0)};
  std::vector<TControlPlace> places;
  places.reserve(FControls.size());
  for (size_t i = 0; i < FControls.size(); ++i) {
    // Edges scaled, not sizes: controls that touch at 96 dpi touch at every dpi.
    const TRect96& r = rects[i];
    RECT place{hv::Scale(r.Left, dpi), hv::Scale(r.Top, dpi), hv::Scale(r.Left + r.Width, dpi),
               hv::Scale(r.Top + r.Height, dpi)};
    const unsigned a = FControls[i]->Anchors;
    if ((a & (akRight | akBottom)) && GetParent(FControls[i]->Handle()) == FHandle) {
      if (a & akRight) {
        place.right += room.cx;
        if (!(a & akLeft)) place.left += room.cx;
      }
      if (a & akBottom) {
        place.bottom += room.cy;
        if (!(a & akTop)) place.top += room.cy;
      }
    }
    // A form scrolled away from its origin keeps its content where the bars say it is.
    if (FScroll.x != 0 || FScroll.y != 0) {
      if (GetParent(FControls[i]->Handle()) == FHandle) OffsetRect(&place, -FScroll.x, -FScroll.y);
    }
    places.push_back({FControls[i]->Handle(), place});
  }
  PlaceControls(places);
}

void TForm::OnDpiChanged(UINT dpi, const RECT& suggested) {
  TPlacingScope placing;
  const UINT old = FDpi;
  const SIZE content = FContent;
  EndScrolling();
  FDpi = dpi;
  RebuildFont();
  TFlagScope sizing(FSizingToLayout);
  SetWindowPos(FHandle, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
  // A form that scrolled gets back the whole of its content before it is laid out anew.
  if (content.cx > 0)
    SetClientSize(MulDiv(content.cx, static_cast<int>(dpi), static_cast<int>(old)),
                  MulDiv(content.cy, static_cast<int>(dpi), static_cast<int>(old)));
  Relayout(dpi);
  FitToWorkArea();
}

void TForm::EndScrolling() {
  if (FContent.cx == 0) return;
  ScrollContent(-FScroll.x, -FScroll.y);
  FContent = {};
  SetWindowLongW(FHandle, GWL_STYLE, GetWindowLongW(FHandle, GWL_STYLE) & ~(WS_VSCROLL | WS_HSCROLL));
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void TForm::FitToWorkArea() {
  if (!FHandle || FContent.cx > 0) return;
  const SIZE content = ClientSize();
  const DWORD style = static_cast<DWORD>(GetWindowLongW(FHandle, GWL_STYLE));
  RECT wr{};
  GetWindowRect(FHandle, &wr);
  // The frame the window has (the system may draw it at another dpi than the form's).
  const RECT need{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  const int workW = work.right - work.left, workH = work.bottom - work.top;
  int w = need.right - need.left, h = need.bottom - need.top;
  const bool vert = h > workH;
  const bool horz = w + (vert ? GetSystemMetrics(SM_CXVSCROLL) : 0) > workW;
  if (!vert && !horz) {
    // A form that grew for its texts is moved back where the work area holds it.
    const int x = std::clamp<int>(wr.left, work.left, work.right - w), y = std::clamp<int>(wr.top, work.top, work.bottom - h);
    if (x != wr.left || y != wr.top) SetWindowPos(FHandle, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return;
  }
  // The content stays as laid out; the window shows what the work area holds and scrolls the rest.
  FContent = content;
  FScroll = {0, 0};
  SetWindowLongW(FHandle, GWL_STYLE, static_cast<LONG>(style | (vert ? WS_VSCROLL : 0) | (horz ? WS_HSCROLL : 0)));
  if (vert) w += GetSystemMetrics(SM_CXVSCROLL);
  if (horz) h += GetSystemMetrics(SM_CYHSCROLL);
  w = std::min(w, workW);
  h = std::min(h, workH);
  const int x = std::clamp<int>(wr.left, work.left, work.right - w), y = std::clamp<int>(wr.top, work.top, work.bottom - h);
  SetWindowPos(FHandle, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  UpdateScrollBars();
}

void TForm::UpdateScrollBars() {
  if (FContent.cx == 0 || FUpdatingBars) return;
  TFlagScope updating(FUpdatingBars);
  const LONG style = GetWindowLongW(FHandle, GWL_STYLE);
  const bool hadVert = style & WS_VSCROLL, hadHorz = style & WS_HSCROLL;
  const int barW = GetSystemMetrics(SM_CXVSCROLL), barH = GetSystemMetrics(SM_CYHSCROLL);
  // The client area the window would have without bars; a bar in one direction can make the other one needed.
  SIZE cs = ClientSize();
  const int w = cs.cx + (hadVert ? barW : 0), h = cs.cy + (hadHorz ? barH : 0);
  bool vert = FContent.cy > h, horz = FContent.cx > w;
  if (vert && !horz) horz = FContent.cx > w - barW;
  if (horz && !vert) vert = FContent.cy > h - barH;
  if (vert != hadVert || horz != hadHorz) {
    SetWindowLongW(FHandle, GWL_STYLE, (style & ~(WS_VSCROLL | WS_HSCROLL)) | (vert ? WS_VSCROLL : 0) | (horz ? WS_HSCROLL : 0));
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    cs = ClientSize();
  }
  // A larger window shows more of the content: the position stays within what can be scrolled.
  const POINT pos{std::clamp<LONG>(FScroll.x, 0, std::max<LONG>(0, FContent.cx - cs.cx)),
                  std::clamp<LONG>(FScroll.y, 0, std::max<LONG>(0, FContent.cy - cs.cy))};
  if (pos.x != FScroll.x || pos.y != FScroll.y) {
    MoveContent(FScroll, pos);
    FScroll = pos;
  }
  for (int bar : {SB_HORZ, SB_VERT}) {
    SCROLLINFO si{};
    si.cbSize = sizeof(si);
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMax = (bar == SB_HORZ ? FContent.cx : FContent.cy) - 1;
    si.nPage = static_cast<UINT>(bar == SB_HORZ ? cs.cx : cs.cy);
    si.nPos = bar == SB_HORZ ? FScroll.x : FScroll.y;
    SetScrollInfo(FHandle, bar, &si, TRUE);
  }
}

void TForm::MoveContent(POINT from, POINT to) {
  // The children are moved as a layout moves them, not scrolled with their bits: bits scrolled in
  // from where a child was out of view (or never painted) would stay in what comes into view.
  std::vector<TControlPlace> places;
  for (HWND c = GetWindow(FHandle, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&r), 2);
    OffsetRect(&r, from.x - to.x, from.y - to.y);
    places.push_back({c, r});
  }
  PlaceControls(places);
}

void TForm::ScrollContent(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  const SIZE cs = ClientSize();
  const int x = std::clamp<int>(FScroll.x + dx, 0, std::max<int>(0, FContent.cx - cs.cx));
  const int y = std::clamp<int>(FScroll.y + dy, 0, std::max<int>(0, FContent.cy - cs.cy));
  if (x == FScroll.x && y == FScroll.y) return;
  MoveContent(FScroll, {x, y});
  FScroll = {x, y};
  if (FContent.cx > 0) UpdateScrollBars();
}

namespace {

// The room scroll-into-view leaves beside a control where the client area has it (96 dpi).
constexpr int kViewMargin96 = 8;

bool MouseButtonDown() {
  for (int key : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
    if (GetKeyState(key) < 0) return true;
  return false;
}

// The part of a window that shows it has the focus, in the client coordinates of form: the row of
// tabs of a tab control (its window spans the pages too), else the whole window.
RECT FocusPart(HWND wnd, HWND form) {
  RECT r{};
  GetWindowRect(wnd, &r);
  wchar_t cls[32];
  if (GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) && lstrcmpiW(cls, WC_TABCONTROLW) == 0) {
    RECT row{}, item{};
    const int n = static_cast<int>(SendMessageW(wnd, TCM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
      if (SendMessageW(wnd, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
        UnionRect(&row, &row, &item);
    if (!IsRectEmpty(&row)) {
      MapWindowPoints(wnd, form, reinterpret_cast<POINT*>(&row), 2);
      return row;
    }
  }
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// How far to scroll along one axis so that [from, to) lies within [0, extent): with the margin where
// it fits beside it, else at the edge it was beyond; one larger than the client area shows its start.
int ScrollToShow(LONG from, LONG to, LONG extent, int margin) {
  const LONG size = to - from;
  const int room = size + margin <= extent ? margin : 0;
  if (from < 0 || size > extent) return from - room;
  if (to > extent) return to - extent + room;
  return 0;
}

}  // namespace

void TForm::ShowFocused(HWND wnd) {
  if (Scrolls() && !MouseButtonDown()) ScrollIntoView(wnd);
}

void TForm::ScrollIntoView(HWND child) {
  if (!Scrolls() || !IsChild(FHandle, child)) return;
  const RECT r = FocusPart(child, FHandle);
  const SIZE cs = ClientSize();
  const int margin = Scale(kViewMargin96);
  ScrollContent(ScrollToShow(r.left, r.right, cs.cx, margin), ScrollToShow(r.top, r.bottom, cs.cy, margin));
}

SIZE TForm::LargestControlSize() const {
  // Containers (panels, group boxes, pages; also a page whose controls are made later) left out:
  // what they hold is reached by scrolling. The tabs of a page control count as a control.
  SIZE most{};
  for (const TControl* c : FControls) {
    HWND w = c->Handle();
    if (const auto* pc = dynamic_cast<const TPageControl*>(c))
      w = pc->TabsVisible() ? pc->TabHandle() : nullptr;
    else if (w && (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT))
      w = nullptr;
    if (!w) continue;
    const RECT r = FocusPart(w, FHandle);
    most = {std::max<LONG>(most.cx, r.right - r.left), std::max<LONG>(most.cy, r.bottom - r.top)};
  }
  // With the margin scroll-into-view keeps on both sides.
  const int margin = 2 * Scale(kViewMargin96);
  if (most.cx > 0) most = {most.cx + margin, most.cy + margin};
  return most;
}

void TForm::OnScroll(int bar, WORD code) {
  SCROLLINFO si{};
  si.cbSize = sizeof(si);
  si.fMask = SIF_ALL;
  GetScrollInfo(FHandle, bar, &si);
  // No longer than the room the smallest size leaves beside the largest control: stepped through,
  // every control shows whole at some step.
  const int line = 2 * Scale(kViewMargin96);
  int pos = si.nPos;
  switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = si.nMax; break;
    case SB_ENDSCROLL:
      // While this bar was held, the system drew every other scroll bar it repainted with the held
      // part hot; the children moved meanwhile are drawn again once the hold is over.
      EnumChildWindows(
          FHandle,
          [](HWND c, LPARAM) -> BOOL {
            if (GetWindowLongW(c, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL))
              RedrawWindow(c, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
            return TRUE;
          },
          0);
      return;
    default: return;
  }
  if (bar == SB_VERT)
    ScrollContent(0, pos - FScroll.y);
  else
    ScrollContent(pos - FScroll.x, 0);
}

bool TForm::Visible() const { return FHandle && IsWindowVisible(FHandle); }

void TForm::Show() {
  if (!FHandle) return;
  if (!Visible()) {
    FormShow();
    ApplyPosition();
    if (ActiveControl) FLastFocus = nullptr;
    FActiveBefore = GetActiveWindow();
    FFocusBefore = GetFocus();
    ShowWindow(FHandle, SW_SHOW);
    if (!FocusedControl()) {
      HWND first = ActiveControl && ActiveControl->Visible() && ActiveControl->Enabled()
                       ? ActiveControl->Handle()
                       : GetNextDlgTabItem(FHandle, nullptr, FALSE);
      if (first) ::SetFocus(first);
    }
    PostMessageW(FHandle, WM_HV_SHOWN, 0, 0);
  }
}

void TForm::Hide() {
  if (!FHandle) return;
  // A window hidden while active activates no other: the keyboard would reach no window. The window
  // that was active before takes it back (its owner when that one is gone), then the focus that was.
  const HWND before = FActiveBefore, focus = FFocusBefore;
  FActiveBefore = FFocusBefore = nullptr;
  const bool active = GetActiveWindow() == FHandle;
  if (active) {
    for (HWND w : {before, GetWindow(FHandle, GW_OWNER)})
      if (w && w != FHandle && IsWindow(w) && IsWindowVisible(w) && IsWindowEnabled(w)) {
        SetActiveWindow(w);
        break;
      }
  }
  SetWindowPos(FHandle, nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  if (active && focus && IsWindow(focus) && IsWindowVisible(focus) && IsWindowEnabled(focus) &&
      GetAncestor(focus, GA_ROOT) == GetActiveWindow() && GetActiveWindow() != FHandle)
    ::SetFocus(focus);
}

void TForm::ControlEnabled(HWND ctl, bool enabled, HWND hadFocus) {
  if (hadFocus) {
    FDisabledFocus = hadFocus;
    return;
  }
  const HWND f = FDisabledFocus;
  if (!enabled || !f || (f != ctl && !IsChild(ctl, f))) return;
  FDisabledFocus = nullptr;
  if (!IsWindow(f) || !IsWindowVisible(f) || !IsWindowEnabled(f) || !IsChild(FHandle, f)) return;
  // Back to the control unless another one took the focus meanwhile; an inactive form gives it when
  // it is activated.
  const HWND now = GetFocus();
  if (now && now != FHandle && IsChild(FHandle, now)) return;
  if (GetActiveWindow() == FHandle)
    ::SetFocus(f);
  else
    FLastFocus = f;
}

void TForm::Close() {
  if (FModal) {
    if (ModalResult == mrNone) ModalResult = mrCancel;
    return;
  }
  if (!CloseQuery()) return;
  FormClose();
  Hide();
  if (Application().MainForm() == this) Application().Terminate();
}

int TForm::ShowModal() {
  if (!FHandle) throw EOSError(L"ShowModal", ERROR_INVALID_WINDOW_HANDLE, kFormClass);
  // The other windows come back, also when FormShow, CloseQuery or FormClose raise.
  struct TModalScope {
    TForm& Form;
    TDisabledWindows Disabled;
    ~TModalScope() {
      for (HWND w : Disabled.List) EnableWindow(w, TRUE);
      if (Form.FModal) Form.Hide();
      Form.FModal = false;
    }
  } scope{*this, {FHandle, {}, nullptr}};
  EnumThreadWindows(GetCurrentThreadId(), DisableWindow, reinterpret_cast<LPARAM>(&scope.Disabled));
  if (scope.Disabled.Error) std::rethrow_exception(scope.Disabled.Error);
  ModalResult = mrNone;
  FModal = true;
  Show();
  for (;;) {
    if (ModalResult != mrNone) {
      if (CloseQuery()) {
        FormClose();
        break;
      }
      ModalResult = mrNone;
    }
    if (Application().Terminated() || !Application().HandleMessage()) {
      ModalResult = mrCancel;
      break;
    }
  }
  return ModalResult;
}

RECT TForm::BoundsRect() const {
  RECT r{};
  GetWindowRect(FHandle, &r);
  return r;
}
int TForm::Width() const {
  RECT r = BoundsRect();
  return r.right - r.left;
}
int TForm::Height() const {
  RECT r = BoundsRect();
  return r.bottom - r.top;
}
void TForm::SetBounds(int left, int top, int width, int height) {
  SetWindowPos(FHandle, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}
void TForm::SetPos(int left, int top) {
  SetWindowPos(FHandle, nullptr, left, top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}
void TForm::SetClientSize(int width, int height) {
  RECT r{0, 0, width, height};
  AdjustWindowRectForDpi(r, static_cast<DWORD>(GetWindowLongW(FHandle, GWL_STYLE)),
                         static_cast<DWORD>(GetWindowLongW(FHandle, GWL_EXSTYLE)), FDpi);
  SetWindowPos(FHandle, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  // The system may draw the frame at another dpi than the form's: the window is corrected once by what the
  // client missed.
  const SIZE got = ClientSize();
  const int dx = width - got.cx, dy = height - got.cy;
  if (dx != 0 || dy != 0) {
    RECT wr{};
    GetWindowRect(FHandle, &wr);
    SetWindowPos(FHandle, nullptr, 0, 0, wr.right - wr.left + dx, wr.bottom - wr.top + dy,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  }
}
void TForm::SetClientSizeInWorkArea(int width, int height) {
  EndScrolling();
  TFlagScope sizing(FSizingToLayout);
  SetClientSize(width, height);
  FitToWorkArea();
}
SIZE TForm::ClientSize() const {
  RECT r{};
  GetClientRect(FHandle, &r);
  return {r.right, r.bottom};
}
HMONITOR TForm::Monitor() const { return MonitorFromWindow(FHandle, MONITOR_DEFAULTTONEAREST); }

void TForm::ApplyPosition() {
  RECT area{};
  TForm* main = Application().MainForm();
  if (Position == TPosition::poMainFormCenter && main && main != this && main->Visible()) {
    area = main->BoundsRect();
  } else if (Position != TPosition::poDesigned) {
    HMONITOR mon = nullptr;
    TForm* ref = nullptr;
    if (DefaultMonitor == TDefaultMonitor::dmMainForm) ref = main;
    if (DefaultMonitor == TDefaultMonitor::dmActiveForm) ref = Application().ActiveForm();
    if (ref && ref != this && ref->Visible()) mon = ref->Monitor();
    if (!mon) mon = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(mon, &mi);
    area = mi.rcWork;
  } else {
    return;
  }
  int w = Width(), h = Height();
  int x = area.left + (area.right - area.left - w) / 2, y = area.top + (area.bottom - area.top - h) / 2;
  // Centred on a form near the edge of the screen, it is kept on the screen.
  const RECT work = WorkAreaAt({x + w / 2, y + h / 2});
  x = std::max<int>(work.left, std::min<int>(x, work.right - w));
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
  SetPos(x, y);
}

bool TForm::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  if (shift || ctrl || alt) return false;
  if (key == VK_F1) return FormHelp();
  if (key == VK_F11) {
    TControl* c = FocusedControl();
    std::wstring text = c ? ControlHelpText(*c) : std::wstring();
    if (!text.empty() && Application().OnShowHint) Application().OnShowHint(text);
    return true;
  }
  return false;
}

bool TForm::HandleDialogKey(MSG& msg) {
  if (msg.wParam == VK_ESCAPE) {
    TButton* b = CancelButton();
    if (b && b->Visible() && b->Enabled()) {
      b->Click();
      return true;
    }
    return false;
  }
  if (msg.wParam == VK_RETURN) {
    HWND f = GetFocus();
    if (f && IsPushButton(f)) {
      SendMessageW(f, BM_CLICK, 0, 0);
      return true;
    }
    if (f && (GetWindowLongW(f, GWL_STYLE) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
      return false;
    TButton* b = DefaultButton();
    if (b && b->Visible() && b->Enabled()) {
      b->Click();
      return true;
    }
    return true;  // no default button: Enter does nothing
  }
  return false;
}

void TForm::NextDlgCtl(WPARAM wp, LPARAM lp) {
  // What a dialog does: a control that takes Tab itself (a multi-line edit) hands the focus on this way.
  HWND to = LOWORD(lp) ? reinterpret_cast<HWND>(wp) : GetNextDlgTabItem(FHandle, GetFocus(), wp != 0);
  if (!to || !IsChild(FHandle, to)) return;
  ::SetFocus(to);
  if (!LOWORD(lp) && (SendMessageW(to, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) SendMessageW(to, EM_SETSEL, 0, -1);
}

bool TForm::PreTranslateMessage(MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    if (KeyPreview && FormKeyDown(static_cast<WORD>(msg.wParam), shift, ctrl, alt)) return true;
    if (msg.message == WM_KEYDOWN && HandleDialogKey(msg)) return true;
  }
  return IsDialogMessageW(FHandle, &msg);
}

LRESULT TForm::ColorMessage(UINT msg, HDC dc, HWND ctl) {
  const TColorScheme& s = TStyleManager::Active();
  if (s.System) return DefaultProc(msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(ctl));
  bool edit = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  COLORREF bk = edit ? s.Edit : s.Face;
  SetTextColor(dc, IsWindowEnabled(ctl) ? (edit ? s.EditText : s.FaceText) : s.GrayText);
  SetBkColor(dc, bk);
  return reinterpret_cast<LRESULT>(TStyleManager::Brush(bk));
}

void TForm::DrawDarkButton(const DRAWITEMSTRUCT& di) {
  const TColorScheme& s = TStyleManager::Active();
  HWND b = di.hwndItem;
  bool pressed = di.itemState & ODS_SELECTED, disabled = di.itemState & ODS_DISABLED;
  const TControl* control = TControl::FromHandle(b);
  bool isDefault = control && control->DefaultButton();
  RECT r = di.rcItem;
  FillRect(di.hDC, &r, TStyleManager::Brush(s.Face));
  TPenHandle pen(CreatePen(PS_SOLID, isDefault ? 2 : 1, isDefault ? s.Highlight : s.Border));
  HGDIOBJ oldPen = SelectObject(di.hDC, pen.Get());
  HGDIOBJ oldBrush = SelectObject(di.hDC, TStyleManager::Brush(pressed ? s.ButtonPressed : s.Button));
  RoundRect(di.hDC, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, 4, 4);
  SelectObject(di.hDC, oldBrush);
  SelectObject(di.hDC, oldPen);
  int n = GetWindowTextLengthW(b);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(b, text.data(), n + 1)));
  SetBkMode(di.hDC, TRANSPARENT);
  SetTextColor(di.hDC, disabled ? s.GrayText : s.ButtonText);
  HGDIOBJ oldFont = SelectObject(di.hDC, reinterpret_cast<HFONT>(SendMessageW(b, WM_GETFONT, 0, 0)));
  UINT flags = DT_CENTER | DT_VCENTER | DT_SINGLELINE | ((di.itemState & ODS_NOACCEL) ? DT_HIDEPREFIX : 0);
  DrawTextW(di.hDC, text.c_str(), -1, &r, flags);
  SelectObject(di.hDC, oldFont);
  if ((di.itemState & ODS_FOCUS) && !(di.itemState & ODS_NOFOCUSRECT)) {
    InflateRect(&r, -4, -4);
    DrawFocusRect(di.hDC, &r);
  }
}

// Check boxes and radio buttons in a dark scheme: the system greys a disabled caption by embossing it
// in light colours, so they are drawn here (custom draw of the button).
LRESULT TForm::DrawDarkCheck(const NMHDR& nm, bool radio) {
  const auto& cd = reinterpret_cast<const NMCUSTOMDRAW&>(nm);
  if (cd.dwDrawStage != CDDS_PREPAINT) return CDRF_DODEFAULT;
  const TColorScheme& s = TStyleManager::Active();
  HWND b = cd.hdr.hwndFrom;
  if (GetWindowLongW(b, GWL_STYLE) & BS_PUSHLIKE) {
    // A push-like one is a button that stays pressed while checked.
    const LRESULT state = SendMessageW(b, BM_GETSTATE, 0, 0), ui = SendMessageW(b, WM_QUERYUISTATE, 0, 0);
    DRAWITEMSTRUCT di{};
    di.CtlType = ODT_BUTTON;
    di.hwndItem = b;
    di.hDC = cd.hdc;
    di.rcItem = cd.rc;
    di.itemState = ((state & (BST_CHECKED | BST_PUSHED)) ? ODS_SELECTED : 0) | (IsWindowEnabled(b) ? 0 : ODS_DISABLED) |
                   ((state & BST_FOCUS) ? ODS_FOCUS : 0) | ((ui & UISF_HIDEACCEL) ? ODS_NOACCEL : 0) |
                   ((ui & UISF_HIDEFOCUS) ? ODS_NOFOCUSRECT : 0);
    DrawDarkButton(di);
    return CDRF_SKIPDEFAULT;
  }
  HDC dc = cd.hdc;
  RECT r = cd.rc;
  bool enabled = IsWindowEnabled(b);
  LRESULT check = SendMessageW(b, BM_GETCHECK, 0, 0);
  FillRect(dc, &r, TStyleManager::Brush(s.Face));
  int size = Scale(13);
  RECT box{r.left, r.top + (r.bottom - r.top - size) / 2, r.left + size, 0};
  box.bottom = box.top + size;
  if (radio) {
    TPenHandle pen(CreatePen(PS_SOLID, 1, enabled ? s.Border : s.GrayText));
    TSelectObject p(dc, pen.Get());
    {
      TSelectObject br(dc, TStyleManager::Brush(s.Edit));
      Ellipse(dc, box.left, box.top, box.right, box.bottom);
    }
    if (check == BST_CHECKED) {
      int inset = std::max(size / 4, 2);
      TPenHandle dotPen(CreatePen(PS_SOLID, 1, enabled ? s.EditText : s.GrayText));
      TSelectObject dp(dc, dotPen.Get());
      TSelectObject br(dc, TStyleManager::Brush(enabled ? s.EditText : s.GrayText));
      Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
    }
  } else if (check == BST_INDETERMINATE) {
    TStyleManager::DrawGrayedCheckBox(dc, box, size, enabled);
  } else {
    TStyleManager::DrawCheckBox(dc, box, size, check == BST_CHECKED, enabled);
  }
  int n = GetWindowTextLengthW(b);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(b, text.data(), n + 1)));
  LRESULT ui = SendMessageW(b, WM_QUERYUISTATE, 0, 0);
  UINT flags = (GetWindowLongW(b, GWL_STYLE) & BS_MULTILINE) ? DT_WORDBREAK : DT_SINGLELINE;
  if (ui & UISF_HIDEACCEL) flags |= DT_HIDEPREFIX;
  RECT t{box.right + Scale(4), r.top, r.right, r.bottom};
  RECT calc = t;
  DrawTextW(dc, text.c_str(), -1, &calc, flags | DT_CALCRECT);
  int h = calc.bottom - calc.top;
  t.top = r.top + std::max(0L, (r.bottom - r.top - h) / 2);
  t.bottom = t.top + h;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, enabled ? s.FaceText : s.GrayText);
  DrawTextW(dc, text.c_str(), -1, &t, flags);
  if (GetFocus() == b && !(ui & UISF_HIDEFOCUS) && !text.empty()) {
    RECT f{t.left - 1, t.top, std::min(t.left + (calc.right - calc.left) + 1, r.right), t.bottom};
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    DrawFocusRect(dc, &f);
  }
  return CDRF_SKIPDEFAULT;
}

LRESULT CALLBACK TForm::StaticWndProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  TForm* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->FHandle = wnd;
    SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<TForm*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(wnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(wnd, GWLP_USERDATA, 0);
    self->FHandle = nullptr;
    return DefWindowProcW(wnd, msg, wp, lp);
  }
  try {
    const LRESULT r = self->WndProc(msg, wp, lp);
    // A form that scrolls has scroll bars of its own, drawn light by the system also when it
    // redraws its frame for a change of activation or caption (the form may be gone after the message).
    if (!TStyleManager::IsSystemStyle() && reinterpret_cast<TForm*>(GetWindowLongPtrW(wnd, GWLP_USERDATA)) == self) {
      if (msg == WM_NCPAINT || msg == WM_NCACTIVATE || msg == WM_SETTEXT)
        self->FScrollBarState = TStyleManager::PaintNonClient(wnd);
      else
        TStyleManager::RefreshScrollBars(wnd, msg, self->FScrollBarState);
    }
    return r;
  } catch (...) {
    Application().HandleException();
    return 0;
  }
}

LRESULT TForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (lp) {
        if (TControl* c = TControl::FromHandle(reinterpret_cast<HWND>(lp)); c && c->Form() == this) {
          c->HandleCommand(HIWORD(wp));
          return 0;
        }
      }
      if (!lp && HIWORD(wp) == 0 && TMenuItem::DispatchCommand(LOWORD(wp))) return 0;
      if (OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) return 0;
      break;
    case WM_NOTIFY: {
      auto& nm = *reinterpret_cast<NMHDR*>(lp);
      LRESULT result = 0;
      bool radio = false;
      if (nm.code == NM_CUSTOMDRAW && !TStyleManager::IsSystemStyle() && IsCheckOrRadio(nm.hwndFrom, radio))
        return DrawDarkCheck(nm, radio);
      if (TControl* c = TControl::FromHandle(nm.hwndFrom); c && c->HandleNotify(nm, result)) return result;
      if (OnNotify(nm, result)) return result;
      break;
    }
    case WM_CLOSE:
      Close();
      return 0;
    case WM_NEXTDLGCTL:
      NextDlgCtl(wp, lp);
      return 0;
    case WM_DRAWITEM: {
      auto& di = *reinterpret_cast<DRAWITEMSTRUCT*>(lp);
      if (TControl* c = TControl::FromHandle(di.hwndItem); c && c->HandleDrawItem(di)) return TRUE;
      if (di.CtlType == ODT_BUTTON) {
        DrawDarkButton(di);
        return TRUE;
      }
      if (TMenuItem::HandleDrawItem(di)) return TRUE;
      break;
    }
    case WM_MEASUREITEM:
      if (TMenuItem::HandleMeasureItem(*reinterpret_cast<MEASUREITEMSTRUCT*>(lp))) return TRUE;
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(FHandle, f))
          FLastFocus = f;
        else if (FDisabledFocus)
          FLastFocus = FDisabledFocus;
        return 0;
      }
      if (!(FLastFocus && IsWindow(FLastFocus) && IsChild(FHandle, FLastFocus)))
        FLastFocus = ActiveControl && ActiveControl->Visible() && ActiveControl->Enabled()
                         ? ActiveControl->Handle()
                         : GetNextDlgTabItem(FHandle, nullptr, FALSE);
      if (FLastFocus) {
        ::SetFocus(FLastFocus);
        return 0;
      }
      break;
    case WM_SIZE: {
      TPlacingScope placing;
      if (wp != SIZE_MINIMIZED) UpdateScrollBars();
      OnSize(LOWORD(lp), HIWORD(lp));
      return 0;
    }
    case WM_DPICHANGED:
      OnDpiChanged(HIWORD(wp), *reinterpret_cast<RECT*>(lp));
      return 0;
    case WM_GETMINMAXINFO:
      if (FSizingToLayout) {
        // A sizeable window is otherwise kept to the screen's size.
        reinterpret_cast<MINMAXINFO*>(lp)->ptMaxTrackSize = {SHRT_MAX, SHRT_MAX};
        return 0;
      }
      if (const SIZE least = Scrolls() ? LargestControlSize() : LeastClientSize();
          MinLaidOutSize && least.cx > 0 && !IsIconic(FHandle) && (GetWindowLongW(FHandle, GWL_STYLE) & WS_THICKFRAME)) {
        // With the frame the window has; a form that scrolls has room for both bars beside its client area.
        RECT wr{}, cr{};
        GetWindowRect(FHandle, &wr);
        GetClientRect(FHandle, &cr);
        LONG frameW = (wr.right - wr.left) - cr.right, frameH = (wr.bottom - wr.top) - cr.bottom;
        if (Scrolls()) {
          const LONG style = GetWindowLongW(FHandle, GWL_STYLE);
          if (!(style & WS_VSCROLL)) frameW += GetSystemMetrics(SM_CXVSCROLL);
          if (!(style & WS_HSCROLL)) frameH += GetSystemMetrics(SM_CYHSCROLL);
        }
        const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
        POINT& track = reinterpret_cast<MINMAXINFO*>(lp)->ptMinTrackSize;
        track.x = std::max<LONG>(track.x, std::min<LONG>(least.cx + frameW, work.right - work.left));
        track.y = std::max<LONG>(track.y, std::min<LONG>(least.cy + frameH, work.bottom - work.top));
        return 0;
      }
      break;
    case WM_ERASEBKGND: {
      // All the DC may paint: panels hand their erase here, and a panel larger than the form's client
      // area (the content of a form that scrolls) shows parts beyond it.
      const HDC dc = reinterpret_cast<HDC>(wp);
      RECT r;
      if (GetClipBox(dc, &r) == ERROR) GetClientRect(FHandle, &r);
      FillRect(dc, &r, TStyleManager::Brush(TStyleManager::SysColor(COLOR_BTNFACE)));
      return 1;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      return ColorMessage(msg, reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (!lp && Scrolls()) {
        OnScroll(msg == WM_VSCROLL ? SB_VERT : SB_HORZ, LOWORD(wp));
        return 0;
      }
      break;
    case WM_MOUSEWHEEL:
      if (Scrolls()) {
        ScrollContent(0, -MulDiv(GET_WHEEL_DELTA_WPARAM(wp), Scale(60), WHEEL_DELTA));
        return 0;
      }
      break;
    case WM_HV_SHOWN:
      if (TTestHooks::OnEveryFormShown) TTestHooks::OnEveryFormShown(*this);
      if (TTestHooks::OnFormShown) TTestHooks::OnFormShown(*this);
      if (FModal && ModalResult == mrNone && TTestHooks::AnswerModal)
        if (auto r = TTestHooks::AnswerModal(*this)) ModalResult = *r;
      return 0;
  }
  return DefaultProc(msg, wp, lp);
}

// --- TApplication

TApplication& Application() {
  static TApplication app;
  return app;
}

void TApplication::Initialize() {
  FMainThread = GetCurrentThreadId();
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  using Fn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto fn = reinterpret_cast<Fn>(
          reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext"))))
    fn(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);  // fails harmlessly when the manifest set it
  InitSyncCall();
}

TForm* TApplication::ActiveForm() const {
  if (TForm* f = TForm::FromHandle(GetActiveWindow())) return f;
  return FMainForm;
}

HWND TApplication::OwnerWindow() const {
  TForm* f = ActiveForm();
  return f ? f->Handle() : nullptr;
}

void TApplication::Dispatch(MSG& msg) {
  if (TFindDialog::IsFindDialogMessage(msg)) return;
  if (TForm* f = TForm::FromHandle(GetAncestor(msg.hwnd, GA_ROOT)); f && f->PreTranslateMessage(msg)) return;
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

bool TApplication::HandleMessage() {
  MSG msg;
  BOOL r = GetMessageW(&msg, nullptr, 0, 0);
  if (r == 0 || r == -1) {
    FTerminated = true;
    return false;
  }
  Dispatch(msg);
  return true;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      FTerminated = true;
      return;
    }
    Dispatch(msg);
  }
}

void TApplication::Run() {
  if (ShowMainForm && FMainForm && !FTerminated) FMainForm->Show();
  while (!FTerminated && HandleMessage()) {
  }
}

void TApplication::Terminate() {
  if (FTerminated) return;
  FTerminated = true;
  PostQuitMessage(0);
}

void TApplication::DestroyForms() {
  // Newest first: the kept forms, then those made at start. A form is out of the list before it
  // is freed, so that its destructor finds no half-freed form there.
  while (!FForms.empty()) {
    std::unique_ptr<TForm> form = std::move(FForms.back());
    FForms.pop_back();
    form.reset();
  }
  FMainForm = nullptr;
}

void TApplication::HandleException() noexcept { HandleException(ExceptionMessage(std::current_exception())); }

void TApplication::HandleException(const std::wstring& message) noexcept {
  if (TTestHooks::OnErrorReported) {
    try {
      TTestHooks::OnErrorReported(message);
    } catch (...) {
    }
  }
  // A report opened by a report (a message that throws again while the box is open) goes to the log.
  // After Terminate no modal box would stay open: the log takes it.
  if (GetCurrentThreadId() != FMainThread || !ShowErrorDialogs || !OnException || FReporting || FTerminated) {
    LogError(message);
    return;
  }
  FReporting = true;
  try {
    OnException(message);
  } catch (...) {
    LogError(message);
  }
  FReporting = false;
}

void TApplication::LogError(const std::wstring& message) noexcept {
  static std::mutex lock;
  try {
    std::lock_guard guard(lock);
    if (OnLog) {
      OnLog(message);
      return;
    }
  } catch (...) {
    // The log failed too: the debugger output is the last place left.
  }
  OutputDebugStringW(message.c_str());
}

void TApplication::Reset() {
  DestroyForms();
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_PAINT) ValidateRect(msg.hwnd, nullptr);  // else it comes back for ever
  }
  FTerminated = false;
  ShowMainForm = true;
  MainFormOnTaskBar = true;
  ShowErrorDialogs = true;
  OnException = nullptr;
  OnLog = nullptr;
  Tag = 0;
}

}  // namespace hv
