// Details of the main window a new user meets: the look of disabled controls in every colour
// scheme, the open dialog's filter captions, Start on an empty list, the output folder shown
// after the fallback to the default folder, and the update check of the first show.

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "settings/IniFile.h"
#include "tests/support/TestMedia.h"
#include "tests/update/LocalHttpServer.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "update/AnnouncementList.h"
#include "update/UpdateCheck.h"
#include "windows/ColorSchemes.h"

namespace {

// Pixels of `widget` as drawn that are nearly black: the text of an enabled control.
int DarkPixels(QWidget* widget) {
  const QImage image = widget->grab().toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 60)
        ++dark;
  return dark;
}

}  // namespace

// With its text in black a disabled control cannot be told from an enabled one: the progress
// window's Pause and Resume, the folder picker's Ok, the zoom editor of an audio format.
TEST_F(MainWindowTest, DisabledControlsLookDisabledInEveryScheme) {
  QWidget host;
  auto* button = new QPushButton(QStringLiteral("Resume"), &host);
  auto* combo = new QComboBox(&host);
  combo->addItem(QStringLiteral("Full Screen"));
  auto* typed = new QComboBox(&host);
  typed->setEditable(true);
  typed->setEditText(QStringLiteral("320x240"));
  auto* check = new QCheckBox(QStringLiteral("Shut down computer after conversion"), &host);
  for (int scheme = 0; scheme < TColorSchemes::Count; ++scheme) {
    TColorSchemes::Apply(scheme);
    for (QWidget* widget : std::initializer_list<QWidget*>{button, combo, typed, check}) {
      SCOPED_TRACE(testing::Message()
                   << "scheme " << scheme << " " << widget->metaObject()->className());
      widget->resize(widget->sizeHint());
      widget->setEnabled(true);
      EXPECT_GT(DarkPixels(widget), 5);
      widget->setEnabled(false);
      EXPECT_EQ(DarkPixels(widget), 0);
      EXPECT_EQ(widget->palette().color(QPalette::Disabled, QPalette::ButtonText),
                TColorSchemes::GrayText());
    }
  }
  TColorSchemes::Apply(0);
}

// Each description once, followed by its patterns in the form Qt reads them; today's containers
// in the "All Supported" lists.
TEST_F(MainWindowTest, OpenDialogFilterCaptions) {
  const QStringList entries = TfrmMain::OpenDialogFilterText().split(QStringLiteral(";;"));
  ASSERT_EQ(entries.size(), 36);
  const QRegularExpression form(QStringLiteral("^([^()]+) \\(((?:\\*\\.[^ ()]+ ?)+)\\)$"));
  QStringList patternsOf[2];
  for (const QString& entry : entries) {
    SCOPED_TRACE(entry.toStdString());
    const QRegularExpressionMatch match = form.match(entry);
    ASSERT_TRUE(match.hasMatch());
    if (entry.startsWith(QStringLiteral("All Supported Video")))
      patternsOf[0] = match.captured(2).split(QLatin1Char(' '));
    if (entry.startsWith(QStringLiteral("All Supported Audio")))
      patternsOf[1] = match.captured(2).split(QLatin1Char(' '));
  }
  EXPECT_EQ(entries[2], "AVI files (*.avi)");
  EXPECT_EQ(entries[4], "MPEG files (*.mpg *.mpeg)");
  EXPECT_EQ(entries[15], "H.264/MPEG4 AVC Video files (*.mts *.m2ts)");
  EXPECT_EQ(entries[35], "All files (*.*)");
  for (const char* pattern : {"*.WEBM", "*.M2TS", "*.MTS", "*.OGV", "*.MXF", "*.AVI", "*.SWF"})
    EXPECT_TRUE(patternsOf[0].contains(pattern)) << pattern;
  for (const char* pattern : {"*.OPUS", "*.MP3", "*.DTS"})
    EXPECT_TRUE(patternsOf[1].contains(pattern)) << pattern;
  EXPECT_EQ(patternsOf[1].count("*.OGG"), 1);
}

TEST_F(MainWindowTest, StartOnAnEmptyListWarns) {
  auto window = MakeWindow();
  window->show();
  for (QPushButton* start : {window->StartButton(), window->LargeStartButton()}) {
    questions_.Notices.clear();
    ASSERT_TRUE(start->isEnabled());
    start->click();
    EXPECT_EQ(questions_.Notices,
              QStringList({"Warning|Please select a file by clicking the check box!"}));
  }
}

// An output folder that cannot be created: the outputs go to the default folder, and the field
// says so.
TEST_F(MainWindowTest, FieldShowsTheFolderUsedAfterTheFallback) {
  QFile blocker(dir_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString impossible = dir_.filePath("file/out");
  TIniFile(SettingsFile()).WriteString("settings", "OutPutDir", impossible);
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->DirectoryField()->text(), impossible);
  ASSERT_EQ(window->AddFiles({TestMediaPath("h264_aac.mp4")}), 1);
  ASSERT_EQ(questions_.Notices.size(), 1);
  EXPECT_TRUE(questions_.Notices[0].startsWith("Warning|Cannot create output directory:"));
  EXPECT_EQ(window->DirectoryField()->text(), dir_.path() + "/videoconverter");
  EXPECT_EQ(TIniFile(SettingsFile()).ReadString("settings", "OutPutDir", ""),
            dir_.path() + "/videoconverter");
}

// The first show runs the update check against the server configured: a newer version asks, Yes
// opens the download and closes the window without the exit question, and the file kept in the
// settings folder feeds the announcements.
TEST_F(MainWindowTest, FirstShowRunsTheUpdateCheck) {
  TLocalHttpServer server;
  server.Answer(200,
                "<XMLPackage><videoversion number=\"3.31\"/><count number=\"1\"/>"
                "<row0 info=\"Tavrin DVD Ripper\" url=\"http://www.tavrin.example/dvd\"/>"
                "</XMLPackage>");
  updateServer_ = server.Address();
  questions_.Answer = true;
  auto window = MakeWindow();
  window->show();
  ASSERT_NE(window->UpdateCheck(), nullptr);
  EXPECT_TRUE(window->UpdateCheck()->IsRunning());  // shown, and working, while it waits
  for (int waited = 0; window->isVisible() && waited < 10000; waited += 10)
    QTest::qWait(10);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(questions_.Questions,
            QStringList("Warning - New Version Available for Download.|Do you want to upgrade to "
                        "Tavrin Video Converter 3.31 now?"));
  EXPECT_EQ(shell_.Addresses, QStringList(window->Global().DownloadLink()));
  const TAnnouncementList list = TAnnouncementList::LoadFromFolder(dir_.path());
  ASSERT_EQ(list.Entries().size(), 1);
  EXPECT_EQ(list.Entries()[0].Url, "http://www.tavrin.example/dvd");
  EXPECT_EQ(list.NewestVersion(), "3.31");
}

TEST_F(MainWindowTest, UpdateFileOfAnotherKindShowsTheErrorOnce) {
  TLocalHttpServer server;
  server.Answer(200, "<Package><videoversion number=\"9.0\"/></Package>");
  updateServer_ = server.Address();
  auto window = MakeWindow();
  window->show();
  QSignalSpy finished(window->UpdateCheck(), &TUpdateCheck::Finished);
  ASSERT_TRUE(finished.wait(10000));
  ASSERT_EQ(presenter_.Boxes.size(), 1u);
  EXPECT_EQ(presenter_.Boxes[0].Text, "'' is not a valid floating point value.");
  EXPECT_TRUE(questions_.Questions.isEmpty());
  EXPECT_TRUE(window->isVisible());
}
