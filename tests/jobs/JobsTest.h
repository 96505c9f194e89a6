#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "catalogue/UserQuestions.h"
#include "media/engine/FFEncoder.h"
#include "settings/IniFile.h"
#include "tests/support/TestMedia.h"

// Records the notices and answers every question with Yes.
class TRecordingQuestions : public TUserQuestions {
 public:
  bool YesNo(const QString&, const QString& text) override {
    Questions << text;
    return true;
  }
  void Notice(const QString& caption, const QString& text) override {
    Notices << caption + QStringLiteral("|") + text;
  }
  void Beep() override {}

  QStringList Questions;
  QStringList Notices;
};

// A scratch home folder (the default output folder lives below it), a settings file whose output
// folder and profile are set for small, quick conversions, the shipped catalogue and an encoder
// with its libraries loaded.
class JobsTest : public testing::Test {
 protected:
  void SetUp() override {
    qputenv("HOME", home_.path().toUtf8());
    LoadAllLibraries();
    TIniFile settings(SettingsFile());
    settings.WriteString("settings", "OutPutDir", OutputDir());
    // Format 1 ("ipod", .mp4) with every index key present, so that the stored values are used
    // as they are; tiny pictures keep the conversions quick.
    const std::pair<const char*, const char*> profile[] = {
        {"iVideoSize", "-1"},        {"paraVideoSize", "160x120"}, {"paraVideoEncoder", "mpeg4"},
        {"paraVideoBitRate", "200"}, {"paraFrameRate", "10"},      {"paraZoom", "full"},
        {"paraAudioEncoder", "aac"}, {"paraAudioBitRate", "64"},   {"paraSampleRate", "44100"},
        {"paraChannel", "2"},
    };
    for (const auto& [key, value] : profile)
      settings.WriteString("formatInfo1", key, value);
  }

  QString SettingsFile() const { return dir_.filePath("settings.ini"); }
  static QString CatalogueFile() { return QStringLiteral(TAVRIN_CATALOGUE_FILE); }
  QString OutputDir() const { return dir_.filePath("out"); }
  QString Scratch(const QString& name) const { return dir_.filePath(name); }
  // A copy of a generated clip under another name in the scratch folder.
  QString CopyOf(const QString& clip, const QString& name) const {
    const QString path = Scratch(name);
    QDir().mkpath(QFileInfo(path).path());
    EXPECT_TRUE(QFile::copy(TestMediaPath(clip), path)) << name.toStdString();
    return path;
  }

  // Declared first: the application outlives the encoder, whose waits dispatch its events.
  std::unique_ptr<QGuiApplication> app_ = [] {
    static int argc = 1;
    static char name[] = "tavrin_jobs_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
  }();
  QTemporaryDir home_;
  QTemporaryDir dir_;
  TRecordingQuestions questions_;
  TFFEncoder encoder_;
};
