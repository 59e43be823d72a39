/*
 * Builds and runs the wizard that creates or edits a Windows scheduled task starting this program.
 * The wizard has a settings page for the command line and a schedule page whose inner pages hold
 * each trigger kind and the account. Execute drives the flow: PreparePages resets state for the
 * request, PickTask and NewTask decide which definition FTask points at (a registered task or
 * FNewTask owned here), and FillPages copies that definition into the controls. After ShowModal,
 * WriteTaskSettings, WriteAction and WriteTrigger copy the controls back, and RegisterTask saves
 * the result. The date and time pickers of all trigger pages are kept equal under the FSyncing
 * guard, and AdvSet carries the advanced trigger settings from reading to writing.
 */
#include "unattended/TaskSchedDlg.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/app/HvUtils.h"
#include "base/app/ShowMessageDlg.h"
#include "base/os/FileUtils.h"
#include "base/os/WinApiUtils.h"
#include "base/settings/BuConsts.h"
#include "base/text/PathUtils.h"
#include "base/text/StringUtils.h"
#include "dialogs/ErrorActionDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "unattended/ShortcutDlg.h"
#include "winui/CommonDialogs.h"
#include "unattended/SelSchedTaskDlg.h"
#include "winui/Translate.h"
#include "winui/Unicode.h"

namespace hv {

// This is the event query a wake-up trigger gets until the user edits it, and btEventReset puts it
// back. It selects System log events of the Kernel-Power provider with the two listed event IDs.
const wchar_t* const kDefaultWakeQuery =
    L"<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name='Microsoft-Windows-"
    L"Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>";

namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 640, kClientHeight96 = 480;
// Each inner trigger page is kPageWidth96 by kPageHeight96 at 96 dpi. kRow96 is the height used
// for every edit, picker and up-down.
constexpr int kPageWidth96 = 422, kPageHeight96 = 390, kRow96 = 23;
// Maps rgCycle's six items to pcSteps pages. Logon (item 4) and wake-up (item 5) share the event
// page 4, and page 5, the account page, is reached only through Next.
constexpr int kItemToPage[] = {0, 1, 2, 3, 4, 4};
// The units are in the order SecondsToUnit and UnitToSeconds use: 0 hours, 1 minutes, 2 seconds.
// The texts are translated when they are added to a combo.
const wchar_t* const kUnits[] = {L"hour(s)", L"minute(s)", L"seconds(s)"};

std::wstring RunningProgram() {
  wchar_t buf[MAX_PATH * 2];
  // The returned length excludes the terminator, so the string ends with the path's last character
  // and holds no trailing zero.
  DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
  return std::wstring(buf, n);
}

// Only a path containing a blank is wrapped in quotes. The result is stored as the action's
// application path.
std::wstring QuoteBlank(const std::wstring& s) { return s.find(L' ') != std::wstring::npos ? L"\"" + s + L"\"" : s; }

// These are failures the wizard lets the caller retry with other account data. The test uses the
// low 16 bits, the code part of an HRESULT, which must be in 1326..1332 or equal 87. For example,
// 0x8007052E masks to 0x052E = 1326 and counts.
bool IsLogonOrParamError(uint32_t code) {
  uint32_t low = code & 0xFFFF;
  return (low >= 1326 && low <= 1332) || low == 87;
}

std::wstring FileNameOf(std::wstring_view path) {
  // Both separators are accepted. A path with neither is returned whole as the file name.
  size_t slash = path.find_last_of(L"\\/");
  return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::wstring DirOf(std::wstring_view path) {
  size_t slash = path.find_last_of(L"\\/");
  // The folder keeps its trailing separator, so the result can be passed straight to AddPath or
  // compared with another DirOf result. A bare file name gives an empty folder.
  return slash == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, slash + 1));
}

// A task XML file: UTF-16 with its byte-order mark, else UTF-8. Raises EExtFileStreamError.
std::wstring ReadXmlFile(const std::wstring& fileName) {
  std::string bytes = ReadFileBytes(fileName);
  // With a UTF-16LE byte-order mark, the rest of the bytes are reinterpreted as 2-byte wchar_t.
  // The integer division leaves out a final odd byte.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE)
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
  // A UTF-8 byte-order mark is removed so it does not become a leading U+FEFF in the XML text. A
  // file with neither mark is decoded as UTF-8 as it is.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  return Utf8ToWide(bytes);
}

// The value of a range edit, kept inside its range while the text is still being typed.
int RangeValue(TRangeEdit& e) { return static_cast<int>(std::clamp(e.Value(), e.MinValue(), e.MaxValue())); }

std::wstring BaseName(std::wstring_view path) {
  // Strips the folder and then the last extension. For example, "dir\job.v2.txt" gives "job.v2",
  // and a name without a dot is kept whole.
  std::wstring name(path.substr(path.find_last_of(L"\\/") == std::wstring_view::npos ? 0 : path.find_last_of(L"\\/") + 1));
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(0, dot);
}

}  // namespace

TTextPrompt& TaskNamePrompt() {
  // This is the replaceable prompt for a new task's name. While it is empty, AskTaskName uses
  // InputText.
  static TTextPrompt prompt;
  return prompt;
}

void SecondsToUnit(uint32_t s, int& value, int& unit) {
  // Chooses the largest unit that shows the value exactly, but values from 43200 s go to hours and
  // from 1800 s to minutes even when that truncates. For example, 7200 gives 2 hours, 1830 gives
  // 30 minutes (losing 30 s), and 90 stays 90 seconds.
  if (s % 3600 == 0 || s >= 43200) {
    unit = 0;
    value = static_cast<int>(s / 3600);
  } else if (s % 60 == 0 || s >= 1800) {
    unit = 1;
    value = static_cast<int>(s / 60);
  } else {
    unit = 2;
    value = static_cast<int>(s);
  }
}

uint32_t UnitToSeconds(int value, int unit) {
  static const uint32_t kFactor[] = {3600, 60, 1};
  // A unit outside 0..2 is treated as seconds. For example, value 2 with unit 0 gives 7200, and
  // value 5 with unit 7 gives 5.
  return static_cast<uint32_t>(value) * kFactor[unit < 0 || unit > 2 ? 2 : unit];
}

TTaskScheduleDialog::TTaskScheduleDialog() {
  TextDomain = L"Units";
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poMainFormCenter;
  KeyPreview = true;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
  // A new event trigger needs a subscription, so wut starts with the default wake query.
  wut = kDefaultWakeQuery;
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

void TTaskScheduleDialog::FormCreate() {
  SetCaption(L"Scheduled Task Wizard");
  // The frame and pcMain must exist before pages are added to it. ApplyTitleFont runs last because
  // it needs the title labels' window handles.
  CreateFrame();
  // Settings is pcMain page 0 and Schedule is page 1. btnNextClick, btnBackClick and PreparePages
  // switch pages by these indices.
  HWND settings = pcMain.AddPage(L"Settings").Handle();
  HWND schedule = pcMain.AddPage(L"Schedule").Handle();
  CreateSettingsPage(settings);
  CreateSchedulePage(schedule);
  ApplyTitleFont();
}

void TTaskScheduleDialog::CreateFrame() {
  laJobName.Create(*this, L"Name of scheduled task:", {10, 13, 150, 17});
  edJobName.Create(*this, L"", {165, 10, 465, kRow96}, nullptr, true);
  // The task's name is shown exactly as stored, not passed through translation.
  edJobName.TranslateText = false;
  btnBack.Create(*this, L"Back", {330, 442, 95, 30});
  btnBack.OnClick = [this] { btnBackClick(); };
  btnNext.Create(*this, L"Next", {430, 442, 95, 30});
  // Next is the default button, so Enter advances the wizard. Cancel ends the modal loop with
  // mrCancel and also answers Esc.
  btnNext.SetDefault(true);
  btnNext.OnClick = [this] { btnNextClick(); };
  btnCancel.Create(*this, L"Cancel", {535, 442, 95, 30});
  btnCancel.ModalResult = mrCancel;
  btnCancel.Cancel = true;

  // The tabs are hidden because only Next and Back switch between the two main pages.
  pcMain.Create(*this, {0, 42, kClientWidth96, kPageHeight96});
  pcMain.SetTabsVisible(false);
}

void TTaskScheduleDialog::CreateField(TLabel& la, const wchar_t* caption, TEdit& ed, HWND page, int y, int width,
                                      bool readOnly) {
  // The label's top is y, and its edit sits 18 pixels lower on the same page.
  la.Create(*this, caption, {10, y, 600, 17}, page);
  ed.Create(*this, L"", {10, y + 18, width, kRow96}, page, readOnly);
  ed.TranslateText = false;
}

void TTaskScheduleDialog::CreateSettingsPage(HWND p) {
  // The caption is left empty here because PreparePages sets it from the request's action.
  CreateField(laTasks, L"", edTasks, p, 6, 590);
  btnTask.Create(*this, L"...", {604, 24, 26, kRow96}, p);
  btnTask.TranslateText = false;
  btnTask.Hint = L"Add backup task";
  btnTask.OnClick = [this] { btnTaskClick(); };
  // This field is read-only; OptionsClick fills it with the options built from this page's
  // controls.
  CreateField(laOptions, L"Command line parameters:", edOptions, p, 54, 620, true);
  edOptions.Hint = L"Fixed parameters";
  CreateField(laUserOptions, L"User defined parameters", edUserOptions, p, 102, 620);
  edUserOptions.Hint = L"User defined parameters";
  edUserOptions.OnChange = [this] {};
  CreateField(laWorkDir, L"Start in (optional):", edWorkDir, p, 150, 590);
  btWorkDir.Create(*this, L"...", {604, 168, 26, kRow96}, p);
  btWorkDir.TranslateText = false;
  btWorkDir.Hint = L"Select backup directory";
  btWorkDir.OnClick = [this] { btWorkDirClick(); };
  laIniFile.Create(*this, L"Ini file:", {10, 203, 80, 17}, p);
  edIniFile.Create(*this, L"", {95, 200, 535, kRow96}, p);
  edIniFile.TranslateText = false;
  laPrompt.Create(*this, L"Status window", {10, 237, 110, 17}, p);
  cbxPrompt.Create(*this, TComboBoxStyle::csDropDownList, {125, 234, 200, 24}, p);
  cbxPrompt.SetItems({DGetText(TextDomain, L"Wait for prompt"), DGetText(TextDomain, L"Close automatically"), DGetText(TextDomain, L"Not visible"), DGetText(TextDomain, L"Wait only on errors"),
                      DGetText(TextDomain, L"Not visible except on errors")});
  cbxPrompt.OnChange = [this] {
    // Only items 1 and 3 close the status window after a wait, so only they enable the seconds
    // field. Every change also rebuilds the options line.
    bool wait = cbxPrompt.ItemIndex() == 1 || cbxPrompt.ItemIndex() == 3;
    for (TControl* c : std::initializer_list<TControl*>{&laWait, &reWait, &udWait, &laSeconds}) c->SetEnabled(wait);
    OptionsClick();
  };
  laWait.Create(*this, L"Close after:", {10, 269, 110, 17}, p);
  reWait.Create(*this, {125, 266, 45, kRow96}, p);
  // The wait is 1..99 seconds and starts at 3. RangeValue clamps it when it is read.
  reWait.SetMinValue(1);
  reWait.SetMaxValue(99);
  reWait.SetValue(3);
  reWait.OnChange = [this] { OptionsClick(); };
  udWait.Create(*this, {170, 266, 16, kRow96}, p);
  udWait.SetAssociate(&reWait);
  laSeconds.Create(*this, L"seconds", {195, 269, 100, 17}, p);
  cbHide.Create(*this, L"No splash screen", {10, 298, 300, 20}, p);
  cbHide.OnClick = [this] { OptionsClick(); };
  cbParallel.Create(*this, L"Parallel processing of tasks", {10, 322, 300, 20}, p);
  cbParallel.OnClick = [this] { OptionsClick(); };
  laLog.Create(*this, L"Log mode", {10, 353, 110, 17}, p);
  cbLog.Create(*this, TComboBoxStyle::csDropDownList, {125, 350, 200, 24}, p);
  cbLog.SetItems({DGetText(TextDomain, L"As in task"), DGetText(TextDomain, L"Short"), DGetText(TextDomain, L"Long"), DGetText(TextDomain, L"Verbose")});
  cbLog.OnChange = [this] { OptionsClick(); };
  // Item 0 is None. OptionsClick enables the error handling button only for a later item.
  rgEnd.Create(*this, L"Subsequent action", {340, 226, 290, 88}, p);
  rgEnd.SetColumns(2);
  rgEnd.SetItems({L"None", L"Standby", L"Hibernate", L"Logoff", L"Shutdown", L"Restart"});
  rgEnd.OnClick = [this] { OptionsClick(); };
  bbErrorAction.Create(*this, L"Error handling", {340, 318, 150, 26}, p);
  bbErrorAction.OnClick = [this] { bbErrorActionClick(); };
  laPriority.Create(*this, L"Process priority", {340, 353, 110, 17}, p);
  cbxPriority.Create(*this, TComboBoxStyle::csDropDownList, {455, 350, 175, 24}, p);
  cbxPriority.SetItems({DGetText(TextDomain, L"Normal"), DGetText(TextDomain, L"Low"), DGetText(TextDomain, L"High")});
  cbxPriority.Hint = L"Process priority for automatic backup";
  cbxPriority.OnChange = [this] { OptionsClick(); };
}

void TTaskScheduleDialog::CreateSchedulePage(HWND s) {
  rgCycle.Create(*this, L"Perform this task:", {6, 6, 208, 180}, s);
  rgCycle.SetItems({L"Daily", L"Weekly", L"Monthly", L"One time only", L"On logon", L"On waking up the computer"});
  // Choosing a trigger kind only switches the visible inner page. Nothing is written to the
  // trigger until the dialog is confirmed.
  rgCycle.OnClick = [this] { ShowTriggerPage(); };
  cbEnabled.Create(*this, L"Schedule enabled", {10, 196, 198, 20}, s);
  laTrigger.Create(*this, L"", {10, 224, 198, 17}, s);
  laTrigger.TranslateText = false;
  pcSteps.Create(*this, {216, 0, kPageWidth96, kPageHeight96}, s);
  pcSteps.SetTabsVisible(false);
  HWND pages[6];
  int n = 0;
  // The six pages are added in this order; rgCycle maps onto the first five through kItemToPage,
  // and page 5 holds the description and account.
  for (const wchar_t* caption : {L"Daily", L"Weekly", L"Monthly", L"One time only", L"On logon", L"User account"})
    pages[n++] = pcSteps.AddPage(caption).Handle();
  CreateDailyPage(pages[0]);
  CreateWeeklyPage(pages[1]);
  CreateMonthlyPage(pages[2]);
  CreateOneTimePage(pages[3]);
  CreateEventPage(pages[4]);
  CreateAccountPage(pages[5]);
}

void TTaskScheduleDialog::CreateStart(TLabel& la, TDateTimePicker& dp, TDateTimePicker& tp, HWND page) {
  la.Create(*this, L"Start:", {8, 39, 60, 17}, page);
  dp.Kind = TDateTimeKind::dtkDate;
  dp.Create(*this, {70, 36, 120, kRow96}, page);
  dp.SetFormat(PickerDateFormat);
  // Every start picker forwards its change to the matching picker on the other trigger pages, so
  // switching the trigger kind keeps the chosen start.
  dp.OnChange = [this, &dp] { SyncDates(dp); };
  tp.Kind = TDateTimeKind::dtkTime;
  tp.Create(*this, {196, 36, 80, kRow96}, page);
  tp.SetFormat(PickerTimeFormat);
  tp.OnChange = [this, &tp] { SyncTimes(tp); };
}

void TTaskScheduleDialog::CreateAdvanced(TButton& b, HWND page) {
  b.Create(*this, L"Advanced settings ...", {8, 346, 180, 28}, page);
  // All pages edit the one AdvSet, so advanced settings carry over when the trigger kind changes.
  b.OnClick = [this] { ShowAdvancedSchedule(AdvSet); };
}

void TTaskScheduleDialog::CreateNumber(TRangeEdit& ed, TNumUpDown& ud, HWND page, int x, int y, int min, int max,
                                       int value) {
  ed.Create(*this, {x, y, 45, kRow96}, page);
  ed.SetMinValue(min);
  ed.SetMaxValue(max);
  ed.SetValue(value);
  ud.Create(*this, {x + 45, y, 16, kRow96}, page);
  ud.SetAssociate(&ed);
}

void TTaskScheduleDialog::CreateDelay(TCheckBox& cb, const wchar_t* caption, TRangeEdit& ed, TNumUpDown& ud,
                                      TComboBox& unit, HWND page, int y) {
  cb.Create(*this, caption, {8, y, 400, 20}, page);
  // A delay starts at 30 in a range of 1..3599 with seconds preselected. UnitCloseUp and ShowDelay
  // change the maximum to suit the unit.
  CreateNumber(ed, ud, page, 24, y + 26, 1, 3599, 30);
  unit.Create(*this, TComboBoxStyle::csDropDownList, {94, y + 26, 120, 24}, page);
  for (auto u : kUnits) unit.Add(_(u));
  unit.SetItemIndex(2);
  // Changing the unit resets the value to that unit's default instead of converting it.
  unit.OnChange = [this, &unit, &ud, &ed] { UnitCloseUp(unit, ud, ed); };
  // The checkbox only enables its fields. DelaySeconds gives 0 whenever it is unchecked, whatever
  // the fields hold.
  cb.OnClick = [&cb, &ed, &ud, &unit] {
    for (TControl* c : std::initializer_list<TControl*>{&ed, &ud, &unit}) c->SetEnabled(cb.Checked());
  };
}

void TTaskScheduleDialog::CreateDailyPage(HWND d) {
  laDaily.Create(*this, L"Settings for daily schedule:", {8, 8, 406, 20}, d);
  CreateStart(laStartDaily, dpStartDaily, tpStartDaily, d);
  laPerform.Create(*this, L"Perform this task:", {8, 76, 300, 17}, d);
  rbEveryDay.Create(*this, L"Every day", {20, 98, 200, 20}, d, true);
  rbSkipDays.Create(*this, L"Every", {20, 126, 70, 20}, d);
  // Every n days accepts 2..99, because a single day is the other radio button.
  CreateNumber(reDays, udDays, d, 92, 124, 2, 99, 2);
  laDays.Create(*this, L"days", {162, 128, 100, 17}, d);
  for (TRadioButton* rb : {&rbEveryDay, &rbSkipDays})
    rb->OnClick = [this] {
      bool every = rbSkipDays.Checked();
      for (TControl* c : std::initializer_list<TControl*>{&reDays, &udDays, &laDays}) c->SetEnabled(every);
    };
  CreateAdvanced(btAdvDaily, d);
}

void TTaskScheduleDialog::CreateWeeklyPage(HWND w) {
  laWeekly.Create(*this, L"Settings for weekly schedule:", {8, 8, 406, 20}, w);
  CreateStart(laStartWeekly, dpStartWeekly, tpStartWeekly, w);
  laEveryWeek.Create(*this, L"Every", {8, 79, 50, 17}, w);
  CreateNumber(reWeeks, udWeeks, w, 60, 76, 1, 99, 1);
  laWeeks.Create(*this, L"weeks", {130, 79, 100, 17}, w);
  laOnDays.Create(*this, L"On the following days of the week", {8, 110, 406, 17}, w);
  static const wchar_t* const kDayNames[] = {L"Monday", L"Tuesday", L"Wednesday", L"Thursday", L"Friday", L"Saturday", L"Sunday"};
  for (int i = 0; i < 7; ++i) {
    // The seven day boxes sit in two columns of four rows: i/4 picks the column and i%4 the row.
    // Monday is index 0.
    cbDay[i].Create(*this, kDayNames[i], {20 + (i / 4) * 200, 132 + (i % 4) * 24, 190, 20}, w);
    cbDay[i].OnClick = [this] {
      bool any = false;
      for (auto& c : cbDay) any = any || c.Checked();
      // While the form is visible, unchecking the last day checks Monday again. WriteTriggerKind
      // also falls back to Monday for an empty mask.
      if (!any && Visible()) cbDay[0].SetChecked(true);
    };
  }
  CreateAdvanced(btExtWeek, w);
}

void TTaskScheduleDialog::CreateMonthlyPage(HWND m) {
  laMonthly.Create(*this, L"Settings for monthly schedule:", {8, 8, 406, 20}, m);
  CreateStart(laStartMonthly, dpStartMonthly, tpStartMonthly, m);
  rbDayOfMonth.Create(*this, L"Days:", {8, 78, 70, 20}, m, true);
  ccMonthDays.Create(*this, {80, 76, 200, 24}, m);
  ccMonthDays.Init();
  // Items 0..30 are the days 1..31 and item 31 is Last. The checked set is read and written as a
  // mask that goes to the trigger unchanged.
  for (int i = 1; i <= 31; ++i) ccMonthDays.AddChecked(std::to_wstring(i), false);
  ccMonthDays.AddChecked(_(L"Last"), false);
  ccMonthDays.SetDropDownCount(15);
  rbSpecialday.Create(*this, L"On:", {8, 110, 70, 20}, m);
  ccMonthStart.Create(*this, {80, 108, 150, 24}, m);
  ccMonthStart.Init();
  // These are the week-of-month choices. Their selection mask goes to SetWeeksOfMonth unchanged.
  for (auto t : {L"First|1st", L"Second|2nd", L"Third|3rd", L"Fourth|4th", L"Last"}) ccMonthStart.AddChecked(_(t), false);
  ccWeekdays.Create(*this, {236, 108, 180, 24}, m);
  ccWeekdays.Init();
  // The list is Monday first, while the trigger's weekday mask has Sunday at bit 0.
  // ReadTriggerKind and WriteTriggerKind rotate between the two orders.
  for (auto t : {L"Monday|Mo", L"Tuesday|Tu", L"Wednesday|We", L"Thursday|Th", L"Friday|Fr", L"Saturday|Sa", L"Sunday|Su"})
    ccWeekdays.AddChecked(_(t), false);
  for (TRadioButton* rb : {&rbDayOfMonth, &rbSpecialday})
    rb->OnClick = [this] {
      ccMonthDays.SetEnabled(rbDayOfMonth.Checked());
      ccMonthStart.SetEnabled(rbSpecialday.Checked());
      ccWeekdays.SetEnabled(rbSpecialday.Checked());
    };
  laMonths.Create(*this, L"of the following months:", {8, 142, 406, 17}, m);
  static const wchar_t* const kMonthNames[] = {L"January", L"February", L"March", L"April", L"May", L"June",
                                               L"July", L"August", L"September", L"October", L"November", L"December"};
  for (int i = 0; i < 12; ++i) {
    // Twelve boxes sit in three columns of four. Bit i of the trigger's month mask is box i, so
    // January is bit 0.
    cbMonth[i].Create(*this, kMonthNames[i], {20 + (i / 4) * 135, 164 + (i % 4) * 24, 130, 20}, m);
    cbMonth[i].OnClick = [this] {
      bool any = false;
      for (auto& c : cbMonth) any = any || c.Checked();
      // Unchecking the last month checks January again, matching WriteTriggerKind's fallback.
      if (!any) cbMonth[0].SetChecked(true);
    };
  }
  CreateAdvanced(btExtMon, m);
}

void TTaskScheduleDialog::CreateOneTimePage(HWND o) {
  laOneTime.Create(*this, L"Settings for one time trigger:", {8, 8, 406, 20}, o);
  CreateStart(laStartOneTime, dpOneTime, tpOneTime, o);
  // Only the one-time trigger has a random delay. The event page below uses a fixed delay instead.
  CreateDelay(cbRandom, L"Delay task for up to (random delay):", reRandom, udRandom, cbRndUnit, o, 76);
  CreateAdvanced(btAdvOneTime, o);
}

void TTaskScheduleDialog::CreateEventPage(HWND e) {
  laEvent.Create(*this, L"On logon", {8, 8, 406, 20}, e);
  laUser.Create(*this, L"", {8, 32, 406, 17}, e);
  laUser.TranslateText = false;
  cbActivate.Create(*this, L"Activate:", {8, 66, 90, 20}, e);
  dpEventTime.Kind = TDateTimeKind::dtkDate;
  dpEventTime.Create(*this, {100, 64, 120, kRow96}, e);
  dpEventTime.SetFormat(PickerDateFormat);
  dpEventTime.OnChange = [this] { SyncDates(dpEventTime); };
  tpEventTime.Kind = TDateTimeKind::dtkTime;
  tpEventTime.Create(*this, {226, 64, 80, kRow96}, e);
  tpEventTime.SetFormat(PickerTimeFormat);
  tpEventTime.OnChange = [this] { SyncTimes(tpEventTime); };
  // Without Activate the logon or event trigger is written with no start at all.
  cbActivate.OnClick = [this] {
    dpEventTime.SetEnabled(cbActivate.Checked());
    tpEventTime.SetEnabled(cbActivate.Checked());
  };
  CreateDelay(cbDelay, L"Delay task for:", reDelay, udDelay, cbDelUnit, e, 100);
  CreateAdvanced(btEvAdv, e);
  btEventEdit.Create(*this, L"User defined event", {196, 346, 180, 28}, e);
  btEventEdit.Hint = L"User defined event";
  btEventEdit.OnClick = [this] { btEventEditClick(); };
  btEventReset.Create(*this, L"Reset to default event", {8, 310, 180, 28}, e);
  btEventReset.Hint = L"Reset to default event";
  // Only the stored query changes here. It reaches the trigger through WriteTriggerKind when the
  // dialog is confirmed.
  btEventReset.OnClick = [this] { wut = kDefaultWakeQuery; };
}

void TTaskScheduleDialog::CreateAccountPage(HWND u) {
  laDesc.Create(*this, L"Description:", {8, 8, 410, 17}, u);
  leDesc.Create(*this, L"", {8, 26, 410, kRow96}, u);
  leDesc.TranslateText = false;
  gbSecurity.Create(*this, L"Start this task:", {8, 62, 410, 180}, u);
  HWND g = gbSecurity.Handle();
  // The account controls are children of the group box, so they are created on its handle rather
  // than on the page.
  rbLoggedUser.Create(*this, L"As logged-on user", {10, 24, 380, 20}, g, true);
  rbAnyUser.Create(*this, L"As any user with password", {10, 48, 380, 20}, g);
  for (TRadioButton* rb : {&rbLoggedUser, &rbAnyUser}) rb->OnClick = [this] { rbLoggedUserClick(); };
  laUserName.Create(*this, L"User name:", {10, 83, 95, 17}, g);
  edUser.Create(*this, L"", {110, 80, 295, kRow96}, g);
  edUser.TranslateText = false;
  laPwd.Create(*this, L"Password:", {10, 113, 95, 17}, g);
  edPwd.Create(*this, L"", {110, 110, 295, kRow96}, g);
  edPwd.TranslateText = false;
  // ES_PASSWORD is added after creation and the mask character is set explicitly, so the typed
  // password is never shown.
  SetWindowLongPtrW(edPwd.Handle(), GWL_STYLE, GetWindowLongPtrW(edPwd.Handle(), GWL_STYLE) | ES_PASSWORD);
  SendMessageW(edPwd.Handle(), EM_SETPASSWORDCHAR, L'*', 0);
  cbRunLevel.Create(*this, L"Run with highest privileges", {10, 146, 380, 20}, g);
}

bool TTaskScheduleDialog::FormHelp() {
  // Shows the scheduler help page and reports the help request as handled.
  ShowHelp(L"hv-sched.html");
  return true;
}

void TTaskScheduleDialog::SyncDates(TDateTimePicker& from) {
  // FSyncing stops the recursion: setting another picker may fire its OnChange, and that handler
  // then returns at once. LoadDefaults and ReadTriggerTimes set the flag themselves for bulk
  // writes.
  if (FSyncing) return;
  FSyncing = true;
  SYSTEMTIME v = from.DateTime();
  for (TDateTimePicker* p : {&dpStartDaily, &dpStartWeekly, &dpStartMonthly, &dpOneTime, &dpEventTime})
    if (p != &from) p->SetDateTime(v);
  FSyncing = false;
}

void TTaskScheduleDialog::SyncTimes(TDateTimePicker& from) {
  if (FSyncing) return;
  FSyncing = true;
  // The time pickers are kept equal in the same way as the dates, but independently of them.
  SYSTEMTIME v = from.DateTime();
  for (TDateTimePicker* p : {&tpStartDaily, &tpStartWeekly, &tpStartMonthly, &tpOneTime, &tpEventTime})
    if (p != &from) p->SetDateTime(v);
  FSyncing = false;
}

void TTaskScheduleDialog::UnitCloseUp(TComboBox& unit, TNumUpDown& ud, TRangeEdit& ed) {
  struct TUnit {
    int Max, Value, Step;
  };
  // Each row holds a unit's maximum, reset value and up-down step. For example, choosing minutes
  // caps the value at 719, resets it to 1 and steps by 10.
  static const TUnit kUnitRanges[] = {{24, 1, 1}, {719, 1, 10}, {599, 30, 10}};
  // No selection counts as seconds, the last row.
  int i = unit.ItemIndex() < 0 ? 2 : unit.ItemIndex();
  ed.SetMaxValue(kUnitRanges[i].Max);
  ed.SetValue(kUnitRanges[i].Value);
  ud.Increment = kUnitRanges[i].Step;
  ed.Hint = _(L"Number of ") + unit.Item(i);
}

void TTaskScheduleDialog::ShowDelay(uint32_t seconds, TCheckBox& cb, TRangeEdit& ed, TNumUpDown& ud, TComboBox& unit) {
  int value = 0, u = 0;
  // Shows a stored delay in the unit SecondsToUnit picks, with the same maxima as UnitCloseUp. For
  // example, 1800 shows 30 minutes with step 10, and 0 leaves the box unchecked with its fields
  // disabled.
  SecondsToUnit(seconds, value, u);
  static const int kMax[] = {24, 719, 599};
  unit.SetItemIndex(u);
  ed.SetMaxValue(kMax[u]);
  ed.SetValue(value);
  ud.Increment = u == 0 ? 1 : 10;
  ed.Hint = _(L"Number of ") + unit.Item(u);
  cb.SetChecked(seconds != 0);
  for (TControl* c : std::initializer_list<TControl*>{&ed, &ud, &unit}) c->SetEnabled(seconds != 0);
}

uint32_t TTaskScheduleDialog::DelaySeconds(TCheckBox& cb, TRangeEdit& ed, TComboBox& unit) {
  // For example, 5 with minutes selected gives 300. RangeValue clamps a half-typed value first.
  return cb.Checked() ? UnitToSeconds(RangeValue(ed), unit.ItemIndex()) : 0;
}

TDateTime TTaskScheduleDialog::PickedStart(TDateTimePicker& date, TDateTimePicker& time) const {
  SYSTEMTIME d = date.DateTime(), t = time.DateTime();
  d.wHour = d.wMinute = d.wSecond = d.wMilliseconds = 0;
  double tod = (t.wHour * 3600 + t.wMinute * 60 + t.wSecond) / 86400.0;
  // Combines the date picker's day with the time picker's time, rounded to a whole minute. For
  // example, 10:15:40 gives 0.427546 of a day; times 1440 that is 615.67, which rounds to 616, so
  // the start is the day plus 616/1440, which is 10:16.
  return std::floor(SystemTimeToDateTime(d)) + std::round(tod * 1440) / 1440;
}

TTaskOptions TTaskScheduleDialog::PageOptions() {
  TTaskOptions o;
  o.Action = HvAction;
  o.Prompt = cbxPrompt.ItemIndex();
  o.Wait = RangeValue(reWait);
  o.Hide = cbHide.Checked();
  o.Parallel = cbParallel.Checked();
  // An end action, priority or log mode with no selection counts as item 0. Prompt is copied as it
  // is.
  o.EndAction = rgEnd.ItemIndex() < 0 ? 0 : rgEnd.ItemIndex();
  o.ErrActions = ActErr;
  o.Priority = cbxPriority.ItemIndex() < 0 ? 0 : cbxPriority.ItemIndex();
  o.LogMode = cbLog.ItemIndex() < 0 ? 0 : cbLog.ItemIndex();
  o.IniFile = edIniFile.Text();
  return o;
}

void TTaskScheduleDialog::SetPageOptions(const TTaskOptions& o) {
  HvAction = o.Action;
  cbxPrompt.SetItemIndex(o.Prompt);
  reWait.SetValue(o.Wait);
  cbHide.SetChecked(o.Hide);
  cbParallel.SetChecked(o.Parallel);
  rgEnd.SetItemIndex(o.EndAction);
  // ActErr is kept outside the controls; only the error-actions box edits it.
  ActErr = o.ErrActions;
  cbxPriority.SetItemIndex(o.Priority);
  cbLog.SetItemIndex(o.LogMode);
  edIniFile.SetText(o.IniFile);
  // Calling the prompt combo's handler updates the wait fields' enabled state for the new prompt
  // mode and rebuilds the options line.
  if (cbxPrompt.OnChange) cbxPrompt.OnChange();
}

void TTaskScheduleDialog::OptionsClick() {
  std::wstring s = BuildTaskOptions(PageOptions(), false);
  size_t b = s.find_first_not_of(L' ');
  // The builder's leading blanks are cut for display only. WriteAction builds its own string.
  edOptions.SetText(b == std::wstring::npos ? std::wstring() : s.substr(b));
  int end = rgEnd.ItemIndex();
  bbErrorAction.SetEnabled(end > 0);
  // Error handling applies only to an end action other than None, and the hint names that action.
  // For example, item 4 names Shutdown.
  bbErrorAction.Hint = end > 0 ? SafeFormat(_(L"Disable %s on errors"), rgEnd.Items()[static_cast<size_t>(end)]) : L"";
}

void TTaskScheduleDialog::bbErrorActionClick() {
  int end = rgEnd.ItemIndex();
  if (end <= 0) return;
  RECT r{};
  GetWindowRect(bbErrorAction.Handle(), &r);
  int mask = ActErr;
  // The choice box opens at the button's lower right corner on a copy of ActErr. Only a confirmed
  // choice replaces ActErr and rebuilds the options line.
  if (SelectErrorActions({r.right, r.bottom}, rgEnd.Items()[static_cast<size_t>(end)], mask)) {
    ActErr = mask;
    OptionsClick();
  }
}

void TTaskScheduleDialog::btnTaskClick() {
  TOpenDialog dlg;
  dlg.Options |= ofAllowMultiSelect | ofFileMustExist | ofPathMustExist;
  std::vector<std::wstring> items = TaskItems(edTasks.Text());
  // The file dialog starts in the folder of the first listed item when that item is absolute,
  // otherwise in FPath. It lists only files with the action's extension.
  dlg.InitialDir = !items.empty() && IsAbsolutePath(items[0]) ? DirOf(items[0]) : FPath;
  const wchar_t* kind = HvAction == THvAction::paRestore   ? L"Restore tasks"
                        : HvAction == THvAction::paCleanup ? L"Cleanup tasks"
                        : HvAction == THvAction::paVerify  ? L"Verify tasks"
                                                           : L"Backup tasks";
  dlg.Filter = _(kind) + L"|*" + std::wstring(ActionExtension(HvAction));
  dlg.Title = _(L"Select tasks to be executed");
  if (!dlg.Execute(Handle())) return;
  std::wstring text = edTasks.Text();
  for (const std::wstring& file : dlg.Files) {
    // Each picked file is stored relative to FPath and quoted if it holds a blank or comma. A
    // comma inside a name therefore cannot split the comma-joined list.
    std::wstring item = QuoteIfNeeded(MakeRelativePath(FPath, file), L" ,");
    text += text.empty() ? item : L"," + item;
  }
  edTasks.SetText(text);
}

void TTaskScheduleDialog::btWorkDirClick() {
  std::wstring home = DirOf(RunningProgram());
  // With no working folder set, browsing starts in the program's own folder. The chosen folder
  // also becomes the hint so a long path can still be read.
  std::wstring dir = edWorkDir.Text().empty() ? home : edWorkDir.Text();
  if (!SelectDirZip(_(L"Select backup directory"), true, true, home, dir)) return;
  edWorkDir.SetText(dir);
  edWorkDir.Hint = dir;
}

void TTaskScheduleDialog::btEventEditClick() {
  std::wstring lines;
  for (size_t i = 0; i < wut.size(); ++i) {
    lines += wut[i];
    // The stored query is one line. Breaking it between each ">" and "<" puts one element per line
    // for editing.
    if (wut[i] == L'>' && i + 1 < wut.size() && wut[i + 1] == L'<') lines += L"\r\n";
  }
  RECT r{};
  GetWindowRect(btEvAdv.Handle(), &r);
  if (!EditMemoText({r.left, r.bottom}, laEvent.Text(), _(L"Query string to select the event:"), lines)) return;
  std::wstring one;
  // Removing every CR and LF joins the edited text back into one line, including any line breaks
  // the user typed.
  for (wchar_t c : lines)
    if (c != L'\r' && c != L'\n') one += c;
  wut = one;
}

bool TTaskScheduleDialog::AskTaskName(std::wstring_view title, std::wstring& name) {
  const std::wstring prompt = _(L"Name of new scheduled task:");
  // The replaceable prompt is used when it is set, otherwise the input box. Either one edits name
  // in place and returns false when cancelled.
  if (TTextPrompt& ask = TaskNamePrompt()) return ask(title, prompt, name);
  return InputText({-1, -1}, title, prompt, false, name);
}

// The starter's command line and the task's name, edited in the starter's own dialog; a new name
// that belongs to another task is refused.
bool TTaskScheduleDialog::EditStarterTask(std::wstring_view groups, int taskIndex) {
  TWinTaskFolder& folder = *TaskSchedule->TaskFolder();
  TWinRegisteredTask& rt = folder.Tasks(taskIndex);
  TWinTask& def = rt.Definition();
  // A definition with no action starting this program and no exec action at all has nothing to
  // edit here. That case counts as success, and FArgs and FStarterName stay unchanged.
  if (def.IndexOfApp(FileNameOf(RunningProgram())) < 0 && def.IndexOfNextExecAction(0) < 0) return true;
  std::wstring name = rt.TaskName(), args = def.Action(def.SelectedAction).Arguments();
  // The dialog repeats until the name is unused or names this same task. Cancelling returns false
  // with nothing stored.
  for (;;) {
    if (!ShowShortcutDialog(_(L"Edit Windows Scheduled Task"), _(L"Name of task:"), false, groups, name, args,
                            _(L"Next")))
      return false;
    int other = folder.IndexOfTask(name);
    if (other < 0 || other == taskIndex) break;
    ErrorDialog(SafeFormat(_(L"A scheduled task named \"%s\" already exists!"), name));
  }
  // WriteAction uses FArgs as the starter's command line. A non-empty FStarterName makes
  // OpenRegisteredTask use it and RegisterTask delete the old name.
  FArgs = args;
  FStarterName = name;
  return true;
}

// The titles of the five trigger pages are made bold from the form's current font. FTitleFont
// holds the created font so it stays valid while the labels use it.
void TTaskScheduleDialog::ApplyTitleFont() {
  LOGFONTW lf{};
  GetObjectW(Font(), sizeof(lf), &lf);
  lf.lfWeight = FW_BOLD;
  FTitleFont.Reset(CreateFontIndirectW(&lf));
  for (TLabel* la : {&laDaily, &laWeekly, &laMonthly, &laOneTime, &laEvent})
    SendMessageW(la->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(FTitleFont.Get()), TRUE);
}

void TTaskScheduleDialog::OnDpiChanged(UINT dpi, const RECT& suggested) {
  // The base handler runs first, so the bold font is rebuilt from the font it leaves.
  TForm::OnDpiChanged(dpi, suggested);
  ApplyTitleFont();
}

std::wstring TTaskScheduleDialog::ControlHelpText(TControl& control) {
  // A radio group's button gives the group's caption.
  for (TRadioGroup* g : {&rgCycle, &rgEnd})
    for (int i = 0; i < g->Count(); ++i)
      if (&control == &g->Button(i)) return g->Text();
  struct TPair {
    TEdit* Edit;
    TLabel* Label;
  };
  for (TPair p : {TPair{&edJobName, &laJobName}, TPair{&edTasks, &laTasks}, TPair{&edOptions, &laOptions},
                  TPair{&edUserOptions, &laUserOptions}, TPair{&edWorkDir, &laWorkDir},
                  TPair{&edIniFile, &laIniFile}, TPair{&leDesc, &laDesc}, TPair{&edUser, &laUserName},
                  TPair{&edPwd, &laPwd}})
    if (&control == p.Edit) return p.Edit->Hint.empty() ? p.Label->Text() : p.Edit->Hint;
  return control.Hint;
}

void TTaskScheduleDialog::rbLoggedUserClick() {
  // "As logged-on user" fills in and locks the current qualified user name and hides the password.
  // In both cases the event page's user label follows edUser.
  if (rbLoggedUser.Checked()) {
    edUser.SetText(GetQualifiedUserName());
    edUser.SetEnabled(false);
    laPwd.SetVisible(false);
    edPwd.SetVisible(false);
  } else {
    edUser.SetEnabled(true);
    laPwd.SetVisible(true);
    edPwd.SetVisible(true);
  }
  laUser.SetText(edUser.Text());
}

void TTaskScheduleDialog::ShowTriggerPage() {
  // No selection counts as Daily.
  int item = rgCycle.ItemIndex() < 0 ? 0 : rgCycle.ItemIndex();
  pcSteps.SetActivePageIndex(kItemToPage[item]);
  // Logon and wake-up share one page, so its title, the user label and the two event buttons are
  // switched here.
  if (item == 4) laEvent.SetText(_(L"On logon of:"));
  if (item == 5) laEvent.SetText(_(L"On waking up the computer:"));
  btEventEdit.SetVisible(item == 5);
  btEventReset.SetVisible(item == 5);
  laUser.SetVisible(item == 4);
  // Next is renamed because the account page's Done ends when this page is shown again.
  btnNext.SetText(_(L"Next"));
}

void TTaskScheduleDialog::btnNextClick() {
  btnBack.SetEnabled(true);
  // On the settings page the task list must not be empty. For actions whose items are files, each
  // file must also exist before the schedule is shown.
  if (pcMain.ActivePageIndex() == 0) {
    std::wstring tasks = edTasks.Text();
    if (tasks.empty()) {
      ErrorDialog(_(L"No tasks specified!"));
      return;
    }
    if (HvAction != THvAction::paSchedule && HvAction != THvAction::paQlBackup)
      for (const std::wstring& item : TaskItems(tasks)) {
        // A relative item is resolved against FPath with the action's extension added.
        std::wstring file = IsAbsolutePath(item) ? item : BuildFileName(FPath, item, ActionExtension(HvAction));
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
          ErrorDialog(_(L"File not found:") + L"\r\n" + file);
          return;
        }
      }
    pcMain.SetActivePageIndex(1);
    ShowTriggerPage();
  } else if (pcSteps.ActivePageIndex() == 5) {
    laUser.SetText(edUser.Text());
    ModalResult = mrOk;
  } else {
    pcSteps.SetActivePageIndex(5);
    btnNext.SetText(_(L"Done"));
    // Focus moves to the password only when it is shown, that is, for "As any user with password".
    if (edPwd.Visible()) edPwd.SetFocus();
  }
}

void TTaskScheduleDialog::btnBackClick() {
  // Back from a trigger page returns to the settings page when that page exists. Back from the
  // account page returns to the trigger page, and Back stays enabled only if the settings page can
  // still be reached.
  if (ShowProgPage && pcSteps.ActivePageIndex() != 5) {
    btnBack.SetEnabled(false);
    pcMain.SetActivePageIndex(0);
  } else {
    btnBack.SetEnabled(ShowProgPage);
    ShowTriggerPage();
  }
  btnNext.SetText(_(L"Next"));
}

void TTaskScheduleDialog::LoadDefaults(TDateTime t) {
  cbEnabled.SetChecked(true);
  SYSTEMTIME st = DateTimeToSystemTime(t);
  // FSyncing is set around the picker writes so none of them copies into the others.
  FSyncing = true;
  for (TDateTimePicker* p : {&dpStartDaily, &dpStartWeekly, &dpStartMonthly, &dpOneTime, &dpEventTime}) p->SetDateTime(st);
  for (TDateTimePicker* p : {&tpStartDaily, &tpStartWeekly, &tpStartMonthly, &tpOneTime, &tpEventTime}) p->SetDateTime(st);
  FSyncing = false;
  rbEveryDay.SetChecked(true);
  rbSkipDays.SetChecked(false);
  reDays.SetValue(2);
  for (TControl* c : std::initializer_list<TControl*>{&reDays, &udDays, &laDays}) c->SetEnabled(false);
  // AdvSet starts fresh, with its end date at t.
  AdvSet = TAdvancedSettings();
  AdvSet.EndDate = t;
  ActErr = 0;
  // Both delays show 30 seconds but start unchecked, so they count as 0 until ticked. Calling the
  // handlers afterwards brings the enabled states in line with the new check states.
  ShowDelay(30, cbRandom, reRandom, udRandom, cbRndUnit);
  cbRandom.SetChecked(false);
  cbRandom.OnClick();
  cbActivate.SetChecked(true);
  cbActivate.OnClick();
  ShowDelay(30, cbDelay, reDelay, udDelay, cbDelUnit);
  cbDelay.SetChecked(false);
  cbDelay.OnClick();
  reWeeks.SetValue(1);
  for (auto& c : cbDay) c.SetChecked(false);
  cbDay[0].SetChecked(true);
  rbDayOfMonth.SetChecked(true);
  rbSpecialday.SetChecked(false);
  rbDayOfMonth.OnClick();
  // No month day is selected (WriteTriggerKind falls back to day 1). Week and weekday masks of 1
  // select the first item of each: First and Monday.
  ccMonthDays.SetSelected(0);
  ccMonthStart.SetSelected(1);
  ccWeekdays.SetSelected(1);
  for (auto& c : cbMonth) c.SetChecked(true);
  rbLoggedUser.SetChecked(true);
  rbAnyUser.SetChecked(false);
  cbRunLevel.SetChecked(false);
  // The handler fills in the current user and hides the password for the logged-on default.
  rbLoggedUserClick();
  edPwd.SetText(L"");
}

bool TTaskScheduleDialog::ReadTrigger(int index) {
  // Index -1 is a new schedule: only the label and the Daily kind are set, and LoadDefaults'
  // values stay.
  if (index < 0) {
    laTrigger.SetText(_(L"New schedule"));
    rgCycle.SetItemIndex(0);
    return true;
  }
  // Trailing blanks of the ordinal are dropped so exactly one blank comes before the word.
  std::wstring ordinal = GetOrdinalText(index + 1);
  while (!ordinal.empty() && ordinal.back() == L' ') ordinal.pop_back();
  laTrigger.SetText(ordinal + L" " + _(L"Schedule"));
  TWinTaskTrigger& t = FTask->Trigger(index);
  // The type text is kept for the error message Execute shows when the kind cannot be edited here.
  FOldTypeText = t.TriggerTypeAsString();
  cbEnabled.SetChecked(t.Enabled());
  // A start below 1 counts as none. For logon and event triggers this leaves Activate unchecked.
  const bool hasStart = t.StartTime() >= 1;
  ReadTriggerTimes(t);
  laUser.SetVisible(false);
  return ReadTriggerKind(t, hasStart);
}

// Start, end, repetition and time limit: the same for every kind.
void TTaskScheduleDialog::ReadTriggerTimes(TWinTaskTrigger& t) {
  TDateTime s = t.StartTime();
  // With no start, the pickers show now truncated to the whole minute, the floor of now times 1440
  // divided by 1440.
  if (s < 1) s = std::floor(NowLocal() * 1440) / 1440;
  SYSTEMTIME st = DateTimeToSystemTime(s);
  FSyncing = true;
  for (TDateTimePicker* p : {&dpStartDaily, &dpStartWeekly, &dpStartMonthly, &dpOneTime, &dpEventTime}) p->SetDateTime(st);
  for (TDateTimePicker* p : {&tpStartDaily, &tpStartWeekly, &tpStartMonthly, &tpOneTime, &tpEventTime}) p->SetDateTime(st);
  FSyncing = false;
  TDateTime end = t.EndTime();
  // An end date counts only while it is still ahead. A past or missing end is shown unchecked,
  // with a default end 366 days after the task's date minus one second; for a date D at 0:00 that
  // is D+365 at 23:59:59.
  AdvSet.UseEndDate = end > NowLocal();
  // the end keeps its time of day
  AdvSet.EndDate = AdvSet.UseEndDate ? end : FTask->Date() + 366 - 1.0 / 86400;
  // The trigger holds interval and duration in seconds, while AdvSet holds minutes; for example,
  // 900 s shows 15. With no interval, the fresh minute values from LoadDefaults stay.
  AdvSet.RepeatTask = t.Interval() != 0;
  if (AdvSet.RepeatTask) {
    AdvSet.MinutesInterval = static_cast<int>(t.Interval() / 60);
    AdvSet.MinutesDuration = static_cast<int>(t.Duration() / 60);
  }
  AdvSet.StopEndDuration = t.StopAtDurationEnd();
  AdvSet.UseLimit = t.ExecutionTimeLimit() != 0;
  if (AdvSet.UseLimit) AdvSet.MinutesLimit = static_cast<int>(t.ExecutionTimeLimit() / 60);
}

bool TTaskScheduleDialog::ReadTriggerKind(TWinTaskTrigger& t, bool hasStart) {
  using TT = TWinTaskTriggerType;
  // The kind's page is filled and rgCycle set to it. Controls of the other pages keep
  // LoadDefaults' values.
  switch (t.TriggerType()) {
    case TT::ttEvent:
      // The event trigger's query replaces wut, and Activate shows whether the trigger has a
      // start.
      wut = t.Subscription();
      rgCycle.SetItemIndex(5);
      cbActivate.SetChecked(hasStart);
      cbActivate.OnClick();
      ShowDelay(t.Delay(), cbDelay, reDelay, udDelay, cbDelUnit);
      return true;
    case TT::ttTime:
      rgCycle.SetItemIndex(3);
      ShowDelay(t.RandomDelay(), cbRandom, reRandom, udRandom, cbRndUnit);
      return true;
    case TT::ttDaily: {
      rgCycle.SetItemIndex(0);
      int days = t.DaysInterval();
      rbEveryDay.SetChecked(days <= 1);
      rbSkipDays.SetChecked(days > 1);
      if (days > 1) reDays.SetValue(days);
      rbEveryDay.OnClick();
      return true;
    }
    case TT::ttWeekly: {
      rgCycle.SetItemIndex(1);
      reWeeks.SetValue(t.WeeksInterval());
      int mask = t.DaysOfWeek();
      // Page index i holds Monday..Sunday. Bit (i+1)%7 maps Monday to bit 1 and Sunday (i=6) to
      // bit 0.
      for (int i = 0; i < 7; ++i) cbDay[i].SetChecked((mask & (1 << ((i + 1) % 7))) != 0);
      return true;
    }
    case TT::ttMonthly:
    case TT::ttMonthlyDow: {
      rgCycle.SetItemIndex(2);
      bool days = t.TriggerType() == TT::ttMonthly;
      rbDayOfMonth.SetChecked(days);
      rbSpecialday.SetChecked(!days);
      rbDayOfMonth.OnClick();
      if (days) {
        ccMonthDays.SetSelected(static_cast<uint32_t>(t.DaysOfMonth()));
      } else {
        ccMonthStart.SetSelected(static_cast<uint32_t>(t.WeeksOfMonth()));
        uint32_t d = static_cast<uint32_t>(t.DaysOfWeek());
        // Rotates the trigger's mask, with Sunday at bit 0, into the list's Monday-first order.
        // For example, 0x41 (Sunday and Saturday) gives 0x20 | 0x40 = 0x60.
        ccWeekdays.SetSelected((d >> 1) | ((d & 1) << 6));
      }
      int months = t.MonthsOfYear();
      for (int i = 0; i < 12; ++i) cbMonth[i].SetChecked((months & (1 << i)) != 0);
      return true;
    }
    case TT::ttLogon: {
      std::wstring user = t.LogonUserId();
      // A logon trigger with no user is reported as a kind the pages do not show, since the page
      // names a single user.
      if (user.empty()) return false;
      rgCycle.SetItemIndex(4);
      cbActivate.SetChecked(hasStart);
      cbActivate.OnClick();
      ShowDelay(t.Delay(), cbDelay, reDelay, udDelay, cbDelUnit);
      laUser.SetText(user);
      laUser.SetVisible(true);
      return true;
    }
    // Every other trigger kind makes ReadTrigger return false.
    default: return false;
  }
}

void TTaskScheduleDialog::WriteTrigger(int& trgNr) {
  using TT = TWinTaskTriggerType;
  static const TT kTypes[] = {TT::ttDaily, TT::ttWeekly, TT::ttMonthly, TT::ttTime, TT::ttLogon, TT::ttEvent};
  // No selection counts as Daily. kTypes follows rgCycle's item order.
  int item = rgCycle.ItemIndex() < 0 ? 0 : rgCycle.ItemIndex();
  TT type = kTypes[item];
  // "On:" turns Monthly into its day-of-week form.
  if (type == TT::ttMonthly && rbSpecialday.Checked()) type = TT::ttMonthlyDow;
  TWinTaskTrigger& t = TriggerOfType(type);
  // The position is found by address because TriggerOfType returns only a reference. trgNr
  // therefore reports where a replaced trigger now is.
  for (int i = 0; i < FTask->TriggerCount(); ++i)
    if (&FTask->Trigger(i) == &t) trgNr = i;
  t.SetEnabled(cbEnabled.Checked());
  // The kind's fields are written first because they yield the start, which WriteTriggerTimes
  // needs to keep the end after it.
  WriteTriggerTimes(t, WriteTriggerKind(t, type));
}

// The trigger being edited, made anew when its kind changes; a new one for a new schedule.
TWinTaskTrigger& TTaskScheduleDialog::TriggerOfType(TWinTaskTriggerType type) {
  TWinTaskTrigger* t = nullptr;
  if (FTrgIndex < 0) {
    t = &FTask->NewTrigger(type);
  } else if (FTask->Trigger(FTrgIndex).TriggerType() != type) {
    // Changing the kind deletes the old trigger and adds one of the new kind. If the delete fails,
    // the old trigger is edited as it is, after an error box.
    if (FTask->DeleteTrigger(FTrgIndex)) {
      t = &FTask->NewTrigger(type);
    } else {
      ErrorDialog(SafeFormat(_(L"Could not delete trigger (%u)\r\nTask: "), FTrgIndex) + FTaskName);
      t = &FTask->Trigger(FTrgIndex);
    }
  } else {
    t = &FTask->Trigger(FTrgIndex);
  }
  return *t;
}

// The pages of the trigger's kind; the start they give.
TDateTime TTaskScheduleDialog::WriteTriggerKind(TWinTaskTrigger& t, TWinTaskTriggerType type) {
  using TT = TWinTaskTriggerType;
  // A kind not handled below gets start 0, that is, none.
  TDateTime start = 0;
  switch (type) {
    case TT::ttTime:
      t.SetRandomDelay(DelaySeconds(cbRandom, reRandom, cbRndUnit));
      start = PickedStart(dpOneTime, tpOneTime);
      break;
    case TT::ttDaily:
      // "Every day" writes interval 1, otherwise the page's day count.
      t.SetDaysInterval(static_cast<int16_t>(rbEveryDay.Checked() ? 1 : RangeValue(reDays)));
      start = PickedStart(dpStartDaily, tpStartDaily);
      break;
    case TT::ttWeekly: {
      t.SetWeeksInterval(RangeValue(reWeeks));
      int mask = 0;
      // Monday first on the page, Sunday is bit 0 of the platform's mask
      for (int i = 0; i < 7; ++i)
        if (cbDay[i].Checked()) mask |= 1 << ((i + 1) % 7);
      // An empty mask falls back to 2, bit 1, which is Monday.
      t.SetDaysOfWeek(mask ? mask : 2);
      start = PickedStart(dpStartWeekly, tpStartWeekly);
      break;
    }
    case TT::ttMonthly:
    case TT::ttMonthlyDow: {
      int months = 0;
      for (int i = 0; i < 12; ++i)
        if (cbMonth[i].Checked()) months |= 1 << i;
      if (type == TT::ttMonthly) {
        uint32_t days = ccMonthDays.Selected();
        // With no day chosen, the mask falls back to 1, bit 0, the first item (day 1).
        t.SetDaysOfMonth(static_cast<int>(days ? days : 1));
      } else {
        uint32_t weeks = ccMonthStart.Selected(), d = ccWeekdays.Selected();
        // With no week chosen, it falls back to mask 1, the first item.
        t.SetWeeksOfMonth(static_cast<int>(weeks ? weeks : 1));
        // This is the reverse of ReadTriggerKind's rotation: list bit 6 (Sunday) moves to bit 0
        // and the rest move up one. For example, 0x60 gives 0xC0 | 0x01, masked to 0x41.
        uint32_t mask = ((d << 1) | ((d >> 6) & 1)) & 0x7F;
        t.SetDaysOfWeek(static_cast<int>(mask ? mask : 2));
      }
      // With no month checked, it falls back to mask 1, January.
      t.SetMonthsOfYear(months ? months : 1);
      start = PickedStart(dpStartMonthly, tpStartMonthly);
      break;
    }
    case TT::ttEvent:
    case TT::ttLogon:
      if (type == TT::ttEvent)
        t.SetSubscription(wut);
      else
        t.SetLogonUserId(laUser.Text());
      // Without Activate the start is 0, so the trigger is written with none.
      start = cbActivate.Checked() ? PickedStart(dpEventTime, tpEventTime) : 0;
      t.SetDelay(DelaySeconds(cbDelay, reDelay, cbDelUnit));
      break;
    default: break;
  }
  return start;
}

void TTaskScheduleDialog::WriteTriggerTimes(TWinTaskTrigger& t, TDateTime start) {
  TDateTime end = 0;
  // An end at or before the start is moved one minute after it. For example, a start on day S at
  // 10:00 with an end of S at 9:00 gives S at 10:01. Without UseEndDate the end is 0.
  if (AdvSet.UseEndDate) end = AdvSet.EndDate > start ? AdvSet.EndDate : start + 1.0 / 1440;
  t.SetEndTime(end);
  t.SetStopAtDurationEnd(AdvSet.StopEndDuration);
  // The minute values are written as seconds, and zero whenever their option is off.
  t.SetDuration(AdvSet.RepeatTask ? static_cast<uint32_t>(AdvSet.MinutesDuration) * 60 : 0);
  t.SetInterval(AdvSet.RepeatTask ? static_cast<uint32_t>(AdvSet.MinutesInterval) * 60 : 0);
  t.SetExecutionTimeLimit(AdvSet.UseLimit ? static_cast<uint32_t>(AdvSet.MinutesLimit) * 60 : 0);
  t.SetStartTime(start);
}

void TTaskScheduleDialog::PreparePages(const TTaskWizardRequest& r) {
  // FPath always ends with a separator, so relative task items and the file dialog's folder join
  // onto it directly.
  FPath = AddPathDelimiter(r.Path);
  btnBack.SetEnabled(false);
  pcSteps.SetActivePageIndex(0);
  ActErr = 0;
  HvAction = r.Action;
  FArgs.clear();
  FTask = nullptr;
  FNewTask.reset();
  FStarterName.clear();
  // Starter and QlBackup carry their own command line in FArgs, so they get no settings page and
  // the wizard opens on the schedule.
  ShowProgPage = r.Action != THvAction::paStarter && r.Action != THvAction::paQlBackup;
  pcMain.SetActivePageIndex(ShowProgPage ? 0 : 1);
  laTasks.SetText(ActionTaskLabel(r.Action));
  SetCaption(_(L"Windows Scheduled Task Wizard") + L" (" + ActionText(r.Action) + L")");
  bbErrorAction.SetVisible(r.Action == THvAction::paBackup);
  // Task files can be picked only when the settings page is shown and the action is not a
  // schedule. Otherwise the list is read-only.
  const bool pickFiles = ShowProgPage && r.Action != THvAction::paSchedule;
  btnTask.SetVisible(pickFiles);
  edTasks.SetReadOnly(!pickFiles);
}

std::optional<TWizardResult> TTaskScheduleDialog::PickTask(const TTaskWizardRequest& r) {
  // New and import requests create a definition. Edit takes the given index, and pick asks the
  // user.
  FIsNew = r.Start == TWizardStart::wsNew || r.Start == TWizardStart::wsImport;
  FTaskIndex = r.Start == TWizardStart::wsEdit ? r.TaskIndex : -1;
  FWantedTrigger = r.TriggerIndex;
  if (r.Start == TWizardStart::wsPick) {
    TWinTaskFolder& folder = Folder();
    int picked = -1, pickedTrigger = 0;
    const TTaskPick pick =
        SelectScheduledTask(ActionText(r.Action), *TaskSchedule, FileNameOf(RunningProgram()), picked, pickedTrigger);
    switch (pick) {
      case TTaskPick::tpPicked:
        FTaskIndex = picked;
        FWantedTrigger = pickedTrigger;
        // For the starter action, the picked task's name and arguments are edited first.
        // Cancelling that dialog ends the wizard with the picked task reported.
        if (r.Action == THvAction::paStarter && picked >= 0 && picked < folder.TaskCount() &&
            !EditStarterTask(r.Options, picked)) {
          FTaskNr = picked;
          FTrgNr = 0;
          return TWizardResult::wrCancelled;
        }
        break;
      case TTaskPick::tpNoTasks: {
        if (r.Action == THvAction::paStarter) {
          ErrorDialog(SafeFormat(_(L"No scheduled tasks using %s found!"), L"HvStarter"));
          return TWizardResult::wrNoTasks;
        }
        const wchar_t* who = r.Action == THvAction::paSchedule   ? L"HvPlaner"
                             : r.Action == THvAction::paQlBackup ? L"QlBackup"
                                                                 : L"Harvane";
        if (!ConfirmDialog(SafeFormat(_(L"No scheduled tasks using %s found!\r\nCreate new task?"), who)))
          return TWizardResult::wrCancelled;
        // No tasks found: after confirmation the wizard goes on to create one.
        FIsNew = true;
        break;
      }
      case TTaskPick::tpChanged: return TWizardResult::wrChanged;
      case TTaskPick::tpCancelled:
        FTaskNr = picked;
        FTrgNr = 0;
        return TWizardResult::wrCancelled;
    }
    // The folder is read again after the selection dialog, before the index is checked against it.
    folder.Refresh();
  }
  // An edit whose index is outside the folder's current tasks ends as cancelled. nullopt means the
  // wizard goes on.
  if (!FIsNew && (FTaskIndex < 0 || FTaskIndex >= Folder().TaskCount())) return TWizardResult::wrCancelled;
  return std::nullopt;
}

// The name proposed for a new task; FArgs gets the arguments it starts with.
std::wstring TTaskScheduleDialog::ProposeNewTask(const TTaskWizardRequest& r) {
  TTaskArguments args{.Action = r.Action, .TaskDir = FPath, .Tasks = r.Task, .Options = r.Options};
  std::wstring name(ActionNamePrefix(r.Action));
  // Starter and QlBackup name the task after the request's task text as given. Schedule also
  // quotes that text in the arguments when it holds a blank or comma.
  switch (r.Action) {
    case THvAction::paStarter:
    case THvAction::paQlBackup: name += r.Task; break;
    case THvAction::paSchedule:
      args.Tasks = QuoteIfNeeded(r.Task, L" ,");
      args.Options = L" " + args.Options;
      name += r.Task;
      break;
    default: {
      const std::vector<std::wstring> files = TaskItems(r.Task);
      args.Options = L" " + args.Options;
      // Other actions take the base name of the first listed file. For example, tasks "a.x,b.x"
      // give the prefix followed by "a".
      name += BaseName(files.empty() ? std::wstring() : files[0]);
    }
  }
  FArgs = BuildTaskArguments(args);
  return name;
}

// The name of a new task as the user confirms it; false when cancelled.
bool TTaskScheduleDialog::ConfirmTaskName(const TTaskWizardRequest& r, std::wstring& name) {
  // Asks until the name is a valid file name or the user cancels.
  for (;;) {
    if (!AskTaskName(ActionText(r.Action), name)) return false;
    if (IsValidFileName(name)) return true;
    // the box's title goes before a "|", which the character list also holds
    ErrorDialog(_(L"Task Scheduler") + L"|" +
                SafeFormat(_(L"\"%s\" contains invalid characters (%s)!"), name, L"* ? < > : \" / \\ |"));
  }
}

// A new definition: read from the request's XML file, else this program's action.
bool TTaskScheduleDialog::MakeDefinition(const TTaskWizardRequest& r) {
  // Only creating the definition and reading an imported file are inside the try. Either failure
  // shows an error box and returns false.
  try {
    FNewTask = TaskSchedule->NewTask();
    FTask = FNewTask.get();
    FTrgIndex = -1;
    if (r.Start == TWizardStart::wsImport) {
      FTask->SetXmlText(ReadXmlFile(r.Task));
      // An imported task edits its first trigger, or a new one when it has none. It keeps its own
      // actions and account.
      FTrgIndex = FTask->TriggerCount() > 0 ? 0 : -1;
      return true;
    }
  } catch (const Exception& e) {
    ErrorDialog(_(L"Error creating new scheduled task!") + L"\r\n- " + e.Message());
    return false;
  }
  // A definition that is not imported gets a single exec action starting this program with FArgs
  // from ProposeNewTask, run as the current user.
  FTask->SetDescription(_(L"This task was created by Harvane"));
  FTask->SetAuthor(GetCurrentUserName());
  FTask->SetUserId(GetQualifiedUserName());
  FTask->SetLogonType(TLogonType::ltToken);  // the account page starts "As logged-on user"
  FTask->SetDate(NowLocal());
  TWinTaskAction& a = FTask->NewAction(TWinTaskActionType::taExec);
  a.SetApplicationPath(QuoteBlank(RunningProgram()));
  a.SetWorkingDirectory(L"");
  a.SetArguments(FArgs);
  return true;
}

// A new task, or the existing one of the same name when the user wants to edit it.
std::optional<TWizardResult> TTaskScheduleDialog::NewTask(const TTaskWizardRequest& r) {
  TWinTaskFolder& folder = Folder();
  // Calling ProposeNewTask first also sets FArgs, which MakeDefinition uses.
  std::wstring name = ProposeNewTask(r);
  folder.Refresh();
  int found = folder.IndexOfTask(name);
  // For starter and schedule the proposed name is used without asking.
  if (found < 0 && r.Action != THvAction::paStarter && r.Action != THvAction::paSchedule) {
    // the name is confirmed, then looked up again: registering never replaces another task
    if (!ConfirmTaskName(r, name)) return TWizardResult::wrCancelled;
    found = folder.IndexOfTask(name);
  }
  // An existing task of that name is edited in place after confirmation instead of being created.
  if (found >= 0) {
    if (!ConfirmDialog(SafeFormat(_(L"Task \"%s\" already exists - edit?"), name))) return TWizardResult::wrCancelled;
    FTaskIndex = found;
    FIsNew = false;
  } else {
    if (!MakeDefinition(r)) return TWizardResult::wrCancelled;
    FTaskName = name;
  }
  // Clearing FRetry makes Execute fill the pages from the task found or made.
  FRetry = false;
  return std::nullopt;
}

void TTaskScheduleDialog::OpenRegisteredTask() {
  TWinRegisteredTask& rt = Folder().Tasks(FTaskIndex);
  FTask = &rt.Definition();
  FTaskName = FStarterName.empty() ? rt.TaskName() : FStarterName;
  // The wanted trigger is clamped to the task's triggers: 7 with three triggers gives 2, and -1
  // gives 0. A task with no triggers gets -1, a new schedule.
  FTrgIndex = FTask->TriggerCount() > 0 ? std::min(std::max(FWantedTrigger, 0), FTask->TriggerCount() - 1) : -1;
}

void TTaskScheduleDialog::FillAccountPage() {
  leDesc.SetText(FTask->Description());
  // The token logon maps to "As logged-on user"; any other logon type to "As any user with
  // password".
  rbLoggedUser.SetChecked(FTask->LogonType() == TLogonType::ltToken);
  rbAnyUser.SetChecked(!rbLoggedUser.Checked());
  if (rbAnyUser.Checked()) edUser.SetText(FTask->UserId());
  // For the logged-on choice, the handler then replaces the user with the current one.
  rbLoggedUserClick();
  cbRunLevel.SetChecked(FTask->HighestRunLevel());
}

void TTaskScheduleDialog::FillSettingsPage() {
  // the exec action that starts this program, else the first exec action
  if (FTask->IndexOfApp(FileNameOf(RunningProgram())) < 0 && FTask->IndexOfNextExecAction(0) < 0)
    FTask->NewAction(TWinTaskActionType::taExec);
  // The action shown and later written is the definition's selected action.
  TWinTaskAction& a = FTask->Action(FTask->SelectedAction);
  edTasks.SetText(L"");
  edUserOptions.SetText(L"");
  edWorkDir.SetText(RemoveQuotes(a.WorkingDirectory()));
  edWorkDir.Hint = edWorkDir.Text();
  // With the settings page shown, the arguments are parsed back into options, tasks and user
  // parameters. Otherwise they are kept whole in FArgs, unless EditStarterTask has already set it.
  if (ShowProgPage) {
    TTaskOptions o;
    o.Action = HvAction;
    std::wstring tasks, user;
    ParseTaskOptions(a.Arguments(), FPath, o, tasks, user);
    SetPageOptions(o);
    edTasks.SetText(tasks);
    edUserOptions.SetText(user);
  } else if (FArgs.empty()) {
    FArgs = a.Arguments();
  }
  OptionsClick();
}

void TTaskScheduleDialog::ReadTaskSettings() {
  TWinTaskSettings& st = FTask->Settings();
  // These five settings are copied into AdvSet, where the advanced dialog edits them.
  AdvSet.ReRun = st.RunIfMissed();
  AdvSet.PowerOnly = st.DisallowOnBatteries();
  AdvSet.StopBattery = st.StopOnBatteries();
  AdvSet.WakeUp = st.WakeToRun();
  AdvSet.NetworkOnly = st.RunOnlyIfNetwork();
  // A compatibility below Vista is raised in the definition itself to DefaultCompatibility.
  if (st.Compatibility() < TWinTaskCompatibility::tcVista) st.SetCompatibility(DefaultCompatibility());
}

// The pages from the definition; false when its trigger is of a kind the pages do not show.
bool TTaskScheduleDialog::FillPages() {
  OptionsClick();
  // LoadDefaults resets every control first, then the account and settings pages are taken from
  // the definition. ReadTrigger comes last so the trigger's own values override the defaults.
  LoadDefaults(NowLocal());
  FillAccountPage();
  FillSettingsPage();
  if (rbAnyUser.Checked()) edUser.SetText(FTask->UserId());
  ReadTaskSettings();
  return ReadTrigger(FTrgIndex);
}

void TTaskScheduleDialog::WriteTaskSettings(const TTaskWizardRequest& r) {
  FTask->SetDescription(leDesc.Text());
  // a task picked for editing without a task name of the caller keeps the data it is found by
  if (FIsNew || !r.Task.empty() || FTask->UserData().empty()) FTask->SetUserData(ActionUserData(r.Action, r.Task));
  // "As logged-on user" writes the token logon; "As any user" writes a stored password.
  FTask->SetLogonType(rbLoggedUser.Checked() ? TLogonType::ltToken : TLogonType::ltPassword);
  FTask->SetHighestRunLevel(cbRunLevel.Checked());
  TWinTaskSettings& st = FTask->Settings();
  // AdvSet's settings, as left by the advanced dialog, go back into the definition.
  st.SetRunIfMissed(AdvSet.ReRun);
  st.SetDisallowOnBatteries(AdvSet.PowerOnly);
  st.SetStopOnBatteries(AdvSet.StopBattery);
  st.SetWakeToRun(AdvSet.WakeUp);
  st.SetRunOnlyIfNetwork(AdvSet.NetworkOnly);
}

void TTaskScheduleDialog::WriteAction(const TTaskWizardRequest& r) {
  // the exec action that was edited, not simply the first one
  TWinTaskAction& a = FTask->Action(FTask->SelectedAction);
  const std::wstring program = RunningProgram(), oldPath = a.ApplicationPath();
  // When the action's program lies in a folder other than this executable's (compared
  // case-insensitively), it is pointed at the same file name in this executable's folder. For
  // example, "D:\old\prog.exe" becomes "<this folder>\prog.exe".
  if (AnsiLowerCase(DirOf(oldPath)) != AnsiLowerCase(DirOf(program)))
    a.SetApplicationPath(QuoteBlank(AddPath(DirOf(program), FileNameOf(oldPath))));
  // the service refuses a quoted working folder when the task runs
  a.SetWorkingDirectory(edWorkDir.Text());
  // Starter and QlBackup keep the command line they were given. Every other action rebuilds it
  // from the settings page.
  const bool ownLine = r.Action == THvAction::paStarter || r.Action == THvAction::paQlBackup;
  a.SetArguments(BuildTaskArguments({.Action = r.Action,
                                     .TaskDir = FPath,
                                     .Tasks = edTasks.Text(),
                                     .Options = ownLine ? FArgs : BuildTaskOptions(PageOptions(), true),
                                     .UserOptions = edUserOptions.Text()}));
}

TWizardResult TTaskScheduleDialog::RegisterTask() {
  TWinTaskFolder& folder = Folder();
  // A new task has no old name to compare or delete.
  const std::wstring oldName = FIsNew ? std::wstring() : folder.Tasks(FTaskIndex).TaskName();
  // Registers with the account fields as entered. A non-negative result is the task's index.
  const int registered = folder.RegisterTask(FTaskName, *FTask, edUser.Text(), edPwd.Text());
  if (registered >= 0) {
    FTaskNr = registered;
    // A starter task renamed in EditStarterTask is registered under its new name, so the old
    // registration is deleted and the index is looked up again.
    if (!FStarterName.empty() && AnsiLowerCase(oldName) != AnsiLowerCase(FTaskName)) {
      if (!folder.DeleteTask(oldName)) ErrorDialog(folder.ErrorMessage());
      FTaskNr = folder.IndexOfTask(FTaskName);
    }
    // The owned new definition is released and FTask cleared once it is registered.
    FNewTask.reset();
    FTask = nullptr;
    return TWizardResult::wrRegistered;
  }
  const uint32_t code = folder.ErrorCode();
  ErrorDialog(_(L"Could not create or modify scheduled task!") + L"\r\n" + SystemErrorText(code) + L" - " +
              folder.ErrorMessage());
  // On failure, a new definition is dropped; an edited registered one is discarded by reading the
  // folder again.
  if (FNewTask)
    FNewTask.reset();
  else
    folder.Refresh();
  FTask = nullptr;
  // Account or parameter errors give wrRetry so the caller can run the wizard again with Retry
  // set.
  return IsLogonOrParamError(code) ? TWizardResult::wrRetry : TWizardResult::wrCancelled;
}

TWizardResult TTaskScheduleDialog::Execute(const TTaskWizardRequest& request) {
  // FTaskNr and FTrgNr report the task and trigger to the caller, on cancel too.
  FTaskNr = 0;
  FTrgNr = 0;
  if (!IsAvailable() || !TaskSchedule->TaskFolder()) {
    ErrorDialog(_(L"Scheduled tasks are not available on this computer!"));
    return TWizardResult::wrCancelled;
  }
  PreparePages(request);
  FRetry = request.Retry;
  // PickTask, then NewTask for a new task, may each end the wizard with a result.
  if (auto end = PickTask(request)) return *end;
  if (FIsNew)
    if (auto end = NewTask(request)) return *end;
  // NewTask may turn a new task into an edit of an existing one, so FIsNew is tested again.
  if (!FIsNew) OpenRegisteredTask();
  edJobName.SetText(FTaskName);
  // On a retry the pages keep the values of the failed attempt and are not filled again.
  const bool supported = FRetry || FillPages();
  // A new task is reported as -1 until it is registered.
  FTaskNr = FIsNew ? -1 : FTaskIndex;
  FTrgNr = FTrgIndex;
  if (!supported) {
    ErrorDialog(SafeFormat(_(L"The trigger mode \"%s\" is not supported by Harvane.\r\nPlease use the Windows Task "
                             L"Scheduler for editing!"),
                           FOldTypeText));
    return TWizardResult::wrCancelled;
  }
  ShowTriggerPage();
  // The settings page is shown first when it exists. ShowTriggerPage has already selected the page
  // of the trigger's kind.
  if (ShowProgPage) pcMain.SetActivePageIndex(0);
  if (ShowModal() != mrOk) return TWizardResult::wrCancelled;
  WriteTaskSettings(request);
  WriteAction(request);
  // The settings and action are written before the trigger, which uses the advanced values read
  // earlier.
  WriteTrigger(FTrgNr);
  return RegisterTask();
}

TWizardResult TaskScheduleWizard(TWinTaskScheduler* scheduler, const TTaskWizardRequest& request) {
  TTaskScheduleDialog dialog;
  // The dialog is owned by the application's window and lives only for this one run.
  dialog.Create(Application().OwnerWindow());
  dialog.InitTaskScheduler(scheduler);
  return dialog.Execute(request);
}

}  // namespace hv
