/*
 * A horizontal slider that jumps to left clicks, can hide its handle and draws a selection strip
 * under its groove. The dragging flag lets listeners tell a user's press from other value changes.
 * Released is emitted once per left press, and only over the bar. Place changes the value without
 * any signal.
 */
#include "editing/windows/SeekBar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSignalBlocker>
#include <QStyleOptionSlider>

namespace {

// A left click puts the handle where the user clicked instead of stepping a page towards it.
class TJumpStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_Slider_AbsoluteSetButtons)
      return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

TSeekBar::TSeekBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  auto* style = new TJumpStyle;
  // setStyle does not take ownership, so the style is parented to the bar and deleted with it.
  style->setParent(this);
  setStyle(style);
  setObjectName(QStringLiteral("trcPreview"));
  setTickPosition(QSlider::NoTicks);
  setFocusPolicy(Qt::NoFocus);
}

void TSeekBar::SetSelection(int start, int end) {
  selStart_ = start;
  selEnd_ = end;
  update();
}

void TSeekBar::SetThumbVisible(bool visible) {
  thumbVisible_ = visible;
  update();
}

void TSeekBar::Place(int value) {
  // The blocker silences valueChanged until it goes out of scope, so listeners do not seek.
  const QSignalBlocker quiet(this);
  setValue(value);
}

void TSeekBar::paintEvent(QPaintEvent* event) {
  if (thumbVisible_) {
    QSlider::paintEvent(event);
  } else {
    QPainter painter(this);
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_SliderGroove;
    style()->drawComplexControl(QStyle::CC_Slider, &option, &painter, this);
  }
  // Nothing is marked for an empty range, or for a slider range with no span where no position can
  // be mapped.
  if (selStart_ >= selEnd_ || maximum() <= minimum())
    return;
  QStyleOptionSlider option;
  initStyleOption(&option);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
  // Maps a value onto the groove. With the groove at x 5 and 201 wide, and a range of 0..200, the
  // value 100 lands at 105.
  const auto x = [&](int value) {
    return groove.left() +
           QStyle::sliderPositionFromValue(minimum(), maximum(), value, groove.width() - 1);
  };
  QPainter painter(this);
  painter.fillRect(QRect(QPoint(x(selStart_), height() - 4), QPoint(x(selEnd_), height() - 2)),
                   QColor(0, 102, 204));
}

void TSeekBar::mousePressEvent(QMouseEvent* event) {
  // The flag is set before the base press, so the valueChanged emitted by the jump already sees
  // Dragging() as true.
  if (event->button() == Qt::LeftButton)
    dragging_ = true;
  QSlider::mousePressEvent(event);
}

void TSeekBar::mouseReleaseEvent(QMouseEvent* event) {
  QSlider::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && dragging_) {
    // The flag is cleared before the signal, so a handler sees the drag as over. A release outside
    // the bar emits nothing.
    dragging_ = false;
    if (rect().contains(event->position().toPoint()))
      emit Released(value());
  }
}
