#pragma once

#include <QList>
#include <QString>

// One promotional entry of the update file: the text shown and the address a click opens.
struct TAdInfo {
  QString Text;
  QString Url;
};

// The promotional entries of the update files that the update check saves in the settings folder
// ("tavrinnet.xml", the latest fetch, and "tavrin.xml", the cache kept for when a fetch fails),
// with the newest version number of the same file. Plain data; any thread.
//
// File layout: root element "XMLPackage"; "XMLPackage.count" attribute "number" gives the number
// of entries; entry i is the element "row" + i (i = 0, 1, ...) with the attributes "info" (text)
// and "url"; "XMLPackage.videoversion" attribute "number" is the newest version.
class TAnnouncementList {
 public:
  // The first of "tavrinnet.xml" and "tavrin.xml" in `folder` that holds entries; an empty list
  // when neither does (missing files, another root element, broken XML).
  static TAnnouncementList LoadFromFolder(const QString& folder);
  // The entries of one update file. Entries without text are left out; a count that is not a
  // number, or is larger than the number of elements the file holds, is cut to what is there.
  static TAnnouncementList LoadFromFile(const QString& fileName);

  // Whether `url` is a web address a click may open (http:// or https://, any letter case).
  static bool IsWebAddress(const QString& url);

  const QList<TAdInfo>& Entries() const { return entries_; }
  bool IsEmpty() const { return entries_.isEmpty(); }
  const QString& NewestVersion() const { return newestVersion_; }

  void Append(const TAdInfo& entry) { entries_.append(entry); }
  void SetNewestVersion(const QString& version) { newestVersion_ = version; }

 private:
  QList<TAdInfo> entries_;
  QString newestVersion_;
};
