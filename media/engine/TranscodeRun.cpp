#include "media/engine/TranscodeRun.h"

#include <mutex>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/PictureConverter.h"

TTranscodeRun::TTranscodeRun() = default;

TTranscodeRun::~TTranscodeRun() {
  // The encoders go with the paths that feed them, the picture path first: it holds the encoder.
  std::lock_guard<std::mutex> lock(CodecLock());
  for (auto& ost : OutputStreams) {
    ost->Video.reset();
    ost->Audio.reset();
    ost->Encoder.reset();
  }
  for (auto& ist : InputStreams)
    ist->Decoder.reset();
}
