#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QImage>

#include "media/engine/PreviewWindow.h"

// The process-wide lock held by a task's preview step and by every change of a task's preview
// flags, so that a previewer is never freed while a picture is on its way to it. A worker holds
// it while it waits for the main thread to show a picture, so the main thread takes it while
// dispatching its pending calls; other threads simply block.
std::unique_lock<std::mutex> LockPreviews();

// A task's previewer: the window that shows its pictures as they are encoded, captioned with the
// picture's time. Created on the task's thread; the window itself lives in the main thread.
// Once the user closes the window (or there is no window to show, see TPreviewWindow) the
// previewer stays closed.
class TPreviewer {
 public:
  TPreviewer() = default;
  // Frees the window in the main thread (waits for it from another thread).
  ~TPreviewer();
  TPreviewer(const TPreviewer&) = delete;
  TPreviewer& operator=(const TPreviewer&) = delete;

  // Shows the bitmap of picture `frameNumber` at `time` (µs) in the main thread, creating the
  // window on first use. False once the window was closed or none could be made.
  bool Show(const QImage& bitmap, int32_t frameNumber, int64_t time);
  bool Closed() const { return closed_.load(); }

  // The last picture shown; read them in the main thread.
  const QImage& LastPicture() const { return last_; }
  int32_t LastFrameNumber() const { return frameNumber_; }
  int64_t LastTime() const { return time_; }

 private:
  // Main-thread state.
  std::unique_ptr<TPreviewWindow> window_;
  QImage last_;
  int32_t frameNumber_ = 0;
  int64_t time_ = 0;

  std::atomic<bool> closed_{false};
};
