#include "media/player/CustomPlayer.h"

#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>

#include "media/engine/MainThread.h"
#include "media/player/PlaybackState.h"
#include "media/player/PlayerTime.h"

// What the player tells its owner: the picture on screen, the position and state events with
// their delivery, and the hook on each picture shown.

QImage TCustomPlayer::CurrentFrame(int64_t* pts) {
  auto lock = LockFromMainThread();
  if (pts)
    *pts = -1;
  if (!playback_ || !playback_->Video.IsOpen()) {
    grabber_.ResizeBitmap(0, 0);
    return grabber_.Bitmap();
  }
  TPlaybackState& state = *playback_;
  grabber_.ResizeBitmap(state.Video.Width(), state.Video.Height());

  // The picture on screen, unless a queued one is already due (it is shown at the next refresh,
  // e.g. the first picture after a seek) or nothing was shown yet. The play thread cannot move
  // either while the big lock is held here, and the decode thread never writes a counted slot.
  TVideoPicture* picture = nullptr;
  {
    std::lock_guard queueLock(state.Pictures.Lock());
    TVideoPicture& next = state.Pictures.Slots[state.Pictures.ReadIndex];
    if (state.Pictures.Count > 0 &&
        (next.TargetClock <= WallClock() || !state.Pictures.ShownPicture()))
      picture = &next;
  }
  if (!picture)
    picture = state.Pictures.ShownPicture();
  if (!picture)
    return grabber_.Bitmap();
  if (pts)
    *pts = ToMicroseconds(picture->Pts) - state.StartTime;
  if (SDL_Overlay* overlay = picture->Overlay.get()) {
    ff::SDL_LockYUVOverlay(overlay);
    // YV12 overlay planes: 0 = Y, 1 = V, 2 = U.
    const uint8_t* const planes[] = {overlay->pixels[0], overlay->pixels[2], overlay->pixels[1]};
    const int strides[] = {overlay->pitches[0], overlay->pitches[2], overlay->pitches[1]};
    const bool converted =
        grabber_.ToBitmap(planes, strides, AV_PIX_FMT_YUV420P, picture->Width, picture->Height);
    ff::SDL_UnlockYUVOverlay(overlay);
    if (!converted)
      grabber_.ResizeBitmap(0, 0);
  }
  return grabber_.Bitmap();
}

void TCustomPlayer::ReportPositionAndEnd(TPlaybackState& state) {
  if (state.ImageSequence)
    return;
  int64_t position;
  const bool video = state.Video.IsOpen();
  if (video) {
    position = ToMicroseconds(state.VideoClock()) - state.StartTime;
  } else if (state.Audio.IsOpen()) {
    position = ToMicroseconds(state.AudioClock()) - state.StartTime;
    // The audio stream may end before the container does.
    const int64_t audioDuration = state.AudioDuration;
    if (audioDuration > 0 && position >= audioDuration && position < state.Duration)
      position = state.Duration;
  } else {
    return;
  }

  // With video the end waits until the decoder has given out its last pictures and the display
  // has shown them, so that it is reported once.
  bool picturesLeft = false;
  if (video) {
    std::lock_guard lock(state.Pictures.Lock());
    picturesLeft = !state.Video.Drained() || state.Pictures.Count > 0;
  }

  bool queuePosition = false;
  bool reportEnd = false;
  {
    std::lock_guard lock(reportLock_);
    if (state.Duration > 0 && position >= state.Duration) {
      position = state.Duration;
      if (lastReported_ != state.Duration)
        lastReported_ = 0;  // forces the report of the end position
    }
    currentPosition_ = position;
    if (lastReported_ == kUnknownPosition || std::llabs(position - lastReported_) > 10000) {
      lastReported_ = position;
      std::lock_guard handlers(handlersLock_);
      queuePosition = static_cast<bool>(onPosition_);
    }
    if (!state.CaptureDevice && !state.EndReported && state.EndOfInput && !picturesLeft) {
      if (video)
        state.EndReported = true;
      reportEnd = true;
    }
  }
  if (queuePosition)
    QueueEvent({pekPosition, psPlay, position});
  if (reportEnd)
    ReportState(psEnd);
}

void TCustomPlayer::ReportOpenedPaused() {
  ReportState(psPause);
}

void TCustomPlayer::ReportState(TPlayState state) {
  state_ = state;
  bool handled;
  {
    std::lock_guard lock(handlersLock_);
    handled = static_cast<bool>(onState_);
  }
  if (handled)
    QueueEvent({pekState, state, 0});
  else if (state == psStop)
    QueueEvent({pekQuit, state, 0});  // the event thread still has to end
}

void TCustomPlayer::QueueEvent(const TPlayerEvent& event) {
  std::lock_guard lock(eventLock_);
  if (eventThread_)
    eventThread_->Queue(event);
}

bool TCustomPlayer::Deliver(const TPlayerEvent& event) {
  std::function<void()> call;
  bool more = true;
  {
    std::lock_guard lock(handlersLock_);
    if (event.Kind == pekPosition && onPosition_)
      call = [handler = onPosition_, this, event] { handler(this, event.Position); };
    else if (event.Kind == pekState && onState_)
      call = [handler = onState_, this, event] { handler(this, event.State); };
  }
  if (event.Kind == pekQuit || (event.Kind == pekState && event.State == psStop))
    more = false;
  if (call) {
    try {
      if (triggerInMainThread_)
        RunInMainThread(call);
      else
        call();
    } catch (const std::exception& e) {
      Log(llError, std::string("Error occurs in an event handler: ") + e.what());
    }
  }
  return more;
}

bool TCustomPlayer::HookWanted() const {
  if (!hook_)
    return false;
  std::lock_guard lock(handlersLock_);
  return static_cast<bool>(onHook_);
}

void TCustomPlayer::RunHook(TPlaybackState& state, const AVFrame& picture, SDL_Overlay& overlay,
                            double pts) {
  THookEvent handler;
  {
    std::lock_guard lock(handlersLock_);
    handler = onHook_;
  }
  if (!handler)
    return;
  QImage& bitmap = hooker_.Bitmap();
  if (bitmap.width() != picture.width || bitmap.height() != picture.height)
    hooker_.ResizeBitmap(picture.width, picture.height);
  if (!hooker_.ToBitmap(picture.data, picture.linesize, static_cast<AVPixelFormat>(picture.format),
                        picture.width, picture.height)) {
    Log(llError, "Cannot initialize the toRGB conversion context");
    return;
  }
  try {
    handler(this, hooker_.Bitmap(), ToMicroseconds(pts) - state.StartTime);
  } catch (const std::exception& e) {
    Log(llError, std::string("Error occurs OnHook: ") + e.what());
    return;
  } catch (...) {
    Log(llError, "Error occurs OnHook: unknown exception");
    return;
  }
  uint8_t* const planes[] = {overlay.pixels[0], overlay.pixels[2], overlay.pixels[1]};
  const int strides[] = {overlay.pitches[0], overlay.pitches[2], overlay.pitches[1]};
  if (!hooker_.FromBitmap(planes, strides, AV_PIX_FMT_YUV420P, overlay.w, overlay.h))
    Log(llError, "Cannot initialize the fromRGB conversion context");
}
