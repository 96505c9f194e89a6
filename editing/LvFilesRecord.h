#pragma once

#include <cstdint>

#include <QColor>
#include <QFont>
#include <QString>

// The job record behind one file-list row: what the row converts, and what the editing windows
// decided for it (trim, crop, zoom, watermark, picture effects). Owned by its row; a plain record
// read by the profile builder, the conversion driver and the frame rendering.
struct TlvFilesRecord {
  int32_t BatchIndex = 0;  // position among the files picked together
  QString SourceFile;
  QString OutputFile;  // computed when added; the driver computes it anew at each run
  int32_t DurationSeconds = 0;
  int64_t TrimStart = 0;                      // microseconds
  int64_t TrimLength = 0;                     // microseconds; 0 = untrimmed
  QString ZoomMode = QStringLiteral("lbox");  // "full", "lbox", "pan" or "center"

  // Crop margins in source pixels, and the same margins in the crop window's preview pixels.
  int32_t CropTop = 0;
  int32_t CropLeft = 0;
  int32_t CropBottom = 0;
  int32_t CropRight = 0;
  int32_t CropUpView = 0;
  int32_t CropLeftView = 0;
  int32_t CropDownView = 0;
  int32_t CropRightView = 0;

  QString WatermarkText;
  QFont WatermarkFont = DefaultWatermarkFont();
  QColor WatermarkColor = Qt::black;  // the font's colour
  int32_t TextX = 0;
  int32_t TextY = 0;
  int32_t TextHorizPercent = 0;
  int32_t TextVertPercent = 0;

  QString ImageFile;  // BMP picture drawn on every frame
  int32_t ImageX = 0;
  int32_t ImageY = 0;
  int32_t ImageHorizPercent = 0;
  int32_t ImageVertPercent = 0;
  int32_t ImageAlpha = 168;  // 0..255
  int32_t ImageStyle = 1;    // 1 = blend by ImageAlpha, 2 = multiply

  int32_t Brightness = 255;   // 0..512, neutral 255
  int32_t Contrast = 0;       // -100..100, neutral 0
  int32_t Saturation = 255;   // 0..512, neutral 255
  int32_t Exposure = 0;       // -255..512, neutral 0
  bool ProcessText = false;   // effects applied after the text is drawn
  bool ProcessImage = false;  // effects applied after the picture is drawn

  // "MS Sans Serif", 8 points.
  static QFont DefaultWatermarkFont();
  // Whether any crop margin is set.
  bool HasCrop() const { return CropTop > 0 || CropLeft > 0 || CropBottom > 0 || CropRight > 0; }
};
