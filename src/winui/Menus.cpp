/*
 * Builds Windows menus from a tree of TMenuItem objects. Each item owns its sub-items, and once
 * its HMENU exists, Rebuild empties that menu and inserts one entry per visible child, so any
 * change to an item ends in UpdateParent rebuilding the parent's menu. A process-wide map ties
 * each item's command id to the item, so the static DispatchCommand, HandleMeasureItem and
 * HandleDrawItem can find the item from a WM_COMMAND, WM_MEASUREITEM or WM_DRAWITEM of the owner
 * window. TMainMenu puts the root's menu on a window as its bar; TPopupMenu tracks it and runs the
 * chosen item's Click itself.
 */
#include "winui/Menus.h"

#include <algorithm>
#include <map>

#include "winui/Dpi.h"
#include "winui/Forms.h"
#include "winui/ImageList.h"

namespace hv {
namespace {

// Command ids of menu items; below them lie the ids of dialogs and controls.
constexpr UINT kFirstCommand = 0x7000, kLastCommand = 0xEFFF;

// A function-local static, so the map exists before the first item asks for an id; items enter it
// in NewCommand and leave it in their destructor.
std::map<UINT, TMenuItem*>& Commands() {
  static std::map<UINT, TMenuItem*> m;
  return m;
}

// Hands out ids round-robin from a counter kept across calls, wrapping from kLastCommand back to
// kFirstCommand and skipping ids still in the map; after 0xEFFF comes 0x7000 again if its item is
// gone. After one full lap of 0x8000 tries with every id taken it returns 0.
UINT NewCommand(TMenuItem* item) {
  static UINT next = kFirstCommand;
  auto& m = Commands();
  for (UINT tries = 0; tries <= kLastCommand - kFirstCommand; ++tries) {
    UINT id = next;
    next = next == kLastCommand ? kFirstCommand : next + 1;
    if (m.emplace(id, item).second) return id;
  }
  return 0;
}

}  // namespace

TMenuItem::TMenuItem(std::wstring_view caption, std::function<void()> onClick)
    : OnClick(std::move(onClick)), FCaption(caption) {}

TMenuItem::~TMenuItem() {
  // Clearing first runs the sub-items' destructors, which take their own ids out of the command
  // map before this item's id and menu go.
  FItems.clear();
  if (FCommand) Commands().erase(FCommand);
  if (FHandle) DestroyMenu(FHandle);
}

TMenuItem& TMenuItem::Add(std::unique_ptr<TMenuItem> item) { return Insert(FItems.size(), std::move(item)); }

TMenuItem& TMenuItem::Add(std::wstring_view caption, std::function<void()> onClick) {
  return Add(std::make_unique<TMenuItem>(caption, std::move(onClick)));
}

TMenuItem& TMenuItem::AddSeparator() { return Add(L"-"); }

// An id is given only when the item has none yet; an index past the end appends. When this is the
// first sub-item, the parent's entry for this item must now carry a sub-menu, so the parent is
// rebuilt as well.
TMenuItem& TMenuItem::Insert(size_t index, std::unique_ptr<TMenuItem> item) {
  TMenuItem& ref = *item;
  if (!ref.FCommand) ref.FCommand = NewCommand(&ref);
  ref.FParent = this;
  FItems.insert(FItems.begin() + static_cast<ptrdiff_t>(std::min(index, FItems.size())), std::move(item));
  bool first = FItems.size() == 1;
  Rebuild();
  if (first) UpdateParent();  // the item has become a sub-menu
  return ref;
}

// Out-of-range indexes are ignored. The removed item lives in a local until return, so it is
// destroyed only after Rebuild took its entry out; when the last sub-item goes, the parent's entry
// loses its sub-menu.
void TMenuItem::Delete(size_t index) {
  if (index >= FItems.size()) return;
  auto item = std::move(FItems[index]);
  FItems.erase(FItems.begin() + static_cast<ptrdiff_t>(index));
  Rebuild();  // the entry leaves the menu before its sub-menu is destroyed
  if (FItems.empty()) UpdateParent();
}

void TMenuItem::Clear() {
  if (FItems.empty()) return;
  // The items are moved out so they are destroyed at return, after this menu was emptied and the
  // parent dropped the sub-menu from its entry.
  auto items = std::move(FItems);
  FItems.clear();
  Rebuild();
  UpdateParent();
}

size_t TMenuItem::MenuIndex() const {
  // Searches the parent's items by address; npos also when the item is not among them.
  if (!FParent) return std::wstring::npos;
  for (size_t i = 0; i < FParent->FItems.size(); ++i)
    if (FParent->FItems[i].get() == this) return i;
  return std::wstring::npos;
}

void TMenuItem::SetCaption(std::wstring_view caption) {
  FCaption = caption;
  UpdateParent();
}

void TMenuItem::SetChecked(bool value) {
  FChecked = value;
  // Only when checking, and only siblings with RadioItem set and the same GroupIndex are
  // unchecked; one rebuild of the shared parent menu then shows all of them.
  if (value && FRadioItem && FParent)
    for (auto& sibling : FParent->FItems)
      if (sibling.get() != this && sibling->FRadioItem && sibling->GroupIndex == GroupIndex) sibling->FChecked = false;
  UpdateParent();
}

void TMenuItem::SetEnabled(bool value) {
  FEnabled = value;
  UpdateParent();
}

void TMenuItem::SetVisible(bool value) {
  FVisible = value;
  UpdateParent();
}

void TMenuItem::SetDefault(bool value) {
  FDefault = value;
  UpdateParent();
}

void TMenuItem::SetRadioItem(bool value) {
  FRadioItem = value;
  UpdateParent();
}

void TMenuItem::SetImageIndex(int index) {
  FImageIndex = index;
  UpdateParent();
}

void TMenuItem::Click() {
  // With AutoCheck, a radio item is always checked by a click and never unchecked by one; any
  // other item flips.
  if (AutoCheck) SetChecked(FRadioItem ? true : !FChecked);
  if (OnClick) OnClick();
}

// The first call makes the menu (CreatePopupMenu, or CreateMenu for a menu bar) and fills it;
// since Rebuild calls Handle for each child with sub-items, the whole tree of handles appears when
// the root's handle is first asked for.
HMENU TMenuItem::Handle() {
  if (!FHandle) {
    FHandle = NewHandle();
    Rebuild();
  }
  return FHandle;
}

TMenuItem* TMenuItem::Root() {
  TMenuItem* r = this;
  while (r->FParent) r = r->FParent;
  return r;
}

void TMenuItem::UpdateParent() {
  if (FParent) FParent->Rebuild();
}

// Without a handle nothing shows the items yet; Handle fills the menu when it makes it. Hidden
// items get no entry, so menu positions count visible items only. dwItemData holds the item's
// address so the owner-draw handlers can check that an id still belongs to that item.
void TMenuItem::Rebuild() {
  if (!FHandle) return;
  while (GetMenuItemCount(FHandle) > 0) RemoveMenu(FHandle, 0, MF_BYPOSITION);  // keeps sub-menus alive
  TImageList* images = Root()->Images;
  UINT pos = 0;
  for (auto& item : FItems) {
    if (!item->FVisible) continue;
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof(mii);
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA;
    mii.wID = item->FCommand;
    mii.dwItemData = reinterpret_cast<ULONG_PTR>(item.get());
    if (item->IsLine()) {
      mii.fType = MFT_SEPARATOR;
    } else {
      mii.fMask |= MIIM_STRING | MIIM_SUBMENU;
      mii.fType = (item->OnDrawItem ? MFT_OWNERDRAW : 0) | (item->FRadioItem ? MFT_RADIOCHECK : 0);
      mii.fState = (item->FChecked ? MFS_CHECKED : 0) | (item->FEnabled ? 0 : MFS_DISABLED) |
                   (item->FDefault ? MFS_DEFAULT : 0);
      mii.dwTypeData = item->FCaption.data();
      mii.hSubMenu = item->FItems.empty() ? nullptr : item->Handle();
      // HBMMENU_CALLBACK makes the system ask for the image by WM_MEASUREITEM and WM_DRAWITEM,
      // answered from the root's image list by HandleMeasureItem and HandleDrawItem.
      if (images && item->FImageIndex >= 0 && !item->OnDrawItem) {
        mii.fMask |= MIIM_BITMAP;
        mii.hbmpItem = HBMMENU_CALLBACK;
      }
    }
    InsertMenuItemW(FHandle, pos++, TRUE, &mii);
  }
  // Virtual: a menu bar redraws its window's bar; other items do nothing.
  Changed();
}

TMenuItem* TMenuItem::FromCommand(UINT id) {
  auto it = Commands().find(id);
  return it == Commands().end() ? nullptr : it->second;
}

bool TMenuItem::DispatchCommand(UINT id) {
  TMenuItem* item = FromCommand(id);
  // Any id of ours returns true even when nothing runs: disabled items and items that open a
  // sub-menu swallow the command without Click.
  if (!item || !item->FEnabled || !item->FItems.empty()) return item != nullptr;
  item->Click();
  return true;
}

bool TMenuItem::HandleMeasureItem(MEASUREITEMSTRUCT& mi) {
  if (mi.CtlType != ODT_MENU) return false;
  TMenuItem* item = FromCommand(mi.itemID);
  // The id and itemData must name the same item, so an id that no longer belongs to this entry is
  // left to other handlers.
  if (!item || reinterpret_cast<TMenuItem*>(mi.itemData) != item) return false;
  SIZE size{};
  if (item->OnDrawItem) {
    NONCLIENTMETRICSW ncm{};
    ncm.cbSize = sizeof(ncm);
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0);
    {
      TFontHandle font(CreateFontIndirectW(&ncm.lfMenuFont));
      TWindowDCHandle dc(nullptr);
      TSelectObject select(dc.Get(), font.Get());
      GetTextExtentPoint32W(dc.Get(), item->FCaption.c_str(), static_cast<int>(item->FCaption.size()), &size);
    }
    // Room for two check-mark widths beside the caption; e.g. a caption 60 px wide with 16 px
    // check marks gives 92 px, and the height is the text height plus 4, at least the menu bar
    // height.
    size.cx += 2 * GetSystemMetrics(SM_CXMENUCHECK);
    size.cy = std::max<LONG>(size.cy + 4, GetSystemMetrics(SM_CYMENU));
    if (item->OnMeasureItem) item->OnMeasureItem(size);
  } else if (TImageList* images = item->Root()->Images) {
    // Image entries measure as one image list cell.
    size = {images->Width(), images->Height()};
  }
  mi.itemWidth = static_cast<UINT>(size.cx);
  mi.itemHeight = static_cast<UINT>(size.cy);
  return true;
}

bool TMenuItem::HandleDrawItem(const DRAWITEMSTRUCT& di) {
  if (di.CtlType != ODT_MENU) return false;
  TMenuItem* item = FromCommand(di.itemID);
  if (!item || reinterpret_cast<TMenuItem*>(di.itemData) != item) return false;
  if (item->OnDrawItem) {
    item->OnDrawItem(di.hDC, di.rcItem, (di.itemState & ODS_SELECTED) != 0);
  } else if (TImageList* images = item->Root()->Images) {
    int y = di.rcItem.top + (di.rcItem.bottom - di.rcItem.top - images->Height()) / 2;
    // Centred vertically at the left of the item rectangle; the last argument is whether the entry
    // is enabled.
    images->Draw(di.hDC, di.rcItem.left, y, item->FImageIndex, !(di.itemState & ODS_DISABLED));
  }
  return true;
}

// --- TMainMenu

TMainMenu::~TMainMenu() { Detach(); }

// The height the menu bar takes from the client area is found by comparing client rects before and
// after SetMenu and added to the outer height; e.g. a 400 px client shrinking to 380 px grows the
// window by 20 px.
void TMainMenu::Attach(HWND wnd) {
  Detach();
  RECT before{}, after{}, frame{};
  GetClientRect(wnd, &before);
  SetMenu(wnd, Handle());
  FWindow = wnd;
  GetClientRect(wnd, &after);
  GetWindowRect(wnd, &frame);
  int grow = (before.bottom - before.top) - (after.bottom - after.top);
  if (grow > 0)
    SetWindowPos(wnd, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + grow,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TMainMenu::Detach() {
  // The menu is taken off only if the window still shows this menu, so a menu set there meanwhile
  // stays.
  if (FWindow && IsWindow(FWindow) && GetMenu(FWindow) == Handle()) SetMenu(FWindow, nullptr);
  FWindow = nullptr;
}

void TMainMenu::Changed() {
  if (FWindow) DrawMenuBar(FWindow);
}

// --- TPopupMenu

UINT TPopupMenu::Popup(int x, int y, HWND owner) {
  if (OnPopup) OnPopup();
  return Track(x, y, 0, nullptr, owner);
}

UINT TPopupMenu::PopupAt(HWND control, HWND owner) {
  if (OnPopup) OnPopup();
  TPMPARAMS params{};
  params.cbSize = sizeof(params);
  GetWindowRect(control, &params.rcExclude);
  const RECT& r = params.rcExclude;
  // The system would move a menu that does not fit below over the button (Wine ignores the
  // excluded rectangle), so the side is chosen here, on a generous guess of the menu's height.
  const UINT dpi = DpiForWindow(control);
  int height = Scale(8, dpi);
  for (int i = 0, n = GetMenuItemCount(Handle()); i < n; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE;
    GetMenuItemInfoW(Handle(), static_cast<UINT>(i), TRUE, &info);
    height += Scale(info.fType & MFT_SEPARATOR ? 10 : 26, dpi);
  }
  const RECT work = WorkAreaAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  // Opens upward only if the guess does not fit below and more room lies above; e.g. at 96 dpi 5
  // entries and 1 separator need 8 + 130 + 10 = 148 px, so with 100 px below and 500 above the
  // menu is bottom-aligned at the control's top.
  const bool up = work.bottom - r.bottom < height && r.top - work.top > work.bottom - r.bottom;
  return Track(r.left, up ? r.top : r.bottom, TPM_LEFTALIGN | (up ? TPM_BOTTOMALIGN : TPM_TOPALIGN) | TPM_VERTICAL,
               &params, owner);
}

UINT TPopupMenu::Track(int x, int y, UINT flags, TPMPARAMS* exclude, HWND owner) {
  if (!owner) owner = Application().OwnerWindow();
  // The owner comes to the front so that the menu closes when the user clicks elsewhere.
  SetForegroundWindow(owner);
  // TPM_RETURNCMD returns the chosen id instead of posting WM_COMMAND, and TPM_NONOTIFY keeps
  // notifications from the owner, so Click runs here and only once.
  UINT id = static_cast<UINT>(TrackPopupMenuEx(Handle(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY | flags, x, y,
                                               owner, exclude));
  PostMessageW(owner, WM_NULL, 0, 0);
  if (TMenuItem* item = id ? FromCommand(id) : nullptr) item->Click();
  return id;
}

}  // namespace hv
