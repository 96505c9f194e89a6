/*
 * Tests the transcode command in two ways: by calling RunTranscodeCommand in this process with a
 * stream that collects its reports and errors, and by running the converter executable as a child
 * process that is sent SIGINT. Each test loads the libraries first and writes into a temporary
 * folder. Output lengths are checked by probing the written file with TAVProbe. The in-process
 * calls pass the input and output paths, then input options and output options as key=value
 * strings, then an empty string and the error stream, and they compare the returned exit code. The
 * progress test creates a QCoreApplication because the command waits in the main thread for events
 * raised there.
 */
#include <csignal>
#include <sstream>
#include <thread>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "tests/support/TestMedia.h"
#include "tools/TranscodeCommand.h"

namespace {

// Returns the probed duration in seconds by dividing TFileStreamInfo::Duration by 1e6, so 2000000
// gives 2.0; a failed load is recorded as a test failure, but the info is still read and returned.
double ProbedDuration(const QString& path) {
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
  TFileStreamInfo info;
  EXPECT_TRUE(probe.GetFileStreamInfo(info));
  return info.Duration / 1e6;
}

TEST(TranscodeCommand, ConvertsAndReportsOnStandardError) {
  LoadAllLibraries();
  QTemporaryDir dir;
  const QString output = dir.filePath("out.avi");
  std::ostringstream err;
  EXPECT_EQ(
      RunTranscodeCommand(TestMediaPath("h264_aac.mp4"), output, {},
                          {"vcodec=mpeg4", "s=160x120", "acodec=libmp3lame", "ab=64k"}, "", err),
      0)
      << err.str();
  // The last report line ends the output, marked "L".
  EXPECT_NE(err.str().find("frame=   50 fps="), std::string::npos) << err.str();
  EXPECT_NE(err.str().find(" Lsize="), std::string::npos) << err.str();
  // The 2-second clip must come out between 1.89 and 2.11 seconds long.
  EXPECT_NEAR(ProbedDuration(output), 2.0, 0.11);
}

TEST(TranscodeCommand, FailuresGiveTheErrorTextAndExitCodeOne) {
  LoadAllLibraries();
  QTemporaryDir dir;
  std::ostringstream err;
  EXPECT_EQ(
      RunTranscodeCommand(dir.filePath("missing.mp4"), dir.filePath("out.avi"), {}, {}, "", err),
      1);
  // A missing input is reported as its path followed by the system error text, and nothing else is
  // written to the stream.
  EXPECT_EQ(err.str(),
            (dir.filePath("missing.mp4") + ": No such file or directory\n").toStdString());

  // Clears the stream so each later check sees only the text of the next run.
  err.str("");
  EXPECT_EQ(RunTranscodeCommand(TestMediaPath("h264_aac.mp4"), dir.filePath("out.mp4"), {},
                                {"acodec=copy", "vol=512"}, "", err),
            1);
  EXPECT_NE(err.str().find("-acodec copy and -vol are incompatible (frames are not decoded)"),
            std::string::npos)
      << err.str();
  // The option conflict is caught before the output is opened, so no file is left behind.
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("out.mp4")));

  // A failure of the run itself (here writing the header) gives its text once.
  err.str("");
  EXPECT_EQ(RunTranscodeCommand(TestMediaPath("tone.wav"), dir.filePath("out.mp4"), {},
                                {"acodec=pcm_s16le"}, "", err),
            1);
  const std::string text =
      "Could not write header for output file #0 (incorrect codec parameters ?)\n";
  EXPECT_NE(err.str().find(text), std::string::npos) << err.str();
  // Equal first and last positions show that the header error text appears exactly once.
  EXPECT_EQ(err.str().find(text), err.str().rfind(text)) << err.str();
}

// The command waits in the main thread, which must dispatch the progress events raised there.
TEST(TranscodeCommand, ProgressLinesOnePerReportWithThePercentage) {
  LoadAllLibraries();
  // These are static because QCoreApplication keeps references to argc and argv for as long as it
  // lives.
  static int argc = 1;
  static char name[] = "tavrin_tools_tests";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  std::ostringstream err;
  // "re" reads the input at its own pace: about four reports in 2 seconds.
  ASSERT_EQ(RunTranscodeCommand(TestMediaPath("h264_aac.mp4"), dir.filePath("out.mkv"), {"re=1"},
                                {"vcodec=mpeg4", "acodec=libvorbis"}, "", err),
            0)
      << err.str();
  const QStringList lines = QString::fromStdString(err.str()).split('\n', Qt::SkipEmptyParts);
  // Each line must start with a percentage that may be padded with blanks, then the frame, fps,
  // size in kB and time fields; group 1 captures the percentage.
  const QRegularExpression progress(R"(^ *(\d+)% frame= *\d+ fps= *\d+ .*size= *\d+kB time=)");
  ASSERT_GE(lines.size(), 3) << err.str();
  // Percentages must never decrease from one line to the next, starting from 0.
  int previous = 0;
  for (const QString& line : lines) {
    const QRegularExpressionMatch match = progress.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    EXPECT_GE(match.captured(1).toInt(), previous) << err.str();
    previous = match.captured(1).toInt();
  }
  EXPECT_TRUE(lines.last().startsWith("100% ")) << err.str();
  EXPECT_TRUE(lines.last().contains(" Lsize=")) << err.str();
}

// Ctrl+C stops the conversion, and the file written so far is complete.
TEST(TranscodeCommand, InterruptStopsWithAValidFileAndExitCode130) {
  LoadAllLibraries();
  QTemporaryDir dir;
  const QString output = dir.filePath("stopped.mkv");
  QProcess process;
  // "re" reads the input at its own pace, so the 2-second clip takes 2 seconds.
  process.start(QStringLiteral(TAVRIN_CONVERT_EXE),
                {"transcode", TestMediaPath("h264_aac.mp4"), output, "--in", "re=1", "--out",
                 "vcodec=mpeg4", "--out", "acodec=libvorbis"});
  ASSERT_TRUE(process.waitForStarted());
  // Sending SIGINT after 1 of the 2 seconds leaves roughly half the clip written, which the 0.3 to
  // 1.8 second bounds below expect.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(10000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // A normal exit status with code 130 shows that the command handled the interrupt itself instead
  // of being killed by the signal.
  EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
  const double duration = ProbedDuration(output);
  EXPECT_GT(duration, 0.3);
  EXPECT_LT(duration, 1.8);
}

}  // namespace
