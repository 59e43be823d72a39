#pragma once
// Job files of the main program and small helpers for the watchdog's tests.
#include <windows.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/settings/IniFileUtils.h"
#include "hvwatchdog/copy/ExtFileTools.h"
#include "winui/SyncCall.h"

namespace wdtest {

using TKeys = std::initializer_list<std::pair<const wchar_t*, std::wstring>>;

// A backup job with one source folder (section Dir000) and the given keys.
inline void WriteJob(const std::wstring& path, const std::wstring& source, const std::wstring& dest, TKeys global = {},
                     TKeys dir = {}) {
  auto ini = hv::TUnicodeIniFile::CreateForWrite(path, true);
  ini.WriteString(L"Global", L"Destination", dest);
  ini.WriteString(L"Global", L"DirCount", L"1");
  for (const auto& [k, v] : global) ini.WriteString(L"Global", k, v);
  ini.WriteString(L"Dir000", L"Source", source);
  for (const auto& [k, v] : dir) ini.WriteString(L"Dir000", k, v);
  ini.UpdateFile();
}

// The short form of path's last part, as the system gives it (empty when it gives none).
inline std::wstring ShortPart(const std::wstring& path) {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetShortPathNameW(path.c_str(), buf, static_cast<DWORD>(std::size(buf)));
  if (n == 0 || n >= std::size(buf)) return {};
  const std::wstring s(buf, n);
  return s.substr(s.find_last_of(L'\\') + 1);
}

// The test's main thread is the UI thread that watches and monitors post to.
struct TUiThread : testing::Environment {
  void SetUp() override { hv::InitSyncCall(); }
  void TearDown() override { hv::DoneSyncCall(); }
};
inline testing::Environment* const kUiThread = testing::AddGlobalTestEnvironment(new TUiThread);

// Processes messages until the condition holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

// Watches the engine's own guest reads of a source file, named by its file name: after the block
// numbered at (from 1) of the first read that has one is read and the file closed again, or with
// whileOpen when that block is open and not yet read, hook is called on the reading thread, once.
// Counts the blocks read, over every read of the file. The watch is taken away at the end.
class THeldSource {
 public:
  THeldSource(std::wstring fileName, int at, std::function<void()> hook, bool whileOpen = false)
      : FState(std::make_shared<TState>()) {
    FState->Name = L"\\" + std::move(fileName);
    FState->At = at;
    FState->Hook = std::move(hook);
    hv::TGuestReadStream::Watch() = [state = FState, whileOpen](const hv::TGuestReadStream::TBlock& block) {
      if (!block.Name.ends_with(state->Name)) return;
      if (block.Open) ++state->Reads;
      if (block.Open == whileOpen && block.Number == state->At && !state->Held.exchange(true)) state->Hook();
    };
  }
  ~THeldSource() { hv::TGuestReadStream::Watch() = nullptr; }
  THeldSource(const THeldSource&) = delete;
  THeldSource& operator=(const THeldSource&) = delete;
  int Reads() const { return FState->Reads; }
  bool Held() const { return FState->Held; }

 private:
  struct TState {
    std::wstring Name;
    int At = 0;
    std::function<void()> Hook;
    std::atomic<int> Reads{0};
    std::atomic<bool> Held{false};
  };
  std::shared_ptr<TState> FState;
};

}  // namespace wdtest
