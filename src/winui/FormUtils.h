#pragma once
// Placing forms on the screen (the suite's position rule, work-area margins), scaling to the
// monitor's dpi, screen points of controls, text extents and small helpers for a form's controls.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <string_view>
#include <vector>

#include "winui/Forms.h"

namespace hv {

// Margins inside the work area at 96 dpi.
constexpr int kWorkAreaMargin96 = 20;
constexpr int kWorkAreaBottomMargin96 = 30;

// Moves a rectangle that crosses an edge of the work area back inside with the margins (scaled
// to dpi), or without them where it fits only so; one that lies inside is not moved.
void AdjustToWorkAreaIn(int& left, int& top, int width, int height, const RECT& workArea, UINT dpi);
// The same for the monitor nearest to (left, top).
void AdjustToWorkArea(int& left, int& top, int width, int height);
void FitFormToWorkArea(TForm& form);
// (-1,-1): centred on the main form; (-1,0): centred on the screen; else the top-left corner
// (a negative coordinate keeps the current one), with above the form goes above the point.
void PlaceForm(TForm& form, TPoint pos, bool above = false);

int ScaleToMonitor(int value, const TForm& form);
int ScaleForMonitor(int value, HMONITOR monitor);
// Bitmaps are scaled only from 120 % on.
bool NeedsBitmapScaling(UINT oldDpi, UINT newDpi);
// Rebuilds an image list with its images stretched to the new dpi (from 120 % on).
void ScaleImageList(HIMAGELIST list, UINT oldDpi, UINT newDpi);
// Bitmap images of push buttons stretched to the new dpi (from 120 % on); recursively.
void ScaleButtonGlyphs(HWND parent, UINT oldDpi, UINT newDpi);
// Item heights of owner-drawn combo boxes; recursively.
void ScaleComboItemHeights(HWND parent, UINT oldDpi, UINT newDpi);

// Screen points of a control's corners, with an offset.
TPoint TopLeftPos(const TControl& c, TPoint offset = {});
TPoint BottomLeftPos(const TControl& c, TPoint offset = {});
TPoint TopRightPos(const TControl& c, TPoint offset = {});
TPoint BottomRightPos(const TControl& c, TPoint offset = {});
TPoint GetCursorPosition(TPoint offset = {});

// Text extents in a font; lines are separated by CR LF.
int GetTextWidth(std::wstring_view text, HFONT font);
int GetMaxLineWidth(std::wstring_view text, HDC dc);
int GetMaxLineWidthFont(std::wstring_view text, HFONT font);
int GetMaxItemWidth(const std::vector<std::wstring>& items, HFONT font);
int CountLines(std::wstring_view text);
SIZE GetTextSize(std::wstring_view text, HFONT font);
// The size of text as a static text of that width with SS_EDITCONTROL shows it: its lines wrapped
// between words, and a word longer than the width broken where the width ends.
SIZE GetWrappedTextSize(std::wstring_view text, HFONT font, int width);

// Static texts and read-only edits among the children (recursively) get or lose tab stops.
void SetReadOnlyTabStops(HWND parent, bool tabStop);
void SetClientWidthToButton(TForm& form, const TControl& button, int margin);

}  // namespace hv
