#pragma once
// The temporary folders the copies make in a backup, recorded before each is made, so that a run
// after a hard end (the process ended by Windows, a crash) removes what was left behind.
#include <mutex>
#include <string>
#include <string_view>

namespace hv {

// A recorded folder that may be removed for a run into dest: an absolute path with no ".", ".."
// or empty part, named as the engine's temporary folders, below dest (below its folders before
// the first one that holds "%hour%"). A recorded name is input: it is judged by this alone.
bool IsTempFolderBelow(std::wstring_view dest, std::wstring_view recorded);

class TCopyTempJournal {
 public:
  // fileName: the journal, one folder a line (UTF-8), kept beside the watchdog's settings.
  explicit TCopyTempJournal(std::wstring fileName) : FFileName(std::move(fileName)) {}
  // Appends the folder, written through before it returns; false when it could not be written
  // (the copy goes on as before).
  bool Record(const std::wstring& folder) noexcept;
  // Removes the recorded folders below dest that hold nothing but partly written copies, and
  // forgets them; folders of other destinations stay recorded, names that no folder of ours can
  // carry are forgotten. Nothing outside dest is touched.
  void Clean(const std::wstring& dest) noexcept;

 private:
  std::wstring FFileName;
  std::mutex FLock;
};

}  // namespace hv
