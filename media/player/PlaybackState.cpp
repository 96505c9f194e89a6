#include "media/player/PlaybackState.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <mutex>
#include <new>
#include <system_error>

#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/MainThread.h"
#include "media/engine/SliceJobs.h"
#include "media/engine/Event.h"
#include "media/player/PlayerConstants.h"

namespace {

void SleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool IsCaptureFormat(const char* name) {
  const std::string format = name ? name : "";
  // The capture devices of the old platform, and the video capture device here.
  return format == "vfwcap" || format == "vfwcapture" || format == "video4linux2,v4l2";
}

}  // namespace

double WallClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

int64_t WallClockUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

TPlaybackState::TPlaybackState(TPlayerHost& host, const QString& fileName, bool paused)
    : Host(host),
      FileName(fileName),
      Audio(*this),
      Video(*this),
      Subtitles(*this),
      libFileName_(ToLibFileName(fileName)) {
  if (paused) {
    Paused = true;
    OpenPausedCountdown = 1;
  }
}

TPlaybackState::~TPlaybackState() {
  // Normally joined by ClosePlayback or by a failed open; never leave a running thread behind.
  AbortRequest = true;
  if (readThread_.joinable())
    readThread_.join();
  if (refreshThread_.joinable())
    refreshThread_.join();
}

double TPlaybackState::AudioClock() const {
  const double rate = Audio.BytesPerSecond();
  const double left = rate > 0 ? Audio.BytesLeft() / rate : 0;
  return Audio.Clock() - left;
}

double TPlaybackState::VideoClock() const {
  if (Paused)
    return VideoCurrentPts;
  const double drift = VideoCurrentPtsDrift;
  if (drift != 0)
    return drift + WallClock();
  return StartTime / 1e6;  // no picture shown yet
}

double TPlaybackState::MasterClock() const {
  return Audio.IsOpen() ? AudioClock() : VideoClock();
}

void TPlaybackState::PostEvent(int type) {
  SDL_Event event{};
  event.type = static_cast<Uint8>(type);
  event.user.data1 = this;
  ff::SDL_PushEvent(&event);
}

AVCodecContextPtr TPlaybackState::OpenDecoder(AVStream* stream) {
  const AVCodec* codec = ff::avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContextPtr ctx(codec ? ff::avcodec_alloc_context3(codec) : nullptr);
  int result = ctx ? ff::avcodec_parameters_to_context(ctx.get(), stream->codecpar) : -1;
  if (result >= 0) {
    ctx->pkt_timebase = stream->time_base;
    ctx->workaround_bugs = player::kWorkaroundBugs;
    // "Careful" error recognition, the old default level.
    ctx->err_recognition = AV_EF_CAREFUL;
    ctx->error_concealment = player::kErrorConcealment;
    ctx->thread_count = player::kDecoderThreads;
    std::lock_guard lock(CodecLock());
    result = ff::avcodec_open2(ctx.get(), codec, nullptr);
    if (result >= 0)
      ShowSliceJobsToThreadSanitizer(ctx.get());
  }
  if (result < 0) {
    Host.Log(llError, "avcodec_open() failed.");
    if (ctx) {
      std::lock_guard lock(CodecLock());
      ctx.reset();
    }
    return nullptr;
  }
  return ctx;
}

void TPlaybackState::CloseDecoder(AVCodecContextPtr& codec) {
  std::lock_guard lock(CodecLock());
  codec.reset();
}

int TPlaybackState::InterruptCallback(void* opaque) {
  return static_cast<TPlaybackState*>(opaque)->AbortRequest.load() ? 1 : 0;
}

void TPlaybackState::ReadThread() {
  if (OpenInput()) {
    ChooseAndOpenStreams();
    if (OpenResult == 1) {
      ReadLoop();
      while (!AbortRequest)
        SleepMs(100);
    }
  }
  Cleanup();
}

bool TPlaybackState::OpenInput() {
  const TPlayerOptions& options = Host.Options();
  AVDictionary* raw = nullptr;
  if (options.FrameWidth > 0 && options.FrameHeight > 0) {
    const std::string size =
        std::to_string(options.FrameWidth) + "x" + std::to_string(options.FrameHeight);
    ff::av_dict_set(&raw, "video_size", size.c_str(), 0);
  }
  // A time base of 1/25 for the raw and image demuxers that take one.
  ff::av_dict_set(&raw, "framerate", "25", 0);
  AVDictionaryPtr parameters(raw);

  AVFormatContext* ctx = nullptr;
  raw = parameters.release();
  const int opened = OpenInputWithUnicode(libFileName_, nullptr, &raw, &ctx, io_);
  parameters.reset(raw);
  if (opened < 0) {
    Host.SetOpenError(ErrorText(FileName.toStdString(), opened));
    OpenResult = -1;
    return false;
  }
  format_.reset(ctx);
  ctx->interrupt_callback.callback = &TPlaybackState::InterruptCallback;
  ctx->interrupt_callback.opaque = this;

  if (ff::avformat_find_stream_info(ctx, nullptr) < 0) {
    Host.SetOpenError(FileName.toStdString() + ": could not find codec parameters");
    OpenResult = -1;
    return false;
  }
  // The analysis may have read the whole (short) file; its packets are still buffered.
  if (ctx->pb)
    ctx->pb->eof_reached = 0;

  ImageSequence = ctx->iformat && std::string(ctx->iformat->name) == "image2";
  CaptureDevice = ctx->iformat && IsCaptureFormat(ctx->iformat->name);
  if (ctx->start_time != AV_NOPTS_VALUE)
    StartTime = ctx->start_time;
  Duration = ctx->duration != AV_NOPTS_VALUE ? ctx->duration : -1;
  return true;
}

void TPlaybackState::ChooseAndOpenStreams() {
  AVFormatContext* ctx = format_.get();
  const TPlayerOptions& options = Host.Options();
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    ctx->streams[i]->discard = AVDISCARD_ALL;

  // The library's choice among the streams of each kind ranks them by the frames its analysis
  // saw (the count itself is no longer public), the first in index order on ties.
  const auto best = [ctx](AVMediaType type) {
    const int index = ff::av_find_best_stream(ctx, type, -1, -1, nullptr, 0);
    return index >= 0 ? index : -1;
  };
  const int audio = options.DisableAudio ? -1 : best(AVMEDIA_TYPE_AUDIO);
  // A song's cover picture is no video to play: such a file plays as sound.
  int video = options.DisableVideo ? -1 : best(AVMEDIA_TYPE_VIDEO);
  if (video >= 0 && IsAttachedPicture(ctx->streams[video]))
    video = -1;
  const int subtitle = options.DisableVideo ? -1 : best(AVMEDIA_TYPE_SUBTITLE);

  if (audio >= 0)
    Audio.Open(audio);
  if (video >= 0 && !Video.Open(video) && !options.DisableDisplay)
    WaveformMode = 1;
  if (subtitle >= 0)
    Subtitles.Open(subtitle);

  if (!Audio.IsOpen() && !Video.IsOpen()) {
    Host.SetOpenError(FileName.toStdString() + ": could not open codecs, no stream to play.");
    OpenResult = -1;
    return;
  }
  OpenResult = 1;
}

void TPlaybackState::ReadLoop() {
  AVFormatContext* ctx = format_.get();
  AVPacketPtr packet(ff::av_packet_alloc());
  if (!packet)
    return;
  bool endOfFile = false;
  while (!AbortRequest) {
    const bool paused = Paused;
    if (paused != lastPaused_) {
      lastPaused_ = paused;
      if (paused)
        ReadPauseResult = ff::av_read_pause(ctx);
      else
        ff::av_read_play(ctx);
    }
    if (SeekRequest)
      ExecuteSeek(endOfFile);

    const int64_t audioBytes = Audio.Queue().Bytes();
    const int64_t videoBytes = Video.Queue().Bytes();
    const int64_t subtitleBytes = Subtitles.Queue().Bytes();
    const bool audioWants = Audio.IsOpen() && audioBytes <= player::kMinAudioQueueBytes;
    const bool videoWants = Video.IsOpen() && Video.Queue().Packets() <= player::kMinQueuedPackets;
    const bool subtitleWants =
        Subtitles.IsOpen() && Subtitles.Queue().Packets() <= player::kMinQueuedPackets;
    if (audioBytes + videoBytes + subtitleBytes > player::kMaxQueueBytes ||
        !(audioWants || videoWants || subtitleWants)) {
      SleepMs(10);
      continue;
    }

    // The I/O layer's own end-of-file flag is not consulted here: it is set while the demuxer
    // and its parsers may still hold packets, which the next reads give out.
    if (endOfFile) {
      if (Video.IsOpen()) {
        // Makes the decoder give out the pictures it still holds.
        Video.Queue().PutEmpty(Video.StreamIndex());
        // No picture will come any more once the decoder, past the last seek, has given out
        // all it had: a waiting seek is done, and must not block later seeks. (Earlier, the
        // packets read up to the end may still hold the picture a seek waits for.)
        if (DecoderFlushed && Video.Drained()) {
          Host.PictureReady().Set();
          Host.ClearSeekPending();
        }
      }
      SleepMs(10);
      if (Audio.Queue().Bytes() == 0 && Video.Queue().Bytes() == 0 &&
          Subtitles.Queue().Bytes() == 0)
        EndOfInput = true;
      continue;
    }

    Reading = true;
    const int result = ff::av_read_frame(ctx, packet.get());
    Reading = false;
    if (AbortRequest)
      break;
    if (result < 0) {
      if (result == AVERROR(EAGAIN)) {
        SleepMs(10);
        continue;
      }
      if (Video.IsOpen() && result != AVERROR_EOF)
        Host.PictureReady().Set();
      if (!endOfFileLogged_ && !ImageSequence) {
        endOfFileLogged_ = true;
        const std::string name = FileName.toStdString();
        if (result == AVERROR_EOF)
          Host.Log(llInfo, "reach end of file: " + name);
        else
          Host.Log(llError, "error #" + std::to_string(result) + " while reading file: " + name);
      }
      if (result == AVERROR_EOF)
        endOfFile = true;
      if (ctx->pb && ctx->pb->error)
        break;
      SleepMs(100);
      continue;
    }

    if (packet->pos >= 0)
      LastReadPos = packet->pos;
    const int index = packet->stream_index;
    if (index == Audio.StreamIndex())
      Audio.Queue().Put(packet.get());
    else if (index == Video.StreamIndex())
      Video.Queue().Put(packet.get());
    else if (index == Subtitles.StreamIndex())
      Subtitles.Queue().Put(packet.get());
    else
      ff::av_packet_unref(packet.get());
  }
}

void TPlaybackState::ExecuteSeek(bool& endOfFile) {
  AVFormatContext* ctx = format_.get();
  const int64_t target = SeekPos;
  const int64_t relative = SeekRel;
  const int flags = SeekFlags;
  // The window the seek may land in: a relative seek must land beyond where it started.
  const int64_t minTs = relative > 0 ? target - relative + 2 : INT64_MIN;
  const int64_t maxTs = relative < 0 ? target - relative - 2 : INT64_MAX;
  int result = ff::avformat_seek_file(ctx, -1, minTs, target, maxTs, flags);
  if (result < 0)
    result = ff::av_seek_frame(ctx, -1, target, flags);
  if (result < 0)
    result = ff::av_seek_frame(ctx, -1, target, flags ^ AVSEEK_FLAG_BACKWARD);

  if (result < 0) {
    Host.Log(llError, FileName.toStdString() + ": error while seeking");
    if (Video.IsOpen())
      Host.PictureReady().Set();
  } else {
    for (TPacketQueue* queue : {&Audio.Queue(), &Subtitles.Queue()}) {
      queue->Flush();
      if (queue == &Audio.Queue() ? Audio.IsOpen() : Subtitles.IsOpen())
        queue->PutFlush();
    }
    if (Video.IsOpen()) {
      {
        // Under the picture-queue lock, as the decode thread decides there whether a queued
        // picture is one from after the seek (see TVideoDecoder::OutputPicture).
        std::lock_guard lock(Pictures.Lock());
        DecoderFlushed = false;
        JustSeeked = true;
        Host.PictureReady().Reset();
      }
      Video.Queue().Flush();
      Video.Queue().PutFlush();
    }
  }
  endOfFileLogged_ = false;
  EndOfInput = false;
  SeekRequest = false;
  JustSeeked = true;
  Host.SeekDone().Set();
  if (!Video.IsOpen())
    Host.ClearSeekPending();
  endOfFile = false;
}

void TPlaybackState::Cleanup() {
  const bool openFailed = OpenResult != 1;
  if (openFailed)
    OpenResult = -1;
  if (format_) {
    format_->interrupt_callback.callback = nullptr;
    format_->interrupt_callback.opaque = nullptr;
  }
  Audio.Close();
  Video.Close();
  Subtitles.Close();
  Host.DetachProbe();
  format_.reset();
  io_.reset();
  if (openFailed) {
    PostEvent(player::kQuitEvent);
    OpenResult = -2;
  }
}

void TPlaybackState::RefreshThread() {
  while (!AbortRequest) {
    if (!RefreshPending.exchange(true))
      PostEvent(player::kRefreshEvent);
    const bool waveform = Audio.IsOpen() && WaveformMode == 1;
    SleepMs(waveform ? player::kWaveformRefreshMs : player::kRefreshMs);
  }
}

std::unique_ptr<TPlaybackState> OpenPlayback(TPlayerHost& host, const QString& fileName,
                                             bool paused, std::string& error) {
  std::unique_ptr<TPlaybackState> state;
  try {
    state = std::make_unique<TPlaybackState>(host, fileName, paused);
  } catch (const std::bad_alloc&) {
    error = "av_mallocz() failed.";
    return nullptr;
  }
  TPlaybackState& s = *state;
  try {
    s.readThread_ = std::thread([&s] { s.ReadThread(); });
  } catch (const std::system_error&) {
    error = "SDL_CreateThread() failed.";
    return nullptr;
  }

  // The read thread may log through the main thread while it opens the file.
  while (s.OpenResult == 0) {
    if (IsMainThread())
      ProcessMessages();
    SleepMs(10);
  }
  if (s.OpenResult > 0) {
    if (!s.Video.IsOpen() && !host.Options().DisableDisplay)
      s.WaveformMode = 1;
    try {
      s.refreshThread_ = std::thread([&s] { s.RefreshThread(); });
    } catch (const std::system_error&) {
      error = "SDL_CreateThread() failed.";
      ClosePlayback(s);
      return nullptr;
    }
    return state;
  }
  while (s.OpenResult == -1) {
    if (IsMainThread())
      ProcessMessages();
    SleepMs(10);
  }
  s.readThread_.join();
  return nullptr;
}

void ClosePlayback(TPlaybackState& state) {
  state.AbortRequest = true;
  // Wake the decode threads wherever they wait; the read thread's cleanup then joins them.
  state.Audio.Queue().Abort();
  state.Video.Queue().Abort();
  state.Subtitles.Queue().Abort();
  {
    std::lock_guard lock(state.Pictures.Lock());
    state.Pictures.Signal();
  }
  {
    std::lock_guard lock(state.Subpictures.Lock());
    state.Subpictures.Signal();
  }
  if (state.readThread_.joinable())
    state.readThread_.join();
  if (state.refreshThread_.joinable())
    state.refreshThread_.join();
  state.Pictures.FreeAll();
  std::lock_guard lock(state.Subpictures.Lock());
  state.Subpictures.Clear();
}

void TogglePause(TPlaybackState& state) {
  if (state.Paused) {
    const double now = WallClock();
    // Before the first picture there is no drift to measure the pause by; the queued pictures
    // then keep their times (they are due at once anyway).
    if (state.PictureShown) {
      std::lock_guard lock(state.Pictures.Lock());
      state.FrameTimer =
          state.FrameTimer + now + state.VideoCurrentPtsDrift - state.VideoCurrentPts;
    }
    if (state.ReadPauseResult != AVERROR(ENOSYS))
      state.VideoCurrentPts = state.VideoCurrentPtsDrift + now;
    state.VideoCurrentPtsDrift = state.VideoCurrentPts - now;
    state.Paused = false;
  } else {
    state.Paused = true;
  }
}

bool RequestSeek(TPlaybackState& state, int64_t position, int64_t relative, int flags) {
  if (!state.Host.TrySetSeekPending())
    return false;
  state.SeekWhilePaused = state.Paused.load();
  state.SeekPos = position;
  state.SeekRel = relative;
  state.SeekFlags = flags;
  state.Host.SeekDone().Reset();
  state.SeekRequest = true;
  return true;
}
