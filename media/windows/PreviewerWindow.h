#pragma once

#include <QImage>
#include <QWidget>

#include "media/engine/PreviewWindow.h"

// The previewer window of a converting task: a small stay-on-top tool window, centred on the
// screen when it first appears, whose client area is the size of the picture; a press of the
// left button anywhere in it drags it. Closing it only hides it and marks it closed, which ends
// that task's previews. Main thread only.
class TPreviewerWindow : public QWidget, public TPreviewWindow {
 public:
  TPreviewerWindow();

  void ShowPicture(const QImage& bitmap, const QString& caption) override;
  bool Closed() const override { return closed_; }

  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QImage picture_;
  bool closed_ = false;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Makes the engine show previewer windows from now on, when the process has a window system (a
// QApplication on a platform other than "offscreen" or "minimal"). Call once at start-up, in the
// main thread; false when no window system is there and nothing was registered.
bool RegisterPreviewerWindow();
