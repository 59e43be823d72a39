#pragma once
// Hooks through which GUI tests drive forms: a callback once a form shows (fill controls, press
// buttons), automatic answers of modal forms (message boxes), and window screenshots as PNG.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hv {

class TForm;

struct TTestHooks {
  // Runs inside the message loop once a form is visible.
  static inline std::function<void(TForm&)> OnFormShown;
  // Runs before OnFormShown for every form that shows; set once by a test program (the GUI tests
  // check each form's layout there) and kept by Clear().
  static inline std::function<void(TForm&)> OnEveryFormShown;
  // Asked after OnFormShown for a modal form; a value closes the form with that modal result.
  static inline std::function<std::optional<int>(TForm&)> AnswerModal;
  // Sees every error reported to Application().HandleException(), on the thread that reports it,
  // before it is shown or logged; set once by a test program and kept by Clear().
  static inline std::function<void(const std::wstring&)> OnErrorReported;
  static void Clear() {
    OnFormShown = nullptr;
    AnswerModal = nullptr;
  }
};

// Saves what the window shows on the screen (frame included) as a PNG file through WIC, once what
// waits to be painted is painted; it paints nothing anew.
bool SaveWindowAsPng(HWND wnd, const std::wstring& fileName);

}  // namespace hv
