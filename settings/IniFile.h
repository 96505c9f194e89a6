#pragma once

#include <stdexcept>
#include <string>

#include <QString>

// Raised by the Write operations of TIniFile when the system refuses the write (read-only folder,
// missing folder, path below a regular file, full disk, ...). Its text is "Unable to write to " +
// the file's path, shown to the user as it stands.
class EIniWriteError : public std::runtime_error {
 public:
  explicit EIniWriteError(const QString& fileName)
      : std::runtime_error("Unable to write to " + fileName.toStdString()) {}
};

// The six INI operations, used for the settings file and the format catalogue.
//
// There is no cache: every operation opens the file by its path, reads or writes it whole, and
// closes it again, so a value written through one TIniFile is seen at once by any other.
//
// Format: UTF-8 text; lines end in LF or CRLF when read, LF when written. "[name]" opens a
// section; "key=value" gives a value; a line whose first non-blank character is ';' or '#' is a
// comment. Section and key names are compared without regard to letter case. Blanks (spaces and
// tabs) around names and values are not part of them. Key lines before the first section belong
// to no section and are never found. When a section or key occurs more than once, the first
// section of that name and the first key of that name in it are the ones read and written.
//
// A write keeps every other line byte for byte (comments, unknown sections and keys, text that is
// not valid UTF-8), and replaces the file as a whole through a temporary file in the same folder
// that is renamed over the old one, so a process that dies mid-write leaves either the old file
// or the new one, never a partial file.
class TIniFile {
 public:
  // Values longer than this (in UTF-16 code units, never splitting a surrogate pair) are cut.
  static constexpr int MaxValueLength = 2047;

  explicit TIniFile(const QString& fileName) : fileName_(fileName) {}

  const QString& FileName() const { return fileName_; }

  // The trimmed value, cut to MaxValueLength; `defaultValue` (as given) when the file, the
  // section or the key is missing. A key that is present with an empty value reads as "".
  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  // A decimal whole number (optional sign) or, after "0x"/"0X", a hexadecimal one; it must fit
  // 32 bits (hexadecimal up to 0xFFFFFFFF, read as two's complement, so 0xFFFFFFFF is -1).
  // Anything else, an empty value or a missing key yields `defaultValue`.
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  // ReadInteger with the default 1 or 0; true when the integer is not 0.
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  // Creates the file, the section or the key as needed and replaces the value. Throws
  // EIniWriteError when the file cannot be read back or written.
  void WriteString(const QString& section, const QString& key, const QString& value);
  void WriteInteger(const QString& section, const QString& key, int value);
  void WriteBool(const QString& section, const QString& key, bool value);

 private:
  QString fileName_;
};
