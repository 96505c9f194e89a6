/*
 * Tests the convert tool's batch command. RunBatchCommand reads a list of INPUT<TAB>OUTPUT lines,
 * each with an optional third field of options joined by "<CRLF>". It runs each line as a task
 * with the given number of jobs, reports each task's end on the output stream and bad lines on the
 * error stream. Written files are checked by probing their format and first streams.
 * ParseBatchList is tested on its own, and the built program runs as a child process for the
 * Ctrl+C test.
 */
#include "tools/BatchCommand.h"

#include <algorithm>
#include <csignal>
#include <memory>
#include <set>
#include <sstream>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "tests/support/TestMedia.h"

namespace {

// What a probe sees in a written file.
struct TProbed {
  std::string Format;
  std::string VideoCodec;  // '' without video
  int Width = 0;
  std::string AudioCodec;  // '' without audio
};

// Only the first video and the first audio stream are read; without video, VideoCodec stays empty
// and Width stays 0.
TProbed Probe(const QString& path) {
  TProbed probed;
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(path)) << probe.LastErrMsg();
  probed.Format = probe.GetFormatName();
  AVFormatContext* context = probe.FormatContext();
  if (probe.VideoStreamCount() > 0) {
    probed.VideoCodec =
        ff::avcodec_get_name(context->streams[probe.FirstVideoStreamIndex()]->codecpar->codec_id);
    probed.Width = context->streams[probe.FirstVideoStreamIndex()]->codecpar->width;
  }
  if (probe.AudioStreamCount() > 0)
    probed.AudioCodec =
        ff::avcodec_get_name(context->streams[probe.FirstAudioStreamIndex()]->codecpar->codec_id);
  return probed;
}

// A set, so the order in which tasks end, which can vary with two jobs, does not matter; since
// duplicates would collapse, the callers also count newlines.
std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);)
    lines.insert(line);
  return lines;
}

// The command waits in the main thread, which dispatches the events raised there; tests run it
// with an application object as the program does.
class BatchCommandTest : public testing::Test {
 protected:
  void SetUp() override { LoadAllLibraries(); }

  // Every test writes the same list.txt in its scratch folder; the QFile closes when it leaves
  // scope, before the returned path is read.
  QString WriteList(const QString& text) {
    const QString path = dir_.filePath("list.txt");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
  }
  QString Out(const QString& name) const { return dir_.filePath(name); }

  // Built as a member initializer, before dir_ and before each test body; argc and argv are static
  // because QCoreApplication keeps references to them for as long as it lives.
  std::unique_ptr<QCoreApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_tools_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
  }();
  QTemporaryDir dir_;
};

class BatchJobsTest : public BatchCommandTest, public testing::WithParamInterface<int> {};

TEST_P(BatchJobsTest, RunsEveryLineAndReportsEachTermination) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  const QString tone = TestMediaPath("tone.wav");
  const QString video = TestMediaPath("video_only.mp4");
  // The third line's container is named only by its option, not by the file name.
  const QString list = WriteList(clip + "\t" + Out("a.avi") +
                                 "\tvcodec=mpeg4<CRLF>s=160x120<CRLF>acodec=libmp3lame\n" + tone +
                                 "\t" + Out("b.mp3") + "\r\n" + video + "\t" + Out("c.video") +
                                 "\tf=matroska<CRLF>vcodec=mpeg4\n");
  std::ostringstream out, err;
  // The job count comes from the test parameter, so each case runs once serially and once with two
  // jobs.
  EXPECT_EQ(RunBatchCommand(list, GetParam(), "", out, err), 0) << out.str() << err.str();
  // Task numbers count only the lines that became tasks, while line numbers count every line of
  // the list; here the two match.
  const std::set<std::string> expected = {"task 0 (line 1) " + clip.toStdString() + ": finished",
                                          "task 1 (line 2) " + tone.toStdString() + ": finished",
                                          "task 2 (line 3) " + video.toStdString() + ": finished"};
  EXPECT_EQ(Lines(out.str()), expected) << out.str();
  const std::string text = out.str();
  // Exactly one line per task: nothing else reaches the output stream.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;

  const TProbed a = Probe(Out("a.avi"));
  EXPECT_EQ(a.Format, "avi");
  EXPECT_EQ(a.VideoCodec, "mpeg4");
  EXPECT_EQ(a.Width, 160);
  EXPECT_EQ(a.AudioCodec, "mp3");
  const TProbed b = Probe(Out("b.mp3"));
  EXPECT_EQ(b.Format, "mp3");
  EXPECT_EQ(b.VideoCodec, "");
  EXPECT_EQ(b.AudioCodec, "mp3");
  const TProbed c = Probe(Out("c.video"));
  EXPECT_EQ(c.Format, "matroska,webm");
  EXPECT_EQ(c.VideoCodec, "mpeg4");
}

INSTANTIATE_TEST_SUITE_P(Jobs, BatchJobsTest, testing::Values(1, 2));

// Lines that cannot become tasks are reported by number; the rest still run, and a task that
// fails while running is reported with its text.
TEST_F(BatchCommandTest, BadLinesAndFailuresGiveExitCodeOne) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  const QString tone = TestMediaPath("tone.wav");
  const QString missing = dir_.filePath("missing.mp4");
  const QString list =
      WriteList(clip + "\t" + Out("a.avi") + "\tvcodec=mpeg4\n" + missing + "\t" + Out("b.avi") +
                "\n" + "only-one-field\n" + "\n" + tone + "\t" + Out("c.mp4") +
                "\tacodec=pcm_s16le\n" + tone + "\t" + Out("d.wav") + "\n");
  std::ostringstream out, err;
  EXPECT_EQ(RunBatchCommand(list, 2, "", out, err), 1);
  EXPECT_NE(err.str().find("line 2: " + missing.toStdString() + ": No such file or directory\n"),
            std::string::npos)
      << err.str();
  EXPECT_NE(err.str().find("line 3: expected INPUT<TAB>OUTPUT"), std::string::npos) << err.str();
  const std::set<std::string> expected = {
      "task 0 (line 1) " + clip.toStdString() + ": finished",
      "task 1 (line 5) " + tone.toStdString() +
          ": failed: Could not write header for output file #0 (incorrect codec parameters ?)",
      "task 2 (line 6) " + tone.toStdString() + ": finished"};
  EXPECT_EQ(Lines(out.str()), expected) << out.str();
  EXPECT_EQ(Probe(Out("a.avi")).VideoCodec, "mpeg4");
  EXPECT_EQ(Probe(Out("d.wav")).AudioCodec, "pcm_s16le");
  // A line refused before running leaves no output file behind.
  EXPECT_FALSE(QFileInfo::exists(Out("b.avi")));

  std::ostringstream out2, err2;
  // A list that cannot be read gives exit code 1, its path on the error stream and an empty output
  // stream.
  EXPECT_EQ(RunBatchCommand(dir_.filePath("no-list.txt"), 1, "", out2, err2), 1);
  EXPECT_NE(err2.str().find(dir_.filePath("no-list.txt").toStdString() + ": "), std::string::npos);
  EXPECT_EQ(out2.str(), "");
}

TEST(BatchList, SplitsLinesIntoTasks) {
  std::vector<int> malformed;
  // Blank and whitespace-only lines are skipped without a report. A line with an empty or missing
  // input or output, or with a fourth field, is reported by its number. A CRLF line end is
  // stripped, and an empty third field gives empty options.
  const std::vector<TBatchLine> lines = ParseBatchList(
      "in1\tout1\r\n"
      "\n"
      "   \r\n"
      "in2\tout2\tvcodec=mpeg4<CRLF>s=320x240\n"
      "in3\tout3\t\n"
      "in4\n"
      "\tout5\n"
      "in6\t\n"
      "in7\tout7\tx=1\textra\n"
      "in 8\tout 8",
      malformed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].LineNumber, 1);
  EXPECT_EQ(lines[0].Input, "in1");
  EXPECT_EQ(lines[0].Output, "out1");
  EXPECT_EQ(lines[0].Options, "");
  EXPECT_EQ(lines[1].LineNumber, 4);
  EXPECT_EQ(lines[1].Options, "vcodec=mpeg4<CRLF>s=320x240");
  EXPECT_EQ(lines[2].LineNumber, 5);
  EXPECT_EQ(lines[2].Options, "");
  // File names keep their spaces; the last line needs no line end.
  EXPECT_EQ(lines[3].LineNumber, 10);
  EXPECT_EQ(lines[3].Input, "in 8");
  EXPECT_EQ(lines[3].Output, "out 8");
  EXPECT_EQ(malformed, (std::vector<int>{6, 7, 8, 9}));
}

// Ctrl+C stops the running task, starts no other, and every task is still reported.
TEST_F(BatchCommandTest, InterruptStopsTheRestWithExitCode130) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  QString text;
  for (int i = 0; i < 8; ++i)
    text +=
        clip + "\t" + Out(QString("out%1.mkv").arg(i)) + "\tvcodec=mpeg4<CRLF>acodec=libvorbis\n";
  QProcess process;
  // A separate process, so SIGINT reaches the program's own handling and not the test runner.
  process.start(QStringLiteral(TAVRIN_CONVERT_EXE), {"batch", WriteList(text)});
  ASSERT_TRUE(process.waitForStarted());
  // Interrupted once the first task has ended, with the second one running.
  QByteArray out;
  // Reads until the first report line arrives, or until 10 s pass with no output, and only then
  // sends the signal.
  while (!out.contains('\n') && process.waitForReadyRead(10000))
    out += process.readAllStandardOutput();
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(10000));
  out += process.readAllStandardOutput();
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  // 130 is 128 plus SIGINT's number 2; NormalExit shows the program caught the signal and returned
  // that code itself.
  EXPECT_EQ(process.exitCode(), 130) << process.readAllStandardError().toStdString();
  const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
  // All 8 tasks are still reported, even the six that never started.
  ASSERT_EQ(lines.size(), 8) << out.toStdString();
  // value(0) gives an empty string when no line matches, so the endsWith checks below fail instead
  // of reading past the list.
  auto lineOf = [&](int task) { return lines.filter(QString("task %1 ").arg(task)).value(0); };
  EXPECT_TRUE(lineOf(0).endsWith(": finished")) << out.toStdString();
  EXPECT_EQ(Probe(Out("out0.mkv")).VideoCodec, "mpeg4");
  // The second task was running (it may have ended just before the stop): either is reported.
  EXPECT_TRUE(lineOf(1).endsWith(": finished") || lineOf(1).endsWith(": stopped"))
      << out.toStdString();
  // The others never started, and leave nothing behind.
  for (int i = 2; i < 8; ++i) {
    EXPECT_TRUE(lineOf(i).endsWith(": stopped")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(Out(QString("out%1.mkv").arg(i))));
  }
}

}  // namespace
