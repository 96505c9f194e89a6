/*
 * The Crop dialog. Prepare takes a row, opens its file in an embedded player and places a tracker
 * over the fitted preview from the row's saved margins. Tracker drags go through TrackerMoved and
 * counter steps through CounterChanged. Both settle the tracker against the display rectangle D
 * and rewrite the counters through ShowMargins, whose busy_ flag keeps the counters' own signals
 * out. The decode hook draws the row's edits on each frame and publishes it under frameLock_; the
 * 100 ms main-thread timer fits the latest frame into the canvas. OkCommand writes the preview and
 * source margins back.
 */
#include "editing/windows/frmCrop.h"

#include <algorithm>
#include <exception>

#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "editing/EditedList.h"
#include "editing/PreviewOverlay.h"
#include "editing/windows/PreviewSupport.h"
#include "editing/windows/RectTracker.h"
#include "editing/windows/SeekBar.h"
#include "media/windows/PlayerHostWidget.h"

using EditRules::TCropSide;
using PreviewSupport::MakeButton;
using PreviewSupport::MakeLabel;

namespace {

const QColor kPreviewBackground(166, 202, 240);

// Typing is blocked through the spin box's inner line edit; the arrows still step by 1 within
// 0..9999.
QSpinBox* MakeCounter(const char* name, QWidget* parent, const QRect& at) {
  auto* counter = new QSpinBox(parent);
  counter->setObjectName(QString::fromLatin1(name));
  counter->setGeometry(at);
  counter->setRange(0, 9999);
  counter->setSingleStep(1);
  counter->findChild<QLineEdit*>()->setReadOnly(true);  // the arrows only
  return counter;
}

}  // namespace

TfrmCrop::TfrmCrop(TEditedList& list, const QString& libFolder, QWidget* parent)
    : QDialog(parent), list_(list), libFolder_(libFolder) {
  QWidget* page = PreviewSupport::MakeSmallWindow(
      *this, "frmCrop", QStringLiteral("Crop"), 215, [this] { ResetCommand(); },
      [this] { OkCommand(); });
  auto* group = new QGroupBox(QStringLiteral("Crop Size"), page);
  group->setGeometry(8, 8, 190, 200);
  const char* names[] = {"Up", "Left", "Down", "Right"};
  const char* objects[] = {"spedUp", "spedLeft", "spedDown", "spedRight"};
  QSpinBox** counters[] = {&spedUp_, &spedLeft_, &spedDown_, &spedRight_};
  // The arrays are indexed in step with TCropSide's values, which the cast on i relies on. The
  // rows fall at y 28, 62, 96 and 130.
  for (int i = 0; i < 4; ++i) {
    MakeLabel(QString::fromLatin1(names[i]), group, QRect(12, 28 + i * 34, 50, 22));
    *counters[i] = MakeCounter(objects[i], group, QRect(70, 28 + i * 34, 90, 24));
    const auto side = static_cast<TCropSide>(i);
    connect(*counters[i], &QSpinBox::valueChanged, this,
            [this, side](int value) { CounterChanged(side, value); });
  }
  auto* btnReset = MakeButton(QStringLiteral("Reset"), "btnReset", page, QRect(16, 220, 80, 26));
  // The zoom list exists for the record's zoom mode but is not shown.
  cmbZoom_ = new QComboBox(page);
  cmbZoom_->addItems({QStringLiteral("Full screen"), QStringLiteral("Letterbox")});
  cmbZoom_->hide();

  MakeLabel(QStringLiteral("Source File:"), this, QRect(imageRect_.Left, 10, 75, 18));
  lblFileName_ = MakeLabel(QString(), this, QRect(imageRect_.Left + 75, 10, 300, 18));
  // The player draws into a tiny panel; what the user sees is the preview image. That panel is a
  // native window, and Qt would make its siblings native too: the tracker would then hide the
  // picture instead of lying over it.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  pnlScreen_ = new TPlayerHostWidget(this);
  pnlScreen_->setObjectName(QStringLiteral("pnlScreen"));
  // A 2 x 2 panel in the bottom-left corner; after the fixed 615 x 435 size it sits at y 433.
  pnlScreen_->setGeometry(0, height() - 2, 2, 2);
  canvas_ = QImage(PreviewWidth, PreviewHeight, QImage::Format_RGB32);
  canvas_.fill(kPreviewBackground);
  tracker_ = new TRectTracker(this);
  tracker_->hide();
  const int below = imageRect_.Bottom() + 6;
  trcPreview_ = new TSeekBar(this);
  trcPreview_->setGeometry(imageRect_.Left, below, PreviewWidth, 22);
  btnPlay_ = MakeButton(QStringLiteral("Play"), "btnPlay", this,
                        QRect(imageRect_.Left, below + 28, 60, 24));
  btnPause_ = MakeButton(QStringLiteral("Pause"), "btnPause", this,
                         QRect(imageRect_.Left + 64, below + 28, 60, 24));
  MakeLabel(QStringLiteral("Time:"), this, QRect(imageRect_.Left + 134, below + 32, 35, 18));
  lblTime_ = MakeLabel(QString(), this, QRect(imageRect_.Left + 170, below + 32, 60, 18));
  MakeLabel(QStringLiteral("Length:"), this, QRect(imageRect_.Left + 235, below + 32, 45, 18));
  lblLength_ = MakeLabel(QString(), this, QRect(imageRect_.Left + 280, below + 32, 90, 18));

  connect(btnReset, &QPushButton::clicked, this, &TfrmCrop::ResetCommand);
  connect(btnPlay_, &QPushButton::clicked, this, &TfrmCrop::PlayCommand);
  connect(btnPause_, &QPushButton::clicked, this, &TfrmCrop::PauseCommand);
  // Keys and wheel seek at once; a drag seeks once, when the button is released.
  connect(trcPreview_, &QSlider::valueChanged, this, [this](int value) {
    // positioning_ keeps the window's own bar moves from seeking back.
    if (!positioning_ && !trcPreview_->Dragging())
      SeekTo(value);
  });
  connect(trcPreview_, &TSeekBar::Released, this, &TfrmCrop::SeekTo);

  tracker_->OnMouseDown = [this](TCustomRectTracker*, QMouseEvent*) {
    // The press position is remembered as lastLeft_ and lastTop_ for PullBack and ApplyCounter.
    tracker_->update();
    lastLeft_ = tracker_->x();
    lastTop_ = tracker_->y();
  };
  tracker_->OnMouseMove = [this](TCustomRectTracker*, QMouseEvent*) {
    // Only a real drag is settled; hover moves leave the tracker alone.
    if (tracker_->DragCode() != 9)
      TrackerMoved();
  };

  player_.SetOnFileOpen(
      [this](TCustomPlayer*, int64_t duration, int, int, int&, int&) { HandleFileOpen(duration); });
  player_.SetOnPosition([this](TCustomPlayer*, int64_t pts) { PositionChanged(pts); });
  player_.SetOnState([this](TCustomPlayer*, TPlayState state) { StateChanged(state); });
  // Decode thread: the edits are drawn from a copy of the record, and the finished picture is
  // handed over whole, under the lock, to the timer that shows it.
  player_.SetOnHook([this](TCustomPlayer*, QImage& bitmap, int64_t) {
    // ended_ is atomic because the decode thread reads it; frames after the end are dropped.
    if (ended_)
      return;
    // A record whose edits cannot be drawn (an unreadable picture) still shows the playback;
    // the error goes on to the player, which logs it.
    std::exception_ptr failure;
    try {
      if (const auto record = overlay_.Get())
        DrawRecordOverlay(bitmap, *record);
    } catch (...) {
      failure = std::current_exception();
    }
    // The copy is made outside the lock, so the timer waits only for the swap. The picture is
    // published even when drawing the edits failed.
    QImage finished = bitmap.copy();
    {
      std::lock_guard lock(frameLock_);
      frame_ = std::move(finished);
    }
    if (failure)
      std::rethrow_exception(failure);
  });
  timer_.setInterval(100);
  connect(&timer_, &QTimer::timeout, this, &TfrmCrop::DrawLatestFrame);
}

TfrmCrop::~TfrmCrop() {
  // The hook is cleared before the player stops, so no frame is handed over while the window is
  // torn down.
  timer_.stop();
  player_.SetOnHook(nullptr);
  player_.Stop(true);
}

QSpinBox* TfrmCrop::Counter(TCropSide side) const {
  switch (side) {
    case TCropSide::Up:
      return spedUp_;
    case TCropSide::Left:
      return spedLeft_;
    case TCropSide::Down:
      return spedDown_;
    case TCropSide::Right:
      return spedRight_;
  }
  return nullptr;
}

int TfrmCrop::ShowModal() {
  Prepare();
  return exec();
}

void TfrmCrop::Prepare() {
  lblFileName_->clear();
  lblTime_->clear();
  lblLength_->clear();
  // The flags are reset first, so a failed open stays ended and unopened, and Ok then stores zero
  // margins.
  paused_ = true;
  ended_ = true;
  opened_ = false;
  row_ = list_.TakeRow();
  if (row_ < 0)
    return;
  const TlvFilesRecord& record = list_.Record(row_);
  // The hook reads the edits from this snapshot, not from the list.
  overlay_.Set(record);
  zoomIndex_ = EditRules::ZoomIndex(record.ZoomMode);
  // Indexes 0 and 1 are shown; any other mode leaves the list with no current item.
  cmbZoom_->setCurrentIndex(zoomIndex_ < 2 ? zoomIndex_ : -1);
  canvas_.fill(kPreviewBackground);
  update();
  if (!OpenFile())
    return;
  opened_ = true;
  paused_ = false;
  ended_ = false;
  btnPlay_->setEnabled(false);
  btnPause_->setEnabled(true);

  TAVProbe& probe = player_.Probe();
  // With no video stream the counters are disabled and last_ is zero, so Ok stores zero margins.
  if (probe.VideoStreamCount() < 1) {
    tracker_->hide();
    tracker_->setEnabled(false);
    ShowMargins({});
    for (TCropSide side : {TCropSide::Up, TCropSide::Left, TCropSide::Down, TCropSide::Right})
      Counter(side)->setEnabled(false);
  } else {
    TVideoStreamInfo info;
    probe.GetVideoStreamInfo(probe.FirstVideoStreamIndex(), info);
    videoWidth_ = std::max(0, info.Width);
    videoHeight_ = std::max(0, info.Height);
    const QImage frame = player_.CurrentFrame();
    // A null or zero-width frame is passed on as null, which DrawFitted ignores, so the background
    // stays.
    DrawFitted(frame.isNull() || frame.width() == 0 ? QImage() : frame);
    // D in the window's coordinates: the fitted picture inside the preview image.
    display_ = EditRules::FitFrame(videoWidth_, videoHeight_, imageRect_);
    const TMargins saved{record.CropUpView, record.CropLeftView, record.CropDownView,
                         record.CropRightView};
    SetTracker(EditRules::PlaceInside(display_, saved));
    // The counters are recomputed from where the tracker actually landed, not copied from the
    // saved margins.
    ShowMargins(EditRules::MarginsShown(TrackerBounds(), display_));
    lastLeft_ = tracker_->x();
    lastTop_ = tracker_->y();
    tracker_->setEnabled(true);
    tracker_->show();
    tracker_->raise();
  }
  lblFileName_->setText(EditRules::ShortPath(record.SourceFile, 50, 44));
  // A duration of 12,345,678 gives 12345 and the text "12.345 Second"; a duration of zero or less
  // shows "0.000 Second".
  const int64_t ms = duration_ > 0 ? duration_ / 1000 : 0;
  lblLength_->setText(
      QStringLiteral("%1.%2 Second").arg(ms / 1000).arg(ms % 1000, 3, 10, QLatin1Char('0')));
  timer_.start();
}

bool TfrmCrop::OpenFile() {
  const QString file = list_.Record(row_).SourceFile;
  player_.SetHook(true);
  // The libraries are loaded only when none are loaded yet. On any failure both buttons are
  // disabled and the caller stops.
  if (PreviewSupport::LoadLibraries(player_, libFolder_) &&
      player_.Open(file, pnlScreen_->Handle(), false))
    return true;
  btnPlay_->setEnabled(false);
  btnPause_->setEnabled(false);
  return false;
}

void TfrmCrop::SetTracker(const TBounds& b) {
  tracker_->setGeometry(b.Left, b.Top, b.Width, b.Height);
}

TBounds TfrmCrop::TrackerBounds() const {
  return {tracker_->x(), tracker_->y(), tracker_->width(), tracker_->height()};
}

void TfrmCrop::ShowMargins(const TMargins& margins) {
  // busy_ keeps the valueChanged signals from these writes out of CounterChanged. last_ keeps the
  // margins as given, even where a counter clamps them to 0..9999.
  busy_ = true;
  spedUp_->setValue(margins.Up);
  spedLeft_->setValue(margins.Left);
  spedDown_->setValue(margins.Down);
  spedRight_->setValue(margins.Right);
  last_ = margins;
  busy_ = false;
}

void TfrmCrop::TrackerMoved() {
  const int code = tracker_->DragCode();
  // Drag codes 0, 4 and 6 move the left edge, and codes 2, 4 and 5 move the top edge. PullBack
  // gets these flags with the press position and the left margin, and settles the tracker against
  // D.
  const bool resizedLeft = code == 0 || code == 4 || code == 6;
  const bool resizedTop = code == 2 || code == 4 || code == 5;
  SetTracker(EditRules::PullBack(TrackerBounds(), display_, spedLeft_->value(), lastLeft_, lastTop_,
                                 resizedLeft, resizedTop));
  ShowMargins(EditRules::MarginsShown(TrackerBounds(), display_));
}

void TfrmCrop::CounterChanged(TCropSide side, int value) {
  if (busy_)
    return;
  const EditRules::TCounterResult result =
      EditRules::ApplyCounter(side, value, last_, TrackerBounds(), display_, lastLeft_, lastTop_);
  // A refused step is undone by writing last_ back onto the counters.
  if (result.Refused) {
    ShowMargins(last_);
    return;
  }
  SetTracker(result.Tracker);
  // The remembered position moves with the tracker, so the next step starts from here.
  lastLeft_ = result.LastLeft;
  lastTop_ = result.LastTop;
  ShowMargins(result.Margins);
}

void TfrmCrop::ResetCommand() {
  ShowMargins({});
  // D has a width only after a video file was prepared; otherwise the tracker stays where it is.
  if (display_.Width > 0)
    SetTracker(display_);
  lastLeft_ = tracker_->x();
  lastTop_ = tracker_->y();
}

void TfrmCrop::OkCommand() {
  // The row is checked against the list again before it is written.
  if (row_ >= 0 && row_ < list_.RowCount()) {
    TlvFilesRecord& record = list_.Record(row_);
    // Without an opened file the record gets zero margins, whatever the counters show.
    const TMargins m = opened_ ? last_ : TMargins{};
    record.CropUpView = m.Up;
    record.CropLeftView = m.Left;
    record.CropDownView = m.Down;
    record.CropRightView = m.Right;
    // Each preview margin is converted with the source and display sizes of its own axis: heights
    // for top and bottom, widths for left and right.
    record.CropTop = EditRules::SourceMargin(m.Up, videoHeight_, display_.Height);
    record.CropBottom = EditRules::SourceMargin(m.Down, videoHeight_, display_.Height);
    record.CropLeft = EditRules::SourceMargin(m.Left, videoWidth_, display_.Width);
    record.CropRight = EditRules::SourceMargin(m.Right, videoWidth_, display_.Width);
    // Any other zoom index leaves the record's mode as it was.
    if (zoomIndex_ == 0)
      record.ZoomMode = QStringLiteral("full");
    else if (zoomIndex_ == 1)
      record.ZoomMode = QStringLiteral("lbox");
  }
  accept();
}

void TfrmCrop::done(int result) {
  // This runs for Ok, Cancel and closing alike. The timer and the hook stop before the player
  // does, and the last frame is dropped under the lock.
  timer_.stop();
  player_.SetOnHook(nullptr);
  player_.Stop(true);
  {
    std::lock_guard lock(frameLock_);
    frame_ = QImage();
  }
  QDialog::done(result);
}

void TfrmCrop::DrawLatestFrame() {
  QImage frame;
  {
    std::lock_guard lock(frameLock_);
    frame = frame_;  // shares the pixels; the hook only ever replaces the whole picture
  }
  if (!frame.isNull())
    DrawFitted(frame);
}

void TfrmCrop::DrawFitted(const QImage& frame) {
  if (frame.isNull())
    return;
  // The frame is fitted into the 370 x 253 canvas at its origin. The canvas is not cleared first,
  // so the area outside the fitted picture keeps what was drawn before.
  const TBounds fitted =
      EditRules::FitFrame(frame.width(), frame.height(), {0, 0, PreviewWidth, PreviewHeight});
  QPainter painter(&canvas_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(fitted.Left, fitted.Top, fitted.Width, fitted.Height), frame);
  painter.end();
  update(imageRect_.Left, imageRect_.Top, PreviewWidth, PreviewHeight);
}

void TfrmCrop::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.drawImage(imageRect_.Left, imageRect_.Top, canvas_);
}

void TfrmCrop::HandleFileOpen(int64_t duration) {
  duration_ = duration;
  lblLength_->setText(EditRules::ClockText(duration_));
  lblTime_->setText(QStringLiteral("0.0"));
  // The guard keeps any value change from the reset out of SeekTo. Ticks every 5 are stored but
  // not drawn.
  positioning_ = true;
  PreviewSupport::ResetSeekBar(*trcPreview_, 5, duration_ != 0);
  positioning_ = false;
}

void TfrmCrop::PositionChanged(int64_t position) {
  lblTime_->setText(EditRules::ClockText(position));
  if (trcPreview_->Dragging())
    return;
  positioning_ = true;
  // setValue, not Place, so the bar reports the move; positioning_ keeps that report from seeking
  // back.
  trcPreview_->setValue(EditRules::BarPosition(position, trcPreview_->maximum(), duration_));
  positioning_ = false;
}

void TfrmCrop::StateChanged(TPlayState state) {
  if (state == psPause) {
    paused_ = true;
    btnPlay_->setEnabled(true);
    btnPause_->setEnabled(false);
  } else if (state == psEnd) {
    btnPlay_->setEnabled(true);
    btnPause_->setEnabled(false);
    // ended_ is set before rewinding, so the hook drops the frames of the rewind and the next Play
    // reopens the file.
    ended_ = true;
    player_.Seek(0, 0, false);
    player_.Pause();
  }
}

void TfrmCrop::PlayCommand() {
  // After the end the file is opened again rather than resumed. If that fails, OpenFile has
  // already disabled both buttons.
  if (ended_) {
    ended_ = false;
    paused_ = false;
    if (!OpenFile())
      return;
  } else if (paused_) {
    paused_ = false;
    player_.Resume();
  }
  btnPlay_->setEnabled(false);
  btnPause_->setEnabled(true);
}

void TfrmCrop::PauseCommand() {
  paused_ = true;
  // Clearing ended_ here makes the next Play resume instead of reopening, even after the end.
  ended_ = false;
  player_.Pause();
  btnPause_->setEnabled(false);
  btnPlay_->setEnabled(true);
}

void TfrmCrop::SeekTo(int value) {
  const int64_t target = EditRules::SeekTime(value, trcPreview_->maximum(), duration_);
  // Targets of 0 or less are not sought, so a value that maps to the very start leaves the player
  // where it is.
  if (target > 0)
    player_.Seek(target, 0, false);
}
