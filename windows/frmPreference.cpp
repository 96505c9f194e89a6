/*
 * The snapshot preference dialog: it edits the snapshot folder, which sizes and formats to write,
 * the JPEG quality and the work priority, all kept in the "settings" section of the INI file given
 * at construction. Each show reloads every control from the file, so edits left by Cancel are
 * dropped on the next show, while Ok writes all values back and accepts. The check box pairs keep
 * at least one box of each pair ticked; the click handlers apply this rule, and so does SetBoxes
 * after loading or "&Default". Browse is the one path that writes before Ok: a newly chosen folder
 * is stored at once.
 */
#include "windows/frmPreference.h"

#include "windows/MakeControl.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>

#include "jobs/SnapshotWriter.h"
#include "settings/IniFile.h"
#include "windows/ShellServices.h"
#include "windows/fmDirectory.h"

namespace {

// The section holding every value this dialog reads and writes.
const QString kSettings = QStringLiteral("settings");
// The folder key shared by StoredFolder, ApplyChosenFolder and OkCommand.
const QString kFolderKey = QStringLiteral("SnapOutPutDir");

// What "&Default" shows.
constexpr bool kDefaultFullSize = true;
constexpr bool kDefaultSmallSize = false;
constexpr bool kDefaultBmp = true;
constexpr bool kDefaultJpg = false;
// Loading uses 30 when "jpgCmp" is missing; "&Default" shows this value instead.
constexpr int kDefaultQuality = 20;
// Index 1 of the radio labels built in BuildControls.
constexpr int kDefaultPriority = 1;  // Normal

QLabel* MakeLabel(const QString& text, QWidget* parent, const QRect& at) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(at);
  return label;
}

// A named control with a caption at its place.
}  // namespace

// Built once on first call as a function-local static; the empty string in the list becomes a
// blank line between the two paragraphs after the join.
const QString& TfrmPreference::QualityHint() {
  static const QString hint =
      QStringList{
          QStringLiteral("Use Compression Quality to set the compression quality of the "),
          QStringLiteral("JPEG image when writing out a snapshot jpeg image. Higher compression "),
          QStringLiteral("results in a poorer picture quality, but a smaller file size. "),
          QString(),
          QStringLiteral(" The higher the Compression Quality value (up to a maximum of 100), "),
          QStringLiteral("the better the image quality, but the larger the file size. "),
          QStringLiteral("The lower the Compression Quality value (to a minimum of 1),"),
          QStringLiteral(
              " the smaller the resulting file size, but at the expense of picture quality."),
      }
          .join(QLatin1Char('\n'));
  return hint;
}

// The settings path and the questions pointer are only stored; questions_ is handed on to the
// folder picker. Values are loaded on show, not here.
TfrmPreference::TfrmPreference(const QString& settingsFile, TUserQuestions* questions,
                               QWidget* parent)
    : QDialog(parent), settingsFile_(settingsFile), questions_(questions) {
  setObjectName(QStringLiteral("frmPreference"));
  setWindowTitle(QStringLiteral("Preference"));
  setFixedSize(WindowWidth, WindowHeight);
  BuildControls();
}

TfrmPreference::~TfrmPreference() = default;

void TfrmPreference::BuildControls() {
  MakeLabel(QStringLiteral("Snapshot folder:"), this, QRect(16, 14, 200, 20));
  edtSnapDirectory_ = new QLineEdit(this);
  edtSnapDirectory_->setObjectName(QStringLiteral("edtSnapDirectory"));
  edtSnapDirectory_->setGeometry(16, 36, 290, 24);
  btnBrows_ =
      MakeControl<QPushButton>(QStringLiteral("&Brows"), "btnBrows", this, QRect(312, 35, 72, 26));
  btnOpen_ =
      MakeControl<QPushButton>(QStringLiteral("&Open"), "btnOpen", this, QRect(390, 35, 72, 26));

  MakeLabel(QStringLiteral("Snapshot size:"), this, QRect(16, 78, 120, 22));
  ckFullSize_ = MakeControl<QCheckBox>(QStringLiteral("Full Size"), "ckFullSize", this,
                                       QRect(150, 78, 110, 22));
  ckSmallSize_ = MakeControl<QCheckBox>(QStringLiteral("Small Size"), "ckSmallSize", this,
                                        QRect(270, 78, 110, 22));
  MakeLabel(QStringLiteral("Snapshot format:"), this, QRect(16, 108, 120, 22));
  ckBmp_ = MakeControl<QCheckBox>(QStringLiteral("BMP"), "ckBmp", this, QRect(150, 108, 110, 22));
  ckJpg_ = MakeControl<QCheckBox>(QStringLiteral("JPG"), "ckJpg", this, QRect(270, 108, 110, 22));

  MakeLabel(QStringLiteral("Jpg Compression Quality:"), this, QRect(16, 144, 250, 20));
  trcCmp_ = new QSlider(Qt::Horizontal, this);
  trcCmp_->setObjectName(QStringLiteral("trcCmp"));
  trcCmp_->setGeometry(16, 168, 366, 26);
  // The slider and the spin box share the range 1..100, so mirroring one into the other never
  // clamps.
  trcCmp_->setRange(1, 100);
  spedCmp_ = new QSpinBox(this);
  spedCmp_->setObjectName(QStringLiteral("spedCmp"));
  spedCmp_->setGeometry(390, 168, 72, 26);
  spedCmp_->setRange(1, 100);
  spedCmp_->setSingleStep(1);
  spedCmp_->setToolTip(QualityHint());
  MakeLabel(QStringLiteral("(The higher the value, the better the image quality.)"), this,
            QRect(16, 198, 446, 20));

  auto* priority = new QGroupBox(QStringLiteral("Work priority"), this);
  priority->setObjectName(QStringLiteral("rdGrpPriority"));
  priority->setGeometry(16, 232, 446, 64);
  // The group holds the ids 0..3 that are stored as "priority"; the group box only draws the
  // frame.
  rdGrpPriority_ = new QButtonGroup(this);
  const char* const levels[] = {"Idle", "Normal", "Lower", "Lowest"};
  for (int index = 0; index < 4; ++index) {
    auto* radio = new QRadioButton(QString::fromLatin1(levels[index]), priority);
    radio->setGeometry(12 + index * 108, 26, 100, 24);
    rdGrpPriority_->addButton(radio, index);
  }

  btnDefault_ = MakeControl<QPushButton>(QStringLiteral("&Default"), "btnDefault", this,
                                         QRect(16, 340, 90, 30));
  btnOk_ = MakeControl<QPushButton>(QStringLiteral("&Ok"), "btnOk", this, QRect(276, 340, 90, 30));
  btnCancel_ = MakeControl<QPushButton>(QStringLiteral("&Cancel"), "btnCancel", this,
                                        QRect(372, 340, 90, 30));
  btnOk_->setDefault(true);

  // These signals are "clicked", which fires on user clicks and not on setChecked, so the rules
  // calling setChecked do not re-enter themselves.
  connect(ckFullSize_, &QCheckBox::clicked, this, &TfrmPreference::FullSizeClicked);
  connect(ckSmallSize_, &QCheckBox::clicked, this, &TfrmPreference::SmallSizeClicked);
  connect(ckBmp_, &QCheckBox::clicked, this, &TfrmPreference::BmpClicked);
  connect(ckJpg_, &QCheckBox::clicked, this, &TfrmPreference::JpgClicked);
  // The two controls mirror each other; the loop ends because setValue with an unchanged value
  // emits no valueChanged.
  connect(trcCmp_, &QSlider::valueChanged, spedCmp_, &QSpinBox::setValue);
  connect(spedCmp_, &QSpinBox::valueChanged, trcCmp_, &QSlider::setValue);
  connect(btnBrows_, &QPushButton::clicked, this, &TfrmPreference::BrowseCommand);
  connect(btnOpen_, &QPushButton::clicked, this, &TfrmPreference::OpenCommand);
  connect(btnDefault_, &QPushButton::clicked, this, &TfrmPreference::DefaultCommand);
  connect(btnOk_, &QPushButton::clicked, this, &TfrmPreference::OkCommand);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmPreference::showEvent(QShowEvent* event) {
  // Loading comes before the base show so the controls already hold the stored values when the
  // dialog appears.
  LoadSettings();
  QDialog::showEvent(event);
}

// Reads the file on each call, falling back to TSnapshotWriter::DefaultFolder when the key is
// missing.
QString TfrmPreference::StoredFolder() const {
  return TIniFile(settingsFile_)
      .ReadString(kSettings, kFolderKey, TSnapshotWriter::DefaultFolder());
}

void TfrmPreference::LoadSettings() {
  const TIniFile settings(settingsFile_);
  // A box is ticked only when its stored integer is 1; a missing key reads as 1, so with no file
  // all four boxes start ticked.
  const auto on = [&settings](const char* key) {
    return settings.ReadInteger(kSettings, QString::fromLatin1(key), 1) == 1;
  };
  edtSnapDirectory_->setText(StoredFolder());
  SetBoxes(on("snapFullSize"), on("snapSmallSize"), on("snapBmp"), on("snapJpg"));
  spedCmp_->setValue(settings.ReadInteger(kSettings, QStringLiteral("jpgCmp"), 30));
  trcCmp_->setValue(spedCmp_->value());
  SetPriorityIndex(settings.ReadInteger(kSettings, QStringLiteral("priority"), 1));
}

// --- the rules --------------------------------------------------------------------------------

void TfrmPreference::SetBoxes(bool fullSize, bool smallSize, bool bmp, bool jpg) {
  // Both boxes of a pair take their values before the rules run, so that the result does not
  // depend on what the boxes showed before.
  ckFullSize_->setChecked(fullSize);
  ckSmallSize_->setChecked(smallSize);
  ckBmp_->setChecked(bmp);
  ckJpg_->setChecked(jpg);
  // Example: stored 0 for both sizes leaves both unticked; FullSizeClicked then ticks Full Size,
  // and SmallSizeClicked sees Full ticked and leaves Small off. JpgClicked runs last, so the
  // quality controls' enabling matches the final JPG box.
  FullSizeClicked();
  SmallSizeClicked();
  BmpClicked();
  JpgClicked();
}

// Unticking Full Size while Small Size is off puts the tick back.
void TfrmPreference::FullSizeClicked() {
  if (!ckSmallSize_->isChecked())
    ckFullSize_->setChecked(true);
}

void TfrmPreference::SmallSizeClicked() {
  if (!ckFullSize_->isChecked())
    ckSmallSize_->setChecked(true);
}

void TfrmPreference::BmpClicked() {
  if (!ckJpg_->isChecked())
    ckBmp_->setChecked(true);
}

// Same pairing rule for the formats; the quality controls are usable only while JPG is ticked.
void TfrmPreference::JpgClicked() {
  if (!ckBmp_->isChecked())
    ckJpg_->setChecked(true);
  trcCmp_->setEnabled(ckJpg_->isChecked());
  spedCmp_->setEnabled(ckJpg_->isChecked());
}

int TfrmPreference::PriorityIndex() const {
  // Returns -1 when no radio is checked, and OkCommand stores that value as it is.
  return rdGrpPriority_->checkedId();
}

// Loading a stored -1 comes here too and clears every level again.
void TfrmPreference::SetPriorityIndex(int index) {
  if (QAbstractButton* radio = rdGrpPriority_->button(index)) {
    radio->setChecked(true);
    return;
  }
  // A stored value outside 0..3 selects no level.
  rdGrpPriority_->setExclusive(false);
  for (QAbstractButton* radio : rdGrpPriority_->buttons())
    radio->setChecked(false);
  rdGrpPriority_->setExclusive(true);
}

// --- the buttons --------------------------------------------------------------------------------

void TfrmPreference::BrowseCommand() {
  // Created on the first Browse and kept as the dialog's child for later uses.
  if (fmDirectory_ == nullptr)
    fmDirectory_ = new TfmDirectory(this, questions_);
  fmDirectory_->exec();
  ApplyChosenFolder(fmDirectory_->ChosenFolder());
}

void TfrmPreference::ApplyChosenFolder(const QString& folder) {
  // An empty or unchanged choice writes nothing.
  if (folder.isEmpty() || folder == edtSnapDirectory_->text())
    return;
  // Stored immediately, so Cancel afterwards does not undo the new folder.
  TIniFile(settingsFile_).WriteString(kSettings, kFolderKey, folder);
  edtSnapDirectory_->setText(folder);
}

void TfrmPreference::OpenCommand() {
  // The folder last saved, not the text being typed.
  if (edtSnapDirectory_->text().size() > 2)
    ShellServices().OpenFolder(StoredFolder());
}

void TfrmPreference::DefaultCommand() {
  // Only the controls change; nothing reaches the file until Ok.
  edtSnapDirectory_->setText(TSnapshotWriter::DefaultFolder());
  SetBoxes(kDefaultFullSize, kDefaultSmallSize, kDefaultBmp, kDefaultJpg);
  // The slider follows through the value connection.
  spedCmp_->setValue(kDefaultQuality);
  SetPriorityIndex(kDefaultPriority);
}

void TfrmPreference::OkCommand() {
  TIniFile settings(settingsFile_);
  const QString folder = edtSnapDirectory_->text();
  // An emptied field stores the default folder instead of an empty string.
  settings.WriteString(kSettings, kFolderKey,
                       folder.isEmpty() ? TSnapshotWriter::DefaultFolder() : folder);
  // Booleans are written as 1 or 0, matching the "== 1" test used when loading.
  settings.WriteInteger(kSettings, QStringLiteral("snapFullSize"), ckFullSize_->isChecked());
  settings.WriteInteger(kSettings, QStringLiteral("snapSmallSize"), ckSmallSize_->isChecked());
  settings.WriteInteger(kSettings, QStringLiteral("snapBmp"), ckBmp_->isChecked());
  settings.WriteInteger(kSettings, QStringLiteral("snapJpg"), ckJpg_->isChecked());
  if (spedCmp_->value() > 0)
    settings.WriteInteger(kSettings, QStringLiteral("jpgCmp"), spedCmp_->value());
  settings.WriteInteger(kSettings, QStringLiteral("priority"), PriorityIndex());
  accept();
}
