/*
 * Checks how TGlobalObject formats its version text, which values its setters refuse, and how it
 * picks the settings and catalogue paths from the executable folder. The path tests build
 * throwaway folders and point XDG_CONFIG_HOME or HOME into them through TScopedEnv. The fallback
 * config folder is then created inside the test's own temporary folder, and each variable is put
 * back when its scope ends. Static helpers such as SettingsFolder, FolderIsWritable and
 * StartupValues are called directly, and SetStartupValues is checked to store the same choices on
 * an instance.
 */
#include "settings/GlobalObject.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "settings/IniFile.h"

namespace {

// Sets an environment variable for the life of the object and restores the previous state.
class TScopedEnv {
 public:
  // Both the flag and the old value are taken before qputenv, because afterwards the previous
  // state is gone. The flag is needed because qgetenv gives an empty array both for an unset
  // variable and for one set to empty.
  TScopedEnv(const char* name, const QByteArray& value)
      : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
    qputenv(name, value);
  }
  // A variable that was absent is unset again rather than set to an empty old value, so any later
  // check of whether it is set sees the state from before.
  ~TScopedEnv() {
    if (had_) {
      qputenv(name_, old_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every use here passes a string
  // literal.
  const char* name_;
  bool had_;
  QByteArray old_;
};

// Hidden names are listed too, so even a leftover file whose name starts with a dot makes the list
// non-empty.
QStringList EntriesOf(const QString& folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// --- Version text --------------------------------------------------------------------------------

TEST(GlobalObjectTest, VersionTextOfTheBuild) {
  // The project version is 3.3.0.0.
  EXPECT_EQ(TGlobalObject::ComputeVersionText(), " 3.300 ");
}

// The layout is a blank, the major number, a dot, then minor, release and build written one after
// another without padding, and a closing blank. For example 10, 0, 12, 7 gives "10", ".", then "0"
// + "12" + "7" = "0127".
TEST(GlobalObjectTest, VersionTextLayout) {
  EXPECT_EQ(TGlobalObject::FormatVersionText(3, 3, 0, 0), " 3.300 ");
  EXPECT_EQ(TGlobalObject::FormatVersionText(1, 2, 3, 4), " 1.234 ");
  EXPECT_EQ(TGlobalObject::FormatVersionText(10, 0, 12, 7), " 10.0127 ");
  EXPECT_EQ(TGlobalObject::FormatVersionText(65535, 65535, 65535, 65535),
            " 65535.655356553565535 ");
}

TEST(GlobalObjectTest, VersionTextIsStoredThroughItsSetter) {
  TGlobalObject global;
  EXPECT_EQ(global.VersionText(), "");
  global.SetVersionText(global.ComputeVersionText());
  EXPECT_EQ(global.VersionText(), " 3.300 ");
}

// --- Setters -------------------------------------------------------------------------------------

TEST(GlobalObjectTest, FileSettersIgnoreThreeCharactersOrFewer) {
  TGlobalObject global;
  global.SetSettingsFile("/opt/tavrin/tavrinvideoconverter.ini");
  // A path of three characters or fewer is ignored and the earlier value stays, so the boundary is
  // at four: "abc" is refused, "abcd" is stored, and for the catalogue "x.i" is refused while
  // "/x.i" is stored.
  for (const char* unsuitable : {"", "a", "ab", "abc"}) {
    global.SetSettingsFile(unsuitable);
    EXPECT_EQ(global.SettingsFile(), "/opt/tavrin/tavrinvideoconverter.ini") << unsuitable;
  }
  global.SetSettingsFile("abcd");
  EXPECT_EQ(global.SettingsFile(), "abcd");

  global.SetCatalogueFile("/opt/tavrin/tavrinvideoformat.ini");
  global.SetCatalogueFile("x.i");
  EXPECT_EQ(global.CatalogueFile(), "/opt/tavrin/tavrinvideoformat.ini");
  global.SetCatalogueFile("/x.i");
  EXPECT_EQ(global.CatalogueFile(), "/x.i");
}

// These setters refuse only the empty string; a single character and a lone blank are both stored,
// unlike with the file setters' four-character minimum.
TEST(GlobalObjectTest, OtherSettersIgnoreOnlyEmptyText) {
  TGlobalObject global;
  global.SetProductTitle("Title");
  global.SetVersionText(" 1.000 ");
  global.SetHelpLink("https://help");
  global.SetProductPageLink("https://home");
  global.SetDownloadLink("https://download");

  global.SetProductTitle("");
  global.SetVersionText("");
  global.SetHelpLink("");
  global.SetProductPageLink("");
  global.SetDownloadLink("");
  EXPECT_EQ(global.ProductTitle(), "Title");
  EXPECT_EQ(global.VersionText(), " 1.000 ");
  EXPECT_EQ(global.HelpLink(), "https://help");
  EXPECT_EQ(global.ProductPageLink(), "https://home");
  EXPECT_EQ(global.DownloadLink(), "https://download");

  global.SetProductTitle("T");
  global.SetVersionText(" ");
  global.SetHelpLink("h");
  global.SetProductPageLink("p");
  global.SetDownloadLink("d");
  EXPECT_EQ(global.ProductTitle(), "T");
  EXPECT_EQ(global.VersionText(), " ");
  EXPECT_EQ(global.HelpLink(), "h");
  EXPECT_EQ(global.ProductPageLink(), "p");
  EXPECT_EQ(global.DownloadLink(), "d");
}

// --- Startup values and the settings folder ------------------------------------------------------

TEST(GlobalObjectTest, StartupValuesForAWritableExecutableFolder) {
  QTemporaryDir exeDir;
  ASSERT_TRUE(exeDir.isValid());
  const QString exeFolder = exeDir.path() + "/";

  TGlobalObject global;
  global.SetStartupValues(exeFolder);
  EXPECT_EQ(global.SettingsFile(), exeFolder + "tavrinvideoconverter.ini");
  EXPECT_EQ(global.CatalogueFile(), exeFolder + "tavrinvideoformat.ini");
  EXPECT_EQ(global.ProductTitle(), "Tavrin Video Converter");
  EXPECT_TRUE(global.HelpLink().startsWith("https://www.tavrin.example/"));
  EXPECT_TRUE(global.ProductPageLink().startsWith("https://www.tavrin.example/"));
  EXPECT_TRUE(global.DownloadLink().startsWith("https://www.tavrin.example/"));
  EXPECT_EQ(global.VersionText(), "") << "set when the main window is shown, not here";
  EXPECT_TRUE(EntriesOf(exeDir.path()).isEmpty()) << "the writability probe must not linger";
}

// SettingsFolder adds the missing slash, and StartupValues builds both file paths on the slashed
// folder, so a folder given without one still yields a well-formed file path.
TEST(GlobalObjectTest, ExecutableFolderWithoutTrailingSlashGetsOne) {
  QTemporaryDir exeDir;
  ASSERT_TRUE(exeDir.isValid());
  EXPECT_EQ(TGlobalObject::SettingsFolder(exeDir.path()), exeDir.path() + "/");
  const auto values = TGlobalObject::StartupValues(exeDir.path());
  EXPECT_EQ(values.SettingsFile, exeDir.path() + "/tavrinvideoconverter.ini");
  EXPECT_EQ(values.CatalogueFile, exeDir.path() + "/tavrinvideoformat.ini");
}

// Root writes through permission bits, so the unwritable executable folders here are ones root
// cannot write either: a folder below a regular file, a folder that does not exist, and /proc.
TEST(GlobalObjectTest, UnwritableExecutableFolderMovesSettingsToXdgConfigHome) {
  // A path below a regular file fails with ENOTDIR whatever the caller's rights, so it is
  // unwritable even when the tests run as root.
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  QFile blocker(scratch.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  const QString exeFolder = scratch.filePath("blocker") + "/bin/";
  const QString configHome = scratch.filePath("config");
  TScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(configHome));

  EXPECT_FALSE(TGlobalObject::FolderIsWritable(exeFolder));
  const QString expected = configHome + "/tavrin-video-converter/";
  EXPECT_EQ(TGlobalObject::SettingsFolder(exeFolder), expected);
  EXPECT_TRUE(QFileInfo(expected).isDir()) << "the folder is created when needed";

  TGlobalObject global;
  global.SetStartupValues(exeFolder);
  EXPECT_EQ(global.SettingsFile(), expected + "tavrinvideoconverter.ini");
  // Only the settings file moves: the catalogue path still points beside the executable, although
  // that folder cannot be written.
  EXPECT_EQ(global.CatalogueFile(), exeFolder + "tavrinvideoformat.ini");

  // The settings file there is usable.
  TIniFile settings(global.SettingsFile());
  settings.WriteInteger("settings", "volume", 64);
  EXPECT_EQ(settings.ReadInteger("settings", "volume", 0), 64);
}

// An installed program (bin/ beside share/tavrin-video-converter/ holding the catalogue) reads
// the installed catalogue and keeps its settings in the user's config folder, even where it
// could write beside itself; a catalogue beside the program makes it a portable one again.
TEST(GlobalObjectTest, InstalledProgramUsesTheDataFolderAndTheUsersConfigFolder) {
  // The prefix gives an installed layout, with bin and a share subfolder side by side, before any
  // catalogue file exists.
  QTemporaryDir prefix;
  ASSERT_TRUE(prefix.isValid());
  ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
  ASSERT_TRUE(QDir(prefix.path()).mkpath("share/tavrin-video-converter"));
  const QString bin = prefix.filePath("bin") + "/";
  const QString data = prefix.filePath("share/tavrin-video-converter") + "/";
  const QString configHome = prefix.filePath("config");
  TScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(configHome));
  // The data folder is the share subfolder beside bin, with a trailing slash, and it is reported
  // even while it holds no catalogue.
  EXPECT_EQ(TGlobalObject::InstalledDataFolder(bin), data);
  EXPECT_FALSE(TGlobalObject::IsInstalled(bin)) << "no catalogue anywhere yet";

  QFile installed(data + "tavrinvideoformat.ini");
  ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
  installed.close();
  EXPECT_TRUE(TGlobalObject::IsInstalled(bin));
  auto values = TGlobalObject::StartupValues(bin);
  EXPECT_EQ(values.CatalogueFile, data + "tavrinvideoformat.ini");
  // The temporary bin folder is writable, yet the settings go under XDG_CONFIG_HOME because the
  // program now counts as installed.
  EXPECT_EQ(values.SettingsFile, configHome + "/tavrin-video-converter/tavrinvideoconverter.ini");

  QFile beside(bin + "tavrinvideoformat.ini");
  ASSERT_TRUE(beside.open(QIODevice::WriteOnly));
  beside.close();
  // With a catalogue both beside bin and in the data folder, the one beside the executable wins,
  // and the settings return beside it as well.
  values = TGlobalObject::StartupValues(bin);
  EXPECT_EQ(values.CatalogueFile, bin + "tavrinvideoformat.ini");
  EXPECT_EQ(values.SettingsFile, bin + "tavrinvideoconverter.ini");
}

TEST(GlobalObjectTest, ProcAndMissingFoldersAreNotWritable) {
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  TScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("cfg")));
  // Each refusal here also holds for root: /proc refuses new files, a missing folder has nowhere
  // to put the probe, and an empty name is reported as unwritable.
  EXPECT_FALSE(TGlobalObject::FolderIsWritable("/proc/"));
  EXPECT_FALSE(TGlobalObject::FolderIsWritable(scratch.filePath("missing") + "/"));
  EXPECT_FALSE(TGlobalObject::FolderIsWritable(""));
  EXPECT_TRUE(TGlobalObject::FolderIsWritable(scratch.path() + "/"));
  EXPECT_EQ(TGlobalObject::SettingsFolder("/proc/"),
            scratch.filePath("cfg") + "/tavrin-video-converter/");
}

TEST(GlobalObjectTest, WithoutXdgConfigHomeTheSettingsGoToDotConfigInHome) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  TScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
  for (const QByteArray& xdgValue : {QByteArray(), QByteArray("relative/config")}) {
    TScopedEnv xdg("XDG_CONFIG_HOME", xdgValue);  // empty or relative: ignored
    // Both values lead to the same folder; the second round finds it already made by the first,
    // and the isDir check still holds.
    const QString expected = home.path() + "/.config/tavrin-video-converter/";
    EXPECT_EQ(TGlobalObject::SettingsFolder("/proc/"), expected) << xdgValue.constData();
    EXPECT_TRUE(QFileInfo(expected).isDir());
  }
}

// Permission bits do stop an ordinary user; root ignores them, so this case only runs for others.
TEST(GlobalObjectTest, ReadOnlyFolderForOrdinaryUsers) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root writes into read-only folders";
  QTemporaryDir scratch;
  ASSERT_TRUE(scratch.isValid());
  const QString exeFolder = scratch.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(exeFolder));
  // With only owner read and execute, the folder can be listed and entered, but no file can be
  // created in it.
  ASSERT_TRUE(QFile::setPermissions(exeFolder, QFile::ReadOwner | QFile::ExeOwner));
  TScopedEnv xdg("XDG_CONFIG_HOME", QFile::encodeName(scratch.filePath("cfg")));
  EXPECT_EQ(TGlobalObject::SettingsFolder(exeFolder + "/"),
            scratch.filePath("cfg") + "/tavrin-video-converter/");
  // Write permission is given back so that QTemporaryDir can delete the folder when the test ends.
  // The EXPECT above does not return early, so this line runs even when that check fails.
  QFile::setPermissions(exeFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(GlobalObjectTest, ExecutableFolderIsTheTestProgramsFolder) {
  const QString folder = TGlobalObject::ExecutableFolder();
  EXPECT_TRUE(folder.endsWith("/"));
  // /proc/self/exe links to the running test binary, so the folder plus the binary's file name
  // must rebuild that exact path.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  EXPECT_EQ(folder + QFileInfo(self).fileName(), self);
}

}  // namespace
