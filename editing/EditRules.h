#pragma once

#include <cstdint>

#include <QString>

// The arithmetic of the trim, crop and watermark windows, kept apart from the windows so that
// each rule can be checked on its own. Pure functions; any thread.

// A rectangle as left, top, width and height; Right() and Bottom() are exclusive.
struct TBounds {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  bool operator==(const TBounds&) const = default;
};

// Crop margins in the order of the crop window's counters.
struct TMargins {
  int Up = 0;
  int Left = 0;
  int Down = 0;
  int Right = 0;
  bool operator==(const TMargins&) const = default;
};

namespace EditRules {

// x rounded to the nearest integer, halves to the even neighbour.
int Nearest(double x);

// "hh:mm:ss.mmm" of a time in microseconds, hours not wrapped.
QString TimeText(int64_t microseconds);
// "H:MM:SS" of nearest(microseconds / 1000000) seconds; a negative time shows as "0:00:00".
QString ClockText(int64_t microseconds);
// A long path cut for a caption: the whole path when it has at most `longest` characters,
// otherwise its first `head` characters, "..", its extension (with the dot) and two blanks.
QString ShortPath(const QString& path, int longest, int head);
// The seek bar's position as a time: Trunc(position / max * duration); 0 while max is not
// positive.
int64_t SeekTime(int position, int max, int64_t duration);
// A time as a seek bar position: max * time / duration in 64-bit integers; 0 without a duration.
int BarPosition(int64_t time, int max, int64_t duration);

// What "Ok" of the trim window stores for the selection start..end of a file of `duration`.
struct TTrimResult {
  int64_t TrimStart = 0;
  int64_t TrimLength = 0;  // 0: untrimmed
  int64_t Length = 0;      // what the "Trimmed Length" cell shows, in microseconds
  bool operator==(const TTrimResult&) const = default;
};
// A valid selection (0 <= start < end <= duration, end > 0) keeps its length; any other keeps
// only a positive start and counts as the whole file. A length within 1000 microseconds of the
// whole file, or shorter than 1000 microseconds, stores 0 (untrimmed).
TTrimResult DecideTrim(int64_t start, int64_t end, int64_t duration);
// The "Trimmed Length" cell: whole seconds, truncated.
QString TrimmedLengthText(const TTrimResult& result);

// A frame of fw x fh stretched into `target` keeping its proportions: the full width with equal
// margins cut from top and bottom, or the full height with margins cut from the sides (each
// margin rounded by Nearest). An empty frame or target gives the target.
TBounds FitFrame(int fw, int fh, const TBounds& target);
// The margins between the tracker's outer bounds and the display rectangle, negatives as 0.
TMargins MarginsShown(const TBounds& tracker, const TBounds& display);
// The tracker placed inside the display rectangle with the given margins.
TBounds PlaceInside(const TBounds& display, const TMargins& margins);
// After a drag: pulls the tracker (outer bounds) back into the display rectangle. `leftShown` is
// the left margin the counters show; `lastLeft`/`lastTop` the tracker's place when the drag
// began. `resizedLeft`/`resizedTop`: the drag moved that edge alone (the opposite edge then stays
// where it is), rather than the whole tracker.
TBounds PullBack(TBounds tracker, const TBounds& display, int leftShown, int lastLeft, int lastTop,
                 bool resizedLeft, bool resizedTop);

enum class TCropSide { Up, Left, Down, Right };
struct TCounterResult {
  bool Refused = false;  // the counter goes back to its last value; nothing else changes
  TMargins Margins;      // the counters as they now stand
  TBounds Tracker;
  int LastLeft = 0;
  int LastTop = 0;
};
// One counter of the crop window set to `value`: refused when the tracker is at its minimum size
// (10) across that side and the value does not shrink the margin.
TCounterResult ApplyCounter(TCropSide side, int value, const TMargins& last, const TBounds& tracker,
                            const TBounds& display, int lastLeft, int lastTop);
// A margin in preview pixels as source pixels: scaled by source / display size, rounded, then
// made even by dropping 1. A display size of 0 gives 0.
int SourceMargin(int viewMargin, int sourceSize, int displaySize);
// The crop window's hidden zoom list: "full" 0, "lbox" 1, "pan"/"orig" 2, "center"/"cent" 3,
// anything else 0.
int ZoomIndex(const QString& zoomMode);

// The tracker's parts under a point in its own coordinates: 0 left, 1 right, 2 top, 3 bottom
// middle handle; 4 top-left, 5 top-right, 6 bottom-left, 7 bottom-right corner; 8 inside (move);
// 9 none.
int TrackerHitTest(int x, int y, int width, int height);
// The 5 x 5 handle of `code` (0..7).
TBounds TrackerHandle(int code, int width, int height);
inline constexpr int TrackerMinSize = 10;
struct TTrackerDrag {
  TBounds Bounds;
  int PointX = 0;  // the remembered pointer, in the tracker's coordinates
  int PointY = 0;
};
// One mouse move while dragging `code`: the new bounds and remembered point. Edges that move with
// the pointer keep the remembered point; the size never falls below TrackerMinSize.
TTrackerDrag TrackerDrag(int code, const TTrackerDrag& from, int x, int y);

// A slider's percentage of a picture side as a pixel: Trunc(size * percent / 100).
int PixelPosition(int size, int percent);

}  // namespace EditRules
