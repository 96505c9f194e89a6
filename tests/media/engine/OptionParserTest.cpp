/*
 * Tests TOptionParser, which takes command-line style options one at a time through SetOption and
 * stores them in a TOptionState. It also passes library options on to its TOptionContext and calls
 * a host for work such as adding streams, hooks or the total duration. Failures come as
 * FFmpegException, and the tests compare their message text word for word. The fixture resets the
 * parser before each test and restores the logger level after it; the test host is set up to
 * decide what the parser sees and records what it was asked to do. Later groups cover presets and
 * targets, and check that stored values reach real encoders and muxers.
 */
#include "media/engine/OptionParser.h"

#include <cmath>
#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/FFmpegException.h"
#include "media/engine/FFmpegLoader.h"
#include "tests/media/engine/OptionTestSupport.h"
#include "tests/support/TestMedia.h"

namespace {

class OptionParserTest : public ::testing::Test {
 protected:
  // Resetting before each test makes every test start from the parser's default state.
  void SetUp() override {
    LoadAllLibraries();
    parser.ResetOptions();
  }
  void TearDown() override { FFLogger().SetLogLevel(llInfo); }

  // The text of the failure SetOption raises, or "" when it succeeds.
  std::string Failure(const std::string& name, const std::string& value) {
    try {
      parser.SetOption(name, value);
    } catch (const FFmpegException& e) {
      return e.what();
    }
    return {};
  }

  // Reads an integer from the codec set of one media type, held in the parser's option context.
  int64_t CodecInt(AVMediaType type, const char* name) {
    int64_t value = 0;
    EXPECT_GE(ff::av_opt_get_int(parser.Context().CodecSet(type), name, 0, &value), 0) << name;
    return value;
  }

  // host is declared before parser because the parser is built with a reference to it. state is a
  // reference into the parser, so it shows every later change and every reset.
  TTestHost host;
  TOptionParser parser{host};
  const TOptionState& state = parser.State();
};

// One dispatcher case: the option, its value, the failure it raises ("" for none) and what the
// option state shows afterwards.
struct TCase {
  const char* Name;
  const char* Value;
  const char* Failure;
  std::function<bool(const TOptionState&)> Check;
};

// Both crop messages end with the same reminder line, and the whole two-line text is kept because
// Failure results are compared exactly.
constexpr const char* kVerticalCrop =
    "Vertical crop dimensions are outside the range of the original image.\n"
    "Remember to crop first and scale second.";
constexpr const char* kHorizontalCrop =
    "Horizontal crop dimensions are outside the range of the original image.\n"
    "Remember to crop first and scale second.";

// Builds "1,2,...,64", one coefficient for each of the 64 matrix entries, so the first is 1 and
// the last is 64.
const std::string k64Coefficients = [] {
  std::string text;
  for (int i = 1; i <= 64; ++i)
    text += std::to_string(i) + (i < 64 ? "," : "");
  return text;
}();

TEST_F(OptionParserTest, DispatcherCases) {
  using S = const TOptionState&;
  // Each case runs on a reset parser and a fresh host. An empty expected failure means SetOption
  // must not throw, and a null check means only the failure text is compared. Times are in
  // microseconds: "1:02:03.5" is 3600 + 120 + 3.5 = 3723.5 s, that is 3723500000. The crop cases
  // fail because no input has set the picture height or width yet.
  const std::vector<TCase> cases = {
      // Booleans: anything but "0" is true; copyts and xerror are always true.
      {"vn", "", "", [](S s) { return s.VideoDisable; }},
      {"vn", "0", "", [](S s) { return !s.VideoDisable; }},
      {"an", "1", "", [](S s) { return s.AudioDisable; }},
      {"sn", "yes", "", [](S s) { return s.SubtitleDisable; }},
      {"intra", "", "", [](S s) { return s.IntraOnly; }},
      {"dump", "", "", [](S s) { return s.DumpPackets; }},
      {"hex", "", "", [](S s) { return s.HexDump; }},
      {"re", "", "", [](S s) { return s.RateEmulation; }},
      {"loop_input", "", "", [](S s) { return s.LoopInput; }},
      {"sameq", "", "", [](S s) { return s.SameQuality; }},
      {"deinterlace", "", "", [](S s) { return s.Deinterlace; }},
      {"psnr", "", "", [](S s) { return s.DoPsnr; }},
      {"qphist", "", "", [](S s) { return s.QpHistogram; }},
      {"force_fps", "", "", [](S s) { return s.ForceFps; }},
      {"isync", "", "", [](S s) { return s.InputSync; }},
      {"shortest", "0", "", [](S s) { return !s.Shortest; }},
      {"copyts", "0", "", [](S s) { return s.CopyTs; }},
      {"xerror", "0", "", [](S s) { return s.ExitOnError; }},
      // Integers, and a text that is not one.
      {"dframes", "12", "", [](S s) { return s.MaxFrames[mfData] == 12; }},
      {"vframes", "3", "", [](S s) { return s.MaxFrames[mfVideo] == 3; }},
      {"aframes", "-4", "", [](S s) { return s.MaxFrames[mfAudio] == -4; }},
      {"vsync", "2", "", [](S s) { return s.VideoSync == 2; }},
      {"async", " 1 ", "", [](S s) { return s.AudioSync == 1; }},
      {"vglobal", "2", "", [](S s) { return s.VideoGlobalHeader == 2; }},
      {"copyinkf", "1", "", [](S s) { return s.CopyInitialNonKeyframes == 1; }},
      {"programid", "7", "", [](S s) { return s.ProgramId == 7; }},
      {"loop_output", "0", "", [](S s) { return s.LoopOutput == 0; }},
      {"v", "0", "", [](S s) { return s.Verbose == 0; }},
      {"vdt", "16", "", [](S s) { return s.VideoDiscard == 16; }},
      {"me_threshold", "5", "", [](S s) { return s.MeThreshold == 5; }},
      {"top", "1", "", [](S s) { return s.TopFieldFirst == 1; }},
      {"dc", "10", "", [](S s) { return s.IntraDcPrecision == 10; }},
      {"vol", "512", "", [](S s) { return s.AudioVolume == 512; }},
      {"vc", "3", "", [](S s) { return s.VideoChannel == 3; }},
      {"fs", "5000000000", "", [](S s) { return s.LimitFileSize == 5000000000; }},
      {"vsync", "abc", "Invalid integer value \"abc\" for option \"vsync\"", nullptr},
      {"vol", "2.5", "Invalid integer value \"2.5\" for option \"vol\"", nullptr},
      {"v", "99999999999", "Invalid integer value \"99999999999\" for option \"v\"", nullptr},
      {"fs", "", "Invalid integer value \"\" for option \"fs\"", nullptr},
      {"threads", "4", "", [](S s) { return s.ThreadCount == 4; }},
      {"threads", "auto", "", [](S s) { return s.ThreadCount == 0; }},
      {"threads", "-1", "Invalid value \"-1\" for option \"threads\"", nullptr},
      {"threads", "many", "Invalid integer value \"many\" for option \"threads\"", nullptr},
      // Floats and texts.
      {"adrift_threshold", "0.5", "", [](S s) { return s.AudioDriftThreshold == 0.5f; }},
      {"dts_delta_threshold", "3", "", [](S s) { return s.DtsDeltaThreshold == 3.0f; }},
      {"aq", "4", "", [](S s) { return s.AudioQScale == 4.0f; }},
      {"muxdelay", "0.25", "", [](S s) { return s.MuxMaxDelay == 0.25f; }},
      {"muxpreload", "1", "", [](S s) { return s.MuxPreload == 1.0f; }},
      {"muxpreload", "soon", "Invalid number \"soon\" for option \"muxpreload\"", nullptr},
      {"passlogfile", "/tmp/log", "", [](S s) { return s.PassLogFile == "/tmp/log"; }},
      {"rc_override", "0,10,2", "", [](S s) { return s.RcOverride == "0,10,2"; }},
      {"vstats_file", "v.log", "", [](S s) { return s.VstatsFileName == "v.log"; }},
      {"vfilters", "scale=1:2", "", [](S s) { return s.VideoFilters == "scale=1:2"; }},
      {"vf", "hflip", "", [](S s) { return s.VideoFilters == "hflip"; }},
      {"vlang", "eng", "", [](S s) { return s.VideoLanguage == "eng"; }},
      {"alang", "ger", "", [](S s) { return s.AudioLanguage == "ger"; }},
      {"slang", "fre", "", [](S s) { return s.SubtitleLanguage == "fre"; }},
      {"tvstd", "pal", "", [](S s) { return s.VideoStandard == "pal"; }},
      {"f", "mp4", "", [](S s) { return s.FileFormat == "mp4" && !s.PgmyuvHack; }},
      {"f", "pgmyuv", "", [](S s) { return s.FileFormat == "image2" && s.PgmyuvHack; }},
      // Options that only fail.
      {"padtop", "8", "Please use vfilters=pad", nullptr},
      {"padcolor", "000000", "Please use vfilters=pad", nullptr},
      // Picture.
      {"r", "30000/1001", "",
       [](S s) { return s.FrameRate.num == 30000 && s.FrameRate.den == 1001; }},
      {"r", "ntsc", "", [](S s) { return s.FrameRate.num == 30000 && s.FrameRate.den == 1001; }},
      {"r", "fast", "Incorrect frame rate", nullptr},
      {"s", "320x240", "", [](S s) { return s.FrameWidth == 320 && s.FrameHeight == 240; }},
      {"s", "vga", "", [](S s) { return s.FrameWidth == 640 && s.FrameHeight == 480; }},
      {"s", "big", "Incorrect frame size", nullptr},
      {"aspect", "16:9", "", [](S s) { return std::fabs(s.FrameAspect - 16.0f / 9) < 1e-6; }},
      {"aspect", "1.5", "", [](S s) { return s.FrameAspect == 1.5f; }},
      {"aspect", "4:0", "Incorrect aspect ratio specification.", nullptr},
      {"aspect", "wide", "Incorrect aspect ratio specification.", nullptr},
      {"aspect", "-4:3", "Incorrect aspect ratio specification.", nullptr},
      {"pix_fmt", "yuv422p", "", [](S s) { return s.FramePixFmt == AV_PIX_FMT_YUV422P; }},
      {"pix_fmt", "yuv999", "Unknown pixel format requested: yuv999", nullptr},
      {"sample_fmt", "s16", "", [](S s) { return s.SampleFmt == AV_SAMPLE_FMT_S16; }},
      {"sample_fmt", "s17", "", [](S s) { return s.SampleFmt == AV_SAMPLE_FMT_NONE; }},
      {"croptop", "8", kVerticalCrop, nullptr},  // no input yet: the height is still 0
      {"cropleft", "8", kHorizontalCrop, nullptr},
      {"cropbottom", "0", "", [](S s) { return s.CropBottom == 0; }},
      {"cropright", "-3", "", [](S s) { return s.CropRight == 0; }},
      {"qscale", "2.5", "", [](S s) { return s.VideoQScale == 2.5f; }},
      {"qscale", "0", "qscale must be > 0.0 and <= 255", nullptr},
      {"qscale", "255.5", "qscale must be > 0.0 and <= 255", nullptr},
      {"pass", "2", "", [](S s) { return s.Pass == 2; }},
      {"pass", "3", "pass number can be only 1 or 2", nullptr},
      {"intra_matrix", k64Coefficients.c_str(), "",
       [](S s) { return s.IntraMatrix && (*s.IntraMatrix)[0] == 1 && (*s.IntraMatrix)[63] == 64; }},
      {"inter_matrix", "1,2,3", "Syntax error in matrix \"1,2,3\" at coeff 2", nullptr},
      {"inter_matrix", "1,x,3", "Syntax error in matrix \"1,x,3\" at coeff 1", nullptr},
      // Codec names and tags.
      {"vcodec", "libx264", "",
       [](S s) { return s.VideoCodecName == "libx264" && !s.VideoStreamCopy; }},
      {"acodec", "copy", "", [](S s) { return s.AudioStreamCopy && !s.AudioCodecName; }},
      {"scodec", "mov_text", "", [](S s) { return s.SubtitleCodecName == "mov_text"; }},
      {"vtag", "XVID", "", [](S s) { return s.VideoCodecTag == 0x44495658u; }},
      {"atag", "mp4a", "", [](S s) { return s.AudioCodecTag == 0x6134706Du; }},
      {"stag", "tx3g", "", [](S s) { return s.SubtitleCodecTag == 0x67337874u; }},
      {"vtag", "XV", "video tag parameter must be 4 chars", nullptr},
      {"atag", "mp4aa", "audio tag parameter must be 4 chars", nullptr},
      {"stag", "", "subtitle tag parameter must be 4 chars", nullptr},
      // Audio values of zero or less leave the default.
      {"ar", "48000", "", [](S s) { return s.AudioSampleRate == 48000; }},
      {"ar", "0", "", [](S s) { return s.AudioSampleRate == 44100; }},
      {"ac", "-1", "", [](S s) { return s.AudioChannels == 2; }},
      {"ac", "6", "", [](S s) { return s.AudioChannels == 6; }},
      // Maps and stream ids.
      {"map", "0:1", "",
       [](S s) {
         // A map with no sync part uses the mapped stream as its own sync stream, so "0:1" also
         // gives sync 0:1.
         return s.StreamMaps.size() == 1 && s.StreamMaps[0].FileIndex == 0 &&
                s.StreamMaps[0].StreamIndex == 1 && s.StreamMaps[0].SyncFileIndex == 0 &&
                s.StreamMaps[0].SyncStreamIndex == 1;
       }},
      {"map", "1.2:3.4", "",
       [](S s) {
         // In "1.2:3.4" the part before ":" is the stream and the part after it is its sync
         // stream, with "." between file and stream. A third ":" field, as in "0:1:2", is
         // rejected.
         const TStreamMap& m = s.StreamMaps[0];
         return m.FileIndex == 1 && m.StreamIndex == 2 && m.SyncFileIndex == 3 &&
                m.SyncStreamIndex == 4;
       }},
      {"map", "first", "Invalid integer value \"first\" for option \"map\"", nullptr},
      {"map", "0:1:2", "Invalid integer value \"0:1:2\" for option \"map\"", nullptr},
      {"map_meta_data", "1:0", "",
       [](S s) {
         // map_meta_data takes the output file first, then the input file.
         return s.MetaDataMaps.size() == 1 && s.MetaDataMaps[0].OutFile == 1 &&
                s.MetaDataMaps[0].InFile == 0;
       }},
      {"streamid", "1:5", "", [](S s) { return s.StreamIdMap[1] == 5; }},
      {"streamid", "15",
       "Invalid value \"15\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
      {"streamid", ":5",
       "Invalid value \":5\" for option \"streamid\", required syntax is \"index:value\"", nullptr},
      {"streamid", "20:1",
       "Invalid value \"20:1\" for option \"streamid\": the stream index must be 0 to 19", nullptr},
      {"streamid", "-1:1",
       "Invalid value \"-1:1\" for option \"streamid\": the stream index must be 0 to 19", nullptr},
      // Times.
      {"t", "1:02:03.5", "", [](S s) { return s.RecordingTime == 3723500000; }},
      {"t", "soon", "Invalid duration specification for t: soon", nullptr},
      {"ss", "10.25", "", [](S s) { return s.StartTime == 10250000; }},
      {"itsoffset", "-2", "", [](S s) { return s.InputTsOffset == -2000000; }},
      {"timestamp", "1970-01-02T00:00:10.6Z", "", [](S s) { return s.RecTimestamp == 86411; }},
      {"timestamp", "someday", "Invalid date specification for timestamp: someday", nullptr},
      {"itsscale", "1:0.5", "", [](S s) { return s.InputTsScale[0][1] == 0.5; }},
      {"itsscale", "20:1", "stream index over MAX_STREAMS(20)", nullptr},
      {"metadata", "title=A=B", "",
       [](S s) {
         // Only the first "=" splits the name from the value, so "A=B" stays whole as the value.
         return s.Metadata.size() == 1 && s.Metadata[0].first == "title" &&
                s.Metadata[0].second == "A=B";
       }},
      {"metadata", "title", "Missing =", nullptr},
      // Bitstream filters: the name ends at an "=" after the first character.
      {"vbsf", "h264_mp4toannexb", "",
       [](S s) {
         // A name with no "=" becomes a filter with no arguments.
         return s.VideoBitstreamFilters.size() == 1 &&
                s.VideoBitstreamFilters[0].Name == "h264_mp4toannexb";
       }},
      {"absf", "noise=amount=4", "",
       [](S s) {
         // The first "=" ends the name, and the rest, itself holding an "=", is the argument text.
         // With "=" as the very first character, as in "=noise", nothing is added and nothing
         // fails.
         return s.AudioBitstreamFilters.size() == 1 && s.AudioBitstreamFilters[0].Name == "noise" &&
                s.AudioBitstreamFilters[0].Args == "amount=4";
       }},
      {"sbsf", "=noise", "", [](S s) { return s.SubtitleBitstreamFilters.empty(); }},
      {"vbsf", "sharpen", "Unknown bitstream filter sharpen", nullptr},
      // Stream additions need an output.
      {"newvideo", "", "At least one output file must be specified", nullptr},
      // Library options by name: an unknown name is ignored, an unknown value fails.
      {"nosuchoption", "1", "", [](S s) { return s.FrameWidth == 0; }},
      {"flags", "+nosuchflag", "Invalid value \"+nosuchflag\" for option \"flags\"", nullptr},
      {"b", "fast", "Invalid value \"fast\" for option \"b\"", nullptr},
  };

  // Resetting the host as well as the parser keeps anything an earlier case recorded away from
  // this case's check.
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + "=" + c.Value);
    host = TTestHost();
    parser.ResetOptions();
    EXPECT_EQ(Failure(c.Name, c.Value), c.Failure);
    if (c.Check) {
      EXPECT_TRUE(c.Check(state));
    }
  }
}

// Options that are accepted but do nothing are logged at info. The deprecated pgmyuv format and
// the unsupported timelimit are logged at warning.
TEST_F(OptionParserTest, MessagesOfTheDispatcher) {
  TLogCapture log;
  parser.SetOption("L", "");
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - L"));
  parser.SetOption("benchmark", "1");
  EXPECT_TRUE(log.Has(llInfo, "Do nothing: option - benchmark"));
  parser.SetOption("f", "pgmyuv");
  EXPECT_TRUE(log.Has(llWarning, "pgmyuv format is deprecated, use image2"));
  parser.SetOption("timelimit", "10");
  EXPECT_TRUE(log.Has(llWarning, "Warning: -timelimit not implemented on Windows"));

  // The bit-rate check reads the value the library parsed: "500k" is 500000.
  const std::string lowRate = "WARNING: The bitrate parameter is set too low";
  parser.SetOption("b", "500k");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 500000);
  EXPECT_FALSE(log.Has(llWarning, lowRate));
  parser.SetOption("b", "500");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 500);
  EXPECT_TRUE(log.Has(llWarning, lowRate));
  // Clearing the log means the next Has sees only what the next option writes, not the warning
  // already recorded.
  log.Clear();
  parser.SetOption("vb", "900");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 900);
  EXPECT_TRUE(log.Has(llWarning, lowRate));
  log.Clear();
  // "ab" goes to the audio set's "b" and gets the same low-rate check: 64000 passes, and 64 warns.
  parser.SetOption("ab", "64000");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), 64000);
  EXPECT_FALSE(log.Has(llWarning, lowRate));
  parser.SetOption("ab", "64");
  EXPECT_TRUE(log.Has(llWarning, lowRate));

  // A refused value is named by the library's own error line too.
  EXPECT_EQ(Failure("flags", "+nosuchflag"), "Invalid value \"+nosuchflag\" for option \"flags\"");
  EXPECT_TRUE(log.Has(llError, "Invalid value \"+nosuchflag\" for option \"flags\""));
}

// Width and height are written directly, as an opened 320x240 input would set them. Each crop
// subtracts from the current size: 240 - 10 - 20 = 210 high, and 320 - 16 = 304 wide.
TEST_F(OptionParserTest, CropSubtractsFromTheOpenedPicture) {
  TLogCapture log;
  parser.State().FrameWidth = 320;
  parser.State().FrameHeight = 240;
  parser.SetOption("croptop", "10");
  parser.SetOption("cropbottom", "20");
  parser.SetOption("cropleft", "16");
  EXPECT_EQ(state.CropTop, 10);
  EXPECT_EQ(state.CropBottom, 20);
  EXPECT_EQ(state.CropLeft, 16);
  EXPECT_EQ(state.FrameHeight, 210);
  EXPECT_EQ(state.FrameWidth, 304);
  EXPECT_TRUE(log.Has(llWarning, "CropTop is deprecated in favor of the crop avfilter"));
  EXPECT_TRUE(log.Has(llWarning, "CropLeft is deprecated in favor of the crop avfilter"));
  // A band as large as what is left fails and changes nothing.
  EXPECT_EQ(Failure("cropright", "304"), kHorizontalCrop);
  EXPECT_EQ(state.FrameWidth, 304);
  EXPECT_EQ(state.CropRight, 0);
}

// "t" also reaches the host as TotalDuration in microseconds: 90 s gives 90000000.
TEST_F(OptionParserTest, OptionsThatCallTheTask) {
  parser.SetOption("t", "90");
  EXPECT_EQ(host.TotalDuration, 90000000);

  // With the host reporting an output, the new* options ask it for streams in the order given.
  host.Output = true;
  parser.SetOption("newaudio", "");
  parser.SetOption("newsubtitle", "");
  parser.SetOption("newvideo", "");
  EXPECT_EQ(host.AddedStreams, (std::vector<AVMediaType>{AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE,
                                                         AVMEDIA_TYPE_VIDEO}));

  parser.SetOption("vhook", "/opt/hooks/logo.so -i logo.bmp");
  EXPECT_EQ(host.Hooks, std::vector<std::string>{"/opt/hooks/logo.so -i logo.bmp"});
  EXPECT_TRUE(state.UsingVhook);
  // A hook the host refuses raises the failure and is not added to VideoHooks, which keeps only
  // the earlier hook.
  host.HookAccepted = false;
  EXPECT_EQ(Failure("vhook", "missing.so"), "Failed to add video hook function: missing.so");
  EXPECT_EQ(state.VideoHooks.size(), 1u);

  // The time-stamp scale belongs to the input opened next.
  host.Inputs = 2;
  // With two inputs opened, the scale goes into row 2, the input to be opened next, at stream 3.
  parser.SetOption("itsscale", "3:2.5");
  EXPECT_EQ(state.InputTsScale[2][3], 2.5);
  // With MaxFiles inputs already open, the next input index is out of range and itsscale fails.
  host.Inputs = MaxFiles;
  EXPECT_EQ(Failure("itsscale", "0:2"), "input file index over MAX_FILES(20)");
}

// Fills the stream map table to MaxStreamMaps, then checks that one more is refused and that the
// table stays at 400.
TEST_F(OptionParserTest, MapTablesAreBounded) {
  for (int i = 0; i < MaxStreamMaps; ++i)
    parser.SetOption("map", "0:" + std::to_string(i));
  EXPECT_EQ(Failure("map", "0:0"), "Too many stream maps: at most 400");
  EXPECT_EQ(state.StreamMaps.size(), 400u);
  // Identical metadata maps count toward the limit as well.
  for (int i = 0; i < MaxMetaDataMaps; ++i)
    parser.SetOption("map_meta_data", "0:0");
  EXPECT_EQ(Failure("map_meta_data", "0:0"), "Too many metadata maps: at most 20");
}

TEST_F(OptionParserTest, ListsAndLogLevel) {
  TLogCapture log;
  parser.SetOption("sample_fmt", "list");
  // A header and one line per sample format of the library.
  EXPECT_EQ(log.Count(llInfo), 1u + AV_SAMPLE_FMT_NB);
  EXPECT_TRUE(log.Has(llInfo, "fltp"));
  log.Clear();
  parser.SetOption("pix_fmt", "list");
  EXPECT_GT(log.Count(llInfo), 100u);
  EXPECT_TRUE(log.Has(llInfo, "yuv420p"));

  parser.SetOption("loglevel", "debug");
  EXPECT_EQ(FFLogger().LogLevel(), llDebug);
  EXPECT_THROW(parser.SetOption("loglevel", "chatty"), FFmpegException);
}

// With no value, vstats names a file in the folder of the running program, found through the
// /proc/self/exe link. The name is "vstats_", six digits, then ".log".
TEST_F(OptionParserTest, VstatsNamesAFileBesideTheProgram) {
  parser.SetOption("vstats", "");
  ASSERT_TRUE(state.VstatsFileName.has_value());
  const std::string folder = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget())
                                 .absolutePath()
                                 .toStdString();
  const std::string name = *state.VstatsFileName;
  EXPECT_EQ(name.rfind(folder + "/vstats_", 0), 0u) << name;
  const QString rest = QString::fromStdString(name.substr(folder.size()));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^/vstats_[0-9]{6}\\.log$")).match(rest).hasMatch())
      << name;
}

// After the reset every field is back at its default. This includes the INT32_MAX frame limit, the
// INT64_MAX recording time and the -99999 audio qscale. The library option names are also emptied.
TEST_F(OptionParserTest, ResetPutsEveryFieldBack) {
  parser.SetOption("s", "320x240");
  parser.SetOption("vcodec", "mpeg4");
  parser.SetOption("map", "0:0");
  parser.SetOption("g", "30");
  parser.ResetOptions();
  EXPECT_EQ(state.FrameWidth, 0);
  EXPECT_FALSE(state.VideoCodecName);
  EXPECT_TRUE(state.StreamMaps.empty());
  EXPECT_EQ(state.MaxFrames[mfVideo], INT32_MAX);
  EXPECT_EQ(state.RecordingTime, INT64_MAX);
  EXPECT_EQ(state.AudioQScale, -99999.0f);
  EXPECT_EQ(state.SwsFlags, 4);
  EXPECT_TRUE(parser.Context().Names().empty());
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "g"), 12);  // the library's default again
}

// --- Presets through the dispatcher ---------------------------------------------------------

class PresetOptionTest : public OptionParserTest {
 protected:
  // Writes a preset file into the temporary folder and returns its path. QFile closes when it
  // leaves scope, so the text is on disk before the path is used.
  std::string WritePreset(const QString& name, const QByteArray& text) {
    const QString path = dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path.toStdString();
  }
  // Reads a private video codec option from the parser's context as text.
  std::string VideoPrivate(const std::string& name) {
    return parser.Context().PrivateCodecOption(AVMEDIA_TYPE_VIDEO, name);
  }

  QTemporaryDir dir;
};

// Once vcodec is libx264, vpre "mp4" finds the built-in libx264 preset of that name. A full name,
// even written in capitals as "LIBX264-IPOD640", is found without any codec set.
TEST_F(PresetOptionTest, BuiltinByNameOrByCodecPrefix) {
  parser.SetOption("vcodec", "libx264");
  parser.SetOption("vpre", "mp4");
  EXPECT_EQ(VideoPrivate("motion-est"), "umh");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 1250000);

  parser.ResetOptions();
  parser.SetOption("vpre", "LIBX264-IPOD640");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "level"), 30);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "maxrate"), 10000000);

  // Without the codec name, "mp4" is a file name, and there is none.
  parser.ResetOptions();
  EXPECT_EQ(Failure("vpre", "mp4"), "Preset \"mp4\" not found");
  // "fpre" reads files only.
  EXPECT_EQ(Failure("fpre", "libx264-mp4"), "Preset \"libx264-mp4\" not found");
}

TEST_F(PresetOptionTest, PresetFiles) {
  ASSERT_TRUE(dir.isValid());
  // Leading spaces, CRLF line ends, blank lines and spaces around "=" are all accepted, and a last
  // line with no line end is still read.
  const std::string good =
      WritePreset("good.ffpreset", "  vcodec=mpeg4\r\n\r\ng = 12 \r\nacodec=mp2");
  parser.SetOption("fpre", good);
  EXPECT_EQ(state.VideoCodecName, "mpeg4");
  EXPECT_EQ(state.AudioCodecName, "mp2");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "g"), 12);

  // A named preset that is not built in is looked for as a file.
  parser.SetOption("vpre", good);

  // Each preset failure starts with the file path. A line with no "=" is a syntax error, while an
  // unknown name or a refused value is an invalid option; that message quotes the line and how it
  // was split.
  const std::string syntax = WritePreset("syntax.ffpreset", "g=12\nbf\n");
  EXPECT_EQ(Failure("fpre", syntax), syntax + ": Invalid syntax: \"bf\"");
  const std::string unknown = WritePreset("unknown.ffpreset", "nosuchoption=3\n");
  EXPECT_EQ(Failure("fpre", unknown),
            unknown +
                ": Invalid option or argument: \"nosuchoption=3\", parsed as "
                "\"nosuchoption\" = \"3\"");
  // One unknown flag makes the whole flags2 line fail, even though "+fast" alone is known.
  const std::string refused = WritePreset("refused.ffpreset", "flags2=+fast+nosuch\n");
  EXPECT_EQ(Failure("fpre", refused),
            refused +
                ": Invalid option or argument: \"flags2=+fast+nosuch\", parsed as "
                "\"flags2\" = \"+fast+nosuch\"");
  // A vpre value that is neither built in nor an existing file gives the not-found message with
  // the full path.
  EXPECT_EQ(Failure("vpre", dir.filePath("absent").toStdString()),
            "Preset \"" + dir.filePath("absent").toStdString() + "\" not found");
}

// A preset of one kind sets its own media type's codec options; "b" is the video bit rate
// wherever it is given. Trying values against codecs that do not own them logs nothing.
TEST_F(PresetOptionTest, PresetLinesStayWithTheirMediaType) {
  TLogCapture log;
  const int64_t audioBitRate = CodecInt(AVMEDIA_TYPE_AUDIO, "b");
  parser.SetOption("vcodec", "libx264");
  parser.SetOption("vpre", "psp");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 1250000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), audioBitRate);
  // The video preset's maxrate is not copied into the audio set, which keeps 0.
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "maxrate"), 0);
  EXPECT_EQ(log.Count(llError), 0u);

  parser.SetOption("b", "900000");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 900000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), audioBitRate);

  parser.SetOption("apre", WritePreset("rate.ffpreset", "b=64000\n"));
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 64000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), audioBitRate);
  // The group size is no audio option.
  EXPECT_NE(Failure("apre", WritePreset("gop.ffpreset", "g=30\n"))
                .find("Invalid option or argument: \"g=30\""),
            std::string::npos);
}

TEST_F(PresetOptionTest, DroppedLegacyPiecesAreLogged) {
  TLogCapture log;
  // "brdo" has no replacement and is dropped with a warning naming the file and the line, while
  // "dct8x8" becomes libx264's private 8x8dct.
  const std::string path = WritePreset("brdo.ffpreset", "flags2=+brdo+dct8x8\n");
  parser.SetOption("fpre", path);
  EXPECT_TRUE(log.Has(llWarning, path + ": \"flags2=+brdo+dct8x8\": \"brdo\" has no counterpart"));
  EXPECT_EQ(VideoPrivate("8x8dct"), "1");
}

// Applied alone, main leaves b-pyramid at none, weightp at 0 and bf at 0. After slow, main changes
// only 8x8dct, so those alone values are not laid down a second time.
TEST_F(PresetOptionTest, OldWrapperDefaultsComeOnceSoPresetsLayer) {
  parser.SetOption("vpre", "libx264-slow");
  parser.SetOption("vpre", "libx264-main");
  // main only takes 8x8 transforms away; slow's pyramid and weighted B prediction stay.
  EXPECT_EQ(VideoPrivate("8x8dct"), "0");
  EXPECT_EQ(VideoPrivate("b-pyramid"), "normal");
  EXPECT_EQ(VideoPrivate("weightb"), "1");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "bf"), 3);

  parser.ResetOptions();
  parser.SetOption("vpre", "libx264-main");
  EXPECT_EQ(VideoPrivate("b-pyramid"), "none");
  EXPECT_EQ(VideoPrivate("weightp"), "0");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "bf"), 0);
}

// --- Targets --------------------------------------------------------------------------------

class TargetTest : public OptionParserTest {
 protected:
  // Reads an integer from the parser's container option set.
  int64_t FormatInt(const char* name) {
    int64_t value = 0;
    EXPECT_GE(ff::av_opt_get_int(parser.Context().FormatSet(), name, 0, &value), 0) << name;
    return value;
  }
  // Frame rates are compared by exact numerator and denominator, so 30000/1001 does not match
  // 2997/100.
  bool RateIs(int num, int den) { return state.FrameRate.num == num && state.FrameRate.den == den; }
};

// One pal-dvd target sets size, rate, codecs, container, bit rates and muxer settings together. No
// aspect was given, so 16:9 is assumed and logged, and no norm guess is logged because the norm is
// named.
TEST_F(TargetTest, PalDvd) {
  TLogCapture log;
  parser.SetOption("target", "pal-dvd");
  EXPECT_EQ(state.FrameWidth, 720);
  EXPECT_EQ(state.FrameHeight, 576);
  EXPECT_TRUE(RateIs(25, 1));
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "g"), 15);
  EXPECT_EQ(state.VideoCodecName, "mpeg2video");
  EXPECT_EQ(state.AudioCodecName, "ac3");
  EXPECT_EQ(state.FileFormat, "dvd");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 6000000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "maxrate"), 9000000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "minrate"), 0);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "bufsize"), 1835008);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), 448000);
  EXPECT_EQ(state.AudioSampleRate, 48000);
  EXPECT_EQ(state.AudioChannels, 2);
  EXPECT_EQ(FormatInt("packetsize"), 2048);
  EXPECT_EQ(parser.Context().PrivateFormatOption("muxrate"), "10080000");
  EXPECT_FLOAT_EQ(state.FrameAspect, 16.0f / 9.0f);
  EXPECT_TRUE(log.Has(llInfo, "Assuming 16:9 for aspect ratio"));
  EXPECT_FALSE(log.Has(llVerbose, "for target."));  // the norm was given
}

TEST_F(TargetTest, NtscSvcd) {
  TLogCapture log;
  // Options given before the target: the target overrides some of them and keeps others, as the
  // checks below show.
  parser.SetOption("ac", "1");
  parser.SetOption("aspect", "16:9");
  parser.SetOption("target", "ntsc-svcd");
  EXPECT_EQ(state.FrameWidth, 480);
  EXPECT_EQ(state.FrameHeight, 480);
  EXPECT_TRUE(RateIs(30000, 1001));
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "g"), 18);
  EXPECT_EQ(state.VideoCodecName, "mpeg2video");
  EXPECT_EQ(state.AudioCodecName, "mp2");
  EXPECT_EQ(state.FileFormat, "svcd");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "b"), 2040000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "maxrate"), 2516000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "minrate"), 0);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "bufsize"), 1835008);
  // scan_offset is kept as a private option of the video codec until a codec context takes it.
  EXPECT_EQ(parser.Context().PrivateCodecOption(AVMEDIA_TYPE_VIDEO, "scan_offset"), "1");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_AUDIO, "b"), 224000);
  EXPECT_EQ(state.AudioSampleRate, 44100);
  EXPECT_EQ(FormatInt("packetsize"), 2324);
  EXPECT_EQ(state.AudioChannels, 2);                 // mono becomes stereo
  EXPECT_FLOAT_EQ(state.FrameAspect, 16.0f / 9.0f);  // an aspect given before stays
  EXPECT_FALSE(log.Has(llInfo, "for aspect ratio"));
}

// With the norm left open, the cases show the order of choice. A set rate of 25/1 picks PAL, and
// 30000/1001 or 24000/1001 pick NTSC at 30000/1001. Failing that, the first input rate that picks
// a norm decides. Failing that, the default norm decides, where film gives NTSC size at 24000/1001
// and secam gives PAL. With Verbose at 0 no guess is logged.
TEST_F(TargetTest, AutoNormDecisions) {
  struct TAuto {
    AVRational Rate;
    std::vector<AVRational> Inputs;
    const char* DefaultNorm;
    int Verbose;
    int Height;
    AVRational Expected;
    const char* Log;  // "" for none
  };
  const TAuto cases[] = {
      {{25, 1}, {}, "ntsc", 1, 576, {25, 1}, "Assuming PAL for target."},
      // A 29.97 fps input was opened and no "r" given: the frame rate is the input's.
      {{30000, 1001}, {{30000, 1001}}, "ntsc", 1, 480, {30000, 1001}, "Assuming NTSC for target."},
      {{24000, 1001}, {}, "pal", 1, 480, {30000, 1001}, "Assuming NTSC for target."},
      {{15, 1}, {{15, 1}, {25, 1}}, "ntsc", 1, 576, {25, 1}, "Assuming PAL for target."},
      {{15, 1}, {{30000, 1001}}, "pal", 1, 480, {30000, 1001}, "Assuming NTSC for target."},
      {{15, 1}, {}, "film", 1, 480, {24000, 1001}, "Assuming NTSC for target."},
      {{15, 1}, {}, "ntsc", 1, 480, {30000, 1001}, "Assuming NTSC for target."},
      {{15, 1}, {}, "secam", 1, 576, {25, 1}, "Assuming PAL for target."},
      {{30000, 1001}, {}, "pal", 0, 480, {30000, 1001}, ""},
  };
  for (const TAuto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Rate.num) + "/" + std::to_string(c.Rate.den) + " " +
                 c.DefaultNorm);
    host = TTestHost();
    host.Rates = c.Inputs;
    parser.ResetOptions();
    parser.State().FrameRate = c.Rate;
    parser.State().Verbose = c.Verbose;
    TLogCapture log;
    // Cases whose default norm is "ntsc" go through SetOption. The others call SetTarget directly,
    // with the norm "auto" and their own default.
    if (std::string(c.DefaultNorm) == "ntsc")
      parser.SetOption("target", "dvd");
    else
      parser.SetTarget("dvd", "auto", c.DefaultNorm);
    EXPECT_EQ(state.FrameHeight, c.Height);
    EXPECT_TRUE(RateIs(c.Expected.num, c.Expected.den));
    if (*c.Log) {
      EXPECT_TRUE(log.Has(llVerbose, c.Log));
    } else {
      EXPECT_FALSE(log.Has(llVerbose, "for target."));
    }
  }

  // After a reset there is no frame rate and the host reports no input rates, so no norm can be
  // chosen and the target fails.
  parser.ResetOptions();  // no frame rate at all
  EXPECT_EQ(Failure("target", "dvd"), "frame_rate is invalid.");
}

TEST_F(TargetTest, OtherKindsAndNorms) {
  TLogCapture log;
  // pal-vcd gives MPEG-1 video, a fixed minimum rate and VCD muxer settings, with 4:3 assumed
  // because no aspect was given.
  parser.SetOption("target", "pal-vcd");
  EXPECT_EQ(state.FrameWidth, 352);
  EXPECT_EQ(state.FrameHeight, 288);
  EXPECT_EQ(state.VideoCodecName, "mpeg1video");
  EXPECT_EQ(state.FileFormat, "vcd");
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "minrate"), 1150000);
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "bufsize"), 327680);
  EXPECT_EQ(parser.Context().PrivateFormatOption("muxrate"), "1411200");
  EXPECT_FLOAT_EQ(state.MuxPreload, 0.44f);
  EXPECT_FLOAT_EQ(state.FrameAspect, 4.0f / 3.0f);
  EXPECT_TRUE(log.Has(llInfo, "Assuming 4:3 for aspect ratio"));

  const struct {
    const char* Value;
    int Height;
    AVPixelFormat PixFmt;
  } dv[] = {{"ntsc-dv", 480, AV_PIX_FMT_YUV411P},
            {"pal-dv", 576, AV_PIX_FMT_YUV420P},
            {"film-dv50", 480, AV_PIX_FMT_YUV422P}};
  // Height and pixel format follow this table for each DV variant, while the dv container and the
  // 48000 Hz sample rate are the same for all three.
  for (const auto& c : dv) {
    parser.ResetOptions();
    parser.SetOption("target", c.Value);
    EXPECT_EQ(state.FileFormat, "dv") << c.Value;
    EXPECT_EQ(state.FrameHeight, c.Height) << c.Value;
    EXPECT_EQ(state.FramePixFmt, c.PixFmt) << c.Value;
    EXPECT_EQ(state.AudioSampleRate, 48000) << c.Value;
  }

  parser.ResetOptions();
  parser.SetOption("target", "film-dvd");
  EXPECT_EQ(state.FrameHeight, 480);
  EXPECT_TRUE(RateIs(24000, 1001));
  EXPECT_EQ(CodecInt(AVMEDIA_TYPE_VIDEO, "g"), 18);

  // "pal-" is a valid norm prefix here; only the kind "xvcd" is unknown.
  EXPECT_EQ(Failure("target", "pal-xvcd"), "Unknown target type");
}

// The target's settings are real options of this library generation: the encoders and the
// muxer take them.
TEST_F(TargetTest, DiscSettingsReachTheEncodersAndTheMuxer) {
  // avcodec_open2 needs size, pixel format and time base. They come from the option state, and the
  // time base is 1/25, the inverse of the 25/1 target rate.
  parser.SetOption("target", "pal-dvd");
  const AVCodec* video = ff::avcodec_find_encoder_by_name("mpeg2video");
  ASSERT_NE(video, nullptr);
  AVCodecContextPtr encoder(ff::avcodec_alloc_context3(video));
  encoder->width = state.FrameWidth;
  encoder->height = state.FrameHeight;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = av_inv_q(state.FrameRate);
  parser.Context().CopyTo(encoder.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  ASSERT_EQ(ff::avcodec_open2(encoder.get(), video, nullptr), 0);
  EXPECT_EQ(encoder->bit_rate, 6000000);
  EXPECT_EQ(encoder->rc_max_rate, 9000000);
  EXPECT_EQ(encoder->rc_buffer_size, 1835008);
  EXPECT_EQ(encoder->gop_size, 15);

  const AVCodec* audio = ff::avcodec_find_encoder_by_name("ac3");
  ASSERT_NE(audio, nullptr);
  AVCodecContextPtr audioEncoder(ff::avcodec_alloc_context3(audio));
  const int gopBefore = audioEncoder->gop_size;
  parser.Context().CopyTo(audioEncoder.get(), AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(audioEncoder->bit_rate, 448000);
  EXPECT_EQ(audioEncoder->gop_size, gopBefore);  // video-only options stay away

  AVFormatContext* raw = nullptr;
  ASSERT_GE(ff::avformat_alloc_output_context2(&raw, nullptr, "dvd", nullptr), 0);
  AVOutputContextPtr muxer(raw);
  // The dvd muxer takes packetsize as a shared field and muxrate into its private data.
  parser.Context().CopyTo(muxer.get(), AV_OPT_FLAG_ENCODING_PARAM);
  EXPECT_EQ(muxer->packet_size, 2048u);
  int64_t muxRate = 0;
  ASSERT_GE(ff::av_opt_get_int(muxer->priv_data, "muxrate", 0, &muxRate), 0);
  EXPECT_EQ(muxRate, 10080000);

  parser.ResetOptions();
  // A reset between targets, so the svcd context gets only svcd settings. scan_offset reaches the
  // private data of an unopened context that already has its codec.
  parser.SetOption("target", "ntsc-svcd");
  AVCodecContextPtr svcd(ff::avcodec_alloc_context3(video));
  parser.Context().CopyTo(svcd.get(), AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
  int64_t scanOffset = 0;
  ASSERT_GE(ff::av_opt_get_int(svcd->priv_data, "scan_offset", 0, &scanOffset), 0);
  EXPECT_EQ(scanOffset, 1);
}

}  // namespace
