/*
 * A draggable selection rectangle. A press records the pointer, the bounds and the part that was
 * hit. Each move with the left button held passes the drag to EditRules::TrackerDrag and applies
 * the bounds it returns; moves without a drag only set the cursor. The release reports the inner
 * rectangle through OnChange. Every move or resize also pushes the bounds, inset by 5, onto the
 * associated control.
 */
#include "editing/windows/RectTracker.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

QRect ToRect(const TBounds& b) {
  return QRect(b.Left, b.Top, b.Width, b.Height);
}

// The codes come from EditRules::TrackerHitTest; any code outside 0..8, such as 9 for no drag,
// falls back to the arrow.
Qt::CursorShape CursorFor(int code) {
  switch (code) {
    case 0:
    case 1:
      return Qt::SizeHorCursor;
    case 2:
    case 3:
      return Qt::SizeVerCursor;
    case 5:
    case 6:
      return Qt::SizeBDiagCursor;
    case 4:
    case 7:
      return Qt::SizeFDiagCursor;
    case 8:
      return Qt::SizeAllCursor;
    default:
      return Qt::ArrowCursor;
  }
}

}  // namespace

TCustomRectTracker::TCustomRectTracker(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("RectTracker"));
  // A lightweight control: no background of its own, the picture beneath shows through.
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  // Tracking delivers moves with no button held, so the cursor follows the part under the pointer.
  setMouseTracking(true);
  setMinimumSize(EditRules::TrackerMinSize, EditRules::TrackerMinSize);
  resize(65, 65);
}

QRect TCustomRectTracker::InnerRect() const {
  // A tracker at (10, 20) sized 65 x 65 gives (12, 22) sized 61 x 61.
  return QRect(x() + 2, y() + 2, width() - 4, height() - 4);
}

void TCustomRectTracker::SetAcControl(QWidget* control) {
  if (control == this)
    return;
  acControl_ = control;
  if (control != nullptr)
    setGeometry(control->geometry().adjusted(-5, -5, 5, 5));
}

void TCustomRectTracker::FollowControl() {
  // acControl_ is a QPointer, so a control that has been destroyed reads as null and is skipped.
  if (acControl_ == nullptr)
    return;
  // A control that cannot follow (another parent, a fixed size) is let go.
  acControl_->setGeometry(geometry().adjusted(5, 5, -5, -5));
  if (acControl_->geometry() != geometry().adjusted(5, 5, -5, -5))
    acControl_ = nullptr;
}

void TCustomRectTracker::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Black with pen OR NOT screen: every stroke shows as the inverse of the picture beneath.
  painter.setCompositionMode(QPainter::RasterOp_SourceOrNotDestination);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
  painter.drawRect(QRect(QPoint(2, 2), QPoint(width() - 3, height() - 3)));
  for (int code = 0; code < 8; ++code)
    painter.fillRect(ToRect(EditRules::TrackerHandle(code, width(), height())), Qt::black);
}

void TCustomRectTracker::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // Only the left button starts a drag. Other buttons leave the code and the remembered point as
    // they were, but they still reach OnMouseDown.
    point_ = event->position().toPoint();
    pressBounds_ = geometry();
    dragCode_ = EditRules::TrackerHitTest(point_.x(), point_.y(), width(), height());
  }
  if (OnMouseDown)
    OnMouseDown(this, event);
}

void TCustomRectTracker::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (dragCode_ == 9 || !(event->buttons() & Qt::LeftButton)) {
    setCursor(CursorFor(EditRules::TrackerHitTest(at.x(), at.y(), width(), height())));
  } else {
    const EditRules::TTrackerDrag from{{x(), y(), width(), height()}, point_.x(), point_.y()};
    const EditRules::TTrackerDrag to = EditRules::TrackerDrag(dragCode_, from, at.x(), at.y());
    // The next move starts from the point TrackerDrag returns, not from the press.
    point_ = QPoint(to.PointX, to.PointY);
    setGeometry(ToRect(to.Bounds));
  }
  // OnMouseMove runs after the new geometry is set, so a listener reads the dragged bounds and may
  // correct them.
  if (OnMouseMove)
    OnMouseMove(this, event);
}

void TCustomRectTracker::mouseReleaseEvent(QMouseEvent* event) {
  // The release of any button ends the drag.
  const bool dragged = dragCode_ != 9;
  dragCode_ = 9;
  point_ = QPoint(-1, -1);
  if (OnMouseUp)
    OnMouseUp(this, event);
  // OnChange fires only for a drag whose bounds differ from those at the press, so a click without
  // movement reports nothing.
  if (dragged && geometry() != pressBounds_ && OnChange)
    OnChange(this, InnerRect());
}

void TCustomRectTracker::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FollowControl();
}

void TCustomRectTracker::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FollowControl();
}
