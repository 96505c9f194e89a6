#pragma once

#include <QString>

#include "media/engine/EngineRecords.h"

class TAVProbe;

// What the progress window shows for one progress report of a run.
struct TProgressLabels {
  QString Time;      // elapsed output time: "12 Second"
  QString Length;    // the task's length: "60 Second"; "" when the engine does not know it
  QString Size;      // output size so far: "345 kb"
  QString Counter;   // "[1/3]": the task's number and the run's task count
  QString Output;    // the row's source path, shortened to 50 characters at most
  QString Source;    // the row's source path, whole
  int Percent = -1;  // 0..100; -1 when the length is unknown (no percentage shown)
};

// The conversion driver's window side: the main window implements it with its editors, message
// boxes and the progress window; the command line implements it without windows. Every call
// comes from the main thread.
class TConversionView {
 public:
  virtual ~TConversionView() = default;

  // The leave-the-field validation of the frame-size editor, run before the settings are read.
  virtual void CheckFrameSize() = 0;
  // A notice captioned "Warning" with an OK button.
  virtual void ShowMessage(const QString& text) = 0;
  // The application's error presentation (for example a profile value the builder refuses).
  virtual void PresentError(const QString& text) = 0;
  // Stops the preview player before the run takes over the files.
  virtual void StopPreview() = 0;
  // The component's probe has just opened a row's source (the main window remembers it with its
  // first video and audio stream indexes). Called before the probe is closed again.
  virtual void SetAVProbe(TAVProbe& probe) { (void)probe; }

  // Shows the progress window modally and returns when CloseProgress has been called. The command
  // line runs an event loop instead. Never called when the run ended before it could be shown.
  virtual void ShowProgress() = 0;
  // Ends ShowProgress (the closing report of the run).
  virtual void CloseProgress() = 0;
  // The progress window's labels and bar for one progress report.
  virtual void SetProgressLabels(const TProgressLabels& labels) = 0;
  // Only the bar (100 when a task finished).
  virtual void SetProgressBar(int percent) = 0;

  // Enables "&Add", "&Remove", "&Clear" and "&Start" again after the run.
  virtual void EnableButtons() = 0;
  // After the last task of a run finished: "Open the output folder after conversion", then
  // "Shut down computer after conversion", as ticked in the progress window.
  virtual void RunCompletionActions() = 0;

  // A new preview picture of the run is in TConversionDriver::LastPreview.
  virtual void PreviewChanged() {}

  // One task of the run ended (after the driver updated its row). `row` is its file-list row.
  virtual void TaskEnded(int row, const TTerminateInfo& info) {
    (void)row;
    (void)info;
  }
};
