// The pixel adjustment's kernels against the arithmetic written out here, over every colour.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "editing/PixelAdjustment.h"

namespace {

using TKernel = TPixelAdjustment::TKernel;

// Every blue, green, red triple once: 2^24 pixels.
std::vector<uint8_t> EveryColour() {
  std::vector<uint8_t> pixels(size_t{3} << 24);
  for (uint32_t i = 0; i < (1u << 24); ++i) {
    pixels[3 * i] = static_cast<uint8_t>(i);
    pixels[3 * i + 1] = static_cast<uint8_t>(i >> 8);
    pixels[3 * i + 2] = static_cast<uint8_t>(i >> 16);
  }
  return pixels;
}

// The adjustment's definition, with the curve taken from a run of the table kernel over a grey
// ramp with saturation 256 (which keeps grey pixels grey: grey + s(q) - s(q) = q).
std::vector<uint8_t> Expected(const std::vector<uint8_t>& pixels, int brightness, int contrast,
                              int saturation, const std::array<uint8_t, 256>* exposure) {
  std::array<uint8_t, 256 * 3> ramp;
  for (int i = 0; i < 256 * 3; ++i) {
    ramp[i] = static_cast<uint8_t>(i / 3);
  }
  TPixelAdjustment(brightness, contrast, 256, exposure).MapRow(ramp.data(), 256, TKernel::Table);
  const int s = std::clamp(saturation, 0, 512);
  const auto scaled = [s](int m) { return ((m + 1) * s) / 256; };
  std::vector<uint8_t> out(pixels.size());
  for (size_t i = 0; i < pixels.size(); i += 3) {
    const int total = pixels[i] + pixels[i + 1] + pixels[i + 2];
    const int grey = total / 3 - scaled(total / 3);
    for (int k = 0; k < 3; ++k) {
      out[i + k] = ramp[3 * std::clamp(grey + scaled(pixels[i + k]), 0, 255)];
    }
  }
  return out;
}

TEST(PixelAdjustment, EveryKernelMapsEveryColourAsDefined) {
  struct TCase {
    int brightness, contrast, saturation;
    bool exposure;
  };
  const TCase cases[] = {
      {300, 20, 180, true},  // the benchmark's values
      {0, -100, 0, false},    {512, 100, 512, true},
      {128, -50, 400, false}, {700, 150, -5, true},  // past every limit
  };
  std::array<uint8_t, 256> exposure;
  for (int i = 0; i < 256; ++i) {
    exposure[i] = static_cast<uint8_t>(255 - (i * i) / 255);  // any curve will do
  }
  const std::vector<uint8_t> colours = EveryColour();
  for (const TCase& c : cases) {
    const std::array<uint8_t, 256>* curve = c.exposure ? &exposure : nullptr;
    const std::vector<uint8_t> expected =
        Expected(colours, c.brightness, c.contrast, c.saturation, curve);
    const TPixelAdjustment adjustment(c.brightness, c.contrast, c.saturation, curve);
    for (const TKernel kernel : {TKernel::Table, TKernel::Avx512}) {
      if (!TPixelAdjustment::Supported(kernel)) {
        continue;
      }
      const std::string name = std::to_string(static_cast<int>(kernel)) + ": " +
                               std::to_string(c.brightness) + "/" + std::to_string(c.contrast) +
                               "/" + std::to_string(c.saturation) + "/" +
                               std::to_string(c.exposure);
      std::vector<uint8_t> mapped = colours;
      // Rows of 4099 pixels: whole blocks of 64 and a remainder for the kernels that have them.
      constexpr int kRow = 4099;
      for (size_t first = 0; first < mapped.size() / 3; first += kRow) {
        const int width = static_cast<int>(std::min<size_t>(kRow, mapped.size() / 3 - first));
        adjustment.MapRow(mapped.data() + first * 3, width, kernel);
      }
      EXPECT_TRUE(mapped == expected) << name;
    }
  }
}

TEST(PixelAdjustment, RowEndsAreLeftAlone) {
  // A row mapped into a buffer with guard bytes on both sides: no kernel writes past its pixels.
  const TPixelAdjustment adjustment(300, 20, 180, nullptr);
  for (const TKernel kernel : {TKernel::Table, TKernel::Avx512}) {
    if (!TPixelAdjustment::Supported(kernel)) {
      continue;
    }
    for (const int width : {0, 1, 63, 64, 65, 130}) {
      std::vector<uint8_t> buffer(static_cast<size_t>(width) * 3 + 128, 0xA5);
      adjustment.MapRow(buffer.data() + 64, width, kernel);
      for (size_t i = 0; i < 64; ++i) {
        EXPECT_EQ(buffer[i], 0xA5) << width;
        EXPECT_EQ(buffer[buffer.size() - 1 - i], 0xA5) << width;
      }
    }
  }
}

TEST(PixelAdjustment, ByteMapsMapEveryByteAndStopAtTheEnd) {
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) {
    table[i] = static_cast<uint8_t>((i * 97 + 13) % 256);  // a shuffle of every value
  }
  for (const TKernel kernel : {TKernel::Table, TKernel::Avx512}) {
    if (!TPixelAdjustment::Supported(kernel)) {
      continue;
    }
    for (const size_t count : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{1000}}) {
      std::vector<uint8_t> buffer(count + 128);
      for (size_t i = 0; i < buffer.size(); ++i) {
        buffer[i] = static_cast<uint8_t>(i * 7);
      }
      const std::vector<uint8_t> before = buffer;
      MapBytes(buffer.data() + 64, count, table, kernel);
      for (size_t i = 0; i < buffer.size(); ++i) {
        const bool inside = i >= 64 && i < 64 + count;
        ASSERT_EQ(buffer[i], inside ? table[before[i]] : before[i])
            << static_cast<int>(kernel) << " count " << count << " byte " << i;
      }
    }
  }
}

}  // namespace
