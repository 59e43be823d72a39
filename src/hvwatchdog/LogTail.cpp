#include "hvwatchdog/LogTail.h"

#include <algorithm>

namespace hv {

namespace {

constexpr wchar_t kBreak[] = L"\r\n";
constexpr size_t kBreakLen = 2;

// The caret at the end of the text scrolls the box sideways to the end of the newest line: the view
// goes back to the start of the lines (time, directory, file).
void ScrollToLineStarts(HWND edit) { SendMessageW(edit, WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0); }

}  // namespace

void TLogTail::Flush() {
  if (FQueued.empty()) return;
  std::vector<std::wstring> lines;
  lines.swap(FQueued);
  struct TUpdate {
    ILogView& View;
    explicit TUpdate(ILogView& v) : View(v) { View.BeginUpdate(); }
    ~TUpdate() { View.EndUpdate(); }
  } update(FView);
  const size_t keep = lines.size() >= FMax ? 0 : std::min(FShown.size(), FMax - lines.size());
  const size_t from = lines.size() > FMax ? lines.size() - FMax : 0;
  std::wstring text;
  if (keep == 0) {
    FShown.clear();
  } else {
    size_t drop = 0;
    for (; FShown.size() > keep; FShown.pop_front()) drop += FShown.front() + kBreakLen;
    if (drop) FView.DeleteHead(drop);
    text = kBreak;
  }
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) text += kBreak;
    text += lines[i];
    FShown.push_back(lines[i].size());
  }
  if (keep == 0)
    FView.SetText(text);
  else
    FView.Append(text);
}

void TLogTail::Clear() {
  FQueued.clear();
  FShown.clear();
  FView.SetText(L"");
}

// Every edit and scroll of a shown box would draw it, its scroll bars included: the box is drawn once
// after the batch instead. Done as WM_SETREDRAW's default handling does it, by clearing WS_VISIBLE:
// Wine's edit control keeps drawing after a WM_SETREDRAW.
void TEditLogView::BeginUpdate() {
  const LONG style = GetWindowLongW(FEdit, GWL_STYLE);
  FRedrawOff = style & WS_VISIBLE;
  if (FRedrawOff) SetWindowLongW(FEdit, GWL_STYLE, style & ~WS_VISIBLE);
}

void TEditLogView::EndUpdate() {
  if (!FRedrawOff) return;
  FRedrawOff = false;
  SetWindowLongW(FEdit, GWL_STYLE, GetWindowLongW(FEdit, GWL_STYLE) | WS_VISIBLE);
  RedrawWindow(FEdit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
}

void TEditLogView::DeleteHead(size_t chars) {
  SendMessageW(FEdit, EM_SETSEL, 0, static_cast<LPARAM>(chars));
  SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L""));
}

void TEditLogView::Append(const std::wstring& text) {
  const LRESULT end = SendMessageW(FEdit, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(FEdit, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(FEdit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  ScrollToLineStarts(FEdit);
}

void TEditLogView::SetText(const std::wstring& text) {
  SendMessageW(FEdit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  const LRESULT end = SendMessageW(FEdit, WM_GETTEXTLENGTH, 0, 0);
  SendMessageW(FEdit, EM_SETSEL, static_cast<WPARAM>(end), end);
  SendMessageW(FEdit, EM_SCROLLCARET, 0, 0);
  ScrollToLineStarts(FEdit);
}

}  // namespace hv
