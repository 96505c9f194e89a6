#include "jobs/SourceFiles.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace SourceFiles {

const std::vector<TFileType>& OpenDialogTypes() {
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
      const QString extension = pattern.trimmed().toLower().mid(2);  // after "*."
      if (pattern.trimmed().startsWith(QLatin1String("*.")) && !extension.isEmpty() &&
          extension != QLatin1String("*") && !extensions.contains(extension))
        extensions << extension;
    }
  }
  return extensions;
}

bool IsAccepted(const QString& path) {
  static const QSet<QString> accepted = [] {
    const QStringList list = AcceptedExtensions();
    return QSet<QString>(list.begin(), list.end());
  }();
  const QString extension = QFileInfo(path).suffix().toLower();
  return !extension.isEmpty() && accepted.contains(extension);
}

namespace {

class TWalker {
 public:
  TWalker(TFolderScan& result, const TScanProgress& progress)
      : result_(result), progress_(progress) {}

  // False once the walk is to stop.
  bool Walk(const QString& folder) {
    const QFileInfo info(folder);
    // Links may lead back into a folder already read: each real folder is read once.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || visited_.contains(real))
      return true;
    visited_.insert(real);
    if (!Continue(folder))
      return false;
    QDir dir(folder);
    if (!info.isReadable() || !info.isExecutable() || !dir.exists()) {
      result_.Unreadable << info.absoluteFilePath();
      return true;
    }
    const QFileInfoList files = Entries(dir, QDir::Files | QDir::System);
    for (const QFileInfo& file : files) {
      if (!IsAccepted(file.fileName()))
        continue;
      // A link to nowhere or a file without read permission cannot be converted.
      if (!file.exists() || !file.isReadable())
        result_.Unreadable << file.absoluteFilePath();
      else
        result_.Files << file.absoluteFilePath();
    }
    const QFileInfoList folders = Entries(dir, QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QFileInfo& sub : folders)
      if (!Walk(sub.absoluteFilePath()))
        return false;
    return true;
  }

  // In name order as people read it. The walk's own collator: Qt's shared default one (behind
  // QDir::LocaleAware) is kept per thread and never freed.
  QFileInfoList Entries(const QDir& dir, QDir::Filters filters) const {
    QFileInfoList entries = dir.entryInfoList(filters, QDir::NoSort);
    std::stable_sort(entries.begin(), entries.end(), [this](const QFileInfo& x, const QFileInfo& y) {
      return collator_.compare(x.fileName(), y.fileName()) < 0;
    });
    return entries;
  }

  bool Continue(const QString& folder) {
    if (progress_ && !progress_(static_cast<int>(result_.Files.size()), folder)) {
      result_.Cancelled = true;
      return false;
    }
    return true;
  }

 private:
  TFolderScan& result_;
  const TScanProgress& progress_;
  QSet<QString> visited_;
  QCollator collator_;
};

}  // namespace

TFolderScan ExpandPaths(const QStringList& paths, const TScanProgress& progress) {
  TFolderScan result;
  TWalker walker(result, progress);
  for (const QString& path : paths) {
    if (!QFileInfo(path).isDir()) {
      result.Files << path;
      continue;
    }
    if (!walker.Walk(path))
      break;
  }
  return result;
}

QString UnreadableReport(const QStringList& unreadable, int shown) {
  if (unreadable.isEmpty())
    return {};
  QString text = unreadable.size() == 1
                     ? QStringLiteral("This file could not be read and was not added:")
                     : QStringLiteral("These %1 files could not be read and were not added:")
                           .arg(unreadable.size());
  for (int i = 0; i < unreadable.size() && i < shown; ++i)
    text += QLatin1Char('\n') + unreadable[i];
  if (unreadable.size() > shown)
    text += QStringLiteral("\n... and %1 more").arg(unreadable.size() - shown);
  return text;
}

}  // namespace SourceFiles
