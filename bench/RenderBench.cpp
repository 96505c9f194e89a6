// Times the frame rendering that runs for every picture of a conversion with effects: the
// adjustments, the exposure curve, a text and a picture blended on, on 1080p and 480p frames.
//   tavrin-bench-render [FRAMES]
// Prints milliseconds per frame for each step and for the whole rendering.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <utility>

#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include "editing/FrameRenderer.h"
#include "editing/LvFilesRecord.h"

namespace {

QImage TestPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_BGR888);
  for (int y = 0; y < height; ++y) {
    uchar* row = picture.scanLine(y);
    for (int x = 0; x < width * 3; ++x)
      row[x] = static_cast<uchar>((x + 3 * y) & 0xFF);
  }
  return picture;
}

double MillisecondsPerFrame(int frames, const QImage& source,
                            const std::function<void(QImage&)>& step) {
  QImage picture = source;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i)
    step(picture);
  const std::chrono::duration<double, std::milli> elapsed =
      std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Text needs fonts; no window is shown.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  QTemporaryDir dir;
  const QString logo = dir.filePath("logo.bmp");
  TestPicture(200, 80).save(logo, "BMP");

  TlvFilesRecord record;
  record.Brightness = 300;
  record.Contrast = 20;
  record.Saturation = 180;
  record.Exposure = 64;
  record.WatermarkText = "Tavrin Video Converter";
  record.WatermarkFont.setPointSize(24);
  record.TextX = record.TextY = 40;
  record.ImageFile = logo;
  record.ImageX = record.ImageY = 100;

  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{720, 480}}) {
    const QImage picture = TestPicture(width, height);
    std::printf("%dx%d, %d frames (ms per frame)\n", width, height, frames);
    std::printf("  AdjustPicture  %8.3f\n", MillisecondsPerFrame(frames, picture, [](QImage& p) {
                  TFrameRenderer::AdjustPicture(p, 300, 20, 180);
                }));
    std::printf("  ExposePicture  %8.3f\n", MillisecondsPerFrame(frames, picture, [](QImage& p) {
                  TFrameRenderer::ExposePicture(p, 64);
                }));
    std::printf("  RenderFrame    %8.3f\n", MillisecondsPerFrame(frames, picture, [&](QImage& p) {
                  TFrameRenderer::RenderFrame(p, record);
                }));
  }
  return 0;
}
