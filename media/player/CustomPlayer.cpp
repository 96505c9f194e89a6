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

constexpr int64_t kUnknownPosition = INT64_MIN;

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

bool SdlLoaded() {
  return ff::SDL_Quit != nullptr;
}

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

int64_t ToMicroseconds(double seconds) {
  return std::llrint(seconds * 1e6);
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
  audioVolume_ = std::clamp(value, 0, SDL_MIX_MAXVOLUME);
}

void TCustomPlayer::SetAspectRatio(float value) {
  if (value == display_.AspectRatio())
    return;
  display_.SetAspectRatio(value);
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
  return serial != 0 && serial_ == serial && playback_;
}

bool TCustomPlayer::WaitWhileOpen(TEvent& signal, uint64_t serial, int totalMs,
                                  bool processEvents) {
  const auto deadline = std::chrono::steady_clock::now() + milliseconds(totalMs);
  for (;;) {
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
  Stop(true);

  if (!StartSdl(screenHandle))
    return false;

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
  std::unique_ptr<TPlaybackState> playback = OpenPlayback(*host_, fileName, paused, error);
  if (!playback) {
    if (!error.empty())
      SetLastErrMsg(error);
    QuitSdl();
    return false;
  }

  TPlaybackState* state = playback.get();
  {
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
  playFinished_.Reset();
  playThread_ = std::thread([this, use = sdlUse_.load()] { PlayThread(use); });
  return true;
}

void TCustomPlayer::RunFileOpenStep(TPlaybackState& state) {
  TFileOpenEvent handler;
  {
    std::lock_guard lock(handlersLock_);
    handler = onFileOpen_;
  }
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
      const int got = ff::SDL_WaitEvent(&event);
      std::unique_lock lock(bigLock_);
      if (!playback_)
        break;
      if (!got) {
        lock.unlock();
        std::this_thread::sleep_for(milliseconds(10));
        continue;
      }
      if (IsPlayerEvent(event) && event.user.data1 && event.user.data1 != playback_.get())
        continue;  // left over from a file closed before
      if (TVideoRefresh::HandleEvent(*playback_, event) == TVideoRefresh::TResult::Quit) {
        CloseFile();
        closedHere = true;
        break;
      }
    }
  } catch (const std::exception& e) {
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
  ReportState(psStop);
  playFinished_.Set();
}

void TCustomPlayer::QuitSdl() {
  sdl::Quit(sdlUse_.exchange(0));
}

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
  for (;;) {
    if (playFinished_.WaitFor(milliseconds(100)))
      break;
    ProcessMessages();
    if (!fileOpen_)
      break;
    std::unique_lock lock(bigLock_, std::defer_lock);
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
      const int64_t increment = bitRate > 0 ? static_cast<int64_t>(seconds * bitRate / 8.0)
                                            : static_cast<int64_t>(seconds * 180000.0);
      // From the picture on screen when there is one: the read thread may be far ahead.
      int64_t position = state.VideoCurrentPos;
      if (position < 0)
        position = std::max<int64_t>(state.LastReadPos, 0);
      requested = RequestSeek(state, position + increment, increment, flags);
    } else {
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

void TCustomPlayer::DetachProbe() {
  std::lock_guard lock(probeLock_);
  try {
    probe_.AttachContext(nullptr);
  } catch (const FFmpegException& e) {
    Log(llError, e.what());
  }
}
