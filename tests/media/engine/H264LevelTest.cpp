#include "media/engine/H264Level.h"

#include <gtest/gtest.h>

namespace {

TEST(H264LevelTest, LowestLevelThatTakesThePicture) {
  const struct {
    int Width;
    int Height;
    double Fps;
    int64_t MaxRate;
    int Level;
  } cases[] = {
      {176, 144, 15, 0, 10},           // 99 macroblocks, 1485 per second
      {320, 240, 25, 0, 13},           // 7500 macroblocks per second: past 1.2
      {320, 240, 25, 20'000'000, 32},  // the peak rate decides
      {640, 480, 29.97, 0, 30},        //
      {1280, 720, 25, 4'000'000, 31},  // 3600 macroblocks: past 3.0's 1620
      {1280, 720, 60, 0, 32},          //
      {1920, 1080, 25, 0, 40},         // 8160 macroblocks (1088 lines)
      {1920, 1080, 60, 0, 42},         //
      {8192, 4320, 30, 0, 0},          // beyond every level
      {4096, 64, 25, 0, 40},           // 1024 macroblocks, but 256 across: 4.0 at least
  };
  for (const auto& c : cases)
    EXPECT_EQ(LowestH264Level(c.Width, c.Height, c.Fps, c.MaxRate), c.Level)
        << c.Width << "x" << c.Height << "@" << c.Fps;
}

TEST(H264LevelTest, LevelOrderPlacesOneB) {
  EXPECT_TRUE(H264LevelBelow(30, 31));
  EXPECT_FALSE(H264LevelBelow(31, 31));
  EXPECT_TRUE(H264LevelBelow(10, 9));
  EXPECT_TRUE(H264LevelBelow(9, 11));
  EXPECT_FALSE(H264LevelBelow(40, 32));
}

}  // namespace
