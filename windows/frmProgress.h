#pragma once

#include <exception>
#include <functional>
#include <memory>

#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QRect>
#include <QString>

#include "update/AnnouncementList.h"
#include "windows/ElidedLabel.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class TCustomFFEncoder;

class TUserQuestions;

// The modal "Progress" window of a conversion run: the task's labels, its bar, a live preview of
// the frames being encoded, an estimate of the time left, pause, resume and cancel, a snapshot of
// the preview, and the two completion choices (open the output folder, shut the computer down).
// Created once by the main window and shown for every run; `ckShutDown` keeps its state between
// runs, `ckOpen` is checked again at every show. Main thread only.
//
// Closing, by Cancel, the close button, Escape or the owner (close(), done()), always succeeds and
// first stops the run (TRunControl::Stop(true), which returns when the running task has ended),
// then stops the preview timer. A close requested again while that stop is waiting (the driver
// closes the window on the run's closing report) is absorbed by the first.
class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  // What Pause, Resume and closing act on: normally the encoder component (EncoderControl).
  class TRunControl {
   public:
    virtual ~TRunControl() = default;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void Stop(bool waitForStop) = 0;
  };
  // The main window's preview picture (the engine's last preview frame); null before the first.
  using TPictureSource = std::function<QImage()>;
  // Shows an error that a user action of the window raised (a snapshot that cannot be written).
  using TErrorSink = std::function<void(const std::exception&)>;

  static constexpr int WindowWidth = 450;
  static constexpr int WindowHeight = 490;
  static constexpr int PreviewWidth = 389;
  static constexpr int PreviewHeight = 210;
  static constexpr int MaxOutputWidth = 283;
  static constexpr int PreviewInterval = 100;         // ms, Timer1
  static constexpr int AnnouncementInterval = 10000;  // ms, tmr1
  static constexpr QRgb PreviewFill = 0xFFA6CAF0;     // RGB (166, 202, 240)

  // `settingsFile` gives "OutPutDir" and the snapshot keys; `questions` shows the snapshot folder
  // warning (not owned); `previewSource` may be empty (no preview). The announcements are read
  // from the update files in the current folder (SetAnnouncements replaces them).
  TfrmProgress(const QString& settingsFile, TUserQuestions& questions, TPictureSource previewSource,
               QWidget* parent = nullptr);
  ~TfrmProgress() override;

  // A run control over the encoder component (not owned; it must outlive the window's use).
  static std::unique_ptr<TRunControl> EncoderControl(TCustomFFEncoder& encoder);
  // Not owned; null leaves Pause, Resume and closing without effect on any run.
  void SetRunControl(TRunControl* control) { control_ = control; }
  void SetAnnouncements(const TAnnouncementList& list);
  // The default hands it to the installed TErrorPresenter (a plain one when none is).
  void SetErrorPresenter(TErrorSink presenter) { presentError_ = std::move(presenter); }

  // Shows the window modally; returns when it has closed.
  int ShowModal() { return exec(); }

  // The driver's texts for the current task ("12 Second", "60 Second", "345 kb", "[1/3]", the
  // shortened source path). Another counter text starts another task's time-left clock; an empty
  // length (the engine does not know it) shows the time left as "--". The file label's tooltip
  // shows `wholeOutput` (the uncut path) when the label shows less.
  void SetLabels(const QString& time, const QString& length, const QString& size,
                 const QString& progress, const QString& output,
                 const QString& wholeOutput = QString());
  // The bar at `percent` (0..100), and the time left estimated from it.
  void SetBar(int percent);

  // Where a picture of `picture` size is drawn in `area`: proportions kept, centred, spanning the
  // area's full width or height; margins rounded to the nearest integer, halves to even. The
  // result's right and bottom edges are exclusive (a 640 x 360 picture in 389 x 210 covers the
  // columns 8 up to 381). A null rectangle for a picture of zero area.
  static QRect FitPicture(const QSize& picture, const QRect& area);
  // The estimated time left of the current task as "hh:mm:ss", from the time it has been running
  // (pauses left out) and the part of it done (0..1): running time * (1 - done) / done. "--"
  // while nothing is known (no part done, or an unknown total).
  static QString TimeLeftText(qint64 runningMs, double doneFraction);

  // Redraws the preview area from the preview picture (Timer1).
  void RefreshPreview();
  // Shows another randomly chosen announcement (tmr1).
  void NextAnnouncement();
  // Opens the announcement's address + "?" + product title + " " + newest version (a click on
  // mem1); nothing when the shown entry has no web address.
  void OpenAnnouncement();
  // Writes the snapshot pictures: the preview picture at full size and the preview area as shown.
  // Nothing without a preview picture. Throws std::runtime_error when a file cannot be written
  // (the snapshot button hands that to the error presenter).
  void SaveSnapshot();

  // Opens the output folder ("OutPutDir", default ~/videoconverter) in the file manager when the
  // main window's output-folder field holds more than 2 characters.
  static void OpenOutputFolder(const QString& settingsFile, const QString& fieldText);
  // A forced power-off through the shell services; a refusal is not reported.
  static void ShutDownComputer();
  // After the last task of a run: the output folder when ckOpen is checked, then the power-off
  // when ckShutDown is checked.
  void RunCompletionActions(const QString& outputFieldText);

  // The preview area as shown (PreviewWidth x PreviewHeight).
  const QImage& PreviewCanvas() const { return canvas_; }
  QLabel* Announcement() const { return mem1_; }
  QLabel* TimeLabel() const { return lblTime_; }
  QLabel* LengthLabel() const { return lblLength_; }
  QLabel* SizeLabel() const { return lblSize_; }
  QLabel* ProgressLabel() const { return lblProgress_; }
  TElidedLabel* OutputLabel() const { return lblOutput_; }
  QLabel* TimeLeftLabel() const { return lblTimeLeft_; }
  QProgressBar* Bar() const { return progbarFile_; }
  QCheckBox* ShutDownBox() const { return ckShutDown_; }
  QCheckBox* OpenBox() const { return ckOpen_; }
  QToolButton* SnapButton() const { return imgbtnSnap_; }
  QPushButton* PauseButton() const { return btnPause_; }
  QPushButton* ResumeButton() const { return btnResume_; }
  QPushButton* CancelButton() const { return btnCancel_; }
  QTimer* PreviewTimer() const { return Timer1_; }
  QTimer* AnnouncementTimer() const { return tmr1_; }

 public slots:
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Pause();
  void Resume();
  void ClearPreview();
  void ShowCanvas();
  // Restarts the time-left clock when another task's labels arrive.
  void NoteTask(const QString& progressText);
  void UpdateTimeLeft(double doneFraction);
  qint64 RunningMs() const;

  QString settingsFile_;
  TUserQuestions& questions_;
  TPictureSource previewSource_;
  TRunControl* control_ = nullptr;
  TErrorSink presentError_;
  TAnnouncementList announcements_;
  int shownAnnouncement_ = -1;
  bool closing_ = false;

  QImage canvas_;
  qint64 drawnPicture_ = 0;  // cacheKey of the picture last drawn, 0 for none

  // The time-left clock: running time of the current task without its pauses.
  QElapsedTimer taskClock_;
  qint64 pausedMs_ = 0;
  QElapsedTimer pauseClock_;
  QString taskText_;

  QLabel* mem1_;
  QLabel* imgPreview_;
  QLabel* lblTime_;
  QLabel* lblLength_;
  QLabel* lblSize_;
  QLabel* lblProgress_;
  TElidedLabel* lblOutput_;
  QLabel* lblTimeLeft_;
  QProgressBar* progbarFile_;
  QCheckBox* ckShutDown_;
  QCheckBox* ckOpen_;
  QToolButton* imgbtnSnap_;
  QPushButton* btnPause_;
  QPushButton* btnResume_;
  QPushButton* btnCancel_;
  QTimer* Timer1_;
  QTimer* tmr1_;
};
