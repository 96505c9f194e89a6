#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QImage>

#include "media/engine/ConvertThread.h"
#include "media/engine/CustomFFmpeg.h"
#include "media/engine/EngineRecords.h"
#include "media/engine/Event.h"
#include "media/engine/PauseGate.h"
#include "media/engine/AVProbe.h"

// A conversion task as the encoder component runs it: the transcoder plus, per input, a media
// probe and a copy of its input options, per output a copy of its output options, and the run
// machinery (worker thread, done and terminate events, pause gate, hook and preview callbacks).
//
// Threads: configured from the owner's thread (the main thread); Run happens on the worker
// thread or, unthreaded, in the caller of Start. RequestBreak, the flag getters, the events and
// the pause gate may be used from any thread. Destroying a task stops its run and waits for it,
// and for a pending terminate thread, before anything is freed.
class TFFmpeg : public TCustomFFmpeg {
 public:
  static constexpr int MaxFiles = 20;  // inputs, and outputs, of one task

  // Raised on the task's worker thread (or the caller of Start when unthreaded).
  using THookHandler = std::function<void(TFFmpeg& task, THookInfo& info)>;
  using TPreviewHandler = std::function<void(TFFmpeg& task, const TPreviewInfo& info)>;
  using TProgressHandler = std::function<void(TFFmpeg& task, const TProgressInfo& info)>;
  // Raised once per task on the thread that terminates it: the worker at the end of Run, the
  // caller of a Start that failed, or the terminate thread of a task that never ran.
  using TTerminateHandler = std::function<void(TFFmpeg& task)>;

  // What a queued task needs to open its files when it runs: the source and its outputs in the
  // order they were added (their option records are the stored copies), and what the source's
  // analysis found when the task was added.
  struct TOutputSetup {
    QString FileName;
    bool HasOptions = false;
  };
  struct TQueuedSetup {
    QString SourceFile;
    bool HasInputOptions = false;
    int32_t Verbose = 1;
    std::vector<TOutputSetup> Outputs;
    // Facts of the source, kept when its file is closed again.
    std::string FormatName;
    int64_t Duration = -1;  // µs, -1 unknown
    int32_t StreamCount = 0;
  };
  // Opens the files of a queued task at the start of its run, on the running thread; raises
  // FFmpegException when they cannot be opened.
  using TSetUpHandler = std::function<void(TFFmpeg& task)>;

  TFFmpeg();
  ~TFFmpeg() override;

  TQueuedSetup& Setup() { return setup_; }
  const TQueuedSetup& Setup() const { return setup_; }
  // Set by the owner of a queued task; null for a task configured directly (files open).
  void SetSetUpHandler(TSetUpHandler handler) { setUpHandler_ = std::move(handler); }
  // Frees probes that opened a file of their own.
  void CloseProbes();
  void DetachProbes();

  // The probe of input `fileIndex`, created on demand; null for an index outside 0..19.
  TAVProbe* AVProbe(int fileIndex);
  // Attaches the probe of input `fileIndex` to that opened input. False when there is no such
  // input; the probe then stays closed.
  bool AttachProbe(int fileIndex);

  // The stored option copies; `fileIndex` 0..19, else out_of_range. A reference stays valid
  // until a higher index is first asked for.
  TInputOptions& InputOptions(int fileIndex);
  TOutputOptions& OutputOptions(int fileIndex);
  // Outputs added through the component (their option copies are kept).
  int OutputCount() const { return outputCount_; }
  void SetOutputCount(int count) { outputCount_ = count; }

  // Starts the task: null when it is running or has terminated already. Without an output (or
  // input) the start fails, which is logged, recorded in Exception/ExceptionMsg and delivered as
  // the task's termination on the calling thread; null. Unthreaded, the whole run happens here
  // and null is returned; threaded, the returned worker thread (owned by the task) is created
  // idle and starts with its Resume.
  TConvertThread* Start(bool threaded, TThreadPriority priority);

  // Asks a running task to stop and opens its pause gate; with `wait` and a worker thread,
  // waits for the run to end (from the main thread in 20 ms steps that keep its event loop and
  // pending main-thread calls running) and joins the thread.
  void StopTask(bool wait);
  // Delivers the termination of a task that never ran on a terminate thread of its own, which
  // sets TerminateEvent when done. False (nothing done) when the task has started or terminated.
  bool TerminateNotStarted();
  // Waits for the terminate thread of TerminateNotStarted, as StopTask waits, and joins it.
  void WaitTerminated();

  // Started through Start and not yet terminated.
  bool Working() const;
  bool Started() const { return started_.load(); }
  bool Terminated() const;
  bool Exception() const;
  std::string ExceptionMsg() const;

  TEvent& DoneEvent() { return doneEvent_; }
  TEvent& TerminateEvent() { return terminateEvent_; }
  TPauseGate& PauseGate() { return pauseGate_; }
  // The worker thread, null before a threaded start.
  TConvertThread* Thread() const { return thread_.get(); }

  // Handlers, set by the owner before the run.
  // The transcoder pre-processes pictures for the hook only while a handler is set.
  void SetHookHandler(THookHandler handler) {
    hookHandler_ = std::move(handler);
    if (hookHandler_)
      SetOnHook([this](THookInfo& info) { return CallHook(info); });
    else
      SetOnHook(nullptr);
  }
  void SetPreviewHandler(TPreviewHandler handler) { previewHandler_ = std::move(handler); }
  void SetProgressHandler(TProgressHandler handler) { progressHandler_ = std::move(handler); }
  void SetTerminateHandler(TTerminateHandler handler) { terminateHandler_ = std::move(handler); }
  bool HasHookHandler() const { return static_cast<bool>(hookHandler_); }

  // Called by the picture path of the run, on the running thread. CallHook hands one decoded
  // picture to the hook (info.Update and info.StopHook come back filled); false, without a
  // call, when no hook is set or the hook asked earlier to stop. CallPreview hands over one encoded
  // picture when preview pictures are on (the transcoder's preview step calls it).
  bool CallHook(THookInfo& info);
  void CallPreview(const TPreviewInfo& info);

 private:
  void OnRunProgress(const TProgressInfo& info);
  void OnRunTerminate();
  // The termination of a task that never ran: flags, then the handler.
  void TerminateWithoutRun();
  void FailStart(const std::string& message);
  void SetUpRun() override;

  TQueuedSetup setup_;
  TSetUpHandler setUpHandler_;

  // Per-file copies and probes; touched by the owner's thread only.
  // Grown on first use: a queued task with one input and one output keeps one copy of each.
  std::vector<TInputOptions> inputOptions_;
  std::vector<TOutputOptions> outputOptions_;
  std::array<std::unique_ptr<TAVProbe>, MaxFiles> probes_{};
  int outputCount_ = 0;

  THookHandler hookHandler_;
  TPreviewHandler previewHandler_;
  TProgressHandler progressHandler_;
  TTerminateHandler terminateHandler_;
  std::atomic<bool> hookStopped_{false};

  // Run state read across threads.
  std::atomic<bool> started_{false};
  std::atomic<bool> terminating_{false};    // a terminate thread was started
  std::atomic<bool> ownTerminated_{false};  // terminated without a run
  std::atomic<bool> startFailed_{false};
  std::string startFailure_;  // written before startFailed_ is set, read after

  TEvent doneEvent_;
  TEvent terminateEvent_;
  TPauseGate pauseGate_;
  std::unique_ptr<TConvertThread> thread_;
  std::thread terminateThread_;
};
