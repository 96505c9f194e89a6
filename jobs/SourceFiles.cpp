/*
 * Lists the source file types for the open dialog, derives the accepted extensions from them, and
 * expands picked paths into files by walking folders recursively. ExpandPaths keeps plain paths as
 * they are and hands each folder to one TWalker, whose visited set spans all picked folders, so a
 * folder reached twice is read once. For each folder the walker collects names, reads the names
 * that are not valid UTF-8 from the raw directory, sorts with a collator and lists files before
 * descending into subfolders. Every path lands in Files, Unreadable or NotUtf8. The report
 * functions turn those lists into messages that show a bounded number of names.
 */
#include "jobs/SourceFiles.h"

#include <memory>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUtf8StringView>

namespace SourceFiles {

const std::vector<TFileType>& OpenDialogTypes() {
  // Each entry pairs a dialog caption with semicolon-separated patterns; the last one, "*.*", adds
  // no extension.
  static const std::vector<TFileType> types = {
      {"All Supported Video Formats",
       "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.3G2;*.M4V;*.MP4;*.MPG;*.MPEG;*.DAT;"
       "*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;*.WEBM;*.M2TS;*.MTS;*.OGV;*.MXF;"},
      {"All Supported Audio Formats",
       "*.MP3;*.AAC;*.WAV;*.WMA;*.OGG;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;"
       "*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;*.OPUS;"},
      {"AVI files (*.avi)", "*.avi"},
      {"MPEG4 files (*.mp4)", "*.mp4"},
      {"MPEG files (*.mpg,*.mpeg)", "*.mpg;*.mpeg"},
      {"3GP files (*.3gp,*.3g2)", "*.3gp;*.3g2"},
      {"Itunes Video files (*.m4v)", "*.m4v"},
      {"Windows Media files (*.wmv,*.asf)", "*.wmv;*.asf"},
      {"Real Media files (*.rm,*.rmvb)", "*.rm;*.rmvb"},
      {"Video CD files (*.dat)", "*.dat"},
      {"Quick Time files (*.mov)", "*.mov"},
      {"Flash Video files (*.flv)", "*.flv"},
      {"Matroska Video files (*.mkv)", "*.mkv"},
      {"MJPEG Video files (*.mjpg,*.mjpeg)", "*.mjpg;*.mjpeg"},
      {"Animated GIF files (*.gif)", "*.gif"},
      {"H.264/MPEG4 AVC Video files (*.mts,*.m2ts)", "*.mts;*.m2ts"},
      {"DVD video object files (*.vob)", "*.vob"},
      {"MPEG-1 Video files (*.mpv)", "*.mpv"},
      {"Video Transport Stream files (*.ts)", "*.ts"},
      {"TP Video files (*.tp)", "*.tp"},
      {"Maceomeida Flash files (*.swf)", "*.swf"},
      {"MP3 Audio files (*.mp3)", "*.mp3"},
      {"Advanced Audio Coding files (*.aac)", "*.aac"},
      {"Monkey's Audio files (*.ape)", "*.ape"},
      {"Ogg Vorbis Audio files (*.ogg)", "*.ogg"},
      {"Windows Media Audio files (*.wma)", "*.wma"},
      {"MusePack Audio files (*.mpc)", "*.mpc"},
      {"MPEG Audio files (*.mpa)", "*.mpa"},
      {"MPEG-4 Audio files (*.m4a)", "*.m4a"},
      {"Matroska Audio files (*.mka)", "*.mka"},
      {"DTS Audio files (*.dts)", "*.dts"},
      {"Audio Codec 3 files (*.ac3)", "*.ac3"},
      {"Speex Audio files (*.spx)", "*.spx"},
      {"Real Audio files (*.ra,*.ram)", "*.ra;*.ram"},
      {"MPEG Layer II Compressed Audio files (*.mp2)", "*.mp2"},
      {"All files (*.*)", "*.*"},
  };
  return types;
}

QStringList AcceptedExtensions() {
  QStringList extensions;
  for (const TFileType& type : OpenDialogTypes()) {
    for (const QString& pattern :
         QString::fromLatin1(type.Patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // Dropping the first two characters removes the "*." prefix, so "*.MP4" becomes "mp4".
      const QString extension = pattern.trimmed().toLower().mid(2);  // after "*."
      // Skips the catch-all "*" and repeats, so an extension listed under several types, such as
      // the general video list and its own entry, appears once.
      if (pattern.trimmed().startsWith(QLatin1String("*.")) && !extension.isEmpty() &&
          extension != QLatin1String("*") && !extensions.contains(extension))
        extensions << extension;
    }
  }
  return extensions;
}

bool IsAccepted(const QString& path) {
  // Built once, on first use. The match is on the lowercase last suffix, so "clip.MKV" and
  // "a.tar.mkv" both pass, and a name without a suffix never does.
  static const QSet<QString> accepted = [] {
    const QStringList list = AcceptedExtensions();
    return QSet<QString>(list.begin(), list.end());
  }();
  const QString extension = QFileInfo(path).suffix().toLower();
  return !extension.isEmpty() && accepted.contains(extension);
}

// True when the name holds U+FFFD and lstat cannot find it under the encoded name, so the decoded
// name no longer leads back to the file. A real name that contains U+FFFD still exists and is not
// counted as lost.
bool NameLost(const QString& path) {
  struct stat info {};
  return path.contains(QChar::ReplacementCharacter) &&
         ::lstat(QFile::encodeName(path).constData(), &info) != 0;
}

namespace {

class TWalker {
 public:
  TWalker(TFolderScan& result, const TScanProgress& progress, const TRawNameAlias& alias)
      : result_(result), progress_(progress), alias_(alias) {}

  // False once the walk is to stop.
  bool Walk(const QString& folder) {
    const QFileInfo info(folder);
    // Links may lead back into a folder already read: each real folder is read once (known by
    // its device and inode, which names that are not valid UTF-8 do not blur).
    struct stat real {};
    // A folder that stat cannot reach is skipped silently, unlike an unreadable one below.
    if (::stat(QFile::encodeName(folder).constData(), &real) != 0 ||
        visited_.contains({real.st_dev, real.st_ino}))
      return true;
    // Marked before the progress check and the read, so a cancelled or unreadable folder is not
    // tried again.
    visited_.insert({real.st_dev, real.st_ino});
    if (!Continue(folder))
      return false;
    QDir dir(folder);
    // Listing a folder needs both read and execute permission.
    if (!info.isReadable() || !info.isExecutable() || !dir.exists()) {
      result_.Unreadable << info.absoluteFilePath();
      return true;
    }
    std::vector<TEntry> files, folders;
    // Entries that are not regular files come in as well; the check below sends those that do not
    // exist or cannot be read to Unreadable.
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::System, QDir::NoSort)) {
      // A lost name is read by its bytes below.
      if (!IsAccepted(file.fileName()) || NameLost(file.absoluteFilePath()))
        continue;
      // A link to nowhere or a file without read permission cannot be converted.
      files.push_back(
          {file.fileName(), file.absoluteFilePath(), file.exists() && file.isReadable(), {}});
    }
    for (const QFileInfo& sub : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
      if (!NameLost(sub.absoluteFilePath()))
        folders.push_back({sub.fileName(), sub.absoluteFilePath(), true, {}});
    // Adds the entries Qt could not name before sorting, so they take their place in name order.
    ReadRawNames(folder, files, folders);
    // A folder's files are listed before any of its subfolders' files. An empty Path marks a raw
    // name that has no alias.
    for (const TEntry& file : Sorted(files)) {
      if (file.Path.isEmpty())
        result_.NotUtf8 << file.Shown;
      else
        (file.Usable ? result_.Files : result_.Unreadable) << file.Path;
    }
    // Depth first: a false from any subfolder ends the whole walk at once.
    for (const TEntry& sub : Sorted(folders)) {
      if (sub.Path.isEmpty())
        result_.NotUtf8 << sub.Shown;
      else if (!Walk(sub.Path))
        return false;
    }
    return true;
  }

 private:
  struct TEntry {
    QString Name;        // for the order
    QString Path;        // '' for a name that is not valid UTF-8 and has no alias
    bool Usable = true;  // readable (a file) or listable (a folder)
    QString Shown;       // the full path as Qt shows it
  };

  // The entries whose names are not valid UTF-8: Qt lists them under names that do not lead
  // back to them.
  void ReadRawNames(const QString& folder, std::vector<TEntry>& files,
                    std::vector<TEntry>& folders) const {
    const QByteArray path = QFile::encodeName(QFileInfo(folder).absoluteFilePath());
    // closedir runs on every return.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.constData()), ::closedir);
    if (!dir)
      return;
    while (const dirent* entry = ::readdir(dir.get())) {
      const QByteArray name(entry->d_name);
      // Names starting with a dot are skipped, which also drops "." and "..", and so are valid
      // UTF-8 names, which Qt has already listed.
      if (name.startsWith('.') || QUtf8StringView(name).isValidUtf8())
        continue;
      const QByteArray full = path + '/' + name;
      struct stat info {};
      // stat follows links, so a link to a folder is walked as a folder, and an entry stat cannot
      // reach counts as a file.
      const bool isFolder = ::stat(full.constData(), &info) == 0 && S_ISDIR(info.st_mode);
      // fromUtf8 turns the invalid bytes into replacement characters, so Shown is for display
      // only, and Path stays empty without an alias.
      TEntry found{QString::fromUtf8(name), QString(), true, QString::fromUtf8(full)};
      if (!isFolder && !IsAccepted(found.Name))
        continue;
      // The alias maps the raw bytes to a usable path; without one, the entry is reported under
      // NotUtf8.
      if (alias_)
        found.Path = alias_(full);
      // A folder is kept usable here; when it has a path, Walk checks its permissions on arrival.
      found.Usable = isFolder || ::access(full.constData(), R_OK) == 0;
      (isFolder ? folders : files).push_back(found);
    }
  }

  // In name order as people read it. The walk's own collator: Qt's shared default one (behind
  // QDir::LocaleAware) is kept per thread and never freed.
  const std::vector<TEntry>& Sorted(std::vector<TEntry>& entries) const {
    // stable_sort keeps the read order of names the collator ranks equal.
    std::stable_sort(entries.begin(), entries.end(), [this](const TEntry& x, const TEntry& y) {
      return collator_.compare(x.Name, y.Name) < 0;
    });
    return entries;
  }

  bool Continue(const QString& folder) {
    // Called once per folder before it is read, with the number of files found so far; false sets
    // Cancelled and ends the walk.
    if (progress_ && !progress_(static_cast<int>(result_.Files.size()), folder)) {
      result_.Cancelled = true;
      return false;
    }
    return true;
  }

  TFolderScan& result_;
  const TScanProgress& progress_;
  const TRawNameAlias& alias_;
  // Shared by every Walk of this walker, so a folder reached from two picked paths is read once.
  QSet<std::pair<dev_t, ino_t>> visited_;
  QCollator collator_;
};

}  // namespace

TFolderScan ExpandPaths(const QStringList& paths, const TScanProgress& progress,
                        const TRawNameAlias& alias) {
  TFolderScan result;
  TWalker walker(result, progress, alias);
  for (const QString& path : paths) {
    // A path that is not a folder, whether or not it exists, is taken as a file without its
    // extension being checked.
    if (!QFileInfo(path).isDir()) {
      (NameLost(path) ? result.NotUtf8 : result.Files) << path;
      continue;
    }
    // A cancel also skips the remaining picked paths.
    if (!walker.Walk(path))
      break;
  }
  return result;
}

namespace {

// `one` or `many` (with the count for %1), then at most `shown` of the names and how many more.
QString NamesReport(const QStringList& names, const QString& one, const QString& many, int shown) {
  if (names.isEmpty())
    return {};
  // The count fills %1 of `many`: 12 names with shown 5 give the header, five names and "... and 7
  // more".
  QString text = names.size() == 1 ? one : many.arg(names.size());
  for (int i = 0; i < names.size() && i < shown; ++i)
    text += QLatin1Char('\n') + names[i];
  if (names.size() > shown)
    text += QStringLiteral("\n... and %1 more").arg(names.size() - shown);
  return text;
}

}  // namespace

QString UnreadableReport(const QStringList& unreadable, int shown) {
  return NamesReport(unreadable, QStringLiteral("This file could not be read and was not added:"),
                     QStringLiteral("These %1 files could not be read and were not added:"), shown);
}

QString NotUtf8Report(const QStringList& names, int shown) {
  return NamesReport(
      names,
      QStringLiteral("This name is not valid UTF-8 and cannot be handled; it was not added:"),
      QStringLiteral(
          "These %1 names are not valid UTF-8 and cannot be handled; they were not added:"),
      shown);
}

}  // namespace SourceFiles
