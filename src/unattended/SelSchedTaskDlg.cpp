/*
 * Lists the scheduled tasks of the scheduler's folder that have an action matching a filter, shows
 * the selected task's details, and lets the user run or stop, enable or disable, or delete a task
 * before picking one. Execute stores the scheduler and filter, then LoadTaskList reads every task
 * into FRows and LastStatus, and FillRows sorts FRows and fills the list view, storing each task's
 * folder index as item data, which SelectedTask reads back. A one-second timer compares the
 * folder's task count and each status with LastStatus and reloads on any difference; an
 * EOleSysError, taken as a task deleted elsewhere, makes the folder be read again. A subclass of
 * the list view forwards mouse moves so a tracking balloon shows the system text of a failed run's
 * result over its red icon. TToggleSwitch is an owner-drawn button painted as a rounded track with
 * a green or red thumb.
 */
#include "unattended/SelSchedTaskDlg.h"

#include <commctrl.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <algorithm>

#include "base/app/HvUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Styles.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// The modal result when the last task went while the list was open.
constexpr int mrChanged = 6;
// Design at 96 dpi.
constexpr int kClientWidth96 = 666, kClientHeight96 = 421;
// Label height plus edit height is 37 of the 42-pixel row step, leaving 5 pixels between rows.
constexpr int kLabelHeight96 = 15, kEditHeight96 = 22, kRowStep96 = 42;
// The right column starts 20 pixels past the end of the left one (10 + 300 = 310).
constexpr int kLeftColumn96 = 10, kLeftWidth96 = 300, kRightColumn96 = 330, kRightWidth96 = 310;
// Buttons end at 415, 6 pixels above the client height of 421.
constexpr int kButtonTop96 = 389, kButtonHeight96 = 26;
constexpr UINT kPollMs = 1000;

// Two round marks, green for a run without error, red for one with an error.
HIMAGELIST MakeResultIcons(int size) {
  // Room for the two images, index 0 green and 1 red, as FillRows uses them; ILC_MASK makes each
  // image take the mask bitmap drawn below.
  HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 0);
  // The screen DC is the base for the memory DC and the bitmap, so the image gets the screen's
  // colour format.
  TWindowDCHandle screen(nullptr);
  for (COLORREF colour : {RGB(40, 160, 60), RGB(210, 40, 40)}) {
    TDCHandle dc(CreateCompatibleDC(screen.Get()));
    TBitmapHandle image(CreateCompatibleBitmap(screen.Get(), size, size));
    TBitmapHandle mask(CreateBitmap(size, size, 1, 1, nullptr));
    RECT r{0, 0, size, size};
    // At size 16, m is 3 and the ellipse box is (3,3)-(14,14); the +1 offsets Ellipse leaving out
    // its right and bottom edges.
    const int m = size / 5;
    {
      TSelectObject selImage(dc.Get(), image.Get());
      // Black outside the circle; the mask decides which pixels are drawn.
      FillRect(dc.Get(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
      TBrushHandle brush(CreateSolidBrush(colour));
      TSelectObject selBrush(dc.Get(), brush.Get());
      TSelectObject selPen(dc.Get(), GetStockObject(NULL_PEN));
      Ellipse(dc.Get(), m, m, size - m + 1, size - m + 1);
    }
    {
      TSelectObject selMask(dc.Get(), mask.Get());
      // In the mask, white bits are transparent and the black circle is opaque.
      FillRect(dc.Get(), &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      TSelectObject selBrush(dc.Get(), GetStockObject(BLACK_BRUSH));
      TSelectObject selPen(dc.Get(), GetStockObject(NULL_PEN));
      Ellipse(dc.Get(), m, m, size - m + 1, size - m + 1);
    }
    // ImageList_Add copies the bitmaps, so the handles can go when the loop iteration ends.
    ImageList_Add(list, image.Get(), mask.Get());
  }
  return list;
}

int CompareText(const std::wstring& a, const std::wstring& b) {
  // CompareStringEx returns 1, 2 or 3 for less, equal or greater, so subtracting 2 gives -1, 0 or
  // 1; a failed call returns 0, which comes out as -2 and sorts as less.
  return CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1, nullptr, nullptr, 0) - 2;
}

// Breaks lines at blanks so that none is longer than maxCol (a longer word stays whole).
std::wstring WrapText(std::wstring_view text, size_t maxCol) {
  std::wstring out;
  size_t col = 0;
  size_t i = 0;
  while (i < text.size()) {
    // A CR or LF is copied as it stands and restarts the column, so CR LF pairs reach the output
    // unchanged.
    if (text[i] == L'\r' || text[i] == L'\n') {
      out += text[i];
      col = 0;
      ++i;
      continue;
    }
    // A word ends at the next blank or line break.
    size_t end = text.find_first_of(L" \r\n", i);
    if (end == std::wstring_view::npos) end = text.size();
    std::wstring_view word = text.substr(i, end - i);
    // With maxCol 50, col 45 and an 8-character word, 45 + 1 + 8 = 54 > 50, so the word starts a
    // new line; the first word of a line is never moved, however long.
    if (col > 0 && col + 1 + word.size() > maxCol) {
      out += L"\r\n";
      col = 0;
    } else if (col > 0) {
      out += L' ';
      ++col;
    }
    out += word;
    col += word.size();
    // Runs of blanks fold into one separator, and leading blanks produce an empty word that adds
    // nothing.
    i = end;
    while (i < text.size() && text[i] == L' ') ++i;
  }
  return out;
}

// Mouse moves over the task list reach the dialog's result hint.
LRESULT CALLBACK TaskListMouseProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data) {
  // data is the dialog pointer handed to SetWindowSubclass in FormCreate.
  auto* dialog = reinterpret_cast<TSelectSchedTaskDialog*>(data);
  // Exceptions must not leave a window procedure, so they go to the application's handler.
  try {
    if (msg == WM_MOUSEMOVE) dialog->lvTasksMouseMove(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
    // WM_MOUSELEAVE arrives only after the TrackMouseEvent request made when a hint is shown.
    if (msg == WM_MOUSELEAVE) dialog->HideResultHint();
  } catch (...) {
    Application().HandleException();
  }
  // The subclass is removed as the window is destroyed, before the message passes on.
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(wnd, TaskListMouseProc, id);
  return DefSubclassProc(wnd, msg, wp, lp);
}

// Together with TaskListMouseProc this id names the subclass in both SetWindowSubclass and
// RemoveWindowSubclass.
constexpr UINT_PTR kMouseSubclassId = 0x5354;

}  // namespace

// --- TToggleSwitch

namespace {
// Track size at 96 dpi, scaled to the form's dpi when drawn.
constexpr int kTrackWidth96 = 40, kTrackHeight96 = 18;
}  // namespace

void TToggleSwitch::Create(TForm& form, std::wstring_view caption, const TRect96& r96, HWND parent) {
  // BS_OWNERDRAW leaves all painting to HandleDrawItem.
  CreateWnd(form, parent, WC_BUTTONW, caption, WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, 0, r96);
}

void TToggleSwitch::SetChecked(bool value) {
  // The state lives in FChecked, not in the button, so the control is invalidated to repaint it.
  FChecked = value;
  InvalidateRect(Handle(), nullptr, TRUE);
}

void TToggleSwitch::HandleCommand(WORD code) {
  if (code != BN_CLICKED) return;
  // The state flips before OnClick runs, so the handler reads the new value from Checked().
  SetChecked(!FChecked);
  if (OnClick) OnClick();
}

bool TToggleSwitch::HandleDrawItem(const DRAWITEMSTRUCT& di) {
  const TColorScheme& s = TStyleManager::Active();
  const bool enabled = !(di.itemState & ODS_DISABLED);
  HDC dc = di.hDC;
  RECT r = di.rcItem;
  // The system button face when the scheme is System, else the scheme's Face colour.
  FillRect(dc, &r, TBrushHandle(CreateSolidBrush(s.System ? GetSysColor(COLOR_BTNFACE) : s.Face)).Get());
  const UINT dpi = Form() ? Form()->Dpi() : 96;
  const int tw = hv::Scale(kTrackWidth96, dpi), th = hv::Scale(kTrackHeight96, dpi);
  // The track is centred vertically: for an item 20 pixels high and a track of 18, top is 1 below
  // the item's top.
  const int top = r.top + (r.bottom - r.top - th) / 2;
  COLORREF text = s.System ? GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT) : (enabled ? s.FaceText : s.GrayText);
  {
    TPenHandle pen(CreatePen(PS_SOLID, std::max(1, hv::Scale(1, dpi)), text));
    TSelectObject selPen(dc, pen.Get());
    TSelectObject selBrush(dc, GetStockObject(NULL_BRUSH));
    // Corner diameter equal to the track height gives round ends.
    RoundRect(dc, r.left, top, r.left + tw, top + th, th, th);
    // At 96 dpi gap is 3 and the thumb 12 across, so a checked thumb starts 40 - 3 - 12 = 25
    // pixels right of the track's left.
    const int gap = hv::Scale(3, dpi), d = th - 2 * gap;
    const int x = FChecked ? r.left + tw - gap - d : r.left + gap;
    // A disabled switch draws its thumb in the grey text colour instead of green or red.
    TBrushHandle thumb(CreateSolidBrush(enabled ? (FChecked ? RGB(40, 160, 60) : RGB(210, 40, 40)) : text));
    TSelectObject selThumb(dc, thumb.Get());
    TSelectObject selNoPen(dc, GetStockObject(NULL_PEN));
    Ellipse(dc, x, top + gap, x + d + 1, top + gap + d + 1);
  }
  // The caption starts 6 scaled pixels right of the track.
  RECT tr{r.left + tw + hv::Scale(6, dpi), r.top, r.right, r.bottom};
  std::wstring caption = Text();
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, text);
  TSelectObject font(dc, Form()->Font());
  DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  if (di.itemState & ODS_FOCUS) {
    RECT fr = tr;
    // DT_CALCRECT only measures: fr keeps tr's top-left and gets the caption's size.
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &fr, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_CALCRECT);
    fr.top = tr.top + (tr.bottom - tr.top - (fr.bottom - fr.top)) / 2;
    // fr.bottom - tr.top is the text height, since the measured rectangle started at tr.top; the
    // focus rectangle is centred like the DT_VCENTER text.
    fr.bottom = fr.top + (fr.bottom - tr.top);
    InflateRect(&fr, 1, 0);
    DrawFocusRect(dc, &fr);
  }
  return true;
}

// Zero, a running task or one not yet run count as fine: they get the green icon and no hint.
bool IsTaskResultOk(int result) { return result == 0 || result == kTaskIsRunning || result == kTaskHasNotRun; }

// Wrapped at 50 columns because TTM_SETMAXTIPWIDTH is set to 2000, which leaves line breaking to
// the text.
std::wstring ResultHintText(int result) { return WrapText(SystemErrorText(static_cast<uint32_t>(result)), 50); }

TSelectSchedTaskDialog::TSelectSchedTaskDialog() {
  TextDomain = L"Units";
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  KeyPreview = true;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

TSelectSchedTaskDialog::~TSelectSchedTaskDialog() {
  // The timer stops first so no tick runs on a dialog being torn down; the subclass goes next
  // because it holds this dialog's pointer.
  tmUpdate.SetEnabled(false);
  if (lvTasks.Handle()) RemoveWindowSubclass(lvTasks.Handle(), TaskListMouseProc, kMouseSubclassId);
  if (FHint) DestroyWindow(FHint);
  if (FResultIcons) ImageList_Destroy(FResultIcons);
}

void TSelectSchedTaskDialog::FormCreate() {
  SetCaption(L"Select Scheduled Task");
  lvTasks.GridLines = true;
  lvTasks.Create(*this, {8, 8, 650, 140});
  lvTasks.AddColumn(DGetText(TextDomain, L"Name"), 206);
  lvTasks.AddColumn(DGetText(TextDomain, L"Status"), 81);
  lvTasks.AddColumn(DGetText(TextDomain, L"Last run time"), 170);
  lvTasks.AddColumn(DGetText(TextDomain, L"Next run time"), 170);
  // Icons 16 pixels at 96 dpi, scaled to the dialog's dpi.
  FResultIcons = MakeResultIcons(Scale(16));
  lvTasks.SetImageList(FResultIcons);
  lvTasks.OnSelectItem = [this] { ShowTaskDetails(); };
  lvTasks.OnDblClick = [this] {
    // A double click with no selected row does not close the dialog.
    if (lvTasks.ItemIndex() >= 0) {
      ModalResult = mrOk;
    }
  };
  lvTasks.OnColumnClick = [this](int column) { lvTasksColumnClick(column); };
  SetWindowSubclass(lvTasks.Handle(), TaskListMouseProc, kMouseSubclassId, reinterpret_cast<DWORD_PTR>(this));
  // A balloon owned by the dialog; TTF_TRACK below means it shows only on TTM_TRACKACTIVATE, and
  // TTF_ABSOLUTE places it exactly at the given point.
  FHint = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP | TTS_BALLOON,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, Handle(), nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (FHint) {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE | TTF_IDISHWND;
    ti.hwnd = Handle();
    ti.uId = reinterpret_cast<UINT_PTR>(lvTasks.Handle());
    // Registered with empty text; lvTasksMouseMove sets the text of each row it shows.
    ti.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(FHint, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(FHint, TTM_SETMAXTIPWIDTH, 0, 2000);  // lines are broken by the text itself
  }

  gbDetails.Create(*this, L"", {8, 154, 650, 227});
  HWND gb = gbDetails.Handle();
  // Each edit sits directly under its label: label at y, edit at y + 15, both children of the
  // group box.
  auto labelled = [&](TLabel& la, const wchar_t* caption, TEdit& ed, int x, int y, int w) {
    la.Create(*this, caption, {x, y, w, kLabelHeight96}, gb);
    ed.Create(*this, L"", {x, y + kLabelHeight96, w, kEditHeight96}, gb, true);
    // Task data is shown untranslated.
    ed.TranslateText = false;
  };
  labelled(laUserAccount, L"User account:", edUserAccount, kLeftColumn96, 20, kLeftWidth96);
  labelled(laComment, L"Description:", edComment, kLeftColumn96, 20 + kRowStep96, kLeftWidth96);
  labelled(laCreator, L"Creator:", edCreator, kLeftColumn96, 20 + 2 * kRowStep96, kLeftWidth96);
  // edStatus receives the definition's date in ShowTaskDetails, matching the "Created:" caption.
  labelled(laStatus, L"Created:", edStatus, kLeftColumn96, 20 + 3 * kRowStep96, kLeftWidth96);
  labelled(laApplication, L"Application:", edApplication, kRightColumn96, 20, kRightWidth96);
  labelled(laParameters, L"Command line parameters:", edParameters, kRightColumn96, 20 + kRowStep96, kRightWidth96);
  labelled(laWorkDir, L"Start in (optional):", edWorkDir, kRightColumn96, 20 + 2 * kRowStep96, kRightWidth96);
  // 146 is the fourth row of the right column: 20 + 3 * 42.
  laSchedule.Create(*this, L"Time schedule:", {kRightColumn96, 146, kRightWidth96, kLabelHeight96}, gb);
  lbTriggers.Create(*this, {kRightColumn96, 161, kRightWidth96, 58}, gb);
  laEnabled.Create(*this, L"Enabled:", {kLeftColumn96, 197, 60, kLabelHeight96}, gb);
  tsStatus.Create(*this, L"Yes", {75, 194, 120, 20}, gb);
  tsStatus.OnClick = [this] { tsStatusClick(); };

  btbRun.Create(*this, L"Run task", {8, kButtonTop96, 100, kButtonHeight96});
  btbRun.OnClick = [this] { btbRunClick(); };
  btnDelete.Create(*this, L"Delete task", {114, kButtonTop96, 100, kButtonHeight96});
  btnDelete.OnClick = [this] { btnDeleteClick(); };
  btbEdit.Create(*this, L"Edit task", {452, kButtonTop96, 100, kButtonHeight96});
  // Closes with mrOk, which CloseQuery checks for a selection.
  btbEdit.ModalResult = mrOk;
  btbEdit.SetDefault(true);
  btbCancel.Create(*this, L"Close", {558, kButtonTop96, 100, kButtonHeight96});
  btbCancel.ModalResult = mrCancel;
  btbCancel.Cancel = true;

  // Set up here but enabled only in FormShow, so no poll runs before the dialog is shown.
  tmUpdate.SetInterval(kPollMs);
  tmUpdate.OnTimer = [this] { tmUpdateTimer(); };
}

void TSelectSchedTaskDialog::FormShow() { tmUpdate.SetEnabled(true); }
void TSelectSchedTaskDialog::FormClose() {
  tmUpdate.SetEnabled(false);
  HideResultHint();
}

// Over the result icon of a row whose last run failed: the system's text for its result.
void TSelectSchedTaskDialog::lvTasksMouseMove(int x, int y) {
  HWND lv = lvTasks.Handle();
  LVHITTESTINFO hit{};
  hit.pt = {x, y};
  // x and y are list client coordinates from WM_MOUSEMOVE.
  int row = ListView_HitTest(lv, &hit);
  RECT icon{};
  // The row indexes FRows directly because FillRows adds list items in FRows order after sorting,
  // so list row i is FRows[i].
  if (row < 0 || row >= static_cast<int>(FRows.size()) || IsTaskResultOk(FRows[static_cast<size_t>(row)].Result) ||
      !ListView_GetItemRect(lv, row, &icon, LVIR_ICON) || !PtInRect(&icon, hit.pt)) {
    HideResultHint();
    return;
  }
  // The hint already shows this row; nothing is sent again on each move.
  if (row == FHintRow || !FHint) return;
  FHintRow = row;
  FHintText = ResultHintText(FRows[static_cast<size_t>(row)].Result);
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = Handle();
  ti.uId = reinterpret_cast<UINT_PTR>(lv);
  ti.lpszText = FHintText.data();
  SendMessageW(FHint, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  // Anchored at the icon's right edge, halfway down, in screen coordinates as absolute tracking
  // needs.
  POINT at{icon.right, (icon.top + icon.bottom) / 2};
  ClientToScreen(lv, &at);
  SendMessageW(FHint, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(FHint, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
  // Asks for one WM_MOUSELEAVE so the hint goes when the pointer leaves the list; the request is
  // renewed each time a hint is shown.
  TRACKMOUSEEVENT leave{sizeof(leave), TME_LEAVE, lv, 0};
  TrackMouseEvent(&leave);
}

void TSelectSchedTaskDialog::HideResultHint() {
  // FHintRow -1 means no hint is showing, so there is nothing to hide.
  if (FHintRow < 0 || !FHint) return;
  FHintRow = -1;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = Handle();
  ti.uId = reinterpret_cast<UINT_PTR>(lvTasks.Handle());
  SendMessageW(FHint, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&ti));
}

bool TSelectSchedTaskDialog::CloseQuery() {
  // Edit (mrOk) with no selection asks the question; answering yes keeps the dialog open.
  if (ModalResult == mrOk && lvTasks.ItemIndex() < 0)
    return !ConfirmDialog(_(L"No task selected - rectify?"));
  return true;
}

bool TSelectSchedTaskDialog::FormHelp() {
  ShowHelp(L"hv-sched.html#tasks");
  return true;
}

// For a detail edit: its hint, which SetDetailText fills only when the text was shortened, else
// its label's caption; other controls give their own hint.
std::wstring TSelectSchedTaskDialog::ControlHelpText(TControl& control) {
  struct TPair {
    TEdit* Edit;
    TLabel* Label;
  };
  for (TPair p : {TPair{&edUserAccount, &laUserAccount}, TPair{&edComment, &laComment}, TPair{&edCreator, &laCreator},
                  TPair{&edStatus, &laStatus}, TPair{&edApplication, &laApplication},
                  TPair{&edParameters, &laParameters}, TPair{&edWorkDir, &laWorkDir}})
    if (&control == p.Edit) return p.Edit->Hint.empty() ? p.Label->Text() : p.Edit->Hint;
  return control.Hint;
}

int TSelectSchedTaskDialog::SelectedTask() const {
  int row = lvTasks.ItemIndex();
  // Item data holds the task's folder index, so this returns an index into Folder(), not a list
  // row; -1 without a selection.
  return row < 0 ? -1 : static_cast<int>(lvTasks.ItemData(row));
}

// With reload the folder is read again and the selection dropped, so the first row is chosen;
// without it the same folder index stays selected when it is still listed. Returns the number of
// listed rows.
int TSelectSchedTaskDialog::LoadTaskList(bool reload) {
  int selected = SelectedTask();
  if (reload) {
    Folder().Refresh();
    selected = -1;
  }
  FRows.clear();
  // Sized to the whole folder, filtered-out tasks included, so the timer compares every task; a
  // task that throws keeps tsUnknown.
  LastStatus.assign(static_cast<size_t>(Folder().TaskCount()), TWinTaskStatus::tsUnknown);
  for (int i = 0; i < Folder().TaskCount(); ++i) {
    TWinRegisteredTask& t = Folder().Tasks(i);
    try {
      // The status is stored before the filter test so unlisted tasks are watched too.
      LastStatus[static_cast<size_t>(i)] = t.Status();
      if (t.IndexOfApp(FFilter) < 0) continue;
      TRow r;
      r.Name = t.TaskName();
      r.Index = i;
      r.Status = t.StatusAsString();
      r.Result = t.LastResult();
      r.LastRunTime = t.LastRunTime();
      r.LastRun = t.LastRunTimeAsString();
      if (r.LastRun.empty()) r.LastRun = _(L"Not yet run");
      r.NextRunTime = t.NextRunTime();
      r.NextRun = t.NextRunTimeAsString();
      // Without a next run time, only the first trigger decides whether "on wake up" or "on logon"
      // is shown.
      if (r.NextRun.empty() && t.Definition().TriggerCount() > 0) {
        TWinTaskTriggerType first = t.Definition().Trigger(0).TriggerType();
        if (first == TWinTaskTriggerType::ttEvent) r.NextRun = _(L"on wake up");
        if (first == TWinTaskTriggerType::ttLogon) r.NextRun = _(L"on logon");
      }
      FRows.push_back(std::move(r));
    } catch (const EOleSysError&) {
      // gone meanwhile (deleted outside): not listed
    }
  }
  FillRows();
  // Falls back to row 0 when the previous task is no longer listed.
  int row = 0;
  for (int i = 0; i < lvTasks.Count(); ++i)
    if (lvTasks.ItemData(i) == selected) row = i;
  if (lvTasks.Count() > 0) lvTasks.SetItemIndex(row);
  return lvTasks.Count();
}

void TSelectSchedTaskDialog::FillRows() {
  // A stable sort keeps the previous order among equal rows.
  std::stable_sort(FRows.begin(), FRows.end(), [this](const TRow& a, const TRow& b) {
    int c = 0;
    switch (FSortColumn) {
      case 1: c = CompareText(a.Status, b.Status); break;
      case 2: c = a.LastRunTime < b.LastRunTime ? -1 : a.LastRunTime > b.LastRunTime ? 1 : 0; break;
      case 3: c = a.NextRunTime < b.NextRunTime ? -1 : a.NextRunTime > b.NextRunTime ? 1 : 0; break;
      default: c = CompareText(a.Name, b.Name);
    }
    // Equal rows give false in both directions, so the descending order stays a strict weak
    // ordering.
    return FDescending ? c > 0 : c < 0;
  });
  // Redrawing is off while the list is refilled and is turned back on with an invalidate at the
  // end.
  SendMessageW(lvTasks.Handle(), WM_SETREDRAW, FALSE, 0);
  lvTasks.Clear();
  for (const TRow& r : FRows) {
    int row = lvTasks.AddItem(r.Name, r.Index, IsTaskResultOk(r.Result) ? 0 : 1);
    lvTasks.SetItemText(row, 1, r.Status);
    lvTasks.SetItemText(row, 2, r.LastRun);
    lvTasks.SetItemText(row, 3, r.NextRun);
  }
  lvTasks.FitColumns(0);  // the name takes what is left over
  // sort arrow on the sort column
  HWND header = ListView_GetHeader(lvTasks.Handle());
  for (int i = 0; i < lvTasks.ColumnCount(); ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    Header_GetItem(header, i, &item);
    // Every column loses its arrow and only the sort column gets one back.
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == FSortColumn) item.fmt |= FDescending ? HDF_SORTDOWN : HDF_SORTUP;
    Header_SetItem(header, i, &item);
  }
  SendMessageW(lvTasks.Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(lvTasks.Handle(), nullptr, TRUE);
}

void TSelectSchedTaskDialog::lvTasksColumnClick(int column) {
  // Clicking the sort column again flips the direction; a new column starts ascending only for the
  // name.
  if (column == FSortColumn)
    FDescending = !FDescending;
  else {
    FSortColumn = column;
    FDescending = column != 0;  // times newest first
  }
  // The selection is kept by folder index across the refill.
  int selected = SelectedTask();
  FillRows();
  for (int i = 0; i < lvTasks.Count(); ++i)
    if (lvTasks.ItemData(i) == selected) lvTasks.SetItemIndex(i);
}

void TSelectSchedTaskDialog::SetDetailText(TEdit& edit, const std::wstring& text) {
  // shortened like a path to the edit's width; the hint then holds the whole text
  std::wstring shown = text;
  RECT r = edit.BoundsRect();
  // Eight scaled pixels less than the edit's width are left for the text.
  int width = r.right - r.left - Scale(8);
  if (width > 0 && !text.empty()) {
    TWindowDCHandle dc(edit.Handle());
    TSelectObject font(dc.Get(), Font());
    std::wstring buf = text;
    // PathCompactPathW works in place in a buffer of at least MAX_PATH characters, so the copy is
    // padded with NULs to the larger of its length and MAX_PATH, plus one.
    buf.resize(std::max<size_t>(buf.size(), MAX_PATH) + 1, L'\0');
    // On success the shortened text runs up to its first NUL.
    if (PathCompactPathW(dc.Get(), buf.data(), static_cast<UINT>(width))) shown = buf.c_str();
  }
  edit.SetText(shown);
  // The hint holds the full text only when it was shortened; ControlHelpText falls back to the
  // label otherwise.
  edit.Hint = shown.size() < text.size() ? text : std::wstring();
}

void TSelectSchedTaskDialog::ShowTaskDetails() {
  int index = SelectedTask();
  // The index is checked against the folder because the folder may have been read again meanwhile.
  if (index < 0 || index >= Folder().TaskCount()) return;
  TWinRegisteredTask& t = Folder().Tasks(index);
  try {
    TWinTask& d = t.Definition();
    gbDetails.SetText(_(L"Properties of task: ") + t.TaskName());
    SetDetailText(edUserAccount, d.UserId());
    SetDetailText(edComment, d.Description());
    SetDetailText(edStatus, d.DateAsString());
    SetDetailText(edCreator, d.Author());
    // The application fields are set only when the definition has an action matching the filter.
    if (d.IndexOfApp(FFilter) >= 0) {
      TWinTaskAction& a = d.Action(d.SelectedAction);
      SetDetailText(edApplication, a.ApplicationPath());
      SetDetailText(edParameters, a.Arguments());
      SetDetailText(edWorkDir, a.WorkingDirectory());
    }
    TWinTaskStatus status = t.Status();
    UpdateStatusSwitch(status);
    UpdateRunButton(status);
    lbTriggers.Clear();
    int widest = 0;
    {
      TWindowDCHandle dc(lbTriggers.Handle());
      TSelectObject font(dc.Get(), Font());
      for (int i = 0; i < d.TriggerCount(); ++i) {
        std::wstring line = std::to_wstring(i + 1) + L": " + d.Trigger(i).TriggerString();
        lbTriggers.Add(line);
        SIZE sz{};
        GetTextExtentPoint32W(dc.Get(), line.c_str(), static_cast<int>(line.size()), &sz);
        // The widest trigger line plus 6 scaled pixels decides the list box's horizontal scroll
        // width.
        widest = std::max<int>(widest, sz.cx + Scale(6));
      }
    }
    RECT r = lbTriggers.BoundsRect();
    // A width of 0 when every line fits.
    lbTriggers.SetScrollWidth(widest > r.right - r.left ? widest : 0);
  } catch (const EOleSysError&) {
    // The task vanished: the folder is read again.
    LoadTaskList(true);
  }
}

void TSelectSchedTaskDialog::UpdateStatusSwitch(TWinTaskStatus status) {
  // The switch can be used only for ready or disabled tasks; it shows on for every status but
  // disabled.
  tsStatus.SetEnabled(status == TWinTaskStatus::tsReady || status == TWinTaskStatus::tsDisabled);
  bool on = status != TWinTaskStatus::tsDisabled;
  tsStatus.SetChecked(on);
  tsStatus.SetText(on ? _(L"Yes") : _(L"No"));
}

void TSelectSchedTaskDialog::UpdateRunButton(TWinTaskStatus status) {
  // A disabled task cannot be run; a running task shows Stop instead of Run, and the hint follows
  // the caption.
  btbRun.SetEnabled(status != TWinTaskStatus::tsDisabled);
  bool running = status == TWinTaskStatus::tsRunning;
  btbRun.SetText(running ? _(L"Stop task") : _(L"Run task"));
  btbRun.Hint = btbRun.Text();
}

void TSelectSchedTaskDialog::tmUpdateTimer() {
  try {
    // A changed task count reloads the list keeping the selection, without refreshing the details.
    if (Folder().TaskCount() != static_cast<int>(LastStatus.size())) {
      LoadTaskList(false);
      return;
    }
    for (int i = 0; i < Folder().TaskCount(); ++i)
      if (Folder().Tasks(i).Status() != LastStatus[static_cast<size_t>(i)]) {
        LoadTaskList(false);
        ShowTaskDetails();
        return;
      }
  } catch (const EOleSysError&) {
    // a task was deleted outside the program: read the folder again
    LoadTaskList(true);
    ShowTaskDetails();
    // Nothing left to list: the dialog closes with mrChanged.
    if (lvTasks.Count() == 0) {
      Changed = true;
      ModalResult = mrChanged;
    }
  }
}

void TSelectSchedTaskDialog::tsStatusClick() {
  int index = SelectedTask();
  if (index < 0) return;
  try {
    TWinRegisteredTask& t = Folder().Tasks(index);
    // The switch has already flipped in HandleCommand, so Checked() is the state wanted.
    t.SetEnabled(tsStatus.Checked());
    LoadTaskList(false);
    // The status is read again by the same folder index after the reload.
    TWinTaskStatus status = Folder().Tasks(index).Status();
    UpdateStatusSwitch(status);
    UpdateRunButton(status);
  } catch (const EOleSysError& e) {
    ErrorDialog(e.Message());
    LoadTaskList(true);
  }
}

void TSelectSchedTaskDialog::btbRunClick() {
  int index = SelectedTask();
  if (index < 0) return;
  TWinRegisteredTask& t = Folder().Tasks(index);
  std::wstring name = t.TaskName();
  try {
    TWinTaskStatus status = t.Status();
    // Only a ready task can be started and only a running one stopped; other statuses just
    // refresh.
    if (status == TWinTaskStatus::tsReady) {
      if (ConfirmDialog(_(L"Run selected task?"))) {
        try {
          t.Run();
        } catch (const EOleSysError& e) {
          ErrorDialogAt(GetCursorPosition(), _(L"Could not start task: ") + name + L"\r\n" + e.Message(),
                        TDefaultMonitor::dmActiveForm);
        }
      }
    } else if (status == TWinTaskStatus::tsRunning) {
      if (ConfirmDialog(_(L"Stop selected task?"))) {
        try {
          // Errors from Stop are not reported; the refresh below shows whatever status results.
          t.Stop();
        } catch (const EOleSysError&) {
        }
      }
    }
    LoadTaskList(false);
    UpdateRunButton(Folder().Tasks(index).Status());
  } catch (const EOleSysError&) {
    LoadTaskList(true);
  }
  ShowTaskDetails();
}

void TSelectSchedTaskDialog::btnDeleteClick() {
  int index = SelectedTask();
  if (index < 0 || !ConfirmDialog(_(L"Delete selected task?"))) return;
  // The name is taken before deleting, since deletion goes by name.
  std::wstring name = Folder().Tasks(index).TaskName();
  if (Folder().DeleteTask(name)) {
    Changed = true;
    // The reload drops the selection, so the first remaining row is selected and shown.
    if (LoadTaskList(true) > 0) {
      lvTasks.SetItemIndex(0);
      ShowTaskDetails();
    } else {
      // The last listed task went, so the dialog closes with mrChanged.
      ModalResult = mrChanged;
    }
  } else {
    ErrorDialog(Folder().ErrorMessage());
  }
}

TTaskPick TSelectSchedTaskDialog::Execute(std::wstring_view title, TWinTaskScheduler& scheduler,
                                          std::wstring_view filter, int& taskIndex, int& trgIndex) {
  SetCaption(_(L"Select Scheduled Task") + L" (" + std::wstring(title) + L")");
  FWinTask = &scheduler;
  FFilter = filter;
  Changed = false;
  // Without a folder or a matching task the dialog is never shown.
  if (!scheduler.TaskFolder() || LoadTaskList(true) == 0) return TTaskPick::tpNoTasks;
  lvTasks.SetItemIndex(0);
  ShowTaskDetails();
  const int result = ShowModal();
  // Polling stops as soon as the modal loop ends.
  tmUpdate.SetEnabled(false);
  taskIndex = SelectedTask();
  // Only on OK: -1 when the task has no triggers, else the selected trigger, or 0 when none is
  // selected.
  if (result == mrOk) trgIndex = lbTriggers.Count() == 0 ? -1 : std::max(0, lbTriggers.ItemIndex());
  // A deletion or no selection reports tpChanged ahead of a pick or cancel.
  if (taskIndex < 0 || Changed) return TTaskPick::tpChanged;
  return result == mrOk ? TTaskPick::tpPicked : TTaskPick::tpCancelled;
}

TTaskPick SelectScheduledTask(std::wstring_view title, TWinTaskScheduler& scheduler, std::wstring_view filter,
                              int& taskIndex, int& trgIndex) {
  // The dialog is owned by the application's owner window and lives for this one call.
  TSelectSchedTaskDialog dialog;
  dialog.Create(Application().OwnerWindow());
  return dialog.Execute(title, scheduler, filter, taskIndex, trgIndex);
}

}  // namespace hv
