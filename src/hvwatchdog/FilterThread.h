#pragma once
// Decides which changed names of a monitored directory become pending, on a thread of its own: a
// regular expression may search one name for tens of milliseconds, and a burst of such names must
// not hold the window. The changes come out in the order they went in.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hvwatchdog/DirectoryWatch.h"
#include "hvwatchdog/MonFilter.h"

namespace hv {

// A filter that gave up for the first time: its pattern and the text it gave up on.
struct TFilterGiveUp {
  std::wstring Filter;
  std::wstring Text;
};

struct TDecidedChange {
  TWatchAction Action;
  std::wstring Name;
  // The filters have looked at it (a removal needs no decision).
  bool Decided = false;
  // An added, modified or newly named file (no folder) that the filters admit.
  bool Admitted = false;
  // The filters that gave up for the first time on this change.
  std::vector<TFilterGiveUp> GaveUp;
};

class TFilterThread {
 public:
  // dir: the monitored directory. The thread reads filter only while it holds lock. onDecided runs
  // on the thread when decided changes wait, once until the next Take, which it does not hold up;
  // false: it could not post, the changes wait for a Take all the same.
  TFilterThread(std::wstring dir, const TMonFilter& filter, std::mutex& lock, std::function<bool()> onDecided);
  // Joins the thread once it has decided the name in hand; changes not taken go.
  ~TFilterThread();
  TFilterThread(const TFilterThread&) = delete;
  TFilterThread& operator=(const TFilterThread&) = delete;

  // Add, Take, PutBack and Busy are called from one thread, the UI thread.
  void Add(TWatchAction action, std::wstring name);
  // The changes decided so far, in order.
  std::vector<TDecidedChange> Take();
  // Changes taken whose handling failed, back in front of the others.
  void PutBack(std::vector<TDecidedChange> changes);
  // Tells the thread to stop once it has decided the name in hand; returns at once, so that the
  // threads of all directories stop together.
  void RequestStop();
  // Stops the thread (a quit or an ending session does not wait for the rest) and hands back all
  // not taken, in order: the decided changes, then the undecided ones (Decided false).
  std::vector<TDecidedChange> StopAndTakeRest();
  // A change was added and not taken yet.
  bool Busy() const { return FInHand > 0; }
  // At any time: the names of the changes not taken yet that may still become pending (the undecided
  // ones, the one in hand and those admitted), in order.
  std::vector<std::wstring> WaitingNames() const;

 private:
  // Joins the thread once it has decided the name in hand.
  void Stop();
  void Run() noexcept;
  void Decide(TDecidedChange& change) const;

  const std::wstring FDir;
  const TMonFilter& FFilter;
  std::mutex& FFilterLock;
  std::function<bool()> FOnDecided;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  // The change in hand stays at the front of FIn until it is decided.
  std::deque<TDecidedChange> FIn, FOut;
  bool FPosted = false;
  bool FStop = false;
  size_t FInHand = 0;  // UI thread only
  std::thread FThread;
};

}  // namespace hv
