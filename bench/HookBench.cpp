// tavrin-bench-hook INPUT OUTPUT effects|convert|plain [NAME=VALUE...]: one conversion through the
// encoder component, as `tavrin-convert transcode` runs it, with the output's NAME=VALUE option
// lines. With "effects" every picture goes through the frame hook and the application's
// rendering with every effect on (brightness, contrast, saturation, exposure, a text and a
// picture), as a file-list row with those edits would; "convert" hands every picture to the hook
// as a bitmap and back with nothing drawn (what the hook costs before any effect); "plain" is the
// same conversion without the hook.
// Timed from outside by bench/render_bench.sh.

#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "editing/FrameRenderer.h"
#include "editing/LvFilesRecord.h"
#include "media/engine/FFEncoder.h"
#include "tools/EncoderRun.h"

namespace {

TlvFilesRecord EveryEffect(const QString& logo) {
  TlvFilesRecord record;
  record.Brightness = 300;
  record.Contrast = 20;
  record.Saturation = 180;
  record.Exposure = 64;
  record.WatermarkText = QStringLiteral("Tavrin Video Converter");
  record.WatermarkFont = QFont(QStringLiteral("DejaVu Sans"));
  record.WatermarkFont.setPointSize(24);
  record.WatermarkColor = Qt::yellow;
  record.TextX = record.TextY = 40;
  record.ImageFile = logo;
  record.ImageX = record.ImageY = 100;
  record.ImageStyle = 1;
  record.ImageAlpha = 128;
  return record;
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::string mode = argc >= 4 ? argv[3] : "";
  if (mode != "effects" && mode != "convert" && mode != "plain") {
    std::fprintf(stderr,
                 "usage: tavrin-bench-hook INPUT OUTPUT effects|convert|plain [NAME=VALUE...]\n");
    return 2;
  }
  std::vector<std::string> lines(argv + 4, argv + argc);

  QTemporaryDir dir;
  const QString logo = dir.filePath(QStringLiteral("logo.bmp"));
  QImage picture(200, 80, QImage::Format_BGR888);
  picture.fill(QColor(30, 160, 220));
  if (!picture.save(logo, "BMP")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(logo));
    return 1;
  }
  const TlvFilesRecord record = mode == "effects" ? EveryEffect(logo) : TlvFilesRecord{};

  TFFEncoder encoder;
  if (!LoadEncoderLibraries(encoder, QString())) {
    std::cerr << encoder.LastErrMsg() << "\n";
    return 1;
  }
  try {
    if (encoder.AddTask(QString::fromLocal8Bit(argv[1])) < 0) {
      std::cerr << encoder.LastErrMsg() << "\n";
      return 1;
    }
    TOutputOptions options = OutputOptionsFor(JoinOptionLines(lines));
    options.CustomHook = mode != "plain";
    if (!encoder.SetOutputFile(0, QString::fromLocal8Bit(argv[2]), &options)) {
      std::cerr << encoder.LastErrMsg() << "\n";
      return 1;
    }
    encoder.OnCustomHook = [&record](TFFBaseComponent*, PHookInfo info) {
      if (info->Bitmap)
        TFrameRenderer::RenderFrame(*info->Bitmap, record);
    };
    TTerminateInfo ended;
    RunEncoderTasks(encoder, 1, [&ended](const TTerminateInfo& info) { ended = info; });
    if (ended.Exception || !ended.Finished) {
      std::cerr << "not finished: " << ended.ExceptionMsg << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
