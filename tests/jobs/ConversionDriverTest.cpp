#include "jobs/ConversionDriver.h"

#include <atomic>
#include <map>
#include <random>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include "editing/FrameRenderer.h"
#include "jobs/ConversionView.h"
#include "jobs/JobList.h"
#include "media/engine/AVProbe.h"
#include "tests/jobs/JobsTest.h"
#include "tests/support/ClipEncoder.h"
#include "tests/support/CodecThreadSuppressions.h"

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return TAVRIN_TSAN_CODEC_THREAD_SUPPRESSIONS;
}
#endif

namespace {

// The window side without windows: records what the driver asks for; the progress "window" is
// an event loop that the closing report ends.
class TTestView : public TConversionView {
 public:
  void CheckFrameSize() override { Calls << "CheckFrameSize"; }
  void ShowMessage(const QString& text) override { Calls << "Message " + text; }
  void PresentError(const QString& text) override { Calls << "Error " + text; }
  void StopPreview() override { Calls << "StopPreview"; }
  void ShowProgress() override {
    Calls << "ShowProgress";
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
      Calls << "TimedOut";
      loop_.quit();
    });
    guard.start(120000);
    loop_.exec();
  }
  void CloseProgress() override {
    Calls << "CloseProgress";
    loop_.quit();
  }
  void SetProgressLabels(const TProgressLabels& labels) override {
    Labels.push_back(labels);
    if (OnLabels)
      OnLabels();
  }
  void SetProgressBar(int percent) override { Bars.push_back(percent); }
  void EnableButtons() override { Calls << "EnableButtons"; }
  void RunCompletionActions() override { Calls << "CompletionActions"; }
  void TaskEnded(int row, const TTerminateInfo& info) override {
    Calls << QString("TaskEnded %1 %2").arg(row).arg(info.Finished ? "finished" : "not finished");
  }

  QStringList Calls;
  std::vector<TProgressLabels> Labels;
  std::vector<int> Bars;
  std::function<void()> OnLabels;

 private:
  QEventLoop loop_;
};

struct TProbed {
  std::string VideoCodec;
  int Width = 0;
  int Height = 0;
  std::string AudioCodec;
  double Duration = 0;
};

TProbed Probe(const QString& path) {
  TProbed probed;
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(path)) << path.toStdString() << ": " << probe.LastErrMsg();
  AVFormatContext* context = probe.FormatContext();
  if (!context)
    return probed;
  if (probe.VideoStreamCount() > 0) {
    const AVCodecParameters* video = context->streams[probe.FirstVideoStreamIndex()]->codecpar;
    probed.VideoCodec = ff::avcodec_get_name(video->codec_id);
    probed.Width = video->width;
    probed.Height = video->height;
  }
  if (probe.AudioStreamCount() > 0)
    probed.AudioCodec =
        ff::avcodec_get_name(context->streams[probe.FirstAudioStreamIndex()]->codecpar->codec_id);
  TFileStreamInfo info;
  if (probe.GetFileStreamInfo(info))
    probed.Duration = info.Duration / 1e6;
  return probed;
}

class ConversionDriverTest : public JobsTest {
 protected:
  // Adds the files and returns their rows' paths.
  void Add(const QStringList& files) { ASSERT_EQ(list_.AddFiles(files), files.size()); }
  QString Out(const QString& name) const { return OutputDir() + "/" + name; }
  // A longer clip than the generated set has: testsrc at 64x48, 5 pictures a second, no sound.
  QString MakeLongClip(const QString& name, double seconds) {
    const QString path = Scratch(name);
    TClipFormat format{.Container = "mp4",
                       .Video = {"mpeg4", 64, 48, {5, 1}, AV_PIX_FMT_YUV420P},
                       .Duration = seconds};
    TClipEncoder(format, path).Run();
    return path;
  }

  TJobList list_{encoder_, SettingsFile(), CatalogueFile(), questions_};
  TTestView view_;
  std::unique_ptr<TConversionDriver> driver_ = std::make_unique<TConversionDriver>(
      encoder_, list_, SettingsFile(), CatalogueFile(), questions_, view_);
};

TEST_F(ConversionDriverTest, RunsTheCheckedRowsThatStillOpen) {
  Add({CopyOf("h264_aac.mp4", "a.mp4"), CopyOf("h264_aac.mp4", "b.mp4"),
       CopyOf("mpeg4_mp3.avi", "c.avi"), CopyOf("h264_aac.mp4", "d.mp4")});
  list_.Uncheck(3);
  ASSERT_TRUE(QFile::remove(list_.Caption(1)));  // gone since it was added

  EXPECT_EQ(driver_->Start(), 2);
  EXPECT_EQ(driver_->TaskRowMap(), (std::vector<int>{0, 2}));
  // The file that went away is named with the reason before the others run; the completion
  // actions follow the last task of the run, before the closing report.
  EXPECT_EQ(view_.Calls,
            QStringList({"CheckFrameSize", "StopPreview",
                         "Message This file cannot be converted:\n" + list_.Caption(1) +
                             ": No such file or directory",
                         "ShowProgress", "TaskEnded 0 finished", "TaskEnded 2 finished",
                         "CompletionActions", "EnableButtons", "CloseProgress"}));
  EXPECT_EQ(list_.Text(0, TJobList::colProgress), "100%");
  EXPECT_EQ(list_.Text(1, TJobList::colProgress), "");
  EXPECT_EQ(list_.Text(2, TJobList::colProgress), "100%");
  EXPECT_EQ(list_.Text(3, TJobList::colProgress), "");
  EXPECT_EQ(view_.Bars.back(), 100);
  for (const TProgressLabels& labels : view_.Labels)
    EXPECT_EQ(labels.Output, labels.Counter == "[1/2]" ? list_.Caption(0) : list_.Caption(2));
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_FALSE(driver_->Running());
  EXPECT_EQ(driver_->FinishedCount(), 2);

  for (const QString name : {"a_(new).mp4", "c_(new).mp4"}) {
    const TProbed out = Probe(Out(name));
    EXPECT_EQ(out.VideoCodec, "mpeg4") << name.toStdString();
    EXPECT_EQ(out.Width, 160);
    EXPECT_EQ(out.Height, 120);
    EXPECT_EQ(out.AudioCodec, "aac");
  }
  EXPECT_FALSE(QFileInfo::exists(Out("b_(new).mp4")));
  EXPECT_FALSE(QFileInfo::exists(Out("d_(new).mp4")));
}

TEST_F(ConversionDriverTest, TrimStartAndLengthCutTheOutput) {
  const QString clip = MakeLongClip("long.mp4", 95);
  Add({clip, CopyOf("h264_aac.mp4", "short.mp4")});
  list_.Record(0).TrimStart = 30'000'000;
  list_.Record(0).TrimLength = 60'000'000;
  list_.Uncheck(1);
  EXPECT_EQ(driver_->Start(), 1);
  EXPECT_EQ(list_.Text(0, TJobList::colProgress), "100%");
  EXPECT_NEAR(Probe(Out("long_(new).mp4")).Duration, 60.0, 0.5);
  for (const TProgressLabels& labels : view_.Labels) {
    EXPECT_EQ(labels.Counter, "[1/1]");
    EXPECT_LE(labels.Percent, 100);
  }

  // From 60 s on without a length: the rest of the clip.
  list_.Record(0).TrimStart = 60'000'000;
  list_.Record(0).TrimLength = 0;
  EXPECT_EQ(driver_->Start(), 1);
  EXPECT_NEAR(Probe(Out("long_(new_1).mp4")).Duration, 35.0, 0.5);
}

TEST_F(ConversionDriverTest, AStoppedLastTaskRunsNoCompletionAction) {
  Add({MakeLongClip("long.mp4", 120)});
  encoder_.SetProgressInterval(100);
  // Paused at once so that the task cannot end before the stop; stopped as the progress
  // window's Stop button does: from the event loop, not inside the event.
  view_.OnLabels = [this] {
    view_.OnLabels = {};
    driver_->Pause();
    QTimer::singleShot(0, [this] { driver_->Stop(); });
  };
  EXPECT_EQ(driver_->Start(), 1);
  EXPECT_EQ(view_.Calls,
            QStringList({"CheckFrameSize", "StopPreview", "ShowProgress",
                         "TaskEnded 0 not finished", "EnableButtons", "CloseProgress"}));
  EXPECT_NE(list_.Text(0, TJobList::colProgress), "100%");
  EXPECT_EQ(driver_->FinishedCount(), 0);
}

// The progress window's Stop button at many moments of a three-task run: before the first task
// starts, while one runs, between tasks, and as the last one ends with the closing report on its
// way. Every run must close, every row end exactly once, and nothing may be used after it was
// freed (the sanitizer builds run this too). TAVRIN_CANCEL_RUNS and TAVRIN_CANCEL_SEED repeat
// a given number of runs or one sequence of stop moments.
TEST_F(ConversionDriverTest, StopAtRandomMomentsClosesEveryRun) {
  Add({CopyOf("h264_aac.mp4", "a.mp4"), CopyOf("mpeg4_mp3.avi", "b.avi"),
       CopyOf("video_only.mp4", "c.mp4")});
  const int runs = qEnvironmentVariableIsSet("TAVRIN_CANCEL_RUNS")
                       ? qEnvironmentVariableIntValue("TAVRIN_CANCEL_RUNS")
                       : 24;
  const unsigned seed = qEnvironmentVariableIsSet("TAVRIN_CANCEL_SEED")
                            ? qEnvironmentVariableIntValue("TAVRIN_CANCEL_SEED")
                            : std::random_device()();
  SCOPED_TRACE("TAVRIN_CANCEL_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  // A whole run without a stop sets the range of the stop moments.
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(driver_->Start(), 3);
  const int wholeRun = std::max<int>(1, static_cast<int>(clock.elapsed()));

  for (int run = 0; run < runs; ++run) {
    const int delay = std::uniform_int_distribution<int>(0, wholeRun + wholeRun / 4)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", stop after " + std::to_string(delay) + " ms");
    view_.Calls.clear();
    QTimer stopper;
    stopper.setSingleShot(true);
    stopper.setTimerType(Qt::PreciseTimer);
    QObject::connect(&stopper, &QTimer::timeout, [this] { driver_->Stop(); });
    stopper.start(delay);
    ASSERT_EQ(driver_->Start(), 3);
    if (stopper.isActive()) {
      // The run ended first: a stop now finds nothing to stop.
      stopper.stop();
      driver_->Stop();
    }
    EXPECT_FALSE(view_.Calls.contains("TimedOut"));
    for (int row = 0; row < 3; ++row)
      EXPECT_EQ(view_.Calls.filter(QRegularExpression(QString("^TaskEnded %1 ").arg(row))).size(),
                1)
          << view_.Calls.join(", ").toStdString();
    EXPECT_EQ(view_.Calls.mid(view_.Calls.size() - 2),
              QStringList({"EnableButtons", "CloseProgress"}));
    EXPECT_FALSE(driver_->Running());
    EXPECT_EQ(encoder_.TasksCount(), 0);
    if (testing::Test::HasFailure())
      break;
  }
}

TEST_F(ConversionDriverTest, SameBaseNamesAndRepeatedRunsGetTheirOwnOutputs) {
  Add({CopyOf("h264_aac.mp4", "one/clip.mp4"), CopyOf("video_only.mp4", "two/clip.mp4")});
  EXPECT_EQ(driver_->Start(), 2);
  EXPECT_EQ(driver_->Start(), 2);
  // Without the run's own names both rows of a run would write clip_(new).mp4.
  EXPECT_EQ(Probe(Out("clip_(new).mp4")).AudioCodec, "aac");
  EXPECT_EQ(Probe(Out("clip_(new_1).mp4")).AudioCodec, "");
  EXPECT_EQ(Probe(Out("clip_(new_2).mp4")).AudioCodec, "aac");
  EXPECT_EQ(Probe(Out("clip_(new_3).mp4")).AudioCodec, "");
  EXPECT_EQ(view_.Calls.count("CompletionActions"), 2);
}

TEST_F(ConversionDriverTest, PriorityComesFromTheSettings) {
  const struct {
    const char* Key;
    const char* Value;
    TThreadPriority Expected;
  } cases[] = {
      {"priority", "0", tpIdle},   {"priority", "1", tpNormal},
      {"priority", "2", tpLower},  {"Priority", "3", tpLowest},  // keys ignore case
      {"priority", "7", tpHigher}, {"priority", "-1", tpHigher},
  };
  for (const auto& c : cases) {
    encoder_.SetThreadPriority(tpHigher);
    TIniFile(SettingsFile()).WriteString("settings", c.Key, c.Value);
    view_.Calls.clear();
    EXPECT_EQ(driver_->Start(), 0);  // the list is empty
    EXPECT_EQ(encoder_.ThreadPriority(), c.Expected) << c.Value;
    EXPECT_EQ(
        view_.Calls,
        QStringList({"CheckFrameSize", "Message Please select a file by clicking the check box!"}));
  }
}

TEST_F(ConversionDriverTest, NothingRunsWhenNoRowOpensOrTheProfileIsRefused) {
  Add({CopyOf("h264_aac.mp4", "a.mp4"), CopyOf("h264_aac.mp4", "b.mp4")});
  ASSERT_TRUE(QFile::remove(list_.Caption(0)));
  list_.Uncheck(1);
  EXPECT_EQ(driver_->Start(), 0);
  EXPECT_EQ(view_.Calls, QStringList({"CheckFrameSize", "StopPreview",
                                      "Message This file cannot be converted:\n" +
                                          list_.Caption(0) + ": No such file or directory",
                                      "EnableButtons"}));

  list_.Check(1);
  TIniFile(SettingsFile()).WriteString("formatInfo1", "paraVolume", "loud");
  view_.Calls.clear();
  EXPECT_EQ(driver_->Start(), 0);
  ASSERT_EQ(view_.Calls.size(), 4);
  EXPECT_TRUE(view_.Calls[2].startsWith("Error ")) << view_.Calls[2].toStdString();
  EXPECT_EQ(view_.Calls[3], "EnableButtons");
  EXPECT_EQ(encoder_.TasksCount(), 0);
  EXPECT_FALSE(QFileInfo::exists(Out("b_(new).mp4")));
}

TEST_F(ConversionDriverTest, FrameHookDrawsTheRowsEffects) {
  Add({CopyOf("h264_aac.mp4", "plain.mp4"), CopyOf("h264_aac.mp4", "bright.mp4")});
  list_.Record(1).Brightness = 400;
  list_.Record(1).Saturation = 100;
  // Counts the pictures handed to the driver's hook, per task.
  std::atomic<int> hooked[2] = {0, 0};
  const TCustomHookEvent inner = encoder_.OnCustomHook;
  encoder_.OnCustomHook = [&hooked, inner](TFFBaseComponent* sender, PHookInfo info) {
    if (info->TaskIndex >= 0 && info->TaskIndex < 2)
      ++hooked[info->TaskIndex];
    inner(sender, info);
  };
  EXPECT_EQ(driver_->Start(), 2);
  EXPECT_EQ(hooked[0].load(), 0);  // a neutral row does not ask for the hook
  EXPECT_GT(hooked[1].load(), 0);
  EXPECT_FALSE(driver_->LastPreview().isNull());

  // The hook itself, on a grey picture: the row's effects, and Update left true.
  QImage picture(16, 8, QImage::Format_BGR888);
  picture.fill(QColor(100, 120, 140));
  QImage expected = picture.copy();
  TFrameRenderer::AdjustPicture(expected, 400, 0, 100);
  THookInfo info;
  info.Bitmap = &picture;
  info.TaskIndex = 1;
  driver_->HandleCustomHook(info);
  EXPECT_TRUE(info.Update);
  EXPECT_NE(picture.pixelColor(3, 3), QColor(100, 120, 140));
  EXPECT_EQ(picture, expected);
}

TEST_F(ConversionDriverTest, ProgressOfAnUnknownLengthShowsTheTimeOnly) {
  Add({CopyOf("h264_aac.mp4", "a.mp4")});
  EXPECT_EQ(driver_->Start(), 1);
  view_.Labels.clear();
  view_.Bars.clear();
  TProgressInfo info;
  info.TaskIndex = 0;
  info.CurrentDuration = 7'500'000;
  info.TotalDuration = -1;
  info.TotalSize = 2500;
  driver_->HandleProgress(info);
  ASSERT_EQ(view_.Labels.size(), 1u);
  EXPECT_EQ(view_.Labels[0].Time, "7 Second");
  EXPECT_EQ(view_.Labels[0].Percent, -1);
  EXPECT_TRUE(view_.Bars.empty());
  EXPECT_EQ(list_.Text(0, TJobList::colProgress), "100%");  // left as it was
}

TEST(ConversionDriverRules, ProgressLabels) {
  const struct {
    int64_t Current, Total, Size;
    const char *Time, *Length, *SizeText;
    int Percent;
  } cases[] = {
      {30'500'000, 60'000'000, 12'345, "30 Second", "60 Second", "12 kb", 50},
      {61'000'000, 60'000'000, 999, "61 Second", "60 Second", "0 kb", 100},  // past the end
      {4'000'000, -1, 0, "4 Second", "", "0 kb", -1},                        // unknown length
      {4'000'000, 0, 0, "4 Second", "", "0 kb", -1},                         // zero length
  };
  for (const auto& c : cases) {
    TProgressInfo info;
    info.TaskIndex = 1;
    info.CurrentDuration = c.Current;
    info.TotalDuration = c.Total;
    info.TotalSize = c.Size;
    const TProgressLabels labels = TConversionDriver::LabelsFor(info, 3, "/v/clip.avi");
    EXPECT_EQ(labels.Time, c.Time);
    EXPECT_EQ(labels.Length, c.Length);
    EXPECT_EQ(labels.Size, c.SizeText);
    EXPECT_EQ(labels.Percent, c.Percent) << c.Current << "/" << c.Total;
    EXPECT_EQ(labels.Counter, "[2/3]");
    EXPECT_EQ(labels.Output, "/v/clip.avi");
  }
}

TEST(ConversionDriverRules, ShortenedFileName) {
  const QString fifty = "/" + QString(44, 'a') + ".mpeg";  // 50 characters
  EXPECT_EQ(TConversionDriver::ShortenedFileName(fifty), fifty);
  const QString longer = "/" + QString(50, 'b') + ".mp4";
  EXPECT_EQ(TConversionDriver::ShortenedFileName(longer), "/" + QString(43, 'b') + "...mp4");
}

TEST(ConversionDriverRules, CustomHookOnlyForEffectsAndWatermarks) {
  const std::map<std::string, std::function<void(TlvFilesRecord&)>> cases = {
      {"brightness", [](TlvFilesRecord& r) { r.Brightness = 254; }},
      {"contrast", [](TlvFilesRecord& r) { r.Contrast = -1; }},
      {"saturation", [](TlvFilesRecord& r) { r.Saturation = 256; }},
      {"exposure", [](TlvFilesRecord& r) { r.Exposure = 1; }},
      {"text", [](TlvFilesRecord& r) { r.WatermarkText = "x"; }},
      {"image", [](TlvFilesRecord& r) { r.ImageFile = "/logo.bmp"; }},
  };
  TlvFilesRecord neutral;
  neutral.CropTop = 8;  // crop and trim go through the options, not the hook
  neutral.TrimStart = 1;
  EXPECT_FALSE(TConversionDriver::NeedsCustomHook(neutral));
  for (const auto& [name, change] : cases) {
    TlvFilesRecord record;
    change(record);
    EXPECT_TRUE(TConversionDriver::NeedsCustomHook(record)) << name;
  }
}

}  // namespace
