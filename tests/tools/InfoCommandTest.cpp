/*
 * Tests the info command in two ways: by calling RunInfoCommand directly with string streams, and
 * by running the built program through QProcess. The expected text for each file is built from
 * TAVProbe's own info text, so the tests don't hard-code its wording. The same applies to error
 * lines, which reuse the probe's error message. A run where every file opens exits with 0, a run
 * where any file fails exits with 1, and a run with no file operands exits with 2.
 */
#include "tools/InfoCommand.h"

#include <sstream>

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "tests/support/TestMedia.h"

namespace {

// What the command should print for a file: its information text, one "\n"-ended line each.
std::string ExpectedOutput(const QString& path) {
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
  std::string text = probe.GetInfoText();
  // Replaces every "\r\n" with "\n". For example, "A\r\nB" becomes "A\nB", and the return then
  // appends the file's closing newline to give "A\nB\n".
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;)
    text.replace(at, 2, "\n");
  return text + "\n";
}

struct TRun {
  int ExitCode;
  std::string Out, Err;
};

TRun RunProgram(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(TAVRIN_CONVERT_EXE), arguments);
  // Waits up to 60 seconds. A timeout only fails the expectation, and whatever output is available
  // is still read.
  EXPECT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  return {process.exitCode(), process.readAllStandardOutput().toStdString(),
          process.readAllStandardError().toStdString()};
}

TEST(InfoCommand, PrintsEachFileAndReportsTheOnesThatCannotBeOpened) {
  const QString first = TestMediaPath(QStringLiteral("h264_aac.mp4"));
  const QString broken = TestMediaPath(QStringLiteral("not_media.mp4"));
  const QString last = TestMediaPath(QStringLiteral("видео.mp4"));
  const QString missing = QStringLiteral("/nonexistent/clip.mp4");

  std::ostringstream out, err;
  EXPECT_EQ(RunInfoCommand({first, last}, QString(), out, err), 0);
  EXPECT_EQ(err.str(), "");
  const std::string expected = ExpectedOutput(first) + ExpectedOutput(last);
  EXPECT_EQ(out.str(), expected);

  std::ostringstream out2, err2;
  // The missing file comes before the broken one, so err2 must list their errors in that same
  // order. Any failure makes the exit code 1.
  EXPECT_EQ(RunInfoCommand({first, missing, broken, last}, QString(), out2, err2), 1);
  // The files that open are still reported, in order.
  EXPECT_EQ(out2.str(), expected);
  TAVProbe probe;
  EXPECT_FALSE(probe.LoadFile(broken));
  EXPECT_EQ(err2.str(),
            "/nonexistent/clip.mp4: No such file or directory\n" + probe.LastErrMsg() + "\n");
}

TEST(InfoCommand, TheProgramPrintsTheSameAndSetsItsExitCode) {
  LoadAllLibraries();
  const QString clip = TestMediaPath(QStringLiteral("mpeg2_mp2.ts"));
  const QString cyrillic = TestMediaPath(QStringLiteral("видео.mp4"));
  TRun run = RunProgram({QStringLiteral("info"), clip, cyrillic});
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, ExpectedOutput(clip) + ExpectedOutput(cyrillic));
  EXPECT_EQ(run.Err, "");

  const QString empty = TestMediaPath(QStringLiteral("empty.avi"));
  run = RunProgram({QStringLiteral("info"), empty});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, "");
  TAVProbe probe;
  EXPECT_FALSE(probe.LoadFile(empty));
  EXPECT_EQ(run.Err, probe.LastErrMsg() + "\n");

  // Without file operands the program exits with 2 and writes a usage message to stderr.
  run = RunProgram({QStringLiteral("info")});
  EXPECT_EQ(run.ExitCode, 2);
  EXPECT_NE(run.Err.find("info needs at least one file"), std::string::npos);

  run = RunProgram({QStringLiteral("--help")});
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_NE(run.Out.find("tavrin-convert info FILE..."), std::string::npos);
}

}  // namespace
