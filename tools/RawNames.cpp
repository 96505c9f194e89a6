#include "tools/RawNames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

namespace {

// The length of the valid UTF-8 sequence at `i`, 0 when its bytes are not one.
int SequenceLength(const QByteArray& bytes, qsizetype i) {
  const auto byte = [&bytes](qsizetype at) { return static_cast<unsigned char>(bytes[at]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80)
    return 1;
  int length = 0;
  unsigned min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, min = 0x10000;
  } else {
    return 0;
  }
  if (i + length > bytes.size())
    return 0;
  unsigned code = lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

// A valid name showing the bad bytes as %XX ("caf%E9.mp4"): the alias looks like the file.
QString Escaped(const QByteArray& name) {
  QByteArray text;
  for (qsizetype i = 0; i < name.size();) {
    const int length = SequenceLength(name, i);
    if (length > 0) {
      text += name.mid(i, length);
      i += length;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(name[i]));
      text += hex;
      ++i;
    }
  }
  // Room for the output's suffix within the usual 255-byte limit of a name.
  if (text.size() > 200)
    text = text.left(100) + "~" + text.right(40);
  return QString::fromUtf8(text);
}

QByteArray Absolute(const QByteArray& path) {
  if (path.startsWith('/'))
    return path;
  char* cwd = ::getcwd(nullptr, 0);
  QByteArray result = cwd ? QByteArray(cwd) + '/' + path : path;
  std::free(cwd);
  return result;
}

bool Exists(const QByteArray& path) {
  struct stat info {};
  return ::lstat(path.constData(), &info) == 0;
}

// Renames without replacing a file: errno EEXIST when `to` exists.
bool MoveNoReplace(const QByteArray& from, const QByteArray& to) {
  if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
    return true;
  if (errno != EINVAL && errno != ENOSYS)
    return false;
  // A file system without RENAME_NOREPLACE: a new hard link cannot replace a file either.
  if (::link(from.constData(), to.constData()) != 0)
    return false;
  ::unlink(from.constData());
  return true;
}

// The file name part and the folder part (with its trailing '/') of a path.
QByteArray NamePart(const QByteArray& path) {
  return path.mid(path.lastIndexOf('/') + 1);
}
QByteArray FolderPart(const QByteArray& path) {
  return path.left(path.lastIndexOf('/') + 1);
}

// The name without its last extension, as QFileInfo::completeBaseName.
QByteArray BaseName(const QByteArray& name) {
  const qsizetype dot = name.lastIndexOf('.');
  return dot < 0 ? name : name.left(dot);
}

}  // namespace

// The links go with the scratch folder, which removes links and never what they point to.
TRawNames::~TRawNames() = default;

bool TRawNames::IsUtf8(const QByteArray& bytes) {
  for (qsizetype i = 0; i < bytes.size();) {
    const int length = SequenceLength(bytes, i);
    if (length == 0)
      return false;
    i += length;
  }
  return true;
}

QString TRawNames::MakeAlias(const QByteArray& target, const QString& name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (scratch_.isEmpty()) {
    auto folder = std::make_unique<TScratchFolder>();
    if (!folder->IsValid())
      return {};
    scratch_ = QFile::encodeName(folder->Path());
    scratchFolder_ = std::move(folder);
  }
  const QByteArray folder = scratch_ + '/' + QByteArray::number(aliases_.size());
  const QByteArray link = folder + '/' + QFile::encodeName(name);
  if (::mkdir(folder.constData(), 0700) != 0)
    return {};
  if (::symlink(target.constData(), link.constData()) != 0) {
    ::rmdir(folder.constData());
    return {};
  }
  const QString alias = QFile::decodeName(link);
  aliases_.push_back({alias.toStdString(), target});
  // Longer aliases first: a folder's alias is the start of the aliases found inside it.
  std::stable_sort(aliases_.begin(), aliases_.end(),
                   [](const TAlias& a, const TAlias& b) { return a.Path.size() > b.Path.size(); });
  return alias;
}

QByteArray TRawNames::Target(const QString& alias) const {
  std::lock_guard<std::mutex> guard(lock_);
  const std::string path = alias.toStdString();
  for (const TAlias& entry : aliases_)
    if (entry.Path == path)
      return entry.Target;
  return {};
}

QString TRawNames::Name(const QByteArray& path) {
  if (IsUtf8(path))
    return QString::fromUtf8(path);
  // The target as the user's bytes, also when the path was found through another alias.
  const QByteArray target = QByteArray::fromStdString(Restore(Absolute(path).toStdString()));
  const QString alias = MakeAlias(target, Escaped(NamePart(target)));
  return alias.isEmpty() ? QString::fromUtf8(path) : alias;
}

QString TRawNames::OutputName(const QByteArray& path) {
  if (IsUtf8(path))
    return QString::fromUtf8(path);
  const QByteArray target = Absolute(path);
  const QByteArray folder = FolderPart(target);
  const QString reachable = Name(folder.left(folder.size() - 1)) + QLatin1Char('/');
  // The extension stays last: the engine picks the output format by it.
  const QByteArray name = NamePart(target);
  const qsizetype dot = name.lastIndexOf('.');
  const QString base = Escaped(dot < 0 ? name : name.left(dot));
  const QString extension = dot < 0 ? QString() : Escaped(name.mid(dot));
  QString written = reachable + base + extension;
  for (int n = 1; Exists(QFile::encodeName(written)); ++n)
    written = reachable + base + QStringLiteral("~%1").arg(n) + extension;
  outputs_.emplace_back(QFile::encodeName(written), target);
  return written;
}

bool TRawNames::PlaceOutputs(std::ostream& err) {
  bool placed = true;
  for (const auto& [written, given] : outputs_) {
    if (!Exists(written))
      continue;
    if (::rename(written.constData(), given.constData()) != 0) {
      placed = false;
      err << Restore(written.toStdString()) << ": cannot be renamed to " << given.toStdString()
          << ": " << std::strerror(errno) << '\n';
    }
  }
  err.flush();
  return placed;
}

QByteArray TRawNames::PlaceOutput(const QString& source, const QString& written,
                                  std::string& error) {
  const QByteArray from = QFile::encodeName(written);
  const QByteArray rawName = NamePart(Target(source));
  if (IsUtf8(rawName))
    return from;
  // What OutputNaming put after the alias's base name: "_(new)" or "_(new_N)", and the extension.
  const QByteArray writtenName = NamePart(from);
  const QByteArray aliasBase = BaseName(NamePart(QFile::encodeName(source)));
  if (!writtenName.startsWith(aliasBase + "_(new"))
    return from;
  const QByteArray extension = writtenName.mid(writtenName.lastIndexOf(')') + 1);
  const QByteArray stem = FolderPart(from) + BaseName(rawName);
  QByteArray to = stem + "_(new)" + extension;
  for (int n = 1;; ++n) {
    if (MoveNoReplace(from, to))
      return to;
    if (errno != EEXIST) {
      error = std::strerror(errno);
      return from;
    }
    to = stem + "_(new_" + QByteArray::number(n) + ")" + extension;
  }
}

std::string TRawNames::Restore(const std::string& text) const {
  std::lock_guard<std::mutex> guard(lock_);
  std::string result = text;
  for (const TAlias& alias : aliases_) {
    for (size_t at = result.find(alias.Path); at != std::string::npos;
         at = result.find(alias.Path, at + alias.Target.size()))
      result.replace(at, alias.Path.size(), alias.Target.toStdString());
  }
  return result;
}

int TRestoringBuffer::overflow(int c) {
  if (c == traits_type::eof())
    return traits_type::not_eof(c);
  line_ += static_cast<char>(c);
  if (c == '\n') {
    target_ << names_.Restore(line_);
    line_.clear();
  }
  return c;
}

std::streamsize TRestoringBuffer::xsputn(const char* text, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i)
    overflow(static_cast<unsigned char>(text[i]));
  return count;
}

int TRestoringBuffer::sync() {
  if (!line_.empty()) {
    target_ << names_.Restore(line_);
    line_.clear();
  }
  target_.flush();
  return 0;
}
