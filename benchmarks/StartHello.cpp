// The anchor of StartBench: a bare Win32 window, shown, painted and closed.
#include <windows.h>

namespace {

// Begin/EndPaint validate the update region, so StartBench's GetUpdateRect sees nothing left to
// paint once "Hello" is drawn.
LRESULT CALLBACK HelloProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(wnd, &ps);
      TextOutW(dc, 10, 10, L"Hello", 5);
      EndPaint(wnd, &ps);
      return 0;
    }
    // StartBench ends the program with WM_CLOSE; DefWindowProcW destroys the window, and the quit
    // message makes GetMessageW return 0.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int show) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HelloProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"StartHello";
  RegisterClassW(&wc);
  HWND wnd = CreateWindowW(L"StartHello", L"Hello", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 400, 300,
                           nullptr, nullptr, inst, nullptr);
  ShowWindow(wnd, show);
  // Sends WM_PAINT at once instead of waiting for an empty queue.
  UpdateWindow(wnd);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
