/*
 * Builds the modal progress dialog with its controls at fixed positions, wires the buttons and two
 * timers to it, and keeps the preview canvas, the announcement line and the time-left clock. The
 * driver calls SetLabels and SetBar. When the counter text changes, NoteTask restarts the task
 * clock, and SetBar turns the bar value into an estimate through RunningMs, which leaves out the
 * time that Pause and Resume record. Timer1 redraws the canvas only when the preview picture
 * changes, and tmr1 rotates the announcements. Every close goes through done(), which stops the
 * run before the timers; a show that is not spontaneous resets the whole run display.
 */
#include "windows/frmProgress.h"

#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include "jobs/OutputNaming.h"
#include "jobs/SnapshotWriter.h"
#include "media/engine/CustomFFEncoder.h"
#include "settings/GlobalObject.h"
#include "settings/IniFile.h"
#include "windows/ElidedLabel.h"
#include "windows/ErrorPresenter.h"
#include "windows/ShellServices.h"

namespace {

// Forwards each command to the encoder it holds by reference, so the encoder must live as long as
// this object.
class TEncoderRunControl : public TfrmProgress::TRunControl {
 public:
  explicit TEncoderRunControl(TCustomFFEncoder& encoder) : encoder_(encoder) {}
  void Pause() override { encoder_.Pause(); }
  void Resume() override { encoder_.Resume(); }
  void Stop(bool waitForStop) override { encoder_.Stop(waitForStop); }

 private:
  TCustomFFEncoder& encoder_;
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QRect& geometry,
                  QLabel* label = nullptr) {
  // A label is created only when none is passed, so an existing subclass label such as
  // TElidedLabel can be placed the same way; a null name leaves the object name unset.
  if (label == nullptr)
    label = new QLabel(parent);
  if (name != nullptr)
    label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

// A caption on the left and its value label (`value`, or a new one) to the right of it.
QLabel* MakeValueRow(QWidget* parent, const char* caption, const char* name, int x, int y,
                     int valueWidth, QLabel* value = nullptr) {
  // The caption is unnamed and 90 px wide, and the value starts right after it at x + 90 with the
  // same 18 px height.
  MakeLabel(parent, nullptr, QRect(x, y, 90, 18))->setText(QString::fromLatin1(caption));
  return MakeLabel(parent, name, QRect(x + 90, y, valueWidth, 18), value);
}

}  // namespace

TfrmProgress::TfrmProgress(const QString& settingsFile, TUserQuestions& questions,
                           TPictureSource previewSource, QWidget* parent)
    : QDialog(parent),
      settingsFile_(settingsFile),
      questions_(questions),
      previewSource_(std::move(previewSource)),
      presentError_([](const std::exception& error) {
        // The installed presenter is looked up at each error rather than once here, so a presenter
        // installed later is still used.
        if (::TErrorPresenter* presenter = ::TErrorPresenter::Installed())
          presenter->Present(error);
        else
          ::TErrorPresenter().Present(error);
      }),
      // The update check keeps its files beside the settings file.
      announcements_(TAnnouncementList::LoadFromFolder(QFileInfo(settingsFile).absolutePath())),
      canvas_(PreviewWidth, PreviewHeight, QImage::Format_BGR888) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(true);
  setFixedSize(WindowWidth, WindowHeight);

  mem1_ = MakeLabel(this, "mem1", QRect(10, 8, 430, 20));
  mem1_->setCursor(Qt::PointingHandCursor);
  mem1_->setStyleSheet(QStringLiteral("color: blue;"));
  // The filter lets eventFilter turn a left click on this label into OpenAnnouncement.
  mem1_->installEventFilter(this);

  imgPreview_ = MakeLabel(this, "imgPreview", QRect(30, 34, PreviewWidth, PreviewHeight));

  lblTime_ = MakeValueRow(this, "Current Time:", "lblTime", 30, 254, 110);
  lblLength_ = MakeValueRow(this, "Length:", "lblLength", 30, 276, 110);
  lblSize_ = MakeValueRow(this, "File Size:", "lblSize", 30, 298, 110);
  lblProgress_ = MakeValueRow(this, "Progress:", "lblProgress", 235, 254, 95);
  lblTimeLeft_ = MakeValueRow(this, "Time Left:", "lblTimeLeft", 235, 276, 95);
  lblOutput_ = new TElidedLabel(this);
  // The elided label is created first and handed in, so it gets the row's name and geometry.
  MakeValueRow(this, "File:", "lblOutput", 30, 320, MaxOutputWidth, lblOutput_);
  lblOutput_->setMaximumWidth(MaxOutputWidth);

  progbarFile_ = new QProgressBar(this);
  progbarFile_->setObjectName(QStringLiteral("progbarFile"));
  progbarFile_->setGeometry(30, 346, PreviewWidth, 18);
  progbarFile_->setRange(0, 100);

  ckShutDown_ = new QCheckBox(QStringLiteral("Shut down computer after conversion"), this);
  ckShutDown_->setObjectName(QStringLiteral("ckShutDown"));
  ckShutDown_->setGeometry(30, 374, 300, 20);
  ckOpen_ = new QCheckBox(QStringLiteral("Open the output folder after conversion"), this);
  ckOpen_->setObjectName(QStringLiteral("ckOpen"));
  ckOpen_->setGeometry(30, 398, 300, 20);

  imgbtnSnap_ = new QToolButton(this);
  imgbtnSnap_->setObjectName(QStringLiteral("imgbtnSnap"));
  imgbtnSnap_->setToolTip(QStringLiteral("Save snapshot picture"));
  imgbtnSnap_->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  imgbtnSnap_->setGeometry(30, 436, 32, 32);

  const auto makeButton = [this](const char* text, const char* name, int x) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(x, 440, 75, 27);
    // Without this, Enter would press whichever of these buttons has focus.
    button->setAutoDefault(false);
    return button;
  };
  btnPause_ = makeButton("Pause", "btnPause", 180);
  btnResume_ = makeButton("Resume", "btnResume", 262);
  btnCancel_ = makeButton("Cancel", "btnCancel", 344);

  Timer1_ = new QTimer(this);
  Timer1_->setObjectName(QStringLiteral("Timer1"));
  Timer1_->setInterval(PreviewInterval);
  tmr1_ = new QTimer(this);
  tmr1_->setObjectName(QStringLiteral("tmr1"));
  tmr1_->setInterval(AnnouncementInterval);

  connect(btnPause_, &QPushButton::clicked, this, &TfrmProgress::Pause);
  connect(btnResume_, &QPushButton::clicked, this, &TfrmProgress::Resume);
  // Cancel goes through reject(), and so through done(), which stops the run first.
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(imgbtnSnap_, &QToolButton::clicked, this, [this] {
    try {
      SaveSnapshot();
    } catch (const std::exception& error) {
      presentError_(error);
    }
  });
  connect(Timer1_, &QTimer::timeout, this, &TfrmProgress::RefreshPreview);
  connect(tmr1_, &QTimer::timeout, this, &TfrmProgress::NextAnnouncement);

  // The label shows the fill colour even before the first show.
  ClearPreview();
}

TfrmProgress::~TfrmProgress() = default;

std::unique_ptr<TfrmProgress::TRunControl> TfrmProgress::EncoderControl(TCustomFFEncoder& encoder) {
  return std::make_unique<TEncoderRunControl>(encoder);
}

void TfrmProgress::SetAnnouncements(const TAnnouncementList& list) {
  announcements_ = list;
  // The old index may not fit the new list; when the window is hidden, showEvent picks an
  // announcement instead.
  shownAnnouncement_ = -1;
  if (isVisible())
    NextAnnouncement();
}

void TfrmProgress::SetLabels(const QString& time, const QString& length, const QString& size,
                             const QString& progress, const QString& output,
                             const QString& wholeOutput) {
  // This runs before the labels are set, so a new task's counter text has restarted the clock
  // before any estimate is made.
  NoteTask(progress);
  lblTime_->setText(time);
  lblLength_->setText(length);
  lblSize_->setText(size);
  lblProgress_->setText(progress);
  lblOutput_->SetElidedText(output, wholeOutput);
  // A fraction of 0 makes TimeLeftText return "--".
  if (length.isEmpty())
    UpdateTimeLeft(0.0);
}

void TfrmProgress::SetBar(int percent) {
  progbarFile_->setValue(std::clamp(percent, 0, 100));
  // The estimate uses the clamped bar value. For example, 25 after 60000 ms of running gives 0.25,
  // then 180000 ms left, shown as "00:03:00".
  UpdateTimeLeft(progbarFile_->value() / 100.0);
}

QRect TfrmProgress::FitPicture(const QSize& picture, const QRect& area) {
  if (picture.width() <= 0 || picture.height() <= 0 || area.isEmpty())
    return {};
  // The axis with the larger ratio fills the area. A 640 x 360 picture in 389 x 210 gives a ≈
  // 1.645 and b ≈ 1.714, so the else branch runs: (389 - 640 / 1.714) / 2 ≈ 7.83, m = 8, and the
  // result is x 8, width 373.
  const double a = static_cast<double>(picture.width()) / area.width();
  const double b = static_cast<double>(picture.height()) / area.height();
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  if (a >= b) {
    const int m = static_cast<int>(std::nearbyint((area.height() - picture.height() / a) / 2));
    return QRect(area.left(), area.top() + m, area.width(), area.height() - 2 * m);
  }
  const int m = static_cast<int>(std::nearbyint((area.width() - picture.width() / b) / 2));
  return QRect(area.left() + m, area.top(), area.width() - 2 * m, area.height());
}

QString TfrmProgress::TimeLeftText(qint64 runningMs, double doneFraction) {
  // Written as !(x > 0) so that NaN also gives "--".
  if (!(doneFraction > 0.0) || runningMs < 0)
    return QStringLiteral("--");
  const double leftMs = doneFraction >= 1.0
                            ? 0.0
                            : static_cast<double>(runningMs) * (1.0 - doneFraction) / doneFraction;
  const qint64 seconds = std::llround(leftMs / 1000.0);
  // %.2lld pads to two digits but does not cap the value, so hours above 99 show in full. For
  // example, 3725 s gives "01:02:05".
  return QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

void TfrmProgress::RefreshPreview() {
  if (!previewSource_)
    return;
  const QImage picture = previewSource_();
  // An unchanged QImage keeps its cacheKey, so at the 100 ms interval the same frame is not
  // redrawn.
  if (picture.width() <= 0 || picture.height() <= 0 || picture.cacheKey() == drawnPicture_)
    return;
  // Filling first makes the margins that FitPicture leaves show the fill colour.
  canvas_.fill(QColor::fromRgb(PreviewFill));
  {
    QPainter painter(&canvas_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(FitPicture(picture.size(), canvas_.rect()), picture);
  }
  drawnPicture_ = picture.cacheKey();
  ShowCanvas();
}

void TfrmProgress::NextAnnouncement() {
  const auto& entries = announcements_.Entries();
  if (entries.isEmpty()) {
    // Nothing to announce: the line is left out rather than shown empty.
    shownAnnouncement_ = -1;
    mem1_->hide();
    return;
  }
  // bounded gives 0 .. size - 1, and the same entry may come up twice in a row.
  shownAnnouncement_ = static_cast<int>(QRandomGenerator::global()->bounded(entries.size()));
  mem1_->setText(entries[shownAnnouncement_].Text);
  mem1_->show();
}

void TfrmProgress::OpenAnnouncement() {
  const auto& entries = announcements_.Entries();
  if (shownAnnouncement_ < 0 || shownAnnouncement_ >= entries.size())
    return;
  const QString& url = entries[shownAnnouncement_].Url;
  if (!TAnnouncementList::IsWebAddress(url))
    return;
  ShellServices().OpenAddress(url + QLatin1Char('?') +
                              QString::fromLatin1(TGlobalObject::ProductTitleText) +
                              QLatin1Char(' ') + announcements_.NewestVersion());
}

void TfrmProgress::SaveSnapshot() {
  // The writer gets the source picture at full size and the canvas as the small version.
  const QImage full = previewSource_ ? previewSource_() : QImage();
  if (full.width() <= 0 || full.height() <= 0)
    return;
  TSnapshotWriter(settingsFile_, questions_).Write(full, canvas_);
}

void TfrmProgress::OpenOutputFolder(const QString& settingsFile, const QString& fieldText) {
  const QString folder = TIniFile(settingsFile)
                             .ReadString(QStringLiteral("settings"), QStringLiteral("OutPutDir"),
                                         TOutputNaming::DefaultOutputFolder());
  if (fieldText.size() > 2)
    ShellServices().OpenFolder(folder);
}

void TfrmProgress::ShutDownComputer() {
  ShellServices().PowerOff();
}

void TfrmProgress::RunCompletionActions(const QString& outputFieldText) {
  // The folder is opened before the power-off.
  if (ckOpen_->isChecked())
    OpenOutputFolder(settingsFile_, outputFieldText);
  if (ckShutDown_->isChecked())
    ShutDownComputer();
}

void TfrmProgress::done(int result) {
  // Stop(true) keeps dispatching events while it waits, so the driver's own close on the closing
  // report can arrive in the middle; the close already under way covers it.
  if (closing_)
    return;
  closing_ = true;
  if (control_ != nullptr)
    control_->Stop(true);
  Timer1_->stop();
  tmr1_->stop();
  // Cleared before the base close, so a later run of the reused window can close again.
  closing_ = false;
  QDialog::done(result);
}

void TfrmProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous())
    return;  // shown again after being minimised: the run goes on
  for (QLabel* label : {lblTime_, lblLength_, lblSize_, lblProgress_, lblTimeLeft_})
    label->clear();
  lblOutput_->SetElidedText(QString());  // and its tooltip
  // Only ckOpen is reset; ckShutDown keeps its state.
  ckOpen_->setChecked(true);
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
  ClearPreview();
  Timer1_->start();
  progbarFile_->setRange(0, 100);
  progbarFile_->setValue(0);
  taskText_.clear();
  // A fresh clock with no pause recorded: an invalid pauseClock_ means not paused.
  taskClock_.start();
  pausedMs_ = 0;
  pauseClock_.invalidate();
  NextAnnouncement();
  tmr1_->start();
}

bool TfrmProgress::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mem1_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    OpenAnnouncement();
  // The base result is returned, so the release still reaches the label.
  return QDialog::eventFilter(watched, event);
}

void TfrmProgress::Pause() {
  if (control_ != nullptr)
    control_->Pause();
  btnPause_->setEnabled(false);
  btnResume_->setEnabled(true);
  // A second Pause does not restart the pause clock, so the earlier paused time is not lost.
  if (!pauseClock_.isValid())
    pauseClock_.start();
}

void TfrmProgress::Resume() {
  if (control_ != nullptr)
    control_->Resume();
  btnPause_->setEnabled(true);
  btnResume_->setEnabled(false);
  if (pauseClock_.isValid()) {
    // The ended pause is added to the total that RunningMs leaves out.
    pausedMs_ += pauseClock_.elapsed();
    pauseClock_.invalidate();
  }
}

void TfrmProgress::ClearPreview() {
  // Through QColor: fill(uint) would take the value in the canvas's own byte order (BGR).
  canvas_.fill(QColor::fromRgb(PreviewFill));
  // Forgets the drawn picture, so the next refresh redraws even an unchanged frame.
  drawnPicture_ = 0;
  ShowCanvas();
}

void TfrmProgress::ShowCanvas() {
  imgPreview_->setPixmap(QPixmap::fromImage(canvas_));
}

void TfrmProgress::NoteTask(const QString& progressText) {
  if (progressText == taskText_)
    return;
  taskText_ = progressText;
  taskClock_.start();
  pausedMs_ = 0;
  // If the run is paused when a new task starts, the pause is counted from the new task's start.
  if (pauseClock_.isValid())
    pauseClock_.start();
}

void TfrmProgress::UpdateTimeLeft(double doneFraction) {
  lblTimeLeft_->setText(TimeLeftText(RunningMs(), doneFraction));
}

qint64 TfrmProgress::RunningMs() const {
  // Before the first show the clock is invalid, so 0 is returned. Otherwise, for example, 50000 ms
  // elapsed with 12000 ms paused gives 38000, never below 0.
  if (!taskClock_.isValid())
    return 0;
  const qint64 paused = pausedMs_ + (pauseClock_.isValid() ? pauseClock_.elapsed() : 0);
  return std::max<qint64>(0, taskClock_.elapsed() - paused);
}
