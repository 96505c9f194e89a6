#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class TFormatPicker;
class TParameterEditors;
class TUserQuestions;

// The modal "Settings" window: its own format picker and the ten parameter editors. Nothing is
// stored until "&Ok", which writes the shown format's profile, the picker's group states and the
// current format; "&Cancel" and the close button store nothing.
class TfrmSettings : public QDialog {
  Q_OBJECT

 public:
  TfrmSettings(const QString& catalogueFile, const QString& settingsFile, TUserQuestions& questions,
               QWidget* parent = nullptr);

  // Reads the current format and its profile afresh; run before every showing (showEvent does).
  void LoadFromSettings();
  void RestoreDefaults();  // "&Default"
  void StoreAndClose();    // "&Ok"

  int FormatCode() const { return code_; }
  QString FormatName() const { return name_; }
  TFormatPicker* Picker() const { return picker_; }
  TParameterEditors* Editors() const { return editors_; }
  QPushButton* DefaultButton() const { return btnDefault_; }
  QPushButton* OkButton() const { return btnOk_; }
  QPushButton* CancelButton() const { return btnCancel_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QString settingsFile_;
  TFormatPicker* picker_;
  TParameterEditors* editors_;
  QPushButton* btnDefault_;
  QPushButton* btnOk_;
  QPushButton* btnCancel_;
  int code_ = 1;
  QString name_;
};
