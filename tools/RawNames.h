#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>

#include "tools/ScratchFolder.h"

// File names whose bytes are not valid UTF-8 (a Latin-1 "caf\xE9.mp4" from an old archive, a FAT
// stick or a network share). Qt decodes such a name with U+FFFD in place of the bad bytes and
// encodes it back as UTF-8, so the name no longer leads to the file. The command line hands Qt
// and the engine an alias instead: a symbolic link with a valid name, in a private scratch
// folder, to the original bytes; messages get the original bytes back through Restore, and
// outputs named after such a file get its bytes back through PlaceOutput.
//
// Aliases are made on the main thread; Restore may be called from any thread.
class TRawNames {
 public:
  TRawNames() = default;
  // Removes the links with the scratch folder; never what the links point to.
  ~TRawNames();
  TRawNames(const TRawNames&) = delete;
  TRawNames& operator=(const TRawNames&) = delete;

  static bool IsUtf8(const QByteArray& bytes);

  // The name Qt should use for `path` (relative ones start from the current folder): `path`
  // itself when it is valid UTF-8, otherwise an alias of it. An alias is made whether or not the
  // file exists, so that a missing file is reported as missing. When no alias can be made (no
  // scratch folder), the name as Qt would decode it.
  QString Name(const QByteArray& path);

  // For an output file to be written at `path` (which may exist, and is then replaced): `path`
  // itself when valid UTF-8, otherwise a free valid name in the same folder (reached through an
  // alias when the folder's name is not valid either), which PlaceOutputs renames to `path`.
  QString OutputName(const QByteArray& path);
  // Renames the existing outputs of OutputName to their given names. False with a line on `err`
  // for an output that could not be renamed (it stays under its valid name).
  bool PlaceOutputs(std::ostream& err);

  // An output written for the source `source` (a name from Name) whose own name is not valid
  // UTF-8 is renamed to the source's bytes + what follows the source's base name in
  // `written`'s name ("caf\xE9.mp4" and ".../caf%E9_(new_2).mp4" give ".../caf\xE9_(new).mp4"),
  // never replacing a file: "_(new_1)", "_(new_2)", ... are tried as OutputNaming does. Returns
  // the output's path as bytes: the new one, or `written`'s when nothing was to be renamed or
  // the rename failed (then `error` tells why).
  QByteArray PlaceOutput(const QString& source, const QString& written, std::string& error);

  // `text` with every alias path replaced by the original bytes.
  std::string Restore(const std::string& text) const;

 private:
  struct TAlias {
    std::string Path;  // the alias as UTF-8
    QByteArray Target;
  };
  // A new link to `target` (absolute) named `name` in a folder of its own; '' when none can be
  // made.
  QString MakeAlias(const QByteArray& target, const QString& name);
  // The bytes behind an alias; '' for any other name.
  QByteArray Target(const QString& alias) const;

  std::unique_ptr<TScratchFolder> scratchFolder_;  // made on first use
  QByteArray scratch_;                             // its path
  mutable std::mutex lock_;
  std::vector<TAlias> aliases_;                             // guarded by lock_
  std::vector<std::pair<QByteArray, QByteArray>> outputs_;  // written name, given name
};

// A stream buffer that passes whole lines to `target` with TRawNames::Restore applied, so that
// every message of a command names files by their original bytes.
class TRestoringBuffer : public std::streambuf {
 public:
  TRestoringBuffer(std::ostream& target, const TRawNames& names) : target_(target), names_(names) {}
  ~TRestoringBuffer() override { sync(); }

 protected:
  int overflow(int c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  std::ostream& target_;
  const TRawNames& names_;
  std::string line_;
};
