#pragma once

#include <atomic>

#include "media/engine/PictureTurner.h"
#include "media/player/PtsCorrection.h"
#include "media/player/StreamDecoder.h"

// The video side of an open file: the decode thread, which decodes packets, skips pictures when
// the display falls behind, converts the rest to planar YUV 4:2:0 through a two-node filter graph
// ("src" buffer -> "out" buffersink), times them against the audio clock and queues them as
// overlays in the state's picture queue.
class TVideoDecoder : public TStreamDecoder {
 public:
  using TStreamDecoder::TStreamDecoder;
  ~TVideoDecoder() override { Close(); }

  // Any thread.
  // The decoded pictures' size (from the stream until the first picture).
  int Width() const { return width_.load(); }
  int Height() const { return height_.load(); }
  // The filter graph's output size; 0 before the first picture.
  int OutputWidth() const { return outputWidth_.load(); }
  int OutputHeight() const { return outputHeight_.load(); }
  // Where the decoder's clock stands: the PTS (seconds) expected for the next picture.
  double Clock() const { return clock_.load(); }
  // True once the decoder has given out every picture after the end-of-file packet; false again
  // after a flush.
  bool Drained() const { return drained_.load(); }

 private:
  void Run() override;
  void StreamOpened(const AVStream& stream) override;
  void WakeDecodeThread() override;
  void ReleaseState() override;
  // Decodes until a picture is in `frame`: 1 with a picture, -1 when the queue is aborted.
  int GetPicture(AVFrame* frame);
  void Flush();
  bool ConfigureFilters(const AVFrame& frame);
  // Filters a decoded picture and queues what comes out; false when aborted.
  bool FilterAndQueue(AVFramePtr& decoded);
  // Times and queues one filtered picture; false when aborted.
  bool OutputPicture(AVFramePtr& picture, int repeatPict);
  bool QueuePicture(AVFramePtr& picture, double pts, int64_t pos);
  // Picture-queue lock held.
  double TargetClock(double pts);

  // Decode thread only (set when the stream opens, before the thread starts).
  TPictureTurn turn_;
  TPtsCorrection correction_;
  bool decoderHasOutput_ = false;  // a packet was sent; frames may come out
  bool draining_ = false;          // the end-of-file packet was sent
  double skipCounter_ = 0;
  AVFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;
  AVFilterContext* sink_ = nullptr;
  int graphWidth_ = 0;
  int graphHeight_ = 0;
  int graphFormat_ = -1;
  AVRational graphAspect_{0, 1};

  // Picture-queue lock held (decode thread, flush and pause toggle).
  double lastFramePts_ = 0;
  bool lastFramePtsKnown_ = false;
  double lastFrameDelay_ = 0;

  std::atomic<int> width_{0};
  std::atomic<int> height_{0};
  std::atomic<int> outputWidth_{0};
  std::atomic<int> outputHeight_{0};
  std::atomic<double> clock_{0};
  std::atomic<bool> drained_{false};
};
