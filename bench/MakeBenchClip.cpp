// tavrin-bench-clip OUTPUT: writes the benchmark's source clip, 10 seconds of 1280x720 testsrc at
// 25 fps through libx264 with a 440 Hz sine through aac, in MP4, made with the codec libraries.

#include <cstdio>
#include <exception>

#include <QString>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "tests/support/ClipEncoder.h"

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin-bench-clip OUTPUT\n");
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
  format.Video = {"libx264", 1280, 720, {25, 1}, AV_PIX_FMT_YUV420P, 4'000'000};
  format.Audio = {"aac", 44100, "stereo", 128'000};
  format.Duration = 10.0;
  try {
    TClipEncoder(format, QString::fromLocal8Bit(argv[1])).Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
