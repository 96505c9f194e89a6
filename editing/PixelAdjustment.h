#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The brightness, contrast and saturation of 24-bit BGR pixels (with an exposure curve folded
// in), as one mapping of each pixel. Saturation moves each channel's scaled value about the
// pixel's grey level; brightness, contrast and exposure then map each channel on its own:
//   grey = t/3 - s(t/3), t = blue + green + red, s(m) = ((m + 1) * saturation) / 256
//   channel' = Curve[clamp(grey + s(channel), 0, 255)]
// Two kernels give the same bytes: a lookup in a 766 x 256 table of results, and the arithmetic
// above on 64 pixels at a time where the processor has the AVX-512 byte permutes.
// Built once per set of values; MapRow may then run on any number of threads at once.
class TPixelAdjustment {
 public:
  enum class TKernel { Table, Avx512 };

  // Brightness and saturation 0..512, contrast -100..100, values past the limits act as the
  // limits; exposure is a curve applied to every channel after the adjustments, or none.
  TPixelAdjustment(int brightness, int contrast, int saturation,
                   const std::array<uint8_t, 256>* exposure);

  // Whether this processor runs `kernel`.
  static bool Supported(TKernel kernel);
  // The fastest kernel this processor runs.
  static TKernel Best();

  // Maps the `width` pixels that start at `row`, in place.
  void MapRow(uint8_t* row, int width) const { MapRow(row, width, Best()); }
  // The same with a given kernel, which must be supported.
  void MapRow(uint8_t* row, int width, TKernel kernel) const;

 private:
  int saturation_;
  std::array<uint8_t, 256> curve_;  // brightness, contrast and exposure of one channel value
  std::vector<uint8_t> byTotal_;    // the result for channel value q and sum t at [t * 256 + q]
};

// Maps each of `count` bytes through `table`, in place, with a kernel this processor supports.
void MapBytes(uint8_t* bytes, size_t count, const std::array<uint8_t, 256>& table,
              TPixelAdjustment::TKernel kernel = TPixelAdjustment::Best());
