/*
 * Small helpers shared by the dialogs: they create and place an OK/Cancel button pair and read a
 * font's text metrics.
 */
#include "dialogs/DlgUtils.h"

#include "winui/Translate.h"

namespace hv {

void CreateOkCancel(TForm& form, TButton& ok, TButton& cancel, const TRect96& okBounds, const TRect96& cancelBounds,
                    std::wstring_view okCaption) {
  // Only the literal caption "OK" is translated in the dialogs domain; any other caption is used
  // as given.
  ok.Create(form, okCaption == L"OK" ? DGetText(L"dialogs", L"OK") : std::wstring(okCaption), okBounds);
  ok.SetDefault(true);
  ok.ModalResult = mrOk;
  // Translated here: the form's own domain (a program's) need not know these words.
  cancel.Create(form, DGetText(L"dialogs", L"Cancel"), cancelBounds);
  cancel.Cancel = true;
  cancel.ModalResult = mrCancel;
}

void CreateOkCancel(TForm& form, TButton& ok, TButton& cancel, const TRect96& bounds, std::wstring_view okCaption) {
  CreateOkCancel(form, ok, cancel, bounds, bounds, okCaption);
}

// The pair is right-aligned: with right 400, width 87 and gap 6, Cancel starts at 313 and OK at
// 220.
void PlaceOkCancel(TButton& ok, TButton& cancel, int right, int top, int width, int height, int gap) {
  cancel.SetBounds(right - width, top, width, height);
  ok.SetBounds(right - 2 * width - gap, top, width, height);
}

TEXTMETRICW FontMetrics(HFONT font) {
  TEXTMETRICW tm{};
  TWindowDCHandle dc(nullptr);
  // Without a font, the stock GUI font is measured on a screen device context.
  TSelectObject select(dc.Get(), font ? font : GetStockObject(DEFAULT_GUI_FONT));
  GetTextMetricsW(dc.Get(), &tm);
  return tm;
}

}  // namespace hv
