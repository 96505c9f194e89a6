/*
 * Handles the play thread's SDL events and decides which queued picture appears. The decode thread
 * fills the picture queue; RefreshVideo reads its ReadIndex slot under the queue lock, drops
 * pictures that are late, shows the due one and then retires it. AllocatePicture creates the
 * overlay for the WriteIndex slot and signals the decode thread waiting on it. Before each shown
 * picture, subtitles are expired against that picture's position, and the locks are released
 * before any drawing.
 */
#include "media/player/VideoRefresh.h"

#include <mutex>
#include <stdexcept>

#include "media/player/PlaybackState.h"
#include "media/player/PlayerConstants.h"
#include "media/player/VideoDisplay.h"

TVideoRefresh::TResult TVideoRefresh::HandleEvent(TPlaybackState& state, const SDL_Event& event) {
  TVideoDisplay& display = state.Host.Display();
  switch (event.type) {
    case player::kQuitEvent:
    case SDL_QUIT:
      return TResult::Quit;
    case SDL_VIDEORESIZE:
      display.Resize(state, event.resize.w, event.resize.h);
      // While paused no refresh event comes, so the picture is redrawn at the new size here.
      if (state.Paused)
        RefreshVideo(state, false);
      break;
    case SDL_VIDEOEXPOSE:
      if (state.Paused)
        RefreshVideo(state, false);
      else
        Redraw(state);
      break;
    case player::kAllocEvent:
      AllocatePicture(state);
      break;
    case player::kRefreshEvent:
      // RefreshPending is cleared only after the refresh has run.
      RefreshVideo(state, true);
      state.RefreshPending = false;
      break;
    case player::kRedrawEvent:
      display.OpenSurface(state, true);
      Redraw(state);
      break;
    default:
      break;
  }
  return TResult::Continue;
}

void TVideoRefresh::Redraw(TPlaybackState& state) {
  // The picture last shown is preferred; otherwise the first queued one is used, or nothing if the
  // queue is empty.
  TVideoPicture* picture = state.Pictures.ShownPicture();
  if (!picture) {
    std::lock_guard lock(state.Pictures.Lock());
    if (state.Pictures.Count > 0)
      picture = &state.Pictures.Slots[state.Pictures.ReadIndex];
  }
  state.Host.Display().Display(state, picture);
}

void TVideoRefresh::AllocatePicture(TPlaybackState& state) {
  TVideoDisplay& display = state.Host.Display();
  TPictureQueue& pictures = state.Pictures;
  std::lock_guard lock(pictures.Lock());
  TVideoPicture& slot = pictures.Slots[pictures.WriteIndex];
  slot.Overlay.reset();
  slot.Frame.reset();
  // Any previous overlay was released above. If no surface can be opened, the slot is still marked
  // allocated with size 0, so the waiting decode thread is not left blocked.
  if (display.Surface() || display.OpenSurface(state, false) == 0) {
    slot.Overlay.reset(ff::SDL_CreateYUVOverlay(slot.WantWidth, slot.WantHeight, SDL_YV12_OVERLAY,
                                                display.Surface()));
    if (!slot.Overlay)
      state.Host.Log(llError,
                     std::string("SDL: could not create an overlay: ") + ff::SDL_GetError());
  }
  slot.Width = slot.Overlay ? slot.WantWidth : 0;
  slot.Height = slot.Overlay ? slot.WantHeight : 0;
  slot.PixFmt = slot.WantPixFmt;
  slot.Allocated = true;
  pictures.Signal();
}

void TVideoRefresh::ExpireSubtitles(TPlaybackState& state) {
  TSubpictureQueue& queue = state.Subpictures;
  std::lock_guard lock(queue.Lock());
  if (state.SubtitleChanged) {
    // A subtitle stream change empties the queue and wakes whoever waits on it.
    queue.Clear();
    state.SubtitleChanged = false;
    queue.Signal();
    return;
  }
  if (queue.Count == 0)
    return;
  const double now = state.VideoCurrentPts;
  const TSubPicture& current = queue.Slots[queue.ReadIndex];
  // At most one subtitle is popped per call. It is popped when the current one has ended, or when
  // the next one's start time has passed.
  bool expired = now > current.Pts + current.Sub.end_display_time / 1000.0;
  if (!expired && queue.Count > 1) {
    const TSubPicture& next = queue.Slots[(queue.ReadIndex + 1) % player::kSubpictureQueueSize];
    expired = now > next.Pts + next.Sub.start_display_time / 1000.0;
  }
  if (expired)
    queue.Pop();
}

void TVideoRefresh::RefreshVideo(TPlaybackState& state, bool advance) {
  bool dropped = false;
  TPictureQueue& pictures = state.Pictures;
  if (state.Video.IsOpen()) {
    for (;;) {
      // Right after a seek every picture from before it goes unseen.
      const bool force = state.JustSeeked;
      std::unique_lock lock(pictures.Lock());
      if (pictures.Count == 0) {
        lock.unlock();
        if (!advance)
          Redraw(state);
        break;
      }
      const double now = WallClock();
      TVideoPicture& slot = pictures.Slots[pictures.ReadIndex];
      // The due picture stays queued until the wall clock reaches its TargetClock.
      if (now < slot.TargetClock) {
        lock.unlock();
        if (!advance)
          Redraw(state);  // the picture on screen, not the one still to come
        return;
      }
      state.VideoCurrentPts = slot.Pts;
      state.VideoCurrentPtsDrift = slot.Pts - now;
      state.VideoCurrentPos = slot.Pos;
      double nextTarget;
      if (pictures.Count > 1) {
        nextTarget =
            pictures.Slots[(pictures.ReadIndex + 1) % player::kPictureQueueSize].TargetClock;
        if (nextTarget < slot.TargetClock)
          throw std::logic_error("the next picture is due before the current one");
      } else {
        // With only one picture queued, the decoder's clock (the next expected PTS) minus this
        // picture's PTS gives its duration, which is added to its target.
        nextTarget = slot.TargetClock + state.Video.Clock() - slot.Pts;
      }
      // Capture devices are never dropped for lateness; only a seek forces a drop there.
      if ((now > nextTarget && !state.CaptureDevice) || force) {
        state.FrameSkipRatio = state.FrameSkipRatio * player::kFrameSkipGrowth;
        // A late picture is dropped only if another one is waiting or it is more than
        // kLateDropSeconds late. Otherwise it is still shown, so the screen does not stall.
        if (pictures.Count > 1 || now > nextTarget + player::kLateDropSeconds || force) {
          pictures.Drop();
          dropped = true;
          continue;
        }
      }
      lock.unlock();

      ExpireSubtitles(state);
      state.Host.Display().Display(state, &slot);
      if (advance) {
        lock.lock();
        // Retiring happens after drawing, so Redraw can still find the picture on screen.
        pictures.Retire();
      }
      break;
    }
  } else if (state.Audio.IsOpen()) {
    state.Host.Display().Display(state, nullptr);
  }
  // No position is reported on a pass that dropped pictures.
  if (!dropped)
    state.Host.ReportPositionAndEnd(state);
}
