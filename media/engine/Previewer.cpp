/*
 * A registry of preview-window factories, the process-wide preview lock, and the previewer that
 * draws pictures in the main thread. LockPreviews keeps the main thread dispatching its pending
 * calls while it waits, so a worker holding the lock can finish its main-thread call. Show creates
 * and draws the window through RunInMainThread.
 */
#include "media/engine/Previewer.h"

#include <chrono>
#include <thread>

#include <QCoreApplication>

#include "media/engine/FFUtils.h"
#include "media/engine/MainThread.h"

namespace {

// Guards factory; installed at start-up, read in the main thread.
std::mutex factoryLock;
TPreviewWindowFactory factory;

std::mutex previewLock;

}  // namespace

void SetPreviewWindowFactory(TPreviewWindowFactory newFactory) {
  std::lock_guard<std::mutex> lock(factoryLock);
  factory = std::move(newFactory);
}

std::unique_ptr<TPreviewWindow> CreatePreviewWindow() {
  // The factory is copied under the lock and called outside it.
  TPreviewWindowFactory make;
  {
    std::lock_guard<std::mutex> lock(factoryLock);
    make = factory;
  }
  return make ? make() : nullptr;
}

std::unique_lock<std::mutex> LockPreviews() {
  std::unique_lock<std::mutex> lock(previewLock, std::defer_lock);
  if (!QCoreApplication::instance() || !IsMainThread()) {
    lock.lock();
    return lock;
  }
  // The main thread polls for the lock, running its message queue between tries.
  while (!lock.try_lock()) {
    ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return lock;
}

TPreviewer::~TPreviewer() {
  if (window_)
    RunInMainThread([this] { window_.reset(); });
}

bool TPreviewer::Show(const QImage& bitmap, int32_t frameNumber, int64_t time) {
  if (closed_.load())
    return false;
  RunInMainThread([&] {
    if (!window_)
      window_ = CreatePreviewWindow();
    if (!window_ || window_->Closed()) {
      closed_ = true;
      return;
    }
    // A deep copy, so the shown picture does not depend on the converter's reused bitmap.
    last_ = bitmap.copy();
    frameNumber_ = frameNumber;
    time_ = time;
    window_->ShowPicture(last_, QString::fromStdString(FormatDuration(time)));
  });
  return !closed_.load();
}
