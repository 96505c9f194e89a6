/*
 * Finds the Qt window whose native id is the player's host window and filters its events. Close
 * requests are swallowed, a click activates the top-level window, and an expose calls the redraw
 * callback.
 */
#include "media/player/HostWindowFilter.h"

#include <QEvent>
#include <QGuiApplication>

THostWindowFilter* THostWindowFilter::Install(player::TWindowHandle handle,
                                              std::function<void()> redraw) {
  // Nothing is installed and null is returned for handle 0 or when the application is not a
  // QGuiApplication.
  if (!handle || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return nullptr;
  for (QWindow* window : QGuiApplication::allWindows()) {
    // Only windows that already have a native window: winId() would create one.
    if (window->handle() && static_cast<player::TWindowHandle>(window->winId()) == handle)
      return new THostWindowFilter(window, std::move(redraw));
  }
  return nullptr;
}

THostWindowFilter::THostWindowFilter(QWindow* window, std::function<void()> redraw)
    : window_(window), redraw_(std::move(redraw)) {
  window->installEventFilter(this);
}

THostWindowFilter::~THostWindowFilter() {
  if (window_)
    window_->removeEventFilter(this);
}

QSize THostWindowFilter::ClientSize() const {
  if (!window_)
    return {};
  // The size is in device pixels: a 640 x 480 window at ratio 1.5 gives 960 x 720.
  return window_->size() * window_->devicePixelRatio();
}

bool THostWindowFilter::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_)
    return false;
  switch (event->type()) {
    case QEvent::Close:
      // The close is ignored and consumed, so the host window does not close.
      event->ignore();
      return true;
    case QEvent::MouseButtonPress: {
      QWindow* top = window_;
      while (top->parent())
        top = top->parent();
      if (!top->isActive())
        top->requestActivate();
      // The click still goes on to the window.
      return false;
    }
    case QEvent::Expose:
      if (redraw_)
        redraw_();
      return false;
    default:
      return false;
  }
}
