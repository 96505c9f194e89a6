/*
 * Value reads the whole file and passes its bytes to ValueIn. ValueIn parses them with
 * QDomDocument and walks the dotted path one name at a time, starting from the root element.
 */
#include "update/XmlLookup.h"

#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QStringList>

QString TXmlLookup::Value(const QString& fileName, const QString& path, const QString& attribute) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return QString::fromLatin1(Error);
  return ValueIn(file.readAll(), path, attribute);
}

QString TXmlLookup::ValueIn(const QByteArray& document, const QString& path,
                            const QString& attribute) {
  QDomDocument dom;
  if (!dom.setContent(document))
    return QString::fromLatin1(Error);
  // For example, "XMLPackage.count" gives ["XMLPackage", "count"].
  const QStringList names = path.split(QLatin1Char('.'));
  QDomElement element = dom.documentElement();
  if (element.isNull() || element.tagName() != names.first())
    return QString();
  for (qsizetype i = 1; i < names.size(); ++i) {
    // An empty name would make Qt take the first child of any name.
    if (names[i].isEmpty())
      return QString();
    element = element.firstChildElement(names[i]);
    if (element.isNull())
      return QString();
  }
  // A blank attribute name, such as "  ", selects the element's text instead.
  return attribute.trimmed().isEmpty() ? element.text() : element.attribute(attribute);
}
