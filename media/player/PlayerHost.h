#pragma once

#include <cstdint>
#include <string>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFmpegApi.h"

class TEvent;
class TPlaybackState;
class TVideoDisplay;

// The component's switches the core reads; fixed from the start of an open until its close.
struct TPlayerOptions {
  bool DisableAudio = false;
  bool DisableVideo = false;    // no video and no subtitle stream
  bool DisableDisplay = false;  // no surface and no waveform
  int FrameWidth = 0;           // passed to the demuxer for raw formats; 0 = not given
  int FrameHeight = 0;
};

// What the player core (the playback state, its decoders, the refresh and the display) needs
// from the component around it. Each call says which of the core's threads makes it.
class TPlayerHost {
 public:
  virtual const TPlayerOptions& Options() const = 0;
  // Read thread, while opening: the text becomes the component's LastErrMsg and is logged.
  virtual void SetOpenError(const std::string& text) = 0;
  // Any thread; the component is the sender.
  virtual void Log(TLogLevel level, const std::string& text) = 0;

  // Any thread. Seek-done is clear while a requested seek waits to be executed; picture-ready is
  // clear while a seek with video waits for its first picture.
  virtual TEvent& SeekDone() = 0;
  virtual TEvent& PictureReady() = 0;
  // The component's seek-pending flag: set by a seek request (false when it was set already),
  // cleared once the seek has shown its first picture (or executed, without video).
  virtual bool TrySetSeekPending() = 0;
  virtual void ClearSeekPending() = 0;

  // Play thread (refresh) and video decode thread (end of file): position and end reports.
  virtual void ReportPositionAndEnd(TPlaybackState& state) = 0;
  // Video decode thread: the picture hook, with the overlay locked and already holding the
  // picture; it may replace the overlay's content.
  virtual bool HookWanted() const = 0;
  virtual void RunHook(TPlaybackState& state, const AVFrame& picture, SDL_Overlay& overlay,
                       double pts) = 0;
  // Video decode thread: a file opened paused has shown its first pictures.
  virtual void ReportOpenedPaused() = 0;

  // Audio thread.
  virtual bool Mute() const = 0;
  virtual int AudioVolume() const = 0;
  virtual void SetLastAudioCallbackTime(int64_t microseconds) = 0;
  // Play thread (waveform); 0 before the first callback.
  virtual int64_t LastAudioCallbackTime() const = 0;

  // Read thread, while closing: the demuxer context is about to go.
  virtual void DetachProbe() = 0;
  // Play thread.
  virtual TVideoDisplay& Display() = 0;

 protected:
  ~TPlayerHost() = default;
};
