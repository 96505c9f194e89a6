// The output folder picker: what it opens with, which nodes can be chosen, Ok and Cancel, and
// the refusal of folders on a CD-ROM (with a mount table written by the test).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "catalogue/UserQuestions.h"
#include "windows/fmDirectory.h"

namespace {

// Records notices instead of showing them; every question is answered no, and beeps do nothing.
class TNoticeRecorder : public TUserQuestions {
 public:
  bool YesNo(const QString&, const QString&) override { return false; }
  void Notice(const QString& caption, const QString& text) override {
    Captions << caption;
    Texts << text;
  }
  void Beep() override {}

  QStringList Captions;
  QStringList Texts;
};

class FolderPicker : public ::testing::Test {
 protected:
  void SetUp() override {
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Video Converter"));
    ASSERT_TRUE(scratch_.isValid());
    // The real path, as the mount table would name it.
    folder_ = QDir(scratch_.path()).canonicalPath();
    ASSERT_TRUE(QDir(folder_).mkpath(QStringLiteral("plain")));
    ASSERT_TRUE(QDir(folder_).mkpath(QStringLiteral("disc one/videos")));
    // Every test starts with a mount table that holds only an ext4 root, so real discs on the
    // machine do not affect the results.
    picker_.SetMountInfoFile(WriteMountInfo({}));
  }

  // Writes the mount table into the scratch folder, replacing any earlier one, with the root line
  // first and each extra line after it.
  QString WriteMountInfo(const QStringList& extraLines) {
    const QString path = scratch_.filePath(QStringLiteral("mountinfo"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n");
    for (const QString& line : extraLines) {
      file.write(line.toUtf8() + '\n');
    }
    return path;
  }

  void Click(QTreeWidgetItem* item, Qt::MouseButton button = Qt::LeftButton) {
    QTreeWidget* tree = picker_.Tree();
    // Scrolling first puts the item inside the viewport, so the click at its centre reaches it.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), button, {}, tree->visualItemRect(item).center());
  }

  QTreeWidgetItem* Desktop() const { return picker_.Tree()->topLevelItem(0); }

  QTemporaryDir scratch_;
  QString folder_;
  TNoticeRecorder notices_;
  // The picker reports through notices_, which is declared before it and so is destroyed after it.
  TfmDirectory picker_{nullptr, &notices_};
};

TEST_F(FolderPicker, OpensWithTheRootSelectedWhateverWasChosenBefore) {
  EXPECT_EQ(picker_.windowTitle(), "Brows");
  // Two rounds show that the folder chosen with Ok in one use is not preselected in the next.
  for (int use = 0; use < 2; ++use) {
    picker_.show();
    EXPECT_EQ(picker_.SelectedFolder(), "/") << "use " << use;
    EXPECT_TRUE(picker_.OkButton()->isEnabled());
    ASSERT_TRUE(picker_.SelectFolder(folder_ + "/plain"));
    QTest::mouseClick(picker_.OkButton(), Qt::LeftButton);
    EXPECT_EQ(picker_.ChosenFolder(), folder_ + "/plain");
  }
}

TEST_F(FolderPicker, PlacesBelowTheDesktopCannotBeChosen) {
  picker_.show();
  ASSERT_EQ(Desktop()->text(0), "Desktop");
  struct TCase {
    const char* name;
    bool okEnabled;
  };
  // Of the places, only Home enables Ok.
  const TCase places[] = {
      {"Home", true}, {"Computer", false}, {"Network", false}, {"Trash", false}, {"Recent", false}};
  for (int i = 0; i < 5; ++i) {
    QTreeWidgetItem* item = Desktop()->child(i);
    ASSERT_EQ(item->text(0), places[i].name);
    // A right click selects too; alternate the buttons.
    Click(item, i % 2 == 0 ? Qt::LeftButton : Qt::RightButton);
    EXPECT_EQ(picker_.Tree()->currentItem(), item) << places[i].name;
    EXPECT_EQ(picker_.OkButton()->isEnabled(), places[i].okEnabled) << places[i].name;
  }

  // The root below "Computer" is a folder again.
  QTreeWidgetItem* computer = Desktop()->child(1);
  Click(computer->child(0), Qt::RightButton);
  EXPECT_EQ(picker_.SelectedFolder(), "/");
  EXPECT_TRUE(picker_.OkButton()->isEnabled());

  // Home gives the home folder.
  Click(Desktop()->child(0));
  QTest::mouseClick(picker_.OkButton(), Qt::LeftButton);
  EXPECT_EQ(picker_.ChosenFolder(), QDir::homePath());
}

TEST_F(FolderPicker, DesktopFoldersFollowThePlaces) {
  // No user-dirs file below the scratch folder: the desktop folder is $HOME/Desktop.
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  // HOME and XDG_CONFIG_HOME are changed only while the picker is built and shown, and are
  // restored before the checks of the tree already built.
  qputenv("HOME", folder_.toUtf8());
  qputenv("XDG_CONFIG_HOME", (folder_ + "/.config").toUtf8());
  ASSERT_TRUE(QDir(folder_).mkpath("Desktop/Projects"));
  ASSERT_TRUE(QDir(folder_).mkpath("Desktop/archive"));
  TfmDirectory picker(nullptr, &notices_);
  picker.show();
  const QTreeWidgetItem* desktop = picker.Tree()->topLevelItem(0);
  qputenv("HOME", oldHome);
  qputenv("XDG_CONFIG_HOME", oldConfig);

  // Desktop lists the five places and then its own folders, with archive at 5 and Projects at 6,
  // giving seven children.
  ASSERT_EQ(desktop->childCount(), 7);
  EXPECT_EQ(desktop->child(0)->data(0, Qt::UserRole).toString(), folder_);
  EXPECT_EQ(desktop->child(5)->text(0), "archive");
  EXPECT_EQ(desktop->child(6)->data(0, Qt::UserRole).toString(), folder_ + "/Desktop/Projects");
  picker.Tree()->setCurrentItem(desktop->child(6));
  EXPECT_TRUE(picker.OkButton()->isEnabled());
}

TEST_F(FolderPicker, FoldersAreListedWhenExpanded) {
  picker_.show();
  QTreeWidgetItem* root = picker_.Tree()->currentItem();
  // Children are listed only when a node is expanded, so the root has none when the picker first
  // shows.
  ASSERT_EQ(root->childCount(), 0);
  root->setExpanded(true);
  QStringList paths;
  for (int i = 0; i < root->childCount(); ++i) {
    paths << root->child(i)->data(0, Qt::UserRole).toString();
  }
  EXPECT_TRUE(paths.contains("/tmp")) << paths.join(' ').toStdString();
  EXPECT_FALSE(paths.contains("/proc/self/mountinfo"));
}

TEST_F(FolderPicker, OkReturnsTheSelectedFolderAndCancelEmptiesIt) {
  picker_.show();
  ASSERT_TRUE(picker_.SelectFolder(folder_ + "/disc one/videos"));
  QTest::mouseClick(picker_.OkButton(), Qt::LeftButton);
  EXPECT_EQ(picker_.result(), QDialog::Accepted);
  // Ok accepts the dialog and hides it.
  EXPECT_FALSE(picker_.isVisible());
  EXPECT_EQ(picker_.ChosenFolder(), folder_ + "/disc one/videos");

  // The close button keeps the folder of the last Ok.
  picker_.show();
  picker_.close();
  EXPECT_EQ(picker_.ChosenFolder(), folder_ + "/disc one/videos");

  picker_.show();
  ASSERT_TRUE(picker_.SelectFolder(folder_ + "/plain"));
  QTest::mouseClick(picker_.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(picker_.result(), QDialog::Rejected);
  EXPECT_FALSE(picker_.isVisible());
  // Cancel empties the chosen folder, unlike closing the window.
  EXPECT_EQ(picker_.ChosenFolder(), "");
  EXPECT_TRUE(notices_.Texts.isEmpty());
}

TEST_F(FolderPicker, CdRomFolderIsRefusedAndThePickerStaysOpen) {
  // The mount table writes the blank of "disc one" as \040.
  QString mountPoint = folder_ + "/disc one";
  mountPoint.replace(' ', "\\040");
  // The added line mounts an iso9660 file system from /dev/sr0 at that escaped mount point.
  picker_.SetMountInfoFile(WriteMountInfo(
      {"40 22 11:0 / " + mountPoint + " ro,nosuid shared:30 - iso9660 /dev/sr0 ro,nojoliet"}));
  picker_.show();

  ASSERT_TRUE(picker_.SelectFolder(folder_ + "/disc one/videos"));
  QTest::mouseClick(picker_.OkButton(), Qt::LeftButton);
  // The refusal keeps the dialog open with nothing chosen and gives one notice, captioned with the
  // application name set in SetUp.
  EXPECT_TRUE(picker_.isVisible());
  EXPECT_EQ(picker_.ChosenFolder(), "");
  ASSERT_EQ(notices_.Texts.size(), 1);
  EXPECT_EQ(notices_.Texts[0],
            "Output folder cannot be located in CD-ROM.Please select another folder.");
  EXPECT_EQ(notices_.Captions[0], "Tavrin Video Converter");

  // Choosing another folder afterwards succeeds without a further notice.
  ASSERT_TRUE(picker_.SelectFolder(folder_ + "/plain"));
  QTest::mouseClick(picker_.OkButton(), Qt::LeftButton);
  EXPECT_FALSE(picker_.isVisible());
  EXPECT_EQ(picker_.ChosenFolder(), folder_ + "/plain");
  EXPECT_EQ(notices_.Texts.size(), 1);
}

TEST(FolderPickerMountTable, TellsFoldersOnOpticalDiscs) {
  // Each line follows the mountinfo layout: mount and parent ids, device, root, mount point,
  // options, optional fields up to "-", then the file system type and the source; malformed and
  // empty lines are mixed in.
  const QByteArray table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "garbage line\n"
      "\n"
      "40 22 11:0 / /media/user/My\\040Disc ro,nosuid shared:30 - iso9660 /dev/sr0 ro\n"
      "44 22 8:2 / /media/user/My rw - ext4 /dev/sdb1 rw\n"
      "41 22 7:0 / /mnt/image ro - udf /dev/loop0 ro\n"
      "42 22 11:1 / /mnt/raw ro - ext2 /dev/sr1 ro\n"
      "43 42 0:50 / /mnt/raw/inner rw - tmpfs tmpfs rw\n"
      "45 22 8:3 / /data\\134x rw shared:5 master:2 - iso9660 /dev/sdc1 rw\n"
      "46 22 8:4 / /srv/cd ro - iso9660 /dev/sr2 ro\n"
      "47 22 8:5 / /srv/cd rw - ext4 /dev/sdd1 rw\n";
  struct TCase {
    const char* path;
    bool onCdRom;
  };
  // A path counts as on a disc when its deepest covering mount point, matched on whole path
  // components, has an iso9660 or udf file system or a /dev/sr source; a nested mount, or a later
  // mount over the same point, decides instead.
  const TCase cases[] = {
      {"/", false},
      {"/home/user", false},
      {"/media/user/My Disc", true},
      {"/media/user/My Disc/films", true},
      {"/media/user/My", false},       // a prefix of the disc's name, but another mount
      {"/media/user/MyDiscs", false},  // only the root holds it
      {"/mnt/image/a/b", true},        // udf
      {"/mnt/raw", true},              // optical source, other file system
      {"/mnt/rawx", false},
      {"/mnt/raw/inner/a", false},  // a mount inside the disc's mount
      {"/data\\x/films", true},     // escaped backslash, several optional fields
      {"/srv/cd", false},           // mounted over the disc
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TfmDirectory::IsOnCdRom(QString::fromUtf8(c.path), table), c.onCdRom) << c.path;
  }
  // An empty table marks nothing as on a disc.
  EXPECT_FALSE(TfmDirectory::IsOnCdRom("/anything", QByteArray()));
}

}  // namespace
