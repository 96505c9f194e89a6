/*
 * Tests a media probe that opens a file (or takes over an already opened demuxer context) and
 * reports its container, programs and streams as counters, per-stream records and a CR LF
 * separated info text. Each expectation is compared with FFmpeg's own answer for the same file,
 * opened independently through OpenReference, or with the known facts in kClips. Remux writes
 * small scratch files with chosen container and stream tags for the cases no stock clip covers.
 * The fixture collects only the probe's own log reports, so tests can check that each failing
 * query logs exactly one message and at which level. Libraries must be loaded before the probe is
 * used; the final test checks the exception thrown when one is missing.
 */
#include "media/engine/AVProbe.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "media/engine/FFmpegLogger.h"
#include "media/engine/ProbeText.h"
#include "tests/support/TestMedia.h"

namespace {

using TTags = std::vector<std::pair<const char*, const char*>>;

// Splits on CR LF only and always keeps the piece after the last separator, so "a\r\nb" gives
// {"a", "b"}, text ending in CR LF gives a trailing empty line, and empty text gives one empty
// line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// When `text` is shorter than `prefix`, compare() looks at all of `text` and the result is false
// unless both are equal; an empty prefix always matches.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// What the demuxer itself reports for a file, opened and analysed without the probe. `io` holds
// the unicode layer of a Cyrillic name and must outlive the context.
AVInputContextPtr OpenReference(const QString& path, UnicodeIOPtr& io) {
  // Failures are EXPECTs, not ASSERTs, so the caller still gets a possibly null context back and
  // must check it itself.
  AVFormatContext* raw = nullptr;
  EXPECT_EQ(OpenInputWithUnicode(ToLibFileName(path), nullptr, nullptr, &raw, io), 0);
  AVInputContextPtr ctx(raw);
  if (ctx) {
    // Stream info fills in codec parameters, frame rates and durations that the header alone may
    // leave unset, which is what the probe is compared with.
    EXPECT_GE(ff::avformat_find_stream_info(ctx.get(), nullptr), 0);
  }
  return ctx;
}

// Copies the first stream of `type` in `source` into a new `format` file without re-encoding,
// with the given container and stream tags and the container's pixel shape `sar` (0/1 = none):
// a small file whose tags the test chooses.
void Remux(const QString& source, AVMediaType type, const QString& target, const char* format,
           const TTags& fileTags, const TTags& streamTags, AVRational sar = {0, 1}) {
  UnicodeIOPtr io;
  AVInputContextPtr in = OpenReference(source, io);
  ASSERT_TRUE(in);
  // Only the first stream of the wanted kind is copied; `chosen` stops the loop as soon as one is
  // found.
  int chosen = -1;
  for (unsigned i = 0; i < in->nb_streams && chosen < 0; ++i)
    if (in->streams[i]->codecpar->codec_type == type)
      chosen = static_cast<int>(i);
  ASSERT_GE(chosen, 0);
  const AVStream* inStream = in->streams[chosen];

  AVFormatContext* raw = nullptr;
  const std::string targetName = target.toStdString();
  ASSERT_GE(ff::avformat_alloc_output_context2(&raw, nullptr, format, targetName.c_str()), 0);
  AVOutputContextPtr out(raw);
  AVStream* outStream = ff::avformat_new_stream(out.get(), nullptr);
  ASSERT_NE(outStream, nullptr);
  // The parameters take a round trip through a codec context so the output stream gets a full,
  // independent copy of the input's codec parameters.
  AVCodecContextPtr copy(ff::avcodec_alloc_context3(nullptr));
  ASSERT_GE(ff::avcodec_parameters_to_context(copy.get(), inStream->codecpar), 0);
  ASSERT_GE(ff::avcodec_parameters_from_context(outStream->codecpar, copy.get()), 0);
  // A zero tag lets the target muxer choose its own codec tag, since the source container's tag
  // may not be valid in the new format.
  outStream->codecpar->codec_tag = 0;
  outStream->time_base = inStream->time_base;
  if (sar.num != 0) {
    // The muxer refuses two different shapes; the coded one stays in the coded stream anyway.
    outStream->sample_aspect_ratio = sar;
    outStream->codecpar->sample_aspect_ratio = AVRational{0, 1};
  }
  for (const auto& [key, value] : fileTags)
    ff::av_dict_set(&out->metadata, key, value, 0);
  for (const auto& [key, value] : streamTags)
    ff::av_dict_set(&outStream->metadata, key, value, 0);

  // The output file is opened only after all tags and stream parameters are set, because writing
  // the header reads them.
  ASSERT_GE(ff::avio_open2(&out->pb, targetName.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr), 0);
  ASSERT_GE(ff::avformat_write_header(out.get(), nullptr), 0);
  AVPacketPtr packet(ff::av_packet_alloc());
  while (ff::av_read_frame(in.get(), packet.get()) >= 0) {
    // Packets of every other stream are dropped and released here; the copied stream is the only
    // one in the output.
    if (packet->stream_index != chosen) {
      ff::av_packet_unref(packet.get());
      continue;
    }
    // The output holds just one stream, so its index is always 0.
    packet->stream_index = 0;
    // The output time base is read after the header is written, because the muxer may have
    // replaced the one set above.
    ff::av_packet_rescale_ts(packet.get(), inStream->time_base, outStream->time_base);
    ASSERT_GE(ff::av_interleaved_write_frame(out.get(), packet.get()), 0);
  }
  ASSERT_GE(ff::av_write_trailer(out.get()), 0);
}

// One log report sent by the probe, kept in arrival order in `reports_`.
struct TReport {
  TLogLevel Level;
  std::string Msg;
};

class ProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    // Only the probe's own reports: library lines come from the logger itself.
    FFLogger().SetTriggerEventInMainThread(false);
    // The handler captures `this`, so TearDown must clear it before the fixture goes away.
    FFLogger().SetOnLog(
        [this](const void* sender, uint32_t, TLogLevel level, const std::string& msg) {
          // Messages from any sender other than this fixture's probe are ignored.
          if (sender == &probe_)
            reports_.push_back({level, msg});
        });
  }
  void TearDown() override {
    // Restores the logger for other tests: no handler, and the delivery mode as it was before
    // SetUp.
    FFLogger().SetOnLog(nullptr);
    FFLogger().SetTriggerEventInMainThread(true);
  }

  QString Scratch(const QString& name) const { return dir_.filePath(name); }

  // Checks the state of a probe with nothing open: no context, no ownership, an empty format name
  // and -1 for every counter and index. It also clears `reports_` and expects the info text query
  // to log exactly one warning, so callers must check their own reports before calling it.
  void ExpectClosed() {
    EXPECT_EQ(probe_.FormatContext(), nullptr);
    EXPECT_FALSE(probe_.OwnsContext());
    EXPECT_EQ(probe_.InputFormatName(), "");
    const int64_t counters[] = {probe_.FileSize(),
                                probe_.StreamCount(),
                                probe_.ProgramCount(),
                                probe_.AudioStreamCount(),
                                probe_.VideoStreamCount(),
                                probe_.SubtitleStreamCount(),
                                probe_.FirstAudioStreamIndex(),
                                probe_.FirstVideoStreamIndex(),
                                probe_.FirstSubtitleStreamIndex()};
    for (const int64_t counter : counters)
      EXPECT_EQ(counter, -1);
    reports_.clear();
    EXPECT_EQ(probe_.GetInfoText(), "");
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].Msg, "file not loaded.");
    EXPECT_EQ(reports_[0].Level, llWarning);
  }

  TAVProbe probe_;
  std::vector<TReport> reports_;

 private:
  QTemporaryDir dir_;
};

// Every clip the suite makes: what it is known to hold.
struct TClip {
  const char16_t* Name;
  const char* Format;
  int Video, Audio, Subtitle, Programs;
  const char* VideoCodec;
  int Width, Height;
  AVRational FrameRate;
  const char* AudioCodec;
  int SampleRate, Channels;
};

const TClip kClips[] = {
    {u"h264_aac.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     1,
     1,
     0,
     0,
     "h264(",
     320,
     240,
     {25, 1},
     "aac(",
     44100,
     2},
    {u"видео.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     1,
     1,
     0,
     0,
     "h264(",
     320,
     240,
     {25, 1},
     "aac(",
     44100,
     2},
    {u"mpeg4_mp3.avi", "avi", 1, 1, 0, 0, "mpeg4(", 320, 240, {25, 1}, "mp3", 44100, 2},
    {u"h264_aac_subs.mkv",
     "matroska,webm",
     1,
     1,
     1,
     0,
     "h264(",
     320,
     240,
     {25, 1},
     "aac(",
     44100,
     2},
    {u"mpeg2_mp2.mpg", "mpeg", 1, 1, 0, 0, "mpeg2video(", 720, 576, {25, 1}, "mp2", 48000, 2},
    {u"mpeg2_mp2.ts", "mpegts", 1, 1, 0, 1, "mpeg2video(", 720, 576, {25, 1}, "mp2", 48000, 2},
    {u"h264_640x360.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     1,
     1,
     0,
     0,
     "h264(",
     640,
     360,
     {30000, 1001},
     "aac(",
     44100,
     2},
    {u"tone.mp3", "mp3", 0, 1, 0, 0, nullptr, 0, 0, {0, 0}, "mp3", 44100, 2},
    {u"tone.wav", "wav", 0, 1, 0, 0, nullptr, 0, 0, {0, 0}, "pcm_s16le(", 44100, 1},
    {u"video_only.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     1,
     0,
     0,
     0,
     "h264(",
     320,
     240,
     {25, 1},
     nullptr,
     0,
     0},
};

// The probe uses -1 for an unknown time, where the demuxer uses AV_NOPTS_VALUE; this maps the
// reference value to the probe's convention.
int64_t KnownOrMinusOne(int64_t value) {
  return value == AV_NOPTS_VALUE ? -1 : value;
}

TEST_F(ProbeTest, FactsAgreeWithTheDemuxer) {
  // Each clip is loaded into the same probe without closing it first, so every load must replace
  // the previous file completely.
  for (const TClip& clip : kClips) {
    const QString path = TestMediaPath(QString::fromUtf16(clip.Name));
    SCOPED_TRACE(path.toStdString());
    UnicodeIOPtr io;
    AVInputContextPtr ref = OpenReference(path, io);
    ASSERT_TRUE(ref);
    ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();

    EXPECT_TRUE(probe_.OwnsContext());
    EXPECT_EQ(probe_.GetFileName(), path);
    EXPECT_EQ(probe_.GetFormatName(), clip.Format);
    EXPECT_EQ(probe_.GetFormatName(), ref->iformat->name);
    EXPECT_EQ(probe_.FileSize(), QFileInfo(path).size());
    EXPECT_EQ(probe_.StreamCount(), static_cast<int>(ref->nb_streams));
    EXPECT_EQ(probe_.ProgramCount(), clip.Programs);
    EXPECT_EQ(probe_.ProgramCount(), static_cast<int>(ref->nb_programs));
    EXPECT_EQ(probe_.VideoStreamCount(), clip.Video);
    EXPECT_EQ(probe_.AudioStreamCount(), clip.Audio);
    EXPECT_EQ(probe_.SubtitleStreamCount(), clip.Subtitle);

    TFileStreamInfo file;
    ASSERT_TRUE(probe_.GetFileStreamInfo(file));
    EXPECT_EQ(file.StartTime, KnownOrMinusOne(ref->start_time));
    EXPECT_EQ(file.Duration, KnownOrMinusOne(ref->duration));
    // Durations are in AV_TIME_BASE units (microseconds): every clip is two seconds long, within a
    // tenth of a second.
    EXPECT_NEAR(file.Duration, 2000000, 100000);
    EXPECT_EQ(file.BitRate, ref->bit_rate);
    EXPECT_GT(file.BitRate, 0);

    // One slot per known media kind; -1 means no stream of that kind has been seen yet.
    int firstOf[AVMEDIA_TYPE_NB] = {-1, -1, -1, -1, -1};
    for (unsigned i = 0; i < ref->nb_streams; ++i) {
      const int index = static_cast<int>(i);
      const AVStream* st = ref->streams[i];
      const AVCodecParameters* par = st->codecpar;
      // A stream of unknown kind has a negative type and must not index the array.
      if (par->codec_type >= 0 && firstOf[par->codec_type] < 0)
        firstOf[par->codec_type] = index;
      EXPECT_EQ(probe_.IsAudioStream(index), par->codec_type == AVMEDIA_TYPE_AUDIO);
      EXPECT_EQ(probe_.IsVideoStream(index), par->codec_type == AVMEDIA_TYPE_VIDEO);
      const std::string decoderName = ff::avcodec_find_decoder(par->codec_id)->name;
      // The stream duration is rescaled from the stream's time base to microseconds, e.g. 50 ticks
      // of 1/25 s give 2,000,000; an unknown duration stays -1.
      const int64_t durationUS =
          st->duration == AV_NOPTS_VALUE
              ? -1
              : ff::av_rescale_q(st->duration, st->time_base, AVRational{1, AV_TIME_BASE});
      if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
        TAudioStreamInfo audio;
        ASSERT_TRUE(probe_.GetAudioStreamInfo(index, audio));
        EXPECT_TRUE(StartsWith(audio.CodecName, decoderName)) << audio.CodecName;
        EXPECT_TRUE(StartsWith(audio.CodecName, clip.AudioCodec)) << audio.CodecName;
        EXPECT_EQ(audio.Channels, par->ch_layout.nb_channels);
        EXPECT_EQ(audio.Channels, clip.Channels);
        EXPECT_EQ(audio.SampleRate, clip.SampleRate);
        EXPECT_EQ(audio.SampleFormat, par->format);
        EXPECT_EQ(audio.BitRate, par->bit_rate);
        EXPECT_EQ(audio.StartTime, st->start_time);
        EXPECT_EQ(audio.Duration, st->duration);
        EXPECT_EQ(audio.DurationUS, durationUS);
      } else if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
        TVideoStreamInfo video;
        ASSERT_TRUE(probe_.GetVideoStreamInfo(index, video));
        EXPECT_TRUE(StartsWith(video.CodecName, decoderName)) << video.CodecName;
        EXPECT_TRUE(StartsWith(video.CodecName, clip.VideoCodec)) << video.CodecName;
        EXPECT_EQ(video.Width, clip.Width);
        EXPECT_EQ(video.Height, clip.Height);
        EXPECT_EQ(video.PixelFormat, par->format);
        EXPECT_EQ(video.FrameRateNum, clip.FrameRate.num);
        EXPECT_EQ(video.FrameRateDen, clip.FrameRate.den);
        EXPECT_EQ(av_cmp_q(AVRational{video.FrameRateNum, video.FrameRateDen}, st->r_frame_rate),
                  0);
        // Square pixels in every clip: the display aspect is the picture's.
        EXPECT_FLOAT_EQ(video.DisplayAspect, static_cast<float>(clip.Width) / clip.Height);
        EXPECT_EQ(video.StartTime, st->start_time);
        EXPECT_EQ(video.DurationUS, durationUS);
      }
    }
    EXPECT_EQ(probe_.FirstVideoStreamIndex(), firstOf[AVMEDIA_TYPE_VIDEO]);
    EXPECT_EQ(probe_.FirstAudioStreamIndex(), firstOf[AVMEDIA_TYPE_AUDIO]);
    EXPECT_EQ(probe_.FirstSubtitleStreamIndex(), firstOf[AVMEDIA_TYPE_SUBTITLE]);
    if (clip.Audio > 0) {
      // A negative index asks for the first stream of the kind.
      TAudioStreamInfo first, byIndex;
      ASSERT_TRUE(probe_.GetAudioStreamInfo(-1, first));
      ASSERT_TRUE(probe_.GetAudioStreamInfo(probe_.FirstAudioStreamIndex(), byIndex));
      EXPECT_EQ(first.CodecName, byIndex.CodecName);
      EXPECT_EQ(first.StartTimeUS, byIndex.StartTimeUS);
    }
    // A successful load and valid queries must not log anything.
    EXPECT_TRUE(reports_.empty()) << reports_.front().Msg;
  }
}

TEST_F(ProbeTest, StreamLanguageComesFromItsTag) {
  ASSERT_TRUE(probe_.LoadFile(TestMediaPath(QStringLiteral("h264_aac_subs.mkv"))));
  TAudioStreamInfo audio;
  ASSERT_TRUE(probe_.GetAudioStreamInfo(-1, audio));
  EXPECT_EQ(audio.Language, "eng");
  TVideoStreamInfo video;
  ASSERT_TRUE(probe_.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Language, "");
  // Matroska gives no per-stream duration: the record says so rather than inventing one.
  EXPECT_EQ(video.DurationUS, -1);
  const std::vector<std::string> lines = SplitLines(probe_.GetInfoText());
  // The stream line carries the index, the language in parentheses and the stream time base, here
  // Matroska's 1/1000.
  const std::string audioLine =
      "Stream #" + std::to_string(probe_.FirstAudioStreamIndex()) + "(eng), 1/1000: Audio: aac";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return StartsWith(l, audioLine); }),
            1);
  // The subtitle stream is listed in the text even though no record type is queried for it.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find(": Subtitle: ") != l.npos; }),
            1);
}

TEST_F(ProbeTest, InfoTextOfAnMp4LineByLine) {
  const QString path = TestMediaPath(QStringLiteral("h264_aac.mp4"));
  UnicodeIOPtr io;
  AVInputContextPtr ref = OpenReference(path, io);
  ASSERT_TRUE(ref);
  ASSERT_TRUE(probe_.LoadFile(path));
  const std::string text = probe_.GetInfoText();
  // CR LF between lines, none after the last, no bare line feed.
  EXPECT_FALSE(text.ends_with("\r\n"));
  // Every line feed must be preceded by a carriage return; `at > 0` keeps a line feed at the very
  // start from reading before the string.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && text[at - 1] == '\r');

  const std::vector<std::string> lines = SplitLines(text);
  ASSERT_GE(lines.size(), 10u);
  EXPECT_EQ(lines[0], "File Name: " + path.toStdString());
  EXPECT_EQ(lines[1], "Format Name: mov,mp4,m4a,3gp,3g2,mj2");
  EXPECT_EQ(lines[2], "Format Long Name: QuickTime / MOV");
  EXPECT_EQ(lines[3], "File Size: " + FileSizeText(QFileInfo(path).size()));
  EXPECT_EQ(lines[4], "Duration: 00:00:02.000");
  EXPECT_EQ(lines[5], "StartTime: 0.000000");
  // The bit rate is shown in whole kilobits per second by integer division, e.g. 128,600 b/s gives
  // "128 kb/s".
  EXPECT_EQ(lines[6], "Bit Rate: " + std::to_string(ref->bit_rate / 1000) + " kb/s");
  EXPECT_EQ(lines[7], "Metadata:");
  // Container tags are indented by two spaces with the key padded to 16 columns before the colon.
  EXPECT_EQ(lines[8], "  major_brand     : isom");

  std::vector<size_t> streamLines;
  for (size_t i = 0; i < lines.size(); ++i)
    if (StartsWith(lines[i], "Stream #"))
      streamLines.push_back(i);
  ASSERT_EQ(streamLines.size(), 2u);
  const std::string& video = lines[streamLines[0]];
  // Stream lines start with the index, the stream id in hex and the language, "und" when the
  // stream has no language tag.
  EXPECT_TRUE(StartsWith(video, "Stream #0[0x1](und), 1/")) << video;
  EXPECT_NE(video.find(": Video: h264 ("), std::string::npos) << video;
  EXPECT_NE(video.find(", 320x240 "), std::string::npos) << video;
  EXPECT_NE(video.find(", 25 fps, 25 tbr, "), std::string::npos) << video;
  EXPECT_TRUE(video.ends_with(" tbn, 50 tbc, StartTime: 0.000000, Duration: 00:00:02.000"))
      << video;
  const std::string& audio = lines[streamLines[1]];
  EXPECT_TRUE(StartsWith(audio, "Stream #1[0x2](und), 1/44100: Audio: aac (")) << audio;
  EXPECT_NE(audio.find(", 44100 Hz, stereo, "), std::string::npos) << audio;
  EXPECT_NE(audio.find(", StartTime: 0.000000, Duration: 00:00:02.0"), std::string::npos) << audio;
  // Audio stream lines carry no frame rate.
  EXPECT_EQ(lines[streamLines[1]].find("fps"), std::string::npos);
  // Each stream's own tags follow its line, indented.
  EXPECT_EQ(lines[streamLines[0] + 1], "  Metadata:");
  EXPECT_EQ(lines[streamLines[0] + 2], "    handler_name    : VideoHandler");
}

TEST_F(ProbeTest, RatesOfTheStreamLines) {
  // Each clip must show exactly these rate fields: 30000/1001 is printed as 29.97, and a time base
  // of 1/90000 as "90k tbn".
  const struct {
    const char* Clip;
    const char* Rates;
  } cases[] = {
      {"h264_640x360.mp4", ", 29.97 fps, 29.97 tbr, "},
      {"mpeg2_mp2.mpg", ", 25 fps, 25 tbr, 90k tbn, 50 tbc, "},
      {"mpeg2_mp2.ts", ", 25 fps, 25 tbr, 90k tbn, 50 tbc, "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(probe_.LoadFile(TestMediaPath(QString::fromUtf8(c.Clip))));
    const std::string text = probe_.GetInfoText();
    EXPECT_NE(text.find(c.Rates), std::string::npos) << text;
  }
}

TEST_F(ProbeTest, ProgramListsItsStreamsOnce) {
  const QString path = TestMediaPath(QStringLiteral("mpeg2_mp2.ts"));
  UnicodeIOPtr io;
  AVInputContextPtr ref = OpenReference(path, io);
  ASSERT_TRUE(ref);
  ASSERT_EQ(ref->nb_programs, 1u);
  const AVProgram* program = ref->programs[0];
  // Reads a program tag from the reference context; "?" only marks a missing tag in the heading
  // the test builds.
  const auto tag = [program](const char* key) {
    const AVDictionaryEntry* entry = ff::av_dict_get(program->metadata, key, nullptr, 0);
    return entry ? std::string(entry->value) : std::string("?");
  };

  ASSERT_TRUE(probe_.LoadFile(path));
  const std::vector<std::string> lines = SplitLines(probe_.GetInfoText());
  // The program heading is "Program <id> <service provider>@<service name>", built from the
  // reference's own program.
  const auto at = std::find(lines.begin(), lines.end(),
                            "Program " + std::to_string(program->id) + " " +
                                tag("service_provider") + "@" + tag("service_name"));
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*(at + 1), "  Metadata:");
  std::vector<std::string> streams;
  // Stream lines are collected from the program heading to the end; a stream listed twice there
  // would make the count exceed the number of streams.
  for (auto line = at; line != lines.end(); ++line)
    if (StartsWith(*line, "Stream #"))
      streams.push_back(line->substr(0, line->find(',')));
  ASSERT_EQ(streams.size(), ref->nb_streams);
  for (unsigned i = 0; i < ref->nb_streams; ++i)
    EXPECT_EQ(streams[i], "Stream #" + std::to_string(i) + "[0x" +
                              (std::stringstream() << std::hex << ref->streams[i]->id).str() + "]");
}

TEST_F(ProbeTest, LanguageAloneMakesNoMetadataBlock) {
  // A transport stream whose only stream tag is its language, under a named service.
  const QString path = Scratch(QStringLiteral("language_only.ts"));
  Remux(TestMediaPath(QStringLiteral("tone.mp3")), AVMEDIA_TYPE_AUDIO, path, "mpegts",
        {{"service_provider", "Tavrin"}, {"service_name", "Probe test"}}, {{"language", "eng"}});
  // The scratch file was written by Remux above; LastErrMsg shows why it could not be read back.
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  const std::vector<std::string> lines = SplitLines(probe_.GetInfoText());
  const auto program = std::find(lines.begin(), lines.end(), "Program 1 Tavrin@Probe test");
  ASSERT_NE(program, lines.end());
  // Exactly five lines from the heading to the end: heading, program Metadata heading, two service
  // tags and the stream line. The stream has no Metadata block of its own because its only tag,
  // the language, is already shown in parentheses.
  ASSERT_EQ(lines.end() - program, 5);
  EXPECT_EQ(program[1], "  Metadata:");
  EXPECT_EQ(program[2], "    service_name    : Probe test");
  EXPECT_EQ(program[3], "    service_provider: Tavrin");
  // The stream index is 0 with id 0x100 and the transport stream time base of 1/90000.
  EXPECT_TRUE(StartsWith(program[4], "Stream #0[0x100](eng), 1/90000: Audio: mp3")) << program[4];
  EXPECT_NE(program[4].find(", StartTime: "), std::string::npos);
  // No container tags either: no top-level block.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Metadata:"), lines.end());
}

TEST_F(ProbeTest, ContainerTagsAndCreationTime) {
  const QString path = Scratch(QStringLiteral("tagged.mkv"));
  Remux(TestMediaPath(QStringLiteral("h264_aac.mp4")), AVMEDIA_TYPE_AUDIO, path, "matroska",
        {{"title", "Probe title"},
         {"author", "Someone"},
         {"copyright", "(c) Tavrin"},
         {"comment", "made by the test"},
         {"album", "Clips"},
         {"genre", "Test"},
         {"date", "2009-05-01"},
         {"track", "7/12"},
         {"TPE1", "Band"},
         {"creation_time", "2009-02-13T23:31:30Z"}},
        {});
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  TFileStreamInfo info;
  ASSERT_TRUE(probe_.GetFileStreamInfo(info));
  EXPECT_EQ(info.Title, "Probe title");
  EXPECT_EQ(info.Author, "Someone");
  EXPECT_EQ(info.Copyright, "(c) Tavrin");
  EXPECT_EQ(info.Comment, "made by the test");
  EXPECT_EQ(info.Album, "Clips");
  EXPECT_EQ(info.Genre, "Test");
  // Year is read from the leading number of the date tag, and Track from the number before the
  // slash in "7/12".
  EXPECT_EQ(info.Year, 2009);
  EXPECT_EQ(info.Track, 7);
  // The creation time is given as whole seconds since the Unix epoch in UTC.
  EXPECT_EQ(info.Timestamp, 1234567890);

  // Three hours east of UTC, no daylight saving.
  const char* oldTZ = std::getenv("TZ");
  // The TZ value is copied because the pointer from getenv may not survive the setenv below.
  const std::string savedTZ = oldTZ ? oldTZ : "";
  // "XYZ-3" is a POSIX zone three hours east of UTC, since POSIX offsets are negated; the time
  // stamp line is printed in local time.
  setenv("TZ", "XYZ-3", 1);
  const std::vector<std::string> lines = SplitLines(probe_.GetInfoText());
  // The old zone is restored, or TZ is removed again, right after the text is built and before any
  // assertion, so a failure cannot leak the zone into other tests.
  oldTZ ? setenv("TZ", savedTZ.c_str(), 1) : unsetenv("TZ");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Time Stamp: 2009-02-14 02:31:30"), lines.end());
  // "title" is five characters, so eleven spaces pad it to the 16 columns before the colon.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  title           : Probe title"), lines.end());
  // ID3 frame names are printed as words.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  artist          : Band"), lines.end());
}

TEST_F(ProbeTest, ContainerPixelShapeOverridingTheCodedOne) {
  // Square pixels in the H.264 stream, 4:3 pixels declared by the container.
  const QString path = Scratch(QStringLiteral("wide_pixels.mkv"));
  Remux(TestMediaPath(QStringLiteral("video_only.mp4")), AVMEDIA_TYPE_VIDEO, path, "matroska", {},
        {}, AVRational{4, 3});
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  const std::vector<std::string> lines = SplitLines(probe_.GetInfoText());
  const auto stream = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& l) { return StartsWith(l, "Stream #0"); });
  ASSERT_NE(stream, lines.end());
  // The coded shape comes first in brackets, 320x240 with square pixels giving 4:3; the
  // container's 4:3 pixels then give 320*4 : 240*3 = 1280:720 = 16:9.
  EXPECT_NE(stream->find("320x240 [SAR 1:1 DAR 4:3], PAR 4:3 DAR 16:9, 25 fps"), std::string::npos)
      << *stream;
  TVideoStreamInfo video;
  ASSERT_TRUE(probe_.GetVideoStreamInfo(0, video));
  // The record keeps the coded shape's aspect and ignores the container's pixel shape.
  EXPECT_FLOAT_EQ(video.DisplayAspect, 320.0f / 240.0f);

  // Without a declared shape there is nothing to add.
  ASSERT_TRUE(probe_.LoadFile(TestMediaPath(QStringLiteral("video_only.mp4"))));
  EXPECT_EQ(probe_.GetInfoText().find(", PAR "), std::string::npos);
}

// A picture stored turned is reported at the size it is seen at, with its turn on the stream line.
TEST_F(ProbeTest, TurnedPicturesAreReportedUpright) {
  const struct {
    const char* Clip;
    int Rotation;
    const char* Text;
  } cases[] = {
      {"rotated_90.mp4", 90, ", rotated 90 clockwise to 96x160, 25 fps"},
      {"rotated_180.mp4", 180, ", rotated 180 clockwise to 96x160, 25 fps"},
      {"rotated_270.mp4", 270, ", rotated 270 clockwise to 96x160, 25 fps"},
      {"upright.mp4", 0, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clip);
    ASSERT_TRUE(probe_.LoadFile(TestMediaPath(QString::fromUtf8(c.Clip)))) << probe_.LastErrMsg();
    TVideoStreamInfo video;
    ASSERT_TRUE(probe_.GetVideoStreamInfo(-1, video));
    EXPECT_EQ(video.Width, 96);
    EXPECT_EQ(video.Height, 160);
    EXPECT_EQ(video.Rotation, c.Rotation);
    EXPECT_FALSE(video.Mirrored);
    // The display aspect follows the upright size: 96/160 = 0.6.
    EXPECT_FLOAT_EQ(video.DisplayAspect, 96.0f / 160.0f);
    const std::string text = probe_.GetInfoText();
    if (c.Text)
      EXPECT_NE(text.find(c.Text), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("rotated"), std::string::npos) << text;
  }
}

// A song's cover picture is listed, but it is no video stream.
TEST_F(ProbeTest, CoverPictureIsNoVideoStream) {
  ASSERT_TRUE(probe_.LoadFile(TestMediaPath(QStringLiteral("cover.mp3")))) << probe_.LastErrMsg();
  // Two streams are listed, the audio and the attached picture at index 1, but only the audio is
  // counted.
  EXPECT_EQ(probe_.StreamCount(), 2);
  EXPECT_EQ(probe_.AudioStreamCount(), 1);
  EXPECT_EQ(probe_.VideoStreamCount(), 0);
  EXPECT_EQ(probe_.FirstVideoStreamIndex(), -1);
  EXPECT_FALSE(probe_.IsVideoStream(1));
  TVideoStreamInfo video;
  // Asking for the first video stream fails because the picture is not counted as one, and the
  // failure names the reason.
  EXPECT_FALSE(probe_.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(probe_.LastErrMsg(), "no video stream.");
  EXPECT_FALSE(probe_.GetVideoStreamInfo(1, video));
  EXPECT_EQ(probe_.LastErrMsg(), "stream #1 is not video stream.");
  EXPECT_NE(probe_.GetInfoText().find("64x64 (attached pic)"), std::string::npos);
}

TEST_F(ProbeTest, BadInputFailsWithTheFileAndTheReason) {
  const auto clip = [](const char* name) { return TestMediaPath(QString::fromUtf8(name)); };
  const std::string invalid = ": Invalid data found when processing input";
  const QString missing = Scratch(QStringLiteral("missing.mp4"));
  const struct {
    QString Path;
    const char* Format;
    std::string Error;
    // A failed open is reported as "<path>: <reason>" and logged at error level; an unknown format
    // name is refused before any file is touched, with no path in the message and nothing logged.
    bool Logged;  // a failed open is logged; a refused format name is not
  } cases[] = {
      {missing, "", missing.toStdString() + ": No such file or directory", true},
      {clip("empty.avi"), "", clip("empty.avi").toStdString() + invalid, true},
      {clip("truncated.mp4"), "", clip("truncated.mp4").toStdString() + invalid, true},
      {clip("not_media.mp4"), "", clip("not_media.mp4").toStdString() + invalid, true},
      {clip("h264_aac.mp4"), "no_such_format", "Unknown input format: no_such_format", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path.toStdString());
    // A failure also closes the file that was open before.
    ASSERT_TRUE(probe_.LoadFile(clip("tone.wav")));
    // Only reports caused by the failing load are kept.
    reports_.clear();
    EXPECT_FALSE(probe_.LoadFile(c.Path, c.Format));
    EXPECT_EQ(probe_.LastErrMsg(), c.Error);
    if (c.Logged) {
      ASSERT_EQ(reports_.size(), 1u);
      EXPECT_EQ(reports_[0].Level, llError);
      EXPECT_EQ(reports_[0].Msg, c.Error);
    } else {
      EXPECT_TRUE(reports_.empty());
    }
    ExpectClosed();
  }
}

TEST_F(ProbeTest, TruncatedMatroskaStillOpens) {
  const QString path = TestMediaPath(QStringLiteral("truncated.mkv"));
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  // The size comes from the file even though the data is cut short.
  EXPECT_EQ(probe_.FileSize(), QFileInfo(path).size());
  TVideoStreamInfo video;
  EXPECT_TRUE(probe_.GetVideoStreamInfo(-1, video));
  EXPECT_EQ(video.Width, 320);
  EXPECT_TRUE(StartsWith(probe_.GetInfoText(), "File Name: " + path.toStdString() + "\r\n"));
}

template <typename TRecord>
void ExpectReset(const TRecord& info) {
  EXPECT_EQ(info.Language, "");
  EXPECT_EQ(info.CodecName, "");
  EXPECT_EQ(info.StartTime, -1);
  EXPECT_EQ(info.StartTimeUS, -1);
  EXPECT_EQ(info.Duration, -1);
  EXPECT_EQ(info.DurationUS, -1);
  EXPECT_EQ(info.BitRate, -1);
}

TEST_F(ProbeTest, StreamQueriesReportWrongIndexesAndLeaveTheRecordReset) {
  const QString both = TestMediaPath(QStringLiteral("h264_aac.mp4"));
  const QString videoOnly = TestMediaPath(QStringLiteral("video_only.mp4"));
  const QString audioOnly = TestMediaPath(QStringLiteral("tone.wav"));
  const struct {
    // An empty path means the probe is closed before the query.
    QString Path;  // '' = nothing open
    bool Audio;
    int Index;
    const char* Msg;
    TLogLevel Level;
  } cases[] = {
      {videoOnly, true, -1, "no audio stream.", llError},
      {audioOnly, false, -1, "no video stream.", llError},
      {both, true, 5, "stream index #5 is invalid.", llError},
      {both, false, 2, "stream index #2 is invalid.", llError},
      {both, true, 0, "stream #0 is not audio stream.", llError},
      {both, false, 1, "stream #1 is not video stream.", llError},
      {QString(), true, -1, "file not loaded.", llWarning},
      {QString(), false, 0, "file not loaded.", llWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Msg);
    if (c.Path.isEmpty())
      probe_.CloseFile();
    else
      ASSERT_TRUE(probe_.LoadFile(c.Path));
    reports_.clear();
    if (c.Audio) {
      TAudioStreamInfo info;
      // Stale values show that a failing query overwrites the whole record rather than leaving it
      // untouched.
      info.CodecName = "stale";
      info.Channels = 6;
      EXPECT_FALSE(probe_.GetAudioStreamInfo(c.Index, info));
      ExpectReset(info);
      EXPECT_EQ(info.Channels, -1);
      EXPECT_EQ(info.SampleRate, -1);
      EXPECT_EQ(info.SampleFormat, -1);
    } else {
      TVideoStreamInfo info;
      info.Width = 320;
      EXPECT_FALSE(probe_.GetVideoStreamInfo(c.Index, info));
      ExpectReset(info);
      EXPECT_EQ(info.Width, -1);
      EXPECT_EQ(info.Height, -1);
      EXPECT_EQ(info.DisplayAspect, -1.0f);
      EXPECT_EQ(info.PixelFormat, -1);
      EXPECT_EQ(info.FrameRateNum, -1);
      EXPECT_EQ(info.FrameRateDen, -1);
    }
    EXPECT_EQ(probe_.LastErrMsg(), c.Msg);
    ASSERT_EQ(reports_.size(), 1u);
    EXPECT_EQ(reports_[0].Msg, c.Msg);
    EXPECT_EQ(reports_[0].Level, c.Level);
  }

  ASSERT_TRUE(probe_.LoadFile(both));
  reports_.clear();
  // Unlike the record queries, the kind checks treat -1 as an invalid index, not as "first of the
  // kind".
  EXPECT_FALSE(probe_.IsAudioStream(-1));
  EXPECT_FALSE(probe_.IsVideoStream(2));
  EXPECT_EQ(probe_.LastErrMsg(), "stream index #2 is invalid.");
  // Each failing check logs its own error, while LastErrMsg keeps only the latest one.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].Msg, "stream index #-1 is invalid.");
  EXPECT_EQ(reports_[0].Level, llError);
}

TEST_F(ProbeTest, CloseFileResetsEverything) {
  // A newly built probe must already be in the closed state.
  ExpectClosed();  // the initial state
  const QString path = TestMediaPath(QStringLiteral("mpeg2_mp2.ts"));
  // An explicit format name is shown by InputFormatName instead of an empty string.
  ASSERT_TRUE(probe_.LoadFile(path, "mpegts"));
  EXPECT_EQ(probe_.InputFormatName(), "mpegts");
  EXPECT_EQ(probe_.StreamCount(), 2);
  probe_.CloseFile();
  ExpectClosed();

  const struct {
    const char* Query;
    std::function<bool(TAVProbe&)> Run;
  } queries[] = {
      {"GetFileName", [](TAVProbe& p) { return p.GetFileName().isEmpty(); }},
      {"GetFormatName", [](TAVProbe& p) { return p.GetFormatName().empty(); }},
      {"IsAudioStream", [](TAVProbe& p) { return !p.IsAudioStream(0); }},
      {"IsVideoStream", [](TAVProbe& p) { return !p.IsVideoStream(0); }},
      {"GetFileStreamInfo",
       [](TAVProbe& p) {
         TFileStreamInfo info;
         info.Title = "stale";
         info.BitRate = 5;
         // The stale title and bit rate must be cleared, and the other numeric fields reset to -1.
         return !p.GetFileStreamInfo(info) && info.Title.empty() && info.BitRate == -1 &&
                info.Timestamp == -1 && info.Duration == -1 && info.Year == -1;
       }},
  };
  for (const auto& q : queries) {
    reports_.clear();
    EXPECT_TRUE(q.Run(probe_)) << q.Query;
    ASSERT_EQ(reports_.size(), 1u) << q.Query;
    EXPECT_EQ(reports_[0].Msg, "file not loaded.");
    EXPECT_EQ(reports_[0].Level, llWarning);
  }
}

TEST_F(ProbeTest, CyrillicNameRoundTrips) {
  const QString path = TestMediaPath(QStringLiteral("видео.mp4"));
  ASSERT_TRUE(probe_.LoadFile(path)) << probe_.LastErrMsg();
  // The name must come back unchanged, including in the first line of the text.
  EXPECT_EQ(probe_.GetFileName(), path);
  EXPECT_TRUE(StartsWith(probe_.GetInfoText(), "File Name: " + path.toStdString() + "\r\n"));
  const QString missing = Scratch(QStringLiteral("нет.mp4"));
  EXPECT_FALSE(probe_.LoadFile(missing));
  // A missing Cyrillic name is reported with the same path text it was given.
  EXPECT_EQ(probe_.LastErrMsg(), missing.toStdString() + ": No such file or directory");
}

// Reads a file through a callback that cannot seek, so the demuxer cannot tell the size.
int ReadFromQFile(void* opaque, uint8_t* buffer, int size) {
  const qint64 n = static_cast<QFile*>(opaque)->read(reinterpret_cast<char*>(buffer), size);
  // Both a zero-length read at end of file and a failed read (-1) are reported to FFmpeg as end of
  // file.
  return n > 0 ? static_cast<int>(n) : AVERROR_EOF;
}

// Opens a demuxer on a custom read-only IO context with no seek callback, so the demuxer cannot
// learn the stream size. `url` is the name the context is opened under and may differ from the
// file actually read.
struct TUnseekableInput {
  QFile File;
  AVIOContext* Io = nullptr;
  AVInputContextPtr Ctx;

  TUnseekableInput(const QString& path, const std::string& url) : File(path) {
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    // The IO buffer must come from av_malloc, because FFmpeg may reallocate it and the destructor
    // frees it with av_freep.
    auto* buffer = static_cast<unsigned char*>(ff::av_malloc(4096));
    Io = ff::avio_alloc_context(buffer, 4096, 0, &File, &ReadFromQFile, nullptr, nullptr);
    AVFormatContext* raw = ff::avformat_alloc_context();
    // Setting `pb` before opening makes the demuxer read through the callback and leaves freeing
    // the IO context to this object.
    raw->pb = Io;
    EXPECT_EQ(ff::avformat_open_input(&raw, url.c_str(), nullptr, nullptr), 0);
    Ctx.reset(raw);
    EXPECT_GE(ff::avformat_find_stream_info(Ctx.get(), nullptr), 0);
  }
  // The order matters: the demuxer context goes first while its IO context still exists, then the
  // buffer, which is read from `Io` because it may have been replaced, then the IO context itself.
  // `File` is declared first, so it is closed only after all of these.
  ~TUnseekableInput() {
    Ctx.reset();
    ff::av_freep(&Io->buffer);
    ff::avio_context_free(&Io);
  }
};

TEST_F(ProbeTest, AttachedContextStaysWithItsOwner) {
  const QString path = TestMediaPath(QStringLiteral("mpeg2_mp2.ts"));
  {
    // The demuxer cannot tell the size; the file system can.
    TUnseekableInput input(path, path.toStdString());
    // A negative size shows that the demuxer really cannot tell the size.
    ASSERT_LT(ff::avio_size(input.Ctx->pb), 0);
    probe_.AttachContext(input.Ctx.get());
    EXPECT_FALSE(probe_.OwnsContext());
    EXPECT_EQ(probe_.FormatContext(), input.Ctx.get());
    // With no size from the demuxer, the probe falls back to the size of the file named by the
    // context's url.
    EXPECT_EQ(probe_.FileSize(), QFileInfo(path).size());
    EXPECT_EQ(probe_.StreamCount(), 2);
    EXPECT_EQ(probe_.ProgramCount(), 1);
    EXPECT_EQ(probe_.GetFileName(), path);

    // A zero time base denominator is repaired in the context before it is used.
    AVStream* stream = input.Ctx->streams[probe_.FirstVideoStreamIndex()];
    // A {0, 0} time base is written into the context to check that the query repairs it, to a
    // denominator of 1, before dividing by it.
    stream->time_base = AVRational{0, 0};
    TVideoStreamInfo video;
    EXPECT_TRUE(probe_.GetVideoStreamInfo(-1, video));
    EXPECT_EQ(stream->time_base.den, 1);
    EXPECT_EQ(video.Width, 720);

    // Attaching null closes the probe like CloseFile, but the attached context itself is left to
    // its owner.
    probe_.AttachContext(nullptr);
    ExpectClosed();
    // Still the owner's: it can go on using the context, and frees it itself.
    EXPECT_EQ(input.Ctx->nb_streams, 2u);
  }
  {
    // Neither can tell: the demuxer's answer stands, as 0.
    TUnseekableInput input(path, "stream-without-a-file");
    probe_.AttachContext(input.Ctx.get());
    EXPECT_EQ(probe_.FileSize(), 0);
    EXPECT_NE(probe_.GetInfoText().find("\r\nFile Size: 0 Byte\r\n"), std::string::npos);
    // The probe is closed before `input` frees the context, so it never holds a pointer to freed
    // memory.
    probe_.CloseFile();
  }
}

TEST(ProbeLibraries, EachMissingLibraryIsAnException) {
  // This test does not use the fixture and does not call LoadAllLibraries; it expects no library
  // to be loaded when it starts.
  TAVProbe probe;
  const QString path = TestMediaPath(QStringLiteral("tone.wav"));
  const struct {
    TLibraryIndex Load;  // loaded after the check
    const char* Text;
  } steps[] = {
      {libAVCodec, "LibAVCodec not loaded."},
      {libAVFormat, "LibAVFormat not loaded."},
      {libAVUtil, "LibAVUtil not loaded."},
      {libSWScale, "LibSwScale not loaded."},
  };
  for (const auto& step : steps) {
    try {
      probe.LoadFile(path);
      ADD_FAILURE() << "no exception, expected " << step.Text;
    } catch (const FFmpegException& e) {
      EXPECT_STREQ(e.what(), step.Text);
    }
    // Attaching also checks the libraries first and throws, even for a null context.
    EXPECT_THROW(probe.AttachContext(nullptr), FFmpegException);
    ASSERT_TRUE(FFLoader().LoadLib(step.Load)) << FFLoader().LastErrMsg();
  }
  // Once all four libraries are loaded, the same probe loads the file normally.
  EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
  EXPECT_EQ(probe.AudioStreamCount(), 1);
}

}  // namespace
