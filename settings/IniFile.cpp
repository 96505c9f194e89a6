#include "settings/IniFile.h"

#include <cstdint>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringView>

namespace {

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

QStringView TrimBlanks(QStringView text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsBlank(text[begin]))
    ++begin;
  while (end > begin && IsBlank(text[end - 1]))
    --end;
  return text.sliced(begin, end - begin);
}

bool SameName(QStringView a, QStringView b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

enum class TLineKind { Blank, Comment, Section, Key, Other };

struct TParsedLine {
  TLineKind kind = TLineKind::Other;
  QString name;   // section or key name, blanks removed
  QString value;  // key value, blanks removed
};

TParsedLine ParseLine(const QByteArray& bytes, bool firstLine) {
  QString text = QString::fromUtf8(bytes);
  if (firstLine && text.startsWith(QChar(0xFEFF)))
    text.remove(0, 1);  // UTF-8 byte order mark
  QStringView line = TrimBlanks(text);
  TParsedLine parsed;
  if (line.isEmpty()) {
    parsed.kind = TLineKind::Blank;
  } else if (line[0] == u';' || line[0] == u'#') {
    parsed.kind = TLineKind::Comment;
  } else if (line[0] == u'[' && line.indexOf(u']') > 0) {
    parsed.kind = TLineKind::Section;
    parsed.name = TrimBlanks(line.sliced(1, line.indexOf(u']') - 1)).toString();
  } else if (qsizetype equals = line.indexOf(u'='); equals >= 0) {
    parsed.kind = TLineKind::Key;
    parsed.name = TrimBlanks(line.first(equals)).toString();
    parsed.value = TrimBlanks(line.sliced(equals + 1)).toString();
  }
  return parsed;
}

// The file's lines without their LF or CRLF ending. A missing file gives no lines and true;
// a file that exists but cannot be read gives false.
bool LoadLines(const QString& fileName, QList<QByteArray>& lines) {
  lines.clear();
  QFile file(fileName);
  if (!file.exists())
    return true;
  if (!file.open(QIODevice::ReadOnly))
    return false;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError)
    return false;
  file.close();
  if (data.isEmpty())
    return true;
  lines = data.split('\n');
  if (data.endsWith('\n'))
    lines.removeLast();  // nothing after the last LF
  for (QByteArray& line : lines) {
    if (line.endsWith('\r'))
      line.chop(1);
  }
  return true;
}

struct TLocation {
  qsizetype sectionLine = -1;   // header of the first section of that name
  qsizetype keyLine = -1;       // first key of that name in it
  qsizetype lastNonBlank = -1;  // last non-blank line of that section (at least its header)
  QString value;
};

TLocation Locate(const QList<QByteArray>& lines, const QString& section, const QString& key) {
  TLocation location;
  bool inSection = false;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const TParsedLine line = ParseLine(lines[i], i == 0);
    if (line.kind == TLineKind::Section) {
      if (inSection)
        break;  // the first matching section has ended
      if (SameName(line.name, section)) {
        inSection = true;
        location.sectionLine = i;
        location.lastNonBlank = i;
      }
      continue;
    }
    if (!inSection)
      continue;
    if (line.kind != TLineKind::Blank)
      location.lastNonBlank = i;
    if (line.kind == TLineKind::Key && SameName(line.name, key)) {
      location.keyLine = i;
      location.value = line.value;
      break;
    }
  }
  return location;
}

// Whole 32-bit number: optional sign and decimal digits, or "0x"/"0X" and up to 32 bits of
// hexadecimal digits (two's complement, so 0xFFFFFFFF is -1).
bool ParseInteger(QStringView text, int& result) {
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
    QStringView digits = text.sliced(2);
    if (digits.isEmpty())
      return false;
    uint64_t number = 0;
    for (QChar c : digits) {
      int digit;
      if (c >= u'0' && c <= u'9') {
        digit = c.unicode() - u'0';
      } else if (c >= u'a' && c <= u'f') {
        digit = c.unicode() - u'a' + 10;
      } else if (c >= u'A' && c <= u'F') {
        digit = c.unicode() - u'A' + 10;
      } else {
        return false;
      }
      number = number * 16 + static_cast<uint64_t>(digit);
      if (number > 0xFFFFFFFFu)
        return false;
    }
    result = static_cast<int>(static_cast<uint32_t>(number));
    return true;
  }
  bool negative = false;
  QStringView digits = text;
  if (!digits.isEmpty() && (digits[0] == u'+' || digits[0] == u'-')) {
    negative = digits[0] == u'-';
    digits = digits.sliced(1);
  }
  if (digits.isEmpty())
    return false;
  int64_t number = 0;
  for (QChar c : digits) {
    if (c < u'0' || c > u'9')
      return false;
    number = number * 10 + (c.unicode() - u'0');
    if (number > int64_t{INT32_MAX} + 1)
      return false;
  }
  if (negative)
    number = -number;
  if (number < INT32_MIN || number > INT32_MAX)
    return false;
  result = static_cast<int>(number);
  return true;
}

}  // namespace

QString TIniFile::ReadString(const QString& section, const QString& key,
                             const QString& defaultValue) const {
  QList<QByteArray> lines;
  if (!LoadLines(fileName_, lines))
    return defaultValue;
  const TLocation location = Locate(lines, section, key);
  if (location.keyLine < 0)
    return defaultValue;
  QString value = location.value;
  if (value.size() > MaxValueLength) {
    qsizetype length = MaxValueLength;
    if (value[length - 1].isHighSurrogate())
      --length;  // never keep half a character
    value.truncate(length);
  }
  return value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  int result;
  if (!ParseInteger(ReadString(section, key, QString()), result))
    return defaultValue;
  return result;
}

bool TIniFile::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString& section, const QString& key, const QString& value) {
  QList<QByteArray> lines;
  // A file that exists but cannot be read must not be replaced by one holding only this value.
  if (!LoadLines(fileName_, lines))
    throw EIniWriteError(fileName_);

  // Values are single lines: a line break inside one would end the key line early and turn the
  // rest of the value into a stray line (or even a section header) of the file. Each break (CRLF,
  // CR or LF) becomes one blank instead.
  QString singleLine = value;
  singleLine.replace(QLatin1String("\r\n"), QLatin1String(" "));
  singleLine.replace(u'\r', u' ');
  singleLine.replace(u'\n', u' ');
  const QByteArray keyLine = key.toUtf8() + '=' + singleLine.toUtf8();

  const TLocation location = Locate(lines, section, key);
  if (location.keyLine >= 0) {
    lines[location.keyLine] = keyLine;
  } else if (location.sectionLine >= 0) {
    lines.insert(location.lastNonBlank + 1, keyLine);
  } else {
    lines.append('[' + section.toUtf8() + ']');
    lines.append(keyLine);
  }

  QByteArray data;
  for (const QByteArray& line : lines) {
    data += line;
    data += '\n';
  }

  // QSaveFile writes a temporary file in the same folder and renames it over the old file on
  // commit(); it never falls back to writing the file in place (direct write fallback is off).
  QSaveFile file(fileName_);
  if (!file.open(QIODevice::WriteOnly))
    throw EIniWriteError(fileName_);
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    throw EIniWriteError(fileName_);
  }
  if (!file.commit())
    throw EIniWriteError(fileName_);
}

void TIniFile::WriteInteger(const QString& section, const QString& key, int value) {
  WriteString(section, key, QString::number(value));
}

void TIniFile::WriteBool(const QString& section, const QString& key, bool value) {
  WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}
