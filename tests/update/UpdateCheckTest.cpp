// The update check against a small HTTP server run by the test on 127.0.0.1: the value lookup,
// the version comparison, the question, the files kept in the settings folder, and the answers
// that must change nothing (errors, timeouts, oversized or garbage documents, the check off).

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "settings/IniFile.h"
#include "tests/update/LocalHttpServer.h"
#include "update/UpdateCheck.h"
#include "update/UpdateHost.h"
#include "update/XmlLookup.h"

namespace {

// The check needs an event loop, not windows.
class TCoreApplicationEnvironment : public ::testing::Environment {
 public:
  // The application is created before the first test and deleted after the last, so every test
  // shares one event loop for its signal waits, timers and network replies.
  void SetUp() override { app_ = new QCoreApplication(argc_, argv_); }
  void TearDown() override {
    delete app_;
    app_ = nullptr;
  }

 private:
  // These are members, so the argc reference and argv pointers that QCoreApplication keeps stay
  // valid until TearDown deletes it.
  int argc_ = 1;
  char name_[32] = "tavrin_update_tests";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication* app_ = nullptr;
};

// Registering the environment during static initialisation makes gtest run its SetUp before any
// test.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new TCoreApplicationEnvironment);

// Records what the main window would have been asked to do.
class TRecordingHost : public TUpdateHost {
 public:
  bool Answer = false;
  QStringList Questions;  // "caption|text"
  QStringList Opened;
  QStringList Errors;
  // Counts CloseForUpdate calls; an accepted upgrade is expected to make exactly one.
  int Closes = 0;

  bool AskUpgrade(const QString& caption, const QString& text) override {
    Questions << caption + QLatin1Char('|') + text;
    return Answer;
  }
  void OpenDownload(const QString& address) override { Opened << address; }
  void CloseForUpdate() override { ++Closes; }
  void ShowUpdateError(const QString& text) override { Errors << text; }
};

// Builds an update document whose version sits in the number attribute of videoversion under the
// given root; with another root, lookups from XMLPackage miss, which
// AnotherRootShowsTheConversionErrorOnce relies on.
QByteArray UpdateFile(const char* version, const char* root = "XMLPackage") {
  return QByteArray("<?xml version=\"1.0\"?>\n<") + root + "><videoversion number=\"" + version +
         "\"/><count number=\"2\"/><row info=\"unused\"/>"
         "<row0 info=\"Tavrin DVD Ripper\" url=\"http://www.tavrin.example/dvd\"/>"
         "<row1 info=\"Tavrin Audio\" url=\"http://www.tavrin.example/audio\"/></" +
         root + ">";
}

// Returns the file's bytes, or the marker "<missing>" when the file cannot be opened, so a missing
// file fails the comparisons visibly.
QByteArray Contents(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Points the check at the local server and saves into the temporary folder; the timeout keeps
  // its built-in value.
  TUpdateConfig Config() const {
    TUpdateConfig config;
    config.Server = server_.Address();
    config.DownloadLink = QStringLiteral("http://www.tavrin.example/setup.exe");
    config.SaveFolder = dir_.path();
    return config;
  }
  QString Saved(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  // Runs a check to its end and returns its outcome.
  TUpdateCheck::TOutcome Run(const TUpdateConfig& config) {
    // The spy is connected before Start because Finished can be emitted during Start itself.
    TUpdateCheck check(config, host_);
    QSignalSpy finished(&check, &TUpdateCheck::Finished);
    check.Start(QStringLiteral("Tavrin Video Converter"), QStringLiteral(" 3.300 "));
    // A check that ends inside Start has already emitted, and waiting for a second signal would
    // only time out.
    if (finished.isEmpty()) {
      EXPECT_TRUE(finished.wait(10000));
    }
    EXPECT_EQ(finished.size(), 1);
    // Returns ocOff when Finished never came, after the expectations above have already failed.
    return finished.isEmpty() ? TUpdateCheck::ocOff
                              : finished.first().first().value<TUpdateCheck::TOutcome>();
  }

  QTemporaryDir dir_;
  TLocalHttpServer server_;
  TRecordingHost host_;
};

}  // namespace

TEST(XmlLookup, DottedPathsFromTheRoot) {
  const QByteArray document =
      "<XMLPackage><count number=\"3\"/><row info=\"first\"/><row info=\"second\"/>"
      "<videoversion number=\"3.5\">text <b>bold</b></videoversion></XMLPackage>";
  struct TCase {
    const char* Path;
    const char* Attribute;
    const char* Expected;
  };
  // A path is element names joined by dots, starting at the root; the first child with each name
  // is followed; an empty or blank attribute gives the element's text, including its descendants;
  // any miss gives an empty string.
  const TCase cases[] = {
      {"XMLPackage.count", "number", "3"},
      {"XMLPackage.row", "info", "first"},  // the first child of the name
      {"XMLPackage.videoversion", "", "text bold"},
      {"XMLPackage.videoversion", " ", "text bold"},
      {"XMLPackage.count", "missing", ""},
      {"XMLPackage.row0", "info", ""},
      {"XMLPackage..count", "number", ""},
      {"xmlpackage.count", "number", ""},  // names match exactly
      {"Other.count", "number", ""},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TXmlLookup::ValueIn(document, c.Path, c.Attribute), c.Expected) << c.Path;
  // Unparsable XML and an unreadable file both give the text "error", unlike a missing element,
  // which gives an empty string.
  EXPECT_EQ(TXmlLookup::ValueIn("<XMLPackage><count", "XMLPackage.count", "number"), "error");
  EXPECT_EQ(TXmlLookup::Value("/nonexistent/tavrinnet.xml", "XMLPackage.count", "number"), "error");
}

TEST(UpdateVersions, CompareAsDecimalNumbers) {
  struct TCase {
    const char* Text;
    std::optional<double> Number;
  };
  // Leading and trailing blanks are accepted, a decimal comma is not, and nan and inf are
  // rejected.
  const TCase cases[] = {{"3.3", 3.3},          {" 3.300 ", 3.3},      {"3.31", 3.31},
                         {"10.0", 10.0},        {"", std::nullopt},    {"error", std::nullopt},
                         {"3,5", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt}};
  for (const TCase& c : cases)
    EXPECT_EQ(TUpdateCheck::ToNumber(c.Text), c.Number) << c.Text;
  EXPECT_EQ(TUpdateCheck::ConversionError(""), "'' is not a valid floating point value");
}

TEST(UpdateConfig, SettingsKeysOverrideTheBuiltInValues) {
  QTemporaryDir dir;
  const QString settings = dir.filePath("settings.ini");
  // With no settings file, the result uses the built-in server, the given download link, the
  // folder of the settings file and a 15-second timeout.
  TUpdateConfig config = TUpdateCheck::ConfigFromSettings(settings, "http://a.example/get");
  EXPECT_EQ(config.Server, TUpdateCheck::BuiltInServer);
  EXPECT_EQ(config.DownloadLink, "http://a.example/get");
  EXPECT_EQ(config.SaveFolder, dir.path());
  EXPECT_EQ(config.TimeoutMs, 15000);
  // The timeout reaches the request as Qt's transfer timeout.
  EXPECT_EQ(TUpdateCheck::MakeRequest(QUrl("http://x/"), config.TimeoutMs).transferTimeout(),
            15000);

  TIniFile(settings).WriteString("settings", "UpdateServer", "http://127.0.0.1:8080");
  TIniFile(settings).WriteString("settings", "DownloadLink", "http://b.example/setup");
  config = TUpdateCheck::ConfigFromSettings(settings, "http://a.example/get");
  EXPECT_EQ(config.Server, "http://127.0.0.1:8080");
  EXPECT_EQ(config.DownloadLink, "http://b.example/setup");

  // An empty value still overrides the built-in server, which turns the check off, as
  // EmptyServerTurnsTheCheckOff shows.
  TIniFile(settings).WriteString("settings", "UpdateServer", "");
  EXPECT_EQ(TUpdateCheck::ConfigFromSettings(settings, "x").Server, "");
}

// The answers of a working server: the file is kept in the settings folder, the versions are
// compared as numbers, and the question comes only for a greater one.
TEST_F(UpdateCheckTest, VersionsAgainstTheRunningProgram) {
  struct TCase {
    const char* Version;
    bool Answer;
    TUpdateCheck::TOutcome Outcome;
  };
  // 3.3 equals the running " 3.300 " as a number, so no question is asked; 10.0 shows that the
  // comparison is numeric, since as text "10.0" would sort below "3.3".
  const TCase cases[] = {{"3.3", true, TUpdateCheck::ocUpToDate},
                         {"3.31", false, TUpdateCheck::ocDeclined},
                         {"10.0", true, TUpdateCheck::ocAccepted}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Version);
    // Resets the host and the request list so each case starts clean; the server's answer is
    // replaced for each case.
    host_ = TRecordingHost();
    host_.Answer = c.Answer;
    server_.Requests.clear();
    server_.Answer(200, UpdateFile(c.Version));
    EXPECT_EQ(Run(Config()), c.Outcome);
    // The downloaded document is saved under both file names.
    EXPECT_EQ(Contents(Saved("tavrinnet.xml")), UpdateFile(c.Version));
    EXPECT_EQ(Contents(Saved("tavrin.xml")), UpdateFile(c.Version));
    ASSERT_EQ(server_.Requests.size(), 1);
    const QString request = server_.Requests.first();
    // The document is requested at /tavrin/tavrinnet.xml below the server address, with these
    // Accept and Content-Type headers.
    EXPECT_TRUE(request.startsWith("GET /tavrin/tavrinnet.xml HTTP/1.1")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nAccept: text/html, */*")) << request.toStdString();
    EXPECT_TRUE(request.contains("\r\nContent-Type: text/html")) << request.toStdString();
    EXPECT_TRUE(host_.Errors.isEmpty());
    if (c.Outcome == TUpdateCheck::ocUpToDate) {
      EXPECT_TRUE(host_.Questions.isEmpty());
    } else {
      EXPECT_EQ(host_.Questions,
                QStringList("Warning - New Version Available for Download.|Do you want to upgrade "
                            "to Tavrin Video Converter " +
                            QString::fromLatin1(c.Version) + " now?"));
    }
    // Only an accepted upgrade opens the download link and closes the window once.
    const bool accepted = c.Outcome == TUpdateCheck::ocAccepted;
    EXPECT_EQ(host_.Opened,
              accepted ? QStringList("http://www.tavrin.example/setup.exe") : QStringList());
    EXPECT_EQ(host_.Closes, accepted ? 1 : 0);
  }
}

// Another root element: the version reads as "", which is no number; the error is shown once and
// no question is asked.
TEST_F(UpdateCheckTest, AnotherRootShowsTheConversionErrorOnce) {
  server_.Answer(200, UpdateFile("9.9", "Package"));
  EXPECT_EQ(Run(Config()), TUpdateCheck::ocConversionError);
  // The message quotes the empty text read under the wrong root, and it arrives as an error, not
  // as a question.
  EXPECT_EQ(host_.Errors, QStringList("'' is not a valid floating point value"));
  EXPECT_TRUE(host_.Questions.isEmpty());
}

// Answers that must leave everything as it was: no question, no error, the files kept before
// unchanged.
TEST_F(UpdateCheckTest, FailedAndRefusedAnswersChangeNothing) {
  struct TCase {
    const char* Name;
    int Status;
    QByteArray Body;
    bool DeclareLength;
    TUpdateCheck::TOutcome Outcome;
  };
  // About 1.1 MB of blanks make the document too large; it must be refused whether the size is
  // declared in a header or only known as the body streams in.
  const QByteArray oversized =
      UpdateFile("9.9").replace("</XMLPackage>", QByteArray(1100000, ' ') + "</XMLPackage>");
  const TCase cases[] = {
      {"server error", 500, UpdateFile("9.9"), true, TUpdateCheck::ocFetchFailed},
      {"not found", 404, "", true, TUpdateCheck::ocFetchFailed},
      {"oversized, declared", 200, oversized, true, TUpdateCheck::ocRefused},
      {"oversized, streamed", 200, oversized, false, TUpdateCheck::ocRefused},
      {"garbage", 200, "HTTP garbage, <no xml", true, TUpdateCheck::ocRefused},
      {"html page", 200, "<html><body><p>Moved</body></html>", true, TUpdateCheck::ocRefused},
      {"empty", 200, "", true, TUpdateCheck::ocRefused},
  };
  // Both saved files are rewritten before each case, so any change made by a refused answer would
  // show.
  const QByteArray before = UpdateFile("3.0");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* name : {"tavrinnet.xml", "tavrin.xml"}) {
      QFile file(Saved(name));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(before);
    }
    server_.Answer(c.Status, c.Body, c.DeclareLength);
    EXPECT_EQ(Run(Config()), c.Outcome);
    EXPECT_EQ(Contents(Saved("tavrinnet.xml")), before);
    EXPECT_EQ(Contents(Saved("tavrin.xml")), before);
    EXPECT_TRUE(host_.Questions.isEmpty());
    EXPECT_TRUE(host_.Errors.isEmpty());
  }
}

// A server that never answers: Start returns at once, the event loop keeps running while the
// check waits, and after the read timeout the check ends without a word, once.
TEST_F(UpdateCheckTest, SilentServerTimesOutQuietly) {
  server_.Silent();
  TUpdateConfig config = Config();
  // A short timeout keeps the test quick; the timer ticking every 20 ms counts how often the event
  // loop ran during the wait.
  config.TimeoutMs = 300;
  TUpdateCheck check(config, host_);
  QSignalSpy finished(&check, &TUpdateCheck::Finished);
  int ticks = 0;
  QTimer responsive;
  QObject::connect(&responsive, &QTimer::timeout, [&ticks] { ++ticks; });
  responsive.start(20);
  check.Start("Tavrin Video Converter", " 3.300 ");
  EXPECT_TRUE(check.IsRunning());
  ASSERT_TRUE(finished.wait(10000));
  // More than 5 ticks means the loop kept running for over 100 ms while the check waited, so Start
  // did not block.
  EXPECT_GT(ticks, 5);
  EXPECT_EQ(finished.first().first().value<TUpdateCheck::TOutcome>(), TUpdateCheck::ocFetchFailed);
  // A further 500 ms shows that no second Finished and no retry request come.
  QTest::qWait(500);
  EXPECT_EQ(finished.size(), 1);
  EXPECT_EQ(server_.Requests.size(), 1);
  EXPECT_TRUE(host_.Questions.isEmpty());
  EXPECT_TRUE(host_.Errors.isEmpty());
  // A fetch that timed out writes no file.
  EXPECT_FALSE(QFile::exists(Saved("tavrinnet.xml")));
}

TEST_F(UpdateCheckTest, EmptyServerTurnsTheCheckOff) {
  server_.Answer(200, UpdateFile("9.9"));
  TUpdateConfig config = Config();
  config.Server.clear();
  EXPECT_EQ(Run(config), TUpdateCheck::ocOff);
  // Gives any stray request time to reach the server before checking that none came.
  QTest::qWait(100);
  EXPECT_TRUE(server_.Requests.isEmpty());
  EXPECT_FALSE(QFile::exists(Saved("tavrinnet.xml")));
}

// A host that destroys the check when it closes the window (the window owns the check).
TEST_F(UpdateCheckTest, CheckDestroyedByTheCloseIsNotTouchedAgain) {
  // Owns the check, as the window would, and destroys it from inside CloseForUpdate, while the
  // check is still making that call.
  class TClosingHost : public TRecordingHost {
   public:
    std::unique_ptr<TUpdateCheck> Check;
    void CloseForUpdate() override {
      TRecordingHost::CloseForUpdate();
      Check.reset();
    }
  } host;
  host.Answer = true;
  server_.Answer(200, UpdateFile("4.0"));
  host.Check = std::make_unique<TUpdateCheck>(Config(), host);
  QSignalSpy finished(host.Check.get(), &TUpdateCheck::Finished);
  host.Check->Start("Tavrin Video Converter", " 3.300 ");
  // Runs the event loop in 10 ms steps, for up to 10 seconds, until the close arrives.
  for (int waited = 0; host.Closes == 0 && waited < 10000; waited += 10)
    QTest::qWait(10);
  EXPECT_EQ(host.Closes, 1);
  EXPECT_EQ(host.Check, nullptr);
  // Exactly one Finished was recorded, even though the check was destroyed during its own close
  // call.
  EXPECT_EQ(finished.size(), 1);
}
