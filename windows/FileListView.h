#pragma once

#include <QStringList>
#include <QTreeView>

class QFontMetrics;

// The file list (lvFiles): a report view over the job list whose rows it draws itself, in the
// colours of the current colour scheme, with a check box drawn at the start of each row. A click
// on that box toggles the row's check (Qt::CheckStateRole of column 0); files dropped from the
// file manager are offered to the owner. Main thread only.
class TFileListView : public QTreeView {
  Q_OBJECT

 public:
  // Row colours.
  static QColor FocusedSelectionFill() { return QColor(185, 204, 236); }
  static QColor UnfocusedSelectionFill() { return QColor(229, 236, 248); }
  static QColor FocusedSelectionFrame() { return QColor(122, 160, 218); }
  static QColor UnfocusedSelectionFrame() { return QColor(152, 181, 226); }
  static constexpr int RowHeight = 17;
  // Columns of the drawn check box from a row's left edge (the end excluded); the caption starts
  // after CheckAreaWidth.
  static constexpr int CheckBoxLeft = 2;
  static constexpr int CheckBoxRight = 14;
  static constexpr int CheckAreaWidth = 16;
  static constexpr int TextMargin = 3;

  explicit TFileListView(QWidget* parent = nullptr);

  // Headers come from the model; this sets the five column widths (140, 65, 90, 120, 60).
  void SetupColumns();
  // The selected row, or -1.
  int SelectedRow() const;
  // Selects `row`, makes it the current row and repaints (-1 clears the selection).
  void SelectRow(int row);
  // The rectangle of `row` across all columns, in viewport coordinates.
  QRect RowBounds(int row) const;

  // The whole text of a cell when the drawn text is cut (its tooltip), otherwise "".
  QString CellToolTip(int row, int column) const;

  // The local files among `urls` (for drops); other addresses are left out.
  static QStringList LocalFiles(const QList<QUrl>& urls);

 signals:
  // Files dropped on the list, in the order given.
  void FilesDropped(const QStringList& paths);
  // A double-click with a row selected.
  void RowDoubleClicked(int row);

 protected:
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;

 private:
  // Where a column's text is drawn in a row at `top`: the column narrowed by the margins (and by
  // the check box in the first column).
  QRect TextArea(int column, int top, int height) const;
  // The text as drawn in `width` pixels: paths and file names cut in the middle.
  static QString ShownText(const QFontMetrics& metrics, const QString& text, int column, int width);
  void ToggleCheck(int row);
};
