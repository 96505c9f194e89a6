#pragma once

#include <QStyledItemDelegate>

// Draws the format picker's rows: group rows bold with their glyph and icon, format rows in
// navy, the selected row filled and framed like every owner-drawn list of the application.
class TFormatPickerDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  static constexpr int RowHeight = 20;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
