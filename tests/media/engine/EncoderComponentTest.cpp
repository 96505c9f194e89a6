// The encoder component on real clips: tasks run in the caller's thread and on worker threads,
// stopped, paused, refused; events checked for their order, thread and content. Waits dispatch
// the main thread's events (a QCoreApplication) and are generous; nothing asserts a speed.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "media/engine/CustomFFmpeg.h"
#include "media/engine/FFEncoder.h"
#include "media/engine/FFUtils.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/MainThread.h"
#include "media/engine/PreviewWindow.h"
#include "tests/support/CodecThreadSuppressions.h"
#include "tests/support/TestMedia.h"

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return TAVRIN_TSAN_CODEC_THREAD_SUPPRESSIONS;
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct TProgressSeen {
  int32_t TaskIndex;
  int32_t FileIndex;
  int64_t CurrentDuration;
  std::thread::id Thread;
  Clock::time_point At;
  int Nice;
};

struct TTerminateSeen {
  TTerminateInfo Info;
  std::thread::id Thread;
};

int CurrentNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

class EncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    FFLogger().SetLogLevel(llError);
    encoder_ = std::make_unique<TFFEncoder>();
    encoder_->SetVerbose(-1);  // no dumps or report lines in the test log
    encoder_->SetProgressInterval(100);
    TFFBaseComponent* const component = encoder_.get();
    encoder_->OnProgress = [this, component](TFFBaseComponent* sender, PProgressInfo info) {
      EXPECT_EQ(sender, component);
      std::lock_guard<std::mutex> lock(lock_);
      progress_.push_back({info->TaskIndex, info->FileIndex, info->CurrentDuration,
                           std::this_thread::get_id(), Clock::now(), CurrentNice()});
      if (inStop_)
        ++progressDuringStop_;
    };
    encoder_->OnTerminate = [this, component](TFFBaseComponent* sender, TTerminateInfo info) {
      EXPECT_EQ(sender, component);
      std::lock_guard<std::mutex> lock(lock_);
      terminations_.push_back({info, std::this_thread::get_id()});
    };
  }

  void TearDown() override {
    encoder_.reset();  // waits for every run and terminate thread
  }

  QString Out(const QString& name) const { return dir_.filePath(name); }

  // One task from the 2-second clip into an AVI; `realTime` reads the input at its own pace,
  // so that the run lasts about two seconds.
  int AddConversion(const QString& output, bool realTime) {
    TInputOptions in;
    if (realTime)
      in.ExtOptions = "re=1";
    const int index = encoder_->AddTask(TestMediaPath("h264_aac.mp4"), &in);
    EXPECT_GE(index, 0) << encoder_->LastErrMsg();
    TOutputOptions out;
    out.VideoCodec = "mpeg4";
    out.AudioCodec = "mp2";
    EXPECT_TRUE(encoder_->SetOutputFile(index, output, &out)) << encoder_->LastErrMsg();
    return index;
  }

  // Waits for `done` while dispatching the main thread's events; false after `limit`.
  template <typename TPredicate>
  bool WaitUntil(TPredicate done, std::chrono::seconds limit = std::chrono::seconds(120)) {
    const auto end = Clock::now() + limit;
    while (!done()) {
      if (Clock::now() > end)
        return false;
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  void Dispatch(std::chrono::milliseconds duration) {
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
      ProcessMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  bool ClosingReported() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::any_of(terminations_.begin(), terminations_.end(),
                       [](const TTerminateSeen& seen) { return seen.Info.TaskIndex == -1; });
  }
  std::vector<TTerminateSeen> Terminations() {
    std::lock_guard<std::mutex> lock(lock_);
    return terminations_;
  }
  std::vector<TProgressSeen> Progress() {
    std::lock_guard<std::mutex> lock(lock_);
    return progress_;
  }

  // Every task's own termination once, then the closing report (-1, true, false, '').
  void ExpectTerminations(int tasks, bool finished) {
    const std::vector<TTerminateSeen> seen = Terminations();
    ASSERT_EQ(seen.size(), static_cast<size_t>(tasks + 1));
    std::vector<int> indexes;
    for (int i = 0; i < tasks; ++i) {
      const TTerminateInfo& info = seen[static_cast<size_t>(i)].Info;
      indexes.push_back(info.TaskIndex);
      EXPECT_EQ(info.Finished, finished) << "task " << info.TaskIndex;
      EXPECT_FALSE(info.Exception) << info.ExceptionMsg;
      EXPECT_EQ(info.ExceptionMsg, "");
    }
    std::sort(indexes.begin(), indexes.end());
    for (int i = 0; i < tasks; ++i)
      EXPECT_EQ(indexes[static_cast<size_t>(i)], i);
    const TTerminateInfo& closing = seen.back().Info;
    EXPECT_EQ(closing.TaskIndex, -1);
    EXPECT_TRUE(closing.Finished);
    EXPECT_FALSE(closing.Exception);
    EXPECT_EQ(closing.ExceptionMsg, "");
  }

  static double DurationOf(const QString& path) {
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
    TFileStreamInfo info;
    EXPECT_TRUE(probe.GetFileStreamInfo(info));
    return info.Duration / 1e6;
  }

  // Declared first: the application outlives the encoder, whose waits dispatch its events.
  std::unique_ptr<QCoreApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_encoder_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
  }();
  QTemporaryDir dir_;
  std::unique_ptr<TFFEncoder> encoder_;

  std::mutex lock_;  // guards the event logs below
  std::vector<TProgressSeen> progress_;
  std::vector<TTerminateSeen> terminations_;
  bool inStop_ = false;
  int progressDuringStop_ = 0;
};

TEST_F(EncoderTest, PropertiesStartAtTheirDefaults) {
  TFFEncoder encoder;
  EXPECT_EQ(encoder.Version(), "3.3");
  EXPECT_EQ(encoder.About(), "");
  EXPECT_FALSE(encoder.Preview());
  EXPECT_FALSE(encoder.PreviewBitmap());
  EXPECT_EQ(encoder.ProgressInterval(), 500);
  EXPECT_EQ(encoder.ThreadPriority(), tpNormal);
  EXPECT_TRUE(encoder.TriggerEventInMainThread());
  EXPECT_EQ(encoder.Verbose(), 1);
  EXPECT_EQ(encoder.TasksCount(), 0);
  EXPECT_EQ(encoder.NextTask(), -1);
  EXPECT_EQ(encoder.TasksLeft(), 0);
  EXPECT_FALSE(encoder.Working());
  EXPECT_FALSE(encoder.AllTerminated());
  EXPECT_TRUE(encoder.LoadAVLib(""));
}

TEST_F(EncoderTest, ProgressIntervalHasAFloorOf100) {
  const std::pair<int32_t, int32_t> cases[] = {
      {50, 100}, {100, 100}, {-5, 100}, {101, 101}, {500, 500}};
  for (const auto& [given, stored] : cases) {
    encoder_->SetProgressInterval(given);
    EXPECT_EQ(encoder_->ProgressInterval(), stored) << given;
  }
}

TEST_F(EncoderTest, AddTaskOfAMissingFileFailsWithTheFileName) {
  const QString missing = Out("missing.mp4");
  EXPECT_EQ(encoder_->AddTask(missing), -1);
  EXPECT_EQ(encoder_->LastErrMsg(), (missing + ": No such file or directory").toStdString());
  EXPECT_EQ(encoder_->TasksCount(), 0);

  // A good file gets index 0 and a probe already showing it.
  EXPECT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4")), 0);
  TAVProbe* probe = encoder_->AVProbes(0, 0);
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(probe->VideoStreamCount(), 1);
  EXPECT_EQ(probe->AudioStreamCount(), 1);
  EXPECT_EQ(encoder_->AVProbes(1, 0), nullptr);
  EXPECT_EQ(encoder_->AVProbes(0, 20), nullptr);
}

TEST_F(EncoderTest, AtMostTwentyOutputsPerTask) {
  const int index = encoder_->AddTask(TestMediaPath("tone.wav"));
  ASSERT_EQ(index, 0) << encoder_->LastErrMsg();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(encoder_->SetOutputFile(index, Out(QString("out%1.wav").arg(i))))
        << i << ": " << encoder_->LastErrMsg();
  EXPECT_FALSE(encoder_->SetOutputFile(index, Out("out20.wav")));
  EXPECT_EQ(encoder_->LastErrMsg(), "max output files 20 reached");
  encoder_->StartTask(0);
  ExpectTerminations(1, true);
  EXPECT_NEAR(DurationOf(Out("out19.wav")), 2.0, 0.1);
}

// The codec lines of an output wait for the streams: the first audio stream takes the first
// codec given, each "newaudio" line takes the next pending one, or the first when none is left.
TEST_F(EncoderTest, PendingCodecLinesGoToTheNewStreamsInOrder) {
  const int index = encoder_->AddTask(TestMediaPath("h264_aac.mp4"));
  ASSERT_EQ(index, 0) << encoder_->LastErrMsg();
  TOutputOptions out;
  out.DisableVideo = true;
  out.ExtOptions = "acodec=mp2<CRLF>newaudio=<CRLF>acodec=ac3<CRLF>newaudio=";
  const QString output = Out("three.mkv");
  ASSERT_TRUE(encoder_->SetOutputFile(index, output, &out)) << encoder_->LastErrMsg();
  encoder_->StartTask(0);
  ExpectTerminations(1, true);

  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
  ASSERT_EQ(probe.AudioStreamCount(), 3);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  std::vector<std::string> codecs;
  for (int i = 0; i < probe.StreamCount(); ++i) {
    TAudioStreamInfo info;
    ASSERT_TRUE(probe.GetAudioStreamInfo(i, info));
    codecs.push_back(info.CodecName.substr(0, info.CodecName.find('(')));  // "mp2(MP2 ...)"
  }
  EXPECT_EQ(codecs, (std::vector<std::string>{"mp2", "mp2", "ac3"}));
}

// The picture path of a task reaches the component's hook only for an output that asked for it,
// with the task's index, and the hook's answers come back; preview pictures only while
// PreviewBitmap is on.
TEST_F(EncoderTest, TasksReachTheHookAndPreviewHandlers) {
  TOutputOptions hooked;
  hooked.CustomHook = true;
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4")), 0);
  ASSERT_TRUE(encoder_->SetOutputFile(0, Out("plain.avi")));
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4")), 1);
  ASSERT_TRUE(encoder_->SetOutputFile(1, Out("hooked.avi"), &hooked));

  int hookCalls = 0;
  encoder_->OnCustomHook = [&](TFFBaseComponent*, PHookInfo info) {
    ++hookCalls;
    EXPECT_EQ(info->TaskIndex, 1);
    EXPECT_EQ(info->FrameNumber, 7);
    EXPECT_TRUE(info->Update);
    info->Bitmap->fill(Qt::red);
    info->StopHook = true;
  };
  QImage picture(16, 16, QImage::Format_RGB888);
  picture.fill(Qt::black);
  THookInfo info;
  info.Bitmap = &picture;
  info.FrameNumber = 7;
  EXPECT_FALSE(encoder_->Tasks()[0]->CallHook(info));
  EXPECT_TRUE(encoder_->Tasks()[1]->CallHook(info));
  EXPECT_TRUE(info.Update);
  EXPECT_TRUE(info.StopHook);
  EXPECT_EQ(picture.pixelColor(3, 3), QColor(Qt::red));
  EXPECT_FALSE(encoder_->Tasks()[1]->CallHook(info));  // the hook asked to stop
  EXPECT_EQ(hookCalls, 1);

  std::vector<int32_t> previews;
  encoder_->OnPreviewBitmap = [&](TFFBaseComponent*, TPreviewInfo preview) {
    previews.push_back(preview.TaskIndex);
  };
  TPreviewInfo preview;
  preview.Bitmap = &picture;
  encoder_->Tasks()[1]->CallPreview(preview);
  encoder_->SetPreviewBitmap(true);
  encoder_->Tasks()[1]->CallPreview(preview);
  encoder_->SetPreviewBitmap(false);
  encoder_->Tasks()[1]->CallPreview(preview);
  EXPECT_EQ(previews, std::vector<int32_t>{1});
}

// StartTask(0) runs everything before returning; (1) one task at a time on workers of the chosen
// priority; (2) two at a time. Each way, three outputs of full length, one termination per task
// and the closing report last.
class EncoderRunTest : public EncoderTest, public ::testing::WithParamInterface<int> {};

TEST_P(EncoderRunTest, ThreeTasks) {
  const int threads = GetParam();
  const bool threaded = threads > 0;
  encoder_->SetTriggerEventInMainThread(false);  // progress on the running thread
  encoder_->SetThreadPriority(tpLowest);
  const int mainNice = CurrentNice();
  for (int i = 0; i < 3; ++i)
    AddConversion(Out(QString("task%1.avi").arg(i)), threaded);

  encoder_->StartTask(threads);
  EXPECT_TRUE(encoder_->Working());
  if (!threaded) {
    EXPECT_TRUE(encoder_->AllTerminated());
    // Every event came back on the calling thread, in task order.
    const std::vector<TTerminateSeen> seen = Terminations();
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(seen[static_cast<size_t>(i)].Info.TaskIndex, i);
    for (const TTerminateSeen& s : seen)
      EXPECT_EQ(s.Thread, std::this_thread::get_id());
    for (const TProgressSeen& p : Progress())
      EXPECT_EQ(p.Thread, std::this_thread::get_id());
  } else {
    ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
    EXPECT_TRUE(encoder_->AllTerminated());
    for (const TTerminateSeen& s : Terminations())
      EXPECT_NE(s.Thread, std::this_thread::get_id());
  }
  ExpectTerminations(3, true);
  EXPECT_EQ(encoder_->TerminatedCount(), 3);
  EXPECT_EQ(encoder_->TasksLeft(), 0);
  for (int i = 0; i < 3; ++i)
    EXPECT_NEAR(DurationOf(Out(QString("task%1.avi").arg(i))), 2.0, 0.2) << i;

  // When each task ran: from its first to its last progress report.
  struct TSpan {
    Clock::time_point First, Last;
    bool Seen = false;
  };
  std::vector<TSpan> spans(3);
  for (const TProgressSeen& p : Progress()) {
    ASSERT_GE(p.TaskIndex, 0);
    ASSERT_LT(p.TaskIndex, 3);
    TSpan& span = spans[static_cast<size_t>(p.TaskIndex)];
    if (!span.Seen)
      span.First = p.At;
    span.Last = p.At;
    span.Seen = true;
    if (threaded) {
      EXPECT_NE(p.Thread, std::this_thread::get_id());
      EXPECT_EQ(p.Nice, std::max(10, mainNice));
    }
  }
  for (const TSpan& span : spans)
    ASSERT_TRUE(span.Seen);
  if (threads <= 1) {
    // One after another, in order.
    EXPECT_LE(spans[0].Last, spans[1].First);
    EXPECT_LE(spans[1].Last, spans[2].First);
  } else {
    // The first two together (each reads in real time for two seconds), the third after one
    // of them ended.
    EXPECT_LT(spans[1].First, spans[0].Last);
    EXPECT_LT(spans[0].First, spans[1].Last);
    EXPECT_GE(spans[2].First, std::min(spans[0].Last, spans[1].Last));
  }

  // The run is over: the list can be cleared and used again.
  encoder_->ClearTasks();
  EXPECT_FALSE(encoder_->Working());
  EXPECT_EQ(encoder_->TasksCount(), 0);
  EXPECT_EQ(encoder_->AddTask(TestMediaPath("tone.wav")), 0) << encoder_->LastErrMsg();
}

INSTANTIATE_TEST_SUITE_P(ThreadCounts, EncoderRunTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "StartTask" + std::to_string(info.param);
                         });

TEST_F(EncoderTest, OperationsAreRefusedWhileWorking) {
  AddConversion(Out("busy.avi"), true);
  encoder_->StartTask(1);
  ASSERT_TRUE(encoder_->Working());
  const std::pair<const char*, std::function<void()>> refused[] = {
      {"Cannot AddTask while working.", [this] { encoder_->AddTask(TestMediaPath("tone.wav")); }},
      {"Cannot SetOutputFile while working.",
       [this] { encoder_->SetOutputFile(0, Out("other.avi")); }},
      {"Cannot RemoveTask while working.", [this] { encoder_->RemoveTask(0); }},
      {"Cannot StartTask while working.", [this] { encoder_->StartTask(1); }},
      {"Cannot ClearTasks while working.", [this] { encoder_->ClearTasks(); }},
  };
  for (const auto& [text, operation] : refused) {
    try {
      operation();
      ADD_FAILURE() << "no exception for: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  }
  encoder_->Stop(true);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  EXPECT_EQ(encoder_->TasksCount(), 1);
  encoder_->ClearTasks();
  EXPECT_EQ(encoder_->AddTask(TestMediaPath("tone.wav")), 0) << encoder_->LastErrMsg();
}

// Stop(true) from the main thread while the worker delivers progress there: the wait keeps the
// main thread's queued calls running, the task writes its trailer, reports Finished false and
// no exception, and the closing report follows.
TEST_F(EncoderTest, StopWaitsForAShorterValidOutput) {
  const QString output = Out("stopped.avi");
  AddConversion(output, true);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] {
    const std::vector<TProgressSeen> seen = Progress();
    return !seen.empty() && seen.back().CurrentDuration >= 400000;
  }));
  {
    std::lock_guard<std::mutex> lock(lock_);
    inStop_ = true;
  }
  encoder_->Stop(true);
  {
    std::lock_guard<std::mutex> lock(lock_);
    inStop_ = false;
    // At least the final report reached the main thread while Stop waited.
    EXPECT_GE(progressDuringStop_, 1);
  }
  for (const TProgressSeen& p : Progress())
    EXPECT_EQ(p.Thread, std::this_thread::get_id());
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, false);
  const double duration = DurationOf(output);
  EXPECT_GT(duration, 0.4);
  EXPECT_LT(duration, 1.9);
}

TEST_F(EncoderTest, StopBeforeStartTerminatesEveryTaskUnfinished) {
  for (int i = 0; i < 3; ++i)
    AddConversion(Out(QString("never%1.avi").arg(i)), false);
  encoder_->Stop(true);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(3, false);
  EXPECT_TRUE(Progress().empty());

  // Ended tasks are not run again, yet a new run over them still closes, so the list can be
  // cleared.
  encoder_->StartTask(1);
  EXPECT_TRUE(encoder_->AllTerminated());
  encoder_->ClearTasks();
  EXPECT_EQ(encoder_->TasksCount(), 0);
}

TEST_F(EncoderTest, ATaskThatCannotStartStillTerminates) {
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("tone.wav")), 0);  // no output
  AddConversion(Out("second.avi"), false);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  const std::vector<TTerminateSeen> seen = Terminations();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Info.TaskIndex, 0);
  EXPECT_FALSE(seen[0].Info.Finished);
  EXPECT_TRUE(seen[0].Info.Exception);
  EXPECT_EQ(seen[0].Info.ExceptionMsg, "At least one output file must be specified");
  EXPECT_EQ(seen[1].Info.TaskIndex, 1);
  EXPECT_TRUE(seen[1].Info.Finished);
  EXPECT_EQ(seen[2].Info.TaskIndex, -1);
}

int OpenFileCount() {
  return static_cast<int>(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files).size());
}

// Lowers this process's open-file limit for one scope.
class TOpenFileLimit {
 public:
  explicit TOpenFileLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~TOpenFileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

TEST_F(EncoderTest, QueuedTasksHoldNoFileSoABatchRunsFarBeyondTheOpenFileLimit) {
  constexpr int kTasks = 200;
  const int before = OpenFileCount();
  TOpenFileLimit limit(static_cast<rlim_t>(before + 24));
  std::vector<QString> outputs;
  for (int i = 0; i < kTasks; ++i) {
    outputs.push_back(Out(QString("tone%1.wav").arg(i)));
    const int index = encoder_->AddTask(TestMediaPath("tone.wav"));
    ASSERT_EQ(index, i) << encoder_->LastErrMsg();
    TOutputOptions out;
    out.Duration = 20000;  // 20 ms of sound: many tiny tasks
    ASSERT_TRUE(encoder_->SetOutputFile(index, outputs.back(), &out)) << encoder_->LastErrMsg();
  }
  // Only the task being configured keeps its source open, and no output waits on disk.
  EXPECT_LE(OpenFileCount(), before + 2);
  EXPECT_TRUE(std::none_of(outputs.begin(), outputs.end(),
                           [](const QString& name) { return QFile::exists(name); }));
  // The probe of a queued task still answers, from the file opened for it alone.
  TFileStreamInfo info;
  ASSERT_NE(encoder_->AVProbes(7, 0), nullptr);
  EXPECT_TRUE(encoder_->AVProbes(7, 0)->GetFileStreamInfo(info));
  EXPECT_GT(info.Duration, 0);

  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(kTasks, true);
  for (const QString& name : outputs)
    EXPECT_GT(FileSizeOf(name), 0) << name.toStdString();
  EXPECT_LE(OpenFileCount(), before + 2);
}

TEST_F(EncoderTest, ASourceGoneBeforeItsTaskStartsFailsThatTaskOnly) {
  QFile::copy(TestMediaPath("tone.wav"), Out("gone.wav"));
  for (const QString& source : {Out("gone.wav"), TestMediaPath("tone.wav")}) {
    const int index = encoder_->AddTask(source);
    ASSERT_GE(index, 0) << encoder_->LastErrMsg();
    ASSERT_TRUE(encoder_->SetOutputFile(index, Out(QString("out%1.wav").arg(index))));
  }
  ASSERT_TRUE(QFile::remove(Out("gone.wav")));
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  const std::vector<TTerminateSeen> seen = Terminations();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].Info.Exception);
  EXPECT_EQ(seen[0].Info.ExceptionMsg,
            Out("gone.wav").toStdString() + ": No such file or directory");
  EXPECT_FALSE(QFile::exists(Out("out0.wav")));
  EXPECT_TRUE(seen[1].Info.Finished);
  EXPECT_FALSE(seen[1].Info.Exception) << seen[1].Info.ExceptionMsg;
}

TEST_F(EncoderTest, AnOutputThatCannotBeCreatedIsRefusedWhenSetAndNothingIsLeftBehind) {
  const int index = encoder_->AddTask(TestMediaPath("tone.wav"));
  ASSERT_GE(index, 0);
  const QString missing = Out("no/such/folder/out.wav");
  EXPECT_FALSE(encoder_->SetOutputFile(index, missing));
  EXPECT_EQ(encoder_->LastErrMsg(), missing.toStdString() + ": No such file or directory");
  // An existing file is kept as it is until the task runs.
  QFile existing(Out("existing.wav"));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("keep");
  existing.close();
  EXPECT_TRUE(encoder_->SetOutputFile(index, existing.fileName())) << encoder_->LastErrMsg();
  EXPECT_EQ(FileSizeOf(existing.fileName()), 4);
  EXPECT_TRUE(QDir(Out("")).entryList({"*.wav"}, QDir::Files) == QStringList{"existing.wav"});
}

// A small file system of its own for one test; Mounted() is false where mounting is not allowed.
class TSmallFileSystem {
 public:
  TSmallFileSystem(const QString& path, const char* size) : path_(QFile::encodeName(path)) {
    QDir().mkpath(path);
    const std::string options = std::string("size=") + size;
    if (::mount("tavrin-test", path_.constData(), "tmpfs", 0, options.c_str()) == 0)
      mounted_ = true;
    else
      error_ = std::strerror(errno);
  }
  ~TSmallFileSystem() {
    if (mounted_)
      ::umount2(path_.constData(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  const std::string& Error() const { return error_; }

 private:
  QByteArray path_;
  bool mounted_ = false;
  std::string error_;
};

TEST_F(EncoderTest, AFullDiskStopsThatTaskNamingTheFileDeletesItAndTheBatchGoesOn) {
  TSmallFileSystem disk(Out("small"), "64k");
  if (!disk.Mounted())
    GTEST_SKIP() << "cannot mount a small file system here (" << disk.Error() << ")";
  TOutputOptions big;
  big.VideoCodec = "mpeg4";
  big.AudioCodec = "mp2";
  big.VideoBitrate = 8000000;  // about 180 kB for the two seconds
  const QString full = Out("small/full.mp4");
  for (const QString& output : {full, Out("fits.mp4")}) {
    const int index = encoder_->AddTask(TestMediaPath("h264_aac.mp4"));
    ASSERT_GE(index, 0) << encoder_->LastErrMsg();
    ASSERT_TRUE(encoder_->SetOutputFile(index, output, &big)) << encoder_->LastErrMsg();
  }
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  const std::vector<TTerminateSeen> seen = Terminations();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_FALSE(seen[0].Info.Finished);
  EXPECT_TRUE(seen[0].Info.Exception);
  EXPECT_EQ(seen[0].Info.ExceptionMsg, full.toStdString() + ": No space left on device");
  EXPECT_FALSE(QFile::exists(full));  // not left looking like a finished file
  EXPECT_TRUE(seen[1].Info.Finished);
  EXPECT_FALSE(seen[1].Info.Exception) << seen[1].Info.ExceptionMsg;
  EXPECT_NEAR(DurationOf(Out("fits.mp4")), 2.0, 0.2);
}

TEST_F(EncoderTest, PauseHoldsARunningTaskAndResumeLetsItFinish) {
  const QString output = Out("paused.avi");
  AddConversion(output, true);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] {
    const std::vector<TProgressSeen> seen = Progress();
    return !seen.empty() && seen.back().CurrentDuration >= 300000;
  }));
  encoder_->Pause();
  // Held at the gate, the worker has handed over its last report (reports wait for the main
  // thread) and writes nothing more.
  TPauseGate& gate = encoder_->Tasks()[0]->PauseGate();
  ASSERT_TRUE(WaitUntil([&gate] { return gate.Holding(); }));
  const size_t reports = Progress().size();
  const int64_t size = FileSizeOf(output);
  Dispatch(std::chrono::milliseconds(500));
  EXPECT_TRUE(gate.Holding());
  EXPECT_EQ(Progress().size(), reports);
  EXPECT_EQ(FileSizeOf(output), size);
  EXPECT_TRUE(Terminations().empty());

  encoder_->Resume();
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);
  EXPECT_GT(Progress().size(), reports);
  EXPECT_NEAR(DurationOf(output), 2.0, 0.2);
}

// ---- previews ----

struct TPreviewSeen {
  int32_t TaskIndex;
  QSize Size;
  QImage::Format Format;
  int32_t FrameNumber;
  int64_t Pts;
  Clock::time_point At;
};

// Preview pictures of a real-time conversion: at most one per 100 ms (only the lower bound of
// the spacing is asserted), each the picture as it went to the encoder (the output size, not the
// input's), with increasing times and frame numbers.
TEST_F(EncoderTest, PreviewPicturesComeAtMostEvery100msAtTheEncodedSize) {
  std::vector<TPreviewSeen> seen;
  encoder_->SetTriggerEventInMainThread(false);  // stamped on the worker, as they are made
  encoder_->SetPreviewBitmap(true);
  encoder_->OnPreviewBitmap = [&](TFFBaseComponent*, TPreviewInfo info) {
    std::lock_guard<std::mutex> lock(lock_);
    seen.push_back({info.TaskIndex, info.Bitmap->size(), info.Bitmap->format(), info.FrameNumber,
                    info.PTS, Clock::now()});
  };
  TInputOptions in;
  in.ExtOptions = "re=1";
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("h264_aac.mp4"), &in), 0);
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.AudioCodec = "mp2";
  out.FrameSize = "160x96";
  ASSERT_TRUE(encoder_->SetOutputFile(0, Out("preview.avi"), &out));
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);

  std::lock_guard<std::mutex> lock(lock_);
  ASSERT_GE(seen.size(), 5u);  // a 2-second run at the input's pace
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].TaskIndex, 0);
    EXPECT_EQ(seen[i].Size, QSize(160, 96));
    EXPECT_EQ(seen[i].Format, QImage::Format_BGR888);
    if (i == 0)
      continue;
    EXPECT_GE(seen[i].At - seen[i - 1].At, std::chrono::milliseconds(100)) << "preview " << i;
    EXPECT_GT(seen[i].Pts, seen[i - 1].Pts);
    EXPECT_GT(seen[i].FrameNumber, seen[i - 1].FrameNumber);
  }
  EXPECT_LT(seen.back().Pts, 2000000);
}

// A phone's portrait clip, stored turned, is previewed upright at the size it is seen at.
TEST_F(EncoderTest, PreviewOfATurnedClipIsUpright) {
  std::vector<QSize> sizes;
  encoder_->SetPreviewBitmap(true);
  encoder_->OnPreviewBitmap = [&](TFFBaseComponent*, TPreviewInfo info) {
    std::lock_guard<std::mutex> lock(lock_);
    sizes.push_back(info.Bitmap->size());
  };
  TInputOptions in;
  in.ExtOptions = "re=1";
  ASSERT_EQ(encoder_->AddTask(TestMediaPath("rotated_90.mp4"), &in), 0);
  TOutputOptions out;
  out.VideoCodec = "mpeg4";
  out.AudioCodec = "mp2";
  ASSERT_TRUE(encoder_->SetOutputFile(0, Out("portrait.avi"), &out));
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);
  std::lock_guard<std::mutex> lock(lock_);
  ASSERT_FALSE(sizes.empty());
  for (const QSize& size : sizes)
    EXPECT_EQ(size, QSize(96, 160));
}

// A window that records what it is shown and closes itself after `closeAfter` pictures, as a
// user would.
class TRecordingWindow : public TPreviewWindow {
 public:
  struct TLog {
    std::vector<QString> Captions;
    std::vector<QSize> Sizes;
    std::vector<std::thread::id> Threads;
    int Destroyed = 0;
  };
  TRecordingWindow(TLog& log, int closeAfter) : log_(log), closeAfter_(closeAfter) {}
  ~TRecordingWindow() override { ++log_.Destroyed; }
  void ShowPicture(const QImage& bitmap, const QString& caption) override {
    log_.Captions.push_back(caption);
    log_.Sizes.push_back(bitmap.size());
    log_.Threads.push_back(std::this_thread::get_id());
  }
  bool Closed() const override { return static_cast<int>(log_.Captions.size()) >= closeAfter_; }

 private:
  TLog& log_;
  int closeAfter_;
};

class PreviewWindowTest : public EncoderTest {
 protected:
  void TearDown() override {
    EncoderTest::TearDown();
    SetPreviewWindowFactory({});
  }
  int AddSmallConversion(const QString& output) {
    TInputOptions in;
    in.ExtOptions = "re=1";
    const int index = encoder_->AddTask(TestMediaPath("h264_aac.mp4"), &in);
    TOutputOptions out;
    out.VideoCodec = "mpeg4";
    out.AudioCodec = "mp2";
    out.FrameSize = "160x96";
    EXPECT_TRUE(encoder_->SetOutputFile(index, output, &out)) << encoder_->LastErrMsg();
    return index;
  }
};

// Without a window system nothing is shown: the task's window previews end at the first
// picture, as if the window had been closed, and the conversion is not disturbed.
TEST_F(PreviewWindowTest, WithoutAWindowSystemPreviewEndsAndTheConversionFinishes) {
  encoder_->SetPreview(true);
  ASSERT_EQ(AddSmallConversion(Out("headless.avi")), 0);
  EXPECT_EQ(encoder_->Tasks()[0]->PreviewFlags(), TFFmpeg::PreviewWindow);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);
  EXPECT_EQ(encoder_->Tasks()[0]->PreviewFlags(), 0);
  EXPECT_NEAR(DurationOf(Out("headless.avi")), 2.0, 0.2);
}

// With a window: created and drawn in the main thread, captioned with the picture's time; once
// the user closes it no further picture reaches it and the conversion runs to its end; the
// window is freed with the task's run.
TEST_F(PreviewWindowTest, ClosingTheWindowEndsThatTasksPreviewsOnly) {
  TRecordingWindow::TLog log;
  int created = 0;
  const std::thread::id mainThread = std::this_thread::get_id();
  SetPreviewWindowFactory([&] {
    ++created;
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    return std::make_unique<TRecordingWindow>(log, 3);
  });
  encoder_->SetPreview(true);
  ASSERT_EQ(AddSmallConversion(Out("closed.avi")), 0);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);
  EXPECT_EQ(created, 1);
  ASSERT_EQ(log.Captions.size(), 3u);
  EXPECT_EQ(log.Captions[0], QString::fromStdString(FormatDuration(0)));
  for (size_t i = 0; i < log.Captions.size(); ++i) {
    EXPECT_EQ(log.Sizes[i], QSize(160, 96));
    EXPECT_EQ(log.Threads[i], mainThread);
    EXPECT_TRUE(
        QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$").match(log.Captions[i]).hasMatch())
        << log.Captions[i].toStdString();
  }
  EXPECT_EQ(log.Destroyed, 1);
  EXPECT_EQ(encoder_->Tasks()[0]->PreviewFlags() & TFFmpeg::PreviewWindow, 0);
  EXPECT_NEAR(DurationOf(Out("closed.avi")), 2.0, 0.2);
}

// Turning Preview off while a task runs frees its window at once (in the main thread).
TEST_F(PreviewWindowTest, TurningPreviewOffFreesTheWindow) {
  TRecordingWindow::TLog log;
  SetPreviewWindowFactory([&] { return std::make_unique<TRecordingWindow>(log, 1000); });
  encoder_->SetPreview(true);
  ASSERT_EQ(AddSmallConversion(Out("off.avi")), 0);
  encoder_->StartTask(1);
  ASSERT_TRUE(WaitUntil([&] { return !log.Captions.empty(); }));
  encoder_->SetPreview(false);
  EXPECT_EQ(log.Destroyed, 1);
  const size_t shown = log.Captions.size();
  ASSERT_TRUE(WaitUntil([this] { return ClosingReported(); }));
  ExpectTerminations(1, true);
  EXPECT_EQ(log.Captions.size(), shown);
}

}  // namespace
