// The MJPEG encoder and the picture format chosen for it: it lists the limited-range formats, but
// opens them only below the normal strictness.

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "media/engine/CustomFFmpeg.h"
#include "tests/support/TestMedia.h"

namespace {

struct TMjpegCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Options;
  AVPixelFormat Expected;
};

void PrintTo(const TMjpegCase& c, std::ostream* os) {
  *os << c.Name;
}

class MjpegTest : public testing::TestWithParam<TMjpegCase> {};

TEST_P(MjpegTest, ConvertsAYuv420pSource) {
  LoadAllLibraries();
  QTemporaryDir dir;
  const QString output = dir.filePath("out.avi");
  TCustomFFmpeg task;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_aac.mp4"))) << task.ErrMsg();
  task.SetOption("vcodec", "mjpeg");
  for (const auto& [name, value] : GetParam().Options)
    task.SetOption(name, value);
  ASSERT_GE(task.SetOutputFile(output, false), 0) << task.ErrMsg();
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();
  EXPECT_TRUE(task.Finished());

  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
  TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_STREQ(
      ff::avcodec_get_name(
          probe.FormatContext()->streams[probe.FirstVideoStreamIndex()]->codecpar->codec_id),
      "mjpeg");
  EXPECT_EQ(video.PixelFormat, GetParam().Expected)
      << ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(video.PixelFormat));
}

INSTANTIATE_TEST_SUITE_P(
    PictureFormat, MjpegTest,
    testing::Values(
        // At the normal strictness the limited-range source would not open: full range is taken.
        TMjpegCase{"NormalStrictness", {}, AV_PIX_FMT_YUVJ420P},
        // Below it the encoder accepts the source's own format.
        TMjpegCase{"UnofficialStrictness", {{"strict", "unofficial"}}, AV_PIX_FMT_YUV420P}),
    [](const testing::TestParamInfo<TMjpegCase>& info) { return std::string(info.param.Name); });

}  // namespace
