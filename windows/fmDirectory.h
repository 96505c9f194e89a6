#pragma once

#include <memory>

#include <QByteArray>
#include <QDialog>
#include <QString>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TUserQuestions;

// The output folder picker ("Brows"): a tree of folders rooted at a "Desktop" node whose children
// are Home, Computer (the file system root "/" and the mounted volumes), Network, Trash, Recent
// and then the folders on the user's desktop. Folders are listed when their node is first
// expanded. Network, Trash, Recent and Computer are places, not folders: Ok is disabled on them.
//
// Created once by the main window and reused; shown with exec(). After it closes, ChosenFolder()
// holds the folder picked with Ok, or is empty after Cancel or a refused folder. Main thread only.
class TfmDirectory : public QDialog {
  Q_OBJECT

 public:
  // `questions` (not owned; it must outlive the picker) shows the notice about CD-ROM folders;
  // nullptr shows it in a message box over the picker.
  explicit TfmDirectory(QWidget* parent = nullptr, TUserQuestions* questions = nullptr);
  ~TfmDirectory() override;

  // The folder chosen by the last Ok, without a trailing "/" except for the root; empty after
  // Cancel or a refused folder.
  QString ChosenFolder() const { return chosenFolder_; }

  // Opens the tree down to `folder` (an absolute path below "/") and selects its node; false
  // when the folder cannot be reached. Updates Ok.
  bool SelectFolder(const QString& folder);
  // The full path of the selected node; empty for a place that is not a folder.
  QString SelectedFolder() const;

  // The mount table that tells whether a folder lies on a CD-ROM (/proc/self/mountinfo unless
  // replaced, for tests).
  void SetMountInfoFile(const QString& fileName) { mountInfoFile_ = fileName; }

  // Whether `path` lies on an optical disc according to the mount table `mountInfo` (text in the
  // format of /proc/self/mountinfo): the mount holding it has the file system iso9660 or udf, or
  // a /dev/sr* source. The path is taken as given (no symbolic links resolved).
  static bool IsOnCdRom(const QString& path, const QByteArray& mountInfo);

  QTreeWidget* Tree() const { return tree_; }
  QPushButton* OkButton() const { return btnOk_; }
  QPushButton* CancelButton() const { return btnCancel_; }

  // Shown when the chosen folder lies on a CD-ROM.
  static constexpr const char* CdRomText =
      "Output folder cannot be located in CD-ROM.Please select another folder.";

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildRoots();
  QTreeWidgetItem* AddFolderItem(QTreeWidgetItem* parent, const QString& name, const QString& path);
  void FillChildren(QTreeWidgetItem* item);
  void UpdateOkButton();
  void OkClicked();
  void CancelClicked();
  bool FolderIsOnCdRom(const QString& folder) const;

  QTreeWidget* tree_ = nullptr;
  QPushButton* btnOk_ = nullptr;
  QPushButton* btnCancel_ = nullptr;
  QTreeWidgetItem* desktop_ = nullptr;
  QTreeWidgetItem* root_ = nullptr;  // "/" below Computer
  std::unique_ptr<TUserQuestions> ownQuestions_;
  TUserQuestions* questions_;
  QString mountInfoFile_ = QStringLiteral("/proc/self/mountinfo");
  QString chosenFolder_;
};
