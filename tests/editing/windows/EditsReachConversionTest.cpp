// A row edited in the three windows converts with exactly those edits: the record the windows
// write equals the one "tavrin-convert convert" builds from the same edits on its command line,
// and the conversion of that row shows them (length, picture darkened, text drawn).

#include <sstream>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>

#include "editing/windows/frmCrop.h"
#include "editing/windows/frmTrim.h"
#include "editing/windows/frmWaterMark.h"
#include "media/engine/AVProbe.h"
#include "tests/editing/windows/EditingWindowsTestSupport.h"
#include "tests/support/TestMedia.h"
#include "tools/ConvertCommand.h"

namespace {

using EditRules::TCropSide;

class EditsReachConversionTest : public EditingWindowTest {
 protected:
  // Converts `edits` on the clip with the iPod H.264 format into `folder`; the output's path.
  QString Convert(const TlvFilesRecord& edits, const QString& folder) {
    QFile settings(dir_.filePath("settings.ini"));
    EXPECT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.close();
    TConvertRequest request;
    request.FormatCode = 1;
    request.OutputDir = dir_.filePath(folder);
    request.SettingsFile = settings.fileName();
    request.CatalogueFile = QStringLiteral(TAVRIN_CATALOGUE_FILE);
    request.Files = {clip_};
    request.Edits = edits;
    std::ostringstream out, err;
    EXPECT_EQ(RunConvertCommand(request, LibFolder(), out, err), 0) << err.str();
    return request.OutputDir + "/h264_aac_(new).mp4";
  }

  QTemporaryDir dir_;
  QString clip_ = TestMediaPath("h264_aac.mp4");
  TRecordList list_;
};

TEST_F(EditsReachConversionTest, TheWindowsEditsConvertAsTheCommandLinesDo) {
  TlvFilesRecord& record = list_.Add(clip_);
  {
    TfrmTrim trim(list_, LibFolder());
    trim.Prepare();
    ASSERT_TRUE(WaitUntil([&] { return trim.Player().CurrentPosition() >= 400'000; }));
    trim.SetStartCommand();
    ASSERT_TRUE(WaitUntil([&] { return trim.Player().CurrentPosition() >= 1'400'000; }));
    trim.SetEndCommand();
    trim.OkCommand();
  }
  {
    TfrmCrop crop(list_, LibFolder());
    crop.Prepare();
    crop.Counter(TCropSide::Up)->setValue(20);
    crop.Counter(TCropSide::Left)->setValue(15);
    crop.Counter(TCropSide::Down)->setValue(10);
    crop.Counter(TCropSide::Right)->setValue(5);
    crop.OkCommand();
  }
  {
    TfrmWaterMark mark(list_, LibFolder());
    mark.Prepare();
    mark.FontList()->setCurrentIndex(mark.FontList()->findText("DejaVu Sans"));
    mark.SizeList()->setCurrentIndex(mark.SizeList()->findText("14"));
    mark.ColorList()->setCurrentIndex(mark.ColorList()->findText("White"));
    mark.StyleBox(0)->setChecked(true);
    mark.TextField()->setText("Tavrin");
    mark.TextHorizontal()->setValue(10);
    mark.TextVertical()->setValue(20);
    mark.Brightness()->setValue(60);
    mark.OkCommand();
  }
  ASSERT_GT(record.TrimLength, 0);
  EXPECT_EQ(record.CropTop, 18);  // 20 * 240 / 253 = 18.97 -> 19 -> 18
  EXPECT_EQ(record.CropLeft, 14);
  EXPECT_EQ(record.TextX, 32);
  EXPECT_EQ(record.TextY, 48);

  // The same edits as tavrin-convert's options.
  const auto seconds = [](int64_t us) { return QString::number(us / 1e6, 'f', 6); };
  const QStringList args = {"--trim-start",
                            seconds(record.TrimStart),
                            "--trim-length",
                            seconds(record.TrimLength),
                            "--crop",
                            QStringLiteral("%1,%2,%3,%4")
                                .arg(record.CropTop)
                                .arg(record.CropLeft)
                                .arg(record.CropBottom)
                                .arg(record.CropRight),
                            "--text",
                            "Tavrin",
                            "--font",
                            "DejaVu Sans,14,FFFFFF,b",
                            "--text-pos",
                            QStringLiteral("%1,%2").arg(record.TextX).arg(record.TextY),
                            "--brightness",
                            "60",
                            clip_};
  TConvertRequest request;
  request.CatalogueFile = QStringLiteral(TAVRIN_CATALOGUE_FILE);
  QString error;
  ASSERT_TRUE(ParseConvertArguments(args, request, error)) << error.toStdString();
  const TlvFilesRecord& cli = request.Edits;
  EXPECT_EQ(cli.TrimStart, record.TrimStart);
  EXPECT_EQ(cli.TrimLength, record.TrimLength);
  EXPECT_EQ(cli.CropTop, record.CropTop);
  EXPECT_EQ(cli.CropLeft, record.CropLeft);
  EXPECT_EQ(cli.CropBottom, record.CropBottom);
  EXPECT_EQ(cli.CropRight, record.CropRight);
  EXPECT_EQ(cli.WatermarkText, record.WatermarkText);
  EXPECT_EQ(cli.WatermarkFont.family(), record.WatermarkFont.family());
  EXPECT_EQ(cli.WatermarkFont.pointSize(), record.WatermarkFont.pointSize());
  EXPECT_EQ(cli.WatermarkFont.bold(), record.WatermarkFont.bold());
  EXPECT_EQ(cli.WatermarkFont.italic(), record.WatermarkFont.italic());
  EXPECT_EQ(cli.WatermarkColor, record.WatermarkColor);
  EXPECT_EQ(cli.TextX, record.TextX);
  EXPECT_EQ(cli.TextY, record.TextY);
  EXPECT_EQ(cli.ImageFile, record.ImageFile);
  EXPECT_EQ(cli.Brightness, record.Brightness);
  EXPECT_EQ(cli.Contrast, record.Contrast);
  EXPECT_EQ(cli.Saturation, record.Saturation);
  EXPECT_EQ(cli.Exposure, record.Exposure);
  EXPECT_EQ(cli.ProcessText, record.ProcessText);
  EXPECT_EQ(cli.ProcessImage, record.ProcessImage);

  // The row's conversion: the trimmed length, and pictures far darker than the clip's.
  const QString edited = Convert(record, "edited");
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(edited)) << probe.LastErrMsg();
  // The video stream: the clip's only key picture is at 0, so the audio starts there (as the
  // engine's input seek does for any trimmed file), while the pictures start at the trim.
  TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_NEAR(static_cast<double>(video.DurationUS), static_cast<double>(record.TrimLength), 1.5e5);
  probe.CloseFile();
  const auto pictures = ReferencePictures(edited);
  const auto source = ReferencePictures(clip_);
  ASSERT_FALSE(pictures.empty());
  const QImage& first = pictures.begin()->second;
  EXPECT_LT(MeanLevel(first), MeanLevel(source.begin()->second) / 3);
  // The white text stands out of the darkened picture.
  bool bright = false;
  for (int y = 0; y < first.height() && !bright; ++y)
    for (int x = 0; x < first.width() && !bright; ++x)
      bright = first.pixelColor(x, y).value() > 200;
  EXPECT_TRUE(bright);
}

}  // namespace
