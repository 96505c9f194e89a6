/*
 * Draws the job list in a QTreeView one whole row at a time: stripes, selection, a hand-drawn
 * check box and elided texts, instead of letting the delegate paint cells. The check state lives
 * in column 0 of the model under Qt::CheckStateRole. A press inside the box or the space key flips
 * it through ToggleCheck, and the delegate refuses editor events so the style never flips it as
 * well. Painting and CellToolTip share TextArea and ShownText, so a tooltip appears exactly when
 * the drawn text was cut.
 */
#include "windows/FileListView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QUrl>

#include "windows/ColorSchemes.h"
#include "windows/ElidedLabel.h"

namespace {

constexpr int kColumnWidths[] = {140, 65, 90, 120, 60};

// Gives every row the list's fixed height and keeps the style from toggling checks on its own:
// the view draws the rows and handles its check boxes itself.
class TRowHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Keeps the delegate's width but forces RowHeight (17), which uniform row heights then apply to
  // every row.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), TFileListView::RowHeight);
  }
  bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                   const QModelIndex&) override {
    // Returning false for every event means the delegate never writes to the model.
    return false;
  }
};

}  // namespace

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
  setObjectName(QStringLiteral("lvFiles"));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setTextElideMode(Qt::ElideRight);
  setItemDelegate(new TRowHeightDelegate(this));
  setContextMenuPolicy(Qt::CustomContextMenu);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // drawRow paints over this white base, so the area below the last row stays white.
  viewport()->setBackgroundRole(QPalette::Base);
  QPalette colours = viewport()->palette();
  colours.setColor(QPalette::Base, Qt::white);
  viewport()->setPalette(colours);
  viewport()->setAutoFillBackground(true);
}

void TFileListView::SetupColumns() {
  for (int column = 0; column < 5; ++column)
    header()->resizeSection(column, kColumnWidths[column]);
}

int TFileListView::SelectedRow() const {
  if (selectionModel() == nullptr)
    return -1;
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TFileListView::SelectRow(int row) {
  if (model() == nullptr || selectionModel() == nullptr)
    return;
  // An out-of-range row, -1 included, clears the selection but leaves the current index where it
  // was.
  if (row < 0 || row >= model()->rowCount()) {
    selectionModel()->clearSelection();
  } else {
    const QModelIndex index = model()->index(row, 0);
    selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
  }
  viewport()->update();
}

QRect TFileListView::RowBounds(int row) const {
  if (model() == nullptr)
    return {};
  const QRect first = visualRect(model()->index(row, 0));
  if (!first.isValid())
    return {};
  // The position of the first visual section already accounts for horizontal scrolling, so the
  // left edge can be negative.
  const int left = header()->sectionViewportPosition(header()->logicalIndex(0));
  return QRect(left, first.top(), header()->length(), first.height());
}

QStringList TFileListView::LocalFiles(const QList<QUrl>& urls) {
  QStringList files;
  for (const QUrl& url : urls) {
    if (url.isLocalFile())
      files << url.toLocalFile();
  }
  return files;
}

void TFileListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
  const int row = index.row();
  const QModelIndex first = model()->index(row, 0);
  const int left = header()->sectionViewportPosition(header()->logicalIndex(0));
  const QRect bounds(left, option.rect.top(), header()->length(), option.rect.height());
  const bool selected = selectionModel() != nullptr && selectionModel()->isRowSelected(row, {});
  const bool focused = hasFocus();

  painter->save();
  // The fill leaves one pixel free at each side.
  const QRect fill = bounds.adjusted(1, 0, -1, 0);
  // Odd rows (1, 3, 5…) take the current scheme's stripe and even rows white; a selected row
  // replaces either with the fill for the focus state.
  QColor background =
      row % 2 == 1 ? TColorSchemes::StripeColor(TColorSchemes::Current()) : QColor(Qt::white);
  if (selected)
    background = focused ? FocusedSelectionFill() : UnfocusedSelectionFill();
  painter->fillRect(fill, background);

  // The check box: a square outline, and a tick when checked.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter->setBrush(Qt::NoBrush);
  const int top = bounds.top();
  const int bottom = bounds.top() + bounds.height();
  // The pen's centre line runs one pixel inside, so the outline covers exactly the pixels from
  // 2 up to 14 across and from top + 2 up to bottom - 2 down.
  painter->drawRect(
      QRectF(left + CheckBoxLeft + 1, top + 3, CheckBoxRight - CheckBoxLeft - 2, bottom - top - 6));
  if (first.data(Qt::CheckStateRole).toInt() == Qt::Checked) {
    const QPoint tick[] = {{left + 4, top + 6}, {left + 6, top + 11}, {left + 11, top + 5}};
    painter->drawPolyline(tick, 3);
  }

  // The texts, each inside its column narrowed by 3 pixels, on one centred line.
  painter->setPen(Qt::black);
  const QFontMetrics metrics(font());
  for (int column = 0; column < model()->columnCount(); ++column) {
    if (header()->isSectionHidden(column))
      continue;
    const QRect area = TextArea(column, top, bounds.height());
    // A column narrower than its margins, and for column 0 the check area, draws nothing.
    if (area.width() <= 0)
      continue;
    const QModelIndex cell = model()->index(row, column);
    const QString text = ShownText(metrics, cell.data().toString(), column, area.width());
    // Each column follows its header's horizontal alignment, left by default; the vertical
    // alignment is always centred.
    const QVariant align = model()->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole);
    const Qt::Alignment horizontal =
        align.isValid() ? Qt::Alignment(align.toInt()) & Qt::AlignHorizontal_Mask : Qt::AlignLeft;
    painter->drawText(area, int(horizontal | Qt::AlignVCenter | Qt::TextSingleLine), text);
  }

  if (selected) {
    painter->setPen(QPen(focused ? FocusedSelectionFrame() : UnfocusedSelectionFrame(), 1));
    // Shrunk by one at the right and bottom because a one-pixel pen outline paints one pixel
    // beyond the rectangle's width and height.
    painter->drawRect(fill.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

QRect TFileListView::TextArea(int column, int top, int height) const {
  // Example: column 0 at position 0 and 140 wide gives 140 - 16 - 3 - 3 = 118 pixels of text
  // starting at x 19.
  QRect area(header()->sectionViewportPosition(column), top, header()->sectionSize(column), height);
  if (column == 0)
    area.setLeft(area.left() + CheckAreaWidth);
  return area.adjusted(TextMargin, 0, -TextMargin, 0);
}

QString TFileListView::ShownText(const QFontMetrics& metrics, const QString& text, int column,
                                 int width) {
  // The source path and the destination name are told apart by their ends (file name and
  // extension); the numbers are cut at the end.
  if (column == 0 || column == 3)
    return TElidedLabel::ElidePath(metrics, text, width);
  return metrics.elidedText(text, Qt::ElideRight, width);
}

QString TFileListView::CellToolTip(int row, int column) const {
  if (model() == nullptr || row < 0 || row >= model()->rowCount() || column < 0 ||
      column >= model()->columnCount() || header()->isSectionHidden(column))
    return {};
  const QString text = model()->index(row, column).data().toString();
  const int width = TextArea(column, 0, RowHeight).width();
  // The top makes no difference here; only the width decides whether the text gets cut.
  return ShownText(QFontMetrics(font()), text, column, width) != text ? text : QString();
}

bool TFileListView::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = index.isValid() ? CellToolTip(index.row(), index.column()) : QString();
    if (tip.isEmpty()) {
      QToolTip::hideText();
      event->ignore();
    } else {
      // The cell's rectangle bounds the tip, so it hides once the pointer leaves that cell.
      QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    }
    // Reported as handled in both cases, so QTreeView never shows a tooltip of its own.
    return true;
  }
  return QTreeView::viewportEvent(event);
}

void TFileListView::ToggleCheck(int row) {
  if (model() == nullptr || row < 0 || row >= model()->rowCount())
    return;
  const QModelIndex index = model()->index(row, 0);
  const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
  // Any state other than Checked, partial included, becomes Checked.
  model()->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
  viewport()->update();
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
      const QRect bounds = RowBounds(index.row());
      // Measured from the row's left edge, the same edge drawRow uses, so x from 2 to 13 hits the
      // box even under horizontal scroll.
      const int x = event->position().toPoint().x() - bounds.left();
      if (x >= CheckBoxLeft && x < CheckBoxRight)
        ToggleCheck(index.row());
    }
  }
  // The base handler still runs, so the same click also selects the row.
  QTreeView::mousePressEvent(event);
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler runs first, so a double click on another row has already selected that row
  // when the signal goes out.
  QTreeView::mouseDoubleClickEvent(event);
  if (event->button() == Qt::LeftButton && SelectedRow() >= 0)
    emit RowDoubleClicked(SelectedRow());
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
  // Space is not passed on, so the base view takes no action of its own on it.
  if (event->key() == Qt::Key_Space && SelectedRow() >= 0) {
    ToggleCheck(SelectedRow());
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls() && !LocalFiles(event->mimeData()->urls()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
  // Only URLs are checked here; dragEnterEvent has already applied the local-file filter, and
  // dropEvent applies it again.
  if (event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFileListView::dropEvent(QDropEvent* event) {
  const QStringList files = LocalFiles(event->mimeData()->urls());
  // A drop with no local files is refused and emits nothing.
  if (files.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  emit FilesDropped(files);
}

// The selection's colours depend on the focus.
void TFileListView::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  viewport()->update();
}

void TFileListView::focusOutEvent(QFocusEvent* event) {
  QTreeView::focusOutEvent(event);
  viewport()->update();
}
