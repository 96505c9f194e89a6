// The previewer window under Qt's offscreen platform: its look, its caption, closing it, and the
// previewer that drives it. The window is registered explicitly here, since the start-up
// registration declines a platform without a window system.

#include <memory>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include "media/engine/Previewer.h"
#include "media/windows/PreviewerWindow.h"

#if defined(__SANITIZE_THREAD__)
// Drawing the picture, Qt Gui converts a large image in parts on Qt's pooled threads, which
// synchronise inside the uninstrumented Qt Core where the sanitizer cannot see it:
// - QImageData::~QImageData: the parts are waited for on a semaphore, so freeing the converted
//   copy on the main thread seems to race with a pooled thread's copy into it.
// - QWaitCondition::~QWaitCondition: an idle pooled thread waits on a wait condition until it
//   expires; the pool sees it finished through a flag under Qt Core's futex-based mutex, so the
//   condition destroyed afterwards seems to race with that thread's wait.
extern "C" const char* __tsan_default_suppressions() {
  return "race:QImageData::~QImageData\n"
         "race:QWaitCondition::~QWaitCondition\n";
}
#endif

namespace {

class PreviewerWindowTest : public ::testing::Test {
 protected:
  void TearDown() override { SetPreviewWindowFactory({}); }

  static QImage Picture(QColor colour) {
    QImage picture(160, 96, QImage::Format_BGR888);
    picture.fill(colour);
    return picture;
  }

  std::unique_ptr<QApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_previewer_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
  }();
};

TEST_F(PreviewerWindowTest, StartUpRegistrationNeedsAWindowSystem) {
  ASSERT_EQ(QGuiApplication::platformName(), "offscreen");
  EXPECT_FALSE(RegisterPreviewerWindow());
  EXPECT_EQ(CreatePreviewWindow(), nullptr);
}

// A stay-on-top tool window, sized to the picture, showing it at its top-left corner.
TEST_F(PreviewerWindowTest, ShowsThePictureWithItsCaption) {
  TPreviewerWindow window;
  window.ShowPicture(Picture(Qt::red), "00:00:01.000");
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.windowFlags() & Qt::Tool);
  EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window.windowTitle(), "00:00:01.000");
  EXPECT_EQ(window.size(), QSize(160, 96));
  const QImage shown = window.grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::red));
  EXPECT_EQ(shown.pixelColor(159, 95), QColor(Qt::red));
  EXPECT_FALSE(window.Closed());
}

// The previewer makes its window on the first picture, captions it with the picture's time and
// reports false from the first picture after the user closed it.
TEST_F(PreviewerWindowTest, PreviewerStopsOnceTheWindowIsClosed) {
  TPreviewerWindow* made = nullptr;
  SetPreviewWindowFactory([&] {
    auto window = std::make_unique<TPreviewerWindow>();
    made = window.get();
    return window;
  });
  TPreviewer previewer;
  EXPECT_TRUE(previewer.Show(Picture(Qt::blue), 1, 1500000));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->windowTitle(), "00:00:01.500");
  EXPECT_EQ(made->Picture().pixelColor(5, 5), QColor(Qt::blue));
  EXPECT_TRUE(previewer.Show(Picture(Qt::green), 2, 1600000));
  EXPECT_EQ(made->windowTitle(), "00:00:01.600");
  EXPECT_EQ(previewer.LastFrameNumber(), 2);

  made->close();
  EXPECT_TRUE(made->Closed());
  EXPECT_FALSE(previewer.Show(Picture(Qt::yellow), 3, 1700000));
  EXPECT_TRUE(previewer.Closed());
  EXPECT_EQ(made->Picture().pixelColor(5, 5), QColor(Qt::green));
}

}  // namespace
