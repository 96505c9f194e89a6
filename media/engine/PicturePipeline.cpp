/*
 * Builds the path each decoded picture takes to the encoder and runs pictures through it. Open
 * records the setup and derives whether to crop and resample; it then configures a filter graph,
 * or a scaler when the cropped size or the format differs from the output, or nothing. Push either
 * feeds the graph and drains its sink, or crops by offsetting plane pointers and then scales the
 * whole frame into a new buffer. A change in the incoming size or format goes through
 * FollowSizeChange, which rebuilds the scaler or throws. DecideVideoSync is independent: it turns
 * a picture's time and the frames written so far into a copy count and a frame counter.
 */
#include "media/engine/PicturePipeline.h"

#include <cmath>
#include <cstdio>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"

namespace {

// Returns "none" when FFmpeg knows no name, so the log and exception texts never receive a null
// pointer.
std::string PixFmtName(int format) {
  const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(format));
  return name ? name : "none";
}

}  // namespace

// Close runs first so Open can be repeated. Example: 1920x1080 with CropTop and CropBottom of 8
// gives 1920x1064; with a 1920x1064 output in the same format, resampling_ is false and only Crop
// runs. With useFilters the graph does all of this and no scaler is made.
void TPicturePipeline::Open(const TPictureSetup& setup, bool useFilters,
                            const std::string& filters) {
  Close();
  setup_ = setup;
  cropping_ = setup.CropTop || setup.CropBottom || setup.CropLeft || setup.CropRight;
  const int cropWidth = setup.InWidth - setup.CropLeft - setup.CropRight;
  const int cropHeight = setup.InHeight - setup.CropTop - setup.CropBottom;
  resampling_ = cropWidth != setup.OutWidth || cropHeight != setup.OutHeight ||
                setup.InFormat != setup.OutFormat;
  if (useFilters) {
    OpenGraph(filters);
    return;
  }
  if (resampling_)
    OpenScaler();
}

void TPicturePipeline::Close() {
  scaler_.reset();
  graph_.reset();
  source_ = sink_ = nullptr;
}

// The source size is the cropped size because Crop hands over offset planes, not a copy. The
// options are set in order before sws_init_context, and the first failure stops the chain,
// releases the context and throws.
void TPicturePipeline::OpenScaler() {
  const int cropWidth = setup_.InWidth - setup_.CropLeft - setup_.CropRight;
  const int cropHeight = setup_.InHeight - setup_.CropTop - setup_.CropBottom;
  scaler_.reset(ff::sws_alloc_context());
  SwsContext* scaler = scaler_.get();
  const bool made = scaler && ff::av_opt_set_int(scaler, "srcw", cropWidth, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "srch", cropHeight, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "src_format", setup_.InFormat, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "dstw", setup_.OutWidth, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "dsth", setup_.OutHeight, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "dst_format", setup_.OutFormat, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "sws_flags", setup_.SwsFlags, 0) >= 0 &&
                    ff::av_opt_set_int(scaler, "threads", setup_.Threads, 0) >= 0 &&
                    ff::sws_init_context(scaler, nullptr, nullptr) >= 0;
  if (!made) {
    scaler_.reset();
    throw FFmpegException("Cannot get resampling context");
  }
}

void TPicturePipeline::OpenGraph(const std::string& filters) {
  graph_.reset(ff::avfilter_graph_alloc());
  if (!graph_)
    throw FFmpegException("Error opening filters!");
  // One buffer is reused for each filter's arguments. A zero aspect denominator is replaced by 1,
  // so the buffer source never gets a zero denominator.
  char args[512];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                setup_.InWidth, setup_.InHeight, setup_.InFormat, setup_.InTimeBase.num,
                setup_.InTimeBase.den, setup_.InSampleAspect.num,
                setup_.InSampleAspect.den ? setup_.InSampleAspect.den : 1);
  auto fail = [](int ret) {
    if (ret < 0)
      throw FFmpegException("Error opening filters!");
  };
  fail(ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"), "src", args,
                                        nullptr, graph_.get()));
  fail(ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "out",
                                        nullptr, nullptr, graph_.get()));
  // Restricting the sink to the encoder's format makes graph configuration convert to it when the
  // last filter outputs something else.
  const AVPixelFormat formats[] = {setup_.OutFormat, AV_PIX_FMT_NONE};
  fail(ff::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                          sizeof(formats[0]), AV_OPT_SEARCH_CHILDREN));
  AVFilterContext* last = source_;
  const int cropWidth = setup_.InWidth - setup_.CropLeft - setup_.CropRight;
  const int cropHeight = setup_.InHeight - setup_.CropTop - setup_.CropBottom;
  // The crop arguments are width:height:x:y, for example 1920:1064:0:8 for the 8-row crop above.
  if (cropping_) {
    AVFilterContext* crop = nullptr;
    std::snprintf(args, sizeof args, "%d:%d:%d:%d", cropWidth, cropHeight, setup_.CropLeft,
                  setup_.CropTop);
    fail(ff::avfilter_graph_create_filter(&crop, ff::avfilter_get_by_name("crop"), "crop", args,
                                          nullptr, graph_.get()));
    fail(ff::avfilter_link(last, 0, crop, 0));
    last = crop;
  }
  // A scale filter is added only for a size change; format conversion is left to negotiation with
  // the sink.
  if (cropWidth != setup_.OutWidth || cropHeight != setup_.OutHeight) {
    AVFilterContext* scale = nullptr;
    std::snprintf(args, sizeof args, "%d:%d", setup_.OutWidth, setup_.OutHeight);
    fail(ff::avfilter_graph_create_filter(&scale, ff::avfilter_get_by_name("scale"), "scale", args,
                                          nullptr, graph_.get()));
    fail(ff::avfilter_link(last, 0, scale, 0));
    last = scale;
  }
  // The flags are written in hex into scale_sws_opts, so the scale filters in the graph use
  // SwsFlags.
  std::snprintf(args, sizeof args, "flags=0x%X", static_cast<unsigned>(setup_.SwsFlags));
  graph_->scale_sws_opts = ff::av_strdup(args);

  // "in" names the output of the chain built so far and "out" names the sink's input. The lists
  // are released to avfilter_graph_parse_ptr, which may change them. Whatever it leaves is then
  // taken back by keepIn and keepOut, so it is freed even when fail throws.
  if (!filters.empty()) {
    AVFilterInOutPtr outputs(ff::avfilter_inout_alloc());
    AVFilterInOutPtr inputs(ff::avfilter_inout_alloc());
    if (!outputs || !inputs)
      throw FFmpegException("Error opening filters!");
    outputs->name = ff::av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = ff::av_strdup("out");
    inputs->filter_ctx = sink_;
    inputs->pad_idx = 0;
    AVFilterInOut* in = inputs.release();
    AVFilterInOut* outs = outputs.release();
    const int ret =
        ff::avfilter_graph_parse_ptr(graph_.get(), filters.c_str(), &in, &outs, nullptr);
    AVFilterInOutPtr keepIn(in), keepOut(outs);
    fail(ret);
  } else {
    fail(ff::avfilter_link(last, 0, sink_, 0));
  }
  // After configuration the sink reports the real output size, which user filters may have
  // changed, and OutWidth()/OutHeight() return that size.
  fail(ff::avfilter_graph_config(graph_.get(), nullptr));
  setup_.OutWidth = ff::av_buffersink_get_w(sink_);
  setup_.OutHeight = ff::av_buffersink_get_h(sink_);
}

// Crops without copying pixels: the new frame references the same buffers, and each plane's
// pointer is moved. Example: yuv420p with CropLeft 16 and CropTop 8 moves luma by 8 rows plus 16
// bytes and chroma by 4 rows plus 8 bytes. Packed formats move by the component step, which is 3
// bytes per pixel for BGR24. Without a descriptor, the frame is returned uncropped.
AVFramePtr TPicturePipeline::Crop(const AVFrame* frame) const {
  AVFramePtr cropped(ff::av_frame_alloc());
  ff::av_frame_ref(cropped.get(), frame);
  const AVPixFmtDescriptor* desc =
      ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  if (!desc)
    return cropped;
  for (int plane = 0; plane < 4 && cropped->data[plane]; ++plane) {
    int step = 1;
    for (int c = 0; c < desc->nb_components; ++c)
      if (desc->comp[c].plane == plane)
        step = desc->comp[c].step;
    const bool chroma = plane == 1 || plane == 2;
    const int x = chroma ? (setup_.CropLeft >> desc->log2_chroma_w) : setup_.CropLeft;
    const int y = chroma ? (setup_.CropTop >> desc->log2_chroma_h) : setup_.CropTop;
    cropped->data[plane] += static_cast<ptrdiff_t>(y) * cropped->linesize[plane] + x * step;
  }
  cropped->width = setup_.InWidth - setup_.CropLeft - setup_.CropRight;
  cropped->height = setup_.InHeight - setup_.CropTop - setup_.CropBottom;
  return cropped;
}

void TPicturePipeline::FollowSizeChange(const AVFrame* frame) {
  // A damaged stream may decode into a picture without a format or size: never scaled.
  if (frame->format < 0 || frame->width <= 0 || frame->height <= 0)
    throw FFmpegException("Input Stream " + setup_.StreamLabel +
                          " decoded a picture of unknown format or size");
  FFLogger().LogFmt(this, llVerbose, "Input Stream %s frame size changed to %dx%d, %s",
                    setup_.StreamLabel.c_str(), frame->width, frame->height,
                    PixFmtName(frame->format).c_str());
  // A filter graph was configured for one input size and format; its filters may write past
  // their buffers when fed another, so it cannot follow either.
  if (graph_ || (!resampling_ && !cropping_))
    throw FFmpegException("Input Stream " + setup_.StreamLabel + " frame size changed to " +
                          std::to_string(frame->width) + "x" + std::to_string(frame->height) +
                          ", " + PixFmtName(frame->format));
  // Crop bands follow the picture in proportion, kept even for subsampled chroma.
  auto scaled = [](int band, int now, int before) {
    // Example: CropTop 10 when the height goes from 480 to 720 gives 10*720/480 = 15, cleared to
    // 14. A previous size of 0 gives 0.
    return before ? (band * now / before) & ~1 : 0;
  };
  setup_.CropTop = scaled(setup_.CropTop, frame->height, setup_.InHeight);
  setup_.CropBottom = scaled(setup_.CropBottom, frame->height, setup_.InHeight);
  setup_.CropLeft = scaled(setup_.CropLeft, frame->width, setup_.InWidth);
  setup_.CropRight = scaled(setup_.CropRight, frame->width, setup_.InWidth);
  setup_.InWidth = frame->width;
  setup_.InHeight = frame->height;
  setup_.InFormat = static_cast<AVPixelFormat>(frame->format);
  // Forced true so the rebuilt scaler, now sized for the new input, is used even if the cropped
  // size matches the output.
  resampling_ = true;
  OpenScaler();
}

void TPicturePipeline::Push(const AVFrame* frame, std::vector<AVFramePtr>& out) {
  // With a graph, any change of size or format ends in FollowSizeChange's exception after the log
  // line.
  if (graph_) {
    if (frame->width != setup_.InWidth || frame->height != setup_.InHeight ||
        frame->format != setup_.InFormat)
      FollowSizeChange(frame);
    // KEEP_REF leaves the caller's frame intact. The loop then collects every picture the sink has
    // ready and stops at the first error, which includes the sink needing more input.
    if (ff::av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(frame),
                                         AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
      throw FFmpegException("Error while feeding the filter graph");
    for (;;) {
      AVFramePtr filtered(ff::av_frame_alloc());
      if (ff::av_buffersink_get_frame(sink_, filtered.get()) < 0)
        break;
      filterAspect_ = filtered->sample_aspect_ratio;
      out.push_back(std::move(filtered));
    }
    return;
  }
  if (frame->width != setup_.InWidth || frame->height != setup_.InHeight ||
      frame->format != setup_.InFormat)
    FollowSizeChange(frame);
  AVFramePtr picture;
  // The picture is a new reference either way, so the caller's frame is never changed.
  if (cropping_) {
    picture = Crop(frame);
  } else {
    picture.reset(ff::av_frame_alloc());
    ff::av_frame_ref(picture.get(), frame);
  }
  if (!resampling_) {
    out.push_back(std::move(picture));
    return;
  }
  // Each scaled picture gets a buffer of its own, because encoders may keep the frames they are
  // given.
  AVFramePtr scaled(ff::av_frame_alloc());
  scaled->width = setup_.OutWidth;
  scaled->height = setup_.OutHeight;
  scaled->format = setup_.OutFormat;
  if (ff::av_frame_get_buffer(scaled.get(), 0) < 0)
    throw FFmpegException("Cannot allocate temp picture, check pix fmt");
  // Whole frames: the scaler splits them into slices on its threads.
  if (ff::sws_scale_frame(scaler_.get(), scaled.get(), picture.get()) < 0)
    throw FFmpegException("Error while scaling the picture");
  // Timing and field order are copied from the decoded frame.
  scaled->pts = frame->pts;
  scaled->interlaced_frame = frame->interlaced_frame;
  scaled->top_field_first = frame->top_field_first;
  out.push_back(std::move(scaled));
}

TVideoSyncDecision DecideVideoSync(double pictureFrames, int64_t syncOpts, int videoSync,
                                   bool muxerVariableFps) {
  TVideoSyncDecision decision;
  decision.SyncOpts = syncOpts;
  // Example: mode 1 with pictureFrames 12.4 and syncOpts 10 gives sync 2.4, so Copies is 2 (one
  // duplicate) at counter 10.
  const double sync = pictureFrames - static_cast<double>(syncOpts);
  if (videoSync == 0) {
    // Mode 0 writes one copy and moves the counter to the picture's rounded time.
    decision.SyncOpts = std::llrint(pictureFrames);
    return decision;
  }
  // In every other mode, a picture more than 1.1 frames early is dropped.
  if (sync < -1.1) {
    decision.Copies = 0;
  } else if (videoSync == 2 || (videoSync < 0 && muxerVariableFps)) {
    // Example: sync -0.8 drops the picture, and sync 0.9 moves the counter to
    // llrint(pictureFrames). Anything between these writes one copy at the current counter.
    if (sync <= -0.6)
      decision.Copies = 0;
    else if (sync > 0.6)
      decision.SyncOpts = std::llrint(pictureFrames);
  } else if (sync > 1.1) {
    decision.Copies = static_cast<int>(std::llrint(sync));
  }
  return decision;
}
