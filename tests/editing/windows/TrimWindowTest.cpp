// The trim window on the 2-second clips: the selection taken from the playing preview, what "Ok"
// stores, the record's selection shown again, the overlay, the end of playback and a file that
// cannot be opened.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "editing/EditRules.h"
#include "editing/windows/SeekBar.h"
#include "editing/windows/frmTrim.h"
#include "media/windows/PlayerHostWidget.h"
#include "tests/editing/windows/EditingWindowsTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

class TrimWindowTest : public EditingWindowTest {
 protected:
  // Opens the window on row 0 and waits for the playback to pass `position`.
  void ShowAndPlayTo(int64_t position) {
    window_.Prepare();
    window_.show();
    ASSERT_TRUE(window_.FileOpened()) << window_.Player().LastErrMsg();
    ASSERT_TRUE(WaitUntil([&] { return window_.Player().CurrentPosition() >= position; }));
  }

  TRecordList list_;
  TfrmTrim window_{list_, LibFolder()};
};

TEST_F(TrimWindowTest, TakesTheSelectionFromThePlaybackAndStoresIt) {
  list_.Add(TestMediaPath("h264_aac.mp4"));
  ShowAndPlayTo(300'000);
  EXPECT_NEAR(static_cast<double>(window_.Duration()), 2e6, 1e5);
  EXPECT_EQ(window_.FileNameLabel()->text(),
            EditRules::ShortPath(list_.Records[0].SourceFile, 50, 44));
  EXPECT_TRUE(window_.LengthLabel()->text().startsWith("Duration:    00:00:0"));
  EXPECT_FALSE(window_.PlayButton()->isEnabled());
  EXPECT_TRUE(window_.PauseButton()->isEnabled());
  // Untrimmed record: the selection is the whole file.
  EXPECT_EQ(window_.Start(), 0);
  EXPECT_EQ(window_.End(), window_.Duration());

  window_.SetStartCommand();
  const int64_t start = window_.Start();
  EXPECT_GE(start, 300'000);
  EXPECT_EQ(window_.StartField()->text(), EditRules::TimeText(start));
  ASSERT_TRUE(WaitUntil([&] { return window_.Player().CurrentPosition() >= 1'200'000; }));
  window_.SetEndCommand();
  const int64_t end = window_.End();
  EXPECT_GE(end, 1'200'000);
  EXPECT_EQ(window_.LengthField()->text(), EditRules::TimeText(end - start));
  EXPECT_LT(window_.SeekBar()->SelectionStart(), window_.SeekBar()->SelectionEnd());

  window_.OkCommand();
  EXPECT_FALSE(window_.isVisible());
  EXPECT_EQ(list_.Records[0].TrimStart, start);
  EXPECT_EQ(list_.Records[0].TrimLength, end - start);
  EXPECT_EQ(list_.TrimmedCells[0], "0");  // under a second, truncated
}

TEST_F(TrimWindowTest, ShowsTheRecordsSelectionAndResetStoresTheWholeFile) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.TrimStart = 500'000;
  record.TrimLength = 1'000'000;
  ShowAndPlayTo(0);
  EXPECT_EQ(window_.StartField()->text(), "00:00:00.500");
  EXPECT_EQ(window_.EndField()->text(), "00:00:01.500");
  EXPECT_EQ(window_.LengthField()->text(), "00:00:01.000");

  window_.ResetCommand();
  EXPECT_EQ(window_.StartField()->text(), "00:00:00");
  EXPECT_EQ(window_.EndField()->text(), EditRules::TimeText(window_.Duration()));
  EXPECT_EQ(window_.SeekBar()->SelectionEnd(), window_.SeekBar()->maximum());
  window_.OkCommand();
  EXPECT_EQ(record.TrimStart, 0);
  EXPECT_EQ(record.TrimLength, 0);
  EXPECT_EQ(list_.TrimmedCells[0], QString::number(window_.Duration() / 1'000'000));
}

TEST_F(TrimWindowTest, CancelStoresNothing) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  ShowAndPlayTo(300'000);
  window_.SetStartCommand();
  window_.reject();
  EXPECT_EQ(record.TrimStart, 0);
  EXPECT_TRUE(list_.TrimmedCells.empty());
}

// The overlay draws the row's effects (here brightness 0: a black picture) and saved crop, and
// keeps drawing after the playback once reached its end and is played again.
TEST_F(TrimWindowTest, DrawsTheRowsEditsBeforeAndAfterTheEnd) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.Brightness = 0;
  record.CropTop = record.CropLeft = record.CropBottom = record.CropRight = 40;
  ShowAndPlayTo(400'000);
  const auto greenFrameSeen = [&] {
    const QImage picture = window_.Player().CurrentFrame();
    if (picture.width() != 320)
      return false;
    // Black inside, the 2-pixel green frame at (40, 40)..(280, 200).
    const QColor inside = picture.pixelColor(160, 120);
    const QColor frame = picture.pixelColor(160, 40);
    return inside.value() < 40 && frame.green() > 90 && frame.red() < 50 && frame.blue() < 50;
  };
  EXPECT_TRUE(WaitUntil(greenFrameSeen, 5));

  ASSERT_TRUE(WaitUntil([&] { return window_.PlayButton()->isEnabled(); }, 10));
  EXPECT_FALSE(window_.PauseButton()->isEnabled());
  EXPECT_FALSE(window_.SeekBar()->isEnabled());
  EXPECT_EQ(window_.TimeLabel()->text(), "00:00:00");
  EXPECT_EQ(window_.LengthLabel()->text(), "00:00:00");
  window_.PlayCommand();
  EXPECT_TRUE(window_.SeekBar()->isEnabled());
  ASSERT_TRUE(WaitUntil([&] { return window_.Player().CurrentPosition() >= 400'000; }));
  EXPECT_TRUE(WaitUntil(greenFrameSeen, 5));
}

// "Ok" after a file that cannot be opened stores nothing, even when an earlier showing left a
// selection in the window.
TEST_F(TrimWindowTest, AFileThatCannotBeOpenedStoresNothing) {
  list_.Add(TestMediaPath("h264_aac.mp4"));
  TlvFilesRecord& broken = list_.Add(TestMediaPath("not_media.mp4"));
  broken.TrimStart = 5'000'000;
  broken.TrimLength = 3'000'000;
  ShowAndPlayTo(300'000);
  window_.SetStartCommand();
  window_.reject();

  list_.Selected = 1;
  window_.Prepare();
  EXPECT_FALSE(window_.FileOpened());
  EXPECT_TRUE(window_.FileNameLabel()->text().isEmpty());
  window_.OkCommand();
  EXPECT_EQ(broken.TrimStart, 5'000'000);
  EXPECT_EQ(broken.TrimLength, 3'000'000);
  EXPECT_TRUE(list_.TrimmedCells.empty());
}

// CTest runs this with the screen scaled by 1.5 and 2 too: the surface fills the panel.
TEST_F(TrimWindowTest, SurfaceFillsThePanelAtEveryScale) {
  list_.Add(TestMediaPath("h264_aac.mp4"));
  window_.Prepare();
  window_.show();
  ASSERT_TRUE(window_.FileOpened()) << window_.Player().LastErrMsg();
  const QSize device = TPlayerHostWidget::DeviceSize(*window_.PictureHost());
  EXPECT_EQ(window_.Player().ScreenWidth(), device.width());
  EXPECT_EQ(window_.Player().ScreenHeight(), device.height());
  EXPECT_EQ(device.width(),
            qRound(window_.PictureHost()->width() * window_.PictureHost()->devicePixelRatioF()));
}

TEST_F(TrimWindowTest, NoSelectedRowTakesTheFirst) {
  list_.Add(TestMediaPath("h264_aac.mp4"));
  list_.Selected = -1;
  ShowAndPlayTo(0);
  EXPECT_EQ(list_.Selected, 0);
}

}  // namespace
