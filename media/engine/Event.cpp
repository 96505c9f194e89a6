/*
 * Implements the manual-reset event as a flag guarded by a mutex plus a condition variable.
 * WaitDispatching polls that flag from the main thread while pumping messages, and blocks on it
 * from any other thread.
 */
#include "media/engine/Event.h"

#include "media/engine/MainThread.h"

void TEvent::Set() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    set_ = true;
  }
  // Waiters are notified after the lock is released, so a woken waiter can take it at once; the
  // predicate in Wait and WaitFor also covers spurious wake-ups.
  changed_.notify_all();
  WakeMainThread();  // a main thread waiting in WaitDispatching
}

void TEvent::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = false;
}

bool TEvent::IsSet() const {
  std::lock_guard<std::mutex> guard(lock_);
  return set_;
}

void TEvent::Wait() const {
  std::unique_lock<std::mutex> guard(lock_);
  changed_.wait(guard, [this] { return set_; });
}

bool TEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, timeout, [this] { return set_; });
}

void WaitDispatching(const TEvent& event) {
  if (!IsMainThread()) {
    event.Wait();
    return;
  }
  // Set also wakes the main thread, so the flag is usually seen as soon as it changes rather than
  // after the 20 ms step.
  while (!event.IsSet())
    WaitForMessages(std::chrono::milliseconds(20));
}
