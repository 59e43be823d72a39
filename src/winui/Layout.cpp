/*
 * Widens laid-out rectangles where their texts need more room, splits a width among columns,
 * measures text and converts pixels back to 96-dpi units. FitWidths groups the nodes by parent and
 * hands them to FitChildren, which fits the innermost containers first, so that a container's
 * growth raises its own NeedWidth before its siblings are fitted.
 */
#include "winui/Layout.h"

#include <algorithm>

#include "winui/Handles.h"

namespace hv {
namespace {

// Controls this close in a row belong together (an edit and its "..." button), at 96 dpi.
constexpr int kRowGap96 = 48;

// Widens the children of one container; returns the growth of its width.
int FitChildren(std::vector<TFitNode>& nodes, const std::vector<std::vector<int>>& children, int parent, int width) {
  // Slot 0 of children holds the top-level nodes, slot p + 1 the children of node p.
  const std::vector<int>& kids = children[static_cast<size_t>(parent + 1)];
  for (int c : kids) {
    if (children[static_cast<size_t>(c + 1)].empty()) continue;
    TFitNode& n = nodes[static_cast<size_t>(c)];
    const int grown = FitChildren(nodes, children, c, n.Rect.Width);
    n.NeedWidth = std::max(n.NeedWidth, n.Rect.Width + grown);
  }
  int growth = 0;
  // Each round fixes the needy child whose right edge lies furthest left; widths only grow, so
  // every round leaves at least one fewer child in need and the loop ends.
  for (;;) {
    int pick = -1;
    for (int c : kids) {
      const TFitNode& n = nodes[static_cast<size_t>(c)];
      if (n.NeedWidth <= n.Rect.Width) continue;
      if (pick < 0) {
        pick = c;
        continue;
      }
      const TRect96& p = nodes[static_cast<size_t>(pick)].Rect;
      if (n.Rect.Left + n.Rect.Width < p.Left + p.Width) pick = c;
    }
    if (pick < 0) break;
    const TFitNode& p = nodes[static_cast<size_t>(pick)];
    const int delta = p.NeedWidth - p.Rect.Width;
    const int line = p.Rect.Left + p.Rect.Width;
    const int column = p.Rect.Left;
    std::vector<TRect96> moved;
    for (int c : kids) {
      TFitNode& n = nodes[static_cast<size_t>(c)];
      TRect96& r = n.Rect;
      if (c == pick) {
        r.Width += delta;
      } else if (r.Left >= line) {
        r.Left += delta;
      } else if (r.Left + r.Width >= line) {
        if (n.KeepsWidth && r.Left != column) {
          moved.push_back(r);
          r.Left += delta;
        } else {
          r.Width += delta;
        }
      }
    }
    // A moved control drags along a neighbour on its row that ends at most kRowGap96 to its left,
    // so that neighbour widens and stays beside it.
    for (const TRect96& m : moved)
      for (int c : kids) {
        TFitNode& n = nodes[static_cast<size_t>(c)];
        TRect96& r = n.Rect;
        const int right = r.Left + r.Width;
        const bool sameRow = r.Top < m.Top + m.Height && m.Top < r.Top + r.Height;
        if (n.NeedWidth == 0 && !n.KeepsWidth && sameRow && right <= m.Left && right < line && m.Left - right <= kRowGap96)
          r.Width += delta;
      }
    // Growth counts only edges within the container's width so far, since the room beyond it has
    // already been counted.
    if (line <= width + growth) growth += delta;
  }
  return growth;
}

}  // namespace

int FitWidths(std::vector<TFitNode>& nodes, int rootWidth) {
  std::vector<std::vector<int>> children(nodes.size() + 1);
  for (size_t i = 0; i < nodes.size(); ++i) {
    const int p = nodes[i].Parent;
    children[static_cast<size_t>(p >= 0 && p < static_cast<int>(nodes.size()) ? p + 1 : 0)].push_back(static_cast<int>(i));
  }
  return FitChildren(nodes, children, -1, rootWidth);
}

std::vector<int> FitColumnWidths(const std::vector<int>& needs, int width, size_t fill) {
  const size_t n = needs.size();
  std::vector<int> widths(n, 0);
  if (n == 0) return widths;
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // The smallest needs are served first, each with at most an equal share of what is left. For
  // needs {50, 300, 100} in 300: 50, then 100 (share 125), then 150 (share 150); any remainder
  // goes to column fill, and is dropped when fill is out of range.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return needs[a] < needs[b]; });
  int left = std::max(width, 0);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = order[k];
    const int share = left / static_cast<int>(n - k);
    widths[i] = std::clamp(needs[i], 0, share);
    left -= widths[i];
  }
  if (fill < n) widths[fill] += left;
  return widths;
}

int TextWidth(HWND wnd, std::wstring_view text, bool noPrefix) {
  if (text.empty()) return 0;
  // A memory DC measures as the window's own would: a window's DC costs the wineserver a round trip
  // for every control of a form being laid out.
  TDCHandle dc(CreateCompatibleDC(nullptr));
  // An empty text or a failed DC measures 0.
  if (!dc) return 0;
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(wnd, WM_GETFONT, 0, 0));
  TSelectObject sel(dc.Get(), font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  RECT r{0, 0, 0, 0};
  DrawTextW(dc.Get(), text.data(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | (noPrefix ? DT_NOPREFIX : 0));
  return r.right - r.left;
}

int Unscale(int pixels, UINT dpi) {
  if (dpi == 0) dpi = 96;
  // Rounds up: 151 pixels at 144 dpi give (14496 + 143) / 144 = 101.
  return static_cast<int>((static_cast<long long>(pixels) * 96 + dpi - 1) / dpi);
}

}  // namespace hv
