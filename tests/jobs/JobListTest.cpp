#include "jobs/JobList.h"

#include <vector>

#include <QCoreApplication>
#include <QThread>

#include "catalogue/FormatNames.h"

#include "tests/jobs/JobsTest.h"

namespace {

class JobListTest : public JobsTest {
 protected:
  TJobList list_{encoder_, SettingsFile(), CatalogueFile(), questions_};
};

TEST_F(JobListTest, AddsReadableFilesWithTheirRecords) {
  const QString clip = CopyOf("h264_aac.mp4", "clip.mp4");
  // The second file is no media, the folder is skipped before it counts as anything.
  EXPECT_EQ(list_.AddFiles(
                {clip, TestMediaPath("not_media.mp4"), TestMediaPath("tone.mp3"), dir_.path()}),
            2);
  ASSERT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.Caption(0), clip);
  EXPECT_EQ(list_.Text(0, TJobList::colLength), "2");
  EXPECT_EQ(list_.Text(0, TJobList::colTrimmedLength), "2");
  EXPECT_EQ(list_.Text(0, TJobList::colDestination), "clip_(new).mp4");
  EXPECT_EQ(list_.Text(0, TJobList::colProgress), "");
  EXPECT_TRUE(list_.IsChecked(0));
  EXPECT_EQ(list_.data(list_.index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);

  const TlvFilesRecord& first = list_.Record(0);
  EXPECT_EQ(first.BatchIndex, 0);
  EXPECT_EQ(first.SourceFile, clip);
  EXPECT_EQ(first.OutputFile, OutputDir() + "/clip_(new).mp4");
  EXPECT_EQ(first.DurationSeconds, 2);
  EXPECT_EQ(first.ZoomMode, "full");  // "paraZoom" of the profile
  EXPECT_EQ(list_.Record(1).BatchIndex, 2);
  EXPECT_EQ(list_.Record(1).SourceFile, TestMediaPath("tone.mp3"));
  // The engine served only as a probe.
  EXPECT_EQ(encoder_.TasksCount(), 0);
}

TEST_F(JobListTest, SkipsAnExactDuplicateButNotOneInAnotherCase) {
  const QString lower = CopyOf("h264_aac.mp4", "clip.mp4");
  const QString upper = CopyOf("h264_aac.mp4", "CLIP.mp4");
  EXPECT_EQ(list_.AddFiles({lower}), 1);
  EXPECT_EQ(list_.AddFiles({lower, upper}), 1);
  ASSERT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.Caption(1), upper);
  EXPECT_EQ(list_.Record(1).BatchIndex, 1);
}

// Links to one tiny clip under many names, in the scratch folder.
QStringList ManyNames(const QString& folder, const QString& clip, int count) {
  QDir().mkpath(folder);
  QStringList names;
  for (int i = 0; i < count; ++i) {
    names.push_back(QStringLiteral("%1/clip%2.mp4").arg(folder).arg(i, 4, 10, QLatin1Char('0')));
    QFile::link(clip, names.back());
  }
  return names;
}

TEST_F(JobListTest, BackgroundAdditionShowsRowsAsProbedKeepsOrderAndSkipsDuplicates) {
  QStringList paths = ManyNames(Scratch("many"), TestMediaPath("upright.mp4"), 300);
  ASSERT_EQ(list_.AddFiles({paths[5]}), 1);  // already listed: skipped
  paths.insert(10, paths[3]);                // twice in the pick: added once
  paths.push_back(TestMediaPath("not_media.mp4"));
  std::vector<int> rowsAtProgress;
  int finished = -1;
  QObject::connect(&list_, &TJobList::AddProgress,
                   [&](int, int) { rowsAtProgress.push_back(list_.Count()); });
  QObject::connect(&list_, &TJobList::AddFinished, [&](int added) { finished = added; });
  ASSERT_TRUE(list_.BeginAddFiles(paths));
  EXPECT_TRUE(list_.Adding());
  EXPECT_FALSE(list_.BeginAddFiles(paths));  // one addition at a time
  // The calling thread goes on serving its events while the files are probed.
  EXPECT_LT(list_.Count(), 300);
  for (int turns = 0; finished < 0 && turns < 60000; ++turns) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  ASSERT_EQ(finished, 299);
  EXPECT_FALSE(list_.Adding());
  ASSERT_EQ(list_.Count(), 300);
  EXPECT_EQ(rowsAtProgress.size(), 300u);  // every file handled, once (the repeat not probed)
  EXPECT_EQ(rowsAtProgress.front(), 2);    // the first row was shown before the others came
  EXPECT_EQ(list_.Caption(1), paths[0]);
  EXPECT_EQ(list_.Record(1).BatchIndex, 0);
  EXPECT_EQ(list_.Caption(299), paths[300]);
  EXPECT_EQ(list_.Record(299).BatchIndex, 300);
  // Removing a row lets its file be added again.
  list_.Remove(0);
  EXPECT_EQ(list_.AddFiles({paths[5]}), 1);
}

TEST_F(JobListTest, CancelledAdditionKeepsTheRowsAddedSoFar) {
  const QStringList paths = ManyNames(Scratch("many"), TestMediaPath("upright.mp4"), 300);
  int finished = -1;
  QObject::connect(&list_, &TJobList::AddProgress, [&](int done, int) {
    if (done == 5)
      list_.CancelAdd();
  });
  QObject::connect(&list_, &TJobList::AddFinished, [&](int added) { finished = added; });
  ASSERT_TRUE(list_.BeginAddFiles(paths));
  for (int turns = 0; finished < 0 && turns < 60000; ++turns) {
    QCoreApplication::processEvents();
    QThread::msleep(1);
  }
  EXPECT_GE(finished, 5);
  EXPECT_LT(finished, 300);
  EXPECT_EQ(list_.Count(), finished);
}

TEST_F(JobListTest, DestinationUsesTheFormatsExtension) {
  TIniFile(SettingsFile()).WriteString("settings", "FormatCode", "803");  // an AVI format
  EXPECT_EQ(list_.AddFiles({TestMediaPath("mpeg2_mp2.mpg")}), 1);
  EXPECT_EQ(list_.Text(0, TJobList::colDestination), "mpeg2_mp2_(new).avi");
  // That format's profile was never stored: it gets the catalogue's defaults first, so the row
  // zooms as the conversion will ("lbox" was read before, "full" stored a moment later).
  EXPECT_EQ(list_.Record(0).ZoomMode, "full");
  EXPECT_EQ(TIniFile(SettingsFile()).ReadString(FormatNames::SectionName(803), "parazoom", ""),
            "full");
}

TEST_F(JobListTest, ModelShowsHeadersAndCheckStates) {
  list_.AddFiles({TestMediaPath("h264_aac.mp4"), TestMediaPath("tone.mp3")});
  QStringList headers;
  for (int column = 0; column < list_.columnCount(); ++column)
    headers << list_.headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(headers,
            QStringList({"Source", "Length", "Trimmed Length", "Destination File", "Progress"}));
  EXPECT_TRUE(list_.setData(list_.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_FALSE(list_.IsChecked(1));
  EXPECT_FALSE(list_.setData(list_.index(1, 2), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(list_.flags(list_.index(0, 0)) & Qt::ItemIsUserCheckable);
}

// Four rows of the same clip under different names.
class JobListRowsTest : public JobListTest {
 protected:
  void SetUp() override {
    JobListTest::SetUp();
    QStringList files;
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
      files << CopyOf("h264_aac.mp4", name);
    ASSERT_EQ(list_.AddFiles(files), 4);
  }
  std::vector<bool> Checks() const {
    std::vector<bool> checks;
    for (int row = 0; row < list_.Count(); ++row)
      checks.push_back(list_.IsChecked(row));
    return checks;
  }
  QString NameAt(int row) const { return QFileInfo(list_.Caption(row)).fileName(); }
};

TEST_F(JobListRowsTest, RemoveReturnsTheRowToSelect) {
  EXPECT_EQ(list_.Remove(1), 1);  // c moves up into the removed place
  EXPECT_EQ(NameAt(1), "c.mp4");
  EXPECT_EQ(list_.Remove(2), 1);  // the last row: the new last row
  EXPECT_EQ(list_.Remove(7), -1);
  EXPECT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.Remove(0), 0);
  EXPECT_EQ(list_.Remove(0), -1);  // the list is empty
  EXPECT_EQ(list_.Count(), 0);
}

TEST_F(JobListRowsTest, CheckCommands) {
  const std::vector<bool> T{true, true, true, true}, F{false, false, false, false};
  struct TCase {
    const char* Name;
    std::vector<bool> Before;
    void (TJobList::*Command)();
    std::vector<bool> After;
  } cases[] = {
      {"reverse", {true, false, true, false}, &TJobList::ReverseCheck, {false, true, false, true}},
      {"reverse all", T, &TJobList::ReverseCheck, F},
      {"check all", {false, true, false, false}, &TJobList::CheckAll, T},
      {"uncheck all", {true, false, true, true}, &TJobList::UncheckAll, F},
  };
  for (const TCase& c : cases) {
    for (int row = 0; row < 4; ++row)
      list_.SetChecked(row, c.Before[row]);
    (list_.*c.Command)();
    EXPECT_EQ(Checks(), c.After) << c.Name;
  }
  list_.Uncheck(2);
  list_.Check(0);
  EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(list_.CheckedCount(), 1);
}

TEST_F(JobListRowsTest, ClearEmptiesTheListAndTheEngine) {
  ASSERT_GE(encoder_.AddTask(list_.Caption(0)), 0);
  list_.Clear();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(encoder_.TasksCount(), 0);
}

}  // namespace
