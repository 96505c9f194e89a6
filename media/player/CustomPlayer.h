#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QImage>
#include <QString>

#include "media/engine/AVProbe.h"
#include "media/engine/Event.h"
#include "media/engine/FFBaseComponent.h"
#include "media/engine/FFmpegLoader.h"
#include "media/player/EventThread.h"
#include "media/player/FrameConverter.h"
#include "media/player/PlayerConstants.h"
#include "media/player/PlayerEventQueue.h"
#include "media/player/PlayerHost.h"
#include "media/player/SdlSession.h"
#include "media/player/VideoDisplay.h"

class THostWindowFilter;

// SDL back ends: a named driver, or the default: the one the process environment names
// (SDL_AUDIODRIVER / SDL_VIDEODRIVER as the program was started), else SDL's own choice.
enum TAudioDriver : int32_t { adDefault = 0, adPulse = 1, adAlsa = 2, adDummy = 3 };
enum TVideoDriver : int32_t { vdDefault = 0, vdX11 = 1, vdDummy = 2 };

// Seek flags, combined with |.
using TSeekFlags = int;
inline constexpr TSeekFlags sfBackward = 1;
inline constexpr TSeekFlags sfByte = 2;
inline constexpr TSeekFlags sfAny = 4;
inline constexpr TSeekFlags sfFrame = 8;

class TCustomPlayer;

// Events. Times are microseconds from the start of the file (the container's start time is
// subtracted). The records passed are valid during the call only.
using TFileOpenEvent = std::function<void(TCustomPlayer* Sender, int64_t ADuration, int AFrameWidth,
                                          int AFrameHeight, int& AScreenWidth, int& AScreenHeight)>;
using THookEvent = std::function<void(TCustomPlayer* Sender, QImage& ABitmap, int64_t APTS)>;
using TPositionEvent = std::function<void(TCustomPlayer* Sender, int64_t APTS)>;
using TStateEvent = std::function<void(TCustomPlayer* Sender, TPlayState AState)>;

// The preview player: plays one media file inside a host window (a native window id; SDL draws
// into it), reports position and state changes as events, hands every picture to an optional
// hook, and grabs the current picture as a bitmap.
//
// Operations run on the main thread. Events run on the main thread while
// TriggerEventInMainThread is set (through RunInMainThread; the main thread must be dispatching
// events), otherwise on the player's event thread; OnHook always runs on the video decode thread.
// Waits on the main thread (Open, Stop(true), Seek with wait) keep dispatching events.
// Failures are results (false) with the text in LastErrMsg(), logged with the player as sender.
//
// Threads per open file: the play thread (every SDL video and event call, each event handled
// under the big lock), the event thread, and the core's read, refresh, video and subtitle
// decode threads plus SDL's audio thread.
class TCustomPlayer : public TFFBaseComponent {
 public:
  TCustomPlayer();
  // Clears the handlers, stops (waiting) and frees everything. Not from inside one of the
  // player's own event handlers.
  ~TCustomPlayer() override;

  // The libraries the player needs: every library but avdevice.
  static constexpr TLibrarySet PlayerLibraries{libAVCodec, libAVFilter, libAVFormat, libAVUtil,
                                               libSWScale, libC,        libSDL,      libSWResample};
  bool AVLibLoaded() const;
  // Sets the loader's LibPath and loads the player's libraries; false with LastErrMsg.
  bool LoadAVLib(const QString& path);

  // Stops any file playing, starts SDL in `screenHandle` (0: SDL's own window, captioned
  // "FFPlayer") and opens `fileName`, paused or playing. OnFileOpen runs before it returns.
  // SDL is process-wide: one player at a time may have a file open.
  bool Open(const QString& fileName, player::TWindowHandle screenHandle = 0, bool paused = false);
  // Closes the open file; with `wait` it returns once the play thread has finished, and shuts
  // SDL down.
  void Stop(bool wait);
  void Pause();
  void Resume();
  // Seeks to `position` (microseconds; a byte offset with sfByte). With `wait` it returns once
  // the seek was executed and, with video, its first picture is queued.
  void Seek(int64_t position, TSeekFlags flags = 0, bool wait = false);
  // Seeks by `seconds` from the current position (with sfByte, by the bytes that many seconds
  // take at the file's bit rate).
  void SeekBy(double seconds, TSeekFlags flags = 0, bool wait = false);
  // The picture on screen as a 24-bit bitmap at the video's size, with its time in `pts`.
  // Without an open file or a video stream: 0 x 0 and -1; black while no picture is there yet.
  // The bitmap shares its pixels with the player's copy until the next call.
  QImage CurrentFrame(int64_t* pts = nullptr);
  // The position of the latest report (also while paused); -1 when no file is open or nothing
  // has been reported yet.
  int64_t CurrentPosition() const { return currentPosition_.load(); }
  std::string LastErrMsg() const;
  // The last state reported.
  TPlayState State() const { return state_.load(); }
  bool FileOpened() const { return fileOpen_.load(); }
  // The file of the last successful open.
  const QString& FileName() const { return fileName_; }
  // The open file's information (main thread, while a file is open).
  TAVProbe& Probe() { return probe_; }

  // Properties.
  float AspectRatio() const { return display_.AspectRatio(); }
  // A different value while a file is open redraws the picture.
  void SetAspectRatio(float value);
  TAudioDriver AudioDriver() const { return audioDriver_; }
  void SetAudioDriver(TAudioDriver value) { audioDriver_ = value; }
  int AudioVolume() const { return audioVolume_.load(); }
  void SetAudioVolume(int value);  // 0..128
  bool DisableAudio() const { return disableAudio_; }
  void SetDisableAudio(bool value) { disableAudio_ = value; }
  bool DisableVideo() const { return disableVideo_; }
  void SetDisableVideo(bool value) { disableVideo_ = value; }
  bool DisableDisplay() const { return disableDisplay_; }
  void SetDisableDisplay(bool value) { disableDisplay_ = value; }
  bool Mute() const { return mute_.load(); }
  void SetMute(bool value) { mute_ = value; }
  int FrameWidth() const { return frameWidth_; }
  void SetFrameWidth(int value) { frameWidth_ = value; }
  int FrameHeight() const { return frameHeight_; }
  void SetFrameHeight(int value) { frameHeight_ = value; }
  bool Hook() const { return hook_.load(); }
  void SetHook(bool value) { hook_ = value; }
  int ScreenWidth() const { return display_.ScreenWidth(); }
  void SetScreenWidth(int value) { display_.SetScreenWidth(value); }
  int ScreenHeight() const { return display_.ScreenHeight(); }
  void SetScreenHeight(int value) { display_.SetScreenHeight(value); }
  bool TriggerEventInMainThread() const { return triggerInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool value) { triggerInMainThread_ = value; }
  TVideoDriver VideoDriver() const { return videoDriver_; }
  void SetVideoDriver(TVideoDriver value) { videoDriver_ = value; }
  static const char* Version() { return "2.3"; }

  void SetOnFileOpen(TFileOpenEvent handler);
  void SetOnHook(THookEvent handler);
  void SetOnPosition(TPositionEvent handler);
  void SetOnState(TStateEvent handler);

 private:
  // What the core calls, through host_ (see TPlayerHost for the threads).
  class TCoreHost;
  friend class TCoreHost;
  const TPlayerOptions& Options() const { return options_; }
  void SetOpenError(const std::string& text);
  void Log(TLogLevel level, const std::string& text);
  TEvent& SeekDone() { return seekDone_; }
  TEvent& PictureReady() { return pictureReady_; }
  bool TrySetSeekPending() { return !seekPending_.exchange(true); }
  void ClearSeekPending() { seekPending_ = false; }
  void ReportPositionAndEnd(TPlaybackState& state);
  bool HookWanted() const;
  void RunHook(TPlaybackState& state, const AVFrame& picture, SDL_Overlay& overlay, double pts);
  void ReportOpenedPaused();
  void SetLastAudioCallbackTime(int64_t microseconds) { lastAudioCallback_ = microseconds; }
  int64_t LastAudioCallbackTime() const { return lastAudioCallback_.load(); }
  void DetachProbe();
  TVideoDisplay& Display() { return display_; }

  void SetLastErrMsg(const std::string& text);
  bool StartSdl(player::TWindowHandle screenHandle);
  void RunFileOpenStep(TPlaybackState& state);
  // `sdlUse`: the player's hold on SDL for this file.
  void PlayThread(sdl::TSessionUse sdlUse);
  // Big lock held: closes the playback, frees the state, resets the per-file fields.
  void CloseFile();
  // Main thread: lets go of the player's hold on SDL.
  void QuitSdl();
  void PostQuit();
  void ReportState(TPlayState state);
  void QueueEvent(const TPlayerEvent& event);
  bool Deliver(const TPlayerEvent& event);
  // Main thread: takes the big lock while keeping events dispatched.
  std::unique_lock<std::mutex> LockFromMainThread();
  // Main thread, lock released: waits for a signal in slices while the file `serial` stays
  // open; false when it was closed meanwhile.
  bool WaitWhileOpen(TEvent& signal, uint64_t serial, int totalMs, bool processEvents);
  // The waiting part of Seek and SeekBy with `wait`.
  void WaitForSeek(uint64_t serial, bool video);
  bool IsCurrent(uint64_t serial) const;
  void ResumeLocked();
  void JoinPlayThread(bool bounded);

  // Held by the play thread while it handles one SDL event and by the main-thread operations
  // that touch the open file. Guards playback_, serial_ and the per-file state below.
  // (A plain mutex polled with try_lock where a wait must stay bounded: timed locks are not
  // seen by ThreadSanitizer.)
  std::mutex bigLock_;
  std::unique_ptr<TPlaybackState> playback_;
  uint64_t serial_ = 0;  // the open file's number; 0 while no file is open
  uint64_t openCount_ = 0;
  std::atomic<bool> fileOpen_{false};
  QString fileName_;
  player::TWindowHandle hostWindow_ = 0;
  // The hold on SDL of the open file (0 without); let go of in the main thread.
  std::atomic<sdl::TSessionUse> sdlUse_{0};
  std::unique_ptr<THostWindowFilter> hostFilter_;

  std::thread playThread_;
  std::unique_ptr<TEventThread> eventThread_;
  std::mutex eventLock_;  // guards eventThread_ against the reporting threads

  TEvent seekDone_{true};
  TEvent pictureReady_{true};
  TEvent playFinished_{true};
  std::atomic<bool> seekPending_{false};

  std::mutex reportLock_;             // guards lastReported_ and the end report
  int64_t lastReported_ = INT64_MIN;  // INT64_MIN: unknown
  std::atomic<int64_t> currentPosition_{-1};
  std::atomic<TPlayState> state_{psStop};

  mutable std::mutex handlersLock_;  // guards the four handlers
  TFileOpenEvent onFileOpen_;
  THookEvent onHook_;
  TPositionEvent onPosition_;
  TStateEvent onState_;

  mutable std::mutex errorLock_;  // guards lastErrMsg_
  std::string lastErrMsg_;

  TPlayerOptions options_;  // the switches of the open file
  TAudioDriver audioDriver_ = adDefault;
  TVideoDriver videoDriver_ = vdDefault;
  std::atomic<int> audioVolume_{128};
  bool disableAudio_ = false;
  bool disableVideo_ = false;
  bool disableDisplay_ = false;
  std::atomic<bool> mute_{false};
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  std::atomic<bool> hook_{false};
  std::atomic<bool> triggerInMainThread_{true};
  std::atomic<int64_t> lastAudioCallback_{0};

  int fullScreenWidth_ = 0;  // SDL's display size at the last open
  int fullScreenHeight_ = 0;

  TVideoDisplay display_;
  // The core's view of the player. A member rather than a base class: the core's threads call
  // through it until the destructor's body has stopped them, and a base class's virtual table
  // would already be switched by then.
  std::unique_ptr<TCoreHost> host_;
  TAVProbe probe_;
  std::mutex probeLock_;     // guards probe_ between the main thread and the read thread
  TFrameConverter grabber_;  // main thread
  TFrameConverter hooker_;   // video decode thread
};
