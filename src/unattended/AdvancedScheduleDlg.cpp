/*
 * Edits the extra scheduling options of a task held in a TAdvancedSettings record: an expiry date
 * and time, repetition interval and duration, a run-time limit, and conditions on power, wake-up,
 * missed starts and network. Execute copies the record into the controls, picking a unit for each
 * minute count, then runs the dialog modally, and on OK turns each up-down position and unit back
 * into minutes. UnitChanged resets the range, the starting value and the step whenever a unit is
 * picked. The Enable helpers and cbPowerClick keep the dependent controls in line with their check
 * boxes. ShowAdvancedSchedule creates one dialog and runs Execute.
 */
#include "unattended/AdvancedScheduleDlg.h"

#include <cmath>

#include "base/settings/BuConsts.h"
#include "dialogs/DlgUtils.h"
#include "unattended/WinTask.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {

namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 661, kClientHeight96 = 241;
constexpr int kRight96 = 345, kRightWidth96 = 308;
constexpr int kEditWidth96 = 46, kUpDownWidth96 = 17, kUnitWidth96 = 96, kRowHeight96 = 23;

// BS_MULTILINE lets the long captions wrap inside the 34-pixel-high check boxes instead of being
// cut off.
void MultiLine(TCheckBox& cb) {
  LONG_PTR style = GetWindowLongPtrW(cb.Handle(), GWL_STYLE);
  SetWindowLongPtrW(cb.Handle(), GWL_STYLE, style | BS_MULTILINE);
}

}  // namespace

TAdvancedScheduleDialog::TAdvancedScheduleDialog() {
  TextDomain = L"Units";
  BorderStyle = TBorderStyle::bsDialog;
  Position = TPosition::poScreenCenter;
  KeyPreview = true;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
}

void TAdvancedScheduleDialog::FormCreate() {
  SetCaption(L"Advanced Schedule Options");
  cbExpire.Create(*this, L"Expire:", {8, 12, 80, 20});
  // The date and time pickers follow the Expire check box; Execute sets the same state when it
  // loads the record.
  cbExpire.OnClick = [this] {
    dpExpire.SetEnabled(cbExpire.Checked());
    dtExpire.SetEnabled(cbExpire.Checked());
  };
  dpExpire.Kind = TDateTimeKind::dtkDate;
  dpExpire.Create(*this, {92, 10, 116, kRowHeight96});
  dpExpire.SetFormat(PickerDateFormat);
  dpExpire.Hint = L"Select date";
  dtExpire.Kind = TDateTimeKind::dtkTime;
  dtExpire.Create(*this, {214, 10, 76, kRowHeight96});
  dtExpire.SetFormat(L"HH:mm");
  dtExpire.Hint = L"Select time";

  cbRepeat.Create(*this, L"Repeat task:", {8, 44, 300, 20});
  cbRepeat.OnClick = [this] { EnableRepeatControls(); };
  // Each row is a label, an edit with an attached up-down and a unit combo; the x positions chain
  // from the widths, so the up-down starts at 186 and the combo at 209.
  auto unitRow = [&](TLabel& la, const wchar_t* caption, TEdit& ed, TUpDown& ud, TComboBox& unit, int y) {
    la.Create(*this, caption, {24, y + 4, 112, 17});
    ed.Create(*this, L"1", {140, y, kEditWidth96, kRowHeight96});
    ed.TranslateText = false;
    ud.Create(*this, {140 + kEditWidth96, y, kUpDownWidth96, kRowHeight96});
    ud.SetAssociate(&ed);
    unit.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {140 + kEditWidth96 + kUpDownWidth96 + 6, y, kUnitWidth96, kRowHeight96});
  };
  unitRow(laEvery, L"Every:", edInterval, udInterval, cbRepUnit, 68);
  unitRow(laDuration, L"for a duration of:", edDuration, udDuration, cbDurUnit, 98);
  // The item order hours then minutes is relied on: index 1 means minutes in UnitChanged's kRepeat
  // table and in Execute's conversion, and any other index means hours.
  for (TComboBox* c : {&cbRepUnit, &cbDurUnit}) c->SetItems({DGetText(TextDomain, L"hour(s)"), DGetText(TextDomain, L"minute(s)")});
  // These 1..24 ranges last only until Execute or UnitChanged sets a range that fits the unit.
  udInterval.SetRange(1, 24);
  udDuration.SetRange(1, 24);
  cbRepUnit.OnChange = [this] { UnitChanged(cbRepUnit, udInterval, edInterval, false); };
  cbDurUnit.OnCloseUp = [this] { UnitChanged(cbDurUnit, udDuration, edDuration, false); };
  cbStopAtEnd.Create(*this, L"Stop all running tasks at end of repetition duration", {24, 126, 306, 34});
  MultiLine(cbStopAtEnd);
  cbStopAtEnd.OnClick = [this] { EnableRepeatControls(); };

  cbLimit.Create(*this, L"Stop task if it runs longer than:", {8, 170, 300, 20});
  cbLimit.OnClick = [this] { EnableLimitControls(cbLimit.Checked()); };
  edLimit.Create(*this, L"1", {24, 196, kEditWidth96, kRowHeight96});
  edLimit.TranslateText = false;
  udLimit.Create(*this, {24 + kEditWidth96, 196, kUpDownWidth96, kRowHeight96});
  udLimit.SetAssociate(&edLimit);
  udLimit.SetRange(1, 24);
  cbLimitUnit.Create(*this, TComboBoxStyle::csOwnerDrawFixed, {24 + kEditWidth96 + kUpDownWidth96 + 6, 196, kUnitWidth96, kRowHeight96});
  // The order days, hours, minutes matches kLimit and kLimitFactor, which are both indexed by this
  // combo's ItemIndex.
  cbLimitUnit.SetItems({DGetText(TextDomain, L"day(s)"), DGetText(TextDomain, L"hour(s)"), DGetText(TextDomain, L"minute(s)")});
  cbLimitUnit.OnChange = [this] { UnitChanged(cbLimitUnit, udLimit, edLimit, true); };

  laBar.Create(*this, L"", {333, 8, 2, 220});
  // A 2-pixel label with SS_ETCHEDVERT draws the vertical divider between the two columns.
  SetWindowLongPtrW(laBar.Handle(), GWL_STYLE, GetWindowLongPtrW(laBar.Handle(), GWL_STYLE) | SS_ETCHEDVERT);

  cbReRun.Create(*this, L"Run task as soon as possible after a scheduled start is missed", {kRight96, 8, kRightWidth96, 34});
  cbPower.Create(*this, L"Start the task only if the computer is on AC power", {kRight96, 50, kRightWidth96, 34});
  cbOnBatteries.Create(*this, L"Stop if the computer switches to battery power", {kRight96 + 16, 86, kRightWidth96 - 16, 34});
  cbWakeUp.Create(*this, L"Wake the computer to run this task", {kRight96, 124, kRightWidth96, 20});
  cbNetwork.Create(*this, L"Start the task only if a network connection is available", {kRight96, 150, kRightWidth96, 34});
  for (TCheckBox* c : {&cbReRun, &cbPower, &cbOnBatteries, &cbNetwork}) MultiLine(*c);
  cbPower.OnClick = [this] { cbPowerClick(); };

  CreateOkCancel(*this, OKBtn, CancelBtn, {465, 204, 90, 28}, {563, 204, 90, 28});

  // The pickers start at today and at 12:00; Execute overwrites both from the record or from its
  // own default.
  SYSTEMTIME now = DateTimeToSystemTime(NowLocal());
  dpExpire.SetDateTime(now);
  SYSTEMTIME noon = now;
  noon.wHour = 12;
  noon.wMinute = noon.wSecond = noon.wMilliseconds = 0;
  dtExpire.SetDateTime(noon);
  // Only the interval unit gets an index here; Execute sets all three unit combos before the
  // dialog is shown.
  cbRepUnit.SetItemIndex(0);
}

void TAdvancedScheduleDialog::FormShow() { FitFormToWorkArea(*this); }

void TAdvancedScheduleDialog::EnableRepeatControls() {
  bool on = cbRepeat.Checked();
  for (TControl* c : std::initializer_list<TControl*>{&laEvery, &edInterval, &udInterval, &cbRepUnit, &laDuration,
                                                      &edDuration, &udDuration, &cbDurUnit, &cbStopAtEnd})
    c->SetEnabled(on);
}

void TAdvancedScheduleDialog::EnableLimitControls(bool enable) {
  for (TControl* c : std::initializer_list<TControl*>{&edLimit, &udLimit, &cbLimitUnit}) c->SetEnabled(enable);
}

// Turning AC power off disables and clears the battery option; turning it on enables it and checks
// it as well.
void TAdvancedScheduleDialog::cbPowerClick() {
  cbOnBatteries.SetEnabled(cbPower.Checked());
  cbOnBatteries.SetChecked(cbPower.Checked());
}

// The tables are indexed by the unit combo's ItemIndex, so their order must follow the combo
// items. Picking minutes for the interval, for example, gives a range of 1..1439, a start value of
// 30 and a step of 10. The maxima 167 hours and 1439 minutes are one week less an hour and one day
// less a minute.
void TAdvancedScheduleDialog::UnitChanged(TComboBox& unit, TUpDown& ud, TEdit& ed, bool limit) {
  struct TUnit {
    int Max, Position, Increment;
  };
  // interval and duration: hours, minutes; the limit: days, hours, minutes
  static const TUnit kRepeat[] = {{167, 1, 1}, {1439, 30, 10}};
  static const TUnit kLimit[] = {{3650, 3, 1}, {167, 6, 1}, {1439, 30, 10}};
  int i = unit.ItemIndex();
  // With no selection (-1) nothing changes and the tables are not indexed.
  if (i < 0) return;
  const TUnit& u = limit ? kLimit[i] : kRepeat[i];
  ud.SetRange(1, u.Max);
  ud.SetPosition(u.Position);
  ud.SetIncrement(u.Increment);
  // The hint names the chosen unit, for example "Number of hour(s)" after translation.
  ed.Hint = _(L"Number of ") + unit.Item(i);
}

bool TAdvancedScheduleDialog::Execute(TAdvancedSettings& adv) {
  cbExpire.SetChecked(adv.UseEndDate);
  dpExpire.SetEnabled(adv.UseEndDate);
  dtExpire.SetEnabled(adv.UseEndDate);
  SYSTEMTIME day{}, time{};
  if (adv.UseEndDate) {
    day = time = DateTimeToSystemTime(adv.EndDate);
  } else {
    // Only the year of this first value is used, to decide whether to add 366 or 365 days; floor
    // drops the time of day.
    day = DateTimeToSystemTime(std::floor(NowLocal()));
    bool leap = (day.wYear % 4 == 0 && day.wYear % 100 != 0) || day.wYear % 400 == 0;
    day = DateTimeToSystemTime(std::floor(NowLocal()) + (leap ? 366 : 365));
    // Without a stored end date, the default expiry is a year from today at 12:00.
    time = day;
    time.wHour = 12;
    time.wMinute = time.wSecond = time.wMilliseconds = 0;
  }
  dpExpire.SetDateTime(day);
  dtExpire.SetDateTime(time);

  cbRepeat.SetChecked(adv.RepeatTask);
  // A count that is not whole hours stays in minutes: 90 gives minutes and 90, while 120 gives
  // hours and 2.
  auto loadRepeat = [](int minutes, TComboBox& unit, TUpDown& ud) {
    if (minutes % 60 != 0) {
      unit.SetItemIndex(1);
      ud.SetRange(1, 1439);
      ud.SetPosition(minutes);
    } else {
      unit.SetItemIndex(0);
      ud.SetRange(1, 167);
      ud.SetPosition(minutes / 60);
    }
  };
  loadRepeat(adv.MinutesInterval, cbRepUnit, udInterval);
  loadRepeat(adv.MinutesDuration, cbDurUnit, udDuration);
  cbStopAtEnd.SetChecked(adv.StopEndDuration);
  EnableRepeatControls();

  cbLimit.SetChecked(adv.UseLimit);
  cbReRun.SetChecked(adv.ReRun);
  cbPower.SetChecked(adv.PowerOnly);
  cbOnBatteries.SetEnabled(adv.PowerOnly);
  cbOnBatteries.SetChecked(adv.PowerOnly && adv.StopBattery);
  cbWakeUp.SetChecked(adv.WakeUp);
  cbNetwork.SetChecked(adv.NetworkOnly);
  EnableLimitControls(adv.UseLimit);
  int limit = adv.MinutesLimit;
  // Whole days, or anything of a week (10080 minutes) or more, are shown in days, with the rest
  // truncated: 2880 gives 2 days and 10100 gives 7. Below a day, 90 gives 90 minutes. Every other
  // case shows hours, so 1500 gives 25 hours and 1470 gives 24.
  if (limit % 1440 == 0 || limit >= 10080) {
    cbLimitUnit.SetItemIndex(0);
    udLimit.SetRange(1, 365);
    udLimit.SetPosition(limit / 1440);
  } else if (limit % 60 != 0 && limit < 1440) {
    cbLimitUnit.SetItemIndex(2);
    udLimit.SetRange(1, 1439);
    udLimit.SetPosition(limit);
  } else {
    cbLimitUnit.SetItemIndex(1);
    udLimit.SetRange(1, 167);
    udLimit.SetPosition(limit / 60);
  }

  // On Cancel the record is left exactly as it came in.
  if (ShowModal() != mrOk) return false;

  adv.UseEndDate = cbExpire.Checked();
  if (adv.UseEndDate) {
    // The date comes from the date picker and the hour and minute from the time picker; seconds
    // are dropped.
    SYSTEMTIME d = dpExpire.DateTime(), t = dtExpire.DateTime();
    d.wHour = t.wHour;
    d.wMinute = t.wMinute;
    d.wSecond = d.wMilliseconds = 0;  // whole minutes
    adv.EndDate = SystemTimeToDateTime(d);
  }
  adv.RepeatTask = cbRepeat.Checked();
  // Minutes (index 1) count as 1 and any other index as 60, so 2 hours is stored as 120.
  adv.MinutesInterval = udInterval.Position() * (cbRepUnit.ItemIndex() == 1 ? 1 : 60);
  adv.MinutesDuration = udDuration.Position() * (cbDurUnit.ItemIndex() == 1 ? 1 : 60);
  adv.StopEndDuration = cbStopAtEnd.Checked();
  static const int kLimitFactor[] = {1440, 60, 1};
  // With no unit selected the factor for hours is used; 3 days is stored as 3 * 1440 = 4320.
  adv.MinutesLimit = udLimit.Position() * kLimitFactor[cbLimitUnit.ItemIndex() < 0 ? 1 : cbLimitUnit.ItemIndex()];
  adv.UseLimit = cbLimit.Checked();
  adv.ReRun = cbReRun.Checked();
  adv.PowerOnly = cbPower.Checked();
  // The battery box is unchecked whenever AC power is off (Execute's load and cbPowerClick both
  // see to that), so StopBattery is only set together with PowerOnly.
  adv.StopBattery = cbOnBatteries.Checked();
  adv.WakeUp = cbWakeUp.Checked();
  adv.NetworkOnly = cbNetwork.Checked();
  return true;
}

bool ShowAdvancedSchedule(TAdvancedSettings& adv) {
  TAdvancedScheduleDialog dialog;
  dialog.Create(Application().OwnerWindow());
  return dialog.Execute(adv);
}

}  // namespace hv
