/*
 * Implements the plain control wrappers. CreateWnd scales a 96-dpi design rectangle to the form's
 * dpi, makes the window, subclasses it with the wrapper object as data, gives it the form's font
 * and registers it with the form. SubclassProc then routes every message to the virtual
 * ControlProc and afterwards does dark-scheme painting of frames and scroll bars. Exceptions from
 * handlers go to the application's handler instead of crossing the window procedure. Timers are
 * kept in a map from timer id to object, since a thread timer carries no data of its own.
 */
#include "winui/Controls.h"

#include <commctrl.h>

#include <algorithm>
#include <map>

#include "winui/Dpi.h"
#include "winui/Errors.h"
#include "winui/Forms.h"
#include "winui/Layout.h"
#include "winui/Styles.h"
#include "winui/Subclass.h"

namespace hv {

TControl::~TControl() { Unlink(); }

// Runs only while a handle is held, so calling it twice is harmless. It drops the subclass and the
// form's registration but never destroys the window, which the form owns.
void TControl::Unlink() {
  if (FHandle) {
    RemoveSubclass(FHandle);
    if (FForm) FForm->UnregisterControl(this);
    FHandle = nullptr;
  }
}

// Reads the data stored with SubclassProc as key, which is the wrapper object given in CreateWnd.
TControl* TControl::FromHandle(HWND wnd) { return static_cast<TControl*>(SubclassData(wnd, SubclassProc)); }

void TControl::CreateWnd(TForm& form, HWND parent, const wchar_t* cls, std::wstring_view text, DWORD style,
                         DWORD exStyle, const TRect96& r96) {
  // Unlinking first lets a second Create on the same object drop the old subclass and registration
  // before making a new window.
  Unlink();
  FForm = &form;
  Bounds96 = r96;
  UINT dpi = form.Dpi();
  FHandle = CreateWindowExW(exStyle, cls, std::wstring(text).c_str(), style | WS_CHILD, Scale(r96.Left, dpi),
                            Scale(r96.Top, dpi), Scale(r96.Width, dpi), Scale(r96.Height, dpi),
                            parent ? parent : form.Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
  // GetLastError can be 0 after a failed CreateWindowExW; a nonzero code is put in its place so
  // the exception always carries one.
  if (!FHandle) {
    const DWORD code = GetLastError();
    throw EOSError(L"CreateWindowExW", code ? code : ERROR_INVALID_WINDOW_HANDLE, cls);
  }
  SetSubclass(FHandle, SubclassProc, this);
  SendMessageW(FHandle, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
  form.RegisterControl(this);
}

LRESULT TControl::SubclassProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, void* data) {
  auto* self = static_cast<TControl*>(data);
  // WM_NCDESTROY is the last message a window gets. The previous procedure runs first, then Unlink
  // leaves the wrapper with a null handle, so later calls see no window.
  if (msg == WM_NCDESTROY) {
    LRESULT r = CallPreviousProc(wnd, msg, wp, lp);
    self->Unlink();
    return r;
  }
  try {
    // The form is told about the focus before the control handles WM_SETFOCUS.
    if (msg == WM_SETFOCUS && self->FForm) self->FForm->ShowFocused(wnd);
    LRESULT r = self->ControlProc(msg, wp, lp);
    // WM_NCPAINT records the scroll-bar state as painted; other messages compare against that
    // state to repaint the bars.
    if (msg == WM_NCPAINT)
      self->FScrollState = TStyleManager::PaintNonClient(wnd);
    else
      TStyleManager::RefreshScrollBars(wnd, msg, self->FScrollState);
    if (msg == WM_PAINT && !TStyleManager::IsSystemStyle()) {
      wchar_t cls[16];
      // A 16-character buffer holds "ComboBox". Longer class names come back truncated and never
      // match.
      if (GetClassNameW(wnd, cls, static_cast<int>(std::size(cls))) && lstrcmpiW(cls, L"ComboBox") == 0)
        TStyleManager::PaintComboFrame(wnd);
    }
    return r;
  } catch (...) {
    Application().HandleException();
    return 0;
  }
}

LRESULT TControl::ControlProc(UINT msg, WPARAM wp, LPARAM lp) { return DefProc(msg, wp, lp); }
LRESULT TControl::DefProc(UINT msg, WPARAM wp, LPARAM lp) { return CallPreviousProc(FHandle, msg, wp, lp); }

std::wstring TControl::Text() const {
  int n = GetWindowTextLengthW(FHandle);
  // The buffer has one extra character for the terminator. It is cut to the count actually copied,
  // so an empty text gives an empty string.
  std::wstring s(static_cast<size_t>(n) + 1, L'\0');
  n = GetWindowTextW(FHandle, s.data(), n + 1);
  s.resize(static_cast<size_t>(n));
  return s;
}

void TControl::SetText(std::wstring_view text) { SetWindowTextW(FHandle, std::wstring(text).c_str()); }
// Tests the control's own WS_VISIBLE style, so a control inside a hidden parent still reads as
// visible.
bool TControl::Visible() const { return FHandle && (GetWindowLongW(FHandle, GWL_STYLE) & WS_VISIBLE); }
void TControl::SetVisible(bool visible) { ShowWindow(FHandle, visible ? SW_SHOWNA : SW_HIDE); }
bool TControl::Enabled() const { return FHandle && IsWindowEnabled(FHandle); }
void TControl::SetEnabled(bool enabled) {
  if (!FHandle) return;
  const HWND focus = GetFocus();
  // The focus is read before EnableWindow, because disabling the focused window would lose it. The
  // form is passed the old focus only when this control or a child of it held it.
  const bool holds = !enabled && focus && (focus == FHandle || IsChild(FHandle, focus));
  EnableWindow(FHandle, enabled);
  if (FForm) FForm->ControlEnabled(FHandle, enabled, holds ? focus : nullptr);
}
void TControl::SetFocus() { ::SetFocus(FHandle); }
bool TControl::Focused() const { return FHandle && GetFocus() == FHandle; }
void TControl::SetBounds(int left, int top, int width, int height) {
  PlaceControls({{FHandle, {left, top, left + width, top + height}}});
}
RECT TControl::BoundsRect() const {
  RECT r{};
  GetWindowRect(FHandle, &r);
  // Maps the two corners from screen coordinates into the parent's client area.
  MapWindowPoints(nullptr, GetParent(FHandle), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// --- TButton

void TButton::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  CreateWnd(form, parent, WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, r96);
}

void TButton::SetDefault(bool value) {
  FDefault = value;
  // An owner-drawn button paints its default look itself and only needs a repaint. Other buttons
  // switch between BS_DEFPUSHBUTTON and BS_PUSHBUTTON.
  if ((GetWindowLongW(Handle(), GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW)
    InvalidateRect(Handle(), nullptr, TRUE);
  else
    SendMessageW(Handle(), BM_SETSTYLE, value ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

void TButton::Click() { SendMessageW(Handle(), BM_CLICK, 0, 0); }

void TButton::HandleCommand(WORD code) {
  if (code != BN_CLICKED) return;
  if (OnClick) OnClick();
  // OnClick runs before the form's ModalResult is set, and only a nonzero ModalResult is passed
  // on.
  if (ModalResult != mrNone && Form()) Form()->ModalResult = ModalResult;
}

// --- TCheckBox

void TCheckBox::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  CreateWnd(form, parent, WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, 0, r96);
}
// An indeterminate box reads as unchecked.
bool TCheckBox::Checked() const { return SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED; }
void TCheckBox::SetChecked(bool value) { SendMessageW(Handle(), BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0); }
void TCheckBox::HandleCommand(WORD code) {
  if (code == BN_CLICKED && OnClick) OnClick();
}

// --- TLabel

void TLabel::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent, bool noPrefix,
                    bool tabStop) {
  CreateWnd(form, parent, WC_STATICW, caption,
            WS_VISIBLE | SS_LEFT | (noPrefix ? SS_NOPREFIX : 0) | (tabStop ? WS_TABSTOP : 0), 0, r96);
}

namespace {
// A control with no form yet is measured at the design dpi.
UINT ControlDpi(const TControl& c) { return c.Form() ? c.Form()->Dpi() : kDesignDpi; }
// Room beside the text: a button's frame and padding, the box of a check box or radio button.
constexpr int kButtonPadding96 = 16;
}  // namespace

int TButton::NeededWidth() const {
  const std::wstring t = Text();
  // An empty caption needs no width, so it never widens the layout.
  return t.empty() ? 0 : TextWidth(Handle(), t) + Scale(kButtonPadding96, ControlDpi(*this));
}

int TCheckBox::NeededWidth() const {
  const std::wstring t = Text();
  const bool pushLike = (GetWindowLongW(Handle(), GWL_STYLE) & BS_PUSHLIKE) != 0;
  // A push-like check box has a button's frame, so it takes the button padding instead of room for
  // the check mark.
  return t.empty() ? 0 : TextWidth(Handle(), t) + Scale(pushLike ? kButtonPadding96 : kCheckMarkRoom96, ControlDpi(*this));
}

int TLabel::NeededWidth() const {
  // A label designed two or more lines high wraps within its width and asks for no extra room.
  if (Bounds96.Height >= kTwoLines96) return 0;
  const bool noPrefix = (GetWindowLongW(Handle(), GWL_STYLE) & SS_NOPREFIX) != 0;
  int width = TextWidth(Handle(), Text(), noPrefix);
  for (const std::wstring& t : LaterTexts) width = std::max(width, TextWidth(Handle(), t, noPrefix));
  return width;
}

// --- TEdit

void TEdit::Create(TForm& form, std::wstring_view text, const TRect96& r96, HWND parent, bool readOnly) {
  TranslateText = false;
  CreateWnd(form, parent, WC_EDITW, text, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | (readOnly ? ES_READONLY : 0),
            WS_EX_CLIENTEDGE, r96);
}
bool TEdit::ReadOnly() const { return GetWindowLongW(Handle(), GWL_STYLE) & ES_READONLY; }
void TEdit::SetReadOnly(bool value) { SendMessageW(Handle(), EM_SETREADONLY, value, 0); }
void TEdit::HandleCommand(WORD code) {
  if (code == EN_CHANGE && OnChange) OnChange();
}

bool RegisterWindowClass(const wchar_t* name, WNDPROC proc, UINT style, HICON icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = icon;
  wc.lpszClassName = name;
  // A class that already exists counts as success, so registering it again is harmless.
  return RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// --- TPanel

void TPanel::Create(TForm& form, const TRect96& r96, HWND parent) {
  // The function-local static registers the class once, on the first panel made.
  static const bool registered = RegisterWindowClass(L"HvPanel");
  (void)registered;
  TranslateText = false;
  CreateWnd(form, parent, L"HvPanel", L"", WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_CONTROLPARENT,
            r96);
}

LRESULT TPanel::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_NEXTDLGCTL:
      // Child notifications are passed up one parent at a time, so nested panels still deliver
      // them to the form.
      return SendMessageW(GetParent(Handle()), msg, wp, lp);
    case WM_ERASEBKGND:
      // Erasing is done by the form, so the panel's background matches the form's.
      return SendMessageW(Form()->Handle(), msg, wp, lp);
  }
  return DefProc(msg, wp, lp);
}

// --- TImage

void TImage::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  CreateWnd(form, parent, WC_STATICW, L"", WS_VISIBLE | SS_ICON | SS_REALSIZECONTROL, 0, r96);
}

bool TImage::SetIcon(HINSTANCE module, const wchar_t* id) {
  RECT r{};
  GetClientRect(Handle(), &r);
  using Fn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  // LoadIconWithScaleDown is looked up once at run time; when it is missing, the LoadImageW path
  // is used.
  static const Fn scaleDown = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
  TIconHandle icon;  // LoadIconWithScaleDown gives an icon of our own, LoadImageW a shared one
  // The icon is sized to the client rectangle. A failed first attempt is reset, and the shared
  // fallback icon is copied so FIcon always owns its icon.
  if (!scaleDown || FAILED(scaleDown(module, id, r.right, r.bottom, icon.Put()))) {
    icon.Reset();
    if (auto shared = static_cast<HICON>(LoadImageW(module, id, IMAGE_ICON, r.right, r.bottom, LR_SHARED)))
      icon.Reset(CopyIcon(shared));
  }
  if (!icon) return false;
  SendMessageW(Handle(), STM_SETICON, reinterpret_cast<WPARAM>(icon.Get()), 0);
  // The control is given the new icon before the move replaces and destroys the old one.
  FIcon = std::move(icon);
  return true;
}

// --- TTimer

namespace {
std::map<UINT_PTR, TTimer*>& Timers() {
  static std::map<UINT_PTR, TTimer*> m;
  return m;
}
}  // namespace

// Disabling removes the map entry, so TimerProc cannot reach a destroyed object.
TTimer::~TTimer() { SetEnabled(false); }

void TTimer::SetInterval(UINT ms) {
  FInterval = ms;
  // A running timer is restarted so the new interval takes effect; a stopped one only keeps the
  // value.
  if (FId) {
    SetEnabled(false);
    SetEnabled(true);
  }
}

void TTimer::SetEnabled(bool value) {
  // Setting the current state does nothing, so a running timer is never started twice.
  if (value == Enabled()) return;
  if (value) {
    // On failure SetTimer returns 0, leaving the timer disabled and out of the map.
    FId = SetTimer(nullptr, 0, FInterval, TimerProc);
    if (FId) Timers()[FId] = this;
  } else {
    KillTimer(nullptr, FId);
    Timers().erase(FId);
    FId = 0;
  }
}

void CALLBACK TTimer::TimerProc(HWND, UINT, UINT_PTR id, DWORD) {
  auto it = Timers().find(id);
  // A message for an id already killed finds no entry and is ignored.
  if (it == Timers().end()) return;
  try {
    if (it->second->OnTimer) it->second->OnTimer();
  } catch (...) {
    Application().HandleException();
  }
}

}  // namespace hv
