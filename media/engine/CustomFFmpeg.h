#pragma once

#include <atomic>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/InputChoice.h"
#include "media/engine/OptionHost.h"
#include "media/engine/OptionParser.h"
#include "media/engine/PauseGate.h"
#include "media/engine/StreamRecords.h"

// One conversion task: the options given to it, its input and output files with their streams,
// and the transcode that reads, decodes, processes, encodes and writes until the inputs end or
// a stop is requested.
//
// Threads: the configuring calls (Reset, SetOption, SetInputFile, SetOutputFile, the stream
// calls) and Run come from one thread at a time, the task's owner or its worker. RequestBreak
// and the flag getters may be called from any thread. The codec libraries (EncoderLibraries)
// must be loaded before a task is created: the constructor resets the options, which builds the
// option context from the libraries' tables.
//
// Join mode (an output set with join over several inputs) writes the inputs one after another
// into that one output: each input is a part, read to its end before the next begins, whose time
// stamps continue where the previous part stopped. The encoders run on across the parts, so the
// output is one continuous stream; pictures of another size are scaled to the output's.
//
// Previews: at most every PreviewInterval, a picture just encoded goes, as a 24-bit bitmap of the
// encoded size, to the preview callback (PreviewPicture) or else to the task's previewer window
// (PreviewWindow); a window that is closed, or cannot be shown, ends that task's window previews.
class TPictureConverter;
class TPreviewer;
struct TTranscodeRun;
class TVideoHookChain;

class TCustomFFmpeg : public TOptionHost {
 public:
  // Raised on the running thread with the values of each progress report; the record is valid
  // during the call only.
  using TProgressCallback = std::function<void(TCustomFFmpeg& task, const TProgressInfo& info)>;
  // Raised on the thread that terminates the task, as the last act of Run.
  using TTerminateCallback = std::function<void(TCustomFFmpeg& task)>;
  // Raised on the running thread with every decoded picture as a bitmap (info.Bitmap, valid
  // during the call only) while the hook is on; the handler fills Update and StopHook. False
  // when no handler took the picture, which stops the hook.
  using THookCallback = std::function<bool(THookInfo& info)>;
  // Raised on the running thread with a preview picture (info.Bitmap valid during the call only)
  // while preview pictures are on.
  using TPreviewCallback = std::function<void(const TPreviewInfo& info)>;

  // Preview flag bits: a previewer window, preview pictures for the preview callback.
  static constexpr int PreviewWindow = 1;
  static constexpr int PreviewPicture = 2;
  // The shortest time between two previews of a task, µs.
  static constexpr int64_t PreviewInterval = 100000;

  TCustomFFmpeg();
  ~TCustomFFmpeg() override;
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // Releases every file, puts the options to their defaults and clears the run flags; the
  // expected total duration becomes -1.
  void Reset();
  // Releases every file and puts the options to their defaults, leaving the run flags alone.
  void ResetConfiguration();

  // While off, SetOutputFile checks that each output file could be written but does not create
  // it: a queued task holds no file open and leaves no empty file behind. On by default.
  void SetCreateFiles(bool create) { createFiles_ = create; }

  // Applies one option (see TOptionParser::SetOption); raises FFmpegException.
  void SetOption(const std::string& name, const std::string& value);

  // Opens one input with the current options. False with ErrMsg() on failure.
  bool SetInputFile(const QString& fileName);
  // Creates one output with its streams from the current options and opens its file. Returns the
  // number of outputs, or -1 with ErrMsg(). An output naming an input file is refused.
  int SetOutputFile(const QString& fileName, bool join);

  // Add one stream of that kind to `muxer` (the most recently added output) from the current
  // options, which they then reset. Raise FFmpegException.
  void NewVideoStream(AVFormatContext* muxer);
  void NewAudioStream(AVFormatContext* muxer);
  void NewSubtitleStream(AVFormatContext* muxer);
  // Whether the output gets `source`'s subtitles, and how (encoded or copied); a stream that
  // cannot be carried is left out with a warning.
  bool ChooseSubtitles(int fileIndex, const AVStream& source, const AVOutputFormat& muxer);
  // Copies the first cover picture of the inputs into an output without video whose container
  // keeps covers (MP3, M4A, MP4).
  void AddCoverStream(AVFormatContext* muxer);

  // Looks a codec up by name (legacy names resolve to this build's equivalents). An empty name
  // succeeds with no codec. False with ErrMsg(): "Unknown %s '%s'", "Invalid %s type '%s'", or
  // the experimental-codec text.
  bool FindCodec(const std::string& name, AVMediaType type, bool encoder, int strictness,
                 const AVCodec*& codec);

  // The set-up phase of the run: mapping, copy or encoder set-up, codecs opened, headers
  // written. Raises FFmpegException.
  void PrepareTranscode();

  // The whole run on the calling thread: set-up, loop, flush, trailers, final report; then the
  // codecs are closed, the files released and the task terminated (termination callback). Each
  // of these steps catches its own failure into Exception()/ExceptionMsg().
  void Run();

  // Asks a running transcode to stop after the current packet; the output is still finished
  // properly. Safe from any thread and from a signal handler.
  void RequestBreak() { break_.store(true); }

  // Ends the run: closes and frees every file and codec (the run object's destructor); an output
  // file left empty or that could not be finished is deleted. The task is left with an empty run.
  void Release();

  // Run flags.
  bool Working() const { return working_.load(); }
  bool BreakRequested() const { return break_.load(); }
  bool Finished() const { return finished_.load(); }
  bool Terminated() const { return terminated_.load(); }
  bool Exception() const { return exception_.load(); }
  bool JoinMode() const { return joinMode_; }
  // Valid once the run has ended.
  std::string ExceptionMsg() const;

  // The text of the last failed configuring step.
  const std::string& ErrMsg() const { return errMsg_; }

  // Expected output length in µs, -1 when unknown.
  int64_t TotalDuration() const { return totalDuration_; }
  // Minimum time between progress reports, µs (default 500000).
  int64_t ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(int64_t microseconds) { progressInterval_ = microseconds; }
  int32_t TaskIndex() const { return taskIndex_; }
  void SetTaskIndex(int32_t index) { taskIndex_ = index; }

  void SetOnProgress(TProgressCallback callback) { onProgress_ = std::move(callback); }
  void SetOnTerminate(TTerminateCallback callback) { onTerminate_ = std::move(callback); }
  // Set before the run; null for no hook.
  void SetOnHook(THookCallback callback) { onHook_ = std::move(callback); }
  // Decoded pictures pre-processed in the current or last run.
  int32_t FrameCounter() const { return frameCounter_; }

  // Preview pictures go to this callback; null for none.
  void SetOnPreview(TPreviewCallback callback) { onPreview_ = std::move(callback); }
  // The preview flags (PreviewWindow, PreviewPicture). Setting them takes the process-wide
  // preview lock (LockPreviews), so it may be done from any thread while the task runs; clearing
  // PreviewWindow frees the task's previewer window.
  int PreviewFlags() const { return previewFlags_.load(); }
  void SetPreviewFlags(int flags);
  // Turns one flag on or off, leaving the others as the running task left them.
  void SetPreviewFlag(int flag, bool on);

  // The demuxer context of opened input `index`, null for another index. Freed by Release (the
  // run releases its files when it ends).
  AVFormatContext* InputContext(int index) const;

  // A gate the transcode loop passes once per turn, so that an owner can hold a running task;
  // null for none. The gate must outlive the run.
  void SetPauseGate(TPauseGate* gate) { pauseGate_ = gate; }

  TOptionParser& Options() { return parser_; }
  TOptionState& State() { return parser_.State(); }

  // Counters of the last run.
  int FramesDup() const;
  int FramesDrop() const;
  // The last report line made.
  std::string LastReportLine() const;

  // TOptionHost
  int InputCount() const override;
  std::vector<AVRational> InputVideoFrameRates() const override;
  bool HasOutput() const override;
  void AddStream(AVMediaType type) override;
  bool AddVideoHook(const std::string& arguments) override;
  void SetTotalDuration(int64_t microseconds) override { totalDuration_ = microseconds; }

 protected:
  // The first step of a run, before the set-up phase: a task that opens its files only when it
  // runs does so here. Raises FFmpegException.
  virtual void SetUpRun() {}

 private:
  // The stages of a run, each in a file of its own.
  //
  // TranscodeInput.cpp: the inputs and their stream table.
  void ClearInputOptions();
  void BuildInputStreams();
  int InputStreamIndex(const TInputStream& ist) const;

  // TranscodeOutput.cpp: the outputs and their streams.
  // A new stream of `type` in `muxer` with its id, the pending bitstream filters and the tag.
  std::unique_ptr<TOutputStream> AddOutputStream(AVFormatContext* muxer, AVMediaType type,
                                                 std::vector<TBitstreamFilterEntry>& pendingFilters,
                                                 uint32_t codecTag);
  // Appends a new stream to the table with its language tag and resets the options of its kind.
  void EnterStream(std::unique_ptr<TOutputStream> ost, const std::string& language, bool& disable,
                   std::optional<std::string>& codecName, bool& streamCopy);

  // TranscodeSetup.cpp: the set-up phase (PrepareTranscode): mapping, chapters, stream mapping
  // lines.
  void MapStreams();
  void CopyChapters();

  // CodecSetup.cpp: the encoders and decoders, and the picture path of an encoded video output.
  AVCodecContext* NewEncoderContext(AVFormatContext* muxer, AVStream* stream, AVMediaType type,
                                    const std::optional<std::string>& codecName,
                                    TOutputStream& ost);
  void SetUpCopy(TOutputStream& ost, TInputStream& ist);
  void SetUpEncoding(TOutputStream& ost, TInputStream& ist);
  // Sets up the picture path of an encoded video output for its current source stream.
  void OpenPicturePath(TOutputStream& ost, TInputStream& ist);
  void OpenEncoders();
  void OpenDecoders();

  // TranscodeLoop.cpp: the loop, decoding, and the hand-over to the encoders.
  void Transcode();
  void TranscodeLoop();
  // The next input to read, from the state of the output streams and their sources.
  TInputChoice ChooseInput();
  // The end of part `part` in join mode: its decoders give out what they hold, and unless it was
  // the last part the next one takes over the output streams, its time stamps shifted to where
  // this part stopped. False after the last part.
  bool NextPart(int part);
  // False when decoding the packet failed. Without a packet the decoder gives out what it still
  // holds, and with `flushEncoders` the encoders fed by the stream are drained too.
  bool OutputPacket(TInputStream& ist, const AVPacket* packet, bool flushEncoders = true);
  void ProcessFrame(TInputStream& ist, AVFrame* frame);
  // A decoded (and, when asked, deinterlaced) picture at `pts` (µs) through the hooks and on to
  // the outputs fed by the stream.
  void DeliverPicture(TInputStream& ist, AVFrame* frame, int64_t pts);
  // False when a decoded frame lies wholly before the input's start cut; cuts the front off sound
  // that straddles it.
  bool CutBeforeStart(TInputStream& ist, AVFrame* frame);
  // With "re": waits until the stream's time is due since the stream started.
  void EmulateRate(const TInputStream& ist);
  // Calls `each` for every encoded output stream that `ist` feeds, in table order.
  void ForEachEncodedOutput(const TInputStream& ist,
                            const std::function<void(TOutputStream&)>& each);
  // Gives out the pictures the stream's deinterlacer still holds.
  void FlushDeinterlacer(TInputStream& ist);
  void DeliverDeinterlaced(TInputStream& ist, std::vector<AVFramePtr>& pictures);
  // Turns the stream's decoded picture upright when its input asks for it; the picture itself
  // otherwise. Raises FFmpegException when the turn fails.
  AVFrame* Upright(TInputStream& ist, AVFrame* frame);
  void FlushEncoders(TInputStream& ist);

  // PictureTaps.cpp: the frame hook, the plug-in hooks and the previews.
  // The frame hook and the plug-in hooks; returns the picture to hand on.
  AVFrame* PreProcessPicture(AVFrame* frame, int64_t pts);
  // Hands `source` to the hook as a bitmap and writes what the handler drew into `picture` (a
  // writable buffer of the same size and format). False when `picture` was left unwritten.
  bool RunFrameHook(const AVFrame* source, AVFrame* picture, int64_t pts);
  // Ends the frame hook and the plug-in hooks for the rest of the run.
  void StopHook();
  // The preview step for a picture just encoded by `encoder` (at most every PreviewInterval).
  void ShowPreview(const AVFrame* picture, const AVCodecContext* encoder);

  // Muxing.cpp: headers, packets and trailers.
  void WriteHeaders();
  void WriteEncoded(TOutputStream& ost, AVPacket* packet);
  void StreamCopy(TOutputStream& ost, TInputStream& ist, const AVPacket* packet);
  void ProcessSubtitle(TInputStream& ist, AVSubtitle& subtitle, int64_t packetPts);
  // Raises FFmpegException when a trailer cannot be written; the file is then marked broken.
  void WriteTrailers();
  // Raises when an output received no packet at all (nothing could be decoded); it is then marked
  // broken, so that the run's end deletes it.
  void RefuseEmptyOutputs();

  // TranscodeReport.cpp: progress reports and the "vstats" lines.
  double CurrentTime(const TOutputStream& ost) const;
  void Report(int fileIndex, bool last);
  void WriteVideoStats(TOutputStream& ost, int codedSize);

  // CustomFFmpeg.cpp: the end of a run.
  void Terminate();

  TOptionParser parser_;

  // The files, streams, codecs and buffers of the current run, never null: Release ends the run
  // (its destructor tears it down) and puts an empty one in its place. Touched only by the
  // configuring or running thread.
  std::unique_ptr<TTranscodeRun> run_;
  std::string errMsg_;
  bool useFilters_ = false;
  bool createFiles_ = true;
  bool joinMode_ = false;
  int64_t totalDuration_ = -1;
  int64_t progressInterval_ = 500000;
  int32_t taskIndex_ = -1;
  TProgressCallback onProgress_;
  TTerminateCallback onTerminate_;
  THookCallback onHook_;
  TPreviewCallback onPreview_;
  TPauseGate* pauseGate_ = nullptr;
  int32_t frameCounter_ = 0;  // kept after the run for FrameCounter
  std::unique_ptr<TVideoHookChain> videoHooks_;

  // Previews. Guarded by the preview lock (LockPreviews): previewer_, previewConverter_, and the
  // changes of previewFlags_ (atomic, so that the running thread may glance at it unlocked).
  std::atomic<int> previewFlags_{0};
  std::unique_ptr<TPreviewer> previewer_;
  std::unique_ptr<TPictureConverter> previewConverter_;

  // Run flags, read from other threads.
  std::atomic<bool> working_{false};
  std::atomic<bool> break_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> terminated_{false};
  std::atomic<bool> exception_{false};

  // Guards exceptionMsg_ and lastReportLine_, which other threads may read.
  mutable std::mutex textLock_;
  std::string exceptionMsg_;
  std::string lastReportLine_;
};
