#include "tools/ConvertCommand.h"

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "settings/IniFile.h"
#include "tests/support/ClipEncoder.h"
#include "tests/support/TestMedia.h"

namespace {

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Runs the built program as a user would, with a scratch home folder and an empty settings file
// (a fresh installation: the format's factory defaults apply).
class ConvertCommandTest : public testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    QFile settings(Settings());
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  }

  TRun Run(const QStringList& args) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_.path());
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRIN_CONVERT_EXE), args);
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
  }
  // "convert --settings S --format 1 --output-dir D" + args: iPod Video H.264, .mp4.
  TRun Convert(const QStringList& args, const QString& outDir = {}) {
    return Run(QStringList{"convert", "--settings", Settings(), "--format", "1", "--output-dir",
                           outDir.isEmpty() ? Out() : outDir} +
               args);
  }
  QString Settings() const { return dir_.filePath("settings.ini"); }
  QString Out(const QString& name = {}) const { return dir_.filePath("out/" + name); }

  static std::pair<std::string, std::string> Codecs(const QString& path) {
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(path)) << path.toStdString() << ": " << probe.LastErrMsg();
    AVFormatContext* context = probe.FormatContext();
    if (!context || probe.VideoStreamCount() < 1 || probe.AudioStreamCount() < 1)
      return {};
    return {
        ff::avcodec_get_name(context->streams[probe.FirstVideoStreamIndex()]->codecpar->codec_id),
        ff::avcodec_get_name(context->streams[probe.FirstAudioStreamIndex()]->codecpar->codec_id)};
  }

  std::unique_ptr<QCoreApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_tools_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
  }();
  QTemporaryDir dir_;
};

TEST_F(ConvertCommandTest, ConvertsEveryFileIntoTheOutputFolder) {
  const QString a = TestMediaPath("h264_aac.mp4"), b = TestMediaPath("mpeg4_mp3.avi");
  const TRun run = Convert({a, b});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Out, a + " -> " + Out("h264_aac_(new).mp4") + ": finished\n" + b + " -> " +
                         Out("mpeg4_mp3_(new).mp4") + ": finished\n");
  EXPECT_TRUE(run.Err.contains("[2/2]")) << run.Err.toStdString();
  for (const QString name : {"h264_aac_(new).mp4", "mpeg4_mp3_(new).mp4"})
    EXPECT_EQ(Codecs(Out(name)), std::make_pair(std::string("h264"), std::string("aac")))
        << name.toStdString();
  // The choices of the run and the profile defaults went to a copy.
  EXPECT_EQ(QFileInfo(Settings()).size(), 0);

  // Again: the outputs of the first run are kept.
  ASSERT_EQ(Convert({a}).ExitCode, 0);
  EXPECT_TRUE(QFileInfo::exists(Out("h264_aac_(new_1).mp4")));
}

// A song with a cover picture: a video format gets its sound alone, the MP3 and M4A formats keep
// the cover.
TEST_F(ConvertCommandTest, SongWithACoverConvertsIntoVideoAndAudioFormats) {
  const struct {
    const char* Code;
    const char* Output;
    int Streams;
  } cases[] = {{"2102", "cover_(new).mp4", 1},
               {"2700", "cover_(new).mp3", 2},
               {"2702", "cover_(new).m4a", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    const TRun run = Run({"convert", "--settings", Settings(), "--format", c.Code, "--output-dir",
                          Out(), TestMediaPath("cover.mp3")});
    ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
    TAVProbe probe;
    ASSERT_TRUE(probe.LoadFile(Out(c.Output))) << probe.LastErrMsg();
    EXPECT_EQ(probe.StreamCount(), c.Streams);
    EXPECT_EQ(probe.AudioStreamCount(), 1);
    EXPECT_EQ(probe.VideoStreamCount(), 0);
  }
}

// A trim starts both streams at the cut, even when the seek lands on a key frame well before it.
TEST_F(ConvertCommandTest, TrimKeepsBothStreamsToTheTrimmedLength) {
  const TRun run =
      Run({"convert", "--settings", Settings(), "--format", "2602", "--output-dir", Out(),
           "--trim-start", "1", "--trim-length", "4", TestMediaPath("marker.mp4")});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(Out("marker_(new).mp4"))) << probe.LastErrMsg();
  AVFormatContext* context = probe.FormatContext();
  ASSERT_EQ(context->nb_streams, 2u);
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    const AVStream* stream = context->streams[i];
    EXPECT_NEAR(stream->duration * av_q2d(stream->time_base), 4.0, 0.04)
        << ff::avcodec_get_name(stream->codecpar->codec_id);
  }
}

TEST_F(ConvertCommandTest, DrawsTheEditsIntoEveryPicture) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  ASSERT_EQ(Convert({clip}, dir_.filePath("plain")).ExitCode, 0);
  // Brightness 0 makes the moving test pattern black around a still text: far fewer bytes at
  // the same settings.
  const TRun run = Convert({"--brightness", "0", "--text", "Tavrin", "--font",
                            "DejaVu Sans,14,FFFFFF,bi", "--text-pos", "4,4", clip},
                           dir_.filePath("drawn"));
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  const qint64 plain = QFileInfo(dir_.filePath("plain/h264_aac_(new).mp4")).size();
  const qint64 drawn = QFileInfo(dir_.filePath("drawn/h264_aac_(new).mp4")).size();
  EXPECT_GT(plain, 0);
  EXPECT_LT(drawn * 2, plain) << drawn << " of " << plain;
}

TEST_F(ConvertCommandTest, AMissingFileFailsTheRunButNotTheOthers) {
  const QString missing = dir_.filePath("missing.mp4");
  const TRun run = Convert({missing, TestMediaPath("h264_aac.mp4")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_TRUE(run.Err.contains(missing + ": No such file or directory")) << run.Err.toStdString();
  EXPECT_TRUE(run.Out.endsWith("h264_aac_(new).mp4: finished\n")) << run.Out.toStdString();
  EXPECT_EQ(Convert({TestMediaPath("not_media.mp4")}).ExitCode, 1);
}

// A folder stands for the media files inside it and its subfolders, in name order; other files
// are passed over silently, one that cannot be read is named and fails the run.
TEST_F(ConvertCommandTest, AFolderConvertsItsMediaFiles) {
  const QString folder = dir_.filePath("clips");
  ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
  ASSERT_TRUE(QDir().mkpath(dir_.filePath("nothing")));
  ASSERT_TRUE(QFile::copy(TestMediaPath("h264_aac.mp4"), folder + "/b.mp4"));
  ASSERT_TRUE(QFile::copy(TestMediaPath("mpeg4_mp3.avi"), folder + "/sub/a.avi"));
  ASSERT_TRUE(QFile::copy(TestMediaPath("h264_aac.mp4"), folder + "/notes.txt"));
  ASSERT_TRUE(QFile::link(folder + "/gone.mkv", folder + "/sub/broken.mkv"));

  const TRun run = Convert({folder, dir_.filePath("nothing")});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, folder + "/b.mp4 -> " + Out("b_(new).mp4") + ": finished\n" + folder +
                         "/sub/a.avi -> " + Out("a_(new).mp4") + ": finished\n");
  EXPECT_TRUE(run.Err.contains(folder + "/sub/broken.mkv: cannot be read"))
      << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains(dir_.filePath("nothing") + ": no media files in the folder"))
      << run.Err.toStdString();
  EXPECT_FALSE(run.Err.contains("notes.txt")) << run.Err.toStdString();
}

TEST_F(ConvertCommandTest, InterruptStopsTheRunWithExitCode130) {
  // Long enough to be running when interrupted: testsrc at 64x48, 5 pictures a second.
  const QString clip = dir_.filePath("long.mp4");
  TClipEncoder(
      {.Container = "mp4", .Video = {"mpeg4", 64, 48, {5, 1}, AV_PIX_FMT_YUV420P}, .Duration = 600},
      clip)
      .Run();
  QProcess process;
  process.start(QStringLiteral(TAVRIN_CONVERT_EXE), {"convert", "--settings", Settings(),
                                                     "--format", "1", "--output-dir", Out(), clip});
  ASSERT_TRUE(process.waitForStarted());
  process.setReadChannel(QProcess::StandardError);
  // Interrupted at its first progress line.
  QByteArray err;
  while (!err.contains("[1/1]") && process.waitForReadyRead(20000))
    err += process.readAllStandardError();
  ASSERT_TRUE(err.contains("[1/1]")) << err.toStdString();
  ::kill(static_cast<pid_t>(process.processId()), SIGINT);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 130);
  EXPECT_TRUE(process.readAllStandardOutput().endsWith("long_(new).mp4: not finished\n"));
  // What was converted until then is a complete file.
  EXPECT_EQ(Codecs(Out("long_(new).mp4")).first, "");  // no sound in the clip
  TAVProbe probe;
  EXPECT_TRUE(probe.LoadFile(Out("long_(new).mp4"))) << probe.LastErrMsg();
}

// A run keeps its scratch files below the cache folder; one killed leaves them there, and the
// next run on the machine removes every folder whose process is gone.
TEST_F(ConvertCommandTest, ScratchFoldersOfKilledRunsAreRemovedByTheNext) {
  const QString cache = dir_.filePath("cache");
  const QString root = cache + "/tavrin-video-converter/scratch";
  QString host = QSysInfo::machineHostName();
  host.replace('-', '_').replace('/', '_');
  ASSERT_TRUE(QDir().mkpath(root + "/otherhost-1-aaaaaa"));  // another machine's: kept
  ASSERT_TRUE(QDir().mkpath(root + "/" + host + "-" + QString::number(::getpid()) + "-bbbbbb"));
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", dir_.path());
  environment.insert("XDG_CACHE_HOME", cache);

  // Killed in the middle of a long conversion.
  const QString clip = dir_.filePath("long.mp4");
  TClipEncoder(
      {.Container = "mp4", .Video = {"mpeg4", 64, 48, {5, 1}, AV_PIX_FMT_YUV420P}, .Duration = 600},
      clip)
      .Run();
  QProcess killed;
  killed.setProcessEnvironment(environment);
  killed.start(QStringLiteral(TAVRIN_CONVERT_EXE),
               {"convert", "--settings", Settings(), "--format", "1", "--output-dir", Out(), clip});
  ASSERT_TRUE(killed.waitForStarted());
  killed.setReadChannel(QProcess::StandardError);
  QByteArray err;
  while (!err.contains("[1/1]") && killed.waitForReadyRead(20000))
    err += killed.readAllStandardError();
  ASSERT_TRUE(err.contains("[1/1]")) << err.toStdString();
  const QString left = host + "-" + QString::number(killed.processId()) + "-";
  killed.kill();
  ASSERT_TRUE(killed.waitForFinished(20000));
  const auto folders = [&root] {
    return QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
  };
  ASSERT_EQ(folders().filter(left).size(), 1) << folders().join(' ').toStdString();

  QProcess next;
  next.setProcessEnvironment(environment);
  next.start(QStringLiteral(TAVRIN_CONVERT_EXE),
             {"convert", "--settings", Settings(), "--format", "1", "--output-dir", Out(),
              TestMediaPath("h264_aac.mp4")});
  ASSERT_TRUE(next.waitForFinished(120000));
  EXPECT_EQ(next.exitCode(), 0) << next.readAllStandardError().toStdString();
  // The killed run's folder is gone, and so is the finished run's own; a live process's and
  // another machine's stay.
  QStringList expected{host + "-" + QString::number(::getpid()) + "-bbbbbb", "otherhost-1-aaaaaa"};
  expected.sort();
  EXPECT_EQ(folders(), expected);
}

TEST_F(ConvertCommandTest, UsageErrorsExitWith2) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  const struct {
    QStringList Args;
    QString Message;
  } cases[] = {
      {{"--bogus", clip}, "unknown option \"--bogus\""},
      {{"--brightness", "600", clip}, "invalid value \"600\" for --brightness"},
      {{"--crop", "1,2,3", clip}, "invalid value \"1,2,3\" for --crop"},
      {{"--font", "Sans,12,GGGGGG", clip}, "invalid value \"Sans,12,GGGGGG\" for --font"},
      {{"--trim-length", "0", clip}, "invalid value \"0\" for --trim-length"},
      {{"--format", "99", clip}, "invalid value \"99\" for --format"},
      {{"--image", clip, clip}, "invalid value \"" + clip + "\" for --image"},  // not a BMP picture
      {{"--settings", "/nonexistent/settings.ini", clip},
       "/nonexistent/settings.ini: No such file or directory"},
      {{"--catalogue", "/tmp", clip}, "/tmp: is a folder"},
      {{clip, "--trim-start"}, "--trim-start needs a value"},
      {{}, "convert needs at least one file"},
  };
  for (const auto& c : cases) {
    const TRun run = Run(QStringList{"convert"} + c.Args);
    EXPECT_EQ(run.ExitCode, 2) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains("tavrin-convert: " + c.Message)) << run.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(Out()));
}

// No command ends in failure without saying why: each cause gives exit code 1 and its reason on
// standard error.
TEST_F(ConvertCommandTest, EveryFailureSaysWhy) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  // A catalogue whose iPod format carries an option value the engine refuses.
  QFile original(TAVRIN_CATALOGUE_FILE), refused(dir_.filePath("refused.ini"));
  ASSERT_TRUE(original.open(QIODevice::ReadOnly) && refused.open(QIODevice::WriteOnly));
  refused.write(original.readAll().replace("paraCoder=0\n", "paraCoder=0\nExtOptions=qcomp=abc\n"));
  refused.close();
  // A source and a hard link to it, as an output name: the source must survive.
  const QString source = dir_.filePath("source.mp4"), linked = dir_.filePath("linked.mp4");
  ASSERT_TRUE(QFile::copy(clip, source));
  ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(linked).constData()),
            0);
  const qint64 sourceSize = QFileInfo(source).size();
  QFile hardLinkList(dir_.filePath("hard_link_list.txt"));
  ASSERT_TRUE(hardLinkList.open(QIODevice::WriteOnly));
  hardLinkList.write((source + "\t" + linked + "\n").toUtf8());
  hardLinkList.close();
  // A pipe nobody writes to: reading it would wait for ever.
  const QString pipe = dir_.filePath("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QFile list(dir_.filePath("list.txt"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write((TestMediaPath("not_media.mp4") + "\t" + dir_.filePath("b.mp4") + "\n").toUtf8());
  list.close();
  const struct {
    QStringList Args;
    QString Reason;
  } cases[] = {
      {{"convert", "--settings", Settings(), "--catalogue", refused.fileName(), "--format", "1",
        "--output-dir", Out(), clip},
       clip + ": Invalid value \"abc\" for option \"qcomp\""},
      {{"convert", "--settings", Settings(), "--format", "1", "--output-dir", Out(),
        TestMediaPath("not_media.mp4")},
       TestMediaPath("not_media.mp4") + ": cannot be read as a media file"},
      {{"convert", "--settings", Settings(), "--format", "1", "--output-dir", Out(),
        dir_.filePath("gone.mp4")},
       dir_.filePath("gone.mp4") + ": No such file or directory"},
      {{"transcode", clip, dir_.filePath("a.mp4"), "--out", "vcodec=nosuch"},
       "Unknown encoder 'nosuch'"},
      {{"transcode", clip, "/nonexistent/a.mp4"}, "/nonexistent/a.mp4: No such file or directory"},
      {{"transcode", TestMediaPath("empty.avi"), dir_.filePath("a.mp4")},
       TestMediaPath("empty.avi") + ": Invalid data found when processing input"},
      {{"transcode", clip, dir_.filePath("a.zzz")}, "Unable to find a suitable output format"},
      {{"transcode", clip, dir_.filePath("a.mp4"), "--out", "vn=1", "--out", "an=1"},
       "Output file #0 does not contain any stream"},
      {{"transcode", source, linked}, "Output file '" + linked + "' is the same as an input file"},
      {{"batch", hardLinkList.fileName()},
       "Output file '" + linked + "' is the same as an input file"},
      {{"batch", list.fileName()}, "Invalid data found when processing input"},
      {{"batch", dir_.filePath("nolist.txt")}, dir_.filePath("nolist.txt") + ": "},
      {{"batch", "/dev/zero"}, "/dev/zero: longer than 64 MiB, which no list of files is"},
      {{"info", pipe}, pipe + ": is a pipe, not a file"},
      {{"transcode", pipe, dir_.filePath("a.mp4")}, pipe + ": is a pipe, not a file"},
      {{"transcode", "/dev/zero", dir_.filePath("a.mp4")}, "/dev/zero: is a device, not a file"},
      {{"info", dir_.filePath("gone.mp4")}, dir_.filePath("gone.mp4") + ": No such file"},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, 1) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(c.Reason) || run.Out.contains(c.Reason))
        << c.Args.join(' ').toStdString() << "\n"
        << run.Err.toStdString();
  }
  EXPECT_EQ(QFileInfo(source).size(), sourceSize);
}

// The engine passes over option names it does not know; the command line names them, so that a
// typo does not change nothing without a word, and refuses what cannot be an option at all.
TEST_F(ConvertCommandTest, UnknownEngineOptionsAreNamed) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  const TRun run = Run({"transcode", clip, dir_.filePath("a.mp4"), "--out", "foo=bar", "--in",
                        "zap=1", "--out", "vcodec=mpeg4", "--out", "x264-params=ref=1", "--out",
                        "movflags=+faststart", "--out", "ab=64k"});
  EXPECT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains("unknown option foo, ignored")) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains("unknown option zap, ignored")) << run.Err.toStdString();
  for (const char* known : {"vcodec", "x264-params", "movflags", "ab"})
    EXPECT_FALSE(run.Err.contains(QString("option ") + known)) << run.Err.toStdString();

  QFile list(dir_.filePath("list.txt"));
  ASSERT_TRUE(list.open(QIODevice::WriteOnly));
  list.write((clip + "\t" + dir_.filePath("b.avi") + "\tvcodec=mpeg4<CRLF>bogus=1\n").toUtf8());
  list.close();
  const TRun batch = Run({"batch", list.fileName()});
  EXPECT_EQ(batch.ExitCode, 0) << batch.Err.toStdString();
  EXPECT_TRUE(batch.Err.contains("line 1: unknown option bogus, ignored"))
      << batch.Err.toStdString();

  const struct {
    QStringList Args;
    QString Message;
  } usage[] = {
      {{"transcode", clip, dir_.filePath("c.mp4"), "--out", "vcodec"},
       "--out needs NAME=VALUE, not \"vcodec\""},
      {{"transcode", clip, dir_.filePath("c.mp4"), "--in", "=1"}, "--in needs NAME=VALUE"},
      {{"transcode", clip, dir_.filePath("c.mp4"), "--out"}, "--out needs NAME=VALUE"},
      {{"transcode", clip, dir_.filePath("c.mp4"), "--zzz"},
       "unknown option \"--zzz\" for transcode"},
      {{"batch", "--zzz", list.fileName()}, "unknown option \"--zzz\" for batch"},
  };
  for (const auto& c : usage) {
    const TRun bad = Run(c.Args);
    EXPECT_EQ(bad.ExitCode, 2) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(bad.Err.contains("tavrin-convert: " + c.Message)) << bad.Err.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(dir_.filePath("c.mp4")));
}

// Ctrl+C ends a batch whose list is a pipe that nobody writes to (it waited for ever), and a list
// given through a pipe with its writer (a shell's "<(...)") is read as a file is.
TEST_F(ConvertCommandTest, ListsFromPipes) {
  const QString pipe = dir_.filePath("pipe");
  ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  QProcess waiting;
  waiting.start(QStringLiteral(TAVRIN_CONVERT_EXE), {"batch", pipe});
  ASSERT_TRUE(waiting.waitForStarted());
  EXPECT_FALSE(waiting.waitForFinished(500));  // waits for a writer
  ::kill(static_cast<pid_t>(waiting.processId()), SIGINT);
  ASSERT_TRUE(waiting.waitForFinished(10000));
  EXPECT_EQ(waiting.exitCode(), 130);

  // The list written into the pipe by a shell while the batch reads it.
  const QString line = TestMediaPath("h264_aac.mp4") + "\t" + dir_.filePath("piped.avi");
  QProcess shell;
  shell.start("/bin/sh", {"-c", "printf '%s\\n' \"$1\" > \"$2\" & exec \"$3\" batch \"$2\"", "sh",
                          line, pipe, TAVRIN_CONVERT_EXE});
  ASSERT_TRUE(shell.waitForFinished(120000));
  EXPECT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo(dir_.filePath("piped.avi")).size() > 0);
}

// Over ssh, in cron or a container there is no XDG_RUNTIME_DIR; Qt's notes about it (or anything
// else of Qt's) do not reach standard error.
TEST_F(ConvertCommandTest, NoQtNotesOnStandardError) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("XDG_RUNTIME_DIR");
  environment.insert("HOME", dir_.path());
  const QString clip = TestMediaPath("h264_aac.mp4");
  for (const QStringList& args : {QStringList{"formats"}, QStringList{"info", clip},
                                  QStringList{"convert", "--settings", Settings(), "--format", "0",
                                              "--output-dir", Out(), clip}}) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(TAVRIN_CONVERT_EXE), args);
    ASSERT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString();
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_FALSE(err.contains("QStandardPaths") || err.contains("XDG_RUNTIME_DIR"))
        << err.toStdString();
  }
}

// The formats a German or French desktop could not convert at all (decimals in their presets and
// profiles), and a decimal frame rate on the command line; CTest runs this under a locale with a
// decimal comma too.
TEST_F(ConvertCommandTest, DecimalValuesMeanTheSameInEveryLocale) {
  const QString clip = TestMediaPath("h264_aac.mp4");
  for (const char* code : {"0", "1", "2", "2102", "2200", "2800"}) {
    const TRun run = Run({"convert", "--settings", Settings(), "--format", code, "--output-dir",
                          dir_.filePath(code), clip});
    EXPECT_EQ(run.ExitCode, 0) << code << "\n" << run.Err.toStdString();
    EXPECT_TRUE(run.Out.endsWith(": finished\n")) << code << run.Out.toStdString();
  }
  const QString output = dir_.filePath("ntsc.mp4");
  const TRun run = Run({"transcode", clip, output, "--out", "r=29.97", "--out", "vcodec=libx264",
                        "--out", "qcomp=0.6", "--out", "aspect=1.5"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err.toStdString();
  TAVProbe probe;
  ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
  const AVStream* video = probe.FormatContext()->streams[probe.FirstVideoStreamIndex()];
  EXPECT_NEAR(av_q2d(video->avg_frame_rate), 29.97, 0.01);
}

// Each format's output is a picture its players decode, whatever the source: phones' 10-bit HEVC,
// cameras' 10-bit 4:2:2 ProRes, a 4:4:4 screen recording, full-range MJPEG, RGB. Only the HEVC
// and AV1 formats keep 10 bits, and the iPod's Baseline preset stays Constrained Baseline.
TEST_F(ConvertCommandTest, EveryFormatGetsAPictureItsPlayersDecode) {
  const char* sources[] = {"h264_aac.mp4", "hevc10_opus_srt.mkv", "prores422.mov",
                           "h264_444.mp4", "mjpeg_full.avi",      "rgb24.avi"};
  const bool tenBit[] = {false, true, true, false, false, false};
  const struct {
    const char* Code;
    bool KeepsTenBits;
  } formats[] = {{"1", false},    {"2102", false}, {"2805", false},
                 {"2804", false}, {"2800", true},  {"2803", true}};
  // The sources' own small sizes keep the encoders quick; the rest are the factory defaults.
  const QString settings = dir_.filePath("as_source.ini");
  for (const auto& f : formats)
    TIniFile(settings).WriteString(QString("formatInfo") + f.Code, "paraVideoSize", "as source");
  for (const auto& f : formats) {
    QStringList args{"convert",      "--settings",         settings, "--format", f.Code,
                     "--output-dir", dir_.filePath(f.Code)};
    for (const char* source : sources)
      args << TestMediaPath(source);
    const TRun run = Run(args);
    ASSERT_EQ(run.ExitCode, 0) << f.Code << "\n" << run.Err.toStdString();
    const QStringList outputs = QDir(dir_.filePath(f.Code)).entryList(QDir::Files, QDir::Name);
    ASSERT_EQ(outputs.size(), 6) << f.Code;
    for (int s = 0; s < 6; ++s) {
      const QString base = QFileInfo(sources[s]).completeBaseName();
      const QString output = dir_.filePath(f.Code) + "/" +
                             outputs.filter(QRegularExpression("^" + base + "_\\(new\\)")).value(0);
      SCOPED_TRACE(std::string(f.Code) + " " + sources[s]);
      TAVProbe probe;
      ASSERT_TRUE(probe.LoadFile(output)) << probe.LastErrMsg();
      const AVCodecParameters* video =
          probe.FormatContext()->streams[probe.FirstVideoStreamIndex()]->codecpar;
      const bool deep = f.KeepsTenBits && tenBit[s];
      EXPECT_EQ(video->format, deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P)
          << ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(video->format));
      if (std::string(f.Code) == "1") {
        EXPECT_EQ(video->profile, FF_PROFILE_H264_CONSTRAINED_BASELINE);
      }
    }
  }
}

TEST_F(ConvertCommandTest, FormatsListsEveryCode) {
  const TRun run = Run({"formats"});
  ASSERT_EQ(run.ExitCode, 0);
  const QStringList lines = run.Out.split('\n', Qt::SkipEmptyParts);
  EXPECT_EQ(lines.size(), 129);
  EXPECT_EQ(lines.value(1), "1\tiPod Video H.264 (*.mp4)");
  EXPECT_EQ(lines.value(128), "2807\tFLAC Lossless Audio (*.flac)");
  EXPECT_EQ(Run({"formats", "extra"}).ExitCode, 2);
}

// The parser keeps the edits it was given for every file.
TEST(ConvertArguments, EditsReachTheRecord) {
  TConvertRequest request;
  request.CatalogueFile = QStringLiteral(TAVRIN_CATALOGUE_FILE);
  QString error;
  ASSERT_TRUE(ParseConvertArguments({"--trim-start",   "1.5",
                                     "--trim-length",  "60",
                                     "--crop",         "8,4,2,6",
                                     "--text",         "Hi",
                                     "--font",         "Serif,20,FF8000,bu",
                                     "--text-pos",     "10,-3",
                                     "--image-alpha",  "90",
                                     "--image-style",  "2",
                                     "--image-pos",    "1,2",
                                     "--contrast",     "-40",
                                     "--saturation",   "300",
                                     "--exposure",     "-255",
                                     "--process-text", "a.mp4"},
                                    request, error))
      << error.toStdString();
  const TlvFilesRecord& e = request.Edits;
  EXPECT_EQ(e.TrimStart, 1'500'000);
  EXPECT_EQ(e.TrimLength, 60'000'000);
  EXPECT_EQ((std::vector<int>{e.CropTop, e.CropLeft, e.CropBottom, e.CropRight}),
            (std::vector<int>{8, 4, 2, 6}));
  EXPECT_EQ(e.WatermarkText, "Hi");
  EXPECT_EQ(e.WatermarkFont.family(), "Serif");
  EXPECT_EQ(e.WatermarkFont.pointSize(), 20);
  EXPECT_TRUE(e.WatermarkFont.bold() && e.WatermarkFont.underline());
  EXPECT_FALSE(e.WatermarkFont.italic());
  EXPECT_EQ(e.WatermarkColor, QColor(255, 128, 0));
  EXPECT_EQ(std::make_pair(e.TextX, e.TextY), std::make_pair(10, -3));
  EXPECT_EQ(std::make_pair(e.ImageX, e.ImageY), std::make_pair(1, 2));
  EXPECT_EQ(e.ImageAlpha, 90);
  EXPECT_EQ(e.ImageStyle, 2);
  EXPECT_EQ(e.Brightness, 255);
  EXPECT_EQ(e.Contrast, -40);
  EXPECT_EQ(e.Saturation, 300);
  EXPECT_EQ(e.Exposure, -255);
  EXPECT_TRUE(e.ProcessText);
  EXPECT_FALSE(e.ProcessImage);
  EXPECT_EQ(request.Files, QStringList(QFileInfo("a.mp4").absoluteFilePath()));
}

}  // namespace
