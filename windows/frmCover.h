#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;

// The splash window shown while the application starts: borderless, centred, one picture and
// nothing else, sized to the picture. Its 1-second timer closes it once the main window shows.
class TfrmCover : public QWidget {
 public:
  static constexpr int BuiltInWidth = 399;
  static constexpr int BuiltInHeight = 239;

  // Shows "skin/videocover.jpg" below `exeFolder` when that file loads, else the built-in picture.
  explicit TfrmCover(const QString& exeFolder);

  // The window whose showing ends the splash (not owned).
  void SetMainWindow(QWidget* window) { mainWindow_ = window; }
  // The timer's tick: closes the splash when the main window is showing.
  void CheckMainWindow();

  static QPixmap LoadPicture(const QString& exeFolder);
  static QPixmap BuiltInPicture();

 private:
  QLabel* imgCover_;
  QTimer* timer_;
  QPointer<QWidget> mainWindow_;
};
