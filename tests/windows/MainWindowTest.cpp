// The main window's frame: caption, client size, layout, menus, colour schemes, error
// presentation, the exit question, the output-folder field, the help commands and the splash.

#include <stdexcept>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>

#include "catalogue/windows/FormatPicker.h"
#include "media/engine/FFmpegException.h"
#include "settings/IniFile.h"
#include "tests/windows/MainWindowTestSupport.h"
#include "windows/ColorSchemes.h"
#include "windows/FileListView.h"
#include "windows/frmAbout.h"
#include "windows/frmCover.h"

namespace {

// A menu's items as "text", hidden ones as "(text)", separators as "-".
QStringList Items(const QMenu* menu) {
  // Separators come out as "-" whatever their text, and a hidden action keeps its place with its
  // text in parentheses, so one expected list checks order, visibility and separators together.
  QStringList items;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator())
      items << QStringLiteral("-");
    else
      items << (action->isVisible() ? action->text() : QLatin1Char('(') + action->text() + ')');
  }
  return items;
}

// Reads one key of the [settings] section; a missing key gives `fallback`, which the callers here
// leave at its default.
QString Read(const QString& settingsFile, const char* key, const QString& fallback = {}) {
  return TIniFile(settingsFile)
      .ReadString(QStringLiteral("settings"), QString::fromLatin1(key), fallback);
}

// A file that is missing or cannot be opened yields an empty QByteArray, so before-and-after
// comparisons of the settings file also hold when no file has been written yet.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

TEST_F(MainWindowTest, CaptionClientSizeLayoutAndMenus) {
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->windowTitle(), "Tavrin Video Converter 3.300 ");
  EXPECT_EQ(window->size(), QSize(770, 524));
  // Equal minimum and maximum sizes mean the window cannot be resized, so the client positions
  // below stay fixed.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());

  // Client positions: from the window's top left, the menu bar included.
  const auto geometryOf = [&](const char* name) {
    // A missing child fails the EXPECT and turns into an empty QRect, so the comparison that
    // follows fails too, and nothing dereferences a null pointer.
    const auto* widget = window->findChild<QWidget*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget ? QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size()) : QRect();
  };
  EXPECT_EQ(geometryOf("btnAdd").topLeft(), QPoint(7, 53));
  EXPECT_EQ(geometryOf("btnExit").height(), 47);
  EXPECT_EQ(geometryOf("lvFiles"), QRect(7, 116, 495, 213));
  EXPECT_EQ(geometryOf("grpPreview"), QRect(508, 76, 253, 253));
  EXPECT_EQ(geometryOf("grpOutput"), QRect(7, 431, 754, 73));
  // The picker's list opens upwards from client x 98, 316 wide.
  EXPECT_EQ(window->Picker()->mapTo(window.get(), QPoint(0, 0)).x(), 98);
  EXPECT_EQ(window->Picker()->width(), 316);
  EXPECT_TRUE(window->DirectoryField()->isReadOnly());
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("pan1"))->isHidden());
  EXPECT_FALSE(window->findChild<QWidget*>(QStringLiteral("trcPreview"))->isEnabled());
  // isHidden reports the widget's own hide state, so these stay hidden even though the window
  // itself has been shown.
  for (const char* hidden : {"btnSettings", "btnStop", "btnPause", "btnResume", "memLog"})
    EXPECT_TRUE(window->findChild<QWidget*>(QString::fromLatin1(hidden))->isHidden()) << hidden;

  QStringList bar;
  for (const QAction* action : window->menuBar()->actions())
    bar << action->text();
  EXPECT_EQ(bar, QStringList({"&File", "&Edit", "&Tools", "&Help"}));
  EXPECT_EQ(Items(window->FileMenu()), QStringList({"&Add", "Add &Folder...", "&Remove", "&Clear",
                                                    "&Start", "-", "(Se&ttings)", "&Exit"}));
  // "&&" is Qt's escaped ampersand, a literal "&" in the item text and not a mnemonic marker.
  EXPECT_EQ(Items(window->EditMenu()),
            QStringList({"&Crop", "&Trim", "(&Video Effect && Water Mark)", "-", "&Check All",
                         "&Uncheck All", "&Reverse Check", "-", "C&heck", "U&ncheck"}));
  EXPECT_EQ(Items(window->ToolsMenu()), QStringList({"&Preference", "&Skin"}));
  EXPECT_EQ(Items(window->SkinMenu()),
            QStringList({"Default", "Gray", "Orange", "Purple", "Red", "Green", "Light blue"}));
  EXPECT_EQ(Items(window->HelpMenu()),
            QStringList({"&Help", "-", "&Web Site", "&Support and Contact", "&About"}));
}

// The scheme applied at creation reads "skinIndex" with the default 0; the Skin menu ticks the
// stored value read with the default 1.
TEST_F(MainWindowTest, StoredSchemeIsAppliedAndTicked) {
  // Applied is the scheme in effect after the window is created; Ticked is the Skin menu index
  // that carries the tick, or -1 when none does.
  struct TCase {
    const char* Stored;  // nullptr: no key
    int Applied;
    int Ticked;
  };
  // With seven items in the Skin menu, a stored 9 has no entry, so the window applies scheme 0 and
  // ticks nothing; "3" is applied and ticked as 3.
  for (const TCase& c : {TCase{nullptr, 0, 1}, TCase{"3", 3, 3}, TCase{"9", 0, -1}}) {
    QFile::remove(SettingsFile());
    if (c.Stored != nullptr)
      TIniFile(SettingsFile()).WriteString("settings", "skinIndex", QString::fromLatin1(c.Stored));
    // Applying scheme 5 first means a window that applied no scheme at creation would leave
    // Current at 5 and fail every case.
    TColorSchemes::Apply(5);
    auto window = MakeWindow();
    EXPECT_EQ(TColorSchemes::Current(), c.Applied) << (c.Stored ? c.Stored : "none");
    EXPECT_EQ(window->TickedScheme(), c.Ticked);
    int ticks = 0;
    for (const QAction* action : window->SkinMenu()->actions())
      ticks += action->isChecked() ? 1 : 0;
    // The tick count checks that the menu shows exactly one tick, or none when Ticked is -1.
    EXPECT_EQ(ticks, c.Ticked >= 0 ? 1 : 0);
  }
  TIniFile(SettingsFile()).WriteInteger("settings", "skinIndex", 3);
  auto window = MakeWindow();
  EXPECT_TRUE(MenuItem(window->SkinMenu(), "Purple")->isChecked());
  // The stripe colour of the stored scheme shows up in the application palette, so applying a
  // scheme changes QApplication's palette.
  EXPECT_EQ(QApplication::palette().color(QPalette::AlternateBase), TColorSchemes::StripeColor(3));
}

TEST_F(MainWindowTest, ChoosingASchemeWritesOnlyWhenItChanges) {
  TIniFile(SettingsFile()).WriteInteger("settings", "skinIndex", 2);
  auto window = MakeWindow();
  window->show();
  // The raw bytes are kept so that "writes nothing" is checked byte for byte, not just on the
  // value of one key.
  const QByteArray before = Contents(SettingsFile());

  window->ChooseScheme(2);  // the ticked one
  EXPECT_EQ(Contents(SettingsFile()), before);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(MenuItem(window->SkinMenu(), "Orange")->isChecked());

  // Index 6 is "Light blue" in the menu's order; choosing it stores, applies and ticks 6 and moves
  // the tick off "Orange".
  window->ChooseScheme(6);
  EXPECT_EQ(Read(SettingsFile(), "skinIndex"), "6");
  EXPECT_EQ(TColorSchemes::Current(), 6);
  EXPECT_EQ(window->TickedScheme(), 6);
  EXPECT_FALSE(MenuItem(window->SkinMenu(), "Orange")->isChecked());
  EXPECT_TRUE(window->isVisible());
  // Another window takes the scheme without code of its own.
  QWidget other;
  EXPECT_EQ(other.palette().color(QPalette::AlternateBase), TColorSchemes::StripeColor(6));
}

TEST(ErrorPresenterTest, FullStopRule) {
  // Worked cases: "abc" and "size 5" gain a full stop, "a/" gains one as well, and text already
  // ending in ".", "!", ")" or "," is left as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "abc."},       {"done!", "done!"}, {"x.", "x."}, {"", ""},
      {"size 5", "size 5."}, {"(a)", "(a)"},     {"a,", "a,"}, {"a/", "a/."}};
  for (const auto& [message, shown] : cases)
    EXPECT_EQ(TErrorPresenter::WithFullStop(QString::fromLatin1(message)), shown) << message;
}

TEST(ErrorPresenterTest, EngineErrorsWarnOthersAreErrors) {
  // The message boxes take their caption from the application name, so it is set here before
  // anything is presented.
  QCoreApplication::setApplicationName("Tavrin Video Converter");
  TRecordingPresenter presenter;
  // Present takes exception objects and an exception_ptr alike; FFmpegException becomes a Warning,
  // and any other exception becomes Critical.
  presenter.Present(FFmpegException("Unknown format"));
  presenter.Present(std::runtime_error("Unable to write to /x.ini"));
  presenter.Present(std::make_exception_ptr(FFmpegException("End of file")));
  ASSERT_EQ(presenter.Boxes.size(), 3u);
  EXPECT_EQ(presenter.Boxes[0].Icon, QMessageBox::Warning);
  EXPECT_EQ(presenter.Boxes[0].Text, "Unknown format.");
  EXPECT_EQ(presenter.Boxes[0].Caption, "Tavrin Video Converter");
  EXPECT_EQ(presenter.Boxes[1].Icon, QMessageBox::Critical);
  EXPECT_EQ(presenter.Boxes[1].Text, "Unable to write to /x.ini.");
  EXPECT_EQ(presenter.Boxes[2].Icon, QMessageBox::Warning);
}

// An exception thrown by an event handler reaches the installed presenter, and the application
// goes on delivering events.
TEST(ErrorPresenterTest, ErrorsOfEventHandlersArePresented) {
  class TThrowing : public QObject {
   public:
    int Events = 0;
    bool event(QEvent* event) override {
      if (event->type() != QEvent::User)
        return QObject::event(event);
      // Only the first User event throws, so the second shows that delivery goes on after the
      // presenter has handled the error.
      if (++Events == 1)
        throw FFmpegException("Invalid data found when processing input");
      return true;
    }
  };
  TRecordingPresenter presenter;
  // The presenter is installed process-wide; the matching Install(nullptr) below must run before
  // the stack presenter goes away, or later errors would reach a destroyed object.
  TErrorPresenter::Install(&presenter);
  TThrowing target;
  QEvent first(QEvent::User);
  QCoreApplication::sendEvent(&target, &first);
  QEvent second(QEvent::User);
  EXPECT_TRUE(QCoreApplication::sendEvent(&target, &second));
  TErrorPresenter::Install(nullptr);
  ASSERT_EQ(presenter.Boxes.size(), 1u);
  EXPECT_EQ(presenter.Boxes[0].Text, "Invalid data found when processing input.");
  EXPECT_EQ(target.Events, 2);
}

TEST_F(MainWindowTest, ExitQuestionNoKeepsTheWindowYesClosesIt) {
  auto window = MakeWindow();
  window->show();
  // With Answer false the exit question is answered No, so close() returns false and the window
  // stays open.
  questions_.Answer = false;
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(questions_.Questions, QStringList({"Warning|Do you really want to exit?"}));
  // After a refused close, the settings file either does not exist or holds no [lstformat]
  // section: nothing is saved unless the window really closes.
  EXPECT_FALSE(QFileInfo::exists(SettingsFile()) &&
               Contents(SettingsFile()).contains("[lstformat]"));

  questions_.Answer = true;
  EXPECT_TRUE(window->close());
  EXPECT_FALSE(window->isVisible());
  // Each close attempt asks again, so the accepted close adds a second entry to the recorded
  // questions.
  EXPECT_EQ(questions_.Questions.size(), 2);
  // The picker's group states are saved on the way out.
  EXPECT_TRUE(Contents(SettingsFile()).contains("[lstformat]"));
}

TEST_F(MainWindowTest, ClosingForUpdateAsksNothing) {
  auto window = MakeWindow();
  window->show();
  // With this flag set, close() goes through without asking the exit question.
  window->SetClosingForUpdate(true);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(questions_.Questions.isEmpty());
}

TEST_F(MainWindowTest, OutputFolderFieldAndOpen) {
  const QString out = dir_.filePath("out");
  TIniFile(SettingsFile()).WriteString("settings", "OutPutDir", out);
  auto window = MakeWindow();
  window->show();
  EXPECT_EQ(window->DirectoryField()->text(), out);

  // OpenCommand passes the field's folder to the shell recorder instead of opening anything
  // itself.
  window->OpenCommand();
  EXPECT_EQ(shell_.Folders, QStringList({out}));

  // Setting the field's text, even from code on this read-only field, stores OutPutDir at once.
  window->DirectoryField()->setText(dir_.filePath("other"));
  EXPECT_EQ(Read(SettingsFile(), "OutPutDir"), dir_.filePath("other"));
  // The picker's choice: the folder shown already, or none, stores nothing.
  const QByteArray before = Contents(SettingsFile());
  // Choosing the folder already shown, or an empty choice, leaves the settings bytes unchanged; a
  // different folder updates both the field and the setting.
  window->ApplyChosenFolder(dir_.filePath("other"));
  window->ApplyChosenFolder(QString());
  EXPECT_EQ(Contents(SettingsFile()), before);
  window->ApplyChosenFolder(out);
  EXPECT_EQ(window->DirectoryField()->text(), out);
  EXPECT_EQ(Read(SettingsFile(), "OutPutDir"), out);

  // A field of two characters or fewer opens nothing.
  window->DirectoryField()->setText("/a");
  window->OpenCommand();
  // The count stays at the one folder opened earlier, so the "/a" field caused no call.
  EXPECT_EQ(shell_.Folders.size(), 1);
}

TEST_F(MainWindowTest, DefaultOutputFolderIsBelowHome) {
  auto window = MakeWindow();
  window->show();
  // Without an OutPutDir key, the field shows the "videoconverter" folder directly below dir_.
  EXPECT_EQ(window->DirectoryField()->text(), dir_.path() + "/videoconverter");
}

TEST_F(MainWindowTest, HelpWebSiteSupportAndAboutGoThroughTheShell) {
  auto window = MakeWindow();
  window->HelpCommand();
  window->WebSiteCommand();
  window->SupportCommand();
  // The shell records the addresses in call order: the help link, the product page, and the
  // support address.
  EXPECT_EQ(shell_.Addresses,
            QStringList({window->Global().HelpLink(), window->Global().ProductPageLink(),
                         "https://www.tavrin.example/"}));

  TfrmAbout about(window->Global().ProductTitle(), window->Global().ProductPageLink(),
                  window.get());
  EXPECT_EQ(about.windowTitle(), "About");
  EXPECT_EQ(about.size(), QSize(360, 190));
  EXPECT_EQ(about.AppNameLabel()->text(), "Tavrin Video Converter");
  about.OpenLink();
  EXPECT_EQ(shell_.Addresses.last(), window->Global().ProductPageLink());
}

TEST(SplashTest, BuiltInPictureOrTheSkinFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString folder = dir.path() + QLatin1Char('/');
  {
    // Without skin/videocover.jpg in the folder, the cover uses its built-in picture at 399x239.
    TfrmCover cover(folder);
    EXPECT_EQ(cover.size(), QSize(399, 239));
    // The drawn picture is a blue backdrop, not an empty face.
    const QRgb sky = TfrmCover::BuiltInPicture().toImage().pixel(200, 10);
    // The pixel near the top centre must have blue exceeding red by more than 50, which rules out
    // a blank or default-coloured face.
    EXPECT_GT(qBlue(sky), qRed(sky) + 50);
  }
  ASSERT_TRUE(QDir(folder).mkpath("skin"));
  QImage picture(120, 80, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // Once this file exists, the cover takes the saved picture's 120x80 size instead of the built-in
  // one.
  ASSERT_TRUE(picture.save(folder + "skin/videocover.jpg", "JPG"));
  TfrmCover cover(folder);
  EXPECT_EQ(cover.size(), QSize(120, 80));
  EXPECT_TRUE(cover.windowFlags() & Qt::FramelessWindowHint);

  // The timer closes the splash only once the main window shows.
  QWidget main;
  cover.SetMainWindow(&main);
  cover.show();
  // CheckMainWindow is the timer's check, called directly here; while the main window is hidden,
  // the splash stays up.
  cover.CheckMainWindow();
  EXPECT_TRUE(cover.isVisible());
  main.show();
  cover.CheckMainWindow();
  EXPECT_FALSE(cover.isVisible());
}

// A settings file that cannot be written: the errors are presented, and the user can still leave.
TEST_F(MainWindowTest, UnwritableSettingsDoNotBlockTheClose) {
  // A plain file named "file" makes "file/settings.ini" impossible to create, because its parent
  // path is a file and not a folder.
  QFile blocker(dir_.filePath("file"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  TfrmMain::TSetup setup;
  setup.ExeFolder = Folder();
  setup.SettingsFile = dir_.filePath("file/settings.ini");
  setup.CatalogueFile = dir_.filePath("catalogue.ini");
  setup.Questions = &questions_;
  setup.Presenter = &presenter_;
  setup.UpdateServer = QString();  // no update check
  TfrmMain window(setup);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Tavrin Video Converter 3.300 ");
  // Boxes raised during start-up are cleared, so only the errors of the close are counted.
  presenter_.Boxes.clear();
  EXPECT_TRUE(window.close());
  // Exactly one Critical box is expected, since a failed settings write is not an engine error.
  ASSERT_EQ(presenter_.Boxes.size(), 1u);
  EXPECT_TRUE(presenter_.Boxes[0].Text.startsWith("Unable to write to "));
  EXPECT_EQ(presenter_.Boxes[0].Icon, QMessageBox::Critical);
}
