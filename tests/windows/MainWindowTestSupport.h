#pragma once

#include <memory>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tests/catalogue/CatalogueTest.h"
#include "windows/ErrorPresenter.h"
#include "windows/ShellServices.h"
#include "windows/frmMain.h"

// The item of `menu` (its sub-menus included) with the text users see ("&" included), or null.
QAction* MenuItem(const QMenu* menu, const QString& text);

// Records the shell services instead of starting a file manager, a browser or a power-off.
class TRecordingShell : public TShellServices {
 public:
  QStringList Folders;
  QStringList Addresses;
  int PowerOffs = 0;
  void OpenFolder(const QString& folder) override { Folders << folder; }
  void OpenAddress(const QString& address) override { Addresses << address; }
  void PowerOff() override { ++PowerOffs; }
};

// Records the error boxes instead of showing them.
class TRecordingPresenter : public TErrorPresenter {
 public:
  struct TBox {
    QMessageBox::Icon Icon;
    QString Caption;
    QString Text;
  };
  std::vector<TBox> Boxes;

 protected:
  void ShowBox(QMessageBox::Icon icon, const QString& caption, const QString& text) override {
    Boxes.push_back({icon, caption, text});
  }
};

// A temporary "executable folder" with the shipped catalogue, its own settings file and HOME, the
// recorders installed, and a main window made over them.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString SettingsFile() const { return dir_.filePath(QStringLiteral("settings.ini")); }
  QString Folder() const { return dir_.path() + QLatin1Char('/'); }
  std::unique_ptr<TfrmMain> MakeWindow();

  QString updateServer_;  // "": the update check is off
  QTemporaryDir dir_;
  TRecordingShell shell_;
  TRecordingQuestions questions_;
  TRecordingPresenter presenter_;
};
