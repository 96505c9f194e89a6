#include "editing/PixelAdjustment.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TAVRIN_HAVE_AVX512_KERNEL 1
#endif

namespace {

constexpr int Clamp255(int value) {
  return value < 0 ? 0 : (value > 255 ? 255 : value);
}

#ifdef TAVRIN_HAVE_AVX512_KERNEL

#define TAVRIN_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC's own AVX-512 headers start some results from a deliberately undefined vector, which its
// flow analysis then reports as used uninitialised in every function that inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Byte positions for moving 64 pixels (three 64-byte blocks a, b, c of blue, green, red
// triples) into three planes and back.
struct TShuffles {
  alignas(64) uint8_t FromAB[3][64];  // plane k, lane j: byte 3j + k of a:b, when below 128
  alignas(64) uint8_t FromC[3][64];   // the same byte's position in c otherwise
  uint64_t TakeC[3];                  // the lanes of plane k that come from c
  alignas(64) uint8_t To01[3][64];    // block n, lane i: its pixel's lane in plane 0 or 1 (+64)
  alignas(64) uint8_t To2[3][64];     // its pixel's lane in plane 2
  uint64_t Take2[3];                  // the lanes of block n that are red
};

const TShuffles& Shuffles() {
  static const TShuffles shuffles = [] {
    TShuffles s{};
    for (int k = 0; k < 3; ++k) {
      for (int j = 0; j < 64; ++j) {
        const int position = 3 * j + k;
        if (position < 128) {
          s.FromAB[k][j] = static_cast<uint8_t>(position);
        } else {
          s.FromC[k][j] = static_cast<uint8_t>(position - 128);
          s.TakeC[k] |= uint64_t{1} << j;
        }
      }
    }
    for (int n = 0; n < 3; ++n) {
      for (int i = 0; i < 64; ++i) {
        const int position = 64 * n + i;
        const int pixel = position / 3;
        const int channel = position % 3;
        s.To01[n][i] = static_cast<uint8_t>(pixel + (channel == 1 ? 64 : 0));
        s.To2[n][i] = static_cast<uint8_t>(pixel);
        if (channel == 2) {
          s.Take2[n] |= uint64_t{1} << i;
        }
      }
    }
    return s;
  }();
  return shuffles;
}

// s(m) = ((m + 1) * saturation) / 256 for 16-bit m in 0..255: (m + 1) << 7 fits 16 bits and
// saturation * 2 at most 1024, so the high half of their product is exactly that quotient.
TAVRIN_AVX512 inline __m512i Scaled(__m512i m, __m512i saturation2) {
  const __m512i shifted = _mm512_add_epi16(_mm512_slli_epi16(m, 7), _mm512_set1_epi16(128));
  return _mm512_mulhi_epu16(shifted, saturation2);
}

// The indices into the curve for 32 pixels whose channels are widened to 16 bits.
TAVRIN_AVX512 inline void CurveIndices(const __m512i channel[3], __m512i saturation2,
                                       __m512i out[3]) {
  const __m512i total = _mm512_add_epi16(_mm512_add_epi16(channel[0], channel[1]), channel[2]);
  // total / 3 for totals up to 765 (exact below 131072): (total * 43691) >> 17.
  const __m512i third = _mm512_srli_epi16(_mm512_mulhi_epu16(total, _mm512_set1_epi16(-21845)), 1);
  const __m512i grey = _mm512_sub_epi16(third, Scaled(third, saturation2));
  const __m512i zero = _mm512_setzero_si512();
  const __m512i top = _mm512_set1_epi16(255);
  for (int k = 0; k < 3; ++k) {
    const __m512i value = _mm512_add_epi16(grey, Scaled(channel[k], saturation2));
    out[k] = _mm512_min_epi16(_mm512_max_epi16(value, zero), top);
  }
}

// 64 bytes through a 256-entry table: two 128-entry permutes, chosen by each index's top bit.
TAVRIN_AVX512 inline __m512i Lookup(__m512i bytes, const __m512i table[4]) {
  const __m512i low = _mm512_permutex2var_epi8(table[0], bytes, table[1]);
  const __m512i high = _mm512_permutex2var_epi8(table[2], bytes, table[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

TAVRIN_AVX512 inline void LoadTable(const uint8_t* table, __m512i out[4]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = _mm512_loadu_si512(table + 64 * i);
  }
}

// Maps whole blocks of 64 bytes; returns how many bytes it mapped.
TAVRIN_AVX512 size_t MapBytesAvx512(uint8_t* bytes, size_t count, const uint8_t* table) {
  __m512i entries[4];
  LoadTable(table, entries);
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    _mm512_storeu_si512(bytes + i, Lookup(_mm512_loadu_si512(bytes + i), entries));
  }
  return i;
}

// Maps whole blocks of 64 pixels; returns how many pixels it mapped.
TAVRIN_AVX512 int MapRowAvx512(uint8_t* row, int width, int saturation, const uint8_t* curve) {
  const TShuffles& s = Shuffles();
  __m512i entries[4];
  LoadTable(curve, entries);
  const __m512i saturation2 = _mm512_set1_epi16(static_cast<int16_t>(saturation * 2));
  int x = 0;
  for (; x + 64 <= width; x += 64) {
    uint8_t* p = row + static_cast<ptrdiff_t>(x) * 3;
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 64);
    const __m512i c = _mm512_loadu_si512(p + 128);
    __m512i plane[3];
    for (int k = 0; k < 3; ++k) {
      const __m512i fromAB = _mm512_permutex2var_epi8(a, _mm512_load_si512(s.FromAB[k]), b);
      plane[k] = _mm512_mask_permutexvar_epi8(fromAB, s.TakeC[k], _mm512_load_si512(s.FromC[k]), c);
    }
    __m512i index[2][3];
    for (int half = 0; half < 2; ++half) {
      __m512i wide[3];
      for (int k = 0; k < 3; ++k) {
        const __m256i bytes =
            half == 0 ? _mm512_castsi512_si256(plane[k]) : _mm512_extracti64x4_epi64(plane[k], 1);
        wide[k] = _mm512_cvtepu8_epi16(bytes);
      }
      CurveIndices(wide, saturation2, index[half]);
    }
    for (int k = 0; k < 3; ++k) {
      const __m512i bytes =
          _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(index[0][k])),
                             _mm512_cvtepi16_epi8(index[1][k]), 1);
      plane[k] = Lookup(bytes, entries);
    }
    for (int n = 0; n < 3; ++n) {
      const __m512i blueGreen =
          _mm512_permutex2var_epi8(plane[0], _mm512_load_si512(s.To01[n]), plane[1]);
      const __m512i block = _mm512_mask_permutexvar_epi8(blueGreen, s.Take2[n],
                                                         _mm512_load_si512(s.To2[n]), plane[2]);
      _mm512_storeu_si512(p + 64 * n, block);
    }
  }
  return x;
}

#pragma GCC diagnostic pop

#endif  // TAVRIN_HAVE_AVX512_KERNEL

}  // namespace

TPixelAdjustment::TPixelAdjustment(int brightness, int contrast, int saturation,
                                   const std::array<uint8_t, 256>* exposure) {
  // Values past the controls' limits (a damaged record) would overflow the arithmetic.
  brightness = std::clamp(brightness, 0, 512);
  contrast = std::clamp(contrast, -100, 100);
  saturation_ = std::clamp(saturation, 0, 512);

  // Contrast pivots on 170. At 100 the factor would be infinite, so 100 acts as 99. The factor
  // for c <= 0 uses 0.015708, a little above pi/200, so -100 gives a tiny negative factor that
  // still flattens everything to the pivot.
  if (contrast == 100) {
    contrast = 99;
  }
  const double k = contrast > 0 ? 1.0 / std::cos(contrast * std::numbers::pi / 200.0)
                                : std::cos(contrast * 0.015708);
  std::array<int, 256> contrastTable;
  for (int i = 0; i < 256; ++i) {
    // nearbyint rounds halves to the even neighbour in the default rounding mode.
    const double value = std::nearbyint((i - 170) * k + 170.0);
    contrastTable[i] = static_cast<int>(std::clamp(value, 0.0, 255.0));
  }

  // Brightness is a gain of b/256 that keeps the value 1 fixed; the contrast curve (and the
  // exposure) is folded in.
  for (int j = 0; j < 256; ++j) {
    const int n = Clamp255(((256 - brightness) + brightness * j) / 256);
    const uint8_t value = static_cast<uint8_t>(contrastTable[n]);
    curve_[j] = exposure ? (*exposure)[value] : value;
  }

  // Saturation: each channel keeps its scaled distance from the pixel's grey level, which may
  // fall outside 0..255 and then acts as the nearest limit.
  std::array<int, 256> scaled;
  for (int m = 0; m < 256; ++m) {
    scaled[m] = ((m + 1) * saturation_) / 256;
  }
  byTotal_.resize(766 * 256);
  for (int t = 0; t < 766; ++t) {
    const int grey = t / 3 - scaled[t / 3];
    uint8_t* results = byTotal_.data() + t * 256;
    for (int q = 0; q < 256; ++q) {
      results[q] = curve_[Clamp255(grey + scaled[q])];
    }
  }
}

bool TPixelAdjustment::Supported(TKernel kernel) {
  switch (kernel) {
    case TKernel::Table:
      return true;
    case TKernel::Avx512:
#ifdef TAVRIN_HAVE_AVX512_KERNEL
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#else
      return false;
#endif
  }
  return false;
}

TPixelAdjustment::TKernel TPixelAdjustment::Best() {
  static const TKernel best = Supported(TKernel::Avx512) ? TKernel::Avx512 : TKernel::Table;
  return best;
}

void TPixelAdjustment::MapRow(uint8_t* row, int width, TKernel kernel) const {
  int x = 0;
#ifdef TAVRIN_HAVE_AVX512_KERNEL
  if (kernel == TKernel::Avx512) {
    x = MapRowAvx512(row, width, saturation_, curve_.data());
  }
#else
  (void)kernel;
#endif
  const uint8_t* byTotal = byTotal_.data();
  for (uint8_t* p = row + static_cast<ptrdiff_t>(x) * 3; x < width; ++x, p += 3) {
    const uint8_t* results = byTotal + (p[0] + p[1] + p[2]) * 256;
    p[0] = results[p[0]];
    p[1] = results[p[1]];
    p[2] = results[p[2]];
  }
}

void MapBytes(uint8_t* bytes, size_t count, const std::array<uint8_t, 256>& table,
              TPixelAdjustment::TKernel kernel) {
  size_t i = 0;
#ifdef TAVRIN_HAVE_AVX512_KERNEL
  if (kernel == TPixelAdjustment::TKernel::Avx512) {
    i = MapBytesAvx512(bytes, count, table.data());
  }
#else
  (void)kernel;
#endif
  for (; i < count; ++i) {
    bytes[i] = table[bytes[i]];
  }
}
