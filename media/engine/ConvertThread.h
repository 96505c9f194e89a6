#pragma once

#include <atomic>
#include <thread>

#include "media/engine/EngineRecords.h"

class TFFmpeg;

// The worker thread of one task: created idle, Resume starts it once; it sets its own priority,
// runs the task's transcode (Run, which ends with the task's termination) and signals the task's
// DoneEvent when Run returns, whatever happened.
//
// Owned by its task, which joins it (Join, or the destructor) before it is freed; the thread
// never frees itself.
class TConvertThread {
 public:
  TConvertThread(TFFmpeg& task, TThreadPriority priority);
  ~TConvertThread();  // joins a started thread
  TConvertThread(const TConvertThread&) = delete;
  TConvertThread& operator=(const TConvertThread&) = delete;

  // Resets the task's DoneEvent and starts the thread; later calls do nothing.
  void Resume();
  bool Started() const { return started_.load(); }
  // Waits for a started thread to end; from the thread itself it does nothing.
  void Join();

  TThreadPriority Priority() const { return priority_; }

 private:
  void Execute();

  TFFmpeg& task_;
  const TThreadPriority priority_;
  std::atomic<bool> started_{false};
  std::thread thread_;
};

// Gives the calling thread the scheduling of a priority level: tpIdle the idle class, tpLowest
// nice +10, tpLower nice +5, tpNormal nice 0; the higher levels ask for a negative nice value and
// stay at normal when the process may not raise its priority. False when the system refused.
bool SetCurrentThreadPriority(TThreadPriority priority);
