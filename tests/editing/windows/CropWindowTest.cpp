// The crop window on real clips: the display rectangle, the saved margins shown again, the
// counters, dragging the tracker with the pull-back, what "Ok" stores, the preview with the
// row's edits, a file without video; and the tracker on its own.

#include <QCoreApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>

#include "editing/windows/RectTracker.h"
#include "editing/windows/frmCrop.h"
#include "tests/editing/windows/EditingWindowsTestSupport.h"
#include "tests/support/TestMedia.h"

using EditRules::TCropSide;

namespace {

void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), button, buttons,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &event);
}

// Presses at `from` (tracker coordinates), moves by `by` in `steps` equal moves, releases.
void Drag(QWidget* tracker, QPoint from, QPoint by, int steps = 4) {
  SendMouse(tracker, QEvent::MouseButtonPress, from, Qt::LeftButton);
  const QPoint pressGlobal = tracker->mapToGlobal(from);
  for (int step = 1; step <= steps; ++step) {
    const QPoint target = pressGlobal + by * step / steps;
    SendMouse(tracker, QEvent::MouseMove, tracker->mapFromGlobal(target), Qt::LeftButton);
  }
  SendMouse(tracker, QEvent::MouseButtonRelease, tracker->mapFromGlobal(pressGlobal + by),
            Qt::NoButton);
}

TBounds BoundsOf(const QWidget* widget) {
  return {widget->x(), widget->y(), widget->width(), widget->height()};
}

class CropWindowTest : public EditingWindowTest {
 protected:
  std::unique_ptr<TfrmCrop> Show() {
    auto window = std::make_unique<TfrmCrop>(list_, LibFolder());
    window->Prepare();
    window->show();
    return window;
  }
  TMargins Counters(const TfrmCrop& window) const {
    return {window.Counter(TCropSide::Up)->value(), window.Counter(TCropSide::Left)->value(),
            window.Counter(TCropSide::Down)->value(), window.Counter(TCropSide::Right)->value()};
  }

  TRecordList list_;
};

// 720 x 576 into the 370 x 253 preview: D is 316 x 253; 20, 15, 3, 5 preview pixels store as
// 46, 34, 6 and 10 source pixels.
TEST_F(CropWindowTest, ShowsTheSavedMarginsAndStoresEvenSourcePixels) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("mpeg2_mp2.mpg"));
  record.CropUpView = 20;
  record.CropLeftView = 15;
  record.CropDownView = 3;
  record.CropRightView = 5;
  record.ZoomMode = "pan";
  auto window = Show();
  EXPECT_EQ(window->VideoWidth(), 720);
  EXPECT_EQ(window->VideoHeight(), 576);
  const TBounds d = window->Display();
  EXPECT_EQ(d.Width, 316);
  EXPECT_EQ(d.Height, 253);
  const TMargins saved{20, 15, 3, 5};
  EXPECT_EQ(Counters(*window), saved);
  EXPECT_EQ(BoundsOf(window->Tracker()), EditRules::PlaceInside(d, saved));
  EXPECT_TRUE(window->Tracker()->isVisible());
  EXPECT_TRUE(window->LengthLabel()->text().endsWith(" Second"));

  window->OkCommand();
  EXPECT_EQ(record.CropTop, 46);
  EXPECT_EQ(record.CropLeft, 34);
  EXPECT_EQ(record.CropBottom, 6);
  EXPECT_EQ(record.CropRight, 10);
  EXPECT_EQ(record.CropUpView, 20);
  EXPECT_EQ(record.CropDownView, 3);
  EXPECT_EQ(record.ZoomMode, "pan");  // not a mode the window chooses: left as it was
}

TEST_F(CropWindowTest, CountersMoveTheTrackerUntilItsMinimumSize) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  auto window = Show();
  const TBounds d = window->Display();
  EXPECT_EQ(BoundsOf(window->Tracker()), d);
  window->Counter(TCropSide::Down)->setValue(30);
  window->Counter(TCropSide::Left)->setValue(12);
  EXPECT_EQ(BoundsOf(window->Tracker()), EditRules::PlaceInside(d, {0, 12, 30, 0}));
  // Up to the minimum height, then a larger up value is refused and the counter goes back.
  QSpinBox* up = window->Counter(TCropSide::Up);
  up->setValue(d.Height - 30 - 10);
  EXPECT_EQ(window->Tracker()->height(), 10);
  up->stepUp();
  EXPECT_EQ(up->value(), d.Height - 40);
  EXPECT_EQ(window->Tracker()->height(), 10);
  up->stepDown();
  EXPECT_EQ(window->Tracker()->height(), 11);

  // Reset (and "&Default") put the tracker back on D, and "Ok" then stores only zeros.
  window->ResetCommand();
  EXPECT_EQ(BoundsOf(window->Tracker()), d);
  EXPECT_EQ(Counters(*window), TMargins{});
  record.CropTop = record.CropLeft = record.CropBottom = record.CropRight = 8;
  record.CropUpView = 3;
  record.ZoomMode = "lbox";
  window->OkCommand();
  for (int value :
       {record.CropTop, record.CropLeft, record.CropBottom, record.CropRight, record.CropUpView,
        record.CropLeftView, record.CropDownView, record.CropRightView})
    EXPECT_EQ(value, 0);
  EXPECT_EQ(record.ZoomMode, "lbox");
}

TEST_F(CropWindowTest, DragsArePulledBackIntoThePicture) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.CropUpView = 20;
  record.CropLeftView = 15;
  record.CropDownView = 10;
  record.CropRightView = 5;
  auto window = Show();
  const TBounds d = window->Display();
  QWidget* tracker = window->Tracker();
  const TBounds before = BoundsOf(tracker);

  // The bottom-right handle far beyond D's corner: right and bottom edges on D's, left and top
  // where they were.
  Drag(tracker, QPoint(tracker->width() - 2, tracker->height() - 2), QPoint(60, 60));
  EXPECT_EQ(BoundsOf(tracker),
            (TBounds{before.Left, before.Top, d.Right() - before.Left, d.Bottom() - before.Top}));
  EXPECT_EQ(Counters(*window), (TMargins{20, 15, 0, 0}));

  // The top edge above D: the top on D's top, the bottom stays.
  const int bottom = tracker->y() + tracker->height();
  Drag(tracker, QPoint(tracker->width() / 2, 2), QPoint(0, -40));
  EXPECT_EQ(tracker->y(), d.Top);
  EXPECT_EQ(tracker->y() + tracker->height(), bottom);
  EXPECT_EQ(Counters(*window).Up, 0);

  // Moving the whole tracker left beyond D: back at the left margin shown.
  Drag(tracker, QPoint(tracker->width() / 2, tracker->height() / 2), QPoint(-50, 0), 1);
  EXPECT_EQ(tracker->x(), d.Left + 15);
  EXPECT_EQ(Counters(*window).Left, 15);

  // A drag inside D changes the margins as shown.
  window->ResetCommand();
  Drag(tracker, QPoint(2, tracker->height() / 2), QPoint(30, 0));
  EXPECT_EQ(Counters(*window), (TMargins{0, 30, 0, 0}));
  window->OkCommand();
  EXPECT_EQ(record.CropLeftView, 30);
  EXPECT_EQ(record.CropLeft, EditRules::SourceMargin(30, 320, d.Width));
}

// The preview image shows the playing picture with the row's edits (brightness 0, a saved
// crop drawn green) inside D and the background colour around it.
TEST_F(CropWindowTest, PreviewShowsThePictureWithTheRowsEdits) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("mpeg2_mp2.mpg"));
  record.Brightness = 0;
  record.CropTop = record.CropBottom = 100;
  record.CropLeft = record.CropRight = 120;
  auto window = Show();
  const TBounds d = window->Display();
  // In the preview image's own coordinates: 27 pixels of background at each side.
  const int left = d.Left - 235;
  ASSERT_EQ(left, 27);
  const auto frameShown = [&] {
    const QImage preview = window->PreviewImage();
    // Along the frame's left line, x = 27 + 120 * 316 / 720 = 79.7, some pixel is green.
    bool green = false;
    for (int x = 77; x <= 82; ++x) {
      const QColor c = preview.pixelColor(x, 126);
      green = green || (c.green() > 30 && c.green() > c.red() + 20 && c.green() > c.blue() + 20);
    }
    return green && preview.pixelColor(left + 158, 126).value() < 40;
  };
  EXPECT_TRUE(WaitUntil(frameShown, 10));
  const QImage preview = window->PreviewImage();
  EXPECT_EQ(preview.pixelColor(5, 126), QColor(166, 202, 240));
  EXPECT_EQ(preview.pixelColor(TfrmCrop::PreviewWidth - 5, 126), QColor(166, 202, 240));
  window->reject();
}

// A row whose picture cannot be read still previews: the moving picture as decoded.
TEST_F(CropWindowTest, PreviewPlaysWhenTheRowsEditsCannotBeDrawn) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.ImageFile = TestMediaPath("not_media.mp4");
  auto window = Show();
  const QImage shown = window->PreviewImage();
  EXPECT_TRUE(WaitUntil([&] { return window->PreviewImage() != shown; }, 5));
}

TEST_F(CropWindowTest, AFileWithoutVideoHidesTheTrackerAndStoresZeros) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("tone.mp3"));
  record.CropUpView = 7;
  record.CropTop = 14;
  auto window = Show();
  EXPECT_FALSE(window->Tracker()->isVisible());
  EXPECT_FALSE(window->Counter(TCropSide::Up)->isEnabled());
  EXPECT_EQ(Counters(*window), TMargins{});
  window->OkCommand();
  EXPECT_EQ(record.CropUpView, 0);
  EXPECT_EQ(record.CropTop, 0);
}

TEST_F(CropWindowTest, AFileThatCannotBeOpenedStoresZeros) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("not_media.mp4"));
  record.CropLeftView = 9;
  record.CropLeft = 20;
  auto window = Show();
  EXPECT_FALSE(window->PlayButton()->isEnabled());
  EXPECT_FALSE(window->PauseButton()->isEnabled());
  window->OkCommand();
  EXPECT_EQ(record.CropLeftView, 0);
  EXPECT_EQ(record.CropLeft, 0);
}

// The tracker alone: OnChange with the inner rectangle after a drag that changed it, and the
// associated control kept 5 pixels inside.
TEST(RectTracker, ReportsChangesAndCarriesItsControl) {
  QWidget parent;
  parent.resize(300, 300);
  QWidget control(&parent);
  control.setGeometry(50, 60, 100, 80);
  TRectTracker tracker(&parent);
  parent.show();
  EXPECT_EQ(tracker.size(), QSize(65, 65));
  tracker.SetAcControl(&control);
  EXPECT_EQ(tracker.geometry(), QRect(45, 55, 110, 90));

  QRect reported;
  int changes = 0;
  tracker.OnChange = [&](TCustomRectTracker*, const QRect& rect) {
    reported = rect;
    ++changes;
  };
  Drag(&tracker, QPoint(107, 87), QPoint(20, 10));  // the bottom-right handle
  EXPECT_EQ(tracker.geometry(), QRect(45, 55, 130, 100));
  EXPECT_EQ(control.geometry(), QRect(50, 60, 120, 90));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(reported, tracker.InnerRect());
  EXPECT_EQ(reported.topLeft(), QPoint(47, 57));

  // A click that moves nothing reports nothing; the tracker is never smaller than 10 x 10.
  Drag(&tracker, QPoint(60, 50), QPoint(0, 0));
  EXPECT_EQ(changes, 1);
  Drag(&tracker, QPoint(127, 97), QPoint(-300, -300));
  EXPECT_EQ(tracker.size(), QSize(10, 10));
}

}  // namespace
