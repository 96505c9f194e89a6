#pragma once

#include <cstdint>
#include <string>

#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegPtr.h"

// How a stored picture is turned to be seen upright: first mirrored left to right when
// Mirrored, then rotated clockwise by Clockwise degrees (0, 90, 180 or 270). Phones store a
// portrait video as a landscape picture plus a display matrix saying so.
struct TPictureTurn {
  int Clockwise = 0;
  bool Mirrored = false;

  bool None() const { return Clockwise == 0 && !Mirrored; }
  // A quarter turn swaps the picture's width and height.
  bool SwapsSides() const { return Clockwise == 90 || Clockwise == 270; }
  // The libavfilter chain that does the turn ('' for none).
  std::string Filters() const;
  // "rotated 90 clockwise", with " and mirrored" ('' for none).
  std::string Text() const;
  bool operator==(const TPictureTurn&) const = default;
};

// The turn a display matrix (nine 16.16 / 2.30 fixed-point numbers, as the libraries store it)
// asks for. Only right angles are turned; a matrix that is null, scales only, or turns by any
// other angle gives none. Pure; any thread.
TPictureTurn PictureTurnOfMatrix(const int32_t* matrix);
// The turn of a stream's display matrix (none without one).
TPictureTurn StreamPictureTurn(const AVStream* stream);
// Links a graph's source to its sink through a filter chain ('' links them directly). False
// when the chain does not parse or a link fails.
bool LinkThroughFilters(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink,
                        const std::string& filters);
// A video stream that holds one attached picture (the cover art of a song), not moving pictures.
inline bool IsAttachedPicture(const AVStream* stream) {
  return stream && (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

// Turns the decoded pictures of one video stream upright with libavfilter ("transpose",
// "hflip", "vflip"). A picture whose size or format differs from the last one starts a new
// filter. The turned picture keeps the pts and the properties of the decoded one; its format may
// differ from the input's when the filter cannot turn that format as it is (4:2:2 chroma).
//
// Threads: owned by one stream and used on its decoding thread only.
class TPictureTurner {
 public:
  explicit TPictureTurner(TPictureTurn turn) : turn_(turn) {}

  // Sets the filter up for pictures of this size, format and sample aspect, so that OutWidth,
  // OutHeight and OutFormat tell what Turn will give. False when the filter could not be made.
  bool Open(int width, int height, int format, AVRational sampleAspect);
  // The upright picture; null when the filter could not be made or refused the picture.
  AVFramePtr Turn(const AVFrame* frame);

  const TPictureTurn& Turning() const { return turn_; }
  int OutWidth() const { return outWidth_; }
  int OutHeight() const { return outHeight_; }
  int OutFormat() const { return outFormat_; }

 private:
  TPictureTurn turn_;
  AVFilterGraphPtr graph_;
  AVFilterContext* source_ = nullptr;  // owned by graph_
  AVFilterContext* sink_ = nullptr;    // owned by graph_
  int width_ = 0;
  int height_ = 0;
  int format_ = AV_PIX_FMT_NONE;
  int outWidth_ = 0;
  int outHeight_ = 0;
  int outFormat_ = AV_PIX_FMT_NONE;
};
