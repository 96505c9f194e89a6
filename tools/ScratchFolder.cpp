/*
 * Makes a private temporary folder for each run below the user's cache location, named host,
 * process number and a random suffix, and removes it with its contents when destroyed. Before
 * making its own folder, the constructor removes this host's folders whose process no longer
 * exists. The host prefix ties each process number to the machine it belongs to.
 */
#include "tools/ScratchFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/types.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// "HOST-": one cache folder may be shared by machines (a home folder on a network share), and a
// process number means something only on its own machine.
QString HostPrefix() {
  QString host = QSysInfo::machineHostName();
  // Replacing '-' keeps prefixes apart. Host "a" must not match host "a-1", whose folder
  // "a-1-123-…" would otherwise parse as process 1.
  host.replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
  return (host.isEmpty() ? QStringLiteral("localhost") : host) + QLatin1Char('-');
}

bool ProcessIsGone(pid_t pid) {
  // Only ESRCH counts as gone; a live process of another user gives EPERM and its folder is kept.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void RemoveStale(const QDir& root) {
  const QString prefix = HostPrefix();
  for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
    if (!name.startsWith(prefix))
      continue;
    bool ok = false;
    const pid_t pid =
        static_cast<pid_t>(name.mid(prefix.size()).section(QLatin1Char('-'), 0, 0).toLong(&ok));
    if (ok && pid != ::getpid() && ProcessIsGone(pid))
      QDir(root.filePath(name)).removeRecursively();
  }
}

}  // namespace

QString TScratchFolder::Root() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
         QStringLiteral("/tavrin-video-converter/scratch");
}

TScratchFolder::TScratchFolder() {
  const QString root = Root();
  if (!QDir().mkpath(root))
    return;
  RemoveStale(QDir(root));
  QByteArray pattern = QFile::encodeName(root + QLatin1Char('/') + HostPrefix() +
                                         QString::number(::getpid()) + QStringLiteral("-XXXXXX"));
  if (::mkdtemp(pattern.data()) != nullptr)
    path_ = QFile::decodeName(pattern);
}

TScratchFolder::~TScratchFolder() {
  if (IsValid())
    QDir(path_).removeRecursively();
}
