// Every format of the shipped catalogue converts: a fresh profile takes the catalogue's factory
// defaults, the builder turns them into options for a short clip as the conversion driver does,
// the encoder component converts it, and the probe checks the file that comes out: its container
// (with the brand of the MP4 family's variants), its codecs, its frame size and its sound.
// One format also converts under every zoom mode, where the builder's filters meet the engine's.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalogue/FormatNames.h"
#include "catalogue/ProfileBuilder.h"
#include "catalogue/ProfileRules.h"
#include "catalogue/ProfileStore.h"
#include "catalogue/UserQuestions.h"
#include "editing/LvFilesRecord.h"
#include "media/engine/AVProbe.h"
#include "media/engine/FFEncoder.h"
#include "media/engine/FFmpegApi.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/H264Level.h"
#include "settings/IniFile.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/support/TestMedia.h"

// libx265 keeps one block of its own for the life of the process (it is not reachable from any
// encoder the test opens and closes); its allocator is the only frame the library's stack shows.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:x265::x265_malloc\n";
}

namespace {

// The source: 2 s of testsrc at 320x240 and 25 fps (H.264) with a 440 Hz stereo sine at
// 44100 Hz (AAC), as made by tavrin-make-test-media.
constexpr const char* kSource = "h264_aac.mp4";
constexpr int kSourceWidth = 320;
constexpr int kSourceHeight = 240;
constexpr int kSourceSampleRate = 44100;
constexpr int kSourceChannels = 2;
constexpr int64_t kClipLength = 2'000'000;  // microseconds
// Today's encoders are far slower than real time at their 1080p defaults: they convert a part.
constexpr int64_t kSlowEncoderClipLength = 600'000;

bool IsSlowEncoder(const std::string& videoCodec) {
  return videoCodec == "libx265" || videoCodec == "libsvtav1" || videoCodec == "libvpx-vp9";
}

// The muxer the catalogue's "Format" keyword and extension choose: the forced containers by
// name, the disc targets by their kind (MPEG-2 video without one goes out as a DVD stream),
// anything else by the file extension.
std::string ExpectedMuxer(const QString& format, const QString& fileExt, int targetType) {
  const QString lowered = format.toLower();
  static const QStringList forced = {"ipod", "3gp", "3g2", "avi",    "psp",
                                     "mov",  "vcd", "flv", "mpegts", "vob"};
  const AVOutputFormat* muxer = nullptr;
  if (forced.contains(lowered))
    muxer = ff::av_guess_format(lowered.toStdString().c_str(), nullptr, nullptr);
  else if (lowered.endsWith("-dvd") || lowered.endsWith("-svcd") || lowered.endsWith("-vcd"))
    muxer = ff::av_guess_format(lowered.section('-', 1).toStdString().c_str(), nullptr, nullptr);
  else if (targetType == 3)
    muxer = ff::av_guess_format("dvd", nullptr, nullptr);
  else
    muxer = ff::av_guess_format(nullptr, ("out." + fileExt).toStdString().c_str(), nullptr);
  return muxer ? muxer->name : "";
}

// How a file of a muxer reads back: the demuxer name list that must contain `family`, and for
// the MP4 family the start of the major brand that tells its variants apart.
struct TReadBack {
  std::string Family;
  std::string Brand;
};

TReadBack ReadBackOf(const std::string& muxer) {
  static const std::vector<std::pair<std::string, TReadBack>> table = {
      {"mp4", {"mp4", "iso"}},  {"mov", {"mov", "qt"}},  {"ipod", {"mp4", "M4"}},
      {"psp", {"mp4", "MSNV"}}, {"3gp", {"3gp", "3gp"}}, {"3g2", {"3g2", "3g2"}},
      {"vcd", {"mpeg", ""}},    {"svcd", {"mpeg", ""}},  {"dvd", {"mpeg", ""}},
      {"vob", {"mpeg", ""}},    {"adts", {"aac", ""}},   {"opus", {"ogg", ""}},
  };
  for (const auto& [name, readBack] : table)
    if (name == muxer)
      return readBack;
  return {muxer, ""};
}

bool ListContains(const std::string& commaList, const std::string& name) {
  return QString::fromStdString(commaList).split(',').contains(QString::fromStdString(name));
}

// The codec of a stream kind the engine encodes with: the named encoder's, else the disc
// target's, else the container's default.
AVCodecID ExpectedCodec(const std::string& name, int targetType, const std::string& muxer,
                        const QString& outputFile, AVMediaType kind) {
  if (!name.empty()) {
    const AVCodec* encoder =
        ff::avcodec_find_encoder_by_name(TProfileBuilder::ResolveEncoderName(name).c_str());
    return encoder ? encoder->id : AV_CODEC_ID_NONE;
  }
  if (targetType >= 1 && targetType <= 3) {
    if (kind == AVMEDIA_TYPE_AUDIO)
      return targetType == 3 ? AV_CODEC_ID_AC3 : AV_CODEC_ID_MP2;
    return targetType == 1 ? AV_CODEC_ID_MPEG1VIDEO : AV_CODEC_ID_MPEG2VIDEO;
  }
  const AVOutputFormat* format = ff::av_guess_format(muxer.c_str(), nullptr, nullptr);
  return format
             ? ff::av_guess_codec(format, nullptr, outputFile.toStdString().c_str(), nullptr, kind)
             : AV_CODEC_ID_NONE;
}

struct TSize {
  int Width;
  int Height;
  bool operator==(const TSize&) const = default;
};

// The frame size a profile asks for: its "WxH" text, the source's for "as source", 320x240 for
// an unusable text (the size question answered Yes); H.263 only encodes its own few sizes.
TSize ExpectedFrameSize(const QString& sizeText, bool h263) {
  if (sizeText == QLatin1String(ProfileRules::AsSource))
    return {kSourceWidth, kSourceHeight};
  const int x = sizeText.indexOf('x');
  if (x <= 0 || x >= sizeText.size() - 1)
    return {320, 240};
  TSize size{
      ProfileRules::IsWholeNumber(sizeText.left(x)) ? sizeText.left(x).toInt() : kSourceWidth,
      ProfileRules::IsWholeNumber(sizeText.mid(x + 1)) ? sizeText.mid(x + 1).toInt()
                                                       : kSourceHeight};
  static const QStringList h263Sizes = {"704x576", "352x288", "176x144", "160x120", "128x96"};
  if (h263 && !h263Sizes.contains(sizeText)) {
    if (size.Width > 352)
      size = {704, 576};
    else if (size.Width > 176)
      size = {352, 288};
  }
  return size;
}

int ExpectedNumber(const QString& text, int asSource) {
  return text == QLatin1String(ProfileRules::AsSource) ? asSource : text.toInt();
}

// The four-character types of an MP4 file's top-level boxes, in file order.
std::vector<std::string> TopLevelBoxes(const QString& path) {
  std::vector<std::string> boxes;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return boxes;
  const qint64 fileSize = file.size();
  qint64 at = 0;
  while (at + 8 <= fileSize && file.seek(at)) {
    const QByteArray header = file.read(16);
    if (header.size() < 8)
      break;
    auto big = [&](int from, int count) {
      quint64 value = 0;
      for (int i = 0; i < count; ++i)
        value = value << 8 | static_cast<quint8>(header[from + i]);
      return value;
    };
    quint64 size = big(0, 4);
    if (size == 1 && header.size() == 16)
      size = big(8, 8);  // a 64-bit size follows the type
    else if (size == 0)
      size = fileSize - at;  // the box runs to the end of the file
    boxes.push_back(header.mid(4, 4).toStdString());
    if (size < 8)
      break;
    at += static_cast<qint64>(size);
  }
  return boxes;
}

const char* CodecName(AVCodecID id) {
  return ff::avcodec_get_name(id);
}

std::vector<int> AllCodes() {
  const QList<int> codes = FormatNames::AllFormatCodes();
  return {codes.begin(), codes.end()};
}

// Converts test clips as the conversion driver does, on a fresh settings file.
class ConversionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(QFileInfo(ShippedCatalogueFile()).isFile());
    // The run happens in this thread, so log lines must not wait for it; errors are kept for
    // the failure messages.
    FFLogger().SetTriggerEventInMainThread(false);
    FFLogger().SetLogLevel(llError);
    FFLogger().SetOnLog([this](const void*, uint32_t, TLogLevel, const std::string& msg) {
      std::lock_guard<std::mutex> guard(logLock_);
      log_ += msg + "\n";
    });
  }
  void TearDown() override { FFLogger().SetOnLog({}); }

  QString SettingsFile() const { return dir_.filePath("tavrinvideoconverter.ini"); }

  // As the driver prepares a row: the output beside the source's name, the builder, then the
  // trimmed length; then the task runs in this thread. The profile of `code` must exist.
  // Returns the output options (FileName: the converted file); check HasFatalFailure() after.
  TOutputOptions Convert(int code, const QString& sourceName, const TlvFilesRecord& row) {
    const QString fileExt = TIniFile(ShippedCatalogueFile())
                                .ReadString(FormatNames::SectionName(code), "FileExt", "mp4");
    std::vector<TTerminateInfo> ended;  // outlives the encoder, which reports into it
    TFFEncoder encoder;
    encoder.SetVerbose(-1);
    const QString source = TestMediaPath(sourceName);
    TInputOptions input;
    input.FileName = source;
    input.StartTime = 0;
    TOutputOptions output;
    // A fresh name for each conversion, as the driver makes them.
    const QString base = dir_.filePath(QFileInfo(source).completeBaseName());
    output.FileName = base + "_(new)." + fileExt;
    for (int n = 1; QFileInfo::exists(output.FileName); ++n)
      output.FileName = base + QString("_(new_%1).").arg(n) + fileExt;
    [&] {
      ASSERT_TRUE(encoder.Probe().LoadFile(source)) << encoder.Probe().LastErrMsg();
      TAnswerYes yes;
      TProfileBuilder(ShippedCatalogueFile(), SettingsFile(), yes)
          .BuildTaskOptions(row, code, output, encoder.Probe(), input);
      output.Duration = IsSlowEncoder(output.VideoCodec) ? kSlowEncoderClipLength : kClipLength;
      encoder.Probe().CloseFile();

      const int task = encoder.AddTask(source, &input);
      ASSERT_GE(task, 0) << encoder.LastErrMsg();
      ASSERT_TRUE(encoder.SetOutputFile(task, output.FileName, &output))
          << encoder.LastErrMsg() << "\n"
          << Log();
      encoder.OnTerminate = [&ended](TFFBaseComponent*, TTerminateInfo info) {
        ended.push_back(std::move(info));
      };
      encoder.StartTask(0);  // runs in this thread
      ASSERT_EQ(ended.size(), 2u);
      EXPECT_TRUE(ended[0].Finished);
      ASSERT_FALSE(ended[0].Exception) << ended[0].ExceptionMsg << "\n" << Log();
    }();
    return output;
  }

  std::string Log() {
    std::lock_guard<std::mutex> guard(logLock_);
    return log_;
  }

  QTemporaryDir dir_;
  std::mutex logLock_;
  std::string log_;
};

// The first video and audio streams of a file.
struct TStreams {
  const AVStream* Video = nullptr;
  const AVStream* Audio = nullptr;
};

TStreams StreamsOf(TAVProbe& probe) {
  TStreams streams;
  for (unsigned i = 0; i < probe.FormatContext()->nb_streams; ++i) {
    const AVStream* stream = probe.FormatContext()->streams[i];
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !streams.Video)
      streams.Video = stream;
    if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && !streams.Audio)
      streams.Audio = stream;
  }
  return streams;
}

class AllFormatsTest : public ConversionTest, public ::testing::WithParamInterface<int> {};

TEST_P(AllFormatsTest, FactoryDefaultsConvertAClip) {
  const int code = GetParam();
  const QString section = FormatNames::SectionName(code);
  TProfileStore store(ShippedCatalogueFile(), SettingsFile());
  ASSERT_TRUE(store.EnsureProfile(code)) << "a fresh profile takes the factory defaults";
  const TIniFile& catalogue = store.Catalogue();
  const TIniFile settings(SettingsFile());
  const QString format = catalogue.ReadString(section, "Format", "null");
  const QString fileExt = catalogue.ReadString(section, "FileExt", "mp4");
  const bool audioOnly = !store.CatalogueList(code, "VideoEncoder").has_value();

  TlvFilesRecord row;
  row.ZoomMode = settings.ReadString(section, "parazoom", "lbox");
  const TOutputOptions output = Convert(code, kSource, row);
  if (HasFatalFailure())
    return;

  TAVProbe result;
  ASSERT_TRUE(result.LoadFile(output.FileName)) << result.LastErrMsg();

  const std::string muxer = ExpectedMuxer(format, fileExt, output.TargetType);
  ASSERT_FALSE(muxer.empty()) << "no muxer for " << format.toStdString() << " ."
                              << fileExt.toStdString();
  const TReadBack readBack = ReadBackOf(muxer);
  // What was checked, for the XML report (--gtest_output=xml).
  std::string checked = muxer + " -> " + result.GetFormatName();
  EXPECT_TRUE(ListContains(result.GetFormatName(), readBack.Family))
      << "muxer " << muxer << " read back as " << result.GetFormatName();
  if (!readBack.Brand.empty()) {
    const AVDictionaryEntry* brand =
        ff::av_dict_get(result.FormatContext()->metadata, "major_brand", nullptr, 0);
    ASSERT_NE(brand, nullptr) << muxer;
    EXPECT_EQ(std::string(brand->value).rfind(readBack.Brand, 0), 0u)
        << "muxer " << muxer << " wrote the brand " << brand->value;
    checked += std::string(" brand ") + brand->value;
  }

  const TStreams streams = StreamsOf(result);
  const AVStream* video = streams.Video;
  const AVStream* audio = streams.Audio;

  if (audioOnly) {
    EXPECT_EQ(video, nullptr) << "an audio format wrote a video stream";
  } else {
    ASSERT_NE(video, nullptr);
    const AVCodecID codec = ExpectedCodec(output.VideoCodec, output.TargetType, muxer,
                                          output.FileName, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(CodecName(video->codecpar->codec_id), std::string(CodecName(codec)))
        << "profile encoder " << settings.ReadString(section, "paraVideoEncoder", "").toStdString();
    const TSize size = ExpectedFrameSize(settings.ReadString(section, "paraVideoSize", "null"),
                                         codec == AV_CODEC_ID_H263);
    EXPECT_EQ((TSize{video->codecpar->width, video->codecpar->height}), size)
        << video->codecpar->width << "x" << video->codecpar->height << ", expected " << size.Width
        << "x" << size.Height;
    checked += std::string(", video ") + CodecName(codec) + " " + std::to_string(size.Width) + "x" +
               std::to_string(size.Height);
    // Players that check levels refuse a picture too large for the stream's level.
    if (video->codecpar->codec_id == AV_CODEC_ID_H264) {
      const int fitting = LowestH264Level(video->codecpar->width, video->codecpar->height,
                                          av_q2d(video->avg_frame_rate), 0);
      EXPECT_FALSE(H264LevelBelow(video->codecpar->level, fitting))
          << "level " << video->codecpar->level << ", needs " << fitting;
      checked += " level " + std::to_string(video->codecpar->level);
    }
    // A tag the builder asks for (HEVC in MP4: "hvc1") is the one in the file.
    if (!output.VideoTag.empty()) {
      std::string tag;
      for (int shift = 0; shift < 32; shift += 8)
        tag += static_cast<char>(video->codecpar->codec_tag >> shift & 0xff);
      EXPECT_EQ(tag, output.VideoTag);
      checked += " tag " + tag;
    }
  }
  // A web MP4 has its index (moov) before the media data (mdat).
  if (output.ExtOptions.find("faststart") != std::string::npos) {
    const std::vector<std::string> boxes = TopLevelBoxes(output.FileName);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    std::string order;
    for (const std::string& box : boxes)
      order += box + " ";
    EXPECT_TRUE(moov != boxes.end() && mdat != boxes.end() && moov < mdat)
        << "top-level boxes: " << order;
    checked += ", index first";
  }

  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(CodecName(audio->codecpar->codec_id),
            std::string(CodecName(ExpectedCodec(output.AudioCodec, output.TargetType, muxer,
                                                output.FileName, AVMEDIA_TYPE_AUDIO))))
      << "profile encoder " << settings.ReadString(section, "paraAudioEncoder", "").toStdString();
  EXPECT_EQ(
      audio->codecpar->sample_rate,
      ExpectedNumber(settings.ReadString(section, "paraSampleRate", "44100"), kSourceSampleRate));
  EXPECT_EQ(audio->codecpar->ch_layout.nb_channels,
            ExpectedNumber(settings.ReadString(section, "paraChannel", "2"), kSourceChannels));
  checked += std::string(", audio ") + CodecName(audio->codecpar->codec_id) + " " +
             std::to_string(audio->codecpar->sample_rate) + " Hz " +
             std::to_string(audio->codecpar->ch_layout.nb_channels) + " ch";

  // The whole clip arrives (the SWF demuxer cannot tell a duration).
  TFileStreamInfo info;
  ASSERT_TRUE(result.GetFileStreamInfo(info));
  if (muxer != "swf") {
    EXPECT_NEAR(info.Duration / 1e6, output.Duration / 1e6, 0.2);
  }
  RecordProperty("checked", checked);
}

// HD H.264 with its factory defaults: the preset's peak rate and level, made for portable
// players, must not cap the chosen 4000 kbit/s or mislabel a 720p stream.
TEST_F(ConversionTest, HdH264KeepsItsBitRateAndLevel) {
  constexpr int kCode = 2102;  // 1280x720 H.264 at 4000 kbit/s
  ASSERT_TRUE(TProfileStore(ShippedCatalogueFile(), SettingsFile()).EnsureProfile(kCode));
  TlvFilesRecord row;
  row.ZoomMode = "full";
  const TOutputOptions output = Convert(kCode, "busy_1080p.mp4", row);
  if (HasFatalFailure())
    return;
  TAVProbe result;
  ASSERT_TRUE(result.LoadFile(output.FileName)) << result.LastErrMsg();
  const AVStream* video = StreamsOf(result).Video;
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->codecpar->width, 1280);
  EXPECT_GE(video->codecpar->level, 31);
  const double seconds = result.FormatContext()->duration / 1e6;
  ASSERT_GT(seconds, 1.5);
  const double kbits = QFileInfo(output.FileName).size() * 8 / seconds / 1000;
  EXPECT_GE(kbits, 0.8 * 4000) << kbits << " kbit/s";
}

// Every zoom mode, with and without a crop, turns a 16:9 source into the profile's 4:3 frame:
// the engine scales to FrameSize before it runs the builder's filters, and each mode's sizes and
// filters must fit that order.
TEST_F(ConversionTest, ZoomModesMakeTheProfileFrameSize) {
  constexpr int kCode = 103;  // MP4, MPEG-4 at 640x480
  ASSERT_TRUE(TProfileStore(ShippedCatalogueFile(), SettingsFile()).EnsureProfile(kCode));
  ASSERT_EQ(
      TIniFile(SettingsFile()).ReadString(FormatNames::SectionName(kCode), "paraVideoSize", ""),
      "640x480");
  const struct {
    const char* Zoom;
    int Crop[4];  // top, left, bottom, right
  } cases[] = {
      {"full", {}},
      {"lbox", {}},
      {"pan", {}},
      {"center", {}},
      {"full", {0, 40, 0, 40}},
      {"lbox", {8, 0, 8, 0}},
      {"pan", {0, 20, 0, 20}},
      {"center", {8, 0, 8, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Zoom) + (c.Crop[0] || c.Crop[1] ? " with a crop" : ""));
    const TOutputOptions output = Convert(kCode, "h264_640x360.mp4", ZoomRow(c.Zoom, c.Crop));
    if (HasFailure())
      return;
    TAVProbe result;
    ASSERT_TRUE(result.LoadFile(output.FileName)) << result.LastErrMsg();
    const AVStream* video = StreamsOf(result).Video;
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((TSize{video->codecpar->width, video->codecpar->height}), (TSize{640, 480}))
        << video->codecpar->width << "x" << video->codecpar->height << " from " << output.FrameSize
        << " and \"" << output.VideoFilters << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, AllFormatsTest, ::testing::ValuesIn(AllCodes()),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Code" + std::to_string(info.param);
                         });

}  // namespace
