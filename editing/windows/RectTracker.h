#pragma once

#include <functional>

#include <QPointer>
#include <QRect>
#include <QWidget>

#include "editing/EditRules.h"

class TCustomRectTracker;

// OnChange's event: the tracker's inner rectangle (inset 2 on every side) in parent coordinates.
using TTrackerEvent = std::function<void(TCustomRectTracker* Sender, const QRect& TrackRect)>;
using TTrackerMouseEvent = std::function<void(TCustomRectTracker* Sender, QMouseEvent* Event)>;

// A rubber-band rectangle over a picture: a dotted frame with eight 5 x 5 handles, drawn as the
// inverse of what lies beneath (pen OR NOT screen), that the user resizes by its handles and
// moves by its inside. It never gets smaller than 10 x 10. With an associated control
// (AcControl) the tracker keeps that control 5 pixels inside itself. Main thread only.
class TCustomRectTracker : public QWidget {
 public:
  explicit TCustomRectTracker(QWidget* parent = nullptr);

  // The inner rectangle in parent coordinates: from (left + 2, top + 2) up to, not including,
  // (right - 2, bottom - 2).
  QRect InnerRect() const;
  // The drag under way (0..8), 9 while none.
  int DragCode() const { return dragCode_; }

  QWidget* AcControl() const { return acControl_; }
  // Places the tracker 5 pixels outside `control` on every side and from then on keeps the
  // control 5 pixels inside the tracker. Null (or the tracker itself) drops the association.
  void SetAcControl(QWidget* control);

  TTrackerEvent OnChange;
  TTrackerMouseEvent OnMouseDown;
  TTrackerMouseEvent OnMouseMove;
  TTrackerMouseEvent OnMouseUp;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  void FollowControl();

  int dragCode_ = 9;
  QPoint point_{-1, -1};  // the remembered pointer while dragging
  QRect pressBounds_;
  QPointer<QWidget> acControl_;
};

// The tracker as the windows use it.
class TRectTracker final : public TCustomRectTracker {
 public:
  using TCustomRectTracker::TCustomRectTracker;
};
