/*
 * Draws a row's watermarks and effects on a preview picture, then outlines the kept area when a
 * crop margin is set.
 */
#include "editing/PreviewOverlay.h"

#include <QPainter>

#include "editing/FrameRenderer.h"

void DrawRecordOverlay(QImage& frame, const TlvFilesRecord& record) {
  TFrameRenderer::RenderFrame(frame, record);
  if (!record.HasCrop() || frame.isNull())
    return;
  QPainter painter(&frame);
  painter.setPen(QPen(QColor(0, 128, 0), 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  painter.setBrush(Qt::NoBrush);
  // The corners are inclusive: a width of 640 with CropRight 10 puts the right edge on column 629,
  // the last kept one.
  painter.drawRect(
      QRect(QPoint(record.CropLeft, record.CropTop),
            QPoint(frame.width() - record.CropRight - 1, frame.height() - record.CropBottom - 1)));
}
