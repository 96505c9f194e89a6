// The main window's file list: adding, dropping, removing, the menus' enabling, the drawn rows,
// the drawn check box, and a conversion started from the window.

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QUrl>

#include "jobs/JobList.h"
#include "settings/IniFile.h"
#include "tests/support/TestMedia.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/ColorSchemes.h"
#include "windows/FileListView.h"

namespace {

bool Enabled(const QMenu* menu, const char* text) {
  const QAction* action = MenuItem(menu, QString::fromLatin1(text));
  EXPECT_NE(action, nullptr) << text;
  return action != nullptr && action->isEnabled();
}

}  // namespace

TEST_F(MainWindowTest, ManyFilesAreAddedWhileTheWindowKeepsWorking) {
  auto window = MakeWindow();
  window->show();
  QDir().mkpath(dir_.filePath("many"));
  QStringList paths;
  for (int i = 0; i < 200; ++i) {
    paths.push_back(dir_.filePath(QString("many/clip%1.mp4").arg(i)));
    QFile::link(TestMediaPath("upright.mp4"), paths.back());
  }
  EXPECT_EQ(window->AddFiles(paths), 0);  // in the background
  TJobList& jobs = window->Jobs();
  EXPECT_TRUE(jobs.Adding());
  // The window keeps handling its events, rows coming in, and a progress window offers Cancel.
  QProgressDialog* progress = nullptr;
  for (int turns = 0; jobs.Adding() && turns < 60000; ++turns) {
    QApplication::processEvents();
    if (!progress)
      progress = window->findChild<QProgressDialog*>();
    QThread::msleep(1);
  }
  ASSERT_FALSE(jobs.Adding());
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(jobs.Count(), 200);
  EXPECT_EQ(jobs.Caption(199), paths[199]);
  EXPECT_TRUE(window->StartButton()->isEnabled());
  EXPECT_EQ(window->FileList()->SelectedRow(), 0);
}

TEST_F(MainWindowTest, AddRemoveClearAndMenuEnabling) {
  auto window = MakeWindow();
  window->show();
  const QString first = TestMediaPath("h264_aac.mp4");
  const QString second = TestMediaPath("mpeg4_mp3.avi");

  EXPECT_EQ(window->AddFiles({first, second}), 2);
  TJobList& jobs = window->Jobs();
  ASSERT_EQ(jobs.Count(), 2);
  EXPECT_EQ(jobs.Caption(0), first);
  EXPECT_TRUE(jobs.IsChecked(1));
  EXPECT_EQ(window->FileList()->SelectedRow(), 0);
  EXPECT_TRUE(window->StartButton()->isEnabled());
  EXPECT_TRUE(window->LargeStartButton()->isEnabled());
  EXPECT_EQ(window->FileList()->header()->sectionSize(2), 90);

  // The same path again adds nothing; a folder neither.
  EXPECT_EQ(window->AddFiles({first, dir_.path()}), 0);
  EXPECT_EQ(jobs.Count(), 2);

  // With a row selected the pop-up's row commands are enabled; without, only "Add".
  window->PreparePopupMenu();
  for (const char* text : {"&Crop", "&Trim", "Video Infomation", "Remove", "Clear", "Start"})
    EXPECT_TRUE(Enabled(window->PopupMenu(), text)) << text;
  window->FileList()->SelectRow(-1);
  window->PreparePopupMenu();
  window->PrepareEditMenu();
  for (const char* text : {"&Crop", "&Trim", "Video Infomation", "Remove", "Clear", "Start"})
    EXPECT_FALSE(Enabled(window->PopupMenu(), text)) << text;
  EXPECT_TRUE(Enabled(window->PopupMenu(), "Add"));
  for (const char* text : {"&Check All", "&Uncheck All", "&Reverse Check", "C&heck", "U&ncheck",
                           "&Video Effect && Water Mark"})
    EXPECT_FALSE(Enabled(window->EditMenu(), text)) << text;
  EXPECT_TRUE(MenuItem(window->EditMenu(), "&Video Effect && Water Mark")->isVisible());
  EXPECT_TRUE(MenuItem(window->PopupMenu(), "&Video Effect && Water Mark")->isVisible());

  // Remove without a selection does nothing; the check commands act on the selected row.
  window->RemoveCommand();
  EXPECT_EQ(jobs.Count(), 2);
  window->FileList()->SelectRow(1);
  window->PrepareEditMenu();
  EXPECT_TRUE(Enabled(window->EditMenu(), "U&ncheck"));
  window->UncheckCommand();
  EXPECT_FALSE(jobs.IsChecked(1));
  window->ReverseCheckCommand();
  EXPECT_FALSE(jobs.IsChecked(0));
  EXPECT_TRUE(jobs.IsChecked(1));
  window->CheckAllCommand();
  EXPECT_EQ(jobs.CheckedCount(), 2);

  // Removing the last row selects the new last row.
  window->RemoveCommand();
  EXPECT_EQ(jobs.Count(), 1);
  EXPECT_EQ(window->FileList()->SelectedRow(), 0);
  window->ClearCommand();
  EXPECT_EQ(jobs.Count(), 0);
}

TEST_F(MainWindowTest, DroppedFilesAreAddedByTheSameRules) {
  auto window = MakeWindow();
  window->show();
  const QString clip = TestMediaPath("h264_aac.mp4");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(clip), QUrl("https://www.tavrin.example/a.mp4"),
                QUrl::fromLocalFile(TestMediaPath("not_media.mp4")), QUrl::fromLocalFile(clip)});
  QWidget* viewport = window->FileList()->viewport();
  const QPoint at(20, 20);
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  EXPECT_TRUE(drop.isAccepted());
  ASSERT_EQ(window->Jobs().Count(), 1);
  EXPECT_EQ(window->Jobs().Caption(0), clip);

  // Something that is no file is refused.
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent refused(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &refused);
  EXPECT_FALSE(refused.isAccepted());
}

// A name that is not valid UTF-8 (Latin-1 "caf\xE9.mp4") cannot be handled: picked or found in a
// folder, it is named in a notice saying so, and the other files are still added.
TEST_F(MainWindowTest, NamesThatAreNotUtf8AreReportedAndTheRestAdded) {
  auto window = MakeWindow();
  window->show();
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  const QString good = tree.filePath("a.mp4");
  ASSERT_TRUE(QFile::copy(TestMediaPath("h264_aac.mp4"), good));
  const QByteArray raw = QFile::encodeName(tree.path()) + "/caf\xE9.mp4";
  ASSERT_EQ(
      ::symlink(QFile::encodeName(TestMediaPath("h264_aac.mp4")).constData(), raw.constData()), 0);
  const QString shown = QString::fromUtf8(raw);  // what Qt makes of it: "caf\uFFFD.mp4"
  const QString report =
      "Warning|This name is not valid UTF-8 and cannot be handled; it was not added:\n" + shown;

  EXPECT_EQ(window->AddPaths({tree.path()}), 1);
  ASSERT_EQ(window->Jobs().Count(), 1);
  EXPECT_EQ(window->Jobs().Caption(0), good);
  EXPECT_EQ(questions_.Notices, QStringList({report}));

  window->Jobs().Clear();
  questions_.Notices.clear();
  EXPECT_EQ(window->AddFiles({shown, good}), 1);
  EXPECT_EQ(window->Jobs().Caption(0), good);
  EXPECT_EQ(questions_.Notices, QStringList({report}));
}

// A dropped folder adds the media files inside it and its subfolders; the file menu, the Add
// button and the pop-up offer the same through a folder picker. What cannot be read is named in
// one notice.
TEST_F(MainWindowTest, DroppedFolderAddsItsMediaFilesAndReportsTheRestOnce) {
  auto window = MakeWindow();
  window->show();
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  ASSERT_TRUE(QDir(tree.path()).mkpath("b/c"));
  const QString first = tree.filePath("a.mp4");
  const QString second = tree.filePath("b/c/tone.mp3");
  const QString broken = tree.filePath("b/broken.mp4");
  ASSERT_TRUE(QFile::copy(TestMediaPath("h264_aac.mp4"), first));
  ASSERT_TRUE(QFile::copy(TestMediaPath("tone.mp3"), second));
  ASSERT_TRUE(QFile::copy(TestMediaPath("not_media.mp4"), broken));
  ASSERT_TRUE(QFile::copy(TestMediaPath("not_media.mp4"), tree.filePath("b/notes.txt")));

  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(tree.path())});
  QWidget* viewport = window->FileList()->viewport();
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  ASSERT_EQ(window->Jobs().Count(), 2);
  EXPECT_EQ(window->Jobs().Caption(0), first);
  EXPECT_EQ(window->Jobs().Caption(1), second);
  EXPECT_EQ(window->Jobs().Record(1).BatchIndex, 2);  // its place among the files found
  EXPECT_TRUE(window->StartButton()->isEnabled());
  EXPECT_EQ(questions_.Notices,
            QStringList({"Warning|This file could not be read and was not added:\n" + broken}));

  // The same folder again adds nothing new and says nothing more about the media files.
  questions_.Notices.clear();
  EXPECT_EQ(window->AddPaths({tree.path()}), 0);
  EXPECT_EQ(questions_.Notices.size(), 1);
  QTemporaryDir empty;
  EXPECT_EQ(window->AddPaths({empty.path()}), 0);
  EXPECT_EQ(questions_.Notices.value(1), "Warning|No media files were found in the folder.");

  EXPECT_NE(MenuItem(window->FileMenu(), "Add &Folder..."), nullptr);
  EXPECT_NE(MenuItem(window->PopupMenu(), "Add Folder..."), nullptr);
  const QPushButton* add = window->findChild<QPushButton*>("btnAdd");
  ASSERT_NE(add, nullptr);
  ASSERT_NE(add->menu(), nullptr);
  QStringList offered;
  for (const QAction* action : add->menu()->actions())
    offered << action->text();
  EXPECT_EQ(offered, QStringList({"Add &Files...", "Add F&older..."}));
}

// The rows are drawn over a small model: stripes by scheme, the selection's fill and frame, the
// check box outline and the tick.
class FileListDrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int row = 0; row < 4; ++row) {
      QList<QStandardItem*> items;
      for (int column = 0; column < 5; ++column)
        items << new QStandardItem(QStringLiteral("text %1").arg(column));
      items[0]->setCheckable(true);
      items[0]->setCheckState(row == 1 ? Qt::Unchecked : Qt::Checked);
      model_.appendRow(items);
    }
    view_.setModel(&model_);
    view_.SetupColumns();
    view_.resize(495, 213);
    view_.show();
  }
  QImage Render() {
    QImage image(view_.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::magenta);
    view_.viewport()->render(&image);
    return image;
  }

  QStandardItemModel model_;
  TFileListView view_;
};

TEST_F(FileListDrawingTest, StripesSelectionCheckBoxAndTick) {
  TColorSchemes::Apply(3);
  view_.SelectRow(2);
  view_.clearFocus();
  const QImage image = Render();
  const auto at = [&](int row, int dx, int dy) {
    const QRect bounds = view_.RowBounds(row);
    return QColor(image.pixel(bounds.left() + dx, bounds.top() + dy));
  };
  const int middle = TFileListView::RowHeight / 2;
  EXPECT_EQ(view_.RowBounds(0).height(), TFileListView::RowHeight);

  // Even rows white, odd rows the scheme's stripe; the fill leaves one pixel at the left.
  EXPECT_EQ(at(0, 130, middle), QColor(Qt::white));
  EXPECT_EQ(at(1, 130, middle), QColor(246, 230, 241));
  EXPECT_EQ(at(3, 130, middle), QColor(246, 230, 241));
  EXPECT_EQ(at(3, 0, middle), QColor(Qt::white));
  EXPECT_EQ(at(3, 1, middle), QColor(246, 230, 241));

  // The selected row without the focus: its fill, and its frame at the fill's edges.
  EXPECT_EQ(at(2, 130, middle), QColor(229, 236, 248));
  EXPECT_EQ(at(2, 130, 0), QColor(152, 181, 226));
  EXPECT_EQ(at(2, 1, middle), QColor(152, 181, 226));
  EXPECT_EQ(at(2, 0, middle), QColor(Qt::white));

  // The check box covers the columns 2 to 13 and the rows 2 to 14; a checked row shows the tick.
  for (int row : {0, 1}) {
    EXPECT_EQ(at(row, 2, middle), QColor(Qt::black));
    EXPECT_EQ(at(row, 13, middle), QColor(Qt::black));
    EXPECT_EQ(at(row, 8, 2), QColor(Qt::black));
    EXPECT_EQ(at(row, 8, 14), QColor(Qt::black));
    EXPECT_NE(at(row, 14, middle), QColor(Qt::black));
    EXPECT_NE(at(row, 8, 15), QColor(Qt::black));
  }
  EXPECT_EQ(at(0, 6, 10), QColor(Qt::black));
  EXPECT_EQ(at(1, 6, 10), QColor(246, 230, 241));
  EXPECT_EQ(at(0, 10, 12), QColor(Qt::white));  // inside the box, away from the tick

  // The stripe follows the scheme.
  TColorSchemes::Apply(0);
  const QImage standard = Render();
  const QRect bounds = view_.RowBounds(1);
  EXPECT_EQ(QColor(standard.pixel(bounds.left() + 130, bounds.top() + middle)),
            QColor(226, 230, 246));
}

TEST_F(FileListDrawingTest, FocusedSelectionColours) {
  view_.activateWindow();
  view_.setFocus();
  if (!QTest::qWaitFor([&] { return view_.hasFocus(); }, 1000))
    GTEST_SKIP() << "the platform gives no keyboard focus";
  view_.SelectRow(0);
  const QImage image = Render();
  const QRect bounds = view_.RowBounds(0);
  EXPECT_EQ(QColor(image.pixel(bounds.left() + 130, bounds.top() + 8)), QColor(185, 204, 236));
  EXPECT_EQ(QColor(image.pixel(bounds.left() + 130, bounds.top())), QColor(122, 160, 218));
}

TEST_F(FileListDrawingTest, ClickOnTheDrawnBoxTogglesTheCheck) {
  const QRect bounds = view_.RowBounds(1);
  const QPoint box(bounds.left() + 8, bounds.center().y());
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, box);
  EXPECT_EQ(model_.item(1)->checkState(), Qt::Checked);
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, box);
  EXPECT_EQ(model_.item(1)->checkState(), Qt::Unchecked);
  // A click on the text selects without toggling.
  QTest::mouseClick(view_.viewport(), Qt::LeftButton, {}, QPoint(bounds.left() + 80, box.y()));
  EXPECT_EQ(model_.item(1)->checkState(), Qt::Unchecked);
  EXPECT_EQ(view_.SelectedRow(), 1);
}

TEST_F(FileListDrawingTest, LongTextsAreCutWithAnEllipsis) {
  model_.item(0, 3)->setText(QString(200, QLatin1Char('W')));
  const QImage image = Render();
  // Nothing of the text reaches the next column's 3-pixel margin.
  const QRect bounds = view_.RowBounds(0);
  const int nextColumn = view_.header()->sectionViewportPosition(4);
  for (int x = nextColumn - 3; x < nextColumn + 3; ++x) {
    for (int y = bounds.top() + 2; y < bounds.bottom() - 1; ++y)
      EXPECT_EQ(QColor(image.pixel(x, y)), QColor(Qt::white)) << x << "," << y;
  }
}

// Files of one folder must be told apart: the Source cells keep the file names and cut the
// folder in the middle; every cut cell shows its whole text as a tooltip.
TEST_F(FileListDrawingTest, PathsKeepTheirNamesAndCutCellsHaveTooltips) {
  const QString folder = "/home/someone/Videos/Camera uploads/2024/summer/";
  model_.item(0, 0)->setText(folder + "beach_one.mp4");
  model_.item(2, 0)->setText(folder + "beach_two.mp4");
  model_.item(0, 3)->setText("a_long_destination_name_(new).mp4");
  const QImage image = Render();
  const auto sourceCell = [&](int row) {
    const QRect bounds = view_.RowBounds(row);
    return image.copy(bounds.left(), bounds.top(), view_.header()->sectionSize(0), bounds.height());
  };
  EXPECT_NE(sourceCell(0), sourceCell(2));

  EXPECT_EQ(view_.CellToolTip(0, 0), folder + "beach_one.mp4");
  EXPECT_EQ(view_.CellToolTip(0, 3), "a_long_destination_name_(new).mp4");
  EXPECT_EQ(view_.CellToolTip(1, 0), "");  // "text 0" fits
  EXPECT_EQ(view_.CellToolTip(0, 7), "");

  const QRect cell = view_.visualRect(model_.index(0, 0));
  QHelpEvent help(QEvent::ToolTip, cell.center(), view_.viewport()->mapToGlobal(cell.center()));
  QApplication::sendEvent(view_.viewport(), &help);
  EXPECT_EQ(QToolTip::text(), folder + "beach_one.mp4");
}

// Start from the window converts the checked clip into the output folder, shows the progress
// window and runs the completion action (opening the folder, through the recorder).
TEST_F(MainWindowTest, StartConvertsIntoTheOutputFolder) {
  const QString out = dir_.filePath("out");
  TIniFile(SettingsFile()).WriteString("settings", "OutPutDir", out);
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->AddFiles({TestMediaPath("h264_aac.mp4")}), 1);
  window->StartCommand();
  const QString output = out + "/h264_aac_(new).mp4";
  EXPECT_TRUE(QFileInfo(output).isFile()) << output.toStdString();
  EXPECT_GT(QFileInfo(output).size(), 1000);
  EXPECT_EQ(window->Jobs().Text(0, TJobList::colProgress), "100%");
  EXPECT_EQ(shell_.Folders.size(), 1);
  EXPECT_EQ(shell_.PowerOffs, 0);
  EXPECT_TRUE(window->StartButton()->isEnabled());
}

TEST_F(MainWindowTest, StartWithNothingCheckedOnlyWarns) {
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->AddFiles({TestMediaPath("h264_aac.mp4")}), 1);
  window->UncheckAllCommand();
  window->StartCommand();
  EXPECT_EQ(questions_.Notices,
            QStringList({"Warning|Please select a file by clicking the check box!"}));
  EXPECT_TRUE(window->StartButton()->isEnabled());
}

TEST_F(MainWindowTest, RightClickAndTheEditButtonOpenThePopUpMenu) {
  auto window = MakeWindow();
  window->show();
  ASSERT_EQ(window->AddFiles({TestMediaPath("h264_aac.mp4")}), 1);
  QWidget* viewport = window->FileList()->viewport();
  const QPoint at(40, 8);
  QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &menuEvent);
  EXPECT_TRUE(window->PopupMenu()->isVisible());
  EXPECT_TRUE(Enabled(window->PopupMenu(), "Remove"));  // the row is selected
  window->PopupMenu()->hide();

  auto* edit = window->findChild<QPushButton*>("btnEdit");
  ASSERT_NE(edit, nullptr);
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_TRUE(window->PopupMenu()->isVisible());
  EXPECT_EQ(window->PopupMenu()->pos(), edit->mapToGlobal(QPoint(0, edit->height())));
  window->PopupMenu()->hide();
}
