/*
 * Decoded pictures pass through here before encoding, and encoded pictures go out as previews.
 * PreProcessPicture copies each decoded picture into a buffer the run keeps and reuses. It then
 * lets the frame hook or the plug-in chain change that copy and hands it on in place of the
 * decoder's frame. RunFrameHook turns the picture into a bitmap, calls the hook callback and
 * writes the bitmap back. ShowPreview limits how often previews are made and sends each one to the
 * preview callback or the previewer window, holding the process-wide preview lock that the flag
 * setters also take. frameCounter_, counted up per decoded picture, is the frame number that both
 * the hook and the previews report.
 */
#include "media/engine/CustomFFmpeg.h"

#include <chrono>
#include <exception>
#include <mutex>

#include "media/engine/FFmpegLogger.h"
#include "media/engine/PictureConverter.h"
#include "media/engine/Previewer.h"
#include "media/engine/TranscodeRun.h"
#include "media/engine/VideoHookChain.h"

// The picture taps: the frame hook and the plug-in hooks on decoded pictures, and the previews
// of encoded pictures for the preview callback or the previewer window.

namespace {

// A monotonic clock, so that changing the wall clock cannot stall or burst the previews.
int64_t SteadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The counter goes up for every decoded picture, even when no tap is active, so hook and preview
// frame numbers count from the first picture.
AVFrame* TCustomFFmpeg::PreProcessPicture(AVFrame* frame, int64_t pts) {
  ++frameCounter_;
  TOptionState& st = State();
  // Plug-ins run only when the option is on and the chain holds at least one hook.
  const bool plugins = st.UsingVhook && videoHooks_ && !videoHooks_->Empty();
  // With neither tap active, the decoder's frame goes on untouched and nothing is copied.
  if (!run_->HookActive && !plugins)
    return frame;
  // Both frames are allocated once per run and reused for every later picture.
  if (!run_->HookFrame)
    run_->HookFrame.reset(ff::av_frame_alloc());
  if (!run_->HookOut)
    run_->HookOut.reset(ff::av_frame_alloc());
  AVFrame* buffer = run_->HookFrame.get();
  AVFrame* picture = run_->HookOut.get();
  bool ready = buffer && picture;
  // Dropping the picture's reference from the previous call leaves the buffer with a single owner,
  // so the writability check below can usually avoid a copy.
  if (picture)
    ff::av_frame_unref(picture);
  // A new pixel buffer is only allocated when the size or format changed, or when there is none
  // yet.
  if (ready && (buffer->width != frame->width || buffer->height != frame->height ||
                buffer->format != frame->format || !buffer->data[0])) {
    ff::av_frame_unref(buffer);
    buffer->width = frame->width;
    buffer->height = frame->height;
    buffer->format = frame->format;
    ready = ff::av_frame_get_buffer(buffer, 0) >= 0;
  } else if (ready) {
    // The encoder may still hold the previous picture.
    ready = ff::av_frame_make_writable(buffer) >= 0;
  }
  // On failure the decoder's frame goes on unchanged and neither tap sees this picture.
  if (!ready) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return frame;
  }
  // The picture handed on is a fresh reference to the buffer with this picture's properties;
  // copying them into the long-lived buffer frame would pile up side data picture by picture.
  if (ff::av_frame_ref(picture, buffer) < 0) {
    FFLogger().Log(this, llError, "hook buf malloc error.");
    return frame;
  }
  // The decoded frame's properties, such as its pts, are copied onto the reference.
  ff::av_frame_copy_props(picture, frame);
  // The frame hook writes the whole picture back; only a picture it leaves alone is copied.
  const bool hooking = run_->HookActive;
  // RunFrameHook returns false when it wrote nothing back, so the decoded pixels are copied in and
  // the picture is always complete.
  if (!hooking || !RunFrameHook(frame, picture, pts))
    ff::av_image_copy(picture->data, picture->linesize, const_cast<const uint8_t**>(frame->data),
                      frame->linesize, static_cast<AVPixelFormat>(frame->format), frame->width,
                      frame->height);
  // The frame hook takes precedence: plug-ins only see pictures while the hook is off.
  if (!hooking && plugins) {
    // Only the plane pointers are copied, so the plug-ins change the picture's own pixels.
    Picture planes{};
    for (int i = 0; i < 4; ++i) {
      planes.data[i] = picture->data[i];
      planes.linesize[i] = picture->linesize[i];
    }
    videoHooks_->Process(planes, picture->format, picture->width, picture->height, pts);
  }
  // The returned frame belongs to the run and is overwritten by the next call.
  return picture;
}

// Returns true only when the hook's bitmap was converted back into `picture`.
bool TCustomFFmpeg::RunFrameHook(const AVFrame* source, AVFrame* picture, int64_t pts) {
  // One converter per run, created on first use with the option state's thread count.
  if (!run_->HookConverter) {
    run_->HookConverter = std::make_unique<TPictureConverter>();
    run_->HookConverter->SetThreads(State().ThreadCount);
  }
  if (!run_->HookConverter->PictureToBitmap(source->data, source->linesize,
                                            static_cast<AVPixelFormat>(source->format),
                                            source->width, source->height)) {
    // A failed conversion ends the hook for the rest of the run.
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    StopHook();
    return false;
  }
  THookInfo info;
  info.TaskIndex = taskIndex_;
  info.Bitmap = &run_->HookConverter->Bitmap();
  info.FrameNumber = frameCounter_;
  info.PTS = pts;
  info.Update = true;
  info.StopHook = false;
  // Starting true means a throwing callback keeps the hook running but skips this picture's
  // write-back.
  bool taken = true;
  try {
    taken = onHook_(info);
  } catch (const std::exception& e) {
    FFLogger().Log(this, llError, std::string("Error occurs OnCustomHook: ") + e.what());
    info.Update = false;
  } catch (...) {
    FFLogger().Log(this, llError, "Error occurs OnCustomHook: unknown exception");
    info.Update = false;
  }
  // A callback returning false ends the hook, and this picture keeps the decoded pixels.
  if (!taken) {
    StopHook();
    return false;
  }
  if (info.Update && !run_->HookConverter->BitmapToPicture(picture->data, picture->linesize)) {
    FFLogger().Log(this, llError, "Cannot initialize the fromRGB conversion context");
    StopHook();
    return false;
  }
  // A stop request still takes effect after this picture's bitmap was written back.
  if (info.StopHook)
    StopHook();
  return info.Update;
}

// Clearing the window flag frees the previewer under the lock, so no picture can be on its way to
// it.
void TCustomFFmpeg::SetPreviewFlags(int flags) {
  std::unique_lock<std::mutex> lock = LockPreviews();
  previewFlags_ = flags;
  if (!(flags & PreviewWindow))
    previewer_.reset();
}

void TCustomFFmpeg::SetPreviewFlag(int flag, bool on) {
  std::unique_lock<std::mutex> lock = LockPreviews();
  // fetch_or and fetch_and return the old value, so the new one is rebuilt: old 1, flag 2 switched
  // on gives 3.
  const int flags =
      on ? previewFlags_.fetch_or(flag) | flag : previewFlags_.fetch_and(~flag) & ~flag;
  if (!(flags & PreviewWindow))
    previewer_.reset();
}

void TCustomFFmpeg::ShowPreview(const AVFrame* picture, const AVCodecContext* encoder) {
  // A cheap check without the lock; the flags are read again under it.
  if (!previewFlags_.load())
    return;
  // INT64_MIN means no preview was shown yet in this run.
  if (run_->LastPreviewTime != INT64_MIN &&
      SteadyMicroseconds() - run_->LastPreviewTime < PreviewInterval)
    return;
  std::unique_lock<std::mutex> lock = LockPreviews();
  const int flags = previewFlags_.load();
  // When both targets are set, only the callback receives pictures.
  const bool toHandler = (flags & PreviewPicture) && onPreview_;
  if (!toHandler && !(flags & PreviewWindow))
    return;
  if (!previewConverter_) {
    previewConverter_ = std::make_unique<TPictureConverter>();
    previewConverter_->SetThreads(State().ThreadCount);
  }
  // The pts is rescaled to microseconds: 50 in a 1/25 time base gives 2000000.
  const int64_t pts = picture->pts == AV_NOPTS_VALUE
                          ? UnsetTime
                          : ff::av_rescale_q(picture->pts, encoder->time_base, AV_TIME_BASE_Q);
  if (!previewConverter_->PictureToBitmap(picture->data, picture->linesize,
                                          static_cast<AVPixelFormat>(picture->format),
                                          picture->width, picture->height)) {
    FFLogger().Log(this, llError, "Cannot initialize the toRGB conversion context");
    // Only the target that was about to receive the picture is switched off.
    previewFlags_.fetch_and(toHandler ? ~PreviewPicture : ~PreviewWindow);
  } else if (toHandler) {
    TPreviewInfo info;
    info.TaskIndex = taskIndex_;
    info.Bitmap = &previewConverter_->Bitmap();
    info.FrameNumber = frameCounter_;
    info.PTS = pts;
    onPreview_(info);
  } else {
    if (!previewer_)
      previewer_ = std::make_unique<TPreviewer>();
    // A closed window (or none to show) ends this task's previews.
    if (!previewer_->Show(previewConverter_->Bitmap(), frameCounter_, pts))
      previewFlags_.fetch_and(~PreviewWindow);
  }
  // Taken after the handler, so that previews start at least an interval apart.
  run_->LastPreviewTime = SteadyMicroseconds();
}

// Also clears the option's plug-in switch, so the plug-in chain stops too.
void TCustomFFmpeg::StopHook() {
  run_->HookActive = false;
  State().UsingVhook = false;
}
