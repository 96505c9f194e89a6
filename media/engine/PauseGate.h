#pragma once

#include <condition_variable>
#include <mutex>

// Holds a worker at a fixed point of its loop while paused: the worker calls Pass once per loop
// turn, which returns at once while the gate is open and blocks while it is paused. Pause and
// Resume come from any thread (normally the main thread); Pass from the worker. A paused worker
// holds no lock of the component, so the main thread can always Resume it, and a stop request
// resumes the gate before waiting for the worker.
class TPauseGate {
 public:
  TPauseGate() = default;
  TPauseGate(const TPauseGate&) = delete;
  TPauseGate& operator=(const TPauseGate&) = delete;

  void Pause();
  void Resume();
  bool Paused() const;
  // True while a worker is held in Pass.
  bool Holding() const;
  // Returns when the gate is open.
  void Pass();

 private:
  // Guards paused_ and holding_.
  mutable std::mutex lock_;
  std::condition_variable opened_;
  bool paused_ = false;
  int holding_ = 0;
};
