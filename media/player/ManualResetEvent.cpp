/*
 * Keeps the flag under a mutex; the waits check it by predicate, so a flag that is already set
 * returns at once.
 */
#include "media/player/ManualResetEvent.h"

void TManualResetEvent::Set() {
  {
    std::lock_guard lock(lock_);
    set_ = true;
  }
  // Notified after the lock is released, so woken waiters need not block on it.
  changed_.notify_all();
}

void TManualResetEvent::Reset() {
  std::lock_guard lock(lock_);
  set_ = false;
}

bool TManualResetEvent::IsSet() const {
  std::lock_guard lock(lock_);
  return set_;
}

bool TManualResetEvent::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(lock_);
  return changed_.wait_for(lock, timeout, [this] { return set_; });
}

void TManualResetEvent::Wait() const {
  std::unique_lock lock(lock_);
  changed_.wait(lock, [this] { return set_; });
}
