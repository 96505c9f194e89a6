/*
 * Fills the application-wide state from constants and the executable's location, deciding whether
 * the program runs installed or from its own folder. IsInstalled and FolderIsWritable steer
 * SettingsFolder, and StartupValues combines that folder with the catalogue path and the links.
 * SetStartupValues then passes each value through its guarding setter. WithTrailingSlash makes
 * every folder built here end in a slash.
 */
#include "settings/GlobalObject.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "settings/Version.h"

namespace {

// Empty stays empty, so a missing folder never turns into the root "/".
QString WithTrailingSlash(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(u'/'))
    return folder;
  return folder + u'/';
}

}  // namespace

void TGlobalObject::SetProductTitle(const QString& value) {
  if (!value.isEmpty())
    productTitle_ = value;
}

void TGlobalObject::SetVersionText(const QString& value) {
  if (!value.isEmpty())
    versionText_ = value;
}

void TGlobalObject::SetSettingsFile(const QString& value) {
  if (value.size() > 3)
    settingsFile_ = value;
}

void TGlobalObject::SetCatalogueFile(const QString& value) {
  if (value.size() > 3)
    catalogueFile_ = value;
}

void TGlobalObject::SetHelpLink(const QString& value) {
  if (!value.isEmpty())
    helpLink_ = value;
}

void TGlobalObject::SetProductPageLink(const QString& value) {
  if (!value.isEmpty())
    productPageLink_ = value;
}

void TGlobalObject::SetDownloadLink(const QString& value) {
  if (!value.isEmpty())
    downloadLink_ = value;
}

QString TGlobalObject::ComputeVersionText() {
  return FormatVersionText(tavrin::build::VersionMajor, tavrin::build::VersionMinor,
                           tavrin::build::VersionPatch, tavrin::build::VersionBuild);
}

QString TGlobalObject::FormatVersionText(unsigned major, unsigned minor, unsigned patch,
                                         unsigned build) {
  // Patch and build are appended to minor without separators: 1, 12, 3, 4 gives " 1.1234 ". The
  // blanks around the number are part of the text.
  return QStringLiteral(" %1.%2%3%4 ").arg(major).arg(minor).arg(patch).arg(build);
}

QString TGlobalObject::ExecutableFolder() {
  // Without an application object, the path comes from resolving the Linux /proc link to the
  // running executable.
  if (QCoreApplication::instance() != nullptr) {
    return WithTrailingSlash(QCoreApplication::applicationDirPath());
  }
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  return WithTrailingSlash(QFileInfo(exe).absolutePath());
}

bool TGlobalObject::FolderIsWritable(const QString& folder) {
  if (folder.isEmpty())
    return false;
  // QTemporaryFile replaces XXXXXX with a unique suffix, so probes do not collide. open() fails
  // when the folder is missing or read-only.
  QTemporaryFile probe(WithTrailingSlash(folder) + QStringLiteral(".tavrin-write-test-XXXXXX"));
  return probe.open();  // removed again when `probe` goes out of scope
}

QString TGlobalObject::InstalledDataFolder(const QString& exeFolder) {
  // cleanPath collapses the ".." in the build's data path, so a program in /usr/bin/ gives
  // /usr/share/tavrin-video-converter/.
  return WithTrailingSlash(QDir::cleanPath(WithTrailingSlash(exeFolder) +
                                           QLatin1String(tavrin::build::DataFolderFromBin)));
}

bool TGlobalObject::IsInstalled(const QString& exeFolder) {
  // A catalogue beside the executable wins, so a build folder counts as not installed even when an
  // installed tree also has a catalogue.
  return !QFileInfo::exists(WithTrailingSlash(exeFolder) + QLatin1String(CatalogueFileName)) &&
         QFileInfo::exists(InstalledDataFolder(exeFolder) + QLatin1String(CatalogueFileName));
}

QString TGlobalObject::SettingsFolder(const QString& exeFolder) {
  if (!IsInstalled(exeFolder) && FolderIsWritable(exeFolder))
    return WithTrailingSlash(exeFolder);
  QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
  // XDG base directories: a relative value is to be ignored.
  if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
    configHome = QDir::homePath() + QStringLiteral("/.config");
  }
  const QString folder =
      WithTrailingSlash(configHome) + QLatin1String(ConfigFolderName) + QLatin1Char('/');
  // When this fails the first write of a setting reports "Unable to write to ...".
  QDir().mkpath(folder);
  return folder;
}

TGlobalObject::TStartupValues TGlobalObject::StartupValues(const QString& exeFolder) {
  TStartupValues values;
  values.SettingsFile = SettingsFolder(exeFolder) + QLatin1String(SettingsFileName);
  // The catalogue does not depend on writability. A program that is not installed reads the
  // catalogue beside itself even when its settings go to the configuration folder.
  values.CatalogueFile =
      (IsInstalled(exeFolder) ? InstalledDataFolder(exeFolder) : WithTrailingSlash(exeFolder)) +
      QLatin1String(CatalogueFileName);
  values.ProductTitle = QString::fromUtf8(ProductTitleText);
  values.HelpLink = QString::fromUtf8(HelpLinkText);
  values.ProductPageLink = QString::fromUtf8(ProductPageLinkText);
  values.DownloadLink = QString::fromUtf8(DownloadLinkText);
  return values;
}

void TGlobalObject::SetStartupValues(const QString& exeFolder) {
  const TStartupValues values = StartupValues(exeFolder);
  SetSettingsFile(values.SettingsFile);
  SetCatalogueFile(values.CatalogueFile);
  SetProductTitle(values.ProductTitle);
  SetHelpLink(values.HelpLink);
  SetProductPageLink(values.ProductPageLink);
  SetDownloadLink(values.DownloadLink);
}
