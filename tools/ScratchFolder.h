#pragma once

#include <QString>

// A private folder for one run of the command line (a copy of the settings, links to names that
// are not valid UTF-8), below the user's cache folder:
// $XDG_CACHE_HOME/tavrin-video-converter/scratch/HOST-PID-XXXXXX. A run that is killed cannot
// remove its own; the next run on the same machine removes every folder whose process is gone,
// so they never pile up. Main thread only.
class TScratchFolder {
 public:
  // Removes the stale folders, then makes this run's; IsValid is false when it cannot be made.
  TScratchFolder();
  // Removes the folder and what is in it; links in it are removed, never what they point to.
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  bool IsValid() const { return !path_.isEmpty(); }
  QString Path() const { return path_; }
  QString FilePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

  // The folder that holds every run's folder.
  static QString Root();

 private:
  QString path_;
};
