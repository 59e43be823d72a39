/*
 * Shows a text file in a read-only edit control with a row of command buttons, a status bar and
 * search, print, font and code-page commands. DecodeTextBytes turns the file's bytes into text,
 * and EncodeTextBytes writes text back in the same code page and byte-order mark. LoadTextFile
 * records whether the file broke lines at LF only, and SaveText uses that flag to restore those
 * breaks when deleting a selection rewrites the file. Execute copies a request into the dialog's
 * state before showing it, then FormShow loads the text. ShowTextFileEx uses a fresh instance for
 * modal requests and one instance kept by the application for the others; position, size and font
 * persist in the View section of an INI file.
 */
#include "dialogs/ShowMemo.h"

#include <winspool.h>

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/os/WinUtils.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/PathUtils.h"
#include "dialogs/PrintText.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Handles.h"
#include "winui/Layout.h"
#include "winui/Translate.h"

namespace hv {
namespace {

constexpr wchar_t kDomain[] = L"dialogs";
constexpr wchar_t kViewSection[] = L"View";
// Layout sizes at 96 dpi, turned into pixels by Scale and Unscale; kWideButton96 is also the width
// from which PlaceButtons treats a button as wide.
constexpr int kTopHeight96 = 46;
constexpr int kButtonTop96 = 5, kButtonHeight96 = 36;
constexpr int kWideButton96 = 101, kIconButton96 = 36, kCloseWidth96 = 90;

std::wstring T(std::wstring_view msgid) { return DGetText(kDomain, msgid); }

// True only for an existing entry that is not a directory; a failed attribute query counts as
// missing.
bool FileExists(const std::wstring& name) {
  const DWORD a = GetFileAttributesW(name.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Pairs bytes into UTF-16 code units, low byte first unless bigEndian, and drops an odd last byte.
// For example, the bytes 0x41 0x00 give 0x0041 little-endian and 0x4100 big-endian.
std::wstring DecodeUtf16(std::string_view b, bool bigEndian) {
  std::wstring s;
  s.reserve(b.size() / 2 + 1);
  for (size_t i = 0; i + 1 < b.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(b[bigEndian ? i + 1 : i]);
    const auto hi = static_cast<unsigned char>(b[bigEndian ? i : i + 1]);
    s += static_cast<wchar_t>(lo | (hi << 8));
  }
  return s;
}

// Code pages 1200 and 1201 go to DecodeUtf16 (1201 as big-endian) and cannot fail. Other code
// pages use MultiByteToWideChar twice, once to size the buffer and once to fill it; a size of 0
// means failure and leaves out empty. Empty input succeeds only for a valid code page, so an
// unknown code page fails even for an empty file.
bool Decode(std::string_view b, UINT cp, std::wstring& out) {
  if (cp == 1200 || cp == 1201) {
    out = DecodeUtf16(b, cp == 1201);
    return true;
  }
  out.clear();
  if (b.empty()) return IsValidCodePage(cp) != FALSE;
  const int n = MultiByteToWideChar(cp, 0, b.data(), static_cast<int>(b.size()), nullptr, 0);
  if (n <= 0) return false;
  out.resize(static_cast<size_t>(n));
  MultiByteToWideChar(cp, 0, b.data(), static_cast<int>(b.size()), out.data(), n);
  return true;
}

// substr clamps to the length, so input shorter than the mark just compares unequal.
bool StartsWith(std::string_view b, std::string_view mark) { return b.substr(0, mark.size()) == mark; }

bool IsWordChar(wchar_t c) { return c == L'_' || IsCharAlphaNumericW(c); }

std::wstring Lower(std::wstring_view s) {
  std::wstring r(s);
  if (!r.empty()) CharLowerBuffW(r.data(), static_cast<DWORD>(r.size()));
  return r;
}

}  // namespace

// A codePage of 0 detects the code page from a leading mark and falls back to the ANSI code page.
// The mark of the chosen code page is stripped only where present, and encoding.Bom records this
// so EncodeTextBytes writes it back. If decoding fails, failed is set and the bytes (already
// stripped of any mark) are decoded in the ANSI code page without a mark.
std::wstring DecodeTextBytes(std::string_view bytes, UINT codePage, TTextEncoding& encoding, bool& failed) {
  static constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF", kLeBom = "\xFF\xFE", kBeBom = "\xFE\xFF";
  failed = false;
  UINT cp = codePage;
  if (cp == 0) {
    if (StartsWith(bytes, kUtf8Bom))
      cp = CP_UTF8;
    else if (StartsWith(bytes, kLeBom))
      cp = 1200;
    else if (StartsWith(bytes, kBeBom))
      cp = 1201;
    else
      cp = GetACP();
  }
  // The mark is checked against the chosen code page, not the one detected. For example, with
  // codePage 1201 given and a file that starts with the little-endian mark, Bom stays false and
  // that mark is decoded as text.
  std::string_view mark = cp == CP_UTF8 ? kUtf8Bom : cp == 1200 ? kLeBom : cp == 1201 ? kBeBom : std::string_view{};
  encoding = {cp, !mark.empty() && StartsWith(bytes, mark)};
  if (encoding.Bom) bytes.remove_prefix(mark.size());
  std::wstring text;
  if (!Decode(bytes, cp, text)) {
    failed = true;
    encoding = {GetACP(), false};
    Decode(bytes, encoding.CodePage, text);
  }
  // Text with an embedded NUL would be cut short where the edit control takes it as a terminated
  // string.
  std::erase(text, L'\0');
  return text;
}

// A code page of 0 means the ANSI code page. UTF-16 is written byte by byte with the mark only
// where Bom is set, UTF-8 gets its mark only with Bom, and other code pages never get one. Empty
// text yields just the mark, and a failed conversion throws EOSError.
std::string EncodeTextBytes(std::wstring_view text, const TTextEncoding& encoding) {
  std::string out;
  const UINT cp = encoding.CodePage ? encoding.CodePage : GetACP();
  if (cp == 1200 || cp == 1201) {
    const bool be = cp == 1201;
    if (encoding.Bom) out = be ? "\xFE\xFF" : "\xFF\xFE";
    for (wchar_t c : text) {
      // For example, c = 0x20AC gives lo 0xAC and hi 0x20; little-endian writes 0xAC then 0x20.
      const char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>((c >> 8) & 0xFF);
      out += be ? hi : lo;
      out += be ? lo : hi;
    }
    return out;
  }
  if (encoding.Bom && cp == CP_UTF8) out = "\xEF\xBB\xBF";
  if (text.empty()) return out;
  const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) throw EOSError(L"WideCharToMultiByte", GetLastError());
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(n));
  WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data() + start, n, nullptr, nullptr);
  return out;
}

// Returns the index of a match, or npos. Searching down finds the first match starting at from or
// later; searching up finds the last match that ends at or before from. Case-insensitive search
// compares lowered copies, and wholeWord rejects a match with a word character on either side.
size_t FindInText(std::wstring_view text, std::wstring_view what, size_t from, bool down, bool matchCase,
                  bool wholeWord) {
  if (what.empty() || text.empty() || what.size() > text.size()) return std::wstring::npos;
  std::wstring lt, lw;
  if (!matchCase) {
    lt = Lower(text);
    lw = Lower(what);
    text = lt;
    what = lw;
  }
  auto whole = [&](size_t pos) {
    if (!wholeWord) return true;
    if (pos > 0 && IsWordChar(text[pos - 1])) return false;
    const size_t end = pos + what.size();
    return end >= text.size() || !IsWordChar(text[end]);
  };
  // Clamping lets callers pass a position past the end, for example selection start plus length.
  from = std::min(from, text.size());
  if (down) {
    for (size_t pos = text.find(what, from); pos != std::wstring::npos; pos = text.find(what, pos + 1))
      if (whole(pos)) return pos;
    return std::wstring::npos;
  }
  // Searching up, a match must end at or before from, so none fits when from is shorter than the
  // pattern.
  if (from < what.size()) return std::wstring::npos;
  // Each miss looks again with rfind from pos - 1; the ++pos offsets the loop's --pos. For
  // example, "abab" searched for "ab" from 4: rfind(.., 2) gives 2; if that is not a whole word,
  // rfind(.., 1) gives 0, ++ makes it 1, and --pos checks 0.
  for (size_t pos = text.rfind(what, from - what.size());; --pos) {
    if (pos == std::wstring::npos) return pos;
    if (whole(pos)) return pos;
    if (pos == 0) return std::wstring::npos;
    pos = text.rfind(what, pos - 1);
    if (pos == std::wstring::npos) return pos;
    ++pos;
  }
}

// Only plain settings here: the window and its controls are made later in FormCreate. The font
// dialog offers fixed-pitch fonts from 6 to 24 points.
TShowTextDialog::TShowTextDialog() {
  TextDomain = kDomain;
  KeyPreview = true;
  Position = TPosition::poMainFormCenter;
  ClientWidth96 = 760;
  ClientHeight96 = 500;
  FontDialog.FixedPitchOnly = true;
  FontDialog.MinSize = 6;
  FontDialog.MaxSize = 24;
  OpenDialog.Options |= ofFileMustExist | ofPathMustExist;
}

// Exceptions must not leave a destructor, so a failed save is reported through the application.
TShowTextDialog::~TShowTextDialog() {
  try {
    SaveViewSettings();
  } catch (...) {
    Application().HandleException();
  }
}

// Builds the button row on pnTop, the memo and the status bar, and wires the handlers. Each button
// starts at left 0; PlaceButtons sets its left edge and width and decides whether it is visible.
void TShowTextDialog::FormCreate() {
  SetCaption(L"Text viewer");
  pnTop.Create(*this, {0, 0, ClientWidth96, kTopHeight96});
  const HWND p = pnTop.Handle();
  auto make = [&](TButton& b, std::wstring_view caption, int width, std::wstring_view hint, bool translate) {
    b.Create(*this, caption, {0, kButtonTop96, width, kButtonHeight96}, p);
    b.Hint = hint;
    b.TranslateText = translate;
  };
  make(OpenBtn, L"&Open", kWideButton96, L"", true);
  make(UpdateBtn, L"\u21BB", kIconButton96, L"Update", false);
  make(FontBtn, L"Aa", kIconButton96, L"Select font", false);
  make(EncBtn, L"CP", kIconButton96, L"Select codepage", false);
  make(PrintBtn, L"&Print", kWideButton96, L"", true);
  make(DeleteBtn, L"&Delete", kWideButton96, L"", true);
  make(SearchBtn, L"&Search", kWideButton96, L"", true);
  make(PrevSectBtn, L"\u25B2", kIconButton96, L"Go to previous section", false);
  make(NextSectBtn, L"\u25BC", kIconButton96, L"Go to next section", false);
  make(PrevErrBtn, L"!\u25B2", kIconButton96, L"Go to previous error", false);
  make(NextErrBtn, L"!\u25BC", kIconButton96, L"Go to next error", false);
  make(EndeBtn, L"Close", kCloseWidth96, L"", true);
  EndeBtn.Cancel = true;
  Memo.ReadOnly = true;
  Memo.Create(*this, {0, kTopHeight96, ClientWidth96, ClientHeight96 - kTopHeight96 - TStatusBar::kHeight96});
  // Scroll bars and ES_NOHIDESEL are added after creation; the latter keeps a search match
  // selected while the find dialog has the focus.
  SetWindowLongPtrW(Memo.Handle(), GWL_STYLE,
                    GetWindowLongPtrW(Memo.Handle(), GWL_STYLE) | WS_HSCROLL | WS_VSCROLL | ES_NOHIDESEL);
  Memo.TranslateText = false;
  ApplyMemoFont();
  StatusBar.Create(*this);
  // Panel 0 shows the caret line and panel 1 shows the section and error messages from Jump.
  StatusBar.SetPanels({200, -1});

  OpenBtn.OnClick = [this] { OpenBtnClick(); };
  UpdateBtn.OnClick = [this] { LoadText(); };
  FontBtn.OnClick = [this] { FontBtnClick(); };
  EncBtn.OnClick = [this] { ShowCodePageList(); };
  PrintBtn.OnClick = [this] { PrintBtnClick(); };
  DeleteBtn.OnClick = [this] { DeleteBtnClick(); };
  // The find dialog opens at the top-right corner of the Search button, converted from panel to
  // screen coordinates.
  SearchBtn.OnClick = [this] {
    const RECT r = SearchBtn.BoundsRect();
    POINT pt{r.right, r.top};
    ClientToScreen(pnTop.Handle(), &pt);
    FindDialog.Position = pt;
    FindDialog.Execute(Handle());
  };
  PrevSectBtn.OnClick = [this] { NextSection(false); };
  NextSectBtn.OnClick = [this] { NextSection(true); };
  PrevErrBtn.OnClick = [this] { NextError(false); };
  NextErrBtn.OnClick = [this] { NextError(true); };
  EndeBtn.OnClick = [this] {
    if (!Modal()) Close();
  };
  // Closes a modal viewer through its result, while the OnClick above closes a modeless one.
  EndeBtn.ModalResult = mrCancel;
  FindDialog.OnFind = [this] { FindNext(false); };
  // The memo is read-only, so the Delete key changes nothing by itself; this handler deletes the
  // selection from the file after asking.
  Memo.OnKeyUp = [this](WORD key) {
    if (key == VK_DELETE && Memo.SelLength() > 0 &&
        ConfirmDialogAt(ConfirmPos(), T(L"Delete selected text?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
      DeleteSelection();
    UpdateStatus();
  };
  Memo.OnMouseDown = [this] { UpdateStatus(); };
}

// Does nothing before the memo exists; FormCreate calls it again so a font read earlier takes
// effect.
void TShowTextDialog::ApplyMemoFont() {
  if (Memo.Handle())
    Memo.SetFont(MemoFontName, MemoFontSize, (MemoFontStyle & fsBold) != 0, (MemoFontStyle & fsItalic) != 0);
}

// Buttons are placed first because TForm::Relayout positions controls from their 96-dpi bounds.
// The window is then shrunk and moved into the work area under its centre, and OnSize lays out the
// panel, Close and the memo.
void TShowTextDialog::Relayout(UINT dpi) {
  PlaceButtons(dpi);
  TForm::Relayout(dpi);
  // Too large for the work area, the viewer shrinks its text rather than scroll.
  RECT wr{};
  GetWindowRect(Handle(), &wr);
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  const int w = std::min<int>(wr.right - wr.left, work.right - work.left);
  const int h = std::min<int>(wr.bottom - wr.top, work.bottom - work.top);
  if (w != wr.right - wr.left || h != wr.bottom - wr.top)
    SetWindowPos(Handle(), nullptr, std::clamp<int>(wr.left, work.left, work.right - w),
                 std::clamp<int>(wr.top, work.top, work.bottom - h), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  const SIZE cs = ClientSize();
  OnSize(cs.cx, cs.cy);
}

// The width is the right edge of the rightmost visible button on the panel, plus Close and a
// 12-pixel margin, or 0 when no button is visible. At 96 dpi with only Open and Update, Open spans
// 2..103 and Update 103..139, giving 139 + 90 + 12 = 241.
SIZE TShowTextDialog::LeastClientSize() const {
  if (!Memo.Handle()) return TForm::LeastClientSize();
  // The buttons shown and "Close" beside them, a few lines of text and the status bar.
  int right = 0;
  for (TControl* c : Controls())
    if (c != &EndeBtn && c->Visible() && GetParent(c->Handle()) == pnTop.Handle())
      right = std::max<int>(right, c->BoundsRect().right);
  return {right > 0 ? right + Scale(FCloseWidth96) + Scale(12) : 0,
          Scale(kTopHeight96) + Scale(48) + Scale(TStatusBar::kHeight96)};
}

// Below the least width, the client area is widened and this call returns without laying out at
// the narrower size.
void TShowTextDialog::OnSize(int width, int height) {
  if (!Memo.Handle()) return;
  // Never narrower than the buttons shown and "Close" beside them.
  const int least = LeastClientSize().cx;
  if (least > 0 && width < least) {
    SetClientSize(least, height);
    return;
  }
  const int top = Scale(kTopHeight96);
  pnTop.SetBounds(0, 0, width, top);
  const RECT r = EndeBtn.BoundsRect();
  // Close stays right-aligned, 4 pixels from the edge, keeping its top and height.
  EndeBtn.SetBounds(width - Scale(FCloseWidth96) - Scale(4), r.top, Scale(FCloseWidth96), r.bottom - r.top);
  StatusBar.Realign();
  const RECT sb = StatusBar.BoundsRect();
  // The memo fills the space between the button panel and the top of the status bar, never with a
  // negative height.
  Memo.SetBounds(0, top, width, std::max<int>(sb.top - top, 0));
}

// FButtons is the mask that PlaceButtons reads.
void TShowTextDialog::ArrangeButtons(TShowDlgButtons buttons) {
  FButtons = buttons;
  // The buttons shown make room for their (translated) texts.
  Relayout(Dpi());
}

// Open and Update share sbOpen, and each section and error pair shares one flag. total starts with
// the 2-pixel left margin. excess is how far the row plus Close and a 13-pixel margin exceeds the
// work-area width less the window frame, in 96-dpi units.
void TShowTextDialog::PlaceButtons(UINT dpi) {
  auto has = [&](TShowDlgBtn b) { return (FButtons & Btn(b)) != 0; };
  const std::pair<TButton*, bool> row[] = {
      {&OpenBtn, has(TShowDlgBtn::sbOpen)},        {&UpdateBtn, has(TShowDlgBtn::sbOpen)},
      {&FontBtn, has(TShowDlgBtn::sbFont)},        {&EncBtn, has(TShowDlgBtn::sbCodepage)},
      {&PrintBtn, has(TShowDlgBtn::sbPrint)},      {&DeleteBtn, has(TShowDlgBtn::sbErase)},
      {&SearchBtn, has(TShowDlgBtn::sbSearch)},    {&PrevSectBtn, has(TShowDlgBtn::sbSection)},
      {&NextSectBtn, has(TShowDlgBtn::sbSection)}, {&PrevErrBtn, has(TShowDlgBtn::sbError)},
      {&NextErrBtn, has(TShowDlgBtn::sbError)}};
  auto wide = [](const TButton* b) { return b->Bounds96.Width >= kWideButton96; };
  // Where the row is wider than the screen allows, the wide buttons give up what their texts do not need.
  int total = 2, wides = 0;
  for (const auto& [b, on] : row)
    if (on) {
      b->Bounds96.Width = wide(b) ? kWideButton96 : kIconButton96;
      total += b->Bounds96.Width;
      wides += wide(b) ? 1 : 0;
    }
  RECT wr{};
  if (Handle()) GetWindowRect(Handle(), &wr);
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  // Before the window exists the frame counts as 0, and the zero rectangle makes the work area the
  // one at point 0,0.
  const int frame = Handle() ? Width() - ClientSize().cx : 0;
  const int excess = total + kCloseWidth96 + 13 - Unscale(work.right - work.left - frame, dpi);
  int x96 = 2;
  for (const auto& [b, on] : row) {
    b->SetVisible(on);
    if (!on) continue;
    if (excess > 0 && wide(b))
      b->Bounds96.Width = std::max(kWideButton96 - (excess + wides - 1) / wides, Unscale(b->NeededWidth(), dpi));
    b->Bounds96.Left = x96;
    x96 += b->Bounds96.Width;
  }
  // What the row still lacks, "Close" gives up as far as its text allows.
  const int left = total - x96 - excess;
  FCloseWidth96 = kCloseWidth96;
  if (left < 0) FCloseWidth96 = std::max(kCloseWidth96 + left, Unscale(EndeBtn.NeededWidth(), dpi));
}

// A visible viewer only reloads the requested file if it exists and comes to the front; the rest
// of the request is ignored. Otherwise the request sets the title, filter, line, buttons and
// search texts. An earlier code-page choice wins over the request's, and a missing file gives an
// error and false before anything is shown.
bool TShowTextDialog::Execute(const TShowTextRequest& request) {
  const std::wstring& file = request.FileName;
  if (Visible()) {
    if (FileExists(file)) {
      LoadText(file);
      SetFileCaption();
    }
    SetForegroundWindow(Handle());
    return true;
  }
  PrinterSettings = request.Printer;
  // A position read from the INI file wins over the request's; kNoViewSettings falls back to the
  // default position.
  if (!FPosFromIni) PlaceForm(*this, request.Pos == kNoViewSettings ? kDefaultDialogPos : request.Pos);
  FTitle = request.Title;
  FFilter = request.Filter;
  FLPos = request.Line;
  ArrangeButtons(request.Buttons);
  PrevSectBtn.Hint = request.Sections.PrevHint;
  NextSectBtn.Hint = request.Sections.NextHint;
  FSectText = request.Sections.Text;
  PrevErrBtn.Hint = request.Errors.PrevHint;
  NextErrBtn.Hint = request.Errors.NextHint;
  FErrText = request.Errors.Text;
  if ((request.Buttons & Btn(TShowDlgBtn::sbCodepage)) && FCodePageList.empty())
    GetCodePageList(FCodePageList, T(L"Automatic"));
  if (FCodePage == 0) FCodePage = request.CodePage;
  FDlgType = request.DlgType;
  if (!FileExists(file)) {
    ErrorDialog(T(L"File: ") + SafeFormat(T(L"\"%s\" not found!"), file));
    return false;
  }
  FTextName = file;
  SetFileCaption();
  if (request.DlgType == TShowDlgType::stModal)
    ShowModal();
  else
    Show();
  return true;
}

void TShowTextDialog::SetFileCaption() { SetCaption(FTitle + L" [" + FTextName + L"]"); }

// Runs each time the viewer is shown: Print is enabled only with a printer name, the width from
// the last close comes back, and the text loads.
void TShowTextDialog::FormShow() {
  SelectPrinter();
  PrintBtn.SetEnabled(!PrinterSettings.PrtName.empty());
  if (FLWidth > 0) SetBounds(Left(), Top(), FLWidth, Height());
  FitFormToWorkArea(*this);
  LoadText();
  SetForegroundWindow(Handle());
  Memo.SetFocus();
}

// The width is reapplied by FormShow when the viewer is next shown.
void TShowTextDialog::FormClose() { FLWidth = Width(); }

// Replaces the stored name with what InstalledPrinter returns for it; FormShow disables Print when
// that is empty.
void TShowTextDialog::SelectPrinter() { PrinterSettings.PrtName = TPrintDialog::InstalledPrinter(PrinterSettings.PrtName); }

// Activation gives the memo the focus so keys reach the text. After each paint the line in the
// status bar is refreshed, because scrolling and clicks move the caret without a key event.
LRESULT TShowTextDialog::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && Memo.Handle()) {
    const LRESULT r = TForm::WndProc(msg, wp, lp);
    Memo.SetFocus();
    return r;
  }
  if (msg == WM_PAINT) {
    const LRESULT r = TForm::WndProc(msg, wp, lp);
    UpdateStatus();
    return r;
  }
  return TForm::WndProc(msg, wp, lp);
}

// An empty name reloads the current file. The whole file is read while others may still write or
// delete it; a size beyond 0x7FFFFFFF or a short read fails. A negative FCodePage counts as 0,
// meaning detect.
bool TShowTextDialog::LoadTextFile(std::wstring_view name) {
  if (!name.empty()) FTextName = name;
  if (!FileExists(FTextName)) return false;
  TFileHandle f(CreateFileW(FTextName.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, 0, nullptr));
  if (!f) return false;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(f.Get(), &size) || size.QuadPart > 0x7FFFFFFF) return false;
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!bytes.empty() && (!ReadFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) ||
                         got != bytes.size()))
    return false;
  bool failed = false;
  std::wstring text = DecodeTextBytes(bytes, static_cast<UINT>(std::max(FCodePage, 0)), FEncoding, failed);
  if (failed) {
    const RECT r = EncBtn.BoundsRect();
    POINT pt{r.right, r.bottom};
    ClientToScreen(pnTop.Handle(), &pt);
    ErrorDialogAt({pt.x, pt.y}, T(L"Invalid code page - Windows default is used!"), TDefaultMonitor::dmActiveForm);
    // Later reloads then use the ANSI code page instead of failing again.
    FCodePage = static_cast<int>(GetACP());
  }
  // The edit control breaks lines at CR LF only.
  FLfOnly = text.find(L'\n') != std::wstring::npos && text.find(L"\r\n") == std::wstring::npos;
  std::wstring shown;
  shown.reserve(text.size() + text.size() / 32);
  // Adds a CR before each LF that lacks one: "a\nb" becomes "a\r\nb", while existing CR LF pairs
  // and lone CRs stay as they are.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) shown += L'\r';
    shown += text[i];
  }
  // Redraw is off while the text is set, and the invalidation then repaints the memo once.
  SendMessageW(Memo.Handle(), WM_SETREDRAW, FALSE, 0);
  Memo.SetText(shown);
  SendMessageW(Memo.Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(Memo.Handle(), nullptr, TRUE);
  return true;
}

// An FLPos from 1 to n-1 puts the caret at the start of that 1-based line. Anything else, such as
// -1 for "at end" or a line past the text, scrolls to the end. There the caret goes to the start
// of the empty last line after a final line break, or to the end of the text.
void TShowTextDialog::LoadText(std::wstring_view name) {
  if (LoadTextFile(name)) {
    const int n = TextLineCount();
    int l = n;
    if (FLPos > 0 && FLPos < n) {
      l = FLPos - 1;
      Memo.SetSel(Memo.LineIndex(l), 0);
      Memo.ScrollToLine(l);
    } else {
      const int last = std::max(Memo.LineCount() - 1, 0);
      Memo.ScrollToLine(last);
      Memo.SetSel(l < Memo.LineCount() ? Memo.LineIndex(l) : GetWindowTextLengthW(Memo.Handle()), 0);
    }
    Memo.ScrollCaret();
    StatusBar.SetPanelText(0, SafeFormat(T(L" Line: %u of %u"), static_cast<unsigned>(l + 1),
                                         static_cast<unsigned>(n + 1)));
    // Clearing frDown makes the next F3 search upward, away from a caret that is usually at the
    // end.
    FindDialog.Options &= ~frDown;
  } else {
    Memo.SetText(L"*** " + SafeFormat(T(L"Error loading file: \"%s\""), name.empty() ? FTextName : std::wstring(name)));
  }
}

void TShowTextDialog::ReloadText() {
  if (Visible()) LoadText();
}

// The edit control counts one line for empty text and an empty line after a final line break;
// neither is counted here. For example, "a\r\nb\r\n" has 3 control lines, length 6 and
// LineIndex(2) = 6, so the result is 2.
int TShowTextDialog::TextLineCount() const {
  int n = Memo.LineCount();
  const int len = GetWindowTextLengthW(Memo.Handle());
  if (len == 0 || Memo.LineIndex(n - 1) == len) --n;
  return std::max(n, 0);
}

void TShowTextDialog::UpdateStatus() {
  if (!StatusBar.Handle()) return;
  const std::wstring s = SafeFormat(T(L" Line: %u of %u"), static_cast<unsigned>(Memo.CaretLine() + 1),
                                    static_cast<unsigned>(TextLineCount() + 1));
  // Written only on change, since this runs after every paint of the form.
  if (StatusBar.PanelText(0) != s) StatusBar.SetPanelText(0, s);
}

// The direction is frDown flipped by reverse. Searching down starts after the selection, so
// repeating finds the next match; searching up starts at its start. Positions are those of the
// memo text, including the CRs added on loading.
bool TShowTextDialog::SearchMemo(bool scroll, std::wstring_view text, unsigned options, bool reverse) {
  const std::wstring all = Memo.Text();
  if (text.empty() || all.empty()) return false;
  const bool down = ((options & frDown) != 0) != reverse;
  const size_t from = static_cast<size_t>(Memo.SelStart()) + (down ? static_cast<size_t>(Memo.SelLength()) : 0);
  const size_t pos = FindInText(all, text, from, down, (options & frMatchCase) != 0, (options & frWholeWord) != 0);
  if (pos == std::wstring::npos) return false;
  Memo.SetSel(static_cast<int>(pos), static_cast<int>(text.size()));
  Memo.ScrollCaret();
  // With scroll, a match below the first visible line has the text scrolled two lines further.
  if (scroll && Memo.FirstVisibleLine() < Memo.LineFromChar(static_cast<int>(pos)))
    SendMessageW(Memo.Handle(), EM_LINESCROLL, 0, 2);
  UpdateStatus();
  return true;
}

// reverse comes from Shift+F3 and searches against the dialog's direction.
void TShowTextDialog::FindNext(bool reverse) {
  if (FindDialog.SearchText.empty()) return;
  if (!SearchMemo(false, FindDialog.SearchText, FindDialog.Options, reverse))
    ErrorDialog(SafeFormat(T(L"\"%s\" not found!"), FindDialog.SearchText));
}

void TShowTextDialog::NextSection(bool down) { Jump(FSectText, down, T(L"No further sections!"), true); }

void TShowTextDialog::NextError(bool down) { Jump(FErrText, down, T(L"No further errors!"), false); }

// Puts the marker text into the find dialog so that F3 continues the same search. A downward jump
// also scrolls the match further into view. When nothing more is found, the caret goes to the end
// or the start; it scrolls there unless an error search goes down.
void TShowTextDialog::Jump(const std::wstring& text, bool down, const std::wstring& noneText, bool showEnd) {
  FindDialog.SearchText = text;
  FindDialog.Options = down ? (FindDialog.Options | frDown) : (FindDialog.Options & ~frDown);
  if (SearchMemo(down, text, FindDialog.Options, false)) {
    StatusBar.SetPanelText(1, L"");
    return;
  }
  Memo.SetSel(down ? GetWindowTextLengthW(Memo.Handle()) : 0, 0);
  if (!down || showEnd) Memo.ScrollCaret();
  StatusBar.SetPanelText(1, noneText);
  UpdateStatus();
}

// Ctrl+F works only while Search is shown, F3 searches on and Shift+F3 searches back, and Esc
// closes. true means the key was handled.
bool TShowTextDialog::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  if (ctrl && !alt && key == 'F' && SearchBtn.Visible()) {
    SearchBtn.Click();
    return true;
  }
  if (key == VK_F3 && !ctrl && !alt) {
    FindNext(shift);
    return true;
  }
  if (key == VK_ESCAPE && !ctrl && !alt && !shift) {
    if (Modal())
      ModalResult = mrCancel;
    else
      Close();
    return true;
  }
  return TForm::FormKeyDown(key, shift, ctrl, alt);
}

TPoint TShowTextDialog::ConfirmPos() const { return {Left() + Scale(200), Top() + Scale(100)}; }

// For a file that had only LF breaks, every CR LF pair came from loading and is turned back into
// LF. The bytes use the code page and mark the file was read with. They are written to name +
// ".~tmp" and moved over the file, so a failed write leaves the original untouched and the
// temporary file is deleted. Any failure throws.
bool TShowTextDialog::SaveText(const std::wstring& text) {
  std::wstring out = text;
  if (FLfOnly) {
    std::wstring s;
    s.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
      if (!(out[i] == L'\r' && i + 1 < out.size() && out[i + 1] == L'\n')) s += out[i];
    out = std::move(s);
  }
  const std::string bytes = EncodeTextBytes(out, FEncoding);
  const std::wstring tmp = FTextName + L".~tmp";
  {
    TFileHandle f(CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!f) throw EOSError(L"CreateFile", GetLastError(), tmp);
    DWORD written = 0;
    if (!bytes.empty() && (!WriteFile(f.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
                           written != bytes.size())) {
      const DWORD e = GetLastError();
      f.Close();
      DeleteFileW(tmp.c_str());
      throw EOSError(L"WriteFile", e, FTextName);
    }
    // A close can fail while buffered data is written, so its error counts like a write error.
    if (const uint32_t e = f.Close()) {
      DeleteFileW(tmp.c_str());
      throw EOSError(L"CloseHandle", e, FTextName);
    }
  }
  if (!MoveFileExW(tmp.c_str(), FTextName.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD e = GetLastError();
    DeleteFileW(tmp.c_str());
    throw EOSError(L"MoveFileEx", e, FTextName);
  }
  return true;
}

// The file is saved first, and the memo changes only after the save succeeds, so the view matches
// the file.
bool TShowTextDialog::DeleteSelection() {
  const int start = Memo.SelStart(), len = Memo.SelLength();
  if (len <= 0) return false;
  std::wstring text = Memo.Text();
  text.erase(static_cast<size_t>(start), static_cast<size_t>(len));
  try {
    SaveText(text);
  } catch (const std::exception&) {
    Application().HandleException();
    return false;
  }
  Memo.SetText(text);
  Memo.SetSel(start, 0);
  Memo.ScrollCaret();
  UpdateStatus();
  return true;
}

// With a selection, only the selected text is deleted. Otherwise the whole file is deleted and the
// memo emptied. A modal viewer then closes whether or not the user confirmed.
void TShowTextDialog::DeleteBtnClick() {
  if (Memo.SelLength() > 0) {
    if (ConfirmDialogAt(ConfirmPos(), T(L"Delete selected text?"), TMsgDlgBtn::mbYes, TDefaultMonitor::dmActiveForm))
      DeleteSelection();
    return;
  }
  if (ConfirmDialogAt(ConfirmPos(), SafeFormat(T(L"Delete file \"%s\"?"), FTextName), TMsgDlgBtn::mbYes,
                      TDefaultMonitor::dmActiveForm)) {
    if (DeleteFileW(FTextName.c_str()))
      Memo.SetText(L"");
    else
      ErrorDialog(SystemErrorText(GetLastError()));
  }
  if (Modal()) ModalResult = mrCancel;
}

// Starts in the current file's folder. After a successful load, FLPos = 1 makes later reloads
// start at the first line.
void TShowTextDialog::OpenBtnClick() {
  OpenDialog.InitialDir = FTextName.empty() ? L"" : ExtractFilePath(FTextName);
  OpenDialog.Title = FTitle;
  OpenDialog.Filter = FFilter;
  OpenDialog.FileName.clear();
  if (!OpenDialog.Execute(Handle())) return;
  if (LoadTextFile(OpenDialog.FileName)) {
    FLPos = 1;
    SetFileCaption();
    UpdateStatus();
  }
}

void TShowTextDialog::FontBtnClick() {
  FontDialog.FontName = MemoFontName;
  FontDialog.FontSize = MemoFontSize;
  FontDialog.FontStyle = MemoFontStyle;
  if (!FontDialog.Execute(Handle())) return;
  MemoFontName = FontDialog.FontName;
  MemoFontSize = FontDialog.FontSize;
  MemoFontStyle = FontDialog.FontStyle;
  ApplyMemoFont();
}

// The list dialog is made once, unsorted so that each item's number is its index in FCodePageList.
// The current code page is marked, and the list opens below the CP button with the memo's height.
void TShowTextDialog::ShowCodePageList() {
  if (!FListSelectDialog) {
    FListSelectDialog = std::make_unique<TListSelectDialog>();
    FListSelectDialog->Create(Handle());
    FListSelectDialog->SetSorted(false);
    FListSelectDialog->OnSelect = [this](int number) { ChooseCodePage(number); };
  }
  TListSelectDialog& l = *FListSelectDialog;
  l.SetMinWidth(ClientSize().cx / 4);
  l.Clear();
  int marked = -1;
  for (size_t i = 0; i < FCodePageList.size(); ++i) {
    l.AddItem(FCodePageList[i].first, static_cast<int>(i));
    if (marked < 0 && static_cast<int>(FCodePageList[i].second) == FCodePage) marked = static_cast<int>(i);
  }
  if (marked >= 0) l.lbSelect.SetItemIndex(marked);
  const RECT r = EncBtn.BoundsRect();
  POINT pt{r.left, r.bottom + Scale(2)};
  ClientToScreen(pnTop.Handle(), &pt);
  const RECT m = Memo.BoundsRect();
  l.ShowList({pt.x, pt.y}, m.bottom - m.top);
}

// Out-of-range numbers are ignored; a valid one reloads the text in that code page.
void TShowTextDialog::ChooseCodePage(int number) {
  if (number < 0 || number >= static_cast<int>(FCodePageList.size())) return;
  FCodePage = static_cast<int>(FCodePageList[static_cast<size_t>(number)].second);
  LoadText();
}

// A selection covers the lines from its first to its last selected character, so a selection
// ending just after a line break leaves out the next line. The whole text drops the empty line
// after a final break.
std::vector<std::wstring> TShowTextDialog::PrintLines(bool selectedOnly) const {
  int first = 0, last = Memo.LineCount() - 1;
  if (selectedOnly && Memo.SelLength() > 0) {
    first = Memo.LineFromChar(Memo.SelStart());
    last = Memo.LineFromChar(Memo.SelStart() + Memo.SelLength() - 1);
  }
  std::vector<std::wstring> lines;
  for (int i = first; i <= last; ++i) lines.push_back(Memo.Line(i));
  if (!selectedOnly && !lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The user is asked only when there is a selection; declining prints all lines.
void TShowTextDialog::PrintBtnClick() {
  bool selected = false;
  if (Memo.SelLength() > 0)
    selected = ConfirmDialogAt(ConfirmPos(), T(L"Print selected lines?"), TMsgDlgBtn::mbYes,
                               TDefaultMonitor::dmActiveForm);
  PrintText(selected);
  Memo.SetFocus();
}

// The orientation from PrinterSettings is forced onto the DC with ResetDCW. DocumentPropertiesW
// runs twice: first for the DEVMODE size, then to fill it. The cursor is restored both on success
// and after an exception.
void TShowTextDialog::PrintText(bool selectedOnly) {
  PrintDialog.PrinterName = PrinterSettings.PrtName;
  if (!PrintDialog.Execute(Handle()) || !PrintDialog.PrinterDC()) return;
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  try {
    HDC dc = PrintDialog.PrinterDC();
    if (!PrintDialog.PrinterName.empty()) {
      // The orientation of the settings over the dialog's.
      HANDLE h = nullptr;
      std::wstring name = PrintDialog.PrinterName;
      if (OpenPrinterW(name.data(), &h, nullptr)) {
        const LONG size = DocumentPropertiesW(Handle(), h, name.data(), nullptr, nullptr, 0);
        if (size > 0) {
          std::vector<BYTE> buf(static_cast<size_t>(size));
          auto* dm = reinterpret_cast<DEVMODEW*>(buf.data());
          if (DocumentPropertiesW(Handle(), h, name.data(), dm, nullptr, DM_OUT_BUFFER) == IDOK) {
            dm->dmFields |= DM_ORIENTATION;
            dm->dmOrientation = PrinterSettings.Orientation == TPrinterOrientation::poLandscape ? DMORIENT_LANDSCAPE
                                                                                                 : DMORIENT_PORTRAIT;
            ResetDCW(dc, dm);
          }
        }
        ClosePrinter(h);
      }
    }
    PrintTextLines(dc, Caption(), PrintLines(selectedOnly), FTitle, FTextName, PrinterSettings);
  } catch (const std::exception&) {
    SetCursor(old);
    Application().HandleException();
    return;
  }
  SetCursor(old);
}

// Does nothing unless the INI file exists. FPosFromIni makes Execute keep this position. Sizes are
// stored at 96 dpi and are restored within the work area at the stored top-left corner; FLWidth
// lets FormShow reapply the width.
void TShowTextDialog::LoadViewSettings(std::wstring_view aIniName) {
  const std::wstring name(aIniName);
  if (name.empty() || !FileExists(name)) return;
  FIniName = name;
  FPosFromIni = true;
  TMemIniFile ini(name);
  const RECT r = BoundsRect();
  const int top = ini.ReadInteger(kViewSection, L"Top", r.top), left = ini.ReadInteger(kViewSection, L"Left", r.left);
  // The size is stored as at 96 dpi; the work area holds it.
  const RECT work = WorkAreaAt({left, top});
  const int height = RestoredSize(ini.ReadInteger(kViewSection, L"Height", StoredSize(r.bottom - r.top, Dpi())), Dpi(),
                                  0, work.bottom - work.top);
  const int width = RestoredSize(ini.ReadInteger(kViewSection, L"Width", StoredSize(r.right - r.left, Dpi())), Dpi(), 0,
                                 work.right - work.left);
  SetBounds(left, top, width, height);
  FLWidth = width;
  MemoFontName = ini.ReadString(kViewSection, L"FontName", MemoFontName);
  MemoFontSize = ini.ReadInteger(kViewSection, L"FontSize", MemoFontSize);
  MemoFontStyle = static_cast<uint8_t>(ini.ReadInteger(kViewSection, L"FontStyle", 0));
  ApplyMemoFont();
}

// Writes only when settings came from an INI file that still exists and the window exists. The
// position is in pixels; the size is converted with StoredSize, and only the low byte of the font
// style is written.
void TShowTextDialog::SaveViewSettings() {
  if (FIniName.empty() || !FileExists(FIniName) || !Handle()) return;
  TMemIniFile ini(FIniName);
  const RECT r = BoundsRect();
  ini.WriteInteger(kViewSection, L"Top", r.top);
  ini.WriteInteger(kViewSection, L"Left", r.left);
  ini.WriteInteger(kViewSection, L"Height", StoredSize(r.bottom - r.top, Dpi()));
  ini.WriteInteger(kViewSection, L"Width", StoredSize(r.right - r.left, Dpi()));
  ini.WriteString(kViewSection, L"FontName", MemoFontName);
  ini.WriteInteger(kViewSection, L"FontSize", MemoFontSize);
  ini.WriteInteger(kViewSection, L"FontStyle", static_cast<int32_t>(MemoFontStyle & 0xFF));
  ini.UpdateFile();
}

TShowTextDialog* KeptViewer() { return Application().KeptForm<TShowTextDialog>(); }

// A modal request gets its own instance, destroyed on return, whose destructor saves its settings.
// Other requests share the kept viewer, which reads the INI only when first created.
// kNoViewSettings as the position skips the INI file.
bool ShowTextFileEx(const TShowTextRequest& request) {
  const bool noSettings = request.Pos == kNoViewSettings;
  if (request.DlgType == TShowDlgType::stModal) {
    // Its own instance: a kept viewer that is open stays as it is.
    TShowTextDialog viewer;
    viewer.Create(Application().OwnerWindow());
    if (!noSettings) viewer.LoadViewSettings(MainIniName);
    return viewer.Execute(request);
  }
  TShowTextDialog* kept = KeptViewer();
  if (!kept) {
    kept = &Application().KeepForm<TShowTextDialog>();
    if (!noSettings) kept->LoadViewSettings(MainIniName);
  }
  return kept->Execute(request);
}

bool ShowTextFile(std::wstring_view title, std::wstring_view fileName, TPoint aPos, TShowDlgType dlgType,
                  TShowDlgButtons buttons, const TPrinterSettings& prtSettings, bool atEnd, int codePage) {
  TShowTextRequest r;
  r.Title = title;
  r.FileName = fileName;
  r.Pos = aPos;
  r.Line = atEnd ? -1 : 1;
  r.DlgType = dlgType;
  r.Buttons = buttons;
  r.Printer = prtSettings;
  r.CodePage = codePage;
  return ShowTextFileEx(r);
}

}  // namespace hv
