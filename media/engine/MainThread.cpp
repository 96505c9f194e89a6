#include "media/engine/MainThread.h"

#include <exception>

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
  std::exception_ptr failure;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&] {
        try {
          proc();
        } catch (...) {
          failure = std::current_exception();
        }
      },
      Qt::BlockingQueuedConnection);
  if (failure) std::rethrow_exception(failure);
}

void ProcessMessages() {
  if (QCoreApplication::instance() && IsMainThread()) QCoreApplication::processEvents();
}
