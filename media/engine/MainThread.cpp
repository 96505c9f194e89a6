#include "media/engine/MainThread.h"

#include <condition_variable>
#include <exception>
#include <mutex>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

bool IsMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

void RunInMainThread(const std::function<void()>& proc) {
  if (IsMainThread()) {
    proc();
    return;
  }
  // The hand-over is our own mutex and condition rather than a blocking queued call, so that the
  // happens-before between the two threads is visible to the thread sanitizer.
  std::mutex lock;
  std::condition_variable doneChanged;
  bool done = false;
  std::exception_ptr failure;
  std::unique_lock guard(lock);
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        // Taking the lock once orders this call after everything the caller did before posting
        // it (the caller holds the lock until it waits).
        { std::lock_guard ordered(lock); }
        std::exception_ptr caught;
        try {
          proc();
        } catch (...) {
          caught = std::current_exception();
        }
        std::lock_guard finished(lock);
        failure = caught;
        done = true;
        doneChanged.notify_one();
      },
      Qt::QueuedConnection);
  doneChanged.wait(guard, [&] { return done; });
  if (failure)
    std::rethrow_exception(failure);
}

void ProcessMessages() {
  if (QCoreApplication::instance() && IsMainThread())
    QCoreApplication::processEvents();
}
