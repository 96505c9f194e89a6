/*
 * Implements the preview window the engine shows for a converting task, and registers a factory
 * that creates it when a window system exists. ShowPicture stores the image, fits the window to it
 * and shows it the first time; paintEvent copies the stored image; the mouse handlers move the
 * window while the left button is held.
 */
#include "media/windows/PreviewerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TPreviewerWindow::TPreviewerWindow()
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint |
                           Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPreviewerWindow::ShowPicture(const QImage& bitmap, const QString& caption) {
  picture_ = bitmap;
  setWindowTitle(caption);
  if (size() != bitmap.size())
    setFixedSize(bitmap.size());
  // Once the user has closed the window, later pictures still replace the stored image and title
  // but never show it again.
  if (!isVisible() && !closed_) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      move(area.center() - QPoint(bitmap.width() / 2, bitmap.height() / 2));
    }
    show();
  }
  update();
}

void TPreviewerWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, picture_);
}

void TPreviewerWindow::closeEvent(QCloseEvent* event) {
  closed_ = true;
  event->accept();  // hidden, not deleted: its previewer owns it
}

void TPreviewerWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton)
    return QWidget::mousePressEvent(event);
  dragging_ = true;
  // The offset is taken from the frame's top-left corner, so the window keeps its place under the
  // pointer while it is dragged.
  dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void TPreviewerWindow::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_)
    return QWidget::mouseMoveEvent(event);
  move(event->globalPosition().toPoint() - dragOffset_);
}

void TPreviewerWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    dragging_ = false;
  QWidget::mouseReleaseEvent(event);
}

bool RegisterPreviewerWindow() {
  // No widget can be created without a QApplication.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
    return false;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
    return false;
  SetPreviewWindowFactory([] { return std::make_unique<TPreviewerWindow>(); });
  return true;
}
