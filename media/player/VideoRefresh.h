#pragma once

#include "media/engine/FFmpegApi.h"

class TPlaybackState;

// The play thread's side of the player core: showing or dropping due pictures, and the SDL
// events of an open file. Everything here runs on the play thread with the component's big lock
// held, so it never overlaps a main-thread operation of the component.
class TVideoRefresh {
 public:
  enum class TResult { Continue, Quit };

  // Handles one SDL event for `state` (the open file). Quit (the player's quit event or SDL's)
  // asks the caller to close the file and end its loop. The "picture is late beyond repair"
  // invariant violation raises std::logic_error.
  static TResult HandleEvent(TPlaybackState& state, const SDL_Event& event);

  // Shows the picture that is due, dropping pictures that are late (advance: the refresh event),
  // or redraws the picture on screen (no advance: expose and resize while paused); then reports
  // position and end unless a picture was dropped.
  static void RefreshVideo(TPlaybackState& state, bool advance);

 private:
  static void AllocatePicture(TPlaybackState& state);
  static void ExpireSubtitles(TPlaybackState& state);
  static void Redraw(TPlaybackState& state);
};
