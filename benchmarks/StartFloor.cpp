// A floor for StartBench: a bare window as the programs make theirs (common controls 6 and the theme
// through the manifest, per-monitor dpi) with N common controls (labels, buttons, check boxes, edits),
// shown, painted and closed. What it takes is what Wine asks of any program with that many windows.
//   StartFloor.exe [controls]   (default 50)
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

namespace {

LRESULT CALLBACK FloorProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR cmd, int show) {
  const int count = cmd && *cmd ? _wtoi(cmd) : 50;
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc{};
  wc.lpfnWndProc = FloorProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"StartFloor";
  RegisterClassW(&wc);
  HWND wnd = CreateWindowExW(WS_EX_CONTROLPARENT, L"StartFloor", L"Floor", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, 760, 600, nullptr, nullptr, inst, nullptr);
  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof(ncm);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(ncm), &ncm, 0);
  HFONT font = CreateFontIndirectW(&ncm.lfMessageFont);
  // Every ten: three labels, three buttons, two check boxes, two edits, in rows of five.
  struct TKind {
    const wchar_t* Cls;
    DWORD Style, ExStyle;
  };
  const TKind kinds[] = {{L"Static", SS_LEFT, 0},
                         {L"Button", BS_PUSHBUTTON | WS_TABSTOP, 0},
                         {L"Static", SS_LEFT, 0},
                         {L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 0},
                         {L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
                         {L"Button", BS_PUSHBUTTON | WS_TABSTOP, 0},
                         {L"Static", SS_LEFT, 0},
                         {L"Button", BS_AUTOCHECKBOX | WS_TABSTOP, 0},
                         {L"Edit", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE},
                         {L"Button", BS_PUSHBUTTON | WS_TABSTOP, 0}};
  for (int i = 0; i < count; ++i) {
    const TKind& k = kinds[i % 10];
    wchar_t text[32];
    std::swprintf(text, 32, L"Control %d", i + 1);
    HWND c = CreateWindowExW(k.ExStyle, k.Cls, text, k.Style | WS_CHILD | WS_VISIBLE, 8 + (i % 5) * 148,
                             8 + (i / 5) * 30, 140, 24, wnd, nullptr, inst, nullptr);
    SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  ShowWindow(wnd, show);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(wnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  DeleteObject(font);
  return 0;
}
