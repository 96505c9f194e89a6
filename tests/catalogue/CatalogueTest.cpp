/*
 * Helpers for the catalogue tests: the path of the catalogue beside the executable, a file-list
 * row built from a zoom mode and a top, left, bottom, right crop array, and an INI writer whose
 * sections and keys come out in QMap's sorted order.
 */
#include "tests/catalogue/CatalogueTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include "settings/GlobalObject.h"

QString ShippedCatalogueFile() {
  return TGlobalObject::ExecutableFolder() + QLatin1String(TGlobalObject::CatalogueFileName);
}

TlvFilesRecord ZoomRow(const QString& zoom, const int (&crop)[4]) {
  TlvFilesRecord row;
  row.ZoomMode = zoom;
  row.CropTop = crop[0];
  row.CropLeft = crop[1];
  row.CropBottom = crop[2];
  row.CropRight = crop[3];
  return row;
}

void WriteIni(const QString& path, const QMap<QString, QMap<QString, QString>>& sections) {
  QFile file(path);
  // On failure the assertion returns from this helper only, and the calling test keeps running
  // without the file.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QTextStream out(&file);
  for (auto section = sections.begin(); section != sections.end(); ++section) {
    out << '[' << section.key() << "]\n";
    for (auto key = section->begin(); key != section->end(); ++key)
      out << key.key() << '=' << key.value() << '\n';
  }
}
