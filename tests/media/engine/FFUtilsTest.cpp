/*
 * Tests the FFmpeg helper functions: formatting durations from microseconds, naming media types,
 * splitting text at a separator, turning library error codes into messages prefixed with a name,
 * and reading file sizes from disk. The error test loads the libraries first because messages for
 * codes outside the table come from avutil.
 */
#include "media/engine/FFUtils.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/EngineRecords.h"
#include "media/engine/FFmpegApi.h"
#include "tests/support/TestMedia.h"

namespace {

TEST(FormatDuration, HoursAreNotWrapped) {
  const struct {
    int64_t Us;
    const char* Text;
  } cases[] = {
      {0, "00:00:00.000"},
      {3725500000, "01:02:05.500"},
      {999, "00:00:00.000"},
      {360000000000, "100:00:00.000"},
      {-1500000, "-00:00:01.500"},
      {UnsetTime, "N/A"},
  };
  // 3725500000 us is 3725.5 s and prints as 01:02:05.500. 999 us truncates to 0 ms, and
  // 360000000000 us is 100 hours with no wrap at 24. A negative value keeps a leading minus sign,
  // and UnsetTime prints N/A.
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.Us), c.Text) << c.Us;
}

TEST(MediaTypeName, NamesEachKind) {
  const char* names[] = {"Video", "Audio", "Data", "Subtitle", "Attachment"};
  // Indices 0 to 4 name the kinds in order, and any value outside that range, on either side, is
  // Unknown.
  for (int type = 0; type < 5; ++type) EXPECT_EQ(MediaTypeName(type), names[type]);
  EXPECT_EQ(MediaTypeName(-1), "Unknown");
  EXPECT_EQ(MediaTypeName(5), "Unknown");
}

TEST(ExtractNameValue, SplitsAndOptionallyRemoves) {
  std::string text = "vcodec=libx264=x";
  EXPECT_EQ(ExtractNameValue(text, "=", false), "vcodec");
  EXPECT_EQ(text, "vcodec=libx264=x");
  // With removal, the name and its separator are cut from the text, leaving everything after the
  // first '='.
  EXPECT_EQ(ExtractNameValue(text, "=", true), "vcodec");
  EXPECT_EQ(text, "libx264=x");
  std::string lines = "a\nb";
  EXPECT_EQ(ExtractNameValue(lines, "\n", true), "a");
  // When no separator is left, the whole remainder is returned and the text becomes empty.
  EXPECT_EQ(ExtractNameValue(lines, "\n", true), "b");
  EXPECT_EQ(lines, "");
}

TEST(ErrorText, MapsLibraryCodesByMeaning) {
  LoadAllLibraries();  // codes outside the table are described by avutil
  const struct {
    int Code;
    const char* Text;
  } cases[] = {
      {AVERROR_PATCHWELCOME, "f: Not yet implemented in FFmpeg"},
      {AVERROR_PROTOCOL_NOT_FOUND, "f: Unsupported network protocol"},
      {AVERROR(ENOPROTOOPT), "f: Unsupported network protocol"},
      {AVERROR_DEMUXER_NOT_FOUND, "f: Unknown format"},
      {AVERROR_MUXER_NOT_FOUND, "f: Unknown format"},
      {AVERROR(EILSEQ), "f: Unknown format"},
      {AVERROR(EDOM), "f: Number syntax expected in filename"},
      {AVERROR_EOF, "f: End of file"},
      {AVERROR(EPIPE), "f: End of file"},
      {AVERROR(EINVAL), "f: Invalid data found when processing input"},
      {AVERROR_INVALIDDATA, "f: Invalid data found when processing input"},
      {AVERROR(ENOMEM), "f: Not enough memory"},
      {AVERROR(EIO), "f: I/O error"},
      {AVERROR(ENOENT), "f: No such file or directory"},
      // Codes outside the table name their cause; a code nobody knows keeps its number.
      {AVERROR(EMFILE), "f: Too many open files"},
      {AVERROR(ENOSPC), "f: No space left on device"},
      {AVERROR(EACCES), "f: Permission denied"},
      {AVERROR_ENCODER_NOT_FOUND, "f: Encoder not found"},
      {-12345, "f: Error number -12345 occurred"},
  };
  // Several codes share one message, so the results are grouped by meaning. Each result is the
  // given name, a colon and a space, then the message.
  for (const auto& c : cases) EXPECT_EQ(ErrorText("f", c.Code), c.Text) << c.Code;
}

TEST(FileSizeOf, OnlyRegularFilesHaveASize) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath(QStringLiteral("f.bin")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(1500, 'x'));
  // Closing the file flushes the 1500 bytes to disk before the size is read.
  file.close();
  EXPECT_EQ(FileSizeOf(file.fileName()), 1500);
  // A directory and a missing path both give -1.
  EXPECT_EQ(FileSizeOf(dir.path()), -1);
  EXPECT_EQ(FileSizeOf(dir.filePath(QStringLiteral("missing"))), -1);
}

}  // namespace
