/*
 * Tests starting a child process and waiting for it, using a helper program whose first argument
 * is taken as its exit code and whose later ones make it keep running or write its working folder
 * to a file. StartProcess returns a TKernelHandle; WaitForProcess either ends with the handle
 * closed and the exit code marked, or on a time-out returns 258 and keeps the handle for another
 * wait. Further cases check start errors, that no thread handle of the child stays open, waits on
 * a stale handle and that messages run during the wait.
 */
#include "base/os/WinExecute.h"

#include <gtest/gtest.h>
#include <tlhelp32.h>

#include <string>

#include "support/TestSupport.h"

using namespace hv;

namespace {

// Quotes the helper's path so a folder with spaces still names one program, then appends the
// arguments.
std::wstring Child(const std::wstring& args) { return L"\"" + hvtest::TestChildExe() + L"\" " + args; }

// Takes a system-wide snapshot of threads and returns the first one listed for the process, or 0
// if none is found; the loop stops once tid is set.
DWORD MainThreadOf(DWORD processId) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 te{};
  te.dwSize = sizeof(te);
  DWORD tid = 0;
  for (BOOL ok = Thread32First(snap, &te); ok && !tid; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == processId) tid = te.th32ThreadID;
  CloseHandle(snap);
  return tid;
}

}  // namespace

TEST(WinExecute, ExitCodesAreMarked) {
  // An exit code comes back with bit 0x20000000 set, e.g. 2 gives 0x20000002 and 0x1FFFFFFF gives
  // 0x3FFFFFFF; 0 stays 0, and -1 already has the bit.
  struct Case { const wchar_t* cmd; DWORD result; } cases[] = {
      {L"0", 0}, {L"2", 0x20000002}, {L"0x1FFFFFFF", 0x3FFFFFFF}, {L"-1", 0xFFFFFFFF},
  };
  for (const auto& c : cases) {
    TKernelHandle h = StartProcess(Child(c.cmd), L"");
    if (!h) {
      ADD_FAILURE() << "not started: " << c.cmd;
      continue;
    }
    EXPECT_EQ(WaitForProcess(h, 0, false), c.result) << c.cmd;
    EXPECT_FALSE(h) << "the handle is closed";
  }
}

TEST(WinExecute, TimeOutKeepsTheHandleUnlessTheExitCodeIsWanted) {
  TKernelHandle h = StartProcess(Child(L"5 1500"), L"");
  // 258 is WAIT_TIMEOUT: after 100 ms the child, still running for 1500 ms, has not ended.
  EXPECT_EQ(WaitForProcess(h, 100, false), 258u);
  ASSERT_TRUE(h) << "the caller can wait again";
  // A time-out of 0 waits until the child ends.
  EXPECT_EQ(WaitForProcess(h, 0, false), 0x20000005u);
  EXPECT_FALSE(h);

  // A process that still runs is a time-out, not an exit code of 259.
  h = StartProcess(Child(L"0 5000"), L"");
  TKernelHandle keep;
  // WaitForProcess closes h when the exit code is wanted, so a duplicate is kept to end the child
  // afterwards.
  DuplicateHandle(GetCurrentProcess(), h.Get(), GetCurrentProcess(), keep.Put(), 0, FALSE, DUPLICATE_SAME_ACCESS);
  EXPECT_EQ(WaitForProcess(h, 100, true), 258u);
  EXPECT_FALSE(h);
  TerminateProcess(keep.Get(), 0);
  // Waits for the termination so the child does not outlive the test.
  WaitForSingleObject(keep.Get(), 5000);
}

TEST(WinExecute, WorkingFolderAndStartFailures) {
  hvtest::TempDir dir;
  // The child runs in the temporary folder and writes its working folder into cwd.txt as UTF-16
  // text, read back below.
  TKernelHandle h = StartProcess(Child(L"0 0 \"" + (dir / L"cwd.txt") + L"\""), dir.Path());
  EXPECT_EQ(WaitForProcess(h, 0, false), 0u);
  std::string bytes = hvtest::ReadBytes(dir / L"cwd.txt");
  std::wstring cwd(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
  EXPECT_EQ(cwd, dir.Path());

  try {
    // A missing program throws EProcessError carrying the system's error code and its text.
    StartProcess(L"\"" + (dir / L"missing.exe") + L"\"", L"");
    FAIL() << "no exception";
  } catch (const EProcessError& e) {
    EXPECT_EQ(e.Message(), SystemErrorText(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(e.ErrorCode(), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
  }
  // A working folder that does not exist also makes the start throw.
  EXPECT_THROW(StartProcess(Child(L"0"), dir / L"no-folder"), EProcessError);
}

TEST(WinExecute, NoHandleOfTheChildIsLeft) {
  TKernelHandle h = StartProcess(Child(L"0 300"), L"");
  // The thread id is taken while the child still runs, for 300 ms.
  DWORD tid = MainThreadOf(GetProcessId(h.Get()));
  ASSERT_NE(tid, 0u);
  EXPECT_EQ(WaitForProcess(h, 0, false), 0u);
  // With every handle closed the ended thread is gone; a kept thread handle would keep it.
  HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, tid);
  EXPECT_EQ(thread, nullptr);
  if (thread) CloseHandle(thread);
}

TEST(WinExecute, FailedWaitEndsWithTheError) {
  // Closing the event at once leaves a handle value that is no longer valid.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  TKernelHandle stale(event);
  // The failed wait returns ERROR_INVALID_HANDLE and closes the handle, as an ended process does.
  EXPECT_EQ(WaitForProcess(stale, 0, false), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(stale);
  // With a time-out the same error comes back instead of 258.
  stale.Reset(event);
  EXPECT_EQ(WaitForProcess(stale, 100, false), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(WinExecute, MessagesAreProcessedWhileWaiting) {
  // Static because the timer callback is a plain function and cannot capture.
  static int ticks = 0;
  ticks = 0;
  UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
  TKernelHandle h = StartProcess(Child(L"0 600"), L"");
  // Posted before the wait: the wait must run the timer messages yet leave WM_QUIT in the queue,
  // as checked after.
  PostQuitMessage(7);
  EXPECT_EQ(WaitForProcess(h, 0, false), 0u);
  KillTimer(nullptr, timer);
  EXPECT_GT(ticks, 3) << "timers fire during the wait";
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "a quit request survives the wait";
  EXPECT_EQ(msg.wParam, 7u);
}
