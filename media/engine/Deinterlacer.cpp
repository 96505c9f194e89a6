/*
 * Deinterlaces through a buffer → yadif → buffersink graph that is built lazily from the first
 * picture and keyed by width, height, pixel format and time base. Push feeds pictures in, and
 * Drain collects whatever the sink has ready, rescaling stamps from the sink's time base back to
 * the caller's. When any key changes, the old graph is flushed first, so its held-back picture
 * comes out before the new graph's. Flush sends the end of the stream and drops the graph, so the
 * next Push opens a fresh one.
 */
#include "media/engine/Deinterlacer.h"

#include <cstdio>

bool TDeinterlacer::Open(const AVFrame* frame, AVRational timeBase) {
  graph_.reset(ff::avfilter_graph_alloc());
  // The filter contexts belong to the previous graph, which is now freed.
  source_ = sink_ = nullptr;
  if (!graph_)
    return false;
  // On this thread alone: libavfilter's slice threads hand their lines over through atomics of
  // the uninstrumented library, which ThreadSanitizer cannot follow, and a picture costs far
  // less here than in the encoder.
  graph_->nb_threads = 1;
  char args[256];
  // A zero denominator means the aspect is unknown, and it is passed as 0/1. For example, a
  // 720x576 picture with time base 1/25 gives
  // "video_size=720x576:…:time_base=1/25:pixel_aspect=0/1".
  const AVRational aspect =
      frame->sample_aspect_ratio.den ? frame->sample_aspect_ratio : AVRational{0, 1};
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                frame->width, frame->height, frame->format, timeBase.num, timeBase.den, aspect.num,
                aspect.den ? aspect.den : 1);
  AVFilterContext* yadif = nullptr;
  // mode 0 sends one picture per picture, deint 0 deinterlaces all of them.
  if (ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"), "src", args,
                                       nullptr, graph_.get()) < 0 ||
      ff::avfilter_graph_create_filter(&yadif, ff::avfilter_get_by_name("yadif"), "yadif",
                                       "mode=send_frame:parity=auto:deint=all", nullptr,
                                       graph_.get()) < 0 ||
      ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, graph_.get()) < 0 ||
      ff::avfilter_link(source_, 0, yadif, 0) < 0 || ff::avfilter_link(yadif, 0, sink_, 0) < 0 ||
      ff::avfilter_graph_config(graph_.get(), nullptr) < 0) {
    // On any failure the partly built graph is freed with its filters, as if it had never been
    // opened, so the next Push tries again.
    graph_.reset();
    source_ = sink_ = nullptr;
    return false;
  }
  // These are the keys Push compares to decide whether the graph still fits the picture.
  width_ = frame->width;
  height_ = frame->height;
  format_ = frame->format;
  timeBase_ = timeBase;
  return true;
}

void TDeinterlacer::Drain(std::vector<AVFramePtr>& out) {
  // The sink's time base can differ from the source's after configuration, so stamps are brought
  // back to timeBase_.
  const AVRational sinkBase = ff::av_buffersink_get_time_base(sink_);
  for (;;) {
    AVFramePtr picture(ff::av_frame_alloc());
    // A negative result means nothing more is ready now, or the stream has ended after a flush; a
    // failed allocation also ends the loop.
    if (!picture || ff::av_buffersink_get_frame(sink_, picture.get()) < 0)
      return;
    if (picture->pts != AV_NOPTS_VALUE)
      picture->pts = ff::av_rescale_q(picture->pts, sinkBase, timeBase_);
    out.push_back(std::move(picture));
  }
}

bool TDeinterlacer::Push(const AVFrame* frame, AVRational timeBase, std::vector<AVFramePtr>& out) {
  // The change is checked before opening, so the old graph's pictures reach `out` ahead of the new
  // ones.
  if (graph_ && (frame->width != width_ || frame->height != height_ || frame->format != format_ ||
                 av_cmp_q(timeBase, timeBase_) != 0))
    Flush(out);
  if (!graph_ && !Open(frame, timeBase))
    return false;
  // KEEP_REF makes the source take its own reference, leaving the caller's frame intact.
  if (ff::av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(frame),
                                       AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
    return false;
  Drain(out);
  return true;
}

void TDeinterlacer::Flush(std::vector<AVFramePtr>& out) {
  if (!graph_)
    return;
  // A null frame marks the end of the stream, so yadif releases the picture it looked ahead for.
  if (ff::av_buffersrc_add_frame_flags(source_, nullptr, 0) >= 0)
    Drain(out);
  // The graph is dropped even when the end marker was refused.
  graph_.reset();
  source_ = sink_ = nullptr;
}
