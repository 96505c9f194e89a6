/*
 * Builds the font each new record's watermark text starts with.
 */
#include "editing/LvFilesRecord.h"

QFont TlvFilesRecord::DefaultWatermarkFont() {
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPointSize(8);
  return font;
}
