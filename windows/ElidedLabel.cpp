/*
 * Elides the label's text to its current content width and keeps a tooltip with the whole text
 * whenever the shown text differs from it. SetElidedText stores both strings, and every resize or
 * font change recomputes the cut through ElidePath.
 */
#include "windows/ElidedLabel.h"

#include <QEvent>
#include <QFontMetrics>

QString TElidedLabel::ElidePath(const QFontMetrics& metrics, const QString& path, int width) {
  if (metrics.horizontalAdvance(path) <= width)
    return path;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (slash >= 0) {
    const QString name = path.mid(slash + 1);
    const QString folder = path.left(slash + 1);
    // Example: a width of 200 and a name 80 pixels wide leave 120 pixels for the folder, which
    // keeps its trailing slash.
    const int folderWidth = width - metrics.horizontalAdvance(name);
    // Room for at least an ellipsis and the separator before the name.
    if (folderWidth >= metrics.horizontalAdvance(QStringLiteral("\u2026/")))
      return metrics.elidedText(folder, Qt::ElideMiddle, folderWidth) + name;
    // When the name leaves no room for even "…/", the folder is dropped and only the name is cut.
    return metrics.elidedText(name, Qt::ElideMiddle, width);
  }
  return metrics.elidedText(path, Qt::ElideMiddle, width);
}

void TElidedLabel::SetElidedText(const QString& text, const QString& whole) {
  text_ = text;
  whole_ = whole.isEmpty() ? text : whole;
  Refresh();
}

void TElidedLabel::Refresh() {
  const QString shown = ElidePath(fontMetrics(), text_, contentsRect().width());
  QLabel::setText(shown);
  // An empty string clears any earlier tooltip when nothing was cut.
  setToolTip(shown != whole_ ? whole_ : QString());
}

void TElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Refresh();
}

void TElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange)
    Refresh();
}
