// The editing windows' rules on their own: trim selection, fitting and margins of the crop
// window, the tracker's hit test and drag table, and the watermark's pixel positions.

#include <gtest/gtest.h>

#include "editing/EditRules.h"

using namespace EditRules;

namespace {

constexpr int64_t kSecond = 1'000'000;

TEST(TrimRules, WhatOkStores) {
  struct TCase {
    int64_t Start, End, Duration;
    TTrimResult Want;
    const char* Cell;
  };
  const int64_t minute = 60 * kSecond;
  const TCase cases[] = {
      // A plain selection.
      {10 * kSecond, 25 * kSecond, minute, {10 * kSecond, 15 * kSecond, 15 * kSecond}, "15"},
      // The whole file, exactly or within a millisecond of it: untrimmed.
      {0, minute, minute, {0, 0, minute}, "60"},
      {0, minute - 999, minute, {0, 0, minute - 999}, "59"},
      {500, minute, minute, {500, 0, minute - 500}, "59"},
      // Just over a millisecond short of the whole file is a trim.
      {0, minute - 1000, minute, {0, minute - 1000, minute - 1000}, "59"},
      // Start 20 s, end still at the file's end.
      {20 * kSecond, minute, minute, {20 * kSecond, 40 * kSecond, 40 * kSecond}, "40"},
      // Shorter than a millisecond.
      {kSecond, kSecond + 999, minute, {kSecond, 0, 999}, "0"},
      // Invalid selections keep a positive start and count as the whole file.
      {30 * kSecond, 20 * kSecond, minute, {30 * kSecond, 0, minute}, "60"},
      {10 * kSecond, minute + 1, minute, {10 * kSecond, 0, minute}, "60"},
      {10 * kSecond, 0, minute, {10 * kSecond, 0, minute}, "60"},
      // Nothing known about the file: nothing stored.
      {0, 0, 0, {0, 0, 0}, "0"},
      {5 * kSecond, 0, -1, {0, 0, 0}, "0"},
  };
  for (const TCase& c : cases) {
    const TTrimResult got = DecideTrim(c.Start, c.End, c.Duration);
    EXPECT_EQ(got, c.Want) << c.Start << ".." << c.End << " of " << c.Duration << ": got "
                           << got.TrimStart << "/" << got.TrimLength << "/" << got.Length;
    EXPECT_EQ(TrimmedLengthText(got), c.Cell) << c.Start << ".." << c.End;
  }
}

TEST(TrimRules, TextsAndBarPositions) {
  EXPECT_EQ(TimeText(3723456789), "01:02:03.456");
  EXPECT_EQ(TimeText(0), "00:00:00.000");
  EXPECT_EQ(TimeText(100LL * 3600 * kSecond), "100:00:00.000");  // hours are not wrapped
  EXPECT_EQ(ClockText(3723456789), "1:02:03");
  EXPECT_EQ(ClockText(1'500'000), "0:00:02");  // halves to even
  EXPECT_EQ(ClockText(2'500'000), "0:00:02");
  EXPECT_EQ(ClockText(-5), "0:00:00");

  const QString fifty = "/" + QString(45, 'a') + ".mp4";  // 50 characters
  EXPECT_EQ(ShortPath(fifty, 50, 44), fifty);
  const QString longer = "/" + QString(50, 'b') + ".mkv";
  EXPECT_EQ(ShortPath(longer, 50, 44), "/" + QString(43, 'b') + "...mkv  ");
  EXPECT_EQ(ShortPath(longer, 55, 50), longer);
  EXPECT_EQ(ShortPath(longer + "x", 55, 50), "/" + QString(49, 'b') + "...mkvx  ");

  EXPECT_EQ(SeekTime(186, 372, 60 * kSecond), 30 * kSecond);
  EXPECT_EQ(SeekTime(1, 3, 1'000'000), 333'333);  // truncated
  EXPECT_EQ(SeekTime(10, 0, kSecond), 0);
  EXPECT_EQ(BarPosition(30 * kSecond, 372, 60 * kSecond), 186);
  EXPECT_EQ(BarPosition(3600LL * 24 * kSecond, 372, 3600LL * 48 * kSecond), 186);  // no overflow
  EXPECT_EQ(BarPosition(kSecond, 372, 0), 0);
}

TEST(CropRules, FittingAndTheExampleMargins) {
  const TBounds preview{10, 20, 370, 253};
  // 720x576 is taller than the preview's proportions: c = nearest(26.875) = 27 at each side.
  const TBounds d = FitFrame(720, 576, preview);
  EXPECT_EQ(d, (TBounds{37, 20, 316, 253}));
  // 4:3 is narrower than the preview too (c = nearest(16.33)); 16:9 is wider: full width,
  // c = nearest(22.43) cut from top and bottom.
  EXPECT_EQ(FitFrame(320, 240, preview), (TBounds{26, 20, 338, 253}));
  EXPECT_EQ(FitFrame(640, 360, preview), (TBounds{10, 42, 370, 209}));
  EXPECT_EQ(FitFrame(370, 253, preview), preview);
  EXPECT_EQ(FitFrame(0, 0, preview), preview);

  EXPECT_EQ(SourceMargin(20, 576, 253), 46);  // 45.53 -> 46
  EXPECT_EQ(SourceMargin(15, 720, 316), 34);  // 34.18 -> 34
  EXPECT_EQ(SourceMargin(3, 576, 253), 6);    // 6.83 -> 7 -> 6
  EXPECT_EQ(SourceMargin(0, 576, 253), 0);
  EXPECT_EQ(SourceMargin(5, 576, 0), 0);

  EXPECT_EQ(ZoomIndex("full"), 0);
  EXPECT_EQ(ZoomIndex("lbox"), 1);
  EXPECT_EQ(ZoomIndex("pan"), 2);
  EXPECT_EQ(ZoomIndex("cent"), 3);
  EXPECT_EQ(ZoomIndex("whatever"), 0);
}

TEST(CropRules, MarginsShownAndPlaced) {
  const TBounds d{37, 20, 316, 253};
  const TMargins m{20, 15, 10, 5};
  const TBounds t = PlaceInside(d, m);
  EXPECT_EQ(t, (TBounds{52, 40, 296, 223}));
  EXPECT_EQ(MarginsShown(t, d), m);
  // Outside D on every side: never negative.
  EXPECT_EQ(MarginsShown({30, 10, 400, 300}, d), (TMargins{}));
}

TEST(CropRules, PullBackIntoTheDisplay) {
  const TBounds d{37, 20, 316, 253};
  const TMargins shown{20, 15, 10, 5};
  const TBounds before = PlaceInside(d, shown);  // {52, 40, 296, 223}
  struct TCase {
    const char* What;
    TBounds Dragged;
    bool ResizedLeft, ResizedTop;
    TBounds Want;
  };
  const TCase cases[] = {
      // The bottom-right handle beyond D's bottom-right corner: back at the drag's left and
      // top, right and bottom edges on D's.
      {"bottom-right out", {52, 40, 330, 260}, false, false, {52, 40, 301, 233}},
      // Only past the right edge, or only past the bottom.
      {"right out", {52, 40, 320, 223}, false, false, {52, 40, 301, 223}},
      {"bottom out", {52, 40, 296, 250}, false, false, {52, 40, 296, 233}},
      // The top edge above D: the top snaps to D's top, the bottom stays.
      {"top edge out", {52, 5, 296, 258}, false, true, {52, 20, 296, 243}},
      // The left edge beyond D's left: back at the left margin shown, the right edge stays.
      {"left edge out", {30, 40, 318, 223}, true, false, {52, 40, 296, 223}},
      // The whole tracker moved past the left: back at the margin shown, same size.
      {"moved left", {20, 40, 296, 223}, false, false, {52, 40, 296, 223}},
      // Inside (and at D's top-left exactly): unchanged.
      {"inside", {60, 50, 100, 100}, false, false, {60, 50, 100, 100}},
  };
  for (const TCase& c : cases) {
    const TBounds got =
        PullBack(c.Dragged, d, shown.Left, before.Left, before.Top, c.ResizedLeft, c.ResizedTop);
    EXPECT_EQ(got, c.Want) << c.What << ": " << got.Left << "," << got.Top << " " << got.Width
                           << "x" << got.Height;
    const TMargins margins = MarginsShown(got, d);
    EXPECT_GE(margins.Right, 0) << c.What;
    EXPECT_LE(got.Right(), d.Right()) << c.What;
    EXPECT_LE(got.Bottom(), d.Bottom()) << c.What;
  }
  // Exactly on D with no margins shown: stays.
  EXPECT_EQ(PullBack(d, d, 0, d.Left, d.Top, false, false), d);
}

TEST(CropRules, CountersMoveTheTrackerAndStopAtTheMinimum) {
  const TBounds d{37, 20, 316, 253};
  const TMargins last{20, 15, 10, 5};
  const TBounds t = PlaceInside(d, last);
  TCounterResult r = ApplyCounter(TCropSide::Up, 21, last, t, d, t.Left, t.Top);
  EXPECT_FALSE(r.Refused);
  EXPECT_EQ(r.Margins, (TMargins{21, 15, 10, 5}));
  EXPECT_EQ(r.Tracker, (TBounds{52, 41, 296, 222}));
  EXPECT_EQ(r.LastTop, 41);
  r = ApplyCounter(TCropSide::Right, 7, last, t, d, t.Left, t.Top);
  EXPECT_EQ(r.Tracker, (TBounds{52, 40, 294, 223}));
  EXPECT_EQ(r.LastLeft, 52);

  // At the minimum height, a larger (or equal) up or down value is refused; a smaller one works.
  const TMargins tight{120, 15, 123, 5};
  const TBounds flat = PlaceInside(d, tight);
  ASSERT_EQ(flat.Height, 10);
  r = ApplyCounter(TCropSide::Up, 121, tight, flat, d, flat.Left, flat.Top);
  EXPECT_TRUE(r.Refused);
  EXPECT_EQ(r.Margins, tight);
  EXPECT_EQ(r.Tracker, flat);
  EXPECT_TRUE(ApplyCounter(TCropSide::Down, 124, tight, flat, d, 0, 0).Refused);
  EXPECT_FALSE(ApplyCounter(TCropSide::Up, 119, tight, flat, d, 0, 0).Refused);
  // The width is not at its minimum: left still works.
  EXPECT_FALSE(ApplyCounter(TCropSide::Left, 16, tight, flat, d, 0, 0).Refused);
  // Negative values count as 0.
  EXPECT_EQ(ApplyCounter(TCropSide::Left, -3, last, t, d, 0, 0).Margins.Left, 0);
}

TEST(TrackerRules, HitTest) {
  struct TCase {
    int X, Y, Code;
  };
  // A 65 x 65 tracker: the middles start at ceil(65 / 2) - 3 = 30.
  const TCase cases[] = {
      {0, 0, 4},  {4, 4, 4},  {64, 64, 7}, {60, 60, 7}, {0, 64, 6},  {64, 0, 5},
      {0, 30, 0}, {4, 34, 0}, {64, 32, 1}, {30, 0, 2},  {34, 64, 3}, {32, 32, 8},
      {2, 10, 8}, {1, 10, 9}, {10, 1, 9},  {63, 10, 9}, {5, 5, 8},   {65, 65, 9},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TrackerHitTest(c.X, c.Y, 65, 65), c.Code) << c.X << "," << c.Y;
  // On a 10 x 10 tracker the corners win over the overlapping middles.
  EXPECT_EQ(TrackerHitTest(4, 4, 10, 10), 4);
  EXPECT_EQ(TrackerHitTest(2, 5, 10, 10), 6);
}

TEST(TrackerRules, DragTable) {
  const TTrackerDrag from{{100, 100, 65, 65}, 30, 30};
  struct TCase {
    int Code, X, Y;
    TTrackerDrag Want;
  };
  const TCase cases[] = {
      {0, 20, 40, {{90, 100, 75, 65}, 30, 30}},   // left edge out
      {0, 40, 30, {{110, 100, 55, 65}, 30, 30}},  // left edge in
      {1, 40, 35, {{100, 100, 75, 65}, 40, 30}},  // right: the pointer is remembered
      {2, 30, 20, {{100, 90, 65, 75}, 30, 30}},   // top
      {3, 30, 45, {{100, 100, 65, 80}, 30, 45}},  // bottom
      {4, 25, 25, {{95, 95, 70, 70}, 30, 30}},    // top-left
      {5, 40, 25, {{100, 95, 75, 70}, 40, 30}},   // top-right
      {6, 25, 40, {{95, 100, 70, 75}, 30, 40}},   // bottom-left
      {7, 40, 40, {{100, 100, 75, 75}, 40, 40}},  // bottom-right
      {8, 35, 20, {{105, 90, 65, 65}, 30, 30}},   // move
      {9, 50, 50, from},                          // nothing
      // Never below 10 x 10: pulling the left edge far in stops with the right edge in place.
      {0, 200, 30, {{155, 100, 10, 65}, 30, 30}},
      {7, -100, -100, {{100, 100, 10, 10}, -100, -100}},
  };
  for (const TCase& c : cases) {
    const TTrackerDrag got = TrackerDrag(c.Code, from, c.X, c.Y);
    EXPECT_EQ(got.Bounds, c.Want.Bounds)
        << "code " << c.Code << ": " << got.Bounds.Left << "," << got.Bounds.Top << " "
        << got.Bounds.Width << "x" << got.Bounds.Height;
    EXPECT_EQ(got.PointX, c.Want.PointX) << "code " << c.Code;
    EXPECT_EQ(got.PointY, c.Want.PointY) << "code " << c.Code;
  }
  // At the minimum, the left edge moves outwards only.
  const TTrackerDrag small{{100, 100, 10, 10}, 5, 5};
  EXPECT_EQ(TrackerDrag(0, small, 8, 5).Bounds, small.Bounds);
  EXPECT_EQ(TrackerDrag(0, small, 2, 5).Bounds, (TBounds{97, 100, 13, 10}));
  EXPECT_EQ(TrackerDrag(5, small, 5, 9).Bounds, small.Bounds);
}

TEST(WatermarkRules, PixelPositions) {
  EXPECT_EQ(PixelPosition(640, 50), 320);
  EXPECT_EQ(PixelPosition(480, 10), 48);
  EXPECT_EQ(PixelPosition(333, 33), 109);  // 109.89 truncated
  EXPECT_EQ(PixelPosition(640, 0), 0);
  EXPECT_EQ(PixelPosition(640, 100), 640);
}

}  // namespace
