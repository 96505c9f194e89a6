// Conversions of the generated clips through one transcoding task, checked by probing (and, where
// it matters, decoding) what was written.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "media/engine/AVProbe.h"
#include "media/engine/CustomFFmpeg.h"
#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/FFmpegPtr.h"
#include "media/engine/PicturePipeline.h"
#include "media/engine/ProgressReport.h"
#include "media/engine/UnicodeProtocol.h"
#include "tests/support/CodecThreadSuppressions.h"
#include "tests/support/TestMedia.h"

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return TAVRIN_TSAN_CODEC_THREAD_SUPPRESSIONS;
}
#endif

namespace {

using TOptions = std::vector<std::pair<std::string, std::string>>;

// What a probe sees in a written file.
struct TProbed {
  std::string Format;
  std::string VideoCodec;  // '' without video
  int Width = 0;
  int Height = 0;
  double FrameRate = 0;
  std::string AudioCodec;  // '' without audio
  int SampleRate = 0;
  int Channels = 0;
  double Duration = 0;  // seconds
};

TProbed Probe(const QString& path) {
  TProbed probed;
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
  probed.Format = probe.GetFormatName();
  TFileStreamInfo file;
  if (probe.GetFileStreamInfo(file))
    probed.Duration = file.Duration / 1e6;
  if (probe.VideoStreamCount() > 0) {
    TVideoStreamInfo video;
    EXPECT_TRUE(probe.GetVideoStreamInfo(-1, video));
    probed.VideoCodec = ff::avcodec_get_name(
        probe.FormatContext()->streams[probe.FirstVideoStreamIndex()]->codecpar->codec_id);
    probed.Width = video.Width;
    probed.Height = video.Height;
    if (video.FrameRateDen > 0)
      probed.FrameRate = double(video.FrameRateNum) / video.FrameRateDen;
  }
  if (probe.AudioStreamCount() > 0) {
    TAudioStreamInfo audio;
    EXPECT_TRUE(probe.GetAudioStreamInfo(-1, audio));
    probed.AudioCodec = ff::avcodec_get_name(
        probe.FormatContext()->streams[probe.FirstAudioStreamIndex()]->codecpar->codec_id);
    probed.SampleRate = audio.SampleRate;
    probed.Channels = audio.Channels;
  }
  return probed;
}

// Decodes every video and audio packet of a file; returns the number of decoded video pictures
// and audio samples per channel, and whether any packet failed to decode.
struct TDecoded {
  int Pictures = 0;
  int64_t Samples = 0;
  int SampleRate = 0;
  bool Errors = false;
  std::set<std::pair<int, int>> PictureSizes;  // the distinct sizes of the decoded pictures
  std::vector<std::vector<uint8_t>> Luma;      // with keepLuma: each picture's luma plane
};

TDecoded DecodeAll(const QString& path, bool keepLuma = false) {
  TDecoded result;
  AVFormatContext* raw = nullptr;
  UnicodeIOPtr io;
  if (OpenInputWithUnicode(ToLibFileName(path), nullptr, nullptr, &raw, io) < 0) {
    result.Errors = true;
    return result;
  }
  AVInputContextPtr ctx(raw);
  ff::avformat_find_stream_info(raw, nullptr);
  std::vector<AVCodecContextPtr> decoders(raw->nb_streams);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodecParameters* par = raw->streams[i]->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
      continue;
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (!codec)
      continue;
    decoders[i].reset(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(decoders[i].get(), par);
    if (ff::avcodec_open2(decoders[i].get(), codec, nullptr) < 0)
      decoders[i].reset();
  }
  AVPacketPtr packet(ff::av_packet_alloc());
  AVFramePtr frame(ff::av_frame_alloc());
  auto drain = [&](AVCodecContext* dec) {
    while (ff::avcodec_receive_frame(dec, frame.get()) >= 0) {
      if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        ++result.Pictures;
        result.PictureSizes.insert({frame->width, frame->height});
        if (keepLuma) {
          std::vector<uint8_t>& luma = result.Luma.emplace_back();
          for (int y = 0; y < frame->height; ++y)
            luma.insert(luma.end(), frame->data[0] + y * frame->linesize[0],
                        frame->data[0] + y * frame->linesize[0] + frame->width);
        }
      } else {
        result.Samples += frame->nb_samples;
        result.SampleRate = frame->sample_rate;
      }
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(raw, packet.get()) >= 0) {
    AVCodecContext* dec = decoders[packet->stream_index].get();
    if (dec) {
      if (ff::avcodec_send_packet(dec, packet.get()) < 0)
        result.Errors = true;
      drain(dec);
    }
    ff::av_packet_unref(packet.get());
  }
  for (auto& dec : decoders)
    if (dec) {
      ff::avcodec_send_packet(dec.get(), nullptr);
      drain(dec.get());
    }
  return result;
}

class TranscodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    FFLogger().SetLogLevel(llError);
  }

  QString Out(const QString& name) const { return dir_.filePath(name); }

  // A task with its input and output set from the options, in the order a caller gives them.
  std::unique_ptr<TCustomFFmpeg> Prepare(const QString& input, const TOptions& in,
                                         const QString& output, const TOptions& out) {
    auto task = std::make_unique<TCustomFFmpeg>();
    task->State().Verbose = -1;  // no dumps or report lines in the test log
    for (const auto& [name, value] : in)
      task->SetOption(name, value);
    EXPECT_TRUE(task->SetInputFile(input)) << task->ErrMsg();
    for (const auto& [name, value] : out)
      task->SetOption(name, value);
    EXPECT_GT(task->SetOutputFile(output, false), 0) << task->ErrMsg();
    return task;
  }

  // Runs the conversion and expects it to finish without error.
  std::unique_ptr<TCustomFFmpeg> Convert(const QString& input, const TOptions& in,
                                         const QString& output, const TOptions& out) {
    auto task = Prepare(input, in, output, out);
    task->Run();
    EXPECT_FALSE(task->Exception()) << task->ExceptionMsg();
    EXPECT_TRUE(task->Finished());
    return task;
  }

  QTemporaryDir dir_;
};

// ---- one conversion per container the format catalogue uses ----

struct TContainerCase {
  const char* Name;
  const char* Input;
  const char* Output;
  TOptions Options;
  const char* Format;
  const char* VideoCodec;  // '' = no video expected
  int Width;
  int Height;
  double FrameRate;
  const char* AudioCodec;  // '' = no audio expected
  int SampleRate;
  int Channels;
  bool CheckDuration = true;  // false where the container records no duration
};

void PrintTo(const TContainerCase& c, std::ostream* os) {
  *os << c.Name;
}

class ContainerTest : public TranscodeTest, public ::testing::WithParamInterface<TContainerCase> {};

TEST_P(ContainerTest, ConvertsIntoTheRequestedStreams) {
  const TContainerCase& c = GetParam();
  const QString output = Out(QString::fromUtf8(c.Output));
  Convert(TestMediaPath(QString::fromUtf8(c.Input)), {}, output, c.Options);
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Format, c.Format);
  EXPECT_EQ(probed.VideoCodec, c.VideoCodec);
  EXPECT_EQ(probed.AudioCodec, c.AudioCodec);
  if (*c.VideoCodec) {
    EXPECT_EQ(probed.Width, c.Width);
    EXPECT_EQ(probed.Height, c.Height);
    EXPECT_NEAR(probed.FrameRate, c.FrameRate, 0.01);
  }
  if (*c.AudioCodec) {
    EXPECT_EQ(probed.SampleRate, c.SampleRate);
    EXPECT_EQ(probed.Channels, c.Channels);
  }
  if (c.CheckDuration) {
    // Within one video frame, plus the audio encoder's priming and last-frame padding.
    const double frame = *c.VideoCodec ? 1.0 / c.FrameRate : 0.0;
    const double audio = *c.AudioCodec ? 0.07 : 0.0;
    EXPECT_NEAR(probed.Duration, 2.0, frame + audio + 0.001);
  }
}

const TOptions kX264{{"vcodec", "libx264"}, {"preset", "ultrafast"}};

TOptions With(TOptions base, const TOptions& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerTest,
    ::testing::Values(
        TContainerCase{"mp4", "mpeg4_mp3.avi", "out.mp4",
                       With(kX264, {{"acodec", "aac"}, {"s", "640x480"}}),
                       "mov,mp4,m4a,3gp,3g2,mj2", "h264", 640, 480, 25, "aac", 44100, 2},
        TContainerCase{"ipod", "h264_aac.mp4", "out.m4v",
                       With(kX264, {{"f", "ipod"}, {"acodec", "aac"}}), "mov,mp4,m4a,3gp,3g2,mj2",
                       "h264", 320, 240, 25, "aac", 44100, 2},
        TContainerCase{"psp", "h264_aac.mp4", "out_psp.mp4",
                       With(kX264, {{"f", "psp"}, {"acodec", "aac"}, {"ar", "24000"}}),
                       "mov,mp4,m4a,3gp,3g2,mj2", "h264", 320, 240, 25, "aac", 24000, 2},
        TContainerCase{"mov",
                       "h264_aac.mp4",
                       "out.mov",
                       {{"vcodec", "mpeg4"}, {"acodec", "aac"}},
                       "mov,mp4,m4a,3gp,3g2,mj2",
                       "mpeg4",
                       320,
                       240,
                       25,
                       "aac",
                       44100,
                       2},
        TContainerCase{
            "3gp",
            "h264_aac.mp4",
            "out.3gp",
            {{"vcodec", "h263"}, {"s", "176x144"}, {"acodec", "aac"}, {"ar", "8000"}, {"ac", "1"}},
            "mov,mp4,m4a,3gp,3g2,mj2",
            "h263",
            176,
            144,
            25,
            "aac",
            8000,
            1},
        TContainerCase{"3g2",
                       "h264_aac.mp4",
                       "out.3g2",
                       {{"vcodec", "mpeg4"},
                        {"s", "176x144"},
                        {"r", "15"},
                        {"acodec", "aac"},
                        {"ar", "22050"}},
                       "mov,mp4,m4a,3gp,3g2,mj2",
                       "mpeg4",
                       176,
                       144,
                       15,
                       "aac",
                       22050,
                       2},
        TContainerCase{"avi",
                       "h264_aac.mp4",
                       "out.avi",
                       {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"s", "320x240"}},
                       "avi",
                       "mpeg4",
                       320,
                       240,
                       25,
                       "mp3",
                       44100,
                       2},
        TContainerCase{"wmv",
                       "h264_aac.mp4",
                       "out.wmv",
                       {{"vcodec", "wmv2"}, {"acodec", "wmav2"}},
                       "asf",
                       "wmv2",
                       320,
                       240,
                       25,
                       "wmav2",
                       44100,
                       2},
        TContainerCase{"wma", "tone.mp3", "out.wma", {}, "asf", "", 0, 0, 0, "wmav2", 44100, 2},
        TContainerCase{"flv",
                       "h264_aac.mp4",
                       "out.flv",
                       {{"ar", "22050"}},
                       "flv",
                       "flv1",
                       320,
                       240,
                       25,
                       "mp3",
                       22050,
                       2},
        TContainerCase{"swf",
                       "h264_aac.mp4",
                       "out.swf",
                       {{"ar", "22050"}},
                       "swf",
                       "flv1",
                       320,
                       240,
                       25,
                       "mp3",
                       22050,
                       2,
                       false},
        TContainerCase{"mkv", "mpeg4_mp3.avi", "out.mkv", With(kX264, {{"acodec", "libvorbis"}}),
                       "matroska,webm", "h264", 320, 240, 25, "vorbis", 44100, 2},
        TContainerCase{"vcd",
                       "h264_aac.mp4",
                       "out_vcd.mpg",
                       {{"target", "pal-vcd"}},
                       "mpeg",
                       "mpeg1video",
                       352,
                       288,
                       25,
                       "mp2",
                       44100,
                       2},
        TContainerCase{"svcd",
                       "h264_aac.mp4",
                       "out_svcd.mpg",
                       {{"target", "pal-svcd"}},
                       "mpeg",
                       "mpeg2video",
                       480,
                       576,
                       25,
                       "mp2",
                       44100,
                       2},
        TContainerCase{"dvd",
                       "h264_640x360.mp4",
                       "out_dvd.mpg",
                       {{"target", "ntsc-dvd"}},
                       "mpeg",
                       "mpeg2video",
                       720,
                       480,
                       30000.0 / 1001,
                       "ac3",
                       48000,
                       2},
        TContainerCase{"mpegts", "h264_aac.mp4", "out.ts", With(kX264, {{"acodec", "mp2"}}),
                       "mpegts", "h264", 320, 240, 25, "mp2", 44100, 2},
        TContainerCase{"dv",
                       "h264_aac.mp4",
                       "out.dv",
                       {{"target", "pal-dv"}},
                       "dv",
                       "dvvideo",
                       720,
                       576,
                       25,
                       "pcm_s16le",
                       48000,
                       2},
        TContainerCase{"mp3",
                       "h264_aac.mp4",
                       "out.mp3",
                       {{"ab", "128k"}},
                       "mp3",
                       "",
                       0,
                       0,
                       0,
                       "mp3",
                       44100,
                       2},
        TContainerCase{"adts",
                       "h264_aac.mp4",
                       "out.aac",
                       {{"acodec", "libfaac"}},
                       "aac",
                       "",
                       0,
                       0,
                       0,
                       "aac",
                       44100,
                       2,
                       false},
        TContainerCase{"m4a",
                       "tone.mp3",
                       "out.m4a",
                       {{"f", "ipod"}, {"acodec", "aac"}},
                       "mov,mp4,m4a,3gp,3g2,mj2",
                       "",
                       0,
                       0,
                       0,
                       "aac",
                       44100,
                       2},
        TContainerCase{
            "wav", "h264_aac.mp4", "out.wav", {}, "wav", "", 0, 0, 0, "pcm_s16le", 44100, 2},
        TContainerCase{"ogg",
                       "h264_aac.mp4",
                       "out.ogg",
                       {{"acodec", "vorbis"}},
                       "ogg",
                       "theora",
                       320,
                       240,
                       25,
                       "vorbis",
                       44100,
                       2},
        TContainerCase{"ac3", "mpeg2_mp2.mpg", "out.ac3", {}, "ac3", "", 0, 0, 0, "ac3", 48000, 2}),
    [](const ::testing::TestParamInfo<TContainerCase>& info) { return info.param.Name; });

// ---- stream copy ----

TEST_F(TranscodeTest, CopiesBothStreamsIntoAnotherContainer) {
  const QString output = Out("copy.mp4");
  Convert(TestMediaPath("h264_aac_subs.mkv"), {}, output,
          {{"vcodec", "copy"}, {"acodec", "copy"}, {"sn", ""}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.VideoCodec, "h264");
  EXPECT_EQ(probed.AudioCodec, "aac");
  EXPECT_EQ(probed.Width, 320);
  EXPECT_NEAR(probed.Duration, 2.0, 0.05);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.Pictures, 50);
}

// A copied audio stream cannot change its volume; the refusal comes at start, and the output
// file that was opened but never written is removed.
TEST_F(TranscodeTest, CopyWithVolumeIsRefusedAndLeavesNoFile) {
  const QString output = Out("vol.mp4");
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, output,
                      {{"vcodec", "copy"}, {"acodec", "copy"}, {"vol", "300"}});
  ASSERT_TRUE(QFileInfo::exists(output));
  task->Run();
  EXPECT_TRUE(task->Exception());
  EXPECT_EQ(task->ExceptionMsg(),
            "-acodec copy and -vol are incompatible (frames are not decoded)");
  EXPECT_FALSE(task->Finished());
  EXPECT_FALSE(QFileInfo::exists(output));
}

// A task released without running (reset, or dropped from a queue) closes its files: the output
// it created and never wrote is removed, and its inputs are closed.
TEST_F(TranscodeTest, ResetOfAnUnrunTaskRemovesItsEmptyOutput) {
  const QString output = Out("unrun.mp4");
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, output, {});
  ASSERT_TRUE(QFileInfo::exists(output));
  task->Reset();
  EXPECT_FALSE(QFileInfo::exists(output));
  EXPECT_EQ(task->InputCount(), 0);
  EXPECT_FALSE(task->HasOutput());
  EXPECT_EQ(task->InputContext(0), nullptr);
}

TEST_F(TranscodeTest, CopyWithUnchangedVolumeCopies) {
  const QString output = Out("vol256.m4a");
  Convert(TestMediaPath("h264_aac.mp4"), {}, output,
          {{"vn", ""}, {"acodec", "copy"}, {"vol", "256"}});
  EXPECT_EQ(Probe(output).AudioCodec, "aac");
}

TEST_F(TranscodeTest, BitstreamFiltersRunOnCopiedPackets) {
  const QString output = Out("annexb.h264");
  Convert(TestMediaPath("h264_aac.mp4"), {}, output,
          {{"vcodec", "copy"}, {"an", ""}, {"vbsf", "h264_mp4toannexb"}});
  // A raw H.264 stream only decodes when the filter turned the packets into Annex B.
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.Pictures, 50);
}

TEST_F(TranscodeTest, BitstreamFilterForAnotherCodecFails) {
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, Out("wrongbsf.mkv"),
                      {{"vcodec", "copy"}, {"an", ""}, {"vbsf", "aac_adtstoasc"}});
  task->Run();
  EXPECT_TRUE(task->Exception());
  EXPECT_EQ(task->ExceptionMsg(),
            "aac_adtstoasc failed for stream 0, codec copy: Invalid data found when processing "
            "input");
}

// ---- cutting ----

TEST_F(TranscodeTest, StartAndDurationCutTheOutput) {
  const QString output = Out("cut.avi");
  auto task = Convert(TestMediaPath("h264_aac.mp4"), {}, output,
                      {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"ss", "0.5"}, {"t", "1"}});
  EXPECT_EQ(task->TotalDuration(), 1000000);
  const TProbed probed = Probe(output);
  EXPECT_NEAR(probed.Duration, 1.0, 0.04 + 0.07);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_NEAR(decoded.Pictures, 25, 1);
}

// A start time given before the input seeks that input: its time line starts at the seek point.
TEST_F(TranscodeTest, InputStartTimeSeeksTheInput) {
  const QString output = Out("seek.avi");
  Convert(TestMediaPath("h264_aac.mp4"), {{"ss", "1"}}, output,
          {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}});
  EXPECT_NEAR(Probe(output).Duration, 1.0, 0.04 + 0.07);
}

// When the marker clip's white picture and beep come out of a converted file, and how long its
// streams last (seconds from the file's start).
struct TMarkerTimes {
  double Flash = -1;
  double Beep = -1;
  double VideoEnd = 0;
  double AudioEnd = 0;
};

TMarkerTimes FindMarkers(const QString& path) {
  TMarkerTimes times;
  AVFormatContext* raw = nullptr;
  UnicodeIOPtr io;
  if (OpenInputWithUnicode(ToLibFileName(path), nullptr, nullptr, &raw, io) < 0)
    return times;
  AVInputContextPtr ctx(raw);
  ff::avformat_find_stream_info(raw, nullptr);
  std::vector<AVCodecContextPtr> decoders(raw->nb_streams);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVCodec* codec = ff::avcodec_find_decoder(raw->streams[i]->codecpar->codec_id);
    if (!codec)
      continue;
    decoders[i].reset(ff::avcodec_alloc_context3(codec));
    ff::avcodec_parameters_to_context(decoders[i].get(), raw->streams[i]->codecpar);
    decoders[i]->pkt_timebase = raw->streams[i]->time_base;
    if (ff::avcodec_open2(decoders[i].get(), codec, nullptr) < 0)
      decoders[i].reset();
  }
  AVPacketPtr packet(ff::av_packet_alloc());
  AVFramePtr frame(ff::av_frame_alloc());
  auto drain = [&](AVCodecContext* dec, const AVStream* stream) {
    while (ff::avcodec_receive_frame(dec, frame.get()) >= 0) {
      const double start = frame->best_effort_timestamp * av_q2d(stream->time_base) -
                           (raw->start_time != AV_NOPTS_VALUE ? raw->start_time / 1e6 : 0);
      if (dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        times.VideoEnd = start + 0.04;
        if (times.Flash < 0 && frame->data[0][frame->linesize[0] * (frame->height / 2)] > 128)
          times.Flash = start;
      } else if (frame->format == AV_SAMPLE_FMT_FLTP) {
        times.AudioEnd = start + static_cast<double>(frame->nb_samples) / frame->sample_rate;
        const float* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
        for (int i = 0; i < frame->nb_samples && times.Beep < 0; ++i)
          if (std::fabs(samples[i]) > 0.3f)
            times.Beep = start + static_cast<double>(i) / frame->sample_rate;
      }
      ff::av_frame_unref(frame.get());
    }
  };
  while (ff::av_read_frame(raw, packet.get()) >= 0) {
    if (AVCodecContext* dec = decoders[packet->stream_index].get()) {
      ff::avcodec_send_packet(dec, packet.get());
      drain(dec, raw->streams[packet->stream_index]);
    }
    ff::av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    if (decoders[i]) {
      ff::avcodec_send_packet(decoders[i].get(), nullptr);
      drain(decoders[i].get(), raw->streams[i]);
    }
  return times;
}

// The input seek lands on the clip's only key frame at 0 s, a second before the cut: what is
// decoded before the cut is dropped from both streams, so they start together at the cut.
TEST_F(TranscodeTest, InputSeekKeepsSoundAndPicturesTogether) {
  const TMarkerTimes source = FindMarkers(TestMediaPath("marker.mp4"));
  ASSERT_NEAR(source.Flash, 3.0, 0.02);
  ASSERT_NEAR(source.Beep, 3.0, 0.03);
  const struct {
    const char* Output;
    TOptions Options;
    double AudioDelay;  // the encoder's priming samples, which the container cannot mark
  } cases[] = {
      {"trim.mp4", {{"vcodec", "libx264"}, {"acodec", "aac"}, {"t", "4"}}, 0},
      {"trim.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"t", "4"}}, 1105.0 / 44100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    const QString output = Out(c.Output);
    Convert(TestMediaPath("marker.mp4"), {{"ss", "1"}}, output, c.Options);
    const TMarkerTimes cut = FindMarkers(output);
    // Within one frame (AVI's muxer moves the pictures by up to one frame to keep the MP3
    // encoder's negative first time stamp, and the decoded sound still holds the priming).
    EXPECT_NEAR(cut.Flash, 2.0, 0.04 + 0.001);
    EXPECT_NEAR(cut.Beep, 2.0, 0.04);
    EXPECT_NEAR(cut.Beep, cut.Flash, 0.04);
    EXPECT_NEAR(cut.VideoEnd, 4.0, 0.04 + 0.001);
    // Both decode as planar float; one audio frame of either codec is under 0.04 s.
    EXPECT_NEAR(cut.AudioEnd - c.AudioDelay, 4.0, 0.04);
  }
}

// A video preset's bit rate belongs to the video encoder: the audio encoder keeps its own.
TEST_F(TranscodeTest, VideoPresetLeavesTheAudioEncoderAlone) {
  for (const char* name : {"preset.mkv", "preset.mp4"}) {
    SCOPED_TRACE(name);
    const QString output = Out(name);
    Convert(TestMediaPath("h264_aac.mp4"), {}, output, {{"vcodec", "libx264"}, {"vpre", "psp"}});
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
    for (unsigned i = 0; i < probe.FormatContext()->nb_streams; ++i) {
      const AVCodecParameters* par = probe.FormatContext()->streams[i]->codecpar;
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        EXPECT_LT(par->bit_rate, 400000);
      }
    }
  }
}

// ---- picture geometry ----

struct TGeometryCase {
  const char* Name;
  TOptions Options;
  int Width;
  int Height;
};

void PrintTo(const TGeometryCase& c, std::ostream* os) {
  *os << c.Name;
}

class GeometryTest : public TranscodeTest, public ::testing::WithParamInterface<TGeometryCase> {};

TEST_P(GeometryTest, GivesThePictureSize) {
  const QString output = Out("geometry.avi");
  TOptions options{{"vcodec", "mpeg4"}, {"an", ""}};
  options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
  Convert(TestMediaPath("h264_aac.mp4"), {}, output, options);
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Width, GetParam().Width);
  EXPECT_EQ(probed.Height, GetParam().Height);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.Pictures, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, GeometryTest,
    ::testing::Values(
        TGeometryCase{"scale", {{"s", "176x144"}}, 176, 144},
        TGeometryCase{
            "crop", {{"croptop", "20"}, {"cropbottom", "20"}, {"cropleft", "40"}}, 280, 200},
        TGeometryCase{"crop_then_scale",
                      {{"cropleft", "40"}, {"cropright", "40"}, {"s", "160x160"}},
                      160,
                      160},
        TGeometryCase{"vf_pad", {{"vf", "pad=400:300:40:30"}}, 400, 300},
        TGeometryCase{"vf_with_crop_and_scale",
                      {{"croptop", "40"}, {"s", "160x100"}, {"vf", "pad=160:120:0:10"}},
                      160,
                      120}),
    [](const ::testing::TestParamInfo<TGeometryCase>& info) { return info.param.Name; });

// ---- pictures stored turned (phone videos) ----

// The mean absolute difference of two luma planes of the same size.
double LumaDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty())
    return 255;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    sum += std::abs(int{a[i]} - int{b[i]});
  return sum / a.size();
}

struct TTurnedCase {
  const char* Name;
  const char* Clip;
  TOptions Options;
  int Width;
  int Height;
};

void PrintTo(const TTurnedCase& c, std::ostream* os) {
  *os << c.Name;
}

class TurnedClipTest : public TranscodeTest, public ::testing::WithParamInterface<TTurnedCase> {};

// A clip stored turned converts into the same pictures as the clip stored upright, with the same
// crop bands, scaling and filters, and the output says nothing of a turn.
TEST_P(TurnedClipTest, ConvertsIntoTheUprightPictures) {
  TOptions options{{"vcodec", "mpeg4"}, {"qscale", "2"}, {"an", ""}};
  options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
  const QString turned = Out("turned.avi"), upright = Out("upright.avi");
  Convert(TestMediaPath(GetParam().Clip), {}, turned, options);
  Convert(TestMediaPath("upright.mp4"), {}, upright, options);
  const TProbed probed = Probe(turned);
  EXPECT_EQ(probed.Width, GetParam().Width);
  EXPECT_EQ(probed.Height, GetParam().Height);
  const TDecoded got = DecodeAll(turned, true), want = DecodeAll(upright, true);
  ASSERT_EQ(got.Pictures, 10);
  ASSERT_EQ(want.Pictures, 10);
  for (int i = 0; i < 10; ++i)
    EXPECT_LT(LumaDifference(got.Luma[i], want.Luma[i]), 4.0) << "picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TurnedClipTest,
    ::testing::Values(TTurnedCase{"quarter", "rotated_90.mp4", {}, 96, 160},
                      TTurnedCase{"half", "rotated_180.mp4", {}, 96, 160},
                      TTurnedCase{"three_quarters", "rotated_270.mp4", {}, 96, 160},
                      TTurnedCase{"crop_bands_are_upright",
                                  "rotated_90.mp4",
                                  {{"croptop", "32"}, {"cropleft", "16"}, {"s", "40x64"}},
                                  40,
                                  64},
                      TTurnedCase{"filters_see_the_upright_picture",
                                  "rotated_270.mp4",
                                  {{"cropbottom", "16"}, {"vf", "pad=112:160:8:8"}},
                                  112,
                                  160}),
    [](const ::testing::TestParamInfo<TTurnedCase>& info) { return info.param.Name; });

// The display matrix of a written stream, or null.
const int32_t* DisplayMatrixOf(const AVStream* stream) {
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  return size >= 9 * sizeof(int32_t) ? reinterpret_cast<const int32_t*>(data) : nullptr;
}

TEST_F(TranscodeTest, TurnedPicturesLeaveNoTurnBehind) {
  const QString output = Out("upright.mp4");
  Convert(TestMediaPath("rotated_90.mp4"), {}, output, {{"vcodec", "mpeg4"}});
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output));
  EXPECT_EQ(DisplayMatrixOf(probe.FormatContext()->streams[probe.FirstVideoStreamIndex()]),
            nullptr);
}

// "autorotate=0" keeps the picture as it is stored.
TEST_F(TranscodeTest, AutorotateOffKeepsTheStoredPicture) {
  const QString output = Out("stored.avi");
  Convert(TestMediaPath("rotated_90.mp4"), {{"autorotate", "0"}}, output,
          {{"vcodec", "mpeg4"}, {"an", ""}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Width, 160);
  EXPECT_EQ(probed.Height, 96);
  EXPECT_EQ(DecodeAll(output).PictureSizes, (std::set<std::pair<int, int>>{{160, 96}}));
}

// A copied stream goes out as it is stored, so its turn goes with it.
TEST_F(TranscodeTest, CopyKeepsTheTurn) {
  const QString output = Out("copy.mp4");
  Convert(TestMediaPath("rotated_90.mp4"), {}, output, {{"vcodec", "copy"}, {"acodec", "copy"}});
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output));
  TVideoStreamInfo video;
  ASSERT_TRUE(probe.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Rotation, 90);
  EXPECT_EQ(video.Width, 96);
  EXPECT_EQ(video.Height, 160);
  EXPECT_EQ(DecodeAll(output).PictureSizes, (std::set<std::pair<int, int>>{{160, 96}}));
}

// ---- songs with a cover picture ----

struct TCoverCase {
  const char* Output;
  TOptions Options;
  bool KeepsCover;
};

void PrintTo(const TCoverCase& c, std::ostream* os) {
  *os << c.Output;
}

class CoverTest : public TranscodeTest, public ::testing::WithParamInterface<TCoverCase> {};

// The cover is no video: a video format gets the sound alone, an audio format whose container
// keeps covers gets the cover along.
TEST_P(CoverTest, ConvertsTheSoundAndKeepsTheCoverWhereItBelongs) {
  const QString output = Out(GetParam().Output);
  Convert(TestMediaPath("cover.mp3"), {}, output, GetParam().Options);
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
  EXPECT_EQ(probe.AudioStreamCount(), 1);
  EXPECT_EQ(probe.VideoStreamCount(), 0);
  const AVFormatContext* ctx = probe.FormatContext();
  int covers = 0;
  for (unsigned i = 0; i < ctx->nb_streams; ++i)
    if (IsAttachedPicture(ctx->streams[i])) {
      ++covers;
      EXPECT_EQ(ctx->streams[i]->codecpar->width, 64);
      EXPECT_GT(ctx->streams[i]->attached_pic.size, 0);
    }
  EXPECT_EQ(ctx->nb_streams, GetParam().KeepsCover ? 2u : 1u);
  EXPECT_EQ(covers, GetParam().KeepsCover ? 1 : 0);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_NEAR(double(decoded.Samples) / decoded.SampleRate, 2.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, CoverTest,
    ::testing::Values(TCoverCase{"video_format.mp4", {{"vcodec", "libx264"}}, false},
                      TCoverCase{"video_format.avi", {{"vcodec", "mpeg4"}}, false},
                      TCoverCase{"song.mp3", {}, true},
                      TCoverCase{"song.m4a", {{"acodec", "aac"}}, true}),
    [](const ::testing::TestParamInfo<TCoverCase>& info) {
      return QFileInfo(QString::fromUtf8(info.param.Output)).completeBaseName().toStdString() +
             "_" + QFileInfo(QString::fromUtf8(info.param.Output)).suffix().toStdString();
    });

// size_change.ts goes from 320x240 to 352x288 after 1 s. A scaled stream follows: the crop bands
// are moved in proportion and a new scaler keeps the size the output was set up with.
class TranscodeSizeChangeTest : public TranscodeTest,
                                public ::testing::WithParamInterface<TGeometryCase> {};

TEST_P(TranscodeSizeChangeTest, KeepsTheOutputSize) {
  const TDecoded source = DecodeAll(TestMediaPath("size_change.ts"));
  ASSERT_EQ(source.PictureSizes, (std::set<std::pair<int, int>>{{320, 240}, {352, 288}}));
  ASSERT_EQ(source.Pictures, 50);
  std::vector<std::string> changes;
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel, const std::string& msg) {
    if (msg.find("frame size changed") != std::string::npos)
      changes.push_back(msg);
  });
  const QString output = Out("size_change.avi");
  TOptions options{{"vcodec", "mpeg4"}};
  options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
  Convert(TestMediaPath("size_change.ts"), {}, output, options);
  FFLogger().SetOnLog({});
  EXPECT_EQ(changes,
            std::vector<std::string>{"Input Stream #0.0 frame size changed to 352x288, yuv420p"});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Width, GetParam().Width);
  EXPECT_EQ(probed.Height, GetParam().Height);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.PictureSizes, (std::set<std::pair<int, int>>{{probed.Width, probed.Height}}));
  EXPECT_EQ(decoded.Pictures, 50);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TranscodeSizeChangeTest,
    ::testing::Values(TGeometryCase{"scale", {{"s", "176x144"}}, 176, 144},
                      // Bands of 34, 20, 40 and 20 become 40, 24, 44 and 22 (rounded down to even).
                      TGeometryCase{"crop_and_scale",
                                    {{"croptop", "34"},
                                     {"cropbottom", "20"},
                                     {"cropleft", "40"},
                                     {"cropright", "20"},
                                     {"s", "240x160"}},
                                    240,
                                    160},
                      // Cropping alone also goes through the scaler once the size has changed.
                      TGeometryCase{"crop", {{"croptop", "20"}, {"cropbottom", "20"}}, 320, 200}),
    [](const ::testing::TestParamInfo<TGeometryCase>& info) { return info.param.Name; });

// Without scaling or cropping there is no scaler to follow the change, and a filter graph ("vf")
// was configured for the first size and would be fed pictures its filters were not set up for:
// the task fails with the change as its message and the first second it wrote stays readable.
class TranscodeSizeChangeRefusedTest : public TranscodeTest,
                                       public ::testing::WithParamInterface<TGeometryCase> {};

TEST_P(TranscodeSizeChangeRefusedTest, FailsAndKeepsWhatWasWritten) {
  const QString output = Out("refused.avi");
  TOptions options{{"vcodec", "mpeg4"}};
  options.insert(options.end(), GetParam().Options.begin(), GetParam().Options.end());
  auto task = Prepare(TestMediaPath("size_change.ts"), {}, output, options);
  task->Run();
  EXPECT_TRUE(task->Exception());
  EXPECT_EQ(task->ExceptionMsg(), "Input Stream #0.0 frame size changed to 352x288, yuv420p");
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.PictureSizes,
            (std::set<std::pair<int, int>>{{GetParam().Width, GetParam().Height}}));
  EXPECT_GT(decoded.Pictures, 15);
  EXPECT_LE(decoded.Pictures, 25);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, TranscodeSizeChangeRefusedTest,
    ::testing::Values(TGeometryCase{"unscaled", {{"s", "320x240"}}, 320, 240},
                      TGeometryCase{"vf_pad", {{"vf", "pad=400:300:40:30"}}, 400, 300},
                      TGeometryCase{
                          "vf_with_crop_and_scale",
                          {{"croptop", "40"}, {"s", "160x100"}, {"vf", "pad=160:120:0:10"}},
                          160,
                          120}),
    [](const ::testing::TestParamInfo<TGeometryCase>& info) { return info.param.Name; });

// ---- audio ----

TEST_F(TranscodeTest, MonoBecomesStereoAtTheSameLength) {
  const QString output = Out("stereo.wav");
  Convert(TestMediaPath("tone.wav"), {}, output, {{"ac", "2"}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.Channels, 2);
  EXPECT_EQ(probed.SampleRate, 44100);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_EQ(decoded.Samples, 88200);
}

TEST_F(TranscodeTest, ResamplesFrom48000To44100AtTheSameLength) {
  const QString output = Out("resampled.wav");
  Convert(TestMediaPath("mpeg2_mp2.mpg"), {}, output, {{"vn", ""}, {"ar", "44100"}});
  const TDecoded source = DecodeAll(TestMediaPath("mpeg2_mp2.mpg"));
  ASSERT_EQ(source.SampleRate, 48000);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_EQ(decoded.SampleRate, 44100);
  // The same length, give or take the resampler's filter delay.
  EXPECT_NEAR(double(decoded.Samples) / 44100, double(source.Samples) / 48000, 0.002);
}

TEST_F(TranscodeTest, UnsupportedSampleRateUsesTheClosestAndWarns) {
  std::vector<std::string> warnings;
  FFLogger().SetLogLevel(llWarning);
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level == llWarning)
      warnings.push_back(msg);
  });
  const QString output = Out("closest.mp2");
  Convert(TestMediaPath("tone.wav"), {}, output, {{"acodec", "mp2"}, {"ar", "44000"}});
  FFLogger().SetOnLog({});
  EXPECT_EQ(Probe(output).SampleRate, 44100);
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Requested sampling rate unsupported using closest supported (44100)"),
            warnings.end());
}

// An input whose audio starts half a second late is padded with silence under "async".
TEST_F(TranscodeTest, AudioSyncFillsALateStartWithSilence) {
  const QString output = Out("late.wav");
  Convert(TestMediaPath("tone.wav"), {{"itsoffset", "0.5"}}, output, {{"async", "1"}});
  const TDecoded decoded = DecodeAll(output);
  EXPECT_EQ(decoded.Samples, 44100 * 5 / 2);
  // The first half second is silent, the tone follows.
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output));
  QFile file(output);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const int data = bytes.indexOf("data") + 8;
  ASSERT_GT(data, 8);
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData() + data);
  int loudBefore = 0, loudAfter = 0;
  for (int i = 0; i < 22000; ++i)
    loudBefore += std::abs(samples[i]) > 100;
  for (int i = 22100; i < 30000; ++i)
    loudAfter += std::abs(samples[i]) > 100;
  EXPECT_EQ(loudBefore, 0);
  EXPECT_GT(loudAfter, 1000);
}

// Two inputs: the reads alternate by output time, so both streams reach their end.
TEST_F(TranscodeTest, TwoInputsFeedOneOutput) {
  const QString output = Out("two.avi");
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("video_only.mp4"))) << task.ErrMsg();
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("tone.wav"))) << task.ErrMsg();
  task.SetOption("vcodec", "mpeg4");
  task.SetOption("acodec", "libmp3lame");
  task.SetOption("ac", "1");
  task.SetOption("map", "0:0");
  task.SetOption("map", "1:0");
  ASSERT_GT(task.SetOutputFile(output, false), 0) << task.ErrMsg();
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();
  const TDecoded decoded = DecodeAll(output);
  EXPECT_EQ(decoded.Pictures, 50);
  EXPECT_NEAR(double(decoded.Samples) / 44100, 2.0, 0.07);
}

// ---- stopping and failing ----

TEST_F(TranscodeTest, StopHalfWayLeavesAShorterValidFile) {
  const QString output = Out("stopped.mp4");
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, output, With(kX264, {{"acodec", "aac"}}));
  task->SetProgressInterval(0);  // a report after every packet
  task->SetOnProgress([](TCustomFFmpeg& t, const TProgressInfo& info) {
    if (info.FileIndex >= 0 && info.CurrentDuration >= 800000)
      t.RequestBreak();
  });
  bool terminated = false;
  task->SetOnTerminate([&](TCustomFFmpeg&) { terminated = true; });
  task->Run();
  EXPECT_TRUE(terminated);
  EXPECT_FALSE(task->Exception()) << task->ExceptionMsg();
  EXPECT_FALSE(task->Finished());
  const TProbed probed = Probe(output);
  EXPECT_GT(probed.Duration, 0.7);
  EXPECT_LT(probed.Duration, 1.5);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_NEAR(decoded.Pictures, probed.Duration * 25, 2);
}

TEST_F(TranscodeTest, TruncatedInputConvertsWhatItHas) {
  const QString output = Out("truncated.avi");
  Convert(TestMediaPath("truncated.mkv"), {}, output,
          {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}});
  const TProbed probed = Probe(output);
  EXPECT_GT(probed.Duration, 0.3);
  EXPECT_LT(probed.Duration, 1.9);
  EXPECT_FALSE(DecodeAll(output).Errors);
}

TEST_F(TranscodeTest, UnreadableInputsFailWithTheLibraryText) {
  TCustomFFmpeg task;
  EXPECT_FALSE(task.SetInputFile(TestMediaPath("truncated.mp4")));
  EXPECT_EQ(task.ErrMsg(),
            (TestMediaPath("truncated.mp4") + ": Invalid data found when processing input")
                .toStdString());
  EXPECT_FALSE(task.SetInputFile(Out("missing.mp4")));
  EXPECT_EQ(task.ErrMsg(), (Out("missing.mp4") + ": No such file or directory").toStdString());
}

// Damaged files whose streams the analysis could not describe fail their task with a message
// naming the file and the stream; the scaler and resampler never see an unknown format.
TEST_F(TranscodeTest, StreamsOfUnknownFormatFailTheTask) {
  const struct {
    const char* Input;
    const char* Message;
  } cases[] = {
      {"no_sps.mp4", "input stream #0.0 (Video) has an unknown picture format"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    const QString output = Out("damaged.avi");
    auto task = Prepare(TestMediaPath(c.Input), {}, output,
                        {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}});
    task->Run();
    EXPECT_TRUE(task->Exception());
    EXPECT_FALSE(task->Finished());
    EXPECT_NE(task->ExceptionMsg().find(TestMediaPath(c.Input).toStdString() + ": " + c.Message),
              std::string::npos)
        << task->ExceptionMsg();
    EXPECT_FALSE(QFileInfo::exists(output));
  }
}

// Subtitles never fail a conversion: text cues go into the text codec the container holds,
// pictures are kept where the container holds them, and what cannot be carried is left out.
TEST_F(TranscodeTest, SubtitlesGoWhereTheContainerHoldsThem) {
  const struct {
    const char* Output;
    TOptions Options;
    const char* FromSubRip;  // "" when left out
    const char* FromAss;
    const char* FromDvd;
  } outputs[] = {
      {"out.mp4", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "mov_text", "mov_text", "dvd_subtitle"},
      {"out.mkv", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "ass", "ass", "dvd_subtitle"},
      {"out.webm",
       {{"vcodec", "libvpx"}, {"deadline", "realtime"}, {"acodec", "libopus"}},
       "webvtt",
       "webvtt",
       ""},
      {"out.avi", {{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}}, "", "", ""},
      {"out.vob",
       {{"f", "dvd"}, {"vcodec", "mpeg2video"}, {"acodec", "mp2"}},
       "",
       "",
       "dvd_subtitle"},
      {"out.3gp", {{"vcodec", "mpeg4"}, {"acodec", "aac"}}, "mov_text", "mov_text", ""},
  };
  const char* sources[] = {"h264_aac_subs.mkv", "h264_aac_ass.mkv", "h264_aac_dvdsub.mkv"};
  for (const auto& o : outputs) {
    const char* expected[] = {o.FromSubRip, o.FromAss, o.FromDvd};
    for (int s = 0; s < 3; ++s) {
      SCOPED_TRACE(std::string(sources[s]) + " -> " + o.Output);
      const QString output = Out(o.Output);
      QFile::remove(output);
      Convert(TestMediaPath(sources[s]), {}, output, o.Options);
      TAVProbe probe;
      ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
      std::string subtitle;
      const AVFormatContext* context = probe.FormatContext();
      for (unsigned i = 0; i < context->nb_streams; ++i)
        if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
          subtitle = ff::avcodec_get_name(context->streams[i]->codecpar->codec_id);
      EXPECT_EQ(subtitle, expected[s]);
      EXPECT_EQ(probe.VideoStreamCount(), 1);
      EXPECT_EQ(probe.AudioStreamCount(), 1);
    }
  }
}

// An encoder that was opened is told the stream ended before it is freed, whatever ended the run;
// SVT-AV1 otherwise waits for ever in its teardown. Here the sound encoder refuses to open (a rate
// MP2 does not have) after the picture encoder opened.
TEST_F(TranscodeTest, EncodersOpenedBeforeAFailureAreEndedProperly) {
  for (const char* encoder : {"libx264", "libx265", "libsvtav1", "libvpx-vp9", "libaom-av1"}) {
    SCOPED_TRACE(encoder);
#if defined(__SANITIZE_THREAD__)
    // These encoders' own threads hand pictures over inside their uninstrumented libraries, where
    // the sanitizer sees races in unnamed functions; the other builds run them.
    if (std::string_view(encoder) != "libx264") {
      std::printf("[  SKIPPED ] %s: not under ThreadSanitizer\n", encoder);
      continue;
    }
#endif
    if (!ff::avcodec_find_encoder_by_name(encoder)) {
      std::printf("[  SKIPPED ] %s: not in this build of the codec libraries\n", encoder);
      continue;
    }
    const QString output = Out(QString("second_fails_%1.mkv").arg(encoder));
    auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, output,
                        {{"vcodec", encoder}, {"acodec", "mp2"}, {"ab", "1000k"}});
    task->Run();  // returns: before, SVT-AV1 never did
    EXPECT_TRUE(task->Exception());
    EXPECT_NE(task->ExceptionMsg().find("Error while opening encoder for output stream #0.1"),
              std::string::npos)
        << task->ExceptionMsg();
  }
}

// The file that made an AV1 conversion hang: 10-bit HEVC, Opus and SubRip cues into AV1 WebM.
TEST_F(TranscodeTest, PhoneClipWithSubtitlesIntoAv1WebM) {
  if (!ff::avcodec_find_encoder_by_name("libsvtav1"))
    GTEST_SKIP() << "no libsvtav1 in this build of the codec libraries";
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "SVT-AV1's own threads hand pictures over inside the uninstrumented library, "
                  "where the sanitizer sees races in unnamed functions; the other builds run this";
#endif
  const QString output = Out("phone.webm");
  Convert(TestMediaPath("hevc10_opus_srt.mkv"), {}, output,
          {{"vcodec", "libsvtav1"}, {"preset", "12"}, {"acodec", "libopus"}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.VideoCodec, "av1");
  EXPECT_EQ(probed.AudioCodec, "opus");
  EXPECT_NEAR(probed.Duration, 2.0, 0.1);
}

// An output that receives no picture and no sound is a failure naming it, and is deleted: it
// would pass for a finished conversion that no player opens.
TEST_F(TranscodeTest, NothingDecodedFailsAndLeavesNoOutput) {
  const struct {
    const char* Input;
    TOptions In;
    const char* Output;
  } cases[] = {
      {"undecodable.m4a", {}, "nothing.mp4"},
      {"undecodable.m4a", {}, "nothing.mp3"},
      {"h264_aac.mp4", {{"ss", "30"}}, "past_the_end.mp4"},  // a 2-second clip
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Output);
    const QString output = Out(c.Output);
    auto task = Prepare(TestMediaPath(c.Input), c.In, output, {});
    task->Run();
    EXPECT_TRUE(task->Exception());
    EXPECT_FALSE(task->Finished());
    EXPECT_EQ(task->ExceptionMsg(), (output + ": nothing could be decoded (a damaged source, or a "
                                              "start past its end), so the output is empty and "
                                              "was deleted")
                                        .toStdString());
    EXPECT_FALSE(QFileInfo::exists(output));
  }
  // A stop before the first packet is a stop, not a failure.
  const QString output = Out("stopped.mp4");
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, output, {});
  task->RequestBreak();
  task->Run();
  EXPECT_FALSE(task->Exception()) << task->ExceptionMsg();
}

TEST_F(TranscodeTest, ConvertsBetweenUnicodeNames) {
  const QString output = Out(QString::fromUtf8("вывод.avi"));
  Convert(TestMediaPath(QString::fromUtf8("видео.mp4")), {}, output, {{"vcodec", "mpeg4"}});
  EXPECT_EQ(Probe(output).VideoCodec, "mpeg4");
}

TEST_F(TranscodeTest, RefusesToWriteOverItsInput) {
  // A copy of a clip, so that a fault here cannot destroy the shared test media.
  const QString input = Out("source.wav");
  ASSERT_TRUE(QFile::copy(TestMediaPath("tone.wav"), input));
  const qint64 size = QFileInfo(input).size();
  TCustomFFmpeg task;
  ASSERT_TRUE(task.SetInputFile(input)) << task.ErrMsg();
  EXPECT_EQ(task.SetOutputFile(input, false), -1);
  EXPECT_EQ(task.ErrMsg(),
            ("Output file '" + input + "' is the same as an input file").toStdString());
  EXPECT_EQ(QFileInfo(input).size(), size);

  // The same file under other names: the file itself decides, not its path.
  ASSERT_TRUE(QDir().mkpath(Out("sub")));
  ASSERT_EQ(::link(QFile::encodeName(input).constData(),
                   QFile::encodeName(Out("hard_link.wav")).constData()),
            0);
  ASSERT_TRUE(QFile::link(input, Out("sub/symlink.wav")));
  ASSERT_TRUE(QFile::link(Out(""), Out("folder_link")));
  const QString aliases[] = {Out("hard_link.wav"), Out("sub/symlink.wav"),
                             Out("folder_link/source.wav"), Out("sub/../source.wav"),
                             Out("folder_link/hard_link.wav")};
  for (const QString& alias : aliases) {
    TCustomFFmpeg other;
    ASSERT_TRUE(other.SetInputFile(input)) << other.ErrMsg();
    EXPECT_EQ(other.SetOutputFile(alias, false), -1) << alias.toStdString();
    EXPECT_EQ(other.ErrMsg(),
              ("Output file '" + alias + "' is the same as an input file").toStdString());
    // The input given by an alias and the output by the name itself are refused as well.
    TCustomFFmpeg reversed;
    ASSERT_TRUE(reversed.SetInputFile(alias)) << reversed.ErrMsg();
    EXPECT_EQ(reversed.SetOutputFile(input, false), -1) << alias.toStdString();
  }
  EXPECT_EQ(QFileInfo(input).size(), size);
}

// ---- option texts of stream set-up ----

struct TOutputErrorCase {
  const char* Name;
  TOptions Options;
  const char* Message;
};

void PrintTo(const TOutputErrorCase& c, std::ostream* os) {
  *os << c.Name;
}

class OutputErrorTest : public TranscodeTest,
                        public ::testing::WithParamInterface<TOutputErrorCase> {};

TEST_P(OutputErrorTest, SetOutputFileFailsWithTheText) {
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_aac.mp4"))) << task.ErrMsg();
  for (const auto& [name, value] : GetParam().Options)
    task.SetOption(name, value);
  EXPECT_EQ(task.SetOutputFile(Out("error.avi"), false), -1);
  EXPECT_EQ(task.ErrMsg(), GetParam().Message);
  EXPECT_FALSE(QFileInfo::exists(Out("error.avi")));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, OutputErrorTest,
    ::testing::Values(
        TOutputErrorCase{"unknown_encoder",
                         {{"vcodec", "nosuchcodec"}},
                         "new_video_stream fail: Unknown encoder 'nosuchcodec'"},
        TOutputErrorCase{
            "wrong_type", {{"vcodec", "mp2"}}, "new_video_stream fail: Invalid encoder type 'mp2'"},
        TOutputErrorCase{"unknown_muxer",
                         {{"f", "nosuchformat"}},
                         "Requested output format 'nosuchformat' is not a suitable output format"}),
    [](const ::testing::TestParamInfo<TOutputErrorCase>& info) { return info.param.Name; });

TEST_F(TranscodeTest, NoMuxerForTheExtensionFails) {
  TCustomFFmpeg task;
  EXPECT_EQ(task.SetOutputFile(Out("out.nosuchext"), false), -1);
  EXPECT_EQ(task.ErrMsg(), "Unable to find a suitable output format for '" +
                               Out("out.nosuchext").toStdString() + "'");
}

// An audio codec named for an output whose input has no audio gives no audio stream.
TEST_F(TranscodeTest, KindsNoInputOffersAreDropped) {
  const QString output = Out("video_only.avi");
  Convert(TestMediaPath("video_only.mp4"), {}, output, {{"vcodec", "mpeg4"}, {"acodec", "mp2"}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.VideoCodec, "mpeg4");
  EXPECT_EQ(probed.AudioCodec, "");
}

TEST_F(TranscodeTest, StreamMapCountMustMatch) {
  auto task = Prepare(TestMediaPath("h264_aac.mp4"), {}, Out("map.avi"), {{"map", "0:0"}});
  task->Run();
  EXPECT_TRUE(task->Exception());
  EXPECT_EQ(task->ExceptionMsg(), "Number of stream maps must match number of output streams");
}

TEST_F(TranscodeTest, StreamMapsChooseTheStreams) {
  const QString output = Out("mapped.mkv");
  // Video from the audio-and-video clip, audio taken explicitly by map.
  Convert(TestMediaPath("h264_aac.mp4"), {}, output,
          {{"vcodec", "copy"}, {"acodec", "copy"}, {"map", "0:0"}, {"map", "0:1"}});
  const TProbed probed = Probe(output);
  EXPECT_EQ(probed.VideoCodec, "h264");
  EXPECT_EQ(probed.AudioCodec, "aac");
}

// ---- codec threads ----

// Frame-threaded decoders hand pictures back several packets late and slice-threaded encoders
// split pictures: neither may lose, reorder or change a picture. A lossless output shows the
// decoded pictures themselves.
TEST_F(TranscodeTest, CodecThreadsKeepEveryPictureUnchanged) {
  const auto convert = [this](const char* name, const TOptions& threads) {
    const QString output = Out(name);
    TOptions options = {{"vcodec", "ffv1"}, {"acodec", "pcm_s16le"}};
    options.insert(options.end(), threads.begin(), threads.end());
    Convert(TestMediaPath("h264_aac.mp4"), threads, output, options);
    return DecodeAll(output, true);
  };
  const TDecoded single = convert("one.mkv", {{"threads", "1"}});
  ASSERT_GT(single.Pictures, 10);
  for (const auto& [name, threads] :
       std::vector<std::pair<const char*, TOptions>>{{"automatic.mkv", {}},
                                                     {"zero.mkv", {{"threads", "0"}}},
                                                     {"four.mkv", {{"threads", "4"}}}}) {
    const TDecoded decoded = convert(name, threads);
    EXPECT_FALSE(decoded.Errors) << name;
    EXPECT_EQ(decoded.Pictures, single.Pictures) << name;
    EXPECT_EQ(decoded.Samples, single.Samples) << name;
    EXPECT_TRUE(decoded.Luma == single.Luma) << name;
  }
}

// ---- limits and statistics ----

TEST_F(TranscodeTest, FrameLimitStopsTheVideo) {
  const QString output = Out("ten.avi");
  Convert(TestMediaPath("h264_aac.mp4"), {}, output,
          {{"vcodec", "mpeg4"}, {"an", ""}, {"vframes", "10"}});
  EXPECT_EQ(DecodeAll(output).Pictures, 10);
}

TEST_F(TranscodeTest, FrameLimitStopsTheAudio) {
  const QString output = Out("ten.mp2");
  Convert(TestMediaPath("tone.wav"), {}, output, {{"acodec", "mp2"}, {"aframes", "10"}});
  EXPECT_EQ(DecodeAll(output).Samples, 10 * 1152);
}

TEST_F(TranscodeTest, FileSizeLimitEndsTheOutputEarly) {
  const QString output = Out("limited.avi");
  Convert(TestMediaPath("h264_aac.mp4"), {}, output,
          {{"vcodec", "mpeg4"}, {"an", ""}, {"qscale", "2"}, {"fs", "30000"}});
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_GT(decoded.Pictures, 0);
  EXPECT_LT(decoded.Pictures, 50);
}

TEST_F(TranscodeTest, PsnrHistogramAndVideoStatistics) {
  const QString output = Out("stats.avi");
  const std::string vstats = Out("vstats.log").toStdString();
  auto task = Prepare(
      TestMediaPath("h264_aac.mp4"), {}, output,
      {{"vcodec", "mpeg4"}, {"an", ""}, {"psnr", ""}, {"qphist", ""}, {"vstats_file", vstats}});
  std::string lastLine;
  task->SetOnProgress([&](TCustomFFmpeg& t, const TProgressInfo& info) {
    if (info.FileIndex == -1)
      lastLine = t.LastReportLine();
  });
  task->Run();
  ASSERT_FALSE(task->Exception()) << task->ExceptionMsg();
  // frame, fps, q, "L", 32 histogram digits, then the four PSNR values.
  EXPECT_TRUE(QString::fromStdString(lastLine).contains(
      QRegularExpression("^frame=   50 fps=\\s*\\d+ q=\\d+\\.\\d L[0-9A-F]{32}PSNR=Y:\\d+\\.\\d\\d "
                         "U:\\d+\\.\\d\\d V:\\d+\\.\\d\\d \\*:\\d+\\.\\d\\d size=")))
      << lastLine;
  QFile file(QString::fromStdString(vstats));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 50);
  EXPECT_TRUE(lines[0].contains(QRegularExpression(
      "^frame=\\s+\\d+ q= \\d+\\.\\d PSNR=\\s+\\d+\\.\\d\\d f_size=\\s+\\d+ s_size=\\s+\\d+kB "
      "time= \\d+\\.\\d{3} br=\\s+\\d+\\.\\dkbits/s avg_br=\\s+\\d+\\.\\dkbits/s type= I$")))
      << lines[0].toStdString();
}

// ---- subtitles and two-pass ----

TEST_F(TranscodeTest, SubtitlesAreDecodedAndEncodedAgain) {
  const QString output = Out("subs.mkv");
  Convert(TestMediaPath("h264_aac_subs.mkv"), {}, output, With(kX264, {{"acodec", "aac"}}));
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
  ASSERT_EQ(probe.SubtitleStreamCount(), 1);
  const AVStream* subtitle = probe.FormatContext()->streams[probe.FirstSubtitleStreamIndex()];
  EXPECT_EQ(std::string(ff::avcodec_get_name(subtitle->codecpar->codec_id)), "ass");
  // The audio keeps the language tag of its source stream.
  const AVStream* audio = probe.FormatContext()->streams[probe.FirstAudioStreamIndex()];
  const AVDictionaryEntry* language = ff::av_dict_get(audio->metadata, "language", nullptr, 0);
  ASSERT_NE(language, nullptr);
  EXPECT_STREQ(language->value, "eng");
}

TEST_F(TranscodeTest, TwoPassesShareTheirLogFile) {
  const std::string log = Out("stats").toStdString();
  const TOptions video{{"vcodec", "mpeg4"}, {"b", "200k"}, {"an", ""}, {"passlogfile", log}};
  Convert(TestMediaPath("h264_aac.mp4"), {}, Out("pass1.avi"), With(video, {{"pass", "1"}}));
  ASSERT_GT(QFileInfo(QString::fromStdString(log + "-0.log")).size(), 0);
  Convert(TestMediaPath("h264_aac.mp4"), {}, Out("pass2.avi"), With(video, {{"pass", "2"}}));
  const TDecoded decoded = DecodeAll(Out("pass2.avi"));
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.Pictures, 50);
}

TEST_F(TranscodeTest, SecondPassWithoutLogFails) {
  auto task =
      Prepare(TestMediaPath("h264_aac.mp4"), {}, Out("nolog.avi"),
              {{"vcodec", "mpeg4"}, {"pass", "2"}, {"passlogfile", Out("none").toStdString()}});
  task->Run();
  EXPECT_EQ(task->ExceptionMsg(), "Cannot read file: Error reading log file \"" +
                                      Out("none").toStdString() + "-0.log\" for pass-2 encoding");
}

// ---- the frame-rate rule and the report, as plain arithmetic ----

struct TSyncCase {
  double PictureFrames;
  int64_t SyncOpts;
  int VideoSync;
  bool VariableFps;
  int Copies;
  int64_t NewSyncOpts;
};

TEST(VideoSyncTest, DuplicatesDropsAndJumps) {
  const TSyncCase cases[] = {
      // passthrough follows the picture's time
      {7.4, 3, 0, false, 1, 7},
      // constant rate: on time, a gap of 3 frames (2 duplicates), too early (dropped)
      {5.0, 5, 1, false, 1, 5},
      {8.0, 5, 1, false, 3, 5},
      {3.8, 5, 1, false, 0, 5},
      {4.0, 5, 1, false, 1, 5},
      // automatic on a constant-rate muxer behaves as constant rate
      {9.0, 5, -1, false, 4, 5},
      // variable rate: early pictures dropped, gaps jumped over
      {4.3, 5, 2, false, 0, 5},
      {4.5, 5, 2, false, 1, 5},
      {9.0, 5, 2, false, 1, 9},
      {9.0, 5, -1, true, 1, 9},
  };
  for (const TSyncCase& c : cases) {
    const TVideoSyncDecision d =
        DecideVideoSync(c.PictureFrames, c.SyncOpts, c.VideoSync, c.VariableFps);
    EXPECT_EQ(d.Copies, c.Copies) << c.PictureFrames << " " << c.VideoSync;
    EXPECT_EQ(d.SyncOpts, c.NewSyncOpts) << c.PictureFrames << " " << c.VideoSync;
  }
}

TEST(ProgressReportTest, LineAndValues) {
  TReportInput input;
  input.Streams = {{true, false, 50, 2.0f * 118, 2.0}, {false, false, 0, 0, 2.02}};
  input.TotalSize = 131072;
  input.Elapsed = 2.0;
  input.FramesDup = 2;
  TProgressReport report = MakeProgressReport(input);
  EXPECT_EQ(
      report.Line,
      "frame=   50 fps= 25 q=2.0 size=     128kB time=2.00 bitrate= 524.3kbits/s dup=2 drop=0");
  EXPECT_EQ(report.Info.FrameNumber, 50);
  EXPECT_EQ(report.Info.FPS, 25);
  EXPECT_FLOAT_EQ(report.Info.Quality, 2.0f);
  EXPECT_EQ(report.Info.CurrentDuration, 2000000);
  EXPECT_EQ(report.SummaryLine, "");

  input.Last = true;
  input.Streams[0].Copied = true;
  input.FramesDup = 0;
  input.VideoSize = 100 * 1024;
  input.AudioSize = 20 * 1024;
  report = MakeProgressReport(input);
  EXPECT_EQ(report.Line,
            "frame=   50 fps= 25 q=-1.0 Lsize=     128kB time=2.00 bitrate= 524.3kbits/s");
  EXPECT_EQ(report.SummaryLine,
            "video:100kB audio:20kB global headers:0kB muxing overhead 6.666667%\r\n");
}

TEST(ProgressReportTest, AudioOnlyHasNoPictureValues) {
  TReportInput input;
  input.Streams = {{false, false, 0, 0, 0.005}};
  const TProgressReport report = MakeProgressReport(input);
  EXPECT_EQ(report.Info.FrameNumber, -1);
  EXPECT_EQ(report.Info.FPS, -1);
  EXPECT_FLOAT_EQ(report.Info.Quality, -1.0f);
  EXPECT_EQ(report.Info.CurrentDuration, 10000);  // the time is at least 0.01 s
}

// ---- joining inputs ----

// Two clips joined into one output: the second continues where the first stopped, the expected
// total is the sum of both, and the progress reports say which part is being read.
TEST_F(TranscodeTest, JoinWritesTheInputsOneAfterAnother) {
  const QString output = Out("joined.avi");
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_aac.mp4"))) << task.ErrMsg();
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("видео.mp4"))) << task.ErrMsg();
  const int64_t sum = task.InputContext(0)->duration + task.InputContext(1)->duration;
  task.SetOption("vcodec", "mpeg4");
  task.SetOption("acodec", "libmp3lame");
  ASSERT_EQ(task.SetOutputFile(output, true), 1) << task.ErrMsg();
  EXPECT_TRUE(task.JoinMode());
  EXPECT_EQ(task.TotalDuration(), sum);
  std::vector<TProgressInfo> reports;
  task.SetProgressInterval(1);
  task.SetOnProgress([&](TCustomFFmpeg&, const TProgressInfo& info) { reports.push_back(info); });
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();
  EXPECT_TRUE(task.Finished());

  EXPECT_NEAR(Probe(output).Duration, 4.0, 0.15);
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(decoded.Pictures, 100);
  EXPECT_NEAR(double(decoded.Samples) / decoded.SampleRate, 4.0, 0.15);
  ASSERT_FALSE(reports.empty());
  std::set<int> parts;
  for (const TProgressInfo& info : reports) {
    EXPECT_EQ(info.TotalDuration, sum);
    parts.insert(info.FileIndex);
  }
  EXPECT_EQ(parts, (std::set<int>{-1, 0, 1}));
  EXPECT_EQ(reports.back().FileIndex, -1);
  EXPECT_NEAR(reports.back().CurrentDuration / 1e6, 4.0, 0.15);
}

// A part of another size and frame rate is brought to the output's size (without "s" the size
// would be the last opened input's).
TEST_F(TranscodeTest, JoinScalesAPartOfAnotherSize) {
  const QString output = Out("joined_sizes.mp4");
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("video_only.mp4"))) << task.ErrMsg();
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_640x360.mp4"))) << task.ErrMsg();
  task.SetOption("vcodec", "mpeg4");
  task.SetOption("s", "320x240");
  ASSERT_EQ(task.SetOutputFile(output, true), 1) << task.ErrMsg();
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();
  const TDecoded decoded = DecodeAll(output);
  EXPECT_EQ(decoded.PictureSizes, (std::set<std::pair<int, int>>{{320, 240}}));
  EXPECT_NEAR(Probe(output).Duration, 4.0, 0.15);
}

// Parts of another sample format and channel count are resampled for the one encoder: mono
// 16-bit samples, then stereo float ones, make 4 s of mono sound.
TEST_F(TranscodeTest, JoinResamplesAPartOfAnotherAudioFormat) {
  const QString output = Out("joined_tones.wav");
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("tone.wav"))) << task.ErrMsg();
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("tone.mp3"))) << task.ErrMsg();
  task.SetOption("ac", "1");
  ASSERT_EQ(task.SetOutputFile(output, true), 1) << task.ErrMsg();
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();
  const TDecoded decoded = DecodeAll(output);
  EXPECT_FALSE(decoded.Errors);
  EXPECT_EQ(Probe(output).Channels, 1);
  EXPECT_NEAR(double(decoded.Samples) / 44100, 4.0, 0.1);
  // Every second is still the 440 Hz tone: about 880 sign changes, not noise.
  QFile file(output);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  const int data = bytes.indexOf("data") + 8;
  ASSERT_GE(bytes.size() - data, 4 * 44100 * 2 - 4410);
  const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData() + data);
  for (int second = 0; second < 3; ++second) {
    int changes = 0;
    for (int i = second * 44100 + 1; i < (second + 1) * 44100; ++i)
      changes += (samples[i - 1] < 0) != (samples[i] < 0);
    EXPECT_NEAR(changes, 880, 40) << "second " << second;
  }
}

// A part without a stream the output needs fails at the start with the matching text.
TEST_F(TranscodeTest, JoinNeedsEveryPartToHaveTheStreams) {
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_aac.mp4")));
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("video_only.mp4")));
  task.SetOption("vcodec", "mpeg4");
  task.SetOption("acodec", "libmp3lame");
  ASSERT_EQ(task.SetOutputFile(Out("joined.avi"), true), 1) << task.ErrMsg();
  task.Run();
  EXPECT_TRUE(task.Exception());
  EXPECT_EQ(task.ExceptionMsg(), "Could not find input stream matching output stream #1.1 (Audio)");
  EXPECT_FALSE(QFileInfo::exists(Out("joined.avi")));
}

// ---- deinterlacing ----

// A 64x48 clip of 10 pictures whose lines alternate between white and black (each field one
// flat colour), as a hand-written YUV4MPEG stream flagged top field first.
QString WriteInterlacedClip(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("YUV4MPEG2 W64 H48 F25:1 It A1:1 C420jpeg\n");
  for (int picture = 0; picture < 10; ++picture) {
    file.write("FRAME\n");
    for (int y = 0; y < 48; ++y)
      file.write(QByteArray(64, char(y % 2 ? 16 : 235)));
    file.write(QByteArray(2 * 32 * 24, char(128)));
  }
  return path;
}

// Deinterlaced, every picture still comes out (the filter's look-ahead is flushed at the end)
// and the line-alternating pattern is gone; without it the pattern goes through untouched.
TEST_F(TranscodeTest, DeinterlaceRemovesTheCombingAndKeepsEveryPicture) {
  const QString input = WriteInterlacedClip(Out("interlaced.y4m"));
  for (const bool deinterlace : {false, true}) {
    SCOPED_TRACE(deinterlace ? "deinterlaced" : "as decoded");
    const QString output = Out(deinterlace ? "deinterlaced.avi" : "plain.avi");
    TOptions options{{"vcodec", "rawvideo"}, {"pix_fmt", "yuv420p"}};
    if (deinterlace)
      options.push_back({"deinterlace", "1"});
    Convert(input, {}, output, options);
    const std::vector<std::vector<uint8_t>> pictures = DecodeAll(output, true).Luma;
    ASSERT_EQ(pictures.size(), 10u);
    for (const std::vector<uint8_t>& luma : pictures) {
      ASSERT_EQ(luma.size(), 64u * 48u);
      int combed = 0;  // neighbouring lines far apart, in the middle of the picture
      for (int y = 8; y < 40; ++y)
        combed += std::abs(int(luma[y * 64 + 32]) - int(luma[(y + 1) * 64 + 32])) > 100;
      EXPECT_EQ(combed, deinterlace ? 0 : 32);
    }
  }
}

// ---- reading at the input's pace, looping, chapters, RTP ----

// "re" reads the input at its own pace: a 2-second clip takes about 2 seconds (only the lower
// bound is asserted).
TEST_F(TranscodeTest, RateEmulationReadsAtTheInputsPace) {
  for (const char* video : {"mpeg4", "copy"}) {
    SCOPED_TRACE(video);
    auto task = Prepare(TestMediaPath("h264_aac.mp4"), {{"re", "1"}}, Out("paced.mkv"),
                        {{"vcodec", video}, {"acodec", "libmp3lame"}});
    const auto start = std::chrono::steady_clock::now();
    task->Run();
    EXPECT_FALSE(task->Exception()) << task->ExceptionMsg();
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  }
}

// "loop_input" makes a single picture repeat until the duration ends; without it the output has
// one picture.
TEST_F(TranscodeTest, LoopInputRepeatsAPicture) {
  QImage still(64, 48, QImage::Format_RGB888);
  still.fill(Qt::darkCyan);
  const QString input = Out("still.png");
  ASSERT_TRUE(still.save(input));
  for (const auto& [loop, pictures] : {std::pair{"0", 1}, std::pair{"1", 25}}) {
    SCOPED_TRACE(loop);
    const QString output = Out(QString("still_%1.avi").arg(loop));
    Convert(input, {{"loop_input", loop}}, output, {{"vcodec", "mpeg4"}, {"t", "1"}});
    EXPECT_EQ(DecodeAll(output).Pictures, pictures);
  }
}

// "loop_output": -1 (the default) writes a GIF that plays once, 0 one that loops for ever (the
// Netscape loop extension).
TEST_F(TranscodeTest, LoopOutputDecidesWhetherAGifLoops) {
  for (const auto& [loop, loops] : {std::pair{"", false}, std::pair{"0", true}}) {
    SCOPED_TRACE(loop);
    const QString output = Out(QString("anim%1.gif").arg(loop));
    TOptions options{{"s", "64x48"}, {"vframes", "5"}};
    if (*loop)
      options.push_back({"loop_output", loop});
    Convert(TestMediaPath("video_only.mp4"), {}, output, options);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().contains("NETSCAPE2.0"), loops);
  }
}

// Chapters of an input (here a metadata file read as a second input) are copied into the output,
// moved by the output's start time and clipped to its duration; a chapter after the end is left
// out.
TEST_F(TranscodeTest, ChaptersAreCopiedAndClipped) {
  const QString chapters = Out("chapters.txt");
  {
    QFile file(chapters);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(";FFMETADATA1\n");
    const char* titles[] = {"One", "Two", "Three"};
    const int bounds[] = {0, 800, 1600, 2000};
    for (int i = 0; i < 3; ++i)
      file.write(QString("[CHAPTER]\nTIMEBASE=1/1000\nSTART=%1\nEND=%2\ntitle=%3\n")
                     .arg(bounds[i])
                     .arg(bounds[i + 1])
                     .arg(titles[i])
                     .toUtf8());
  }
  const QString output = Out("chapters.mkv");
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  ASSERT_TRUE(task.SetInputFile(TestMediaPath("h264_aac.mp4"))) << task.ErrMsg();
  task.SetOption("f", "ffmetadata");
  ASSERT_TRUE(task.SetInputFile(chapters)) << task.ErrMsg();
  for (const auto& [name, value] :
       TOptions{{"vcodec", "mpeg4"}, {"acodec", "libmp3lame"}, {"ss", "0.5"}, {"t", "1"}})
    task.SetOption(name, value);
  ASSERT_GT(task.SetOutputFile(output, false), 0) << task.ErrMsg();
  task.Run();
  ASSERT_FALSE(task.Exception()) << task.ExceptionMsg();

  AVFormatContext* raw = nullptr;
  UnicodeIOPtr io;
  ASSERT_GE(OpenInputWithUnicode(ToLibFileName(output), nullptr, nullptr, &raw, io), 0);
  AVInputContextPtr ctx(raw);
  struct TChapter {
    int64_t Start, End;  // ms
    std::string Title;
    bool operator==(const TChapter&) const = default;
  };
  std::vector<TChapter> found;
  for (unsigned i = 0; i < raw->nb_chapters; ++i) {
    const AVChapter* c = raw->chapters[i];
    const AVDictionaryEntry* title = ff::av_dict_get(c->metadata, "title", nullptr, 0);
    found.push_back({ff::av_rescale_q(c->start, c->time_base, {1, 1000}),
                     ff::av_rescale_q(c->end, c->time_base, {1, 1000}), title ? title->value : ""});
  }
  EXPECT_EQ(found, (std::vector<TChapter>{{0, 300, "One"}, {300, 1000, "Two"}}));
}

// Outputs that all stream RTP have their session description logged.
TEST_F(TranscodeTest, RtpOutputLogsItsSessionDescription) {
  // A socket of our own on the loopback receives the packets, so the port is free and nothing
  // is refused.
  const int receiver = socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(receiver, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const QString url = QString("rtp://127.0.0.1:%1").arg(ntohs(address.sin_port));

  std::vector<std::string> lines;
  FFLogger().SetLogLevel(llInfo);
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level == llInfo)
      lines.push_back(msg);
  });
  Convert(TestMediaPath("video_only.mp4"), {}, url,
          {{"f", "rtp"}, {"vcodec", "mpeg4"}, {"vframes", "3"}});
  FFLogger().SetOnLog({});
  close(receiver);
  std::string all;
  for (const std::string& line : lines)
    all += line + "\n";
  EXPECT_NE(all.find("SDP:"), std::string::npos) << all;
  EXPECT_NE(all.find("m=video " + std::to_string(ntohs(address.sin_port))), std::string::npos)
      << all;
}

// A stream whose pictures leave a gap (pictures 10 to 29 dropped, the others kept at their
// times) averages 30 pictures in 2 s against its base rate of 25: opening it says so.
TEST_F(TranscodeTest, OpeningAStreamWithAGapTellsTheFrameRateDifference) {
  const QString gap = Out("gap.mp4");
  Convert(TestMediaPath("video_only.mp4"), {}, gap,
          {{"vcodec", "mpeg4"}, {"vsync", "0"}, {"vf", "select='not(between(n,10,29))'"}});
  std::vector<std::string> lines;
  FFLogger().SetLogLevel(llInfo);
  FFLogger().SetOnLog([&](const void*, uint32_t, TLogLevel level, const std::string& msg) {
    if (level == llInfo && msg.find("Seems stream") != std::string::npos)
      lines.push_back(msg);
  });
  TCustomFFmpeg task;
  task.State().Verbose = -1;
  EXPECT_TRUE(task.SetInputFile(gap)) << task.ErrMsg();
  EXPECT_TRUE(task.SetInputFile(TestMediaPath("video_only.mp4")));  // no gap, nothing told
  FFLogger().SetOnLog({});
  EXPECT_EQ(lines, std::vector<std::string>{"Seems stream 0 codec frame rate differs from "
                                            "container frame rate: 15.00 (15/1) -> 25.00 (25/1)"});
}

}  // namespace
