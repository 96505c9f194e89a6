/*
 * Drives a drop-down of collapsible format groups below a read-only field and an arrow button.
 * Build fills the list from FormatNames and the stored group states. Presses on the list viewport,
 * the field and any other widget reach eventFilter, which routes them to PressRow, DoubleClickRow
 * and the toggles. Picking a format row sets formatName_ and formatCode_, writes them to the
 * settings file when the style stores picks, and emits FormatPicked. Each row carries a TItemInfo
 * under Qt::UserRole, so group states live in the list items, and SaveGroupStates reads them back
 * from there.
 */
#include "catalogue/windows/FormatPicker.h"

#include <QApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QToolButton>

#include "catalogue/FormatNames.h"
#include "catalogue/windows/FormatPickerDelegate.h"
#include "catalogue/windows/ItemInfo.h"
#include "settings/IniFile.h"

namespace {

const QColor kBackground(246, 247, 248);
const QString kSettings = QStringLiteral("settings");
const QString kGroups = QStringLiteral("lstformat");

// A null item reads as a default TItemInfo, which is neither group nor entry, so the callers
// ignore it.
TItemInfo InfoOf(const QListWidgetItem* item) {
  return item ? item->data(Qt::UserRole).value<TItemInfo>() : TItemInfo();
}

}  // namespace

TFormatPicker::TFormatPicker(const QString& settingsFile, TStyle style, QWidget* parent)
    : QWidget(parent), settingsFile_(settingsFile), style_(style) {
  edt1_ = new QLineEdit(this);
  edt1_->setObjectName(QStringLiteral("edt1"));
  edt1_->setReadOnly(true);
  edt1_->setTextMargins(4, 2, 0, 0);
  edt1_->setCursor(Qt::ArrowCursor);
  // The field is read-only, so eventFilter turns its presses into opening or closing the list.
  edt1_->installEventFilter(this);
  imgbtn1_ = new QToolButton(this);
  imgbtn1_->setObjectName(QStringLiteral("imgbtn1"));
  imgbtn1_->setArrowType(Qt::DownArrow);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(edt1_, 1);
  layout->addWidget(imgbtn1_);

  // The list floats over the window, so it is a frameless window of its own.
  lst1_ = new QListWidget(this);
  lst1_->setObjectName(QStringLiteral("lst1"));
  lst1_->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  lst1_->setItemDelegate(new TFormatPickerDelegate(lst1_));
  lst1_->setUniformItemSizes(true);
  lst1_->setMouseTracking(true);
  // Mouse events over the rows arrive at the viewport, not at the list widget itself.
  lst1_->viewport()->installEventFilter(this);
  lst1_->hide();

  connect(imgbtn1_, &QToolButton::clicked, this, &TFormatPicker::ToggleFromArrow);
  // The list closes when the application loses the focus, and on a press anywhere else.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive)
      CloseList();
  });
  // The application-wide filter lets a press on any other widget close the list. The destructor
  // removes it again.
  qApp->installEventFilter(this);
}

TFormatPicker::~TFormatPicker() {
  // Removal is skipped when no application object exists any more.
  if (qApp != nullptr)
    qApp->removeEventFilter(this);
}

// Appends at the end of the list. Build relies on this, since the new group row is then row
// count() - 1.
void TFormatPicker::AddGroupRow(int group, bool collapsed) {
  auto* item = new QListWidgetItem(FormatNames::GroupName(group), lst1_);
  item->setData(Qt::UserRole, QVariant::fromValue(TItemInfo::Group(group, collapsed)));
}

// Empty names are skipped without leaving a row, but the position still counts them. For names
// {"A", "", "B"}, row groupRow+1 gets code FormatCode(group, 0) and row groupRow+2 gets
// FormatCode(group, 2).
void TFormatPicker::InsertFormatRows(int groupRow, int group) {
  const QStringList names = FormatNames::FormatsOfGroup(group);
  int row = groupRow + 1;
  for (int position = 0; position < names.size(); ++position) {
    if (names[position].isEmpty())
      continue;
    auto* item = new QListWidgetItem(names[position]);
    item->setData(Qt::UserRole,
                  QVariant::fromValue(TItemInfo::Entry(FormatNames::FormatCode(group, position))));
    lst1_->insertItem(row++, item);
  }
}

void TFormatPicker::Build(const QString& formatName) {
  CloseList();
  lst1_->clear();
  const TIniFile settings(settingsFile_);
  for (int group = 0; group < FormatNames::GroupCount(); ++group) {
    // A group without a stored state is collapsed, so a fresh settings file shows only group rows.
    const bool collapsed = settings.ReadBool(kGroups, QString::number(group), true);
    AddGroupRow(group, collapsed);
    if (!collapsed)
      InsertFormatRows(lst1_->count() - 1, group);
  }
  QPalette palette = lst1_->palette();
  palette.setColor(QPalette::Base, kBackground);
  lst1_->setPalette(palette);
  palette = edt1_->palette();
  palette.setColor(QPalette::Base, kBackground);
  edt1_->setPalette(palette);

  // Only a null argument falls back to the stored name; an empty one is kept. The code always
  // comes from the settings.
  formatName_ = formatName.isNull()
                    ? settings.ReadString(kSettings, QStringLiteral("FormatName"),
                                          QLatin1String(FormatNames::DefaultFormatName))
                    : formatName;
  formatCode_ =
      settings.ReadInteger(kSettings, QStringLiteral("FormatCode"), FormatNames::DefaultFormatCode);
  edt1_->setText(formatName_);
  SelectRowNamed(formatName_);
}

void TFormatPicker::SetCurrentFormat(int code, const QString& name) {
  formatCode_ = code;
  formatName_ = name;
  edt1_->setText(name);
}

void TFormatPicker::SaveGroupStates() {
  TIniFile settings(settingsFile_);
  for (int row = 0; row < lst1_->count(); ++row) {
    const TItemInfo info = InfoOf(lst1_->item(row));
    if (info.IsGroup)
      settings.WriteBool(kGroups, QString::number(info.Code), info.Collapsed);
  }
}

// The current row is cleared first, so a name without a visible row (unknown, or in a collapsed
// group) leaves nothing selected. Otherwise the first row whose text equals the trimmed name wins.
void TFormatPicker::SelectRowNamed(const QString& name) {
  const QString trimmed = name.trimmed();
  lst1_->setCurrentRow(-1);
  lst1_->clearSelection();
  for (int row = 0; row < lst1_->count(); ++row) {
    if (lst1_->item(row)->text() == trimmed) {
      lst1_->setCurrentRow(row);
      return;
    }
  }
}

bool TFormatPicker::ListOpen() const {
  return lst1_->isVisible();
}

void TFormatPicker::ToggleFromField() {
  if (ListOpen())
    CloseList();
  else
    OpenList(true);
}

void TFormatPicker::ToggleFromArrow() {
  if (ListOpen())
    CloseList();
  else
    OpenList(false);
}

void TFormatPicker::OpenList(bool fromField) {
  // For a storing picker, the stored name replaces formatName_ on every opening, so a pick written
  // to the file elsewhere shows up here.
  const QString name = TIniFile(settingsFile_)
                           .ReadString(kSettings, QStringLiteral("FormatName"),
                                       QLatin1String(FormatNames::DefaultFormatName));
  // The Settings window's picker shows its own, not yet stored, choice.
  if (style_.StoresPick) {
    formatName_ = name;
    // Opened by a field click, the field keeps its text; opened from the arrow or the field's
    // double-click, it shows the stored name.
    if (!fromField)
      edt1_->setText(name);
  }
  SelectRowNamed(style_.StoresPick ? name : formatName_);
  PlaceList();
  lst1_->show();
  lst1_->raise();
  lst1_->setFocus();
  // Each mouse move over the viewport makes the row under the pointer current. Putting the pointer
  // on the selected row's centre therefore keeps that row highlighted.
  if (fromField && lst1_->currentItem() != nullptr) {
    const QRect rect = lst1_->visualItemRect(lst1_->currentItem());
    QCursor::setPos(lst1_->viewport()->mapToGlobal(rect.center()));
  }
}

void TFormatPicker::CloseList() {
  lst1_->hide();
}

// Rows are RowHeight (20) pixels; below the limit one spare row is added, above it the height is
// capped. With the main style (386), 10 rows give 200 + 20 = 220, and 20 rows give 400 > 386, so
// 386.
int TFormatPicker::ListHeightFor(int rowCount) const {
  const int rows = rowCount * TFormatPickerDelegate::RowHeight;
  return rows > style_.MaxListHeight ? style_.MaxListHeight
                                     : rows + TFormatPickerDelegate::RowHeight;
}

// The list is a top-level window, so it is placed in global coordinates. It is as wide as the
// field and the arrow together; opening upwards, its bottom sits on the field's top edge.
void TFormatPicker::PlaceList() {
  const int height = ListHeightFor(lst1_->count());
  const QPoint fieldTopLeft = edt1_->mapToGlobal(QPoint(0, 0));
  const int width = edt1_->width() + imgbtn1_->width();
  if (style_.OpensUpwards)
    lst1_->setGeometry(fieldTopLeft.x(), fieldTopLeft.y() - height, width, height);
  else  // one pixel over the field's lower edge
    lst1_->setGeometry(fieldTopLeft.x(), fieldTopLeft.y() + edt1_->height() - 1, width, height);
}

// Expanding inserts the group's format rows below it. Collapsing deletes the run of entry rows
// right after it, which ends at the next group row or the list's end. takeItem only detaches an
// item, so delete frees it. The list is then placed again so its height follows the new row count.
void TFormatPicker::ToggleGroup(int row) {
  QListWidgetItem* item = lst1_->item(row);
  TItemInfo info = InfoOf(item);
  if (!info.IsGroup)
    return;
  if (info.Collapsed) {
    InsertFormatRows(row, info.Code);
  } else {
    while (row + 1 < lst1_->count() && InfoOf(lst1_->item(row + 1)).IsEntry)
      delete lst1_->takeItem(row + 1);
  }
  info.Collapsed = !info.Collapsed;
  // info is a copy taken out of the QVariant, so the flipped state must be stored back into the
  // item.
  item->setData(Qt::UserRole, QVariant::fromValue(info));
  if (ListOpen())
    PlaceList();
}

// The first 20 pixels of a group row toggle it. pressToggled_ records whether this press toggled,
// so a double-click that follows does not toggle back.
void TFormatPicker::PressRow(int row, int x) {
  pressToggled_ = false;
  QListWidgetItem* item = lst1_->item(row);
  const TItemInfo info = InfoOf(item);
  if (info.IsGroup) {
    if (x <= 20) {
      ToggleGroup(row);
      pressToggled_ = true;
    }
    return;
  }
  if (!info.IsEntry)
    return;
  formatName_ = item->text();
  formatCode_ = info.Code;
  // The settings are written before FormatPicked is emitted, so a receiver reading the file
  // already sees the pick.
  if (style_.StoresPick) {
    TIniFile settings(settingsFile_);
    settings.WriteString(kSettings, QStringLiteral("FormatName"), formatName_);
    settings.WriteString(kSettings, QStringLiteral("FormatCode"), QString::number(formatCode_));
  }
  edt1_->setText(formatName_);
  CloseList();
  emit FormatPicked(formatCode_, formatName_);
}

void TFormatPicker::DoubleClickRow(int row) {
  // A double-click's first press near the glyph toggled the group already; toggling again
  // would undo it.
  if (!pressToggled_)
    ToggleGroup(row);
  pressToggled_ = false;
}

bool TFormatPicker::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Moves, left presses and double-clicks over the rows are consumed, so the list's own selection
  // and click handling never run. Other buttons and event types pass on.
  if (watched == lst1_->viewport()) {
    if (type == QEvent::MouseMove) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      const int row = lst1_->indexAt(mouse->position().toPoint()).row();
      if (row >= 0)
        lst1_->setCurrentRow(row);  // the selection follows the pointer
      return true;
    }
    if (type == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton)
        return false;
      const QPoint pos = mouse->position().toPoint();
      const int row = lst1_->indexAt(pos).row();
      if (row >= 0)
        PressRow(row, pos.x() - lst1_->visualRect(lst1_->model()->index(row, 0)).left());
      return true;
    }
    if (type == QEvent::MouseButtonDblClick) {
      const int row = lst1_->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()).row();
      // Double-clicks on format rows do nothing here, because their first press has already picked
      // the row.
      if (row >= 0 && InfoOf(lst1_->item(row)).IsGroup)
        DoubleClickRow(row);
      return true;
    }
    return false;
  }
  if (watched == edt1_) {
    if (type == QEvent::MouseButtonPress) {
      ToggleFromField();
      return true;
    }
    if (type == QEvent::MouseButtonDblClick) {
      // The double-click puts the stored name into the field and opens the list.
      edt1_->setText(TIniFile(settingsFile_)
                         .ReadString(kSettings, QStringLiteral("FormatName"),
                                     QLatin1String(FormatNames::DefaultFormatName)));
      // The double-click's first press has usually opened the list already. The list is opened
      // here only when that press closed it.
      if (!ListOpen())
        OpenList(false);
      return true;
    }
    return false;
  }
  // A left press over any other control closes the open list.
  if (type == QEvent::MouseButtonPress && ListOpen() && watched->isWidgetType() &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    auto* widget = static_cast<QWidget*>(watched);
    // Presses on the list, its children, the field and the arrow are left to their own handling.
    // The arrow's clicked signal toggles the list, so closing here as well would reopen it.
    if (widget != lst1_ && !lst1_->isAncestorOf(widget) && widget != edt1_ && widget != imgbtn1_)
      CloseList();
  }
  // The event always goes on to its target.
  return false;
}
