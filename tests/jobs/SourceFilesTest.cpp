// The folder walk behind "Add Folder...", dropped folders and folders given to tavrin-convert.
#include "jobs/SourceFiles.h"

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "jobs/JobList.h"
#include "tests/jobs/JobsTest.h"

namespace {

TEST(SourceFiles, ExtensionsComeFromTheOpenDialogsFilters) {
  const struct {
    const char* Path;
    bool Accepted;
  } cases[] = {
      {"/a/clip.mp4", true},        {"/a/CLIP.MKV", true}, {"/a/song.Mp3", true},
      {"/a/x.mpeg", true},          {"/a/x.m2ts", true},   {"/a/notes.txt", false},
      {"/a/picture.jpg", false},    {"/a/mp4", false},     {"/a/clip.mp4.part", false},
      {"/a/archive.tar.gz", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SourceFiles::IsAccepted(c.Path), c.Accepted) << c.Path;
  // "All files (*.*)" is in the dialog but would take anything.
  EXPECT_FALSE(SourceFiles::AcceptedExtensions().contains("*"));
  EXPECT_EQ(SourceFiles::AcceptedExtensions().count("ogg"), 1);  // listed twice in the dialog
}

class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Touch(const QString& name) {
    QDir().mkpath(QFileInfo(Path(name)).path());
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write("x");
  }
  QTemporaryDir dir_;
};

TEST_F(FolderWalkTest, TakesAcceptedFilesOfEveryFolderInNameOrder) {
  for (const char* name :
       {"top/b.mkv", "top/a.MP4", "top/readme.txt", "top/sub2/c.mp3", "top/sub1/deeper/d.avi",
        "top/sub1/cover.jpg", "top/.hidden/e.mp4", "top/.f.mp4", "top/empty/.keep", "loose.wav"})
    Touch(name);
  // A link back to the top must not make the walk go round in circles; a link to nowhere with
  // a media name cannot be read.
  ASSERT_TRUE(QFile::link(Path("top"), Path("top/sub2/back")));
  ASSERT_TRUE(QFile::link(Path("gone.mp4"), Path("top/sub2/broken.mp4")));

  std::vector<QString> visited;
  const SourceFiles::TFolderScan scan =
      SourceFiles::ExpandPaths({Path("loose.wav"), Path("top"), Path("not-there.avi")},
                               [&visited](int, const QString& folder) {
                                 visited.push_back(folder);
                                 return true;
                               });
  EXPECT_EQ(scan.Files, QStringList({Path("loose.wav"), Path("top/a.MP4"), Path("top/b.mkv"),
                                     Path("top/sub1/deeper/d.avi"), Path("top/sub2/c.mp3"),
                                     Path("not-there.avi")}));
  EXPECT_EQ(scan.Unreadable, QStringList({Path("top/sub2/broken.mp4")}));
  EXPECT_FALSE(scan.Cancelled);
  EXPECT_EQ(visited.size(), 5u);  // top, empty, sub1, deeper, sub2: each once
}

TEST_F(FolderWalkTest, ProgressCanStopTheWalk) {
  for (const char* name : {"top/a/1.mp4", "top/b/2.mp4", "top/c/3.mp4"})
    Touch(name);
  int calls = 0;
  const SourceFiles::TFolderScan scan = SourceFiles::ExpandPaths(
      {Path("top"), Path("later.mp4")}, [&calls](int found, const QString&) {
        ++calls;
        return found < 1;  // stop once a file is found
      });
  EXPECT_TRUE(scan.Cancelled);
  EXPECT_EQ(scan.Files, QStringList({Path("top/a/1.mp4")}));  // nothing after the stop
  EXPECT_EQ(calls, 3);
}

// Names that are not valid UTF-8 (Latin-1 "caf\xE9") reach Qt with U+FFFD and lead nowhere: the
// walk finds them by their bytes and hands them to the alias maker, or reports them.
TEST_F(FolderWalkTest, NamesThatAreNotUtf8AreAliasedOrReported) {
  for (const char* name : {"top/a.mp4", "top/z.mp4", "top/sub/in.mp4"})
    Touch(name);
  const QByteArray top = QFile::encodeName(Path("top"));
  const auto rawTouch = [](const QByteArray& path) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    ::close(fd);
  };
  rawTouch(top + "/caf\xE9.mp4");
  rawTouch(top + "/note\xE9.txt");  // not a media file: left out silently
  rawTouch(top + "/.hidden\xE9.mp4");
  ASSERT_EQ(::mkdir(top + "/d\xE9j\xE0", 0755), 0);
  rawTouch(top + "/d\xE9j\xE0/vu.mp4");
  const QString lost = QString::fromUtf8(top + "/caf\xE9.mp4");
  const QString lostFolder = QString::fromUtf8(top + "/d\xE9j\xE0");

  // Without aliases they are named, shown as Qt shows them; the rest is added as before.
  const SourceFiles::TFolderScan reported =
      SourceFiles::ExpandPaths({Path("top"), Path("top/c\u00e9.mp4"), lost});
  EXPECT_EQ(reported.Files, QStringList({Path("top/a.mp4"), Path("top/z.mp4"),
                                         Path("top/sub/in.mp4"), Path("top/c\u00e9.mp4")}));
  EXPECT_EQ(reported.NotUtf8, QStringList({lost, lostFolder, lost}));
  EXPECT_TRUE(reported.Unreadable.isEmpty());
  EXPECT_TRUE(SourceFiles::NameLost(lost));
  EXPECT_FALSE(SourceFiles::NameLost(Path("top/a.mp4")));
  EXPECT_FALSE(SourceFiles::NameLost(Path("top/c\u00e9.mp4")));  // valid, merely missing

  // With aliases they take their place in the name order, and the alias's folder is walked.
  std::set<QByteArray> asked;
  const QString file = dir_.filePath("file-alias.mp4"), folder = dir_.filePath("folder-alias");
  const SourceFiles::TFolderScan aliased =
      SourceFiles::ExpandPaths({Path("top")}, {}, [&](const QByteArray& path) {
        asked.insert(path);
        const QString name = path.endsWith(".mp4") ? file : folder;
        EXPECT_EQ(::symlink(path.constData(), QFile::encodeName(name).constData()), 0);
        return name;
      });
  EXPECT_EQ(asked, (std::set<QByteArray>{top + "/caf\xE9.mp4", top + "/d\xE9j\xE0"}));
  EXPECT_EQ(aliased.Files, QStringList({Path("top/a.mp4"), file, Path("top/z.mp4"),
                                        folder + "/vu.mp4", Path("top/sub/in.mp4")}));
  EXPECT_TRUE(aliased.NotUtf8.isEmpty());
}

TEST(SourceFiles, UnreadableReportNamesAFewAndCountsTheRest) {
  EXPECT_EQ(SourceFiles::UnreadableReport({}), "");
  EXPECT_EQ(SourceFiles::UnreadableReport({"/a.mp4"}),
            "This file could not be read and was not added:\n/a.mp4");
  EXPECT_EQ(SourceFiles::UnreadableReport({"/a.mp4", "/b.mp4", "/c.mp4"}, 2),
            "These 3 files could not be read and were not added:\n/a.mp4\n/b.mp4\n... and 1 more");
}

TEST(SourceFiles, NotUtf8ReportSaysTheNamesCannotBeHandled) {
  EXPECT_EQ(SourceFiles::NotUtf8Report({}), "");
  EXPECT_EQ(SourceFiles::NotUtf8Report({"/caf\uFFFD.mp4"}),
            "This name is not valid UTF-8 and cannot be handled; it was not added:\n"
            "/caf\uFFFD.mp4");
  EXPECT_EQ(SourceFiles::NotUtf8Report({"/a\uFFFD", "/b\uFFFD", "/c\uFFFD"}, 2),
            "These 3 names are not valid UTF-8 and cannot be handled; they were not added:\n"
            "/a\uFFFD\n/b\uFFFD\n... and 1 more");
}

// The list reports the files the engine could not open, and stops when its progress says so.
class JobListFolderTest : public JobsTest {
 protected:
  TJobList list_{encoder_, SettingsFile(), CatalogueFile(), questions_};
};

TEST_F(JobListFolderTest, AddReportsFilesItCannotOpenAndStopsWhenAsked) {
  const QStringList files = {TestMediaPath("h264_aac.mp4"), TestMediaPath("not_media.mp4"),
                             TestMediaPath("tone.mp3")};
  QStringList notOpened;
  std::vector<std::pair<int, int>> steps;
  EXPECT_EQ(list_.AddFiles(
                files,
                [&steps](int done, int total) {
                  steps.emplace_back(done, total);
                  return true;
                },
                &notOpened),
            2);
  EXPECT_EQ(notOpened, QStringList({TestMediaPath("not_media.mp4")}));
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));

  list_.Clear();
  EXPECT_EQ(list_.AddFiles(files, [](int done, int) { return done < 1; }), 1);
  EXPECT_EQ(list_.Caption(0), files[0]);
}

}  // namespace
