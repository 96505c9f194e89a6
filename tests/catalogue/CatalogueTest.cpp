#include "tests/catalogue/CatalogueTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include "app/GlobalObject.h"

QString ShippedCatalogueFile() {
  return TGlobalObject::ExecutableFolder() + QLatin1String(TGlobalObject::CatalogueFileName);
}

void WriteIni(const QString& path, const QMap<QString, QMap<QString, QString>>& sections) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QTextStream out(&file);
  for (auto section = sections.begin(); section != sections.end(); ++section) {
    out << '[' << section.key() << "]\n";
    for (auto key = section->begin(); key != section->end(); ++key)
      out << key.key() << '=' << key.value() << '\n';
  }
}
