/*
 * Runs TProfileBuilder::BuildTaskOptions against small INI files written into a temporary
 * directory, or against the shipped catalogue, and checks the TOutputOptions and TInputOptions it
 * fills. Most tests go through the fixture's Build, which rewrites a one-section catalogue and
 * settings file for code 100 before each call, so no case inherits another case's keys. The
 * fixture's output_ and input_ live for the whole test, and the builder adds to what they already
 * hold. Loops therefore reset them with InitOutputOptions and InitInputOptions, and name each case
 * with SCOPED_TRACE so a failure shows which row broke.
 */
#include "catalogue/ProfileBuilder.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "catalogue/FormatNames.h"
#include "editing/LvFilesRecord.h"
#include "media/engine/AVProbe.h"
#include "settings/IniFile.h"
#include "tests/catalogue/CatalogueTest.h"
#include "tests/support/TestMedia.h"

namespace {

using TKeys = QMap<QString, QString>;

// One builder call: a profile for code 100 (catalogue "Format" mp4), a source and a row.
struct TBuilderCase {
  const char* Name = "";
  // Written as the settings section formatInfo100; Video() below builds most of these.
  TKeys Profile = {};  // the profile section's keys
  TSourceVideo Source = {};
  QString Zoom = "full";
  int Crop[4] = {0, 0, 0, 0};  // top, left, bottom, right
  // Copied into questions_.Answer, which TRecordingQuestions::YesNo returns when the builder asks
  // about an unusable frame size.
  bool Answer = true;          // to the frame-size question
  // Expected
  std::string FrameSize = "";
  std::string Aspect = "";
  std::string Filters = "";
  int CropOut[4] = {0, 0, 0, 0};  // output top, left, bottom, right
  std::string VideoCodec = "";
  // How many YesNo calls the build must make; the table loop clears the recorded list before each
  // case.
  int Questions = 0;
};

// Holds the temporary directory with catalogue.ini and settings.ini and the options objects the
// builder fills; QTemporaryDir removes the directory and both files when the test ends.
class ProfileBuilderTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so no case runs without a writable directory.
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Rewrites both INI files from scratch, since WriteIni truncates, then runs one build for code
  // 100 and leaves the results in output_ and input_.
  void Build(const QString& format, const TKeys& profile, const TSourceVideo& source,
             const TlvFilesRecord& row, bool answer = true) {
    TKeys catalogue{{"FileExt", "mp4"}};
    // An empty format leaves the Format key out, so the catalogue section then holds only FileExt.
    if (!format.isEmpty())
      catalogue["Format"] = format;
    // Both files use the same section name: the catalogue entry and the stored profile for code
    // 100 are both read from formatInfo100.
    WriteIni(CatalogueFile(), {{"formatInfo100", catalogue}});
    WriteIni(SettingsFile(), {{"formatInfo100", profile}});
    // Set before the build because the frame-size question can be asked inside BuildTaskOptions.
    questions_.Answer = answer;
    // The builder lives for this statement only; its results stay in output_ and input_ for the
    // caller to check.
    TProfileBuilder(CatalogueFile(), SettingsFile(), questions_)
        .BuildTaskOptions(row, 100, output_, source, input_);
  }
  QString CatalogueFile() const { return dir_.filePath("catalogue.ini"); }
  QString SettingsFile() const { return dir_.filePath("settings.ini"); }

  QTemporaryDir dir_;
  // Keeps recorded questions across builds; a test that counts them must clear the list or start
  // from a fresh fixture.
  TRecordingQuestions questions_;
  TInputOptions input_;
  TOutputOptions output_;
};

// Index keys make the profile count as stored, so the factory defaults stay out of these cases.
TKeys Video(const QString& codec, const QString& size, TKeys more = {}) {
  // One index key is enough for the section to count as stored; without any, the builder fills
  // missing keys from the catalogue, as PartialProfileKeepsItsKeys shows.
  more["iVideoEncoder"] = "0";
  more["paraVideoEncoder"] = codec;
  more["paraVideoSize"] = size;
  // Cases that name their own audio encoder keep it; the default libfaac reaches the output as
  // "aac", as EmptyVideoEncoderMakesAnAudioOnlyOutput checks.
  if (!more.contains("paraAudioEncoder"))
    more["paraAudioEncoder"] = "libfaac";
  return more;
}

// Each row checks size, aspect, filters, output crop, codec and question count for one zoom mode
// or size rule. Letterbox fits the whole picture inside the profile's size: 640x360 into 320x240
// scales by 320/640 to 320x180, and the pad puts (240-180)/2 = 30 rows above it.
TEST_F(ProfileBuilderTest, FrameGeometryTable) {
  // A 16:9, a 5:4 and a larger 16:9 source, so each zoom mode meets pictures both wider and taller
  // than 4:3.
  const TSourceVideo s640x360{1, 640, 360, 500000};
  const TSourceVideo s720x576{1, 720, 576, 500000};
  const TSourceVideo s1280x720{1, 1280, 720, 500000};
  // Tall letterbox: 720x576 into 640x480 fits by height, 480/576 makes the width 600, padded by
  // (640-600)/2 = 20 columns each side; with an 8-row crop the fitted size stays 600x480, the crop
  // runs first as a filter in source pixels, and FrameSize stays empty. Center: 640x360 padded to
  // 4:3 needs 640*3/4 = 480 rows at offset (480-360)/2 = 60; 720x576 padded to 16:9 needs 576*16/9
  // = 1024 columns at offset (1024-720)/2 = 152; the cropped 720x560 needs about 746.7 columns,
  // expected as 748 at offset 14.
  const TBuilderCase cases[] = {
      {.Name = "letterbox of a wide source",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s640x360,
       .Zoom = "lbox",
       .FrameSize = "320x180",
       .Aspect = "320:180",
       .Filters = "pad=320:240:0:30",
       .VideoCodec = "mpeg4"},
      {.Name = "letterbox of a tall source",
       .Profile = Video("mpeg4", "640x480"),
       .Source = s720x576,
       .Zoom = "lbox",
       .FrameSize = "600x480",
       .Aspect = "600:480",
       .Filters = "pad=640:480:20:0",
       .VideoCodec = "mpeg4"},
      {.Name = "letterbox with a crop",
       .Profile = Video("mpeg4", "640x480"),
       .Source = s720x576,
       .Zoom = "lbox",
       .Crop = {8, 0, 8, 0},
       .FrameSize = "",
       .Aspect = "600:480",
       .Filters = "crop=w=720:h=560:x=0:y=8,scale=600:480,pad=640:480:20:0",
       .VideoCodec = "mpeg4"},
      {.Name = "letterbox at the source's own size",
       .Profile = Video("mpeg4", "640x360"),
       .Source = s640x360,
       .Zoom = "lbox",
       .FrameSize = "640x360",
       .Aspect = "640:360",
       .Filters = "pad=640:360:0:0",
       .VideoCodec = "mpeg4"},
      {.Name = "pan and scan of a wide source",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s1280x720,
       .Zoom = "pan",
       .FrameSize = "320x240",
       .Aspect = "320:240",
       .CropOut = {0, 284, 0, 284},
       .VideoCodec = "mpeg4"},
      // A 5:4 picture keeps its 720 columns and loses 18 rows at each edge: 720x540 is 4:3.
      {.Name = "pan and scan of a tall source",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s720x576,
       .Zoom = "pan",
       .FrameSize = "320x240",
       .Aspect = "320:240",
       .CropOut = {18, 0, 18, 0},
       .VideoCodec = "mpeg4"},
      {.Name = "full screen passes the row's crop",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s640x360,
       .Zoom = "full",
       .Crop = {2, 4, 6, 8},
       .FrameSize = "320x240",
       .Aspect = "320:240",
       .CropOut = {2, 4, 6, 8},
       .VideoCodec = "mpeg4"},
      // The engine scales to FrameSize before the filters run: center keeps the source's size
      // there and scales after its pad.
      {.Name = "center pads a wide source to the output's shape",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s640x360,
       .Zoom = "center",
       .FrameSize = "640x360",
       .Aspect = "320:240",
       .Filters = "pad=640:480:0:60:black,scale=320:240",
       .VideoCodec = "mpeg4"},
      {.Name = "center pads a tall source",
       .Profile = Video("mpeg4", "640x360"),
       .Source = s720x576,
       .Zoom = "center",
       .FrameSize = "720x576",
       .Aspect = "640:360",
       .Filters = "pad=1024:576:152:0:black,scale=640:360",
       .VideoCodec = "mpeg4"},
      {.Name = "center crops in source pixels before its pad",
       .Profile = Video("mpeg4", "640x480"),
       .Source = s720x576,
       .Zoom = "center",
       .Crop = {8, 0, 8, 0},
       .FrameSize = "720x576",
       .Aspect = "640:480",
       .Filters = "crop=w=720:h=560:x=0:y=8,pad=748:560:14:0:black,scale=640:480",
       .VideoCodec = "mpeg4"},
      {.Name = "unknown zoom sets no geometry",
       .Profile = Video("mpeg4", "320x240"),
       .Source = s640x360,
       .Zoom = "stretch",
       .VideoCodec = "mpeg4"},
      {.Name = "h263 snaps 400x300 to 704x576",
       .Profile = Video("h263", "400x300"),
       .Source = s640x360,
       .FrameSize = "704x576",
       .Aspect = "704:576",
       .VideoCodec = "h263"},
      {.Name = "h263 snaps 300x200 to 352x288",
       .Profile = Video("h263", "300x200"),
       .Source = s640x360,
       .FrameSize = "352x288",
       .Aspect = "352:288",
       .VideoCodec = "h263"},
      {.Name = "h263 keeps a size of its list",
       .Profile = Video("h263", "352x288"),
       .Source = s640x360,
       .FrameSize = "352x288",
       .Aspect = "352:288",
       .VideoCodec = "h263"},
      {.Name = "h263 keeps 160x120",
       .Profile = Video("h263", "160x120"),
       .Source = s640x360,
       .FrameSize = "160x120",
       .Aspect = "160:120",
       .VideoCodec = "h263"},
      {.Name = "size without height asks; Yes gives 320x240",
       .Profile = Video("mpeg4", "320x"),
       .Source = s640x360,
       .Answer = true,
       .FrameSize = "320x240",
       .Aspect = "320:240",
       .VideoCodec = "mpeg4",
       .Questions = 1},
      {.Name = "size without width asks; No keeps the source's size",
       .Profile = Video("mpeg4", "x240"),
       .Source = s640x360,
       .Answer = false,
       .FrameSize = "640x360",
       .Aspect = "640:360",
       .VideoCodec = "mpeg4",
       .Questions = 1},
      {.Name = "a profile without a size asks",
       .Profile = {{"iVideoEncoder", "0"}, {"paraVideoEncoder", "mpeg4"}},
       .Source = s640x360,
       .Answer = false,
       .FrameSize = "640x360",
       .Aspect = "640:360",
       .VideoCodec = "mpeg4",
       .Questions = 1},
      {.Name = "as source",
       .Profile = Video("mpeg4", "as source"),
       .Source = s720x576,
       .FrameSize = "720x576",
       .Aspect = "720:576",
       .VideoCodec = "mpeg4"},
      {.Name = "a non-number width takes the source's",
       .Profile = Video("mpeg4", "abcx240"),
       .Source = s640x360,
       .FrameSize = "640x240",
       .Aspect = "640:240",
       .VideoCodec = "mpeg4"},
      {.Name = "a name the builder does not pass leaves the container's codec",
       .Profile = Video("flv", "320x240"),
       .Source = s640x360,
       .FrameSize = "320x240",
       .Aspect = "320:240",
       .VideoCodec = ""},
      // Zero sizes are passed on for the engine to refuse, without dividing by zero here.
      {.Name = "letterbox into a zero size",
       .Profile = Video("mpeg4", "0x0"),
       .Source = s640x360,
       .Zoom = "lbox",
       .FrameSize = "0x0",
       .Aspect = "0:0",
       .Filters = "pad=0:0:0:0",
       .VideoCodec = "mpeg4"},
  };
  // Each case starts from reset options and an empty question list, because the builder appends to
  // filters and options already present.
  for (const TBuilderCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // ZoomRow takes the crop array in the case's own order: top, left, bottom, right.
    const TlvFilesRecord row = ZoomRow(c.Zoom, c.Crop);
    InitInputOptions(input_);
    InitOutputOptions(output_);
    questions_.Questions.clear();
    // Every case uses the mp4 format, so only zoom, size and codec vary between rows.
    Build("mp4", c.Profile, c.Source, row, c.Answer);
    // For h263 the size snaps to a listed one: 400x300 goes to 704x576, not to the narrower
    // 352x288, and 300x200 goes to 352x288, while 352x288 and 160x120 stay as given.
    EXPECT_EQ(output_.FrameSize, c.FrameSize);
    EXPECT_EQ(output_.AspectRatio, c.Aspect);
    // Letterbox pads the scaled picture to the profile's full size and center pads before its own
    // scale; full, pan and the h263 rows leave this empty.
    EXPECT_EQ(output_.VideoFilters, c.Filters);
    // Only pan and full set the output crop: the wide 1280x720 source loses columns at left and
    // right, the taller one rows at top and bottom, and the other modes crop inside VideoFilters
    // and leave these at zero.
    EXPECT_EQ(output_.CropTop, c.CropOut[0]);
    EXPECT_EQ(output_.CropLeft, c.CropOut[1]);
    EXPECT_EQ(output_.CropBottom, c.CropOut[2]);
    EXPECT_EQ(output_.CropRight, c.CropOut[3]);
    // Empty for flv, whose codec is left to the container; every other row passes its codec name
    // through.
    EXPECT_EQ(output_.VideoCodec, c.VideoCodec);
    EXPECT_EQ(questions_.Questions.size(), c.Questions);
    if (c.Questions > 0) {
      // The question text is fixed: a size missing a number, or no size at all, offers 320x240,
      // and the answer picks 320x240 or the source's size; a non-number width such as "abcx240"
      // takes the source's width without asking.
      EXPECT_EQ(questions_.Questions[0],
                "Warning|Error output Video Size.Use the default size 320x240?");
    }
  }
}

// Targets, presets and containers from the catalogue's "Format".
struct TFormatCase {
  QString Format;
  QString Codec;
  QString Size;
  // 0 for none; 1, 2 and 3 are the VCD, SVCD and DVD targets that MuxerOf in CatalogueFileTest
  // maps to muxers.
  int TargetType;
  // 1 for the PAL formats and 2 for NTSC in these rows, 0 otherwise.
  int TargetNorm;
  std::string Preset;
  // Container name passed on to the engine; empty leaves the choice to the target or the file
  // extension.
  std::string FileFormat;
  std::string Aspect;  // before the zoom replaces it: zoom "none" here
};

// PSP and ipod get both a libx264 preset and a container, ps3 and mp4 only a preset, 3gp and
// mpegts only a container. Disc formats set target and norm and take an aspect from the frame
// size: 720-wide frames get 16:9, the 704x576, 352x240 and 480x576 frames 4:3. "PAL-DVD" matches
// like "pal-dvd", and mp4 with mpeg2video at 720x576 still gets target 3, with no norm and no
// aspect.
TEST_F(ProfileBuilderTest, FormatChoosesTargetPresetAndContainer) {
  const TFormatCase cases[] = {
      {"PSP", "libx264", "320x240", 0, 0, "libx264-psp", "PSP", ""},
      {"ipod", "libx264", "320x240", 0, 0, "libx264-ipod", "ipod", ""},
      {"ps3", "libx264", "320x240", 0, 0, "libx264-ps3", "", ""},
      {"mp4", "libx264", "320x240", 0, 0, "libx264-mp4", "", ""},
      {"3gp", "h263", "176x144", 0, 0, "", "3gp", ""},
      {"mpegts", "mpeg4", "320x240", 0, 0, "", "mpegts", ""},
      {"ntsc-dvd", "mpeg2video", "720x480", 3, 2, "", "", "16:9"},
      {"pal-dvd", "mpeg2video", "704x576", 3, 1, "", "", "4:3"},
      {"PAL-DVD", "mpeg2video", "720x576", 3, 1, "", "", "16:9"},
      {"ntsc-vcd", "mpeg1video", "352x240", 1, 2, "", "", "4:3"},
      {"pal-svcd", "mpeg2video", "480x576", 2, 1, "", "", "4:3"},
      {"mp4", "mpeg2video", "720x576", 3, 0, "", "", ""},
      {"null", "mpeg4", "320x240", 0, 0, "", "", ""},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.Format.toStdString() + " " + c.Codec.toStdString());
    InitInputOptions(input_);
    InitOutputOptions(output_);
    TlvFilesRecord row;
    row.ZoomMode = "none";
    // A 4:3 source with a bitrate of 1: only the format's rules are under test.
    Build(c.Format, Video(c.Codec, c.Size), TSourceVideo{1, 640, 480, 1}, row);
    EXPECT_EQ(output_.TargetType, c.TargetType);
    EXPECT_EQ(output_.TargetNorm, c.TargetNorm);
    EXPECT_EQ(output_.VideoPreset, c.Preset);
    EXPECT_EQ(output_.FileFormat, c.FileFormat);
    EXPECT_EQ(output_.AspectRatio, c.Aspect);
  }
}

// A blank encoder name, here a single space, makes the output audio-only: the input drops video
// with vn=1, and video and subtitles are both disabled on the output.
TEST_F(ProfileBuilderTest, EmptyVideoEncoderMakesAnAudioOnlyOutput) {
  Build("mp4",
        {{"iVideoEncoder", "0"},
         {"paraVideoEncoder", " "},
         {"paraChannel", "1"},
         {"paraSampleRate", "22050"},
         {"paraAudioBitRate", "12.2"}},
        TSourceVideo{1, 640, 360, 1}, TlvFilesRecord());
  EXPECT_EQ(input_.ExtOptions, "vn=1");
  EXPECT_TRUE(output_.DisableVideo);
  EXPECT_TRUE(output_.DisableSubtitle);
  EXPECT_FALSE(output_.DisableAudio);
  EXPECT_EQ(output_.AudioCodec, "aac");  // the default "libfaac", as this build names it
  EXPECT_EQ(output_.AudioChannels, 1);
  EXPECT_EQ(output_.AudioSampleRate, 22050);
  // Audio bitrate is in kbit/s and may be fractional: 12.2 gives 12200.
  EXPECT_EQ(output_.AudioBitrate, 12200);
  // -1 where the profile names no volume.
  EXPECT_EQ(output_.AudioVolume, -1);
  // No frame size is set while video is off.
  EXPECT_EQ(output_.FrameSize, "");
}

// libamr_nb resolves to the libopencore_amrnb encoder name, "as source" channels and sample rate
// become -1, and video bitrate is in kbit/s: 1500 gives 1500000.
TEST_F(ProfileBuilderTest, AudioAndRateValues) {
  Build("mp4",
        Video("mpeg4", "320x240",
              {{"paraAudioEncoder", "libamr_nb"},
               {"paraVolume", "512"},
               {"paraChannel", "as source"},
               {"paraSampleRate", "as source"},
               {"paraVideoBitRate", "1500"},
               {"paraFrameRate", "25"}}),
        TSourceVideo{1, 640, 360, 1}, TlvFilesRecord());
  EXPECT_EQ(output_.AudioCodec, "libopencore_amrnb");
  EXPECT_EQ(output_.AudioVolume, 512);
  EXPECT_EQ(output_.AudioChannels, -1);
  EXPECT_EQ(output_.AudioSampleRate, -1);
  EXPECT_EQ(output_.AudioBitrate, 128000);  // the conversion's default
  EXPECT_EQ(output_.VideoBitrate, 1500000);
  EXPECT_EQ(output_.FrameRate, "25");
  EXPECT_FALSE(output_.DisableAudio);

  // Only the output is reset; input_ keeps what the first build put there.
  InitOutputOptions(output_);
  TKeys noAudio = Video("mpeg4", "320x240", {{"paraVideoBitRate", "as source"}});
  // An empty audio encoder disables only the audio, while an empty video encoder makes the whole
  // output audio-only.
  noAudio["paraAudioEncoder"] = "";
  Build("mp4", noAudio, TSourceVideo{1, 640, 360, 777000}, TlvFilesRecord());
  EXPECT_TRUE(output_.DisableAudio);
  EXPECT_EQ(output_.VideoBitrate, 777000);  // "as source" takes the source's rate
  // With no frame rate key in the profile the output gets 29.97.
  EXPECT_EQ(output_.FrameRate, "29.97");
}

TEST_F(ProfileBuilderTest, SourceWithoutVideoKeepsTheAudioPart) {
  TKeys profile = Video("mpeg4", "320x240");
  profile["paraAudioEncoder"] = "libmp3lame";
  // A first value of 0 with sizes and rate of -1 gives a source without video: video is disabled
  // although VideoCodec keeps the profile's mpeg4, the audio part is built as usual, and no
  // frame-size question is asked.
  Build("mp4", profile, TSourceVideo{0, -1, -1, -1}, TlvFilesRecord());
  EXPECT_TRUE(output_.DisableVideo);
  EXPECT_EQ(output_.VideoCodec, "mpeg4");
  EXPECT_EQ(output_.AudioCodec, "libmp3lame");
  EXPECT_EQ(output_.FrameSize, "");
  EXPECT_TRUE(questions_.Questions.isEmpty());
}

// A zoom that adds a filter joins it to the one already present with a comma; a zoom that adds
// none leaves the string exactly as it was.
TEST_F(ProfileBuilderTest, FiltersAppendWithoutADanglingComma) {
  output_.VideoFilters = "hflip";
  TlvFilesRecord row;
  row.ZoomMode = "lbox";
  Build("mp4", Video("mpeg4", "320x240"), TSourceVideo{1, 640, 360, 1}, row);
  EXPECT_EQ(output_.VideoFilters, "hflip,pad=320:240:0:30");

  InitOutputOptions(output_);
  output_.VideoFilters = "hflip";
  row.ZoomMode = "full";
  Build("mp4", Video("mpeg4", "320x240"), TSourceVideo{1, 640, 360, 1}, row);
  EXPECT_EQ(output_.VideoFilters, "hflip");
}

// DV's chroma layout goes with the TV system; a 4:2:0 source would otherwise reach an NTSC DV
// encoder as 4:2:0, which it refuses. Other codecs get the 8-bit 4:2:0 their players decode.
TEST_F(ProfileBuilderTest, DvPinsThePixelFormatOfItsTvSystem) {
  // 720x480, the NTSC frame, takes 4:1:1 and 720x576, the PAL frame, takes 4:2:0; "as source"
  // gives no size to decide by, so no line is added, and mpeg4 gets the general 8-bit 4:2:0 line.
  const struct {
    const char* Codec;
    const char* Size;
    const char* Options;
  } cases[] = {
      {"dvvideo", "720x480", "pix_fmt=yuv411p"},
      {"dvvideo", "720x576", "pix_fmt=yuv420p"},
      {"dvvideo", "as source", ""},
      {"mpeg4", "720x480", "pix_fmt=yuv420p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Codec) + " " + c.Size);
    InitOutputOptions(output_);
    TlvFilesRecord row;
    row.ZoomMode = "full";
    // Format "null" matches none of the format rules tested above, so only the codec and size
    // decide ExtOptions.
    Build("null", Video(c.Codec, c.Size), TSourceVideo{1, 320, 240, 1}, row);
    EXPECT_EQ(output_.ExtOptions, c.Options);
  }
  // A line already there stays first.
  InitOutputOptions(output_);
  // ExtOptions lines are joined by the literal text "<CRLF>", and the builder appends after a line
  // already present.
  output_.ExtOptions = "g=12";
  TlvFilesRecord row;
  row.ZoomMode = "full";
  Build("null", Video("dvvideo", "720x480"), TSourceVideo{1, 320, 240, 1}, row);
  EXPECT_EQ(output_.ExtOptions, "g=12<CRLF>pix_fmt=yuv411p");
}

// What the players of each format decode: 8-bit 4:2:0 whatever the source; the HEVC and AV1
// formats of today's players keep a 10-bit source's depth; a format naming its own stands, and
// encoders without planar 4:2:0 keep their choice.
TEST_F(ProfileBuilderTest, PictureFormatIsWhatTheFormatsPlayersDecode) {
  // OutputPictureFormat takes codec, format code and source bit depth and returns null where no
  // pix_fmt line is wanted. A 10-bit source keeps 10 bits only for libx265 at 2800 and libsvtav1
  // at 2803; libx265 at 2100 and libvpx-vp9 at 2804 drop to 8-bit. mjpeg, huffyuv and dvvideo get
  // null here, while the full build above still pins DV by its frame size.
  const struct {
    const char* Codec;
    int Code;
    int Depth;
    const char* Expected;  // null: no pix_fmt line
  } rules[] = {
      {"libx264", 1, 10, "yuv420p"},
      {"libx264", 2102, 10, "yuv420p"},
      {"libx264", 2805, 10, "yuv420p"},
      {"libvpx-vp9", 2804, 10, "yuv420p"},
      {"libx265", 2800, 10, "yuv420p10le"},
      {"libx265", 2801, 8, "yuv420p"},
      {"libsvtav1", 2803, 10, "yuv420p10le"},
      {"libx265", 2100, 10, "yuv420p"},
      {"mpeg4", 501, 10, "yuv420p"},
      {"mpeg2video", 2200, 8, "yuv420p"},
      {"wmv2", 800, 8, "yuv420p"},
      {"mjpeg", 300, 8, nullptr},
      {"huffyuv", 2000, 8, nullptr},
      {"dvvideo", 2300, 8, nullptr},
  };
  for (const auto& r : rules) {
    const char* got = OutputPictureFormat(r.Codec, r.Code, r.Depth);
    EXPECT_STREQ(got, r.Expected) << r.Codec << " " << r.Code << " " << r.Depth;
  }
  // A format that names its picture format keeps it.
  InitOutputOptions(output_);
  // A catalogue section whose ExtOptions already names a pix_fmt: the result must hold only that
  // line, with no second pix_fmt added for the 10-bit source.
  WriteIni(CatalogueFile(),
           {{"formatInfo100",
             TKeys{{"FileExt", "mp4"}, {"Format", "mp4"}, {"ExtOptions", "pix_fmt=yuv422p"}}}});
  WriteIni(SettingsFile(), {{"formatInfo100", Video("libx264", "320x240")}});
  TlvFilesRecord row;
  row.ZoomMode = "full";
  TProfileBuilder(CatalogueFile(), SettingsFile(), questions_)
      .BuildTaskOptions(row, 100, output_, TSourceVideo{1, 320, 240, 1, 10}, input_);
  EXPECT_EQ(output_.ExtOptions, "pix_fmt=yuv422p");
}

// Today's encoders get a practical speed, HEVC is tagged "hvc1" only where the MP4 family
// carries it, and the format's own options from the catalogue come first.
TEST_F(ProfileBuilderTest, ModernEncodersGetTheirSpeedTagAndTheFormatsOptions) {
  // The hvc1 tag depends on both Format and file name: mp4, an upper-case .MOV name under the null
  // format and ipod with .m4v get it, while .mkv and the mpegts format get none, even with an .mp4
  // name. Catalogue ExtOptions come first, then the encoder's speed lines, then pix_fmt; libx264
  // adds no speed line.
  const struct {
    const char* Codec;
    const char* Format;
    const char* OutputFile;
    const char* FormatOptions;  // the catalogue's "ExtOptions"
    const char* Tag;
    const char* Options;
  } cases[] = {
      {"libx265", "mp4", "/out/a.mp4", "movflags=+faststart", "hvc1",
       "movflags=+faststart<CRLF>preset=fast<CRLF>x265-params=log-level=error<CRLF>pix_fmt="
       "yuv420p"},
      {"libx265", "null", "/out/a.MOV", "", "hvc1",
       "preset=fast<CRLF>x265-params=log-level=error<CRLF>pix_fmt=yuv420p"},
      {"libx265", "ipod", "/out/a.m4v", "", "hvc1",
       "preset=fast<CRLF>x265-params=log-level=error<CRLF>pix_fmt=yuv420p"},
      {"libx265", "null", "/out/a.mkv", "", "",
       "preset=fast<CRLF>x265-params=log-level=error<CRLF>pix_fmt=yuv420p"},
      {"libx265", "mpegts", "/out/a.mp4", "", "",
       "preset=fast<CRLF>x265-params=log-level=error<CRLF>pix_fmt=yuv420p"},
      {"libsvtav1", "null", "/out/a.webm", "", "", "preset=8<CRLF>pix_fmt=yuv420p"},
      {"libvpx-vp9", "null", "/out/a.webm", "", "",
       "deadline=good<CRLF>cpu-used=4<CRLF>row-mt=1<CRLF>pix_fmt=yuv420p"},
      {"libx264", "mp4", "/out/a.mp4", "movflags=+faststart", "",
       "movflags=+faststart<CRLF>pix_fmt=yuv420p"},
      {"mpeg4", "mp4", "/out/a.mp4", "", "", "pix_fmt=yuv420p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Codec) + " into " + c.OutputFile);
    InitOutputOptions(output_);
    // Set before the build, because the tag result changes with the output file's extension.
    output_.FileName = c.OutputFile;
    TKeys catalogue{{"FileExt", "mp4"}, {"Format", c.Format}};
    // An empty option string leaves the ExtOptions key out of the catalogue.
    if (*c.FormatOptions)
      catalogue["ExtOptions"] = c.FormatOptions;
    WriteIni(CatalogueFile(), {{"formatInfo100", catalogue}});
    WriteIni(SettingsFile(), {{"formatInfo100", Video(c.Codec, "320x240")}});
    TlvFilesRecord row;
    row.ZoomMode = "full";
    TProfileBuilder(CatalogueFile(), SettingsFile(), questions_)
        .BuildTaskOptions(row, 100, output_, TSourceVideo{1, 320, 240, 1}, input_);
    EXPECT_EQ(output_.VideoCodec, c.Codec);
    EXPECT_EQ(output_.VideoTag, c.Tag);
    EXPECT_EQ(output_.ExtOptions, c.Options);
  }
}

TEST_F(ProfileBuilderTest, UnusableValuesRaiseAnError) {
  // A volume that is no number and two rates too large must throw EProfileError instead of
  // producing options; scaled by 1000 as in the rate tests, these rates would be 9999999000 and
  // 99999999500 bit/s.
  const TKeys bad[] = {Video("mpeg4", "320x240", {{"paraVolume", "loud"}}),
                       Video("mpeg4", "320x240", {{"paraVideoBitRate", "9999999"}}),
                       Video("mpeg4", "320x240", {{"paraAudioBitRate", "99999999.5"}})};
  for (const TKeys& profile : bad) {
    InitOutputOptions(output_);
    EXPECT_THROW(Build("mp4", profile, TSourceVideo{1, 640, 360, 1}, TlvFilesRecord()),
                 EProfileError);
  }
}

// A fresh installation: no profile stored yet. The catalogue's factory defaults are stored and
// used, so a video format makes a video output (the fallbacks alone would make it audio-only).
TEST_F(ProfileBuilderTest, MissingProfileGetsTheFactoryDefaults) {
  // The settings start with only formatInfo2 holding a zoom, so code 0 has no stored section; the
  // shipped catalogue supplies its factory defaults, which are both used and written to
  // formatInfo0.
  const QString settings = SettingsFile();
  WriteIni(settings, {{"formatInfo2", {{"paraZoom", "pan"}}}});
  TRecordingQuestions questions;
  TlvFilesRecord row;
  row.ZoomMode = "full";
  TProfileBuilder builder(ShippedCatalogueFile(), settings, questions);
  builder.BuildTaskOptions(row, 0, output_, TSourceVideo{1, 640, 360, 1}, input_);
  EXPECT_FALSE(output_.DisableVideo);
  EXPECT_EQ(output_.VideoCodec, "mpeg4");
  EXPECT_EQ(output_.FrameSize, "320x240");
  EXPECT_EQ(output_.FileFormat, "ipod");
  EXPECT_EQ(output_.AudioCodec, "aac");
  EXPECT_EQ(output_.VideoBitrate, 768000);
  EXPECT_TRUE(questions.Questions.isEmpty());
  // Read back from the file: the defaults now sit in the settings file.
  const TIniFile ini(settings);
  EXPECT_EQ(ini.ReadString("formatInfo0", "paraVideoEncoder", ""), "mpeg4");
  EXPECT_EQ(ini.ReadString("formatInfo0", "paraZoom", ""), "full");

  // A zoom stored on its own survives the defaults.
  InitOutputOptions(output_);
  // Code 2's section held only paraZoom; the build fills in the other keys, such as iVideoSize 0,
  // and leaves pan in place.
  builder.BuildTaskOptions(row, 2, output_, TSourceVideo{1, 640, 360, 1}, input_);
  EXPECT_EQ(ini.ReadString("formatInfo2", "paraZoom", ""), "pan");
  EXPECT_EQ(ini.ReadString("formatInfo2", "iVideoSize", ""), "0");

  // A stored choice is never replaced.
  TIniFile(settings).WriteString("formatInfo0", "paraVideoEncoder", "libx264");
  InitOutputOptions(output_);
  builder.BuildTaskOptions(row, 0, output_, TSourceVideo{1, 640, 360, 1}, input_);
  EXPECT_EQ(output_.VideoCodec, "libx264");
}

// The stored H.264 extras reach the task after the preset; a peak rate below the chosen rate is
// raised to it, and other codecs do not get them.
TEST_F(ProfileBuilderTest, H264ExtrasReachTheTask) {
  // Rates in kbit/s: bitrate 4000 with a peak of 1500 below it, so the peak is raised to 4000000;
  // a buffer of 3000 gives 3000000. Level and coder become ExtOptions lines ahead of pix_fmt,
  // while the preset goes to VideoPreset.
  const TKeys extras{{"paraVideoBitRate", "4000"}, {"paraMaxBitrate", "1500"},
                     {"paraBufferSize", "3000"},   {"paraLevel", "31"},
                     {"paraGop", "250"},           {"paraCoder", "0"}};
  Build("mp4", Video("libx264", "1280x720", extras), TSourceVideo{1, 640, 360, 1},
        TlvFilesRecord());
  EXPECT_EQ(output_.VideoPreset, "libx264-mp4");
  EXPECT_EQ(output_.VideoBitrate, 4000000);
  EXPECT_EQ(output_.VideoMaxRate, 4000000);
  EXPECT_EQ(output_.VideoBufSize, 3000000);
  EXPECT_EQ(output_.GopSize, 250);
  EXPECT_EQ(output_.ExtOptions, "level=31<CRLF>coder=0<CRLF>pix_fmt=yuv420p");

  TKeys higher = extras;
  // A peak above the bitrate is kept as given: 6000 gives 6000000.
  higher["paraMaxBitrate"] = "6000";
  InitOutputOptions(output_);
  Build("mp4", Video("libx264", "1280x720", higher), TSourceVideo{1, 640, 360, 1},
        TlvFilesRecord());
  EXPECT_EQ(output_.VideoMaxRate, 6000000);

  InitOutputOptions(output_);
  // The same keys under mpeg4 leave VideoMaxRate at -1 and add no level or coder line.
  Build("mp4", Video("mpeg4", "1280x720", extras), TSourceVideo{1, 640, 360, 1}, TlvFilesRecord());
  EXPECT_EQ(output_.VideoMaxRate, -1);
  EXPECT_EQ(output_.ExtOptions, "pix_fmt=yuv420p");
}

// A section written by hand (or by an older version) holds some keys only: the missing ones
// take the factory defaults, the stored ones stay, and a stored value's index points at its item.
TEST_F(ProfileBuilderTest, PartialProfileKeepsItsKeys) {
  // Code 2602 through the shipped catalogue, whose lists decide the indexes: 320x240 is item 1 of
  // its size list and 15 item 5 of its frame-rate list, while libmp3lame, 900 and 400x300 are in
  // no list and get -1. A section with no index key gets its missing keys from the factory
  // defaults; one with an index key counts as stored and stays as it is, so paraVideoEncoder
  // remains missing.
  const struct {
    const char* Name;
    TKeys Profile;
    TKeys Expected;  // keys of the section after the call
  } cases[] = {
      {"values only",
       {{"paraVideoSize", "320x240"},
        {"paraVideoEncoder", "mpeg4"},
        {"paraZoom", "full"},
        {"paraAudioEncoder", "libmp3lame"}},
       {{"paraVideoSize", "320x240"},
        {"iVideoSize", "1"},
        {"paraVideoEncoder", "mpeg4"},
        {"iVideoEncoder", "0"},
        {"paraAudioEncoder", "libmp3lame"},
        {"iAudioEncoder", "-1"},
        {"paraVideoBitRate", "1500"},
        {"paraSampleRate", "44100"}}},
      {"a typed value and a listed one",
       {{"paraVideoBitRate", "900"}, {"paraFrameRate", "15"}},
       {{"iVideoBitRate", "-1"},
        {"paraVideoBitRate", "900"},
        {"iFrameRate", "5"},
        {"paraFrameRate", "15"},
        {"paraVideoSize", "640x480"},
        {"paraVideoEncoder", "mpeg4"},
        {"paraZoom", "full"}}},
      {"a value no item holds",
       {{"paraVideoSize", "400x300"}},
       {{"paraVideoSize", "400x300"}, {"iVideoSize", "-1"}, {"paraAudioEncoder", "libfaac"}}},
      {"an index key: stored by the editors, kept as it is",
       {{"iVideoSize", "1"}, {"paraVideoSize", "320x240"}},
       {{"iVideoSize", "1"}, {"paraVideoSize", "320x240"}, {"paraVideoEncoder", "(missing)"}}},
      {"no keys at all",
       {},
       {{"paraVideoSize", "640x480"},
        {"iVideoSize", "0"},
        {"paraVideoEncoder", "mpeg4"},
        {"paraAudioEncoder", "libfaac"},
        {"paraZoom", "full"}}},
  };
  constexpr int kCode = 2602;  // MPEG-4 Video: 640x480 MPEG-4, AAC
  const QString section = FormatNames::SectionName(kCode);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case replaces the settings file, so a case sees only its own keys.
    WriteIni(SettingsFile(), {{section, c.Profile}});
    TlvFilesRecord row;
    row.ZoomMode = "full";
    InitOutputOptions(output_);
    TProfileBuilder(ShippedCatalogueFile(), SettingsFile(), questions_)
        .BuildTaskOptions(row, kCode, output_, TSourceVideo{1, 640, 360, 1}, input_);
    // Read after the build, since the builder writes the completed section back to the file.
    const TIniFile ini(SettingsFile());
    for (auto key = c.Expected.begin(); key != c.Expected.end(); ++key)
      EXPECT_EQ(ini.ReadString(section, key.key(), "(missing)"), key.value())
          << key.key().toStdString();
    // What the conversion uses is what the section says.
    if (!output_.DisableVideo) {
      // The frame size the task gets is the section's paraVideoSize, whether stored or filled in.
      EXPECT_EQ(output_.FrameSize, ini.ReadString(section, "paraVideoSize", "").toStdString());
    }
    // The task's audio codec is the section's encoder name resolved the same way the builder
    // resolves it, with libfaac where the key is missing.
    EXPECT_EQ(output_.AudioCodec,
              TProfileBuilder::ResolveEncoderName(
                  ini.ReadString(section, "paraAudioEncoder", "libfaac").toStdString()));
  }
}

TEST_F(ProfileBuilderTest, ReadsTheSourceThroughTheProbe) {
  // Loaded before the probe opens any media file.
  LoadAllLibraries();
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(TestMediaPath("h264_640x360.mp4"))) << probe.LastErrMsg();
  TlvFilesRecord row;
  row.ZoomMode = "lbox";
  // SourceVideoOf turns the probe's result into a TSourceVideo; this 640x360 clip then letterboxes
  // exactly like the table's 640x360 case.
  Build("mp4", Video("mpeg4", "320x240"), TProfileBuilder::SourceVideoOf(probe), row);
  EXPECT_EQ(output_.FrameSize, "320x180");
  EXPECT_EQ(output_.VideoFilters, "pad=320:240:0:30");

  ASSERT_TRUE(probe.LoadFile(TestMediaPath("tone.mp3"))) << probe.LastErrMsg();
  InitOutputOptions(output_);
  // This overload takes the probe itself and reuses the catalogue and settings files the previous
  // Build left behind; an audio-only file gives no video.
  TProfileBuilder(CatalogueFile(), SettingsFile(), questions_)
      .BuildTaskOptions(row, 100, output_, probe, input_);
  EXPECT_TRUE(output_.DisableVideo);

  // A phone's portrait clip is fitted by the size it is seen at, and a song's cover is no video.
  ASSERT_TRUE(probe.LoadFile(TestMediaPath("rotated_90.mp4"))) << probe.LastErrMsg();
  InitOutputOptions(output_);
  // The clip is fitted by the size it is displayed at: 144 columns wide, padded by (320-144)/2 =
  // 88 on each side.
  Build("mp4", Video("mpeg4", "320x240"), TProfileBuilder::SourceVideoOf(probe), row);
  EXPECT_EQ(output_.FrameSize, "144x240");
  EXPECT_EQ(output_.VideoFilters, "pad=320:240:88:0");
  ASSERT_TRUE(probe.LoadFile(TestMediaPath("cover.mp3"))) << probe.LastErrMsg();
  InitOutputOptions(output_);
  // Same overload: the mp3's cover picture does not count as a video stream.
  TProfileBuilder(CatalogueFile(), SettingsFile(), questions_)
      .BuildTaskOptions(row, 100, output_, probe, input_);
  EXPECT_TRUE(output_.DisableVideo);
}

}  // namespace
