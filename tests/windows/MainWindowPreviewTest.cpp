// The main window's preview: the button states through open, pause, resume, stop and the end of
// a clip, the time labels, the slider's seek, mute and volume with their settings, another row
// while playing, and the snapshot files.

#include <cstdio>
#include <csetjmp>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <jpeglib.h>

#include "jobs/JobList.h"
#include "media/windows/PlayerHostWidget.h"
#include "settings/IniFile.h"
#include "tests/media/player/PlayerTestSupport.h"
#include "tests/support/TestMedia.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/FileListView.h"
#include "windows/PreviewGroup.h"

namespace {

// Enabled states of Play, Pause, Stop, Snap and the position slider as letters ("PASCT"), "-"
// for a disabled one.
QString Buttons(const TPreviewGroup& preview) {
  QString text;
  text += preview.PlayButton()->isEnabled() ? 'P' : '-';
  text += preview.PauseButton()->isEnabled() ? 'A' : '-';
  text += preview.StopButton()->isEnabled() ? 'S' : '-';
  text += preview.SnapButton()->isEnabled() ? 'C' : '-';
  text += preview.PositionSlider()->isEnabled() ? 'T' : '-';
  return text;
}

QString Setting(const QString& settingsFile, const char* key) {
  return TIniFile(settingsFile).ReadString("settings", QString::fromLatin1(key), "(none)");
}

struct TJpegReadError {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
};

// The luminance quantisation table of a JPEG file, read back with libjpeg.
std::vector<int> LuminanceTable(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    return {};
  QByteArray bytes = file.readAll();
  jpeg_decompress_struct info{};
  TJpegReadError error{};
  info.err = jpeg_std_error(&error.Manager);
  error.Manager.error_exit = [](j_common_ptr common) {
    std::longjmp(reinterpret_cast<TJpegReadError*>(common->err)->Jump, 1);
  };
  std::vector<int> table;
  if (setjmp(error.Jump) == 0) {
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (info.quant_tbl_ptrs[0] != nullptr)
      table.assign(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  }
  jpeg_destroy_decompress(&info);
  return table;
}

// The luminance table libjpeg writes at `quality` (baseline).
std::vector<int> TableAtQuality(int quality) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  std::vector<int> table(info.quant_tbl_ptrs[0]->quantval,
                         info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&info);
  return table;
}

class MainWindowPreviewTest : public MainWindowTest {
 protected:
  // A window with `clips` in its list, shown.
  std::unique_ptr<TfrmMain> WindowWith(const QStringList& clips) {
    auto window = MakeWindow();
    window->show();
    QStringList paths;
    for (const QString& clip : clips)
      paths << TestMediaPath(clip);
    EXPECT_EQ(window->AddFiles(paths), clips.size());
    return window;
  }
  static bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    return QTest::qWaitFor(done, ms);
  }
  QString SnapshotFolder() const { return dir_.filePath("snaps") + '/'; }
};

TEST_F(MainWindowPreviewTest, ButtonStatesThroughOpenPauseResumeStopAndEnd) {
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  TFFPlayer& player = preview.Player();
  EXPECT_EQ(Buttons(preview), "P----");
  EXPECT_TRUE(preview.PreviewStopped());
  EXPECT_FALSE(preview.PictureHost()->isVisible());

  QTest::mouseClick(preview.PlayButton(), Qt::LeftButton);
  EXPECT_EQ(Buttons(preview), "-ASCT");
  EXPECT_FALSE(preview.PreviewStopped());
  EXPECT_TRUE(player.FileOpened());
  EXPECT_EQ(player.FileName(), TestMediaPath("h264_aac.mp4"));
  EXPECT_TRUE(preview.PictureHost()->isVisible());
  // The surface takes the panel's size; the file's facts go to the hidden log.
  EXPECT_EQ(player.ScreenWidth(), TPreviewGroup::PanelWidth);
  EXPECT_EQ(player.ScreenHeight(), TPreviewGroup::PanelHeight);
  EXPECT_EQ(preview.DurationLabel()->text(), "0:00:02");
  EXPECT_NEAR(static_cast<double>(preview.PreviewDuration()), 2e6, 1e5);
  const QString log = window->Log()->toPlainText();
  EXPECT_TRUE(log.contains("File Name: " + TestMediaPath("h264_aac.mp4"))) << log.toStdString();
  EXPECT_TRUE(log.contains(QRegularExpression("duration: 2\\.0\\d+, frame size: 320x240")))
      << log.toStdString();
  EXPECT_EQ(preview.PositionSlider()->maximum(), preview.PositionSlider()->width());
  ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 300000; }));
  EXPECT_TRUE(WaitFor([&] { return preview.TimeLabel()->text() != "00:00:00"; }));
  EXPECT_TRUE(
      QRegularExpression("^00:00:0\\d\\.\\d{3}$").match(preview.TimeLabel()->text()).hasMatch())
      << preview.TimeLabel()->text().toStdString();

  QTest::mouseClick(preview.PauseButton(), Qt::LeftButton);
  EXPECT_EQ(Buttons(preview), "P-SCT");
  EXPECT_TRUE(preview.PreviewPaused());
  EXPECT_TRUE(WaitFor([&] { return player.State() == psPause; }));
  preview.Pause();  // ignored while paused
  EXPECT_TRUE(preview.PreviewPaused());

  QTest::mouseClick(preview.PlayButton(), Qt::LeftButton);
  EXPECT_EQ(Buttons(preview), "-ASCT");
  EXPECT_FALSE(preview.PreviewPaused());
  EXPECT_TRUE(WaitFor([&] { return player.State() == psResume; }));

  QTest::mouseClick(preview.StopButton(), Qt::LeftButton);
  EXPECT_EQ(Buttons(preview), "P----");
  EXPECT_TRUE(preview.PreviewStopped());
  EXPECT_FALSE(player.FileOpened());
  EXPECT_EQ(preview.TimeLabel()->text(), "00:00:00");
  EXPECT_EQ(preview.DurationLabel()->text(), "00:00:00");
  EXPECT_EQ(preview.PositionSlider()->value(), 0);
  EXPECT_FALSE(preview.PictureHost()->isVisible());
  preview.Stop();  // a second stop does nothing
  EXPECT_EQ(Buttons(preview), "P----");

  // Played to its end: rewound, paused, and shown as stopped; the file stays open.
  preview.Play();
  EXPECT_EQ(Buttons(preview), "-ASCT");
  ASSERT_TRUE(WaitFor([&] { return preview.PreviewStopped(); }));
  EXPECT_EQ(Buttons(preview), "P----");
  EXPECT_FALSE(preview.PreviewPaused());
  EXPECT_EQ(preview.TimeLabel()->text(), "00:00:00");
  EXPECT_EQ(preview.DurationLabel()->text(), "00:00:00");
  EXPECT_TRUE(player.FileOpened());
  EXPECT_TRUE(WaitFor([&] { return player.State() == psPause; }));
  // Play opens the file anew.
  preview.Play();
  EXPECT_EQ(Buttons(preview), "-ASCT");
  EXPECT_TRUE(WaitFor([&] { return player.State() == psPlay; }));
  EXPECT_EQ(preview.DurationLabel()->text(), "0:00:02");

  // Starting a conversion (or clearing the list) stops the preview.
  window->StopPreview();
  EXPECT_EQ(Buttons(preview), "P----");
  EXPECT_FALSE(player.FileOpened());
}

// On a screen scaled by 1.5 or 2 (run so by CTest as well) the player's surface covers the whole
// panel in device pixels, not the top-left part that its size in logical pixels would be.
TEST_F(MainWindowPreviewTest, PictureFillsItsPanelAtEveryScale) {
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  QTest::mouseClick(preview.PlayButton(), Qt::LeftButton);
  ASSERT_TRUE(preview.Player().FileOpened());
  const QSize device = TPlayerHostWidget::DeviceSize(*preview.PictureHost());
  const qreal ratio = preview.PictureHost()->devicePixelRatioF();
  EXPECT_EQ(device, QSize(qRound(TPreviewGroup::PanelWidth * ratio),
                          qRound(TPreviewGroup::PanelHeight * ratio)));
  EXPECT_EQ(preview.Player().ScreenWidth(), device.width()) << "scale " << ratio;
  EXPECT_EQ(preview.Player().ScreenHeight(), device.height()) << "scale " << ratio;
  if (const QByteArray scale = qgetenv("QT_SCALE_FACTOR"); !scale.isEmpty()) {
    EXPECT_DOUBLE_EQ(ratio, scale.toDouble()) << "the scaled run really is scaled";
  }
  preview.StopButton()->click();
}

TEST_F(MainWindowPreviewTest, TimeTextsAndSeekTarget) {
  EXPECT_EQ(TPreviewGroup::DurationText(3725'000'000), "1:02:05");
  EXPECT_EQ(TPreviewGroup::DurationText(3725'600'000), "1:02:06");
  EXPECT_EQ(TPreviewGroup::DurationText(59'400'000), "0:00:59");
  EXPECT_EQ(TPreviewGroup::DurationText(-1), "0:00:00");
  EXPECT_EQ(TPreviewGroup::DurationText(40 * 3600'000'000LL), "40:00:00");
  EXPECT_EQ(TPreviewGroup::PositionText(3725'500'000), "01:02:05.500");
  EXPECT_EQ(TPreviewGroup::SeekTarget(0, 193, 2'000'000), 0);
  EXPECT_EQ(TPreviewGroup::SeekTarget(193, 193, 2'000'000), 2'000'000);
  EXPECT_EQ(TPreviewGroup::SeekTarget(1, 3, 1'000'000), 333'333);  // truncated
  EXPECT_EQ(TPreviewGroup::SeekTarget(5, 0, 1'000'000), 0);
}

// Letting the mouse button go over the slider seeks to the share of the duration it shows; the
// slider itself does not follow the position.
TEST_F(MainWindowPreviewTest, SliderReleaseSeeks) {
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  TFFPlayer& player = preview.Player();
  preview.Play();
  ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 0; }));
  preview.Pause();
  ASSERT_TRUE(WaitFor([&] { return player.State() == psPause; }));
  QSlider* slider = preview.PositionSlider();
  // A click at three quarters of the groove takes the thumb there and seeks on release.
  const QPoint at(slider->width() * 3 / 4, slider->height() / 2);
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_NEAR(slider->value(), slider->maximum() * 3 / 4, slider->maximum() / 10);
  const int64_t target =
      TPreviewGroup::SeekTarget(slider->value(), slider->maximum(), preview.PreviewDuration());
  // Without flags the seek lands on the key picture before the target (one a second here).
  EXPECT_TRUE(WaitFor([&] {
    return player.CurrentPosition() > target - 1'100'000 && player.CurrentPosition() <= target;
  })) << player.CurrentPosition()
      << " vs " << target;
  EXPECT_GE(player.CurrentPosition(), 900'000);
  // The report reaches the label through the main thread's events.
  EXPECT_TRUE(WaitFor([&] { return preview.TimeLabel()->text().startsWith("00:00:01."); }))
      << preview.TimeLabel()->text().toStdString();
}

// The stored volume reaches the player at start-up, 0 included (what the slider shows is what
// plays); mute and volume are written back as they change.
TEST_F(MainWindowPreviewTest, MuteAndVolumeSettings) {
  struct TCase {
    const char* Volume;  // nullptr: no key
    int Shown;
  };
  for (const TCase& c : {TCase{nullptr, 0}, TCase{"0", 0}, TCase{"128", 128}, TCase{"200", 64},
                         TCase{"-3", 64}, TCase{"90", 90}}) {
    QFile::remove(SettingsFile());
    if (c.Volume != nullptr)
      TIniFile(SettingsFile()).WriteString("settings", "volume", c.Volume);
    auto window = MakeWindow();
    TPreviewGroup& preview = *window->Preview();
    EXPECT_EQ(preview.VolumeSlider()->value(), c.Shown) << (c.Volume ? c.Volume : "none");
    EXPECT_EQ(preview.Player().AudioVolume(), c.Shown) << (c.Volume ? c.Volume : "none");
    EXPECT_FALSE(preview.MuteBox()->isChecked());
    EXPECT_FALSE(preview.Player().Mute());
  }
  // Showing the stored values writes nothing.
  EXPECT_EQ(Setting(SettingsFile(), "volume"), "90");
  EXPECT_EQ(Setting(SettingsFile(), "mute"), "(none)");

  TIniFile(SettingsFile()).WriteInteger("settings", "mute", 1);
  auto window = MakeWindow();
  window->show();
  TPreviewGroup& preview = *window->Preview();
  EXPECT_TRUE(preview.MuteBox()->isChecked());
  EXPECT_TRUE(preview.Player().Mute());
  QTest::mouseClick(preview.MuteBox(), Qt::LeftButton);
  EXPECT_FALSE(preview.Player().Mute());
  EXPECT_EQ(Setting(SettingsFile(), "mute"), "0");
  QTest::mouseClick(preview.MuteBox(), Qt::LeftButton);
  EXPECT_TRUE(preview.Player().Mute());
  EXPECT_EQ(Setting(SettingsFile(), "mute"), "1");

  // A drag changes the player's volume at once and is stored when the button goes up.
  QSlider* volume = preview.VolumeSlider();
  const QPoint left(4, volume->height() / 2);
  const QPoint right(volume->width() - 4, volume->height() / 2);
  QTest::mousePress(volume, Qt::LeftButton, Qt::NoModifier, left);
  EXPECT_LT(volume->value(), 20);
  EXPECT_EQ(preview.Player().AudioVolume(), volume->value());
  QTest::mouseMove(volume, right);
  EXPECT_GT(volume->value(), 110);
  EXPECT_EQ(preview.Player().AudioVolume(), volume->value());
  EXPECT_EQ(Setting(SettingsFile(), "volume"), "90");
  QTest::mouseRelease(volume, Qt::LeftButton, Qt::NoModifier, right);
  EXPECT_EQ(Setting(SettingsFile(), "volume"), QString::number(volume->value()));
  // Keys store at once.
  volume->setFocus();
  QTest::keyClick(volume, Qt::Key_Home);
  EXPECT_EQ(preview.Player().AudioVolume(), 0);
  EXPECT_EQ(Setting(SettingsFile(), "volume"), "0");
}

TEST_F(MainWindowPreviewTest, PlayPicksTheSelectedRowAndFollowsTheSelection) {
  auto window = WindowWith({"h264_aac.mp4", "mpeg4_mp3.avi", "tone.mp3"});
  TPreviewGroup& preview = *window->Preview();
  TFFPlayer& player = preview.Player();
  // Selecting while stopped plays nothing.
  window->FileList()->SelectRow(1);
  EXPECT_FALSE(player.FileOpened());

  // No row selected: the first row plays and is selected.
  window->FileList()->SelectRow(-1);
  preview.Play();
  EXPECT_EQ(player.FileName(), TestMediaPath("h264_aac.mp4"));
  EXPECT_EQ(window->FileList()->SelectedRow(), 0);

  // Another row while playing: that row plays.
  window->FileList()->SelectRow(1);
  EXPECT_EQ(player.FileName(), TestMediaPath("mpeg4_mp3.avi"));
  EXPECT_EQ(Buttons(preview), "-ASCT");
  // ... also while paused.
  preview.Pause();
  window->FileList()->SelectRow(2);
  EXPECT_EQ(player.FileName(), TestMediaPath("tone.mp3"));
  EXPECT_FALSE(preview.PreviewPaused());
  EXPECT_EQ(Buttons(preview), "-ASCT");

  // A double-click plays the selected row; clearing the list stops the preview.
  preview.Stop();
  window->FileList()->SelectRow(0);
  emit window->FileList()->RowDoubleClicked(0);
  EXPECT_EQ(player.FileName(), TestMediaPath("h264_aac.mp4"));
  EXPECT_TRUE(player.FileOpened());
  window->ClearCommand();
  EXPECT_FALSE(player.FileOpened());
  EXPECT_EQ(Buttons(preview), "P----");
}

// Play on an empty list opens the add-files dialog instead; the files added there play at once.
TEST_F(MainWindowPreviewTest, PlayOnAnEmptyListAddsFilesFirst) {
  auto window = MakeWindow();
  TPreviewGroupSetup setup;
  setup.SettingsFile = SettingsFile();
  setup.FileList = window->FileList();
  setup.Jobs = &window->Jobs();
  setup.Questions = &questions_;
  int dialogs = 0;
  QStringList picked;
  TPreviewGroup* preview = nullptr;
  setup.AddFiles = [&] {
    ++dialogs;
    EXPECT_TRUE(preview->AutoStartRequested());
    window->AddFiles(picked);
  };
  preview = new TPreviewGroup(setup, window.get());
  preview->show();

  preview->Play();  // the dialog is cancelled
  EXPECT_EQ(dialogs, 1);
  EXPECT_FALSE(preview->AutoStartRequested());
  EXPECT_FALSE(preview->Player().FileOpened());
  EXPECT_EQ(Buttons(*preview), "P----");

  picked = {TestMediaPath("mpeg4_mp3.avi")};
  preview->Play();
  EXPECT_EQ(dialogs, 2);
  EXPECT_FALSE(preview->AutoStartRequested());
  EXPECT_EQ(preview->Player().FileName(), TestMediaPath("mpeg4_mp3.avi"));
  EXPECT_EQ(Buttons(*preview), "-ASCT");
  preview->Shutdown();
}

// A file the player cannot open leaves the state of an opened file over an empty panel.
TEST_F(MainWindowPreviewTest, UnplayableFileLeavesAnEmptyPanel) {
  TIniFile(SettingsFile()).WriteString("settings", "SnapOutPutDir", dir_.filePath("snaps"));
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  QFile::copy(TestMediaPath("h264_aac.mp4"), dir_.filePath("gone.mp4"));
  ASSERT_EQ(window->AddFiles({dir_.filePath("gone.mp4")}), 1);
  QFile::remove(dir_.filePath("gone.mp4"));
  window->FileList()->SelectRow(1);
  preview.Play();
  EXPECT_FALSE(preview.Player().FileOpened());
  EXPECT_EQ(Buttons(preview), "-ASC-");  // nothing to seek in
  EXPECT_EQ(preview.DurationLabel()->text(), "00:00:00");
  preview.Snapshot();  // no picture: nothing written, no folder opened
  EXPECT_FALSE(QDir(dir_.filePath("snaps")).exists());
  EXPECT_TRUE(shell_.Folders.isEmpty());
}

TEST_F(MainWindowPreviewTest, SnapshotWritesWhatTheSwitchesAsk) {
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  TFFPlayer& player = preview.Player();
  preview.Play();
  ASSERT_TRUE(WaitFor([&] { return player.CurrentPosition() > 400'000; }));
  preview.Pause();
  ASSERT_TRUE(WaitFor([&] { return player.State() == psPause; }));

  struct TCase {
    QMap<QString, QString> Settings;
    QStringList Files;
  };
  const TCase cases[] = {
      {{}, {"Snapshot_full.bmp", "Snapshot_full.jpg", "Snapshot_small.bmp", "Snapshot_small.jpg"}},
      {{{"snapBmp", "0"}, {"snapSmallSize", "0"}, {"jpgCmp", "75"}}, {"Snapshot_full.jpg"}},
      {{{"snapJpg", "0"}, {"snapFullSize", "0"}}, {"Snapshot_small.bmp"}},
  };
  const QImage frame = player.CurrentFrame().copy();
  ASSERT_EQ(frame.size(), QSize(320, 240));
  for (const TCase& c : cases) {
    QFile::remove(SettingsFile());
    QDir(SnapshotFolder()).removeRecursively();
    TIniFile settings(SettingsFile());
    settings.WriteString("settings", "SnapOutPutDir", dir_.filePath("snaps"));
    for (auto it = c.Settings.cbegin(); it != c.Settings.cend(); ++it)
      settings.WriteString("settings", it.key(), it.value());
    shell_.Folders.clear();
    QTest::mouseClick(preview.SnapButton(), Qt::LeftButton);
    EXPECT_TRUE(presenter_.Boxes.empty());
    EXPECT_EQ(QDir(SnapshotFolder()).entryList(QDir::Files, QDir::Name), c.Files);
    EXPECT_EQ(shell_.Folders, QStringList(SnapshotFolder()));
    // The full picture at the video's size, the small one stretched over the panel; the JPEG
    // files at the asked quality, read back.
    const int quality = c.Settings.value("jpgCmp", "30").toInt();
    for (const QString& name : c.Files) {
      const QString path = SnapshotFolder() + name;
      const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB888);
      const bool isFull = name.contains("full");
      EXPECT_EQ(saved.size(), isFull ? QSize(320, 240) : QSize(243, 171)) << name.toStdString();
      const QImage reference =
          (isFull ? frame : frame.scaled(243, 171, Qt::IgnoreAspectRatio, Qt::SmoothTransformation))
              .convertToFormat(QImage::Format_RGB888);
      EXPECT_LT(MeanDifference(saved, reference), name.endsWith(".jpg") ? 12.0 : 4.0)
          << name.toStdString();
      if (name.endsWith(".jpg")) {
        EXPECT_EQ(LuminanceTable(path), TableAtQuality(quality)) << name.toStdString();
      }
    }
  }
  EXPECT_NE(TableAtQuality(75), TableAtQuality(30));
  // Four fixed names: another snapshot overwrites.
  QTest::mouseClick(preview.SnapButton(), Qt::LeftButton);
  EXPECT_EQ(QDir(SnapshotFolder()).entryList(QDir::Files).size(), 1);
}

TEST_F(MainWindowPreviewTest, SnapshotFolderFallsBackWithWarning) {
  auto window = WindowWith({"h264_aac.mp4"});
  TPreviewGroup& preview = *window->Preview();
  QFile blocker(dir_.filePath("plain"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString bad = dir_.filePath("plain/snaps");
  TIniFile(SettingsFile()).WriteString("settings", "SnapOutPutDir", bad);
  preview.Play();
  ASSERT_TRUE(WaitFor([&] { return preview.Player().CurrentPosition() > 200'000; }));
  preview.Snapshot();
  const QString fallback = dir_.path() + "/videoconverter";
  EXPECT_EQ(questions_.Notices, QStringList("Warning|Cannot create output directory:" + bad +
                                            ".It will create default directory " + fallback + "!"));
  EXPECT_EQ(Setting(SettingsFile(), "SnapOutPutDir"), fallback);
  EXPECT_TRUE(QFile::exists(fallback + "/Snapshot_full.bmp"));
  EXPECT_EQ(shell_.Folders, QStringList(fallback + '/'));
}

}  // namespace
