// The watermark window on real clips: showing from the record, the positions computed on the
// preview frames and stored by "&Ok", the clear and reset commands, the font and size rules, an
// image that cannot be read, and "&Cancel".

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include "editing/windows/frmWaterMark.h"
#include "media/windows/PlayerHostWidget.h"
#include "tests/editing/windows/EditingWindowsTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

// Each test adds its rows to list_ before calling Show, because the window prepares itself from
// the selected row, which is row 0 unless the test changes it.
class WaterMarkWindowTest : public EditingWindowTest {
 protected:
  // Builds a new window on each call, so a second Show in the same test starts again from the
  // record and not from the widgets of the first window.
  std::unique_ptr<TfrmWaterMark> Show() {
    auto window = std::make_unique<TfrmWaterMark>(list_, LibFolder());
    window->Prepare();
    window->show();
    return window;
  }
  // Both conditions must hold together: a frame has been drawn, and the last text drawn on it sits
  // at `wanted` in picture pixels.
  static bool WaitForText(TfrmWaterMark& window, QPoint wanted) {
    return WaitUntil([&] { return window.FrameDrawn() && window.LastTextPosition() == wanted; });
  }

  TRecordList list_;
};

// 50 % and 10 % of the 640 x 360 picture: (320, 36), as computed on the frames and as stored.
TEST_F(WaterMarkWindowTest, StoresThePositionsComputedOnThePicture) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_640x360.mp4"));
  auto window = Show();
  // The text position sliders stay disabled while the text field is empty, and typing any text
  // enables them.
  EXPECT_FALSE(window->TextHorizontal()->isEnabled());  // no text yet
  window->TextField()->setText("Tavrin");
  EXPECT_TRUE(window->TextHorizontal()->isEnabled());
  window->TextHorizontal()->setValue(50);
  window->TextVertical()->setValue(10);
  EXPECT_TRUE(WaitForText(*window, QPoint(320, 36)));
  // Ok stores both the pixel position and the two percentages that produced it.
  window->OkCommand();
  EXPECT_EQ(record.WatermarkText, "Tavrin");
  EXPECT_EQ(record.TextX, 320);
  EXPECT_EQ(record.TextY, 36);
  EXPECT_EQ(record.TextHorizPercent, 50);
  EXPECT_EQ(record.TextVertPercent, 10);
}

// CTest runs this with the screen scaled by 1.5 and 2 too: the surface fills the panel.
TEST_F(WaterMarkWindowTest, SurfaceFillsThePanelAtEveryScale) {
  list_.Add(TestMediaPath("h264_640x360.mp4"));
  auto window = Show();
  ASSERT_TRUE(window->Player().FileOpened()) << window->Player().LastErrMsg();
  const QSize device = TPlayerHostWidget::DeviceSize(*window->PictureHost());
  // The player's screen is compared with the host's device size, not its widget size, so the check
  // still holds when the screen is scaled.
  EXPECT_EQ(window->Player().ScreenWidth(), device.width());
  EXPECT_EQ(window->Player().ScreenHeight(), device.height());
}

// A slider moved while paused (no new picture) still moves the stored position.
TEST_F(WaterMarkWindowTest, SlidersMovedWhilePausedAreStored) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_640x360.mp4"));
  auto window = Show();
  window->TextField()->setText("T");
  // An image path is set so that the image sliders take part; the file is not a bitmap, yet its
  // position is still stored below.
  window->ImageField()->setText(TestMediaPath("not_media.mp4"));
  window->TextHorizontal()->setValue(50);
  ASSERT_TRUE(WaitForText(*window, QPoint(320, 0)));
  // Pausing and then idling for 0.3 s means no new frame follows the slider moves below.
  window->Player().Pause();
  Idle(0.3);
  window->TextHorizontal()->setValue(25);
  window->ImageVertical()->setValue(50);
  window->OkCommand();
  // 25 % of 640 is 160 and 50 % of 360 is 180, computed from the picture size even though no frame
  // was drawn after the moves.
  EXPECT_EQ(record.TextX, 160);
  EXPECT_EQ(record.ImageY, 180);
  EXPECT_EQ(record.ImageVertPercent, 50);
}

TEST_F(WaterMarkWindowTest, ShowsTheRecordAndCancelStoresNothing) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.WatermarkText = "Mark";
  record.WatermarkFont = QFont("DejaVu Sans");
  record.WatermarkFont.setPointSize(14);
  record.WatermarkFont.setBold(true);
  record.WatermarkFont.setStrikeOut(true);
  record.WatermarkColor = Qt::red;
  record.TextHorizPercent = 30;
  record.TextVertPercent = -4;
  record.ImageFile = "/some/picture.bmp";
  record.ImageAlpha = 200;
  record.ImageStyle = 2;
  // 300 is above the 255 that Reset gives, and both the slider and its counter show it unchanged.
  record.Brightness = 300;
  record.Contrast = -20;
  record.Saturation = 0;
  record.Exposure = 40;
  record.ProcessImage = true;
  // A copy taken before the window opens, so the checks after Cancel can compare against the
  // untouched values.
  const TlvFilesRecord before = record;
  auto window = Show();
  EXPECT_EQ(window->TextField()->text(), "Mark");
  EXPECT_EQ(window->FontList()->currentText(), "DejaVu Sans");
  EXPECT_EQ(window->SizeList()->currentText(), "14");
  EXPECT_EQ(window->ColorList()->currentText(), "Red");
  // The style boxes follow the font: box 0 is bold, box 1 italic and box 3 strike-out, as these
  // checks and the font rules test show.
  EXPECT_TRUE(window->StyleBox(0)->isChecked());
  EXPECT_FALSE(window->StyleBox(1)->isChecked());
  EXPECT_TRUE(window->StyleBox(3)->isChecked());
  EXPECT_EQ(window->TextField()->font().pointSize(), 14);
  EXPECT_EQ(window->TextHorizontal()->value(), 30);
  EXPECT_EQ(window->TextVertical()->value(), 0);
  EXPECT_EQ(window->ImageField()->text(), "/some/picture.bmp");
  EXPECT_EQ(window->Transparency()->value(), 200);
  EXPECT_TRUE(window->Style2()->isChecked());
  EXPECT_EQ(window->Brightness()->value(), 300);
  EXPECT_EQ(window->BrightnessCounter()->value(), 300);
  EXPECT_EQ(window->Contrast()->value(), -20);
  EXPECT_EQ(window->Saturation()->value(), 0);
  EXPECT_EQ(window->Exposure()->value(), 40);
  EXPECT_TRUE(window->ProcessImage()->isChecked());
  EXPECT_TRUE(window->windowTitle().startsWith("Water Mark  /"));

  // Both values are moved before Cancel so that any store would show up in the record.
  window->TextHorizontal()->setValue(80);
  window->Brightness()->setValue(10);
  window->CancelCommand();
  EXPECT_EQ(record.TextHorizPercent, before.TextHorizPercent);
  EXPECT_EQ(record.Brightness, before.Brightness);

  // The same showing with "&Ok" keeps every value it showed.
  auto again = Show();
  // The new window shows the record as Cancel left it, so Ok writes back the same font, colour,
  // image settings and exposure, and the vertical percent clamped to 0.
  again->OkCommand();
  EXPECT_EQ(record.WatermarkFont.family(), "DejaVu Sans");
  EXPECT_EQ(record.WatermarkFont.pointSize(), 14);
  EXPECT_TRUE(record.WatermarkFont.bold());
  EXPECT_TRUE(record.WatermarkFont.strikeOut());
  EXPECT_FALSE(record.WatermarkFont.italic());
  EXPECT_EQ(record.WatermarkColor, QColor(Qt::red));
  EXPECT_EQ(record.ImageAlpha, 200);
  EXPECT_EQ(record.ImageStyle, 2);
  EXPECT_EQ(record.Exposure, 40);
  EXPECT_EQ(record.TextVertPercent, 0);
}

TEST_F(WaterMarkWindowTest, ClearAndResetCommands) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  record.ImageFile = "/some/picture.bmp";
  record.ImageHorizPercent = 40;
  record.ImageAlpha = 250;
  record.WatermarkText = "Mark";
  record.TextHorizPercent = 20;
  record.Brightness = 100;
  record.Contrast = 50;
  record.ProcessText = true;
  auto window = Show();

  // Clearing the image empties the path, sets its position to 0 and disables the transparency at
  // 125.
  window->ClearImageCommand();
  EXPECT_TRUE(window->ImageField()->text().isEmpty());
  EXPECT_EQ(window->ImageHorizontal()->value(), 0);
  EXPECT_EQ(window->Transparency()->value(), 125);  // not the add-time 168
  EXPECT_FALSE(window->Transparency()->isEnabled());
  EXPECT_TRUE(window->Player().Hook());  // switched back on

  window->ClearTextCommand();
  EXPECT_TRUE(window->TextField()->text().isEmpty());
  EXPECT_EQ(window->TextHorizontal()->value(), 0);
  EXPECT_FALSE(window->TextHorizontal()->isEnabled());

  // Reset puts the effects back to neutral: 255 for brightness and saturation, 0 for contrast and
  // exposure, and text processing unchecked.
  window->ResetCommand();
  EXPECT_EQ(window->Brightness()->value(), 255);
  EXPECT_EQ(window->BrightnessCounter()->value(), 255);
  EXPECT_EQ(window->Contrast()->value(), 0);
  EXPECT_EQ(window->Saturation()->value(), 255);
  EXPECT_EQ(window->Exposure()->value(), 0);
  EXPECT_FALSE(window->ProcessText()->isChecked());

  // Ok stores the cleared and reset values over the record's earlier image, text and effects.
  window->OkCommand();
  EXPECT_TRUE(record.ImageFile.isEmpty());
  EXPECT_EQ(record.ImageAlpha, 125);
  EXPECT_EQ(record.ImageX, 0);
  EXPECT_TRUE(record.WatermarkText.isEmpty());
  EXPECT_EQ(record.Brightness, 255);
  EXPECT_EQ(record.Contrast, 0);
  EXPECT_FALSE(record.ProcessText);
}

TEST_F(WaterMarkWindowTest, SizeListAndFontRules) {
  TlvFilesRecord& record = list_.Add(TestMediaPath("h264_aac.mp4"));
  auto window = Show();
  QComboBox* sizes = window->SizeList();
  // 64 entries from 7 to 70 means every whole size in that range appears once.
  ASSERT_EQ(sizes->count(), 64);
  EXPECT_EQ(sizes->itemText(0), "7");
  EXPECT_EQ(sizes->itemText(63), "70");
  // No text: the choices wait; typing a text applies them.
  sizes->setCurrentIndex(sizes->findText("20"));
  EXPECT_NE(window->TextField()->font().pointSize(), 20);
  window->TextField()->setText("abc");
  EXPECT_EQ(window->TextField()->font().pointSize(), 20);
  // No size chosen: 7.
  sizes->setCurrentIndex(-1);
  window->ColorList()->setCurrentIndex(window->ColorList()->findText("Blue"));
  // Box 1 is italic; since the field already has text, the field's font changes at once.
  window->StyleBox(1)->setChecked(true);
  EXPECT_TRUE(window->TextField()->font().italic());
  window->OkCommand();
  EXPECT_EQ(record.WatermarkFont.pointSize(), 7);
  EXPECT_TRUE(record.WatermarkFont.italic());
  // The colour list's names map to Qt colours, so "Blue" is stored as Qt::blue.
  EXPECT_EQ(record.WatermarkColor, QColor(Qt::blue));
}

// A path that is not a bitmap is reported once in the window, and the preview goes on drawing
// the rest of the settings.
TEST_F(WaterMarkWindowTest, AnUnreadableImageIsReportedAndLeftOut) {
  list_.Add(TestMediaPath("h264_aac.mp4"));
  auto window = Show();
  // Brightness 0 makes the frame black, so a low mean shows that the preview still applies the
  // effects after the image fails.
  window->Brightness()->setValue(0);
  window->ImageField()->setText(TestMediaPath("not_media.mp4"));
  // The report appears only after some delay, so the test waits for it, and the message names the
  // file.
  EXPECT_TRUE(WaitUntil([&] { return !window->ImageError()->text().isEmpty(); }));
  EXPECT_TRUE(window->ImageError()->text().contains("not_media.mp4"));
  EXPECT_TRUE(WaitUntil([&] {
    const QImage picture = window->Player().CurrentFrame();
    // A width of 320 makes sure the frame comes from the clip before its mean is taken.
    return picture.width() == 320 && MeanLevel(picture) < 20;
  }));
  // Another path clears the report.
  window->ImageField()->setText("");
  // No wait is needed here: changing the path clears the report at once.
  EXPECT_TRUE(window->ImageError()->text().isEmpty());
}

}  // namespace
