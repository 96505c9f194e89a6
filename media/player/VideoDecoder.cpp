#include "media/player/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "media/engine/Event.h"
#include "media/player/PlaybackState.h"
#include "media/player/PlayerConstants.h"

void TVideoDecoder::StreamOpened(const AVStream& stream) {
  // Pictures stored turned are shown upright, and their size is the upright one.
  turn_ = StreamPictureTurn(&stream);
  width_ = turn_.SwapsSides() ? stream.codecpar->height : stream.codecpar->width;
  height_ = turn_.SwapsSides() ? stream.codecpar->width : stream.codecpar->height;
}

void TVideoDecoder::WakeDecodeThread() {
  std::lock_guard lock(state_.Pictures.Lock());
  state_.Pictures.Signal();
}

void TVideoDecoder::ReleaseState() {
  graph_.reset();
  source_ = sink_ = nullptr;
}

void TVideoDecoder::Run() {
  AVFramePtr frame(ff::av_frame_alloc());
  if (!frame)
    return;
  while (!queue_.Aborted()) {
    // Paused: rest, unless a seek or an open while paused must still show its first pictures.
    while (state_.Paused && !state_.SeekWhilePaused && state_.OpenPausedCountdown == 0 &&
           !queue_.Aborted())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    if (GetPicture(frame.get()) < 0)
      break;

    // Frame skipping: while late, only every ratio-th picture goes on.
    skipCounter_ += 1;
    const double ratio = state_.FrameSkipRatio;
    if (skipCounter_ < ratio) {
      ff::av_frame_unref(frame.get());
      continue;
    }
    skipCounter_ -= std::max(ratio, 1.0);
    if (!FilterAndQueue(frame))
      break;
  }
}

int TVideoDecoder::GetPicture(AVFrame* frame) {
  for (;;) {
    if (decoderHasOutput_) {
      const int received = ff::avcodec_receive_frame(codec_.get(), frame);
      if (received == 0) {
        frame->pts = correction_.Choose(frame->pts, frame->pkt_dts);
        width_ = turn_.SwapsSides() ? frame->height : frame->width;
        height_ = turn_.SwapsSides() ? frame->width : frame->height;
        return 1;
      }
      decoderHasOutput_ = false;
      if (received == AVERROR_EOF) {
        drained_ = true;
        // The last pictures are out: the end can be reported once the display has shown them.
        if (!state_.EndReported)
          state_.Host.ReportPositionAndEnd(state_);
      }
    }

    AVPacketPtr packet;
    if (queue_.Get(packet, true) < 0)
      return -1;
    if (IsFlushPacket(packet.get())) {
      Flush();
      continue;
    }
    if (IsEndOfFilePacket(packet.get())) {
      if (!draining_) {
        draining_ = true;
        ff::avcodec_send_packet(codec_.get(), nullptr);
        decoderHasOutput_ = true;
      } else if (drained_ && !state_.EndReported) {
        state_.Host.ReportPositionAndEnd(state_);
      }
      continue;
    }
    if (draining_)
      continue;  // nothing follows the end of file until a seek flushes
    if (ff::avcodec_send_packet(codec_.get(), packet.get()) >= 0)
      decoderHasOutput_ = true;
  }
}

void TVideoDecoder::Flush() {
  ff::avcodec_flush_buffers(codec_.get());
  graph_.reset();  // nothing from before the seek may come out of it
  source_ = sink_ = nullptr;
  decoderHasOutput_ = false;
  draining_ = false;
  drained_ = false;
  TPictureQueue& pictures = state_.Pictures;
  {
    std::unique_lock lock(pictures.Lock());
    for (TVideoPicture& slot : pictures.Slots)
      slot.TargetClock = 0;
    // The pictures from before the seek go first (the refresh drops them).
    pictures.Changed().wait(lock, [&] { return pictures.Count == 0 || queue_.Aborted(); });
    state_.VideoCurrentPos = -1;
    correction_.ForgetLast();
    lastFramePtsKnown_ = false;
    lastFrameDelay_ = 0;
    state_.FrameTimer = WallClock();
    state_.FrameSkipRatio = 1.0;
    skipCounter_ = 0;
  }
  state_.DecoderFlushed = true;
}

bool TVideoDecoder::ConfigureFilters(const AVFrame& frame) {
  graph_.reset(ff::avfilter_graph_alloc());
  source_ = sink_ = nullptr;
  if (!graph_)
    return false;
  graph_->nb_threads = 1;
  char scalerOptions[32];
  std::snprintf(scalerOptions, sizeof scalerOptions, player::kScalerOptionsFormat,
                player::kScalerFlags);
  graph_->scale_sws_opts = ff::av_strdup(scalerOptions);

  const AVRational timeBase = stream_->time_base;
  const AVRational aspect = frame.sample_aspect_ratio;
  char args[256];
  std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                frame.width, frame.height, frame.format, timeBase.num, std::max(timeBase.den, 1),
                aspect.num, std::max(aspect.den, 1));
  if (ff::avfilter_graph_create_filter(&source_, ff::avfilter_get_by_name("buffer"), "src", args,
                                       nullptr, graph_.get()) < 0 ||
      ff::avfilter_graph_create_filter(&sink_, ff::avfilter_get_by_name("buffersink"), "out",
                                       nullptr, nullptr, graph_.get()) < 0) {
    graph_.reset();
    return false;
  }
  // The display takes planar YUV 4:2:0 only; the graph inserts the scaler for anything else.
  const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P};
  if (ff::av_opt_set_bin(sink_, "pix_fmts", reinterpret_cast<const uint8_t*>(formats),
                         sizeof formats, AV_OPT_SEARCH_CHILDREN) < 0 ||
      !LinkThroughFilters(graph_.get(), source_, sink_, turn_.Filters()) ||
      ff::avfilter_graph_config(graph_.get(), nullptr) < 0) {
    graph_.reset();
    return false;
  }
  graphWidth_ = frame.width;
  graphHeight_ = frame.height;
  graphFormat_ = frame.format;
  graphAspect_ = aspect;
  return true;
}

bool TVideoDecoder::FilterAndQueue(AVFramePtr& decoded) {
  AVFrame& frame = *decoded;
  if (!graph_ || frame.width != graphWidth_ || frame.height != graphHeight_ ||
      frame.format != graphFormat_ || av_cmp_q(frame.sample_aspect_ratio, graphAspect_) != 0) {
    if (!ConfigureFilters(frame)) {
      state_.Host.Log(llError, "Cannot configure the picture filters");
      ff::av_frame_unref(&frame);
      return true;
    }
  }
  const int repeatPict = frame.repeat_pict;
  if (ff::av_buffersrc_add_frame_flags(source_, &frame, 0) < 0) {
    ff::av_frame_unref(&frame);
    return true;
  }
  for (;;) {
    AVFramePtr filtered(ff::av_frame_alloc());
    if (!filtered || ff::av_buffersink_get_frame(sink_, filtered.get()) < 0)
      return true;
    if (!OutputPicture(filtered, repeatPict))
      return false;
  }
}

bool TVideoDecoder::OutputPicture(AVFramePtr& picture, int repeatPict) {
  {
    std::lock_guard lock(state_.Pictures.Lock());
    if (state_.JustSeeked && state_.DecoderFlushed) {
      state_.JustSeeked = false;
      state_.SeekWhilePaused = false;
    }
  }

  // A picture without a time stamp is timed by the clock. (A stamp of 0 is a real one: the
  // first picture after a seek to the start must not take the clock from before the seek.)
  double pts;
  if (picture->pts != AV_NOPTS_VALUE) {
    pts = picture->pts * av_q2d(stream_->time_base);
    clock_ = pts;
  } else {
    pts = clock_;
  }
  AVRational rate = stream_->avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0)
    rate = stream_->r_frame_rate;
  double frameDelay = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 0;
  frameDelay += repeatPict * (frameDelay * 0.5);
  clock_ = clock_ + frameDelay;

  if (!QueuePicture(picture, pts, picture->pkt_pos))
    return false;

  {
    // A picture decoded before a seek that was executed meanwhile does not count as ready.
    std::lock_guard lock(state_.Pictures.Lock());
    if (!state_.JustSeeked)
      state_.Host.PictureReady().Set();
  }
  state_.EndReported = false;
  if (!state_.SeekRequest)
    state_.Host.ClearSeekPending();
  const int countdown = state_.OpenPausedCountdown;
  if (countdown == 1) {
    state_.OpenPausedCountdown = 2;
  } else if (countdown == 2) {
    state_.OpenPausedCountdown = 0;
    state_.Host.ReportOpenedPaused();
  }
  return true;
}

bool TVideoDecoder::QueuePicture(AVFramePtr& picture, double pts, int64_t pos) {
  TPictureQueue& pictures = state_.Pictures;
  {
    std::unique_lock lock(pictures.Lock());
    if (pictures.Count >= player::kPictureQueueSize && !state_.RefreshPending)
      state_.FrameSkipRatio =
          std::max(player::kMinFrameSkip, state_.FrameSkipRatio * player::kFrameSkipDecay);
    pictures.Changed().wait(
        lock, [&] { return pictures.Count < player::kPictureQueueSize || queue_.Aborted(); });
    if (queue_.Aborted())
      return false;
  }

  // Only this thread moves WriteIndex, so the slot stays the write slot.
  TVideoPicture& slot = pictures.Slots[pictures.WriteIndex];
  const int width = picture->width & ~1;
  const int height = picture->height & ~1;
  outputWidth_ = picture->width;
  outputHeight_ = picture->height;
  if (!slot.Overlay || slot.Width != width || slot.Height != height) {
    std::unique_lock lock(pictures.Lock());
    slot.Allocated = false;
    slot.WantWidth = width;
    slot.WantHeight = height;
    slot.WantPixFmt = static_cast<AVPixelFormat>(picture->format);
    // Overlays belong to the play thread, which owns the surface.
    state_.PostEvent(player::kAllocEvent);
    pictures.Changed().wait(lock, [&] { return slot.Allocated || queue_.Aborted(); });
    if (queue_.Aborted())
      return false;
    if (!slot.Overlay)
      return true;  // no surface to show it on; the picture is skipped
  }

  SDL_Overlay* overlay = slot.Overlay.get();
  ff::SDL_LockYUVOverlay(overlay);
  // YV12 overlay planes: 0 = Y, 1 = V, 2 = U.
  const int planeOf[3] = {0, 2, 1};
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? height : height / 2;
    const int bytes = p == 0 ? width : width / 2;
    uint8_t* dst = overlay->pixels[planeOf[p]];
    const int dstPitch = overlay->pitches[planeOf[p]];
    const uint8_t* src = picture->data[p];
    for (int y = 0; y < rows; ++y)
      std::memcpy(dst + static_cast<ptrdiff_t>(y) * dstPitch,
                  src + static_cast<ptrdiff_t>(y) * picture->linesize[p], bytes);
  }
  if (state_.Host.HookWanted())
    state_.Host.RunHook(state_, *picture, *overlay, pts);
  ff::SDL_UnlockYUVOverlay(overlay);

  slot.Frame = std::move(picture);
  slot.Pts = pts;
  slot.Pos = pos;
  slot.PixFmt = static_cast<AVPixelFormat>(slot.Frame->format);
  std::lock_guard lock(pictures.Lock());
  slot.TargetClock = TargetClock(pts);
  pictures.Push();
  return true;
}

double TVideoDecoder::TargetClock(double pts) {
  double delay = pts - lastFramePts_;
  if (!lastFramePtsKnown_ || delay <= 0 || delay >= player::kNoSyncThreshold)
    delay = lastFrameDelay_;  // an implausible step: keep the previous one
  else
    lastFrameDelay_ = delay;
  lastFramePts_ = pts;
  lastFramePtsKnown_ = true;

  // Audio is the master: a picture behind it is shown at once, one ahead waits twice as long.
  if (state_.Audio.IsOpen()) {
    const double diff = state_.VideoClock() - state_.AudioClock();
    const double threshold = std::max(player::kSyncThreshold, delay);
    if (std::fabs(diff) < player::kNoSyncThreshold) {
      if (diff <= -threshold)
        delay = 0;
      else if (diff >= threshold)
        delay = 2 * delay;
    }
  }
  state_.FrameTimer = state_.FrameTimer + delay;
  return state_.FrameTimer;
}
