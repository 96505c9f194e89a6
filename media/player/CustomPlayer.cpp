/*
 * Drives the playback of one file at a time for a host window. Open starts SDL, builds the
 * playback state, publishes it under bigLock_ with a fresh serial and starts the play thread. The
 * play thread waits for SDL events and hands each one to TVideoRefresh while holding bigLock_.
 * Pause, Resume, Seek and Stop take the same lock through LockFromMainThread, which keeps the main
 * thread pumping messages while it waits. They also compare serials, so a wait that spans a close
 * or a new open gives up. Handlers, error text, probe and event thread each have their own lock.
 */
#include "media/player/CustomPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/MainThread.h"
#include "media/player/HostWindowFilter.h"
#include "media/player/PlaybackState.h"
#include "media/player/PlayerTime.h"
#include "media/player/SdlSession.h"
#include "media/player/VideoRefresh.h"

namespace {

using std::chrono::milliseconds;

// Handlers are read by the play and event threads: they change only under their lock.
template <class THandler>
void AssignHandler(std::mutex& lock, THandler& slot, THandler handler) {
  std::lock_guard guard(lock);
  slot = std::move(handler);
}

const char* AudioDriverName(TAudioDriver driver) {
  switch (driver) {
    case adPulse:
      return "pulse";
    case adAlsa:
      return "alsa";
    case adDummy:
      return "dummy";
    default:
      return nullptr;
  }
}

const char* VideoDriverName(TVideoDriver driver) {
  switch (driver) {
    case vdX11:
      return "x11";
    case vdDummy:
      return "dummy";
    default:
      return nullptr;
  }
}

// Whether SDL's entry points are loaded is judged by SDL_Quit's pointer; before they are loaded,
// PushSdlEvent pushes nothing.
bool SdlLoaded() {
  return ff::SDL_Quit != nullptr;
}

// data1 carries the playback the event belongs to, so the play thread can drop events left over
// from an earlier file. The type is narrowed to SDL's 8-bit event type.
void PushSdlEvent(int type, void* data) {
  if (!SdlLoaded())
    return;
  SDL_Event event{};
  event.type = static_cast<Uint8>(type);
  event.user.data1 = data;
  ff::SDL_PushEvent(&event);
}

bool IsPlayerEvent(const SDL_Event& event) {
  return event.type >= player::kAllocEvent && event.type <= player::kRedrawEvent;
}

bool TryLockFor(std::unique_lock<std::mutex>& lock, milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!lock.try_lock()) {
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

}  // namespace

class TCustomPlayer::TCoreHost final : public TPlayerHost {
 public:
  explicit TCoreHost(TCustomPlayer& player) : player_(player) {}
  const TPlayerOptions& Options() const override { return player_.Options(); }
  void SetOpenError(const std::string& text) override { player_.SetOpenError(text); }
  void Log(TLogLevel level, const std::string& text) override { player_.Log(level, text); }
  TEvent& SeekDone() override { return player_.SeekDone(); }
  TEvent& PictureReady() override { return player_.PictureReady(); }
  bool TrySetSeekPending() override { return player_.TrySetSeekPending(); }
  void ClearSeekPending() override { player_.ClearSeekPending(); }
  void ReportPositionAndEnd(TPlaybackState& state) override { player_.ReportPositionAndEnd(state); }
  bool HookWanted() const override { return player_.HookWanted(); }
  void RunHook(TPlaybackState& state, const AVFrame& picture, SDL_Overlay& overlay,
               double pts) override {
    player_.RunHook(state, picture, overlay, pts);
  }
  void ReportOpenedPaused() override { player_.ReportOpenedPaused(); }
  bool Mute() const override { return player_.Mute(); }
  int AudioVolume() const override { return player_.AudioVolume(); }
  void SetLastAudioCallbackTime(int64_t microseconds) override {
    player_.SetLastAudioCallbackTime(microseconds);
  }
  int64_t LastAudioCallbackTime() const override { return player_.LastAudioCallbackTime(); }
  void DetachProbe() override { player_.DetachProbe(); }
  TVideoDisplay& Display() override { return player_.Display(); }

 private:
  TCustomPlayer& player_;
};

TCustomPlayer::TCustomPlayer() : host_(std::make_unique<TCoreHost>(*this)) {}

TCustomPlayer::~TCustomPlayer() {
  {
    // Handlers are cleared first, so the shutdown below reports nothing to them.
    std::lock_guard lock(handlersLock_);
    onFileOpen_ = nullptr;
    onHook_ = nullptr;
    onPosition_ = nullptr;
    onState_ = nullptr;
  }
  Stop(true);
  std::unique_ptr<TEventThread> events;
  {
    std::lock_guard lock(eventLock_);
    events = std::move(eventThread_);
  }
  // It ends on the psStop (or quit entry) of the last file; a delivery in progress may still
  // need the main thread.
  while (events && !events->Finished()) {
    ProcessMessages();
    std::this_thread::sleep_for(milliseconds(5));
  }
  events.reset();
  hostFilter_.reset();
  grabber_.Reset();
  hooker_.Reset();
}

bool TCustomPlayer::AVLibLoaded() const {
  return FFLoader().LibsLoaded(PlayerLibraries);
}

bool TCustomPlayer::LoadAVLib(const QString& path) {
  FFLoader().SetLibPath(path);
  if (!FFLoader().LoadLibs(PlayerLibraries)) {
    std::lock_guard lock(errorLock_);
    lastErrMsg_ = FFLoader().LastErrMsg();
    return false;
  }
  return true;
}

std::string TCustomPlayer::LastErrMsg() const {
  std::lock_guard lock(errorLock_);
  return lastErrMsg_;
}

void TCustomPlayer::SetLastErrMsg(const std::string& text) {
  {
    std::lock_guard lock(errorLock_);
    lastErrMsg_ = text;
  }
  Log(llError, text);
}

void TCustomPlayer::SetOpenError(const std::string& text) {
  SetLastErrMsg(text);
}

void TCustomPlayer::Log(TLogLevel level, const std::string& text) {
  FFLogger().Log(this, level, text);
}

void TCustomPlayer::SetOnFileOpen(TFileOpenEvent handler) {
  AssignHandler(handlersLock_, onFileOpen_, std::move(handler));
}

void TCustomPlayer::SetOnHook(THookEvent handler) {
  AssignHandler(handlersLock_, onHook_, std::move(handler));
}

void TCustomPlayer::SetOnPosition(TPositionEvent handler) {
  AssignHandler(handlersLock_, onPosition_, std::move(handler));
}

void TCustomPlayer::SetOnState(TStateEvent handler) {
  AssignHandler(handlersLock_, onState_, std::move(handler));
}

void TCustomPlayer::SetAudioVolume(int value) {
  // Out-of-range values are clamped: 200 becomes SDL_MIX_MAXVOLUME and -5 becomes 0.
  audioVolume_ = std::clamp(value, 0, SDL_MIX_MAXVOLUME);
}

void TCustomPlayer::SetAspectRatio(float value) {
  if (value == display_.AspectRatio())
    return;
  display_.SetAspectRatio(value);
  // The redraw event is tagged with the current playback, so a play thread that has moved on to
  // another file ignores it.
  auto lock = LockFromMainThread();
  if (playback_)
    PushSdlEvent(player::kRedrawEvent, playback_.get());
}

std::unique_lock<std::mutex> TCustomPlayer::LockFromMainThread() {
  std::unique_lock lock(bigLock_, std::defer_lock);
  if (!IsMainThread()) {
    lock.lock();
    return lock;
  }
  // The play thread may be waiting for the main thread (a log line, an event) while it holds
  // the lock.
  while (!lock.try_lock()) {
    ProcessMessages();
    std::this_thread::sleep_for(milliseconds(1));
  }
  return lock;
}

bool TCustomPlayer::IsCurrent(uint64_t serial) const {
  // CloseFile sets serial_ to 0 and each Open gives a new serial, so a serial taken before a close
  // or another open no longer matches; a serial of 0 never matches.
  return serial != 0 && serial_ == serial && playback_;
}

bool TCustomPlayer::WaitWhileOpen(TEvent& signal, uint64_t serial, int totalMs,
                                  bool processEvents) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(totalMs);
  for (;;) {
    // The signal is waited for in slices of at most 100 ms, so a close is noticed between them.
    // With totalMs 250 the call waits 100, 100 and 100 ms, then meets the deadline and goes on. A
    // negative totalMs waits until the signal comes or the file closes.
    if (signal.WaitFor(milliseconds(totalMs < 0 ? 100 : std::min(totalMs, 100))))
      return true;
    if (processEvents)
      ProcessMessages();
    {
      auto lock = LockFromMainThread();
      if (!IsCurrent(serial))
        return false;
    }
    if (totalMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      signal.Set();  // waited long enough: go on as if it had come
      return true;
    }
  }
}

bool TCustomPlayer::StartSdl(player::TWindowHandle screenHandle) {
  std::string error;
  // sdlUse_ keeps the session use that QuitSdl later hands to sdl::Quit; a failure leaves the
  // error text in lastErrMsg_ and in the log.
  sdlUse_ = sdl::Start(AudioDriverName(audioDriver_), VideoDriverName(videoDriver_),
                       static_cast<unsigned long>(screenHandle), error);
  if (!sdlUse_) {
    char text[512];
    std::snprintf(text, sizeof text, "Could not initialize SDL with ScreenHandle(%u): %s",
                  static_cast<unsigned>(screenHandle), error.c_str());
    SetLastErrMsg(text);
    return false;
  }
  if (screenHandle) {
    char name[64] = {};
    Log(llDebug, std::string("using audio driver: ") +
                     (ff::SDL_AudioDriverName(name, sizeof name) ? name : "") + "\n");
    Log(llDebug, std::string("using video driver: ") +
                     (ff::SDL_VideoDriverName(name, sizeof name) ? name : "") + "\n");
  }
  hostFilter_.reset(THostWindowFilter::Install(screenHandle, [this] {
    // SDL does not see the host's exposes: have the play thread draw the picture again.
    if (fileOpen_)
      PushSdlEvent(SDL_VIDEOEXPOSE, nullptr);
  }));
  return true;
}

bool TCustomPlayer::Open(const QString& fileName, player::TWindowHandle screenHandle, bool paused) {
  if (!AVLibLoaded()) {
    SetLastErrMsg("libav or libsdl not loaded.");
    return false;
  }
  // Any file still open is stopped and waited for before SDL is started again.
  Stop(true);

  if (!StartSdl(screenHandle))
    return false;

  // With the display disabled, video is turned off as well and the screen size is never asked for.
  if (disableDisplay_) {
    disableVideo_ = true;
  } else {
    const SDL_VideoInfo* info = ff::SDL_GetVideoInfo();
    if (!info) {
      SetLastErrMsg("SDL_GetVideoInfo() failed");
      QuitSdl();
      return false;
    }
    fullScreenWidth_ = info->current_w;
    fullScreenHeight_ = info->current_h;
  }
  options_ =
      TPlayerOptions{disableAudio_, disableVideo_, disableDisplay_, frameWidth_, frameHeight_};

  // The player's own events come through SDL_PushEvent, which these settings do not filter.
  ff::SDL_EventState(SDL_ACTIVEEVENT, SDL_IGNORE);
  ff::SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
  ff::SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  ff::SDL_EventState(SDL_USEREVENT, SDL_IGNORE);

  display_.Forget();
  display_.SetHostWindow(screenHandle);
  display_.SetDisabled(options_.DisableDisplay);
  // Both events start out set, so a pause or a seek wait issued before any seek does not block.
  seekDone_.Set();
  pictureReady_.Set();
  seekPending_ = false;
  lastAudioCallback_ = 0;
  currentPosition_ = -1;
  {
    std::lock_guard lock(reportLock_);
    lastReported_ = kUnknownPosition;
  }
  // The hook converter belongs to the video decode thread from the open on.
  hooker_.Reset();
  grabber_.Reset();

  std::string error;
  // OpenPlayback may fail with an empty error, and lastErrMsg_ is then left as it was; SDL is let
  // go either way.
  std::unique_ptr<TPlaybackState> playback = OpenPlayback(*host_, fileName, paused, error);
  if (!playback) {
    if (!error.empty())
      SetLastErrMsg(error);
    QuitSdl();
    return false;
  }

  TPlaybackState* state = playback.get();
  {
    // The playback, its new serial and fileOpen_ are published together under bigLock_, before the
    // play thread exists.
    std::lock_guard lock(bigLock_);
    playback_ = std::move(playback);
    serial_ = ++openCount_;
    fileOpen_ = true;
  }
  fileName_ = fileName;
  hostWindow_ = screenHandle;
  {
    std::lock_guard lock(probeLock_);
    try {
      // If the probe cannot take the format context, the error is logged and the open goes on.
      probe_.AttachContext(state->Format());
    } catch (const FFmpegException& e) {
      Log(llError, e.what());
    }
  }

  RunInMainThread([this, state] { RunFileOpenStep(*state); });

  {
    std::lock_guard lock(eventLock_);
    eventThread_ = std::make_unique<TEventThread>(
        [this](const TPlayerEvent& event) { return Deliver(event); }, std::move(eventThread_));
  }
  // playFinished_ is reset before the thread starts, so Stop and JoinPlayThread wait for this
  // thread and not an earlier one.
  playFinished_.Reset();
  // The thread gets the session use that is current at its start, for the SDL shutdown it may run
  // itself.
  playThread_ = std::thread([this, use = sdlUse_.load()] { PlayThread(use); });
  return true;
}

void TCustomPlayer::RunFileOpenStep(TPlaybackState& state) {
  TFileOpenEvent handler;
  {
    std::lock_guard lock(handlersLock_);
    handler = onFileOpen_;
  }
  // The handler is called with no lock held. Whatever screenWidth and screenHeight hold after the
  // call is stored. The duration is 0 for image sequences, and the sizes are -1 without video.
  if (handler) {
    const int64_t duration = state.ImageSequence ? 0 : state.Duration;
    const bool video = state.Video.IsOpen();
    int screenWidth = ScreenWidth();
    int screenHeight = ScreenHeight();
    handler(this, duration, video ? state.Video.Width() : -1, video ? state.Video.Height() : -1,
            screenWidth, screenHeight);
    SetScreenWidth(screenWidth);
    SetScreenHeight(screenHeight);
  }
  // With a host window and a screen size that is still zero, the window's client size is used.
  if (hostWindow_ && (ScreenWidth() == 0 || ScreenHeight() == 0) && hostFilter_) {
    const QSize size = hostFilter_->ClientSize();
    SetScreenWidth(size.width());
    SetScreenHeight(size.height());
  }
}

void TCustomPlayer::PlayThread(sdl::TSessionUse sdlUse) {
  ReportState(psPlay);
  bool closedHere = false;
  try {
    for (;;) {
      SDL_Event event{};
      // SDL_WaitEvent runs without bigLock_, so the controls can take the lock while the thread is
      // idle.
      const int got = ff::SDL_WaitEvent(&event);
      std::unique_lock lock(bigLock_);
      // When Stop has already closed the file itself, the thread just leaves.
      if (!playback_)
        break;
      if (!got) {
        lock.unlock();
        std::this_thread::sleep_for(milliseconds(10));
        continue;
      }
      // Player events that carry another playback are skipped; those with no playback pointer are
      // handled.
      if (IsPlayerEvent(event) && event.user.data1 && event.user.data1 != playback_.get())
        continue;  // left over from a file closed before
      if (TVideoRefresh::HandleEvent(*playback_, event) == TVideoRefresh::TResult::Quit) {
        CloseFile();
        closedHere = true;
        break;
      }
    }
  } catch (const std::exception& e) {
    // Any exception is logged as fatal, and the file is closed here if it is still open.
    Log(llFatal, std::string("PlayThread Exception: ") + e.what());
    std::lock_guard lock(bigLock_);
    if (playback_) {
      CloseFile();
      closedHere = true;
    }
  }
  // A file that ended here lets SDL go in the main thread, SDL's owner; the player's own Stop
  // does that otherwise (a hold let go of twice counts once).
  if (closedHere)
    PostToMainThread([sdlUse] { sdl::Quit(sdlUse); });
  // playFinished_ is set last, after psStop, so once a waiter sees it the thread has done
  // everything.
  ReportState(psStop);
  playFinished_.Set();
}

void TCustomPlayer::QuitSdl() {
  // exchange hands over the held use once and leaves 0, so a second QuitSdl passes 0 to sdl::Quit.
  sdl::Quit(sdlUse_.exchange(0));
}

// The caller holds bigLock_. seekDone_ is set at the end, so any waiter wakes up and then finds
// its serial no longer current.
void TCustomPlayer::CloseFile() {
  ClosePlayback(*playback_);
  playback_.reset();
  serial_ = 0;
  fileOpen_ = false;
  display_.Forget();
  currentPosition_ = -1;
  {
    std::lock_guard lock(reportLock_);
    lastReported_ = kUnknownPosition;
  }
  seekPending_ = false;
  seekDone_.Set();
}

void TCustomPlayer::PostQuit() {
  // Callers hold bigLock_; the quit event is tagged with the current playback.
  PushSdlEvent(player::kQuitEvent, playback_.get());
}

void TCustomPlayer::ResumeLocked() {
  TogglePause(*playback_);
  ReportState(psResume);
}

void TCustomPlayer::Stop(bool wait) {
  {
    auto lock = LockFromMainThread();
    if (playback_) {
      if (playback_->Paused)
        ResumeLocked();
      PostQuit();
    }
  }
  if (!wait)
    return;

  int attempts = 0;
  bool forced = false;
  // Each round waits up to 100 ms for the play thread, pumps messages and posts the quit again.
  // After 10 unanswered rounds, or 20 when Reading is false, the file is closed here instead.
  for (;;) {
    if (playFinished_.WaitFor(milliseconds(100)))
      break;
    ProcessMessages();
    if (!fileOpen_)
      break;
    std::unique_lock lock(bigLock_, std::defer_lock);
    // If bigLock_ stays busy for 100 ms, the round is retried without being counted.
    if (!TryLockFor(lock, milliseconds(100)))
      continue;
    if (!playback_)
      break;
    ++attempts;
    if (attempts <= 10 || (attempts <= 20 && !playback_->Reading)) {
      PostQuit();
    } else {
      // The play thread does not take the quit: close the file here, and wake the play thread
      // so that it leaves (and shuts SDL down on its own thread).
      CloseFile();
      PushSdlEvent(SDL_QUIT, nullptr);
      forced = true;
      break;
    }
  }
  JoinPlayThread(forced);
  QuitSdl();
}

void TCustomPlayer::JoinPlayThread(bool bounded) {
  if (!playThread_.joinable())
    return;
  // Without a bound this waits until the thread ends. With a bound, a thread still running after 5
  // s is logged and detached. Messages are pumped meanwhile, since the play thread may be waiting
  // for the main thread.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!playFinished_.WaitFor(milliseconds(10))) {
    ProcessMessages();
    if (bounded && std::chrono::steady_clock::now() > deadline) {
      Log(llError, "The play thread does not end.");
      playThread_.detach();
      return;
    }
  }
  playThread_.join();
}

void TCustomPlayer::Pause() {
  uint64_t serial;
  {
    auto lock = LockFromMainThread();
    if (!playback_ || playback_->Paused)
      return;
    // The serial ties the rest of the call to this file, and each step after an unlocked wait
    // checks it again. A wait that runs out its 250 ms goes on as if the signal had come.
    serial = serial_;
  }
  // A seek being executed, and with video the first picture after it, come first.
  if (!WaitWhileOpen(seekDone_, serial, 250, false))
    return;
  bool video;
  {
    auto lock = LockFromMainThread();
    if (!IsCurrent(serial))
      return;
    video = playback_->Video.IsOpen();
  }
  if (video && !WaitWhileOpen(pictureReady_, serial, 250, false))
    return;
  {
    auto lock = LockFromMainThread();
    // Paused is checked again, since another call may have paused the playback meanwhile; psPause
    // is reported after the lock is let go.
    if (!IsCurrent(serial) || playback_->Paused)
      return;
    TogglePause(*playback_);
  }
  ReportState(psPause);
}

void TCustomPlayer::Resume() {
  uint64_t serial;
  {
    auto lock = LockFromMainThread();
    if (!playback_ || !playback_->Paused)
      return;
    serial = serial_;
  }
  if (!WaitWhileOpen(seekDone_, serial, 250, false))
    return;
  {
    auto lock = LockFromMainThread();
    if (!IsCurrent(serial) || !playback_->Paused)
      return;
    ResumeLocked();
  }
}

void TCustomPlayer::Seek(int64_t position, TSeekFlags flags, bool wait) {
  uint64_t serial;
  bool video;
  {
    auto lock = LockFromMainThread();
    if (!playback_)
      return;
    TPlaybackState& state = *playback_;
    int64_t target = position;
    int64_t relative = 0;
    // Time seeks are limited to the duration when it is known: a Duration of 60,000,000 and a
    // position of 90,000,000 give 60,000,000, and the stream's start_time is then added. Byte
    // seeks pass as given, with relative 0.
    if (!(flags & sfByte)) {
      if (state.Duration > 0 && target > state.Duration)
        target = state.Duration;
      // A seek to the start may not land after it: the seek window then excludes the target.
      relative = target <= 0 ? 1 : 0;
      const AVFormatContext* format = state.Format();
      if (format && format->start_time != AV_NOPTS_VALUE)
        target += format->start_time;
    }
    if (!RequestSeek(state, target, relative, flags))
      return;
    serial = serial_;
    video = state.Video.IsOpen();
  }
  if (wait)
    WaitForSeek(serial, video);
}

void TCustomPlayer::WaitForSeek(uint64_t serial, bool video) {
  // Until the seek is done and, with video, its first picture is ready.
  const bool events = IsMainThread();
  if (WaitWhileOpen(seekDone_, serial, -1, events) && video)
    WaitWhileOpen(pictureReady_, serial, -1, events);
}

void TCustomPlayer::SeekBy(double seconds, TSeekFlags flags, bool wait) {
  uint64_t serial;
  bool video;
  {
    auto lock = LockFromMainThread();
    if (!playback_)
      return;
    TPlaybackState& state = *playback_;
    bool requested;
    if (flags & sfByte) {
      const AVFormatContext* format = state.Format();
      const int64_t bitRate = format ? format->bit_rate : 0;
      // With a bit rate, seconds become bytes: 5 s at 1,000,000 bit/s is 625,000 bytes. Without
      // one a fixed factor is used, so 5 s gives 900,000 bytes.
      const int64_t increment = bitRate > 0 ? static_cast<int64_t>(seconds * bitRate / 8.0)
                                            : static_cast<int64_t>(seconds * 180000.0);
      // From the picture on screen when there is one: the read thread may be far ahead.
      int64_t position = state.VideoCurrentPos;
      if (position < 0)
        position = std::max<int64_t>(state.LastReadPos, 0);
      requested = RequestSeek(state, position + increment, increment, flags);
    } else {
      // Time steps start from the master clock: with a clock of 30 s and seconds of -10, the
      // target is 20,000,000 µs, and the step itself is passed as the relative value.
      const int64_t target = ToMicroseconds(state.MasterClock() + seconds);
      requested = RequestSeek(state, target, ToMicroseconds(seconds), flags);
    }
    if (!requested)
      return;
    serial = serial_;
    video = state.Video.IsOpen();
  }
  if (wait)
    WaitForSeek(serial, video);
}

void TCustomPlayer::DetachProbe() {
  std::lock_guard lock(probeLock_);
  try {
    probe_.AttachContext(nullptr);
  } catch (const FFmpegException& e) {
    Log(llError, e.what());
  }
}
