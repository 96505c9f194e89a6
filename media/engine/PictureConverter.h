#pragma once

#include <cstdint>
#include <memory>

#include <QImage>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// Converts decoded pictures to a 24-bit BGR bitmap (QImage::Format_BGR888, rows padded to 4
// bytes) and back, for handlers that draw on the pictures. The scalers and the RGB buffer are
// cached and only grow, so a steady stream of pictures allocates nothing after the first.
//
// Threads: one converter belongs to one task and is used on its running thread only.
class TPictureConverter {
 public:
  static constexpr AVPixelFormat RgbFormat = AV_PIX_FMT_BGR24;

  // Fills Bitmap() with the picture (planes and line sizes in `format`, of width x height).
  // False when no scaler to RGB could be made.
  bool PictureToBitmap(const uint8_t* const data[4], const int linesize[4], AVPixelFormat format,
                       int width, int height);

  // Writes the bitmap, as the handler left it, back into the picture last given to
  // PictureToBitmap (same planes, format and size). False when no scaler from RGB could be made.
  bool BitmapToPicture(uint8_t* const data[4], const int linesize[4]);

  QImage& Bitmap() { return bitmap_; }
  // Whether the last picture was copied as it is, without a scaler.
  bool UsedDirectly() const { return direct_; }

 private:
  struct TBufferDeleter {
    void operator()(uint8_t* p) const { ff::av_free(p); }
  };

  QImage bitmap_;
  std::unique_ptr<uint8_t, TBufferDeleter> rgbBuffer_;
  size_t rgbSize_ = 0;
  uint8_t* rgbData_[4] = {};
  int rgbLinesize_[4] = {};
  // The picture last converted: whether it was used in place, its format and size.
  bool direct_ = false;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  SwsContextPtr toRgb_;
  SwsContextPtr fromRgb_;
};
