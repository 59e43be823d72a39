/*
 * Shows a modal table of the character codes 0 to 255 with hex headers and returns the code the
 * user picks. The grid's cells are painted by CharGridDrawCell, which derives each code from the
 * cell's row and column. A hex edit box moves the selection through HexCharCode and SelectCode.
 * Execute builds the fonts once the requested face is known, and Relayout rebuilds them only when
 * the dpi changes. A double click or Select ends the dialog with OK, and SelectedCode turns the
 * grid position back into the code.
 */
#include "dialogs/CharTableDlg.h"

#include <algorithm>

#include "base/text/NumberUtils.h"
#include "dialogs/DlgUtils.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"

namespace hv {
namespace {

// Design at 96 dpi: 16 x 16 characters below and right of a header row and column.
constexpr int kCells = 17, kCellSize96 = 20, kGridEdges96 = 4, kMargin96 = 8, kTextOffset96 = 3, kFontPoints = 8;
// 17 cells of 20 plus 4 for the edges give 344, so the client is 344 + 16 = 360 wide and 344 + 24
// + 27 = 395 high.
constexpr int kGridSize96 = kCells * kCellSize96 + kGridEdges96;
constexpr int kButtonWidth96 = 87, kButtonHeight96 = 27, kGap96 = 6, kLabelWidth96 = 60, kEditWidth96 = 50;
constexpr int kClientWidth96 = kGridSize96 + 2 * kMargin96;
constexpr int kClientHeight96 = kGridSize96 + 3 * kMargin96 + kButtonHeight96;

HFONT MakeFont(const std::wstring& face, UINT dpi) {
  // A negative height asks for the character height in pixels: 8 points at 96 dpi give -MulDiv(8,
  // 96, 72) = -11.
  return CreateFontW(-MulDiv(kFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                     face.c_str());
}

}  // namespace

std::optional<int> HexCharCode(std::wstring_view text) {
  int64_t value = 0;
  // Text that isn't hex, or lies outside 0 to 255, gives no code: "41" gives 65, while "100" gives
  // 256 and so nothing.
  if (!TryHexStrToInt(text, value) || value < 0 || value > 255) return std::nullopt;
  return static_cast<int>(value);
}

TCharTableDialog::TCharTableDialog() {
  BorderStyle = TBorderStyle::bsSizeable;
  Position = TPosition::poScreenCenter;
  KeyPreview = true;
  TextDomain = L"dialogs";
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

void TCharTableDialog::FormCreate() {
  SetCaption(L"Character table");
  DefFontName = FontName;
  GridFontName = DefFontName;
  CharGrid.ColCount = CharGrid.RowCount = kCells;
  CharGrid.FixedCols = CharGrid.FixedRows = 1;
  CharGrid.DefaultColWidth96 = CharGrid.DefaultRowHeight96 = kCellSize96;
  CharGrid.Create(*this, {kMargin96, kMargin96, kGridSize96, kGridSize96});
  CharGrid.OnDrawCell = [this](HDC dc, int col, int row, const RECT& r, unsigned) { CharGridDrawCell(dc, col, row, r); };
  CharGrid.OnDblClick = [this] { ModalResult = mrOk; };
  constexpr int top = kClientHeight96 - kMargin96 - kButtonHeight96;
  lbValue.Create(*this, L"Hex value:", {kMargin96, top + 6, kLabelWidth96, 16});
  leValue.Create(*this, L"", {kMargin96 + kLabelWidth96 + 4, top + 2, kEditWidth96, 23});
  leValue.TranslateText = false;
  leValue.OnChange = [this] { leValueChange(); };
  // Cancel sits at 360 - 8 - 87 = 265 and OK one gap to its left at 172, both at top 360.
  const int cancelLeft = kClientWidth96 - kMargin96 - kButtonWidth96;
  CreateOkCancel(*this, OKBtn, CancelBtn, {cancelLeft - kGap96 - kButtonWidth96, top, kButtonWidth96, kButtonHeight96},
                 {cancelLeft, top, kButtonWidth96, kButtonHeight96}, L"Select");
  CharGrid.Anchors = akLeft | akTop | akRight | akBottom;
  lbValue.Anchors = leValue.Anchors = akLeft | akBottom;
  OKBtn.Anchors = CancelBtn.Anchors = akRight | akBottom;
  ActiveControl = &CharGrid;
}

void TCharTableDialog::Relayout(UINT dpi) {
  // Fonts are rebuilt only when the dpi differs from the one they were made for.
  if (dpi != FFontDpi) MakeFonts(dpi);
  TForm::Relayout(dpi);
}

void TCharTableDialog::MakeFonts(UINT dpi) {
  FHeaderFont.Reset(MakeFont(DefFontName, dpi));
  FCharFont.Reset(MakeFont(GridFontName.empty() ? DefFontName : GridFontName, dpi));
  FFontDpi = dpi;
  // The grid is repainted so its cells pick up the new fonts.
  if (CharGrid.Handle()) InvalidateRect(CharGrid.Handle(), nullptr, FALSE);
}

void TCharTableDialog::FormShow() { FitFormToWorkArea(*this); }

void TCharTableDialog::CharGridDrawCell(HDC dc, int col, int row, const RECT& r) {
  std::wstring text;
  if (row == 0 && col > 0) {
    text = IntToHexGrouped(static_cast<uint32_t>(col - 1), 2, 0);
  } else if (col == 0 && row > 0) {
    text = IntToHexGrouped(static_cast<uint32_t>(row - 1), 2, 0);
  } else if (col > 0 && row > 0) {
    // Cell (col, row) holds code (col - 1) + (row - 1) * 16, so column 2, row 5 gives 65.
    text.assign(1, static_cast<wchar_t>((col - 1) + (row - 1) * 16));
  }
  // Only the corner cell has no text and is left undrawn.
  if (text.empty()) return;
  SelectObject(dc, (col == 0 || row == 0) ? FHeaderFont.Get() : FCharFont.Get());
  const int offset = hv::Scale(kTextOffset96, Dpi());
  TextOutW(dc, r.left + offset, r.top + offset, text.c_str(), static_cast<int>(text.size()));
}

int TCharTableDialog::SelectedCode() const { return (CharGrid.Col() - 1) + (CharGrid.Row() - 1) * 16; }

void TCharTableDialog::SelectCode(int code) {
  if (code < 0 || code > 255) return;
  // This is the inverse of the cell formula: 65 selects column 65 % 16 + 1 = 2 and row 65 / 16 + 1
  // = 5.
  CharGrid.SetSelection(code % 16 + 1, code / 16 + 1);
}

void TCharTableDialog::leValueChange() {
  // Text that gives no code leaves the selection where it was.
  if (auto code = HexCharCode(leValue.Text())) SelectCode(*code);
}

wchar_t TCharTableDialog::Execute(TPoint pos, std::wstring_view fontName) {
  PlaceForm(*this, pos);
  GridFontName = fontName.empty() ? DefFontName : std::wstring(fontName);
  // The fonts are made here because the grid face is only now known; this also records the dpi, so
  // Relayout won't rebuild them at the same dpi.
  MakeFonts(Dpi());
  // A cancelled dialog returns 0.
  if (ShowModal() != mrOk) return 0;
  return static_cast<wchar_t>(SelectedCode());
}

wchar_t SelectCharacter(TPoint pos, std::wstring_view fontName) {
  TCharTableDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, fontName);
}

}  // namespace hv
