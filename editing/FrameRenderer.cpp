#include "editing/FrameRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageReader>
#include <QDateTime>
#include <QFileInfo>
#include <QPainter>
#include <QScreen>

#include "editing/PixelAdjustment.h"

namespace {

// Every routine works on three bytes per pixel in blue, green, red order; any other layout would
// be read with the wrong stride and channels.
void RequireBgr(const QImage& bitmap, const char* routine) {
  if (bitmap.format() != QImage::Format_BGR888) {
    throw std::invalid_argument(std::string(routine) + ": the picture is not a 24-bit BGR bitmap");
  }
}

// Below this many pixels per band a thread costs more than it saves.
constexpr int64_t kPixelsPerBand = 65536;

// Runs work(firstRow, endRow) over horizontal bands of `rows` rows of `width` pixels, one band
// per core, the last one on the calling thread. Every routine handed here changes each pixel on
// its own, so the bands never share a byte and the result is the one a single pass gives.
template <typename Work>
void ForEachBand(int rows, int width, const Work& work) {
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  const int64_t bands = std::clamp<int64_t>(static_cast<int64_t>(rows) * width / kPixelsPerBand, 1,
                                            std::min<int64_t>(cores, rows));
  const auto first = [&](int64_t band) { return static_cast<int>(rows * band / bands); };
  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<size_t>(bands - 1));
  for (int64_t band = 0; band + 1 < bands; ++band) {
    try {
      helpers.emplace_back(work, first(band), first(band + 1));
    } catch (const std::system_error&) {
      work(first(band), first(band + 1));  // no thread to be had: this band here, in turn
    }
  }
  work(first(bands - 1), rows);
  for (std::thread& helper : helpers) {
    helper.join();
  }
}

// Applies one 256-entry byte map to every channel of every pixel.
void MapEveryByte(QImage& bitmap, const std::array<uint8_t, 256>& table) {
  const size_t rowBytes = static_cast<size_t>(bitmap.width()) * 3;
  const qsizetype stride = bitmap.bytesPerLine();
  uint8_t* bits = bitmap.bits();  // detaches here, never in the bands
  ForEachBand(bitmap.height(), bitmap.width(), [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      MapBytes(bits + y * stride, rowBytes, table);
    }
  });
}

std::array<uint8_t, 256> ExposureTable(int exposure) {
  exposure = std::clamp(exposure, -255, 512);  // past the limits exp() would overflow
  std::array<uint8_t, 256> table;
  for (int i = 0; i < 256; ++i) {
    const double t = (i / -128.0) * (exposure / 128.0);
    const int64_t v = static_cast<int64_t>(std::nearbyint((1.0 - std::exp(t)) * 256.0));
    const int64_t rest = 255 - i;
    const int64_t value = exposure >= 0 ? i + (v * rest) / 256 : i - ((-v * rest) / 256);
    table[i] = static_cast<uint8_t>(std::clamp<int64_t>(value, 0, 255));
  }
  return table;
}

// A conversion renders every picture with the same values: the adjustment of the last values
// used on this thread is kept rather than built (and allocated) anew for each picture. Exposure 0
// folds in no curve.
const TPixelAdjustment& CachedAdjustment(int brightness, int contrast, int saturation,
                                         int exposure) {
  thread_local std::array<int, 4> key{};
  thread_local std::optional<TPixelAdjustment> adjustment;
  const std::array<int, 4> wanted{brightness, contrast, saturation, exposure};
  if (!adjustment || key != wanted) {
    const std::array<uint8_t, 256> curve = ExposureTable(exposure);
    adjustment.emplace(brightness, contrast, saturation, exposure != 0 ? &curve : nullptr);
    key = wanted;
  }
  return *adjustment;
}

void MapPixels(QImage& bitmap, const TPixelAdjustment& adjustment) {
  const int width = bitmap.width();
  const qsizetype stride = bitmap.bytesPerLine();
  uint8_t* bits = bitmap.bits();  // detaches here, never in the bands
  ForEachBand(bitmap.height(), width, [&](int firstRow, int endRow) {
    for (int y = firstRow; y < endRow; ++y) {
      adjustment.MapRow(bits + y * stride, width);
    }
  });
}

// The logical DPI text sizes are converted at, as the display would show them.
double TextDpi() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    return screen->logicalDotsPerInchY();
  }
  return 96.0;
}

void Adjust(QImage& bitmap, const TlvFilesRecord& settings) {
  const bool adjusting =
      settings.Brightness != 255 || settings.Contrast != 0 || settings.Saturation != 255;
  // The exposure comes after the adjustments: one pass does both.
  if (adjusting) {
    MapPixels(bitmap, CachedAdjustment(settings.Brightness, settings.Contrast, settings.Saturation,
                                       settings.Exposure));
  } else if (settings.Exposure != 0) {
    MapEveryByte(bitmap, ExposureTable(settings.Exposure));
  }
}

// A conversion draws the same picture on every frame: the one last read on this thread is kept
// while its file stays as it was (same name, size and time), instead of being read anew for
// each frame.
QImage CachedBitmap(const QString& fileName) {
  thread_local QString name;
  thread_local qint64 size = -1;
  thread_local QDateTime modified;
  thread_local QImage image;
  const QFileInfo file(fileName);
  if (image.isNull() || name != fileName || file.size() != size ||
      file.lastModified() != modified) {
    image = QImage();
    QImage read = TFrameRenderer::LoadBitmap(fileName);
    name = fileName;
    size = file.size();
    modified = file.lastModified();
    image = std::move(read);
  }
  return image;
}

}  // namespace

void TFrameRenderer::RenderFrame(QImage& bitmap, const TlvFilesRecord& settings) {
  if (bitmap.isNull()) {
    return;
  }
  RequireBgr(bitmap, "RenderFrame");
  // Read the picture before drawing anything, so an unreadable file leaves the frame untouched.
  QImage image;
  if (!settings.ImageFile.isEmpty()) {
    image = CachedBitmap(settings.ImageFile);
  }
  const auto drawText = [&] {
    if (!settings.WatermarkText.isEmpty()) {
      DrawText(bitmap, settings);
    }
  };
  const auto drawImage = [&] {
    if (!image.isNull()) {
      BlendImage(bitmap, image, settings.ImageX, settings.ImageStyle, settings.ImageAlpha,
                 settings.ImageY);
    }
  };
  // Whatever is drawn before the adjustments takes them on; whatever comes after keeps its colours.
  if (settings.ProcessText && !settings.ProcessImage) {
    drawText();
    Adjust(bitmap, settings);
    drawImage();
  } else if (!settings.ProcessText && settings.ProcessImage) {
    drawImage();
    Adjust(bitmap, settings);
    drawText();
  } else if (settings.ProcessText && settings.ProcessImage) {
    drawText();
    drawImage();
    Adjust(bitmap, settings);
  } else {
    Adjust(bitmap, settings);
    drawText();
    drawImage();
  }
}

void TFrameRenderer::AdjustPicture(QImage& bitmap, int brightness, int contrast, int saturation) {
  if (bitmap.isNull()) {
    return;
  }
  RequireBgr(bitmap, "AdjustPicture");
  MapPixels(bitmap, CachedAdjustment(brightness, contrast, saturation, 0));
}

void TFrameRenderer::ExposePicture(QImage& bitmap, int exposure) {
  if (bitmap.isNull()) {
    return;
  }
  RequireBgr(bitmap, "ExposePicture");
  MapEveryByte(bitmap, ExposureTable(exposure));
}

void TFrameRenderer::BlendImage(QImage& bitmap, const QImage& image, int x, int style, int alpha,
                                int y) {
  if (bitmap.isNull() || image.isNull()) {
    return;
  }
  RequireBgr(bitmap, "BlendImage");
  const QImage source = image.format() == QImage::Format_BGR888
                            ? image
                            : image.convertToFormat(QImage::Format_BGR888);

  // The overlap, in the image's own coordinates. Positions left of or above the picture are cut
  // as well as those past its right and bottom edges, so no byte outside the picture is written.
  // Worked out in 64 bits: positions near the integer limits must not wrap.
  const int64_t left = x;
  const int64_t top = y;
  const int64_t firstColumn64 = std::max<int64_t>(0, -left);
  const int64_t firstRow64 = std::max<int64_t>(0, -top);
  const int64_t endColumn = std::min<int64_t>(source.width(), bitmap.width() - left);
  const int64_t endRow = std::min<int64_t>(source.height(), bitmap.height() - top);
  if (firstColumn64 >= endColumn || firstRow64 >= endRow) {
    return;
  }
  const int firstColumn = static_cast<int>(firstColumn64);
  const int firstRow = static_cast<int>(firstRow64);
  const int byteCount = static_cast<int>(endColumn - firstColumn) * 3;
  const int weight = std::clamp(alpha, 0, 255);

  const qsizetype stride = bitmap.bytesPerLine();
  uint8_t* bits = bitmap.bits();  // detaches here, never in the bands
  const int rows = static_cast<int>(endRow) - firstRow;
  ForEachBand(rows, byteCount / 3, [&](int firstBand, int endBand) {
    for (int row = firstRow + firstBand; row < firstRow + endBand; ++row) {
      const uint8_t* from = source.constScanLine(row) + firstColumn * 3;
      uint8_t* to = bits + (y + row) * stride + (x + firstColumn) * 3;
      if (style == 1) {
        for (int i = 0; i < byteCount; ++i) {
          to[i] = static_cast<uint8_t>(((256 - weight) * to[i] + weight * from[i]) / 256);
        }
      } else {
        for (int i = 0; i < byteCount; ++i) {
          to[i] = static_cast<uint8_t>((to[i] * from[i]) / 255);
        }
      }
    }
  });
}

void TFrameRenderer::DrawText(QImage& bitmap, const TlvFilesRecord& settings) {
  if (bitmap.isNull() || settings.WatermarkText.isEmpty()) {
    return;
  }
  RequireBgr(bitmap, "DrawText");
  // Qt's font system exists only with a graphical application; without one drawing text would
  // abort the process.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    throw std::runtime_error("Cannot draw the watermark text: no graphical application");
  }

  QFont font = settings.WatermarkFont;
  if (font.pointSizeF() > 0) {
    font.setPixelSize(
        std::max(1, static_cast<int>(std::lround(font.pointSizeF() * TextDpi() / 72.0))));
  }
  QPainter painter(&bitmap);
  painter.setFont(font);
  painter.setPen(settings.WatermarkColor);
  painter.setBackgroundMode(Qt::TransparentMode);
  painter.setClipRect(bitmap.rect());
  // One line, its top-left corner at the position; the painter cuts it at the picture's edges.
  const qreal ascent = QFontMetricsF(painter.font(), &bitmap).ascent();
  QString line = settings.WatermarkText;
  line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
  painter.drawText(QPointF(settings.TextX, settings.TextY + ascent), line);
}

QImage TFrameRenderer::LoadBitmap(const QString& fileName) {
  QImageReader reader(fileName, "bmp");
  // Only BMP content is accepted, whatever the file's name or real content.
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) {
    throw std::runtime_error(
        QStringLiteral("Cannot read the watermark picture \"%1\" as a BMP file: %2")
            .arg(fileName, reader.errorString())
            .toStdString());
  }
  return image.convertToFormat(QImage::Format_BGR888);
}
