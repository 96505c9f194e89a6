#include "media/engine/MainThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include "media/engine/FFmpegLogger.h"

bool IsMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

namespace {

// A call waiting for the main thread. The caller's record lives on its stack until Done.
struct TPendingCall {
  const std::function<void()>* Proc = nullptr;
  std::exception_ptr Failure;
  bool Done = false;
};

// Guards pendingCalls and the Done and Failure fields of every queued call. The calls travel
// through this queue rather than inside a Qt call object, so that every hand-over between the
// threads is one the thread sanitizer can see.
std::mutex pendingLock;
std::condition_variable pendingDone;
std::deque<TPendingCall*> pendingCalls;

// Calls queued without waiting; guarded by pendingLock as well.
std::deque<std::function<void()>> postedCalls;

// Signalled whenever a call is queued or a wake-up is asked for; guarded by pendingLock.
std::condition_variable callQueued;
bool wakeUp = false;

// Runs in the main thread: every call posted so far, each outside the lock.
void RunPostedCalls() {
  std::unique_lock guard(pendingLock);
  while (!postedCalls.empty()) {
    const std::function<void()> call = std::move(postedCalls.front());
    postedCalls.pop_front();
    guard.unlock();
    try {
      call();
    } catch (const std::exception& e) {
      FFLogger().Log(nullptr, llError, std::string("Error occurs in a queued call: ") + e.what());
    }
    guard.lock();
  }
}

// Runs in the main thread: every call queued so far, each outside the lock.
void RunPendingCalls() {
  std::unique_lock guard(pendingLock);
  while (!pendingCalls.empty()) {
    TPendingCall* call = pendingCalls.front();
    pendingCalls.pop_front();
    guard.unlock();
    std::exception_ptr failure;
    try {
      (*call->Proc)();
    } catch (...) {
      failure = std::current_exception();
    }
    guard.lock();
    call->Failure = failure;
    call->Done = true;
    pendingDone.notify_all();
  }
}

}  // namespace

void RunInMainThread(const std::function<void()>& proc) {
  if (IsMainThread()) {
    proc();
    return;
  }
  TPendingCall call;
  call.Proc = &proc;
  std::unique_lock guard(pendingLock);
  pendingCalls.push_back(&call);
  callQueued.notify_all();
  // Posted under the lock: Qt allocates the event here and frees it in the main thread after
  // RunPendingCalls has taken the lock, so the thread sanitizer sees that hand-over too (Qt's
  // own queue synchronises in code it cannot see, and the event was sometimes freed before
  // this thread's wake-up write gave it an edge).
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { RunPendingCalls(); }, Qt::QueuedConnection);
  pendingDone.wait(guard, [&] { return call.Done; });
  if (call.Failure)
    std::rethrow_exception(call.Failure);
}

void PostToMainThread(std::function<void()> proc) {
  if (!QCoreApplication::instance()) {
    proc();
    return;
  }
  // Queued and posted under the lock, for the reason RunInMainThread gives; the posted function
  // captures nothing, so the main thread reads nothing the sanitizer could not see handed over.
  std::lock_guard guard(pendingLock);
  postedCalls.push_back(std::move(proc));
  callQueued.notify_all();
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { RunPostedCalls(); }, Qt::QueuedConnection);
}

void ProcessMessages() {
  if (QCoreApplication::instance() && IsMainThread())
    QCoreApplication::processEvents();
}

bool WaitForMessages(std::chrono::milliseconds timeout) {
  bool woken;
  {
    std::unique_lock guard(pendingLock);
    woken = callQueued.wait_for(
        guard, timeout, [] { return wakeUp || !pendingCalls.empty() || !postedCalls.empty(); });
    wakeUp = false;
  }
  ProcessMessages();
  return woken;
}

void WakeMainThread() {
  std::lock_guard guard(pendingLock);
  wakeUp = true;
  callQueued.notify_all();
}
