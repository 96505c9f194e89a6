/*
 * Pause and Resume flip paused_ under the lock, and Pass counts itself in holding_ while it waits.
 */
#include "media/engine/PauseGate.h"

void TPauseGate::Pause() {
  std::lock_guard<std::mutex> guard(lock_);
  paused_ = true;
}

void TPauseGate::Resume() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    paused_ = false;
  }
  opened_.notify_all();
}

bool TPauseGate::Paused() const {
  std::lock_guard<std::mutex> guard(lock_);
  return paused_;
}

bool TPauseGate::Holding() const {
  std::lock_guard<std::mutex> guard(lock_);
  return holding_ > 0;
}

void TPauseGate::Pass() {
  std::unique_lock<std::mutex> guard(lock_);
  if (!paused_)
    return;
  ++holding_;
  // The predicate absorbs spurious wakeups.
  opened_.wait(guard, [this] { return !paused_; });
  --holding_;
}
