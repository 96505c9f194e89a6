#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A manual-reset event: once set it stays set, releasing every waiter, until Reset. Safe from
// any thread.
class TEvent {
 public:
  explicit TEvent(bool initiallySet = false) : set_(initiallySet) {}
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Blocks until the event is set.
  void Wait() const;
  // Blocks at most `timeout`; true when the event is set.
  bool WaitFor(std::chrono::milliseconds timeout) const;

 private:
  // Guards set_.
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool set_;
};

// Waits for `event` without limit. In the main thread the wait keeps dispatching its events and
// the calls workers queue for it, each as soon as it is queued (Qt's other events at least every
// 20 ms), so that a worker delivering an event there can finish; elsewhere it simply blocks.
void WaitDispatching(const TEvent& event);
