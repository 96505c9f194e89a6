#pragma once

#include <cstdint>
#include <vector>

#include <QImage>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// Converts decoded pictures to a 24-bit BGR bitmap (QImage::Format_BGR888, rows padded to at
// least 4 bytes) and back, for handlers that draw on the pictures. The scalers and the bitmap
// are cached, so a steady stream of pictures of one size allocates nothing after the first
// (unless a handler keeps a copy of the bitmap, which then keeps its own buffer).
//
// Large pictures are converted in horizontal bands on several threads, and the result is the
// one a single scaler gives, byte for byte. Where the scaler works row by row (as it does between
// the planar YUV formats decoders deliver and the bitmap), bands are converted straight from the
// source's rows into the target's, several per thread. Otherwise each band's scaler reads a
// margin of rows beyond its band, so that its filters see what a whole-picture scaler sees, and
// its own rows are copied out. Which of the two applies is found out once per formats and size,
// by converting a noise picture whole and in pieces.
//
// Threads: one converter belongs to one task and is used on its running thread only; the band
// threads it starts end before a conversion returns.
class TPictureConverter {
 public:
  static constexpr AVPixelFormat RgbFormat = AV_PIX_FMT_BGR24;

  // The rows a band delivers, [First, End), and the rows its scaler reads, [SourceFirst,
  // SourceEnd).
  struct TBandRows {
    int First = 0;
    int End = 0;
    int SourceFirst = 0;
    int SourceEnd = 0;
    bool operator==(const TBandRows&) const = default;
  };
  // How a width x height picture is split for `threads` threads (0: one per core). One band for
  // small pictures, and for heights that are not a multiple of 4, where a band's chroma filter
  // would be placed differently from the whole picture's.
  static std::vector<TBandRows> Bands(int width, int height, int threads);
  // The pieces converted straight into the target, several per thread, on the same conditions
  // as Bands; one piece where Bands gives one band.
  static std::vector<TBandRows> Pieces(int width, int height, int threads);
  // Whether converting a width x height picture from `from` to `to` in `pieces` gives the
  // whole-picture result. Known after the first question for these formats and size.
  static bool PiecesExact(AVPixelFormat from, AVPixelFormat to, int width, int height,
                          const std::vector<TBandRows>& pieces);

  // Threads for the conversions; 0 (the default) means one per core.
  void SetThreads(int threads) { threads_ = threads; }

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
  // Whether bitmap_ is still the scalers' own buffer, unshared and unchanged in layout.
  bool OnScalerBuffer() const;
  // Puts bitmap_ on a new scaler-laid buffer of the current size; false when out of memory.
  bool NewScalerBitmap();

  // Pictures that need a scaler are converted straight into the bitmap's memory and back out of
  // it: the bitmap lives on a buffer laid out for the scaler (rows aligned to 64 bytes, zeroed
  // padding after the last row), owned by the QImage so that a copy a handler keeps stays valid.
  QImage bitmap_;
  const uint8_t* scalerBits_ = nullptr;  // the buffer of the scaler-laid bitmap, when there is one
  int scalerLinesize_ = 0;
  // The picture last converted: whether it was used in place, its format and size.
  bool direct_ = false;
  AVPixelFormat format_ = AV_PIX_FMT_NONE;
  int width_ = 0;
  int height_ = 0;
  // A band's scaler and its picture (the band with its margins, in the target format).
  struct TBandScaler {
    SwsContextPtr Scaler;
    AVFramePtr Picture;
  };
  // Converts a width x height picture between formats, in bands when it is large enough.
  bool Convert(std::vector<TBandScaler>& bands, const uint8_t* const source[4],
               const int sourceLinesize[4], AVPixelFormat sourceFormat, uint8_t* const target[4],
               const int targetLinesize[4], AVPixelFormat targetFormat, int width, int height);

  // Converts each piece's rows straight between the pictures, each piece with its own scaler, on
  // `threads` threads.
  static bool ConvertPieces(std::vector<TBandScaler>& scalers, const std::vector<TBandRows>& pieces,
                            size_t threads, const uint8_t* const source[4],
                            const int sourceLinesize[4], AVPixelFormat sourceFormat,
                            uint8_t* const target[4], const int targetLinesize[4],
                            AVPixelFormat targetFormat, int width);

  int threads_ = 0;
  std::vector<TBandScaler> toRgb_;
  std::vector<TBandScaler> fromRgb_;
};
