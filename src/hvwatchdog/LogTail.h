#pragma once
// The log box keeps the newest lines only (the daily log file keeps them all), and lines reach it
// in batches: one or two edits per batch, whatever was logged before.
#include <windows.h>

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

namespace hv {

// Lines the log box keeps.
constexpr size_t kLogBoxLines = 1000;

// The edits a batch makes; an edit control, or a recorder in tests.
class ILogView {
 public:
  virtual ~ILogView() = default;
  // Removes the first chars characters.
  virtual void DeleteHead(size_t chars) = 0;
  // Appends text at the end and shows the end, from the start of the lines.
  virtual void Append(const std::wstring& text) = 0;
  virtual void SetText(const std::wstring& text) = 0;
  // Around a batch's edits: the view shows the batch once, at the end, not after each edit.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}
};

class TLogTail {
 public:
  explicit TLogTail(ILogView& view, size_t maxLines = kLogBoxLines) : FView(view), FMax(maxLines ? maxLines : 1) {}
  // Queues a line (it may hold line breaks of its own) for the next Flush.
  void Add(std::wstring line) { FQueued.push_back(std::move(line)); }
  bool Queued() const { return !FQueued.empty(); }
  // One batch: the lines pushed out of the tail go, the queued ones are appended.
  void Flush();
  // Empties the box and the queue.
  void Clear();
  size_t Lines() const { return FShown.size(); }

 private:
  ILogView& FView;
  size_t FMax;
  std::deque<size_t> FShown;  // lengths of the lines in the box
  std::vector<std::wstring> FQueued;
};

// An edit control as the log view.
class TEditLogView : public ILogView {
 public:
  explicit TEditLogView(HWND edit) : FEdit(edit) {}
  void DeleteHead(size_t chars) override;
  void Append(const std::wstring& text) override;
  void SetText(const std::wstring& text) override;
  void BeginUpdate() override;
  void EndUpdate() override;

 private:
  HWND FEdit;
  bool FRedrawOff = false;
};

}  // namespace hv
