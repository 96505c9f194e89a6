#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

// A one-line label that cuts a text too wide for it in the middle (a path keeps its file name)
// instead of clipping it mid-letter, and then shows the whole text in its tooltip. Main thread
// only.
class TElidedLabel : public QLabel {
  Q_OBJECT

 public:
  using QLabel::QLabel;

  // Shows `text`, cut where the label is too narrow. The tooltip shows `whole` (default: `text`)
  // whenever what is shown differs from it, so a text shortened before it came here can still
  // be read in full.
  void SetElidedText(const QString& text, const QString& whole = QString());
  // The text given last, uncut.
  const QString& FullText() const { return text_; }

  // `path` cut to `width` pixels: the folder part is cut in the middle while the file name fits,
  // otherwise the file name itself in the middle (its extension stays). A text without "/" is
  // cut in the middle. Unchanged when it fits.
  static QString ElidePath(const QFontMetrics& metrics, const QString& path, int width);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Refresh();

  QString text_;
  QString whole_;
};
