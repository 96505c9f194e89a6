#include "media/engine/PictureConverter.h"

#include <cstring>

namespace {

// A bitmap row: 3 bytes a pixel, padded to 4 bytes.
int RowSize(int width) {
  return (width * 3 + 3) & ~3;
}

}  // namespace

bool TPictureConverter::PictureToBitmap(const uint8_t* const data[4], const int linesize[4],
                                        AVPixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0 || !data[0])
    return false;
  if (bitmap_.width() != width || bitmap_.height() != height ||
      bitmap_.format() != QImage::Format_BGR888) {
    bitmap_ = QImage(width, height, QImage::Format_BGR888);
    bitmap_.fill(Qt::transparent);
  }
  const int rowSize = RowSize(width);
  format_ = format;
  width_ = width;
  height_ = height;
  // A picture already laid out as the bitmap is copied as it is; odd sizes go through the
  // scaler, which also handles their chroma rounding the same way as the way back.
  direct_ = format == RgbFormat && width % 2 == 0 && height % 2 == 0 && linesize[0] == rowSize;
  const uint8_t* source = data[0];
  int sourceLinesize = linesize[0];
  if (!direct_) {
    toRgb_.reset(ff::sws_getCachedContext(toRgb_.release(), width, height, format, width, height,
                                          RgbFormat, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!toRgb_)
      return false;
    // The scaler reads its input in SIMD blocks past the end of a row and of the picture: its
    // rows are aligned to 64 bytes and the buffer ends with zeroed padding.
    const int rgbLinesize = (width * 3 + 63) & ~63;
    const size_t needed = static_cast<size_t>(rgbLinesize) * static_cast<size_t>(height) + 64;
    if (needed > rgbSize_) {
      rgbBuffer_.reset(static_cast<uint8_t*>(ff::av_mallocz(needed)));
      if (!rgbBuffer_) {
        rgbSize_ = 0;
        return false;
      }
      rgbSize_ = needed;
    }
    rgbData_[0] = rgbBuffer_.get();
    rgbLinesize_[0] = rgbLinesize;
    ff::sws_scale(toRgb_.get(), data, linesize, 0, height, rgbData_, rgbLinesize_);
    source = rgbData_[0];
    sourceLinesize = rgbLinesize_[0];
  }
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  for (int y = 0; y < height; ++y)
    std::memcpy(bitmap_.scanLine(y), source + static_cast<ptrdiff_t>(y) * sourceLinesize, rowBytes);
  return true;
}

bool TPictureConverter::BitmapToPicture(uint8_t* const data[4], const int linesize[4]) {
  if (bitmap_.width() != width_ || bitmap_.height() != height_ || width_ <= 0)
    return false;
  uint8_t* target = direct_ ? data[0] : rgbData_[0];
  const int targetLinesize = direct_ ? linesize[0] : rgbLinesize_[0];
  const size_t rowBytes = static_cast<size_t>(width_) * 3;
  for (int y = 0; y < height_; ++y)
    std::memcpy(target + static_cast<ptrdiff_t>(y) * targetLinesize, bitmap_.constScanLine(y),
                rowBytes);
  if (direct_)
    return true;
  fromRgb_.reset(ff::sws_getCachedContext(fromRgb_.release(), width_, height_, RgbFormat, width_,
                                          height_, format_, SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
  if (!fromRgb_)
    return false;
  ff::sws_scale(fromRgb_.get(), rgbData_, rgbLinesize_, 0, height_, data, linesize);
  return true;
}
