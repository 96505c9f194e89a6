#pragma once

#include "media/player/StreamDecoder.h"

// The subtitle side of an open file: the decode thread, which decodes bitmap subtitles, converts
// their palettes to YUV with alpha and queues them in the state's subpicture queue. Text
// subtitles are decoded and dropped (the display only blends bitmaps).
class TSubtitleDecoder : public TStreamDecoder {
 public:
  using TStreamDecoder::TStreamDecoder;
  ~TSubtitleDecoder() override { Close(); }

 private:
  void Run() override;
  void WakeDecodeThread() override;
};
