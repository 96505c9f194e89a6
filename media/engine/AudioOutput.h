#pragma once

#include <cstdint>
#include <functional>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// The audio half of one encoded output stream: converts decoded samples to the encoder's
// channel layout, rate and sample format with libswresample, keeps the stream in step with the
// input's time ("async": silence at a late start, discarding early samples, or gentle drift
// compensation by the resampler), queues the samples and cuts them into encoder frames (PCM
// encoders take every block whole), encodes and hands each packet on. Owned by the output stream
// record; used only on the task's thread.
class TAudioOutput {
 public:
  // Receives each encoded packet, stamped in the encoder's time base; the callee consumes it.
  using TPacketSink = std::function<void(AVPacket*)>;

  // `encoder` is open and outlives the object.
  TAudioOutput(AVCodecContext* encoder, int audioSync, float driftThreshold, int verbose,
               TPacketSink sink);

  // One decoded block. inputPts is the input stream's time of the block (µs), startTime the
  // output's start ("ss", µs); isStart says the input stream has not been re-synchronised yet and
  // is cleared once it is. Raises FFmpegException: "Can not resample %d channels @ %d Hz to %d
  // channels @ %d Hz", "Audio encoding failed".
  void Push(const AVFrame* frame, int64_t inputPts, int64_t startTime, bool& isStart);

  // Encodes what is still queued (a short last frame when the encoder takes one, otherwise padded
  // with silence) and drains the encoder.
  void Flush();

  // Samples written so far (the encoder's time in 1/sample-rate units).
  int64_t SyncOpts() const { return syncOpts_; }
  // At most this many frames are encoded ("aframes"); later samples are dropped.
  void SetMaxFrames(int frames) { maxFrames_ = frames; }
  // Frames handed to the encoder.
  int FramesEncoded() const { return framesEncoded_; }
  // Encoded bytes handed on.
  int64_t EncodedBytes() const { return encodedBytes_; }
  // Whether a resampler was needed (channels, rate or format differ, or drift compensation).
  bool Resampling() const { return swr_ != nullptr; }

  ~TAudioOutput() { ff::av_channel_layout_uninit(&inLayout_); }
  TAudioOutput(const TAudioOutput&) = delete;
  TAudioOutput& operator=(const TAudioOutput&) = delete;

  // Scales 16-bit, 32-bit and float samples by volume / 256 in place (256 leaves them).
  static void ApplyVolume(AVFrame* frame, int volume);

 private:
  void OpenResampler(const AVFrame* frame);
  void EncodeQueued(int samples);
  void Encode(AVFrame* frame);
  int Queued() const;

  AVCodecContext* encoder_;
  int audioSync_;
  float driftThreshold_;
  int verbose_;
  TPacketSink sink_;
  SwrContextPtr swr_;
  bool resamplerChecked_ = false;
  // The input the resampler was chosen for; another one (the next part of a join) chooses anew.
  int inRate_ = 0;
  int inFormat_ = AV_SAMPLE_FMT_NONE;
  AVChannelLayout inLayout_{};
  AVAudioFifoPtr fifo_;
  AVFramePtr converted_;
  AVPacketPtr packet_;
  int64_t syncOpts_ = 0;
  int64_t nextPts_ = 0;  // the first sample time the next frame may take
  int64_t encodedBytes_ = 0;
  int framesEncoded_ = 0;
  int maxFrames_ = INT32_MAX;
};
