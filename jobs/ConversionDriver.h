#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QSet>
#include <QString>

#include "media/engine/EngineRecords.h"

class TFFEncoder;
class TJobList;
class TConversionView;
class TUserQuestions;
struct TlvFilesRecord;
struct TProgressLabels;

// Turns the checked rows of the file list into encoder tasks (options from the profile builder),
// runs them one at a time on a worker thread while the view shows the progress window, and keeps
// the rows and the progress window up to date from the encoder's events. After the last task has
// finished it runs the view's completion actions.
//
// Threads: every operation is called in the main thread. The driver installs its handlers on the
// encoder's OnProgress, OnTerminate, OnCustomHook and OnPreviewBitmap and removes them again when
// it is destroyed; the encoder, the list, the questions and the view must outlive it. Progress and
// preview pictures arrive in the main thread; a termination is handed over to the main thread and
// handled there; the frame hook runs on the worker thread.
class TConversionDriver {
 public:
  TConversionDriver(TFFEncoder& encoder, TJobList& list, const QString& settingsFile,
                    const QString& catalogueFile, TUserQuestions& questions, TConversionView& view);
  ~TConversionDriver();
  TConversionDriver(const TConversionDriver&) = delete;
  TConversionDriver& operator=(const TConversionDriver&) = delete;

  // The Start button: the frame-size check, the worker priority from "priority", one task per
  // checked row that opens and that the engine accepts, then the run and the modal progress
  // window. Returns when the progress window closes (at once when nothing was checked, or when
  // the builder refused a profile: the tasks added until then are not started). Returns the
  // number of tasks started (0 when none was).
  int Start();

  // The output path for `source` with `extension` (".mp4"), see TOutputNaming.
  QString OutputName(const QString& source, const QString& extension);

  // Entry i is the file-list row of task i of the current run.
  const std::vector<int>& TaskRowMap() const { return taskRowMap_; }
  // Entry i is the output path of task i of the current run.
  const std::vector<QString>& TaskOutputs() const { return taskOutputs_; }
  // The record of task `taskIndex`'s row, or null. Safe from the worker thread while a run is
  // active (the list cannot change then).
  const TlvFilesRecord* RecordOfTask(int taskIndex) const;

  // The progress window's run controls: the encoder's Pause, Resume and Stop(true).
  void Pause();
  void Resume();
  void Stop();

  // Whether a run is active (from the start of the tasks to the closing report).
  bool Running() const { return running_; }
  // The tasks of the current (or last) run that ended finished.
  int FinishedCount() const { return finishedCount_; }

  // The last preview picture of the run (a copy; null before the first). Main thread.
  const QImage& LastPreview() const { return lastPreview_; }

  // "priority" 0..3 as the worker priority: 0 tpIdle, 1 tpNormal, 2 tpLower, 3 tpLowest; any
  // other value gives nothing (the priority stays as it was).
  static std::optional<TThreadPriority> PriorityFor(int setting);
  // Whether the record needs the frame hook: effects away from neutral, a watermark text or a
  // watermark picture.
  static bool NeedsCustomHook(const TlvFilesRecord& record);
  // The progress window's texts for a report of task info.TaskIndex out of `tasksCount`, for a
  // row whose source is `source`. With an unknown (negative) or zero TotalDuration the time shown
  // is the output time so far, Length is "" and Percent is -1.
  static TProgressLabels LabelsFor(const TProgressInfo& info, int tasksCount,
                                   const QString& source);
  // The source path as the progress window shows it: as it is below 51 characters, otherwise
  // its first 44 characters + ".." + its extension from the last dot.
  static QString ShortenedFileName(const QString& path);

  // The encoder's events (public so that the handling can be exercised directly).
  void HandleProgress(const TProgressInfo& info);
  // Main thread only; the encoder's handler hands the event over to here.
  void HandleTerminate(const TTerminateInfo& info);
  // Worker thread: draws the row's watermark and effects into the picture; Update stays true.
  void HandleCustomHook(THookInfo& info);
  void HandlePreviewBitmap(const TPreviewInfo& info);

 private:
  // Adds the task of `row`; when the row cannot become a task, the reason (the probe's or the
  // engine's text), else "". Throws EProfileError.
  QString AddRowTask(int row, int formatCode, const QString& extension, const QString& zoomMode,
                     QSet<QString>& outputsTaken);

  TFFEncoder& encoder_;
  TJobList& list_;
  QString settingsFile_;
  QString catalogueFile_;
  TUserQuestions& questions_;
  TConversionView& view_;
  // Terminations queued to the main thread run only while this lives (main thread only).
  std::shared_ptr<char> alive_;

  std::vector<int> taskRowMap_;
  std::vector<QString> taskOutputs_;
  bool running_ = false;
  bool closed_ = false;
  bool viewDetached_ = false;  // being destroyed: the view is not called any more
  int finishedCount_ = 0;
  QImage lastPreview_;
};
