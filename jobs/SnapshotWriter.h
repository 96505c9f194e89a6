#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

class TUserQuestions;

// Saves snapshot pictures into the snapshot folder ("SnapOutPutDir" of the settings file) as
// "Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg" and "Snapshot_small.jpg",
// overwriting earlier ones, as the switches "snapFullSize", "snapSmallSize", "snapBmp" and
// "snapJpg" ask (only the value 1 means on), JPEG at the quality "jpgCmp". Shared by the progress
// window and the main window's preview. Main thread only.
class TSnapshotWriter {
 public:
  // `questions` shows the folder fallback warning; not owned.
  TSnapshotWriter(const QString& settingsFile, TUserQuestions& questions);

  // The home folder's "videoconverter" folder: the default of "SnapOutPutDir" and "OutPutDir",
  // and the fallback when the chosen folder cannot be made. No trailing "/".
  static QString DefaultFolder();

  // The snapshot folder, created with its parents when missing, ending in "/". When it cannot be
  // made, warns ("Cannot create output directory:..." captioned "Warning"), creates the default
  // folder and stores it as "SnapOutPutDir". Throws std::runtime_error when even the default
  // folder cannot be made.
  QString PrepareFolder();

  // Writes the pictures the switches ask for into PrepareFolder() and returns the written paths.
  // A null `full` or `small` picture is skipped. Each file is written whole or not at all (an old
  // snapshot of that name survives a failed write); the first failure throws std::runtime_error
  // naming the file.
  QStringList Write(const QImage& full, const QImage& small);
  // Write into `folder` (ending in "/"), which the caller prepared with PrepareFolder().
  QStringList WriteInto(const QString& folder, const QImage& full, const QImage& small);

  // Encodes `picture` as a baseline JPEG at `quality` (clamped to 1..100). Empty on failure.
  static QByteArray EncodeJpeg(const QImage& picture, int quality);

 private:
  QString settingsFile_;
  TUserQuestions& questions_;
};
