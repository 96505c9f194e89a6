#include "media/engine/PictureConverter.h"

#include <cstring>

namespace {

// A bitmap row: 3 bytes a pixel, padded to 4 bytes.
int RowSize(int width) {
  return (width * 3 + 3) & ~3;
}

// The scaler reads its input in SIMD blocks past the end of a row and of the picture: rows
// aligned to 64 bytes, and zeroed padding after the last one.
int ScalerLinesize(int width) {
  return (width * 3 + 63) & ~63;
}

void FreeBuffer(void* buffer) {
  ff::av_free(buffer);
}

}  // namespace

bool TPictureConverter::OnScalerBuffer() const {
  return scalerBits_ && bitmap_.constBits() == scalerBits_ && bitmap_.isDetached() &&
         bitmap_.width() == width_ && bitmap_.height() == height_ &&
         bitmap_.format() == QImage::Format_BGR888 && bitmap_.bytesPerLine() == scalerLinesize_;
}

bool TPictureConverter::NewScalerBitmap() {
  scalerBits_ = nullptr;
  const size_t size = static_cast<size_t>(scalerLinesize_) * static_cast<size_t>(height_) + 64;
  auto* buffer = static_cast<uint8_t*>(ff::av_mallocz(size));
  if (!buffer)
    return false;
  bitmap_ =
      QImage(buffer, width_, height_, scalerLinesize_, QImage::Format_BGR888, FreeBuffer, buffer);
  scalerBits_ = buffer;
  return true;
}

bool TPictureConverter::PictureToBitmap(const uint8_t* const data[4], const int linesize[4],
                                        AVPixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0 || !data[0])
    return false;
  format_ = format;
  width_ = width;
  height_ = height;
  // A picture already laid out as the bitmap is copied as it is; odd sizes go through the
  // scaler, which also handles their chroma rounding the same way as the way back.
  direct_ =
      format == RgbFormat && width % 2 == 0 && height % 2 == 0 && linesize[0] == RowSize(width);
  if (direct_) {
    if (bitmap_.width() != width || bitmap_.height() != height ||
        bitmap_.format() != QImage::Format_BGR888 || bitmap_.constBits() == scalerBits_) {
      bitmap_ = QImage(width, height, QImage::Format_BGR888);
      bitmap_.fill(Qt::transparent);
    }
    scalerBits_ = nullptr;
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; ++y)
      std::memcpy(bitmap_.scanLine(y), data[0] + static_cast<ptrdiff_t>(y) * linesize[0], rowBytes);
    return true;
  }
  toRgb_.reset(ff::sws_getCachedContext(toRgb_.release(), width, height, format, width, height,
                                        RgbFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!toRgb_)
    return false;
  // A new buffer when the size changed, or when the handler replaced the bitmap or kept a copy
  // of it (which must not change under it).
  scalerLinesize_ = ScalerLinesize(width);
  if (!OnScalerBuffer() && !NewScalerBitmap())
    return false;
  uint8_t* const rgbData[4] = {bitmap_.bits(), nullptr, nullptr, nullptr};
  const int rgbLinesize[4] = {scalerLinesize_, 0, 0, 0};
  ff::sws_scale(toRgb_.get(), data, linesize, 0, height, rgbData, rgbLinesize);
  return true;
}

bool TPictureConverter::BitmapToPicture(uint8_t* const data[4], const int linesize[4]) {
  if (bitmap_.width() != width_ || bitmap_.height() != height_ || width_ <= 0)
    return false;
  if (bitmap_.format() != QImage::Format_BGR888)
    bitmap_ = bitmap_.convertToFormat(QImage::Format_BGR888);
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  if (direct_) {
    for (int y = 0; y < height_; ++y)
      std::memcpy(data[0] + static_cast<ptrdiff_t>(y) * linesize[0], bitmap_.constScanLine(y),
                  rowBytes);
    return true;
  }
  fromRgb_.reset(ff::sws_getCachedContext(fromRgb_.release(), width_, height_, RgbFormat, width_,
                                          height_, format_, SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
  if (!fromRgb_)
    return false;
  // A bitmap the handler put in place of the buffer's is laid out for the scaler first.
  if (!OnScalerBuffer()) {
    const QImage drawn = bitmap_;
    if (!NewScalerBitmap())
      return false;
    for (int y = 0; y < height_; ++y)
      std::memcpy(bitmap_.scanLine(y), drawn.constScanLine(y), rowBytes);
  }
  const uint8_t* const rgbData[4] = {bitmap_.constBits(), nullptr, nullptr, nullptr};
  const int rgbLinesize[4] = {scalerLinesize_, 0, 0, 0};
  ff::sws_scale(fromRgb_.get(), rgbData, rgbLinesize, 0, height_, data, linesize);
  return true;
}
