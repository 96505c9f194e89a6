#pragma once

#include <QDialog>
#include <QString>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class TUserQuestions;
class TfmDirectory;

// The "Preference" window: the snapshot folder, which snapshot pictures are saved (full size,
// small size; BMP, JPG), the JPEG quality and the conversions' work priority, all in section
// "settings" of the settings file. At least one size and one format stay checked. Ok writes the
// values; a folder chosen with Brows is written at once. Created once by the main window and
// reused; every show reads the settings again. Main thread only.
class TfrmPreference : public QDialog {
  Q_OBJECT

 public:
  static constexpr int WindowWidth = 480;
  static constexpr int WindowHeight = 390;
  // The spin edit's hint, line by line as stored.
  static const QString& QualityHint();

  // `questions` (not owned) shows the folder picker's notices.
  TfrmPreference(const QString& settingsFile, TUserQuestions* questions, QWidget* parent = nullptr);
  ~TfrmPreference() override;

  // Shows the stored values (what showing the window does).
  void LoadSettings();

  // The buttons' commands.
  void BrowseCommand();
  // What Brows does with the picker's folder: writes "SnapOutPutDir" and shows it, unless the
  // folder is empty or the one shown already.
  void ApplyChosenFolder(const QString& folder);
  void OpenCommand();
  void DefaultCommand();
  void OkCommand();

  // Sets the four boxes, then runs their click rules (what showing and "&Default" do).
  void SetBoxes(bool fullSize, bool smallSize, bool bmp, bool jpg);

  QLineEdit* FolderEdit() const { return edtSnapDirectory_; }
  QCheckBox* FullSizeBox() const { return ckFullSize_; }
  QCheckBox* SmallSizeBox() const { return ckSmallSize_; }
  QCheckBox* BmpBox() const { return ckBmp_; }
  QCheckBox* JpgBox() const { return ckJpg_; }
  QSlider* QualitySlider() const { return trcCmp_; }
  QSpinBox* QualitySpin() const { return spedCmp_; }
  // The radio group's index: 0 Idle, 1 Normal, 2 Lower, 3 Lowest.
  int PriorityIndex() const;
  void SetPriorityIndex(int index);
  QPushButton* OkButton() const { return btnOk_; }
  QPushButton* CancelButton() const { return btnCancel_; }
  QPushButton* DefaultButton() const { return btnDefault_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void FullSizeClicked();
  void SmallSizeClicked();
  void BmpClicked();
  void JpgClicked();
  // The stored snapshot folder (the home folder's "videoconverter" when none is stored).
  QString StoredFolder() const;

  QString settingsFile_;
  TUserQuestions* questions_;
  TfmDirectory* fmDirectory_ = nullptr;

  QLineEdit* edtSnapDirectory_;
  QPushButton* btnBrows_;
  QPushButton* btnOpen_;
  QCheckBox* ckFullSize_;
  QCheckBox* ckSmallSize_;
  QCheckBox* ckBmp_;
  QCheckBox* ckJpg_;
  QSlider* trcCmp_;
  QSpinBox* spedCmp_;
  QButtonGroup* rdGrpPriority_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
};
