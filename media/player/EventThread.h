#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "media/engine/Event.h"
#include "media/player/PlayerEventQueue.h"

// Delivers one open file's position and state reports, oldest first, on a thread of its own,
// so that the threads that report never wait for the application. Started by the component for
// every open; it ends after delivering psStop or a quit entry.
class TEventThread {
 public:
  // Called on the event thread for every entry; returns false to end the thread.
  using TDeliver = std::function<bool(const TPlayerEvent& event)>;

  // Starts the thread. It delivers nothing before `previous` (the thread of the file open
  // before, or null) has ended, so one file's reports never overtake another's; it then frees it.
  TEventThread(TDeliver deliver, std::unique_ptr<TEventThread> previous);
  // Joins the thread, which must be ending (psStop or a quit entry queued).
  ~TEventThread();
  TEventThread(const TEventThread&) = delete;
  TEventThread& operator=(const TEventThread&) = delete;

  // Any thread: queues a report (coalescing, see TPlayerEventQueue) and wakes the thread.
  void Queue(const TPlayerEvent& event);
  bool Finished() const { return finished_.IsSet(); }
  // Any thread but the event thread itself: waits until the thread has ended.
  void Join();

 private:
  void Run();

  TDeliver deliver_;
  std::unique_ptr<TEventThread> previous_;
  std::mutex lock_;  // guards queue_ and the event-available signal's changes
  TPlayerEventQueue queue_;
  TEvent available_{false};
  TEvent finished_{false};
  std::once_flag joined_;
  std::thread thread_;
};
