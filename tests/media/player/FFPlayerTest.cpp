// The player component on real clips, headless: SDL's dummy video and audio drivers, events
// delivered through the main thread (a QCoreApplication), every wait generous.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/player/FFPlayer.h"
#include "tests/media/player/PlayerTestSupport.h"
#include "tests/support/TestMedia.h"

#if defined(__SANITIZE_THREAD__)
// RunInMainThread posts its call to the main thread through Qt, whose synchronisation
// ThreadSanitizer does not see: what the calling thread made for the call (the call objects, a
// copy of the handler) seems to race with the call's run on the main thread. Its own mutex only
// covers the way back. Reports with a frame in that hand-over are left out; races between the
// player's own threads, and with operations the test calls on the main thread, still count.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QMetaObject::invokeMethodImpl\n"
         "race:media/engine/MainThread.cpp\n";
}
#endif

namespace {

// Test names from clip names: letters and digits of the name, the rest as '_'.
std::string ClipName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (const char* c = info.param; *c; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

constexpr int64_t kClipDuration = 2'000'000;
constexpr int64_t kFrame = 40'000;  // 25 fps

class FFPlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "tavrin_player_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
      new QCoreApplication(argc, argv);  // lives until the process ends
    LoadAllLibraries();
    ASSERT_TRUE(FFLoader().LoadLib(libSDL)) << FFLoader().LastErrMsg();
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetOnLog([](const void*, uint32_t, TLogLevel level, const std::string& text) {
      std::lock_guard lock(LogLock());
      LogLines().push_back({level, text});
      if (std::getenv("TAVRIN_PLAYER_TEST_LOG"))
        std::fprintf(stderr, "log %d: %s\n", level, text.c_str());
    });
  }
  static std::mutex& LogLock() {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::pair<TLogLevel, std::string>>& LogLines() {
    static std::vector<std::pair<TLogLevel, std::string>> lines;
    return lines;
  }
  static bool Logged(const std::string& text) {
    std::lock_guard lock(LogLock());
    for (const auto& line : LogLines())
      if (line.second.find(text) != std::string::npos)
        return true;
    return false;
  }

  void SetUp() override {
    player_ = std::make_unique<TFFPlayer>();
    player_->SetVideoDriver(vdDummy);
    player_->SetAudioDriver(adDummy);
    recorder_.Attach(*player_);
  }
  void TearDown() override { player_.reset(); }

  bool Open(const char* clip, bool paused = false) {
    const bool opened = player_->Open(TestMediaPath(QString::fromUtf8(clip)), 0, paused);
    EXPECT_TRUE(opened) << player_->LastErrMsg();
    return opened;
  }
  // After a pause, pictures decoded before it still come due; then the position stands.
  bool WaitUntilSettled() {
    return WaitUntil([&] {
      const int64_t before = player_->CurrentPosition();
      Idle(0.25);
      return player_->CurrentPosition() == before;
    });
  }
  bool WaitForPosition(int64_t atLeast) {
    return WaitUntil([&] { return player_->CurrentPosition() >= atLeast; });
  }
  // Checks the current picture against the clip's own picture at the time it reports.
  void ExpectPictureMatchesClip(const char* clip, int64_t wantedAround) {
    int64_t pts = -1;
    const QImage picture = player_->CurrentFrame(&pts);
    ASSERT_EQ(picture.format(), QImage::Format_BGR888);
    EXPECT_NEAR(static_cast<double>(pts), static_cast<double>(wantedAround), 3.0 * kFrame);
    const auto reference = ReferencePictures(TestMediaPath(QString::fromUtf8(clip)));
    const auto found = reference.find(pts);
    ASSERT_NE(found, reference.end()) << "no picture of the clip at " << pts;
    EXPECT_LT(MeanDifference(picture, found->second), 1.0);
    // And not just any picture of the moving pattern: one 5 pictures away differs.
    const auto other = reference.find(pts >= 5 * kFrame ? pts - 5 * kFrame : pts + 5 * kFrame);
    ASSERT_NE(other, reference.end());
    EXPECT_GT(MeanDifference(picture, other->second), 2.0);
  }

  std::unique_ptr<TFFPlayer> player_;
  TPlayerRecorder recorder_;
};

TEST_F(FFPlayerTest, PlaysToTheEndOnceAndStops) {
  ASSERT_TRUE(Open("h264_aac.mp4"));
  EXPECT_NEAR(static_cast<double>(recorder_.OpenedDuration), kClipDuration, 100'000);
  EXPECT_EQ(recorder_.OpenedWidth, 320);
  EXPECT_EQ(recorder_.OpenedHeight, 240);
  EXPECT_EQ(player_->Probe().VideoStreamCount(), 1) << "the probe describes the open file";
  EXPECT_EQ(player_->Probe().AudioStreamCount(), 1);

  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  Idle(0.5);  // later refreshes must not report the end again
  EXPECT_EQ(recorder_.Count(psEnd), 1);
  EXPECT_EQ(recorder_.States().front(), psPlay);
  const std::vector<int64_t> positions = recorder_.Positions();
  ASSERT_GE(positions.size(), 10u);
  // Between pictures the clock runs on from the last one shown; a late picture may take it back
  // a little, never by much.
  for (size_t i = 1; i < positions.size(); ++i)
    EXPECT_GT(positions[i], positions[i - 1] - 2 * kFrame) << "report " << i;
  EXPECT_EQ(positions.back(), recorder_.OpenedDuration) << "the end is reported as the duration";
  // The last picture may still be on screen for a moment; then the position is the end.
  EXPECT_TRUE(WaitUntil([&] { return player_->CurrentPosition() == recorder_.OpenedDuration; }))
      << player_->CurrentPosition();

  // Without a host window SDL opened its own, captioned for the player.
  char* title = nullptr;
  char* icon = nullptr;
  ff::SDL_WM_GetCaption(&title, &icon);
  EXPECT_STREQ(title, "FFPlayer");

  player_->Stop(true);
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psStop); }));
  EXPECT_EQ(recorder_.States().back(), psStop);
  EXPECT_FALSE(player_->FileOpened());
  EXPECT_EQ(player_->CurrentPosition(), -1);
  EXPECT_EQ(player_->Probe().StreamCount(), -1) << "detached with the file";
}

// The end of every kind of clip comes after its last picture, which the decoder may only give
// out once it is told the input has ended.
class FFPlayerEndTest : public FFPlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FFPlayerEndTest, ShowsTheLastPictureBeforeTheEnd) {
  ASSERT_TRUE(Open(GetParam()));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  int64_t pts = -1;
  const QImage picture = player_->CurrentFrame(&pts);
  EXPECT_FALSE(picture.isNull());
  EXPECT_GE(pts, kClipDuration - 2 * kFrame) << "the last picture was shown";
  Idle(0.3);
  EXPECT_EQ(recorder_.Count(psEnd), 1);
}

INSTANTIATE_TEST_SUITE_P(Clips, FFPlayerEndTest,
                         ::testing::Values("h264_aac.mp4", "mpeg2_mp2.ts", "mpeg4_mp3.avi",
                                           "video_only.mp4", "видео.mp4"),
                         ClipName);

TEST_F(FFPlayerTest, PausesSeeksWhilePausedAndResumes) {
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(300'000));
  player_->Pause();
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psPause); }));
  ASSERT_TRUE(WaitUntilSettled());
  const int64_t pausedAt = player_->CurrentPosition();
  Idle(0.4);
  EXPECT_EQ(player_->CurrentPosition(), pausedAt) << "the position stands while paused";

  // The clip has a key picture every second; a seek lands on the one at or before the target.
  player_->Seek(1'000'000, 0, true);
  ExpectPictureMatchesClip("h264_aac.mp4", 1'000'000);
  ASSERT_TRUE(WaitUntil([&] {
    return std::llabs(player_->CurrentPosition() - 1'000'000) < 3 * kFrame;
  })) << player_->CurrentPosition();
  Idle(0.3);
  EXPECT_EQ(recorder_.States().back(), psPause) << "a seek keeps the player paused";
  EXPECT_LT(player_->CurrentPosition(), 1'000'000 + 3 * kFrame);

  player_->Resume();
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psResume); }));
  ASSERT_TRUE(WaitForPosition(1'500'000));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
}

TEST_F(FFPlayerTest, SeeksRelativelyAndBackToTheStart) {
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(200'000));
  player_->Pause();
  Idle(0.2);
  const int64_t before = player_->CurrentPosition();
  ASSERT_LT(before, 800'000);
  // Forwards from here, so never back to the key picture at 0: the one at 1 s.
  player_->SeekBy(0.8, 0, true);
  ASSERT_TRUE(WaitUntil([&] { return player_->CurrentPosition() >= 1'000'000 - kFrame; }))
      << before << " -> " << player_->CurrentPosition();
  ExpectPictureMatchesClip("h264_aac.mp4", 1'000'000);

  player_->Seek(0, 0, true);  // the start: the bounded seek fails, the plain one is used
  ASSERT_TRUE(WaitUntil([&] { return player_->CurrentPosition() < 3 * kFrame; }))
      << player_->CurrentPosition();
  ExpectPictureMatchesClip("h264_aac.mp4", 0);
  EXPECT_FALSE(Logged("error while seeking"));
}

TEST_F(FFPlayerTest, SeeksByBytesWhereTheContainerAllowsIt) {
  // MPEG-TS seeks by bytes; the clip's key pictures are a second apart, so the target stays
  // before the last one.
  ASSERT_TRUE(Open("mpeg2_mp2.ts"));
  ASSERT_TRUE(WaitForPosition(80'000));
  player_->Pause();
  ASSERT_TRUE(WaitUntilSettled());
  const int64_t before = player_->CurrentPosition();
  ASSERT_LT(before, 500'000);
  player_->SeekBy(0.4, sfByte, true);
  ASSERT_TRUE(WaitUntil([&] { return player_->CurrentPosition() > before + 200'000; }))
      << before << " -> " << player_->CurrentPosition();
  EXPECT_FALSE(Logged("error while seeking"));

  // MP4 does not: the seek fails in every way, is logged, and playback goes on from where it
  // was.
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(200'000));
  player_->SeekBy(0.5, sfByte, true);
  EXPECT_TRUE(Logged("h264_aac.mp4: error while seeking"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Count(psEnd) == 1; }));
}

TEST_F(FFPlayerTest, SeekBeyondTheDurationEnds) {
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(200'000));
  player_->Seek(60'000'000, 0, true);
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  // The last picture may still be on screen for a moment; then the position is the end.
  EXPECT_TRUE(WaitUntil([&] { return player_->CurrentPosition() == recorder_.OpenedDuration; }))
      << player_->CurrentPosition();
  // Seeking still works after a seek that showed no picture.
  player_->Seek(500'000, 0, true);
  ASSERT_TRUE(WaitUntil([&] { return player_->CurrentPosition() < 1'500'000; }));
}

TEST_F(FFPlayerTest, OpenedPausedShowsTheFirstPicturesAndReportsPause) {
  ASSERT_TRUE(Open("h264_aac.mp4", true));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psPause); }));
  const std::vector<TPlayState> states = recorder_.States();
  EXPECT_EQ(states.back(), psPause);
  Idle(0.3);
  EXPECT_LT(player_->CurrentPosition(), 3 * kFrame) << "it does not run on";
  ExpectPictureMatchesClip("h264_aac.mp4", kFrame);
}

TEST_F(FFPlayerTest, ResumingRightAfterAPausedOpenPlays) {
  ASSERT_TRUE(Open("h264_aac.mp4", true));
  player_->Resume();
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  // The last picture may still be on screen for a moment; then the position is the end.
  EXPECT_TRUE(WaitUntil([&] { return player_->CurrentPosition() == recorder_.OpenedDuration; }))
      << player_->CurrentPosition();
}

// Files without video report positions from the audio clock; Mute silences them without
// stopping that clock.
class FFPlayerAudioTest : public FFPlayerTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(FFPlayerAudioTest, ReportsPositionsFromTheAudioClock) {
  player_->SetMute(true);
  ASSERT_TRUE(Open(GetParam()));
  EXPECT_EQ(recorder_.OpenedWidth, -1);
  EXPECT_EQ(recorder_.OpenedHeight, -1);
  ASSERT_TRUE(WaitForPosition(500'000));
  int64_t pts = 0;
  EXPECT_TRUE(player_->CurrentFrame(&pts).isNull());
  EXPECT_EQ(pts, -1);
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  EXPECT_NEAR(static_cast<double>(player_->CurrentPosition()), recorder_.OpenedDuration, 50'000);
  const std::vector<int64_t> positions = recorder_.Positions();
  ASSERT_GE(positions.size(), 10u);
  // The audio clock is read between callbacks, so a report may step back by a little under one
  // device buffer (about 23 ms) on a loaded machine; it never runs backwards further.
  for (size_t i = 1; i < positions.size(); ++i)
    EXPECT_GE(positions[i], positions[i - 1] - 50'000) << "report " << i;
}

// A song's cover picture is no video: the song plays as sound.
INSTANTIATE_TEST_SUITE_P(Clips, FFPlayerAudioTest,
                         ::testing::Values("tone.mp3", "tone.wav", "cover.mp3"), ClipName);

// A clip stored turned (as phones store portrait videos) is shown upright: its size is the
// upright one and its pictures are those of the same clip stored upright.
class FFPlayerTurnedTest : public FFPlayerTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(FFPlayerTurnedTest, ShowsThePicturesUpright) {
  ASSERT_TRUE(Open(GetParam(), true));
  EXPECT_EQ(recorder_.OpenedWidth, 96);
  EXPECT_EQ(recorder_.OpenedHeight, 160);
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psPause); }));
  ASSERT_TRUE(WaitUntilSettled());
  int64_t pts = -1;
  const QImage picture = player_->CurrentFrame(&pts);
  const auto upright = ReferencePictures(TestMediaPath(QStringLiteral("upright.mp4")));
  const auto found = upright.find(pts);
  ASSERT_NE(found, upright.end()) << "no upright picture at " << pts;
  // Two encodings of the same pattern: close, where a wrong turn is far off.
  EXPECT_LT(MeanDifference(picture, found->second), 6.0);
}

INSTANTIATE_TEST_SUITE_P(Clips, FFPlayerTurnedTest,
                         ::testing::Values("rotated_90.mp4", "rotated_180.mp4", "rotated_270.mp4"),
                         ClipName);

TEST_F(FFPlayerTest, FilesWithoutAPlayableStreamFailToOpen) {
  struct TCase {
    const char* Clip;
    bool DisableAudio;
    bool DisableVideo;
    const char* Text;  // after the file name and ": "
  };
  const TCase cases[] = {
      {"tone.mp3", true, false, "could not open codecs, no stream to play."},
      {"h264_aac.mp4", true, true, "could not open codecs, no stream to play."},
      {"not_media.mp4", false, false, "Invalid data found when processing input"},
      {"empty.avi", false, false, "Invalid data found when processing input"},
      {"truncated.mp4", false, false, "Invalid data found when processing input"},
      {"missing.mp4", false, false, "No such file or directory"},
  };
  for (const TCase& c : cases) {
    player_->SetDisableAudio(c.DisableAudio);
    player_->SetDisableVideo(c.DisableVideo);
    const QString path = TestMediaDir() + QString::fromUtf8(c.Clip);
    EXPECT_FALSE(player_->Open(path, 0, false)) << c.Clip;
    EXPECT_EQ(player_->LastErrMsg(), path.toStdString() + ": " + c.Text) << c.Clip;
    EXPECT_FALSE(player_->FileOpened());
    EXPECT_TRUE(player_->CurrentFrame().isNull());
  }
  // The player is usable afterwards.
  player_->SetDisableAudio(false);
  player_->SetDisableVideo(false);
  ASSERT_TRUE(Open("video_only.mp4"));
  ASSERT_TRUE(WaitForPosition(200'000));
}

TEST_F(FFPlayerTest, DisableVideoPlaysTheSoundOnly) {
  player_->SetDisableVideo(true);
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(300'000));
  EXPECT_TRUE(player_->CurrentFrame().isNull());
}

TEST_F(FFPlayerTest, ATruncatedFilePlaysWhatItHasAndEnds) {
  ASSERT_TRUE(Open("truncated.mkv"));
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psEnd); }));
  EXPECT_GT(player_->CurrentPosition(), 300'000);
}

TEST_F(FFPlayerTest, OpeningAnotherFileStopsTheFirst) {
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(200'000));
  ASSERT_TRUE(Open("tone.mp3"));
  ASSERT_TRUE(WaitUntil([&] {
    const auto states = recorder_.States();
    return std::count(states.begin(), states.end(), psPlay) == 2;
  }));
  const std::vector<TPlayState> states = recorder_.States();
  const auto stop = std::find(states.begin(), states.end(), psStop);
  const auto secondPlay = std::find(states.begin() + 1, states.end(), psPlay);
  ASSERT_NE(stop, states.end()) << "the first file was stopped";
  EXPECT_LT(stop, secondPlay) << "before the second one played";
  EXPECT_EQ(player_->Probe().VideoStreamCount(), 0) << "the probe describes the second file";
}

TEST_F(FFPlayerTest, AnEndHandlerMayOpenTheNextFile) {
  std::vector<TPlayState> states;
  bool reopened = false;
  player_->SetOnState([&](TCustomPlayer*, TPlayState state) {
    states.push_back(state);
    if (state == psEnd && !reopened) {
      reopened = true;  // inside the delivery of psEnd, as a playlist would
      EXPECT_TRUE(player_->Open(TestMediaPath(QStringLiteral("tone.wav"))));
    }
  });
  ASSERT_TRUE(Open("video_only.mp4"));
  ASSERT_TRUE(WaitUntil([&] { return std::count(states.begin(), states.end(), psEnd) >= 2; }));
  EXPECT_EQ(player_->FileName(), TestMediaPath(QStringLiteral("tone.wav")));
  // The first file's stop comes before the second file's start.
  const auto firstEnd = std::find(states.begin(), states.end(), psEnd);
  const auto stop = std::find(firstEnd, states.end(), psStop);
  ASSERT_NE(stop, states.end());
  EXPECT_NE(std::find(stop, states.end(), psPlay), states.end());
  player_.reset();  // before the handler's variables go
}

TEST_F(FFPlayerTest, PositionReportsBehindABusyMainThreadArriveAsTheNewest) {
  std::vector<int64_t> delivered;
  int64_t latestWhenFree = -1;
  player_->SetOnPosition([&](TCustomPlayer*, int64_t position) {
    delivered.push_back(position);
    if (delivered.size() == 1) {
      // The main thread is busy: reports keep coming meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(800));
      latestWhenFree = player_->CurrentPosition();
    }
  });
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitUntil([&] { return delivered.size() >= 2; }));
  EXPECT_GT(latestWhenFree - delivered[0], 400'000) << "playback went on during the handler";
  // The report that waited is the newest one made before the handler returned, not the oldest
  // of a backlog (reports come every 10 ms of play).
  EXPECT_GE(delivered[1], latestWhenFree - 30'000);
  player_.reset();  // before the handler's variables go
}

TEST_F(FFPlayerTest, AHookThatDrawsChangesThePictures) {
  std::atomic<int> hooked{0};
  std::atomic<int64_t> lastPts{-1};
  player_->SetOnHook([&](TCustomPlayer*, QImage& bitmap, int64_t pts) {
    EXPECT_EQ(bitmap.size(), QSize(320, 240));
    QPainter painter(&bitmap);
    painter.fillRect(0, 0, 160, 240, QColor(255, 0, 0));
    ++hooked;
    lastPts = pts;
  });
  player_->SetHook(true);
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(400'000));
  player_->Pause();
  EXPECT_GT(hooked, 5);
  EXPECT_GT(lastPts, 300'000);
  const QImage picture = player_->CurrentFrame();
  ASSERT_EQ(picture.size(), QSize(320, 240));
  const QColor left = picture.pixelColor(40, 120);
  EXPECT_GT(left.red(), 200);
  EXPECT_LT(left.green(), 60);
  EXPECT_LT(left.blue(), 60);
  player_.reset();  // before the hook's variables go
}

TEST_F(FFPlayerTest, AFailingHookIsLoggedAndThePictureShownUnhooked) {
  player_->SetOnHook([](TCustomPlayer*, QImage& bitmap, int64_t) {
    bitmap.fill(Qt::red);
    throw std::runtime_error("no brush");
  });
  player_->SetHook(true);
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(400'000));
  player_->Pause();
  EXPECT_TRUE(Logged("Error occurs OnHook: no brush"));
  ExpectPictureMatchesClip("h264_aac.mp4", player_->CurrentPosition());
}

TEST_F(FFPlayerTest, BlendsBitmapSubtitlesIntoThePicture) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("dvdsub.mkv"));
  MakeBitmapSubtitleClip(path);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(player_->Open(path, 0, false)) << player_->LastErrMsg();
  ASSERT_TRUE(WaitForPosition(600'000));
  player_->Pause();
  ASSERT_TRUE(WaitUntil([&] { return recorder_.Saw(psPause); }));
  ASSERT_TRUE(WaitUntilSettled());  // subtitles are blended in when a picture is shown
  int64_t pts = -1;
  const QImage picture = player_->CurrentFrame(&pts);
  ASSERT_EQ(picture.size(), QSize(320, 240));
  ASSERT_GT(pts, 200'000);
  ASSERT_LT(pts, 1'900'000);
  // Inside the box: white over the test pattern's coloured bars.
  for (const QPoint at : {QPoint(104, 104), QPoint(140, 120), QPoint(175, 135)}) {
    const QColor c = picture.pixelColor(at);
    EXPECT_GT(std::min({c.red(), c.green(), c.blue()}), 225) << at.x() << "," << at.y();
  }
  // Outside it the picture is the clip's own.
  const auto reference = ReferencePictures(path);
  const auto found = reference.find(pts);
  ASSERT_NE(found, reference.end());
  const QRect box(96, 96, 88, 48);
  double difference = 0;
  int pixels = 0;
  for (int y = 0; y < 240; y += 4)
    for (int x = 0; x < 320; x += 4)
      if (!box.contains(x, y)) {
        const QColor a = picture.pixelColor(x, y), b = found->second.pixelColor(x, y);
        difference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                      std::abs(a.blue() - b.blue());
        ++pixels;
      }
  EXPECT_LT(difference / (3 * pixels), 1.0);
}

TEST_F(FFPlayerTest, NothingOpen) {
  int64_t pts = 0;
  EXPECT_TRUE(player_->CurrentFrame(&pts).isNull());
  EXPECT_EQ(pts, -1);
  EXPECT_EQ(player_->CurrentPosition(), -1);
  player_->Pause();  // no effect, no crash
  player_->Seek(1000);
  player_->Stop(true);
  EXPECT_TRUE(recorder_.States().empty());
  EXPECT_STREQ(TFFPlayer::Version(), "2.3");
  EXPECT_EQ(player_->AudioVolume(), 128);
  player_->SetAudioVolume(500);
  EXPECT_EQ(player_->AudioVolume(), 128);
}

TEST_F(FFPlayerTest, WithoutStateHandlerTheEventThreadStillEnds) {
  player_->SetOnState(nullptr);
  ASSERT_TRUE(Open("h264_aac.mp4"));
  ASSERT_TRUE(WaitForPosition(100'000));
  player_->Stop(true);
  player_.reset();  // waits for the event thread; hangs if it never ended
}

TEST_F(FFPlayerTest, EventsOnTheEventThreadWhenAsked) {
  player_->SetTriggerEventInMainThread(false);
  std::atomic<bool> offMain{false};
  const std::thread::id mainId = std::this_thread::get_id();
  player_->SetOnPosition([&](TCustomPlayer*, int64_t) {
    if (std::this_thread::get_id() != mainId)
      offMain = true;
  });
  ASSERT_TRUE(Open("h264_aac.mp4"));
  // No event processing here: the events must come anyway.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!offMain && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(offMain);
  player_.reset();  // before the handler's variables go
}

TEST_F(FFPlayerTest, DefaultDriversAreTheOnesTheEnvironmentNames) {
  // The test environment names SDL's dummy drivers; an open with named drivers in between must
  // not change what the default means.
  ASSERT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
  if (!std::getenv("DISPLAY")) {  // X11 then fails at once, showing nothing
    player_->SetVideoDriver(vdX11);
    EXPECT_FALSE(player_->Open(TestMediaPath(QStringLiteral("video_only.mp4"))));
    EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "x11");
  }
  player_->SetVideoDriver(vdDefault);
  player_->SetAudioDriver(adDefault);
  ASSERT_TRUE(Open("video_only.mp4"));
  EXPECT_STREQ(std::getenv("SDL_VIDEODRIVER"), "dummy");
  ASSERT_TRUE(WaitForPosition(100'000));
}

TEST_F(FFPlayerTest, OpenNeedsTheLibraries) {
  FFLoader().UnloadLib(libSDL);
  EXPECT_FALSE(player_->AVLibLoaded());
  EXPECT_FALSE(player_->Open(TestMediaPath(QStringLiteral("h264_aac.mp4"))));
  EXPECT_EQ(player_->LastErrMsg(), "libav or libsdl not loaded.");
  EXPECT_TRUE(player_->LoadAVLib(QString()));
  EXPECT_TRUE(player_->AVLibLoaded());
}

}  // namespace
