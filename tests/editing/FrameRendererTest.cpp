// The frame rendering: picture effects, image blending, watermark text and the order of the
// steps. Expected values are literal or come from the small formulas written out here.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "editing/FrameRenderer.h"

namespace {

using TPixel = std::array<int, 3>;  // blue, green, red

// Width 5 gives 15 bytes of pixels and a padding byte per row, so a routine that ignores the
// row stride or writes past a row's pixels is seen.
QImage MakeBitmap(int width, int height, const std::function<TPixel(int x, int y)>& colour) {
  // Format_BGR888 holds three bytes per pixel in blue, green, red order, the same order as TPixel.
  // QImage aligns each scan line to 4 bytes, which is where the padding comes from.
  QImage bitmap(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const TPixel p = colour(x, y);
      for (int c = 0; c < 3; ++c) {
        // Only the 3 * width pixel bytes of a row are written, addressed through scanLine, so the
        // padding bytes are never touched here.
        row[x * 3 + c] = static_cast<uint8_t>(p[c]);
      }
    }
  }
  return bitmap;
}

QImage Filled(int width, int height, TPixel p) {
  return MakeBitmap(width, height, [p](int, int) { return p; });
}

// Every byte value 0..255 in every channel, each channel in a different order.
QImage Gradient() {
  // Because i runs over 0..255 exactly once, blue takes every value in rising order and green in
  // falling order. Red is i * 7 mod 256, which is also a permutation of 0..255 since 7 is odd.
  return MakeBitmap(16, 16, [](int x, int y) {
    const int i = y * 16 + x;
    return TPixel{i, 255 - i, (i * 7) % 256};
  });
}

TPixel PixelAt(const QImage& bitmap, int x, int y) {
  // Reads through constScanLine so the row stride is honoured; x * 3 is the byte offset of the
  // pixel within its row.
  const uint8_t* p = bitmap.constScanLine(y) + x * 3;
  return {p[0], p[1], p[2]};
}

QImage OnePixel(TPixel p) {
  return Filled(1, 1, p);
}

TlvFilesRecord NeutralRecord() {
  return TlvFilesRecord{};
}

// A failed save is reported through EXPECT_TRUE but does not stop the test; the path is still
// returned.
QString WriteBmp(const QTemporaryDir& dir, const QString& name, const QImage& image) {
  const QString path = dir.filePath(name);
  EXPECT_TRUE(image.save(path, "BMP"));
  return path;
}

bool IsGrey(TPixel p) {
  return p[0] == p[1] && p[1] == p[2];
}

// Pixels that differ from the white background.
int InkCount(const QImage& bitmap) {
  int count = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      count += PixelAt(bitmap, x, y) != TPixel{255, 255, 255};
    }
  }
  return count;
}

// ---- Effects ----

TEST(FrameRendererEffects, NeutralRecordLeavesEveryByteUnchanged) {
  // copy() gives an image that does not share data with the one being rendered, so the comparison
  // sees any change.
  QImage bitmap = Gradient();
  const QImage before = bitmap.copy();
  TFrameRenderer::RenderFrame(bitmap, NeutralRecord());
  EXPECT_EQ(bitmap, before);
}

TEST(FrameRendererEffects, Brightness255IsSkippedWhile256RunsAndKeepsThePicture) {
  // Running the tables at 255 would darken the picture a little, so the record's neutral 255
  // must skip them.
  QImage direct = Gradient();
  // Calling AdjustPicture directly at 255 does change the gradient. That proves the default record
  // stays unchanged only because RenderFrame skips the adjustment.
  TFrameRenderer::AdjustPicture(direct, 255, 0, 255);
  EXPECT_NE(direct, Gradient());

  QImage skipped = Gradient();
  TFrameRenderer::RenderFrame(skipped, NeutralRecord());
  EXPECT_EQ(skipped, Gradient());

  TlvFilesRecord record;
  record.Brightness = 256;
  record.Saturation = 256;
  QImage identity = Gradient();
  TFrameRenderer::RenderFrame(identity, record);
  EXPECT_EQ(identity, Gradient());
}

struct TAdjustCase {
  const char* name;
  int brightness, contrast, saturation;
  TPixel in, out;
};

TEST(FrameRendererEffects, AdjustPictureMapsPixelsAsTheTablesSay) {
  // Each case follows the reference tables below. For double saturation, S[j] = ((j + 1) * 512) /
  // 256 = 2j + 2. For {10, 20, 30} the mean is 20, so the grey term is 20 - S[20] = -22, and each
  // channel becomes -22 + S[c]: 0, 20 and 40. Brightness 512 gives the index (512j - 256) / 256 =
  // 2j - 1, so 100 becomes 199 and 0 clamps to 0.
  const TAdjustCase cases[] = {
      // Saturation 0: the channel mean, fraction dropped.
      {"grey", 256, 0, 0, {10, 20, 33}, {21, 21, 21}},
      {"grey of red", 256, 0, 0, {0, 0, 255}, {85, 85, 85}},
      // Saturation 512 doubles each channel's distance from the mean: S[m] = 2m + 2.
      {"double saturation", 256, 0, 512, {10, 20, 30}, {0, 20, 40}},
      // Brightness 512: n = 2j - 1, clamped.
      {"bright", 512, 0, 256, {0, 1, 100}, {0, 1, 199}},
      {"bright clamps", 512, 0, 256, {128, 200, 255}, {255, 255, 255}},
      // Brightness 128: n = (j + 1) div 2.
      {"dark", 128, 0, 256, {1, 2, 255}, {1, 1, 128}},
      // Contrast 100 acts as 99: k = 1 / cos(0.495 pi) = 63.66 around the pivot 170.
      {"contrast 100 below", 256, 100, 256, {167, 168, 169}, {0, 43, 106}},
      {"contrast 100 above", 256, 100, 256, {170, 171, 172}, {170, 234, 255}},
      // Contrast -100 flattens everything to the pivot.
      {"flat", 256, -100, 256, {0, 128, 255}, {170, 170, 170}},
      // Contrast -50: k = cos(0.7854) = 0.70711; 0 -> 49.8 -> 50, 255 -> 230.1 -> 230.
      {"soft", 256, -50, 256, {0, 170, 255}, {50, 170, 230}},
  };
  for (const TAdjustCase& c : cases) {
    QImage bitmap = OnePixel(c.in);
    TFrameRenderer::AdjustPicture(bitmap, c.brightness, c.contrast, c.saturation);
    EXPECT_EQ(PixelAt(bitmap, 0, 0), c.out) << c.name;
  }
}

TEST(FrameRendererEffects, Contrast100BehavesAs99) {
  QImage at100 = Gradient();
  // At exactly 100 the angle would be pi / 2, where 1 / cos has no finite value. Mapping 100 to 99
  // keeps k near 63.66.
  QImage at99 = Gradient();
  TFrameRenderer::AdjustPicture(at100, 256, 100, 256);
  TFrameRenderer::AdjustPicture(at99, 256, 99, 256);
  EXPECT_EQ(at100, at99);

  // Independently from the formula: nearest((i - 170) * k + 170), halves to even, clamped.
  const double k = 1.0 / std::cos(99 * 3.14159265358979 / 200);
  for (int i = 0; i < 256; ++i) {
    const int expected =
        static_cast<int>(std::clamp(std::nearbyint((i - 170) * k + 170), 0.0, 255.0));
    QImage grey = OnePixel({i, i, i});
    TFrameRenderer::AdjustPicture(grey, 256, 100, 256);
    ASSERT_EQ(PixelAt(grey, 0, 0), (TPixel{expected, expected, expected})) << i;
  }
}

TEST(FrameRendererEffects, ExposureCurve) {
  struct TCase {
    int exposure, in, out;
  };
  // Worked case, exposure 128 and value 128: v = nearbyint((1 - e^-1) * 256) = 162, and 128 + (162
  // * 127) / 256 = 128 + 80 = 208. For -16 and 128: v = nearbyint((1 - e^0.125) * 256) = -34, and
  // 128 - (34 * 127) / 256 = 112.
  const TCase cases[] = {
      {128, 0, 0},     {128, 1, 2},     {128, 64, 139},   {128, 128, 208},  {128, 200, 243},
      {128, 255, 255}, {512, 1, 8},     {512, 64, 228},   {512, 200, 255},  {512, 255, 255},
      {-16, 1, 1},     {-16, 64, 52},   {-16, 128, 112},  {-16, 250, 249},  {-255, 0, 0},
      {-255, 128, 0},  {-255, 250, 11}, {-255, 254, 203}, {-255, 255, 255}, {1, 200, 200},
  };
  for (const TCase& c : cases) {
    // The red channel is kept at 0, which the curve maps to 0 at every exposure, so each case also
    // checks that zero stays zero.
    QImage bitmap = OnePixel({c.in, c.in, 0});
    TFrameRenderer::ExposePicture(bitmap, c.exposure);
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (TPixel{c.out, c.out, 0}))
        << "exposure " << c.exposure << " value " << c.in;
  }
}

TEST(FrameRendererEffects, PaddedRowsAreMappedWithoutTouchingOtherRows) {
  // 5-pixel-wide pictures: every pixel of every row is mapped on its own, padding skipped.
  QImage bitmap = MakeBitmap(5, 3, [](int x, int y) { return TPixel{x * 30, y * 60, 90}; });
  TFrameRenderer::AdjustPicture(bitmap, 256, 0, 0);
  QImage exposed = Filled(5, 3, {128, 0, 255});
  TFrameRenderer::ExposePicture(exposed, 128);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const int mean = (x * 30 + y * 60 + 90) / 3;
      EXPECT_EQ(PixelAt(bitmap, x, y), (TPixel{mean, mean, mean})) << x << "," << y;
      // Exposure 128 turns 128 into 208. It leaves 0 at 0, and 255 at 255 because the gain is
      // scaled by 255 - value.
      EXPECT_EQ(PixelAt(exposed, x, y), (TPixel{208, 0, 255})) << x << "," << y;
    }
  }
}

TEST(FrameRendererEffects, ValuesPastTheLimitsActAsTheLimits) {
  const auto adjusted = [](int brightness, int contrast, int saturation) {
    QImage bitmap = Gradient();
    TFrameRenderer::AdjustPicture(bitmap, brightness, contrast, saturation);
    return bitmap;
  };
  const auto exposed = [](int exposure) {
    QImage bitmap = Gradient();
    TFrameRenderer::ExposePicture(bitmap, exposure);
    return bitmap;
  };
  // The effects clamp their inputs: brightness and saturation to 0..512, contrast to -100..100 and
  // exposure to -255..512, as the reference functions below also do.
  EXPECT_EQ(adjusted(1 << 30, 0, 1 << 30), adjusted(512, 0, 512));
  EXPECT_EQ(adjusted(-5000, 400, -5000), adjusted(0, 100, 0));
  EXPECT_EQ(adjusted(256, -400, 256), adjusted(256, -100, 256));
  EXPECT_EQ(exposed(1 << 30), exposed(512));
  EXPECT_EQ(exposed(-100000), exposed(-255));
}

// ---- Image blending ----

TEST(FrameRendererBlend, StylesPerChannel) {
  struct TCase {
    const char* name;
    int style, alpha, picture, image, out;
  };
  // Style 1 mixes ((256 - a) * picture + a * image) / 256: alpha 255 over 0 gives 255 * 255 / 256
  // = 254, and the half case gives (12800 + 6528) / 256 = 75. Style 2 multiplies picture * image /
  // 255 and ignores alpha, so 200 * 128 / 255 = 100.
  const TCase cases[] = {
      {"alpha 0 keeps the picture", 1, 0, 77, 200, 77},
      {"alpha 255 keeps 1/256 of the picture", 1, 255, 0, 255, 254},
      {"alpha 255 white on white", 1, 255, 255, 255, 255},
      {"half", 1, 128, 100, 51, 75},
      {"multiply by white", 2, 168, 200, 255, 200},
      {"multiply by black", 2, 168, 200, 0, 0},
      {"multiply", 2, 0, 200, 128, 100},
      {"alpha past 255 acts as 255", 1, 300, 0, 255, 254},
      {"negative alpha acts as 0", 1, -40, 90, 255, 90},
  };
  for (const TCase& c : cases) {
    QImage bitmap = OnePixel({c.picture, c.picture, c.picture});
    // The arguments run bitmap, image, x, style, alpha, y: the horizontal offset comes third and
    // the vertical offset last.
    TFrameRenderer::BlendImage(bitmap, OnePixel({c.image, c.image, c.image}), 0, c.style, c.alpha,
                               0);
    EXPECT_EQ(PixelAt(bitmap, 0, 0), (TPixel{c.out, c.out, c.out})) << c.name;
  }
}

TEST(FrameRendererBlend, ImageIsClippedToThePicture) {
  // Image pixel (c, r) has blue 20 + 40c + 10r; laid with alpha 128 onto black it halves.
  const QImage image = MakeBitmap(4, 3, [](int c, int r) {
    return TPixel{20 + 40 * c + 10 * r, 0, 0};
  });
  struct TCase {
    int x, y;
  };
  // The extreme offsets check that adding an offset to pixel coordinates does not wrap around and
  // let the image land on the picture.
  const TCase cases[] = {
      {0, 0},  {3, 1},       {4, 2},       {-2, -1},          {5, 0}, {100, 100}, {0, 4},
      {-4, 0}, {INT_MIN, 0}, {0, INT_MIN}, {INT_MAX, INT_MAX}};
  for (const TCase& c : cases) {
    QImage bitmap = Filled(5, 4, {0, 0, 0});
    TFrameRenderer::BlendImage(bitmap, image, c.x, 1, 128, c.y);
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 5; ++x) {
        // 64-bit differences keep x - INT_MIN and similar values exact when the expected coverage
        // is worked out.
        const int64_t col = int64_t{x} - c.x;
        const int64_t row = int64_t{y} - c.y;
        const bool covered = col >= 0 && col < 4 && row >= 0 && row < 3;
        // With alpha 128 over black the mix is (128 * 0 + 128 * v) / 256 = v / 2, truncated.
        const int blue = covered ? (20 + 40 * col + 10 * row) / 2 : 0;
        EXPECT_EQ(PixelAt(bitmap, x, y), (TPixel{blue, 0, 0}))
            << "image at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
}

// ---- Text and the order of the steps ----

TlvFilesRecord TextRecord(const QString& text, int points) {
  // The record keeps its default effect values and flags; only the text, font, red colour and
  // position (2, 2) are set.
  TlvFilesRecord record;
  record.WatermarkText = text;
  record.WatermarkFont = QFont(QStringLiteral("DejaVu Sans"));
  record.WatermarkFont.setPointSize(points);
  record.WatermarkColor = Qt::red;
  record.TextX = 2;
  record.TextY = 2;
  return record;
}

TEST(FrameRendererText, DrawnInTheFontColourWithoutBackground) {
  QImage bitmap = Filled(120, 40, {255, 255, 255});
  TFrameRenderer::RenderFrame(bitmap, TextRecord(QStringLiteral("._"), 20));
  int red = 0;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      // Pure red is {0, 0, 255} in blue-green-red order; only pixels that exactly match the font
      // colour are counted.
      red += PixelAt(bitmap, x, y) == TPixel{0, 0, 255};
    }
  }
  EXPECT_GT(red, 5);
  // The line's top-left area holds no glyph: a background box would have filled it.
  EXPECT_EQ(PixelAt(bitmap, 3, 3), (TPixel{255, 255, 255}));
}

TEST(FrameRendererText, PointSizeIsConvertedAtTheScreenDpi) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when no screen is available. At 96 dpi, 40 points is an em of 53.3
  // pixels.
  const double dpi = screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
  const double pixels = 40 * dpi / 72;  // the em height
  QImage bitmap = Filled(100, 120, {255, 255, 255});
  TlvFilesRecord record = TextRecord(QStringLiteral("H"), 40);
  record.TextY = 0;
  TFrameRenderer::RenderFrame(bitmap, record);
  int top = -1, bottom = -1;
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      if (PixelAt(bitmap, x, y) != TPixel{255, 255, 255}) {
        top = top < 0 ? y : top;
        bottom = y;
      }
    }
  }
  // A capital's height is about 0.73 em in DejaVu Sans; drawing at 40 pixels would give ~29.
  ASSERT_GE(top, 0);
  // The tolerance is 8% of the em, loose enough for hinting but tight enough to tell points from
  // pixels.
  EXPECT_NEAR(bottom - top + 1, 0.73 * pixels, 0.08 * pixels);
}

TEST(FrameRendererText, StylesChangeTheInk) {
  const auto ink = [](const std::function<void(QFont&)>& style) {
    QImage bitmap = Filled(200, 40, {255, 255, 255});
    TlvFilesRecord record = TextRecord(QStringLiteral("Tavrin"), 14);
    style(record.WatermarkFont);
    TFrameRenderer::RenderFrame(bitmap, record);
    return InkCount(bitmap);
  };
  const int plain = ink([](QFont&) {});
  EXPECT_GT(ink([](QFont& f) { f.setBold(true); }), plain);
  EXPECT_GT(ink([](QFont& f) { f.setUnderline(true); }), plain);
  EXPECT_GT(ink([](QFont& f) { f.setStrikeOut(true); }), plain);
  // Italic only slants the glyphs, so it is expected to change the ink count, not necessarily to
  // raise it.
  EXPECT_NE(ink([](QFont& f) { f.setItalic(true); }), plain);
}

TEST(FrameRendererText, ClippedAtTheEdges) {
  // In each case the left or top edge is inside the 60 x 30 picture, at or past its right or
  // bottom edge, or so far left that the eight glyphs end before x = 0.
  for (const QPoint at : {QPoint(50, 15), QPoint(60, 0), QPoint(0, 30), QPoint(-500, 5)}) {
    QImage bitmap = Filled(60, 30, {255, 255, 255});
    TlvFilesRecord record = TextRecord(QStringLiteral("WWWWWWWW"), 20);
    record.TextX = at.x();
    record.TextY = at.y();
    TFrameRenderer::RenderFrame(bitmap, record);
    if (at.x() >= 60 || at.y() >= 30 || at.x() < -400) {
      EXPECT_EQ(InkCount(bitmap), 0) << at.x() << "," << at.y();
    } else {
      EXPECT_GT(InkCount(bitmap), 0) << at.x() << "," << at.y();
    }
  }
}

TEST(FrameRendererOrder, FlagsChooseWhatTheAdjustmentsChange) {
  // A red text on the left and a blue image on the right, under saturation 0: whatever is drawn
  // before the adjustments turns grey, whatever comes after keeps its colour.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // {255, 0, 0} is pure blue in this byte order.
  const QString imageFile = WriteBmp(dir, "blue.bmp", Filled(10, 10, {255, 0, 0}));
  struct TCase {
    bool processText, processImage, textGrey, imageGrey;
  };
  // Each flag moves its element before the adjustments: a flagged element is greyed by saturation
  // 0, an unflagged one is drawn afterwards and keeps its colour.
  const TCase cases[] = {
      {true, false, true, false},
      {false, true, false, true},
      {true, true, true, true},
      {false, false, false, false},
  };
  for (const TCase& c : cases) {
    QImage bitmap = Filled(120, 40, {255, 255, 255});
    TlvFilesRecord record = TextRecord(QStringLiteral("MMM"), 20);
    // Brightness 256 keeps the white background at 255, so the blue image stays exact.
    record.Brightness = 256;
    record.Saturation = 0;
    record.ImageFile = imageFile;
    record.ImageX = 100;
    record.ImageY = 20;
    record.ImageStyle = 1;
    // Style 1 at alpha 255 over white keeps 1/256 of the background: blue gives (255 + 255 * 255)
    // / 256 = 255 and the other channels (255 + 0) / 256 = 0, so the image shows exactly {255, 0,
    // 0}.
    record.ImageAlpha = 255;
    record.ProcessText = c.processText;
    record.ProcessImage = c.processImage;
    TFrameRenderer::RenderFrame(bitmap, record);

    bool textColoured = false;
    for (int y = 0; y < 40; ++y) {
      // Columns 0..94 hold only the text; the image starts at x = 100.
      for (int x = 0; x < 95; ++x) {
        textColoured = textColoured || !IsGrey(PixelAt(bitmap, x, y));
      }
    }
    // (105, 25) lies inside the 10 x 10 image placed at (100, 20).
    const TPixel image = PixelAt(bitmap, 105, 25);
    const std::string flags = std::to_string(c.processText) + "/" + std::to_string(c.processImage);
    EXPECT_EQ(textColoured, !c.textGrey) << flags;
    if (c.imageGrey) {
      EXPECT_TRUE(IsGrey(image)) << flags;
    } else {
      EXPECT_EQ(image, (TPixel{255, 0, 0})) << flags;
    }
  }
}

// ---- Rendering in bands ----

// The single-pass arithmetic every picture was rendered with before the work was split into
// bands and folded into one table: three tables, then each pixel and each byte in turn.
void ReferenceAdjust(QImage& bitmap, int b, int c, int s) {
  b = std::clamp(b, 0, 512);
  c = std::clamp(c, -100, 100);
  s = std::clamp(s, 0, 512);
  if (c == 100) {
    c = 99;
  }
  // A positive contrast steepens the curve by 1 / cos(c * pi / 200); zero or a negative value
  // flattens it by cos(c * 0.015708). Both curves pivot on 170 in the table below.
  const double k = c > 0 ? 1.0 / std::cos(c * M_PI / 200.0) : std::cos(c * 0.015708);
  std::array<int, 256> contrast{}, brightness{}, scaled{};
  for (int i = 0; i < 256; ++i) {
    contrast[i] = static_cast<int>(std::clamp(std::nearbyint((i - 170) * k + 170.0), 0.0, 255.0));
  }
  for (int j = 0; j < 256; ++j) {
    // Brightness picks the index first and the contrast table then maps it, so one lookup applies
    // both.
    brightness[j] = contrast[std::clamp(((256 - b) + b * j) / 256, 0, 255)];
    // The saturation table: with s = 256 it gives j + 1, with s = 0 it gives 0.
    scaled[j] = ((j + 1) * s) / 256;
  }
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.scanLine(y);
    for (int x = 0; x < bitmap.width(); ++x, p += 3) {
      const int t = p[0] + p[1] + p[2];
      // Each channel moves by the same grey offset, mean - scaled[mean], before its own scaled
      // value is added back.
      const int grey = t / 3 - scaled[t / 3];
      for (int ch = 0; ch < 3; ++ch) {
        p[ch] = static_cast<uint8_t>(brightness[std::clamp(grey + scaled[p[ch]], 0, 255)]);
      }
    }
  }
}

void ReferenceExpose(QImage& bitmap, int x) {
  x = std::clamp(x, -255, 512);
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* p = bitmap.scanLine(y);
    // Walks width * 3 bytes of each row, so padding bytes are neither read nor written.
    for (int i = 0; i < bitmap.width() * 3; ++i) {
      const int64_t v = static_cast<int64_t>(
          std::nearbyint((1.0 - std::exp((p[i] / -128.0) * (x / 128.0))) * 256));
      const int64_t e =
          x >= 0 ? p[i] + (v * (255 - p[i])) / 256 : p[i] - ((-v * (255 - p[i])) / 256);
      p[i] = static_cast<uint8_t>(std::clamp<int64_t>(e, 0, 255));
    }
  }
}

// Image pixels that fall outside the picture are skipped. Style 1 is the alpha mix; any other
// style multiplies and ignores alpha.
void ReferenceBlend(QImage& bitmap, const QImage& image, int left, int top, int style, int alpha) {
  for (int row = 0; row < image.height(); ++row) {
    for (int column = 0; column < image.width(); ++column) {
      const int x = left + column;
      const int y = top + row;
      if (x < 0 || y < 0 || x >= bitmap.width() || y >= bitmap.height()) {
        continue;
      }
      uint8_t* to = bitmap.scanLine(y) + x * 3;
      const uint8_t* from = image.constScanLine(row) + column * 3;
      for (int ch = 0; ch < 3; ++ch) {
        to[ch] = static_cast<uint8_t>(style == 1 ? ((256 - alpha) * to[ch] + alpha * from[ch]) / 256
                                                 : (to[ch] * from[ch]) / 255);
      }
    }
  }
}

// Noise with every channel sum: a band or table that maps one pixel wrongly is seen. Large
// enough (and 1281 pixels wide, so rows are padded) to be split into bands.
QImage Noise(int width = 1281, int height = 723) {
  // A fixed linear congruential sequence seeded with 12345, so every run builds the same noise.
  // Each channel takes the top 8 bits of the next state.
  uint32_t seed = 12345;
  return MakeBitmap(width, height, [&seed](int, int) {
    TPixel p;
    for (int& channel : p) {
      seed = seed * 1664525u + 1013904223u;
      channel = static_cast<int>(seed >> 24);
    }
    return p;
  });
}

TEST(FrameRendererBands, EffectsMatchTheSinglePassArithmetic) {
  struct TCase {
    int brightness, contrast, saturation, exposure;
  };
  // The fifth case lies past every limit, so the clamping has to match as well.
  const TCase cases[] = {
      {300, 20, 180, 64},   {0, -100, 0, -255},  {512, 100, 512, 512},
      {128, -50, 400, -16}, {700, 150, -5, 900}, {256, 0, 256, 1},
  };
  const QImage noise = Noise();
  for (const TCase& c : cases) {
    const std::string name = std::to_string(c.brightness) + "/" + std::to_string(c.contrast) + "/" +
                             std::to_string(c.saturation) + "/" + std::to_string(c.exposure);
    QImage adjusted = noise.copy();
    QImage expected = noise.copy();
    TFrameRenderer::AdjustPicture(adjusted, c.brightness, c.contrast, c.saturation);
    ReferenceAdjust(expected, c.brightness, c.contrast, c.saturation);
    EXPECT_EQ(adjusted, expected) << "adjust " << name;

    // Exposure is applied to the already adjusted image on both sides, so this step checks the two
    // effects in sequence.
    TFrameRenderer::ExposePicture(adjusted, c.exposure);
    ReferenceExpose(expected, c.exposure);
    EXPECT_EQ(adjusted, expected) << "expose " << name;

    // Both through the record: one pass that folds the exposure into the adjustments.
    TlvFilesRecord record;
    record.Brightness = c.brightness;
    record.Contrast = c.contrast;
    record.Saturation = c.saturation;
    record.Exposure = c.exposure;
    QImage rendered = noise.copy();
    TFrameRenderer::RenderFrame(rendered, record);
    // One RenderFrame call with all four values must equal adjustment followed by exposure.
    EXPECT_EQ(rendered, expected) << "render " << name;
  }
}

TEST(FrameRendererBands, EveryEffectInEveryOrderMatchesTheSinglePassRendering) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // A large picture laid over the bottom-right corner, so its blend is split into bands too and
  // is cut at two edges.
  const QImage logo = Noise(700, 500);
  // The 700 x 500 logo placed at (900, 400) runs past the 1281 x 723 picture on both the right and
  // the bottom.
  const QString imageFile = WriteBmp(dir, "logo.bmp", logo);
  const QImage noise = Noise();
  for (const int style : {1, 2}) {
    for (const int flags : {0, 1, 2, 3}) {
      TlvFilesRecord record = TextRecord(QStringLiteral("Tavrin W"), 30);
      record.WatermarkColor = QColor(250, 20, 120);
      record.TextX = 600;
      record.TextY = 350;
      record.Brightness = 300;
      record.Contrast = 20;
      record.Saturation = 180;
      record.Exposure = 64;
      record.ImageFile = imageFile;
      record.ImageX = 900;
      record.ImageY = 400;
      record.ImageStyle = style;
      record.ImageAlpha = 100;
      // Bit 1 of flags sets ProcessText and bit 2 sets ProcessImage.
      record.ProcessText = flags & 1;
      record.ProcessImage = flags & 2;

      QImage expected = noise.copy();
      // The real DrawText builds the expected text, so this test checks only the order of the
      // steps and the banded effects, not glyph drawing.
      const auto text = [&] { TFrameRenderer::DrawText(expected, record); };
      const auto image = [&] { ReferenceBlend(expected, logo, 900, 400, style, 100); };
      const auto adjust = [&] {
        ReferenceAdjust(expected, 300, 20, 180);
        ReferenceExpose(expected, 64);
      };
      // Indexed by flags. With no flag the adjustments come first; a flagged element moves before
      // them; with both flags the text is drawn before the image.
      const std::array<std::function<void()>, 3> orders[] = {{adjust, text, image},
                                                             {text, adjust, image},
                                                             {image, adjust, text},
                                                             {text, image, adjust}};
      for (const auto& step : orders[flags]) {
        step();
      }
      QImage rendered = noise.copy();
      TFrameRenderer::RenderFrame(rendered, record);
      EXPECT_EQ(rendered, expected) << "style " << style << " flags " << flags;
    }
  }
}

// ---- Failures ----

TEST(FrameRendererErrors, UnreadableImageRaisesAndLeavesThePictureAlone) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile text(dir.filePath("text.bmp"));
  ASSERT_TRUE(text.open(QIODevice::WriteOnly));
  text.write("not a picture at all");
  text.close();
  QImage png = Filled(4, 4, {0, 0, 255});
  const QString pngAsBmp = dir.filePath("png.bmp");
  // The three files are a text file, a PNG saved under a .bmp name and a file that does not exist;
  // each is expected to be refused.
  ASSERT_TRUE(png.save(pngAsBmp, "PNG"));

  for (const QString& file : {text.fileName(), pngAsBmp, dir.filePath("missing.bmp")}) {
    EXPECT_THROW(TFrameRenderer::LoadBitmap(file), std::runtime_error);
    TlvFilesRecord record = TextRecord(QStringLiteral("MMM"), 12);
    // Brightness 400 would change the gradient if any effect ran before the image failed to load,
    // so the final comparison shows that nothing was drawn.
    record.Brightness = 400;
    record.ImageFile = file;
    QImage bitmap = Gradient();
    try {
      TFrameRenderer::RenderFrame(bitmap, record);
      ADD_FAILURE() << "no error for " << file.toStdString();
    } catch (const std::runtime_error& error) {
      // The error message must contain the failing file's path.
      EXPECT_NE(std::string(error.what()).find(file.toStdString()), std::string::npos);
    }
    EXPECT_EQ(bitmap, Gradient()) << file.toStdString();
  }
}

// The picture is read once for a run of frames, but a file changed between two frames (same
// name, same size) is what the next frame shows, and one broken meanwhile raises again.
TEST(FrameRendererErrors, PictureFileChangedBetweenFramesIsReadAgain) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = WriteBmp(dir, "logo.bmp", Filled(4, 4, {255, 0, 0}));
  TlvFilesRecord record;
  record.ImageFile = file;
  record.ImageStyle = 1;
  record.ImageAlpha = 255;
  // Each frame starts from a fresh white picture. With style 1 at alpha 255 a blue image shows
  // exactly {255, 0, 0} at (1, 1).
  const auto frame = [&] {
    QImage bitmap = Filled(8, 8, {255, 255, 255});
    TFrameRenderer::RenderFrame(bitmap, record);
    return PixelAt(bitmap, 1, 1);
  };
  EXPECT_EQ(frame(), (TPixel{255, 0, 0}));
  EXPECT_EQ(frame(), (TPixel{255, 0, 0}));
  // The rewrite is forced to a modification time one second after the old one. A 4 x 4 BMP keeps
  // the same name and size, so only the content and the time differ.
  const QDateTime before = QFileInfo(file).lastModified();
  WriteBmp(dir, "logo.bmp", Filled(4, 4, {0, 0, 255}));
  QFile rewritten(file);  // and certainly a later time, however fast this runs
  ASSERT_TRUE(rewritten.open(QIODevice::ReadWrite));
  ASSERT_TRUE(rewritten.setFileTime(before.addSecs(1), QFileDevice::FileModificationTime));
  rewritten.close();
  EXPECT_EQ(frame(), (TPixel{0, 0, 255}));

  QFile broken(file);
  // After truncation the file holds plain text, so the next frame must raise instead of reusing
  // the picture read earlier.
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
  broken.write("no longer a picture");
  broken.close();
  EXPECT_THROW(frame(), std::runtime_error);
}

TEST(FrameRendererErrors, PictureOfAnotherLayoutIsRefused) {
  QImage rgb32(4, 4, QImage::Format_RGB32);
  rgb32.fill(Qt::white);
  // Only the three-byte BGR888 layout is accepted; a 32-bit RGB picture raises invalid_argument.
  EXPECT_THROW(TFrameRenderer::AdjustPicture(rgb32, 256, 0, 0), std::invalid_argument);
  QImage empty;
  // A null image with text to draw is expected to pass through RenderFrame without raising.
  EXPECT_NO_THROW(TFrameRenderer::RenderFrame(empty, TextRecord(QStringLiteral("x"), 10)));
}

}  // namespace
