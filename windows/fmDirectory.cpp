/*
 * Builds the output-folder picker: a QTreeWidget whose items carry a folder path and a "listed
 * yet" flag in item data roles. BuildRoots lays out the Desktop node with Home, the four places,
 * "/" and the user volumes below Computer, then the desktop's own folders; FillChildren lists an
 * item's sub-folders on its first expansion, and SelectFolder walks down from root_, filling each
 * level on the way. Ok is checked against the selection's position and then against the mount
 * table through FolderIsOnCdRom and IsOnCdRom before the dialog accepts. Each program-driven show
 * rebuilds the tree and selects "/".
 */
#include "windows/fmDirectory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "catalogue/windows/MessageBoxQuestions.h"

namespace {

// Item data: the folder's full path (empty for a place that is not a folder), and whether its
// sub-folders have been listed yet.
constexpr int PathRole = Qt::UserRole;
// False until FillChildren lists the item; the Desktop node and the places start true, so
// expanding them never lists anything.
constexpr int FilledRole = Qt::UserRole + 1;

// The places directly below the desktop at these positions are not folders and cannot be chosen.
constexpr int FirstPlace = 1;
// Home is added first at index 0, then Computer 1, Network 2, Trash 3, Recent 4; the desktop's
// folders follow from index 5, outside this range.
constexpr int LastPlace = 4;

// Mount points in the mount table write blanks, tabs, newlines and backslashes as "\ooo".
QByteArray UnescapeMountField(const QByteArray& field) {
  QByteArray result;
  result.reserve(field.size());
  for (qsizetype i = 0; i < field.size(); ++i) {
    const auto isOctal = [&](qsizetype at) {
      return at < field.size() && field[at] >= '0' && field[at] <= '7';
    };
    // Only a backslash followed by three octal digits is decoded, otherwise the backslash is
    // copied as is; for example "a\040b" gives 0*64 + 4*8 + 0 = 32, a blank, so the result is "a
    // b".
    if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
      result.append(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0')));
      // Skips the three digits; the loop's increment then moves past the last one.
      i += 3;
    } else {
      result.append(field[i]);
    }
  }
  return result;
}

// The root holds every absolute path; other mounts need an exact match or a "/" boundary, so
// "/mnt/a" holds "/mnt/a/x" but not "/mnt/ab".
bool MountHolds(const QString& mountPoint, const QString& path) {
  if (mountPoint == QLatin1String("/")) {
    return path.startsWith(QLatin1Char('/'));
  }
  return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// Removable volumes the desktop mounts for the user; system mounts (/proc, /run, ...) are left
// out of "Computer".
bool IsUserVolume(const QString& rootPath) {
  for (const char* prefix : {"/media/", "/mnt/", "/run/media/"}) {
    if (rootPath.startsWith(QLatin1String(prefix))) {
      return true;
    }
  }
  return false;
}

}  // namespace

TfmDirectory::TfmDirectory(QWidget* parent, TUserQuestions* questions)
    : QDialog(parent), questions_(questions) {
  // Without a questions object the picker creates its own message-box one, owned through
  // ownQuestions_.
  if (questions_ == nullptr) {
    ownQuestions_ = std::make_unique<TMessageBoxQuestions>(this);
    questions_ = ownQuestions_.get();
  }
  setWindowTitle(QStringLiteral("Brows"));
  resize(322, 351);

  auto* label = new QLabel(QStringLiteral("Please select an output directory:"), this);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName(QStringLiteral("stview_selectdir"));
  tree_->setHeaderHidden(true);
  tree_->setRootIsDecorated(false);
  tree_->setSelectionMode(QAbstractItemView::SingleSelection);
  // Watching the viewport lets eventFilter see mouse presses on the items.
  tree_->viewport()->installEventFilter(this);
  btnOk_ = new QPushButton(QStringLiteral("Ok"), this);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnOk_->setDefault(true);
  btnCancel_ = new QPushButton(QStringLiteral("Cancel"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(tree_);
  layout->addLayout(buttons);

  // Expansion is what triggers the listing of an item's sub-folders.
  connect(tree_, &QTreeWidget::itemExpanded, this, &TfmDirectory::FillChildren);
  connect(tree_, &QTreeWidget::currentItemChanged, this, &TfmDirectory::UpdateOkButton);
  connect(tree_, &QTreeWidget::itemClicked, this, &TfmDirectory::UpdateOkButton);
  connect(btnOk_, &QPushButton::clicked, this, &TfmDirectory::OkClicked);
  connect(btnCancel_, &QPushButton::clicked, this, &TfmDirectory::CancelClicked);

  // Also sets root_, which SelectFolder needs.
  BuildRoots();
}

TfmDirectory::~TfmDirectory() = default;

void TfmDirectory::BuildRoots() {
  // Deletes every item, so desktop_ and root_ are assigned afresh below.
  tree_->clear();
  const QFileIconProvider icons;
  const QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);

  // The Desktop node has no parent, so the position check in UpdateOkButton never disables Ok on
  // it; its children are added here, hence already marked as listed.
  desktop_ = new QTreeWidgetItem(tree_, {QStringLiteral("Desktop")});
  desktop_->setIcon(0, icons.icon(QAbstractFileIconProvider::Desktop));
  desktop_->setData(0, PathRole, desktopFolder);
  desktop_->setData(0, FilledRole, true);

  AddFolderItem(desktop_, QStringLiteral("Home"), QDir::homePath());
  // Places get no PathRole, so SelectedFolder returns empty for them and OkClicked ignores them.
  const auto addPlace = [&](const QString& name, QAbstractFileIconProvider::IconType icon) {
    auto* item = new QTreeWidgetItem(desktop_, {name});
    item->setIcon(0, icons.icon(icon));
    item->setData(0, FilledRole, true);
    return item;
  };
  QTreeWidgetItem* computer =
      addPlace(QStringLiteral("Computer"), QAbstractFileIconProvider::Computer);
  addPlace(QStringLiteral("Network"), QAbstractFileIconProvider::Network);
  addPlace(QStringLiteral("Trash"), QAbstractFileIconProvider::Trashcan);
  addPlace(QStringLiteral("Recent"), QAbstractFileIconProvider::Folder);

  // "/" is an ordinary folder item, listed on its first expansion.
  root_ = AddFolderItem(computer, QStringLiteral("/"), QStringLiteral("/"));
  root_->setIcon(0, icons.icon(QAbstractFileIconProvider::Drive));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (volume.isValid() && IsUserVolume(volume.rootPath())) {
      // The volume's label, or the name of the folder it is mounted on.
      const QString name =
          volume.name().isEmpty() ? QFileInfo(volume.rootPath()).fileName() : volume.name();
      AddFolderItem(computer, name, volume.rootPath())
          ->setIcon(0, icons.icon(QAbstractFileIconProvider::Drive));
    }
  }

  // Skipped when the platform has no desktop location or the folder does not exist.
  const QDir desktopDir(desktopFolder);
  if (!desktopFolder.isEmpty() && desktopDir.exists()) {
    for (const QFileInfo& entry : desktopDir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase)) {
      AddFolderItem(desktop_, entry.fileName(), entry.absoluteFilePath());
    }
  }
  // Both nodes are marked as listed, so expanding them here lists nothing and only reveals the
  // items built above.
  desktop_->setExpanded(true);
  computer->setExpanded(true);
}

QTreeWidgetItem* TfmDirectory::AddFolderItem(QTreeWidgetItem* parent, const QString& name,
                                             const QString& path) {
  // One icon provider shared by every call.
  static const QFileIconProvider icons;
  auto* item = new QTreeWidgetItem(parent, {name});
  item->setIcon(0, icons.icon(QAbstractFileIconProvider::Folder));
  item->setData(0, PathRole, path);
  item->setData(0, FilledRole, false);
  // Listed on first expansion; until then it offers an expander.
  item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  return item;
}

void TfmDirectory::FillChildren(QTreeWidgetItem* item) {
  // A null item or one listed before returns, so expanding again does not add duplicate children.
  if (item == nullptr || item->data(0, FilledRole).toBool()) {
    return;
  }
  // Marked before listing: a folder that cannot be read lists nothing and is not read again.
  item->setData(0, FilledRole, true);
  const QDir dir(item->data(0, PathRole).toString());
  for (const QFileInfo& entry :
       dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    AddFolderItem(item, entry.fileName(), entry.absoluteFilePath());
  }
  // After listing, an item without sub-folders loses its expander.
  item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

bool TfmDirectory::SelectFolder(const QString& folder) {
  // Removes "." and "..", doubled and trailing slashes, so "/home//u/" becomes "/home/u".
  const QString target = QDir::cleanPath(folder);
  if (!target.startsWith(QLatin1Char('/')) || root_ == nullptr) {
    return false;
  }
  QTreeWidgetItem* item = root_;
  QString path = QStringLiteral("/");
  // For "/home/u" the parts are "home" and "u", matched against children with the paths "/home"
  // and "/home/u"; for "/" the loop does not run and root_ is selected.
  for (const QString& part : target.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    FillChildren(item);
    path = QDir(path).filePath(part);
    QTreeWidgetItem* next = nullptr;
    for (int i = 0; i < item->childCount() && next == nullptr; ++i) {
      if (item->child(i)->data(0, PathRole).toString() == path) {
        next = item->child(i);
      }
    }
    // A folder not listed (missing, or hidden, since hidden entries are not listed) fails here;
    // the levels already opened stay expanded.
    if (next == nullptr) {
      return false;
    }
    item->setExpanded(true);
    item = next;
  }
  tree_->setCurrentItem(item);
  tree_->scrollToItem(item);
  UpdateOkButton();
  return true;
}

QString TfmDirectory::SelectedFolder() const {
  const QTreeWidgetItem* item = tree_->currentItem();
  return item != nullptr ? item->data(0, PathRole).toString() : QString();
}

void TfmDirectory::UpdateOkButton() {
  const QTreeWidgetItem* item = tree_->currentItem();
  bool enabled = item != nullptr;
  if (item != nullptr && item->parent() == desktop_) {
    // indexOfChild takes a non-const item.
    const int position = desktop_->indexOfChild(const_cast<QTreeWidgetItem*>(item));
    // Ok is off only on Computer, Network, Trash and Recent; it stays on for Home, the desktop's
    // folders and every item below them.
    enabled = position < FirstPlace || position > LastPlace;
  }
  btnOk_->setEnabled(enabled);
}

void TfmDirectory::OkClicked() {
  const QString folder = SelectedFolder();
  // A place has no path: the dialog stays open.
  if (folder.isEmpty()) {
    return;
  }
  // The dialog stays open so that another folder can be picked; ChosenFolder reads empty
  // meanwhile.
  if (FolderIsOnCdRom(folder)) {
    chosenFolder_.clear();
    questions_->Notice(QCoreApplication::applicationName(), QString::fromLatin1(CdRomText));
    return;
  }
  chosenFolder_ = folder;
  accept();
}

void TfmDirectory::CancelClicked() {
  chosenFolder_.clear();
  reject();
}

bool TfmDirectory::FolderIsOnCdRom(const QString& folder) const {
  QFile table(mountInfoFile_);
  // A mount table that cannot be opened counts as not on a CD-ROM.
  if (!table.open(QIODevice::ReadOnly)) {
    return false;
  }
  // The mount table names mounts by their real paths.
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  // The canonical path is empty for a folder that does not exist; the cleaned path is used then.
  return IsOnCdRom(canonical.isEmpty() ? QDir::cleanPath(folder) : canonical, table.readAll());
}

bool TfmDirectory::IsOnCdRom(const QString& path, const QByteArray& mountInfo) {
  // Line: id parent major:minor root mount-point options [optional fields...] - fstype source
  // super-options. Of the mounts holding the path the longest mount point wins; among equal
  // ones the later, which is mounted over the earlier.
  qsizetype bestLength = -1;
  bool onCdRom = false;
  for (const QByteArray& line : mountInfo.split('\n')) {
    // Collapsing runs of blanks lets a single-blank split yield the fields.
    const QList<QByteArray> fields = line.simplified().split(' ');
    // The search starts at index 6, after the six fixed fields (indices 0 to 5), so an optional
    // field cannot be taken for the separator.
    const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
    // Lines without a mount point, separator, file system type and source, such as the empty last
    // line, are skipped.
    if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size()) {
      continue;
    }
    const QString mountPoint = QString::fromUtf8(UnescapeMountField(fields[4]));
    // A shorter mount point is skipped, an equal one replaces the earlier.
    if (!MountHolds(mountPoint, path) || mountPoint.size() < bestLength) {
      continue;
    }
    bestLength = mountPoint.size();
    const QByteArray& type = fields[separator + 1];
    const QByteArray source = UnescapeMountField(fields[separator + 2]);
    // Only the winning mount decides; for "/media/u/disc/a" with a "/" ext4 line and then a
    // "/media/u/disc" iso9660 line, the second (13 characters) replaces the first and the result
    // is true.
    onCdRom = type == "iso9660" || type == "udf" || source.startsWith("/dev/sr");
  }
  return onCdRom;
}

void TfmDirectory::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows coming from the window system, such as restoring a minimised window, keep the tree and
  // selection as they are.
  if (event->spontaneous()) {
    return;
  }
  // Each use starts afresh from the file system root, whatever was chosen before.
  BuildRoots();
  SelectFolder(QStringLiteral("/"));
  UpdateOkButton();
}

bool TfmDirectory::eventFilter(QObject* watched, QEvent* event) {
  // A right click selects the node under the pointer, as a left click does.
  if (watched == tree_->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::RightButton) {
      if (QTreeWidgetItem* item = tree_->itemAt(mouse->position().toPoint())) {
        tree_->setCurrentItem(item);
        UpdateOkButton();
      }
    }
  }
  // The press is passed on, so the view still handles it as usual.
  return QDialog::eventFilter(watched, event);
}
