// The "File infomation" window: its texts for the test clips, the shortened file name, the
// duration text, the audio format taken from the information text, and empty boxes for the
// streams a file lacks.

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "media/engine/FFmpegLoader.h"
#include "tests/support/TestMedia.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/frmFileInfo.h"

namespace {

// The boxes in window order: format, resolution, frame rate, total frames, bit rate, then audio
// format, sample rate, channels, bit rate.
QStringList Boxes(const TfrmFileInfo& window) {
  QStringList texts;
  for (const QLineEdit* box :
       {window.FormatBox(), window.ResolutionBox(), window.FrameRateBox(), window.TotalFrameBox(),
        window.BitRateBox(), window.AudioFormatBox(), window.SampleRateBox(), window.ChannelBox(),
        window.AudioBitRateBox()})
    texts << box->text();
  return texts;
}

class FileInfoWindowTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    LoadAllLibraries();
  }
};

TEST_F(FileInfoWindowTest, ShowsTheFactsOfAClip) {
  TfrmFileInfo window;
  EXPECT_EQ(window.windowTitle(), "File infomation");
  EXPECT_EQ(window.size(), QSize(420, 460));
  EXPECT_EQ(window.maximumSize(), QSize(420, 460));
  EXPECT_EQ(window.OkButton()->text(), "&Ok");

  // Two seconds of 320 x 240 at 25 fps with 44.1 kHz stereo AAC.
  window.ShowFile(TestMediaPath("h264_aac.mp4"));
  EXPECT_EQ(window.SourceNameLabel()->text(),
            TfrmFileInfo::ShortName(TestMediaPath("h264_aac.mp4")));
  EXPECT_TRUE(window.FileLengthLabel()->text().startsWith("2.0"));
  EXPECT_TRUE(window.FileLengthLabel()->text().endsWith(" Second"));
  const QStringList boxes = Boxes(window);
  EXPECT_EQ(boxes[0], "mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(boxes[1], "320x240");
  EXPECT_EQ(boxes[2], "25");
  EXPECT_EQ(boxes[3], "50");
  EXPECT_GT(boxes[4].toInt(), 0);
  EXPECT_TRUE(boxes[5].startsWith("aac")) << boxes[5].toStdString();
  EXPECT_FALSE(boxes[5].contains(',')) << boxes[5].toStdString();
  EXPECT_EQ(boxes[6], "44100");
  EXPECT_EQ(boxes[7], "2");
  EXPECT_GT(boxes[8].toInt(), 64000);

  // An NTSC rate shows as such.
  window.ShowFile(TestMediaPath("h264_640x360.mp4"));
  EXPECT_EQ(Boxes(window).mid(1, 3), QStringList({"640x360", "29.97", "60"}));
}

// A file without video shows its audio and empty video boxes, not the previous file's; a file
// without audio shows empty audio boxes; nothing (an empty list, a file gone) shows nothing.
TEST_F(FileInfoWindowTest, BoxesOfMissingStreamsAreEmpty) {
  TfrmFileInfo window;
  window.ShowFile(TestMediaPath("h264_aac.mp4"));
  window.ShowFile(TestMediaPath("tone.mp3"));
  EXPECT_EQ(window.SourceNameLabel()->text(), TfrmFileInfo::ShortName(TestMediaPath("tone.mp3")));
  EXPECT_TRUE(window.FileLengthLabel()->text().startsWith("2.0"));
  QStringList boxes = Boxes(window);
  EXPECT_EQ(boxes[0], "mp3");
  EXPECT_EQ(boxes.mid(1, 4), QStringList({"", "", "", ""}));
  EXPECT_TRUE(boxes[5].startsWith("mp3")) << boxes[5].toStdString();
  EXPECT_EQ(boxes.mid(6, 2), QStringList({"44100", "2"}));

  window.ShowFile(TestMediaPath("video_only.mp4"));
  boxes = Boxes(window);
  EXPECT_EQ(boxes[1], "320x240");
  EXPECT_EQ(boxes.mid(5), QStringList({"", "", "", ""}));

  for (const QString& nothing :
       {QString(), TestMediaPath("not_media.mp4"), dir_.filePath("gone.avi")}) {
    window.ShowFile(nothing);
    EXPECT_EQ(window.SourceNameLabel()->text(), "");
    EXPECT_EQ(window.FileLengthLabel()->text(), "");
    EXPECT_EQ(Boxes(window).join(""), "");
  }
}

TEST_F(FileInfoWindowTest, LongNamesAreShortened) {
  // A full path of 70 characters ending in .avi: its first 40, "..", the extension and two blanks.
  QString path = dir_.path() + "/";
  path += QString(66 - path.size(), 'n') + ".avi";
  ASSERT_EQ(path.size(), 70);
  ASSERT_TRUE(QFile::copy(TestMediaPath("mpeg4_mp3.avi"), path));
  TfrmFileInfo window;
  window.ShowFile(path);
  EXPECT_EQ(window.SourceNameLabel()->text(), path.left(40) + "...avi  ");
  EXPECT_EQ(window.SourceNameLabel()->width(), 270);

  const QString name45 = "/" + QString(40, 'a') + ".mkv";
  ASSERT_EQ(name45.size(), 45);
  EXPECT_EQ(TfrmFileInfo::ShortName(name45), name45);
  const QString name46 = "/" + QString(41, 'a') + ".mkv";
  EXPECT_EQ(TfrmFileInfo::ShortName(name46), name46.left(40) + "...mkv  ");
  const QString bare = "/" + QString(50, 'a');
  EXPECT_EQ(TfrmFileInfo::ShortName(bare), bare.left(40) + "..  ");
}

TEST_F(FileInfoWindowTest, DurationFrameRateAndAudioFormatTexts) {
  EXPECT_EQ(TfrmFileInfo::DurationText(83'250'000), "83.250 Second");
  EXPECT_EQ(TfrmFileInfo::DurationText(-1), "0.000 Second");
  EXPECT_EQ(TfrmFileInfo::DurationText(999), "0.000 Second");

  EXPECT_EQ(TfrmFileInfo::FrameRateText(25, 1), "25");
  EXPECT_EQ(TfrmFileInfo::FrameRateText(30000, 1001), "29.97");
  EXPECT_EQ(TfrmFileInfo::FrameRateText(-1, -1), "");
  EXPECT_EQ(TfrmFileInfo::TotalFrames(2'000'000, 25, 1), 50);
  EXPECT_EQ(TfrmFileInfo::TotalFrames(-1, 25, 1), -1);
  EXPECT_EQ(TfrmFileInfo::TotalFrames(1'000'000, 0, 1), -1);

  const std::pair<const char*, const char*> cases[] = {
      {"Stream #0, 1/90000: Video: h264\r\nStream #1, 1/44100: Audio: mp3, 44100 Hz, 2 channels, "
       "s16, 128 kb/s\r\n",
       "mp3"},
      {"Stream #0: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz\r\n",
       "aac (LC) (mp4a / 0x6134706D)"},
      {"Stream #0: Audio: pcm_s16le\r\nStream #1: Video: h264, 1/25", "pcm_s16le"},
      {"Stream #0: Video: h264, 320x240", ""},
  };
  for (const auto& [text, format] : cases)
    EXPECT_EQ(TfrmFileInfo::AudioFormatFrom(QString::fromLatin1(text)), format) << text;
}

}  // namespace
