/*
 * Display matrices are read here as right-angle turns and mirrors, and libavfilter turns pictures
 * upright. PictureTurnOfMatrix reduces the matrix's upper 2x2 entries to signs and picks one of
 * eight turns. Filters names the filter chain for that turn. TPictureTurner::Open builds a graph
 * from a buffer source through that chain to a buffer sink. Turn reopens the graph whenever the
 * input's size or format changes, then pushes one frame and pulls one.
 */
#include "media/engine/PictureTurner.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The sign of a matrix entry, taking anything below a thousandth of the scale as zero.
int SignOf(int32_t value, int64_t scale) {
  // The threshold is relative: with a scale of 65536, an entry of 60 counts as zero, since 60000
  // is below 65536.
  if (std::llabs(value) * 1000 < scale)
    return 0;
  return value > 0 ? 1 : -1;
}

}  // namespace

// Any Clockwise other than 90, 180 or 270 falls to the default case.
std::string TPictureTurn::Filters() const {
  switch (Clockwise) {
    case 90:
      return Mirrored ? "transpose=clock_flip" : "transpose=clock";
    case 180:
      // A left-right mirror followed by a half turn is a top-bottom flip alone.
      return Mirrored ? "vflip" : "hflip,vflip";
    case 270:
      return Mirrored ? "transpose=cclock_flip" : "transpose=cclock";
    default:
      return Mirrored ? "hflip" : "";
  }
}

// Clockwise 90 and mirrored gives "rotated 90 clockwise and mirrored"; mirrored alone gives
// "mirrored".
std::string TPictureTurn::Text() const {
  if (None())
    return {};
  std::string text;
  if (Clockwise)
    text = "rotated " + std::to_string(Clockwise) + " clockwise";
  if (Mirrored)
    text += text.empty() ? "mirrored" : " and mirrored";
  return text;
}

// The matrix's upper 2x2 part maps a stored pixel's (x, y), y downwards, to where it is shown:
// x' = m[0] x + m[3] y, y' = m[1] x + m[4] y. A mirror is a negative determinant; taking the
// left-right mirror out again (negating the x column) leaves the rotation.
TPictureTurn PictureTurnOfMatrix(const int32_t* matrix) {
  TPictureTurn turn;
  if (!matrix)
    return turn;
  // Taking the largest magnitude as the scale lets a uniformly scaled matrix be classified like a
  // unit one.
  const int64_t scale = std::max(
      {std::llabs(matrix[0]), std::llabs(matrix[1]), std::llabs(matrix[3]), std::llabs(matrix[4])});
  if (scale == 0)
    return turn;
  const int a = SignOf(matrix[0], scale), b = SignOf(matrix[3], scale);
  const int c = SignOf(matrix[1], scale), d = SignOf(matrix[4], scale);
  // Diagonal case: a=d=-1 is a half turn, and a=-1 with d=1 is a mirror with no rotation.
  if (a != 0 && d != 0 && b == 0 && c == 0) {
    turn.Mirrored = a != d;
    turn.Clockwise = d > 0 ? 0 : 180;
  } else if (b != 0 && c != 0 && a == 0 && d == 0) {
    turn.Mirrored = b == c;
    turn.Clockwise = (turn.Mirrored ? -c : c) > 0 ? 90 : 270;
  }
  return turn;
}

TPictureTurn StreamPictureTurn(const AVStream* stream) {
  if (!stream)
    return {};
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // The side data must hold all nine int32 entries before any is read.
  if (!data || size < 9 * sizeof(int32_t))
    return {};
  return PictureTurnOfMatrix(reinterpret_cast<const int32_t*>(data));
}

bool LinkThroughFilters(AVFilterGraph* graph, AVFilterContext* source, AVFilterContext* sink,
                        const std::string& filters) {
  // An empty chain links source to sink directly, without parsing.
  if (filters.empty())
    return ff::avfilter_link(source, 0, sink, 0) >= 0;
  AVFilterInOutPtr outputs(ff::avfilter_inout_alloc());
  AVFilterInOutPtr inputs(ff::avfilter_inout_alloc());
  if (!outputs || !inputs)
    return false;
  // The chain's open ends are labelled "in" (fed by the source) and "out" (feeding the sink).
  outputs->name = ff::av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = ff::av_strdup("out");
  inputs->filter_ctx = sink;
  // Parsing takes the lists and may change them, so ownership is handed over and whatever comes
  // back is freed, whether parsing succeeded or not.
  AVFilterInOut* in = inputs.release();
  AVFilterInOut* out = outputs.release();
  const int parsed = ff::avfilter_graph_parse_ptr(graph, filters.c_str(), &in, &out, nullptr);
  AVFilterInOutPtr keepIn(in), keepOut(out);
  return parsed >= 0;
}

bool TPictureTurner::Open(int width, int height, int format, AVRational sampleAspect) {
  graph_.reset(ff::avfilter_graph_alloc());
  // Everything is cleared first, so a failure leaves no graph, and Turn tries Open again on the
  // next frame.
  source_ = sink_ = nullptr;
  width_ = height_ = 0;
  format_ = AV_PIX_FMT_NONE;
  if (!graph_ || turn_.None() || width <= 0 || height <= 0 || format < 0) {
    graph_.reset();
    return false;
  }
  // Turning is cheap; one thread keeps the filter's work on the caller's thread.
  graph_->nb_threads = 1;
  char args[256];
  // An unknown aspect (den 0) is passed as 0/1. The time base is 1/AV_TIME_BASE.
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=1/%d:pixel_aspect=%d/%d",
                width, height, format, AV_TIME_BASE, sampleAspect.den ? sampleAspect.num : 0,
                sampleAspect.den ? sampleAspect.den : 1);
  const bool made = ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"),
                                                     "src", args, nullptr, graph_.get()) >= 0 &&
                    ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"),
                                                     "out", nullptr, nullptr, graph_.get()) >= 0 &&
                    LinkThroughFilters(graph_.get(), source_, sink_, turn_.Filters()) &&
                    ff::avfilter_graph_config(graph_.get(), nullptr) >= 0;
  if (!made) {
    graph_.reset();
    source_ = sink_ = nullptr;
    return false;
  }
  width_ = width;
  height_ = height;
  format_ = format;
  // The output size is read from the configured sink; a quarter turn swaps width and height.
  outWidth_ = ff::av_buffersink_get_w(sink_);
  outHeight_ = ff::av_buffersink_get_h(sink_);
  outFormat_ = ff::av_buffersink_get_format(sink_);
  return true;
}

AVFramePtr TPictureTurner::Turn(const AVFrame* frame) {
  // Reopening on any size or format change also rebuilds the graph after a failed Open.
  if (!graph_ || frame->width != width_ || frame->height != height_ || frame->format != format_)
    if (!Open(frame->width, frame->height, frame->format, frame->sample_aspect_ratio))
      return nullptr;
  // KEEP_REF makes the source take its own reference, leaving the caller's frame intact.
  if (ff::av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(frame),
                                       AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    return nullptr;
  AVFramePtr turned(ff::av_frame_alloc());
  // One frame is pulled per frame pushed; a failed pull gives null.
  if (!turned || ff::av_buffersink_get_frame(sink_, turned.get()) < 0)
    return nullptr;
  // The input's pts is set on the output, whatever timing the graph gave it.
  turned->pts = frame->pts;
  return turned;
}
