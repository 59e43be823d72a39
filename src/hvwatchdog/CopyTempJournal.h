#pragma once
// What the copies leave in a backup while they are in hand (the engine's temporary folders, a copy
// written beside its destination, a staged copy of a file whose versions are kept), recorded before
// each is made, so that a run after a hard end (the process ended by Windows, a crash) removes or
// puts right what was left behind.
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace hv {

// A recorded name that may be acted on for a run into dest: an absolute path with no ".", ".." or
// empty part, below dest (below its folders before the first one that holds "%hour%"), whose last
// part is the engine's temporary folder, a copy the engine writes beside its destination
// ("name.~hv" 9 hex digits ".tmp") or a staged copy ("name.~hv" 8 hex digits ".tmp"). A recorded
// name is input: it is judged by this alone.
bool IsTempNameBelow(std::wstring_view dest, std::wstring_view recorded);

class TCopyTempJournal {
 public:
  // fileName: the journal, one name a line (UTF-8), kept beside the watchdog's settings.
  explicit TCopyTempJournal(std::wstring fileName) : FFileName(std::move(fileName)) {}
  // Appends the name, written through before it returns, and holds it in hand: the clean-up leaves
  // it alone until it is released. False when it could not be written (the copy goes on as before).
  bool Record(const std::wstring& name) noexcept;
  // The name recorded is done with (once for each Record).
  void Release(const std::wstring& name) noexcept;
  // Puts right what the recorded names below dest, not in hand, left, and forgets them: a temporary
  // folder that holds nothing but partly written copies is removed, a copy written beside its
  // destination is deleted, a staged copy becomes the copy when that is missing (the engine gives it
  // its name only when whole) and is deleted otherwise. Names of other destinations stay recorded,
  // names that nothing of ours can carry are forgotten. Nothing else is touched.
  void Clean(const std::wstring& dest) noexcept;

 private:
  std::wstring FFileName;
  std::multiset<std::wstring> FInHand;
  std::mutex FLock;
};

}  // namespace hv
