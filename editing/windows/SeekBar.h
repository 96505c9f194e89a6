#pragma once

#include <QSlider>

// The editing windows' seek bar (trcPreview): a horizontal slider whose handle jumps to a left
// click, that can mark a selected range under its groove and hide its handle, and that reports
// the release of the left button (where the windows seek). Main thread only.
class TSeekBar : public QSlider {
  Q_OBJECT

 public:
  explicit TSeekBar(QWidget* parent = nullptr);

  // The marked range in slider values; an empty range (start >= end) marks nothing.
  void SetSelection(int start, int end);
  void ClearSelection() { SetSelection(0, 0); }
  int SelectionStart() const { return selStart_; }
  int SelectionEnd() const { return selEnd_; }
  void SetThumbVisible(bool visible);
  bool ThumbVisible() const { return thumbVisible_; }
  // Held while the left button is down on the bar.
  bool Dragging() const { return dragging_; }
  // Sets the value without reporting it (the window moving the bar itself).
  void Place(int value);

 signals:
  // The left button was released after a press on the bar, at `value`.
  void Released(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int selStart_ = 0;
  int selEnd_ = 0;
  bool thumbVisible_ = true;
  bool dragging_ = false;
};
