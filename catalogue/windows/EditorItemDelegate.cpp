/*
 * Paints each drop-down row white, and a hovered or selected row with a one-pixel frame over a
 * lighter fill. The display text then goes on top, left-aligned and elided to the row's width less
 * 3 pixels on each side.
 */
#include "catalogue/windows/EditorItemDelegate.h"

#include <QPainter>

void TEditorItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  painter->save();
  const QRect rect = option.rect;
  painter->fillRect(rect, Qt::white);
  // Hover counts like selection, so the highlight follows the pointer before any click.
  if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
    painter->setPen(QColor(122, 160, 218));
    painter->drawRect(rect.adjusted(1, 1, -2, -2));
    painter->fillRect(rect.adjusted(2, 2, -2, -2), QColor(185, 204, 236));
  }
  painter->setPen(Qt::black);
  painter->setFont(option.font);
  const QRect textRect = rect.adjusted(3, 0, -3, 0);
  const QString text = index.data(Qt::DisplayRole).toString();
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                    option.fontMetrics.elidedText(text, Qt::ElideRight, textRect.width()));
  painter->restore();
}
