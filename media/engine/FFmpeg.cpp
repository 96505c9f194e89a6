/*
 * Runs one conversion task on top of the transcoder. The constructor routes the transcoder's
 * progress, termination and preview callbacks to this task's handlers. Start validates inputs and
 * outputs, then runs inline or hands back a worker thread; a failed start and a task that never
 * ran are both terminated without a run. Input probes are created on demand and detached from the
 * transcoder's contexts whenever a run ends, so none keeps a freed context. Destruction stops the
 * run and waits for it and for any terminate thread before members go away.
 */
#include "media/engine/FFmpeg.h"

#include <stdexcept>

#include "media/engine/FFmpegLogger.h"
#include "media/engine/MainThread.h"

TFFmpeg::TFFmpeg() {
  // The gate is registered before any run can use it, and unregistered in the destructor while the
  // member still exists.
  SetPauseGate(&pauseGate_);
  TCustomFFmpeg::SetOnProgress(
      [this](TCustomFFmpeg&, const TProgressInfo& info) { OnRunProgress(info); });
  TCustomFFmpeg::SetOnTerminate([this](TCustomFFmpeg&) { OnRunTerminate(); });
  SetOnPreview([this](const TPreviewInfo& info) { CallPreview(info); });
}

TFFmpeg::~TFFmpeg() {
  // Stop and both waits come before thread_.reset, so no thread is still running code that uses
  // this task.
  StopTask(true);
  WaitTerminated();
  thread_.reset();
  // The probes only forget contexts they did not open; the transcoder frees those itself.
  DetachProbes();
  SetPauseGate(nullptr);
}

TAVProbe* TFFmpeg::AVProbe(int fileIndex) {
  if (fileIndex < 0 || fileIndex >= MaxFiles)
    return nullptr;
  if (!probes_[fileIndex])
    probes_[fileIndex] = std::make_unique<TAVProbe>();
  return probes_[fileIndex].get();
}

bool TFFmpeg::AttachProbe(int fileIndex) {
  TAVProbe* probe = AVProbe(fileIndex);
  // The probe is created even when this returns false; it simply stays closed.
  if (!probe || fileIndex >= InputCount())
    return false;
  AVFormatContext* context = InputContext(fileIndex);
  if (!context)
    return false;
  probe->AttachContext(context);
  return true;
}

void TFFmpeg::CloseProbes() {
  for (auto& probe : probes_)
    if (probe)
      probe->CloseFile();
}

void TFFmpeg::SetUpRun() {
  if (setUpHandler_)
    setUpHandler_(*this);
}

void TFFmpeg::DetachProbes() {
  for (auto& probe : probes_)
    if (probe && !probe->OwnsContext())
      probe->AttachContext(nullptr);
}

TInputOptions& TFFmpeg::InputOptions(int fileIndex) {
  if (fileIndex < 0 || fileIndex >= MaxFiles)
    throw std::out_of_range("input index");
  // Growing the vector moves the records, which invalidates references handed out earlier.
  if (inputOptions_.size() <= static_cast<size_t>(fileIndex))
    inputOptions_.resize(static_cast<size_t>(fileIndex) + 1);
  return inputOptions_[fileIndex];
}

TOutputOptions& TFFmpeg::OutputOptions(int fileIndex) {
  if (fileIndex < 0 || fileIndex >= MaxFiles)
    throw std::out_of_range("output index");
  if (outputOptions_.size() <= static_cast<size_t>(fileIndex))
    outputOptions_.resize(static_cast<size_t>(fileIndex) + 1);
  return outputOptions_[fileIndex];
}

bool TFFmpeg::Working() const {
  // Also true for a threaded task whose worker is still idle, waiting for Resume.
  return TCustomFFmpeg::Working() || (started_.load() && !Terminated());
}

bool TFFmpeg::Terminated() const {
  return TCustomFFmpeg::Terminated() || ownTerminated_.load();
}

bool TFFmpeg::Exception() const {
  return startFailed_.load() || TCustomFFmpeg::Exception();
}

std::string TFFmpeg::ExceptionMsg() const {
  if (startFailed_.load())
    return startFailure_;
  return TCustomFFmpeg::ExceptionMsg();
}

TConvertThread* TFFmpeg::Start(bool threaded, TThreadPriority priority) {
  // A task starts at most once: a failed start also sets started_.
  if (Working() || Terminated() || started_.load() || terminating_.load())
    return nullptr;
  if (OutputCount() == 0 && !HasOutput()) {
    Release();
    FailStart("At least one output file must be specified");
    return nullptr;
  }
  // A queued task with a setup handler and a source file passes with no inputs yet, because
  // SetUpRun opens them at the start of the run.
  if (InputCount() == 0 && (!setUpHandler_ || setup_.SourceFile.isEmpty())) {
    FailStart("At least one input file must be specified");
    return nullptr;
  }
  started_ = true;
  if (!threaded) {
    // The run finishes before Start returns, which yields null even on success.
    Run();
    return nullptr;
  }
  thread_ = std::make_unique<TConvertThread>(*this, priority);
  return thread_.get();
}

void TFFmpeg::FailStart(const std::string& message) {
  started_ = true;  // a failed start still counts: the task is not started again
  startFailure_ = message;
  startFailed_ = true;
  FFLogger().Log(this, llError, message);
  // The termination handler runs here, on the thread that called Start.
  TerminateWithoutRun();
}

void TFFmpeg::StopTask(bool wait) {
  RequestBreak();
  // Opening the gate keeps a run that is held there from staying paused after it has been asked to
  // stop.
  pauseGate_.Resume();
  // An unthreaded run, or a worker never started, has nothing to wait for.
  if (!thread_ || !thread_->Started())
    return;
  if (wait) {
    // On the main thread this keeps dispatching while it waits, so the run can deliver main-thread
    // calls and still finish.
    WaitDispatching(doneEvent_);
    thread_->Join();
  }
}

bool TFFmpeg::TerminateNotStarted() {
  // The exchange lets only the first caller start a terminate thread.
  if (started_.load() || Terminated() || terminating_.exchange(true))
    return false;
  // The event is cleared before the thread starts, so WaitTerminated sees only this completion.
  terminateEvent_.Reset();
  terminateThread_ = std::thread([this] {
    TerminateWithoutRun();
    terminateEvent_.Set();
  });
  return true;
}

void TFFmpeg::WaitTerminated() {
  // Called from the terminate thread itself (inside the handler, say), a join would wait on
  // itself, so it returns instead.
  if (!terminateThread_.joinable() || terminateThread_.get_id() == std::this_thread::get_id())
    return;
  WaitDispatching(terminateEvent_);
  terminateThread_.join();
}

void TFFmpeg::TerminateWithoutRun() {
  // The flag is set before the handler, so Terminated() is already true inside it.
  ownTerminated_ = true;
  DetachProbes();
  if (terminateHandler_)
    terminateHandler_(*this);
}

void TFFmpeg::OnRunProgress(const TProgressInfo& info) {
  if (progressHandler_)
    progressHandler_(*this, info);
}

void TFFmpeg::OnRunTerminate() {
  // The run has released its inputs: a probe attached to one must not keep the freed context.
  DetachProbes();
  if (terminateHandler_)
    terminateHandler_(*this);
}

bool TFFmpeg::CallHook(THookInfo& info) {
  // Once a handler has set StopHook, it is never called again by this task, because hookStopped_
  // is not cleared here.
  if (!hookHandler_ || hookStopped_.load())
    return false;
  // Defaults are restored before each call, so the handler's answers for the previous picture do
  // not carry over.
  info.Update = true;
  info.StopHook = false;
  hookHandler_(*this, info);
  if (info.StopHook)
    hookStopped_ = true;
  return true;
}

void TFFmpeg::CallPreview(const TPreviewInfo& info) {
  // Both a handler and the base's PreviewPicture flag are needed; otherwise the picture is
  // dropped.
  if (previewHandler_ && (PreviewFlags() & PreviewPicture))
    previewHandler_(*this, info);
}
