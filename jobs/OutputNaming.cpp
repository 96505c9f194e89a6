/*
 * Finds the output folder in the settings file, creates it when missing or falls back to the
 * default folder with a notice, and builds a free output path inside it. OutputName calls
 * PrepareFolder on every call, so the setting is read and the folder checked again each time a
 * name is chosen.
 */
#include "jobs/OutputNaming.h"

#include <QDir>
#include <QFileInfo>

#include "catalogue/UserQuestions.h"
#include "settings/IniFile.h"

namespace {

const QString SettingsSection = QStringLiteral("settings");
const QString OutputDirKey = QStringLiteral("OutPutDir");

// True only when the name is non-empty, mkpath succeeds and the result is a directory, so an empty
// setting counts as a failure and leads to the fallback.
bool MakeFolder(const QString& folder) {
  return !folder.isEmpty() && QDir().mkpath(folder) && QFileInfo(folder).isDir();
}

}  // namespace

QString TOutputNaming::DefaultOutputFolder() {
  return QDir::homePath() + QStringLiteral("/videoconverter");
}

QString TOutputNaming::PrepareFolder(const QString& settingsFile, const QString& key,
                                     TUserQuestions& questions, bool* created) {
  TIniFile settings(settingsFile);
  QString folder = settings.ReadString(SettingsSection, key, DefaultOutputFolder());
  bool exists = QFileInfo(folder).isDir() || MakeFolder(folder);
  if (!exists) {
    questions.Notice(QString::fromLatin1(WarningCaption),
                     QStringLiteral("Cannot create output directory:") + folder +
                         QStringLiteral(".It will create default directory ") +
                         DefaultOutputFolder() + QStringLiteral("!"));
    folder = DefaultOutputFolder();
    exists = MakeFolder(folder);
    // The fallback is stored even when creating it failed, so later calls read the default folder
    // directly.
    settings.WriteString(SettingsSection, key, folder);
  }
  if (created != nullptr)
    *created = exists;
  // Callers append file names directly, so a stored "/data/out" comes back as "/data/out/".
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder;
}

QString TOutputNaming::OutputName(const QString& source, const QString& extension,
                                  const QSet<QString>& taken) {
  const QString folder = PrepareFolder(settingsFile_, OutputDirKey, questions_);

  const QString base = QFileInfo(source).completeBaseName();
  const auto free = [&taken](const QString& path) {
    return !taken.contains(path) && !QFileInfo::exists(path);
  };
  // The loop stops at the first name that is neither in taken nor on disk: with "clip_(new).mp4"
  // present, "clip_(new_1).mp4" is tried next, then "_2", and so on.
  QString candidate = folder + base + QStringLiteral("_(new)") + extension;
  for (int n = 1; !free(candidate); ++n)
    candidate = folder + base + QStringLiteral("_(new_") + QString::number(n) +
                QStringLiteral(")") + extension;
  return candidate;
}
