#pragma once

#include <QString>

// The application-wide state: the product's constants, its version text, the paths of
// its two INI files and its web links. One instance for the run, created and written by the main
// window, read everywhere else; main thread only.
//
// Each field has its own setter that keeps the previous value when given an unsuitable one:
// SetSettingsFile and SetCatalogueFile ignore a text of 3 characters or fewer, the other setters
// ignore an empty text.
class TGlobalObject {
 public:
  static constexpr const char* ProductTitleText = "Tavrin Video Converter";
  static constexpr const char* SettingsFileName = "tavrinvideoconverter.ini";
  static constexpr const char* CatalogueFileName = "tavrinvideoformat.ini";
  static constexpr const char* HelpLinkText = "https://www.tavrin.example/video-converter/help/";
  static constexpr const char* ProductPageLinkText = "https://www.tavrin.example/video-converter/";
  static constexpr const char* DownloadLinkText =
      "https://www.tavrin.example/video-converter/download/";
  // The settings folder's name below $XDG_CONFIG_HOME (or ~/.config).
  static constexpr const char* ConfigFolderName = "tavrin-video-converter";

  // The values SetStartupValues gives the fields.
  struct TStartupValues {
    QString SettingsFile;
    QString CatalogueFile;
    QString ProductTitle;
    QString HelpLink;
    QString ProductPageLink;
    QString DownloadLink;
  };

  const QString& ProductTitle() const { return productTitle_; }
  const QString& VersionText() const { return versionText_; }
  const QString& SettingsFile() const { return settingsFile_; }
  const QString& CatalogueFile() const { return catalogueFile_; }
  const QString& HelpLink() const { return helpLink_; }
  const QString& ProductPageLink() const { return productPageLink_; }
  const QString& DownloadLink() const { return downloadLink_; }

  void SetProductTitle(const QString& value);
  void SetVersionText(const QString& value);
  void SetSettingsFile(const QString& value);
  void SetCatalogueFile(const QString& value);
  void SetHelpLink(const QString& value);
  void SetProductPageLink(const QString& value);
  void SetDownloadLink(const QString& value);

  // " major.minorpatchbuild " from the version compiled into the program (settings/Version.h, the
  // build's project version): 3.3.0.0 gives " 3.300 ".
  static QString ComputeVersionText();
  static QString FormatVersionText(unsigned major, unsigned minor, unsigned patch, unsigned build);

  // The folder of the running program, ending in "/".
  static QString ExecutableFolder();
  // Whether a file can be created in `folder`: a real trial (a temporary file created and removed
  // at once), not the permission bits, so that it also holds for root, read-only mounts, /proc
  // and a path below a regular file.
  static bool FolderIsWritable(const QString& folder);
  // The data folder of an installation whose programs are in `exeFolder`
  // (bin/../share/tavrin-video-converter/), ending in "/".
  static QString InstalledDataFolder(const QString& exeFolder);
  // An installed program: no catalogue beside it, one in InstalledDataFolder. A program run from
  // its build or unpacked folder keeps everything beside it.
  static bool IsInstalled(const QString& exeFolder);
  // The folder of the settings file, ending in "/": `exeFolder` when a file can be created there
  // and the program is not installed, otherwise $XDG_CONFIG_HOME/tavrin-video-converter/
  // ($XDG_CONFIG_HOME unset, empty or relative: ~/.config), created when missing. (An installed
  // program run by root could write beside itself, but its settings belong to the user.)
  static QString SettingsFolder(const QString& exeFolder);
  // The product's constants for an executable in `exeFolder`; the catalogue is the one beside
  // the executable, or else an installation's.
  static TStartupValues StartupValues(const QString& exeFolder);

  // Sets, in this order, SettingsFile, CatalogueFile, ProductTitle, HelpLink, ProductPageLink and
  // DownloadLink to StartupValues(exeFolder). VersionText is set separately, when the main window
  // shows.
  void SetStartupValues(const QString& exeFolder);

 private:
  QString productTitle_;
  QString versionText_;
  QString settingsFile_;
  QString catalogueFile_;
  QString helpLink_;
  QString productPageLink_;
  QString downloadLink_;
};
