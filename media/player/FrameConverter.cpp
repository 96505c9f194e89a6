/*
 * Converts between decoded planes and the BGR888 bitmap. It uses two swscale contexts, one per
 * direction, and each is replaced through sws_getCachedContext only when a size or format changes.
 * ToBitmap scales into the bitmap's current size, so a bitmap sized earlier fixes the output size.
 * FromBitmap reads the whole bitmap back into the planes.
 */
#include "media/player/FrameConverter.h"

#include "media/player/PlayerConstants.h"

namespace {

SwsContext* Cached(SwsContextPtr& cached, int srcW, int srcH, AVPixelFormat srcFormat, int dstW,
                   int dstH, AVPixelFormat dstFormat) {
  // sws_getCachedContext frees the context it is given when it cannot reuse it.
  SwsContext* context =
      ff::sws_getCachedContext(cached.release(), srcW, srcH, srcFormat, dstW, dstH, dstFormat,
                               player::kScalerFlags, nullptr, nullptr, nullptr);
  // The owner gives up the context before the call and takes the result after it. The old context
  // is then either returned again or already freed, so the owner never frees it a second time.
  cached.reset(context);
  return context;
}

}  // namespace

void TFrameConverter::Reset() {
  toBitmap_.reset();
  fromBitmap_.reset();
  bitmap_ = QImage();
}

void TFrameConverter::ResizeBitmap(int width, int height) {
  if (width <= 0 || height <= 0) {
    bitmap_ = QImage();
    return;
  }
  if (bitmap_.width() != width || bitmap_.height() != height ||
      bitmap_.format() != QImage::Format_BGR888)
    bitmap_ = QImage(width, height, QImage::Format_BGR888);
  // The bitmap is filled black even when its size already matched, so it shows black until a
  // picture is converted.
  bitmap_.fill(Qt::black);
}

bool TFrameConverter::ToBitmap(const uint8_t* const planes[], const int strides[],
                               AVPixelFormat format, int width, int height) {
  if (width <= 0 || height <= 0)
    return false;
  if (bitmap_.isNull())
    ResizeBitmap(width, height);
  SwsContext* context =
      Cached(toBitmap_, width, height, format, bitmap_.width(), bitmap_.height(), AV_PIX_FMT_BGR24);
  if (!context)
    return false;
  // BGR888 is one packed plane, so only the first pointer and stride are used. bytesPerLine may
  // exceed width times 3 because QImage pads lines to 4 bytes: width 5 uses 15 of 16 bytes.
  uint8_t* const dst[] = {bitmap_.bits(), nullptr, nullptr, nullptr};
  const int dstStride[] = {static_cast<int>(bitmap_.bytesPerLine()), 0, 0, 0};
  ff::sws_scale(context, planes, strides, 0, height, dst, dstStride);
  return true;
}

bool TFrameConverter::FromBitmap(uint8_t* const planes[], const int strides[], AVPixelFormat format,
                                 int width, int height) {
  if (bitmap_.isNull() || width <= 0 || height <= 0)
    return false;
  // A hook may have put another picture in its place.
  if (bitmap_.format() != QImage::Format_BGR888)
    bitmap_ = bitmap_.convertToFormat(QImage::Format_BGR888);
  SwsContext* context = Cached(fromBitmap_, bitmap_.width(), bitmap_.height(), AV_PIX_FMT_BGR24,
                               width, height, format);
  if (!context)
    return false;
  const uint8_t* const src[] = {bitmap_.constBits(), nullptr, nullptr, nullptr};
  const int srcStride[] = {static_cast<int>(bitmap_.bytesPerLine()), 0, 0, 0};
  ff::sws_scale(context, src, srcStride, 0, bitmap_.height(), planes, strides);
  return true;
}
