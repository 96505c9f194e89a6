/*
 * Builds the watermark dialog: three tabs (text, image, effect) beside a preview player. Every
 * control change goes through ControlsChanged, which, unless Prepare is still filling the controls
 * (building_), publishes a full TlvFilesRecord built by Settings into settings_. On the decode
 * thread, RenderPreview reads the latest published copy and turns its percentages into pixel
 * positions for the frame's size. It records those positions under positionsLock_ and draws the
 * frame with TFrameRenderer. Prepare loads a row's record into the controls and opens the row's
 * source; Ok writes the settings and positions back to the row; done turns off the hook and stops
 * the player on every close.
 */
#include "editing/windows/frmWaterMark.h"

#include <algorithm>
#include <stdexcept>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "editing/EditRules.h"
#include "editing/EditedList.h"
#include "editing/FrameRenderer.h"
#include "editing/windows/SeekBar.h"
#include "media/windows/PlayerHostWidget.h"

using PreviewSupport::MakeButton;
using PreviewSupport::MakeLabel;

namespace {

// These bounds set the size list's range, and kSmallestSize is also the fallback when no size is
// chosen or the font reports none.
constexpr int kSmallestSize = 7;
constexpr int kLargestSize = 70;

// The colour list's standard colours.
const std::pair<const char*, QRgb> kColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};

// The temporary QPainter ends at the end of its statement, so its one-pixel outline in the default
// pen is finished before the pixmap becomes an icon.
QIcon Swatch(const QColor& color) {
  QPixmap swatch(14, 14);
  swatch.fill(color);
  QPainter(&swatch).drawRect(0, 0, 13, 13);
  return QIcon(swatch);
}

QSlider* MakeSlider(QWidget* parent, const QRect& at, int low, int high) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setGeometry(at);
  slider->setRange(low, high);
  return slider;
}

// A read-only number field that shows a slider's value.
QLineEdit* MakeNumberField(QSlider* slider, QWidget* parent, const QRect& at) {
  // The field starts at "0" and changes only on valueChanged, so it stays stale if a slider is set
  // to the value it already has.
  auto* field = new QLineEdit(QStringLiteral("0"), parent);
  field->setGeometry(at);
  field->setReadOnly(true);
  QObject::connect(slider, &QSlider::valueChanged, field,
                   [field](int value) { field->setText(QString::number(value)); });
  return field;
}

// "Horizontal Position:" and "Vertical Position:": a slider 0..100 with its field and "%".
QSlider* MakePercentRow(const QString& caption, QWidget* parent, int top, QLineEdit** field) {
  MakeLabel(caption, parent, QRect(10, top, 200, 18));
  // The slider's value is a percentage from 0 to 100.
  QSlider* slider = MakeSlider(parent, QRect(10, top + 22, 230, 22), 0, 100);
  *field = MakeNumberField(slider, parent, QRect(246, top + 22, 40, 22));
  MakeLabel(QStringLiteral("%"), parent, QRect(290, top + 24, 15, 18));
  return slider;
}

// An effect: its slider and a counter (arrows only) that follow each other.
QSlider* MakeEffectRow(const QString& caption, QWidget* parent, int top, int low, int high,
                       QSpinBox** counter) {
  MakeLabel(caption, parent, QRect(10, top, 200, 18));
  QSlider* slider = MakeSlider(parent, QRect(10, top + 22, 220, 22), low, high);
  auto* spin = new QSpinBox(parent);
  spin->setGeometry(236, top + 21, 70, 24);
  spin->setRange(low, high);
  spin->setSingleStep(1);
  // Typing is blocked, so only the arrows and the slider change the value. The two connections
  // below do not loop, because setValue emits valueChanged only when the value really changes.
  spin->findChild<QLineEdit*>()->setReadOnly(true);
  QObject::connect(slider, &QSlider::valueChanged, spin, &QSpinBox::setValue);
  QObject::connect(spin, &QSpinBox::valueChanged, slider, &QSlider::setValue);
  *counter = spin;
  return slider;
}

}  // namespace

TfrmWaterMark::TfrmWaterMark(TEditedList& list, const QString& libFolder, QWidget* parent)
    : QDialog(parent), list_(list), libFolder_(libFolder) {
  setObjectName(QStringLiteral("frmWaterMark"));
  setWindowTitle(QStringLiteral("Watermark"));
  setFixedSize(786, 605);

  // Tab order: text, image, effect.
  auto* pages = new QTabWidget(this);
  pages->setGeometry(8, 8, 330, 545);
  pages->addTab(BuildTextTab(), QStringLiteral("Add Text"));
  pages->addTab(BuildImageTab(), QStringLiteral("Add Image"));
  pages->addTab(BuildEffectTab(), QStringLiteral("Effect"));

  auto* group = new QGroupBox(QStringLiteral("Source Preview"), this);
  group->setGeometry(346, 8, 432, 545);
  pnlPreview_ = new TPlayerHostWidget(group);
  pnlPreview_->setObjectName(QStringLiteral("pnlPreview"));
  pnlPreview_->setGeometry(10, 24, 412, 310);
  trcPreview_ = new TSeekBar(group);
  trcPreview_->setGeometry(10, 342, 412, 22);
  btnPlay_ = MakeButton(QStringLiteral("Play"), "btnPlay", group, QRect(10, 370, 60, 24));
  btnPause_ = MakeButton(QStringLiteral("Pause"), "btnPause", group, QRect(74, 370, 60, 24));
  lblTime_ = MakeLabel(QString(), group, QRect(144, 368, 270, 16));
  lblLength_ = MakeLabel(QString(), group, QRect(144, 386, 270, 16));
  // The transport must exist before the player callbacks below are set, because they call it.
  transport_ = std::make_unique<PreviewSupport::TTransport>(player_, *trcPreview_, *btnPlay_,
                                                            *btnPause_, *lblTime_, *lblLength_);

  auto* btnOkay = MakeButton(QStringLiteral("&Ok"), "btnOk", this, QRect(600, 566, 80, 28));
  auto* btnCancel =
      MakeButton(QStringLiteral("&Cancel"), "btnCancel", this, QRect(690, 566, 80, 28));
  connect(btnOkay, &QPushButton::clicked, this, &TfrmWaterMark::OkCommand);
  connect(btnCancel, &QPushButton::clicked, this, &TfrmWaterMark::CancelCommand);

  player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int frameWidth, int frameHeight,
                               int& screenWidth, int& screenHeight) {
    const QSize screen = TPlayerHostWidget::DeviceSize(*pnlPreview_);
    screenWidth = screen.width();
    screenHeight = screen.height();
    // The frame size is kept, clamped at 0, so PositionsToStore can compute positions before any
    // frame has been drawn.
    sourceWidth_ = std::max(0, frameWidth);
    sourceHeight_ = std::max(0, frameHeight);
    // The hook is re-enabled on each open, so RenderPreview runs for every frame of the new file.
    player_.SetHook(true);
    transport_->FileOpened(duration);
  });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { transport_->Position(pts); });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) {
    if (state == psEnd)
      transport_->Ended();
  });
  // Runs on the player's decode thread, not the main thread.
  player_.SetOnHook([this](TCustomPlayer*, QImage& bitmap, int64_t) { RenderPreview(bitmap); });
}

TfrmWaterMark::~TfrmWaterMark() {
  // The hook is turned off and the player stopped, waiting, so no decode-thread call reaches the
  // dialog's controls after this point.
  player_.SetHook(false);
  player_.Stop(true);
}

QWidget* TfrmWaterMark::BuildTextTab() {
  auto* page = new QWidget;
  MakeLabel(QStringLiteral("Font:"), page, QRect(10, 14, 80, 18));
  cmbFont_ = new QComboBox(page);
  cmbFont_->setGeometry(90, 10, 220, 24);
  // The face list holds this system's font families; SelectFont adds any face the list lacks.
  cmbFont_->addItems(QFontDatabase::families());
  MakeLabel(QStringLiteral("Font Size:"), page, QRect(10, 48, 80, 18));
  cmbSize_ = new QComboBox(page);
  cmbSize_->setGeometry(90, 44, 80, 24);
  for (int size = kSmallestSize; size <= kLargestSize; ++size)
    cmbSize_->addItem(QString::number(size), size);
  MakeLabel(QStringLiteral("Font Style:"), page, QRect(10, 82, 80, 18));
  const char* styles[] = {"Bold", "Italic", "Underline", "StrikeOut"};
  // The boxes sit in a 2x2 grid: i % 2 picks the column and i / 2 the row. Bold is at (90, 80),
  // Italic at (185, 80), Underline at (90, 104) and StrikeOut at (185, 104).
  for (int i = 0; i < 4; ++i) {
    ckStyle_[i] = new QCheckBox(QString::fromLatin1(styles[i]), page);
    ckStyle_[i]->setGeometry(90 + (i % 2) * 95, 80 + (i / 2) * 24, 95, 22);
    // A style box changes the text's font at once.
    connect(ckStyle_[i], &QCheckBox::toggled, this, [this, i](bool on) {
      // edtFont_ is created further down; the lambda reads it only when a box is toggled, and by
      // then construction has finished.
      QFont font = edtFont_->font();
      switch (i) {
        case 0:
          font.setBold(on);
          break;
        case 1:
          font.setItalic(on);
          break;
        case 2:
          font.setUnderline(on);
          break;
        default:
          font.setStrikeOut(on);
      }
      edtFont_->setFont(font);
      ControlsChanged();
    });
  }
  MakeLabel(QStringLiteral("Font Color:"), page, QRect(10, 138, 80, 18));
  cmbColor_ = new QComboBox(page);
  cmbColor_->setGeometry(90, 134, 140, 24);
  for (const auto& [name, rgb] : kColors)
    cmbColor_->addItem(Swatch(QColor(rgb)), QString::fromLatin1(name), QColor(rgb));
  edtFont_ = new QLineEdit(page);
  edtFont_->setObjectName(QStringLiteral("edtFont"));
  edtFont_->setGeometry(10, 172, 300, 44);
  trcTextX_ = MakePercentRow(QStringLiteral("Horizontal Position:"), page, 226, &edtTextX_);
  trcTextY_ = MakePercentRow(QStringLiteral("Vertical Position:"), page, 282, &edtTextY_);
  auto* btnClear =
      MakeButton(QStringLiteral("Clear Text"), "btnClearText", page, QRect(10, 346, 90, 26));

  for (QComboBox* list : {cmbFont_, cmbSize_, cmbColor_})
    connect(list, &QComboBox::currentIndexChanged, this, [this] {
      // The choice reaches the text's font only while there is a text.
      if (!edtFont_->text().isEmpty())
        ApplyFontChoice();
      ControlsChanged();
    });
  // Typing goes through TextChanged, which turns the position sliders on or off and applies the
  // font choice.
  connect(edtFont_, &QLineEdit::textChanged, this, &TfrmWaterMark::TextChanged);
  for (QSlider* slider : {trcTextX_, trcTextY_})
    connect(slider, &QSlider::valueChanged, this, &TfrmWaterMark::ControlsChanged);
  connect(btnClear, &QPushButton::clicked, this, &TfrmWaterMark::ClearTextCommand);
  return page;
}

QWidget* TfrmWaterMark::BuildImageTab() {
  auto* page = new QWidget;
  MakeLabel(QStringLiteral("Image:"), page, QRect(10, 14, 80, 18));
  edtAddImage_ = new QLineEdit(page);
  edtAddImage_->setObjectName(QStringLiteral("edtAddImage"));
  edtAddImage_->setGeometry(10, 36, 220, 24);
  // The file dialog shows only .bmp files.
  auto* btnBrows = MakeButton(QStringLiteral("&Brows"), "btnBrows", page, QRect(236, 35, 70, 26));
  lblImageError_ = MakeLabel(QString(), page, QRect(10, 64, 300, 34));
  lblImageError_->setWordWrap(true);
  lblImageError_->setStyleSheet(QStringLiteral("color: #b00000;"));
  trcImageX_ = MakePercentRow(QStringLiteral("Horizontal Position:"), page, 100, &edtImageX_);
  trcImageY_ = MakePercentRow(QStringLiteral("Vertical Position:"), page, 156, &edtImageY_);
  MakeLabel(QStringLiteral("Transparency:"), page, QRect(10, 212, 200, 18));
  trcAlpha_ = MakeSlider(page, QRect(10, 234, 230, 22), 0, 255);
  edtAlpha_ = MakeNumberField(trcAlpha_, page, QRect(246, 234, 40, 22));
  rbStyle1_ = new QRadioButton(QStringLiteral("Transparent style 1"), page);
  rbStyle1_->setGeometry(10, 270, 200, 22);
  rbStyle2_ = new QRadioButton(QStringLiteral("Transparent style 2"), page);
  rbStyle2_->setGeometry(10, 294, 200, 22);
  // Style 1 is the default until Prepare loads a record.
  rbStyle1_->setChecked(true);
  auto* btnClear =
      MakeButton(QStringLiteral("Clear Image"), "btnClearImage", page, QRect(10, 330, 90, 26));

  connect(btnBrows, &QPushButton::clicked, this, [this] {
    // The dialog opens at the current path. Cancelling returns an empty name, which leaves the
    // field as it is.
    const QString file = QFileDialog::getOpenFileName(this, QString(), edtAddImage_->text(),
                                                      QStringLiteral("Bitmap files (*.bmp)"));
    if (!file.isEmpty())
      edtAddImage_->setText(file);
  });
  // A new path clears any earlier read-error report.
  connect(edtAddImage_, &QLineEdit::textChanged, this, &TfrmWaterMark::ImagePathChanged);
  for (QSlider* slider : {trcImageX_, trcImageY_, trcAlpha_})
    connect(slider, &QSlider::valueChanged, this, &TfrmWaterMark::ControlsChanged);
  // Only style 1 is connected: the two radio buttons are exclusive, so checking either one toggles
  // rbStyle1_.
  connect(rbStyle1_, &QRadioButton::toggled, this, &TfrmWaterMark::ControlsChanged);
  connect(btnClear, &QPushButton::clicked, this, &TfrmWaterMark::ClearImageCommand);
  return page;
}

QWidget* TfrmWaterMark::BuildEffectTab() {
  auto* page = new QWidget;
  // Ranges: brightness 0..512, contrast -100..100, saturation 0..512, exposure -255..512; Reset
  // sets them to 255, 0, 255 and 0.
  trcBrightness_ = MakeEffectRow(QStringLiteral("Brightness:"), page, 14, 0, 512, &spedBrightness_);
  trcContrast_ = MakeEffectRow(QStringLiteral("Contrast:"), page, 76, -100, 100, &spedContrast_);
  trcSaturation_ =
      MakeEffectRow(QStringLiteral("Saturation:"), page, 138, 0, 512, &spedSaturation_);
  trcExposure_ = MakeEffectRow(QStringLiteral("Exposure:"), page, 200, -255, 512, &spedExposure_);
  auto* btnReset = MakeButton(QStringLiteral("Reset"), "btnReset", page, QRect(10, 264, 80, 26));
  ckProcessText_ = new QCheckBox(QStringLiteral("Process  Added Text"), page);
  ckProcessText_->setGeometry(10, 302, 250, 22);
  ckProcessImage_ = new QCheckBox(QStringLiteral("Process  Added Image"), page);
  ckProcessImage_->setGeometry(10, 326, 250, 22);
  for (QSlider* slider : {trcBrightness_, trcContrast_, trcSaturation_, trcExposure_})
    connect(slider, &QSlider::valueChanged, this, &TfrmWaterMark::ControlsChanged);
  for (QCheckBox* box : {ckProcessText_, ckProcessImage_})
    connect(box, &QCheckBox::toggled, this, &TfrmWaterMark::ControlsChanged);
  connect(btnReset, &QPushButton::clicked, this, &TfrmWaterMark::ResetCommand);
  return page;
}

int TfrmWaterMark::ShowModal() {
  Prepare();
  return exec();
}

void TfrmWaterMark::Prepare() {
  // While building_ is set, each control change publishes nothing; one ControlsChanged at the end
  // publishes the complete set.
  building_ = true;
  // Without a row, the controls keep the previous showing's values and no file is opened.
  row_ = list_.TakeRow();
  if (row_ >= 0) {
    const TlvFilesRecord& record = list_.Record(row_);
    // A negative percentage or alpha is loaded as 0. The effect values are passed unchanged, and
    // setValue clamps them to each slider's range.
    trcTextX_->setValue(std::max(0, record.TextHorizPercent));
    trcTextY_->setValue(std::max(0, record.TextVertPercent));
    trcImageX_->setValue(std::max(0, record.ImageHorizPercent));
    trcImageY_->setValue(std::max(0, record.ImageVertPercent));
    trcAlpha_->setValue(std::max(0, record.ImageAlpha));
    (record.ImageStyle == 1 ? rbStyle1_ : rbStyle2_)->setChecked(true);
    trcBrightness_->setValue(record.Brightness);
    trcContrast_->setValue(record.Contrast);
    trcSaturation_->setValue(record.Saturation);
    trcExposure_->setValue(record.Exposure);
    ckProcessText_->setChecked(record.ProcessText);
    ckProcessImage_->setChecked(record.ProcessImage);
    if (!record.WatermarkText.isEmpty()) {
      // SelectFont comes first, so the setText below and its TextChanged apply the record's face,
      // size and colour.
      SelectFont(record.WatermarkFont, record.WatermarkColor);
      edtFont_->setText(record.WatermarkText);
    } else {
      for (QComboBox* list : {cmbFont_, cmbSize_, cmbColor_})
        list->setCurrentIndex(0);
    }
    if (!record.ImageFile.isEmpty())
      edtAddImage_->setText(record.ImageFile);
    setWindowTitle(QStringLiteral("Water Mark  ") +
                   EditRules::ShortPath(record.SourceFile, 55, 50));
  }
  // Called directly because setText does not emit when the text is unchanged; the enabled states
  // and the font are refreshed either way.
  TextChanged();
  ImagePathChanged();
  building_ = false;
  // This single publish, with building_ now cleared, makes the loaded settings the ones the
  // preview draws.
  ControlsChanged();
  if (row_ < 0)
    return;
  // The preview plays only when the libraries load and the file opens; otherwise the dialog still
  // shows with its settings.
  if (PreviewSupport::LoadLibraries(player_, libFolder_) &&
      player_.Open(list_.Record(row_).SourceFile, pnlPreview_->Handle(), false))
    transport_->Playing();
}

void TfrmWaterMark::SelectFont(const QFont& font, const QColor& color) {
  // findText needs an exact family match.
  int face = cmbFont_->findText(font.family());
  if (face < 0) {
    // A face this system lacks stays the record's choice (fontconfig substitutes when drawing).
    cmbFont_->insertItem(0, font.family());
    face = 0;
  }
  cmbFont_->setCurrentIndex(face);
  // A size outside 7..70 finds no item and leaves the size list without a selection;
  // ApplyFontChoice then uses kSmallestSize.
  cmbSize_->setCurrentIndex(cmbSize_->findData(font.pointSize()));
  int colour = cmbColor_->findData(color);
  if (colour < 0) {
    // A colour outside the standard list is appended under its own name.
    cmbColor_->addItem(Swatch(color), color.name(), color);
    colour = cmbColor_->count() - 1;
  }
  cmbColor_->setCurrentIndex(colour);
  const bool styles[] = {font.bold(), font.italic(), font.underline(), font.strikeOut()};
  for (int i = 0; i < 4; ++i)
    ckStyle_[i]->setChecked(styles[i]);
  // Only the four styles are copied here; the face, size and colour reach the text through
  // ApplyFontChoice.
  QFont shown = edtFont_->font();
  shown.setBold(font.bold());
  shown.setItalic(font.italic());
  shown.setUnderline(font.underline());
  shown.setStrikeOut(font.strikeOut());
  edtFont_->setFont(shown);
}

void TfrmWaterMark::ApplyFontChoice() {
  QFont font = edtFont_->font();
  // With no face selected, the field's current family is kept.
  if (cmbFont_->currentIndex() >= 0)
    font.setFamily(cmbFont_->currentText());
  font.setPointSize(cmbSize_->currentIndex() >= 0 ? cmbSize_->currentData().toInt()
                                                  : kSmallestSize);
  edtFont_->setFont(font);
  QPalette palette = edtFont_->palette();
  palette.setColor(QPalette::Text, cmbColor_->currentData().value<QColor>());
  edtFont_->setPalette(palette);
}

void TfrmWaterMark::TextChanged() {
  const bool hasText = !edtFont_->text().isEmpty();
  // The position sliders are enabled only while there is a text to place.
  trcTextX_->setEnabled(hasText);
  trcTextY_->setEnabled(hasText);
  if (hasText)
    ApplyFontChoice();
  ControlsChanged();
}

void TfrmWaterMark::ImagePathChanged() {
  const bool hasImage = !edtAddImage_->text().isEmpty();
  for (QSlider* slider : {trcImageX_, trcImageY_, trcAlpha_})
    slider->setEnabled(hasImage);
  // A new path gets its own report if it cannot be read either.
  imageErrorShown_ = false;
  lblImageError_->clear();
  ControlsChanged();
}

// Builds the record from the controls alone: it holds percentages, and the pixel positions are
// filled in later by RenderPreview or PositionsToStore.
TlvFilesRecord TfrmWaterMark::Settings() const {
  TlvFilesRecord s;
  s.WatermarkText = edtFont_->text();
  const QFont shown = edtFont_->font();
  // The font is rebuilt from the family name, so it carries only the attributes set below.
  s.WatermarkFont = QFont(shown.family());
  s.WatermarkFont.setPointSize(shown.pointSize() > 0 ? shown.pointSize() : kSmallestSize);
  s.WatermarkFont.setBold(shown.bold());
  s.WatermarkFont.setItalic(shown.italic());
  s.WatermarkFont.setUnderline(shown.underline());
  s.WatermarkFont.setStrikeOut(shown.strikeOut());
  s.WatermarkColor =
      cmbColor_->currentIndex() >= 0 ? cmbColor_->currentData().value<QColor>() : QColor(Qt::black);
  s.TextHorizPercent = trcTextX_->value();
  s.TextVertPercent = trcTextY_->value();
  s.ImageFile = edtAddImage_->text();
  s.ImageHorizPercent = trcImageX_->value();
  s.ImageVertPercent = trcImageY_->value();
  s.ImageAlpha = trcAlpha_->value();
  s.ImageStyle = rbStyle1_->isChecked() ? 1 : 2;
  s.Brightness = trcBrightness_->value();
  s.Contrast = trcContrast_->value();
  s.Saturation = trcSaturation_->value();
  s.Exposure = trcExposure_->value();
  s.ProcessText = ckProcessText_->isChecked();
  s.ProcessImage = ckProcessImage_->isChecked();
  return s;
}

void TfrmWaterMark::ControlsChanged() {
  // Publishing a full copy lets the decode thread read settings without touching any widget.
  if (!building_)
    settings_.Set(Settings());
}

void TfrmWaterMark::RenderPreview(QImage& bitmap) {
  // A null result means nothing has been published yet, and that frame is left undrawn.
  const auto published = settings_.Get();
  if (!published || bitmap.isNull())
    return;
  // A local copy, so the pixel fields can be filled without changing the published record.
  TlvFilesRecord s = *published;
  {
    std::lock_guard lock(positionsLock_);
    TPositions& p = positions_;
    p.Drawn = true;
    p.FrameWidth = bitmap.width();
    p.FrameHeight = bitmap.height();
    // Only the parts that are present get a new point; an absent text or image keeps its last
    // point until a clear command resets it.
    if (!s.WatermarkText.isEmpty())
      p.Text = QPoint(EditRules::PixelPosition(p.FrameWidth, s.TextHorizPercent),
                      EditRules::PixelPosition(p.FrameHeight, s.TextVertPercent));
    if (!s.ImageFile.isEmpty())
      p.Image = QPoint(EditRules::PixelPosition(p.FrameWidth, s.ImageHorizPercent),
                       EditRules::PixelPosition(p.FrameHeight, s.ImageVertPercent));
    s.TextX = p.Text.x();
    s.TextY = p.Text.y();
    s.ImageX = p.Image.x();
    s.ImageY = p.Image.y();
  }
  // A picture already reported as unreadable is not read again for every frame.
  if (imageErrorShown_)
    s.ImageFile.clear();
  try {
    TFrameRenderer::RenderFrame(bitmap, s);
  } catch (const std::runtime_error&) {
    // A failure with no image involved is rethrown; only a picture that cannot be read is handled
    // here.
    if (s.ImageFile.isEmpty())
      throw;
    // The picture is read before anything is drawn: draw the rest without it.
    ReportImageError(s.ImageFile);
    s.ImageFile.clear();
    // The second pass draws the text and effects without the picture.
    TFrameRenderer::RenderFrame(bitmap, s);
  }
}

void TfrmWaterMark::ReportImageError(const QString& path) {
  // Only the first failure queues a report; ImagePathChanged resets the flag for the next path.
  if (imageErrorShown_.exchange(true))
    return;
  // The report is queued to the dialog's thread because the label is a widget. The path check
  // drops a report if the field has changed since the failure.
  QMetaObject::invokeMethod(
      this,
      [this, path] {
        if (edtAddImage_->text() == path)
          lblImageError_->setText(QStringLiteral("Cannot read \"%1\" as a bitmap picture; the "
                                                 "preview leaves it out.")
                                      .arg(QFileInfo(path).fileName()));
      },
      Qt::QueuedConnection);
}

bool TfrmWaterMark::FrameDrawn() const {
  // These getters take the lock because the decode thread writes positions_.
  std::lock_guard lock(positionsLock_);
  return positions_.Drawn;
}

QPoint TfrmWaterMark::LastTextPosition() const {
  std::lock_guard lock(positionsLock_);
  return positions_.Text;
}

QPoint TfrmWaterMark::LastImagePosition() const {
  std::lock_guard lock(positionsLock_);
  return positions_.Image;
}

TfrmWaterMark::TPositions TfrmWaterMark::PositionsToStore() const {
  TPositions p;
  {
    std::lock_guard lock(positionsLock_);
    // The lock is held only for the copy; the slider reads below happen on the main thread without
    // it.
    p = positions_;
  }
  // The sliders may have moved since the last picture (paused, or no picture at all): the
  // positions follow them, on the latest picture's size or else the source's.
  const int width = p.Drawn ? p.FrameWidth : sourceWidth_;
  const int height = p.Drawn ? p.FrameHeight : sourceHeight_;
  // With no text, the last drawn text point is kept; the image below works the same way.
  if (!edtFont_->text().isEmpty())
    p.Text = QPoint(EditRules::PixelPosition(width, trcTextX_->value()),
                    EditRules::PixelPosition(height, trcTextY_->value()));
  if (!edtAddImage_->text().isEmpty())
    p.Image = QPoint(EditRules::PixelPosition(width, trcImageX_->value()),
                     EditRules::PixelPosition(height, trcImageY_->value()));
  return p;
}

void TfrmWaterMark::ClearTextCommand() {
  // Clearing the field triggers TextChanged, which disables the text sliders and publishes new
  // settings.
  edtFont_->clear();
  {
    std::lock_guard lock(positionsLock_);
    // The point is reset under the lock because the decode thread writes it.
    positions_.Text = QPoint();
  }
  trcTextX_->setValue(0);
  trcTextY_->setValue(0);
  // The fields are set directly because setValue(0) on a slider already at 0 emits nothing.
  edtTextX_->setText(QStringLiteral("0"));
  edtTextY_->setText(QStringLiteral("0"));
}

void TfrmWaterMark::ClearImageCommand() {
  // Each reset step below publishes its own settings, and the hook stays off across all of them.
  player_.SetHook(false);
  edtAddImage_->clear();
  {
    std::lock_guard lock(positionsLock_);
    positions_.Image = QPoint();
  }
  trcImageX_->setValue(0);
  trcImageY_->setValue(0);
  // Clearing the image resets alpha to 125, not 0.
  trcAlpha_->setValue(125);
  player_.SetHook(true);
}

void TfrmWaterMark::ResetCommand() {
  trcBrightness_->setValue(255);
  trcContrast_->setValue(0);
  trcSaturation_->setValue(255);
  trcExposure_->setValue(0);
  ckProcessText_->setChecked(false);
  ckProcessImage_->setChecked(false);
}

void TfrmWaterMark::OkCommand() {
  // The row is checked against RowCount in case the list has changed since Prepare.
  if (row_ >= 0 && row_ < list_.RowCount()) {
    const TlvFilesRecord s = Settings();
    // Positions come from the current sliders, not only from the last drawn frame.
    const TPositions p = PositionsToStore();
    TlvFilesRecord& record = list_.Record(row_);
    record.WatermarkText = s.WatermarkText;
    record.WatermarkFont = s.WatermarkFont;
    record.WatermarkColor = s.WatermarkColor;
    // A negative position stores 0, for the pixel and the percentage alike.
    const auto store = [](int pixel, int percent, int32_t& pixelField, int32_t& percentField) {
      // Example: a pixel of -5 with a percent of 40 stores 0 and 0; a pixel of 120 with 40 stores
      // 120 and 40.
      pixelField = pixel < 0 ? 0 : pixel;
      percentField = pixel < 0 ? 0 : percent;
    };
    store(p.Text.x(), s.TextHorizPercent, record.TextX, record.TextHorizPercent);
    store(p.Text.y(), s.TextVertPercent, record.TextY, record.TextVertPercent);
    record.ImageFile = s.ImageFile;
    store(p.Image.x(), s.ImageHorizPercent, record.ImageX, record.ImageHorizPercent);
    store(p.Image.y(), s.ImageVertPercent, record.ImageY, record.ImageVertPercent);
    record.ImageAlpha = s.ImageAlpha;
    record.ImageStyle = s.ImageStyle;
    record.Brightness = s.Brightness;
    record.Contrast = s.Contrast;
    record.Saturation = s.Saturation;
    record.Exposure = s.Exposure;
    record.ProcessText = s.ProcessText;
    record.ProcessImage = s.ProcessImage;
  }
  // The dialog is accepted even when there was no row to store.
  accept();
}

void TfrmWaterMark::CancelCommand() {
  // Goes through done, which stops the player.
  reject();
}

void TfrmWaterMark::done(int result) {
  // Every way of closing ends here. Waiting: SDL is the process's, and the next window's player
  // must not start it while this one still shuts it down.
  player_.SetHook(false);
  player_.Stop(true);
  // The base close runs only after the hook is off and the player has stopped.
  QDialog::done(result);
}
