#pragma once

#include <functional>
#include <memory>

#include <QImage>
#include <QString>

// The window a task's previewer draws its pictures into. The media library has no widgets: a
// window library registers a factory at start-up (RegisterPreviewerWindow in
// media/windows/PreviewerWindow.h), and without one there is no previewer window.
//
// Threads: windows are created, used and destroyed in the main thread only.
class TPreviewWindow {
 public:
  virtual ~TPreviewWindow() = default;
  // Shows `bitmap` at the window's top-left corner, the window sized to it, with `caption`.
  virtual void ShowPicture(const QImage& bitmap, const QString& caption) = 0;
  // Whether the user has closed the window.
  virtual bool Closed() const = 0;
};

using TPreviewWindowFactory = std::function<std::unique_ptr<TPreviewWindow>()>;

// Installs the factory (an empty one removes it). Main thread.
void SetPreviewWindowFactory(TPreviewWindowFactory factory);
// A new window from the registered factory; null when none is registered or it made none. Main
// thread.
std::unique_ptr<TPreviewWindow> CreatePreviewWindow();
