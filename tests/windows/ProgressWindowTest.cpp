// The progress window: preview fitting and drawing, run control and closing, the completion
// actions, snapshots, the time-left estimate and the announcement line. Shell services go to a
// recorder in every test; HOME and the current folder point into a scratch folder.

#include <functional>
#include <limits>
#include <memory>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "tests/catalogue/CatalogueTest.h"
#include "update/AnnouncementList.h"
#include "windows/ShellServices.h"
#include "windows/frmProgress.h"

// Readable failures for pixel comparisons.
void PrintTo(const QColor& colour, std::ostream* out) {
  *out << colour.name().toStdString();
}
// Lets gtest print QString values as quoted text when a check fails.
void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace {

// The background of the preview area; pixel checks use it to tell the margins from the picture.
const QColor Fill(166, 202, 240);

// Every shell call goes into one list as text, so the tests check the order of the calls as well
// as the calls themselves.
class TShellRecorder : public TShellServices {
 public:
  QStringList Calls;
  void OpenFolder(const QString& folder) override { Calls << "OpenFolder " + folder; }
  void OpenAddress(const QString& address) override { Calls << "OpenAddress " + address; }
  void PowerOff() override { Calls << QStringLiteral("PowerOff"); }
};

// Records the run commands. DuringStop runs inside Stop, so a test can act while the window waits
// for the run to end.
class TRunRecorder : public TfrmProgress::TRunControl {
 public:
  QStringList Calls;
  std::function<void()> DuringStop;
  void Pause() override { Calls << QStringLiteral("Pause"); }
  void Resume() override { Calls << QStringLiteral("Resume"); }
  void Stop(bool waitForStop) override {
    // A true argument prints as 1, as the "Stop(1)" expectations show.
    Calls << QStringLiteral("Stop(%1)").arg(waitForStop);
    if (DuringStop)
      DuringStop();
  }
};

// A picture of the given size filled with a single colour, in Format_BGR888.
QImage Solid(int width, int height, const QColor& colour) {
  QImage picture(width, height, QImage::Format_BGR888);
  picture.fill(colour);
  return picture;
}

// An ASSERT in a void helper ends only the helper on failure; the calling test goes on.
void WriteText(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

// Each test gets a scratch folder with its own HOME and settings file path, plus recorders for the
// shell, the questions, the run and errors.
class ProgressWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.isValid());
    // Kept so that TearDown can put the real HOME back.
    savedHome_ = qgetenv("HOME");
    home_ = scratch_.filePath(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home_));
    qputenv("HOME", home_.toUtf8());
    // The settings file sits in the scratch root; the announcement tests put their update files
    // beside it.
    settingsFile_ = scratch_.filePath(QStringLiteral("tavrinvideoconverter.ini"));
    // Every shell call goes to the recorder; TearDown removes it again with nullptr.
    SetShellServices(&shell_);
  }
  void TearDown() override {
    SetShellServices(nullptr);
    qputenv("HOME", savedHome_);
  }

  // The preview source returns preview_ at the time of each call, so a test can change preview_
  // after making the window and the next RefreshPreview draws the new picture.
  std::unique_ptr<TfrmProgress> MakeWindow() {
    auto window =
        std::make_unique<TfrmProgress>(settingsFile_, questions_, [this] { return preview_; });
    window->SetRunControl(&run_);
    // An exception passed to the error presenter is kept as its what() text.
    window->SetErrorPresenter(
        [this](const std::exception& error) { errors_ << QString::fromUtf8(error.what()); });
    return window;
  }

  void Set(const char* key, const QString& value) {
    TIniFile(settingsFile_)
        .WriteString(QStringLiteral("settings"), QString::fromLatin1(key), value);
  }
  // The default snapshot folder below HOME. The trailing slash lets file names be added directly.
  QString SnapshotFolder() const { return home_ + QStringLiteral("/videoconverter/"); }

  QTemporaryDir scratch_;
  QByteArray savedHome_;
  QString home_;
  QString settingsFile_;
  TShellRecorder shell_;
  TRecordingQuestions questions_;
  TRunRecorder run_;
  QStringList errors_;
  QImage preview_;
};

// Each margin is rounded half to even and taken off both sides. For example, 100x420 scales to 50
// wide, the margin 169.5 rounds to 170, and the width is 389 − 2·170 = 49.
TEST(ProgressFitting, KeepsProportionsCentredWithHalvesToEven) {
  const QRect area(0, 0, 389, 210);
  struct TCase {
    QSize Picture;
    QRect Area;
    QRect Expected;  // right and bottom edges exclusive, as the width and height say
  } cases[] = {
      // a = 1.645, b = 1.714: full height, m = 7.83 -> columns 8 to 381.
      {{640, 360}, area, QRect(8, 0, 373, 210)},
      {{640, 360}, QRect(10, 20, 389, 210), QRect(18, 20, 373, 210)},
      // Wide: full width, m = (210 - 162.08) / 2 = 23.96 -> rows 24 to 186.
      {{1920, 800}, area, QRect(0, 24, 389, 162)},
      // Margins of exactly .5 go to the even neighbour, on both branches.
      {{389, 209}, area, QRect(0, 0, 389, 210)},
      {{389, 207}, area, QRect(0, 2, 389, 206)},
      {{100, 420}, area, QRect(170, 0, 49, 210)},
      {{389, 210}, area, area},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TfrmProgress::FitPicture(c.Picture, c.Area), c.Expected)
        << c.Picture.width() << "x" << c.Picture.height();
  // A zero or negative width or height gives a null rectangle.
  for (const QSize zero : {QSize(0, 360), QSize(640, 0), QSize(0, 0), QSize(-1, 5)})
    EXPECT_TRUE(TfrmProgress::FitPicture(zero, area).isNull());
}

// Time left is running time × (1 − done) / done. For example, 7200000 ms at 0.02 gives 352800000
// ms, which is 98 hours. A part done of zero, less than zero, or NaN shows "--".
TEST(ProgressTimeLeft, EstimatesFromRunningTimeAndPartDone) {
  struct TCase {
    qint64 RunningMs;
    double Done;
    const char* Expected;
  } cases[] = {
      {10000, 0.5, "00:00:10"},
      {60000, 0.25, "00:03:00"},
      {1800000, 1.0 / 3.0, "01:00:00"},
      {7200000, 0.02, "98:00:00"},  // hours are not wrapped
      {5000, 1.0, "00:00:00"},
      {5000, 0.0, "--"},
      {5000, -1.0, "--"},
      {5000, std::numeric_limits<double>::quiet_NaN(), "--"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TfrmProgress::TimeLeftText(c.RunningMs, c.Done), QString::fromLatin1(c.Expected))
        << c.RunningMs << " ms, " << c.Done;
}

// Paths too wide for their place are cut in the middle: the file name stays while it fits,
// otherwise the name keeps its start and its extension.
TEST(ElidedPaths, CutInTheMiddleKeepingTheFileName) {
  // The room is given in widths of "x" in the application font, so the cases hold whatever font
  // the platform supplies.
  const QFontMetrics metrics(QApplication::font());
  const QString ellipsis = QStringLiteral("\u2026");
  struct TCase {
    const char* Path;
    int Chars;  // room, in widths of "x"
    const char* StartsWith;
    const char* EndsWith;
    bool Cut;
  };
  const TCase cases[] = {
      {"/v/clip.avi", 40, "/v/", "/v/clip.avi", false},
      {"/home/user/videos/holidays/summer/beach_one.mp4", 26, "/ho", "/beach_one.mp4", true},
      // No room for the folder: the name alone, cut in its middle.
      {"/home/user/a_very_long_file_name_from_the_camera_0001.mp4", 14, "a_", "01.mp4", true},
      {"a_long_output_name_without_a_folder_(new).mp4", 14, "a_", ".mp4", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    const int width = c.Chars * metrics.horizontalAdvance(QLatin1Char('x'));
    const QString shown = TElidedLabel::ElidePath(metrics, QString::fromLatin1(c.Path), width);
    // Whatever is cut, the text always fits the given width.
    EXPECT_LE(metrics.horizontalAdvance(shown), width);
    EXPECT_TRUE(shown.endsWith(QString::fromLatin1(c.EndsWith))) << shown.toStdString();
    EXPECT_EQ(shown.contains(ellipsis), c.Cut) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QString::fromLatin1(c.StartsWith))) << shown.toStdString();
  }
}

// The controls are looked up by object name, so renaming any of them breaks this test.
TEST_F(ProgressWindowTest, WindowHasItsControls) {
  auto window = MakeWindow();
  EXPECT_EQ(window->windowTitle(), "Progress");
  EXPECT_EQ(window->minimumSize(), QSize(450, 490));
  EXPECT_EQ(window->maximumSize(), QSize(450, 490));
  for (const char* name : {"mem1", "imgPreview", "lblTime", "lblLength", "lblSize", "lblProgress",
                           "lblOutput", "progbarFile", "ckShutDown", "ckOpen", "imgbtnSnap",
                           "btnPause", "btnResume", "btnCancel", "Timer1", "tmr1"})
    EXPECT_NE(window->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(window->findChild<QLabel*>("imgPreview")->size(), QSize(389, 210));
  // This width limit is what makes long output paths need cutting in the labels test.
  EXPECT_LE(window->OutputLabel()->maximumWidth(), 283);
  EXPECT_EQ(window->SnapButton()->toolTip(), "Save snapshot picture");
  // The preview refreshes every 100 ms; the announcement line changes every 10 seconds.
  EXPECT_EQ(window->PreviewTimer()->interval(), 100);
  EXPECT_EQ(window->AnnouncementTimer()->interval(), 10000);
  EXPECT_FALSE(window->ShutDownBox()->isChecked());
}

TEST_F(ProgressWindowTest, EveryShowStartsAfreshButKeepsShutDown) {
  auto window = MakeWindow();
  preview_ = Solid(64, 48, Qt::red);
  window->show();
  window->RefreshPreview();
  window->SetLabels("1 Second", "2 Second", "3 kb", "[1/2]", "/a.avi");
  window->SetBar(40);
  window->OpenBox()->setChecked(false);
  window->ShutDownBox()->setChecked(true);
  QTest::mouseClick(window->PauseButton(), Qt::LeftButton);
  // Closing stops the preview timer; the assertion makes sure the second show starts it again.
  window->close();
  ASSERT_FALSE(window->PreviewTimer()->isActive());

  // No picture for the next show, so the refresh after it has nothing to draw over the fill.
  preview_ = QImage();
  window->show();
  for (QLabel* label : std::initializer_list<QLabel*>{
           window->TimeLabel(), window->LengthLabel(), window->SizeLabel(), window->ProgressLabel(),
           window->OutputLabel(), window->TimeLeftLabel()})
    EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
  // Open is checked again on every show, but ShutDown keeps the user's choice.
  EXPECT_TRUE(window->OpenBox()->isChecked());
  EXPECT_TRUE(window->ShutDownBox()->isChecked());
  EXPECT_TRUE(window->PauseButton()->isEnabled());
  EXPECT_FALSE(window->ResumeButton()->isEnabled());
  EXPECT_EQ(window->Bar()->value(), 0);
  EXPECT_EQ(window->Bar()->maximum(), 100);
  EXPECT_TRUE(window->PreviewTimer()->isActive());
  // The last run's frame is gone, and without a picture the fill stays.
  window->RefreshPreview();
  // (194, 105) is the centre of the 389x210 canvas, where the last run's red frame had been.
  EXPECT_EQ(window->PreviewCanvas().pixelColor(194, 105), Fill);
}

TEST_F(ProgressWindowTest, PreviewDrawsThePictureFittedOnTheFill) {
  auto window = MakeWindow();
  window->show();
  preview_ = Solid(640, 360, Qt::red);
  window->RefreshPreview();
  const QImage& canvas = window->PreviewCanvas();
  ASSERT_EQ(canvas.size(), QSize(389, 210));
  // 640x360 fits as columns 8 to 380: the fill ends at column 7 and starts again at 381.
  EXPECT_EQ(canvas.pixelColor(7, 105), Fill);
  EXPECT_EQ(canvas.pixelColor(8, 105), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(380, 105), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(381, 105), Fill);
  EXPECT_EQ(canvas.pixelColor(194, 0), QColor(Qt::red));
  EXPECT_EQ(canvas.pixelColor(194, 209), QColor(Qt::red));

  // A new frame of another shape replaces the old one, fill included.
  preview_ = Solid(1920, 800, Qt::green);
  // 1920x800 fits as rows 24 to 185, so row 10 above it and row 186 below it show the fill.
  window->RefreshPreview();
  EXPECT_EQ(window->PreviewCanvas().pixelColor(8, 10), Fill);
  EXPECT_EQ(window->PreviewCanvas().pixelColor(8, 100), QColor(Qt::green));
  EXPECT_EQ(window->PreviewCanvas().pixelColor(194, 186), Fill);
}

TEST_F(ProgressWindowTest, PauseAndResumeSwapTheButtons) {
  auto window = MakeWindow();
  window->show();
  QTest::mouseClick(window->PauseButton(), Qt::LeftButton);
  EXPECT_FALSE(window->PauseButton()->isEnabled());
  EXPECT_TRUE(window->ResumeButton()->isEnabled());
  QTest::mouseClick(window->ResumeButton(), Qt::LeftButton);
  EXPECT_TRUE(window->PauseButton()->isEnabled());
  EXPECT_FALSE(window->ResumeButton()->isEnabled());
  EXPECT_EQ(run_.Calls, QStringList({"Pause", "Resume"}));
}

TEST_F(ProgressWindowTest, EveryWayOfClosingStopsTheRunOnce) {
  const std::pair<const char*, std::function<void(TfrmProgress&)>> ways[] = {
      {"Cancel", [](TfrmProgress& w) { QTest::mouseClick(w.CancelButton(), Qt::LeftButton); }},
      {"close button", [](TfrmProgress& w) { w.close(); }},
      {"Escape", [](TfrmProgress& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"driver", [](TfrmProgress& w) { w.accept(); }},
  };
  // Each way of closing gets a new window and a cleared call list.
  for (const auto& [name, closeIt] : ways) {
    run_.Calls.clear();
    auto window = MakeWindow();
    window->show();
    QTest::mouseClick(window->PauseButton(), Qt::LeftButton);  // a paused run stops as well
    closeIt(*window);
    EXPECT_FALSE(window->isVisible()) << name;
    EXPECT_FALSE(window->PreviewTimer()->isActive()) << name;
    // The run is paused first; closing then sends a single Stop with waiting on, and no Resume.
    EXPECT_EQ(run_.Calls, QStringList({"Pause", "Stop(1)"})) << name;
  }
}

TEST_F(ProgressWindowTest, DriverClosingDuringTheStopIsAbsorbed) {
  auto window = MakeWindow();
  // The closing report arrives while Stop(true) waits, and the driver closes the window then.
  run_.DuringStop = [&window] { window->close(); };
  // The Cancel click is queued so that it fires once ShowModal's loop is running.
  QTimer::singleShot(0, window.get(), [&window] { window->CancelButton()->click(); });
  // Should the modal loop not end, this ends it and the checks below fail.
  QTimer::singleShot(5000, window.get(), [&window] { window->hide(); });
  // Blocks until the window is hidden.
  window->ShowModal();
  EXPECT_FALSE(window->isVisible());
  // The close that arrives during Stop does not send a second Stop.
  EXPECT_EQ(run_.Calls, QStringList({"Stop(1)"}));
}

TEST_F(ProgressWindowTest, CompletionActionsOpenTheFolderThenPowerOff) {
  struct TCase {
    bool Open;
    bool ShutDown;
    const char* Field;
    bool FolderSet;
    QStringList Expected;
  };
  // The folder opened comes from the stored "OutPutDir", not from the field text; without that
  // key, the HOME default is opened.
  const QString out = scratch_.filePath(QStringLiteral("out"));
  const QString fallback = home_ + QStringLiteral("/videoconverter");
  const TCase cases[] = {
      {true, true, "/x/out", true, {"OpenFolder " + out, "PowerOff"}},
      {true, false, "/x/out", false, {"OpenFolder " + fallback}},
      {false, true, "/x/out", true, {"PowerOff"}},
      {true, false, "ab", true, {}},  // a field of 2 characters opens nothing
      {false, false, "/x/out", true, {}},
  };
  for (const TCase& c : cases) {
    // Each case starts without a settings file.
    QFile::remove(settingsFile_);
    if (c.FolderSet)
      Set("OutPutDir", out);
    shell_.Calls.clear();
    auto window = MakeWindow();
    window->show();
    window->OpenBox()->setChecked(c.Open);
    window->ShutDownBox()->setChecked(c.ShutDown);
    // The folder, if opened, is always opened before the power-off.
    window->RunCompletionActions(QString::fromLatin1(c.Field));
    EXPECT_EQ(shell_.Calls, c.Expected) << c.Open << c.ShutDown << c.Field;
  }
}

TEST_F(ProgressWindowTest, LabelsBarAndTimeLeft) {
  auto window = MakeWindow();
  window->show();
  window->SetLabels("12 Second", "50 Second", "123 kb", "[2/3]", "/videos/clip.avi");
  EXPECT_EQ(window->TimeLabel()->text(), "12 Second");
  EXPECT_EQ(window->LengthLabel()->text(), "50 Second");
  EXPECT_EQ(window->SizeLabel()->text(), "123 kb");
  EXPECT_EQ(window->ProgressLabel()->text(), "[2/3]");
  EXPECT_EQ(window->OutputLabel()->text(), "/videos/clip.avi");
  // A path that was not shortened gets no tooltip.
  EXPECT_TRUE(window->OutputLabel()->toolTip().isEmpty());
  window->SetBar(25);
  EXPECT_EQ(window->Bar()->value(), 25);
  // After SetBar, the time left is shown as hh:mm:ss.
  EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$")
                  .match(window->TimeLeftLabel()->text())
                  .hasMatch())
      << window->TimeLeftLabel()->text().toStdString();

  // The engine does not know the length: no estimate, and the bar stays.
  window->SetLabels("13 Second", "", "130 kb", "[2/3]", "/videos/clip.avi");
  // An empty length gives "--" and leaves the bar at its last value.
  EXPECT_EQ(window->TimeLeftLabel()->text(), "--");
  EXPECT_EQ(window->Bar()->value(), 25);

  window->SetBar(100);
  // At 100 the part done is 1, so nothing is left.
  EXPECT_EQ(window->TimeLeftLabel()->text(), "00:00:00");

  // The driver's 50-character text of a long path still overflows 283 pixels: cut in the middle
  // to fit, with the whole path in the tooltip.
  const QString whole = "/home/someone/Videos/Camera uploads/2024/WWWWWWWWWWWWWWWWWWWW.mp4";
  // 44 characters plus "...mp4" make the driver's 50-character text; the whole path is passed as
  // the sixth argument.
  const QString shortened = whole.left(44) + "...mp4";
  window->SetLabels("1 Second", "50 Second", "1 kb", "[1/1]", shortened, whole);
  TElidedLabel* label = window->OutputLabel();
  // The label cuts the text again to fit its contents width.
  EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width());
  EXPECT_TRUE(label->text().startsWith("/home/")) << label->text().toStdString();
  EXPECT_TRUE(label->text().endsWith("mp4")) << label->text().toStdString();
  EXPECT_EQ(label->toolTip(), whole);
  // Shown again for the next run: empty, and no stale tooltip.
  window->hide();
  window->show();
  // Showing the window clears the tooltip set during the last run.
  EXPECT_TRUE(label->toolTip().isEmpty());
}

TEST_F(ProgressWindowTest, SnapshotWritesWhatTheSwitchesAsk) {
  struct TCase {
    QMap<QString, QString> Settings;
    QStringList Files;
  };
  // No stored settings writes all four files. Stored "0" turns a switch off; "2" and "-1" do too,
  // since only 1 means on.
  const TCase cases[] = {
      {{}, {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"}},
      {{{"snapBmp", "0"}, {"snapSmallSize", "0"}}, {"Snapshot_full.jpg"}},
      // Only 1 means on.
      {{{"snapJpg", "2"}, {"snapFullSize", "-1"}}, {"Snapshot_small.bmp"}},
  };
  preview_ = Solid(640, 360, Qt::blue);
  for (const TCase& c : cases) {
    QFile::remove(settingsFile_);
    // The folder is emptied for each case, so the listing shows only that case's files.
    QDir(SnapshotFolder()).removeRecursively();
    for (auto it = c.Settings.cbegin(); it != c.Settings.cend(); ++it)
      Set(it.key().toLatin1().constData(), it.value());
    auto window = MakeWindow();
    window->show();
    window->RefreshPreview();
    window->SnapButton()->click();
    EXPECT_TRUE(errors_.isEmpty()) << errors_.join('\n').toStdString();
    // Both lists are sorted ignoring case, so they compare in the same order.
    const QStringList written =
        QDir(SnapshotFolder()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    QStringList expected = c.Files;
    expected.sort(Qt::CaseInsensitive);
    EXPECT_EQ(written, expected);
    for (const QString& name : written) {
      const QImage saved(SnapshotFolder() + name);
      // The full pictures keep the source's 640x360; the small pictures are the 389x210 preview
      // canvas.
      EXPECT_EQ(saved.size(), name.contains("full") ? QSize(640, 360) : QSize(389, 210))
          << name.toStdString();
    }
  }
  // None of the cases raised a notice.
  EXPECT_TRUE(questions_.Notices.isEmpty());
  // The small picture is the area as shown: fill at the side, the frame in the middle.
  const QImage small(SnapshotFolder() + "Snapshot_small.bmp");
  // The 640x360 frame leaves an 8-column fill margin, so column 2 is fill and the centre is blue.
  EXPECT_EQ(small.pixelColor(2, 105), Fill);
  EXPECT_EQ(small.pixelColor(194, 105), QColor(Qt::blue));
}

TEST_F(ProgressWindowTest, SnapshotOverwritesAndHonoursJpegQuality) {
  // Noise, so that the quality shows in the file size.
  QImage noisy(320, 240, QImage::Format_BGR888);
  for (int y = 0; y < noisy.height(); ++y)
    for (int x = 0; x < noisy.width(); ++x)
      noisy.setPixel(x, y, qRgb((x * 37 + y * 91) % 256, (x * x + y) % 256, (x ^ y) % 256));
  preview_ = noisy;
  Set("snapBmp", "0");
  auto window = MakeWindow();
  // A single window is used for both saves. The quality written before each save still takes
  // effect, so the settings are read again for every snapshot.
  qint64 sizes[2] = {};
  const int qualities[2] = {95, 5};
  for (int i = 0; i < 2; ++i) {
    Set("jpgCmp", QString::number(qualities[i]));
    window->SaveSnapshot();
    // Both saves write the same file name; the second overwrites the first.
    sizes[i] = QFileInfo(SnapshotFolder() + "Snapshot_full.jpg").size();
  }
  // Quality 95 gives a file more than twice as large as quality 5.
  EXPECT_GT(sizes[0], 2 * sizes[1]);
  EXPECT_EQ(QImage(SnapshotFolder() + "Snapshot_full.jpg").size(), QSize(320, 240));
}

// No picture has been set, so there is nothing to save: no folder is made and no error is
// reported.
TEST_F(ProgressWindowTest, SnapshotWithoutPictureWritesNothing) {
  auto window = MakeWindow();
  window->show();
  window->SnapButton()->click();
  EXPECT_FALSE(QDir(SnapshotFolder()).exists());
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(ProgressWindowTest, UncreatableSnapshotFolderFallsBackWithWarning) {
  // A plain file in the path makes the snapshot folder impossible to create.
  const QString blocker = scratch_.filePath(QStringLiteral("plain-file"));
  WriteText(blocker, "not a folder");
  const QString bad = blocker + QStringLiteral("/snaps");
  Set("SnapOutPutDir", bad);
  preview_ = Solid(32, 24, Qt::red);
  auto window = MakeWindow();
  window->SnapButton()->click();
  const QString fallback = home_ + QStringLiteral("/videoconverter");
  // After the warning, the fallback folder is written back into the settings and the picture is
  // saved there.
  EXPECT_EQ(questions_.Notices, QStringList("Warning|Cannot create output directory:" + bad +
                                            ".It will create default directory " + fallback + "!"));
  EXPECT_EQ(TIniFile(settingsFile_).ReadString("settings", "SnapOutPutDir", ""), fallback);
  EXPECT_TRUE(QFile::exists(fallback + "/Snapshot_full.bmp"));
}

TEST_F(ProgressWindowTest, SnapshotWriteFailureIsReported) {
  // A folder in the place of the file: the picture cannot be written there.
  ASSERT_TRUE(QDir().mkpath(SnapshotFolder() + "Snapshot_full.bmp"));
  preview_ = Solid(32, 24, Qt::red);
  auto window = MakeWindow();
  window->SnapButton()->click();
  ASSERT_EQ(errors_.size(), 1);
  // The reported error names the full path of the file that could not be written.
  EXPECT_TRUE(errors_[0].contains(SnapshotFolder() + "Snapshot_full.bmp"))
      << errors_[0].toStdString();
}

TEST_F(ProgressWindowTest, AnnouncementsFromTheUpdateFiles) {
  // "count" says 9, but only row0 to row2 are present, and the unnumbered "row" is not an entry.
  // row1 has empty text, and row2's address has no scheme.
  WriteText(scratch_.filePath("tavrinnet.xml"),
            "<XMLPackage><videoversion number=\"3.5\"/><count number=\"9\"/>"
            "<row info=\"unused\"/>"
            "<row0 info=\"Try our DVD maker\" url=\"http://tavrin.example/dvd\"/>"
            "<row1 info=\"\" url=\"http://tavrin.example/empty\"/>"
            "<row2 info=\"No link\" url=\"tavrin.example\"/></XMLPackage>");
  TAnnouncementList list = TAnnouncementList::LoadFromFolder(scratch_.path());
  ASSERT_EQ(list.Entries().size(), 2);  // the entry without text is left out
  EXPECT_EQ(list.Entries()[0].Text, "Try our DVD maker");
  EXPECT_EQ(list.NewestVersion(), "3.5");

  // Broken or foreign files give nothing; the cache file stands in.
  const char* unusable[] = {"<XMLPackage><count number=\"1\"/><row0 info=\"x\" url=\"\"",
                            "<Other><count number=\"1\"/><row0 info=\"x\" url=\"\"/></Other>"};
  for (const char* text : unusable) {
    WriteText(scratch_.filePath("tavrinnet.xml"), text);
    EXPECT_TRUE(TAnnouncementList::LoadFromFile(scratch_.filePath("tavrinnet.xml")).IsEmpty())
        << text;
  }
  // The cache file. LoadFromFolder falls back to it because the network file still holds the
  // foreign text.
  WriteText(scratch_.filePath("tavrin.xml"),
            "<XMLPackage><count number=\"1\"/><row0 info=\"Cached\" url=\"\"/></XMLPackage>");
  // value(0) gives an empty entry instead of failing when the list is empty.
  EXPECT_EQ(TAnnouncementList::LoadFromFolder(scratch_.path()).Entries().value(0).Text, "Cached");
}

// The update check keeps its files beside the settings file, whatever the current folder.
TEST_F(ProgressWindowTest, AnnouncementsComeFromTheSettingsFolder) {
  WriteText(scratch_.filePath("tavrinnet.xml"),
            "<XMLPackage><count number=\"1\"/>"
            "<row0 info=\"Try our DVD maker\" url=\"http://tavrin.example/dvd\"/></XMLPackage>");
  // The current folder is elsewhere, so the text shown proves the files are read from the settings
  // folder.
  ASSERT_NE(QDir::currentPath(), scratch_.path());
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->Announcement()->text(), "Try our DVD maker");
}

TEST_F(ProgressWindowTest, AnnouncementLineShowsAndOpensItsAddress) {
  auto window = MakeWindow();
  window->show();
  // No update files exist, so the line stays hidden.
  EXPECT_FALSE(window->Announcement()->isVisible());  // no update files: no line

  TAnnouncementList list;
  list.SetNewestVersion("3.5");
  list.Append({"Try our DVD maker", "http://tavrin.example/dvd"});
  window->SetAnnouncements(list);
  EXPECT_TRUE(window->Announcement()->isVisible());
  EXPECT_EQ(window->Announcement()->text(), "Try our DVD maker");
  QTest::mouseClick(window->Announcement(), Qt::LeftButton);
  // The click appends "?", the program's name and the newest version to the address.
  EXPECT_EQ(shell_.Calls,
            QStringList("OpenAddress http://tavrin.example/dvd?Tavrin Video Converter 3.5"));

  shell_.Calls.clear();
  TAnnouncementList noLink;
  // The list has no newest version, and the entry's address is a mailto: link.
  noLink.Append({"Tell a friend", "mailto:friend@example.com"});
  window->SetAnnouncements(noLink);
  QTest::mouseClick(window->Announcement(), Qt::LeftButton);
  // Clicking this entry opens nothing.
  EXPECT_TRUE(shell_.Calls.isEmpty());
}

}  // namespace
