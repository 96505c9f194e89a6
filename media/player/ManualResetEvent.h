#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// A signal that stays set until reset; any number of threads may wait for it. Every operation
// may be called from any thread.
class TManualResetEvent {
 public:
  explicit TManualResetEvent(bool initiallySet) : set_(initiallySet) {}
  TManualResetEvent(const TManualResetEvent&) = delete;
  TManualResetEvent& operator=(const TManualResetEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // Waits until the signal is set or the time is up; returns whether it is set.
  bool WaitFor(std::chrono::milliseconds timeout) const;
  void Wait() const;

 private:
  mutable std::mutex lock_;  // guards set_
  mutable std::condition_variable changed_;
  bool set_;
};
