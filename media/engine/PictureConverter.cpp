#include "media/engine/PictureConverter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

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

// The rows of `plane` that hold the first `rows` picture rows (subsampled chroma rounded up).
// For a multiple of 4, also the first row of `plane` that belongs to picture row `rows`.
int PlaneRows(AVPixelFormat format, int plane, int rows) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  const bool chroma = (plane == 1 || plane == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
  return chroma ? -((-rows) >> desc->log2_chroma_h) : rows;
}

// Runs work(piece) for every piece on `threads` threads, the calling one among them; each
// thread takes the next piece not yet taken, so a thread that has a core to itself does more of
// them than one that shares its core with the codecs' threads.
template <typename Work>
void ForEachPiece(size_t pieces, size_t threads, const Work& work) {
  threads = std::max<size_t>(1, threads);
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t piece; (piece = next.fetch_add(1)) < pieces;)
      work(piece);
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (size_t i = 0; i + 1 < std::min(threads, pieces); ++i) {
    try {
      helpers.emplace_back(worker);
    } catch (const std::system_error&) {
      break;  // no thread to be had: those there are take every piece
    }
  }
  worker();
  for (std::thread& helper : helpers)
    helper.join();
}

// Pieces per thread when bands are converted straight into the target.
constexpr int kPiecesPerThread = 4;

int Cores(int threads) {
  return threads > 0 ? threads
                     : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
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
  const int64_t cores = Cores(threads);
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

std::vector<TPictureConverter::TBandRows> TPictureConverter::Pieces(int width, int height,
                                                                    int threads) {
  const int cores = Cores(threads);
  if (Bands(width, height, cores).size() == 1)
    return {{0, height, 0, height}};
  const int count = std::max(1, std::min(cores * kPiecesPerThread, height / 64));
  std::vector<TBandRows> pieces;
  for (int piece = 0; piece < count; ++piece) {
    const int first = static_cast<int>(int64_t{height} * piece / count / kBandAlign * kBandAlign);
    const int end =
        piece + 1 == count
            ? height
            : static_cast<int>(int64_t{height} * (piece + 1) / count / kBandAlign * kBandAlign);
    pieces.push_back({first, end, first, end});
  }
  return pieces;
}

bool TPictureConverter::ConvertPieces(std::vector<TBandScaler>& scalers,
                                      const std::vector<TBandRows>& pieces, size_t threads,
                                      const uint8_t* const source[4], const int sourceLinesize[4],
                                      AVPixelFormat sourceFormat, uint8_t* const target[4],
                                      const int targetLinesize[4], AVPixelFormat targetFormat,
                                      int width) {
  // Every piece gets its scaler here, on this thread; the threads only scale.
  scalers.resize(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    TBandScaler& piece = scalers[i];
    piece.Picture.reset();
    const int rows = pieces[i].End - pieces[i].First;
    piece.Scaler.reset(ff::sws_getCachedContext(piece.Scaler.release(), width, rows, sourceFormat,
                                                width, rows, targetFormat, SWS_BICUBIC, nullptr,
                                                nullptr, nullptr));
    if (!piece.Scaler)
      return false;
  }
  const int sourcePlanes = ff::av_pix_fmt_count_planes(sourceFormat);
  const int targetPlanes = ff::av_pix_fmt_count_planes(targetFormat);
  ForEachPiece(pieces.size(), threads, [&](size_t i) {
    const int first = pieces[i].First;
    const uint8_t* from[4] = {};
    for (int p = 0; p < sourcePlanes; ++p)
      from[p] =
          source[p] + static_cast<ptrdiff_t>(PlaneRows(sourceFormat, p, first)) * sourceLinesize[p];
    uint8_t* to[4] = {};
    for (int p = 0; p < targetPlanes; ++p)
      to[p] =
          target[p] + static_cast<ptrdiff_t>(PlaneRows(targetFormat, p, first)) * targetLinesize[p];
    ff::sws_scale(scalers[i].Scaler.get(), from, sourceLinesize, 0, pieces[i].End - first, to,
                  targetLinesize);
  });
  return true;
}

bool TPictureConverter::PiecesExact(AVPixelFormat from, AVPixelFormat to, int width, int height,
                                    const std::vector<TBandRows>& pieces) {
  using TKey = std::tuple<AVPixelFormat, AVPixelFormat, int, int, size_t>;
  static std::mutex lock;
  static std::map<TKey, bool> known;
  const TKey key{from, to, width, height, pieces.size()};
  {
    std::lock_guard<std::mutex> guard(lock);
    if (const auto found = known.find(key); found != known.end())
      return found->second;
  }
  const auto picture = [width, height](AVPixelFormat format) {
    AVFramePtr frame(ff::av_frame_alloc());
    if (frame) {
      frame->format = format;
      frame->width = width;
      frame->height = height;
      if (ff::av_frame_get_buffer(frame.get(), 0) < 0)
        frame.reset();
    }
    return frame;
  };
  const AVFramePtr noise = picture(from);
  const AVFramePtr whole = picture(to);
  const AVFramePtr inPieces = picture(to);
  if (!noise || !whole || !inPieces)
    return false;  // not known: the next picture asks again
  uint32_t seed = 0x9E3779B9u;
  for (int p = 0; p < ff::av_pix_fmt_count_planes(from); ++p)
    for (int y = 0; y < PlaneRows(from, p, height); ++y)
      for (int x = 0; x < noise->linesize[p]; ++x) {
        seed = seed * 1664525u + 1013904223u;
        noise->data[p][static_cast<ptrdiff_t>(y) * noise->linesize[p] + x] =
            static_cast<uint8_t>(seed >> 24);
      }
  std::vector<TBandScaler> scalers;
  const TBandRows all{0, height, 0, height};
  if (!ConvertPieces(scalers, {all}, 1, noise->data, noise->linesize, from, whole->data,
                     whole->linesize, to, width) ||
      !ConvertPieces(scalers, pieces, pieces.size(), noise->data, noise->linesize, from,
                     inPieces->data, inPieces->linesize, to, width))
    return false;
  bool same = true;
  for (int p = 0; p < ff::av_pix_fmt_count_planes(to) && same; ++p) {
    const size_t bytes = static_cast<size_t>(ff::av_image_get_linesize(to, width, p));
    for (int y = 0; y < PlaneRows(to, p, height) && same; ++y)
      same = std::memcmp(whole->data[p] + static_cast<ptrdiff_t>(y) * whole->linesize[p],
                         inPieces->data[p] + static_cast<ptrdiff_t>(y) * inPieces->linesize[p],
                         bytes) == 0;
  }
  std::lock_guard<std::mutex> guard(lock);
  known[key] = same;
  return same;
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

  const std::vector<TBandRows> pieces = Pieces(width, height, threads_);
  if (PiecesExact(sourceFormat, targetFormat, width, height, pieces))
    return ConvertPieces(scalers, pieces, bands.size(), source, sourceLinesize, sourceFormat,
                         target, targetLinesize, targetFormat, width);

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
  ForEachPiece(bands.size(), bands.size(), [&](size_t i) {
    const TBandRows& rows = bands[i];
    const uint8_t* from[4] = {};
    for (int p = 0; p < sourcePlanes; ++p)
      from[p] = source[p] + static_cast<ptrdiff_t>(PlaneRows(sourceFormat, p, rows.SourceFirst)) *
                                sourceLinesize[p];
    AVFrame* picture = scalers[i].Picture.get();
    ff::sws_scale(scalers[i].Scaler.get(), from, sourceLinesize, 0,
                  rows.SourceEnd - rows.SourceFirst, picture->data, picture->linesize);
    for (int p = 0; p < targetPlanes; ++p) {
      const size_t bytes = static_cast<size_t>(ff::av_image_get_linesize(targetFormat, width, p));
      const int skip = PlaneRows(targetFormat, p, rows.First - rows.SourceFirst);
      const int first = PlaneRows(targetFormat, p, rows.First);
      const int end = PlaneRows(targetFormat, p, rows.End);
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
