/*
 * Paints the picker's rows on a pale background, with the selected row framed over a blue fill,
 * inside a 3-pixel inset. A group row gets its plus or minus glyph, its icon 20 pixels in and bold
 * text 45 pixels in. A format row gets navy text 25 pixels in, black when selected. Each row is
 * RowHeight pixels high, whatever the font.
 */
#include "catalogue/windows/FormatPickerDelegate.h"

#include <QPainter>

#include "catalogue/windows/GroupIcons.h"
#include "catalogue/windows/ItemInfo.h"

void TFormatPickerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  painter->save();
  QRect rect = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  if (selected) {
    painter->fillRect(rect, QColor(246, 247, 248));
    painter->setPen(QColor(122, 160, 218));
    painter->drawRect(rect.adjusted(1, 1, -2, -2));
    painter->fillRect(rect.adjusted(2, 2, -2, -2), QColor(185, 204, 236));
  } else {
    painter->fillRect(rect, QColor(246, 247, 248));
  }
  rect.adjust(3, 0, -3, 0);

  const TItemInfo info = index.data(Qt::UserRole).value<TItemInfo>();
  const QString text = index.data(Qt::DisplayRole).toString();
  QFont font = option.font;
  const int top = rect.top();
  if (info.IsGroup) {
    font.setBold(true);
    painter->drawPixmap(rect.left() + 1, top + 1, GroupIcons::GroupGlyph(!info.Collapsed));
    painter->drawPixmap(rect.left() + 20, top, GroupIcons::GroupIcon(info.Code));
    painter->setFont(font);
    painter->setPen(Qt::black);
    const QRect textRect(rect.left() + 45, top + 2, rect.width() - 45, rect.height() - 2);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
  } else {
    painter->setFont(font);
    painter->setPen(selected ? QColor(Qt::black) : QColor(0, 0, 128));
    const QRect textRect(rect.left() + 25, top + 2, rect.width() - 25, rect.height() - 2);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
  }
  painter->restore();
}

QSize TFormatPickerDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  // Only the height is fixed; the width is whatever the base delegate computes.
  return {QStyledItemDelegate::sizeHint(option, index).width(), RowHeight};
}
