#pragma once

#include <optional>

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkReply;
class TUpdateHost;

// Where the update check fetches from and where it keeps what it fetched.
struct TUpdateConfig {
  QString Server;             // "http://host[:port]"; empty turns the check off
  QString DownloadLink;       // the newest installer, opened on Yes
  QString SaveFolder;         // the settings folder: "tavrinnet.xml" and "tavrin.xml" go there
  int TimeoutMs = 15000;      // read timeout: the fetch fails when no byte arrives for this long
  qint64 MaxBytes = 1 << 20;  // a larger answer is refused
};

// The check for a newer version when the main window first shows: fetches the update file from
// the server's "/tavrin/tavrinnet.xml" with Qt Network, keeps it in the settings folder as
// "tavrinnet.xml" (written whole or not at all; an answer that is too large or not XML is refused
// and the files kept before stay), compares its "XMLPackage.videoversion" number with the
// program's version text as decimal numbers, and when the file's is greater asks the user through
// the host whether to upgrade; Yes opens DownloadLink and closes the main window. The file is also
// kept as "tavrin.xml", the cache the announcements fall back on.
//
// A failed fetch (no network, a server error, the read timeout) ends the check silently; a version
// that is not a number is shown once through the host and ends it. Main thread only: the fetch runs
// on the thread's event loop, so the window stays responsive while it waits.
class TUpdateCheck : public QObject {
  Q_OBJECT

 public:
  enum TOutcome {
    ocOff,              // no server configured: nothing fetched
    ocFetchFailed,      // no answer, a server error, the timeout, or the file could not be saved
    ocRefused,          // too large or not XML: nothing saved
    ocConversionError,  // a version that is not a number: the error was shown
    ocUpToDate,         // the file's version is not greater
    ocDeclined,         // newer, and the user answered No
    ocAccepted,         // newer, Yes: download opened, main window closed
  };
  Q_ENUM(TOutcome)

  static constexpr const char* BuiltInServer = "http://update.tavrin.example";
  static constexpr const char* UpdatePath = "/tavrin/tavrinnet.xml";
  static constexpr const char* LatestFileName = "tavrinnet.xml";
  static constexpr const char* CacheFileName = "tavrin.xml";
  // Keys of the settings file's "settings" section that override the built-in values.
  static constexpr const char* ServerKey = "UpdateServer";
  static constexpr const char* DownloadLinkKey = "DownloadLink";
  static constexpr const char* QuestionCaption = "Warning - New Version Available for Download.";

  // The configuration of a program whose settings file is `settingsFile`: "UpdateServer" replaces
  // BuiltInServer (present but empty: the check is off), "DownloadLink" replaces `downloadLink`
  // when not empty; the files are kept beside the settings file.
  static TUpdateConfig ConfigFromSettings(const QString& settingsFile, const QString& downloadLink);
  // The GET request for `address`: Accept "text/html, */*", Content-Type "text/html", the read
  // timeout; Qt's default user agent and cookie jar.
  static QNetworkRequest MakeRequest(const QUrl& address, int timeoutMs);
  // `text` as a decimal number (blanks around it allowed); nothing when it is not one.
  static std::optional<double> ToNumber(const QString& text);
  // The error shown for a version text that is not a number.
  static QString ConversionError(const QString& text);
  // Whether a fetched document may be kept: at most `maxBytes` and well-formed XML.
  static bool Acceptable(const QByteArray& document, qint64 maxBytes);

  // `host` must outlive the check.
  TUpdateCheck(TUpdateConfig config, TUpdateHost& host, QObject* parent = nullptr);
  ~TUpdateCheck() override;

  // Starts the check for the program `productTitle` of version `versionText` (" 3.300 ") and
  // returns at once; Finished follows (at once when the check is off).
  void Start(const QString& productTitle, const QString& versionText);
  bool IsRunning() const { return reply_ != nullptr; }
  // The version read from the update file ("" before, or when it had none).
  const QString& LatestVersion() const { return latest_; }
  const TUpdateConfig& Config() const { return config_; }

 signals:
  void Finished(TUpdateCheck::TOutcome outcome);

 private:
  void ReadAvailable();
  void FetchEnded();
  // Compares, asks and acts on the answer; returns the outcome (the object may be gone after an
  // accepted question, which `alive` tells).
  TOutcome Compare(const QPointer<TUpdateCheck>& alive);
  bool Save(const char* fileName) const;
  void Finish(TOutcome outcome);

  TUpdateConfig config_;
  TUpdateHost& host_;
  QString productTitle_;
  QString versionText_;
  QString latest_;
  QNetworkAccessManager network_;
  QNetworkReply* reply_ = nullptr;  // the fetch under way; owned, deleted when it ends
  QByteArray body_;
  bool tooLarge_ = false;
};
