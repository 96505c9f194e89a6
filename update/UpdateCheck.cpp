/*
 * Runs one update check on the main thread's event loop. Start resolves UpdatePath against the
 * configured server and issues one GET; metaDataChanged, readyRead and finished then drive the
 * rest. ReadAvailable collects the body and aborts past MaxBytes. FetchEnded sorts the result into
 * refused or failed, or saves the latest file and passes on to Compare, which reads the version
 * back from that file, saves the cache, asks the host and acts on the answer. reply_, body_ and
 * tooLarge_ are the state these steps share, and a non-null reply_ is what IsRunning reports.
 */
#include "update/UpdateCheck.h"

#include <cmath>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkReply>
#include <QSaveFile>
#include <QXmlStreamReader>

#include "settings/IniFile.h"
#include "update/UpdateHost.h"
#include "update/XmlLookup.h"

namespace {

// The section of the settings file that ConfigFromSettings reads.
const QString kSettings = QStringLiteral("settings");

}  // namespace

TUpdateConfig TUpdateCheck::ConfigFromSettings(const QString& settingsFile,
                                               const QString& downloadLink) {
  const TIniFile settings(settingsFile);
  TUpdateConfig config;
  config.Server = settings.ReadString(kSettings, QString::fromLatin1(ServerKey),
                                      QString::fromLatin1(BuiltInServer));
  config.DownloadLink =
      settings.ReadString(kSettings, QString::fromLatin1(DownloadLinkKey), QString());
  // An empty DownloadLink setting counts as absent, so the caller's link is kept.
  if (config.DownloadLink.isEmpty())
    config.DownloadLink = downloadLink;
  // For "dir/app.ini" the files go to the absolute path of "dir".
  config.SaveFolder = QFileInfo(settingsFile).absolutePath();
  return config;
}

QNetworkRequest TUpdateCheck::MakeRequest(const QUrl& address, int timeoutMs) {
  QNetworkRequest request(address);
  request.setRawHeader("Accept", "text/html, */*");
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/html"));
  // Once no data moves for this long, Qt aborts the reply with an error, which FetchEnded reports
  // as ocFetchFailed.
  request.setTransferTimeout(timeoutMs);
  return request;
}

std::optional<double> TUpdateCheck::ToNumber(const QString& text) {
  bool ok = false;
  // The C locale reads '.' as the decimal point whatever the user's locale: " 3.300 " gives 3.3.
  // As decimals, "3.10" (3.1) is lower than "3.9".
  const double value = QLocale::c().toDouble(text.trimmed(), &ok);
  // The C locale also reads "nan" and "inf", which are no version numbers.
  if (!ok || !std::isfinite(value))
    return std::nullopt;
  return value;
}

QString TUpdateCheck::ConversionError(const QString& text) {
  return QStringLiteral("'%1' is not a valid floating point value").arg(text);
}

bool TUpdateCheck::Acceptable(const QByteArray& document, qint64 maxBytes) {
  // The size is tested first, so an oversized document is never parsed.
  if (document.size() > maxBytes)
    return false;
  QXmlStreamReader xml(document);
  bool rootSeen = false;
  // Reading to the end lets hasError catch faults after the root element as well.
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement)
      rootSeen = true;
  }
  return rootSeen && !xml.hasError();
}

TUpdateCheck::TUpdateCheck(TUpdateConfig config, TUpdateHost& host, QObject* parent)
    : QObject(parent), config_(std::move(config)), host_(host) {}

TUpdateCheck::~TUpdateCheck() {
  // Disconnecting first keeps the abort's finished signal from reaching FetchEnded on an object
  // being destroyed.
  if (reply_ != nullptr) {
    reply_->disconnect(this);
    reply_->abort();
    delete reply_;
  }
}

void TUpdateCheck::Start(const QString& productTitle, const QString& versionText) {
  if (IsRunning())
    return;
  productTitle_ = productTitle;
  versionText_ = versionText;
  // Clears what an earlier run left behind.
  latest_.clear();
  body_.clear();
  tooLarge_ = false;
  const QUrl server(config_.Server.trimmed());
  // This Finished is emitted before Start returns.
  if (config_.Server.trimmed().isEmpty() || !server.isValid()) {
    Finish(ocOff);
    return;
  }
  const QUrl address = server.resolved(QUrl(QString::fromLatin1(UpdatePath)));
  reply_ = network_.get(MakeRequest(address, config_.TimeoutMs));
  connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
    // A declared length over the limit ends the fetch before the body comes.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Without a declared length, only the running total in ReadAvailable enforces the limit.
    if (length.isValid() && length.toLongLong() > config_.MaxBytes) {
      tooLarge_ = true;
      // The abort makes finished follow, and FetchEnded turns tooLarge_ into ocRefused.
      reply_->abort();
    }
  });
  connect(reply_, &QNetworkReply::readyRead, this, &TUpdateCheck::ReadAvailable);
  connect(reply_, &QNetworkReply::finished, this, &TUpdateCheck::FetchEnded);
}

void TUpdateCheck::ReadAvailable() {
  if (tooLarge_)
    return;
  body_ += reply_->readAll();
  if (body_.size() > config_.MaxBytes) {
    tooLarge_ = true;
    body_.clear();
    reply_->abort();
  }
}

void TUpdateCheck::FetchEnded() {
  // reply_ is cleared first, so IsRunning is false and the destructor leaves the reply alone.
  // deleteLater is used because this runs inside the reply's own signal.
  QNetworkReply* reply = reply_;
  reply_ = nullptr;
  reply->deleteLater();
  // This is tested before the error, because the size abort also leaves an error on the reply.
  if (tooLarge_) {
    Finish(ocRefused);
    return;
  }
  if (reply->error() != QNetworkReply::NoError) {
    Finish(ocFetchFailed);
    return;
  }
  // These are the bytes ReadAvailable had not yet taken. Acceptable checks the grown total against
  // MaxBytes again.
  body_ += reply->readAll();
  if (!Acceptable(body_, config_.MaxBytes)) {
    Finish(ocRefused);
    return;
  }
  // Compare reads the version from the saved file, so the save must come first.
  if (!Save(LatestFileName)) {
    Finish(ocFetchFailed);
    return;
  }
  // The QPointer becomes null if the host destroys this object during the question or the
  // download.
  const QPointer<TUpdateCheck> alive(this);
  const TOutcome outcome = Compare(alive);
  // An accepted upgrade has announced itself before the window closed.
  if (alive && outcome != ocAccepted)
    Finish(outcome);
}

TUpdateCheck::TOutcome TUpdateCheck::Compare(const QPointer<TUpdateCheck>& alive) {
  // A lookup failure gives "error" or "". Neither reads as a number, so both end as
  // ocConversionError.
  latest_ =
      TXmlLookup::Value(QDir(config_.SaveFolder).filePath(QString::fromLatin1(LatestFileName)),
                        QStringLiteral("XMLPackage.videoversion"), QStringLiteral("number"));
  const std::optional<double> latest = ToNumber(latest_);
  const std::optional<double> current = ToNumber(versionText_);
  if (!latest || !current) {
    // The file's version is checked first, so when both texts fail, it is the one quoted.
    host_.ShowUpdateError(ConversionError(!latest ? latest_ : versionText_));
    return ocConversionError;
  }
  // The cache of the announcements. Kept before the question: after a Yes the window closes.
  Save(CacheFileName);
  // Equal versions count as up to date.
  if (*latest <= *current)
    return ocUpToDate;
  const QString text = QStringLiteral("Do you want to upgrade to ") + productTitle_ +
                       QLatin1Char(' ') + latest_ + QStringLiteral(" now?");
  if (!host_.AskUpgrade(QString::fromLatin1(QuestionCaption), text) || !alive)
    return ocDeclined;
  // The link is read from a local copy, which stays valid even if this object is destroyed during
  // the call.
  const TUpdateConfig config = config_;
  host_.OpenDownload(config.DownloadLink);
  // If the object is gone, no Finished is emitted.
  if (!alive)
    return ocAccepted;
  // Announce before the close, which may destroy this object.
  emit Finished(ocAccepted);
  host_.CloseForUpdate();
  return ocAccepted;
}

bool TUpdateCheck::Save(const char* fileName) const {
  // Whole or not at all: the old file stays until the new one is complete.
  QSaveFile file(QDir(config_.SaveFolder).filePath(QString::fromLatin1(fileName)));
  // A QSaveFile that is not committed is discarded, so a short write leaves the old file in place.
  return file.open(QIODevice::WriteOnly) && file.write(body_) == body_.size() && file.commit();
}

void TUpdateCheck::Finish(TOutcome outcome) {
  emit Finished(outcome);
}
