/*
 * H.264 level limits in level order; LowestH264Level returns the first level whose frame size,
 * frame sides, macroblock rate and bit rate limits all hold. Position gives each level_idc its
 * place in that order for comparisons.
 */
#include "media/engine/H264Level.h"

#include <cmath>

namespace {

struct TLevelLimits {
  int LevelIdc;
  int64_t MaxMacroblocksPerSecond;
  int64_t MaxFrameMacroblocks;
  int64_t MaxBitRateKbit;  // Baseline and Main; High allows 1.25 times this
};

// In level order.
constexpr TLevelLimits kLevels[] = {
    {10, 1485, 99, 64},          {9, 1485, 99, 128},           {11, 3000, 396, 192},
    {12, 6000, 396, 384},        {13, 11880, 396, 768},        {20, 11880, 396, 2000},
    {21, 19800, 792, 4000},      {22, 20250, 1620, 4000},      {30, 40500, 1620, 10000},
    {31, 108000, 3600, 14000},   {32, 216000, 5120, 20000},    {40, 245760, 8192, 20000},
    {41, 245760, 8192, 50000},   {42, 522240, 8704, 50000},    {50, 589824, 22080, 135000},
    {51, 983040, 36864, 240000}, {52, 2073600, 36864, 240000},
};

// A listed level returns its table index (9 gives 1, 11 gives 2); an unlisted one counts the
// listed levels below it, leaving out 1b.
int Position(int levelIdc) {
  int position = 0;
  for (const TLevelLimits& level : kLevels) {
    if (level.LevelIdc == levelIdc)
      return position;
    ++position;
  }
  // Not a listed level: place it by its number (1b aside).
  position = 0;
  for (const TLevelLimits& level : kLevels)
    if (level.LevelIdc != 9 && level.LevelIdc < levelIdc)
      ++position;
  return position;
}

}  // namespace

int LowestH264Level(int width, int height, double framesPerSecond, int64_t maxBitRate) {
  // Sizes round up to whole 16-pixel macroblocks: 1280x720 gives 80 x 45 = 3600.
  const int64_t widthMb = (width + 15) / 16;
  const int64_t heightMb = (height + 15) / 16;
  const int64_t frameMb = widthMb * heightMb;
  // A rate of 0 or below makes the macroblock rate 0, so only size and bit rate decide.
  const double mbPerSecond = frameMb * (framesPerSecond > 0 ? framesPerSecond : 0);
  for (const TLevelLimits& level : kLevels) {
    // Neither side of the picture may exceed sqrt(8 x MaxFS) macroblocks.
    const double side = std::sqrt(8.0 * static_cast<double>(level.MaxFrameMacroblocks));
    if (frameMb > level.MaxFrameMacroblocks || widthMb > side || heightMb > side)
      continue;
    // 720p at 30 fps is 3600 x 30 = 108000, which level 31 takes exactly; level 30 was already
    // skipped, since 3600 exceeds its 1620-macroblock frames.
    if (mbPerSecond > static_cast<double>(level.MaxMacroblocksPerSecond) + 0.5)
      continue;
    // Kilobits times 1250 is the High-profile bit rate in bits per second, e.g. 14000 gives 17.5
    // million.
    if (maxBitRate > 0 && maxBitRate > level.MaxBitRateKbit * 1250)
      continue;
    return level.LevelIdc;
  }
  return 0;
}

bool H264LevelBelow(int levelIdc, int other) {
  return Position(levelIdc) < Position(other);
}
