#include "tests/windows/MainWindowTestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>

namespace {

// The window tests need the application object the program uses: its notify() catches the
// errors of event handlers. One per test program run (each test case runs as its own process).
class TApplicationEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = new TApplication(argc_, argv_); }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  int argc_ = 1;
  char name_[32] = "tavrin_main_window_tests";
  char* argv_[2] = {name_, nullptr};
  TApplication* app_ = nullptr;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TApplicationEnvironment);

QString SourceCatalogue() {
  return QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
         QStringLiteral("/../../catalogue/tavrinvideoformat.ini");
}

}  // namespace

void MainWindowTest::SetUp() {
  ASSERT_TRUE(dir_.isValid());
  // The default output folder lies below HOME: keep it inside the test's folder.
  qputenv("HOME", dir_.path().toUtf8());
  ASSERT_TRUE(QFile::copy(SourceCatalogue(), dir_.filePath(QStringLiteral("catalogue.ini"))));
  SetShellServices(&shell_);
}

void MainWindowTest::TearDown() {
  SetShellServices(nullptr);
}

std::unique_ptr<TfrmMain> MainWindowTest::MakeWindow() {
  TfrmMain::TSetup setup;
  setup.ExeFolder = Folder();
  setup.SettingsFile = SettingsFile();
  setup.CatalogueFile = dir_.filePath(QStringLiteral("catalogue.ini"));
  setup.Questions = &questions_;
  setup.Presenter = &presenter_;
  // No test reaches out to the maker's server; the update tests point it at their own.
  setup.UpdateServer = updateServer_;
  return std::make_unique<TfrmMain>(setup);
}

QAction* MenuItem(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text)
      return action;
    if (action->menu() != nullptr) {
      if (QAction* inner = MenuItem(action->menu(), text))
        return inner;
    }
  }
  return nullptr;
}
