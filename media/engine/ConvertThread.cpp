#include "media/engine/ConvertThread.h"

#include <exception>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "media/engine/FFmpeg.h"
#include "media/engine/FFmpegLogger.h"

bool SetCurrentThreadPriority(TThreadPriority priority) {
  // On Linux the nice value and the scheduling class belong to the thread, so these calls with
  // the thread's own id change this thread only.
  const pid_t self = gettid();
  sched_param param{};
  if (priority == tpIdle)
    return sched_setscheduler(0, SCHED_IDLE, &param) == 0;
  // Leave the idle class an inherited policy might have put us in.
  if (sched_getscheduler(0) != SCHED_OTHER)
    sched_setscheduler(0, SCHED_OTHER, &param);
  int nice = 0;
  switch (priority) {
    case tpLowest:
      nice = 10;
      break;
    case tpLower:
      nice = 5;
      break;
    case tpHigher:
      nice = -5;
      break;
    case tpHighest:
      nice = -10;
      break;
    case tpTimeCritical:
      nice = -15;
      break;
    default:
      nice = 0;
      break;
  }
  if (setpriority(PRIO_PROCESS, static_cast<id_t>(self), nice) == 0)
    return true;
  // Raising the priority needs a privilege the process usually lacks: run at normal.
  if (nice < 0)
    return setpriority(PRIO_PROCESS, static_cast<id_t>(self), 0) == 0;
  return false;
}

TConvertThread::TConvertThread(TFFmpeg& task, TThreadPriority priority)
    : task_(task), priority_(priority) {}

TConvertThread::~TConvertThread() {
  Join();
}

void TConvertThread::Resume() {
  if (started_.exchange(true))
    return;
  // Reset before the thread exists, so that a waiter never mistakes an earlier signal for the
  // end of this run.
  task_.DoneEvent().Reset();
  thread_ = std::thread([this] { Execute(); });
}

void TConvertThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
    thread_.join();
}

void TConvertThread::Execute() {
  SetCurrentThreadPriority(priority_);
  try {
    task_.Run();
  } catch (const std::exception& e) {
    // Run catches its own failures; anything else must not take the process down.
    FFLogger().Log(&task_, llError, e.what());
  } catch (...) {
    FFLogger().Log(&task_, llError, "Unknown failure in the worker thread");
  }
  task_.DoneEvent().Set();
}
