// Calls from worker threads into the UI thread.
#include "winui/SyncCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <stdexcept>
#include <thread>

#include "support/GuiTest.h"
#include "winui/Errors.h"
#include "winui/Controls.h"
#include "winui/Forms.h"
#include "winui/TestHooks.h"

namespace hv {
namespace {

class SyncCallTest : public hvtest::GuiTest {};

// Processes messages until done is set (at most 20 s, so a broken call fails instead of hanging).
bool PumpUntil(const std::atomic<bool>& done) {
  DWORD start = GetTickCount();
  while (!done) {
    if (GetTickCount() - start > 20000) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    Application().ProcessMessages();
  }
  return true;
}

TEST_F(SyncCallTest, WorkerRunsCallsOnTheUiThread) {
  const DWORD ui = GetCurrentThreadId();
  std::atomic<bool> done = false;
  std::vector<DWORD> ranOn;
  int results = 0;
  std::jthread worker([&] {
    for (int i = 0; i < 3; ++i)
      if (Synchronize([&] { ranOn.push_back(GetCurrentThreadId()); })) ++results;
    done = true;
  });
  ASSERT_TRUE(PumpUntil(done));
  EXPECT_EQ(results, 3);
  EXPECT_EQ(ranOn, std::vector<DWORD>(3, ui));
  // On the UI thread the call runs at once.
  bool direct = false;
  EXPECT_TRUE(Synchronize([&] { direct = true; }));
  EXPECT_TRUE(direct);
}

class TWaitForm : public TForm {
 public:
  TWaitForm() { BorderStyle = TBorderStyle::bsDialog; }
};

TEST_F(SyncCallTest, RunsWhileTheUiThreadIsInAModalLoop) {
  TWaitForm form;
  form.Create();
  std::jthread worker;
  std::atomic<bool> ran = false;
  TTestHooks::OnFormShown = [&](TForm& f) {
    worker = std::jthread([&] {
      // The modal form closes from inside the call: the call ran in the form's loop.
      Synchronize([&] {
        ran = true;
        f.ModalResult = mrOk;
      });
    });
  };
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_TRUE(ran);
}

TEST_F(SyncCallTest, ExceptionOfTheCallReachesTheWorker) {
  std::atomic<bool> done = false;
  std::string caught;
  std::jthread worker([&] {
    try {
      Synchronize([] { throw std::runtime_error("disk full"); });
    } catch (const std::exception& e) {
      caught = e.what();
    }
    done = true;
  });
  ASSERT_TRUE(PumpUntil(done));
  EXPECT_EQ(caught, "disk full");
}

TEST_F(SyncCallTest, StoppedOrShutDownCallsDoNotRunLater) {
  // The UI thread does not pump: the worker stops waiting when told to, and the call is dropped.
  std::atomic<bool> ran = false;
  std::atomic<int> result = -1;
  {
    std::jthread worker([&](std::stop_token stop) { result = Synchronize([&] { ran = true; }, stop); });
    worker.request_stop();
  }  // joined
  EXPECT_EQ(result, 0);
  Application().ProcessMessages();
  EXPECT_FALSE(ran);

  // Shutting the calls down releases a waiting worker; later calls fail at once.
  std::atomic<bool> queued = false;
  std::jthread worker([&] {
    queued = true;
    result = Synchronize([&] { ran = true; });
  });
  while (!queued) std::this_thread::yield();
  DoneSyncCall();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(Synchronize([&] { ran = true; }));  // no UI thread any more: not even here
  InitSyncCall();
  Application().ProcessMessages();
  EXPECT_FALSE(ran);
}

TEST_F(SyncCallTest, PostedCallsRunLaterOnTheUiThreadAndReportWhatTheyThrow) {
  const DWORD ui = GetCurrentThreadId();
  hvtest::TExpectedErrors errors;
  std::vector<std::wstring> reports;
  Application().OnException = [&](const std::wstring& m) { reports.push_back(m); };
  std::vector<DWORD> ranOn;
  std::atomic<bool> done = false;
  std::jthread worker([&] {
    EXPECT_TRUE(PostToUi([] { throw Exception(L"disk full"); }));
    EXPECT_TRUE(PostToUi([&] { ranOn.push_back(GetCurrentThreadId()); }));
    EXPECT_TRUE(PostToUi([&] { done = true; }));
  });
  worker.join();  // the worker never waited for the UI thread
  ASSERT_TRUE(PumpUntil(done));
  EXPECT_EQ(ranOn, std::vector<DWORD>{ui});
  EXPECT_EQ(reports, std::vector<std::wstring>{L"disk full"});
  EXPECT_EQ(errors.Texts(), reports);

  // On the UI thread the call waits for the message loop.
  bool here = false;
  EXPECT_TRUE(PostToUi([&] { here = true; }));
  EXPECT_FALSE(here);
  Application().ProcessMessages();
  EXPECT_TRUE(here);

  // Calls queued when the UI thread goes never run; without one nothing is queued.
  bool late = false;
  EXPECT_TRUE(PostToUi([&] { late = true; }));
  DoneSyncCall();
  EXPECT_FALSE(PostToUi([&] { late = true; }));
  InitSyncCall();
  Application().ProcessMessages();
  EXPECT_FALSE(late);
}

std::vector<std::string> Order;

LRESULT CALLBACK NoteProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_APP + 7) {
    Order.push_back("message");
    return 0;
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

// A call that queues another, as a batch of lines queues the log box's update: the message loop comes
// between them, so that a message posted or sent meanwhile (the session end, a "still responding?")
// is handled before the second call, not after a chain of calls that never ends.
TEST_F(SyncCallTest, ACallQueuedByACallLetsTheMessageLoopInFirst) {
  static const bool registered = RegisterWindowClass(L"HvSyncCallTestNote", NoteProc);
  ASSERT_TRUE(registered);
  struct TNoteWindow {
    HWND Wnd = CreateWindowExW(0, L"HvSyncCallTestNote", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
    ~TNoteWindow() { DestroyWindow(Wnd); }
  } note;
  const HWND wnd = note.Wnd;
  ASSERT_NE(wnd, nullptr);
  for (const bool sent : {false, true}) {
    SCOPED_TRACE(sent ? "sent from another thread" : "posted");
    Order.clear();
    std::atomic<bool> done = false, answered = !sent;
    std::jthread sender;
    EXPECT_TRUE(PostToUi([&] {
      if (sent) {
        sender = std::jthread([&] {
          SendMessageW(wnd, WM_APP + 7, 0, 0);
          answered = true;
        });
        // Until the sent message waits for this thread.
        for (DWORD start = GetTickCount(); !(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE);) {
          if (GetTickCount() - start > 20000) break;
          Sleep(1);
        }
      } else {
        PostMessageW(wnd, WM_APP + 7, 0, 0);
      }
      EXPECT_TRUE(PostToUi([&] {
        Order.push_back("second call");
        done = true;
      }));
    }));
    EXPECT_TRUE(PumpUntil(done));
    EXPECT_TRUE(PumpUntil(answered));
    EXPECT_EQ(Order, (std::vector<std::string>{"message", "second call"}));
  }
}

}  // namespace
}  // namespace hv
