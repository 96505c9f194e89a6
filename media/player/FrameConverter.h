#pragma once

#include <QImage>

#include "media/engine/FFmpegPtr.h"

// Converts pictures to and from a 24-bit bitmap (QImage::Format_BGR888: blue, green, red) with
// two cached bicubic scalers. One converter serves one thread at a time: the player has one for
// grabbing the current picture (main thread) and one for the picture hook (video decode thread).
class TFrameConverter {
 public:
  // Frees the scalers and the bitmap.
  void Reset();

  // The bitmap the conversions fill and read. Its content stays until the next conversion.
  QImage& Bitmap() { return bitmap_; }
  // Makes the bitmap `width` x `height` and fills it black (0 x 0 frees it).
  void ResizeBitmap(int width, int height);

  // Converts planes of `format` at `width` x `height` into the bitmap, scaled to the bitmap's
  // size (made `width` x `height` when empty). False when the scaler cannot be made.
  bool ToBitmap(const uint8_t* const planes[], const int strides[], AVPixelFormat format, int width,
                int height);
  // Converts the whole bitmap into planes of `format` at `width` x `height`. False when the
  // scaler cannot be made.
  bool FromBitmap(uint8_t* const planes[], const int strides[], AVPixelFormat format, int width,
                  int height);

 private:
  QImage bitmap_;
  SwsContextPtr toBitmap_;
  SwsContextPtr fromBitmap_;
};
