#pragma once

#include <atomic>
#include <thread>

#include "media/engine/FFmpegPtr.h"
#include "media/player/PacketQueue.h"

class TPlaybackState;

// The subtitle side of an open file: the decode thread, which decodes bitmap subtitles, converts
// their palettes to YUV with alpha and queues them in the state's subpicture queue. Text
// subtitles are decoded and dropped (the display only blends bitmaps).
class TSubtitleDecoder {
 public:
  explicit TSubtitleDecoder(TPlaybackState& state);
  ~TSubtitleDecoder();
  TSubtitleDecoder(const TSubtitleDecoder&) = delete;
  TSubtitleDecoder& operator=(const TSubtitleDecoder&) = delete;

  // Read thread: opens the decoder of stream `index` and starts the decode thread; false after
  // logging "avcodec_open() failed.".
  bool Open(int index);
  // Read thread: stops and joins the decode thread, closes the decoder.
  void Close();

  bool IsOpen() const { return streamIndex_.load() >= 0; }
  int StreamIndex() const { return streamIndex_.load(); }
  TPacketQueue& Queue() { return queue_; }

 private:
  void Run();

  TPlaybackState& state_;
  TPacketQueue queue_;
  std::atomic<int> streamIndex_{-1};
  AVStream* stream_ = nullptr;
  AVCodecContextPtr codec_;
  std::thread thread_;
};
