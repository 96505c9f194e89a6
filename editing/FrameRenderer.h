#pragma once

#include <QImage>

#include "editing/LvFilesRecord.h"

// Draws a row's watermark (text and BMP picture) and picture effects (brightness, contrast,
// saturation, exposure) onto one decoded picture. Runs for every picture of a conversion, so the
// pixel work goes through lookup tables, in horizontal bands on all cores; the result is the
// same byte for byte as one pass over the picture.
//
// Every bitmap is QImage::Format_BGR888 (rows padded to 4 bytes); it is changed in place.
class TFrameRenderer {
 public:
  // Applies the record's text, picture and effects in the order its ProcessText/ProcessImage flags
  // choose. Throws std::runtime_error when the watermark picture cannot be read as a BMP file,
  // before anything is drawn. Any thread; the record must not change during the call.
  // A bitmap of another format raises std::invalid_argument in every routine; a null one is left
  // alone.
  static void RenderFrame(QImage& bitmap, const TlvFilesRecord& settings);

  // Brightness and saturation 0..512 (256 keeps the picture), contrast -100..100 (0 keeps it);
  // values past the limits act as the limits.
  static void AdjustPicture(QImage& bitmap, int brightness, int contrast, int saturation);
  // Exposure -255..512 (0 keeps the picture); values past the limits act as the limits.
  static void ExposePicture(QImage& bitmap, int exposure);
  // Lays image (any format) with its top-left corner at (x, y), cut at all four edges of the
  // bitmap. Style 1 blends by alpha (0..255, clamped); any other style multiplies.
  static void BlendImage(QImage& bitmap, const QImage& image, int x, int style, int alpha, int y);
  // Draws the record's watermark text at (TextX, TextY) in its font and colour, no background.
  // Needs a QGuiApplication (fonts); throws std::runtime_error without one.
  static void DrawText(QImage& bitmap, const TlvFilesRecord& settings);
  // Reads a BMP file as a Format_BGR888 image; throws std::runtime_error when it cannot.
  static QImage LoadBitmap(const QString& fileName);
};
