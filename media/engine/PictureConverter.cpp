#include "media/engine/PictureConverter.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

// Below this many pixels a band costs more in thread start-up and copying than it saves.
constexpr int64_t kPixelsPerBand = 256 * 1024;
// Band edges fall on multiples of this many rows, so that every plane's rows split evenly.
constexpr int kBandAlign = 16;
// Rows a band's scaler reads beyond its band on either side: more than the vertical reach of
// the scaler's filters (4 rows are enough for the bicubic chroma filter; the rest is headroom).
constexpr int kBandMargin = 16;

// Whether the rows of every plane of `format` can be addressed on their own.
bool RowAddressable(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  return desc &&
         !(desc->flags &
           (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM)) &&
         desc->log2_chroma_h <= 2;
}

// The first row of `plane` that belongs to picture row `row` (a multiple of 4).
int PlaneRow(AVPixelFormat format, int plane, int row) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  const bool chroma = (plane == 1 || plane == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
  return chroma ? row >> desc->log2_chroma_h : row;
}

// Runs work(band) for every band, the last one on the calling thread.
template <typename Work>
void ForEachBand(size_t bands, const Work& work) {
  std::vector<std::thread> helpers;
  helpers.reserve(bands - 1);
  for (size_t band = 0; band + 1 < bands; ++band) {
    try {
      helpers.emplace_back(work, band);
    } catch (const std::system_error&) {
      work(band);  // no thread to be had: this band here, in turn
    }
  }
  work(bands - 1);
  for (std::thread& helper : helpers)
    helper.join();
}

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

std::vector<TPictureConverter::TBandRows> TPictureConverter::Bands(int width, int height,
                                                                   int threads) {
  const int64_t cores =
      threads > 0 ? threads : std::max<int64_t>(1, std::thread::hardware_concurrency());
  int64_t count = 1;
  if (height % 4 == 0 && width > 0)
    count = std::clamp<int64_t>(static_cast<int64_t>(width) * height / kPixelsPerBand, 1,
                                std::max<int64_t>(1, std::min<int64_t>(cores, height / 64)));
  std::vector<TBandRows> bands;
  const auto edge = [&](int64_t band) {
    return band >= count ? height
                         : static_cast<int>(height * band / count / kBandAlign * kBandAlign);
  };
  for (int64_t band = 0; band < count; ++band) {
    TBandRows rows;
    rows.First = edge(band);
    rows.End = edge(band + 1);
    rows.SourceFirst = std::max(0, rows.First - kBandMargin);
    rows.SourceEnd = std::min(height, rows.End + kBandMargin);
    bands.push_back(rows);
  }
  if (count == 1)
    bands.front() = {0, height, 0, height};
  return bands;
}

bool TPictureConverter::Convert(std::vector<TBandScaler>& scalers, const uint8_t* const source[4],
                                const int sourceLinesize[4], AVPixelFormat sourceFormat,
                                uint8_t* const target[4], const int targetLinesize[4],
                                AVPixelFormat targetFormat, int width, int height) {
  std::vector<TBandRows> bands = Bands(width, height, threads_);
  if (!RowAddressable(sourceFormat) || !RowAddressable(targetFormat))
    bands.resize(1);
  if (bands.size() == 1) {
    scalers.resize(1);
    scalers[0].Picture.reset();
    SwsContextPtr& scaler = scalers[0].Scaler;
    scaler.reset(ff::sws_getCachedContext(scaler.release(), width, height, sourceFormat, width,
                                          height, targetFormat, SWS_BICUBIC, nullptr, nullptr,
                                          nullptr));
    if (!scaler)
      return false;
    ff::sws_scale(scaler.get(), source, sourceLinesize, 0, height, target, targetLinesize);
    return true;
  }

  // Every band gets its scaler and picture here, on this thread; the band threads only scale
  // and copy into rows no other band touches.
  scalers.resize(bands.size());
  for (size_t i = 0; i < bands.size(); ++i) {
    const int rows = bands[i].SourceEnd - bands[i].SourceFirst;
    TBandScaler& band = scalers[i];
    band.Scaler.reset(ff::sws_getCachedContext(band.Scaler.release(), width, rows, sourceFormat,
                                               width, rows, targetFormat, SWS_BICUBIC, nullptr,
                                               nullptr, nullptr));
    if (!band.Scaler)
      return false;
    AVFrame* picture = band.Picture.get();
    if (!picture || picture->width != width || picture->height != rows ||
        picture->format != targetFormat) {
      band.Picture.reset(ff::av_frame_alloc());
      picture = band.Picture.get();
      if (!picture)
        return false;
      picture->width = width;
      picture->height = rows;
      picture->format = targetFormat;
      if (ff::av_frame_get_buffer(picture, 0) < 0) {
        band.Picture.reset();
        return false;
      }
    }
  }
  const int sourcePlanes = ff::av_pix_fmt_count_planes(sourceFormat);
  const int targetPlanes = ff::av_pix_fmt_count_planes(targetFormat);
  ForEachBand(bands.size(), [&](size_t i) {
    const TBandRows& rows = bands[i];
    const uint8_t* from[4] = {};
    for (int p = 0; p < sourcePlanes; ++p)
      from[p] = source[p] + static_cast<ptrdiff_t>(PlaneRow(sourceFormat, p, rows.SourceFirst)) *
                                sourceLinesize[p];
    AVFrame* picture = scalers[i].Picture.get();
    ff::sws_scale(scalers[i].Scaler.get(), from, sourceLinesize, 0,
                  rows.SourceEnd - rows.SourceFirst, picture->data, picture->linesize);
    for (int p = 0; p < targetPlanes; ++p) {
      const size_t bytes = static_cast<size_t>(ff::av_image_get_linesize(targetFormat, width, p));
      const int skip = PlaneRow(targetFormat, p, rows.First - rows.SourceFirst);
      const int first = PlaneRow(targetFormat, p, rows.First);
      const int end = PlaneRow(targetFormat, p, rows.End);
      for (int y = first; y < end; ++y)
        std::memcpy(
            target[p] + static_cast<ptrdiff_t>(y) * targetLinesize[p],
            picture->data[p] + static_cast<ptrdiff_t>(y - first + skip) * picture->linesize[p],
            bytes);
    }
  });
  return true;
}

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
  // A new buffer when the size changed, or when the handler replaced the bitmap or kept a copy
  // of it (which must not change under it).
  scalerLinesize_ = ScalerLinesize(width);
  if (!OnScalerBuffer() && !NewScalerBitmap())
    return false;
  uint8_t* const rgbData[4] = {bitmap_.bits(), nullptr, nullptr, nullptr};
  const int rgbLinesize[4] = {scalerLinesize_, 0, 0, 0};
  return Convert(toRgb_, data, linesize, format, rgbData, rgbLinesize, RgbFormat, width, height);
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
  return Convert(fromRgb_, rgbData, rgbLinesize, RgbFormat, data, linesize, format_, width_,
                 height_);
}
