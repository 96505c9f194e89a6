#pragma once

#include <QSet>
#include <QString>

class TUserQuestions;

// Names the output files of a conversion: the output folder from "OutPutDir" (created with its
// parents when missing) + the source's base name + "_(new)" + the extension, or "_(new_1)",
// "_(new_2)", ... when that file exists already.
class TOutputNaming {
 public:
  // `questions` shows the notice when the output folder cannot be created; both must outlive
  // the object.
  TOutputNaming(const QString& settingsFile, TUserQuestions& questions)
      : settingsFile_(settingsFile), questions_(questions) {}

  // The full output path for `source` with `extension` (".mp4"). Names in `taken` count as
  // existing files: a run passes the names it chose already, so that two sources with the same
  // base name do not write to one output file. When "OutPutDir" cannot be created, shows "Cannot
  // create output directory:<folder>.It will create default directory C:\videoconverter!",
  // creates DefaultOutputFolder(), stores it as "OutPutDir" and uses it.
  QString OutputName(const QString& source, const QString& extension,
                     const QSet<QString>& taken = {});

  // ~/videoconverter as a full path (without a trailing "/"), the default of "OutPutDir".
  static QString DefaultOutputFolder();

  // The folder stored under `key` in the settings file (default DefaultOutputFolder()), created
  // with its parents when missing. When that fails: the "Cannot create output directory:..."
  // notice through `questions`, then DefaultOutputFolder() is created, stored under `key` and
  // used. Returns the folder with a trailing "/"; `created` (when given) tells whether the folder
  // returned exists.
  static QString PrepareFolder(const QString& settingsFile, const QString& key,
                               TUserQuestions& questions, bool* created = nullptr);

 private:
  QString settingsFile_;
  TUserQuestions& questions_;
};
