#pragma once
// The machine's load, printed beside a benchmark's figures.
#include <windows.h>

#include <string>

// The 1, 5 and 15 minute load of the machine (Wine shows the host's /proc as Z:).
inline std::string LoadAverage() {
  HANDLE h = CreateFileW(L"Z:\\proc\\loadavg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "unknown";
  char buf[128];
  DWORD got = 0;
  ReadFile(h, buf, sizeof(buf) - 1, &got, nullptr);
  CloseHandle(h);
  std::string s(buf, got);
  size_t end = 0;
  for (int i = 0; i < 3 && end != std::string::npos; ++i) end = s.find(' ', end + 1);
  return s.substr(0, end);
}
