#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include <QGroupBox>
#include <QImage>
#include <QString>

#include "media/player/FFPlayer.h"

class QCheckBox;
class QFrame;
class QLabel;
class QSlider;
class QToolButton;
class TFileListView;
class TJobList;
class TPlayerHostWidget;
class TUserQuestions;

// What the preview group needs from the main window. Everything must outlive the group.
struct TPreviewGroupSetup {
  QString SettingsFile;   // "volume", "mute" and the snapshot keys
  QString LibraryFolder;  // where Play loads the player's libraries from ("LibAV/")
  TFileListView* FileList = nullptr;
  TJobList* Jobs = nullptr;
  TUserQuestions* Questions = nullptr;  // the snapshot folder's warning
  // The add-files dialog (Play on an empty list); returns when the dialog has closed.
  std::function<void()> AddFiles;
  // The main window's hidden log.
  std::function<void(const QString&)> Log;
  // Shows an error of a snapshot that cannot be written.
  std::function<void(const std::exception&)> PresentError;
};

// The main window's preview: the panel `pan1` that hosts the player's picture, the position
// slider `trcPreview`, the time labels `lblTime` and `lblPTS`, the play, pause, stop and snapshot
// buttons, the mute box `ckMute` and the volume slider `trcVolume`. It owns the main window's
// preview player, plays the file list's selected row in the panel, and saves the picture on
// screen as snapshot files. Main thread only.
//
// Button states (enabled: on) after each step:
//   a file is opened   Play off, Pause on,  Stop on,  Snap on,  trcPreview enabled (with a
//                      known duration)
//   Pause              Play on,  Pause off, Stop on,  Snap on
//   resume             Play off, Pause on,            Snap on
//   Stop, end of file  Play on,  Pause off, Stop off, Snap off, trcPreview disabled at 0
class TPreviewGroup : public QGroupBox {
  Q_OBJECT

 public:
  using TSetup = TPreviewGroupSetup;

  static constexpr int PanelWidth = 243;
  static constexpr int PanelHeight = 171;

  explicit TPreviewGroup(const TSetup& setup, QWidget* parent = nullptr);
  // Calls Shutdown().
  ~TPreviewGroup() override;

  // Stops the player (waiting) and detaches its handlers; the owner calls it before anything
  // the handlers use goes away. The group is idle afterwards.
  void Shutdown();

  // The buttons' commands.
  // Resumes a paused preview; otherwise loads the player's libraries when needed, and plays the
  // selected row in the panel (row 0 when none is selected). On an empty list it opens the
  // add-files dialog instead and plays the first row once files were added.
  void Play();
  void Pause();
  // Stops and shows the idle panel; nothing when stopped already. After the end of a file (the
  // file stays open, paused at its start) it closes the file.
  void Stop();
  // Saves the picture on screen as the snapshot files the settings ask for and opens their
  // folder; nothing without a picture. Throws std::runtime_error when a file cannot be written.
  void Snapshot();
  // The slider's seek: to the slider's position as a share of the file's duration.
  void SeekToSlider();
  // Another row was selected: while a file is previewed, preview that row instead.
  void RowSelected(int row);

  bool PreviewPaused() const { return previewPaused_; }
  bool PreviewStopped() const { return previewStopped_; }
  int64_t PreviewDuration() const { return previewDuration_; }
  // Set while Play waits for the add-files dialog.
  bool AutoStartRequested() const { return autoStart_; }

  TFFPlayer& Player() { return *player_; }
  QFrame* Panel() const { return pan1_; }
  TPlayerHostWidget* PictureHost() const { return host_; }
  QSlider* PositionSlider() const { return trcPreview_; }
  QSlider* VolumeSlider() const { return trcVolume_; }
  QCheckBox* MuteBox() const { return ckMute_; }
  QLabel* TimeLabel() const { return lblTime_; }
  QLabel* DurationLabel() const { return lblPTS_; }
  QToolButton* PlayButton() const { return imgbtnPlay_; }
  QToolButton* PauseButton() const { return imgbtnPAuse_; }
  QToolButton* StopButton() const { return imgbtnStop_; }
  QToolButton* SnapButton() const { return imgbtnSnap_; }

  // lblPTS: a duration in microseconds rounded to whole seconds as "H:MM:SS" (hours not padded;
  // negative as 0).
  static QString DurationText(int64_t microseconds);
  // lblTime: a position in microseconds as "HH:MM:SS.mmm".
  static QString PositionText(int64_t microseconds);
  // The seek target of slider position `value` out of `maximum` over `duration` microseconds.
  static int64_t SeekTarget(int value, int maximum, int64_t duration);
  // The small snapshot: `picture` stretched over the panel's size (proportions not kept).
  static QImage SmallPicture(const QImage& picture, const QSize& panel);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ConnectControls();
  void AttachPlayer();
  void Log(const QString& text) const;
  // Opens `row`'s file in the panel, playing.
  void OpenRow(int row);
  void SetButtons(bool play, bool pause, bool stop, bool snap);
  // The controls of the stopped state; `greyPanel` also hides the picture.
  void ShowStoppedState(bool greyPanel = true);
  void OnFileOpen(int64_t duration, int width, int height, int& screenWidth, int& screenHeight);
  void OnPosition(int64_t position);
  void OnState(TPlayState state);
  void MuteClicked();
  void VolumeChanged(int value);
  void StoreVolume();

  TSetup setup_;
  std::unique_ptr<TFFPlayer> player_;
  bool previewPaused_ = false;
  bool previewStopped_ = true;
  QWidget* previewScreen_ = nullptr;  // the picture's host, set by Play
  int64_t previewDuration_ = 0;
  bool autoStart_ = false;
  bool volumeMouseDown_ = false;  // the left button is held over the volume slider

  QFrame* pan1_ = nullptr;
  TPlayerHostWidget* host_ = nullptr;
  QSlider* trcPreview_ = nullptr;
  QLabel* lblTime_ = nullptr;
  QLabel* lblPTS_ = nullptr;
  QToolButton* imgbtnPlay_ = nullptr;
  QToolButton* imgbtnPAuse_ = nullptr;
  QToolButton* imgbtnStop_ = nullptr;
  QToolButton* imgbtnSnap_ = nullptr;
  QCheckBox* ckMute_ = nullptr;
  QSlider* trcVolume_ = nullptr;
  QLabel* imgPreview_ = nullptr;  // hidden; holds the last small snapshot
};
