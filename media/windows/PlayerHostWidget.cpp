#include "media/windows/PlayerHostWidget.h"

#include <QCoreApplication>
#include <QMouseEvent>

TPlayerHostWidget::TPlayerHostWidget(QWidget* parent) : QWidget(parent) {
  // Only the host (and its ancestors) need native windows; its siblings in a window stay Qt's
  // own widgets.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  setAttribute(Qt::WA_NativeWindow);
  // No paint engine and no background: whatever SDL drew stays on screen.
  setAttribute(Qt::WA_PaintOnScreen);
  setAttribute(Qt::WA_NoSystemBackground);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
}

player::TWindowHandle TPlayerHostWidget::Handle() {
  return static_cast<player::TWindowHandle>(winId());
}

QSize TPlayerHostWidget::DeviceSize(const QWidget& widget) {
  const qreal ratio = widget.devicePixelRatioF();
  return QSize(qRound(widget.width() * ratio), qRound(widget.height() * ratio));
}

void TPlayerHostWidget::paintEvent(QPaintEvent*) {}

void TPlayerHostWidget::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}
