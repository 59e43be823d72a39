/*
 * Numeric edit controls that show an integer in decimal, hex, octal or binary and read it back,
 * plus a range-checked variant and a drawn spin button that steps an associated edit.
 * TCustomNumEdit filters typed characters through IsValidChar and turns focus notifications into
 * DoEnter and DoExit. TNumberEdit formats with ValueText and parses with Value, optionally as
 * '_'-separated bytes. TRangeEdit clamps values and reports out-of-range input after the focus has
 * left. Every TNumUpDown joins a shared list on Create and leaves it on destruction, so
 * SetAssociate can refuse an edit already bound to another up-down under the same parent.
 */
#include "dialogs/NumberEd.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <vector>

#include "base/app/ShowMessageDlg.h"
#include "base/text/StringUtils.h"
#include "winui/Dpi.h"
#include "winui/Forms.h"
#include "winui/Styles.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Private message posted by TRangeEdit::DoExit and handled in its ControlProc, so the range error
// is dealt with after the focus change has finished.
constexpr UINT WM_HV_RANGEERROR = WM_APP + 0x0F10;

// Per-mode formatting data: the radix, the digit width of one byte in byte mode, the prefix that
// marks the mode in text, and the characters IsValidChar accepts, each mode's prefix among them.
struct TModeInfo {
  int Radix, DigitsPerByte;
  const wchar_t* Prefix;
  const wchar_t* Keys;
};

// Any mode other than hex, octal or binary, nmZeroDec included, uses the decimal entry.
const TModeInfo& Info(TNumMode m) {
  static const TModeInfo dec{10, 3, L"", L" +-0123456789"}, hex{16, 2, L"$", L"$0123456789ABCDEFabcdef"},
      oct{8, 3, L"%", L"%01234567"}, bin{2, 8, L"!", L"!01"};
  switch (m) {
    case TNumMode::nmHex: return hex;
    case TNumMode::nmOctal: return oct;
    case TNumMode::nmBin: return bin;
    default: return dec;
  }
}

// Strips spaces and tabs from both ends; an empty or all-blank input gives an empty string.
std::wstring TrimBlanks(std::wstring_view s) {
  size_t b = s.find_first_not_of(L" \t"), e = s.find_last_not_of(L" \t");
  return b == std::wstring_view::npos ? std::wstring() : std::wstring(s.substr(b, e - b + 1));
}

// Registry of live up-downs, filled by TNumUpDown::Create and emptied by its destructor;
// function-local so it exists before its first use.
std::vector<TNumUpDown*>& UpDowns() {
  static std::vector<TNumUpDown*> list;
  return list;
}

}  // namespace

// --- TCustomNumEdit

void TCustomNumEdit::Create(TForm& form, const TRect96& r96, HWND parent) {
  TranslateText = false;
  // Maps the Alignment property onto the edit styles, with left as the fallback.
  DWORD align = Alignment == TAlignment::taRightJustify ? ES_RIGHT : Alignment == TAlignment::taCenter ? ES_CENTER : ES_LEFT;
  CreateWnd(form, parent, WC_EDITW, L"", WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | align, WS_EX_CLIENTEDGE, r96);
}

void TCustomNumEdit::DoEnter() {
  // GetKeyState is negative while the left button is down, so focus gained by a mouse click keeps
  // the caret where the user clicked, and only keyboard focus selects the whole text.
  if (AutoSelect && GetKeyState(VK_LBUTTON) >= 0) SendMessageW(Handle(), EM_SETSEL, 0, -1);
}

// Edit notifications arrive here; focus gain and loss are routed to DoEnter and DoExit before the
// base handling.
void TCustomNumEdit::HandleCommand(WORD code) {
  if (code == EN_SETFOCUS) DoEnter();
  if (code == EN_KILLFOCUS) DoExit();
  TEdit::HandleCommand(code);
}

LRESULT TCustomNumEdit::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR:
      // Returning 0 without the base procedure drops the character, so a rejected key never
      // reaches the edit.
      if (!IsValidChar(static_cast<wchar_t>(wp))) return 0;
      break;
    case WM_PASTE:
    case WM_CUT:
      // Paste and cut do not pass through WM_CHAR filtering; they are blocked only for a read-only
      // edit.
      if (ReadOnly()) return 0;
      break;
    case WM_KEYUP: {
      // The edit processes the key first, so DoKeyUp sees the text as it stands after the key.
      LRESULT r = TEdit::ControlProc(msg, wp, lp);
      DoKeyUp();
      return r;
    }
  }
  return TEdit::ControlProc(msg, wp, lp);
}

// --- TNumberEdit

void TNumberEdit::Create(TForm& form, const TRect96& r96, HWND parent) {
  TCustomNumEdit::Create(form, r96, parent);
  // SetValue only stores the value while there is no window, so the initial text is set here,
  // after the window exists.
  SetText(ValueText(FValue));
}

// Without prefixes the configured input mode applies whatever the text is; with prefixes the first
// character ($, %, !) picks hex, octal or binary, and anything else means decimal.
TNumMode TNumberEdit::ModeOfText(std::wstring_view text) const {
  if (!FPrefix) return FInpNumMd;
  if (text.empty()) return TNumMode::nmDecimal;
  switch (text[0]) {
    case L'$': return TNumMode::nmHex;
    case L'%': return TNumMode::nmOctal;
    case L'!': return TNumMode::nmBin;
    default: return TNumMode::nmDecimal;
  }
}

std::wstring TNumberEdit::ValueText(int64_t value) const {
  const TModeInfo& info = Info(FNumMode);
  int digits = FDigits;
  // With no fixed width, non-decimal modes pad to the digit count of the largest FBits-bit value:
  // 32 bits in hex gives 8 + 0.5 = 8.5, rounded to 8; in octal 10.67 + 0.5 = 11.17, rounded to 11.
  if (digits == 0 && FNumMode != TNumMode::nmDecimal) {
    // Digits for the largest value of the bit count, rounded half to even.
    double d = std::log(std::pow(2.0, std::min(FBits, 63))) / std::log(static_cast<double>(info.Radix)) + 0.5;
    // The caller's rounding mode is saved and restored, so nearbyint rounds to nearest here
    // without changing the floating-point environment for other code.
    int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    digits = static_cast<int>(std::nearbyint(d));
    std::fesetround(saved);
  }
  auto convert = [&](int64_t v, int width) {
    std::wstring s;
    switch (FNumMode) {
      // Non-decimal modes format only the low 32 bits, so a negative value shows as its 32-bit
      // two's complement.
      case TNumMode::nmHex: s = IntToHexGrouped(static_cast<uint32_t>(v), width, FGroupDigits); break;
      case TNumMode::nmOctal: s = IntToOctGrouped(static_cast<uint32_t>(v), width, FGroupDigits); break;
      case TNumMode::nmBin: s = IntToBinGrouped(static_cast<uint32_t>(v), width, FGroupDigits); break;
      default:
        // Decimal text gets no prefix; the last argument is true only in nmZeroDec mode.
        return IntToStrGrouped(v, static_cast<uint16_t>(width), FGroupDigits, FNumMode == TNumMode::nmZeroDec);
    }
    return FPrefix ? info.Prefix + s : s;
  };
  // Outside byte mode the whole value is one piece with the computed width.
  if (!FBytes) return convert(value, digits);
  std::wstring text;
  int64_t v = value;
  // (FBits - 1) / 8 + 1 pieces, so 12 bits give 2; each byte is padded to DigitsPerByte, carries
  // its own prefix and is prepended, so 0x1234 with 16 bits in hex with prefixes gives "$12_$34".
  for (int i = 0; i < (FBits - 1) / 8 + 1; ++i) {
    std::wstring piece = convert(v & 0xFF, info.DigitsPerByte);
    text = text.empty() ? piece : piece + L"_" + text;
    v /= 256;
  }
  return text;
}

void TNumberEdit::SetValue(int64_t value) {
  // The text is rewritten in either case, but the modified flag is raised only when the value
  // really changes.
  bool changed = value != FValue;
  FValue = value;
  // Without a window only the field is stored; Create shows it later.
  if (!Handle()) return;
  std::wstring text = ValueText(value);
  SetText(text);
  // Puts the caret at the end of the new text.
  SendMessageW(Handle(), EM_SETSEL, text.size(), text.size());
  if (changed) SendMessageW(Handle(), EM_SETMODIFY, TRUE, 0);
}

// A piece that fails to parse beeps, counts as 0 and sets FConvertError; parsing still goes on.
int64_t TNumberEdit::Value() {
  std::wstring text = TrimBlanks(Text());
  // A lone sign counts as empty and yields 0.
  if (text == L"+" || text == L"-") text.clear();
  FConvertError = false;
  if (text.empty()) return 0;
  // The mode is taken once from the start of the whole text and applies to every '_' piece.
  TNumMode mode = ModeOfText(text);
  uint64_t result = 0;
  size_t pos = 0;
  // Each '_' piece is one base-256 digit, most significant first, so "$12_$34" gives 0x12 * 256 +
  // 0x34 = 0x1234; text without '_' is a single piece and keeps its own value.
  for (;;) {
    size_t end = text.find(L'_', pos);
    std::wstring piece = text.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
    int64_t v = 0;
    bool ok = false;
    switch (mode) {
      case TNumMode::nmHex: ok = TryHexStrToInt(piece, v); break;
      case TNumMode::nmOctal: ok = TryOctStrToInt(piece, v); break;
      case TNumMode::nmBin: ok = TryBinStrToInt(piece, v); break;
      default:
        // Decimal pieces have spaces removed before parsing and must fit in 32 signed bits.
        ok = TryStrToInt64(RemoveSpaces(piece), v) && v >= INT32_MIN && v <= INT32_MAX;
        break;
    }
    if (!ok) {
      MessageBeep(MB_ICONHAND);
      v = 0;
      FConvertError = true;
    }
    result = result * 256 + static_cast<uint64_t>(v);
    if (end == std::wstring::npos) break;
    pos = end + 1;
  }
  // The unsigned sum is cast back, so a single negative decimal piece comes out unchanged: -5
  // wraps to 2^64 - 5 and returns as -5.
  return static_cast<int64_t>(result);
}

bool TNumberEdit::IsValidChar(wchar_t key) {
  // Control characters and space (codes up to 32) always pass, so editing keys such as Backspace
  // still work.
  if (key <= 32) return true;
  TNumMode mode = FInpNumMd;
  if (FPrefix) {
    std::wstring text = TrimBlanks(Text());
    DWORD start = 0, end = 0;
    SendMessageW(Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    bool whole = start == 0 && end >= static_cast<DWORD>(GetWindowTextLengthW(Handle()));
    // While text remains outside the selection, its first character fixes the mode; in an empty
    // edit or over a full selection the typed key decides, so typing '$' there switches to the hex
    // keys.
    mode = !text.empty() && !whole ? ModeOfText(text) : ModeOfText(std::wstring(1, key));
  }
  if (std::wstring_view(Info(mode).Keys).find(key) != std::wstring_view::npos) return true;
  // A rejected key beeps here; ControlProc then drops it.
  MessageBeep(MB_ICONHAND);
  return false;
}

// 0 means the default of 32 bits; other values are clamped to 1..64.
void TNumberEdit::SetBits(int bits) { Change(FBits, bits == 0 ? 32 : std::clamp(bits, 1, 64)); }
void TNumberEdit::SetDigits(int digits) { Change(FDigits, std::max(digits, 0)); }
void TNumberEdit::SetPrefix(bool value) { Change(FPrefix, value); }
void TNumberEdit::SetBytes(bool value) { Change(FBytes, value); }
void TNumberEdit::SetGroupDigits(int value) { Change(FGroupDigits, std::max(value, 0)); }
// Setting the display mode resets the input mode too, so unprefixed typing is read in the same
// radix.
void TNumberEdit::SetNumMode(TNumMode mode) {
  FInpNumMd = mode;
  Change(FNumMode, mode);
}

// --- TRangeEdit

void TRangeEdit::Create(TForm& form, const TRect96& r96, HWND parent) {
  TNumberEdit::Create(form, r96, parent);
  // Runs the value through the clamping SetValue once the window exists.
  SetValue(FValue);
}

void TRangeEdit::SetMinValue(int64_t v) {
  FMinValue = v;
  // Re-clamps the current value to the new limits; SetMaxValue does the same.
  SetValue(FValue);
}

void TRangeEdit::SetMaxValue(int64_t v) {
  FMaxValue = v;
  SetValue(FValue);
}

void TRangeEdit::SetValue(int64_t value) {
  // Equal limits mean no range; otherwise the limits may come in either order, so min 10 and max 1
  // clamp 20 to 10.
  if (FMinValue != FMaxValue) value = std::clamp(value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
  TNumberEdit::SetValue(value);
}

std::wstring TRangeEdit::RangeErrorText() const {
  // Limits are shown through their low 32 bits, with decimal read as signed, as the edit itself
  // formats numbers.
  auto lo = static_cast<uint32_t>(FMinValue), hi = static_cast<uint32_t>(FMaxValue);
  std::wstring range;
  switch (NumMode()) {
    case TNumMode::nmHex: range = L"$" + IntToHexGrouped(lo, 0, 0) + L" .. $" + IntToHexGrouped(hi, 0, 0); break;
    case TNumMode::nmOctal: range = L"%" + IntToOctGrouped(lo, 0, 0) + L" .. %" + IntToOctGrouped(hi, 0, 0); break;
    case TNumMode::nmBin: range = L"!" + IntToBinGrouped(lo, 0, 0) + L" .. !" + IntToBinGrouped(hi, 0, 0); break;
    default:
      range = std::to_wstring(static_cast<int32_t>(lo)) + L" .. " + std::to_wstring(static_cast<int32_t>(hi));
      break;
  }
  return _(L"Range check error") + L" (" + range + L")";
}

void TRangeEdit::DoExit() {
  FValue = Value();
  // Only RangeCheck with distinct limits reports an error; without RangeCheck an out-of-range
  // entry is clamped by SetValue below.
  FRangeError = RangeCheck && FMinValue != FMaxValue && (FValue < FMinValue || FValue > FMaxValue);
  if (FRangeError) {
    // Reported once the focus has moved: the edit takes it back and the error is shown.
    MessageBeep(MB_ICONHAND);
    PostMessageW(Handle(), WM_HV_RANGEERROR, 0, 0);
    // On error the text is left as typed and the base DoExit is skipped.
    return;
  }
  // Rewrites the text in the edit's own format, clamped to the limits.
  SetValue(FValue);
  TNumberEdit::DoExit();
}

LRESULT TRangeEdit::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  // Focus returns to this edit with all of it selected; OnRangeError then gets the error if set,
  // otherwise an error dialog shows its message.
  if (msg == WM_HV_RANGEERROR) {
    SetFocus();
    SendMessageW(Handle(), EM_SETSEL, 0, -1);
    EUserRangeError error(RangeErrorText());
    if (OnRangeError)
      OnRangeError(error);
    else
      ErrorDialog(error.Message());
    return 0;
  }
  return TNumberEdit::ControlProc(msg, wp, lp);
}

// --- TNumUpDown

void TNumUpDown::Create(TForm& form, const TRect96& r96, HWND parent) {
  TPanel::Create(form, r96, parent);
  // The panel's tab stop follows the TabStop property.
  if (TabStop) SetWindowLongW(Handle(), GWL_STYLE, GetWindowLongW(Handle(), GWL_STYLE) | WS_TABSTOP);
  UpDowns().push_back(this);
}

// Leaving the registry keeps SetAssociate from checking a destroyed control.
TNumUpDown::~TNumUpDown() { std::erase(UpDowns(), this); }

void TNumUpDown::SetAssociate(TCustomNumEdit* edit) {
  if (edit) {
    // Throws when another up-down with the same parent window is already bound to this edit.
    for (TNumUpDown* other : UpDowns())
      if (other != this && other->FAssociate == edit && GetParent(other->Handle()) == GetParent(Handle()))
        throw Exception(SafeFormat(_(L"%s is already associated with %s"), edit->Name, other->Name));
  }
  // An edit under a different parent is not associated, and the up-down is left without one.
  FAssociate = edit && GetParent(edit->Handle()) == GetParent(Handle()) ? edit : nullptr;
  Place();
}

void TNumUpDown::SetAlignButton(TUDAlignButton value) {
  FAlignButton = value;
  Place();
}

void TNumUpDown::Place() {
  if (FAssociate) {
    const TRect96& e = FAssociate->Bounds96;
    // At 96 dpi the button is 16 wide and as tall as the edit, flush against its right edge or 16
    // left of its left edge; the design bounds are then scaled to the form's dpi.
    Bounds96 = {FAlignButton == TUDAlignButton::udRight ? e.Left + e.Width : e.Left - 16, e.Top, 16, e.Height};
    UINT dpi = Form()->Dpi();
    SetBounds(Scale(Bounds96.Left, dpi), Scale(Bounds96.Top, dpi), Scale(Bounds96.Width, dpi),
              Scale(Bounds96.Height, dpi));
  }
  InvalidateRect(Handle(), nullptr, TRUE);
}

void TNumUpDown::ClickUp() {
  // The edit's value changes first, so the event sees the new value.
  if (FAssociate) FAssociate->IncrementValue(Increment);
  if (OnUpClick) OnUpClick();
}

void TNumUpDown::ClickDown() {
  if (FAssociate) FAssociate->IncrementValue(-Increment);
  if (OnDownClick) OnDownClick();
}

RECT TNumUpDown::UpRect() const {
  RECT r{};
  GetClientRect(Handle(), &r);
  // The halves overlap by one row: with a client height of 22 the up half ends at 12 and the down
  // half starts at 11; hit tests give that row to the down half.
  r.bottom = r.bottom / 2 + 1;
  return r;
}

RECT TNumUpDown::DownRect() const {
  RECT r{};
  GetClientRect(Handle(), &r);
  r.top = r.bottom / 2;
  return r;
}

void TNumUpDown::Paint(HDC dc) {
  const TColorScheme& s = TStyleManager::Active();
  bool enabled = IsWindowEnabled(Handle());
  RECT halves[2] = {UpRect(), DownRect()};
  bool pressed[2] = {FUpDown, FDownDown};
  for (int i = 0; i < 2; ++i) {
    RECT r = halves[i];
    if (s.System) {
      // The system scheme draws scroll arrows from a rectangle grown by one pixel on each side.
      InflateRect(&r, 1, 1);
      DrawFrameControl(dc, &r, DFC_SCROLL,
                       (i == 0 ? DFCS_SCROLLUP : DFCS_SCROLLDOWN) | DFCS_FLAT | (enabled ? 0 : DFCS_INACTIVE) |
                           (pressed[i] ? DFCS_PUSHED : 0));
    } else {
      TStyleManager::DrawSpinButton(dc, r, i == 0, pressed[i], enabled);
    }
  }
  // Each half gets a one-pixel frame: button shadow when enabled and active border when not under
  // the system scheme, the scheme's border color otherwise.
  HBRUSH frame = TStyleManager::Brush(
      s.System ? GetSysColor(enabled ? COLOR_BTNSHADOW : COLOR_ACTIVEBORDER) : s.Border);
  FrameRect(dc, &halves[0], frame);
  FrameRect(dc, &halves[1], frame);
  if (GetFocus() == Handle()) {
    RECT r{};
    GetClientRect(Handle(), &r);
    DrawFocusRect(dc, &r);
  }
}

LRESULT TNumUpDown::ControlProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      TPaintDC dc(Handle());
      Paint(dc.Get());
      return 0;
    }
    case WM_LBUTTONDOWN: {
      // A press on a disabled control goes to the base procedure.
      if (!IsWindowEnabled(Handle())) break;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT up = UpRect(), down = DownRect();
      // A press in the overlapping row counts as down; capture makes the release arrive even
      // outside the control.
      FUpDown = PtInRect(&up, pt) && pt.y < down.top;
      FDownDown = !FUpDown && PtInRect(&down, pt);
      if (FUpDown || FDownDown) SetCapture(Handle());
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
    }
    case WM_LBUTTONUP: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT up = UpRect(), down = DownRect();
      bool wasUp = FUpDown, wasDown = FDownDown;
      FUpDown = FDownDown = false;
      if (GetCapture() == Handle()) ReleaseCapture();
      InvalidateRect(Handle(), nullptr, FALSE);
      // A click fires only when the button is released inside the half that was pressed, so
      // dragging off cancels it.
      if (wasUp && PtInRect(&up, pt) && pt.y < down.top) ClickUp();
      if (wasDown && PtInRect(&down, pt)) ClickDown();
      return 0;
    }
    case WM_KEYDOWN:
      // Plus and minus on the main keyboard and the numeric pad step like the arrows.
      if (wp == VK_ADD || wp == VK_OEM_PLUS) {
        ClickUp();
        return 0;
      }
      if (wp == VK_SUBTRACT || wp == VK_OEM_MINUS) {
        ClickDown();
        return 0;
      }
      break;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_ENABLE:
    case WM_HV_SCHEMECHANGED:
      // Repaints for the focus rectangle, the enabled look and scheme changes.
      InvalidateRect(Handle(), nullptr, FALSE);
      return 0;
  }
  return TPanel::ControlProc(msg, wp, lp);
}

}  // namespace hv
