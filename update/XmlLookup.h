#pragma once

#include <QByteArray>
#include <QString>

// Reads one value of an XML file by a dotted path from its root element ("XMLPackage.count"):
// the root must carry the path's first name, and each further name goes to the first child
// element of exactly that name. The value is the named attribute, or the element's text when the
// attribute name is blank. Any thread.
class TXmlLookup {
 public:
  // What a lookup gives when the file cannot be read or is not well-formed XML.
  static constexpr const char* Error = "error";

  // The value; "" when the root's name differs from the path's first name, a named element or
  // the attribute is missing; Error when the file cannot be read or parsed.
  static QString Value(const QString& fileName, const QString& path, const QString& attribute);
  // The same over a document held in memory.
  static QString ValueIn(const QByteArray& document, const QString& path, const QString& attribute);
};
