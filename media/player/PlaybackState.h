#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <QString>

#include "media/engine/FFmpegPtr.h"
#include "media/engine/UnicodeProtocol.h"
#include "media/player/AudioDecoder.h"
#include "media/player/PictureQueue.h"
#include "media/player/PlayerHost.h"
#include "media/player/SubpictureQueue.h"
#include "media/player/SubtitleDecoder.h"
#include "media/player/VideoDecoder.h"
#include "media/player/Waveform.h"

// Seconds on a monotonic clock: the time base of the frame timer, target clocks and drifts.
double WallClock();
// Microseconds on the same clock.
int64_t WallClockUs();

// One open file of the player: the demuxer and the read thread, the decoders with their queues,
// the refresh thread, the clocks and the requests from the component. Allocated by OpenPlayback
// and freed after ClosePlayback. The component holds at most one.
//
// Threads: the read thread (demuxing, seeks, stream open and close), the refresh thread, the
// video and subtitle decode threads, SDL's audio thread, and the component's play thread, which
// handles the SDL events (refresh, display, allocation) while holding the component's big lock.
// Main-thread operations of the component take that lock too. Flags read across threads are
// atomic; the picture queue, subpicture queue and packet queues have locks of their own.
class TPlaybackState {
 public:
  TPlaybackState(TPlayerHost& host, const QString& fileName, bool paused);
  ~TPlaybackState();
  TPlaybackState(const TPlaybackState&) = delete;
  TPlaybackState& operator=(const TPlaybackState&) = delete;

  TPlayerHost& Host;
  const QString FileName;
  // Valid from a successful open until the close; read thread, and the component while open.
  AVFormatContext* Format() const { return format_.get(); }

  // Requests and flags.
  std::atomic<bool> AbortRequest{false};
  std::atomic<bool> Paused{false};
  std::atomic<int> ReadPauseResult{0};  // the demuxer's answer to the last network pause
  std::atomic<bool> SeekRequest{false};
  std::atomic<int64_t> SeekPos{0};
  std::atomic<int64_t> SeekRel{0};
  std::atomic<int> SeekFlags{0};
  std::atomic<bool> RefreshPending{false};
  // 0 while opening, 1 opened, -1 failed, -2 failed and cleaned up.
  std::atomic<int> OpenResult{0};
  std::atomic<bool> Reading{false};     // the read thread is inside a packet read
  std::atomic<bool> EndOfInput{false};  // end of file and every packet queue empty
  std::atomic<bool> EndReported{false};
  std::atomic<bool> JustSeeked{false};
  std::atomic<bool> DecoderFlushed{false};
  std::atomic<bool> SeekWhilePaused{false};
  std::atomic<int> OpenPausedCountdown{0};
  std::atomic<bool> PictureShown{false};  // a picture has been displayed since the open
  // Set by the read thread before OpenResult becomes 1.
  bool ImageSequence = false;
  bool CaptureDevice = false;
  int64_t StartTime = 0;  // microseconds, 0 when unknown
  int64_t Duration = -1;  // microseconds, -1 when unknown
  std::atomic<int64_t> AudioDuration{-1};

  // Timing (seconds). FrameTimer changes under the picture-queue lock.
  std::atomic<double> FrameTimer{0};
  std::atomic<double> VideoCurrentPts{0};
  std::atomic<double> VideoCurrentPtsDrift{0};
  std::atomic<int64_t> VideoCurrentPos{-1};
  std::atomic<int64_t> LastReadPos{-1};  // byte position of the last packet read
  std::atomic<double> FrameSkipRatio{1.0};

  TAudioDecoder Audio;
  TVideoDecoder Video;
  TSubtitleDecoder Subtitles;
  TPictureQueue Pictures;
  TSubpictureQueue Subpictures;
  std::atomic<bool> SubtitleChanged{false};
  TWaveform Waveform;
  std::atomic<int> WaveformMode{0};  // 1: the waveform is drawn instead of pictures
  // Play thread: the display rectangle (left and top are always 0).
  int DisplayWidth = 0;
  int DisplayHeight = 0;

  // Any thread, seconds.
  double AudioClock() const;
  double VideoClock() const;
  double MasterClock() const;

  // Any thread: posts one of the player's SDL events with this state attached.
  void PostEvent(int type);

  // For the decoders (read thread): opens the decoder of a stream with the player's decoder
  // settings under the global codec lock; null after logging "avcodec_open() failed.".
  AVCodecContextPtr OpenDecoder(AVStream* stream);
  // Closes a decoder under the global codec lock.
  static void CloseDecoder(AVCodecContextPtr& codec);

 private:
  friend std::unique_ptr<TPlaybackState> OpenPlayback(TPlayerHost&, const QString&, bool,
                                                      std::string&);
  friend void ClosePlayback(TPlaybackState&);

  void ReadThread();
  bool OpenInput();
  void ChooseAndOpenStreams();
  void ReadLoop();
  void ExecuteSeek(bool& endOfFile);
  void Cleanup();
  void RefreshThread();
  static int InterruptCallback(void* opaque);

  const std::string libFileName_;
  // The demuxer of an opened file goes before its unicode I/O layer (declared first, so that it
  // also outlives the context on destruction).
  UnicodeIOPtr io_;
  AVInputContextPtr format_;
  bool endOfFileLogged_ = false;  // read thread
  bool lastPaused_ = false;       // read thread
  std::thread readThread_;
  std::thread refreshThread_;
};

// Opens `fileName` for playback (main thread; no other file of this component is open). Starts
// the read thread and waits for it to open the file, keeping the main thread's events and
// RunInMainThread calls running meanwhile. On success the refresh thread runs and the state is
// returned. On failure null: the read thread has stored the reason in the component's
// LastErrMsg, or `error` holds "SDL_CreateThread() failed." / "av_mallocz() failed.".
std::unique_ptr<TPlaybackState> OpenPlayback(TPlayerHost& host, const QString& fileName,
                                             bool paused, std::string& error);
// Stops every thread of the file and frees its pictures (play thread, or a thread holding the
// component's big lock with the play thread unable to run). The state may then be freed.
void ClosePlayback(TPlaybackState& state);
// Pauses or resumes (caller holds the component's big lock; the waits that come before are the
// component's). Resuming moves the frame timer by the time spent paused.
void TogglePause(TPlaybackState& state);
// Asks the read thread to seek (caller holds the big lock). Ignored (false) while another seek
// is pending. Flags are the library's seek flags (backward 1, byte 2, any 4, frame 8).
bool RequestSeek(TPlaybackState& state, int64_t position, int64_t relative, int flags);
