#pragma once

#include <vector>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// Deinterlaces the pictures of one video stream with libavfilter's "yadif": one picture out per
// picture in, every picture deinterlaced whatever its flags say. yadif looks one picture ahead,
// so a picture comes out when the next one goes in, and Flush gives out the last one at the end
// of the stream. A change of picture size or format ends the current filter (its pictures come
// out first) and starts a new one.
//
// Threads: owned by one input stream and used on the task's thread only.
class TDeinterlacer {
 public:
  // Pushes one decoded picture whose pts is in `timeBase` and appends the pictures now ready,
  // stamped in `timeBase`, to `out`. False when the filter could not be made or refused the
  // picture; the picture was then not taken.
  bool Push(const AVFrame* frame, AVRational timeBase, std::vector<AVFramePtr>& out);
  // Ends the stream: appends the pictures held back. The next Push starts a new filter.
  void Flush(std::vector<AVFramePtr>& out);

 private:
  bool Open(const AVFrame* frame, AVRational timeBase);
  void Drain(std::vector<AVFramePtr>& out);

  AVFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int width_ = 0;
  int height_ = 0;
  int format_ = AV_PIX_FMT_NONE;
  AVRational timeBase_{1, 25};
};
