#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// What the pictures of one encoded video stream go through between the decoder and the
// encoder: cropping and scaling (with the scaler), or, when the task has a "vf" text, a filter
// graph "buffer" -> "crop" -> "scale" -> the user's filters -> "buffersink" whose sink only
// accepts the encoder's pixel format. Owned by the output stream record; used only on the
// task's thread.
struct TPictureSetup {
  int InWidth = 0;
  int InHeight = 0;
  AVPixelFormat InFormat = AV_PIX_FMT_NONE;
  AVRational InTimeBase{1, 25};
  AVRational InSampleAspect{0, 1};
  int CropTop = 0;
  int CropBottom = 0;
  int CropLeft = 0;
  int CropRight = 0;
  int OutWidth = 0;
  int OutHeight = 0;
  AVPixelFormat OutFormat = AV_PIX_FMT_NONE;
  int SwsFlags = SWS_BICUBIC;
  int Threads = 0;          // the scaler's slice threads; 0 = one per core
  std::string StreamLabel;  // "#file.stream" of the source, for the size-change message
};

class TPicturePipeline {
 public:
  // Prepares the path. With useFilters the graph is configured and the encoder's size becomes
  // the graph's output size (OutWidth/OutHeight). Raises FFmpegException: "Cannot get resampling
  // context", "Error opening filters: ..." / "Error opening filters!".
  void Open(const TPictureSetup& setup, bool useFilters, const std::string& filters);

  int OutWidth() const { return setup_.OutWidth; }
  int OutHeight() const { return setup_.OutHeight; }
  bool UsesFilters() const { return graph_ != nullptr; }
  bool Cropping() const { return cropping_; }
  bool Resampling() const { return resampling_; }
  // The sample aspect of the last filtered picture ({0,1} when the graph gave none).
  AVRational FilterSampleAspect() const { return filterAspect_; }

  // Runs one decoded picture through the path and appends the pictures to encode to `out` (none,
  // one, or with filters possibly several). A picture whose size or format differs from what the
  // path was set up for logs "Input Stream %s frame size changed to %dx%d, %s" and rebuilds the
  // scaler with proportionally moved crop bands; without scaling the stream cannot follow and
  // FFmpegException is raised.
  void Push(const AVFrame* frame, std::vector<AVFramePtr>& out);

  // Releases the scaler and the graph.
  void Close();

 private:
  void OpenScaler();
  void OpenGraph(const std::string& filters);
  void FollowSizeChange(const AVFrame* frame);
  AVFramePtr Crop(const AVFrame* frame) const;

  TPictureSetup setup_;
  bool cropping_ = false;
  bool resampling_ = false;
  SwsContextPtr scaler_;
  AVFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  AVRational filterAspect_{0, 1};
};

// The frame-rate rule of video output for one picture: how many times it is written and where
// the writer's frame counter goes. pictureFrames is where the picture belongs (its time from the
// start in encoder time-base units), syncOpts how many frames were written so far. videoSync 0
// passes pictures through and follows their time; a positive mode 1 (or automatic on a muxer
// without variable frame rates) keeps a constant rate by duplicating and dropping; mode 2 (or
// automatic on a muxer with variable rates) only drops pictures that come too early and jumps
// ahead over gaps.
struct TVideoSyncDecision {
  int Copies = 1;        // 0 = the picture is dropped; n > 1 = n - 1 duplicates
  int64_t SyncOpts = 0;  // the frame counter to write the first copy at
};
TVideoSyncDecision DecideVideoSync(double pictureFrames, int64_t syncOpts, int videoSync,
                                   bool muxerVariableFps);
