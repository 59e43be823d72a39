#pragma once
// The look the GUI tests run in (language, dpi, colour scheme) and the check of every form they
// show: texts fit their controls, siblings do not overlap, controls lie inside their parent and
// the form inside the work area.
#include <windows.h>

#include <string>
#include <vector>

#include "winui/Forms.h"

namespace hvtest {

struct TLook {
  std::wstring Lang;    // empty: the English texts
  std::wstring Domain;  // the program's own text domain in that language
  UINT Dpi = 96;
  bool Dark = false;
};

// From HV_TEST_LOOK ("de QlBackup 192 dark"; CTest sets it for the runs in other looks), else
// English at 96 dpi in the light scheme.
const TLook& TestLook();
// Loads the look's catalogues and sets its scheme (after the fixture's reset).
void ApplyTestLook();
// True while a test sets the dpi of its forms itself (reset for each test).
bool& KeepTestDpi();
// Brings a shown form to the look's dpi (as Windows does when it moves to such a monitor).
void ApplyTestDpi(hv::TForm& f);
// Marks a form of the tests' own (a gallery of controls, a form planted for a layout test): its
// captions are the tests' English words, some of which a program's catalogue happens to translate,
// so the check for texts left in English passes over it.
class TTestsOwnForm {
 public:
  virtual ~TTestsOwnForm() = default;
};

// What is wrong with the layout of a shown form, one text per fault; in another language also
// texts left in English, in the dark scheme also parts painted light.
std::vector<std::wstring> LayoutFaults(hv::TForm& f, const TLook& look = TestLook());

}  // namespace hvtest
