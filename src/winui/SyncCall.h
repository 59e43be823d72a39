#pragma once
// Calls from worker threads into the UI thread. The worker queues the call and wakes a hidden
// window of the UI thread with a posted message; the UI thread runs the call in whatever message
// loop it is in (the main loop, a modal form, a message box); a call queued while a call runs waits
// for the message loop's next turn. Synchronize waits for the call,
// PostToUi does not. Workers never touch a window themselves. The UI thread must not block on a
// worker without pumping messages.
#include <functional>
#include <stop_token>

namespace hv {

// Creates the hidden window on the calling thread, which becomes the UI thread (again after
// DoneSyncCall). TApplication::Initialize calls it.
void InitSyncCall();
// Destroys the window; workers that wait are released (their calls report false).
void DoneSyncCall();
bool IsUiThread();

// Runs fn on the UI thread and waits for it; on the UI thread itself fn runs at once. False when
// fn did not run: stop was requested before it started, or there is no UI thread (any more). An
// exception thrown by fn is rethrown here, in the calling thread.
bool Synchronize(const std::function<void()>& fn, std::stop_token stop = {});

// Queues fn to run on the UI thread and returns at once (also on the UI thread itself, where it
// runs from the message loop later). What fn throws is reported through Application(). False when
// nothing was queued (no UI thread, or the post failed): the caller keeps its work for later.
// Calls still queued when the UI thread goes (DoneSyncCall) do not run.
bool PostToUi(std::function<void()> fn);

}  // namespace hv
