// Every main form and dialog of the three programs walked by the keyboard: Tab and Shift+Tab, pressed
// through the system's input queue, reach every control that can take the focus in reading order (each
// column top to bottom, the left one first) and come back round, no control keeps the focus, and the
// focused control lies wholly within the client area. A window that
// scrolls is walked as small as it goes too, where its bar's arrows step through it showing every
// control whole at some step.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/app/InitProg.h"
#include "base/app/ShowMessageDlg.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/ErrorActionDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/InputString.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "hvstarter/AppDlg.h"
#include "hvstarter/MailDlg.h"
#include "hvstarter/StarterMain.h"
#include "hvwatchdog/DirectMain.h"
#include "hvwatchdog/InfoDlg.h"
#include "hvwatchdog/SelectListItemDlg.h"
#include "hvwatchdog/ShowFilter.h"
#include "hvwatchdog/ShowHint.h"
#include "hvwatchdog/WdStart.h"
#include "qlbackup/QlMain.h"
#include "qlbackup/SelectFromListDlg.h"
#include "qlbackup/SelectProfileDlg.h"
#include "qlbackup/ShowFilesDlg.h"
#include "suite/gui/SuiteRows.h"
#include "support/DialogTest.h"
#include "support/GuiLook.h"
#include "support/TestSupport.h"
#include "unattended/AdvancedScheduleDlg.h"
#include "unattended/BuMailDlg.h"
#include "unattended/DesktopIconDlg.h"
#include "unattended/MailTestDlg.h"
#include "unattended/SelSchedTaskDlg.h"
#include "unattended/ShortcutDlg.h"
#include "unattended/StatWind.h"
#include "unattended/TaskSchedDlg.h"
#include "winui/TestHooks.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {
namespace {

using hvtest::TempDir;
using suitetest::LookName;
using suitetest::ThunderbirdProfile;
using suitetest::WatchdogSettings;

void Settle(DWORD ms = 200) {
  const DWORD start = GetTickCount();
  do {
    Application().ProcessMessages();
    Sleep(10);
  } while (GetTickCount() - start < ms);
}

// Tab, with Shift when back, through the system's input queue.
void PressTab(bool back) { hvtest::PressKey(VK_TAB, back ? VK_SHIFT : 0); }

bool IsClass(HWND w, const wchar_t* cls) {
  wchar_t name[64] = L"";
  return GetClassNameW(w, name, 64) && lstrcmpiW(name, cls) == 0;
}

// Windows of the form that can take the focus: visible and enabled tab stops (those within visible and
// enabled containers).
std::vector<HWND> Focusable(HWND form) {
  std::vector<HWND> all, out;
  EnumChildWindows(
      form, [](HWND w, LPARAM p) { reinterpret_cast<std::vector<HWND>*>(p)->push_back(w); return TRUE; },
      reinterpret_cast<LPARAM>(&all));
  for (HWND w : all) {
    if (!(GetWindowLongW(w, GWL_STYLE) & WS_TABSTOP)) continue;
    bool shows = true;
    for (HWND p = w; p && p != form && shows; p = GetParent(p))
      shows = (GetWindowLongW(p, GWL_STYLE) & WS_VISIBLE) && IsWindowEnabled(p);
    if (shows) out.push_back(w);
  }
  return out;
}

bool IsRadio(HWND w) {
  const LONG type = GetWindowLongW(w, GWL_STYLE) & BS_TYPEMASK;
  return IsClass(w, L"Button") && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON);
}

// The tab stop that has the focus or holds the window that has it (the focus itself otherwise).
HWND FocusedStop(HWND form, const std::vector<HWND>& stops) {
  const HWND f = GetFocus();
  for (HWND w = f; w && w != form; w = GetParent(w))
    if (std::find(stops.begin(), stops.end(), w) != stops.end()) return w;
  return f;
}

// What the focused window shows of itself in the form's client area: the row of a tab control's tabs.
RECT FocusedPart(HWND w, HWND form) {
  RECT r{};
  if (IsClass(w, WC_TABCONTROLW)) {
    RECT item{};
    for (int i = 0; i < static_cast<int>(SendMessageW(w, TCM_GETITEMCOUNT, 0, 0)); ++i)
      if (SendMessageW(w, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item)))
        UnionRect(&r, &r, &item);
    MapWindowPoints(w, form, reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  GetWindowRect(w, &r);
  MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

std::wstring WindowText(HWND w) {
  std::wstring s(static_cast<size_t>(GetWindowTextLengthW(w)) + 1, L'\0');
  s.resize(static_cast<size_t>(GetWindowTextW(w, s.data(), static_cast<int>(s.size()))));
  return s;
}

std::string Label(HWND w) {
  wchar_t cls[40] = L"", text[40] = L"";
  GetClassNameW(w, cls, 40);
  GetWindowTextW(w, text, 40);
  std::wstring t = text;
  std::replace_if(t.begin(), t.end(), [](wchar_t c) { return c < L' '; }, L' ');
  return WideToUtf8(std::wstring(cls) + L" \"" + t.substr(0, 24) + L"\"");
}

std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

// Tab (or Shift+Tab) from the focused stop until the focus is back: each press moves it, and every
// stop it reaches lies wholly within the client area. Returns the stops reached.
std::vector<HWND> WalkRound(HWND form, const std::vector<HWND>& stops, bool back, const std::string& where) {
  const std::string keys = back ? "Shift+Tab" : "Tab";
  const HWND start = FocusedStop(form, stops);
  std::vector<HWND> reached;
  HWND at = start;
  for (size_t i = 0; i < stops.size() + 2; ++i) {
    PressTab(back);
    // The focus moves while the key is handled; a second of no move is a key kept.
    HWND now = at;
    for (int k = 0; k < 200 && now == at; ++k) {
      Application().ProcessMessages();
      Sleep(5);
      now = FocusedStop(form, stops);
    }
    Application().ProcessMessages();
    now = FocusedStop(form, stops);
    if (now == at) {
      ADD_FAILURE() << where << ": " << keys << " leaves the focus on " << Label(at) << " (press " << i + 1 << ")";
      return reached;
    }
    if (!now || !IsChild(form, now)) {
      ADD_FAILURE() << where << ": " << keys << " from " << Label(at) << " takes the focus out of the window";
      return reached;
    }
    RECT client{};
    GetClientRect(form, &client);
    const RECT r = FocusedPart(now, form);
    // Along an axis where the control is larger than the client area (wider than the screen) it starts at its edge.
    auto shown = [](LONG from, LONG to, LONG extent) { return to - from > extent ? from == 0 : from >= 0 && to <= extent; };
    EXPECT_TRUE(shown(r.left, r.right, client.right) && shown(r.top, r.bottom, client.bottom))
        << where << ": " << keys << " focuses " << Label(now) << " at " << Describe(r) << ", not wholly within the client area "
        << client.right << "x" << client.bottom;
    at = now;
    if (now == start) return reached;
    reached.push_back(now);
  }
  ADD_FAILURE() << where << ": " << keys << " did not come back to " << Label(start) << " after " << stops.size() + 2
                << " presses";
  return reached;
}

// The whole walk of a shown form: round by Tab, then by Shift+Tab the same stops in the other order.
void ExpectKeyboardWalk(TForm& f, const std::string& where) {
  const HWND form = f.Handle();
  SetForegroundWindow(form);
  Settle(50);
  const std::vector<HWND> stops = Focusable(form);
  // With one stop or none (a hint, the start screen, a pop-up list) Tab has nowhere to go.
  if (stops.size() < 2) return;
  if (!IsChild(form, GetFocus())) ::SetFocus(stops.front());
  Settle(50);
  const HWND start = FocusedStop(form, stops);
  // Tab hands the focus on; it types nothing into a multi-line edit.
  std::vector<std::pair<HWND, std::wstring>> texts;
  for (HWND s : stops)
    if (IsClass(s, L"Edit") && (GetWindowLongW(s, GWL_STYLE) & ES_MULTILINE)) texts.push_back({s, WindowText(s)});
  const std::vector<HWND> ahead = WalkRound(form, stops, false, where);
  // Every stop is reached (of those the walk left focusable: a focused control may enable or disable
  // others); of radio buttons one of each group (Tab goes to the checked one).
  for (HWND s : Focusable(form)) {
    if (s == start || std::find(ahead.begin(), ahead.end(), s) != ahead.end()) continue;
    if (IsRadio(s) && std::any_of(ahead.begin(), ahead.end(), [&](HWND r) { return IsRadio(r) && GetParent(r) == GetParent(s); }))
      continue;
    ADD_FAILURE() << where << ": Tab never reaches " << Label(s);
  }
  if (FocusedStop(form, stops) != start) return;
  // In the order a reader takes: each column top to bottom, the left one first.
  std::vector<HWND> walk{start};
  walk.insert(walk.end(), ahead.begin(), ahead.end());
  hvtest::ExpectWalkInReadingOrder(form, walk, where);
  std::vector<HWND> behind = WalkRound(form, stops, true, where);
  std::reverse(behind.begin(), behind.end());
  EXPECT_TRUE(behind == ahead) << where << ": Shift+Tab reaches " << behind.size() << " stops, Tab " << ahead.size()
                               << ", or in another order";
  for (const auto& [edit, text] : texts)
    EXPECT_TRUE(WindowText(edit) == text) << where << ": the walk changed the text of " << Label(edit);
}

// Stepped by its bar's arrows from one end to the other, the window shows every control that fits its
// client area whole at some step (at the far end, the control that lies there).
void ExpectArrowStepsShowWhole(TForm& f, const std::string& where) {
  const HWND form = f.Handle();
  for (const bool vert : {false, true}) {
    const UINT msg = vert ? WM_VSCROLL : WM_HSCROLL;
    const int bar = vert ? SB_VERT : SB_HORZ;
    SendMessageW(form, msg, SB_TOP, 0);
    std::vector<HWND> whole;
    std::vector<std::pair<HWND, RECT>> fitting;
    RECT client{};
    GetClientRect(form, &client);
    const LONG extent = vert ? client.bottom : client.right;
    for (int step = 0; step < 500; ++step) {
      Application().ProcessMessages();
      for (TControl* c : f.Controls()) {
        const HWND w = c->Handle();
        if (!w || !IsWindowVisible(w) || (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_CONTROLPARENT)) continue;
        const RECT r = FocusedPart(w, form);
        const LONG from = vert ? r.top : r.left, to = vert ? r.bottom : r.right;
        if (to <= from || to - from > extent) continue;
        if (step == 0) fitting.push_back({w, r});
        if (from >= 0 && to <= extent && std::find(whole.begin(), whole.end(), w) == whole.end()) whole.push_back(w);
      }
      const int pos = GetScrollPos(form, bar);
      SendMessageW(form, msg, SB_LINEDOWN, 0);
      if (GetScrollPos(form, bar) == pos) break;
    }
    for (const auto& [w, r] : fitting)
      if (std::find(whole.begin(), whole.end(), w) == whole.end())
        ADD_FAILURE() << where << ": no step of the " << (vert ? "vertical" : "horizontal")
                      << " bar's arrows shows " << Label(w) << " whole (unscrolled at " << Describe(r)
                      << ") in the client area " << client.right << "x" << client.bottom;
    SendMessageW(form, msg, SB_TOP, 0);
  }
}

struct TRow {
  const char* Name;
  const wchar_t* Domain;
  std::function<std::shared_ptr<void>(const TempDir&)> Fixture;
  // Makes the window and shows it (a modal one runs until the walk closes it); what it returns lives
  // until the walk is done.
  std::function<std::shared_ptr<void>(const TempDir&)> Open;
  bool MessageBox = false;  // the row's window is the message box
};

// A form made, shown modeless at the look's dpi, kept for the walk.
template <class F>
std::shared_ptr<void> Shown(std::function<void(F&)> fill = {}) {
  auto f = std::make_shared<F>();
  f->Create();
  if (fill) fill(*f);
  f->TForm::Show();
  return f;
}

constexpr TPoint kAt{100, 100};

const TRow kRows[] = {
    // QlBackup
    {"QlBackup main window", L"QlBackup", ThunderbirdProfile, [](const TempDir&) { return Shown<qlbackup::TMainForm>(); }},
    {"QlBackup files view", L"QlBackup", nullptr,
     [](const TempDir& tmp) {
       return Shown<qlbackup::TShowFilesDialog>([&](qlbackup::TShowFilesDialog& f) {
         const std::wstring dir = tmp / L"files";
         CreateDirectoryW(dir.c_str(), nullptr);
         CreateDirectoryW((dir + L"\\sub").c_str(), nullptr);
         hvtest::WriteBytes(dir + L"\\a.txt", "a");
         f.RootName = dir + L"\\";
         f.lvFiles.FillPath(f.RootName);
         f.laDir.SetText(f.RootName);
       });
     }},
    {"QlBackup log viewer", L"QlBackup", nullptr,
     [](const TempDir& tmp) -> std::shared_ptr<void> {
       hvtest::WriteBytes(tmp / L"ql.log", "Harvane - section 1\r\n  copied a\r\n  *** error\r\n");
       return Shown<TShowTextDialog>([&](TShowTextDialog& f) {
         f.Execute({.Title = L"QlBackup", .FileName = tmp / L"ql.log", .Pos = kNoViewSettings, .DlgType = TShowDlgType::stShow});
       });
     }},
    {"QlBackup list selection", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       qlbackup::TSelectFromListDialog d(true);
       d.Create();
       TStringList list{L"Inbox", L"Sent", L"Drafts"};
       std::wstring text;
       d.Execute(kAt, L"Select", L"Folders", L"", qlbackup::slPrompt | qlbackup::slEdit | qlbackup::slMove | qlbackup::slMulti, 1,
                 TTextChange::tcNone, L"", list, text, true);
       return nullptr;
     }},
    {"QlBackup profile selection", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       TProfileList list;
       list.AddProfile(L"default", L"p1", L"C:\\p1", true, true);
       list.AddProfile(L"work", L"p2", L"C:\\p2", true, false);
       std::wstring profile;
       SelectProfileDialog(kAt, list, profile);
       return nullptr;
     }},
    // HvStarter
    {"HvStarter main window", L"HvStarter", nullptr,
     [](const TempDir& tmp) -> std::shared_ptr<void> {
       auto f = std::make_shared<hvstarter::TMainForm>(std::vector<std::wstring>{L"/ini:" + tmp.Path() + L"\\"});
       f->Create();
       f->Show();
       return f;
     }},
    {"HvStarter program dialog", L"HvStarter", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       hvstarter::TAppDialog d;
       d.Create();
       std::wstring account = L"backup", password, program = L"C:\\x.exe";
       d.Execute(account, password, program);
       return nullptr;
     }},
    {"HvStarter mail dialog", L"HvStarter", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       hvstarter::TMailDialog d;
       d.Create();
       TMailData data;
       d.Execute(L"Send a mail", true, data);
       return nullptr;
     }},
    // HvWatchdog
    {"HvWatchdog main window", L"HvWatchdog", WatchdogSettings, [](const TempDir&) { return Shown<TfrmHvWatchdog>(); }},
    {"HvWatchdog filter view", L"HvWatchdog", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       ShowFilterDialog(TMonFilter{});
       return nullptr;
     }},
    {"HvWatchdog status pop-up", L"HvWatchdog", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       ShowInfoDialog(L"HvWatchdog", L"Monitoring", L"Start", kAt, false, true, true,
                      [](std::vector<std::wstring>& l) { l = {L"C:\\a.txt"}; });
       return nullptr;
     }},
    {"HvWatchdog directory choice", L"HvWatchdog", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       SelectListItem(kAt, L"Directory", L"Select", {L"C:\\one", L"C:\\two"});
       return nullptr;
     }},
    {"HvWatchdog hint", L"HvWatchdog", nullptr,
     [](const TempDir&) { return Shown<TfrmShowHint>(); }},
    {"HvWatchdog start screen", L"HvWatchdog", nullptr, [](const TempDir&) { return Shown<TStartScreen>(); }},
    // dialogs
    {"group list editor", L"HvStarter", nullptr,
     [](const TempDir&) {
       return Shown<TEditHistListDialog>([](TEditHistListDialog& f) {
         for (const wchar_t* g : {L"Documents", L"Mail"}) f.lbxStringList.Add(g);
         f.ActiveControl = &f.lbxStringList;
       });
     }},
    {"memo dialog", L"HvStarter", nullptr,
     [](const TempDir&) {
       return Shown<TMemoDialog>([](TMemoDialog& f) {
         f.Memo.SetText(L"*.tmp\r\n*.bak");
         f.ActiveControl = &f.Memo;
       });
     }},
    {"character table", L"QlBackup", nullptr, [](const TempDir&) { return Shown<TCharTableDialog>(); }},
    {"directory selection", L"QlBackup", nullptr, [](const TempDir&) { return Shown<TShellDirDialog>(); }},
    {"selection dialog", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       TSelectDialog d;
       d.Create();
       d.Execute(kAt, L"Select", L"What now?", TMsgDlgType::mtConfirmation, false, {L"One", L"Two", L"Three"}, L"", 0, 0, L"");
       return nullptr;
     }},
    {"new password", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       std::wstring pwd;
       NewPassword(kAt, L"Password", pwd);
       return nullptr;
     }},
    {"password query", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       std::wstring pwd;
       QueryPassword(kAt, L"Password", L"Enter the password", pwd);
       return nullptr;
     }},
    {"string input", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       std::wstring text = L"abc";
       EditStringSimple(kAt, L"Name", L"Enter a name", text);
       return nullptr;
     }},
    {"text input", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       std::wstring text = L"abc";
       InputText(kAt, L"Text", L"Enter a text", true, text);
       return nullptr;
     }},
    {"placeholder selection", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       SelectPlaceholder(kAt, TPhType::ptPath, L"Backup");
       return nullptr;
     }},
    {"error actions", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       int mask = 1;
       SelectErrorActions(kAt, L"Backup", mask);
       return nullptr;
     }},
    {"list selection", L"QlBackup", nullptr,
     [](const TempDir&) {
       return Shown<TListSelectDialog>([](TListSelectDialog& f) {
         for (const wchar_t* s : {L"C:\\a.txt", L"C:\\b.txt"}) f.lbSelect.Add(s);
       });
     }},
    // unattended
    {"shortcut dialog", L"HvStarter", nullptr, [](const TempDir&) { return Shown<TShortcutDialog>(); }},
    {"task wizard", L"QlBackup", nullptr, [](const TempDir&) { return Shown<TTaskScheduleDialog>(); }},
    {"advanced schedule", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       TAdvancedSettings adv;
       ShowAdvancedSchedule(adv);
       return nullptr;
     }},
    {"desktop icon", L"QlBackup", nullptr, [](const TempDir&) { return Shown<TDesktopIconDialog>(); }},
    {"scheduled task selection", L"QlBackup", nullptr, [](const TempDir&) { return Shown<TSelectSchedTaskDialog>(); }},
    {"status window", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       StatusWindow().ShowStatus(kAt, L"Backup", L"Copying", true, 0);
       return nullptr;
     }},
    {"mail status", L"QlBackup", nullptr,
     [](const TempDir& tmp) -> std::shared_ptr<void> {
       hvtest::WriteBytes(tmp / L"mail.log", "220 ready\r\n250 ok\r\n");
       ShowMailStatus(L"Mail", tmp / L"mail.log", TMsgDlgType::mtInformation);
       return nullptr;
     }},
    {"mail settings", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       TMailData data;
       TMailMode mode{};
       ShowMailDialog(nullptr, L"Backup", data, mode);
       return nullptr;
     }},
    {"message box", L"QlBackup", nullptr,
     [](const TempDir&) -> std::shared_ptr<void> {
       MessageDialog(L"Something happened. Go on?", TMsgDialogType::mdtConfirm);
       return nullptr;
     },
     true},
};

class KeyboardWalkTest : public hvtest::DialogTest {
 protected:
  void RunRow(const TRow& row) {
    SCOPED_TRACE(row.Name);
    SetDefaultTextDomain(row.Domain);
    std::shared_ptr<void> env = row.Fixture ? row.Fixture(Tmp) : nullptr;
    bool walked = false;
    TTestHooks::OnFormShown = [&](TForm& f) {
      if (walked || (dynamic_cast<TShowMsgDialog*>(&f) != nullptr) != row.MessageBox) return;
      walked = true;
      Walk(row, f);
      if (f.Modal())
        f.ModalResult = mrCancel;
      else
        f.Hide();
    };
    std::shared_ptr<void> open = row.Open(Tmp);
    hvtest::PumpUntil([&] { return walked; });
    TTestHooks::OnFormShown = nullptr;
    EXPECT_TRUE(walked) << row.Name << " [" << LookName() << "] did not show";
    open.reset();
    Settle(50);
  }

  static void Walk(const TRow& row, TForm& f) {
    hvtest::ApplyTestDpi(f);
    Settle(50);
    const std::string where = std::string(row.Name) + " [" + LookName() + "]";
    ExpectKeyboardWalk(f, where + " as opened");
    // A window that scrolls and can change size, as small as it goes: the system keeps it to its least
    // track size.
    if (!f.Scrolls() || !(GetWindowLongW(f.Handle(), GWL_STYLE) & WS_THICKFRAME)) return;
    f.SetBounds(f.Left(), f.Top(), 1, 1);
    Settle(100);
    const SIZE cs = f.ClientSize();
    const std::string small = where + " as small as it goes (" + std::to_string(cs.cx) + "x" + std::to_string(cs.cy) + ")";
    ExpectKeyboardWalk(f, small);
    ExpectArrowStepsShowWhole(f, small);
  }

  TempDir Tmp;
};

TEST_F(KeyboardWalkTest, TabAndShiftTabWalkRoundEveryWindowAndShowTheFocusedControlWhole) {
  KeepMessages();  // a message box that is no row's window is answered
  for (const TRow& row : kRows) RunRow(row);
}

}  // namespace
}  // namespace hv
