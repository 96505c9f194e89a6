#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

#include "editing/EditRules.h"
#include "editing/LvFilesRecord.h"
#include "editing/SharedSnapshot.h"
#include "editing/windows/PreviewSupport.h"
#include "media/player/FFPlayer.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TEditedList;
class TPlayerHostWidget;
class TSeekBar;

// The Trim window: plays the selected row's file with the row's watermarks, effects and saved
// crop drawn on it, and lets the user pick the part to convert (start and end); "Ok" stores it as
// the row's TrimStart/TrimLength and "Trimmed Length" cell. Created once and reused: each
// showing starts from the row's record. Main thread only; the preview overlay runs on the
// player's video decode thread and reads a copy of the record taken at showing.
class TfrmTrim : public QDialog {
  Q_OBJECT

 public:
  // `list` must outlive the window; `libFolder` is the codec libraries' folder.
  TfrmTrim(TEditedList& list, const QString& libFolder, QWidget* parent = nullptr);
  ~TfrmTrim() override;

  // Prepares the showing (row, libraries, file, selection from the record), then runs modally.
  int ShowModal();
  // The showing's steps without the modal loop.
  void Prepare();

  // The buttons' commands.
  void PlayCommand() { transport_->Play(); }
  void PauseCommand() { transport_->Pause(); }
  void SetStartCommand();
  void SetEndCommand();
  void ResetCommand();
  void OkCommand();

  int64_t Start() const { return start_; }
  int64_t End() const { return end_; }
  int64_t Duration() const { return transport_->Duration(); }
  bool FileOpened() const { return opened_; }
  TFFPlayer& Player() { return player_; }
  TPlayerHostWidget* PictureHost() const { return pnlPreview_; }
  QLineEdit* StartField() const { return edtStart_; }
  QLineEdit* EndField() const { return edtEnd_; }
  QLineEdit* LengthField() const { return edtTrimLength_; }
  QLabel* FileNameLabel() const { return lblFileName_; }
  QLabel* TimeLabel() const { return lblTime_; }
  QLabel* LengthLabel() const { return lblLength_; }
  TSeekBar* SeekBar() const { return trcPreview_; }
  QPushButton* PlayButton() const { return btnPlay_; }
  QPushButton* PauseButton() const { return btnPause_; }

 protected:
  void done(int result) override;

 private:
  void HandleFileOpen(int64_t duration, int& screenWidth, int& screenHeight);
  void StateChanged(TPlayState state);
  void ShowSelection();

  TEditedList& list_;
  QString libFolder_;
  int row_ = -1;
  bool opened_ = false;
  int64_t start_ = 0;
  int64_t end_ = 0;
  // The record as the overlay draws it, copied at each showing.
  TSharedSnapshot<TlvFilesRecord> overlay_;

  QLineEdit* edtStart_;
  QLineEdit* edtEnd_;
  QLineEdit* edtTrimLength_;
  QLabel* lblFileName_;
  QLabel* lblTime_;
  QLabel* lblLength_;
  TPlayerHostWidget* pnlPreview_;
  TSeekBar* trcPreview_;
  QPushButton* btnPlay_;
  QPushButton* btnPause_;
  std::unique_ptr<PreviewSupport::TTransport> transport_;

  // Last: it goes first, stopping the threads that run the overlay.
  TFFPlayer player_;
};
