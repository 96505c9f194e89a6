#include "update/AnnouncementList.h"

#include <algorithm>

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

namespace {

// The root's direct children: the first element of each name with its attributes. Only the
// first counts, as the update check's lookups take the first child of a name.
using TChildAttributes = QHash<QString, QXmlStreamAttributes>;

bool ReadChildren(const QString& fileName, TChildAttributes& children) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    return false;
  QXmlStreamReader xml(&file);
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("XMLPackage"))
    return false;
  while (xml.readNextStartElement()) {
    const QString name = xml.name().toString();
    if (!children.contains(name))
      children.insert(name, xml.attributes());
    xml.skipCurrentElement();
  }
  return !xml.hasError();
}

QString Attribute(const TChildAttributes& children, const QString& element, const char* name) {
  const auto found = children.constFind(element);
  return found == children.cend() ? QString()
                                  : found->value(QLatin1String(name)).toString().trimmed();
}

}  // namespace

TAnnouncementList TAnnouncementList::LoadFromFolder(const QString& folder) {
  QString base = folder;
  if (!base.isEmpty() && !base.endsWith(QLatin1Char('/')))
    base += QLatin1Char('/');
  TAnnouncementList list = LoadFromFile(base + QStringLiteral("tavrinnet.xml"));
  if (list.IsEmpty())
    list = LoadFromFile(base + QStringLiteral("tavrin.xml"));
  return list;
}

TAnnouncementList TAnnouncementList::LoadFromFile(const QString& fileName) {
  TAnnouncementList list;
  TChildAttributes children;
  // A file broken half-way gives nothing rather than the entries read before the fault.
  if (!ReadChildren(fileName, children))
    return list;
  list.newestVersion_ = Attribute(children, QStringLiteral("videoversion"), "number");
  bool isNumber = false;
  const int count = Attribute(children, QStringLiteral("count"), "number").toInt(&isNumber);
  if (!isNumber)
    return list;
  // Every entry is a child element, so a count beyond their number names rows that cannot exist.
  const int last = std::min<qsizetype>(count, children.size());
  for (int i = 0; i < last; ++i) {
    const QString row = QStringLiteral("row") + QString::number(i);
    TAdInfo entry{Attribute(children, row, "info"), Attribute(children, row, "url")};
    if (!entry.Text.isEmpty())
      list.entries_.append(entry);
  }
  return list;
}

bool TAnnouncementList::IsWebAddress(const QString& url) {
  return url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
         url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}
