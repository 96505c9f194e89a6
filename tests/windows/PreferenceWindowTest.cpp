// The Preference window: what it shows from the settings, the rules that keep one size and one
// format, the quality slider and spin edit, and what each button writes.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include "settings/IniFile.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/frmPreference.h"

namespace {

// The file's bytes, or an empty array when it cannot be opened, so a missing settings file and an
// empty one compare equal in the before-and-after checks.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The four boxes as "FSBJ" letters, "-" for an unchecked one.
QString Boxes(const TfrmPreference& window) {
  // Letters in the fixed order Full, Small, BMP, JPG; for example, only Full and BMP checked gives
  // "F-B-".
  QString text;
  text += window.FullSizeBox()->isChecked() ? 'F' : '-';
  text += window.SmallSizeBox()->isChecked() ? 'S' : '-';
  text += window.BmpBox()->isChecked() ? 'B' : '-';
  text += window.JpgBox()->isChecked() ? 'J' : '-';
  return text;
}

// A click on the box's indicator (the box is wider than its caption).
void Click(QCheckBox* box) {
  // QTest clicks the widget's centre by default; x = 6 at half height keeps the press on the
  // indicator, so every click toggles the box.
  QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(6, box->height() / 2));
}

// Runs on MainWindowTest, so the settings file, the HOME folder and the recorders all live in the
// test's temporary folder.
class PreferenceWindowTest : public MainWindowTest {
 protected:
  // The window is shown at once. The first test reloads stored values by hiding and showing it
  // again, so showing is where the settings are read.
  std::unique_ptr<TfrmPreference> MakePreference() {
    auto window = std::make_unique<TfrmPreference>(SettingsFile(), &questions_);
    window->show();
    return window;
  }
  // Writes to the "settings" section of the same file the window reads.
  void Set(const char* key, const QString& value) {
    TIniFile(SettingsFile()).WriteString("settings", QString::fromLatin1(key), value);
  }
  // "(none)" marks a key that was never written, so it cannot be mistaken for a stored empty
  // value.
  QString Read(const char* key) const {
    return TIniFile(SettingsFile()).ReadString("settings", QString::fromLatin1(key), "(none)");
  }
};

// With HOME set to the test folder, the default output folder is that folder plus
// "/videoconverter"; quality 30 and priority index 1 are the defaults shown when nothing is
// stored.
TEST_F(PreferenceWindowTest, ShowsTheStoredValuesOrTheirDefaults) {
  auto window = MakePreference();
  EXPECT_EQ(window->windowTitle(), "Preference");
  EXPECT_EQ(window->size(), QSize(480, 390));
  EXPECT_EQ(window->FolderEdit()->text(), dir_.path() + "/videoconverter");
  EXPECT_EQ(Boxes(*window), "FSBJ");
  EXPECT_TRUE(window->QualitySpin()->isEnabled());
  EXPECT_EQ(window->QualitySpin()->value(), 30);
  EXPECT_EQ(window->QualitySlider()->value(), 30);
  EXPECT_EQ(window->PriorityIndex(), 1);
  EXPECT_EQ(window->QualitySlider()->minimum(), 1);
  EXPECT_EQ(window->QualitySpin()->maximum(), 100);
  EXPECT_TRUE(window->QualitySpin()->toolTip().startsWith(
      "Use Compression Quality to set the compression quality of the \nJPEG image when"));
  // Seven line breaks: the tooltip spans eight lines.
  EXPECT_EQ(window->QualitySpin()->toolTip().count('\n'), 7);
  QStringList captions;
  for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
    captions << button->text();
  // Captions are compared with their "&" mnemonics, as users see them in the button text.
  for (const char* caption : {"&Brows", "&Open", "Full Size", "Small Size", "BMP", "JPG", "Idle",
                              "Normal", "Lower", "Lowest", "&Default", "&Ok", "&Cancel"})
    EXPECT_TRUE(captions.contains(caption)) << caption;
  EXPECT_NE(window->findChild<QGroupBox*>("rdGrpPriority"), nullptr);
  EXPECT_EQ(window->findChild<QGroupBox*>("rdGrpPriority")->title(), "Work priority");
  // Showing writes nothing.
  EXPECT_FALSE(QFile::exists(SettingsFile()));

  // Stored values replace the defaults. "snapJpg" = "2" counts as off, and "Priority" is written
  // with a capital letter but still found.
  Set("SnapOutPutDir", "/tmp/snaps");
  Set("snapSmallSize", "0");
  Set("snapJpg", "2");  // only 1 means on
  Set("jpgCmp", "75");
  Set("Priority", "3");  // keys ignore case
  // Hiding and showing reloads the file; no new window is made.
  window->hide();
  window->show();
  EXPECT_EQ(window->FolderEdit()->text(), "/tmp/snaps");
  EXPECT_EQ(Boxes(*window), "F-B-");
  // Both quality controls are disabled because JPG is off, yet they still hold the stored 75.
  EXPECT_FALSE(window->QualitySpin()->isEnabled());
  EXPECT_FALSE(window->QualitySlider()->isEnabled());
  EXPECT_EQ(window->QualitySpin()->value(), 75);
  EXPECT_EQ(window->QualitySlider()->value(), 75);
  EXPECT_EQ(window->PriorityIndex(), 3);

  // Stored values that switch everything off still show one size and one format.
  Set("snapFullSize", "0");
  Set("snapBmp", "0");
  // LoadSettings called directly. The checks accept either box of each pair, so they do not fix
  // which one is turned back on.
  window->LoadSettings();
  EXPECT_TRUE(window->FullSizeBox()->isChecked() || window->SmallSizeBox()->isChecked());
  EXPECT_TRUE(window->BmpBox()->isChecked() || window->JpgBox()->isChecked());
  // The quality controls follow the JPG box, whichever way the load settled it.
  EXPECT_EQ(window->QualitySpin()->isEnabled(), window->JpgBox()->isChecked());
}

TEST_F(PreferenceWindowTest, OneSizeAndOneFormatStayChecked) {
  auto window = MakePreference();
  // Each step names a box accessor by pointer to member and gives the "FSBJ" text expected after
  // clicking that box.
  struct TStep {
    QCheckBox* (TfrmPreference::*Box)() const;
    const char* After;
  };
  // From "FSBJ": Small off gives "F-BJ"; Full is then the only size and ignores the click; Small
  // back on, then Full off, gives "-SBJ". The same happens for BMP and JPG, ending with JPG off in
  // "-SB-".
  const TStep steps[] = {
      {&TfrmPreference::SmallSizeBox, "F-BJ"},  // unchecked: Full is still on
      {&TfrmPreference::FullSizeBox, "F-BJ"},   // the only size: it stays
      {&TfrmPreference::SmallSizeBox, "FSBJ"}, {&TfrmPreference::FullSizeBox, "-SBJ"},
      {&TfrmPreference::SmallSizeBox, "-SBJ"}, {&TfrmPreference::BmpBox, "-S-J"},
      {&TfrmPreference::JpgBox, "-S-J"},       {&TfrmPreference::BmpBox, "-SBJ"},
      {&TfrmPreference::JpgBox, "-SB-"},       {&TfrmPreference::BmpBox, "-SB-"},
  };
  for (const TStep& step : steps) {
    // Calls the step's accessor on the window to get the box to click.
    Click((window.get()->*step.Box)());
    EXPECT_EQ(Boxes(*window), step.After);
  }
  // With JPG off the quality cannot be set; checking JPG enables it again.
  EXPECT_FALSE(window->QualitySlider()->isEnabled());
  EXPECT_FALSE(window->QualitySpin()->isEnabled());
  Click(window->JpgBox());
  EXPECT_TRUE(window->QualitySlider()->isEnabled());
  EXPECT_TRUE(window->QualitySpin()->isEnabled());
}

// The slider and the spin edit are linked both ways; each setValue is checked on the other
// control.
TEST_F(PreferenceWindowTest, SliderAndSpinEditFollowEachOtherAndOkWritesEverything) {
  auto window = MakePreference();
  window->QualitySlider()->setValue(75);
  EXPECT_EQ(window->QualitySpin()->value(), 75);
  window->QualitySpin()->setValue(60);
  EXPECT_EQ(window->QualitySlider()->value(), 60);
  Click(window->SmallSizeBox());
  Click(window->BmpBox());
  // The first radio button found is Idle, which the settings store as priority 0.
  window->findChildren<QRadioButton*>().at(0)->click();  // Idle
  // An empty folder edit is saved as the default folder, not as an empty string.
  window->FolderEdit()->clear();
  QTest::mouseClick(window->OkButton(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  // Ok both hides the window and gives it the Accepted result.
  EXPECT_EQ(window->result(), QDialog::Accepted);
  EXPECT_EQ(Read("SnapOutPutDir"), dir_.path() + "/videoconverter");  // the empty edit's default
  EXPECT_EQ(Read("snapFullSize"), "1");
  EXPECT_EQ(Read("snapSmallSize"), "0");
  EXPECT_EQ(Read("snapBmp"), "0");
  EXPECT_EQ(Read("snapJpg"), "1");
  EXPECT_EQ(Read("jpgCmp"), "60");
  // Read under "priority" in lower case, while the first test wrote "Priority".
  EXPECT_EQ(Read("priority"), "0");
}

TEST_F(PreferenceWindowTest, DefaultShowsTheDefaultsAndCancelWritesNothing) {
  Set("SnapOutPutDir", "/tmp/snaps");
  Set("snapFullSize", "0");
  Set("snapBmp", "0");
  Set("jpgCmp", "90");
  Set("priority", "2");
  // The bytes are taken before the window is made, so any write by showing, Default or Cancel
  // would show up in the comparison.
  const QByteArray before = Contents(SettingsFile());
  auto window = MakePreference();
  // Stored "0" for Full and BMP, with Small and JPG left at their defaults, gives "-S-J".
  ASSERT_EQ(Boxes(*window), "-S-J");
  QTest::mouseClick(window->DefaultButton(), Qt::LeftButton);
  // Default gives only Full and BMP and quality 20. These differ from the values shown when
  // nothing is stored ("FSBJ" and 30).
  EXPECT_EQ(Boxes(*window), "F-B-");
  EXPECT_EQ(window->FolderEdit()->text(), dir_.path() + "/videoconverter");
  EXPECT_EQ(window->QualitySpin()->value(), 20);
  EXPECT_EQ(window->QualitySlider()->value(), 20);
  EXPECT_FALSE(window->QualitySpin()->isEnabled());
  EXPECT_EQ(window->PriorityIndex(), 1);
  QTest::mouseClick(window->CancelButton(), Qt::LeftButton);
  EXPECT_FALSE(window->isVisible());
  // Default changed only the controls; Cancel leaves the file byte for byte as it was.
  EXPECT_EQ(Contents(SettingsFile()), before);
}

// Brows writes its folder at once (Cancel keeps it); Open shows the saved folder.
TEST_F(PreferenceWindowTest, BrowsWritesAtOnceAndOpenShowsTheSavedFolder) {
  Set("SnapOutPutDir", "/tmp/saved");
  auto window = MakePreference();
  // The bytes are taken after the window is made; showing writes nothing.
  const QByteArray before = Contents(SettingsFile());
  // An empty choice and the folder already shown both leave the file untouched.
  window->ApplyChosenFolder(QString());     // the picker was cancelled
  window->ApplyChosenFolder("/tmp/saved");  // the folder shown already
  EXPECT_EQ(Contents(SettingsFile()), before);
  window->ApplyChosenFolder("/tmp/chosen");
  EXPECT_EQ(window->FolderEdit()->text(), "/tmp/chosen");
  EXPECT_EQ(Read("SnapOutPutDir"), "/tmp/chosen");
  // reject does not undo a folder that Brows has already written.
  window->reject();
  EXPECT_EQ(Read("SnapOutPutDir"), "/tmp/chosen");

  window->show();
  window->FolderEdit()->setText("/tmp/typed");
  // Open uses the saved folder, not the text typed into the edit.
  QTest::mouseClick(window->findChild<QPushButton*>("btnOpen"), Qt::LeftButton);
  EXPECT_EQ(shell_.Folders, QStringList("/tmp/chosen"));
  // With the edit holding "/t", OpenCommand opens nothing, so the list keeps its single entry.
  window->FolderEdit()->setText("/t");
  window->OpenCommand();
  EXPECT_EQ(shell_.Folders.size(), 1);
}

// The Tools menu's "&Preference" and the list's "Video Infomation" open their windows modally;
// each is created once and reused.
TEST_F(PreferenceWindowTest, MainWindowCommandsOpenTheWindows) {
  auto window = MakeWindow();
  window->show();
  QStringList opened;
  // Scheduled before the trigger, because trigger blocks in the modal loop. The zero-delay timer
  // fires inside that loop, records the modal window's title, or "none", and rejects it so that
  // trigger returns.
  const auto closeNext = [&opened] {
    QTimer::singleShot(0, [&opened] {
      QWidget* modal = QApplication::activeModalWidget();
      opened << (modal ? modal->windowTitle() : QStringLiteral("none"));
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    });
  };
  // Opened twice so that the single TfrmPreference child at the end shows the window is reused.
  for (int i = 0; i < 2; ++i) {
    closeNext();
    MenuItem(window->ToolsMenu(), "&Preference")->trigger();
  }
  closeNext();
  MenuItem(window->PopupMenu(), "Video Infomation")->trigger();
  // The titles are expected exactly as the windows spell them.
  EXPECT_EQ(opened, QStringList({"Preference", "Preference", "File infomation"}));
  EXPECT_EQ(window->findChildren<TfrmPreference*>().size(), 1);
}

}  // namespace
