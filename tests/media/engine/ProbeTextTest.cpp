/*
 * Checks the text helpers behind a probe report. Each test feeds a table of inputs to one helper
 * and compares the exact string it returns. The tests share no state, so they can run in any
 * order. Failure messages carry the input, so a broken case can be found without a debugger.
 */
#include "media/engine/ProbeText.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// Units begin only above each power: 1024 still prints as bytes, while 1025 becomes 1.00 KB
// (1025/1024 rounded to two places). 1048576 stays 1024.00 KB, and negative sizes print as plain
// bytes.
TEST(ProbeText, FileSizeUnitsStartAboveEachPowerOf1024) {
  const struct {
    int64_t Bytes;
    const char* Text;
  } cases[] = {
      {0, "0 Byte"},
      {1024, "1024 Byte"},
      {1025, "1.00 KB"},
      {1500, "1.46 KB"},
      {1048576, "1024.00 KB"},
      {1048577, "1.00 MB"},
      {1073741824, "1024.00 MB"},
      {1073741825, "1.00 GB"},
      {5LL * 1073741824 + 536870912, "5.50 GB"},
      {-1, "-1 Byte"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileSizeText(c.Bytes), c.Text) << c.Bytes;
}

// Microseconds split into whole seconds and a six-digit fraction. -21333 must give -0.021333, so
// the sign appears even when the whole part is zero, and only once.
TEST(ProbeText, SecondsKeepSixDigitsAndOneSign) {
  const struct {
    int64_t Us;
    const char* Text;
  } cases[] = {
      {0, "0.000000"},     {1400000, "1.400000"}, {3725500000, "3725.500000"},
      {25057, "0.025057"}, {-21333, "-0.021333"}, {-1500000, "-1.500000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SecondsText(c.Us), c.Text) << c.Us;
}

// Whole rates print without decimals, and fractional ones with two (30000/1001 gives 29.97).
// Multiples of 1000 shrink to k, so 90000 gives 90k, but 12800 stays. A zero numerator or
// denominator gives an empty string, with no separator.
TEST(ProbeText, RatesShowDecimalsOnlyWhenTheyHaveThem) {
  const struct {
    AVRational Rate;
    const char* Unit;
    const char* Text;
  } cases[] = {
      {{25, 1}, "fps", ", 25 fps"},
      {{30000, 1001}, "fps", ", 29.97 fps"},
      {{24000, 1001}, "tbr", ", 23.98 tbr"},
      {{60000, 1001}, "tbc", ", 59.94 tbc"},
      {{90000, 1}, "tbn", ", 90k tbn"},
      {{1000, 1}, "tbn", ", 1k tbn"},
      {{12800, 1}, "tbn", ", 12800 tbn"},
      {{30000, 1}, "tbn", ", 30k tbn"},
      {{1225, 32}, "tbn", ", 38.28 tbn"},
      {{50, 1}, "tbc", ", 50 tbc"},
      {{0, 1}, "fps", ""},
      {{25, 0}, "fps", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RateText(c.Rate, c.Unit), c.Text) << c.Rate.num << "/" << c.Rate.den;
}

// Both parts are divided by their common divisor, so 2/50 gives 1/25. 0/5 becomes 0/1, while 0/0
// is kept.
TEST(ProbeText, TimeBasesAreReduced) {
  EXPECT_EQ(TimeBaseText({1, 90000}), "1/90000");
  EXPECT_EQ(TimeBaseText({2, 50}), "1/25");
  EXPECT_EQ(TimeBaseText({1001, 30000}), "1001/30000");
  EXPECT_EQ(TimeBaseText({0, 0}), "0/0");
  EXPECT_EQ(TimeBaseText({0, 5}), "0/1");
}

TEST(ProbeText, TimeStampIsLocalStandardTime) {
  // 1234567890 is 2009-02-13 23:31:30 UTC; the bias is minutes west of UTC.
  EXPECT_EQ(TimeStampText(1234567890, 0), "2009-02-13 23:31:30");
  // A negative bias moves the clock forward: -180 adds three hours and crosses into the next day.
  EXPECT_EQ(TimeStampText(1234567890, -180), "2009-02-14 02:31:30");
  EXPECT_EQ(TimeStampText(1234567890, 300), "2009-02-13 18:31:30");
}

TEST(ProbeText, MetadataBlock) {
  // Empty input gives no lines, not a bare header.
  EXPECT_TRUE(MetadataBlock("", {}).empty());
  // A stream whose only tag is its language shows it on the stream line and nowhere else.
  EXPECT_TRUE(MetadataBlock("  ", {{"language", "eng"}}).empty());

  // Lines follow input order with language dropped. Upper-case ID3 keys are renamed (TIT2 becomes
  // title), and a lower-case key stays as it is. Names are padded to sixteen characters before the
  // colon, and longer names are not cut.
  const std::vector<std::string> expected = {
      "  Metadata:",
      "    title           : Song",
      "    artist          : Band",
      "    handler_name    : SoundHandler",
      "    compatible_brands: isomiso2",
      "    tit2            : lower case is not mapped",
  };
  EXPECT_EQ(MetadataBlock("  ", {{"TIT2", "Song"},
                                 {"language", "eng"},
                                 {"TPE1", "Band"},
                                 {"handler_name", "SoundHandler"},
                                 {"compatible_brands", "isomiso2"},
                                 {"tit2", "lower case is not mapped"}}),
            expected);
  // Language next to another tag is still left out of the block.
  EXPECT_EQ(MetadataBlock("", {{"language", "eng"}, {"encoder", "Lavf"}}),
            (std::vector<std::string>{"Metadata:", "  encoder         : Lavf"}));
}

TEST(ProbeText, MetadataKeyMapCoversTheID3Frames) {
  // Four-letter and three-letter frame ids map to the same name. Unknown ids such as TXXX, and the
  // empty string, come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"TALB", "album"},     {"TAL", "album"},      {"TCOM", "composer"},  {"TCON", "genre"},
      {"TCO", "genre"},      {"TCOP", "copyright"}, {"TDRL", "date"},      {"TENC", "encoder"},
      {"TEN", "encoder"},    {"TIT2", "title"},     {"TT2", "title"},      {"TLAN", "language"},
      {"TPE1", "artist"},    {"TP1", "artist"},     {"TPOS", "disc"},      {"TPUB", "publisher"},
      {"TRCK", "track"},     {"TRK", "track"},      {"TSOA", "albumsort"}, {"TSOP", "authorsort"},
      {"TSOT", "titlesort"}, {"TYER", "year"},      {"TXXX", "TXXX"},      {"", ""},
  };
  for (const auto& [tag, name] : cases)
    EXPECT_EQ(MetadataKeyName(tag), name) << tag;
}

TEST(ProbeText, CodecNameRule) {
  const uint32_t avc1 = 0x31637661;  // "avc1"
  // Names are chosen in this order: the decoder name with its trimmed long name in parentheses, or
  // alone when the long name is blank or null. Without a decoder name, the descriptor name is
  // used. Without a codec id, the tag is shown either as characters plus hex, as avc1 is, or as
  // hex alone with at least four lower-case digits.
  const struct {
    TCodecNameFacts Facts;
    const char* Text;
  } cases[] = {
      {{"h264", "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10", AV_CODEC_ID_H264, "h264", avc1},
       "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
      {{"aac", "  AAC (Advanced Audio Coding) ", AV_CODEC_ID_AAC, "aac", 0},
       "aac(AAC (Advanced Audio Coding))"},
      {{"pcm_s16le", "   ", AV_CODEC_ID_PCM_S16LE, "pcm_s16le", 1}, "pcm_s16le"},
      {{"mp3float", nullptr, AV_CODEC_ID_MP3, "mp3", 0}, "mp3float"},
      {{nullptr, nullptr, AV_CODEC_ID_MPEG2TS, "mpeg2ts", 0}, "mpeg2ts"},
      {{nullptr, nullptr, AV_CODEC_ID_BIN_DATA, "bin_data", 0}, "bin_data"},
      {{nullptr, nullptr, AV_CODEC_ID_NONE, nullptr, avc1}, "avc1 / 0x31637661"},
      {{nullptr, nullptr, AV_CODEC_ID_NONE, nullptr, 0x0055}, "0x0055"},
      {{nullptr, nullptr, AV_CODEC_ID_NONE, nullptr, 0x7F636261}, "0x7f636261"},
      {{nullptr, nullptr, AV_CODEC_ID_NONE, nullptr, 0}, "0x0000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CodecNameText(c.Facts), c.Text);
}

// Leading spaces are skipped and digits are read up to the first non-digit. No digits give 0, and
// values beyond int32 are clamped to INT32_MAX.
TEST(ProbeText, LeadingNumberOfATag) {
  EXPECT_EQ(LeadingNumber("2009-05-01"), 2009);
  EXPECT_EQ(LeadingNumber("3/12"), 3);
  EXPECT_EQ(LeadingNumber(" 7"), 7);
  EXPECT_EQ(LeadingNumber(""), 0);
  EXPECT_EQ(LeadingNumber("n/a"), 0);
  EXPECT_EQ(LeadingNumber("99999999999"), INT32_MAX);
}

}  // namespace
