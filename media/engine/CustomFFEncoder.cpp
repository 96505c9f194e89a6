#include "media/engine/CustomFFEncoder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "media/engine/DecimalText.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/MainThread.h"

namespace {

std::string Seconds(int64_t microseconds) {
  return FixedDecimal(static_cast<double>(microseconds) / 1000000.0, 6);
}

std::string Number(double value) {
  return GeneralDecimal(value);
}

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names)
    if (name == candidate)
      return true;
  return false;
}

// Applies the option lines of an options record. Stream creation, presets and filters wait for
// their place in the output's sequence, and forcing codecs or the size belongs to inputs only
// (an output gets them through the per-stream values).
void ApplyExtOptions(TFFmpeg& task, const std::vector<TOptionLine>& lines, bool input) {
  for (const TOptionLine& line : lines) {
    if (IsOneOf(line.Name,
                {"newvideo", "newaudio", "newsubtitle", "apre", "vpre", "spre", "vfilters", "vf"}))
      continue;
    if (!input && IsOneOf(line.Name, {"acodec", "vcodec", "scodec", "s"}))
      continue;
    task.SetOption(line.Name, line.Value);
  }
}

// The per-stream values of an output: the defaults from the record (or the first line giving
// one) and the lines still waiting for a stream created by a "new..." line.
struct TStreamValues {
  std::vector<std::pair<std::string, std::string>> Defaults;  // name -> value, fixed names
  std::vector<TOptionLine> Pending;

  std::string& Default(const std::string& name) {
    for (auto& entry : Defaults)
      if (entry.first == name)
        return entry.second;
    Defaults.emplace_back(name, std::string());
    return Defaults.back().second;
  }
  // The first pending value of `name` (removed), else the default.
  std::string Take(const std::string& name) {
    for (auto it = Pending.begin(); it != Pending.end(); ++it)
      if (it->Name == name) {
        std::string value = it->Value;
        Pending.erase(it);
        return value;
      }
    return Default(name);
  }
};

void SetIfGiven(TFFmpeg& task, const std::string& name, const std::string& value) {
  if (!value.empty())
    task.SetOption(name, value);
}

void SetIfPositive(TFFmpeg& task, const std::string& name, int32_t value) {
  if (value > 0)
    task.SetOption(name, std::to_string(value));
}

// The record's fields, in their fixed order; a field at its initial value leaves the engine's
// default, except the few that are always handed over (their initial values are the defaults).
void ApplyOutputFields(TFFmpeg& task, const TOutputOptions& o) {
  task.SetOption("f", o.FileFormat);
  SetIfPositive(task, "packetsize", o.PacketSize);
  SetIfPositive(task, "muxrate", o.MuxRate);
  if (o.MuxDelay > 0)
    task.SetOption("muxdelay", Number(o.MuxDelay));
  if (o.MuxPreload > 0)
    task.SetOption("muxpreload", Number(o.MuxPreload));
  if (o.DisableAudio)
    task.SetOption("an", "1");
  if (o.AudioVolume >= 0)
    task.SetOption("vol", std::to_string(o.AudioVolume));
  task.SetOption("ac", std::to_string(o.AudioChannels));
  task.SetOption("ar", std::to_string(o.AudioSampleRate));
  SetIfPositive(task, "ab", o.AudioBitrate);
  SetIfPositive(task, "abt", o.AudioBitrateTolerance);
  task.SetOption("alang", o.AudioLanguage);
  task.SetOption("async", std::to_string(o.AudioSync));
  SetIfGiven(task, "atag", o.AudioTag);
  if (o.DisableVideo)
    task.SetOption("vn", "1");
  SetIfGiven(task, "r", o.FrameRate);
  SetIfGiven(task, "aspect", o.AspectRatio);
  SetIfPositive(task, "croptop", o.CropTop);
  SetIfPositive(task, "cropbottom", o.CropBottom);
  SetIfPositive(task, "cropleft", o.CropLeft);
  SetIfPositive(task, "cropright", o.CropRight);
  SetIfPositive(task, "g", o.GopSize);
  SetIfPositive(task, "vb", o.VideoBitrate);
  SetIfPositive(task, "maxrate", o.VideoMaxRate);
  SetIfPositive(task, "minrate", o.VideoMinRate);
  SetIfPositive(task, "bt", o.VideoBitrateTolerance);
  SetIfPositive(task, "bufsize", o.VideoBufSize);
  task.SetOption("vsync", std::to_string(o.VideoSync));
  SetIfGiven(task, "vtag", o.VideoTag);
  task.SetOption("vlang", o.VideoLanguage);
  if (o.DisableSubtitle)
    task.SetOption("sn", "1");
  task.SetOption("slang", o.SubtitleLanguage);
  task.SetOption("isync", o.InputSync ? "1" : "0");
  if (o.CopyTimestamps)
    task.SetOption("copyts", "1");
  if (o.StartTime != UnsetTime)
    task.SetOption("ss", Seconds(o.StartTime));
  if (o.Duration != UnsetTime)
    task.SetOption("t", Seconds(o.Duration));
  const TStreamInfo& m = o.Metadata;
  if (const auto seconds = TimeStampToUnixTime(m.TimeStamp))
    task.State().RecTimestamp = *seconds;
  if (m.Year > 0)
    task.SetOption("metadata", "year=" + std::to_string(m.Year));
  if (m.Track > 0)
    task.SetOption("metadata", "track=" + std::to_string(m.Track));
  const std::pair<const char*, const std::string*> tags[] = {
      {"title", &m.Title},     {"author", &m.Author}, {"copyright", &m.Copyright},
      {"comment", &m.Comment}, {"album", &m.Album},   {"genre", &m.Genre}};
  for (const auto& [tag, value] : tags)
    if (!value->empty())
      task.SetOption("metadata", std::string(tag) + "=" + *value);
}

}  // namespace

TCustomFFEncoder::TCustomFFEncoder() : probe_(std::make_unique<TAVProbe>()) {}

TCustomFFEncoder::~TCustomFFEncoder() {
  {
    std::lock_guard<std::recursive_mutex> lock(termLock_);
    tasksLeft_ = 0;
  }
  {
    TDispatchScope scope(*this);
    // Ask every task first so that they stop together, then wait for each run to end before any
    // task is freed: a finishing task still reports to this component.
    for (int i = 0; i < tasks_.Count(); ++i)
      tasks_[i]->StopTask(false);
    for (int i = 0; i < tasks_.Count(); ++i) {
      TFFmpeg* task = tasks_[i];
      task->StopTask(true);
      task->WaitTerminated();
    }
    ReapTerminateThreads(true);
    // Nobody may be inside a handler when the records go.
    { std::lock_guard<std::mutex> lock(hookLock_); }
    { std::lock_guard<std::mutex> lock(previewLock_); }
    { std::lock_guard<std::mutex> lock(progressLock_); }
    { std::lock_guard<std::recursive_mutex> lock(termLock_); }
    Retire(tasks_.TakeAll());
  }
  probe_.reset();
}

TCustomFFEncoder::TDispatchScope::~TDispatchScope() {
  if (owner_.dispatching_ == 1) {
    // Freeing a task waits for its threads, dispatching events too: what a handler removes
    // meanwhile is freed in the next round.
    while (!owner_.retired_.empty()) {
      std::vector<std::unique_ptr<TFFmpeg>> tasks = std::move(owner_.retired_);
      owner_.retired_.clear();
      for (auto& task : tasks)
        task.reset();
    }
  }
  --owner_.dispatching_;
}

void TCustomFFEncoder::Retire(std::vector<std::unique_ptr<TFFmpeg>> tasks) {
  TDispatchScope scope(*this);
  for (auto& task : tasks)
    retired_.push_back(std::move(task));
}

void TCustomFFEncoder::Guard(const char* operation) const {
  if (working_.load()) {
    char text[128];
    std::snprintf(text, sizeof text, "Cannot %s while working.", operation);
    throw std::runtime_error(text);
  }
}

void TCustomFFEncoder::Fail(const std::string& text) {
  lastErrMsg_ = text;
  FFLogger().Log(this, llError, text);
}

void TCustomFFEncoder::SetPreview(bool value) {
  preview_ = value;
  for (int i = 0; i < tasks_.Count(); ++i)
    tasks_[i]->SetPreviewFlag(TFFmpeg::PreviewWindow, value);
}

void TCustomFFEncoder::SetPreviewBitmap(bool value) {
  previewBitmap_ = value;
  for (int i = 0; i < tasks_.Count(); ++i)
    tasks_[i]->SetPreviewFlag(TFFmpeg::PreviewPicture, value);
}

void TCustomFFEncoder::SetProgressInterval(int32_t milliseconds) {
  progressInterval_ = milliseconds <= 100 ? 100 : milliseconds;
}

int32_t TCustomFFEncoder::NextTask() const {
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  return nextTask_;
}

int32_t TCustomFFEncoder::TasksLeft() const {
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  return tasksLeft_;
}

int32_t TCustomFFEncoder::TerminatedCount() const {
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  return terminatedCount_;
}

bool TCustomFFEncoder::LoadAVLib(const QString& libPath) {
  FFLoader().SetLibPath(libPath);
  if (FFLoader().LoadLibs(EncoderLibraries))
    return true;
  Fail(FFLoader().LastErrMsg());
  return false;
}

void TCustomFFEncoder::Renumber() {
  for (int i = 0; i < tasks_.Count(); ++i)
    tasks_[i]->SetTaskIndex(i);
}

int TCustomFFEncoder::AddTask(const QString& fileName, const TInputOptions* inputOptions) {
  Guard("AddTask");
  // The task's option parser needs the libraries from its first moment.
  if (!FFLoader().LibsLoaded(EncoderLibraries)) {
    Fail("The codec libraries are not loaded.");
    return -1;
  }
  Park();
  try {
    auto task = std::make_unique<TFFmpeg>();
    task->SetCreateFiles(false);
    task->SetPreviewFlags((preview_ ? TFFmpeg::PreviewWindow : 0) |
                          (previewBitmap_ ? TFFmpeg::PreviewPicture : 0));
    task->SetPreviewHandler(
        [this](TFFmpeg& t, const TPreviewInfo& info) { DoPreviewBitmap(t, info); });
    TFFmpeg::TQueuedSetup& setup = task->Setup();
    setup.SourceFile = fileName;
    setup.Verbose = verbose_;
    setup.HasInputOptions = inputOptions != nullptr;
    if (inputOptions) {
      TInputOptions& stored = task->InputOptions(0);
      stored = *inputOptions;
      if (stored.FileName.isEmpty())
        stored.FileName = fileName;
    }
    if (!ConfigureInput(*task)) {
      Fail(task->ErrMsg());
      return -1;
    }
    const AVFormatContext* input = task->InputContext(0);
    setup.FormatName = input->iformat ? input->iformat->name : "";
    setup.Duration = input->duration != AV_NOPTS_VALUE ? input->duration : -1;
    setup.StreamCount = static_cast<int32_t>(input->nb_streams);
    task->SetProgressHandler(
        [this](TFFmpeg& t, const TProgressInfo& info) { DoProgress(t, info); });
    task->SetTerminateHandler([this](TFFmpeg& t) { DoTerminate(t); });
    task->SetSetUpHandler([this](TFFmpeg& t) { SetUpQueuedTask(t); });
    // The input stays open while this task is configured (its outputs are usually set next).
    configuring_ = task.get();
    std::lock_guard<std::recursive_mutex> lock(termLock_);
    const int index = tasks_.Add(std::move(task));
    Renumber();
    return index;
  } catch (const std::exception& e) {
    Fail(e.what());
    return -1;
  }
}

bool TCustomFFEncoder::ConfigureInput(TFFmpeg& task) {
  task.ResetConfiguration();
  const TFFmpeg::TQueuedSetup& setup = task.Setup();
  task.State().Verbose = setup.Verbose;
  if (setup.HasInputOptions) {
    const TInputOptions& stored = task.InputOptions(0);
    ApplyExtOptions(task, ParseExtOptions(stored.ExtOptions), true);
    if (!stored.FileFormat.empty())
      task.SetOption("f", stored.FileFormat);
    if (stored.StartTime != UnsetTime)
      task.SetOption("ss", Seconds(stored.StartTime));
    if (stored.ProgramID >= 0)
      task.SetOption("programid", std::to_string(stored.ProgramID));
  }
  return task.SetInputFile(setup.SourceFile);
}

bool TCustomFFEncoder::Configure(TFFmpeg& task) {
  if (!ConfigureInput(task))
    return false;
  const std::vector<TFFmpeg::TOutputSetup> outputs = task.Setup().Outputs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const int index = static_cast<int>(i);
    const TOutputOptions stored = task.OutputOptions(index);
    if (!ConfigureOutput(task, index, outputs[i].FileName,
                         outputs[i].HasOptions ? &stored : nullptr))
      return false;
  }
  return true;
}

void TCustomFFEncoder::SetUpQueuedTask(TFFmpeg& task) {
  task.SetCreateFiles(true);
  if (!Configure(task))
    throw FFmpegException(task.ErrMsg());
}

void TCustomFFEncoder::Park() {
  if (!configuring_)
    return;
  TFFmpeg* task = std::exchange(configuring_, nullptr);
  task->DetachProbes();
  task->ResetConfiguration();
  task->Options().DropContext();
}

bool TCustomFFEncoder::SetOutputFile(int taskIndex, const QString& fileName,
                                     const TOutputOptions* outputOptions) {
  Guard("SetOutputFile");
  TFFmpeg* task = tasks_.At(taskIndex);
  if (!task) {
    Fail("Invalid task index " + std::to_string(taskIndex));
    return false;
  }
  if (task->OutputCount() >= MaxOutputFiles) {
    Fail("max output files " + std::to_string(MaxOutputFiles) + " reached");
    return false;
  }
  const int outputIndex = task->OutputCount();
  try {
    if (task != configuring_) {
      Park();
      // The task's files were closed when another task was configured: open them again.
      configuring_ = task;
      if (!Configure(*task)) {
        Fail(task->ErrMsg());
        Park();
        return false;
      }
    }
    if (!ConfigureOutput(*task, outputIndex, fileName, outputOptions)) {
      Fail(task->ErrMsg());
      // What the failed output applied is not part of the task: start over when it is next used.
      Park();
      return false;
    }
    task->Setup().Outputs.push_back({fileName, outputOptions != nullptr});
    return true;
  } catch (const std::exception& e) {
    Fail(e.what());
    Park();
    return false;
  }
}

bool TCustomFFEncoder::ConfigureOutput(TFFmpeg& taskRef, int outputIndex, const QString& fileName,
                                       const TOutputOptions* outputOptions) {
  TFFmpeg* task = &taskRef;
  TOutputOptions options;
  std::vector<TOptionLine> lines;
  TStreamValues values;
  if (outputOptions) {
    options = *outputOptions;
    if (options.FileName.isEmpty())
      options.FileName = fileName;
    values.Default("acodec") = options.AudioCodec;
    values.Default("vcodec") = options.VideoCodec;
    values.Default("scodec") = options.SubtitleCodec;
    values.Default("apre") = options.AudioPreset;
    values.Default("vpre") = options.VideoPreset;
    values.Default("spre") = options.SubtitlePreset;
    values.Default("s") = options.FrameSize;
    values.Default("vf") = options.VideoFilters;
    lines = ParseExtOptions(options.ExtOptions);
    for (const TOptionLine& line : lines) {
      const std::string name = line.Name == "vfilters" ? "vf" : line.Name;
      if (line.Value.empty() ||
          !IsOneOf(name, {"acodec", "vcodec", "scodec", "apre", "vpre", "spre", "s", "vf"}))
        continue;
      std::string& fallback = values.Default(name);
      if (fallback.empty())
        fallback = line.Value;
      values.Pending.push_back({name, line.Value});
    }
    if (options.TargetType >= 1 && options.TargetType <= 3) {
      static const char* const kinds[] = {"vcd", "svcd", "dvd"};
      const char* norm = options.TargetNorm == 1   ? "pal"
                         : options.TargetNorm == 2 ? "ntsc"
                                                   : "auto";
      task->Options().SetTarget(kinds[options.TargetType - 1], norm,
                                options.TargetDefaultNorm == 1 ? "pal" : "ntsc");
    }
    for (const char* name : {"acodec", "vcodec", "scodec", "apre", "vpre", "spre"})
      SetIfGiven(*task, name, values.Default(name));
    ApplyExtOptions(*task, lines, false);
    ApplyOutputFields(*task, options);
    SetIfGiven(*task, "s", values.Default("s"));
    SetIfGiven(*task, "vf", values.Default("vf"));
    if (options.CustomHook)
      task->SetHookHandler([this](TFFmpeg& t, THookInfo& info) { DoCustomHook(t, info); });
  }
  task->OutputOptions(outputIndex) = TOutputOptions();
  if (task->SetOutputFile(fileName, options.Join) < 0)
    return false;
  task->OutputOptions(outputIndex) = options;
  task->SetOutputCount(outputIndex + 1);
  if (outputOptions) {
    for (const TOptionLine& line : lines) {
      std::vector<std::string> perStream;
      if (line.Name == "newaudio")
        perStream = {"acodec", "apre"};
      else if (line.Name == "newvideo")
        perStream = {"vcodec", "vpre", "s", "vf"};
      else if (line.Name == "newsubtitle")
        perStream = {"scodec", "spre"};
      else
        continue;
      for (const std::string& name : perStream)
        SetIfGiven(*task, name, values.Take(name));
      task->SetOption(line.Name, line.Value);
    }
  }
  return true;
}

void TCustomFFEncoder::RemoveTask(int taskIndex) {
  Guard("RemoveTask");
  std::vector<std::unique_ptr<TFFmpeg>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(termLock_);
    if (!tasks_.At(taskIndex))
      return;
    if (tasks_[taskIndex] == configuring_)
      configuring_ = nullptr;
    removed.push_back(tasks_.Take(taskIndex));
    Renumber();
  }
  Retire(std::move(removed));
}

void TCustomFFEncoder::ClearTasks() {
  if (working_.load() && !allTerminated_.load())
    throw std::runtime_error("Cannot ClearTasks while working.");
  configuring_ = nullptr;
  std::vector<std::unique_ptr<TFFmpeg>> removed;
  {
    std::lock_guard<std::recursive_mutex> lock(termLock_);
    removed = tasks_.TakeAll();
  }
  Retire(std::move(removed));
  // Terminate threads still delivering may be waiting for this very thread: only the finished
  // ones are joined here, the rest when they end or with the component.
  ReapTerminateThreads(false);
  lastErrMsg_.clear();
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  terminatedCount_ = 0;
  nextTask_ = -1;
  tasksLeft_ = 0;
  threaded_ = false;
  working_ = false;
  allTerminated_ = false;
}

void TCustomFFEncoder::StartTask(int threadCount) {
  Guard("StartTask");
  ReapTerminateThreads(false);
  // Every task opens its files when it runs: none is held open while the batch waits.
  Park();
  for (int i = 0; i < tasks_.Count(); ++i)
    tasks_[i]->CloseProbes();
  std::unique_lock<std::recursive_mutex> lock(termLock_);
  terminatedCount_ = 0;
  nextTask_ = 0;
  tasksLeft_ = tasks_.Count();
  threaded_ = threadCount > 0;
  working_ = true;
  // With nothing to run there is nothing to report, but the run is over: ClearTasks must work.
  allTerminated_ = tasks_.Count() == 0;
  if (threaded_) {
    // Held while starting, so that a task ending meanwhile cannot start one of these twice.
    for (int started = 0; started < threadCount && tasksLeft_ > 0; ++started)
      StartNextTask();
    return;
  }
  lock.unlock();
  while (TasksLeft() > 0)
    StartNextTask();
}

void TCustomFFEncoder::StartNextTask() {
  std::unique_lock<std::recursive_mutex> lock(termLock_);
  if (tasksLeft_ < 1)
    return;
  --tasksLeft_;
  TFFmpeg* task = tasks_[nextTask_++];
  if (task->Terminated()) {
    // Ended in an earlier run or stopped before this one: it is not run again, and counts as
    // ended at once, or the run would never close.
    CountTermination();
    return;
  }
  task->SetProgressInterval(static_cast<int64_t>(progressInterval_.load()) * 1000);
  if (threaded_.load()) {
    if (TConvertThread* thread = task->Start(true, threadPriority_))
      thread->Resume();
    return;
  }
  // Unthreaded, the whole run happens inside Start, where terminations come back on this thread
  // and terminate threads may need the lock.
  lock.unlock();
  task->Start(false, threadPriority_);
}

void TCustomFFEncoder::Pause() {
  // A worker ending now may be starting the next task's thread.
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  for (int i = 0; i < tasks_.Count(); ++i) {
    TFFmpeg* task = tasks_[i];
    if (task->Thread() && task->Thread()->Started() && !task->DoneEvent().IsSet())
      task->PauseGate().Pause();
  }
}

void TCustomFFEncoder::Resume() {
  for (int i = 0; i < tasks_.Count(); ++i)
    tasks_[i]->PauseGate().Resume();
}

void TCustomFFEncoder::Stop(bool waitForStop) {
  {
    std::lock_guard<std::recursive_mutex> lock(termLock_);
    tasksLeft_ = 0;
  }
  // The waits below run the main thread's events, whose handlers may clear the task list (the
  // closing report does): the tasks stay alive until the loop is done, and the list is read
  // afresh on every pass.
  TDispatchScope scope(*this);
  for (int i = 0; i < tasks_.Count(); ++i) {
    TFFmpeg* task = tasks_[i];
    if (task->Started()) {
      task->StopTask(waitForStop);
    } else if (!task->Terminated()) {
      if (task->TerminateNotStarted() && waitForStop)
        task->WaitTerminated();
    }
  }
}

TAVProbe* TCustomFFEncoder::AVProbes(int taskIndex, int fileIndex) {
  TFFmpeg* task = tasks_.At(taskIndex);
  TAVProbe* probe = task ? task->AVProbe(fileIndex) : nullptr;
  if (!probe || working_.load() || fileIndex != 0)
    return probe;
  // A queued task's source is closed: the probe opens it on its own until the task starts.
  if (AVFormatContext* open = task == configuring_ ? task->InputContext(0) : nullptr) {
    if (probe->FormatContext() != open)
      task->AttachProbe(0);
  } else if (!probe->FormatContext() || !probe->OwnsContext()) {
    const TInputOptions& options = task->InputOptions(0);
    probe->LoadFile(task->Setup().SourceFile,
                    task->Setup().HasInputOptions ? options.FileFormat : std::string());
  }
  return probe;
}

void TCustomFFEncoder::DoCustomHook(TFFmpeg& task, THookInfo& info) {
  if (!OnCustomHook) {
    info.Update = false;  // nothing drew on the picture
    return;
  }
  std::lock_guard<std::mutex> lock(hookLock_);
  hookInfo_ = info;
  hookInfo_.TaskIndex = task.TaskIndex();
  hookInfo_.Update = true;
  hookInfo_.StopHook = false;
  OnCustomHook(this, &hookInfo_);
  info.Update = hookInfo_.Update;
  info.StopHook = hookInfo_.StopHook;
}

void TCustomFFEncoder::DoPreviewBitmap(TFFmpeg& task, const TPreviewInfo& info) {
  if (!OnPreviewBitmap)
    return;
  std::lock_guard<std::mutex> lock(previewLock_);
  previewInfo_ = info;
  previewInfo_.TaskIndex = task.TaskIndex();
  if (triggerEventInMainThread_.load())
    RunInMainThread([this] { OnPreviewBitmap(this, previewInfo_); });
  else
    OnPreviewBitmap(this, previewInfo_);
}

void TCustomFFEncoder::DoProgress(TFFmpeg& task, const TProgressInfo& info) {
  if (!OnProgress) {
    // Without a handler the report still reaches the log, as for a task of its own.
    if (task.State().Verbose >= 0)
      FFLogger().Log(&task, llVerbose, task.LastReportLine());
    return;
  }
  std::lock_guard<std::mutex> lock(progressLock_);
  progressInfo_ = info;
  progressInfo_.TaskIndex = task.TaskIndex();
  if (triggerEventInMainThread_.load())
    RunInMainThread([this] { OnProgress(this, &progressInfo_); });
  else
    OnProgress(this, &progressInfo_);
}

void TCustomFFEncoder::DoTerminate(TFFmpeg& task) {
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  if (OnTerminate) {
    terminateInfo_.TaskIndex = task.TaskIndex();
    terminateInfo_.Finished = task.Finished();
    terminateInfo_.Exception = task.Exception();
    terminateInfo_.ExceptionMsg = task.ExceptionMsg();
    RaiseTerminate(terminateInfo_);
  }
  CountTermination();
}

void TCustomFFEncoder::CountTermination() {
  std::lock_guard<std::recursive_mutex> lock(termLock_);
  ++terminatedCount_;
  if (tasksLeft_ < 1) {
    if (terminatedCount_ >= tasks_.Count() && !allTerminated_.load()) {
      if (OnTerminate) {
        terminateInfo_ = TTerminateInfo{-1, true, false, std::string()};
        RaiseTerminate(terminateInfo_);
      }
      allTerminated_ = true;
    }
  } else if (threaded_.load()) {
    StartNextTask();
  }
}

void TCustomFFEncoder::RaiseTerminate(const TTerminateInfo& info) {
  auto deliver = [this](const TTerminateInfo& record) {
    // A failing handler must not cost the counting that follows (or the worker thread).
    try {
      OnTerminate(this, record);
    } catch (const std::exception& e) {
      FFLogger().Log(this, llError, e.what());
    }
  };
  if (!threaded_.load()) {
    deliver(info);
    return;
  }
  const bool closing = info.TaskIndex < 0;
  std::lock_guard<std::mutex> lock(threadsLock_);
  terminateThreads_.emplace_back();
  TTerminateThread& entry = terminateThreads_.back();
  entry.Thread = std::thread([this, &entry, record = info, closing, deliver] {
    if (closing) {
      // The closing report comes after every task's own report, even one still on its way.
      std::unique_lock<std::mutex> wait(threadsLock_);
      threadsChanged_.wait(wait, [this, &entry] {
        for (const TTerminateThread& other : terminateThreads_)
          if (&other != &entry && !other.Done.load())
            return false;
        return true;
      });
    }
    deliver(record);
    std::lock_guard<std::mutex> done(threadsLock_);
    entry.Done = true;
    // Notified under the lock: once Done is seen the component may be destroyed.
    threadsChanged_.notify_all();
  });
}

void TCustomFFEncoder::ReapTerminateThreads(bool all) {
  std::list<TTerminateThread> finished;
  if (all) {
    auto allDone = [this] {
      std::lock_guard<std::mutex> lock(threadsLock_);
      for (const TTerminateThread& entry : terminateThreads_)
        if (!entry.Done.load() && entry.Thread.get_id() != std::this_thread::get_id())
          return false;
      return true;
    };
    // In the main thread a terminate handler may be handing its record over to it.
    while (!allDone()) {
      if (IsMainThread())
        ProcessMessages();
      std::unique_lock<std::mutex> lock(threadsLock_);
      threadsChanged_.wait_for(lock, std::chrono::milliseconds(20));
    }
  }
  {
    std::lock_guard<std::mutex> lock(threadsLock_);
    for (auto it = terminateThreads_.begin(); it != terminateThreads_.end();) {
      auto next = std::next(it);
      if (it->Done.load() && it->Thread.get_id() != std::this_thread::get_id())
        finished.splice(finished.end(), terminateThreads_, it);
      it = next;
    }
  }
  for (TTerminateThread& entry : finished)
    entry.Thread.join();
}
