/*
 * The modal Settings dialog combines a format picker, a TParameterEditors in mdDeferred mode and
 * the Default, Ok and Cancel buttons. Each showing calls LoadFromSettings, which reads the current
 * format code and name from the settings file's "settings" section, rebuilds the picker around
 * that name and loads the editors' profile. Picking another format only changes code_, name_ and
 * the editors' display. Ok stores the editors, the picker's group states and the format, then
 * accepts. Cancel rejects and writes nothing.
 */
#include "catalogue/windows/frmSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "catalogue/FormatNames.h"
#include "catalogue/windows/FormatPicker.h"
#include "catalogue/windows/ParameterEditors.h"
#include "settings/IniFile.h"

TfrmSettings::TfrmSettings(const QString& catalogueFile, const QString& settingsFile,
                           TUserQuestions& questions, QWidget* parent)
    : QDialog(parent), settingsFile_(settingsFile) {
  setWindowTitle(QStringLiteral("Settings"));
  setModal(true);
  picker_ = new TFormatPicker(settingsFile, TFormatPicker::SettingsStyle(), this);
  editors_ = new TParameterEditors(catalogueFile, settingsFile, questions,
                                   TParameterEditors::mdDeferred, this);
  btnDefault_ = new QPushButton(QStringLiteral("&Default"), this);
  btnDefault_->setObjectName(QStringLiteral("btnDefault"));
  btnOk_ = new QPushButton(QStringLiteral("&Ok"), this);
  btnOk_->setObjectName(QStringLiteral("btnOk"));
  btnCancel_ = new QPushButton(QStringLiteral("&Cancel"), this);
  btnCancel_->setObjectName(QStringLiteral("btnCancel"));

  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(new QLabel(QStringLiteral("Output Format:"), this));
  formatRow->addWidget(picker_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnDefault_);
  buttons->addStretch(1);
  buttons->addWidget(btnOk_);
  buttons->addWidget(btnCancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(formatRow);
  layout->addWidget(editors_);
  layout->addLayout(buttons);

  // Picking a format changes only what the dialog shows. code_ and name_ reach the settings file
  // only through StoreAndClose.
  connect(picker_, &TFormatPicker::FormatPicked, this, [this](int code, const QString& name) {
    code_ = code;
    name_ = name;
    editors_->LoadByIndexes(code);
  });
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmSettings::RestoreDefaults);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmSettings::StoreAndClose);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSettings::LoadFromSettings() {
  const TIniFile settings(settingsFile_);
  code_ = settings.ReadInteger(QStringLiteral("settings"), QStringLiteral("FormatCode"),
                               FormatNames::DefaultFormatCode);
  name_ = settings.ReadString(QStringLiteral("settings"), QStringLiteral("FormatName"),
                              QStringLiteral("iPod Video MPEG-4"));
  picker_->Build(name_);
  picker_->SetCurrentFormat(code_, name_);
  editors_->Load(code_);
}

void TfrmSettings::showEvent(QShowEvent* event) {
  // Loading before the base showEvent makes each showing start from the stored values, so edits
  // left behind by a cancelled earlier showing are dropped.
  LoadFromSettings();
  QDialog::showEvent(event);
}

void TfrmSettings::RestoreDefaults() {
  editors_->RestoreDefaults();
}

void TfrmSettings::StoreAndClose() {
  // The format name becomes the profile's "Description", and the profile is the one for code_ as
  // last picked.
  editors_->StoreAll(name_);
  picker_->SaveGroupStates();
  TIniFile settings(settingsFile_);
  settings.WriteString(QStringLiteral("settings"), QStringLiteral("FormatName"), name_);
  // The code is written as text but read back by LoadFromSettings with ReadInteger.
  settings.WriteString(QStringLiteral("settings"), QStringLiteral("FormatCode"),
                       QString::number(code_));
  accept();
}
