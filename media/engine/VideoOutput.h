#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/PicturePipeline.h"

// How a task's video outputs are told to behave; from the option state.
struct TVideoOutputSettings {
  int VideoSync = -1;             // "vsync"
  bool MuxerVariableFps = false;  // the muxer accepts variable frame rates
  int MaxFrames = INT32_MAX;      // "vframes"
  int TopFieldFirst = -1;         // "top"; -1 follows the input picture
  bool SameQuality = false;       // "sameq": encode at the decoded picture's quality
  int Verbose = 1;
};

// Counters a task keeps over all its video outputs (the report shows them).
struct TVideoCounters {
  int FramesDup = 0;
  int FramesDrop = 0;
  int64_t VideoSize = 0;  // encoded bytes
  bool ReportAfterDupDrop = false;
};

// The video half of one encoded output stream: the frame-rate rule (duplicates and drops), the
// picture path to the encoder's size and format, the encoder with its two-pass log, and the
// statistics of each coded picture. Owned by the output stream record; used only on the task's
// thread.
class TVideoOutput {
 public:
  // Receives each encoded packet, stamped in the encoder's time base; the callee consumes it.
  using TPacketSink = std::function<void(AVPacket*)>;
  // Called after each packet was handed on, with its coded size (for "vstats").
  using TCodedSink = std::function<void(const TVideoOutput& output, int codedSize)>;
  // Called with each picture whose encoding gave a packet (the picture as it went to the
  // encoder: its size and format, pts in the encoder's time base).
  using TPreviewSink = std::function<void(const AVFrame* picture)>;

  // `encoder` outlives the object and is opened after Open's pipeline decided its size.
  // `counters` and `stop` (the task's stop request, checked between duplicates) outlive it too.
  TVideoOutput(AVCodecContext* encoder, const TVideoOutputSettings& settings,
               TVideoCounters& counters, const std::atomic<bool>& stop);

  // Sets up the picture path (see TPicturePipeline::Open); the encoder takes its output size.
  void Open(const TPictureSetup& setup, bool useFilters, const std::string& filters);
  // Sets the picture path up again for another source once the encoder is open: its pictures
  // are brought to the encoder's size. Raises FFmpegException as Open does, and when a filter
  // text gives another size.
  void ChangeSource(TPictureSetup setup, bool useFilters, const std::string& filters);
  // Two-pass encoding: pass 1 appends the statistics to `logName`; pass 2 reads the whole log
  // into the encoder (before it is opened). Raise "Cannot write log file %s for pass-1
  // encoding" / "Cannot read file: Error reading log file "%s" for pass-2 encoding".
  void OpenPassLog(const std::string& logName, int pass);

  void SetSinks(TPacketSink packets, TCodedSink coded) {
    packetSink_ = std::move(packets);
    codedSink_ = std::move(coded);
  }
  void SetPreviewSink(TPreviewSink sink) { previewSink_ = std::move(sink); }

  // One decoded picture whose input time is inputPts (µs), for an output starting at
  // startTime (µs); inputQuality is the decoded picture's quality. Raises FFmpegException:
  // "Video encoding failed" and the picture path's texts.
  void Push(const AVFrame* decoded, int64_t inputPts, int64_t startTime, float inputQuality);
  // Drains the encoder.
  void Flush() { Encode(nullptr); }

  const AVCodecContext* Encoder() const { return encoder_; }
  int64_t SyncOpts() const { return syncOpts_; }
  int FrameNumber() const { return frameNumber_; }
  float LastQuality() const { return lastQuality_; }
  int LastPictType() const { return lastPictType_; }
  double LastError(int plane) const { return lastError_[plane]; }

 private:
  void Out(const AVFrame* picture, const AVFrame* decoded, int64_t inputPts, int64_t startTime,
           float inputQuality);
  // Returns the number of packets the encoder gave.
  int Encode(AVFrame* frame);
  void ReadStatistics(const AVPacket* packet);

  AVCodecContext* encoder_;
  TVideoOutputSettings settings_;
  TVideoCounters& counters_;
  const std::atomic<bool>& stop_;
  TPicturePipeline pictures_;
  TPacketSink packetSink_;
  TCodedSink codedSink_;
  TPreviewSink previewSink_;
  AVPacketPtr packet_;
  int64_t syncOpts_ = 0;  // frames written, in encoder time-base units
  int frameNumber_ = 0;
  float lastQuality_ = 0;
  int lastPictType_ = 0;
  double lastError_[3] = {0, 0, 0};
  std::unique_ptr<FILE, int (*)(FILE*)> passLog_{nullptr, &std::fclose};
  std::string passStats_;  // the second pass's statistics; the encoder reads them in place
};
