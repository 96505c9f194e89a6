/*
 * Pure arithmetic for the trim, crop and watermark windows. These functions keep no state, so
 * callers pass in the previous margins, tracker bounds and drag-start places and keep what is
 * returned. Time helpers convert between microseconds, seek-bar positions and display text.
 * FitFrame gives the display rectangle. The tracker bounds and the margin counters are converted
 * both ways by MarginsShown, PlaceInside and ApplyCounter, PullBack corrects a drag, and
 * SourceMargin scales a margin to source pixels. TrackerHitTest chooses the part under the
 * pointer, and TrackerDrag applies each move to it.
 */
#include "editing/EditRules.h"

#include <algorithm>
#include <cmath>

#include <QFileInfo>

#include "media/engine/FFUtils.h"

namespace EditRules {

// Examples: 2.5 gives 2, 3.5 gives 4 and -0.5 gives 0.
int Nearest(double x) {
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(x));
}

QString TimeText(int64_t microseconds) {
  return QString::fromStdString(FormatDuration(microseconds));
}

QString ClockText(int64_t microseconds) {
  // The value is rounded to whole seconds before it is split, so 3,599,600,000 µs becomes 3600 s
  // and shows as "1:00:00".
  const int64_t seconds =
      microseconds < 0 ? 0 : static_cast<int64_t>(std::nearbyint(microseconds / 1000000.0));
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600)
      .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ShortPath(const QString& path, int longest, int head) {
  if (path.size() <= longest)
    return path;
  const QString suffix = QFileInfo(path).suffix();
  // Example: with longest 30 and head 10, "C:/videos/holiday/long name.mp4" gives its first 10
  // characters, then "..", then ".mp4" and two blanks. A name without an extension ends right
  // after "..".
  return path.left(head) + QStringLiteral("..") +
         (suffix.isEmpty() ? QString() : QStringLiteral(".") + suffix) + QStringLiteral("  ");
}

int64_t SeekTime(int position, int max, int64_t duration) {
  if (max <= 0 || duration <= 0)
    return 0;
  // The division is done in double before the multiplication. For example, position 50 of max 100
  // over 10,000,000 µs gives 5,000,000.
  return static_cast<int64_t>(std::trunc(static_cast<double>(position) / max * duration));
}

int BarPosition(int64_t time, int max, int64_t duration) {
  if (duration <= 0)
    return 0;
  // The product is taken in 64 bits before the division. For example, max 1000, time 3,000,000,000
  // and duration 6,000,000,000 give 500.
  return static_cast<int>(static_cast<int64_t>(max) * time / duration);
}

TTrimResult DecideTrim(int64_t start, int64_t end, int64_t duration) {
  const bool valid = start >= 0 && end > 0 && start < end && end <= duration;
  TTrimResult result;
  result.Length = valid ? end - start : duration;
  // The length can only be 0 or less when the selection is invalid and the duration is not
  // positive. The result then holds zeros throughout.
  if (result.Length <= 0) {
    result.Length = std::max<int64_t>(result.Length, 0);
    return result;
  }
  // An invalid selection still keeps a positive start. For example, start 5,000,000, end 2,000,000
  // and duration 60,000,000 give TrimStart 5,000,000, Length 60,000,000 and TrimLength 0.
  result.TrimStart = start > 0 ? start : 0;
  // Within a millisecond of the whole file (or of nothing) the selection counts as untrimmed.
  const bool whole = result.Length < 1000 || duration - result.Length < 1000;
  result.TrimLength = whole ? 0 : result.Length;
  return result;
}

QString TrimmedLengthText(const TTrimResult& result) {
  // Integer division truncates, so 2,999,999 µs shows as "2".
  return QString::number(result.Length / 1000000);
}

TBounds FitFrame(int fw, int fh, const TBounds& target) {
  if (fw <= 0 || fh <= 0 || target.Width <= 0 || target.Height <= 0)
    return target;
  const double a = static_cast<double>(fw) / target.Width;
  const double b = static_cast<double>(fh) / target.Height;
  TBounds fitted = target;
  // The side with the larger frame-to-target ratio fills the target. Example: a 640x360 frame into
  // 320x240 gives a = 2 and b = 1.5, so the height becomes 180 and c = Nearest(30) = 30, which
  // gives Top +30 and Height 180.
  if (a >= b) {
    const int c = Nearest((target.Height - fh / a) / 2);
    fitted.Top += c;
    fitted.Height -= 2 * c;
  } else {
    // Example: a 480x480 frame into 320x240 gives a = 1.5 and b = 2, so the width becomes 240 and
    // c = 40, which gives Left +40 and Width 240.
    const int c = Nearest((target.Width - fw / b) / 2);
    fitted.Left += c;
    fitted.Width -= 2 * c;
  }
  return fitted;
}

TMargins MarginsShown(const TBounds& tracker, const TBounds& display) {
  return {std::max(0, tracker.Top - display.Top), std::max(0, tracker.Left - display.Left),
          std::max(0, display.Bottom() - tracker.Bottom()),
          std::max(0, display.Right() - tracker.Right())};
}

TBounds PlaceInside(const TBounds& display, const TMargins& margins) {
  return {display.Left + margins.Left, display.Top + margins.Up,
          display.Width - margins.Right - margins.Left, display.Height - margins.Down - margins.Up};
}

TBounds PullBack(TBounds t, const TBounds& d, int leftShown, int lastLeft, int lastTop,
                 bool resizedLeft, bool resizedTop) {
  // The tracker's effective area is its inner rectangle, 2 pixels inside its bounds; each step
  // looks at the tracker as the steps before left it.
  const auto innerRight = [&] { return t.Right() - 2; };
  const auto innerBottom = [&] { return t.Bottom() - 2; };
  // The tracker's inner left edge is compared with a point 3 pixels inside the display. With
  // display Left 10 and tracker Left 10, 12 < 13, so the tracker is pulled to display.Left +
  // leftShown.
  if (t.Left + 2 < d.Left + 3) {
    const int left = d.Left + leftShown;
    if (resizedLeft)
      t.Width -= left - t.Left;  // the right edge stays where the user left it
    t.Left = left;
  }
  if (t.Top + 2 < d.Top + 3) {
    if (resizedTop)
      t.Height -= d.Top - t.Top;
    t.Top = d.Top;
  }
  // The right and bottom tests see the tracker after any left and top pull. An overrun restores
  // the drag-start place and stretches the tracker to the display's far edge.
  const bool pastRight = innerRight() - d.Left > d.Width;
  const bool pastBottom = innerBottom() - d.Top > d.Height;
  if (pastRight) {
    t.Left = lastLeft;
    t.Width = d.Width - (t.Left - d.Left);
  }
  if (pastBottom) {
    t.Top = lastTop;
    t.Height = d.Height - (t.Top - d.Top);
  }
  return t;
}

TCounterResult ApplyCounter(TCropSide side, int value, const TMargins& last, const TBounds& tracker,
                            const TBounds& display, int lastLeft, int lastTop) {
  // The result starts as a copy of the inputs, so a refusal returns the last margins and tracker
  // unchanged.
  TCounterResult result{false, last, tracker, lastLeft, lastTop};
  const bool vertical = side == TCropSide::Up || side == TCropSide::Down;
  int lastValue = 0;
  int* field = nullptr;
  switch (side) {
    case TCropSide::Up:
      lastValue = last.Up;
      field = &result.Margins.Up;
      break;
    case TCropSide::Left:
      lastValue = last.Left;
      field = &result.Margins.Left;
      break;
    case TCropSide::Down:
      lastValue = last.Down;
      field = &result.Margins.Down;
      break;
    case TCropSide::Right:
      lastValue = last.Right;
      field = &result.Margins.Right;
      break;
  }
  const int across = vertical ? tracker.Height : tracker.Width;
  // A value that raises or keeps the margin is refused at the minimum size. A lower value is
  // always accepted.
  if (across <= TrackerMinSize && value >= lastValue) {
    result.Refused = true;
    return result;
  }
  *field = std::max(0, value);
  const TMargins& m = result.Margins;
  TBounds& t = result.Tracker;
  if (vertical) {
    t.Top = display.Top + m.Up;
    t.Height = display.Bottom() - m.Down - t.Top;
    result.LastTop = display.Top + m.Up;
  } else {
    t.Left = display.Left + m.Left;
    t.Width = display.Right() - m.Right - t.Left;
    result.LastLeft = display.Left + m.Left;
  }
  return result;
}

int SourceMargin(int viewMargin, int sourceSize, int displaySize) {
  if (displaySize <= 0)
    return 0;
  // Example: view margin 5 with source 720 over display 320 gives 11.25, which rounds to 11, and
  // 2*(11/2) = 10.
  return 2 * (Nearest(static_cast<double>(viewMargin) * sourceSize / displaySize) / 2);
}

int ZoomIndex(const QString& zoomMode) {
  if (zoomMode == QLatin1String("lbox"))
    return 1;
  if (zoomMode == QLatin1String("pan") || zoomMode == QLatin1String("orig"))
    return 2;
  if (zoomMode == QLatin1String("center") || zoomMode == QLatin1String("cent"))
    return 3;
  return 0;
}

TBounds TrackerHandle(int code, int width, int height) {
  // Example: width 20 gives middleX 7, so the handle covers x 7..11 around the middle.
  const int middleX = (width + 1) / 2 - 3;  // ceil(width / 2) - 3
  const int middleY = (height + 1) / 2 - 3;
  switch (code) {
    case 0:
      return {0, middleY, 5, 5};
    case 1:
      return {width - 5, middleY, 5, 5};
    case 2:
      return {middleX, 0, 5, 5};
    case 3:
      return {middleX, height - 5, 5, 5};
    case 4:
      return {0, 0, 5, 5};
    case 5:
      return {width - 5, 0, 5, 5};
    case 6:
      return {0, height - 5, 5, 5};
    case 7:
      return {width - 5, height - 5, 5, 5};
    default:
      return {};
  }
}

int TrackerHitTest(int x, int y, int width, int height) {
  const auto inside = [x, y](const TBounds& b) {
    return x >= b.Left && x < b.Right() && y >= b.Top && y < b.Bottom();
  };
  // Corners first, then the middles, in the order that decides overlaps on small trackers.
  for (int code : {4, 7, 6, 5, 0, 1, 2, 3}) {
    if (inside(TrackerHandle(code, width, height)))
      return code;
  }
  // Points on the 2-pixel border strip that are outside every handle give 9.
  if (inside({2, 2, width - 4, height - 4}))
    return 8;
  return 9;
}

namespace {

// Moves the near edge (left or top) by `delta` while the far edge stays: refused when the size
// is at the minimum and the edge would move inwards, and never below the minimum.
void MoveNearEdge(int& position, int& size, int delta) {
  // Example: size 15 with delta 8 is clamped to 5, which moves position +5 and leaves size 10. At
  // size 10, any positive delta is refused.
  if (size <= TrackerMinSize && delta > 0)
    return;
  delta = std::min(delta, size - TrackerMinSize);
  position += delta;
  size -= delta;
}

}  // namespace

TTrackerDrag TrackerDrag(int code, const TTrackerDrag& from, int x, int y) {
  TTrackerDrag to = from;
  TBounds& b = to.Bounds;
  const int dx = x - from.PointX;
  const int dy = y - from.PointY;
  const bool movesLeft = code == 0 || code == 4 || code == 6;
  const bool movesTop = code == 2 || code == 4 || code == 5;
  const bool movesRight = code == 1 || code == 5 || code == 7;
  const bool movesBottom = code == 3 || code == 6 || code == 7;
  if (code == 8) {
    // The pointer is in tracker coordinates and the tracker moves with it, so the remembered point
    // stays. A move has no size limit.
    b.Left += dx;
    b.Top += dy;
    return to;
  }
  if (movesLeft)
    MoveNearEdge(b.Left, b.Width, dx);
  if (movesTop)
    MoveNearEdge(b.Top, b.Height, dy);
  // The far edges move under the pointer, which thereby moves within the tracker.
  if (movesRight) {
    // Example: width 30 with dx -25 stops at 10.
    b.Width = std::max(TrackerMinSize, b.Width + dx);
    to.PointX = x;
  }
  if (movesBottom) {
    b.Height = std::max(TrackerMinSize, b.Height + dy);
    to.PointY = y;
  }
  return to;
}

int PixelPosition(int size, int percent) {
  // Example: size 640 at 33 percent gives 211.2, which truncates to 211.
  return static_cast<int>(std::trunc(static_cast<double>(size) * percent / 100.0));
}

}  // namespace EditRules
