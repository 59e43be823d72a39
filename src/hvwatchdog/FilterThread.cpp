/*
 * Runs the filter decisions for one monitored directory on a worker thread. Add queues a change in
 * FIn and wakes Run. Run decides the front change with FLock released, moves it to FOut, and posts
 * one wake-up per batch through FOnDecided. Take drains FOut on the UI thread and re-arms that
 * post. FInHand counts the changes added and not yet taken; Take, PutBack and StopAndTakeRest keep
 * it in step.
 */
#include "hvwatchdog/FilterThread.h"

#include <iterator>

#include "base/text/PathUtils.h"
#include "hvwatchdog/copy/FilePropUtils.h"
#include "winui/Forms.h"

namespace hv {

TFilterThread::TFilterThread(std::wstring dir, const TMonFilter& filter, std::mutex& lock,
                             std::function<bool()> onDecided)
    : FDir(std::move(dir)), FFilter(filter), FFilterLock(lock), FOnDecided(std::move(onDecided)) {
  // Started in the body, after every member is set up, because Run reads FLock, FIn and FStop at
  // once.
  FThread = std::thread([this] { Run(); });
}

TFilterThread::~TFilterThread() { Stop(); }

void TFilterThread::RequestStop() {
  {
    std::lock_guard<std::mutex> g(FLock);
    // Set under FLock so that Run cannot test its wait condition, miss the flag and then sleep.
    FStop = true;
  }
  FWake.notify_one();
}

void TFilterThread::Stop() {
  RequestStop();
  // The joinable check lets Stop run twice, as it does from StopAndTakeRest and then from the
  // destructor.
  if (FThread.joinable()) FThread.join();
}

void TFilterThread::Add(TWatchAction action, std::wstring name) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FIn.push_back({action, std::move(name), false, false, {}});
    ++FInHand;
  }
  FWake.notify_one();
}

std::vector<TDecidedChange> TFilterThread::Take() {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<TDecidedChange> out(std::make_move_iterator(FOut.begin()), std::make_move_iterator(FOut.end()));
  FOut.clear();
  // The next decided change posts a fresh wake-up.
  FPosted = false;
  FInHand -= out.size();
  return out;
}

void TFilterThread::PutBack(std::vector<TDecidedChange> changes) {
  std::lock_guard<std::mutex> g(FLock);
  // Inserted at the front, so changes that failed come out before those decided since they were
  // taken.
  FOut.insert(FOut.begin(), std::make_move_iterator(changes.begin()), std::make_move_iterator(changes.end()));
  FInHand += changes.size();
}

std::vector<TDecidedChange> TFilterThread::StopAndTakeRest() {
  Stop();
  // After the join nothing touches FIn or FOut, so decided changes come first and undecided ones
  // (Decided false) follow.
  std::vector<TDecidedChange> out = Take();
  std::lock_guard<std::mutex> g(FLock);
  for (auto& c : FIn) out.push_back(std::move(c));
  FInHand -= FIn.size();
  FIn.clear();
  return out;
}

std::vector<std::wstring> TFilterThread::WaitingNames() const {
  std::vector<std::wstring> names;
  std::lock_guard<std::mutex> g(FLock);
  for (const auto* list : {&FOut, &FIn})
    for (const auto& c : *list)
      if (c.Action != waRemoved && c.Action != waRenamedOld && (!c.Decided || c.Admitted)) names.push_back(c.Name);
  return names;
}

void TFilterThread::Run() noexcept {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStop || !FIn.empty(); });
    // Stop is checked before the queue, so undecided changes stay in FIn for StopAndTakeRest.
    if (FStop) return;
    TDecidedChange change;
    // Copied, not moved: the front stays in FIn while the lock is released, so WaitingNames still
    // sees the name in hand.
    change.Action = FIn.front().Action;
    change.Name = FIn.front().Name;
    lock.unlock();
    Decide(change);
    change.Decided = true;
    lock.lock();
    FIn.pop_front();
    FOut.push_back(std::move(change));
    // One wake-up per batch, posted without the lock: a post may take tens of milliseconds, and
    // Take on the window's thread waits for the lock.
    if (!FPosted && FOnDecided) {
      FPosted = true;
      lock.unlock();
      bool posted = false;
      try {
        posted = FOnDecided();
      } catch (...) {
        Application().HandleException();
      }
      lock.lock();
      // A failed post clears the flag, so the next decided change tries again.
      if (!posted) FPosted = false;
    }
  }
}

void TFilterThread::Decide(TDecidedChange& change) const {
  // Removals keep Admitted false and pass no filter.
  if (change.Action == waRemoved || change.Action == waRenamedOld) return;
  try {
    // A folder that arrives is walked by its watch: its files come as changes of their own.
    if (IsDirectory(AddPath(FDir, change.Name))) return;
    std::lock_guard<std::mutex> g(FFilterLock);
    const TTextFilter* filters[] = {&FFilter.FileFilter, &FFilter.SubDirFilter};
    // Taken before the match, so only a filter that gives up for the first time on this name is
    // recorded.
    const bool gaveUp[] = {filters[0]->GaveUp(), filters[1]->GaveUp()};
    change.Admitted = AdmitsFile(FFilter, change.Name);
    for (size_t i = 0; i < std::size(filters); ++i)
      if (!gaveUp[i] && filters[i]->GaveUp()) change.GaveUp.push_back({filters[i]->Filter(), filters[i]->GaveUpOn()});
  } catch (...) {
    // A needless copy loses nothing.
    change.Admitted = true;
    Application().HandleException();
  }
}

}  // namespace hv
