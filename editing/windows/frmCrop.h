#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QDialog>
#include <QImage>
#include <QString>
#include <QTimer>

#include "editing/EditRules.h"
#include "editing/LvFilesRecord.h"
#include "editing/SharedSnapshot.h"
#include "media/player/FFPlayer.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class TEditedList;
class TPlayerHostWidget;
class TRectTracker;
class TSeekBar;

// The Crop window: shows the selected row's file fitted into a preview image with a rubber-band
// rectangle (TRectTracker) over it and four margin counters; "Ok" stores the margins in preview
// pixels (to show them again) and in even source pixels (what the conversion cuts away). A new
// window for every opening. Main thread only; the player's hook (video decode thread) draws the
// row's edits on a copy of the record and hands each picture over under a lock to the 100 ms
// timer that shows it.
class TfrmCrop : public QDialog {
  Q_OBJECT

 public:
  static constexpr int PreviewWidth = 370;
  static constexpr int PreviewHeight = 253;

  TfrmCrop(TEditedList& list, const QString& libFolder, QWidget* parent = nullptr);
  ~TfrmCrop() override;

  int ShowModal();
  // The showing's steps without the modal loop.
  void Prepare();

  void PlayCommand();
  void PauseCommand();
  void ResetCommand();
  void OkCommand();
  // A counter's new value, as its arrows would set it.
  void CounterChanged(EditRules::TCropSide side, int value);

  // The display rectangle D in the window's coordinates.
  TBounds Display() const { return display_; }
  TMargins Margins() const { return last_; }
  int VideoWidth() const { return videoWidth_; }
  int VideoHeight() const { return videoHeight_; }
  TRectTracker* Tracker() const { return tracker_; }
  QSpinBox* Counter(EditRules::TCropSide side) const;
  QLabel* FileNameLabel() const { return lblFileName_; }
  QLabel* TimeLabel() const { return lblTime_; }
  QLabel* LengthLabel() const { return lblLength_; }
  QPushButton* PlayButton() const { return btnPlay_; }
  QPushButton* PauseButton() const { return btnPause_; }
  TSeekBar* SeekBar() const { return trcPreview_; }
  TFFPlayer& Player() { return player_; }
  // The preview image as it is drawn now.
  QImage PreviewImage() const { return canvas_; }
  // Draws the latest preview picture (the timer's work).
  void DrawLatestFrame();

 protected:
  void done(int result) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void HandleFileOpen(int64_t duration);
  void PositionChanged(int64_t position);
  void StateChanged(TPlayState state);
  void TrackerMoved();
  void SetTracker(const TBounds& bounds);
  TBounds TrackerBounds() const;
  void ShowMargins(const TMargins& margins);
  void DrawFitted(const QImage& frame);
  bool OpenFile();
  void SeekTo(int value);

  TEditedList& list_;
  QString libFolder_;
  int row_ = -1;
  int zoomIndex_ = 0;
  bool opened_ = false;
  TBounds imageRect_{235, 36, PreviewWidth, PreviewHeight};
  TBounds display_;
  int videoWidth_ = 0;
  int videoHeight_ = 0;
  int lastLeft_ = 0;
  int lastTop_ = 0;
  TMargins last_;
  bool busy_ = false;         // the window writes the counters itself
  bool positioning_ = false;  // the window moves the seek bar itself
  int64_t duration_ = 0;
  std::atomic<bool> paused_{true};
  std::atomic<bool> ended_{true};
  QImage canvas_;  // the preview image

  TSharedSnapshot<TlvFilesRecord> overlay_;
  std::mutex frameLock_;  // guards frame_ between the hook and the timer
  QImage frame_;          // the latest finished picture; replaced whole by the hook
  QTimer timer_;

  TRectTracker* tracker_;
  QSpinBox* spedUp_;
  QSpinBox* spedLeft_;
  QSpinBox* spedDown_;
  QSpinBox* spedRight_;
  QComboBox* cmbZoom_;
  QLabel* lblFileName_;
  QLabel* lblTime_;
  QLabel* lblLength_;
  TPlayerHostWidget* pnlScreen_;
  TSeekBar* trcPreview_;
  QPushButton* btnPlay_;
  QPushButton* btnPause_;

  // Last: it goes first, so no hook runs on a half-destroyed window.
  TFFPlayer player_;
};
