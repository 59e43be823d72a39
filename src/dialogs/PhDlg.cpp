/*
 * Builds the placeholder-picking dialog: one page per TPhPage with hidden tabs, each holding a
 * radio group of item captions, and maps the chosen page and item to a token from the shared
 * placeholder tables. Navigation runs through item clicks instead of tabs: some items only jump to
 * another page, ShowPage switches and fits the form to that page's group, and the time page's
 * cyclic items show a modulus edit with a spin control beside the chosen row. Execute opens the
 * page that suits the field, runs modally and turns the result into a token with PlaceholderToken.
 */
#include "dialogs/PhDlg.h"

#include <algorithm>
#include <vector>

#include "base/app/PlaceHolders.h"
#include "base/settings/BuConsts.h"
#include "base/text/ExtSysUtils.h"
#include "dialogs/DlgUtils.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

// Design at 96 dpi.
constexpr int kClientWidth96 = 340, kMargin96 = 8, kGroupWidth96 = 230, kRow96 = 20, kGroupExtra96 = 26;
constexpr int kCycleWidth96 = 56, kEditHeight96 = 22, kUpDownWidth96 = 17;
constexpr int kBottomPanel96 = 44, kButtonWidth96 = 87, kButtonHeight96 = 27, kButtonGap96 = 6;
// kFirstCycleItem is "Alternating days:" in kTimeItems, the first of five cyclic items; kOtherItem
// is "Other", the last item of both the date and the time page.
constexpr int kFirstCycleItem = 3, kCycleItems = 5, kOtherItem = 12;

// One maximum per cyclic item: days, weeks, months, years, versions.
constexpr int kCycleMaxima[kCycleItems] = {366, 53, 12, 99, 999};

// English captions whose order is the item index that PlaceholderToken maps to a token.
const std::vector<std::wstring> kDateItems = {
    L"Date (e.g. 2010-12-04)", L"Year and week (e.g. 2009-53)", L"Short day of the week (e.g. Mon,Tue)",
    L"Long day of the week (e.g. Monday)", L"Number of day of week (Monday = 1)", L"Day of year (001 .. 365)",
    L"Week of year (01 .. 53)", L"Day of month (01 .. 31)", L"Week of month (1 .. 6)", L"Month of year (01 .. 12)",
    L"Name of month (e.g. January)", L"Year (e.g. 2010)", L"Other"};
const std::vector<std::wstring> kTimeItems = {
    L"Time (000000 .. 235959)", L"Hour (00 .. 23)", L"Minute (00 .. 59)", L"Alternating days:",
    L"Alternating weeks:", L"Alternating months:", L"Alternating years:", L"Alternating versions:", L"User name",
    L"Computer name", L"Volume name of source", L"Backup mode", L"Other"};
const std::vector<std::wstring> kPathItems = {
    L"My Documents", L"Application data", L"User profile", L"Desktop", L"Favorites", L"Program files",
    L"Harvane path", L"User name", L"Computer name", L"Other environment variables"};
const std::vector<std::wstring> kSystemItems = {
    L"User application data", L"User local application data", L"All users profile", L"Public files",
    L"Program files", L"Common program files", L"Program files (x86)", L"Common program files (x86)",
    L"Program data"};
const std::vector<std::wstring> kMailItems = {
    L"Task name", L"User name", L"Computer name", L"Start time of action", L"End time of action",
    L"Duration of action", L"Status of action"};
const std::vector<std::wstring> kPreExecItems = {
    L"Date and time", L"Filename of task", L"Destination path", L"Name of zip archive", L"System directory",
    L"Backup task path", L"Harvane path", L"User name", L"Password"};
const std::vector<std::wstring> kBuLogItems = {
    L"Date (e.g. 2010-12-04)", L"Time (000000 .. 235959)", L"Year and week (e.g. 2009-53)",
    L"Year and month (e.g. 2019-07)", L"Year (e.g. 2010)", L"User name", L"Computer name", L"Destination path",
    L"Drive of destination", L"Volume name of destination"};

// The pre-backup list plus two items offered only after the backup.
std::vector<std::wstring> PostExecItems() {
  auto items = kPreExecItems;
  items.insert(items.end(), {L"Log file", L"Backup status"});
  return items;
}

// "Device name" followed by the date items without "Other", so each date item sits one index
// higher here.
std::vector<std::wstring> PortableItems() {
  std::vector<std::wstring> items{L"Device name"};
  items.insert(items.end(), kDateItems.begin(), kDateItems.begin() + 12);
  return items;
}

struct TPageInfo {
  const wchar_t* Caption;
  std::vector<std::wstring> Items;
  int Preselected;
};

// Page table in TPhPage order, which the enum indices used elsewhere rely on; the last field is
// the item each group starts with, 1 on the program pages because item 0 jumps to the date page.
// Other logs get the first seven log-file items.
const std::vector<TPageInfo>& Pages() {
  static const std::vector<TPageInfo> pages = {
      {L"Date and time", kDateItems, 0},
      {L"Time", kTimeItems, 0},
      {L"File path:", kPathItems, 0},
      {L"System", kSystemItems, 0},
      {L"Mail subject", kMailItems, 0},
      {L"External programs before backup", kPreExecItems, 1},
      {L"External programs after backup", PostExecItems(), 1},
      {L"Log file", kBuLogItems, 0},
      {L"Other logs", std::vector<std::wstring>(kBuLogItems.begin(), kBuLogItems.begin() + 7), 0},
      {L"Portable devices", PortableItems(), 0},
  };
  return pages;
}

// Bounds-checked lookup for arrays and containers alike; an out-of-range index gives an empty
// string.
template <class Table>
std::wstring At(const Table& table, int index) {
  return index >= 0 && static_cast<size_t>(index) < std::size(table) ? std::wstring(table[static_cast<size_t>(index)])
                                                                      : std::wstring();
}

}  // namespace

// Item 3 gives 366 and item 7 gives 999; every other item yields 0, which callers read as no
// modulus.
int CycleMaximum(int timeItem) {
  int i = timeItem - kFirstCycleItem;
  return i >= 0 && i < kCycleItems ? kCycleMaxima[i] : 0;
}

std::wstring PlaceholderToken(int page, int item, int modulus) {
  switch (page) {
    // Index 12, "Other", only opens the time page and yields no token.
    case phDateTime: return item < 12 ? At(DatePlaceholders, item) : std::wstring();
    case phTime: {
      if (item >= kOtherItem) return {};
      std::wstring token = At(TimePlaceholders, item);
      // Only the first '?' is replaced, so with modulus 7 that character becomes "7".
      if (size_t q = token.find(L'?'); q != std::wstring::npos) token.replace(q, 1, std::to_wstring(modulus));
      return token;
    }
    // The last path item opens the system page instead of giving a token.
    case phPath: return item < 9 ? At(FolderPlaceholders, item) : std::wstring();
    case phSystem: return At(EnvFolderPlaceholders, item);
    case phMail: return At(ReportPlaceholders, item);
    case phPreExec:
    // Item 0 opens the date page, so the table runs one index behind the list: item 3 maps to
    // entry 2.
    case phPostExec: return item >= 1 ? At(CommandPlaceholders, item - 1) : std::wstring();
    case phBuLog:
    case phOtherLog: return At(LogNamePlaceholders, item);
    case phPortable: return At(DevicePlaceholders, item);
  }
  return {};
}

std::wstring PlaceholderPageCaption(int page) {
  return page >= 0 && page < phPageCount ? Pages()[static_cast<size_t>(page)].Caption : std::wstring();
}

std::vector<std::wstring> PlaceholderPageItems(int page) {
  return page >= 0 && page < phPageCount ? Pages()[static_cast<size_t>(page)].Items : std::vector<std::wstring>();
}

TPlaceHolderDialog::TPlaceHolderDialog() {
  TextDomain = L"dialogs";
  BorderStyle = TBorderStyle::bsDialog;
  KeyPreview = true;
  ClientWidth96 = kClientWidth96;
  // Provisional; Relayout sets the height from the active page.
  ClientHeight96 = 300;
}

int TPlaceHolderDialog::GroupHeight96(int page) const {
  // 26 plus 20 per item, so the 13 date items give 286.
  return kGroupExtra96 + static_cast<int>(Pages()[static_cast<size_t>(page)].Items.size()) * kRow96;
}

void TPlaceHolderDialog::FormCreate() {
  SetCaption(L"Insert placeholder");
  PageControl.Create(*this, {0, 0, kClientWidth96, 260});
  for (int p = 0; p < phPageCount; ++p) {
    const TPageInfo& info = Pages()[static_cast<size_t>(p)];
    TTabSheet& sheet = PageControl.AddPage(info.Caption);
    TRadioGroup& g = Groups[p];
    g.Create(*this, L"Placeholder for", {kMargin96, kMargin96, kGroupWidth96, GroupHeight96(p)}, sheet.Handle());
    g.SetItems(info.Items);
    g.SetItemIndex(info.Preselected);
    if (p == phTime) {
      reCycle.Create(*this, L"", {kMargin96 + kGroupWidth96 + 6, 0, kCycleWidth96, kEditHeight96}, sheet.Handle());
      // ES_NUMBER limits the cycle edit to digits.
      SetWindowLongW(reCycle.Handle(), GWL_STYLE, GetWindowLongW(reCycle.Handle(), GWL_STYLE) | ES_NUMBER);
      udCycle.Create(*this, {0, 0, kUpDownWidth96, kEditHeight96}, sheet.Handle());
      udCycle.SetAssociate(&reCycle);
      // A wide range until a cyclic item narrows it in TimeItemClick.
      udCycle.SetRange(kCycleMinimum, 99);
      udCycle.SetPosition(kCycleDefault);
      reCycle.Hint = L"Number of alternating folders";
    }
  }
  // With tabs hidden, pages change only through ShowPage.
  PageControl.SetTabsVisible(false);
  Groups[phDateTime].OnClick = [this] {
    // Choosing "Other" on the date page jumps to the time page with its first item selected.
    if (Groups[phDateTime].ItemIndex() == kOtherItem) {
      Groups[phTime].SetItemIndex(0);
      ShowPage(phTime);
    }
  };
  Groups[phTime].OnClick = [this] { TimeItemClick(); };
  Groups[phPath].OnClick = [this] {
    // The last path item jumps to the system page.
    if (Groups[phPath].ItemIndex() == Groups[phPath].Count() - 1) ShowPage(phSystem);
  };
  for (int p : {phPreExec, phPostExec})
    Groups[p].OnClick = [this, p] {
      // The first item on both program pages jumps to the date page with its first item selected.
      if (Groups[p].ItemIndex() == 0) {
        Groups[phDateTime].SetItemIndex(0);
        ShowPage(phDateTime);
      }
    };
  CreateOkCancel(*this, OKBtn, CancelBtn, {0, 0, kButtonWidth96, kButtonHeight96});
  // Sets the cycle controls' visibility for the preselected time item.
  TimeItemClick();
}

void TPlaceHolderDialog::TimeItemClick() {
  int item = Groups[phTime].ItemIndex();
  // "Other" on the time page jumps back to the date page.
  if (item == kOtherItem) {
    Groups[phDateTime].SetItemIndex(0);
    ShowPage(phDateTime);
    return;
  }
  int max = CycleMaximum(item);
  reCycle.SetVisible(max > 0);
  udCycle.SetVisible(max > 0);
  // Non-cyclic items hide the cycle controls and leave them where they are.
  if (max <= 0) return;
  // The position is clamped before the range shrinks, so 80 becomes 53 for weeks.
  int value = std::clamp(udCycle.Position(), kCycleMinimum, max);
  udCycle.SetRange(kCycleMinimum, max);
  udCycle.SetPosition(value);
  // Beside the row of the chosen item; in the design as well, where a new layout (another dpi) puts it.
  const TRect96& group = Groups[phTime].Bounds96;
  const int top96 = group.Top + Groups[phTime].Button(item).Bounds96.Top - 1;
  reCycle.Bounds96 = {group.Left + group.Width + 6, top96, kCycleWidth96, kEditHeight96};
  udCycle.Bounds96 = {reCycle.Bounds96.Left + kCycleWidth96, top96, kUpDownWidth96, kEditHeight96};
  // The pixel placement repeats the design placement from the actual bounds of the group and of
  // the row's button.
  RECT b = Groups[phTime].Button(item).BoundsRect();
  RECT g = Groups[phTime].BoundsRect();
  UINT dpi = Dpi();
  int top = g.top + b.top - hv::Scale(1, dpi);
  int left = g.right + hv::Scale(6, dpi);
  reCycle.SetBounds(left, top, hv::Scale(kCycleWidth96, dpi), hv::Scale(kEditHeight96, dpi));
  udCycle.SetAssociate(&reCycle);
  udCycle.SetBounds(left + hv::Scale(kCycleWidth96, dpi), top, hv::Scale(kUpDownWidth96, dpi),
                    hv::Scale(kEditHeight96, dpi));
}

void TPlaceHolderDialog::ShowPage(int page) {
  // The date page never reopens with "Other" selected, since that item only leads away.
  if (page == phDateTime && Groups[phDateTime].ItemIndex() == kOtherItem) Groups[phDateTime].SetItemIndex(0);
  if (page == phTime) {
    // Hidden before the layout; TimeItemClick shows them again at the right row for a cyclic item.
    reCycle.SetVisible(false);
    udCycle.SetVisible(false);
  }
  PageControl.SetActivePageIndex(page);
  Relayout(Dpi());
  if (page == phTime) TimeItemClick();
}

void TPlaceHolderDialog::Relayout(UINT dpi) {
  // Does nothing until FormCreate has made the buttons.
  if (!CancelBtn.Handle()) return;
  // The page fits the active group; the buttons sit in the panel below it. Both go into the design
  // before the form places its controls: a button moved away under the page and back keeps the
  // page's pixels and is not painted again.
  int page = std::max(PageControl.ActivePageIndex(), 0);
  // Group height plus 5% and a margin: 286 for the date page gives 300 + 8 = 308, a client height
  // of 352 and buttons at 316.
  int pageHeight = MulDiv(GroupHeight96(page), 105, 100) + kMargin96;
  int top = pageHeight + (kBottomPanel96 - kButtonHeight96) / 2;
  ClientHeight96 = pageHeight + kBottomPanel96;
  PageControl.Bounds96 = {0, 0, kClientWidth96, pageHeight};
  CancelBtn.Bounds96 = {kClientWidth96 - kMargin96 - kButtonWidth96, top, kButtonWidth96, kButtonHeight96};
  OKBtn.Bounds96 = {CancelBtn.Bounds96.Left - kButtonGap96 - kButtonWidth96, top, kButtonWidth96, kButtonHeight96};
  TForm::Relayout(dpi);
  auto s = [dpi](int v) { return hv::Scale(v, dpi); };
  SetClientSize(s(kClientWidth96), s(ClientHeight96));
  PageControl.SetBounds(0, 0, s(kClientWidth96), s(pageHeight));
  PageControl.SetActivePageIndex(page);
}

void TPlaceHolderDialog::FormShow() { FitFormToWorkArea(*this); }

std::wstring TPlaceHolderDialog::Execute(TPoint pos, TPhType pt, std::wstring_view action) {
  // The date page is the default, and ptTime stays on it.
  int page = phDateTime;
  switch (pt) {
    case TPhType::ptPath: page = phPath; break;
    case TPhType::ptMail:
      page = phMail;
      // The mail group's caption gets the action appended.
      Groups[phMail].SetText(DGetText(TextDomain, L"Placeholder for") + L" " + std::wstring(action));
      break;
    case TPhType::ptPreEx: page = phPreExec; break;
    case TPhType::ptPostEx: page = phPostExec; break;
    case TPhType::ptBuLog: page = phBuLog; break;
    case TPhType::ptOtherLog: page = phOtherLog; break;
    case TPhType::ptPortable: page = phPortable; break;
    case TPhType::ptTime: break;
  }
  ShowPage(page);
  // A negative coordinate lets PlaceForm choose the position; otherwise the given point, moved
  // into the work area, is used.
  if (pos.X < 0 || pos.Y < 0) {
    PlaceForm(*this, {-1, 0});
  } else {
    int left = pos.X, top = pos.Y;
    AdjustToWorkArea(left, top, Width(), Height());
    Position = TPosition::poDesigned;
    SetPos(left, top);
  }
  int active = PageControl.ActivePageIndex();
  // Focus starts on the selected radio button, or the first when none is selected.
  ActiveControl = &Groups[active].Button(std::max(Groups[active].ItemIndex(), 0));
  // Anything but OK yields an empty string.
  if (ShowModal() != mrOk) return {};
  active = PageControl.ActivePageIndex();
  // A typed value beyond the range counts as the nearest limit.
  std::wstring text = reCycle.Text();
  // An empty edit falls back to the spin position; _wtoi gives 0 for text without digits, which
  // the clamp below raises to 2.
  int modulus = text.empty() ? udCycle.Position() : _wtoi(text.c_str());
  int max = CycleMaximum(Groups[phTime].ItemIndex());
  // Clamped only when a cyclic time item is chosen: 500 for weeks becomes 53.
  if (active == phTime && max > 0) modulus = std::clamp(modulus, kCycleMinimum, max);
  return PlaceholderToken(active, Groups[active].ItemIndex(), modulus);
}

std::wstring SelectPlaceholder(TPoint pos, TPhType pt, std::wstring_view action) {
  // A fresh dialog on each call, so no selection carries over between calls.
  TPlaceHolderDialog dlg;
  dlg.Create();
  return dlg.Execute(pos, pt, action);
}

}  // namespace hv
