#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include <QDialog>
#include <QString>

#include "editing/LvFilesRecord.h"
#include "editing/SharedSnapshot.h"
#include "editing/windows/PreviewSupport.h"
#include "media/player/FFPlayer.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class TEditedList;
class TPlayerHostWidget;
class TSeekBar;

// The watermark and video-effect window: a text watermark, an image watermark and four picture
// adjustments for the selected row, drawn on the playing preview exactly as the conversion will
// draw them; "&Ok" stores them in the row's record. A new window for every opening.
//
// Main thread only. The preview hook runs on the player's video decode thread: it renders from
// an immutable copy of the controls' values, replaced whole whenever a control changes, and
// writes the positions it computed for the picture under a lock.
class TfrmWaterMark : public QDialog {
  Q_OBJECT

 public:
  TfrmWaterMark(TEditedList& list, const QString& libFolder, QWidget* parent = nullptr);
  ~TfrmWaterMark() override;

  int ShowModal();
  // The showing's steps without the modal loop.
  void Prepare();

  void ClearTextCommand();
  void ClearImageCommand();
  void ResetCommand();
  void OkCommand();
  void CancelCommand();

  // The values the preview draws now (the controls as the hook sees them).
  TlvFilesRecord Settings() const;
  // Whether a preview picture has been drawn, and the positions computed for the latest.
  bool FrameDrawn() const;
  QPoint LastTextPosition() const;
  QPoint LastImagePosition() const;

  TFFPlayer& Player() { return player_; }
  TPlayerHostWidget* PictureHost() const { return pnlPreview_; }
  QLineEdit* TextField() const { return edtFont_; }
  QComboBox* FontList() const { return cmbFont_; }
  QComboBox* SizeList() const { return cmbSize_; }
  QComboBox* ColorList() const { return cmbColor_; }
  QCheckBox* StyleBox(int index) const {
    return ckStyle_[index];
  }  // bold, italic, underline, strike
  QSlider* TextHorizontal() const { return trcTextX_; }
  QSlider* TextVertical() const { return trcTextY_; }
  QLineEdit* ImageField() const { return edtAddImage_; }
  QSlider* ImageHorizontal() const { return trcImageX_; }
  QSlider* ImageVertical() const { return trcImageY_; }
  QSlider* Transparency() const { return trcAlpha_; }
  QRadioButton* Style1() const { return rbStyle1_; }
  QRadioButton* Style2() const { return rbStyle2_; }
  QSlider* Brightness() const { return trcBrightness_; }
  QSlider* Contrast() const { return trcContrast_; }
  QSlider* Saturation() const { return trcSaturation_; }
  QSlider* Exposure() const { return trcExposure_; }
  QSpinBox* BrightnessCounter() const { return spedBrightness_; }
  QCheckBox* ProcessText() const { return ckProcessText_; }
  QCheckBox* ProcessImage() const { return ckProcessImage_; }
  QLabel* ImageError() const { return lblImageError_; }
  TSeekBar* SeekBar() const { return trcPreview_; }
  QPushButton* PlayButton() const { return btnPlay_; }
  QPushButton* PauseButton() const { return btnPause_; }

 protected:
  void done(int result) override;

 private:
  struct TPositions {
    bool Drawn = false;
    int FrameWidth = 0;
    int FrameHeight = 0;
    QPoint Text;
    QPoint Image;
  };

  QWidget* BuildTextTab();
  QWidget* BuildImageTab();
  QWidget* BuildEffectTab();
  void SelectFont(const QFont& font, const QColor& color);
  void ApplyFontChoice();
  void TextChanged();
  void ImagePathChanged();
  // Publishes the controls' values to the preview hook.
  void ControlsChanged();
  void RenderPreview(QImage& bitmap);
  void ReportImageError(const QString& path);
  // The positions "&Ok" stores: from the sliders and the latest picture's size (or the source's
  // when no picture was drawn).
  TPositions PositionsToStore() const;

  TEditedList& list_;
  QString libFolder_;
  int row_ = -1;
  int sourceWidth_ = 0;
  int sourceHeight_ = 0;
  bool building_ = true;  // controls are being filled: nothing published yet

  TSharedSnapshot<TlvFilesRecord> settings_;
  mutable std::mutex positionsLock_;  // guards positions_
  TPositions positions_;
  std::atomic<bool> imageErrorShown_{false};

  QComboBox* cmbFont_;
  QComboBox* cmbSize_;
  QCheckBox* ckStyle_[4];
  QComboBox* cmbColor_;
  QLineEdit* edtFont_;
  QSlider* trcTextX_;
  QSlider* trcTextY_;
  QLineEdit* edtTextX_;
  QLineEdit* edtTextY_;
  QLineEdit* edtAddImage_;
  QLabel* lblImageError_;
  QSlider* trcImageX_;
  QSlider* trcImageY_;
  QLineEdit* edtImageX_;
  QLineEdit* edtImageY_;
  QSlider* trcAlpha_;
  QLineEdit* edtAlpha_;
  QRadioButton* rbStyle1_;
  QRadioButton* rbStyle2_;
  QSlider* trcBrightness_;
  QSlider* trcContrast_;
  QSlider* trcSaturation_;
  QSlider* trcExposure_;
  QSpinBox* spedBrightness_;
  QSpinBox* spedContrast_;
  QSpinBox* spedSaturation_;
  QSpinBox* spedExposure_;
  QCheckBox* ckProcessText_;
  QCheckBox* ckProcessImage_;
  TPlayerHostWidget* pnlPreview_;
  TSeekBar* trcPreview_;
  QPushButton* btnPlay_;
  QPushButton* btnPause_;
  QLabel* lblTime_;
  QLabel* lblLength_;
  std::unique_ptr<PreviewSupport::TTransport> transport_;

  // Last: it goes first, so no hook runs on a half-destroyed window.
  TFFPlayer player_;
};
