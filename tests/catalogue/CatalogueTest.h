#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include "catalogue/UserQuestions.h"
#include "editing/LvFilesRecord.h"

// The catalogue file copied beside the test program by the build.
QString ShippedCatalogueFile();

// A file-list row with a zoom mode and crop margins (top, left, bottom, right).
TlvFilesRecord ZoomRow(const QString& zoom, const int (&crop)[4]);

// Writes an INI file from a section -> (key -> value) map.
void WriteIni(const QString& path, const QMap<QString, QMap<QString, QString>>& sections);

// Records what would have been shown, answering questions with a preset answer.
class TRecordingQuestions : public TUserQuestions {
 public:
  bool Answer = true;
  QStringList Questions;
  QStringList Notices;  // "caption|text"
  int Beeps = 0;

  bool YesNo(const QString& caption, const QString& text) override {
    Questions << caption + QLatin1Char('|') + text;
    return Answer;
  }
  void Notice(const QString& caption, const QString& text) override {
    Notices << caption + QLatin1Char('|') + text;
  }
  void Beep() override { ++Beeps; }
};
