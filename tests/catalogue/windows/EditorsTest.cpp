/*
 * Tests TParameterEditors and the Settings window (TfrmSettings) against a catalogue ini and a
 * settings ini written into a temporary directory. The catalogue has two formats. Format 100 has
 * full video and audio lists, and format 200 has audio only. In live mode (mdLive) the editors are
 * expected to write each change to the settings file at once, while the Settings window writes
 * only on Ok. TRecordingQuestions collects the notices and beeps that the editors raise, so each
 * test can compare them as "Title|Text" strings and a beep count. Most tests store a profile
 * first, because loading a never-stored profile writes the catalogue's defaults.
 */
#include "catalogue/windows/ParameterEditors.h"

#include <QComboBox>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "catalogue/windows/FormatPicker.h"
#include "catalogue/windows/frmSettings.h"
#include "settings/IniFile.h"
#include "tests/catalogue/CatalogueTest.h"

namespace {

// Section of format code 100; Load(100) and the Settings window read this section name in both
// files.
const QString kSection = "formatInfo100";

// Each test gets a fresh temporary directory, so no file carries over from one test to the next.
class EditorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // Catalogue lists are comma-separated and each i-key picks a default position. For example,
    // iVideoSize 1 selects 640x480. paraGop holds a non-number to show that only numeric extras
    // are copied. Format 200's "null" lists leave its video editors disabled, and "128," yields an
    // empty second item.
    WriteIni(CatalogueFile(), {{kSection,
                                {{"Format", "mp4"},
                                 {"FileExt", "mp4"},
                                 {"VideoSize", "320x240,640x480,as source"},
                                 {"iVideoSize", "1"},
                                 {"VideoBitRate", "768,512"},
                                 {"iVideoBitRate", "1"},
                                 {"FrameRate", "25,29.97"},
                                 {"iFrameRate", "1"},
                                 {"VideoEncoder", "MPEG-4,H264,FLV"},
                                 {"iVideoEncoder", "0"},
                                 {"AudioEncoder", "AAC,MP3,PCM_MULAW"},
                                 {"iAudioEncoder", "1"},
                                 {"AudioBitRate", "128,96"},
                                 {"SampleRate", "44100,22050"},
                                 {"iSampleRate", "1"},
                                 {"Channel", "stereo 2 channels,mono 1 channel,as source"},
                                 {"iChannel", "1"},
                                 {"Volume", "100%,110%,50%"},
                                 {"iVolume", "2"},
                                 {"paraLevel", "30"},
                                 {"paraCoder", "0"},
                                 {"paraGop", "abc"},
                                 {"paraBitExact", "TRUE"}}},
                               {"formatInfo200",
                                {{"FileExt", "mp3"},
                                 {"VideoEncoder", "null"},
                                 {"VideoSize", "null"},
                                 {"AudioEncoder", "MP3"},
                                 {"AudioBitRate", "128,"}}}});
  }
  // Both paths live inside dir_ and vanish with it.
  QString CatalogueFile() const { return dir_.filePath("catalogue.ini"); }
  QString SettingsFile() const { return dir_.filePath("settings.ini"); }
  QString Stored(const QString& key, const QString& section = kSection) const {
    return TIniFile(SettingsFile()).ReadString(section, key, "<none>");
  }
  // A stored profile, so that loading keeps it as it is.
  void StoreProfile(const QMap<QString, QString>& keys) {
    // iVideoEncoder is always present, so the profile counts as stored. Keys passed in replace it
    // or add to it.
    QMap<QString, QString> profile{{"iVideoEncoder", "0"}};
    profile.insert(keys);
    WriteIni(SettingsFile(), {{kSection, profile}});
  }
  // Focus changes and typed keys go to the combo box, which holds the focus for its line edit.
  static void LeaveField(QComboBox* editor, Qt::FocusReason reason = Qt::TabFocusReason) {
    // The reason matters: Tab counts as leaving the field, while ActiveWindowFocusReason and
    // PopupFocusReason do not (see KeysAndTabInAShownWindow).
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(editor, &event);
  }

  QTemporaryDir dir_;
  // Stands in for message boxes and beeps, keeping each notice and counting the beeps.
  TRecordingQuestions questions_;
};

// In live mode every selection is written immediately, including the para* values derived from the
// chosen item.
TEST_F(EditorsTest, EachEditorStoresItsKeys) {
  StoreProfile({});
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);

  // Choosing H264 also copies the catalogue's numeric para* extras (paraLevel, paraCoder,
  // paraBitExact) into the profile.
  editors.VideoEncoder()->setCurrentIndex(1);  // H264 with its extras
  EXPECT_EQ(Stored("iVideoEncoder"), "1");
  EXPECT_EQ(Stored("paraVideoEncoder"), "libx264");
  EXPECT_EQ(Stored("paraLevel"), "30");
  EXPECT_EQ(Stored("paraCoder"), "0");
  EXPECT_EQ(Stored("paraBitExact"), "TRUE");
  EXPECT_EQ(Stored("paraGop"), "<none>");  // not a number: not copied
  // FLV brings no extras of its own, and those already copied are not removed.
  editors.VideoEncoder()->setCurrentIndex(2);
  EXPECT_EQ(Stored("paraVideoEncoder"), "flv");
  EXPECT_EQ(Stored("paraLevel"), "30");  // earlier extras stay

  editors.FrameRate()->setCurrentIndex(1);
  EXPECT_EQ(Stored("iFrameRate"), "1");
  EXPECT_EQ(Stored("paraFrameRate"), "29.97");
  editors.Zoom()->setCurrentIndex(2);
  EXPECT_EQ(Stored("paraZoom"), "pan");
  editors.Channel()->setCurrentIndex(1);
  EXPECT_EQ(Stored("paraChannel"), "1");
  editors.AudioEncoder()->setCurrentIndex(1);
  EXPECT_EQ(Stored("paraAudioEncoder"), "libmp3lame");
  // An encoder without a mapping still stores its position, but paraAudioEncoder keeps the value
  // from the last encoder that had one.
  editors.AudioEncoder()->setCurrentIndex(2);  // PCM_MULAW has no entry
  EXPECT_EQ(Stored("iAudioEncoder"), "2");
  EXPECT_EQ(Stored("paraAudioEncoder"), "libmp3lame");
  editors.Volume()->setCurrentIndex(1);  // 110%: position only
  EXPECT_EQ(Stored("iVolume"), "1");
  EXPECT_EQ(Stored("paraVolume"), "<none>");
  // Volume maps percentages to a scale of 256 per 100%, so 100% gives 256 and 50% gives 128 (see
  // the defaults test). 110% stores no para value.
  editors.Volume()->setCurrentIndex(0);
  EXPECT_EQ(Stored("paraVolume"), "256");

  // A frame size picked from the list is stored without validation.
  editors.VideoSize()->activated(2);
  EXPECT_EQ(Stored("iVideoSize"), "2");
  EXPECT_EQ(Stored("paraVideoSize"), "as source");
}

// Numeric fields check their text on every edit, not only when focus leaves them.
TEST_F(EditorsTest, NumericFieldsValidateEveryChange) {
  StoreProfile({{"paraVideoBitRate", "768"}});
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);
  // The stored 768 matches item 0, so it wins over the catalogue's iVideoBitRate of 1.
  EXPECT_EQ(editors.VideoBitRate()->currentIndex(), 0);

  // Empty text is invalid. The field shows a warning and falls back to the catalogue position 1
  // (512), and that reset writes nothing.
  editors.VideoBitRate()->lineEdit()->clear();
  EXPECT_EQ(questions_.Notices, QStringList{"Warning|Video BitRate is not a valid value!"});
  EXPECT_EQ(editors.VideoBitRate()->currentIndex(), 1);
  EXPECT_EQ(Stored("paraVideoBitRate"), "768");  // the reset stores nothing

  editors.VideoBitRate()->lineEdit()->selectAll();
  questions_.Notices.clear();
  // keyClicks goes to the combo box itself. "1500" is not a list item, so the index stored is -1.
  QTest::keyClicks(editors.VideoBitRate(), "1500");
  EXPECT_EQ(Stored("paraVideoBitRate"), "1500");
  EXPECT_EQ(Stored("iVideoBitRate"), "-1");

  // The key filter: a letter shows the message and is dropped with a beep.
  questions_.Notices.clear();
  // The key filter runs before the text changes, so "1500" survives unchanged.
  QTest::keyClick(editors.VideoBitRate(), 'a');
  EXPECT_EQ(editors.VideoBitRate()->currentText(), "1500");
  EXPECT_EQ(questions_.Notices, QStringList{"Warning|Please enter numerical."});
  EXPECT_EQ(questions_.Beeps, 1);

  // Audio bit rate accepts a decimal, but sample rate rejects "22.5" and returns to the catalogue
  // default 22050.
  editors.AudioBitRate()->setEditText("12.2");
  EXPECT_EQ(Stored("paraAudioBitRate"), "12.2");
  editors.SampleRate()->setEditText("22.5");
  EXPECT_EQ(questions_.Notices.last(), "Warning|Audio SampleRate is not a valid value!");
  EXPECT_EQ(editors.SampleRate()->currentText(), "22050");
  EXPECT_EQ(Stored("paraSampleRate"), "<none>");
}

// The frame size filter accepts digits and a single lowercase x. Here the second x, the "X" and
// the "-" are each dropped with a beep, which gives 3 beeps and no notice.
TEST_F(EditorsTest, FrameSizeKeyFilterAndValidation) {
  StoreProfile({});
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);
  QLineEdit* field = editors.VideoSize()->lineEdit();
  field->clear();
  QTest::keyClicks(editors.VideoSize(), "1x2xX-");
  EXPECT_EQ(field->text(), "1x2");
  EXPECT_EQ(questions_.Beeps, 3);
  EXPECT_TRUE(questions_.Notices.isEmpty());

  struct TCase {
    const char* Typed;
    const char* Shown;
    const char* StoredSize;
    const char* StoredIndex;
    const char* Notice;
  };
  // Odd sizes round down to even and 0x0 becomes 2x2, both with a notice. A size matching a list
  // item stores that item's index. Text without two numbers resets to 640x480 and stores nothing.
  // "As Source" is kept as typed with nothing stored.
  const TCase cases[] = {
      {"1280x721", "1280x720", "1280x720", "0",
       "Input Error!|Frame Size must be a multiple of 2.\nThe correct value:1280x720"},
      {"0x0", "2x2", "2x2", "0",
       "Input Error!|Frame Size must be a multiple of 2.\nThe correct value:2x2"},
      {"640x480", "640x480", "640x480", "1", nullptr},
      {"640", "640x480", "<none>", "<none>", "Warning|Frame Size is not a valid value!"},
      {"axb", "640x480", "<none>", "<none>", "Warning|Frame Size is not a valid value!"},
      {"As Source", "As Source", "<none>", "<none>", nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    StoreProfile({});
    questions_.Notices.clear();
    editors.VideoSize()->setEditText(c.Typed);
    LeaveField(editors.VideoSize());
    EXPECT_EQ(editors.VideoSize()->currentText(), c.Shown);
    EXPECT_EQ(Stored("paraVideoSize"), c.StoredSize);
    EXPECT_EQ(Stored("iVideoSize"), c.StoredIndex);
    EXPECT_EQ(questions_.Notices, c.Notice ? QStringList{c.Notice} : QStringList());
  }
}

// As a user meets the editors: keys go to the widget holding the focus and Tab moves it on. A
// filter that only watched the line edit inside the combo box saw none of this.
TEST_F(EditorsTest, KeysAndTabInAShownWindow) {
  // The window is shown and made active, so key and focus events pass through Qt's real focus
  // handling.
  StoreProfile({});
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);
  editors.show();
  editors.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&editors));
  // Ctrl+A selects the whole text first, so the typed keys replace it.
  const auto type = [](const char* keys) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);  // select all
    QTest::keyClicks(QApplication::focusWidget(), keys);
  };

  editors.VideoSize()->setFocus();
  // The 'a' and the second 'x' are dropped, which makes 2 beeps. 721 is not checked until focus
  // leaves.
  type("1280x721ax");
  EXPECT_EQ(editors.VideoSize()->currentText(), "1280x721");
  EXPECT_EQ(questions_.Beeps, 2);
  EXPECT_TRUE(questions_.Notices.isEmpty());
  // Tab moves focus on, and that triggers the check: 1280x721 is corrected to 1280x720 and stored
  // with index 0.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_FALSE(editors.VideoSize()->hasFocus());
  EXPECT_EQ(
      questions_.Notices,
      QStringList{"Input Error!|Frame Size must be a multiple of 2.\nThe correct value:1280x720"});
  EXPECT_EQ(editors.VideoSize()->currentText(), "1280x720");
  EXPECT_EQ(Stored("paraVideoSize"), "1280x720");
  EXPECT_EQ(Stored("iVideoSize"), "0");

  // Each numeric field drops the 'a' with one notice and one beep, leaving "768".
  for (QComboBox* field : {editors.VideoBitRate(), editors.SampleRate(), editors.AudioBitRate()}) {
    SCOPED_TRACE(field->objectName().toStdString());
    questions_.Notices.clear();
    questions_.Beeps = 0;
    field->setFocus();
    type("768a");
    EXPECT_EQ(field->currentText(), "768");
    EXPECT_EQ(questions_.Notices, QStringList{"Warning|Please enter numerical."});
    EXPECT_EQ(questions_.Beeps, 1);
  }

  // Another window taking the focus, or the field's own list opening, is not leaving the field.
  questions_.Notices.clear();
  // An odd size that would raise a notice on Tab, used to show that these two reasons skip the
  // check.
  editors.VideoSize()->setEditText("641x480");
  LeaveField(editors.VideoSize(), Qt::ActiveWindowFocusReason);
  LeaveField(editors.VideoSize(), Qt::PopupFocusReason);
  EXPECT_TRUE(questions_.Notices.isEmpty());
  EXPECT_EQ(editors.VideoSize()->currentText(), "641x480");
}

// A click on a button that leaves a field with a message: the message interrupts the click, so the
// button neither fires nor stays pressed down; the next click works.
TEST_F(EditorsTest, ClickInterruptedByTheCheckIsDropped) {
  // The editors sit in a parent window next to a button, so a mouse click moves focus out of the
  // field.
  StoreProfile({});
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* editors = new TParameterEditors(CatalogueFile(), SettingsFile(), questions_,
                                        TParameterEditors::mdLive, &window);
  auto* start = new QPushButton(QStringLiteral("Start"), &window);
  layout->addWidget(editors);
  layout->addWidget(start);
  editors->Load(100);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  int clicks = 0;
  QObject::connect(start, &QPushButton::clicked, [&clicks] { ++clicks; });

  editors->VideoSize()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "641x481");
  // The check on leaving corrects 641x481 to 640x480. The expected notice swallows the click, so
  // the button neither counts it nor stays down.
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(questions_.Notices.size(), 1);
  EXPECT_EQ(editors->VideoSize()->currentText(), "640x480");
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(start->isDown());

  // The field is now valid, so this click passes with no new notice.
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(questions_.Notices.size(), 1);

  // X11's order: the button has its press already when the focus leaves the field.
  editors->VideoSize()->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "1x1");
  // NoFocus lets the press land without moving focus. Focus is then given explicitly, so the focus
  // change arrives after the press.
  start->setFocusPolicy(Qt::NoFocus);
  QTest::mousePress(start, Qt::LeftButton);
  ASSERT_TRUE(start->isDown());
  start->setFocusPolicy(Qt::StrongFocus);
  start->setFocus(Qt::MouseFocusReason);
  // The check still runs and releases the pressed button. The following mouse release is expected
  // to produce no click.
  EXPECT_EQ(questions_.Notices.size(), 2);
  EXPECT_FALSE(start->isDown());
  QTest::mouseRelease(start, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // The user's next click is not mistaken for the interrupted one.
  QTest::qWait(0);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(clicks, 2);
}

// The Settings window checks the frame size when Tab leaves the field and gives the field the
// focus back after a correction; nothing is stored before "&Ok".
TEST_F(EditorsTest, SettingsWindowChecksTheFrameSizeOnTab) {
  StoreProfile({});
  // FormatCode in the settings section tells LoadFromSettings which format to open.
  TIniFile(SettingsFile()).WriteString("settings", "FormatCode", "100");
  TfrmSettings window(CatalogueFile(), SettingsFile(), questions_);
  window.LoadFromSettings();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QComboBox* field = window.Editors()->VideoSize();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(QApplication::focusWidget(), "641x481");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(
      questions_.Notices,
      QStringList{"Input Error!|Frame Size must be a multiple of 2.\nThe correct value:640x480"});
  EXPECT_EQ(field->currentText(), "640x480");
  // After the correction, focus is expected to come back to the field, and nothing is written
  // before Ok.
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(Stored("paraVideoSize"), "<none>");
}

// No profile is stored here, and format 200's "null" video lists are expected to leave every video
// editor disabled.
TEST_F(EditorsTest, FormatWithoutVideoDisablesTheVideoEditors) {
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(200);
  for (QComboBox* editor : {editors.VideoSize(), editors.VideoEncoder(), editors.VideoBitRate(),
                            editors.FrameRate(), editors.Zoom()})
    EXPECT_FALSE(editor->isEnabled()) << editor->objectName().toStdString();
  EXPECT_TRUE(editors.AudioEncoder()->isEnabled());
  // The trailing comma in "128," produces a second, empty item rather than being ignored.
  EXPECT_EQ(editors.AudioBitRate()->count(), 2);  // "128," ends in an empty item
  EXPECT_EQ(editors.AudioBitRate()->itemText(1), "");
  EXPECT_EQ(editors.VideoEncoder()->count(), 0);
}

// A fresh installation: loading a never-stored profile writes the catalogue's defaults, so the
// conversion finds a video encoder; "Default" writes them again over the user's choices.
TEST_F(EditorsTest, FactoryDefaultsOnFirstLoadAndOnDefault) {
  // With no stored profile, Load writes every default from the catalogue positions. For example,
  // iVideoBitRate 1 gives 512 and iVolume 2 (50%) gives 128.
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);
  EXPECT_EQ(Stored("paraVideoEncoder"), "mpeg4");
  EXPECT_EQ(Stored("paraVideoSize"), "640x480");
  EXPECT_EQ(Stored("paraVideoBitRate"), "512");
  EXPECT_EQ(Stored("paraFrameRate"), "29.97");
  EXPECT_EQ(Stored("paraAudioEncoder"), "libmp3lame");
  EXPECT_EQ(Stored("paraSampleRate"), "22050");
  EXPECT_EQ(Stored("paraChannel"), "1");
  EXPECT_EQ(Stored("iVolume"), "2");
  EXPECT_EQ(Stored("paraVolume"), "128");
  EXPECT_EQ(Stored("paraZoom"), "full");
  EXPECT_EQ(editors.VideoSize()->currentText(), "640x480");

  editors.VideoEncoder()->setCurrentIndex(1);
  editors.Zoom()->setCurrentIndex(1);
  editors.VideoSize()->setEditText("as source");
  LeaveField(editors.VideoSize());
  // RestoreDefaults overwrites the user's encoder, zoom and frame size choices without raising
  // notices.
  editors.RestoreDefaults();
  EXPECT_EQ(Stored("paraVideoEncoder"), "mpeg4");
  EXPECT_EQ(Stored("paraZoom"), "full");
  EXPECT_EQ(editors.VideoSize()->currentText(), "640x480");
  EXPECT_TRUE(questions_.Notices.isEmpty());

  // A catalogue default of "as source" is selected, but the frame size stored stays.
  TIniFile(SettingsFile()).WriteString(kSection, "paraVideoSize", "1024x768");
  // RestoreDefaults reads the catalogue again, so this rewritten section applies to the next call.
  WriteIni(CatalogueFile(), {{kSection,
                              {{"FileExt", "mp4"},
                               {"VideoSize", "320x240,as source"},
                               {"iVideoSize", "1"},
                               {"VideoEncoder", "MPEG-4"}}}});
  // Its default position 1 is "as source". That item is selected, but the stored 1024x768 is not
  // overwritten.
  editors.RestoreDefaults();
  EXPECT_EQ(editors.VideoSize()->currentText(), "as source");
  EXPECT_EQ(Stored("paraVideoSize"), "1024x768");
}

TEST_F(EditorsTest, CenterZoomShowsNoSelectionAndStays) {
  // "center" is a stored zoom value that matches none of the three list items.
  StoreProfile({{"paraZoom", "center"}, {"paraVideoSize", "320x240"}});
  TParameterEditors editors(CatalogueFile(), SettingsFile(), questions_, TParameterEditors::mdLive);
  editors.Load(100);
  // The unmatched value shows as no selection. Item 1 reads "Letter Box" here but "Letterbox" in
  // the Settings window.
  EXPECT_EQ(editors.Zoom()->currentIndex(), -1);
  EXPECT_EQ(editors.Zoom()->count(), 3);
  EXPECT_EQ(editors.Zoom()->itemText(1), "Letter Box");

  TfrmSettings settings(CatalogueFile(), SettingsFile(), questions_);
  TIniFile(SettingsFile()).WriteString("settings", "FormatCode", "100");
  settings.LoadFromSettings();
  EXPECT_EQ(settings.Editors()->Zoom()->currentIndex(), -1);
  // Ok keeps the unselected stored zoom instead of clearing it.
  settings.OkButton()->click();
  EXPECT_EQ(Stored("paraZoom"), "center");
}

// Returns empty bytes when the file cannot be opened, so a missing file compares equal to another
// missing file.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(EditorsTest, SettingsWindowStoresOnlyOnOk) {
  // iVideoSize -1 means the stored paraVideoSize text is shown as typed text.
  StoreProfile({{"iVideoSize", "-1"}, {"paraVideoSize", "400x300"}, {"iVolume", "0"}});
  TIniFile(SettingsFile()).WriteString("settings", "FormatCode", "100");
  TIniFile(SettingsFile()).WriteString("settings", "FormatName", "Test format");
  TfrmSettings window(CatalogueFile(), SettingsFile(), questions_);
  window.LoadFromSettings();
  TParameterEditors* editors = window.Editors();
  EXPECT_EQ(editors->VideoSize()->currentText(), "400x300");  // typed text by index -1
  EXPECT_EQ(editors->Zoom()->itemText(1), "Letterbox");

  // Changing every editor and cancelling leaves the file as it was.
  const QByteArray before = FileBytes(SettingsFile());
  // Setting index 1 on every editor covers each store path; Cancel must discard all of them.
  for (QComboBox* editor :
       {editors->VideoEncoder(), editors->FrameRate(), editors->Zoom(), editors->AudioEncoder(),
        editors->Channel(), editors->Volume(), editors->VideoSize(), editors->VideoBitRate(),
        editors->SampleRate(), editors->AudioBitRate()})
    editor->setCurrentIndex(1);
  editors->VideoSize()->setEditText("641x480");
  LeaveField(editors->VideoSize());  // corrected, nothing stored yet
  EXPECT_EQ(editors->VideoSize()->currentText(), "640x480");
  window.CancelButton()->click();
  EXPECT_EQ(FileBytes(SettingsFile()), before);

  // "&Default" selects the catalogue's positions and stores nothing.
  window.RestoreDefaults();
  EXPECT_EQ(editors->Volume()->currentIndex(), 2);
  EXPECT_EQ(editors->Zoom()->currentIndex(), 0);
  EXPECT_EQ(FileBytes(SettingsFile()), before);

  editors->VideoEncoder()->setCurrentIndex(1);
  editors->VideoBitRate()->setEditText("999");
  // Ok writes the whole profile at once. The values include Description from FormatName, H264's
  // extras, the restored 640x480 at index 1, typed 999 at index -1, FormatCode and the picker's
  // groups.
  window.OkButton()->click();
  EXPECT_EQ(Stored("Description"), "Test format");
  EXPECT_EQ(Stored("paraVideoEncoder"), "libx264");
  EXPECT_EQ(Stored("paraLevel"), "30");
  EXPECT_EQ(Stored("paraVideoSize"), "640x480");
  EXPECT_EQ(Stored("iVideoSize"), "1");
  EXPECT_EQ(Stored("paraVideoBitRate"), "999");
  EXPECT_EQ(Stored("iVideoBitRate"), "-1");
  EXPECT_EQ(Stored("paraVolume"), "128");
  EXPECT_EQ(Stored("paraZoom"), "full");
  EXPECT_EQ(Stored("FormatCode", "settings"), "100");
  EXPECT_EQ(Stored("0", "lstformat"), "1");  // the picker's groups were saved
}

TEST_F(EditorsTest, SettingsWindowPickerSwitchesFormatsWithoutStoring) {
  // The settings file holds only format 200's audio bit rate position and no FormatCode.
  WriteIni(SettingsFile(), {{"formatInfo200", {{"iAudioBitRate", "1"}}}});
  TfrmSettings window(CatalogueFile(), SettingsFile(), questions_);
  window.LoadFromSettings();
  EXPECT_EQ(window.FormatCode(), 1);
  // Pretend group 2 were expanded and its first format picked.
  window.Picker()->SetCurrentFormat(1, "x");
  emit window.Picker()->FormatPicked(200, "Audio test");
  EXPECT_EQ(window.FormatCode(), 200);
  EXPECT_EQ(window.Editors()->AudioBitRate()->currentIndex(), 1);
  EXPECT_FALSE(window.Editors()->VideoEncoder()->isEnabled());
  EXPECT_EQ(Stored("FormatCode", "settings"), "<none>");
}

}  // namespace
