#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QString>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFBaseComponent.h"
#include "media/engine/FFmpegList.h"
#include "media/engine/AVProbe.h"

// The encoder component: a list of conversion tasks, each with one input and its outputs, run
// one after another or several at a time on worker threads, or in the caller's thread; it
// raises progress, preview pictures, the frame hook and one termination per task plus a closing
// report (TaskIndex -1, Finished true, Exception false, no message).
//
// Threads: every operation and property setter is called from the main thread (the owner's).
// OnCustomHook runs on the task's worker thread; OnProgress and OnPreviewBitmap run in the main
// thread when TriggerEventInMainThread is set (the worker waits for the handler), otherwise on
// the worker; OnTerminate runs on a short-lived terminate thread in threaded runs and on the
// thread that ends the task otherwise. Assign the events before StartTask.
//
// Failures: operations answer false or -1 with the text in LastErrMsg (also logged). Calling
// AddTask, SetOutputFile, RemoveTask or StartTask while a run is active (and ClearTasks before
// the closing report) raises std::runtime_error "Cannot <operation> while working.".
class TCustomFFEncoder : public TFFBaseComponent {
 public:
  static constexpr int MaxOutputFiles = TFFmpeg::MaxFiles;

  TCustomFFEncoder();
  // Stops every task and waits for the runs and the terminate threads (in the main thread while
  // dispatching its events), then frees the tasks and the probe.
  ~TCustomFFEncoder() override;

  // Properties.
  const std::string& About() const { return about_; }
  void SetAbout(const std::string& text) { about_ = text; }
  std::string Version() const { return "3.3"; }
  bool Preview() const { return preview_; }
  // Changes the previewer-window bit of every task.
  void SetPreview(bool value);
  bool PreviewBitmap() const { return previewBitmap_; }
  // Changes the preview-picture bit of every task.
  void SetPreviewBitmap(bool value);
  // Milliseconds between progress events; 100 or less is stored as 100.
  int32_t ProgressInterval() const { return progressInterval_; }
  void SetProgressInterval(int32_t milliseconds);
  TThreadPriority ThreadPriority() const { return threadPriority_; }
  void SetThreadPriority(TThreadPriority priority) { threadPriority_ = priority; }
  bool TriggerEventInMainThread() const { return triggerEventInMainThread_.load(); }
  void SetTriggerEventInMainThread(bool value) { triggerEventInMainThread_ = value; }
  const std::string& LastErrMsg() const { return lastErrMsg_; }
  // Verbosity given to every new task.
  int32_t Verbose() const { return verbose_; }
  void SetVerbose(int32_t value) { verbose_ = value; }
  // A probe owned by the component for the application's use.
  TAVProbe& Probe() { return *probe_; }

  // Events.
  TCustomHookEvent OnCustomHook;
  TPreviewBitmapEvent OnPreviewBitmap;
  TProgressEvent OnProgress;
  TTerminateEvent OnTerminate;

  // Loads the encoder's libraries from `libPath` ('' = the system's search). False with
  // LastErrMsg = the loader's text.
  bool LoadAVLib(const QString& libPath);
  // Creates a task reading `fileName` with the given input options (null = defaults). Returns
  // its index, or -1 with LastErrMsg ("<file>: No such file or directory", ...).
  int AddTask(const QString& fileName, const TInputOptions* inputOptions = nullptr);
  // Adds an output to a task (at most MaxOutputFiles). False with LastErrMsg.
  bool SetOutputFile(int taskIndex, const QString& fileName,
                     const TOutputOptions* outputOptions = nullptr);
  // Frees a task; later indexes shift down. An invalid index does nothing.
  void RemoveTask(int taskIndex);
  // Frees every task and returns to idle.
  void ClearTasks();
  // Starts the run: `threadCount` > 0 runs that many tasks at a time on worker threads and
  // returns at once; 0 or less runs every task in the caller's thread before returning.
  void StartTask(int threadCount);
  // Holds every running worker at its next pass of the pause gate; Resume releases them.
  void Pause();
  void Resume();
  // Starts no further task and asks the running ones to stop (their output is finished
  // properly); tasks that never ran are terminated with Finished false. With `waitForStop`,
  // returns when every task has ended, dispatching the main thread's events while waiting.
  void Stop(bool waitForStop);
  int32_t TasksCount() const { return tasks_.Count(); }
  // The tasks themselves (for the picture path and diagnostics); changed only by the operations.
  const TFFmpegList& Tasks() const { return tasks_; }
  // The probe of input `fileIndex` of task `taskIndex`; null for invalid indexes.
  TAVProbe* AVProbes(int taskIndex, int fileIndex);

  // Run counters.
  int32_t NextTask() const;
  int32_t TasksLeft() const;
  int32_t TerminatedCount() const;
  bool Threaded() const { return threaded_.load(); }
  bool Working() const { return working_.load(); }
  bool AllTerminated() const { return allTerminated_.load(); }

 protected:
  // The handlers every task is given, in this order; each runs on the task's thread.
  virtual void DoCustomHook(TFFmpeg& task, THookInfo& info);
  virtual void DoPreviewBitmap(TFFmpeg& task, const TPreviewInfo& info);
  virtual void DoProgress(TFFmpeg& task, const TProgressInfo& info);
  virtual void DoTerminate(TFFmpeg& task);

 private:
  void Guard(const char* operation) const;
  void Fail(const std::string& text);
  // Starts the next task if any is left; called with termLock_ held when threaded.
  void StartNextTask();
  // Counts one ended task: the closing report after the last, else the next start when
  // threaded. Takes termLock_.
  void CountTermination();
  // Raises OnTerminate with `info`: on a new terminate thread in threaded runs, else directly.
  void RaiseTerminate(const TTerminateInfo& info);
  // Joins terminate threads that ended; with `all`, waits for every one first.
  void ReapTerminateThreads(bool all);
  void Renumber();
  // Frees removed tasks, or keeps them until the outermost wait below ends: a handler run by
  // such a wait may remove tasks that the wait still uses.
  void Retire(std::vector<std::unique_ptr<TFFmpeg>> tasks);
  // Counts a main-thread wait that dispatches events while it holds tasks; the last one to end
  // frees what was retired meanwhile.
  class TDispatchScope {
   public:
    explicit TDispatchScope(TCustomFFEncoder& owner) : owner_(owner) { ++owner_.dispatching_; }
    ~TDispatchScope();
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;

   private:
    TCustomFFEncoder& owner_;
  };
  // Configuring a task: its input (options and file), one of its outputs, or everything it was
  // given so far. False with the task's ErrMsg; option failures raise.
  bool ConfigureInput(TFFmpeg& task);
  bool ConfigureOutput(TFFmpeg& task, int outputIndex, const QString& fileName,
                       const TOutputOptions* outputOptions);
  bool Configure(TFFmpeg& task);
  // The start of a queued task's run (on its thread): its files are opened and created.
  void SetUpQueuedTask(TFFmpeg& task);
  // Closes the files of the task being configured and frees what it analysed.
  void Park();

  // Main-thread state.
  std::string about_;
  bool preview_ = false;
  bool previewBitmap_ = false;
  std::atomic<int32_t> progressInterval_{500};
  TThreadPriority threadPriority_ = tpNormal;
  std::atomic<bool> triggerEventInMainThread_{true};
  std::string lastErrMsg_;
  int32_t verbose_ = 1;
  std::unique_ptr<TAVProbe> probe_;
  // Changed only while no run is active, and then under termLock_ as well: a terminate thread of
  // the last run may still be counting.
  TFFmpegList tasks_;
  int dispatching_ = 0;                            // waits in TDispatchScope
  std::vector<std::unique_ptr<TFFmpeg>> retired_;  // removed while dispatching_ > 0
  // The one task whose input is open for its configuration (AddTask, then SetOutputFile); every
  // other queued task holds only its setup and the facts of its source.
  TFFmpeg* configuring_ = nullptr;

  // Guarded by hookLock_: hookInfo_.
  std::mutex hookLock_;
  THookInfo hookInfo_;
  // Guarded by previewLock_: previewInfo_.
  std::mutex previewLock_;
  TPreviewInfo previewInfo_;
  // Guarded by progressLock_: progressInfo_.
  std::mutex progressLock_;
  TProgressInfo progressInfo_;
  // Guarded by termLock_ (recursive: a task that cannot start terminates inside the start of
  // the next one): terminateInfo_, nextTask_, tasksLeft_, terminatedCount_; it also serialises
  // starting tasks with counting their terminations.
  mutable std::recursive_mutex termLock_;
  TTerminateInfo terminateInfo_;
  int32_t nextTask_ = -1;
  int32_t tasksLeft_ = 0;
  int32_t terminatedCount_ = 0;
  // Written under termLock_, read anywhere.
  std::atomic<bool> threaded_{false};
  std::atomic<bool> working_{false};
  std::atomic<bool> allTerminated_{false};

  // The terminate threads of threaded runs, joined by the component. Guarded by threadsLock_.
  struct TTerminateThread {
    std::thread Thread;
    std::atomic<bool> Done{false};
  };
  std::mutex threadsLock_;
  std::condition_variable threadsChanged_;  // a Done flag was set
  std::list<TTerminateThread> terminateThreads_;
};
