// The check every form of the GUI tests passes in each look, shown on planted forms: each fault it
// looks for is found on a form made to have it and not on a sound one.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "support/GuiTest.h"
#include "winui/ComCtrls.h"
#include "winui/Controls.h"
#include "winui/Dpi.h"
#include "winui/ExtCtrls.h"
#include "winui/Forms.h"
#include "winui/ListControls.h"
#include "winui/Styles.h"
#include "winui/Translate.h"

namespace hv {
namespace {

using hvtest::TLook;

// A form whose controls the test makes; shown, it is left to the test's own check.
class TPlantedForm : public TForm {
 public:
  // FormCreate calls this, so it must be set before Create.
  std::function<void(TPlantedForm&)> Make;
  template <class T>
  T& Add() {
    FControls.push_back(std::make_unique<T>());
    return static_cast<T&>(*FControls.back());
  }
  TPlantedForm() {
    BorderStyle = TBorderStyle::bsDialog;
    ClientWidth96 = 420;
    ClientHeight96 = 220;
  }

 protected:
  void FormCreate() override { Make(*this); }

 private:
  std::vector<std::unique_ptr<TControl>> FControls;
};

// A planted form standing for one of the tests' own.
class TOwnPlantedForm : public TPlantedForm, public hvtest::TTestsOwnForm {};

// Resizes a control without moving it. A negative height keeps the current client height and uses
// it as the new window height.
void SetWidth(TControl& c, int width, int height = -1) {
  RECT r{};
  GetClientRect(c.Handle(), &r);
  SetWindowPos(c.Handle(), nullptr, 0, 0, width, height < 0 ? r.bottom : height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Measures text on a single line in the form's font at its current dpi. DT_CALCRECT only computes
// the rectangle, and starting from a zero rectangle, right is the width.
int CaptionWidth(TForm& f, const std::wstring& text) {
  TWindowDCHandle dc(f.Handle());
  TSelectObject sel(dc.Get(), f.Font());
  RECT r{0, 0, 0, 0};
  DrawTextW(dc.Get(), text.c_str(), -1, &r, DT_SINGLELINE | DT_CALCRECT);
  return r.right;
}

// Faults in UTF-8, one per line, for failure messages.
std::string Joined(const std::vector<std::wstring>& faults) {
  std::string all;
  for (const std::wstring& f : faults) all += WideToUtf8(f) + "\n";
  return all;
}

// True when any fault contains part, so the tests match a fragment of the message rather than its
// whole wording.
bool Names(const std::vector<std::wstring>& faults, const std::wstring& part) {
  for (const std::wstring& f : faults)
    if (f.find(part) != std::wstring::npos) return true;
  return false;
}

class LookCheckTest : public hvtest::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The planted faults are the test's to find, not the check run on every shown form.
    FEveryForm = TTestHooks::OnEveryFormShown;
    TTestHooks::OnEveryFormShown = nullptr;
    hvtest::KeepTestDpi() = true;
  }
  void TearDown() override {
    // The hook is restored before the fixture's own teardown, so later tests have their shown
    // forms checked again.
    TTestHooks::OnEveryFormShown = FEveryForm;
    GuiTest::TearDown();
  }
  // The faults of a form made by make, checked in look once it shows (after plant, which sizes
  // controls as the form's own layout would not).
  template <class TKind = TPlantedForm>
  static std::vector<std::wstring> FaultsOf(std::function<void(TPlantedForm&)> make, const TLook& look = {},
                                            std::function<void()> plant = {}) {
    // The form lives only inside this call. Pointers that make and plant keep to it or its
    // controls are valid only until the call returns.
    TKind f;
    f.Make = std::move(make);
    f.Create();
    std::vector<std::wstring> faults;
    RunShown(f, [&] {
      // plant runs once the form is shown and laid out, so the sizes it sets are the ones checked,
      // overriding the form's own layout.
      if (plant) plant();
      faults = hvtest::LayoutFaults(f, look);
    });
    return faults;
  }

 private:
  std::function<void(TForm&)> FEveryForm;
};

// The box is sized to the caption's measured width plus Beyond, scaled to the dpi. 8 and 14 extra
// are faults and 24 is not, so the check wants room for the caption's inset and for the frame on
// both sides.
TEST_F(LookCheckTest, GroupCaptionMeasuredAsPaintedWithRoomOnBothSides) {
  const std::wstring caption = L"Use secure data connection";
  struct TCase {
    const char* Name;
    int Beyond;  // the box's width beyond the caption at 96 dpi
    bool Fault;
  };
  for (const TCase& c : {TCase{"caption runs over the frame", 8, true},
                         TCase{"frame line only at the caption's left", 14, true},
                         TCase{"frame line on both sides", 24, false}}) {
    TGroupBox* box = nullptr;
    TForm* form = nullptr;
    std::wstring shown;  // the caption as the look shows it, translated or not
    const auto faults = FaultsOf(
        [&](TPlantedForm& f) {
          form = &f;
          box = &f.Add<TGroupBox>();
          box->Create(f, caption, {10, 10, 300, 60});
        },
        {},
        [&] {
          // The text is read once the form is shown because the look may translate the caption.
          // Measuring the untranslated words would size the box for other text.
          shown = box->Text();
          SetWidth(*box, CaptionWidth(*form, shown) + form->Scale(c.Beyond));
        });
    EXPECT_EQ(Names(faults, L"\"" + shown + L"\" needs"), c.Fault) << c.Name << "\n" << Joined(faults);
  }
}

// Heights 17 and 34 at 96 dpi are the one-line and two-line cases. A fault is expected when the
// text wraps into more lines than the height holds, or when a single word is wider than the label.
TEST_F(LookCheckTest, LabelTextMustFitItsWidthOrWrapWithinItsHeight) {
  struct TCase {
    const char* Name;
    const wchar_t* Text;
    int Width, Height;
    bool Fault;
  };
  for (const TCase& c : {TCase{"one line high, wraps: second line cut", L"Keine Dateien", 40, 17, true},
                         TCase{"one line high, fits", L"Keine Dateien", 200, 17, false},
                         TCase{"two lines high, wraps into three", L"one two three four five six", 50, 34, true},
                         TCase{"two lines high, wraps into two", L"one two three", 80, 34, false},
                         TCase{"a word longer than the line", L"Datensicherungsprogramm ok", 60, 34, true}}) {
    TLabel* label = nullptr;
    TForm* form = nullptr;
    const auto faults = FaultsOf(
        [&](TPlantedForm& f) {
          form = &f;
          label = &f.Add<TLabel>();
          label->Create(f, c.Text, {10, 10, 200, 17});
        },
        {}, [&] { SetWidth(*label, form->Scale(c.Width), form->Scale(c.Height)); });
    EXPECT_EQ(Names(faults, std::wstring(L"\"") + c.Text + L"\" needs"), c.Fault) << c.Name << "\n" << Joined(faults);
  }
}

// The file name is far wider than a 60-pixel column. It counts as a fault only when the other
// column has spare room beyond what "File" needs, as at 240 but not at 45.
TEST_F(LookCheckTest, ListColumnThatCutsItsTextWhileAnotherHasRoom) {
  struct TCase {
    const char* Name;
    int NameWidth, TypeWidth;
    bool Fault;
  };
  for (const TCase& c : {TCase{"names cut, the type column has room", 60, 240, true},
                         TCase{"every text shown", 240, 100, false},
                         TCase{"names cut, no column has room to give", 60, 45, false}}) {
    const auto faults = FaultsOf([&](TPlantedForm& f) {
      auto& list = f.Add<TListView>();
      list.Create(f, {10, 10, 400, 120});
      list.AddColumn(L"Name", c.NameWidth);
      list.AddColumn(L"Type", c.TypeWidth);
      const int i = list.AddItem(L"a rather long file name.txt");
      list.SetItemText(i, 1, L"File");
    });
    EXPECT_EQ(Names(faults, L"column \"a rather long file name.txt\" lacks"), c.Fault) << c.Name << "\n"
                                                                                      << Joined(faults);
  }
}

TEST_F(LookCheckTest, CaptionLeftInEnglishThoughTranslated) {
  // The default domain's catalog has a German word for Cancel, while the form looks in another
  // domain. The check therefore finds the translation on its own.
  SetCatalog(DefaultTextDomain(), {{L"Cancel", L"Abbrechen"}});
  struct TCase {
    const char* Name;
    const wchar_t* Text;
    const wchar_t* Lang;
    bool Fault;
    bool TestsOwn = false;  // a form of the tests, whose words are no program's texts
  };
  // A fault is expected only when the look is German, the caption is English and the catalog
  // translates it. A caption with no catalog entry passes, and so does the tests' own form.
  for (const TCase& c : {TCase{"English caption in German", L"Cancel", L"de", true},
                         TCase{"translated caption", L"Abbrechen", L"de", false},
                         TCase{"English look", L"Cancel", L"", false},
                         TCase{"caption without a translation", L"Fortfahren", L"de", false},
                         TCase{"the tests' own form", L"Cancel", L"de", false, true}}) {
    TLook look;
    look.Lang = c.Lang;
    auto make = [&](TPlantedForm& f) {
      f.TextDomain = L"elsewhere";  // the form looks in a domain without the text
      f.Add<TButton>().Create(f, c.Text, {10, 10, 100, 25});
    };
    // FaultsOf's template argument picks the form class, so the same make runs on a form marked as
    // the tests' own.
    const auto faults = c.TestsOwn ? FaultsOf<TOwnPlantedForm>(make, look) : FaultsOf(make, look);
    EXPECT_EQ(Names(faults, L"not translated"), c.Fault) << c.Name << "\n" << Joined(faults);
  }
}

TEST_F(LookCheckTest, LightPartsInTheDarkScheme) {
  TStyleManager::TrySetStyle(TStyleManager::kDarkStyle);
  TLook dark;
  dark.Dark = true;
  // Controls the scheme paints dark, and a date picker, which Wine keeps light.
  auto sound = [](TPlantedForm& f) {
    f.Add<TLabel>().Create(f, L"Name:", {10, 10, 100, 17});
    f.Add<TEdit>().Create(f, L"Some text", {10, 30, 200, 23});
    f.Add<TButton>().Create(f, L"Button", {220, 30, 80, 25});
    f.Add<TCheckBox>().Create(f, L"Check box", {10, 60, 200, 20});
    f.Add<TDateTimePicker>().Create(f, {10, 90, 120, 23});
  };
  // The sound dark form must show no fault, so each planted case below can expect exactly one.
  const auto faults = FaultsOf(sound, dark);
  EXPECT_TRUE(faults.empty()) << Joined(faults);

  struct TCase {
    const char* Name;
    DWORD Style;
    int Width, Height;
    const wchar_t* Found;
  };
  // Each case plants a STATIC painted white and expects one fault naming its kind. A large
  // rectangle is reported as a light area, a 6-pixel-wide one as light all over, and a frame as
  // light along a side.
  for (const TCase& c : {TCase{"a light area", SS_WHITERECT, 200, 40, L"light in an area"},
                         TCase{"a light part too small for an area", SS_WHITERECT, 6, 20, L"light all over"},
                         TCase{"a light frame", SS_WHITEFRAME, 200, 40, L"light along a side"}}) {
    const auto planted = FaultsOf(
        [&](TPlantedForm& f) {
          sound(f);
          // Made with CreateWindowExW as a child of the form, below the sound controls, at design
          // positions scaled to the form's dpi.
          CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | c.Style, f.Scale(10), f.Scale(130),
                          f.Scale(c.Width), f.Scale(c.Height), f.Handle(), nullptr, nullptr, nullptr);
        },
        dark);
    EXPECT_TRUE(Names(planted, L"(Static) is " + std::wstring(c.Found))) << c.Name << "\n" << Joined(planted);
    EXPECT_EQ(planted.size(), 1u) << c.Name << "\n" << Joined(planted);
  }
}

}  // namespace
}  // namespace hv
