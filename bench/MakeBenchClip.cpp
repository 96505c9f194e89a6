// tavrin-bench-clip OUTPUT [WIDTHxHEIGHT [SECONDS]]: writes a benchmark source clip, testsrc at
// 25 fps through libx264 (4 Mbit/s) with a 440 Hz sine through aac, in MP4, made with the codec
// libraries. Default: 10 seconds of 1280x720.

#include <cstdio>
#include <exception>

#include <QString>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "tests/support/ClipEncoder.h"

int main(int argc, char* argv[]) {
  int width = 1280, height = 720;
  double seconds = 10.0;
  if (argc < 2 || argc > 4 || (argc > 2 && std::sscanf(argv[2], "%dx%d", &width, &height) != 2) ||
      (argc > 3 && std::sscanf(argv[3], "%lf", &seconds) != 1) || width <= 0 || height <= 0 ||
      seconds <= 0) {
    std::fprintf(stderr, "usage: tavrin-bench-clip OUTPUT [WIDTHxHEIGHT [SECONDS]]\n");
    return 2;
  }
  FFLogger().SetTriggerEventInMainThread(false);
  FFLogger().SetLogLevel(llError);
  const TLibrarySet libraries{libAVCodec, libAVDevice, libAVFilter, libAVFormat,
                              libAVUtil,  libSWScale,  libC,        libSWResample};
  if (!FFLoader().LoadLibs(libraries)) {
    std::fprintf(stderr, "cannot load the codec libraries: %s\n", FFLoader().LastErrMsg().c_str());
    return 1;
  }
  TClipFormat format;
  format.Container = "mp4";
  format.Video = {"libx264", width, height, {25, 1}, AV_PIX_FMT_YUV420P, 4'000'000};
  format.Audio = {"aac", 44100, "stereo", 128'000};
  format.Duration = seconds;
  try {
    TClipEncoder(format, QString::fromLocal8Bit(argv[1])).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
