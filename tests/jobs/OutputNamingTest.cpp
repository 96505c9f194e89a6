/*
 * Checks how output paths are chosen: the source's name without its last extension, plus "_(new)"
 * or "_(new_N)" and the given extension, in the output folder from the settings file. Numbering
 * skips files on disk and names already taken in the run; a folder that cannot be made gives way
 * to one below home, with a notice.
 */
#include "jobs/OutputNaming.h"

#include "tests/jobs/JobsTest.h"

namespace {

class OutputNamingTest : public JobsTest {
 protected:
  void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  TOutputNaming naming_{SettingsFile(), questions_};
};

TEST_F(OutputNamingTest, NumbersPastExistingFiles) {
  // Only the last extension is dropped, so the base stays "clip.part"; the source need not exist.
  const QString source = "/somewhere/clip.part.avi";
  const QString folder = OutputDir() + "/";
  EXPECT_EQ(naming_.OutputName(source, ".mp4"), folder + "clip.part_(new).mp4");
  Touch(folder + "clip.part_(new).mp4");
  EXPECT_EQ(naming_.OutputName(source, ".mp4"), folder + "clip.part_(new_1).mp4");
  Touch(folder + "clip.part_(new_1).mp4");
  EXPECT_EQ(naming_.OutputName(source, ".mp4"), folder + "clip.part_(new_2).mp4");
  // Another extension is another name.
  EXPECT_EQ(naming_.OutputName(source, ".avi"), folder + "clip.part_(new).avi");
}

TEST_F(OutputNamingTest, NamesTakenInTheRunCountAsExisting) {
  const QString folder = OutputDir() + "/";
  const QSet<QString> taken{folder + "clip_(new).mp4", folder + "clip_(new_1).mp4"};
  // Neither file exists, yet both names in the set are skipped, giving _(new_2).
  EXPECT_EQ(naming_.OutputName("/a/clip.avi", ".mp4", taken), folder + "clip_(new_2).mp4");
}

TEST_F(OutputNamingTest, CreatesTheFolderWithItsParents) {
  const QString folder = Scratch("deep/er/out/");  // a trailing "/" is not doubled
  // Written after naming_ was built and still used, so the folder is read at each call.
  TIniFile(SettingsFile()).WriteString("settings", "OutPutDir", folder);
  EXPECT_EQ(naming_.OutputName("/a/clip.avi", ".mp4"), folder + "clip_(new).mp4");
  EXPECT_TRUE(QFileInfo(folder).isDir());
  EXPECT_TRUE(questions_.Notices.isEmpty());
}

TEST_F(OutputNamingTest, FallsBackToTheHomeFolderWhenTheFolderCannotBeMade) {
  Touch(Scratch("file"));
  const QString bad = Scratch("file/out");  // below a regular file
  TIniFile settings(SettingsFile());
  settings.WriteString("settings", "OutPutDir", bad);
  const QString fallback = home_.path() + "/videoconverter";
  EXPECT_EQ(naming_.OutputName("/a/clip.avi", ".mp4"), fallback + "/clip_(new).mp4");
  EXPECT_EQ(questions_.Notices, QStringList("Warning|Cannot create output directory:" + bad +
                                            ".It will create default directory " + fallback + "!"));
  EXPECT_TRUE(QFileInfo(fallback).isDir());
  // The fallback is also stored as the new output folder.
  EXPECT_EQ(settings.ReadString("settings", "OutPutDir", ""), fallback);
}

}  // namespace
