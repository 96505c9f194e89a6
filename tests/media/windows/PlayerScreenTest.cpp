// The player inside a Qt widget on a real X display (run under Xvfb): SDL's x11 driver draws
// into the widget's native window, and the picture read back from the screen is the player's.

#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include "media/engine/FFmpegLoader.h"
#include "media/player/FFPlayer.h"
#include "media/windows/PlayerHostWidget.h"
#include "tests/media/player/PlayerTestSupport.h"
#include "tests/support/TestMedia.h"

#if defined(__SANITIZE_THREAD__)
// A GUI application on X runs Qt's own threads (the X connection's reader, the D-Bus connection),
// which hand objects to the main thread through synchronisation inside the uninstrumented Qt,
// GLib and libxcb that the sanitizer cannot see. Where one side of such a report is a named Qt
// function, that function is left out here:
// - QWaitCondition::~QWaitCondition: those threads signal a wait condition as they end, and
//   QThread::wait sees them finished through a flag under Qt Core's own futex-based mutex; the
//   condition destroyed afterwards seems to race with the signal.
// - QObject::moveToThread: what the D-Bus thread allocated when its objects moved to it is freed
//   by the main thread after that thread ended (the same unseen wait).
// - QCoreApplicationPrivate::sendPostedEvents: the D-Bus thread deletes an event the main thread
//   posted to it, handed over through Qt's posted-event queue and its futex-based mutex.
// Other reports of those threads have no named frame on either side (libxcb's events freed by Qt's
// X plug-in, GLib's wake-up descriptor, Qt's strings freed when the D-Bus thread ends), so this
// program is not among those that run under ThreadSanitizer; the headless tests check the
// player's threads.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QWaitCondition::~QWaitCondition\n"
         "race:QObject::moveToThread\n"
         "race:QCoreApplicationPrivate::sendPostedEvents\n";
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// On a real display Qt's platform plug-in (D-Bus) and SDL's X11 driver (a graphics context)
// keep a few allocations until the process ends. SDL's X11 driver also opens an input method
// whose strings libX11 duplicates in a function without an exported name, so only its library
// can be named.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:XCreateGC\n"
         "leak:libX11.so.6\n";
}
#endif

namespace {

// Away from the screen's corner: without a window manager a window SDL made of its own opens at
// the corner, and over a host placed there it would pass for the picture inside it.
const QRect kHostPlace(240, 160, 320, 240);

QImage Grab(TPlayerHostWidget& widget) {
  return widget.screen()
      ->grabWindow(widget.winId())
      .toImage()
      .convertToFormat(QImage::Format_BGR888);
}

// A GUI application on the X display with every library loaded; skips without a display.
class PlayerScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || std::getenv("DISPLAY")[0] == '\0')
      GTEST_SKIP() << "no X display (xvfb-run is not available)";
    app_ = std::make_unique<QApplication>(argc_, argv_);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
      GTEST_SKIP() << "not on the xcb platform";
    LoadAllLibraries();
    ASSERT_TRUE(FFLoader().LoadLib(libSDL)) << FFLoader().LastErrMsg();
  }

 private:
  int argc_ = 1;
  char name_[32] = "tavrin_player_screen_tests";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
};

TEST_F(PlayerScreenTest, ShowsThePictureInsideAQtWidget) {
  TPlayerHostWidget widget;
  widget.setGeometry(kHostPlace);
  widget.show();
  ASSERT_TRUE(
      WaitUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));

  TFFPlayer player;
  player.SetVideoDriver(vdX11);
  player.SetAudioDriver(adDummy);
  TPlayerRecorder recorder;
  recorder.Attach(player);
  ASSERT_TRUE(player.Open(TestMediaPath(QStringLiteral("h264_aac.mp4")), widget.Handle(), false))
      << player.LastErrMsg();
  EXPECT_EQ(player.ScreenWidth(), 320) << "the surface takes the host's size";
  EXPECT_EQ(player.ScreenHeight(), 240);
  ASSERT_TRUE(WaitUntil([&] { return player.CurrentPosition() >= 600'000; }));
  player.Pause();
  ASSERT_TRUE(WaitUntil([&] { return recorder.Saw(psPause); }));
  Idle(0.3);

  const QImage picture = player.CurrentFrame();
  ASSERT_EQ(picture.size(), QSize(320, 240));
  const QImage screen = Grab(widget);
  ASSERT_EQ(screen.size(), QSize(320, 240));
  // SDL's own YUV conversion gives somewhat paler colours than the scaler's; the picture
  // mirrored, or a black window, differ far more.
  const double difference = MeanDifference(screen, picture);
  EXPECT_LT(difference, 25.0);
  EXPECT_GT(MeanDifference(screen, picture.mirrored(true, false)), 2 * difference);
  QImage black(320, 240, QImage::Format_BGR888);
  black.fill(Qt::black);
  EXPECT_GT(MeanDifference(screen, black), 2 * difference);

  // Hidden and shown again while paused, the widget shows the paused picture again.
  widget.hide();
  Idle(0.2);
  widget.show();
  ASSERT_TRUE(WaitUntil([&] { return widget.windowHandle()->isExposed(); }));
  Idle(0.5);
  EXPECT_LT(MeanDifference(Grab(widget), picture), 25.0);

  player.Stop(true);
  EXPECT_TRUE(WaitUntil([&] { return recorder.Saw(psStop); }));
}

// A picture of another shape than the host leaves bars above and below it; they are black, not
// whatever the host window showed before (here a white window that covered it).
TEST_F(PlayerScreenTest, LetterboxBarsAreBlack) {
  TPlayerHostWidget widget;
  widget.setGeometry(kHostPlace);
  widget.show();
  ASSERT_TRUE(
      WaitUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
  {
    QWidget cover;
    cover.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    cover.setGeometry(widget.geometry());
    cover.setAutoFillBackground(true);
    QPalette white = cover.palette();
    white.setColor(QPalette::Window, Qt::white);
    cover.setPalette(white);
    cover.show();
    ASSERT_TRUE(WaitUntil([&] { return cover.windowHandle()->isExposed(); }));
    Idle(0.3);
  }
  Idle(0.3);

  TFFPlayer player;
  player.SetVideoDriver(vdX11);
  player.SetAudioDriver(adDummy);
  // 640 x 360 in 320 x 240: the picture is 320 x 180, with 30 rows above and below.
  ASSERT_TRUE(
      player.Open(TestMediaPath(QStringLiteral("h264_640x360.mp4")), widget.Handle(), false))
      << player.LastErrMsg();
  ASSERT_TRUE(WaitUntil([&] { return player.CurrentPosition() >= 300'000; }));
  player.Pause();
  Idle(0.3);
  const QImage screen = Grab(widget);
  ASSERT_EQ(screen.size(), QSize(320, 240));
  for (const int y : {2, 27, 213, 237}) {
    for (const int x : {5, 160, 315})
      EXPECT_LT(qGray(screen.pixel(x, y)), 16) << x << "," << y;
  }
  // The picture itself is there.
  QImage black(320, 180, QImage::Format_BGR888);
  black.fill(Qt::black);
  EXPECT_GT(MeanDifference(screen.copy(0, 30, 320, 180), black), 20.0);
  player.Stop(true);
}

}  // namespace
