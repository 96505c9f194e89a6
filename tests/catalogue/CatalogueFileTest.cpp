// The shipped catalogue against this build's codec libraries: for every format code, the factory
// defaults go through the profile store and the builder, and the resulting container and encoders
// must exist and fit together.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileBuilder.h"
#include "catalogue/ProfileRules.h"
#include "catalogue/ProfileStore.h"
#include "editing/LvFilesRecord.h"
#include "media/engine/FFmpegApi.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/support/TestMedia.h"

namespace {

const AVOutputFormat* MuxerOf(const TOutputOptions& output, const QString& fileExt) {
  if (!output.FileFormat.empty())
    return ff::av_guess_format(output.FileFormat.c_str(), nullptr, nullptr);
  static const char* discMuxers[] = {nullptr, "vcd", "svcd", "dvd"};
  if (output.TargetType >= 1 && output.TargetType <= 3)
    return ff::av_guess_format(discMuxers[output.TargetType], nullptr, nullptr);
  const std::string name = "out." + fileExt.toStdString();
  return ff::av_guess_format(nullptr, name.c_str(), nullptr);
}

// The encoder the engine will use for a codec name ('' = the muxer's default for that kind).
const AVCodec* EncoderOf(const std::string& name, AVCodecID muxerDefault) {
  if (name.empty())
    return muxerDefault == AV_CODEC_ID_NONE ? nullptr : ff::avcodec_find_encoder(muxerDefault);
  return ff::avcodec_find_encoder_by_name(TProfileBuilder::ResolveEncoderName(name).c_str());
}

void ExpectMuxerTakes(const AVOutputFormat* muxer, const AVCodec* encoder) {
  // 1 accepted, 0 refused, negative: the muxer cannot tell (it then takes what it is given).
  EXPECT_NE(ff::avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL), 0)
      << muxer->name << " refuses " << encoder->name;
}

// The output options a fresh profile of `code` gives a full-screen row of `source`.
TOutputOptions FactoryOutput(int code, const QString& settingsFile, const TSourceVideo& source,
                             TUserQuestions& questions) {
  TlvFilesRecord row;
  row.ZoomMode = "full";
  TInputOptions input;
  TOutputOptions output;
  TProfileBuilder(ShippedCatalogueFile(), settingsFile, questions)
      .BuildTaskOptions(row, code, output, source, input);
  return output;
}

std::vector<int> AllCodes() {
  const QList<int> codes = FormatNames::AllFormatCodes();
  return {codes.begin(), codes.end()};
}

class CatalogueFormatTest : public ::testing::TestWithParam<int> {};

TEST_P(CatalogueFormatTest, FactoryDefaultsMakeAnEncodableOutput) {
  LoadAllLibraries();
  const int code = GetParam();
  const QString section = FormatNames::SectionName(code);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  ASSERT_TRUE(QFileInfo(ShippedCatalogueFile()).isFile());
  TProfileStore store(ShippedCatalogueFile(), dir.filePath("settings.ini"));
  const QString fileExt = store.Catalogue().ReadString(section, "FileExt", "");
  ASSERT_FALSE(fileExt.isEmpty()) << "no section for " << code;

  // Every encoder item the editors can store either names an encoder of this build or leaves the
  // choice to the container; channel and volume items all translate.
  const std::optional<QStringList> videoItems = store.CatalogueList(code, "VideoEncoder");
  for (const QString& item : videoItems.value_or(QStringList())) {
    const auto codec = ProfileRules::VideoCodecForItem(item);
    ASSERT_TRUE(codec) << item.toStdString();
    if (*codec != "flv" && *codec != "swf") {  // the container's own codec
      EXPECT_NE(ff::avcodec_find_encoder_by_name(codec->toUtf8().constData()), nullptr)
          << item.toStdString();
    }
  }
  for (const QString& item : store.CatalogueList(code, "AudioEncoder").value_or(QStringList())) {
    const auto codec = ProfileRules::AudioCodecForItem(item);
    ASSERT_TRUE(codec) << item.toStdString();
    EXPECT_NE(ff::avcodec_find_encoder_by_name(
                  TProfileBuilder::ResolveEncoderName(codec->toStdString()).c_str()),
              nullptr)
        << item.toStdString();
  }
  for (const QString& item : store.CatalogueList(code, "Channel").value_or(QStringList()))
    EXPECT_TRUE(ProfileRules::ChannelForItem(item)) << item.toStdString();
  for (const QString& item : store.CatalogueList(code, "Volume").value_or(QStringList()))
    EXPECT_TRUE(ProfileRules::VolumeForItem(item)) << item.toStdString();

  // The defaults through the builder, as a conversion of a 320x240 clip would make them.
  TRecordingQuestions questions;
  const TOutputOptions output = FactoryOutput(code, dir.filePath("settings.ini"),
                                              TSourceVideo{1, 320, 240, 400000}, questions);
  EXPECT_TRUE(questions.Questions.isEmpty()) << "the default frame size is not usable";

  const AVOutputFormat* muxer = MuxerOf(output, fileExt);
  ASSERT_NE(muxer, nullptr) << "no muxer for " << output.FileFormat << " / ."
                            << fileExt.toStdString();
  const bool audioOnly = !videoItems.has_value();
  EXPECT_EQ(output.DisableVideo, audioOnly);

  if (!audioOnly) {
    const AVCodec* video = EncoderOf(output.VideoCodec, muxer->video_codec);
    ASSERT_NE(video, nullptr) << "video encoder '" << output.VideoCodec << "'";
    ExpectMuxerTakes(muxer, video);
    EXPECT_FALSE(output.FrameSize.empty());
    if (video->supported_framerates && !output.FrameRate.empty()) {
      const double rate = std::stod(output.FrameRate);
      bool known = false;
      for (const AVRational* r = video->supported_framerates; r->den; ++r)
        known = known || std::abs(av_q2d(*r) - rate) < 0.01;
      EXPECT_TRUE(known) << video->name << " cannot run at " << output.FrameRate;
    }
  }

  ASSERT_FALSE(output.DisableAudio);
  const AVCodec* audio = EncoderOf(output.AudioCodec, muxer->audio_codec);
  ASSERT_NE(audio, nullptr) << "audio encoder '" << output.AudioCodec << "'";
  ExpectMuxerTakes(muxer, audio);
  if (audio->supported_samplerates && output.AudioSampleRate > 0) {
    bool known = false;
    for (const int* rate = audio->supported_samplerates; *rate; ++rate)
      known = known || *rate == output.AudioSampleRate;
    EXPECT_TRUE(known) << audio->name << " cannot run at " << output.AudioSampleRate;
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CatalogueFormatTest, ::testing::ValuesIn(AllCodes()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Code" + std::to_string(info.param);
                         });

// The modern group's factory defaults reach the builder as today's encoders, with the sizes and
// rates their formats are for.
TEST(CatalogueFile, ModernFormatsDefaultToTodaysEncoders) {
  LoadAllLibraries();
  const struct {
    int Code;
    const char* Video;
    const char* Size;
    const char* Audio;
    int SampleRate;
  } cases[] = {
      {2800, "libx265", "1920x1080", "aac", 48000},
      {2801, "libx265", "1920x1080", "aac", 48000},
      {2802, "libsvtav1", "1920x1080", "libopus", 48000},
      {2803, "libsvtav1", "1920x1080", "libopus", 48000},
      {2804, "libvpx-vp9", "1920x1080", "libopus", 48000},
      {2805, "libx264", "1280x720", "aac", 48000},
      {2806, "", "", "libopus", 48000},
      {2807, "", "", "flac", -1},  // lossless: the source's rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TRecordingQuestions questions;
    const TOutputOptions output = FactoryOutput(c.Code, dir.filePath("settings.ini"),
                                                TSourceVideo{1, 640, 360, 400000}, questions);
    EXPECT_EQ(output.VideoCodec, c.Video);
    EXPECT_EQ(output.FrameSize, c.Size);
    EXPECT_EQ(output.AudioCodec, c.Audio);
    EXPECT_EQ(output.AudioSampleRate, c.SampleRate);
  }
}

// The picker's names and the catalogue's sections describe the same formats.
TEST(CatalogueFile, HasOneSectionPerFormatAndDefaultsInsideTheLists) {
  EXPECT_EQ(FormatNames::GroupCount(), 29);
  EXPECT_EQ(FormatNames::AllFormatCodes().size(), 129);
  EXPECT_EQ(FormatNames::FormatName(403), "PSP H.264/AVC Video (*.mp4)");
  EXPECT_EQ(FormatNames::FormatName(2706), "AC-3 Audio Codec (*.ac3)");
  EXPECT_EQ(FormatNames::FormatName(2807), "FLAC Lossless Audio (*.flac)");
  TProfileStore store(ShippedCatalogueFile(), "/nonexistent/settings.ini");
  for (int code : FormatNames::AllFormatCodes()) {
    for (const char* list : {"VideoSize", "VideoBitRate", "FrameRate", "VideoEncoder",
                             "AudioBitRate", "SampleRate", "AudioEncoder", "Channel", "Volume"}) {
      const auto items = store.CatalogueList(code, list);
      if (!items)
        continue;
      const int index = store.FactoryIndex(code, QLatin1Char('i') + QLatin1String(list));
      EXPECT_TRUE(index >= 0 && index < items->size()) << code << " " << list;
      EXPECT_FALSE(items->contains(QString())) << code << " " << list << " has an empty item";
    }
  }
}

}  // namespace
