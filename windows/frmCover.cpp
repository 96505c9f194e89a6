/*
 * Builds the start-up splash window. It loads a cover picture from the skin folder, or paints a
 * built-in one, and sizes itself and its single label to that picture. It then centres itself on
 * the primary screen's free area and checks once a second whether the window given to
 * SetMainWindow is visible, closing itself when it is. Until SetMainWindow is called, every check
 * finds no main window and the splash stays up.
 */
#include "windows/frmCover.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "settings/GlobalObject.h"

TfrmCover::TfrmCover(const QString& exeFolder)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmCover"));
  // With delete-on-close off, close() only hides the window and the object itself lives on.
  setAttribute(Qt::WA_DeleteOnClose, false);
  imgCover_ = new QLabel(this);
  imgCover_->setObjectName(QStringLiteral("imgCover"));
  const QPixmap picture = LoadPicture(exeFolder);
  imgCover_->setPixmap(picture);
  imgCover_->setGeometry(0, 0, picture.width(), picture.height());
  setFixedSize(picture.size());
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Subtracting half the window's size from the area's centre point puts the window's middle on
    // the area's middle.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &TfrmCover::CheckMainWindow);
  timer_->start();
}

void TfrmCover::CheckMainWindow() {
  // mainWindow_ is a QPointer, so a main window that was destroyed reads as null here and the
  // splash keeps waiting.
  if (mainWindow_ != nullptr && mainWindow_->isVisible()) {
    timer_->stop();
    close();
  }
}

QPixmap TfrmCover::LoadPicture(const QString& exeFolder) {
  const QString path = exeFolder + QStringLiteral("skin/videocover.jpg");
  QPixmap picture;
  // All three checks must pass: the path is a regular file, it decodes, and the result is not
  // null. Any failure falls back to the painted picture.
  if (QFileInfo(path).isFile() && picture.load(path) && !picture.isNull())
    return picture;
  return BuiltInPicture();
}

QPixmap TfrmCover::BuiltInPicture() {
  QPixmap picture(BuiltInWidth, BuiltInHeight);
  QPainter painter(&picture);
  QLinearGradient sky(0, 0, 0, BuiltInHeight);
  sky.setColorAt(0, QColor(40, 72, 140));
  sky.setColorAt(1, QColor(122, 160, 218));
  painter.fillRect(picture.rect(), sky);
  // A film strip across the lower part.
  painter.fillRect(0, 150, BuiltInWidth, 46, QColor(20, 20, 28));
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(230, 230, 230));
  // The holes start at x 6 and repeat every 18 pixels, so at 399 wide each row gets 22 holes and
  // the last one spans x 384 to 393.
  for (int x = 6; x < BuiltInWidth; x += 18) {
    painter.drawRect(x, 154, 9, 6);
    painter.drawRect(x, 186, 9, 6);
  }
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(26);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(QRect(0, 40, BuiltInWidth, 60), Qt::AlignCenter,
                   QString::fromLatin1(TGlobalObject::ProductTitleText));
  font.setPixelSize(13);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(0, 96, BuiltInWidth, 24), Qt::AlignCenter, QStringLiteral("Loading..."));
  painter.setPen(QColor(122, 160, 218));
  painter.setBrush(Qt::NoBrush);
  // Shrinking the rectangle by one pixel keeps the right and bottom edges of the outline inside
  // the pixmap.
  painter.drawRect(picture.rect().adjusted(0, 0, -1, -1));
  return picture;
}
