#pragma once
// Thin wrappers over the Win32 controls that the forms use. A wrapper borrows its HWND (the
// form owns the windows); it is subclassed with its object in winui's subclass table and carries the control's
// design rectangle at 96 dpi, its hint and whether its text is translated with the form.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "winui/Handles.h"

namespace hv {

class TForm;

// Registers a window class of the program: arrow cursor, the procedure, class style and icon given.
// True also when the class exists already.
bool RegisterWindowClass(const wchar_t* name, WNDPROC proc = DefWindowProcW, UINT style = 0, HICON icon = nullptr);

// Design rectangle at 96 dpi, relative to the parent's client area.
struct TRect96 {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

// The edges of the form a control of its client area keeps its distance to where the form is larger
// than its laid-out design: anchored to both sides of an axis it grows, to the right or bottom only it moves.
enum TAnchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };

class TControl {
 public:
  TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;
  virtual ~TControl();

  HWND Handle() const { return FHandle; }
  TForm* Form() const { return FForm; }
  // The object of a subclassed control window, nullptr for other windows.
  static TControl* FromHandle(HWND wnd);

  std::wstring Text() const;
  void SetText(std::wstring_view text);
  bool Visible() const;
  void SetVisible(bool visible);
  bool Enabled() const;
  void SetEnabled(bool enabled);
  void SetFocus();
  bool Focused() const;
  // Pixels, relative to the parent's client area; moved as PlaceControls moves windows.
  void SetBounds(int left, int top, int width, int height);
  RECT BoundsRect() const;

  TRect96 Bounds96;
  unsigned Anchors = akLeft | akTop;
  std::wstring Hint;
  bool TranslateText = true;  // false for data such as the text of an edit
  intptr_t Tag = 0;

  // Width in pixels that the control's text needs in its font (0: no need); the form widens
  // its layout where a control needs more than its design width.
  virtual int NeededWidth() const { return 0; }
  // A control whose width shows (a button) is moved rather than widened to make room beside it.
  virtual bool KeepsWidth() const { return false; }

  // Called by the parent for WM_COMMAND / WM_NOTIFY of this control.
  virtual void HandleCommand(WORD code) {}
  virtual bool HandleNotify(const NMHDR& nm, LRESULT& result) { return false; }
  // Called by the parent for WM_DRAWITEM of an owner-drawn control; true when drawn.
  virtual bool HandleDrawItem(const DRAWITEMSTRUCT& di) { return false; }
  // The default push button: it keeps its look while owner-drawn in a dark scheme.
  virtual bool DefaultButton() const { return false; }
  // An owner-drawn button that draws itself in every scheme (left owner-drawn; not a push button).
  virtual bool SelfDrawnButton() const { return false; }

 protected:
  // Creates the window as a child of parent (the form's client area when parent is null); raises
  // EOSError when the window cannot be made.
  void CreateWnd(TForm& form, HWND parent, const wchar_t* cls, std::wstring_view text, DWORD style,
                 DWORD exStyle, const TRect96& r96);
  virtual LRESULT ControlProc(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT DefProc(UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT SubclassProc(HWND, UINT, WPARAM, LPARAM, void*);
  void Unlink();
  HWND FHandle = nullptr;
  TForm* FForm = nullptr;
  size_t FScrollState = 0;  // of the scroll bars as last painted in a dark scheme
};

class TButton : public TControl {
 public:
  void Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent = nullptr);
  // Modal result given to the form when clicked (0: none).
  int ModalResult = 0;
  // Answers Enter / Escape in the form.
  void SetDefault(bool value);
  bool Default() const { return FDefault; }
  bool DefaultButton() const override { return FDefault; }
  bool Cancel = false;
  void Click();  // as BM_CLICK does
  std::function<void()> OnClick;
  void HandleCommand(WORD code) override;
  int NeededWidth() const override;
  bool KeepsWidth() const override { return true; }

 private:
  bool FDefault = false;
};

class TCheckBox : public TControl {
 public:
  void Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent = nullptr);
  bool Checked() const;
  void SetChecked(bool value);
  std::function<void()> OnClick;
  void HandleCommand(WORD code) override;
  int NeededWidth() const override;
};

class TLabel : public TControl {
 public:
  // noPrefix: "&" is shown as it stands (messages); else it marks the mnemonic.
  void Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent = nullptr,
              bool noPrefix = false, bool tabStop = false);
  // One line of text; a label designed two or more lines high wraps within its width instead.
  int NeededWidth() const override;
  // Texts the label is given later, while the form runs: the layout makes room for the widest.
  std::vector<std::wstring> LaterTexts;
};

class TEdit : public TControl {
 public:
  void Create(TForm& form, std::wstring_view text, const TRect96& r96, HWND parent = nullptr,
              bool readOnly = false);
  bool ReadOnly() const;
  void SetReadOnly(bool value);
  std::function<void()> OnChange;
  void HandleCommand(WORD code) override;
};

// A plain container: forwards the notifications of its children to the form.
class TPanel : public TControl {
 public:
  void Create(TForm& form, const TRect96& r96, HWND parent = nullptr);

 protected:
  LRESULT ControlProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// An icon in a static control; the icon is destroyed with the wrapper.
class TImage : public TControl {
 public:
  void Create(TForm& form, const TRect96& r96, HWND parent = nullptr);
  // One of the system icons (IDI_WARNING ...) at the control's current size.
  void SetSystemIcon(const wchar_t* id) { SetIcon(nullptr, id); }
  // An icon of a module's resources at the control's current size; false when there is none.
  bool SetIcon(HINSTANCE module, const wchar_t* id);

 private:
  TIconHandle FIcon;
};

// A timer of the thread's message loop (no window needed).
class TTimer {
 public:
  TTimer() = default;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer();
  void SetInterval(UINT ms);
  UINT Interval() const { return FInterval; }
  void SetEnabled(bool value);
  bool Enabled() const { return FId != 0; }
  std::function<void()> OnTimer;

 private:
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR, DWORD);
  UINT FInterval = 1000;
  UINT_PTR FId = 0;
};

}  // namespace hv
