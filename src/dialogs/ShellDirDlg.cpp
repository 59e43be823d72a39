/*
 * Lets the user pick a directory from a shell namespace tree, with root buttons, a path box with a
 * history list, tool buttons, a free-space line and an optional file pane behind a splitter.
 * Selecting in the tree writes the path box, the free-space text and the file list. Typing an
 * existing path moves the tree, and FSettingText stops the two from feeding each other in a loop.
 * The pane widths FLeftWidth and FRightWidth are stored at FWidthsDpi: Relayout and OnSize update
 * them, ShownPanes shares out the client width, and Arrange places every control. One instance is
 * kept by the application, loads history, position and widths from an ini file when it is first
 * made, and saves them on close.
 */
#include "dialogs/ShellDirDlg.h"

#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>
#include <wrl/client.h>

#include <algorithm>

#include "base/app/ShowMessageDlg.h"
#include "base/os/FileUtils.h"
#include "base/os/WinShell.h"
#include "base/settings/IniFileUtils.h"
#include "base/text/ExtSysUtils.h"
#include "base/text/NumberUtils.h"
#include "base/text/PathUtils.h"
#include "dialogs/DlgUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/SelectDlg.h"
#include "winui/Dpi.h"
#include "winui/FormUtils.h"
#include "winui/Translate.h"

namespace hv {
namespace {

constexpr wchar_t kDomain[] = L"dialogs";
// 96-dpi layout.
constexpr int kClientWidth96 = 801, kClientHeight96 = 406, kRightWidth96 = 390, kSplitWidth96 = 4;
constexpr int kRootWidth96 = 96, kBottomHeight96 = 100, kButtonHeight96 = 28, kToolButton96 = 28;
// Length of the path history and the number of rows its drop-down shows.
constexpr int kMaxHistory = 15;

std::wstring T(std::wstring_view msgid) { return DGetText(kDomain, msgid); }

template <class I>
using TCom = Microsoft::WRL::ComPtr<I>;

// The shell folder of an absolute item list (the desktop for the empty one).
TCom<IShellFolder> BindFolder(LPCITEMIDLIST pidl) {
  TCom<IShellFolder> desktop, folder;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  if (!pidl || ILIsEmpty(pidl)) return desktop;
  if (FAILED(desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder.GetAddressOf()))))
    return nullptr;
  return folder;
}

struct TChild {
  TPidl Pidl;  // absolute
  std::wstring Name;
  SFGAOF Attributes = 0;
};

// The children of a folder, sorted as the shell sorts them.
std::vector<TChild> EnumChildren(HWND owner, LPCITEMIDLIST parent, SHCONTF flags) {
  std::vector<TChild> result;
  TCom<IShellFolder> folder = BindFolder(parent);
  if (!folder) return result;
  TCom<IEnumIDList> items;
  if (folder->EnumObjects(owner, flags, &items) != S_OK || !items) return result;
  std::vector<TPidl> relative;
  for (;;) {
    LPITEMIDLIST child = nullptr;
    ULONG got = 0;
    // Next returns S_FALSE at the end of the list, which ends the loop.
    if (items->Next(1, &child, &got) != S_OK || got == 0) break;
    relative.emplace_back(child);
  }
  std::sort(relative.begin(), relative.end(), [&](const TPidl& a, const TPidl& b) {
    const HRESULT hr = folder->CompareIDs(0, a.get(), b.get());
    // CompareIDs puts the sign of the comparison in the low word of the HRESULT, so a negative
    // short means a comes before b; a failed comparison counts as not less.
    return SUCCEEDED(hr) && static_cast<short>(HRESULT_CODE(hr)) < 0;
  });
  for (TPidl& rel : relative) {
    TChild c;
    LPCITEMIDLIST list[] = {rel.get()};
    // The attribute argument is both input and output: only these bits are asked for, and on
    // failure none are trusted.
    c.Attributes = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER | SFGAO_STREAM | SFGAO_FILESYSANCESTOR;
    if (FAILED(folder->GetAttributesOf(1, list, &c.Attributes))) c.Attributes = 0;
    STRRET str{};
    if (SUCCEEDED(folder->GetDisplayNameOf(rel.get(), SHGDN_INFOLDER, &str))) {
      wchar_t* name = nullptr;
      // A name that cannot be read stays empty, and callers fall back to another source.
      if (SUCCEEDED(StrRetToStrW(&str, rel.get(), &name))) {
        c.Name = name;
        CoTaskMemFree(name);
      }
    }
    // Children come back relative to the folder, so each is joined to the parent to make an
    // absolute list; a child that cannot be joined is dropped.
    c.Pidl.reset(ILCombine(parent, rel.get()));
    if (c.Pidl) result.push_back(std::move(c));
  }
  return result;
}

// Index into the system small-icon list, the open-folder variant when open is set; -1 if the shell
// gives none.
int IconIndex(LPCITEMIDLIST pidl, bool open) {
  SHFILEINFOW sfi{};
  const UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | (open ? SHGFI_OPENICON : 0);
  if (!SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &sfi, sizeof sfi, flags)) return -1;
  return sfi.iIcon;
}

// The shell hands out its shared small-icon list as the return value of an icon-index query on any
// item; the drive root only serves to make that query.
HIMAGELIST SystemImages() {
  SHFILEINFOW sfi{};
  return reinterpret_cast<HIMAGELIST>(
      SHGetFileInfoW(L"C:\\", 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
}

// Both sides get a trailing delimiter before the case-insensitive comparison, so "C:\Data" is a
// prefix of "C:\Data\x" but not of "C:\Data2\x". An empty dir matches nothing.
bool IsPrefixPath(const std::wstring& dir, const std::wstring& path) {
  if (dir.empty()) return false;
  const std::wstring d = AddPathDelimiter(dir), p = AddPathDelimiter(path);
  return p.size() >= d.size() && CompareStringOrdinal(d.data(), static_cast<int>(d.size()), p.data(),
                                                      static_cast<int>(d.size()), TRUE) == CSTR_EQUAL;
}

// Function-local statics that SetDirDialogIni writes and SelectDirDialog reads when it first makes
// the dialog.
std::wstring& IniName() {
  static std::wstring s;
  return s;
}
std::wstring& IniSection() {
  static std::wstring s;
  return s;
}

}  // namespace

// The four root names map to shell special folders; any other text is parsed as a shell display
// name such as a path or a share. Empty text or a failed lookup gives null.
TPidl ShellRootPidl(std::wstring_view root) {
  LPITEMIDLIST pidl = nullptr;
  int csidl = -1;
  if (root == rfDesktop) csidl = CSIDL_DESKTOP;
  else if (root == rfPersonal) csidl = CSIDL_PERSONAL;
  else if (root == rfMyComputer) csidl = CSIDL_DRIVES;
  else if (root == rfNetwork) csidl = CSIDL_NETWORK;
  if (csidl >= 0) {
    if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &pidl))) return nullptr;
    return TPidl(pidl);
  }
  if (root.empty()) return nullptr;
  const std::wstring path(root);
  if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &pidl, 0, nullptr))) return nullptr;
  return TPidl(pidl);
}

// Virtual items such as Computer or Network have no file-system path, and for them the result is
// empty.
std::wstring ShellItemPath(LPCITEMIDLIST pidl) {
  wchar_t buf[MAX_PATH * 2]{};
  if (!pidl || !SHGetPathFromIDListW(pidl, buf)) return {};
  return buf;
}

// ---- tree ----

TShellTreeView::TShellTreeView() {
  // The single top item is the chosen root, so no expand button is drawn beside it.
  ShowRoot = false;
  ShowLines = true;
}
TShellTreeView::~TShellTreeView() = default;

void TShellTreeView::Create(TForm& form, const TRect96& r96, HWND parent) {
  TTreeView::Create(form, r96, parent);
  SetImageList(SystemImages());
  // Children are enumerated only when an item is first expanded, so a deep namespace is never read
  // in full.
  OnExpanding = [this](HTREEITEM item) {
    Fill(item);
    return true;
  };
}

TShellTreeView::TNode* TShellTreeView::Node(HTREEITEM item) const {
  // Each item's data holds a pointer to a TNode owned by FNodes.
  return item ? reinterpret_cast<TNode*>(ItemData(item)) : nullptr;
}

void TShellTreeView::ClearNodes() {
  // The tree items go first, so none is left pointing to a TNode that has already been freed.
  Clear();
  FNodes.clear();
}

HTREEITEM TShellTreeView::AddNode(HTREEITEM parent, TPidl pidl, bool hasChildren) {
  auto node = std::make_unique<TNode>();
  node->Pidl = std::move(pidl);
  std::wstring name;
  SHFILEINFOW sfi{};
  if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(node->Pidl.get()), 0, &sfi, sizeof sfi, SHGFI_PIDL | SHGFI_DISPLAYNAME))
    name = sfi.szDisplayName;
  const int icon = IconIndex(node->Pidl.get(), false), open = IconIndex(node->Pidl.get(), true);
  // hasChildren shows an expand button before anything has been enumerated; the open icon is the
  // one used when the item is selected or expanded.
  HTREEITEM item = AddItem(parent, name, reinterpret_cast<intptr_t>(node.get()), hasChildren, icon, open);
  FNodes.push_back(std::move(node));
  return item;
}

void TShellTreeView::Fill(HTREEITEM item) {
  TNode* node = Node(item);
  // Filled marks an item whose children were already added, so expanding it again adds no
  // duplicates.
  if (!node || node->Filled) return;
  node->Filled = true;
  SHCONTF flags = SHCONTF_FOLDERS;
  if (ShowHidden) flags |= SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
  for (TChild& c : EnumChildren(Form() ? Form()->Handle() : nullptr, node->Pidl.get(), flags)) {
    if (!(c.Attributes & SFGAO_FOLDER)) continue;
    // Archives such as zip files are folders that are also streams, and they appear in the tree
    // only when ZipAsFolders is set.
    if ((c.Attributes & SFGAO_STREAM) && !ZipAsFolders) continue;
    const bool sub = (c.Attributes & SFGAO_HASSUBFOLDER) != 0;
    HTREEITEM h = AddNode(item, std::move(c.Pidl), sub);
    // The in-folder name from enumeration wins over the one AddNode found, if it was read.
    SetItemText(h, c.Name.empty() ? ItemText(h) : c.Name);
  }
}

bool TShellTreeView::SetRoot(std::wstring_view root) {
  TPidl pidl = ShellRootPidl(root);
  // A root that cannot be resolved leaves the tree as it was.
  if (!pidl) return false;
  ClearNodes();
  FRoot = root;
  // The root item always gets an expand button, and it is filled and opened right away.
  HTREEITEM top = AddNode(nullptr, std::move(pidl), true);
  Fill(top);
  Expand(top);
  SetSelected(top);
  return true;
}

// Walks down from the root, filling each level and descending into the first child that is the
// target or contains it, either by item list or by path prefix. It stops at the deepest match and
// selects it, and returns true only when that match is the target itself.
bool TShellTreeView::GoTo(std::wstring_view path) {
  HTREEITEM item = TTreeView::Root();
  if (!item || path.empty()) return false;
  const std::wstring target(path);
  // For a target such as "C:\Users\A" under the Computer root: Computer is a parent by item list,
  // then "C:" matches by path prefix, then Users, then A matches as equal.
  TPidl want = ShellRootPidl(target);
  auto matches = [&](HTREEITEM h, bool& equal) {
    TNode* n = Node(h);
    const std::wstring p = ShellItemPath(n->Pidl.get());
    equal = (want && ILIsEqual(n->Pidl.get(), want.get())) || (!p.empty() && IsSameDir(p, target));
    return equal || (want && ILIsParent(n->Pidl.get(), want.get(), FALSE)) || IsPrefixPath(p, target);
  };
  bool equal = false;
  // A target outside the root changes nothing.
  if (!matches(item, equal)) return false;
  while (!equal) {
    Fill(item);
    HTREEITEM next = nullptr;
    for (HTREEITEM c = FirstChild(item); c; c = NextSibling(c))
      if (matches(c, equal)) {
        next = c;
        break;
      }
    // No child leads further, so the nearest containing folder stays selected and false is
    // returned.
    if (!next) break;
    Expand(item);
    item = next;
  }
  SetSelected(item);
  return equal;
}

std::wstring TShellTreeView::Path() const {
  const TNode* n = Node(Selected());
  return n ? ShellItemPath(n->Pidl.get()) : std::wstring();
}

LPCITEMIDLIST TShellTreeView::SelectedPidl() const {
  const TNode* n = Node(Selected());
  return n ? n->Pidl.get() : nullptr;
}

// True only when the selected item has a file-system path.
bool TShellTreeView::SelectedIsFileSystem() const { return !Path().empty(); }

void TShellTreeView::RefreshNode(HTREEITEM item) {
  TNode* n = Node(item);
  if (!n) return;
  // The expanded state is remembered, because deleting the children collapses the item.
  const bool open = Expanded(item);
  DeleteChildren(item);
  // Clearing Filled lets Fill enumerate the folder again.
  n->Filled = false;
  Fill(item);
  if (open) Expand(item);
}

void TShellTreeView::ScrollSelectedIntoView() {
  if (HTREEITEM s = Selected()) TreeView_EnsureVisible(Handle(), s);
}

// ---- file list ----

void TShellListView::Create(TForm& form, const TRect96& r96, HWND parent) {
  ViewStyle = TViewStyle::vsReport;
  TListView::Create(form, r96, parent);
  // The system icon list is shared, and this style keeps the view from destroying it when the view
  // is destroyed.
  SetWindowLongPtrW(Handle(), GWL_STYLE, GetWindowLongPtrW(Handle(), GWL_STYLE) | LVS_SHAREIMAGELISTS);
  SetImageList(SystemImages(), LVSIL_SMALL);
  // Column indexes 0 to 3 are the ones Fill writes to.
  AddColumn(T(L"Name"), 160);
  AddColumn(T(L"Size"), 80, LVCFMT_RIGHT);
  AddColumn(T(L"Type"), 100);
  AddColumn(T(L"Modified"), 110);
}

void TShellListView::Fill(LPCITEMIDLIST folder) {
  // Redraw is off while the list is emptied and refilled, and the whole view is repainted at the
  // end.
  SendMessageW(Handle(), WM_SETREDRAW, FALSE, 0);
  Clear();
  if (folder) {
    // Archives are enumerated as folders, so SHCONTF_FOLDERS is needed to list them as files even
    // when folders themselves are hidden.
    SHCONTF flags = SHCONTF_NONFOLDERS | (ZipAsFiles || ShowFolders ? SHCONTF_FOLDERS : 0);
    if (ShowHidden) flags |= SHCONTF_INCLUDEHIDDEN | SHCONTF_INCLUDESUPERHIDDEN;
    std::vector<TChild> children = EnumChildren(Form() ? Form()->Handle() : nullptr, folder, flags);
    // Sorted by name without regard to case in the user's locale; the stable sort keeps the shell
    // order for equal names.
    std::stable_sort(children.begin(), children.end(), [](const TChild& a, const TChild& b) {
      return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.Name.c_str(), -1, b.Name.c_str(), -1) ==
             CSTR_LESS_THAN;
    });
    auto isFolder = [this](const TChild& c) {
      // An archive counts as a folder unless ZipAsFiles shows it as a file.
      return (c.Attributes & SFGAO_FOLDER) && !((c.Attributes & SFGAO_STREAM) && ZipAsFiles);
    };
    if (ShowFolders)
      std::stable_partition(children.begin(), children.end(), isFolder);
    for (const TChild& c : children) {
      const bool folderItem = isFolder(c);
      if (folderItem && !ShowFolders) continue;
      const int i = AddItem(c.Name, 0, IconIndex(c.Pidl.get(), false));
      // FFolders and FPaths grow in step with AddItem, so a row index finds its folder flag and
      // path.
      FFolders.push_back(folderItem);
      FPaths.push_back(ShellItemPath(c.Pidl.get()));
      SHFILEINFOW sfi{};
      if (SHGetFileInfoW(reinterpret_cast<LPCWSTR>(c.Pidl.get()), 0, &sfi, sizeof sfi, SHGFI_PIDL | SHGFI_TYPENAME))
        SetItemText(i, 2, sfi.szTypeName);
      const std::wstring& path = FPaths.back();
      WIN32_FILE_ATTRIBUTE_DATA fa{};
      // Size and date need a file-system path; virtual items show only a name and a type.
      if (!path.empty() && GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &fa)) {
        // The two 32-bit halves make one 64-bit size, so files over 4 GB show correctly.
        const int64_t size = (static_cast<int64_t>(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow;
        if (!folderItem) SetItemText(i, 1, SizeToStr(size));
        FILETIME local{};
        SYSTEMTIME st{};
        // The last write time is converted to local time and shown as the short date plus time
        // without seconds.
        if (FileTimeToLocalFileTime(&fa.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st)) {
          wchar_t date[64]{}, time[32]{};
          GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, static_cast<int>(std::size(date)));
          GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &st, nullptr, time, static_cast<int>(std::size(time)));
          SetItemText(i, 3, std::wstring(date) + L" " + time);
        }
      }
    }
  }
  SendMessageW(Handle(), WM_SETREDRAW, TRUE, 0);
  InvalidateRect(Handle(), nullptr, TRUE);
}

bool TShellListView::FillPath(std::wstring_view path) {
  // The list is refilled even when the path does not resolve: a null folder just empties it, and
  // false reports the failure.
  TPidl pidl = ShellRootPidl(path);
  Fill(pidl.get());
  return pidl != nullptr;
}

bool TShellListView::ItemIsFolder(int index) const {
  // An index outside the recorded rows gives false, and ItemPath gives an empty string.
  return index >= 0 && static_cast<size_t>(index) < FFolders.size() && FFolders[static_cast<size_t>(index)];
}

std::wstring TShellListView::ItemPath(int index) const {
  return index >= 0 && static_cast<size_t>(index) < FPaths.size() ? FPaths[static_cast<size_t>(index)] : std::wstring();
}

// ---- folder-tree deletion ----

void DeleteDirTree(std::wstring_view base, std::wstring_view sub, bool deleteBase, TDeleteCounts& counts) {
  // base stays fixed across the recursion while sub grows by one name per level; the top call
  // passes an empty sub.
  const std::wstring dir = sub.empty() ? std::wstring(base) : AddPathDelimiter(base) + std::wstring(sub);
  // A directory that is already gone counts as neither done nor failed.
  if (!DirectoryExists(dir)) return;
  std::vector<std::wstring> dirs, links, files;
  WIN32_FIND_DATAW fd{};
  {
    // All names are collected first and the find handle is closed when this block ends, so nothing
    // is deleted while the directory is still being enumerated.
    TFindHandle find(FindFirstFileW((AddPathDelimiter(dir) + L"*").c_str(), &fd));
    if (!find) {
      ++counts.Errors;
      return;
    }
    do {
      const std::wstring name = fd.cFileName;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (name == L"." || name == L"..") continue;
        // A junction or directory link is removed as a link; what it points to stays.
        (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT ? links : dirs).push_back(name);
      } else {
        files.push_back(name);
      }
    } while (FindNextFileW(find.Get(), &fd));
  }
  const std::wstring subPrefix = sub.empty() ? std::wstring() : AddPathDelimiter(sub);
  // Subdirectories are emptied and removed first, so this directory can be removed at the end.
  for (const std::wstring& d : dirs) DeleteDirTree(base, subPrefix + d, deleteBase, counts);
  bool allGone = true;
  for (const std::wstring& l : links) {
    const std::wstring p = AddPathDelimiter(dir) + l;
    // Read-only or system attributes would stop the removal, so they are cleared first.
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(p.c_str())) {
      ++counts.Dirs;
    } else {
      ++counts.Errors;
      allGone = false;
    }
  }
  for (const std::wstring& f : files) {
    const std::wstring p = AddPathDelimiter(dir) + f;
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    if (DeleteFileW(p.c_str())) {
      ++counts.Files;
    } else {
      ++counts.Errors;
      allGone = false;
    }
  }
  // The directory itself goes only when all its own links and files went, and only when it is a
  // subdirectory or deleteBase asks for the top one.
  if (allGone && (deleteBase || !sub.empty())) {
    SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(dir.c_str()))
      ++counts.Dirs;
    else if (IsDirEmpty(dir))
      ++counts.Errors;
  }
}

// ---- the dialog ----

TShellDirDialog::TShellDirDialog() {
  TextDomain = kDomain;
  KeyPreview = true;
  Position = TPosition::poScreenCenter;
  ClientWidth96 = kClientWidth96;
  ClientHeight96 = kClientHeight96;
  // The history holds at most 15 paths.
  DirList.SetMaxLen(kMaxHistory);
}

void TShellDirDialog::FormCreate() {
  SetCaption(L"Select directory");
  // A fixed-purpose dialog: resizable, but it cannot be minimised or maximised.
  SetWindowLongPtrW(Handle(), GWL_STYLE, GetWindowLongPtrW(Handle(), GWL_STYLE) & ~(WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  FRightWidth = Scale(kRightWidth96);
  // At 96 dpi the folder pane is 801 - 390 - 4 = 407 wide, the rest of the design width after the
  // file pane and the splitter.
  FLeftWidth = Scale(kClientWidth96 - kRightWidth96 - kSplitWidth96);
  // Records the dpi the two widths are measured at; Relayout rescales them when it changes.
  FWidthsDpi = Dpi();
  TRadioButton* roots[] = {&spbDesktop, &spbMyFiles, &spbComputer, &spbNetwork};
  const wchar_t* captions[] = {L"Desktop", L"Documents", L"Computer", L"Network"};
  for (int i = 0; i < 4; ++i) {
    roots[i]->Create(*this, captions[i], {4, 4 + i * 34, 88, 30}, nullptr, i == 0);
    // Push-like radio buttons look like toggles, and SetRootButton keeps exactly one of them down.
    SetWindowLongPtrW(roots[i]->Handle(), GWL_STYLE, GetWindowLongPtrW(roots[i]->Handle(), GWL_STYLE) | BS_PUSHLIKE);
  }
  spbComputer.SetChecked(true);
  spbDesktop.OnClick = [this] { spbDesktopClick(); };
  spbMyFiles.OnClick = [this] { spbMyFilesClick(); };
  spbComputer.OnClick = [this] { spbComputerClick(); };
  spbNetwork.OnClick = [this] { spbNetworkClick(); };

  ShellTreeView.Create(*this, {kRootWidth96, 4, 300, 280});
  ShellTreeView.OnChange = [this](HTREEITEM) { ShellTreeViewChange(); };
  laDir.Create(*this, L"Directory:", {8, 0, 64, 18});
  cbxSelectedDir.Create(*this, TComboBoxStyle::csDropDown, {72, 0, 200, 24});
  cbxSelectedDir.Hint = L"Directory";
  cbxSelectedDir.TranslateText = false;
  cbxSelectedDir.SetDropDownCount(kMaxHistory);
  cbxSelectedDir.OnChange = [this] { cbxSelectedDirChange(); };
  cbxSelectedDir.OnCloseUp = [this] {
    const int i = cbxSelectedDir.ItemIndex();
    // Picking a history entry moves the tree to it.
    if (i >= 0) GoToDirectory(cbxSelectedDir.Item(i));
  };
  spbHome.Create(*this, L"\u2302", {0, 0, kToolButton96, 24});
  spbHome.TranslateText = false;
  spbHome.Hint = L"Go to default folder";
  spbHome.OnClick = [this] { spbHomeClick(); };
  spbUp.Create(*this, L"\u2191", {0, 0, kToolButton96, 24});
  spbUp.TranslateText = false;
  spbUp.Hint = L"One folder up";
  spbUp.OnClick = [this] { spbUpClick(); };
  spbNew.Create(*this, L"+", {0, 0, kToolButton96, 24});
  spbNew.TranslateText = false;
  spbNew.Hint = L"Create new folder";
  spbNew.OnClick = [this] { spbNewClick(); };
  cbxFiles.Create(*this, L"Show files", {8, 0, 120, 20});
  cbxFiles.OnClick = [this] { ShowFileView(cbxFiles.Checked()); };
  laVolHint.Create(*this, L"", {8, 0, 300, 18}, nullptr, true);
  laVolHint.TranslateText = false;
  // The free space of a large drive; the folder pane keeps room for it on one line.
  const std::wstring large = SizeToStr(int64_t{9999} << 30);
  laVolHint.LaterTexts = {large + T(L" free of ") + large};
  CreateOkCancel(*this, btbOK, btbCancel, {0, 0, 84, kButtonHeight96});
  // A confirmed path joins the history before the dialog closes.
  btbOK.OnClick = [this] { AddDirToHistory(cbxSelectedDir.Text()); };

  Splitter.MinSize96 = 1;
  Splitter.Create(*this, {kClientWidth96 - kRightWidth96 - kSplitWidth96, 0, kSplitWidth96, kClientHeight96});
  Splitter.OnMoved = [this](int pos) {
    // A dragged splitter never squeezes the folder pane below what its rows need, and the file
    // pane gets the remaining width, at least one scaled pixel.
    FLeftWidth = std::max(pos, LeastLeftWidth());
    FRightWidth = std::max<int>(ClientSize().cx - FLeftWidth - Scale(kSplitWidth96), Scale(1));
    Arrange();
  };
  ShellListView.Create(*this, {kClientWidth96 - kRightWidth96, 0, kRightWidth96, kClientHeight96});

  PopupMenu.Add(L"Create folder", [this] { spbNewClick(); });
  PopupMenu.Add(L"Delete folder", [this] { itmDeleteClick(); });
  PopupMenu.AddSeparator();
  PopupMenu.Add(L"Update", [this] { itmUpdateClick(); });
  PopupMenu.Add(L"Cancel");
  // The selected folder is re-read each time the menu opens, so its commands act on current
  // contents.
  PopupMenu.OnPopup = [this] { itmUpdateClick(); };
  // The dialog starts with the file pane closed; Execute opens it if asked to.
  ShowFileView(false);
}

void TShellDirDialog::Relayout(UINT dpi) {
  // The panes keep their share at a new dpi.
  if (FWidthsDpi != 0 && FWidthsDpi != dpi) {
    // MulDiv rounds the result, so a 407-pixel pane at 96 dpi becomes 611 at 144 dpi.
    FLeftWidth = MulDiv(FLeftWidth, static_cast<int>(dpi), static_cast<int>(FWidthsDpi));
    FRightWidth = MulDiv(FRightWidth, static_cast<int>(dpi), static_cast<int>(FWidthsDpi));
  }
  FWidthsDpi = dpi;
  // While FSizing is set, OnSize takes the size changes as the dialog's own and not the user's.
  TFlagScope sizing(FSizing);
  // The form widens its design (both panes) for longer texts; the dialog is as wide as its panes.
  TForm::Relayout(dpi);
  // After the base layout the width is set back to what the panes need.
  FitToPanes();
}

void TShellDirDialog::OnDpiChanged(UINT dpi, const RECT& suggested) {
  TFlagScope sizing(FSizing);
  TForm::OnDpiChanged(dpi, suggested);
}

void TShellDirDialog::OnSize(int width, int) {
  if (!btbCancel.Handle()) return;
  // Only a visible dialog whose width differs from the last arranged one was resized by the user.
  if (!FSizing && Visible() && width != FArrangedWidth) {
    // A width the user gave: the folder pane keeps what it showed, the file pane takes the change.
    int left = 0, right = 0;
    ShownPanes(FArrangedWidth, left, right);
    if (FFileView) {
      FLeftWidth = left;
      // Widening from 801 to 901 with a 407 folder pane and a 4-pixel splitter gives the file pane
      // 490.
      FRightWidth = std::max(width - left - Scale(kSplitWidth96), Scale(1));
    } else {
      FLeftWidth = width;
    }
  }
  Arrange();
}

// With the file pane hidden, the folder pane takes the whole width and the right pane gets 0.
void TShellDirDialog::ShownPanes(int clientWidth, int& left, int& right) const {
  right = 0;
  left = clientWidth;
  if (!FFileView) return;
  const int split = Scale(kSplitWidth96);
  // With room enough the folder pane keeps its width and the file pane takes the rest, which may
  // be more than FRightWidth.
  if (clientWidth >= FLeftWidth + split + FRightWidth) {
    left = FLeftWidth;
    right = clientWidth - left - split;
    return;
  }
  // Short of room the panes share what there is, the folder pane never below what its rows need.
  const int panes = std::max(clientWidth - split, 2);
  // The share is proportional: 407 and 390 in a 600-pixel client leave 596 for the panes and 304
  // on the left. A LeastLeftWidth of 350 raises that to 350, leaving 246; the left pane is kept
  // below the total so the right one keeps a pixel.
  left = std::clamp(MulDiv(FLeftWidth, panes, FLeftWidth + FRightWidth), std::min(LeastLeftWidth(), panes - 1),
                    panes - 1);
  right = panes - left;
}

int TShellDirDialog::LeastLeftWidth() const {
  // The rows below the tree: the directory box keeps room for a path, the free space one line.
  const int tb = Scale(kToolButton96);
  // The directory row is the label, about 150 pixels for the path box, three tool buttons and the
  // margins between them.
  const int dirRow = Scale(10) + std::max(Scale(64), laDir.NeededWidth()) + Scale(150) + 3 * tb + Scale(12);
  const int spaceRow = Scale(20) + std::max(Scale(120), cbxFiles.NeededWidth()) + laVolHint.NeededWidth();
  const int button = std::max({Scale(84), btbOK.NeededWidth(), btbCancel.NeededWidth()});
  // The widest of the three rows, the two dialog buttons with their gaps, or 200 scaled pixels.
  return std::max({Scale(200), dirRow, spaceRow, 2 * button + Scale(22)});
}

SIZE TShellDirDialog::LeastClientSize() const {
  // Before the controls exist, their needed widths are unknown, so the base form's limit applies.
  if (!btbCancel.Handle()) return TForm::LeastClientSize();
  // The folder pane with the rows below it; a file pane shares what is left.
  const int width = LeastLeftWidth() + (FFileView ? Scale(kSplitWidth96) + Scale(120) : 0);
  // The height fits the four root buttons and the rows under the tree.
  return {width, Scale(4 * 34 + 8) + Scale(kBottomHeight96)};
}

void TShellDirDialog::FitToPanes() {
  if (!btbCancel.Handle()) return;
  TFlagScope sizing(FSizing);
  FLeftWidth = std::max(FLeftWidth, LeastLeftWidth());
  RECT wr{};
  GetWindowRect(Handle(), &wr);
  // The limit is taken from the work area of the monitor under the dialog's centre.
  const RECT work = WorkAreaAt({(wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2});
  const SIZE cs = ClientSize();
  // The room for the client is the work-area width minus the window frame.
  const int room = (work.right - work.left) - ((wr.right - wr.left) - cs.cx);
  const int want = FFileView ? FLeftWidth + Scale(kSplitWidth96) + FRightWidth : FLeftWidth;
  // A dialog that scrolled (laid out wider than the work area) ends scrolling.
  if (std::min(want, room) != cs.cx || Scrolls()) SetClientSizeInWorkArea(std::min(want, room), cs.cy);
  Arrange();
}

void TShellDirDialog::Arrange() {
  if (!btbCancel.Handle()) return;
  TPlacingScope placing;
  const SIZE cs = ClientSize();
  // Recorded so that OnSize can tell a user resize from this layout's own width.
  FArrangedWidth = cs.cx;
  int lw = 0, rw = 0;
  ShownPanes(cs.cx, lw, rw);
  const int h = cs.cy, bottom = Scale(kBottomHeight96), pad = Scale(4);
  // The design sizes are the least; a longer text widens its control and moves its neighbours.
  TRadioButton* roots[] = {&spbDesktop, &spbMyFiles, &spbComputer, &spbNetwork};
  int rootWidth = Scale(kRootWidth96 - 8);
  for (TRadioButton* r : roots) rootWidth = std::max(rootWidth, r->NeededWidth());
  // All root buttons take the widest one's width, and the tree starts to the right of them.
  for (int i = 0; i < 4; ++i) roots[i]->SetBounds(pad, Scale(4 + i * 34), rootWidth, Scale(30));
  const int treeLeft = rootWidth + 2 * pad;
  ShellTreeView.SetBounds(treeLeft, pad, std::max(lw - treeLeft - pad, 10), std::max(h - bottom - pad, 10));
  // row1 is the directory row at the top of the bottom area, row2 the file check box and
  // free-space line, and row3 the OK and Cancel buttons at the bottom edge.
  const int row1 = h - bottom + Scale(8), row2 = row1 + Scale(32), row3 = h - Scale(kButtonHeight96) - Scale(8);
  const int tb = Scale(kToolButton96);
  const int labelWidth = std::max(Scale(64), laDir.NeededWidth());
  laDir.SetBounds(Scale(8), row1 + Scale(3), labelWidth, Scale(18));
  const int comboLeft = Scale(10) + labelWidth, comboRight = lw - 3 * tb - Scale(12);
  // For a drop-down combo box the height also covers its open list, which is why it is far taller
  // than the row.
  cbxSelectedDir.SetBounds(comboLeft, row1, std::max(comboRight - comboLeft, 20), Scale(300));
  spbHome.SetBounds(comboRight + Scale(4), row1, tb, Scale(24));
  spbUp.SetBounds(comboRight + Scale(4) + tb, row1, tb, Scale(24));
  spbNew.SetBounds(comboRight + Scale(4) + 2 * tb, row1, tb, Scale(24));
  const int filesWidth = std::max(Scale(120), cbxFiles.NeededWidth());
  cbxFiles.SetBounds(Scale(8), row2, filesWidth, Scale(20));
  laVolHint.SetBounds(Scale(12) + filesWidth, row2 + Scale(2), std::max(lw - filesWidth - Scale(20), 10), Scale(18));
  const int button = std::max({Scale(84), btbOK.NeededWidth(), btbCancel.NeededWidth()});
  // OK and Cancel sit at the right of the folder pane, six pixels apart, so they stay put when the
  // file pane opens.
  btbCancel.SetBounds(lw - button - Scale(8), row3, button, Scale(kButtonHeight96));
  btbOK.SetBounds(lw - 2 * button - Scale(14), row3, button, Scale(kButtonHeight96));
  if (FFileView) {
    Splitter.SetBounds(lw, 0, Scale(kSplitWidth96), h);
    ShellListView.SetBounds(lw + Scale(kSplitWidth96), 0, std::max(rw, 1), h);
    ShellListView.FitColumns(0);  // the name takes what is left over
  }
}

void TShellDirDialog::SetRootButton(TRadioButton& b) {
  for (TRadioButton* r : {&spbDesktop, &spbMyFiles, &spbComputer, &spbNetwork}) r->SetChecked(r == &b);
}

void TShellDirDialog::SetTreeRoot(std::wstring_view root) { ShellTreeView.SetRoot(root); }

// OK is enabled only while the path box names an existing directory.
void TShellDirDialog::UpdateOk() { btbOK.SetEnabled(DirectoryExists(cbxSelectedDir.Text())); }

void TShellDirDialog::FillFiles() {
  if (FFileView) {
    // The file list is read only while its pane is shown.
    ShellListView.Fill(ShellTreeView.SelectedPidl());
    ShellListView.FitColumns(0);
  }
}

bool TShellDirDialog::Execute(std::wstring_view aTitle, bool hidden, bool fileView, bool zipAsFiles,
                              std::wstring_view homeDir, std::wstring& dir) {
  SetCaption(aTitle);
  FDefaultDir = homeDir;
  ShellTreeView.ShowHidden = hidden;
  ShellListView.ShowHidden = hidden;
  // The options are set before the tree is rebuilt, so enumeration already uses the hidden and
  // archive settings.
  ShellTreeView.ZipAsFolders = !zipAsFiles;
  ShellListView.ZipAsFiles = zipAsFiles;
  GoToDirectory(dir);
  // FSettingText makes cbxSelectedDirChange ignore this programmatic text.
  FSettingText = true;
  cbxSelectedDir.SetText(ShellTreeView.Path());
  FSettingText = false;
  laVolHint.SetText(FreeSpaceText(cbxSelectedDir.Text()));
  cbxFiles.SetVisible(fileView);
  ShowFileView(fileView && cbxFiles.Checked());
  // Anything other than OK leaves dir as it was.
  if (ShowModal() != mrOk) return false;
  const std::wstring chosen = cbxSelectedDir.Text();
  // A chosen path always ends in a delimiter; an empty one stays empty.
  dir = chosen.empty() ? chosen : AddPathDelimiter(chosen);
  return true;
}

void TShellDirDialog::GoToDirectory(std::wstring_view dirIn) {
  // An empty argument means the home directory; if that is empty too, the tree opens at the
  // desktop.
  std::wstring s(dirIn.empty() ? std::wstring_view(FDefaultDir) : dirIn);
  std::wstring root;
  if (!s.empty()) {
    SetRootButton(spbComputer);
    root = std::wstring(rfMyComputer);
    if (!DirectoryExists(s)) {
      // A directory that does not exist falls back to Documents and then to the process's current
      // directory.
      s = GetDocumentsFolder();
      if (s.empty()) {
        wchar_t cur[MAX_PATH]{};
        GetCurrentDirectoryW(static_cast<DWORD>(std::size(cur)), cur);
        s = cur;
      }
    }
    // A UNC path such as \\server\share is looked up under the Network root.
    if (DirectoryExists(s) && s.starts_with(L"\\\\")) {
      root = std::wstring(rfNetwork);
      SetRootButton(spbNetwork);
    }
  } else {
    SetRootButton(spbDesktop);
    root = std::wstring(rfDesktop);
  }
  SetTreeRoot(root);
  // Only under Network does a failed search make the target its own root.
  if (!s.empty() && !ShellTreeView.GoTo(s) && root == rfNetwork) {
    // A share the network folder does not list: the share itself becomes the root.
    SetTreeRoot(s);
  }
  // The selected folder is opened so that its subfolders show at once.
  if (HTREEITEM sel = ShellTreeView.Selected()) ShellTreeView.Expand(sel);
  ShellTreeView.ScrollSelectedIntoView();
}

void TShellDirDialog::ShowFileView(bool on) {
  FFileView = on;
  ShellListView.SetVisible(on);
  Splitter.SetVisible(on);
  if (on) {
    // The file pane opens at least as wide as designed; the dialog widens as far as the work area allows.
    FRightWidth = std::max(FRightWidth, Scale(kRightWidth96));
    FitToPanes();
    // The tree moves to the path box, so the file list shows that directory.
    if (DirectoryExists(cbxSelectedDir.Text())) ShellTreeView.GoTo(cbxSelectedDir.Text());
    FillFiles();
  } else {
    ShellListView.Clear();
    FitToPanes();
  }
  FSettingText = true;
  // Afterwards the path box shows the tree's path again, without triggering the typed-text
  // handling.
  cbxSelectedDir.SetText(ShellTreeView.Path());
  FSettingText = false;
  laVolHint.SetText(FreeSpaceText(cbxSelectedDir.Text()));
  UpdateOk();
}

std::wstring TShellDirDialog::FreeSpaceText(std::wstring_view path) {
  if (path.empty()) return {};
  ULARGE_INTEGER avail{}, total{};
  // An empty path or a failed query gives an empty text; a trailing delimiter is added because the
  // volume query wants a directory.
  if (!GetDiskFreeSpaceExW(AddPathDelimiter(path).c_str(), &avail, &total, nullptr)) return {};
  return SizeToStr(static_cast<int64_t>(avail.QuadPart)) + T(L" free of ") +
         SizeToStr(static_cast<int64_t>(total.QuadPart));
}

void TShellDirDialog::ShellTreeViewChange() {
  // With no selection there is no volume to report on.
  if (!ShellTreeView.Selected()) {
    laVolHint.SetText(L"");
    return;
  }
  std::wstring path = ShellTreeView.Path();
  // When the tree was moved by typed text, the path box keeps what was typed; only the free space
  // and the file list follow.
  if (!FSettingText) {
    // A virtual item has no path, so OK is disabled.
    btbOK.SetEnabled(!path.empty());
    const std::wstring link = AddPathDelimiter(path) + L"target.lnk";
    std::wstring target, args, work, desc;
    if (!path.empty() && GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES &&
        ReadShellLink(link, target, args, work, desc) && !target.empty())
      path = target;
    FSettingText = true;
    cbxSelectedDir.SetText(path);
    FSettingText = false;
  }
  laVolHint.SetText(FreeSpaceText(cbxSelectedDir.Text()));
  FillFiles();
}

void TShellDirDialog::cbxSelectedDirChange() {
  if (FSettingText) return;
  const std::wstring text = cbxSelectedDir.Text();
  const bool exists = DirectoryExists(text);
  if (exists) {
    // The tree follows; the box keeps what was typed.
    FSettingText = true;
    // The guard keeps ShellTreeViewChange from rewriting the path box while the user types.
    ShellTreeView.GoTo(text);
    FSettingText = false;
  }
  btbOK.SetEnabled(exists);
}

void TShellDirDialog::AddDirToHistory(std::wstring_view dir) {
  if (dir.empty()) return;
  DirList.AddString(dir);
  // The combo box list is reloaded from DirList, which applies the limit of 15 entries.
  cbxSelectedDir.SetItems(DirList.Strings());
}

void TShellDirDialog::RemoveDirFromHistory(std::wstring_view dir) {
  // A path that is not in the history leaves the list and its selection untouched.
  if (DirList.IndexOf(dir) < 0) return;
  DirList.RemString(dir);
  cbxSelectedDir.SetItems(DirList.Strings());
  if (cbxSelectedDir.Count() > 0) cbxSelectedDir.SetItemIndex(0);
}

void TShellDirDialog::spbDesktopClick() {
  SetRootButton(spbDesktop);
  SetTreeRoot(rfDesktop);
}
void TShellDirDialog::spbMyFilesClick() {
  SetRootButton(spbMyFiles);
  SetTreeRoot(rfPersonal);
}
void TShellDirDialog::spbComputerClick() {
  SetRootButton(spbComputer);
  SetTreeRoot(rfMyComputer);
}
void TShellDirDialog::spbNetworkClick() {
  SetRootButton(spbNetwork);
  SetTreeRoot(rfNetwork);
}

void TShellDirDialog::spbUpClick() {
  HTREEITEM sel = ShellTreeView.Selected();
  // The Documents tree has no items above its root, so going up switches to the Computer tree and
  // finds the parent there.
  if (ShellTreeView.RootName() == rfPersonal) {
    const std::wstring up = GetParentDir(ShellTreeView.Path());
    SetRootButton(spbComputer);
    SetTreeRoot(rfMyComputer);
    if (!up.empty()) ShellTreeView.GoTo(up);
  } else if (!sel || !ShellTreeView.Parent(sel)) {
    SetRootButton(spbComputer);
    SetTreeRoot(rfMyComputer);
  } else {
    HTREEITEM parent = ShellTreeView.Parent(sel);
    // The root item is never chosen this way, so a first-level folder stays selected.
    if (parent != ShellTreeView.TTreeView::Root()) ShellTreeView.SetSelected(parent);
  }
  ShellTreeView.ScrollSelectedIntoView();
  ShellTreeView.SetFocus();
}

void TShellDirDialog::spbHomeClick() {
  if (!DirectoryExists(FDefaultDir)) {
    // A missing home directory is reported and dropped from the history.
    ErrorDialog(SafeFormat(T(L"Directory not found:\r\n%s!"), FDefaultDir));
    RemoveDirFromHistory(FDefaultDir);
    ShellTreeView.SetFocus();
    return;
  }
  // True only for a bare drive root such as "C:\", exactly three characters.
  const bool driveRoot = FDefaultDir.size() == 3 && FDefaultDir.substr(1) == L":\\";
  // Under the Network root, or for a drive root, the home directory becomes the tree root;
  // otherwise it is looked up under Computer.
  if (ShellTreeView.RootName() == rfNetwork || driveRoot) {
    SetTreeRoot(FDefaultDir);
  } else {
    SetRootButton(spbComputer);
    SetTreeRoot(rfMyComputer);
    ShellTreeView.GoTo(FDefaultDir);
    ShellTreeView.ScrollSelectedIntoView();
  }
  ShellTreeView.SetFocus();
}

void TShellDirDialog::spbNewClick() {
  const std::wstring base = ShellTreeView.Path();
  std::wstring name;
  if (!EditString(kDefaultDialogPos, base, T(L"New subdirectory:"), L"", name) || name.empty()) {
    ShellTreeView.SetFocus();
    return;
  }
  const std::wstring dir = AddPathDelimiter(base) + name;
  // A virtual selection (empty base) or an invalid name is refused before the shell is called;
  // SHCreateDirectoryExW returns a Win32 error code.
  const int rc = base.empty() || !IsValidFileName(name) ? ERROR_BAD_PATHNAME
                                                       : SHCreateDirectoryExW(Handle(), dir.c_str(), nullptr);
  // A directory that already exists counts as created.
  if (rc == ERROR_SUCCESS || (rc == ERROR_ALREADY_EXISTS && DirectoryExists(dir))) {
    SetRootButton(spbComputer);
    // The tree is rebuilt, because the new folder is not yet in the already-filled items.
    SetTreeRoot(rfMyComputer);
    ShellTreeView.GoTo(dir);
    ShellTreeView.ScrollSelectedIntoView();
  } else {
    ErrorDialog(SafeFormat(T(L"Could not create directory:\r\n%s!"), dir));
  }
  ShellTreeView.SetFocus();
}

void TShellDirDialog::itmDeleteClick() {
  const std::wstring path = ShellTreeView.Path();
  if (path.empty()) return;
  // The choices are 0 for deleting outright, 1 for the recycle bin, and -1 for the cancel button,
  // which preSelection -1 focuses; no option box is shown.
  const int mode = ShowSelectDialog(T(L"Delete directory"), SafeFormat(T(L"Delete \"%s\""), path),
                                    TMsgDlgType::mtConfirmation, true, {T(L"Definitely"), T(L"To recycle bin")}, L"",
                                    0, -1, L"");
  if (mode < 0) return;
  // The selection moves up first, so the tree does not stay on the folder that is about to
  // disappear.
  spbUpClick();
  bool ok = false;
  if (mode == 1) {
    ok = SUCCEEDED(ShellDeleteFolder(Handle(), AddPathDelimiter(path), true, false));
    if (ok) InfoDialog(SafeFormat(T(L"%s moved to Recycle Bin!"), path));
  } else {
    TDeleteCounts counts;
    DeleteDirTree(path, L"", true, counts);
    // Success needs both no counted error and the directory actually gone.
    ok = counts.Errors == 0 && !DirectoryExists(path);
    if (ok)
      InfoDialog(SafeFormat(T(L"%u directories with %u files deleted!"), static_cast<unsigned>(counts.Dirs),
                            static_cast<unsigned>(counts.Files)));
  }
  if (!ok) ErrorDialog(SafeFormat(T(L"Error deleting directory:\r\n%s!"), path));
  // The selection is now the parent, and re-reading it removes the deleted folder from the tree.
  itmUpdateClick();
}

void TShellDirDialog::itmUpdateClick() {
  if (HTREEITEM sel = ShellTreeView.Selected()) ShellTreeView.RefreshNode(sel);
}

bool TShellDirDialog::FormKeyDown(WORD key, bool shift, bool ctrl, bool alt) {
  // F5 re-reads the selected folder, the same as the Update menu entry.
  if (key == VK_F5 && !shift && !ctrl && !alt) {
    itmUpdateClick();
    return true;
  }
  if (ctrl && !alt) {
    // Matched by letter: the numeric pad keys share the lower-case letters' codes.
    switch (key) {
      case 'C': spbComputer.Click(); return true;
      case 'D': spbMyFiles.Click(); return true;
      // Ctrl+H is taken even when the home button is hidden, so it does nothing else.
      case 'H': if (spbHome.Visible()) spbHome.Click(); return true;
      case 'N': spbNew.Click(); return true;
      case 'T': spbDesktop.Click(); return true;
      case 'U': spbUp.Click(); return true;
      case 'W': spbNetwork.Click(); return true;
      default: break;
    }
  }
  if (key == VK_RETURN && !ctrl && !alt) {
    // While the history list is open, Enter goes to the combo box to choose the entry.
    if (cbxSelectedDir.DroppedDown()) return false;
    if (btbOK.Enabled()) btbOK.Click();
    // Enter is taken even when OK is disabled, so it never closes the dialog on an invalid path.
    return true;
  }
  return TForm::FormKeyDown(key, shift, ctrl, alt);
}

LRESULT TShellDirDialog::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_CONTEXTMENU && reinterpret_cast<HWND>(wp) == ShellTreeView.Handle()) {
    POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    // A menu opened from the keyboard has no cursor point, and it appears near the tree's top-left
    // corner.
    if (pt.x == -1 && pt.y == -1) {
      RECT r{};
      GetWindowRect(ShellTreeView.Handle(), &r);
      pt = {r.left + 20, r.top + 20};
    } else {
      TVHITTESTINFO hit{};
      hit.pt = pt;
      ScreenToClient(ShellTreeView.Handle(), &hit.pt);
      // A right-click selects the folder under the cursor first, so the menu acts on that folder.
      if (HTREEITEM item = TreeView_HitTest(ShellTreeView.Handle(), &hit)) ShellTreeView.SetSelected(item);
    }
    PopupMenu.Popup(pt.x, pt.y, Handle());
    return 0;
  }
  if (msg == WM_GETMINMAXINFO && btbCancel.Handle()) {
    // The base form fills in its limits first, and the minimum width is then raised over them.
    const LRESULT r = TForm::WndProc(msg, wp, lp);
    // Narrower, the rows below the tree would overlap.
    const int frame = Width() - ClientSize().cx;
    auto& mm = *reinterpret_cast<MINMAXINFO*>(lp);
    mm.ptMinTrackSize.x = std::max<LONG>(mm.ptMinTrackSize.x, LeastLeftWidth() + frame);
    return r;
  }
  if (msg == WM_ACTIVATE && LOWORD(wp) != WA_INACTIVE && ShellTreeView.Handle()) {
    // Each time the dialog is activated, the tree gets focus with its selection in view.
    const LRESULT r = TForm::WndProc(msg, wp, lp);
    ShellTreeView.ScrollSelectedIntoView();
    ShellTreeView.SetFocus();
    return r;
  }
  return TForm::WndProc(msg, wp, lp);
}

void TShellDirDialog::FormShow() {
  FitFormToWorkArea(*this);
  // The home button appears only when a home directory was given.
  spbHome.SetVisible(!FDefaultDir.empty());
  spbHome.Hint = T(L"Default: ") + FDefaultDir;
  FSettingText = true;
  // Reloading the items would reset the text, so the text is saved and put back under the guard.
  const std::wstring text = cbxSelectedDir.Text();
  cbxSelectedDir.SetItems(DirList.Strings());
  cbxSelectedDir.SetText(text);
  FSettingText = false;
  if (DirectoryExists(text)) {
    FSettingText = true;
    ShellTreeView.GoTo(text);
    FSettingText = false;
  }
  UpdateOk();
}

void TShellDirDialog::FormClose() {
  // Switching from screen-centre placement makes the next show keep the spot where the dialog was
  // closed.
  Position = TPosition::poDesigned;  // it opens again where it was left
  try {
    SaveToIni();
  } catch (...) {
    // History and layout are kept in memory; the next close tries again.
  }
}

void TShellDirDialog::LoadFromIni(std::wstring_view iniName, std::wstring_view section) {
  // The names are stored even when the file does not exist yet, so that SaveToIni can write it
  // later.
  FIniName = iniName;
  FIniSection = section;
  if (FIniName.empty() || FIniSection.empty() || GetFileAttributesW(FIniName.c_str()) == INVALID_FILE_ATTRIBUTES)
    return;
  TMemIniFile ini(FIniName);
  DirList.LoadFromIni(ini, FIniSection);
  const int top = ini.ReadInteger(FIniSection, L"Top", 0);
  const int left = ini.ReadInteger(FIniSection, L"Left", Left());
  // The pane widths are stored as at 96 dpi; the work area holds each.
  const RECT b = BoundsRect(), work = WorkAreaAt({(b.left + b.right) / 2, (b.top + b.bottom) / 2});
  // A missing key keeps the current width, converted to its stored form; the folder pane gets at
  // least 200 scaled pixels and the file pane at least 1.
  FLeftWidth = RestoredSize(ini.ReadInteger(FIniSection, L"DirWidth", StoredSize(FLeftWidth, FWidthsDpi)), Dpi(),
                            Scale(200), work.right - work.left);
  FRightWidth = RestoredSize(ini.ReadInteger(FIniSection, L"FileWidth", StoredSize(FRightWidth, FWidthsDpi)), Dpi(),
                             Scale(1), work.right - work.left);
  FWidthsDpi = Dpi();
  cbxFiles.SetChecked(ini.ReadBool(FIniSection, L"Fileview", false));
  // Refits the dialog to the loaded widths with the pane state as it is now; Execute opens the
  // file pane from the loaded check box.
  ShowFileView(FFileView);
  // A Top of 0, including a missing key, means no position was saved, and the default placement
  // applies.
  if (top == 0) {
    PlaceForm(*this, kDefaultDialogPos);
  } else {
    // Else it is centred when shown; FormShow keeps it in the work area.
    Position = TPosition::poDesigned;
    SetPos(left, top);
  }
}

void TShellDirDialog::SaveToIni() {
  if (FIniName.empty() || FIniSection.empty()) return;
  TMemIniFile ini(FIniName);
  // The section is rewritten from scratch, so entries dropped from the history do not linger.
  ini.EraseSection(FIniSection);
  DirList.SaveToIni(ini, FIniSection, false);
  ini.WriteInteger(FIniSection, L"Top", Top());
  ini.WriteInteger(FIniSection, L"Left", Left());
  // Widths are saved as 96-dpi values, so they load correctly on a display with a different scale.
  ini.WriteInteger(FIniSection, L"DirWidth", StoredSize(FLeftWidth, FWidthsDpi));
  ini.WriteInteger(FIniSection, L"FileWidth", StoredSize(FRightWidth, FWidthsDpi));
  ini.WriteBool(FIniSection, L"Fileview", cbxFiles.Checked());
  ini.UpdateFile();
}

void TShellDirDialog::ResetPosition() { SetPos(50, 50); }

// Takes effect only before the dialog is first made, because its settings are loaded once, in
// SelectDirDialog.
void SetDirDialogIni(std::wstring_view iniName, std::wstring_view section) {
  IniName() = iniName;
  IniSection() = section;
}

bool SelectDirDialog(std::wstring_view aTitle, bool hidden, bool fileView, bool zipAsFiles, std::wstring_view homeDir,
                     std::wstring& dir) {
  // One dialog is kept for the whole application, so the history and layout carry over from one
  // call to the next.
  TShellDirDialog* d = DirDialog();
  if (!d) {
    d = &Application().KeepForm<TShellDirDialog>();
    // Settings are loaded once, when the dialog is first made.
    d->LoadFromIni(IniName(), IniSection());
  }
  return d->Execute(aTitle, hidden, fileView, zipAsFiles, homeDir, dir);
}

bool SelectDirZip(std::wstring_view aTitle, bool hidden, bool fileView, std::wstring_view homeDir, std::wstring& dir) {
  // Archives are shown as files in the list, and the tree does not open them as folders.
  return SelectDirDialog(aTitle, hidden, fileView, true, homeDir, dir);
}

// SelectDirDialog treats a null result as a dialog that has not been made yet.
TShellDirDialog* DirDialog() { return Application().KeptForm<TShellDirDialog>(); }

}  // namespace hv
