/*
 * Builds the trim dialog and wires the player's callbacks once. At each showing it takes a row
 * from the edited list, opens that row's source file for preview and loads the row's saved trim as
 * a start/end selection. The two set buttons copy the player's current position into start_ or
 * end_, then update the read-only fields and the seek bar's selection. Reset selects the whole
 * duration, and Ok passes the selection through EditRules::DecideTrim and writes the result back
 * to the row. The decode-thread overlay reads only the snapshot taken in Prepare, and done stops
 * the player before the dialog closes.
 */
#include "editing/windows/frmTrim.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "editing/EditedList.h"
#include "editing/PreviewOverlay.h"
#include "editing/windows/PreviewSupport.h"
#include "editing/windows/SeekBar.h"
#include "media/windows/PlayerHostWidget.h"

namespace {

using PreviewSupport::MakeButton;
using PreviewSupport::MakeLabel;

// The object name lets the field be found by name; the field is read-only, so its text comes only
// from this class.
QLineEdit* MakeTimeField(const char* name, QWidget* parent, const QRect& at) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(QString::fromLatin1(name));
  field->setGeometry(at);
  field->setReadOnly(true);  // only the buttons change the times
  return field;
}

// Shown in all three fields when a file opens, and in the time labels when playback ends.
const QString kZeroTime = QStringLiteral("00:00:00");

}  // namespace

TfrmTrim::TfrmTrim(TEditedList& list, const QString& libFolder, QWidget* parent)
    : QDialog(parent), list_(list), libFolder_(libFolder) {
  // The page helper receives ResetCommand and OkCommand as its two button actions.
  QWidget* page = PreviewSupport::MakeSmallWindow(
      *this, "frmTrim", QStringLiteral("Trim"), 205, [this] { ResetCommand(); },
      [this] { OkCommand(); });
  MakeLabel(QStringLiteral("Set Start Time:"), page, QRect(10, 12, 100, 18));
  MakeLabel(QStringLiteral("(HH:MM:SS)"), page, QRect(110, 12, 80, 18));
  edtStart_ = MakeTimeField("edtStart", page, QRect(10, 34, 120, 22));
  auto* btnOk1 = MakeButton(QStringLiteral("&Ok"), "btnOk1", page, QRect(136, 33, 50, 24));
  MakeLabel(QStringLiteral("Set End Time:"), page, QRect(10, 76, 100, 18));
  MakeLabel(QStringLiteral("(HH:MM:SS)"), page, QRect(110, 76, 80, 18));
  edtEnd_ = MakeTimeField("edtEnd", page, QRect(10, 98, 120, 22));
  auto* btnOk2 = MakeButton(QStringLiteral("&Ok"), "btnOk2", page, QRect(136, 97, 50, 24));
  MakeLabel(QStringLiteral("Trim Length:"), page, QRect(10, 140, 100, 18));
  MakeLabel(QStringLiteral("(HH:MM:SS)"), page, QRect(110, 140, 80, 18));
  edtTrimLength_ = MakeTimeField("edtTrimLength", page, QRect(10, 162, 120, 22));
  edtTrimLength_->setStyleSheet(QStringLiteral("QLineEdit { background: #d4d0c8; color: black; }"));
  auto* btnReset = MakeButton(QStringLiteral("&Reset"), "btnReset", page, QRect(10, 204, 80, 26));

  MakeLabel(QStringLiteral("Source Name:"), this, QRect(228, 10, 90, 18));
  lblFileName_ = MakeLabel(QString(), this, QRect(320, 10, 285, 18));
  pnlPreview_ = new TPlayerHostWidget(this);
  pnlPreview_->setObjectName(QStringLiteral("pnlPreview"));
  pnlPreview_->setGeometry(228, 32, 372, 260);
  pnlPreview_->setStyleSheet(QStringLiteral("background: black;"));
  trcPreview_ = new TSeekBar(this);
  trcPreview_->setGeometry(228, 298, 372, 22);
  btnPlay_ = MakeButton(QStringLiteral("Play"), "btnPlay", this, QRect(228, 326, 60, 24));
  btnPause_ = MakeButton(QStringLiteral("Pause"), "btnPause", this, QRect(292, 326, 60, 24));
  lblTime_ = MakeLabel(QString(), this, QRect(362, 322, 238, 16));
  lblLength_ = MakeLabel(QString(), this, QRect(362, 340, 238, 16));

  connect(btnOk1, &QPushButton::clicked, this, &TfrmTrim::SetStartCommand);
  connect(btnOk2, &QPushButton::clicked, this, &TfrmTrim::SetEndCommand);
  connect(btnReset, &QPushButton::clicked, this, &TfrmTrim::ResetCommand);
  // The transport must exist before the player callbacks are set, because OnPosition and
  // Duration() both go through it.
  transport_ = std::make_unique<PreviewSupport::TTransport>(player_, *trcPreview_, *btnPlay_,
                                                            *btnPause_, *lblTime_, *lblLength_);

  // The frame size arguments are ignored; width and height are out parameters the handler fills
  // with the host's device size.
  player_.SetOnFileOpen([this](TCustomPlayer*, int64_t duration, int, int, int& width,
                               int& height) { HandleFileOpen(duration, width, height); });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { transport_->Position(pts); });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) { StateChanged(state); });
  // Decode thread: draws on a copy of the record, so the record is never read while it changes.
  player_.SetOnHook([this](TCustomPlayer*, QImage& bitmap, int64_t) {
    if (const auto record = overlay_.Get())
      DrawRecordOverlay(bitmap, *record);
  });
}

TfrmTrim::~TfrmTrim() = default;

int TfrmTrim::ShowModal() {
  Prepare();
  return exec();
}

void TfrmTrim::Prepare() {
  lblFileName_->clear();
  lblTime_->clear();
  lblLength_->clear();
  opened_ = false;
  // TakeRow gives a negative row when there is nothing to trim. The window then shows with empty
  // labels and opened_ false, so Ok stores nothing.
  row_ = list_.TakeRow();
  if (row_ < 0)
    return;
  const TlvFilesRecord& record = list_.Record(row_);
  // The snapshot is set before the hook is enabled and the file opened, so the first decoded frame
  // already has a record to draw.
  overlay_.Set(record);
  if (!PreviewSupport::LoadLibraries(player_, libFolder_))
    return;
  player_.SetHook(true);
  // OnFileOpen runs before Open returns, resetting the selection to the new file.
  if (!player_.Open(record.SourceFile, pnlPreview_->Handle(), false))
    return;
  opened_ = true;
  lblFileName_->setText(EditRules::ShortPath(record.SourceFile, 50, 44));
  // This step must follow Open, because HandleFileOpen zeroes the selection during Open. Example:
  // TrimStart -1 gives start 0, and TrimLength 0 gives end = Duration(), the whole file; TrimStart
  // 10 with TrimLength 5 gives end 15.
  start_ = record.TrimStart >= 0 ? record.TrimStart : 0;
  end_ = record.TrimLength > 0 ? start_ + record.TrimLength : Duration();
  transport_->Playing();
  ShowSelection();
}

void TfrmTrim::ShowSelection() {
  edtStart_->setText(EditRules::TimeText(start_));
  edtEnd_->setText(EditRules::TimeText(end_));
  edtTrimLength_->setText(EditRules::TimeText(end_ - start_));
  // Each time is mapped onto the bar's own 0..max scale using the file's duration.
  const int max = trcPreview_->maximum();
  trcPreview_->SetSelection(EditRules::BarPosition(start_, max, Duration()),
                            EditRules::BarPosition(end_, max, Duration()));
}

void TfrmTrim::HandleFileOpen(int64_t duration, int& screenWidth, int& screenHeight) {
  // The player receives the host's device size through the two reference parameters.
  const QSize screen = TPlayerHostWidget::DeviceSize(*pnlPreview_);
  screenWidth = screen.width();
  screenHeight = screen.height();
  // Clears any selection left from the previous file; Prepare applies the record's selection after
  // Open returns.
  start_ = 0;
  end_ = 0;
  for (QLineEdit* field : {edtStart_, edtEnd_, edtTrimLength_})
    field->setText(kZeroTime);
  transport_->FileOpened(duration);
}

void TfrmTrim::StateChanged(TPlayState state) {
  // Only the end of playback is handled; every other state change is ignored.
  if (state != psEnd)
    return;
  transport_->Ended();
  lblTime_->setText(kZeroTime);
  lblLength_->setText(kZeroTime);
}

void TfrmTrim::SetStartCommand() {
  const int64_t position = player_.CurrentPosition();
  // A position of 0 or less is ignored, so this button cannot set a start at the very beginning;
  // Reset does that.
  if (position <= 0)
    return;
  start_ = position;
  edtStart_->setText(EditRules::TimeText(start_));
  // The bar's start is taken from its current value, and the previous selection end is kept.
  trcPreview_->SetSelection(trcPreview_->value(), trcPreview_->SelectionEnd());
}

void TfrmTrim::SetEndCommand() {
  const int64_t position = player_.CurrentPosition();
  if (position <= 0)
    return;
  end_ = position;
  edtEnd_->setText(EditRules::TimeText(end_));
  // An end before the start is kept here and judged by "Ok".
  if (start_ < end_)
    edtTrimLength_->setText(EditRules::TimeText(end_ - start_));
  // Mirrors SetStartCommand: the previous bar start is kept and the bar's current value becomes
  // the end.
  trcPreview_->SetSelection(trcPreview_->SelectionStart(), trcPreview_->value());
}

void TfrmTrim::ResetCommand() {
  start_ = 0;
  // Selects the whole file.
  end_ = Duration();
  edtStart_->setText(kZeroTime);
  edtEnd_->setText(EditRules::TimeText(end_));
  // The length equals the end because the start is 0.
  edtTrimLength_->setText(EditRules::TimeText(end_));
  trcPreview_->SetSelection(0, trcPreview_->maximum());
}

void TfrmTrim::OkCommand() {
  // Without an opened file the window's times belong to no file: nothing is stored.
  if (opened_ && row_ >= 0 && row_ < list_.RowCount()) {
    // DecideTrim turns the selection and the duration into the stored values; the same result also
    // gives the cell's text.
    const EditRules::TTrimResult result = EditRules::DecideTrim(start_, end_, Duration());
    TlvFilesRecord& record = list_.Record(row_);
    record.TrimStart = result.TrimStart;
    record.TrimLength = result.TrimLength;
    list_.SetTrimmedLengthText(row_, EditRules::TrimmedLengthText(result));
  }
  // The dialog is accepted even when nothing was stored.
  accept();
}

void TfrmTrim::done(int result) {
  // Waiting: SDL is the process's, and the next window's player must not start it while this
  // one still shuts it down.
  player_.Stop(true);
  // The base close runs only after the player has stopped.
  QDialog::done(result);
}
