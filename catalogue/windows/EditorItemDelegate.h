#pragma once

#include <QStyledItemDelegate>

// The item look of the parameter editors' drop-down lists: the selected item filled and framed,
// the others white, black text 3 pixels in, vertically centred and cut with an ellipsis.
class TEditorItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
};
