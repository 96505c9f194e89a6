/*
 * Exercises the engine record helpers: parsing extended option text into name and value pairs,
 * mapping between library log levels and TLogLevel, turning day-count timestamps into Unix
 * seconds, and the initialisers that reset option records. The timestamp tests share a fixture
 * that pins TZ for each test and restores the previous value afterwards, so results do not depend
 * on the machine's zone.
 */
#include "media/engine/EngineRecords.h"

#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

// Flattens the parsed option lines into plain pairs so that a whole result compares with a single
// EXPECT_EQ.
Lines Parse(const std::string& text) {
  Lines lines;
  for (const TOptionLine& line : ParseExtOptions(text)) lines.emplace_back(line.Name, line.Value);
  return lines;
}

TEST(ExtOptions, LineBreaksOfEveryKindSplitLines) {
  const struct {
    const char* Text;
    Lines Expected;
  } cases[] = {
      {"vn=1<CRLF>an=0", {{"vn", "1"}, {"an", "0"}}},
      {"vn=1\r\nan=0\rsn=1\nab=128k", {{"vn", "1"}, {"an", "0"}, {"sn", "1"}, {"ab", "128k"}}},
      {"  \r\n VCodec=libx264 \r\n", {{"vcodec", "libx264"}}},
      {"Title=A=B", {{"title", "A=B"}}},
      {"deinterlace", {{"deinterlace", ""}}},
      {"vn=1<CRLF><CRLF>an=0", {{"vn", "1"}, {"an", "0"}}},
      {"", {}},
      {"a=<CRL", {{"a", "<CRL"}}},
  };
  // The cases show the parsing rules: literal <CRLF> text, CR, LF and CRLF all split lines; blank
  // lines are dropped; names are trimmed and lowercased; only the first '=' splits; a bare name
  // gets an empty value; and an incomplete token such as <CRL stays in the value.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.Text), c.Expected) << c.Text;
}

TEST(LogLevels, MapBothWays) {
  const struct {
    int LibLevel;
    TLogLevel Level;
  } cases[] = {{-100, llQuiet}, {-8, llQuiet}, {0, llPanic},    {8, llFatal},
               {16, llError},   {20, llError}, {24, llWarning}, {32, llInfo},
               {40, llVerbose}, {47, llVerbose}, {48, llDebug}, {56, llDebug}};
  // Library levels fall into bands eight wide, and a value between two bands maps to the lower
  // one: 20 gives llError and 47 gives llVerbose. Anything below 0 is llQuiet, and 56 still gives
  // llDebug.
  for (const auto& c : cases) EXPECT_EQ(LibLevelToLogLevel(c.LibLevel), c.Level) << c.LibLevel;
  for (int level = llQuiet; level <= llDebug; ++level) {
    const int lib = LogLevelToLibLevel(static_cast<TLogLevel>(level));
    // The reverse direction is exact: llQuiet gives -8 and each later level adds 8, and the loop
    // checks the round trip.
    EXPECT_EQ(lib, (level - 1) * 8);
    EXPECT_EQ(LibLevelToLogLevel(lib), level);
  }
}

class TimeStampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    savedTz_ = tz ? tz : "";
    // hadTz_ tells an unset TZ apart from an empty one, so TearDown can restore either case
    // exactly.
    hadTz_ = tz != nullptr;
    // Five hours west of UTC, with daylight saving in summer.
    setenv("TZ", "EST5EDT", 1);
    // tzset must follow setenv so the C library rereads TZ before any conversion runs.
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", savedTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::string savedTz_;
  bool hadTz_ = false;
};

TEST_F(TimeStampTest, UsesTheStandardBiasEvenInSummer) {
  // 300 minutes is the five-hour standard offset of EST5EDT.
  EXPECT_EQ(StandardTimeBias(), 300);
  // 2020-07-01 12:00 local is 44013.5 days after 1899-12-30; with the standard bias only, UTC is
  // 17:00 although daylight saving would make it 16:00.
  EXPECT_EQ(TimeStampToUnixTime(44013.5), 1593622800);
  // Day 25569 is the Unix epoch, and local midnight on that day is 05:00 UTC, which is 18000
  // seconds.
  EXPECT_EQ(TimeStampToUnixTime(25569.0), 5 * 3600);
}

TEST_F(TimeStampTest, ZeroIsNowAndNegativeIsNone) {
  const int64_t before = std::time(nullptr);
  const auto now = TimeStampToUnixTime(0.0);
  ASSERT_TRUE(now.has_value());
  EXPECT_GE(*now, before);
  // Zero means the current time, so the result must fall between the clock reads taken before and
  // after the call.
  EXPECT_LE(*now, std::time(nullptr));
  EXPECT_FALSE(TimeStampToUnixTime(-1.0).has_value());
}

TEST(OptionRecords, InitialisersRestoreEveryDefault) {
  TOutputOptions output;
  output.FileName = QStringLiteral("out.mp4");
  output.AudioSync = 7;
  output.VideoSync = 2;
  output.TargetDefaultNorm = 2;
  output.Metadata.Title = "title";
  output.Metadata.TimeStamp = 3.0;
  output.Duration = 5;
  InitOutputOptions(output);
  EXPECT_TRUE(output.FileName.isEmpty());
  EXPECT_EQ(output.AudioSync, 0);
  EXPECT_EQ(output.VideoSync, -1);
  EXPECT_EQ(output.TargetDefaultNorm, 1);
  EXPECT_EQ(output.Metadata.Title, "");
  EXPECT_EQ(output.Metadata.TimeStamp, -1.0);
  EXPECT_EQ(output.Duration, UnsetTime);

  TInputOptions input;
  input.ProgramID = 3;
  input.StartTime = 0;
  input.ExtOptions = "vn=1";
  InitInputOptions(input);
  EXPECT_EQ(input.ProgramID, -1);
  EXPECT_EQ(input.StartTime, UnsetTime);
  EXPECT_EQ(input.ExtOptions, "");
}

}  // namespace
