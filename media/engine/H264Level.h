#pragma once

#include <cstdint>

// The H.264 levels' limits on frame size, macroblock rate and bit rate. A preset's fixed level
// (3.0 in the portable-player presets) is too low for larger pictures, and players that check
// levels refuse such a file; the engine raises a too-low level before the encoder opens.

// The lowest level (level_idc: 10, 9 for 1b, 11, ..., 52) whose limits take pictures of
// width x height at `framesPerSecond` and a peak bit rate of `maxBitRate` bits per second
// (0: not limited); 0 when no level does.
int LowestH264Level(int width, int height, double framesPerSecond, int64_t maxBitRate);

// True when `levelIdc` is below `other` in the level order (1b lies between 1 and 1.1).
bool H264LevelBelow(int levelIdc, int other);
