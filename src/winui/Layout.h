#pragma once
// Measured layout: controls report the width their text needs in their font, and the form widens
// its 96-dpi design where a text needs more room. The design rectangles are the minimum.
#include <windows.h>

#include <string_view>
#include <vector>

#include "winui/Controls.h"

namespace hv {

// One rectangle of a layout. Parent: index of the container whose client area Rect is relative
// to, -1 for the form's client area. NeedWidth: the width the content needs (0: no need).
struct TFitNode {
  int Parent = -1;
  TRect96 Rect;
  int NeedWidth = 0;
  // A control whose width shows (a button) moves along when a line crosses it, unless it stands
  // in the column of the control that needs the room; an edit left of it in its row takes the gap.
  bool KeepsWidth = false;
};

// Widens every node whose need exceeds its width. Room is made as a column is made in a table:
// at the node's right edge, within its container, every node right of that line moves right and
// every node across it widens, so that rows and columns stay aligned. A container widens by what
// its children needed. Returns how much the client area (of width rootWidth) must widen.
int FitWidths(std::vector<TFitNode>& nodes, int rootWidth);

// Widths of a report list's columns in width pixels; needs: what each column's caption and texts
// need. While the room allows every column gets its need, and what is left over goes to column fill.
// Short of room, no column is cut while another gets more than it needs: the smallest needs are met
// first and the columns left share the rest equally.
std::vector<int> FitColumnWidths(const std::vector<int>& needs, int width, size_t fill);

// Width in pixels of a single line of text in the window's font (prefix "&" not counted unless
// noPrefix).
int TextWidth(HWND wnd, std::wstring_view text, bool noPrefix = false);
// Room for the box and the gap before the text of a check box or radio button, at 96 dpi.
constexpr int kCheckMarkRoom96 = 22;
// A label at least this high (96 dpi) is meant to wrap.
constexpr int kTwoLines96 = 28;

// Pixels to 96-dpi units, rounded up.
int Unscale(int pixels, UINT dpi);

}  // namespace hv
