/*
 * Paints group icons and expand glyphs into fresh transparent 20 x 20 pixmaps on each call, with
 * nothing cached. A group number chooses one of eight shapes and a hue. The shape is drawn
 * antialiased in that hue, with a darker outline and white details.
 */
#include "catalogue/windows/GroupIcons.h"

#include <QPainter>
#include <QPainterPath>

namespace GroupIcons {

namespace {

enum TShape { shPlayer, shPhone, shConsole, shDisc, shFilm, shNote, shScreen, shGlobe };

// Which picture stands for each group (devices, phones, consoles, discs, containers, audio, the
// web's formats).
TShape ShapeOf(int group) {
  // Any group not listed, negative numbers included, gets the player shape.
  switch (group) {
    case 1:
    case 3:
    case 14:
    case 15:
    case 16:
    case 17:
      return shPhone;
    case 4:
    case 5:
    case 12:
    case 13:
      return shConsole;
    case 22:
    case 23:
    case 24:
      return shDisc;
    case 18:
    case 19:
    case 21:
    case 25:
    case 26:
      return shFilm;
    case 27:
      return shNote;
    case 2:
      return shScreen;
    case 28:
      return shGlobe;
    default:
      return shPlayer;
  }
}

// The hue steps 47 degrees per group and wraps at 360: group 1 gets 47, group 8 gets 376 % 360 =
// 16. Saturation and value are fixed.
QColor ColourOf(int group) {
  // Spread the hues so neighbouring groups differ.
  return QColor::fromHsv((group * 47) % 360, 150, 200);
}

}  // namespace

QPixmap GroupIcon(int group) {
  QPixmap pixmap(IconSize, IconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = ColourOf(group);
  // The outline is the fill colour darkened. Half-pixel coordinates put the one-pixel lines on
  // pixel centres, so they stay sharp under antialiasing.
  p.setPen(QPen(colour.darker(160), 1));
  p.setBrush(colour);
  switch (ShapeOf(group)) {
    case shPlayer:
      p.drawRoundedRect(QRectF(4.5, 1.5, 11, 17), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(6.5, 3.5, 7, 6));
      p.drawEllipse(QPointF(10, 14), 2.5, 2.5);
      break;
    case shPhone:
      p.drawRoundedRect(QRectF(5.5, 1.5, 9, 17), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7, 3.5, 6, 8));
      break;
    case shConsole:
      p.drawRoundedRect(QRectF(1.5, 6.5, 17, 8), 3, 3);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(5.5, 10.5), 1.5, 1.5);
      p.drawEllipse(QPointF(14.5, 10.5), 1.5, 1.5);
      break;
    case shDisc:
      p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(10, 10), 2.5, 2.5);
      break;
    case shFilm:
      p.drawRect(QRectF(2.5, 3.5, 15, 13));
      p.setBrush(Qt::white);
      for (int i = 0; i < 4; ++i) {
        p.drawRect(QRectF(3.5, 4.5 + i * 3, 1.5, 1.5));
        p.drawRect(QRectF(15, 4.5 + i * 3, 1.5, 1.5));
      }
      break;
    // The note heads are filled first. The open stem-and-beam path is then stroked without a
    // brush, so it is not filled shut.
    case shNote: {
      p.drawEllipse(QPointF(6, 15), 3, 2.5);
      p.drawEllipse(QPointF(14, 13), 3, 2.5);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(colour.darker(160), 1.5));
      QPainterPath beam;
      beam.moveTo(8.5, 15);
      beam.lineTo(8.5, 4);
      beam.lineTo(16.5, 2);
      beam.lineTo(16.5, 13);
      p.drawPath(beam);
      break;
    }
    case shScreen:
      p.drawRect(QRectF(1.5, 3.5, 17, 11));
      p.drawLine(QPointF(7, 17.5), QPointF(13, 17.5));
      break;
    case shGlobe:
      p.drawEllipse(QPointF(10, 10), 8.5, 8.5);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(Qt::white, 1));
      p.drawEllipse(QPointF(10, 10), 3.5, 8.5);  // meridians
      p.drawLine(QPointF(10, 1.5), QPointF(10, 18.5));
      p.drawLine(QPointF(1.5, 10), QPointF(18.5, 10));  // equator and two parallels
      p.drawLine(QPointF(3, 6), QPointF(17, 6));
      p.drawLine(QPointF(3, 14), QPointF(17, 14));
      break;
  }
  return pixmap;
}

// Drawn without antialiasing on integer coordinates: a grey box with a black minus. The vertical
// stroke added when collapsed makes it a plus.
QPixmap GroupGlyph(bool expanded) {
  QPixmap pixmap(IconSize, IconSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(120, 120, 120));
  p.setBrush(Qt::white);
  p.drawRect(5, 5, 9, 9);
  p.setPen(Qt::black);
  p.drawLine(7, 9, 12, 9);
  if (!expanded)
    p.drawLine(9, 7, 9, 12);
  return pixmap;
}

}  // namespace GroupIcons
