// Files whose names are not valid UTF-8 (here Latin-1: "caf\xE9.mp4"), through the built program.
#include "tools/RawNames.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "media/engine/AVProbe.h"
#include "tests/support/TestMedia.h"

namespace {

TEST(RawNames, TellsValidUtf8FromOtherBytes) {
  const struct {
    const char* Bytes;
    bool Valid;
  } cases[] = {
      {"plain.mp4", true},
      {"caf\xC3\xA9.mp4", true},
      {"\xF0\x9F\x8E\xAC.mkv", true},
      {"caf\xE9.mp4", false},
      {"\xC3", false},
      {"\xC0\xAF", false},  // overlong '/'
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},  // a surrogate; above U+10FFFF
      {"\xE2\x82", false},
      {"\x80", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TRawNames::IsUtf8(c.Bytes), c.Valid) << c.Bytes;
}

struct TRawRun {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

class RawNamesTest : public testing::Test {
 protected:
  void SetUp() override {
    LoadAllLibraries();
    ASSERT_TRUE(dir_.isValid());
    std::filesystem::create_directories(Raw("folder/sub"));
    std::filesystem::create_directories(Raw("out"));
    // "caf\xE9.mp4" beside "folder/" with "b\xE8te.mp3" and "sub/\xE9t\xE9.avi" in a subfolder.
    std::filesystem::copy_file(TestMediaPath("h264_aac.mp4").toStdString(), Raw("caf\xE9.mp4"));
    std::filesystem::copy_file(TestMediaPath("tone.mp3").toStdString(), Raw("folder/b\xE8te.mp3"));
    std::filesystem::copy_file(TestMediaPath("mpeg4_mp3.avi").toStdString(),
                               Raw("folder/sub/\xE9t\xE9.avi"));
    std::ofstream(Raw("settings.ini"));
  }

  std::string Raw(const std::string& name) const { return dir_.path().toStdString() + "/" + name; }

  // Runs `script` in the scratch folder with the program as "$T": QProcess takes its arguments as
  // text, so the bytes that are not valid UTF-8 come from printf (octal escapes).
  TRawRun Shell(const QString& script) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", dir_.path());
    environment.insert("T", TAVRIN_CONVERT_EXE);
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir_.path());
    process.start("/bin/sh", {"-c", script});
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
  }
  TRawRun Convert(const QString& operands) {
    return Shell("\"$T\" convert --settings settings.ini --format 1 --output-dir out " + operands);
  }

  // The names in `folder`, read by their bytes.
  std::set<std::string> Listing(const std::string& folder) const {
    std::set<std::string> names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(Raw(folder).c_str()), ::closedir);
    while (const dirent* entry = dir ? ::readdir(dir.get()) : nullptr)
      if (entry->d_name[0] != '.')
        names.insert(entry->d_name);
    return names;
  }

  // The output's streams, read through a link with a valid name.
  std::pair<int, int> Streams(const std::string& output) {
    const QString link = dir_.filePath(QStringLiteral("check-%1").arg(++links_));
    EXPECT_EQ(::symlink(Raw(output).c_str(), link.toUtf8().constData()), 0) << output;
    TAVProbe probe;
    EXPECT_TRUE(probe.LoadFile(link)) << output << ": " << probe.LastErrMsg();
    return {probe.VideoStreamCount(), probe.AudioStreamCount()};
  }

  std::unique_ptr<QCoreApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_tools_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
  }();
  QTemporaryDir dir_;
  int links_ = 0;
};

TEST_F(RawNamesTest, ConvertKeepsTheBytesOfFilesAndOfFilesInFolders) {
  const TRawRun run = Convert("\"$(printf 'caf\\351.mp4')\" folder");
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, Raw("caf\xE9.mp4") + " -> " + Raw("out/caf\xE9_(new).mp4") + ": finished\n" +
                         Raw("folder/b\xE8te.mp3") + " -> " + Raw("out/b\xE8te_(new).mp4") +
                         ": finished\n" + Raw("folder/sub/\xE9t\xE9.avi") + " -> " +
                         Raw("out/\xE9t\xE9_(new).mp4") + ": finished\n");
  EXPECT_EQ(run.Err.find("%E9"), std::string::npos) << run.Err;  // no alias shows
  EXPECT_EQ(Listing("out"), std::set<std::string>(
                                {"caf\xE9_(new).mp4", "b\xE8te_(new).mp4", "\xE9t\xE9_(new).mp4"}));
  EXPECT_EQ(Streams("out/caf\xE9_(new).mp4"), std::make_pair(1, 1));
  EXPECT_EQ(Streams("out/b\xE8te_(new).mp4"), std::make_pair(0, 1));
  struct stat first {};
  ASSERT_EQ(::stat(Raw("out/caf\xE9_(new).mp4").c_str(), &first), 0);

  // Again, from inside the folder by a relative name: the earlier output stays as it was.
  const TRawRun again = Shell(
      "cd folder/sub && \"$T\" convert --settings ../../settings.ini --format 1 --output-dir "
      "../../out \"$(printf '\\351t\\351.avi')\" ../../\"$(printf 'caf\\351.mp4')\"");
  ASSERT_EQ(again.ExitCode, 0) << again.Err;
  EXPECT_NE(again.Out.find(Raw("out/caf\xE9_(new_1).mp4")), std::string::npos) << again.Out;
  EXPECT_EQ(Listing("out").size(), 5u);
  EXPECT_TRUE(Listing("out").contains("\xE9t\xE9_(new_1).mp4"));
  struct stat kept {};
  ASSERT_EQ(::stat(Raw("out/caf\xE9_(new).mp4").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, first.st_ino);
  EXPECT_EQ(kept.st_size, first.st_size);
  EXPECT_EQ(Streams("out/caf\xE9_(new_1).mp4"), std::make_pair(1, 1));
  // The sources are untouched and no alias is left behind.
  EXPECT_EQ(Listing("folder"), std::set<std::string>({"b\xE8te.mp3", "sub"}));
  EXPECT_EQ(std::filesystem::file_size(Raw("caf\xE9.mp4")),
            std::filesystem::file_size(TestMediaPath("h264_aac.mp4").toStdString()));
}

TEST_F(RawNamesTest, InfoAndTranscodeKeepTheBytes) {
  const TRawRun info = Shell("\"$T\" info \"$(printf 'caf\\351.mp4')\"");
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_TRUE(info.Out.starts_with("File Name: " + Raw("caf\xE9.mp4") + "\n")) << info.Out;

  // A missing file is named by its bytes, not said to be missing under a name it never had.
  const TRawRun missing = Shell("\"$T\" info \"$(printf 'gon\\351.mp4')\"");
  EXPECT_EQ(missing.ExitCode, 1);
  EXPECT_NE(missing.Err.find(Raw("gon\xE9.mp4") + ": No such file or directory"), std::string::npos)
      << missing.Err;

  // Into a folder and a file whose names are not valid UTF-8 either; the output is replaced as
  // transcode always does.
  std::filesystem::create_directories(Raw("v\xE9lo"));
  for (int run = 0; run < 2; ++run) {
    const TRawRun transcode = Shell(
        "\"$T\" transcode \"$(printf 'caf\\351.mp4')\" \"$(printf 'v\\351lo/r\\351sum\\351.avi')\" "
        "--out vcodec=mpeg4 --out acodec=mp2");
    ASSERT_EQ(transcode.ExitCode, 0) << transcode.Err;
  }
  EXPECT_EQ(Listing("v\xE9lo"), std::set<std::string>({"r\xE9sum\xE9.avi"}));
  EXPECT_EQ(Streams("v\xE9lo/r\xE9sum\xE9.avi"), std::make_pair(1, 1));
}

}  // namespace
