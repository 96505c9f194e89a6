#include "media/engine/PictureTurner.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestMedia.h"

namespace {

constexpr int32_t kOne = 1 << 16;
constexpr int32_t kW = 1 << 30;

// The eight right-angle display matrices: x' = m[0] x + m[3] y, y' = m[1] x + m[4] y.
struct TMatrixCase {
  int32_t Matrix[9];
  TPictureTurn Turn;
};
const TMatrixCase kMatrices[] = {
    {{kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, {0, false}},
    {{0, kOne, 0, -kOne, 0, 0, 0, 0, kW}, {90, false}},  // what players call "rotation -90"
    {{-kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, {180, false}},
    {{0, -kOne, 0, kOne, 0, 0, 0, 0, kW}, {270, false}},
    {{-kOne, 0, 0, 0, kOne, 0, 0, 0, kW}, {0, true}},
    {{0, kOne, 0, kOne, 0, 0, 0, 0, kW}, {270, true}},
    {{kOne, 0, 0, 0, -kOne, 0, 0, 0, kW}, {180, true}},
    {{0, -kOne, 0, -kOne, 0, 0, 0, 0, kW}, {90, true}},
};

TEST(PictureTurnTest, RightAnglesAndMirrorsComeFromTheMatrix) {
  for (const TMatrixCase& c : kMatrices) {
    const TPictureTurn turn = PictureTurnOfMatrix(c.Matrix);
    EXPECT_EQ(turn.Clockwise, c.Turn.Clockwise) << c.Turn.Text();
    EXPECT_EQ(turn.Mirrored, c.Turn.Mirrored) << c.Turn.Text();
  }
  // A scaled matrix turns as its directions say; 45 degrees, nothing and null do not turn.
  const int32_t scaled[9] = {0, 3 * kOne, 0, -3 * kOne, 0, 0, 0, 0, kW};
  EXPECT_EQ(PictureTurnOfMatrix(scaled), (TPictureTurn{90, false}));
  const int32_t diagonal = static_cast<int32_t>(kOne * std::sqrt(0.5));
  const int32_t slanted[9] = {diagonal, diagonal, 0, -diagonal, diagonal, 0, 0, 0, kW};
  EXPECT_TRUE(PictureTurnOfMatrix(slanted).None());
  const int32_t zero[9] = {};
  EXPECT_TRUE(PictureTurnOfMatrix(zero).None());
  EXPECT_TRUE(PictureTurnOfMatrix(nullptr).None());
  EXPECT_EQ((TPictureTurn{90, true}).Text(), "rotated 90 clockwise and mirrored");
  EXPECT_EQ((TPictureTurn{0, true}).Text(), "mirrored");
}

// Every stored pixel lands where the matrix shows it, for each of the eight turns.
TEST(PictureTurnTest, TurnerPutsEveryPixelWhereTheMatrixShowsIt) {
  LoadAllLibraries();
  constexpr int kWidth = 6, kHeight = 4;
  AVFramePtr stored(ff::av_frame_alloc());
  stored->width = kWidth;
  stored->height = kHeight;
  stored->format = AV_PIX_FMT_GRAY8;
  stored->pts = 1234;
  ASSERT_GE(ff::av_frame_get_buffer(stored.get(), 0), 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      stored->data[0][y * stored->linesize[0] + x] = static_cast<uint8_t>(10 * y + x);

  for (const TMatrixCase& c : kMatrices) {
    if (c.Turn.None())
      continue;
    SCOPED_TRACE(c.Turn.Text());
    const int a = c.Matrix[0] / kOne, b = c.Matrix[3] / kOne;
    const int cc = c.Matrix[1] / kOne, d = c.Matrix[4] / kOne;
    // Shown corners, to move the turned picture back to the origin.
    int minX = 0, minY = 0;
    for (int x : {0, kWidth - 1})
      for (int y : {0, kHeight - 1}) {
        minX = std::min(minX, a * x + b * y);
        minY = std::min(minY, cc * x + d * y);
      }
    TPictureTurner turner(c.Turn);
    AVFramePtr shown = turner.Turn(stored.get());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pts, 1234);
    EXPECT_EQ(shown->width, c.Turn.SwapsSides() ? kHeight : kWidth);
    EXPECT_EQ(shown->height, c.Turn.SwapsSides() ? kWidth : kHeight);
    ASSERT_EQ(shown->format, AV_PIX_FMT_GRAY8);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) {
        const int sx = a * x + b * y - minX, sy = cc * x + d * y - minY;
        EXPECT_EQ(shown->data[0][sy * shown->linesize[0] + sx], 10 * y + x)
            << "stored (" << x << ", " << y << ")";
      }
  }
}

// Opening ahead tells the caller what the pictures will be; a 4:2:2 picture may not come out
// in its own format, and the turner says which it will be.
TEST(PictureTurnTest, OpenTellsTheUprightSizeAndFormat) {
  LoadAllLibraries();
  TPictureTurner turner({90, false});
  ASSERT_TRUE(turner.Open(64, 32, AV_PIX_FMT_YUV422P, AVRational{1, 1}));
  EXPECT_EQ(turner.OutWidth(), 32);
  EXPECT_EQ(turner.OutHeight(), 64);
  AVFramePtr frame(ff::av_frame_alloc());
  frame->width = 64;
  frame->height = 32;
  frame->format = AV_PIX_FMT_YUV422P;
  ASSERT_GE(ff::av_frame_get_buffer(frame.get(), 0), 0);
  AVFramePtr shown = turner.Turn(frame.get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->format, turner.OutFormat());
  EXPECT_EQ(shown->width, 32);
  EXPECT_FALSE(TPictureTurner({0, false}).Open(64, 32, AV_PIX_FMT_YUV420P, AVRational{1, 1}));
}

}  // namespace
