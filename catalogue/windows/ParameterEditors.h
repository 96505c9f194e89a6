#pragma once

#include <QString>
#include <QWidget>

#include "catalogue/ProfileRules.h"
#include "catalogue/ProfileStore.h"

class QComboBox;
class QGroupBox;
class TUserQuestions;

// The ten parameter editors of a format ("Video Options": frame size, encoder, bit rate, frame
// rate, zoom; "Audio Options": sample rate, encoder, bit rate, channel, volume).
//
// In the main window (mdLive) each editor stores its choice into the format's profile at once;
// in the Settings window (mdDeferred) nothing is stored until StoreAll (its "&Ok"). Messages
// and beeps go through `questions`.
class TParameterEditors : public QWidget {
  Q_OBJECT

 public:
  enum TMode { mdLive, mdDeferred };

  TParameterEditors(const QString& catalogueFile, const QString& settingsFile,
                    TUserQuestions& questions, TMode mode, QWidget* parent = nullptr);

  // Fills the lists from the catalogue and the selections from the profile of `code`, storing
  // the factory defaults first into a profile no editor ever stored. mdLive selects by the stored
  // values (typed text where no item matches); mdDeferred by the index keys, showing the stored
  // value as typed text where an index is negative.
  void Load(int code);
  // The Settings window after picking another format: lists refilled, every selection by the
  // index keys alone.
  void LoadByIndexes(int code);
  int Code() const { return code_; }

  // "Default": the catalogue's default positions (zoom at 0). mdLive also refills the typed-text
  // lists and runs every commit, so the profile then holds the factory defaults.
  void RestoreDefaults();
  // Validation on leaving the frame-size field (also run before a conversion starts). Returns
  // false when the text was refused.
  bool ValidateFrameSize();
  // mdDeferred: stores every editor into the profile of `code` ("Description" = `description`).
  void StoreAll(const QString& description);

  QComboBox* VideoSize() const { return cmbVideoSize_; }
  QComboBox* VideoEncoder() const { return cmbVideoEncoder_; }
  QComboBox* VideoBitRate() const { return cmbVideoBitRate_; }
  QComboBox* FrameRate() const { return cmbFrameRate_; }
  QComboBox* Zoom() const { return cmbZoom_; }
  QComboBox* SampleRate() const { return cmbSamplerate_; }
  QComboBox* AudioEncoder() const { return cmbAudioEncoder_; }
  QComboBox* AudioBitRate() const { return cmbAudioBitRate_; }
  QComboBox* Channel() const { return cmbChannel_; }
  QComboBox* Volume() const { return cmbVolume_; }
  QGroupBox* VideoGroup() const { return grpbxVideo_; }
  QGroupBox* AudioGroup() const { return grpbxAudio_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QComboBox* MakeEditor(const char* name, bool editable);
  void FillLists(bool typedListsOnly);
  void FillZoom();
  void UpdateEnabled();
  void SelectText(QComboBox* editor, const QString& text);
  void SelectIndex(QComboBox* editor, int index);
  bool ValidateNumeric(QComboBox* editor, ProfileRules::TNumericField field);
  void ResetToSecondItem(QComboBox* editor);
  void Connect();
  // After a message shown on leaving a field by a click: that click is neither performed nor left
  // half done on `clicked` (the widget given the focus).
  void DropInterruptedClick(QWidget* clicked);

  TProfileStore store_;
  TUserQuestions& questions_;
  TMode mode_;
  int code_ = -1;
  bool loading_ = false;
  int noticesShown_ = 0;       // validation messages shown so far
  bool swallowClick_ = false;  // the click that left a field is dropped (see eventFilter)
  QGroupBox* grpbxVideo_;
  QGroupBox* grpbxAudio_;
  QComboBox* cmbVideoSize_;
  QComboBox* cmbVideoEncoder_;
  QComboBox* cmbVideoBitRate_;
  QComboBox* cmbFrameRate_;
  QComboBox* cmbZoom_;
  QComboBox* cmbSamplerate_;
  QComboBox* cmbAudioEncoder_;
  QComboBox* cmbAudioBitRate_;
  QComboBox* cmbChannel_;
  QComboBox* cmbVolume_;
};
